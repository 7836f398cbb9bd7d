// Saved analyses read back: a saved parameter file chooses its model as the
// menu does; the grid size a distribution replaced comes back; scans
// loaded by a list put the entries with their data; and an analysis saved,
// the program ended and started again, comes back as it was saved, for
// every model the file can name.
#include "model_data_fixture.h"

#include <limits>

#include "fit/rmsd.h"
#include "tests/support/own_program.h"

namespace {

// A saved parameter file (and the serial fits, which read one for each
// set) chooses the model it names as the menu does: entered for the first
// time after a model of the same family, the model starts from its own
// start, not from the regularisation the model before left; the file's
// values are then read over it.
TEST_F(ModelDataTest, AModelNamedByASavedFileStartsAsFromTheMenu) {
  LoadData(kVelocityData);
  const SolutionConditions solution = gSolutionConditions;
  const auto nothingPutAside = [&] {
    static_cast<ModelEntryShelf&>(ModelEntries()) = {};
    NoteNewDataForModelEntries(false);
    gSolutionConditions = solution;
  };
  struct Case {
    int before;  // the model in use when the file is read
    int model;   // the file's
  };
  // (Also the model in use itself: the file sets it up afresh.)
  const Case cases[] = {{288, 275}, {288, 585}, {288, 1100}, {288, 595}, {539, 275}, {275, 275}, {585, 585}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " from a file read while " + std::to_string(c.before) + " is in use");
    // The model's own start, from the menu, saved as it stands.
    Choose(c.model == 198 ? 275 : 198);
    nothingPutAside();
    Choose(c.model);
    ASSERT_EQ(SelectedModelKey(), c.model);
    const ModelState own = StateOfModel();
    const std::string file = (dir_ / ("~own" + std::to_string(c.model) + ".ra1")).string();
    ui_->ExpectBox("SAVE PARAMETERS", "save in " + CurrentDataPaths().parameterFile + " ?", platform::IDNO)
        .ExpectFiles("export parameter file", Chosen({file}));
    Window().Dispatch(827);
    ASSERT_TRUE(ui_->AllConsumed()) << (ui_->failures.empty() ? std::string() : ui_->failures.front());
    // Read while another model of the family is in use, nothing put aside.
    Choose(198);
    nothingPutAside();
    Choose(c.before);
    ASSERT_EQ(SelectedModelKey(), c.before);
    ReloadSavedParameters(file);
    ASSERT_EQ(SelectedModelKey(), c.model);
    // (The range passes through the file's text.)
    ModelState read = StateOfModel();
    for (auto [r, o] : {std::pair{&read.sMin, own.sMin}, {&read.sMax, own.sMax}})
      if (std::fabs(*r - o) <= 1e-5f * std::fabs(o)) *r = o;
    EXPECT_EQ(read, own) << DescribeState(read) << " vs " << DescribeState(own);
  }
}

// The Lamm grid size a distribution replaces with its own comes back when
// the distribution is left, also when the distribution came from a saved
// parameter file or the model left was saved after a visit to it; and a
// saved analysis read back marks the model it chooses and no other.
TEST_F(ModelDataTest, TheGridSizeADistributionReplacedComesBackAndTheMenuMarksTheFilesModel) {
  const std::vector<std::string> paths = WriteRun(".ra1", 2);
  ui_->lenient = true;
  LoadChosen(paths);
  ui_->lenient = false;
  ui_->acceptPrompts = true;
  const LammSolverSettings& l = LammSettings();
  // The size in use is the distribution's own while one is chosen; the
  // default stays the user's throughout.
  int userDefault = l.gridSize.setting;
  const auto size = [&](int expected) {
    EXPECT_EQ(l.gridSize.inUse, expected);
    EXPECT_EQ(l.gridSize.setting, userDefault);
  };
  const auto marked = [&](int model, int beside = 0) {
    for (const ModelRow& row : ModelTable())
      EXPECT_EQ(Window().IsMenuItemChecked(row.id), row.id == model || row.id == beside) << row.id << " beside " << model;
  };
  Choose(198);
  const int lamm = l.gridSize.setting;
  Choose(275);
  size(500);
  Choose(198);
  size(lamm);
  // The user's own default (as the Lamm dialog sets it) for the species,
  // through c(s), ls-g*(s), c(M) and the van Holde-Weischet transform.
  SetGridSizeSetting(LammSettings().gridSize, 800);
  userDefault = 800;
  for (int m : {275, 198, 288, 235, 275, 292, 198}) {
    SCOPED_TRACE(m);
    Choose(m);
    ASSERT_EQ(SelectedModelKey(), m);
    size(DistributionKey(m) ? 500 : 800);
  }
  // A default typed while c(s) is in use is also the distributions' own
  // from then on; typed again for the species, it leaves theirs.
  Choose(275);
  SetGridSizeSetting(LammSettings().gridSize, 700);
  userDefault = 700;
  for (int m : {198, 288, 198, 275, 198}) {
    SCOPED_TRACE(m);
    Choose(m);
    size(700);
  }
  SetGridSizeSetting(LammSettings().gridSize, 800);
  userDefault = 800;
  for (int m : {275, 198}) {
    SCOPED_TRACE(m);
    Choose(m);
    size(DistributionKey(m) ? 700 : 800);
  }
  // Saved parameter files (as a fit saves them): the model in use, the
  // file's, and back.
  const auto save = [&](const std::string& name) {
    const std::string file = name.empty() ? CurrentDataPaths().parameterFile : (dir_ / name).string();
    PackModelParameters();
    EXPECT_TRUE(TmpSaveBestParams(file, false));
    return file;
  };
  const std::string species = save("~species.ra1");
  Choose(275);
  ReloadSavedParameters(species);
  ASSERT_EQ(SelectedModelKey(), 198);
  marked(198);
  size(800);
  Choose(275);
  size(700);
  const std::string cs = save("~cs.ra1");
  Choose(198);
  size(800);
  ReloadSavedParameters(cs);
  ASSERT_EQ(SelectedModelKey(), 275);
  marked(275);
  size(700);
  Choose(198);
  size(800);
  // The analysis saved beside the data and offered when they are loaded again.
  save("");
  Choose(275);
  // The data loaded again, the saved analysis taken when it is offered.
  const auto offered = [&] {
    ui_->lenient = true;
    ui_->ExpectBox("", "load previous analysis?", platform::IDYES);
    const bool loaded = LoadAllData(PickedFiles(dir_, paths));
    ui_->lenient = false;
    EXPECT_TRUE(ui_->AllConsumed());
    return loaded;
  };
  ASSERT_TRUE(offered());
  ASSERT_EQ(SelectedModelKey(), 198);
  marked(198);
  size(800);
  // Every model the file names, read while ls-g*(s) is marked.
  // (The marks are those the model's own command leaves.)
  const auto marks = [&] {
    std::vector<int> on;
    for (const ModelRow& row : ModelTable())
      if (Window().IsMenuItemChecked(row.id)) on.push_back(row.id);
    return on;
  };
  for (int m : {198, 197, 229, 228, 520, 227, 893, 246, 511, 275, 585}) {
    SCOPED_TRACE(m);
    Choose(m);
    ASSERT_EQ(SelectedModelKey(), m);
    const std::vector<int> own = marks();
    const std::string file = save("~model" + std::to_string(m) + ".ra1");
    Choose(288);
    ReloadSavedParameters(file);
    EXPECT_EQ(SelectedModelKey(), m);
    EXPECT_EQ(marks(), own);
    // The same analysis saved beside the data, offered when they are
    // loaded again.
    save("");
    Choose(288);
    ASSERT_TRUE(offered());
    EXPECT_EQ(SelectedModelKey(), m);
    EXPECT_EQ(marks(), own);
  }
}

// Scans loaded by a list, as the serial fits, the unattended run and a
// change of cell load them, put the models' entries with their data as the
// window's load does: after data of another kind no model is chosen and
// the entries of this kind come back; after data of the same kind a model
// chosen again keeps what was typed for it but takes meniscus, bottom and
// the noise choices of the new scans.
TEST_F(ModelDataTest, ScansLoadedByAListPutTheEntriesWithTheirData) {
  struct Way {
    int model;           // used on velocity data, its entries typed
    unsigned between;    // the data analysed in between (0: none)
    int modelBetween;
  };
  const Way ways[] = {{275, kDlsData, 503}, {198, kDlsData, 536}, {275, 0, 198}, {198, 0, 531}};
  const auto byList = [&] {
    const std::vector<std::string> paths = WriteRun(".ra1", 2);
    FileNameList& list = CurrentFileNameList();
    list.names.assign(1, std::string());
    list.names.insert(list.names.end(), paths.begin(), paths.end());
    list.count = static_cast<int>(paths.size());
    ui_->lenient = true;
    ASSERT_TRUE(LoadListedScans());
    ui_->lenient = false;
    ui_->transcript.clear();
    ASSERT_EQ(LoadedDataKind(), kVelocityData);
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(std::to_string(w.model) + ", " + std::to_string(w.modelBetween) + " in between" +
                 (w.between ? std::string(" on ") + KindName(w.between) : std::string()));
    LoadData(kVelocityData);
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    char meniscus[32];
    std::snprintf(meniscus, sizeof meniscus, "%.4f", gModelParams.meniscus - 0.005f);
    gFitEngineState.fitTINoise = !gFitEngineState.fitTINoise;
    Open(1.01, {{435, meniscus}});
    Shown typed = Open();
    if (w.between) {
      LoadData(w.between);
      if (w.modelBetween == 536)
        ui_->ExpectPrompt("DISCRETE STOKES RADII", "absolute viscosity of solvent (Poise)", std::string("0.01002"));
    }
    Choose(w.modelBetween);
    ASSERT_EQ(SelectedModelKey(), w.modelBetween);
    Open(1.02);
    byList();
    if (w.between) {
      EXPECT_EQ(SelectedModelKey(), 0) << "the model of the data before stays chosen";
    }
    const float loadedMeniscus = gModelParams.meniscus;
    const std::uint8_t loadedNoise = gFitEngineState.fitTINoise;
    Choose(w.model);
    ASSERT_EQ(SelectedModelKey(), w.model);
    EXPECT_FLOAT_EQ(gModelParams.meniscus, loadedMeniscus);
    EXPECT_EQ(gFitEngineState.fitTINoise, loadedNoise);
    // Everything else as typed.
    Shown back = Open();
    const auto ofTheData = [&](Shown& shown) {
      std::erase_if(shown, [&](const auto& c) {
        const int id = std::get<0>(c);
        return id == 431 || id == 455 || kNotModel.count(id) > 0;
      });
    };
    ofTheData(back);
    ofTheData(typed);
    EXPECT_EQ(back, typed) << Describe(back, typed);
  }
}

// An analysis saved as a fit saves it, the program ended and started again
// (a process of its own), the data loaded and the analysis restored, as
// offered ("load previous analysis?" Yes) or by Data > Reload Saved Fit
// Parameters and Run: the model comes back with its entries and fit boxes,
// every slot of the parameter vector and its fit flags as saved, the fit
// range counts the same points, the Lamm grid size is the same, and the Run
// gives the saved rmsd to the last bit; the rmsd the program holds after a
// Run, in either program, is that of the model shown. One row for every
// model the file can name, on velocity data; and rows of other data, of the
// models the file names by the model in use, of a default grid size of the
// user's, and of each choice of the noise terms.
struct SavedRow {
  int model;
  unsigned kind = kVelocityData;
  // Fitted (the fit's own save) rather than run and saved by the test, with
  // these fit boxes ticked.
  bool fit = false;
  std::map<int, int> boxes = {};
  // The load offers the analysis (the light-scattering sets' load does not:
  // Data > Reload Saved Fit Parameters restores it).
  bool offered = true;
  // The user's own default Lamm grid size, kept in the program folder and
  // read by both programs as they start (0: none); the model is then chosen
  // after the discrete species, and the analysis saved by the update command.
  int userGridSize = 0;
  // Run with the entries its command set (the parameter box opened only to
  // tick the noise boxes, with every entry as shown; not at all without boxes).
  bool ownEntries = false;
};

class SavedAnalysisRows : public ModelDataTest {
 protected:
  static constexpr const char* kFolder = "TARNEL_SAVED_ROW_FOLDER";
  static constexpr const char* kRow = "TARNEL_SAVED_ROW";
  static constexpr const char* kOut = "TARNEL_SAVED_ROW_OUT";
  void SetUp() override {
    ModelDataTest::SetUp();
    // (As the program's start connects them.)
    ConnectSavedParamsToDistributions();
  }
  static int FitRangePoints() {
    const ScanSet& s = CurrentScanSet();
    int n = 0;
    for (int i = 1; i <= s.count; ++i) n += s.lastFitPoint[i] - s.firstFitPoint[i] + 1;
    return n;
  }
  // What a saved analysis is, as the window shows it: one line a value,
  // numbers to the last bit, the dialog's controls last.
  static std::string Now(const Shown& dialog, double rmsd) {
    std::ostringstream out;
    const LammSolverSettings& ls = LammSettings();
    const ScanSet& scans = CurrentScanSet();
    out << std::setprecision(17) << "model " << SelectedModelKey() << "\npoints " << FitRangePoints()
        << "\ngrid size in use " << ls.gridSize.inUse << "\ngrid size " << ls.gridSize.setting << "\nrmsd " << rmsd
        << "\nsolver " << ls.backDiffusionLevel << " " << ls.gridS << " " << ls.maxDcOverC << " " << ls.pointsPerSigma
        << "\nfit limits " << scans.leftFitLimit << " " << scans.rightFitLimit << "\nsolution "
        << gSolutionConditions.vbar << " " << gSolutionConditions.density << " " << gSolutionConditions.vbarRho
        << " " << gSolutionConditions.viscosity << "\n";
    const ModelParams& mp = gModelParams;
    out << "switches " << int(ls.automaticAlgorithm) << int(ls.movingHatAlgorithm) << int(ls.claverieAlgorithm)
        << int(ls.fixedTimeStep) << int(ls.automaticSGrid) << int(ls.automaticGridSize) << " "
        << int(ls.experimentalInitialDistribution) << int(ls.modelInitialDistribution) << int(ls.rampRotorSpeed)
        << int(ls.timesFromW2t) << " " << int(gFitEngineState.fitTINoise) << int(mp.riNoiseFit)
        << int(mp.baselineLinear) << int(mp.concentrationsLinear) << " " << mp.startTime << " "
        << ls.gridSizeUpperLimit << " " << ls.gridSizeLowerLimit << " " << ls.scanVelocity << "\n";
    for (int i = 1; i <= scans.count; ++i)
      out << "scan " << i << " " << scans.records[i].timeRead << " " << scans.records[i].time << " "
          << scans.records[i].w2t << "\n";
    const ModelParameterVector& v = gModelParameterVector;
    out << std::setprecision(9);
    for (int i = 1; i <= kParameterSlots; ++i) out << "slot " << i << " " << v.P[i] << " fit " << v.F[i] << "\n";
    for (const auto& [id, visible, enabled, state, text] : dialog)
      out << "control " << id << " " << visible << enabled << state << " " << std::quoted(text) << "\n";
    return out.str();
  }
  // The rmsd line's value, the line taken out.
  static double TakeRmsd(std::string& text) {
    const std::size_t at = text.find("\nrmsd ");
    if (at == std::string::npos) return -1;
    const std::size_t end = text.find('\n', at + 1);
    const double rmsd = std::atof(text.substr(at + 6, end - at - 6).c_str());
    text.erase(at, end - at);
    return rmsd;
  }
  std::string Now() {
    const double rmsd = FitLimitRmsd(-1);
    return Now(Open(), rmsd);
  }
  // The rmsd the program holds, the one its report, parameter listing and
  // calculators show, is that of the model on the screen.
  static void ExpectTheHeldRmsdOfTheModelShown() {
    const float held = gFitEngineState.currentRmsd;
    EXPECT_EQ(held, CalcRmsd());
  }
  // The row's data: written (again, the same) into `folder` and loaded.
  void LoadRow(const SavedRow& row, const std::filesystem::path& folder, const std::function<void()>& afterChoice = {}) {
    Window();
    if (row.kind != kVelocityData) return LoadData(row.kind, folder, afterChoice);
    if (afterChoice) afterChoice();
    // The scans there (the programs that restore side by side read them
    // and write nothing), else the row's own: for the discrete species two
    // species of the example, c and s fitted: concentrations solved as
    // linear amplitudes with the noise, a fit range that ends a hair beyond
    // a radius (meniscus 6.01 and the load's 0.01 cm); the example's scans
    // for a model run with its own entries too; the synthetic run for the
    // others.
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string ext = e.path().extension().string();
      if ((ext == ".RA1" || ext == ".ra1") && e.path().filename().string()[0] != '~')
        paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty())
      paths = row.model == 198 || row.ownEntries ? CopyExampleScans(folder, 5) : WriteRun(folder, ".ra1", 2);
    ui_->lenient = true;
    ASSERT_TRUE(LoadAllData(PickedFiles(folder, paths)));
    ui_->lenient = false;
  }
  // As the program does when it starts: the user's Lamm defaults read from
  // the program folder.
  static void ReadLammDefaultsAtStart(const std::filesystem::path& folder) {
    platform::ProgramPaths.LammParamsIniPath = (folder / "tarnellammparams.ini").string();
    Services().readLammEqParameterPreferences = DefaultShellServices().readLammEqParameterPreferences;
  }
  static bool MeanField(int model) { return model == 585 || model == 1100; }
  // The nonideal c(s) offers the mean field it saved beside the file.
  void ExpectCtotOffered(int model, const std::string& parameterFile) {
    if (MeanField(model))
      ui_->ExpectBox("NONIDEAL CTOT DATA",
                     "also load mean field CTOT data from " + parameterFile + ".ctot ?", platform::IDNO);
  }
  // This test program started again on its own, once for each way: its
  // second half restores the analysis saved in this test's folder and tells
  // what it shows. (The two programs run side by side.)
  std::map<bool, std::string> InNewPrograms(int rowIndex, const std::vector<bool>& ways) {
    auto out = [&](bool offered) { return dir_ / (offered ? "offered.txt" : "reloaded.txt"); };
    auto log = [&](bool offered) { return dir_ / (offered ? "offered.log" : "reloaded.log"); };
    std::string line;
    for (bool offered : ways) {
      std::filesystem::remove(out(offered));
      const std::string variables = std::string(kFolder) + "='" + dir_.string() + "' " + kRow + "=" +
                                    std::to_string(rowIndex) + (offered ? "o" : "r") + " " + kOut + "='" +
                                    out(offered).string() + "'";
      line += "( " + teststate::OwnProgramRunning("SavedAnalysisRows.DISABLED_RestoredInANewProgram", variables, 600) +
              " > '" + log(offered).string() + "' 2>&1 || echo failed >> '" + out(offered).string() + "' ) & ";
    }
    line += "wait";
    EXPECT_EQ(std::system(line.c_str()), 0);
    std::map<bool, std::string> seen;
    for (bool offered : ways) {
      seen[offered] = ReadFile(out(offered).string());
      EXPECT_EQ(seen[offered].find("failed"), std::string::npos) << ReadFile(log(offered).string());
    }
    return seen;
  }
};

const std::vector<SavedRow>& SavedRows() {
  static const std::vector<SavedRow> rows = [] {
    std::vector<SavedRow> r;
    for (int model : {198, 197, 229, 228, 520, 227, 1099, 893, 246, 510, 511, 275, 531, 595, 598, 872, 887, 585, 1100})
      r.push_back({model});
    // c(s) with the user's own default grid size.
    r.push_back({275, kVelocityData, false, {}, true, 800});
    // The multiple nonideal species started under a synthetic boundary.
    r.push_back({893, kVelocityData, false, {{424, 1}}});
    // Equilibrium data, the discrete species with c, M and the baseline
    // fitted by a Fit, which saves the analysis.
    r.push_back({198, kEquilibriumData, true, {{402, 1}, {403, 1}, {432, 1}}});
    // The light-scattering species, fitted: total intensity and radius, and
    // the cumulants.
    r.push_back({536, kDlsData, true, {{402, 1}, {403, 1}}, false});
    r.push_back({890, kDlsData, true, {{402, 1}, {403, 1}}, false});
    // c(s,f/f0) with each choice of noise, and the other distributions the
    // file names with RI noise alone.
    for (auto [ti, ri] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
      r.push_back({595, kVelocityData, false, {{431, ti}, {455, ri}}});
    // c(s,f/f0) with the entries of its command, the box never opened, and
    // with each noise ticked.
    r.push_back({595, kVelocityData, false, {}, true, 0, true});
    for (auto [ti, ri] : {std::pair{1, 0}, {0, 1}, {1, 1}})
      r.push_back({595, kVelocityData, false, {{431, ti}, {455, ri}}, true, 0, true});
    for (int model : {275, 531, 598}) r.push_back({model, kVelocityData, false, {{431, 0}, {455, 1}}});
    // c(M), which the file's switches name as c(s), with the noise boxes
    // each way (TI 431, RI 455); its variants with RI noise alone.
    for (auto [ti, ri] : {std::pair{0, 1}, {1, 0}, {0, 0}, {1, 1}})
      r.push_back({235, kVelocityData, false, {{431, ti}, {455, ri}}});
    for (int model : {277, 278, 279}) r.push_back({model, kVelocityData, false, {{431, 0}, {455, 1}}});
    return r;
  }();
  return rows;
}

class SavedAnalysisInANewProgram : public SavedAnalysisRows, public ::testing::WithParamInterface<int> {};

TEST_P(SavedAnalysisInANewProgram, ComesBackAsSavedAndRunsToTheSavedRmsd) {
  const SavedRow& row = SavedRows()[static_cast<std::size_t>(GetParam())];
#if defined(__SANITIZE_ADDRESS__)
  // (The mean field of the nonideal c(s) solves a concentration-dependent
  // equation for every point of the distribution, three times in this row:
  // unoptimised and under the sanitizer it takes over ten minutes.)
  if (MeanField(row.model)) GTEST_SKIP() << "the nonideal mean field is too slow unoptimised";
#endif
  if (row.userGridSize) {
    LammSolverSettings l;
    l.gridSize.setting = row.userGridSize;
    ReadLammDefaultsAtStart(dir_);
    ASSERT_TRUE(SaveLammEqParameterPreferences(platform::ProgramPaths.LammParamsIniPath, l, 0.01f));
  }
  LoadRow(row, dir_);
  if (row.userGridSize) Choose(198);
  if (row.model == 198 && row.kind == kVelocityData) {
    gFitEngineState.molarMassParameters = 0;
    Choose(198);
    SetFormRunner([this](FormDialog& d) { return forms_.Run(d); });
    forms_.Expect({"",
                   {{405, "0.3"}, {406, "5"}, {407, "3"}, {412, "0.3"}, {413, "3"}, {414, "6"}, {435, "6.01"}},
                   {{401, 1}, {402, 1}, {404, 1}, {408, 1}, {409, 1}, {411, 1}, {431, 1}, {455, 1}}});
    ui_->lenient = true;
    Window().Dispatch(212);
    Window().Dispatch(213);
    ui_->lenient = false;
    SetFormRunner([this](FormDialog& d) { return Answer(d); });
  } else {
    // (The c(M) variants that ask for their prior knowledge take what they
    // offer, as the restoring programs do.)
    const bool accepting = ui_->acceptPrompts;
    ui_->acceptPrompts = accepting || ModelInUseAgain(row.model) == InUseAgain::AsksAgain;
    Choose(row.model);
    ui_->acceptPrompts = accepting;
    ASSERT_EQ(SelectedModelKey(), row.model);
    // (A coarse distribution keeps the mean field of the nonideal c(s) quick.)
    if (MeanField(row.model)) Conti().resolution = 10;
    if (!row.ownEntries)
      Open(row.fit ? 0.0 : 1.1, {}, row.boxes);
    else if (!row.boxes.empty())
      Open(0.0, {}, row.boxes);
    if (row.fit) {
      DispatchLenient(215);
    } else {
      Run();
      ExpectTheHeldRmsdOfTheModelShown();
    }
  }
  ASSERT_EQ(SelectedModelKey(), row.model);
  const std::string parameterFile = CurrentDataPaths().parameterFile;
  if (row.userGridSize) {
    ui_->ExpectBox("SAVE PARAMETERS", "save in " + parameterFile + " ?", platform::IDYES);
    Window().Dispatch(827);
    ExpectScriptMet();
  } else if (!row.fit) {
    PackModelParameters();
    ASSERT_TRUE(TmpSaveBestParams(parameterFile, false));
  }
  ASSERT_TRUE(std::filesystem::exists(parameterFile));
  // A fitted analysis as the restore shows it: computed (the Fit ends on its
  // best parameters, whose linear terms a Run solves again).
  if (row.fit) {
    Run();
    ExpectTheHeldRmsdOfTheModelShown();
  }
  const std::string saved = Now();
  for (const auto& [box, state] : row.boxes) {
    const std::string control = "control " + std::to_string(box) + " 11" + std::to_string(state);
    EXPECT_NE(saved.find(control), std::string::npos) << control << " in\n" << saved;
  }
  // The model's own grid size is in use; the default stays the user's.
  if (row.userGridSize) {
    EXPECT_NE(saved.find("\ngrid size in use 500\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\ngrid size " + std::to_string(row.userGridSize) + "\n"), std::string::npos) << saved;
  }

  std::vector<bool> ways = {false};
  if (row.offered) ways.push_back(true);
  for (auto& [offered, text] : InNewPrograms(GetParam(), ways)) {
    SCOPED_TRACE(offered ? "offered" : "reloaded");
    std::string restored = text;
    // The rmsd to one unit in the last place of the scans' float arithmetic
    // (the linear amplitudes are solved again from the solved ones, not from
    // the entries they were first solved from), everything else exactly.
    std::string expected = saved;
    const double was = TakeRmsd(expected), is = TakeRmsd(restored);
    EXPECT_NEAR(is, was, std::numeric_limits<float>::epsilon() * was);
    EXPECT_EQ(restored, expected);
  }
}

// The second half, run only by the test above in a process of its own.
TEST_F(SavedAnalysisRows, DISABLED_RestoredInANewProgram) {
  const char* folder = std::getenv(kFolder);
  const char* which = std::getenv(kRow);
  const char* out = std::getenv(kOut);
  ASSERT_TRUE(folder && which && out);
  const SavedRow& row = SavedRows()[static_cast<std::size_t>(std::atoi(which))];
  const bool offered = std::string(which).back() == 'o';
  if (row.userGridSize) ReadLammDefaultsAtStart(folder);
  ui_->acceptPrompts = true;
  LoadRow(row, folder, [&] {
    if (row.offered) ui_->ExpectBox("", "load previous analysis?", offered ? platform::IDYES : platform::IDNO);
    // (The mean-field rows are of the synthetic run's scans.)
    if (offered) ExpectCtotOffered(row.model, (std::filesystem::path(folder) / "~tmppars.ra1").string());
  });
  if (!offered) {
    const std::string parameterFile = CurrentDataPaths().parameterFile;
    ui_->ExpectBox("LOAD PARAMETERS", "restore parameters from " + parameterFile + " ?", platform::IDYES);
    ExpectCtotOffered(row.model, parameterFile);
    DispatchLenient(1098);
    Run();
  }
  ExpectTheHeldRmsdOfTheModelShown();
  EXPECT_TRUE(ui_->AllConsumed());
  std::ofstream(out) << Now();
}

INSTANTIATE_TEST_SUITE_P(EveryModelTheFileNames, SavedAnalysisInANewProgram,
                         ::testing::Range(0, static_cast<int>(SavedRows().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const SavedRow& row = SavedRows()[static_cast<std::size_t>(info.param)];
                           std::string name = std::to_string(row.model);
                           if (row.kind != kVelocityData) name += std::string("_") + KindName(row.kind);
                           if (row.boxes.count(424)) name += "_synthetic_boundary";
                           if (row.userGridSize) name += "_user_grid_size";
                           if (row.ownEntries) name += "_own_entries";
                           if (row.boxes.count(431) && row.boxes.count(455))
                             name += std::string("_TI") + (row.boxes.at(431) ? "1" : "0") + "_RI" +
                                     (row.boxes.at(455) ? "1" : "0");
                           return name;
                         });

}  // namespace
