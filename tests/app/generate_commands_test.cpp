// Generate > Single: one simulated set of scans from the model's species or
// a distribution, its noise, its names and folders, the entries it refuses,
// and the fit range and meniscus ranges the generated set starts with.
#include "generate_fixture.h"

namespace {

TEST_F(Generate, SingleSimulatesThePlateauDilutionWithAndWithoutTheRunUp) {
  // Behind the boundary the plateau falls as exp(-2 s w2t): 0.936321 at
  // 3000 s; a 250 s run-up at 200 rpm/s adds a third of its w2t (0.934611).
  struct Case {
    bool ramp;
    double time, plateau;
  };
  for (const Case c : {Case{false, 3000, 0.936321}, Case{true, 3250, 0.934611}}) {
    fs::remove_all(dir_ / "gen");
    GenerateSingle("10", "0", ScanPath(), c.ramp);
    const ScanSet& s = CurrentScanSet();
    ASSERT_EQ(s.count, 10);
    EXPECT_EQ(s.points[1], 101);
    EXPECT_DOUBLE_EQ(s.records[10].time, c.time);
    EXPECT_NEAR(Plateau(10) / c.plateau, 1.0, 0.002) << c.ramp;
    EXPECT_EQ(s.signals[10][50], s.model[10][50]);
    EXPECT_TRUE(fs::exists(dir_ / "gen" / "00010.ra0"));
    EXPECT_FALSE(RunState().RunProgressDisplay);
    // The dialog proposed what is written, and the title names the new set.
    EXPECT_EQ(ui_->fileRequests.back().presetName, "0000x.ra0");
    EXPECT_EQ(Window().Frame().Title(),
              "SEDIMENTATION ANALYSIS -> " + (dir_ / "gen" / "00001.ra0").string() + "...");
  }
}

// The noise terms, the baseline and floated loadings are fits to data:
// Generate simulates the model the user entered without them, and leaves
// the ticks and the baseline as entered. The scans are those made with
// nothing ticked (row 1), whose plateau behind the boundary is the closed
// form, 0.936321 at 3000 s; with data loaded before or not.
TEST_F(Generate, TheNoiseTicksNeitherChangeTheScansNorAreChangedByThem) {
  struct Case {
    const char* name;
    int ti, ri;
    bool loadedBefore;
    int cFit = 0;  // a floated loading is solved as a linear amplitude
  };
  std::vector<std::vector<float>> unticked;
  for (const Case c : {Case{"nothing ticked", 0, 0, false}, Case{"TI", 1, 0, false}, Case{"RI", 0, 1, false},
                       Case{"TI and RI", 1, 1, false}, Case{"TI and RI over loaded data", 1, 1, true},
                       Case{"a floated loading", 0, 0, false, 1},
                       Case{"TI, RI and a floated loading over loaded data", 1, 1, true, 1}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "gen");
    fs::create_directories(dir_ / "gen");
    ui_->lenient = true;
    if (c.loadedBefore) LoadRun(3);
    gModelParams.baseline = 0.0f;
    DiscreteModel();
    SingleAnswers("0.01", "10", "0", false);
    forms_.Expect(OneSpeciesForm({.D = "6.0", .s = "4.0", .meniscus = "6.2000", .bottom = "7.2000", .cFit = c.cFit},
                                 {{431, c.ti}, {455, c.ri}}));
    ui_->ExpectFiles("save generated data as", Chosen({ScanPath()}));
    Window().Dispatch(214);
    ui_->lenient = false;
    ExpectNoFailures();
    const ScanSet& s = CurrentScanSet();
    ASSERT_EQ(s.count, 10);
    EXPECT_NEAR(Plateau(10) / 0.936321, 1.0, 0.002);
    if (unticked.empty())
      for (int i = 1; i <= s.count; ++i) unticked.emplace_back(s.signals[i] + 1, s.signals[i] + s.points[i] + 1);
    double worst = 0;
    for (int i = 1; i <= s.count; ++i)
      for (int k = 1; k <= s.points[i]; ++k)
        worst = std::max(worst, std::abs(static_cast<double>(s.signals[i][k]) - unticked[i - 1][k - 1]));
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(gModelParams.baseline, 0.0f);
    EXPECT_EQ(gFitEngineState.fitTINoise, c.ti);
    EXPECT_EQ(gModelParams.riNoiseFit, c.ri);
    EXPECT_EQ(gModelParams.concentrationsLinear, c.cFit);
    EXPECT_EQ(gModelParams.baselineLinear, c.ti | c.ri);
    gFitEngineState.fitTINoise = 0;
    gModelParams.riNoiseFit = 0;
  }
}

TEST_F(Generate, SingleOffersTheFolderOfTheDataLoadedAndDropsTheReportOfTheDataBefore) {
  GenerateSingle("3", "0", ScanPath());
  ASSERT_EQ(CurrentScanSet().count, 3);
  // A report of a fit to these data is on the screen; an earlier dialog
  // left its folder elsewhere.
  WindowFlags().FitInfoShown = true;
  Window().LoadFileDialog.initialFolder = dir_.string();
  SingleAnswers("0.01", "3", "0", false);
  OneSpeciesDialog();
  ui_->ExpectFiles("save generated data as", Chosen({(dir_ / "gen" / "0000x.ra1").string()}));
  Window().Dispatch(214);
  ExpectNoFailures();
  EXPECT_TRUE(fs::equivalent(ui_->fileRequests.back().initialFolder, dir_ / "gen"));
  EXPECT_FALSE(WindowFlags().FitInfoShown);
}

TEST_F(Generate, TheScansTakeTheExtensionOfTheChosenName) {
  GenerateSingle("3", "0", (dir_ / "gen" / "0000x.RA3").string());
  ASSERT_EQ(CurrentScanSet().count, 3);
  EXPECT_EQ(CurrentScanSet().fileNames[1], "00001.RA3");
  EXPECT_TRUE(fs::exists(dir_ / "gen" / "00003.RA3"));
  EXPECT_FALSE(fs::exists(dir_ / "gen" / "00003.ra0"));
}

TEST_F(Generate, SingleWithADistributionSimulatesTheDistributionFile) {
  // All signal at 4 S: the plateau of one species, 0.936321 at 3000 s.
  {
    std::ofstream out(dir_ / "distrib.dat");
    for (int k = 0; k <= 40; ++k) out << 2.0 + 0.1 * k << " " << (k == 20 ? 1.0 : 0.0) << "\n";
  }
  fs::create_directories(dir_ / "gen");
  Window().Dispatch(275);  // "Continuous c(s) Distribution"
  SingleAnswers("0.01", "10", "0", false, false);
  forms_.Expect({"Continuous Sedimentation Coefficient Distribution c(s)", {}, {}});
  ui_->ExpectFiles("save generated data as", Chosen({ScanPath()}))
      .ExpectBox("", "put synthetic distribution in " + (dir_ / "distrib.dat").string())
      .ExpectBox("ATTENTION", "is synthetic distribution normalized?", platform::IDNO);
  Window().Dispatch(214);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  const ScanSet& s = CurrentScanSet();
  ASSERT_EQ(s.count, 10);
  EXPECT_NEAR(Plateau(10) / 0.936321, 1.0, 0.002);
  EXPECT_EQ(Conti().synthetic, 0);
  EXPECT_EQ(CurrentDataTypeFlags().absorbance, 1);
  EXPECT_TRUE(fs::exists(dir_ / "gen" / "00010.ra0"));
}

// Nothing that stands is replaced by a command that cannot finish or that
// the user stops: a distribution file that cannot be read, scans of the
// names to be written already in the folder (replaced only on Yes), a
// folder that cannot be written (said once). The loaded set and its title
// stay as they were whenever nothing new was written.
TEST_F(Generate, SingleReplacesNothingItCannotFinishOrTheUserKeeps) {
  struct Case {
    const char* name;
    bool distribution;  // c(s) without a distrib.dat, else the discrete model
    bool missingFolder;
    int replaceAnswer;  // to "replace them?" (0: no question)
    int countAfter;     // scans loaded after the command
  };
  const Case cases[] = {
      {"an unreadable distribution", true, false, 0, 3},
      {"existing scans kept", false, false, platform::IDNO, 3},
      {"existing scans replaced", false, false, platform::IDYES, 5},
      {"a missing folder", false, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "gen");
    GenerateSingle("3", "0", ScanPath());
    ASSERT_EQ(CurrentScanSet().count, 3);
    const std::string before = teststate::FileText(dir_ / "gen" / "00001.ra0");
    const std::string title = Window().Frame().Title();
    const std::string path = c.missingFolder ? (dir_ / "missing" / "0000x.ra0").string() : ScanPath();
    if (c.distribution) {
      Window().Dispatch(275);  // "Continuous c(s) Distribution"
      SingleAnswers("0.01", "5", "0.01", false, false);
      forms_.Expect({"Continuous Sedimentation Coefficient Distribution c(s)", {}, {}});
    } else {
      DiscreteModel();
      SingleAnswers("0.01", "5", "0.01", false);
      OneSpeciesDialog();
    }
    ui_->ExpectFiles("save generated data as", Chosen({path}));
    // (The cell of data loaded before: a set not made leaves it.)
    gModelParameterVector.P[14] = gModelParams.bottom = 7.151f;
    if (c.missingFolder)
      ui_->ExpectBox("GENERATE DATA",
                     "the folder " + (dir_ / "missing").string() + " cannot be written: no scans were generated");
    if (c.distribution)
      ui_->ExpectBox("", "put synthetic distribution in " + (dir_ / "distrib.dat").string())
          .ExpectBox("ATTENTION", "is synthetic distribution normalized?", platform::IDNO)
          .ExpectBox("", "could not open " + (dir_ / "distrib.dat").string());
    if (c.replaceAnswer)
      ui_->ExpectBox("GENERATE DATA",
                     (dir_ / "gen").string() + " already holds 3 of the scans to be written (00001.ra0, ...): "
                     "replace them?", c.replaceAnswer);
    Window().Dispatch(214);
    ExpectNoFailures();
    EXPECT_TRUE(ui_->AllConsumed());
    EXPECT_EQ(CurrentScanSet().count, c.countAfter);
    const bool replaced = c.countAfter == 5;
    EXPECT_EQ(fs::exists(dir_ / "gen" / "00005.ra0"), replaced);
    EXPECT_EQ(teststate::FileText(dir_ / "gen" / "00001.ra0") == before, !replaced);
    EXPECT_EQ(Window().Frame().Title(), title);  // the same folder and first name when replaced
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    const float bottom = replaced ? 7.2f : 7.151f;
    EXPECT_EQ(gModelParams.bottom, bottom);
    EXPECT_EQ(gModelParameterVector.P[14], bottom);
    gModelSelectorFlags = ModelSelectorFlags{};
  }
}

// The ranges of meniscus and bottom of a generated set stand around the
// cell it was made in, as after a load: a meniscus fit of c(s) chosen next
// asks nothing, and the command that sets them offers the meniscus between
// its limits, clear of the left fit limit. Rows: a program without data, data
// at another meniscus loaded before, and ranges the user had set for them.
TEST_F(Generate, TheMeniscusRangesOfAGeneratedSetStandAroundItsMeniscus) {
  struct Case {
    const char* name;
    bool loadedBefore, userRanges;
  };
  for (const Case& c : {Case{"no data before", false, false}, Case{"other data loaded", true, false},
                        Case{"the user's ranges of other data", true, true}}) {
    SCOPED_TRACE(c.name);
    window_.reset();
    ResetRoadRecords();
    fs::remove_all(dir_ / "gen");
    fs::create_directories(dir_ / "gen");
    ScanSet& fresh = CurrentScanSet();  // as in a new program
    fresh.leftFitLimit = fresh.rightFitLimit = fresh.enteredLeftFitLimit = fresh.enteredRightFitLimit = 0;
    if (c.loadedBefore) LoadRun(3);  // meniscus 5.95 cm
    if (c.userRanges) {
      forms_.Expect({"set meniscus+limits", {{988, "5.9"}, {987, "5.96"}}, {}});
      Window().Dispatch(240);
      ASSERT_EQ(UserFitLimitsSet(), 1);
    }
    DiscreteModel();
    SingleAnswers("0.01", "3", "0", false);
    forms_.Expect(OneSpeciesForm({.D = "6.0", .s = "4.0", .meniscus = "6.0000", .bottom = "7.2000", .cFit = 0}));
    ui_->ExpectFiles("save generated data as", Chosen({ScanPath()}));
    Window().Dispatch(214);
    ASSERT_EQ(CurrentScanSet().count, 3);
    ASSERT_FLOAT_EQ(gModelParams.meniscus, 6.0f);
    DispatchLenient(275);  // "Continuous c(s) Distribution"
    const std::size_t shown = forms_.seen.size();
    forms_.Expect({"Continuous Sedimentation Coefficient Distribution c(s)", {}, {{434, 1}}});
    DispatchLenient(212);
    EXPECT_EQ(forms_.seen.size(), shown + 1) << "asked for ranges that were already around the meniscus";
    EXPECT_EQ(gModelParams.meniscusFit, 1);
    forms_.Expect({"set meniscus+limits", {}, {}, false});
    Window().Dispatch(240);
    ExpectNoFailures();
    forms_.failures.clear();
    ASSERT_EQ(forms_.seen.back().caption, "set meniscus+limits");
    const float low = std::stof(forms_.seen.back().Find(988)->text);
    const float up = std::stof(forms_.seen.back().Find(987)->text);
    EXPECT_NEAR(low, 5.98f, 1e-4f);
    EXPECT_NEAR(up, 6.009f, 1e-4f);  // 0.001 cm inside the left fit limit 6.01
    EXPECT_LT(up, CurrentScanSet().leftFitLimit);
    EXPECT_EQ(UserFitLimitsSet(), 0);
    gModelSelectorFlags = ModelSelectorFlags{};
  }
}

TEST_F(Generate, ANoisySetIsRefittedToItsOwnSedimentationCoefficient) {
  SeedGaussRandom(3);
  GenerateSingle("8", "0.005", ScanPath());
  ASSERT_EQ(CurrentScanSet().count, 8);
  // The fit starts 5 % off and floats s only.
  DiscreteModel();
  OneSpeciesDialog("4.2", 1);
  Window().Dispatch(212);
  Window().Dispatch(215);
  EXPECT_NEAR(gModelParameterVector.P[5], 4.0, 0.04);
  ExpectNoFailures();
}

TEST_F(Generate, SingleRefusesBoundaryTransformsAndTakesMAndSForDistributions) {
  // Without a model there is nothing to simulate, nor parameters to show.
  ui_->ExpectBox("GENERATE DATA", "choose a model first");
  Window().Dispatch(214);
  ui_->ExpectBox("PARAMETERS", "choose a model first");
  Window().Dispatch(212);
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_EQ(CurrentScanSet().count, 0);

  gModelSelectorFlags.SedTransformModel = 1;
  ui_->ExpectBox("GENERATE DATA", "no simulation for van Holde-Weischet boundaries implemented");
  Window().Dispatch(214);
  EXPECT_TRUE(ui_->AllConsumed());

  gModelSelectorFlags.SedTransformModel = 0;
  gModelSelectorFlags.DistributionModel = 1;
  gFitEngineState.molarMassParameters = 0;
  // No M-and-s question: the first thing asked is the radial increment.
  ui_->ExpectPrompt("GENERATE DATA", "density of points dr (cm)", std::nullopt);
  Window().Dispatch(214);
  EXPECT_EQ(gFitEngineState.molarMassParameters, 1);
  EXPECT_TRUE(Window().IsMenuItemChecked(217));
  EXPECT_EQ(CurrentScanSet().count, 0);
  ExpectNoFailures();
}

TEST_F(Generate, ChangingTheFormOfTheSpeciesConvertsTheirSecondValue) {
  // M 50000 g/mol and s 4 S at 20 degC with v*rho 0.73: D = s RT / (M (1 - v rho))
  // = 7.177 in 1e-7 cm^2/s; answering the form in use converts nothing.
  struct Case {
    int startMolar, answer;
    float start, expected;
  };
  const float d = 4.0e-6f * 2.436002e10f / (0.27f * 50000.0f);
  for (const Case c : {Case{1, platform::IDNO, 50000.0f, d}, Case{0, platform::IDYES, d, 50000.0f},
                       Case{0, platform::IDNO, 6.0f, 6.0f}, Case{1, platform::IDYES, 50000.0f, 50000.0f}}) {
    Window().Dispatch(198);
    gSolutionConditions.vbarRho = 0.73f;
    gFitEngineState.molarMassParameters = static_cast<unsigned char>(c.startMolar);
    gModelParams.massOrD[1] = c.start;
    gModelParams.s[1] = 4.0f;
    PackModelParameters();
    ui_->ExpectBox("GENERATE DATA", "Fit with M and s instead D and s?", c.answer);
    if ((c.answer == platform::IDYES) != (c.startMolar == 1)) ui_->ExpectBox("", "assuming t = 20 'C");
    ui_->ExpectPrompt("GENERATE DATA", "density of points dr (cm)", std::nullopt);
    Window().Dispatch(214);
    ExpectNoFailures();
    EXPECT_TRUE(ui_->AllConsumed());
    UnpackModelParameters();
    EXPECT_NEAR(gModelParams.massOrD[1] / c.expected, 1.0, 1e-5) << c.startMolar << " " << c.answer;
    EXPECT_EQ(gFitEngineState.molarMassParameters, c.answer == platform::IDYES ? 1 : 0);
    EXPECT_EQ(Window().IsMenuItemChecked(217), c.answer == platform::IDYES);
  }
}

TEST_F(Generate, SelfAssociationEntriesBecomeLoadingAndDecadicConstants) {
  struct Case {
    unsigned char ModelSelectorFlags::*model;
    double logK1, logK2;
  };
  const Case cases[] = {
      {&ModelSelectorFlags::MonomerDimerModel, 1.30103, 0},
      {&ModelSelectorFlags::MonomerTrimerModel, -3.22185, 0},
      {&ModelSelectorFlags::MonomerDimerTetramerModel, std::log10(10.0), -7.79588},
      {&ModelSelectorFlags::MonomerTetramerOctamerModel, -7.79588, -26.29073},
  };
  for (const Case& c : cases) {
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.*c.model = 1;
    const SelfAssociationEntries e = SelfAssociationParameters(50000, 10, 5e5, 5e5);
    EXPECT_NEAR(e.loading, 0.5, 1e-12);
    EXPECT_NEAR(e.logK1, c.logK1, 5e-6);
    EXPECT_NEAR(e.logK2, c.logK2, 5e-6);
  }
}

TEST_F(Generate, AZeroExtinctionCoefficientIsRefusedBeforeAnyLogarithm) {
  gModelSelectorFlags.MonomerDimerModel = 1;
  gFitEngineState.molarMassParameters = 0;
  gModelParameterVector.P[3] = 1.5f;
  SingleAnswers("0.01", "10", "0", false);
  ui_->ExpectPrompt("GENERATE DATA", "extinction coefficient", "0")
      .ExpectPrompt("GENERATE DATA", "total molar concentration", "10")
      .ExpectBox("GENERATE DATA", "the extinction coefficient must be above 0");
  Window().Dispatch(214);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[3], 1.5f);
  EXPECT_TRUE(std::isfinite(gModelParameterVector.P[11]));
  EXPECT_TRUE(ui_->AllConsumed());
  ExpectNoFailures();
}

// Speeds and counts are whole numbers within what they can be: 3e9 rpm or
// 1e30 scans (no int holds them) are refused where typed, with the range,
// and asked again; the set is made with the answers given then.
TEST_F(Generate, WholeNumbersBeyondTheirRangeAreRefusedWhereTyped) {
  fs::create_directories(dir_ / "gen");
  DiscreteModel();
  ui_->ExpectBox("GENERATE DATA", "Fit with M and s instead D and s?", platform::IDNO)
      .ExpectPrompt("GENERATE DATA", "density of points dr (cm)", "0.01")
      .ExpectPrompt("GENERATE DATA", "rotor speed (rpm)", "3e9")
      .ExpectBox("GENERATE DATA", "enter a whole number from 1 to 200000")
      .ExpectPrompt("GENERATE DATA", "rotor speed (rpm)", "40000")
      .ExpectBox("GENERATE DATA", "simulate with rotor acceleration phase?", platform::IDNO)
      .ExpectPrompt("GENERATE DATA", "time interval of scans (sec)", "300")
      .ExpectPrompt("GENERATE DATA", "number of simulated scans", "1e30")
      .ExpectBox("GENERATE DATA", "enter a whole number from 0 to 10000")
      .ExpectPrompt("GENERATE DATA", "number of simulated scans", "3e9")
      .ExpectBox("GENERATE DATA", "enter a whole number from 0 to 10000")
      .ExpectPrompt("GENERATE DATA", "number of simulated scans", "2.7")
      .ExpectPrompt("GENERATE DATA", "std of noise (OD)", "0");
  OneSpeciesDialog();
  ui_->ExpectFiles("save generated data as", Chosen({ScanPath()}));
  Window().Dispatch(214);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  ASSERT_EQ(CurrentScanSet().count, 2);
  EXPECT_EQ(CurrentScanSet().records[1].rpm, 40000.0f);

  // A list of Series as long as no int holds ends with Cancel: nothing is made.
  fs::remove_all(dir_ / "1");
  DiscreteModel();
  OneSpeciesDialog();
  ui_->ExpectFiles("save generated data as", Chosen({(dir_ / "0000x.ra0").string()}))
      .ExpectPrompt("GENERATE DATA", "# radial increments?", "1e30")
      .ExpectBox("GENERATE DATA", "enter a whole number from 0 to 1000")
      .ExpectPrompt("GENERATE DATA", "# radial increments?", std::nullopt);
  Window().Dispatch(647);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_FALSE(fs::exists(dir_ / "1"));
}

// 50 scans of 4 S at 50000 rpm pile up at the bottom far more steeply than
// 500/cm: Single and Series both start the set with a right fit limit the
// screening of Run and Fit lets through, cut no further than it must.
TEST_F(Generate, AGeneratedSetStartsWithAFitRangeTheGradientScreeningPasses) {
  // Whether scan i rises by more than the limit over the four intervals
  // after point j.
  const auto steep = [](int i, int j) {
    const ScanSet& s = CurrentScanSet();
    if (j + 4 > s.points[i]) return false;
    for (int k = j; k < j + 4; ++k)
      if (!((s.signals[i][k + 1] - s.signals[i][k]) / (s.radii[i][k + 1] - s.radii[i][k]) > 500.0f)) return false;
    return true;
  };
  for (const bool series : {false, true}) {
    SCOPED_TRACE(series ? "Series" : "Single");
    fs::create_directories(dir_ / "gen");
    if (series) {
      CurrentScanSet().rightFitLimit = 7.19f;
      SeriesAnswers({{"0.001"}, {"50000"}, false, "300", "50", {"0.01"}, {"6.2"}, {"1"}, "0"});
    } else {
      DiscreteModel();
      SingleAnswers("0.001", "50", "0.01", false);
      OneSpeciesDialog();
      ui_->ExpectFiles("save generated data as", Chosen({ScanPath()}));
    }
    Window().Dispatch(series ? 647 : 214);
    ExpectNoFailures();
    const ScanSet& s = CurrentScanSet();
    ASSERT_EQ(s.count, 50);
    EXPECT_GT(s.rightFitLimit, 7.1f);
    EXPECT_LT(s.rightFitLimit, 7.19f);
    bool steepJustBeyond = false;
    for (int i = 1; i <= s.count; ++i) {
      int j = 1;
      for (; j <= s.points[i] && s.radii[i][j] <= s.rightFitLimit; ++j)
        EXPECT_TRUE(s.radii[i][j] < s.leftFitLimit || !steep(i, j)) << i << " " << s.radii[i][j];
      steepJustBeyond = steepJustBeyond || steep(i, j);
    }
    EXPECT_TRUE(steepJustBeyond);
    EXPECT_TRUE(CheckExcessGradients());
    EXPECT_TRUE(ui_->AllConsumed());
  }
  // A limit of 1/cm is passed by the boundary of the first scan right at the
  // left fit limit: no range avoids it, and Generate says so.
  CurrentDataTypeFlags().maxGradient = 1.0f;
  DiscreteModel();
  SingleAnswers("0.001", "5", "0", false);
  OneSpeciesDialog();
  fs::create_directories(dir_ / "steep");
  ui_->ExpectFiles("save generated data as", Chosen({(dir_ / "steep" / "0000x.ra0").string()}));
  ui_->ExpectBox("GENERATE DATA", "the generated scans rise by ");
  Window().Dispatch(214);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_FLOAT_EQ(CurrentScanSet().rightFitLimit, 7.19f);
  CurrentDataTypeFlags().maxGradient = 500.0f;
}

TEST_F(Generate, AutomaticScanCountTakesTheTimeToTheRightFitLimit) {
  // ln(7.19 / 6.2) / (4e-13 (2 pi 50000 / 60)^2) = 13508.9 s.
  EXPECT_EQ(AutomaticScanCount(6.2f, 7.19f, 7.2f, 4, 50000, 300), 45);
  EXPECT_EQ(AutomaticScanCount(6.2f, 0.0f, 7.2f, 4, 50000, 300), 45);
  EXPECT_EQ(AutomaticScanCount(6.2f, 7.19f, 7.2f, 0, 50000, 300), 0);
  EXPECT_EQ(AutomaticScanCount(6.2f, 7.19f, 7.2f, -2, 50000, 300), 0);
  // A time no int counts in scans is the largest count (refused by the simulation).
  EXPECT_EQ(AutomaticScanCount(6.2f, 7.19f, 7.2f, 1e-30f, 50000, 300), INT_MAX);
}

}  // namespace
