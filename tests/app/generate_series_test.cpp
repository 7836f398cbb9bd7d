// Generate > Series (one numbered folder per combination of entries), the
// hidden options, and the direct boundary model from a g(s) file.
#include "generate_fixture.h"

namespace {

TEST_F(Generate, SeriesWritesOneNumberedFolderPerCombination) {
  SeriesAnswers({{"0.05", "0.02"}, {"50000", "40000"}, false, "600", "2", {"0", "0.01"}, {"6.2", "6.1"},
                 {"1", "2"}, "0"});
  Window().Dispatch(647);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_FALSE(SeriesGenerationRunning());
  for (int k = 1; k <= 32; ++k) {
    const fs::path folder = dir_ / std::to_string(k);
    ASSERT_TRUE(fs::exists(folder / "00002.ra0")) << k;
    EXPECT_TRUE(fs::exists(folder / ("xp" + std::to_string(k) + ".xp"))) << k;
    EXPECT_TRUE(fs::exists(folder / ("info_" + std::to_string(k) + ".txt"))) << k;
  }
  EXPECT_FALSE(fs::exists(dir_ / "33"));
  // The trace concentration varies fastest, the radial increment slowest.
  EXPECT_EQ(ReadFile((dir_ / "1" / "info_1.txt").string()),
            "1.000000 (percent ctrace)\n0.050000 (dr)\n50000.000000 (omega)\n0.000000 (noise)\n"
            "6.200000 (meniscus)\n");
  for (const char* marker : {"tracepercent=2.000", "dr=0.0500_cm", "omega=50000_rpm", "noise=0.000",
                             "meniscus=6.200"})
    EXPECT_EQ(ReadFile((dir_ / "2" / (std::string(marker) + ".info")).string()), "1") << marker;
  EXPECT_TRUE(fs::exists(dir_ / "3" / "meniscus=6.100.info"));
  EXPECT_TRUE(fs::exists(dir_ / "17" / "dr=0.0200_cm.info"));
  EXPECT_TRUE(fs::exists(dir_ / "32" / "omega=40000_rpm.info"));
  // The last set stands loaded, written into folder 32.
  EXPECT_EQ(CurrentScanSet().dataFolder, (dir_ / "32").string());
  EXPECT_EQ(CurrentScanSet().points[1], static_cast<int>(std::floor((7.2 - 6.1) / 0.02 + 1e-4)) + 1);
}

TEST_F(Generate, SeriesCountsScansItselfAndAsksWhenItCannot) {
  auto run = [&](const char* s) {
    SeriesAnswers({{"0.05"}, {"50000"}, true, "3000", "0", {"0"}, {"6.2"}, {"1"}, "4"}, s);
  };
  // 4 S to the right limit 7.19 cm takes 13508.9 s: 4 scans 3000 s apart,
  // after a run-up of 250 s and 10 s more.
  run("4.0");
  Window().Dispatch(647);
  ExpectNoFailures();
  const ScanSet& s = CurrentScanSet();
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.dataFolder, (dir_ / "5").string());
  EXPECT_DOUBLE_EQ(s.records[1].time, 260.0 + 250.0);
  EXPECT_TRUE(fs::exists(dir_ / "5" / "xp5.xp"));
  // Without a sedimentation coefficient there is no time to count from.
  run("0");
  ui_->ExpectPrompt("GENERATE DATA", "number of simulated scans", "3");
  Window().Dispatch(647);
  ExpectNoFailures();
  EXPECT_EQ(CurrentScanSet().count, 3);
}

TEST_F(Generate, AFolderThatCannotBeMadeSkipsTheRestOfItsMeniscus) {
  std::ofstream(dir_ / "1") << "in the way\n";
  SeriesAnswers({{"0.05"}, {"50000"}, false, "600", "2", {"0"}, {"6.2", "6.1"}, {"1", "2"}, "0"});
  ui_->ExpectBox("", "could not create new directory");
  Window().Dispatch(647);
  ExpectNoFailures();
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_TRUE(fs::exists(dir_ / "2" / "meniscus=6.100.info"));
  EXPECT_TRUE(fs::exists(dir_ / "3" / "tracepercent=2.000.info"));
  EXPECT_FALSE(fs::exists(dir_ / "4"));
}

// Outside the discrete species models Series makes nothing and says why:
// no model, a distribution, a boundary transform.
TEST_F(Generate, SeriesSaysItMakesNothingOutsideTheDiscreteSpeciesModel) {
  struct Case {
    unsigned char ModelSelectorFlags::*model;
    const char* said;
  };
  const char* discreteOnly = "a series is generated with a discrete species model only: choose one first";
  const Case cases[] = {{nullptr, discreteOnly},
                        {&ModelSelectorFlags::DistributionModel, discreteOnly},
                        {&ModelSelectorFlags::SedTransformModel,
                         "no simulation for van Holde-Weischet boundaries implemented"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    gModelSelectorFlags = ModelSelectorFlags{};
    if (c.model) gModelSelectorFlags.LammDiscreteModel = gModelSelectorFlags.*c.model = 1;
    ui_->ExpectBox("GENERATE DATA", c.said);
    Window().Dispatch(647);
    EXPECT_TRUE(ui_->AllConsumed());
    ExpectNoFailures();
  }
  EXPECT_TRUE(forms_.seen.empty());
  EXPECT_FALSE(fs::exists(dir_ / "1"));
  EXPECT_EQ(CurrentScanSet().count, 0);
}

TEST_F(Generate, HiddenOptionToggles) {
  Window().Dispatch(223);
  EXPECT_EQ(LammSettings().OptionToggle223, 1);
  Window().Dispatch(223);
  EXPECT_EQ(LammSettings().OptionToggle223, 0);
}

TEST_F(Generate, DirectBoundaryModelFromAGsFile) {
  Window().Dispatch(533);  // nothing loaded: nothing asked
  EXPECT_TRUE(ui_->transcript.empty());
  LoadRun(3);
  gModelParams.meniscus = 5.95f;
  gModelParams.bottom = 7.1f;
  const std::string file = (dir_ / "gs.txt").string();
  {
    std::ofstream out(file);
    for (int k = 1; k <= 5; ++k) out << 4.0 + 0.5 * k << " 0.2 0 0 0 0\n";
  }
  ui_->ExpectBox("Make direct boundary model from g(s*)", "1) calculate g(s*) by dcdt")
      .ExpectFiles("select g*(s) ASCII file from dcdt analysis", Chosen({file}));
  ui_->lenient = true;
  Window().Dispatch(533);
  // Five boxes of 0.1 each, diluted radially: the plateau of the last scan.
  const ScanSet& s = CurrentScanSet();
  const int last = s.lastFitPoint[3];
  double expected = 0;
  for (int k = 1; k <= 5; ++k) expected += 0.1 * std::exp(-2.0 * s.records[3].w2t * (4.0 + 0.5 * k) * 1e-13);
  EXPECT_NEAR(s.model[3][last], expected, 1e-5);
}

// The direct boundary model keeps its amounts; the systematic noise of the
// data around it comes from the current noise model. Data made of the model
// plus a known TI profile b(r) (and RI offsets beta_j) give back exactly
// that noise.
TEST_F(Generate, DirectBoundaryModelTakesTheSystematicNoiseAroundIt) {
  LoadRun(3);
  ScanSet& s = CurrentScanSet();
  gModelParams.meniscus = gModelParameterVector.P[13] = 5.95f;
  gModelParams.bottom = gModelParameterVector.P[14] = 7.1f;
  gModelParameterVector.P[15] = 0.0f;
  float sx[] = {0, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f};
  float gy[] = {0, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
  const CCurve curve(sx, gy, 5, 1, 1);
  gFitEngineState.fitTINoise = 0;
  gModelParams.riNoiseFit = gModelParams.baselineLinear = 0;
  MakeDirectBoundaryModelFromGss(curve, 0, 5);
  std::vector<std::vector<float>> boundary(s.count + 1);
  for (int j = 1; j <= s.count; ++j) {
    ASSERT_NE(s.gridModel[j], nullptr);
    boundary[j].assign(s.gridModel[j], s.gridModel[j] + s.gridLength + 1);
  }
  auto b = [&s](int r) { return 0.05 * std::sin(10.0 * s.grid[r]); };
  struct Case {
    const char* noise;
    bool ri;
    int firstSimulatedScan = 1;  // as the last model evaluation left it
  };
  for (const Case c : {Case{"TI", false}, Case{"TI and RI", true},
                       Case{"TI and RI after an evaluation from a measured start", true, 2}}) {
    SCOPED_TRACE(c.noise);
    gFirstSimulatedScan = c.firstSimulatedScan;
    auto beta = [&c](int j) { return c.ri ? 0.01 * j : 0.0; };
    for (int j = 1; j <= s.count; ++j)
      for (int r = 1; r <= s.gridLength; ++r)
        s.gridSignals[j][r] = static_cast<float>(boundary[j][r] + b(r) + beta(j));
    gFitEngineState.fitTINoise = 1;
    gModelParams.riNoiseFit = c.ri ? 1 : 0;
    MakeDirectBoundaryModelFromGss(curve, 0, 5);
    ASSERT_NE(s.tiNoise, nullptr);
    ASSERT_NE(s.riNoise, nullptr);
    // TI and RI noise share a constant: only their sum is determined.
    double worst = 0;
    for (int j = 1; j <= s.count; ++j)
      for (int r = s.firstGridPoint; r <= s.lastGridPoint; ++r)
        worst = std::max(worst, std::abs(s.tiNoise[r] + (c.ri ? s.riNoise[j] : 0.0f) - b(r) - beta(j)));
    EXPECT_LT(worst, 1e-4);
    // The amounts stay those of the g(s*) curve.
    EXPECT_FLOAT_EQ(gModelParams.concentration[1], 1.0f);
  }
}

// In the ls-g*(s) mode the shown distribution becomes the g(s*) curve, and
// the plot draws the new arrays, not the released ones.
TEST_F(Generate, DirectBoundaryModelShowsItsGsAsTheDistribution) {
  ASSERT_NO_FATAL_FAILURE(DirectBoundaryFrom(10, [](ContiSettings& cs) {
    for (int i = 1; i <= 10; ++i) {
      cs.sValues[i] = 0.1f * i;
      cs.distribution[i] = 1.0f;
    }
  }, 5, 4.0));
  const ContiSettings& cs = Conti();
  ASSERT_EQ(cs.gridSize, 5);
  EXPECT_FLOAT_EQ(cs.sValues[5], 6.5f);
  EXPECT_FLOAT_EQ(cs.distribution[5], 0.5f);
  const DistributionArrays& a = DistArrays();
  ASSERT_NE(a.xView, nullptr);
  EXPECT_EQ(a.xView->Data(), cs.sValues + 1);
  EXPECT_EQ(a.distView->Data(), cs.distribution + 1);
  EXPECT_EQ(a.distView->Count(), 5u);
  ASSERT_NE(cs.distributionPlot, nullptr);
  EXPECT_LE(cs.distributionPlot->xMin, 4.5f);
  EXPECT_GE(cs.distributionPlot->xMax, 6.5f);
  EXPECT_GE(cs.distributionPlot->yMax, 0.5f);
}

// A g(s*) curve longer than the distribution it replaces: every array of
// the distribution's length grows with it (a mass axis or the prior walked
// the old, shorter arrays).
TEST_F(Generate, DirectBoundaryModelGrowsEveryDistributionArray) {
  ASSERT_NO_FATAL_FAILURE(DirectBoundaryFrom(3, [](ContiSettings& cs) {
    for (int i = 1; i <= 3; ++i) cs.sValues[i] = 1.0f * i;
  }, 8, 3.0));
  const ContiSettings& cs = Conti();
  ASSERT_EQ(cs.gridSize, 8);
  EXPECT_EQ(DistArrays().allocatedN, 8);
  EXPECT_EQ(DistArrays().allocatedPrior, 8);
  // Every entry exists (an address sanitizer run reads all of them).
  double sum = 0.0;
  for (int i = 1; i <= 8; ++i)
    sum += cs.molarMasses[i] + cs.companionDistribution[i] + cs.prior[i] + cs.priorCompanion[i];
  EXPECT_NEAR(sum, 8 * 0.01, 1e-9);
}

}  // namespace
