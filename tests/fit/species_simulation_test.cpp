// The per-species evaluation on the global grid arrays, end to end through
// SimulateModel: scans simulated by the program itself come back with their
// amplitudes and noise; constant, sharp-boundary and Faxen species in closed
// form; services that are missing say so; the automatic grid rule.
#include <gtest/gtest.h>

#include "species_simulation_fixture.h"

using namespace speciessim;

namespace {

TEST_F(SpeciesSimulation, TwoSpeciesWithNoiseComeBackFromTheirOwnSimulation) {
  struct Case {
    const char* name;
    bool automatic;  // automatic algorithm and grid: the static grid for these s
  };
  for (const Case c : {Case{"moving frame", false}, Case{"automatic choice", true}}) {
    SCOPED_TRACE(c.name);
    fittest::ResetFitState();
    fittest::FixedGrid(true, 400);
    if (c.automatic) {
      LammSettings().automaticAlgorithm = 1;
      LammSettings().automaticGridSize = 1;
    }
    LoadExperiment(10, 300);
    ScanSet& ss = CurrentScanSet();
    Host host;
    // The first scan is the initial distribution: a loading of 1 with the
    // noise of the data on it.
    LammSettings().experimentalInitialDistribution = 1;
    for (int p = 1; p <= ss.points[1]; ++p)
      ss.signals[1][p] = static_cast<float>(1.0 + Ti(ss.radii[1][p]) + Ri(1));
    fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
    SimulateModel(&host);
    ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
    EXPECT_EQ(gFirstSimulatedScan, 2);
    EXPECT_EQ(LammSettings().claverieAlgorithm, c.automatic ? 1 : 0);
    for (int j = 2; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        ss.signals[j][p] = static_cast<float>(ss.model[j][p] + Ti(ss.radii[j][p]) + Ri(j));
    // Sedimentation happened: the last scan is depleted at the meniscus side.
    EXPECT_LT(ss.model[10][20], 0.2f);
    EXPECT_GT(ss.model[10][250], 0.5f);

    // Amplitudes, TI and RI noise solved algebraically from other values.
    gModelParams.concentration[2] = 0.25f;
    gModelParams.concentrationsLinear = 1;
    gModelParams.riNoiseFit = 1;
    gFitEngineState.fitTINoise = 1;
    PackModelParameters();
    SimulateModel(&host);
    ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
    EXPECT_NEAR(gModelParameterVector.P[9], 1.0f, 1e-5f);
    EXPECT_NEAR(gModelParameterVector.P[10], 0.6f, 1e-5f);
    EXPECT_LT(CalcRmsd(), 1e-5f);
    for (int j = 2; j <= ss.count; ++j)
      EXPECT_NEAR(ss.riNoise[j] - ss.riNoise[2], Ri(j) - Ri(2), 1e-5) << j;
    TearDown();
  }
}

TEST_F(SpeciesSimulation, ClosedFormSpecies) {
  LoadExperiment(3, 200);
  ScanSet& ss = CurrentScanSet();
  Host host;
  BufferOn();
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 0;
  mp.componentCount = 3;  // slot 3 is the buffer
  gModelSelectorFlags.LammDiscreteModel = 1;
  mp.included[1] = 1;
  mp.concentration[1] = 0.8f;

  // s = 0 and D = 0: a constant equal to the amplitude.
  mp.s[1] = 0;
  mp.massOrD[1] = 0;
  PackModelParameters();
  SimulateModel(&host);
  EXPECT_EQ(gSimulationSwitches.constantSignal, 1);
  for (int j = 1; j <= 3; ++j) EXPECT_FLOAT_EQ(ss.model[j][100], 0.8f);

  // D = 0: the sharp boundary at m exp(s w^2 t) and the diluted plateau.
  mp.s[1] = 6.0f;
  PackModelParameters();
  SimulateModel(&host);
  const double w = 50000 * 2 * kPi / 60;
  for (int j = 1; j <= 3; ++j) {
    const double k = 6e-13 * w * w, t = 300.0 * j;
    const double boundary = 6.0 * std::exp(k * t);
    const float plateau = static_cast<float>(0.8f * std::exp(-2 * k * t));
    for (int p = 1; p <= ss.points[j]; ++p) {
      const double r = ss.radii[j][p];
      if (std::fabs(r - boundary) < 1e-5) continue;
      ASSERT_EQ(ss.model[j][p], r > boundary ? plateau : 0.0f) << j << " " << r;
    }
  }

  // Faxen: the curve of the signal-shape routine, with D from the entry.
  gFaxenApproximation = 1;
  mp.massOrD[1] = 5.0f;
  PackModelParameters();
  SimulateModel(&host);
  std::vector<float> faxen(ss.points[2] + 1);
  FaxenApproximationCurve(0.8f, 600.0, ss.radii[2], faxen.data(), ss.points[2],
                          static_cast<float>(6e-13 * w * w), 5e-7f, 6.0f);
  for (int p = 1; p <= ss.points[2]; ++p) ASSERT_EQ(ss.model[2][p], faxen[p]) << p;
  EXPECT_TRUE(host.boxes.empty());
}

// With the live display every scan a species' solver stores is drawn over
// the data plot in the colour of that species.
TEST_F(SpeciesSimulation, LiveDisplayDrawsEachStoredScanInItsSpeciesColour) {
  LoadExperiment(3, 120);
  Host host;
  BufferOn();
  gModelParams.componentCount = 3;  // slot 3 is the buffer
  fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
  gSimulationSwitches.redrawDuringSimulation = 1;
  LammSettings().liveDisplay = 1;
  std::vector<std::pair<int, unsigned>> drawn;  // points, colour
  CurrentLammSolverDisplay().plotFloats = [&](const float*, const float*, int n, unsigned colour) {
    drawn.emplace_back(n, colour);
  };
  SimulateModel(&host);
  CurrentLammSolverDisplay() = LammSolverDisplay{};
  ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
  const std::vector<std::pair<int, unsigned>> expected = {
      {120, EquationColour(1)}, {120, EquationColour(1)}, {120, EquationColour(1)},
      {120, EquationColour(2)}, {120, EquationColour(2)}, {120, EquationColour(2)}};
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(EquationColour(1), 0x00960096u);
  EXPECT_EQ(EquationColour(2), 0x0000FF00u);
}

TEST_F(SpeciesSimulation, MissingServicesAreReportedNotLeftAsZeros) {
  struct Case {
    const char* name;
    void (*set)();
    const char* box;
  };
  const Case cases[] = {
      {"equilibrium data", [] { CurrentScanSet().equilibriumMode = 1; },
       "ERROR in simulation|equilibrium model curves are not available for this model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadExperiment(2, 100);
    Host host;
    fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
    c.set();
    SimulateModel(&host);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes[0], c.box);
    CurrentDataTypeFlags() = DataTypeFlags{};
    CurrentScanSet().equilibriumMode = 0;
    gModelSelectorFlags = ModelSelectorFlags{};
  }
}

TEST_F(SpeciesSimulation, VariableRotorSpeedIsRefusedForTheGlobalSolvers) {
  LoadExperiment(2, 100);
  Host host;
  BufferOn();
  gModelParams.componentCount = 2;
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelParams.included[1] = 1;
  gModelParams.s[1] = 4.0f;
  gModelParams.massOrD[1] = 6.0f;
  gModelParams.concentration[1] = 1.0f;
  PackModelParameters();
  auto profile = std::make_unique<CRotorSpeedProfile>();
  const float start[3] = {0, 0, 600}, rpm[3] = {0, 30000, 50000}, rate[3] = {0, 300, 300};
  profile->SetSteps(2, start, rpm, rate);
  CurrentSpeedProfile.Replace(std::move(profile));
  CurrentSpeedProfile.inUse = true;
  ASSERT_TRUE(CurrentSpeedProfile.Active());
  SimulateModel(&host);
  CurrentSpeedProfile.Clear();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "ERROR in simulation|Cannot account for variable rotor speed in this model!");
}

TEST_F(SpeciesSimulation, AutomaticGridRule) {
  LoadExperiment(2, 100);
  LammSolverSettings& st = LammSettings();
  st.claverieAlgorithm = 1;
  st.movingHatAlgorithm = 0;
  st.optimiseTimeInvariantGrid = 0;
  gModelParams.meniscus = 6.0f;
  gModelParams.bottom = 7.2f;
  ASSERT_TRUE(AllocLammArrays());
  // The boundary width at the start radius after the time the boundary
  // needs to get there, P6 points across it.
  const double s = 4.0, D = 6e-7;
  ApplyAutomaticGridRule(s, D);
  const ScanSet& ss = CurrentScanSet();
  double r0 = 6.0;
  for (int p = 1; p <= ss.points[1]; ++p)
    if (ss.radii[1][p] >= 6.05f) {
      r0 = ss.radii[1][p];
      break;
    }
  const double w = 50000 * 2 * kPi / 60;
  const double t = (r0 - 6.0) / (w * w * s * 1e-13 * r0);
  const double expected = std::floor(1.2f * 5.0 / std::sqrt(D * t));
  EXPECT_EQ(st.gridSize.inUse, static_cast<int>(expected));
  EXPECT_EQ(CurrentLammGrid().AllocatedGridSize, st.gridSize.inUse);
  // Clamped to the limits of the settings.
  ApplyAutomaticGridRule(s, 1e-9);
  EXPECT_EQ(st.gridSize.inUse, st.gridSizeUpperLimit);
  st.gridSizeLowerLimit = static_cast<int>(expected) + 100;
  ApplyAutomaticGridRule(s, D);
  EXPECT_EQ(st.gridSize.inUse, st.gridSizeLowerLimit);
  // A frictional ratio below 0.5: the default grid size.
  ASSERT_LT(FrictionalRatioFromSD(s, 1e-4), 0.5);
  ApplyAutomaticGridRule(s, 1e-4);
  EXPECT_EQ(st.gridSize.inUse, st.gridSize.setting);
}

TEST_F(SpeciesSimulation, LoadingOfAPileUpAtTheBottomFromScansThroughTheCommonGrid) {
  // 2.25 S, D 1.01e-6 cm^2/s (20 kDa) at 50000 rpm, a scan every 20 min for
  // 6 h: the species piles up to several times its loading in the last
  // hundredths of a cm. The scans are finite volumes on 2000 and 4000 cells
  // extrapolated for h^2, on radii 0.001 cm apart that are not the common
  // grid's (absorbance data: the scans go onto the grid by interpolation),
  // and only the loading is fitted, with the model on a fine grid. Data a
  // single grid step (0.001 cm) out of place against the model would give
  // +0.07, +0.7 and +2.9 % at the three right limits.
  const double m = 5.95, b = 7.27;
  std::vector<double> times;
  for (double t = 1200; t <= 21601; t += 1200) times.push_back(t);
  std::vector<float> radii;
  for (int k = 0;; ++k) {
    const double r = m + 0.0004 + 0.001 * k;
    if (r > b) break;
    radii.push_back(static_cast<float>(r));
  }
  lammtest::FvLamm f;
  f.s = 2.25, f.D = 1.01e-6, f.rpm = 50000, f.m = m, f.b = b, f.dt = 2;
  std::vector<std::vector<double>> coarse, fine;
  for (auto* profiles : {&coarse, &fine}) {
    f.cells = profiles == &coarse ? 2000 : 4000;
    f.Start(1.0);
    for (double t : times) {
      f.AdvanceTo(t);
      profiles->emplace_back();
      for (float r : radii) profiles->back().push_back(f.At(r));
    }
  }
  struct Row {
    const char* name;
    bool movingFrame;
    double gap;  // right fit limit before the bottom (cm)
  };
  for (const Row& c : {Row{"static grid, 0.15 cm", false, 0.15}, Row{"static grid, 0.05 cm", false, 0.05},
                       Row{"static grid, 0.02 cm", false, 0.02}, Row{"moving frame, 0.15 cm", true, 0.15},
                       Row{"moving frame, 0.05 cm", true, 0.05}, Row{"moving frame, 0.02 cm", true, 0.02}}) {
    SCOPED_TRACE(c.name);
    FreeLammArrays();
    fittest::ResetFitState();
    LammSolverSettings& st = fittest::FixedGrid(c.movingFrame, 4000);
    CurrentDataTypeFlags() = DataTypeFlags{};
    CurrentDataTypeFlags().absorbance = 1;
    std::vector<std::vector<float>> x(times.size(), radii), y(times.size());
    for (size_t k = 0; k < times.size(); ++k)
      for (size_t j = 0; j < radii.size(); ++j)
        y[k].push_back(static_cast<float>((4 * fine[k][j] - coarse[k][j]) / 3));
    fittest::LoadScans(x, y);
    ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j) {
      ScanRecord& r = ss.records[j];
      r.rpm = 50000;
      r.temperature = 20;
      r.time = r.timeRead = times[j - 1];
    }
    gModelParams.meniscus = gModelParameterVector.P[13] = static_cast<float>(m);
    gModelParams.bottom = gModelParameterVector.P[14] = static_cast<float>(b);
    PrepareScanGrid();
    ASSERT_TRUE(ss.gridOwned);
    teststate::SetFitLimits(static_cast<float>(m + 0.02), static_cast<float>(b - c.gap));
    // (The common grid's fit range is its own here, not the first scan's.)
    int first = 1, last = ss.gridLength;
    while (ss.grid[first] < ss.leftFitLimit) ++first;
    while (ss.grid[last] > ss.rightFitLimit) --last;
    ss.firstGridPoint = first;
    ss.lastGridPoint = last;
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 0;
    ModelParams& mp = gModelParams;
    mp.included[1] = 1;
    mp.s[1] = 2.25f;
    mp.massOrD[1] = 10.1f;
    mp.concentration[1] = 0.7f;
    mp.concentrationsLinear = 1;
    PackModelParameters();
    Host host;
    SimulateModel(&host);
    ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
    EXPECT_EQ(st.movingHatAlgorithm, c.movingFrame ? 1 : 0);
    EXPECT_NEAR(gModelParameterVector.P[9], 1.0f, 1e-3f);
    TearDown();
  }
}

}  // namespace
