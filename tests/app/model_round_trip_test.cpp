// Comparing models on one data set: every model keeps what was entered for
// it, whatever was chosen in between, a model chosen for the first time
// starts from its own start, and the result of a run after a trip through
// other models is that of the first run. The models are those of the
// program's table of models: the table test first, then the trips every
// model takes through the questions of its command, stopped fits and first
// visits. Refused runs and data of another kind are in
// model_refused_runs_test.cpp, the species families' own trips in
// model_species_trips_test.cpp, the saved analyses in
// saved_analysis_model_test.cpp.
#include "model_data_fixture.h"

namespace {

// One model of the table on data it computes (the parameter of the test),
// with entries typed, against every other model of the table that computes
// the same data: the model each trip leads to is entered for the first time
// and starts as it starts after any other model; the typed model's dialog
// and its Run after coming back are those before the trip; a Run either
// shows a model or says why it shows none.
class ModelRoundTripEntry : public ModelDataTest, public ::testing::WithParamInterface<TripCase> {};

TEST_P(ModelRoundTripEntry, KeepsItsEntriesAndRunAndOthersStartFromTheirOwn) {
  const auto [a, kind] = GetParam();
  LoadData(kind);
  std::vector<int> others;
  for (const ModelRow& row : ModelTable())
    if (row.id != a && (row.accepts & kind)) others.push_back(row.id);
  const ModelRow& rowA = *FindModelRow(a);
  const SolutionConditions solution = gSolutionConditions;

  // How each model starts: entered for the first time after a model of
  // another family, nothing of it put aside.
  const int start = kind == kDlsData ? 503 : a == 275 ? 235 : 275;
  std::map<int, ModelState> fresh;
  // (Nothing put aside, as in a session that used no model on such data.)
  const auto nothingPutAside = [] {
    static_cast<ModelEntryShelf&>(ModelEntries()) = {};
    NoteNewDataForModelEntries(false);
  };
  for (int b : others) {
    nothingPutAside();
    gSolutionConditions = solution;
    Choose(b == start ? 198 : start);
    Choose(b);
    ASSERT_EQ(SelectedModelKey(), b);
    fresh[b] = StateOfModel();
  }
  nothingPutAside();
  gSolutionConditions = solution;
  Choose(a);
  ASSERT_EQ(SelectedModelKey(), a);
  // Every number typed anew (scaled), every other fit box beside one ticked;
  // the solution is the data's and stays as loaded.
  // (A species model needs a concentration to show something; a
  // distribution of a dozen grid points runs in a fraction of the time.)
  std::map<int, std::string> texts;
  if (rowA.holdsSpecies) texts[405] = "0.4";
  if (rowA.family == ModelFamily::Distribution) texts[405] = "12";
  Open(1.01, texts);
  gSolutionConditions = solution;
  Open();
  RunResult first = Run();
  EXPECT_TRUE(first.shownOrSaid) << "model " << a << ": Run showed nothing and said nothing";
  first = Run();
  // (A Run may choose the solver it needs: the entries are those after it,
  // as the next confirmation settles them.)
  Open();
  const Shown afterRun = Open();
  // Chosen twice in a row, nothing changes.
  Choose(a);
  EXPECT_EQ(Open(), afterRun) << "chosen again: " << Describe(Open(), afterRun);
  // Its menu mark alone (the c(M) variants with prior knowledge are c(M)
  // with an option, both marked).
  const bool cmOption = a == 277 || a == 278 || a == 279;
  for (const ModelRow& row : ModelTable()) {
    const bool alsoMarked = row.id == a || (cmOption && row.id == 235);
    EXPECT_TRUE(alsoMarked || !Window().IsMenuItemChecked(row.id)) << row.id << " marked beside " << a;
  }

  // The entries as the last Run left them (a Run may choose the solver).
  Shown entries = afterRun;
  const ModelState own = StateOfModel();
  const std::vector<bool> marks = [&] {
    std::vector<bool> m;
    for (const ModelRow& row : ModelTable()) m.push_back(Window().IsMenuItemChecked(row.id));
    return m;
  }();
  auto back = [&](const std::string& trip) {
    Choose(a);
    ASSERT_EQ(SelectedModelKey(), a);
    EXPECT_EQ(StateOfModel().lammGridSize, own.lammGridSize) << "model " << a << " back from " << trip;
    std::size_t i = 0;
    for (const ModelRow& row : ModelTable())
      EXPECT_EQ(Window().IsMenuItemChecked(row.id), marks[i++]) << row.id << ": model " << a << " back from " << trip;
    const Shown shown = Open();
    EXPECT_EQ(shown, entries) << "model " << a << " back from " << trip << ": " << Describe(shown, entries);
    const RunResult run = Run();
    EXPECT_EQ(run.said, first.said) << "model " << a << " after " << trip;
    if (std::isfinite(first.rmsd) || std::isfinite(run.rmsd)) {
      EXPECT_NEAR(run.rmsd, first.rmsd, 1e-6 * std::max(1.0, std::fabs(first.rmsd))) << "model " << a << " after "
                                                                                       << trip;
    }
    Open();
    entries = Open();
  };
  for (int b : others) {
    SCOPED_TRACE("trip through " + std::to_string(b));
    gSolutionConditions = solution;
    Choose(b);
    ASSERT_EQ(SelectedModelKey(), b);
    // The species of a species model are handed on to the species models.
    const ModelRow& rowB = *FindModelRow(b);
    if (!(rowA.holdsSpecies && rowB.start == ModelStart::LastSpecies)) {
      const ModelState state = StateOfModel();
      EXPECT_EQ(state, fresh[b]) << "model " << b << " entered after " << a << ": " << DescribeState(state) << " vs "
                                 << DescribeState(fresh[b]);
    }
    back(std::to_string(b));
    if (HasFailure()) return;
  }
  // Longer ways: every other model in turn, forwards and backwards.
  for (int b : others) Choose(b);
  back("every other model");
  for (auto it = others.rbegin(); it != others.rend(); ++it) Choose(*it);
  back("every other model backwards");
  // Among the light-scattering models, in the order of a session that lost
  // a fit box.
  std::string way;
  for (int b : {503, 502, 522, 536, 890, 198, 282, 246, 503, 198, 890, 536, 502})
    if (b != a && (FindModelRow(b)->accepts & kind)) {
      Choose(b);
      way += std::to_string(b) + " ";
    }
  back(way);
  // Data of another kind analysed in between, and data of this kind loaded
  // again: what was entered for the model comes back, meniscus, bottom and
  // noise choices are those of the data loaded.
  const auto load = [&](unsigned k) { LoadThroughTheWindow(k); };
  const unsigned other = kind == kDlsData ? kVelocityData : kDlsData;
  load(other);
  Choose(other == kDlsData ? 503 : 275);
  Open(1.02);
  load(kind);
  ASSERT_EQ(LoadedDataKind(), kind);
  Choose(a);
  ASSERT_EQ(SelectedModelKey(), a);
  const Shown reloaded = WithoutTheData(Open());
  EXPECT_EQ(reloaded, WithoutTheData(entries)) << "model " << a << " after data of another kind: "
                                               << Describe(reloaded, WithoutTheData(entries));
}

// The answer to a question the command asks is the model's newest entry:
// the question offers the model's own last answer, and the record put aside
// does not come back over the new one.
TEST_F(ModelDataTest, TheAnswerToTheCommandsQuestionWinsOverTheStoredEntries) {
  LoadData(kVelocityData);
  constexpr const char* kVhw = "Van Holde Weischet Analysis";
  auto vhw = [&](const char* answer) {
    ui_->ExpectPrompt(kVhw, "enter resolution", std::string(answer));
    Choose(292);
    EXPECT_TRUE(ui_->AllConsumed());
    return std::stod(ui_->initialTexts.back());
  };
  vhw("30");
  EXPECT_FLOAT_EQ(Conti().resolution, 30.0f);
  Choose(275);
  EXPECT_DOUBLE_EQ(vhw("50"), 30.0);
  EXPECT_FLOAT_EQ(Conti().resolution, 50.0f);
  Choose(198);
  EXPECT_DOUBLE_EQ(vhw("100"), 50.0);
  EXPECT_FLOAT_EQ(Conti().resolution, 100.0f);
}

// A question of a model's command that is cancelled changes nothing: the
// model in use, its menu mark, its noise fits and its entries stay, chosen
// for the first time or again.
TEST_F(ModelDataTest, ACancelledQuestionOfAModelCommandChangesNothing) {
  LoadData(kVelocityData);
  constexpr const char* kVhw = "Van Holde Weischet Analysis";
  Choose(275);
  gFitEngineState.fitTINoise = 1;
  gModelParams.riNoiseFit = 1;
  // (A confirmation settles the solver the distributions use.)
  Open();
  const Shown before = Open();
  const float resolution = Conti().resolution;
  const auto cancel = [&] {
    ui_->ExpectPrompt(kVhw, "enter resolution", std::nullopt);
    Window().Dispatch(292);
    EXPECT_TRUE(ui_->AllConsumed());
  };
  cancel();
  EXPECT_EQ(SelectedModelKey(), 275);
  for (const ModelRow& row : ModelTable()) EXPECT_EQ(Window().IsMenuItemChecked(row.id), row.id == 275) << row.id;
  EXPECT_EQ(gFitEngineState.fitTINoise, 1);
  EXPECT_EQ(gModelParams.riNoiseFit, 1);
  EXPECT_FLOAT_EQ(Conti().resolution, resolution);
  EXPECT_EQ(Open(), before) << Describe(Open(), before);
  // The transform chosen once and left: the same on its second visit.
  ui_->ExpectPrompt(kVhw, "enter resolution", std::string("30"));
  Choose(292);
  ASSERT_EQ(SelectedModelKey(), 292);
  Choose(275);
  cancel();
  EXPECT_EQ(SelectedModelKey(), 275);
  for (const ModelRow& row : ModelTable()) EXPECT_EQ(Window().IsMenuItemChecked(row.id), row.id == 275) << row.id;
  EXPECT_EQ(Open(), before) << Describe(Open(), before);
  // Cancelled while chosen: its resolution stays.
  Choose(292);
  cancel();
  EXPECT_EQ(SelectedModelKey(), 292);
  EXPECT_FLOAT_EQ(Conti().resolution, 30.0f);
}

// The fit boxes ticked for a model stay through a Fit stopped by a key and
// first visits to several other models in a row.
TEST_F(ModelDataTest, FitBoxesStayThroughAStoppedFitAndFirstVisitsToOtherModels) {
  struct Way {
    unsigned kind;
    int model;
    std::vector<int> visits;  // each visited for the first time
  };
  std::vector<int> everyOther, everyOtherDls;
  for (const ModelRow& row : ModelTable()) {
    if (row.id != 198 && (row.accepts & kVelocityData)) everyOther.push_back(row.id);
    if (row.id != 536 && (row.accepts & kDlsData)) everyOtherDls.push_back(row.id);
  }
  const Way ways[] = {
      {kVelocityData, 198, {275, 288, 235, 197, 227, 246, 280}},
      {kVelocityData, 198, {275, 267, 288}},
      {kVelocityData, 198, everyOther},
      {kDlsData, 536, everyOtherDls},
      {kDlsData, 198, {890, 536, 503, 502, 522, 246}},
      {kDlsData, 536, {890, 503}},
      {kDlsData, 536, {890, 503, 502, 522, 198}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(std::to_string(w.model) + " on " + KindName(w.kind));
    LoadData(w.kind);
    static_cast<ModelEntryShelf&>(ModelEntries()) = {};
    NoteNewDataForModelEntries(false);
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    // Every number scaled and every other fit box beside one ticked, a
    // concentration to fit.
    Open(1.01, {{405, "0.4"}});
    // (The concentrations and the baseline floated as well.)
    for (int k = 1; k <= kComponentSlots; ++k) gModelParams.concentrationFit[k] = gModelParams.included[k] ? 1 : 0;
    gModelParams.baselineFit = 1;
    PackModelParameters();
    Open();
    Shown entries = Open();
    int ticked = 0;
    for (const auto& c : entries) ticked += std::get<3>(c) == 1 && std::get<0>(c) < 430;
    ASSERT_GT(ticked, 1);
    // A Fit stopped by a key from its third evaluation on.
    int posted = 0;
    platform::SetEventPump([&] {
      if (gFitEngineState.evaluationsThisRun < 3 || posted >= 4) return;
      platform::PostKeyDown(' ');
      ++posted;
    });
    DispatchLenient(215);
    platform::SetEventPump({});
    ASSERT_GT(posted, 0);
    ui_->transcript.clear();
    Open();
    entries = Open();
    for (int b : w.visits) {
      Choose(b);
      ASSERT_EQ(SelectedModelKey(), b);
    }
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    const Shown back = Open();
    EXPECT_EQ(back, entries) << Describe(back, entries);
  }
}


// A model chosen again finds its own entries: the regularisation the user
// chose for it stays, and its command says nothing of the one it switches
// to on a first choice.
TEST_F(ModelDataTest, AModelChosenAgainKeepsTheRegularisationChosenForIt) {
  LoadData(kVelocityData);
  for (int id : {288, 539, 511}) {
    SCOPED_TRACE(id);
    Choose(id);
    ASSERT_EQ(SelectedModelKey(), id);
    ASSERT_EQ(Conti().secondDerivative, 1);
    ui_->ExpectBox("SET PREFERENCE", "save new regularization as default setting?", platform::IDNO);
    Window().Dispatch(295);
    EXPECT_TRUE(ui_->AllConsumed());
    Choose(275);
    ui_->transcript.clear();
    DispatchLenient(id);
    EXPECT_EQ(SelectedModelKey(), id);
    for (const auto& t : ui_->transcript) EXPECT_EQ(t.text.find("Regularization"), std::string::npos) << t.text;
    EXPECT_EQ(Conti().maxEntropy, 1);
    EXPECT_EQ(Conti().secondDerivative, 0);
    EXPECT_TRUE(Window().IsMenuItemChecked(295));
    EXPECT_FALSE(Window().IsMenuItemChecked(294));
  }
}

// A model chosen for the first time shows its own start, the same as after
// the discrete species with nothing put aside, whatever the model before it
// was left with: an inverted s range, a molar-mass-like range, Tikhonov-
// Phillips regularisation, a discrete component or nonideality of its own.
TEST_F(ModelDataTest, AModelChosenForTheFirstTimeShowsItsOwnStart) {
  struct Case {
    const char* what;
    int before;
    double factor;
    std::map<int, std::string> typed;
    int model;
    // The start of the model's own (0: not checked): its grid, its
    // confidence level, the top of its range.
    float resolution = 0, confidence = 0, top = 0;
    unsigned kind = kVelocityData;
    // A species model's own start (0: not checked): nothing floated but
    // `boxes`, and with kOnFiniteElements the finite-element solver and the
    // third slots empty. After a species model its species come from that
    // model, and only this start is compared, with the `slots` it reads
    // from the stores below.
    unsigned species = 0;
    std::map<int, float> slots = {};
    std::set<int> boxes = {};
  };
  constexpr unsigned kNothingFloated = 1, kOnFiniteElements = 2;
  // The association's and the nonideality's stores, and the slots a start
  // takes from them (the n-mers at 4 and 8, or 2 and 4 monomers).
  const auto stores = [] {
    AssociationModelParams& as = gAssociationModelParams;
    as.monomer3 = 30000;
    as.s3[1] = 3;
    as.s3[2] = 6;
    as.s3[3] = 9;
    as.logK3a = 4.5f;
    as.logK3b = 9;
    as.totalConcentration = 0.8f;
    as.monomer3Fit = as.logK3aFit = as.logK3bFit = as.totalConcentrationFit = 0;
    std::fill(std::begin(as.s3Fit), std::end(as.s3Fit), 0);
    as.logKs = -1.5f;
    as.logKd = -2.5f;
    CurrentHeteroAssociationState().epsA = 1.5f;
  };
  const auto threeState = [](float a, float b) {
    return std::map<int, float>{{1, 30000}, {2, a * 30000}, {12, b * 30000}, {5, 3}, {6, 6},
                                {8, 9},     {3, 4.5f},      {7, 9},          {11, 0.8f}};
  };
  // The terms of the nonideal species as the program starts.
  const std::map<int, float> terms = {{25, 6.5f}, {26, 0}, {27, 0}, {28, 1}, {29, 1},
                                      {30, 0},    {31, 0}, {32, 1}, {33, 1}, {34, 0}};
  // c(M) starts from the start-up range, in molar masses.
  constexpr float massTop = -1;
  const Case cases[] = {
      {"c(s) with s min 8.26 above s max 6.50", 275, 0, {{406, "8.26"}, {407, "6.50"}}, 595},
      {"c(s) with s min 8.26 above s max 6.50", 275, 0, {{406, "8.26"}, {407, "6.50"}}, 598},
      {"c(s) with the range 1 to 12 S", 275, 0, {{406, "1"}, {407, "12"}}, 235, 0, 0, massTop},
      {"ls-g*(s) with Tikhonov-Phillips", 288, 0, {}, 585},
      {"ls-g*(s) with Tikhonov-Phillips", 288, 0, {}, 1100},
      {"c(s) with a discrete component typed", 531, 1.5, {}, 950, 101},
      {"c(s) with a discrete component typed", 531, 1.5, {}, 539, 100, 0.683f, 20},
      {"the c(s) conformational change typed", 514, 1.5, {}, 870},
      {"the nonideal species with log ks and log kd typed", 227, 0, {{412, "-1.5"}, {419, "-2.5"}}, 585},
      {"c(s) with every entry scaled", 275, 1.5, {}, 950, 101},
      {"c(s) with every entry scaled", 275, 1.5, {}, 293, 50, 0.68f, 10},
      {"c(s) with every entry scaled", 275, 1.5, {}, 511, 0, 0.99f, 20},
      {"c(s) with every entry scaled", 275, 1.5, {}, 510, 100, 0.95f, 20},
      {"ls-g*(s) with its grid scaled", 288, 1.5, {}, 235, 0, 0, massTop},
      {"c(M) with its range typed", 235, 0, {{406, "2000"}, {407, "90000"}}, 887, 0, 0, 500000},
      {"c(s) with every entry scaled", 275, 1.5, {}, 887, 0, 0, 500000},
      {"c(s) with a discrete component typed", 531, 1.5, {}, 585, 0, 0, 20},
      {"c(s) with a discrete component typed", 531, 1.5, {}, 1100, 0, 0, 20},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 280, 0, 0, 0, kVelocityData,
       kNothingFloated | kOnFiniteElements},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 281, 0, 0, 0, kVelocityData,
       kNothingFloated | kOnFiniteElements},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 282, 0, 0, 0, kVelocityData,
       kNothingFloated | kOnFiniteElements},
      {"the linear geometry scaled, fit boxes ticked", 280, 1.5, {}, 229, 0, 0, 0, kVelocityData, kNothingFloated},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 893, 0, 0, 0, kVelocityData, kNothingFloated},
      // The dimer's fourth quantity follows from the monomer's; the zone's
      // lamella floats; the associations and the nonideal species start
      // from their stores; the nonideal terms from the program's start.
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 197, 0, 0, 0, kVelocityData, kNothingFloated,
       {{17, 0}}},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 246, 0, 0, 0, kVelocityData, kNothingFloated,
       {{23, 0.1f}}, {23}},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 520, 0, 0, 0, kVelocityData, kNothingFloated,
       threeState(4, 8)},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 228, 0, 0, 0, kVelocityData, kNothingFloated,
       threeState(2, 4)},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 267, 0, 0, 0, kVelocityData, kNothingFloated,
       {{4, 1.5f}}},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 227, 0, 0, 0, kVelocityData, kNothingFloated,
       {{10, -1.5f}, {11, -2.5f}}},
      // (The hindered form shows them as magnitudes.)
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 1099, 0, 0, 0, kVelocityData, kNothingFloated,
       {{10, 1.5f}, {11, 2.5f}}},
      {"c(s) with every entry scaled", 275, 1.5, {}, 893, 0, 0, 0, kVelocityData, kNothingFloated, terms},
      {"the radius distribution scaled", 503, 1.5, {}, 502, 0, 0.55f, 10, kDlsData},
      {"the diffusion distribution scaled", 502, 1.5, {}, 522, 0, 0.55f, 50, kDlsData},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 536, 0, 0, 0, kDlsData, kNothingFloated, {},
       {15}},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 890, 0, 0, 0, kDlsData, kNothingFloated, {},
       {9, 15}},
      {"ls-g*(v) scaled", 501, 1.5, {}, 513, 100, 0.683f, 20, kElectrophoresisData},
      {"c(s) with its grid typed", 275, 0, {{405, "50"}, {407, "12"}, {413, "0.9"}}, 501, 100, 0.683f, 20,
       kElectrophoresisData},
      // (The c(v) cell ends a column length below the meniscus; ls-g*(v)
      // has no column and starts from the data's bottom.)
      {"c(v) scaled", 513, 1.5, {}, 501, 100, 0.683f, 20, kElectrophoresisData},
      {"the discrete species scaled, fit boxes ticked", 198, 1.5, {}, 291, 0, 0, 0, kElectrophoresisData,
       kNothingFloated | kOnFiniteElements},
  };
  unsigned loaded = 0;
  SolutionConditions solution;
  int boxes[kParameterSlots + 1] = {};
  auto enter = [&](int before, double factor, const std::map<int, std::string>& typed, int model) {
    // (Nothing put aside: the model left last is not the one entered.)
    const bool dls = LoadedDataKind() == kDlsData;
    int away = before == 198 ? (dls ? 890 : 275) : 198;
    if (away == model) away = dls ? 503 : 288;
    Choose(away);
    static_cast<ModelEntryShelf&>(ModelEntries()) = {};
    NoteNewDataForModelEntries(false);
    gSolutionConditions = solution;
    Choose(before);
    if (factor != 0 || !typed.empty()) Open(factor, typed);
    gSolutionConditions = solution;
    Choose(model);
    EXPECT_EQ(SelectedModelKey(), model);
    // (The fit boxes as chosen: a confirmed box turns floated
    // concentrations and baseline into linear amplitudes.)
    std::copy(std::begin(gModelParameterVector.F), std::end(gModelParameterVector.F), std::begin(boxes));
    return std::make_pair(StateOfModel(), Open());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " after " + c.what);
    if (c.kind != loaded) {
      LoadData(c.kind);
      loaded = c.kind;
      solution = gSolutionConditions;
    }
    stores();
    const auto own = enter(198, 0, {}, c.model);
    stores();
    const auto after = enter(c.before, c.factor, c.typed, c.model);
    if (c.species & kNothingFloated) {
      for (int i = 1; i <= gModelParams.parameterCount; ++i)
        EXPECT_EQ(boxes[i], static_cast<int>(c.boxes.count(i))) << "slot " << i;
    }
    // (Kept through a confirmation of the model's box.)
    for (const auto& [i, value] : c.slots) EXPECT_FLOAT_EQ(gModelParameterVector.P[i], value) << "slot " << i;
    if (c.species & kOnFiniteElements) {
      const LammSolverSettings& l = LammSettings();
      EXPECT_EQ(std::make_tuple(int(l.automaticAlgorithm), int(l.claverieAlgorithm), int(l.movingHatAlgorithm)),
                std::make_tuple(0, 1, 0));
      for (int k = 2 * kComponentSlots + 1; k <= 3 * kComponentSlots; ++k)
        EXPECT_EQ(gModelParameterVector.P[k], 0.0f) << "slot " << k;
    }
    if (c.species != 0) continue;
    EXPECT_EQ(after.first, own.first) << DescribeState(after.first) << " vs " << DescribeState(own.first);
    EXPECT_EQ(after.second, own.second) << Describe(after.second, own.second);
    if (c.resolution != 0) {
      EXPECT_FLOAT_EQ(after.first.resolution, c.resolution);
    }
    if (c.confidence != 0) {
      EXPECT_FLOAT_EQ(after.first.confidence, c.confidence);
    }
    if (c.top > 0) {
      // (A range that went to molar masses and back to S within 0.1 %.)
      EXPECT_NEAR(after.first.sMax, c.top, 1e-3 * c.top);
    } else if (c.top == massTop) {
      EXPECT_FLOAT_EQ(after.first.sMax, CalculateM(ModelEntryRecord{}.sMax));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModelRoundTripEntry, ::testing::ValuesIn(EveryModelOnItsData()),
                         [](const ::testing::TestParamInfo<TripCase>& info) {
                           return std::to_string(info.param.id) + "_" + KindName(info.param.kind);
                         });

}  // namespace
