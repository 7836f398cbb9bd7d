// Comparing models on one data set, the trips that refuse: a Run of a model
// that cannot describe the loaded data is refused with the reason and shows
// no earlier result, a load of another kind of data keeps the model that
// computes them and gives each kind its model's entries back, and a refused
// model leaves the model and its entries as they were.
#include "model_data_fixture.h"

#include "fit/rmsd.h"

namespace {

// Light-scattering data loaded while a model of sedimentation data is
// chosen: a Run computes nothing and says why.
TEST_F(ModelDataTest, ARunOfAModelThatCannotDescribeTheDataIsRefusedWithTheReason) {
  // The one box of the refusal, and its text.
  auto refusal = [&] {
    ui_->transcript.clear();
    ui_->ExpectBox("ERROR", "Nothing was computed");
    Window().Dispatch(213);
    EXPECT_TRUE(ui_->AllConsumed());
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
    ui_->failures.clear();
    return ui_->transcript.empty() ? std::string() : ui_->transcript.front().text;
  };
  // Light-scattering data after a model of sedimentation data: the load
  // leaves no model chosen.
  for (int id : {275, 531, 288}) {
    SCOPED_TRACE(id);
    LoadData(kVelocityData);
    Choose(id);
    LoadData(kDlsData);
    EXPECT_EQ(SelectedModelKey(), 0);
    EXPECT_EQ(refusal(), "no model is chosen for the DLS data loaded\n"
                         "Nothing was computed: choose a model for the data loaded.");
  }
  // Sedimentation scans after a model of light scattering only: no model,
  // and no figure of the noise terms alone either.
  for (int id : {536, 503, 890}) {
    SCOPED_TRACE(id);
    LoadData(kDlsData);
    Choose(id);
    ASSERT_EQ(SelectedModelKey(), id);
    ui_->lenient = true;
    LoadChosen(WriteRun(".ra1", 2));
    ui_->lenient = false;
    ASSERT_EQ(LoadedDataKind(), kVelocityData);
    EXPECT_EQ(SelectedModelKey(), 0);
    for (const ModelRow& row : ModelTable()) EXPECT_FALSE(Window().IsMenuItemChecked(row.id)) << row.id;
    EXPECT_EQ(refusal(), "no model is chosen for the data loaded\n"
                         "Nothing was computed: choose a model for the data loaded.");
    for (int j = CurrentScanSet().firstFitPoint[1]; j <= CurrentScanSet().lastFitPoint[1]; ++j)
      ASSERT_EQ(CurrentScanSet().model[1][j], 0.0f) << j;
  }
  // Every model of the table on data it does not compute.
  for (const ModelRow& row : ModelTable()) {
    for (unsigned kind : {kVelocityData, kDlsData}) {
      if (row.accepts & kind) continue;
      SCOPED_TRACE(std::to_string(row.id) + " on " + KindName(kind));
      LoadData(TestedKinds(row).front());
      Choose(row.id);
      ASSERT_EQ(SelectedModelKey(), row.id);
      // The data loaded taken for data of the other kind.
      CurrentDataTypeFlags().dls = kind == kDlsData;
      CurrentDataTypeFlags().electrophoresis = 0;
      const std::string reason = kind == kDlsData ? "DLS data" : row.accepts == kDlsData ? "need DLS data for this analysis"
                                                                                     : "need electrophoresis data";
      const std::string text = refusal();
      EXPECT_TRUE(text.find(reason) != std::string::npos || text.find("light scattering data") != std::string::npos)
          << text;
    }
  }
}

// Data of another kind that the model in use also computes keep it, with
// the entries it had on data of that kind; a Run computes it or says why not.
TEST_F(ModelDataTest, ALoadOfAnotherKindKeepsTheModelThatComputesTheNewData) {
  struct Way {
    unsigned from, to;
    int model;
    bool withD = false;  // the species entered with D rather than M
  };
  // (The model's first visit to equilibrium data is the one with D.)
  const Way ways[] = {{kVelocityData, kEquilibriumData, 198, true},
                      {kEquilibriumData, kVelocityData, 198}, {kVelocityData, kEquilibriumData, 198},
                      {kVelocityData, kDlsData, 198},         {kDlsData, kVelocityData, 198},
                      {kVelocityData, kEquilibriumData, 275}, {kEquilibriumData, kVelocityData, 275}};
  const auto load = [&](unsigned kind) { LoadThroughTheWindow(kind); };
  for (const Way& w : ways) {
    SCOPED_TRACE(std::to_string(w.model) + " from " + KindName(w.from) + " to " + KindName(w.to));
    load(w.from);
    ASSERT_EQ(LoadedDataKind(), w.from);
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    if (w.withD && gFitEngineState.molarMassParameters) Window().CmFitMAndS();
    Open(0, {{405, w.model == 198 ? "0.4" : "12"}});
    // (A Run may choose the solver it needs.)
    Run();
    const Shown typed = Open();
    const double s = gModelParams.s[1] * 1e-13, D = gModelParams.massOrD[1] * 1e-7;
    load(w.to);
    ASSERT_EQ(LoadedDataKind(), w.to);
    EXPECT_EQ(SelectedModelKey(), w.model);
    // Equilibrium data take molar masses: a species entered with D is the
    // same species by the Svedberg equation, not D read as a mass.
    if (w.withD) {
      ASSERT_EQ(gFitEngineState.molarMassParameters, 1);
      const double M = s * *CurrentLoadTargets().RT / (D * (1 - gSolutionConditions.vbarRho));
      EXPECT_NEAR(gModelParams.massOrD[1] / M, 1.0, 1e-4) << M;
    }
    for (const ModelRow& row : ModelTable())
      EXPECT_EQ(Window().IsMenuItemChecked(row.id), row.id == w.model) << row.id;
    if (w.model == 198) {
      EXPECT_FLOAT_EQ(gModelParams.concentration[1], 0.4f);
    }
    const RunResult run = Run();
    EXPECT_TRUE(run.shownOrSaid);
    // Back on data of the first kind the model has what was typed there.
    load(w.from);
    EXPECT_EQ(SelectedModelKey(), w.model);
    const Shown back = Open();
    for (std::size_t i = 0; i < std::min(back.size(), typed.size()); ++i)
      if (!kNotModel.count(std::get<0>(typed[i])) && std::get<0>(typed[i]) != 431 && std::get<0>(typed[i]) != 455) {
        EXPECT_EQ(back[i], typed[i]) << "control " << std::get<0>(typed[i]);
      }
  }
}

// A refused Run leaves no curve or residual of an earlier run on the plot:
// they would read as those of the model now chosen.
TEST_F(ModelDataTest, ARefusedRunShowsNoEarlierResult) {
  LoadData(kVelocityData);
  const auto anyModel = [] {
    const ScanSet& s = CurrentScanSet();
    for (int i = 1; i <= s.count; ++i)
      for (int j = 1; j <= s.points[i]; ++j)
        if (s.model[i][j] != 0.0f) return true;
    return false;
  };
  // Run (213) or Fit (215) refused: the plot keeps nothing of the run before.
  const auto refused = [&](int command) {
    DispatchLenient(command);
    EXPECT_FALSE(anyModel()) << command;
  };
  // c(s), then the discrete species with no concentration; c(s), then data
  // of light scattering loaded with the distribution's curves on them.
  Choose(275);
  Open(0, {{405, "12"}});
  Run();
  ASSERT_TRUE(anyModel());
  Choose(198);
  refused(213);
  EXPECT_FALSE(WindowFlags().FitInfoPending);
  EXPECT_FALSE(WindowFlags().FitInfoShown);
  Choose(275);
  Run();
  ASSERT_TRUE(anyModel());
  // (The distribution's range running backwards is refused too.)
  Open(0, {{406, "9"}, {407, "3"}});
  refused(213);
  // And a refused Fit.
  Open(0, {{406, "1"}, {407, "12"}});
  Run();
  ASSERT_TRUE(anyModel());
  Open(0, {{406, "9"}, {407, "3"}});
  refused(215);
  // Another model chosen: the curves and report of the one left go with it
  // (from discrete species to a distribution: below).
  Open(0, {{406, "1"}, {407, "12"}});
  Run();
  ASSERT_TRUE(anyModel());
  Choose(198);
  EXPECT_FALSE(anyModel());
  EXPECT_FALSE(WindowFlags().FitInfoShown);
}

// A discrete species model with no fit box ticked describes the data by
// the species entered; with no concentration entered either, a Run says
// that nothing can be computed.
TEST_F(ModelDataTest, ARunWithNothingFittedShowsTheEnteredSpeciesOrSaysWhyNot) {
  LoadData(kVelocityData);
  Choose(198);
  for (int k = 1; k <= kParameterSlots; ++k) ASSERT_EQ(gModelParameterVector.F[k], 0) << k;
  ASSERT_EQ(gModelParams.concentration[1], 0.0f);
  ui_->ExpectBox("ERROR", "The species entered have no concentration, and no concentration is fitted.\n"
                          "Nothing was computed: enter a concentration or tick its fit box in the model's parameters.");
  Window().Dispatch(213);
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();

  Open(0, {{405, "0.45"}, {406, gFitEngineState.molarMassParameters ? "61000" : "4.2"}, {407, "5.0"}});
  const RunResult run = Run();
  EXPECT_TRUE(run.said.empty()) << run.said.front();
  // Beyond the boundary the plateau is 0.45 diluted radially by
  // exp(-2 w^2 s t): at most 4 % at these times.
  const ScanSet& s = CurrentScanSet();
  const int last = s.lastFitPoint[1];
  EXPECT_NEAR(s.model[1][last], 0.45, 0.45 * 0.05);
  EXPECT_GT(run.rmsd, 0.0);
  // A concentration of 0 with its fit box ticked is solved as a linear
  // amplitude (its fit flag clear, as after a fit that ended on 0): the Run
  // solves it from the scans, whose plateau is the loading 1 diluted to
  // exp(-2 w^2 s t) at the first scan's 1200 s (s = 5 S at 50 000 rpm).
  Open(0, {{405, "0"}}, {{402, 1}});
  ASSERT_EQ(gModelParams.concentration[1], 0.0f);
  ASSERT_EQ(gModelParams.concentrationsLinear, 1);
  const RunResult solved = Run();
  EXPECT_TRUE(solved.said.empty()) << solved.said.front();
  const double w = 50000 * M_PI / 30;
  EXPECT_NEAR(s.model[1][last], std::exp(-2 * w * w * 5e-13 * 1200), 0.01);
  EXPECT_EQ(gFitEngineState.currentRmsd, CalcRmsd());
  // c(s) chosen: the species' curves and report go with their model.
  Choose(275);
  for (int i = 1; i <= s.count; ++i)
    for (int j = 1; j <= s.points[i]; ++j) ASSERT_EQ(s.model[i][j], 0.0f) << i << " " << j;
  EXPECT_FALSE(WindowFlags().FitInfoShown);
}


// The entries of the models used on one kind of data wait while data of
// another kind are analysed, and come back with data of their kind: those
// of the model in use when the other data are loaded too. Meniscus, bottom
// and the noise choices are the newly loaded data's, never those typed for
// the data before.
TEST_F(ModelDataTest, EachKindOfDataGetsItsModelsEntriesBack) {
  struct Way {
    unsigned kind;
    int model;
    unsigned between;  // the data analysed in between, with this model
    int modelBetween;
  };
  const Way ways[] = {
      {kVelocityData, 275, kDlsData, 503},
      {kDlsData, 536, kVelocityData, 197},
      {kVelocityData, 198, kEquilibriumData, 523},
      {kEquilibriumData, 284, kElectrophoresisData, 513},
      {kElectrophoresisData, 291, kVelocityData, 275},
      {kDlsData, 503, kEquilibriumData, 284},
  };
  struct OfTheData {
    float meniscus, bottom;
    int tiNoise, riNoise;
    bool operator==(const OfTheData&) const = default;
  };
  const auto ofTheData = [] {
    return OfTheData{gModelParams.meniscus, gModelParams.bottom, gFitEngineState.fitTINoise, gModelParams.riNoiseFit};
  };
  // (The solver's tolerance and grid size are not the model's either.)
  const auto load = [&](unsigned kind) {
    LoadThroughTheWindow(kind);
    ASSERT_EQ(LoadedDataKind(), kind);
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(std::to_string(w.model) + " on " + KindName(w.kind) + ", " + std::to_string(w.modelBetween) + " on " +
                 KindName(w.between) + " in between");
    load(w.kind);
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    // The user's own meniscus and TI noise choice for these data.
    std::map<int, std::string> texts;
    if (w.kind != kDlsData) {
      char meniscus[32];
      std::snprintf(meniscus, sizeof meniscus, "%.4f", gModelParams.meniscus - 0.005f);
      texts[435] = meniscus;
    }
    gFitEngineState.fitTINoise = !gFitEngineState.fitTINoise;
    Open(1.01, texts);
    const Shown typed = WithoutTheData(Open());
    load(w.between);
    Choose(w.modelBetween);
    ASSERT_EQ(SelectedModelKey(), w.modelBetween);
    Open(1.02);
    load(w.kind);
    const OfTheData loaded = ofTheData();
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    const Shown back = WithoutTheData(Open());
    EXPECT_EQ(back, typed) << Describe(back, typed);
    const OfTheData now = ofTheData();
    EXPECT_EQ(now, loaded) << "meniscus " << now.meniscus << " / " << loaded.meniscus << ", bottom " << now.bottom
                           << " / " << loaded.bottom << ", noise " << now.tiNoise << now.riNoise << " / "
                           << loaded.tiNoise << loaded.riNoise;
  }
  // A species model new to a kind of data starts from the species of the
  // last species model used on such data, not from the grid that the model
  // of the data before left in the slots (its command sets the
  // concentrations of a first start).
  load(kDlsData);
  ui_->ExpectPrompt("DISCRETE STOKES RADII", "absolute viscosity of solvent (Poise)", std::string("0.01002"));
  Choose(536);
  ASSERT_EQ(SelectedModelKey(), 536);
  Open(0, {{405, "0.3"}, {406, "4.5"}, {412, "0.2"}, {413, "12"}});
  const ModelParameterVector species = gModelParameterVector;
  load(kVelocityData);
  Choose(275);
  Open(0, {{406, "0.8"}, {407, "13"}});
  load(kDlsData);
  Choose(198);
  ASSERT_EQ(SelectedModelKey(), 198);
  for (int i : {1, 2, 5, 6}) EXPECT_FLOAT_EQ(gModelParameterVector.P[i], species.P[i]) << "slot " << i;
}

// A model that cannot use the loaded data or the current mode is refused
// with the reason, and the model chosen before keeps its switches and
// entries (no species put into its slots on the way).
TEST_F(ModelRoundTrip, RefusedModelsLeaveTheModelAndItsEntries) {
  LoadRun(3);
  Choose(275);
  Open(1.05);
  const std::vector<float> before = Slots();
  struct Case {
    const char* what;
    std::function<void(bool)> mode;
    int command;
    const char* text;
  };
  const Case cases[] = {
      {"equilibrium data", [](bool on) { CurrentScanSet().equilibriumMode = on; }, 227,
       "this model is not implemented for equilibrium data"},
      {"equilibrium data", [](bool on) { CurrentScanSet().equilibriumMode = on; }, 893,
       "this model is not implemented for equilibrium data"},
      {"DLS data", [](bool on) { CurrentDataTypeFlags().dls = on; }, 227,
       "this model is not implemented for DLS data"},
      {"DLS data", [](bool on) { CurrentDataTypeFlags().dls = on; }, 520, "this model is not implemented for DLS data"},
      {"buffer mismatch", [](bool on) { gBufferSedSettings.BufferSedOn = on; }, 595,
       "this model does not work in buffer mismatch mode"},
      {"buffer mismatch", [](bool on) { gBufferSedSettings.BufferSedOn = on; }, 598,
       "this model does not work in buffer mismatch mode"},
      {"sedimentation data", [](bool on) { CurrentDataTypeFlags().electrophoresis = !on; }, 513,
       "need electrophoresis data for this model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.command));
    c.mode(true);
    ui_->ExpectBox("ERROR", c.text);
    Window().Dispatch(c.command);
    c.mode(false);
    EXPECT_TRUE(ui_->AllConsumed());
    EXPECT_EQ(SelectedModelKey(), 275);
    EXPECT_EQ(Slots(), before);
  }
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}


// With no data every model can still be chosen and keeps its entries; data
// of another kind put them aside, and data of their kind bring them back.
TEST_F(ModelRoundTrip, WithoutDataTheEntriesAreKeptToo) {
  Window();
  for (int id : {198, 275, 602, 531, 227}) {
    Choose(id);
    EXPECT_EQ(SelectedModelKey(), id);
  }
  Choose(275);
  Open(1.1, {{406, "0.4"}, {407, "14"}});
  const Shown shown = Open();
  Choose(602);
  Choose(198);
  Choose(275);
  EXPECT_EQ(Open(), shown) << Describe(Open(), shown);
  Choose(198);
  CurrentDataTypeFlags().dls = 1;
  NoteNewDataForModelEntries(true);
  EXPECT_TRUE(ModelEntries().records.empty());
  CurrentDataTypeFlags().dls = 0;
  NoteNewDataForModelEntries(true);
  Choose(275);
  EXPECT_EQ(Open(), shown) << Describe(Open(), shown);
}

// A saved parameter file that names a model without menu item: loading it
// selects that model, and what the load gave it is the model's entries from
// then on (nothing put aside earlier comes back over them).
TEST_F(ModelRoundTrip, AHiddenModelFromASavedFileKeepsTheFilesEntries) {
  LoadRun(3);
  Choose(1100);
  Open(0, {{406, "0.7"}, {407, "13"}, {413, "0.7"}, {419, "1.35"}});
  const std::string file = (dir_ / "~hidden.ra1").string();
  ui_->ExpectBox("SAVE PARAMETERS", "save in " + CurrentDataPaths().parameterFile + " ?", platform::IDNO)
      .ExpectFiles("export parameter file", Chosen({file}));
  Window().Dispatch(827);
  ASSERT_TRUE(ui_->AllConsumed());
  Choose(198);
  Choose(1100);
  Open(0, {{406, "0.9"}, {407, "9"}});
  Choose(585);
  // The model the reload leaves keeps its entries, as after a model command.
  Open(0, {{406, "0.6"}, {407, "11"}});
  const Shown left = Open();
  ui_->ExpectBox("LOAD PARAMETERS", "restore parameters from", platform::IDNO)
      .ExpectFiles("export parameter file", Chosen({file}));
  DispatchLenient(1098);
  EXPECT_EQ(SelectedModelKey(), 1100);
  // (The first confirmation after the load settles the options the file
  // does not hold.)
  Open();
  const Shown loaded = Open();
  Choose(585);
  EXPECT_EQ(Open(), left) << Describe(Open(), left);
  Choose(275);
  Choose(198);
  Choose(1100);
  EXPECT_EQ(Open(), loaded) << Describe(Open(), loaded);
}

// The invariant D of its c(s) variant starts at 5e-7 cm^2/s, shown in the
// field's unit of 1e-7 cm^2/s so that taking the dialog as it stands keeps it.
TEST_F(ModelRoundTrip, TheInvariantDIsShownSoThatItIsKept) {
  LoadRun(3);
  Choose(526);
  const Shown shown = Open();
  // Confirmed as shown: no warning about a D of 0.
  EXPECT_TRUE(ui_->failures.empty());
  std::string text;
  for (const auto& c : shown)
    if (std::get<0>(c) == 419) text = std::get<4>(c);
  EXPECT_EQ(text, "5.000e+00");
  EXPECT_FLOAT_EQ(Conti().invariantD, 5.0f);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[11], 5.0f);
  // The model's s-M relation is Svedberg's with that D: a 4 S species is
  // M = s R T / ((1 - vbar rho) D), some 70 kDa.
  const SolutionConditions& sol = gSolutionConditions;
  const double M = 4e-13 * 8.314462618e7 * sol.temperature / ((1.0 - sol.vbarRho) * 5e-7);
  EXPECT_NEAR(MolarMassUnderModel(4.0f), M, 1e-4 * M);
}


}  // namespace
