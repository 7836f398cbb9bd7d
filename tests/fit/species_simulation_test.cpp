// The per-species evaluation on the global grid arrays, end to end through
// SimulateModel: scans simulated by the program itself come back with their
// amplitudes and noise; constant, sharp-boundary and Faxen species in closed
// form; services that are missing say so; the automatic grid rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "data/rotor_speed_profile.h"
#include "data/load_hooks.h"
#include "data/scan_grid.h"
#include "fit/amplitudes.h"
#include "fit/fit_driver.h"
#include "fit/lamm_grid.h"
#include "fit/rmsd.h"
#include "lamm/global/global_lamm_hooks.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_run_state.h"
#include "fit/model_evaluation.h"
#include "fit/signal_shapes.h"
#include "fit/species_simulation.h"
#include "fit/fit_end.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit_test_support.h"
#include "lamm/lamm_settings.h"
#include "lamm/solver_display.h"
#include "tests/lamm/fv_reference.h"
#include "tests/support/data_state.h"
#include "tests/support/fit_outcomes.h"

namespace {

constexpr double kPi = 3.141592653589793;

using Host = fittest::ModelHost;

double Ti(double r) { return 0.02 * std::sin(7 * r); }
double Ri(int j) { return 0.01 * j - 0.03; }

// Scans at 50000 rpm with equal radii from 6.0 to 7.15 cm; scan j at
// 300 j seconds.
void LoadExperiment(int scans, int points) {
  fittest::LoadEvenScans(scans, points, 300.0, 300.0);
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
}

class SpeciesSimulation : public fittest::FitStateTest {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    fittest::FixedGrid(true, 400);
  }
  void TearDown() override {
    ScanSet& ss = CurrentScanSet();
    if (ss.initialData.points) {
      free_vector(ss.initialData.radii, 1, ss.initialData.points);
      free_vector(ss.initialData.signals, 1, ss.initialData.points);
      ss.initialData = InitialDataScan{};
    }
    FitStateTest::TearDown();
    CurrentModelEvaluationHooks().bufferSedimentationOn = [] { return false; };
    gFaxenApproximation = 0;
  }
  // The buffer slot (the last one) sends the discrete model down the
  // per-species branch; it contributes nothing here.
  static void BufferOn() {
    CurrentModelEvaluationHooks().bufferSedimentationOn = [] { return true; };
  }
};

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

}  // namespace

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

namespace {

// A measured first scan as the initial distribution, carried forward at the
// automatic grid and time steps on the static grid and on the moving frame:
// every later scan inside the fit limits against finite volumes started
// from the program's own initial-data scan (the first scan with its ends
// extrapolated from the fit limits). The first scans are finite volumes
// from a loading until the boundary has crossed a fraction of the column,
// sedimenting or floating. The rows hold what a loading's grid rule does not
// see: a boundary formed short of a far fit range, and the layer a slow
// species regrows at an end near the fit range (the extrapolation replaced
// its pile-up). Their grids were 98-455 nodes and missed by up to 9.5e-3.
TEST_F(SpeciesSimulation, MeasuredInitialProfilesAreCarriedForwardAtTheAutomaticGrid) {
  constexpr double m = 6.0, b = 7.2;
  constexpr int later = 4, points = 600;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  struct Case {
    const char* name;
    double s, D, rpm;  // S, cm^2/s
    double travel;     // of the boundary across the column at the first scan
    double left, right;  // fit limits from the meniscus and the bottom (cm)
    bool noise = false;
    int cells = 2400;  // of the reference, converged to 1e-4
    int nodes = 0;     // a fixed grid instead of the automatic one
    double span = 0.4;  // travel from the first scan to the last
  };
  const Case cases[] = {
      {"5 S, 20 %", 5, 5e-7, 50000, 0.2, 0.05, 0.1},
      {"5 S, 50 % with noise", 5, 5e-7, 50000, 0.5, 0.05, 0.1, true},
      {"5 S, 5 %, fit range 0.3 cm out", 5, 5e-7, 50000, 0.05, 0.3, 0.1},
      {"1 S, 50 %, 0.1 cm before the bottom", 1, 8e-7, 50000, 0.5, 0.05, 0.1},
      {"2 S, 20 %", 2, 1.07e-6, 60000, 0.2, 0.03, 0.1},
      {"1.2 S, 40 %", 1.2, 1.47e-6, 60000, 0.4, 0.03, 0.1},
      {"12 S, 30 %, 0.4 cm before the bottom", 12, 3.5e-7, 20000, 0.3, 0.05, 0.4},
      {"40 S at 3000 rpm, 50 %", 40, 2e-8, 3000, 0.5, 0.05, 0.1},
      {"30 S, 5 %, fit range 0.3 cm out", 30, 2.5e-7, 50000, 0.05, 0.3, 0.1, false, 12000},
      {"30 S, 90 %, 0.02 cm before the bottom", 30, 2.5e-7, 50000, 0.9, 0.05, 0.02, false, 12000},
      {"-5 S, 50 %", -5, 5e-7, 50000, 0.5, 0.05, 0.1},
      {"-40 S, 50 %", -40, 2e-7, 40000, 0.5, 0.05, 0.1, false, 12000},
      // The frame's period is 1.11 s here: after the first step of 1 s the
      // second, of a tenth of it, ran past its end (a miss of 4e-3).
      {"30 S, 90 %, on 2000 nodes", 30, 2.5e-7, 50000, 0.9, 0.05, 0.02, false, 12000, 2000},
      {"40 S at 60000 rpm, 90 %", 40, 2e-7, 60000, 0.9, 0.05, 0.02, false, 12000},
      // Slow rotors: the frame's period is hours, and its steps of that
      // length from the kinks where the start meets its extrapolations
      // rang on (1.4 S at 15 500 rpm with scans 2.5 % of travel apart
      // missed by 4.5e-3; on 2000 nodes with scans 0.5 % apart by 2.2e-3,
      // 12 S at 4500 rpm by 3.2e-3).
      {"1.4 S at 15500 rpm, 30 %", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1},
      {"1.4 S at 15500 rpm, 30 %, scans close", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1, false, 2400, 0, 0.1},
      {"3 S at 10000 rpm, 35 %", 3, 7e-7, 10000, 0.35, 0.05, 0.1},
      {"12 S at 4500 rpm, 40 %", 12, 3.5e-7, 4500, 0.4, 0.05, 0.1},
      {"6 S at 8000 rpm, 27 %", 6, 5e-7, 8000, 0.27, 0.05, 0.1},
      {"2 S at 20000 rpm, 60 %", 2, 8e-7, 20000, 0.6, 0.05, 0.1},
      {"1.4 S at 15500 rpm, 30 %, on 2000 nodes", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1, false, 2400, 2000, 0.02},
      {"12 S at 4500 rpm, 40 %, on 2000 nodes", 12, 3.5e-7, 4500, 0.4, 0.05, 0.1, false, 2400, 2000, 0.02},
  };
  for (const Case& c : cases) {
    const double w2 = std::pow(c.rpm * 2 * kPi / 60, 2);
    auto travelTime = [&](double f) {
      const double rb = c.s > 0 ? m + f * (b - m) : b - f * (b - m);
      return std::log(c.s > 0 ? rb / m : b / rb) / (std::fabs(c.s) * 1e-13 * w2);
    };
    const double t0 = std::round(travelTime(c.travel));
    const double interval = std::round((travelTime(std::min(c.travel + c.span, 1.0)) - t0) / later);
    std::vector<double> times{t0};
    for (int k = 1; k <= later; ++k) times.push_back(t0 + interval * k);
    // Only makes the measured profile: it need not be exact.
    lammtest::FvLamm f;
    f.rpm = c.rpm, f.m = m, f.b = b, f.cells = 800, f.s = c.s, f.D = c.D, f.dt = t0 / 2000;
    f.Start(1.0);
    f.AdvanceTo(t0);
    std::vector<float> first(points);
    for (int p = 0; p < points; ++p) first[p] = static_cast<float>(f.At(radii[p]));
    if (c.noise) {
      std::mt19937 gen(7);
      std::normal_distribution<double> noise(0.0, 0.005);
      for (float& v : first) v = static_cast<float>(v + noise(gen));
    }
    std::vector<std::vector<double>> reference;
    for (const bool movingFrame : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (movingFrame ? ", moving frame" : ", static grid"));
      fittest::ResetFitState();
      // The algorithm chosen, the grid automatic unless the row fixes it.
      LammSolverSettings& st = fittest::FixedGrid(movingFrame, c.nodes ? c.nodes : 1000);
      st.rampRotorSpeed = 1;
      st.automaticGridSize = c.nodes ? 0 : 1;
      st.experimentalInitialDistribution = 1;
      fittest::LoadScansAtTimes(times, c.rpm, radii);
      PrepareScanGrid();
      teststate::SetFitLimits(static_cast<float>(m + c.left), static_cast<float>(b - c.right));
      ScanSet& ss = CurrentScanSet();
      for (int p = 1; p <= points; ++p) ss.signals[1][p] = first[p - 1];
      fittest::SetOneSpecies(static_cast<float>(c.s), static_cast<float>(c.D * 1e7), 1.0f);
      gModelParams.componentCount = 1;
      Host host;
      // The first evaluation captures the first scan; its ends are then
      // extrapolated from the fit limits as the limit checks do.
      SimulateModel(&host);
      LoadTargets& targets = CurrentLoadTargets();
      *targets.meniscus = static_cast<float>(m);
      *targets.bottom = static_cast<float>(b);
      *targets.experimentalInitialDistribution = 1;
      *targets.baseline = 0;
      MakeLeftExtrapolation();
      MakeRightExtrapolation();
      host.boxes.clear();
      SimulateModel(&host);
      ResetLoadTargets();
      EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
      if (reference.empty()) {
        // Finite volumes from the initial-data scan, straight between its points.
        const InitialDataScan& init = ss.initialData;
        lammtest::FvLamm g = f;
        g.cells = c.cells;
        g.Start(1.0);
        for (int i = 0; i < g.cells; ++i) {
          int p = 1;
          while (p + 2 <= init.points && init.radii[p + 1] < g.x[i]) ++p;
          const double u = (g.x[i] - init.radii[p]) / (init.radii[p + 1] - init.radii[p]);
          g.c[i] = init.signals[p] + (init.signals[p + 1] - init.signals[p]) * u;
        }
        g.t = t0;
        g.dt = (times.back() - t0) / 4000;
        for (int k = 0; k < 4; ++k) g.Step(g.dt / 2, 1.0);  // the kinks would ring
        for (int j = 2; j <= ss.count; ++j) {
          g.AdvanceTo(times[j - 1]);
          reference.emplace_back();
          for (int p = 1; p <= points; ++p) reference.back().push_back(g.At(ss.radii[j][p]));
        }
      }
      double worst = 0;
      std::string where;
      for (int j = 2; j <= ss.count; ++j)
        for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
          const double e = std::fabs(ss.model[j][p] - reference[j - 2][p - 1]);
          if (e > worst) {
            worst = e;
            where = "scan " + std::to_string(j) + " at " + std::to_string(ss.radii[j][p]);
          }
        }
      EXPECT_LT(worst, 1e-3) << where << ", " << LammSettings().gridSize.inUse << " nodes";
      if (c.noise && !movingFrame) {
        // The noise in the start costs the static grid no more steps than
        // the start without it, to a factor of two: its step control followed
        // the relative changes of the noise's values near 0 (754 steps
        // against 257 here; 7 340 against 1 074 for 9 S of D 2e-8).
        const int noisy = StaticGridStepCount();
        InitialDataScan& init = ss.initialData;
        for (int p = 1; p <= init.points; ++p) init.signals[p] = static_cast<float>(f.At(init.radii[p]));
        SimulateModel(&host);
        EXPECT_LT(noisy, 2 * StaticGridStepCount());
      }
      TearDown();
    }
  }
}

// Fits of s and M from a measured first scan: the data finite volumes from a
// loading with noise of 0.005 (the first scan one of them), the fit limits
// 0.03-0.05 cm inside the meniscus and 0.1 cm before the bottom, from s 10 %
// above and M 15 % below the truth. The amplitude is algebraic, so the
// first scan, which is data and not model, must not count: its model stayed
// its data only while the amplitudes were not solved (the rmsd was 0.27).
// The start is the first scan as the evaluation captures it, or, where the
// fit limits were set afterwards, with its ends extrapolated from them. A
// slow species' pile-up is gone from an extrapolated start: 2 S then end at
// M -8.6 % (rmsd 1.2 times the noise) and 1 S at s +6 %, M -24 %, from the
// start as captured within 0.5 %.
// Rows with TI and RI noise add a profile and per-scan offsets to the later
// scans; the first, the start, holds none (as after the noise was taken out
// of the data: noise in the start is carried forward as concentration). At
// the true values the residuals are then the test's own draws less what the
// noise terms take of them (their mean over the simulated scans at each
// radius for TI, over each scan's fit range for RI): the rmsd is that, and
// the TI profile found is the one added plus the draws' mean, to within the
// model's departure from the finite volumes (below 1e-3 of the loading from
// an extrapolated start). The first scan counted as a simulated scan with
// nothing in it gave an rmsd of 0.13 (TI) and 0.044 (TI and RI), a TI
// profile 0.5 off and M +3300 %.
TEST_F(SpeciesSimulation, FitsFromAMeasuredStart) {
  constexpr double m = 6.0, b = 7.2, noise = 0.005;
  constexpr int later = 8, points = 400;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  gSolutionConditions.temperature = 293.15f;
  gSolutionConditions.vbar = 0.73f;
  gSolutionConditions.density = 0.99823f;
  gSolutionConditions.vbarRho = 0.73f * 0.99823f;
  gSolutionConditions.viscosity = 1.0f;
  const double RT = 8.31451e7 * 293.15, buoyancy = 1 - 0.73 * 0.99823;
  struct Case {
    const char* name;
    double s, M, rpm;
    double travel;  // of the boundary across the column at the first scan
    double left;    // fit limit from the meniscus (cm)
    bool extrapolated;
    int cells = 2400;  // of the data
    bool ti = false, ri = false;
    double tiTolerance = 1e-3;
  };
  const Case cases[] = {
      {"1 S", 1, 10000, 60000, 0.3, 0.05, false},
      {"2 S", 2, 17170, 60000, 0.2, 0.03, false},
      {"5 S", 5, 100000, 50000, 0.2, 0.05, true},
      {"12 S", 12, 300000, 50000, 0.2, 0.05, true},
      {"30 S", 30, 1000000, 50000, 0.2, 0.05, true, 6000},
      {"5 S, TI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, true, false},
      {"5 S, RI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, false, true},
      {"5 S, TI and RI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, true, true},
      // The start as captured keeps the pile-up, and the model from it rises
      // above the finite volumes towards the right fit limit, by 3.3e-3 in
      // the last scan: the TI profile takes the scans' mean of that.
      {"2 S, TI and RI noise", 2, 17170, 60000, 0.2, 0.03, false, 2400, true, true, 3e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double w2 = std::pow(c.rpm * 2 * kPi / 60, 2);
    auto travelTime = [&](double f) { return std::log(1 + f * (b - m) / m) / (c.s * 1e-13 * w2); };
    const double t0 = std::round(travelTime(c.travel)), tEnd = travelTime(std::min(c.travel + 0.5, 1.0));
    const double interval = std::round((tEnd - t0) / later);
    std::vector<double> times{t0};
    for (int k = 1; k <= later; ++k) times.push_back(t0 + interval * k);
    lammtest::FvLamm f;
    f.rpm = c.rpm, f.m = m, f.b = b, f.cells = c.cells, f.s = c.s, f.D = c.s * 1e-13 * RT / (buoyancy * c.M);
    f.dt = tEnd / 8000;
    f.Start(1.0);
    fittest::ResetFitState();
    LammSettings() = LammSolverSettings{};
    LammSettings().experimentalInitialDistribution = 1;
    fittest::LoadScansAtTimes(times, c.rpm, radii);
    PrepareScanGrid();
    teststate::SetFitLimits(static_cast<float>(m + c.left), static_cast<float>(b - 0.1));
    ScanSet& ss = CurrentScanSet();
    std::mt19937 gen(11);
    std::normal_distribution<double> draw(0.0, noise);
    std::vector<std::vector<double>> drawn(ss.count + 1, std::vector<double>(points + 1));
    for (int j = 1; j <= ss.count; ++j) {
      f.AdvanceTo(times[j - 1]);
      for (int p = 1; p <= points; ++p) {
        drawn[j][p] = draw(gen);
        const double systematic = j == 1 ? 0.0 : (c.ti ? Ti(radii[p - 1]) : 0.0) + (c.ri ? Ri(j) : 0.0);
        ss.signals[j][p] = static_cast<float>(f.At(radii[p - 1]) + drawn[j][p] + systematic);
      }
    }
    ModelParams& mp = gModelParams;
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.componentCount = 1;
    mp.included[1] = 1;
    mp.s[1] = static_cast<float>(c.s);
    mp.massOrD[1] = static_cast<float>(c.M);
    mp.sFit[1] = mp.massOrDFit[1] = 1;
    mp.concentration[1] = 1.0f;
    mp.concentrationsLinear = 1;
    mp.riNoiseFit = c.ri;
    gFitEngineState.fitTINoise = c.ti;
    PackModelParameters();
    Host host;
    SimulateModel(&host);
    if (c.extrapolated) {
      LoadTargets& targets = CurrentLoadTargets();
      *targets.meniscus = static_cast<float>(m);
      *targets.bottom = static_cast<float>(b);
      *targets.experimentalInitialDistribution = 1;
      *targets.baseline = 0;
      MakeLeftExtrapolation();
      MakeRightExtrapolation();
      ResetLoadTargets();
    }
    if (c.ti || c.ri) {
      // The noise terms at the true values against the draws.
      SimulateModel(&host);
      ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
      ASSERT_EQ(ss.gridLength, points);  // the scans' radii are the common grid
      const int first = ss.firstGridPoint, last = ss.lastGridPoint, n = last - first + 1;
      std::vector<double> mean(points + 1, 0.0), scanMean(ss.count + 1, 0.0);
      for (int j = 2; j <= ss.count; ++j)
        for (int p = first; p <= last; ++p) {
          if (c.ti) mean[p] += drawn[j][p] / (ss.count - 1);
          if (c.ri) scanMean[j] += drawn[j][p] / n;
        }
      double meanOfMeans = 0, sum = 0, tiMean = 0, profileMean = 0;
      for (int p = first; p <= last; ++p) {
        meanOfMeans += mean[p] / n;
        tiMean += ss.tiNoise[p] / n;
        profileMean += Ti(radii[p - 1]) / n;
      }
      for (int j = 2; j <= ss.count; ++j)
        for (int p = first; p <= last; ++p) {
          const double e = drawn[j][p] - mean[p] - scanMean[j] + (c.ri ? meanOfMeans : 0.0);
          sum += e * e;
        }
      // The first scan's points count, with the model equal to the data.
      const double expected = std::sqrt(sum / (ss.count * n));
      EXPECT_NEAR(CalcRmsd(), expected, 0.02 * expected);
      double worst = 0;
      for (int p = first; p <= last && c.ti; ++p) {
        double added = Ti(radii[p - 1]) + mean[p], found = ss.tiNoise[p];
        // RI offsets take the profile's level with them.
        if (c.ri) added -= profileMean + meanOfMeans, found -= tiMean;
        worst = std::max(worst, std::fabs(found - added));
      }
      EXPECT_LT(worst, c.tiTolerance);
    }
    mp.s[1] = static_cast<float>(c.s * 1.1);
    mp.massOrD[1] = static_cast<float>(c.M * 0.85);
    PackModelParameters();
    gFitEngineState.useSimplex = 0;
    gFitEngineState.useMarquardt = 1;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    const float* P = gModelParameterVector.P;
    EXPECT_NEAR(P[5], c.s, 0.01 * c.s);
    EXPECT_NEAR(P[1], c.M, 0.05 * c.M);
    SimulateModel(&host);
    EXPECT_LT(CalcRmsd(), 1.1 * noise);
    // Over the scans simulated from the start alone: the noise drawn, less
    // the little the noise terms take of it.
    gRmsdScanRange.firstScanExcluded = 1;
    EXPECT_NEAR(CalcRmsd(), noise, 0.1 * noise);
    gRmsdScanRange.firstScanExcluded = 0;
    TearDown();
  }
}

// Two and three species from a measured first scan, taken at a tenth of the
// faster boundary's travel, as a user fits them: the total held at 1 and the
// shares fitted with s and M (or every loading solved linearly), from s at
// 0.92 and M at 0.9 of the truth; three species at 60 000, 40 000 and 15 000
// rpm from 0.8 s and 1.25 M, their first scan at 8-25 % of the fastest
// boundary's travel. The scans are finite-volume solutions plus
// seeded noise. A fit ends, reached, at a limit or a minimum it names, below the misfit
// of the true values (the model's own, as checked first), in a bounded
// number of evaluations and of CPU (from a measured start the
// static grid once halved its steps towards 1e-15 s at every evaluation:
// 1 873 s for 2 + 6 S without an end where 0.7 s had done). Its end
// evaluated again after another point gives the same bits (the split by
// loadings an earlier linear solve left made two misfits of one vector).
TEST_F(SpeciesSimulation, FitsFromAMeasuredFirstScanEnd) {
  constexpr double m = 5.95, b = 7.15, noise = 0.005;
  constexpr int scans = 20, points = 700;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  gSolutionConditions.temperature = 293.15f;
  gSolutionConditions.vbar = 0.73f;
  gSolutionConditions.density = 0.99823f;
  gSolutionConditions.vbarRho = 0.73f * 0.99823f;
  gSolutionConditions.viscosity = 1.0f;
  const double RT = 8.31451e7 * 293.15, buoyancy = 1 - 0.73 * 0.99823;
  struct Species {
    double s, M, share;
  };
  struct Row {
    const char* name;
    std::vector<Species> species;
    bool held;    // the total held at 1, the shares fitted; else loadings linear
    bool simplex;  // else Marquardt-Levenberg
    bool baseline = false;  // solved as a linear term
    double rpm = 55000;
    double travel = 0.1;  // of the fastest boundary at the first scan
    double sStart = 0.92, mStart = 0.9;  // the fit's start, of the truth
    // The three-species rows take a minute each: they run under the
    // program's own vector kernel only, where the others run under each.
    bool everyKernel = true;
  };
  const std::vector<Species> pair{{2, 22000, 0.6}, {6, 128500, 0.4}};
  const std::vector<Species> pair39{{3, 36000, 0.6}, {9, 190000, 0.4}};
  const std::vector<Species> three{{2, 22000, 0.4}, {5, 90000, 0.35}, {10, 250000, 0.25}};
  const std::vector<Species> slow{{1.5, 12600, 0.4}, {4, 54800, 0.35}, {9, 184800, 0.25}};
  const std::vector<Species> middle{{3, 35600, 0.4}, {7, 126800, 0.35}, {15, 397700, 0.25}};
  const std::vector<Species> large{{12, 284500, 0.4}, {30, 1124800, 0.35}, {70, 4008900, 0.25}};
  const Row rows[] = {
      {"2 + 6 S, held, Marquardt", pair, true, false},
      {"2 + 6 S, held, simplex", pair, true, true},
      {"2 + 6 S, linear, Marquardt", pair, false, false},
      {"2 + 6 S, linear, Marquardt, linear baseline", pair, false, false, true},
      {"3 + 9 S, held, Marquardt", pair39, true, false},
      {"3 + 9 S, linear, simplex", pair39, false, true},
      {"2 + 5 + 10 S, held, Marquardt", three, true, false},
      {"2 + 5 + 10 S, linear, simplex", three, false, true},
      // Three species at the speeds of their sizes, from 0.8 s and 1.25 M
      // (M from s at f/f0 1.3).
      {"1.5 + 4 + 9 S at 60 000 rpm, held, Marquardt", slow, true, false, false, 60000, 0.08, 0.8, 1.25, false},
      {"3 + 7 + 15 S at 40 000 rpm, linear, Marquardt", middle, false, false, false, 40000, 0.15, 0.8, 1.25, false},
      {"12 + 30 + 70 S at 15 000 rpm, held, Marquardt", large, true, false, false, 15000, 0.25, 0.8, 1.25, false},
  };
  constexpr double kRamp = 200;
  for (const Row& row : rows) {
    if (!fitoutcomes::RowRunsUnderThisKernel(row.everyKernel)) continue;
    SCOPED_TRACE(row.name);
    const double rpm = row.rpm, w2 = std::pow(rpm * 2 * kPi / 60, 2);
    double fastest = 0;
    for (const Species& sp : row.species) fastest = std::max(fastest, sp.s);
    auto travelTime = [&](double f) { return std::log(1 + f * (b - m) / m) / (fastest * 1e-13 * w2); };
    const double t0 = std::round(travelTime(row.travel)), tEnd = travelTime(0.9);
    std::vector<double> times;
    for (int k = 0; k < scans; ++k) times.push_back(t0 + std::round((tEnd - t0) / (scans - 1)) * k);
    std::vector<lammtest::FvLamm> fv(row.species.size());
    for (size_t k = 0; k < fv.size(); ++k) {
      lammtest::FvLamm& f = fv[k];
      f.rpm = rpm, f.m = m, f.b = b, f.cells = 2400, f.s = row.species[k].s;
      f.D = f.s * 1e-13 * RT / (buoyancy * row.species[k].M);
      f.dt = times.back() / 8000;
      f.rampRate = kRamp;
      f.Start(row.species[k].share);
    }
    fittest::ResetFitState();
    LammSettings() = LammSolverSettings{};
    LammSettings().experimentalInitialDistribution = 1;
    fittest::LoadScansAtTimes(times, rpm, radii);
    for (int j = 1; j <= CurrentScanSet().count; ++j) {
      CurrentScanSet().records[j].acceleration = kRamp;
      CurrentScanSet().records[j].accelerationTime = rpm / kRamp;
    }
    PrepareScanGrid();
    teststate::SetFitLimits(5.98f, 7.05f);
    ScanSet& ss = CurrentScanSet();
    std::mt19937 gen(20261210);
    std::normal_distribution<double> draw(0.0, noise);
    // What the model from a measured start is: every species starts from
    // its share of the whole first profile (not from its own boundary), by
    // finite volumes from the noise-free first profile.
    std::vector<lammtest::FvLamm> split;
    std::vector<std::vector<double>> fromSplit(ss.count + 1, std::vector<double>(points + 1, 0.0));
    for (int j = 1; j <= ss.count; ++j) {
      for (lammtest::FvLamm& f : fv) f.AdvanceTo(times[j - 1]);
      if (j == 1) {
        std::vector<double> whole(fv[0].cells, 0.0);
        for (const lammtest::FvLamm& f : fv)
          for (int i = 0; i < f.cells; ++i) whole[i] += f.c[i];
        for (size_t k = 0; k < fv.size(); ++k) {
          split.push_back(fv[k]);
          split.back().rampRate = 0;  // after the ramp
          for (int i = 0; i < fv[k].cells; ++i) split.back().c[i] = row.species[k].share * whole[i];
        }
      }
      for (lammtest::FvLamm& f : split) f.AdvanceTo(times[j - 1]);
      for (int p = 1; p <= points; ++p) {
        double c = draw(gen);
        for (lammtest::FvLamm& f : fv) c += f.At(radii[p - 1]);
        ss.signals[j][p] = static_cast<float>(c);
        for (const lammtest::FvLamm& f : split) fromSplit[j][p] += f.At(radii[p - 1]);
      }
    }
    ModelParams& mp = gModelParams;
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.meniscus = static_cast<float>(m);
    mp.bottom = static_cast<float>(b);
    mp.componentCount = static_cast<int>(row.species.size());
    // The lowest misfit any evaluation of the fit reached, and the lowest
    // of the fit's own misfit: the end checks of held shares also evaluate
    // with every loading solved linearly, a misfit of fewer constraints.
    struct LowestHost : Host {
      float lowest = HUGE_VALF, lowestOwn = HUGE_VALF;
      bool held = false;
      void SimulateModel() override {
        Host::SimulateModel();
        lowest = std::min(lowest, CalcRmsd());
        if ((gModelParams.concentrationsLinear == 0) == held) lowestOwn = std::min(lowestOwn, CalcRmsd());
      }
    } host;
    {
      // At the true values, shares held, the model is that split start
      // carried on: the solve, its clock from the first scan after the ramp
      // and the first scan's projection onto the grid agree with finite
      // volumes within 4.6e-4 (rms over the fit range of the worst scan, the
      // second: the first scan's noise the grid keeps), while the
      // split itself stands 0.02-0.05 off the data (boundaries that a
      // tenth of the faster one's travel already parted): the fits' ends
      // at 3-4 times the noise are the model's.
      for (size_t k = 1; k <= row.species.size(); ++k) {
        const Species& sp = row.species[k - 1];
        mp.included[k] = 1;
        mp.s[k] = static_cast<float>(sp.s);
        mp.massOrD[k] = static_cast<float>(sp.M);
        mp.concentration[k] = k == 1 ? 1.0f : static_cast<float>(sp.share);
      }
      mp.concentrationsLinear = 0;
      PackModelParameters();
      SimulateModel(&host);
      ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
      double worst = 0;
      for (int j = 2; j <= ss.count; ++j) {
        double sum = 0;
        int n = 0;
        for (int p = 1; p <= points; ++p) {
          if (ss.radii[j][p] < ss.leftFitLimit || ss.radii[j][p] > ss.rightFitLimit) continue;
          sum += std::pow(ss.model[j][p] - fromSplit[j][p], 2);
          ++n;
        }
        worst = std::max(worst, std::sqrt(sum / n));
      }
      std::printf("%s: the measured start carried on, %.2e from finite volumes\n", row.name, worst);
      EXPECT_LT(worst, 1e-3);
    }
    const float atTruth = CalcRmsd();
    for (size_t k = 1; k <= row.species.size(); ++k) {
      const Species& sp = row.species[k - 1];
      mp.included[k] = 1;
      mp.s[k] = static_cast<float>(row.sStart * sp.s);
      mp.massOrD[k] = static_cast<float>(row.mStart * sp.M);
      mp.sFit[k] = mp.massOrDFit[k] = 1;
      // The first slot holds the total, the others their shares.
      mp.concentration[k] = k == 1 ? 1.0f : static_cast<float>(sp.share - 0.05);
      mp.concentrationFit[k] = row.held && k > 1;
    }
    mp.concentrationsLinear = row.held ? 0 : 1;
    mp.baselineLinear = row.baseline;
    PackModelParameters();
    gFitEngineState.useSimplex = row.simplex;
    gFitEngineState.useMarquardt = !row.simplex;
    host.evaluations = 0;
    SimulateModel(&host);
    const float atStart = CalcRmsd();
    const int entries = ParametersToFitVector(0, nullptr);
    std::vector<float> startVector(static_cast<size_t>(entries) + 1);
    PackFitVectorUnclamped(entries, startVector.data());
    host.lowest = host.lowestOwn = HUGE_VALF;
    host.held = row.held;
    const std::clock_t start = std::clock();
    EXPECT_EQ(FitCurrentModel(&host), 1);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const FitEndRecord end = LastFitEnd();
    const float rmsd = CalcRmsd();
    std::printf("%s: rmsd %.7f (lowest evaluated %.7f, own %.7f), %d evaluations, %.2f s CPU, %s\n", row.name, rmsd,
                host.lowest, host.lowestOwn, host.evaluations, cpu, end.text.c_str());
    // A minimum where a species is smaller than a sphere of its s, which the
    // end names, is an end too: the split start is no model of these data,
    // and three species' minimum can lie there (a second species of 5.6 S
    // and 36 kDa at 40 000 rpm).
    const bool namedMinimum = end.kind == FitEndKind::NotReached &&
                              end.text.rfind("the fit ended at a minimum of the misfit", 0) == 0;
    EXPECT_TRUE(end.kind == FitEndKind::Reached || end.kind == FitEndKind::Limit || namedMinimum) << end.text;
    EXPECT_TRUE(std::isfinite(rmsd));
    EXPECT_LT(rmsd, atStart);
    EXPECT_LT(rmsd, atTruth);
    // Within 1 % of the lowest misfit any of its evaluations reached, and
    // within a unit of chi-square of the lowest of its own.
    EXPECT_LE(rmsd, 1.01f * host.lowest);
    EXPECT_LT(ChiSquareFall(rmsd, host.lowestOwn, gFitEngineState.rmsdPointCount, RmsdResolution()), 1.0);
    if (row.held) {
      EXPECT_EQ(mp.concentration[1], 1.0f);
    }
    // 700-8 600 evaluations of 4-25 ms each (the slowest at 15 000 rpm); the
    // bound lies below the 14 700 the end checks spent when they went on from
    // points far above the end, and far below the half hour of a solve
    // that stood still. CPU is printed, not asserted.
    EXPECT_LT(host.evaluations, 12000);
    // An evaluation is a function of its vector and the data alone: the end
    // evaluated again after the start gives the bits it gave before it, its
    // loadings with them (a minimiser takes no other function).
    std::vector<float> endVector(startVector.size());
    PackFitVectorUnclamped(entries, endVector.data());
    auto evaluate = [&](const std::vector<float>& v) {
      std::vector<float> at(v);
      const float r = SimplexSim(at.data(), &host);
      std::vector<float> bits{r};
      for (int j = 1; j <= ss.count; ++j) bits.insert(bits.end(), &ss.model[j][1], &ss.model[j][1] + ss.points[j]);
      for (size_t k = 1; k <= row.species.size(); ++k) bits.push_back(mp.concentration[k]);
      bits.push_back(mp.baseline);
      return bits;
    };
    const std::vector<float> once = evaluate(endVector);
    evaluate(startVector);
    EXPECT_TRUE(once == evaluate(endVector));
    TearDown();
  }
}

// A fit whose evaluation never ends (a solve whose clock stands still) is
// ended by the fit's time bound, here shortened to two seconds: at the best
// point it has evaluated, the end naming the bound.
TEST_F(SpeciesSimulation, TheTimeBoundEndsAFitWhoseEvaluationRunsOn) {
  LammSettings() = LammSolverSettings{};
  LammSettings().experimentalInitialDistribution = 1;
  fittest::LoadScansAtTimes({1200, 1600, 2000}, 50000, fittest::EvenRadii(300));
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  fittest::SetOneSpecies(5.0f, 5.0f, 1.0f);
  gModelParams.componentCount = 1;
  gModelParams.sFit[1] = 1;
  PackModelParameters();
  Host host;
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p];
  gModelParams.s[1] = 4.0f;
  PackModelParameters();
  SimulateModel(&host);
  const float atStart = CalcRmsd();
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const auto solve = hooks.simulateStaticGridLamm;
  long stillSteps = 0;
  hooks.simulateStaticGridLamm = [&] {
    if (!(gFitEngineState.fitRunning && gFitEngineState.fitEvaluations >= 2)) return solve();
    // From the fit's second evaluation on the solve steps without moving its
    // clock; only a poll at its steps ends it (bounded here, so that a fault
    // fails).
    LammRunState& rs = CurrentLammRunState();
    for (long k = 0; k < 2000000000L && rs.running; ++k, ++stillSteps) CurrentGlobalLammHooks().stepDone(0.0);
    return 0;
  };
  gFitEngineState.maxFitSeconds = 2.0;
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  EXPECT_EQ(FitCurrentModel(&host), 1);
  hooks.simulateStaticGridLamm = solve;
  EXPECT_LT(stillSteps, 2000000000L);
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit) << LastFitEnd().text;
  EXPECT_NE(LastFitEnd().text.find("the fit did not settle in 0 minutes"), std::string::npos) << LastFitEnd().text;
  // The start, the only point the fit evaluated whole, is kept.
  EXPECT_EQ(gModelParameterVector.P[5], 4.0f);
  EXPECT_EQ(CalcRmsd(), atStart);
}

// A static-grid solve whose amount drifts from the measured profile's (here
// half of it gone by the end, or half again made) says so, by what it lost
// or created and what to change, instead of handing its scans on. (It was
// told as a discretization error, and by the solver object as a singular
// tridiagonal matrix, which it was not.)
TEST_F(SpeciesSimulation, ASolveThatLosesItsLoadingSaysSo) {
  LammSettings() = LammSolverSettings{};
  LammSettings().experimentalInitialDistribution = 1;
  fittest::LoadScansAtTimes({1200, 1600, 2000}, 50000, fittest::EvenRadii(300));
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  ScanSet& ss = CurrentScanSet();
  for (int p = 1; p <= ss.points[1]; ++p) ss.signals[1][p] = ss.radii[1][p] > 6.1f ? 1.0f : 0.0f;
  fittest::SetOneSpecies(5.0f, 5.0f, 1.0f);
  gModelParams.componentCount = 1;
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const auto solve = hooks.simulateStaticGridLamm;
  const char* const kChange = "\nchange grid size and readjust max dc/c (Lamm equation parameters, Options menu)";
  const struct {
    double kept;
    std::string box;  // none for a solve that keeps its loading
  } rows[] = {
      {1.0, ""},
      {0.5, std::string("ERROR in simulation|the Lamm equation solution of s = 5 S, D = 5e-07 cm^2/sec lost "
                        "46.2 % of the material loaded: it was not computed") + kChange},
      {1.5, std::string("ERROR in simulation|the Lamm equation solution of s = 5 S, D = 5e-07 cm^2/sec created "
                        "46.2 % of the material loaded: it was not computed") + kChange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    hooks.simulateStaticGridLamm = [&] {
      const int code = solve();
      LammGrid& g = CurrentLammGrid();
      for (int i = 1; i <= g.AllocatedGridSize; ++i) g.Concentration[i] *= row.kept;
      return code;
    };
    Host host;
    SimulateModel(&host);
    EXPECT_EQ(LammSettings().claverieAlgorithm, 1);
    if (row.box.empty()) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0], row.box);
    }
  }
  hooks.simulateStaticGridLamm = solve;
}

}  // namespace
