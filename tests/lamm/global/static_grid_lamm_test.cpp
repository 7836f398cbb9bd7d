// The static-grid solver on the global arrays: the sector cell against the
// independent reference solutions, the planar cells against their plateau
// and sedimentation-equilibrium closed forms, electrophoresis against the
// travelling boundary, the depletion stop against an unstopped run, and the
// inputs it refuses.
#include "lamm/global/static_grid_lamm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fit/lamm_grid.h"
#include "fit/lamm_start_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/solvent_gradient.h"
#include "lamm/element_integrals.h"
#include "lamm/global/global_moving_frame.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "numerics/vector_kernel.h"
#include "tests/fit/fit_test_support.h"
#include "tests/lamm/lamm_test_support.h"

namespace {

struct Cell {
  double s = 4.3, D = 6e-7, rpm = 50000, m = 6.0, b = 7.2;
  double rampRate = 0;
  std::vector<double> times{};
  std::vector<float> radii{};  // radii of every scan
  float left = 0, right = 0;
  int N = 1000;
  bool movingFrame = false;
};

void LoadRun(const Cell& run) {
  std::vector<std::vector<float>> x(run.times.size(), run.radii), y(run.times.size());
  for (auto& v : y) v.assign(run.radii.size(), 0.0f);
  fittest::LoadScans(x, y);
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j) {
    ScanRecord& r = ss.records[j];
    r.rpm = static_cast<float>(run.rpm);
    r.temperature = 20;
    r.time = r.timeRead = run.times[j - 1];
    if (run.rampRate > 0) {
      r.acceleration = static_cast<float>(run.rampRate);
      r.accelerationTime = static_cast<float>(run.rpm / run.rampRate);
    }
  }
  gModelParams.meniscus = static_cast<float>(run.m);
  gModelParams.bottom = static_cast<float>(run.b);
  ss.leftFitLimit = run.left > 0 ? run.left : static_cast<float>(run.m);
  ss.rightFitLimit = run.right > 0 ? run.right : static_cast<float>(run.b);
}

// One species loaded at 1 on an even grid of N nodes, solved on the
// global arrays; the scans' models hold the profiles.
void Solve(const Cell& run) {
  LoadRun(run);
  LammSolverSettings& st = LammSettings();
  st.automaticAlgorithm = 0;
  st.claverieAlgorithm = run.movingFrame ? 0 : 1;
  st.movingHatAlgorithm = run.movingFrame ? 1 : 0;
  st.gridSize.inUse = st.gridSize.setting = run.N;
  LammRunState& rs = CurrentLammRunState();
  rs = LammRunState{};
  rs.s = run.s;
  rs.D = run.D;
  rs.sStar = BufferSedimentationCoefficient(run.s);
  FreeLammArrays();
  ASSERT_TRUE(AllocLammArrays());
  LammGrid& g = CurrentLammGrid();
  for (int i = 1; i <= g.AllocatedGridSize; ++i) g.Concentration[i] = 1.0;
  SetAccelerationPhase();
  SetLammSolverStartState(nullptr, true);
  if (run.movingFrame)
    SimulateMovingFrameLamm();
  else
    SimulateStaticGridLamm();
}

// A cell on the reference's times and radii, compared over [left, right].
Cell OnReference(const lammtest::Reference& R, float left, float right) {
  Cell run{.times = R.times};
  for (double r : R.r) run.radii.push_back(static_cast<float>(r));
  run.left = left;
  run.right = right;
  return run;
}

// The largest difference of the scans' models from the reference within
// the run's fit limits.
double WorstFromReference(const Cell& run, const lammtest::Reference& R) {
  const ScanSet& ss = CurrentScanSet();
  double worst = 0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p)
      if (ss.radii[j][p] >= run.left && ss.radii[j][p] <= run.right)
        worst = std::max(worst, std::fabs(ss.model[j][p] - R.c[p - 1][j - 1]));
  return worst;
}

std::vector<float> Radii(double from, double to, int n) {
  std::vector<float> r;
  for (int i = 0; i < n; ++i) r.push_back(static_cast<float>(from + (to - from) * i / (n - 1)));
  return r;
}

// The discrete electrophoresis model chosen, one species of 5 um/s with D
// (cm^2/s) in a column from 6.0 cm to b, scans of `points` radii, N nodes.
Cell ElectrophoresisCell(double D, double b, std::vector<double> times, int points, int N) {
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelSelectorFlags.ElectrophoresisLammModel = 1;
  Cell run{.s = 5, .D = D, .m = 6.0, .b = b, .times = std::move(times), .radii = Radii(6.0, b, points),
           .N = N};
  return run;
}

class StaticGridLamm : public ::testing::Test {
 protected:
  void SetUp() override {
    fittest::ResetFitState();
    LammSettings() = LammSolverSettings{};
  }
  void TearDown() override {
    fittest::ClearLammRun();
    gModelSelectorFlags = ModelSelectorFlags{};
    ExternalLoadingOilVolume() = 0.01f;
  }
};

TEST_F(StaticGridLamm, SectorCellAgreesWithTheReferenceSolutions) {
  struct Case {
    const char* file;
    double from, to;      // fit limits, compared region (steep pile-ups excluded)
    double defaultError;  // default step control, N = 1000
    double fineError;     // N = 2000, max dc/c 0.1
  };
  // The fast boundary is sharp early on (the solver object misses it by 2.5e-3).
  const Case cases[] = {{"static-4.3S.txt", 6.0, 7.1, 1e-3, 1e-4},
                        {"slow-0.5S-backdiffusion.txt", 5.9, 7.18, 1e-3, 1e-4},
                        {"fast-12S.txt", 6.0, 7.1, 1.5e-3, 1.5e-4},
                        {"flotation-minus2S.txt", 6.05, 7.2, 1e-3, 1e-4},
                        {"ramp-4.3S-200rpm-per-s.txt", 6.0, 7.1, 1e-3, 1e-4},
                        {"equilibrium-1S-short-column.txt", 6.8, 7.18, 1e-3, 1e-4}};
  for (const Case& c : cases) {
    const lammtest::Reference R = lammtest::LoadReference(c.file);
    for (const bool fine : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (fine ? " fine" : " default"));
      Cell run = OnReference(R, static_cast<float>(c.from), static_cast<float>(c.to));
      run.s = R.s;
      run.D = R.D;
      run.rpm = R.rpm;
      run.m = R.m;
      run.b = R.b;
      run.rampRate = R.rate;
      LammSettings() = LammSolverSettings{};
      LammSettings().massConservationCheck = 1;
      if (fine) {
        run.N = 2000;
        LammSettings().workingMaxDcOverC = 0.1;
      }
      Solve(run);
      ASSERT_EQ(LammSettings().singularMatrixError, 0);
      ASSERT_EQ(LammSettings().discretizationError, 0);
      EXPECT_LT(WorstFromReference(run, R), fine ? c.fineError : c.defaultError);
      // The amount in the sector at the end equals the loading (b^2 - m^2)/2.
      const double loaded = (R.b * R.b - R.m * R.m) / 2 * 1.2 * 0.0349066;
      EXPECT_NEAR(CurrentLammRunState().totalAmount / loaded, 1.0, 1e-5);
      // Every vector kernel solves to the same bits (their row bodies do
      // the scalar arithmetic lane by lane).
      if (fine) continue;
      const ScanSet& ss = CurrentScanSet();
      std::vector<float> first;
      for (int j = 1; j <= ss.count; ++j) first.insert(first.end(), &ss.model[j][1], &ss.model[j][1] + ss.points[j]);
      const VectorKernel active = ActiveVectorKernel();
      for (VectorKernel k : kAllVectorKernels) {
        if (k == active || !SetActiveVectorKernel(k)) continue;
        Solve(run);
        std::vector<float> again;
        for (int j = 1; j <= ss.count; ++j)
          again.insert(again.end(), &ss.model[j][1], &ss.model[j][1] + ss.points[j]);
        EXPECT_EQ(again, first) << "kernel " << static_cast<int>(k);
      }
      SetActiveVectorKernel(active);
    }
  }
}

TEST_F(StaticGridLamm, LinearCellsKeepThePlanarPlateauAndTheirTotalAmount) {
  // The plateau of a rectangular cell dilutes as exp(-s w^2 t), not exp(-2 s w^2 t).
  struct Case {
    unsigned char ModelSelectorFlags::*flag;
    float oil;
  };
  std::vector<std::vector<float>> profiles;
  for (const Case c : {Case{&ModelSelectorFlags::LinearLammModel, 0},
                       Case{&ModelSelectorFlags::Model282, 0},
                       Case{&ModelSelectorFlags::ExternalLoadingCellModel, 0.0121f}}) {
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.LammDiscreteModel = 1;
    gModelSelectorFlags.*c.flag = 1;
    ExternalLoadingOilVolume() = c.oil;
    LammSettings() = LammSolverSettings{};
    LammSettings().massConservationCheck = 1;
    Cell run{.times = {3000, 6000}, .radii = Radii(6.0, 7.2, 241), .N = 600};
    Solve(run);
    ASSERT_EQ(LammSettings().discretizationError, 0);
    const ScanSet& ss = CurrentScanSet();
    // 6.9 cm lies in the plateau at 6000 s.
    EXPECT_NEAR(ss.model[2][181], 0.931711, 2e-5);
    EXPECT_NEAR(CurrentLammRunState().totalAmount / (1.2 * 1.2 * 0.0349066), 1.0, 1e-5);
    profiles.emplace_back(ss.model[2] + 1, ss.model[2] + 1 + ss.points[2]);
  }
  for (std::size_t k = 1; k < profiles.size(); ++k)
    for (std::size_t p = 0; p < profiles[0].size(); ++p)
      EXPECT_NEAR(profiles[k][p], profiles[0][p], 1e-5) << k << " " << p;
}

TEST_F(StaticGridLamm, PlanarSedimentationEquilibrium) {
  // c(r) proportional to exp(sigma (r^2 - m^2) / 2), normalised by the
  // cross-section integral of the loading.
  struct Case {
    unsigned char ModelSelectorFlags::*flag;
    double cm, c70, cb;
  };
  for (const Case c : {Case{&ModelSelectorFlags::LinearLammModel, 0.855565, 0.995352, 1.163068},
                       Case{&ModelSelectorFlags::ExternalLoadingCellModel, 0.857480, 0.997579, 1.165671}}) {
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.LammDiscreteModel = 1;
    gModelSelectorFlags.*c.flag = 1;
    ExternalLoadingOilVolume() = 0;
    LammSettings() = LammSolverSettings{};
    Cell run{.s = 1, .D = 1e-6, .rpm = 10000, .m = 6.8, .b = 7.2, .times = {2e5, 1e6},
             .radii = Radii(6.8, 7.2, 41), .N = 400};
    Solve(run);
    ASSERT_EQ(LammSettings().discretizationError, 0);
    const float* model = CurrentScanSet().model[2];
    EXPECT_NEAR(model[1], c.cm, 2e-4);
    EXPECT_NEAR(model[21], c.c70, 2e-4);
    EXPECT_NEAR(model[41], c.cb, 2e-4);
  }
}

TEST_F(StaticGridLamm, ElectrophoresisBoundaryTravelsAtConstantVelocity) {
  LammSettings().massConservationCheck = 1;
  const Cell run = ElectrophoresisCell(6e-7, 6.4, {200, 400}, 401, 800);
  Solve(run);
  ASSERT_EQ(LammSettings().discretizationError, 0);
  const ScanSet& ss = CurrentScanSet();
  const float* c = ss.model[2];
  int p = 1;
  while (p < ss.points[2] && c[p] < 0.5) ++p;
  // Linear interpolation of the half height between the points around it.
  const double r = ss.radii[2][p - 1] +
                   (0.5 - c[p - 1]) / (c[p] - c[p - 1]) * (ss.radii[2][p] - ss.radii[2][p - 1]);
  EXPECT_NEAR(r - run.m, 0.200, 0.002);
  EXPECT_NEAR(c[301], 1.0, 1e-4);  // 6.3 cm, the plateau
  // The node weights of the constant cross-section: int c dr = 0.4 throughout.
  EXPECT_NEAR(CurrentLammRunState().totalAmount / (1.2 * 0.0349066), 0.4, 1e-6);
}

TEST_F(StaticGridLamm, AStepHeldAtItsFloorEndsTheSolveAsADiscretizationError) {
  // Elements too coarse for the boundary (v h / D = 3.5) ripple below zero
  // in the first seconds; the steps then shrink to their floor of 1e-15 s.
  Solve(ElectrophoresisCell(5e-7, 7.5, {600, 900}, 151, 300));
  EXPECT_EQ(LammSettings().discretizationError, 1);
  EXPECT_LT(CurrentLammRunState().t, 10.0);
}

TEST_F(StaticGridLamm, DepletionStopHandsTheFinalProfileToTheLaterScans) {
  const lammtest::Reference R = lammtest::LoadReference("fast-12S.txt");
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving frame" : "static grid");
    auto run = [&](float right) {
      Cell r{.s = R.s, .D = R.D, .times = R.times, .movingFrame = moving};
      for (double x : R.r) r.radii.push_back(static_cast<float>(x));
      r.left = 6.05f;
      r.right = right;
      LammSettings() = LammSolverSettings{};
      Solve(r);
      std::vector<std::vector<float>> models;
      const ScanSet& ss = CurrentScanSet();
      for (int j = 1; j <= ss.count; ++j)
        models.emplace_back(ss.model[j] + 1, ss.model[j] + 1 + ss.points[j]);
      return models;
    };
    const auto full = run(7.2f);  // at the bottom: no node beyond it to watch
    EXPECT_EQ(StaticGridStopNode(), 0);
    EXPECT_FALSE(StaticGridStoppedEarly());
    EXPECT_DOUBLE_EQ(CurrentLammRunState().t, 4500);
    const auto stopped = run(6.7f);
    EXPECT_TRUE(StaticGridStoppedEarly());
    EXPECT_LT(CurrentLammRunState().t, 4500);
    double worst = 0;
    for (std::size_t j = 0; j < full.size(); ++j)
      for (std::size_t p = 0; p < R.r.size(); ++p)
        if (R.r[p] >= 6.05 && R.r[p] <= 6.7)
          worst = std::max(worst, static_cast<double>(std::fabs(full[j][p] - stopped[j][p])));
    EXPECT_LT(worst, 1e-4);
    // The last scan was delivered, not left at zero: the pile-up at the bottom.
    EXPECT_GT(stopped.back().back(), 1.0f);
  }
}

TEST_F(StaticGridLamm, RefusedGridsAndStopNodesWithoutATest) {
  Cell run{.times = {600}, .radii = Radii(6.0, 7.2, 50), .N = 50};
  LoadRun(run);
  LammSettings().gridSize.inUse = 50;
  FreeLammArrays();
  ASSERT_TRUE(AllocLammArrays());
  LammGrid& g = CurrentLammGrid();
  CurrentLammRunState().s = 4.3;
  for (int i = 1; i <= 50; ++i) g.Concentration[i] = 1.0;
  // A stop node before the meniscus or at a node holding nothing: no test.
  CurrentScanSet().rightFitLimit = 5.0f;
  SetupDepletionStopTest();
  EXPECT_EQ(StaticGridStopNode(), 0);
  CurrentScanSet().rightFitLimit = 7.0f;
  SetupDepletionStopTest();
  EXPECT_GT(StaticGridStopNode(), 0);
  const int watched = StaticGridStopNode();
  g.Concentration[watched] = 0;
  SetupDepletionStopTest();
  EXPECT_EQ(StaticGridStopNode(), 0);
  // A negative loading there is watched as well, depleted once it rises
  // above a ten-thousandth of its start towards 0 (or past it).
  for (const auto& [now, depleted] : {std::pair{-0.5, false}, std::pair{-0.99e-4, true}, std::pair{0.01, true}}) {
    SCOPED_TRACE(now);
    g.Concentration[watched] = -1.0;
    SetupDepletionStopTest();
    EXPECT_EQ(StaticGridStopNode(), watched);
    g.Concentration[watched] = now;
    EXPECT_EQ(IsDepletionStopReached(), depleted);
  }
  g.Concentration[watched] = 0;
  // Two equal radii: refused before any assembly.
  g.Radius[10] = g.Radius[9];
  SetLammSolverStartState(nullptr, true);
  SimulateStaticGridLamm();
  EXPECT_EQ(LammSettings().discretizationError, 1);
  EXPECT_EQ(StaticGridStepCount(), 0);
}

}  // namespace

TEST_F(StaticGridLamm, UniformBufferScalesTheWaterCoefficientsOnce) {
  // A buffer of density 1.05 and 1.097804 x the viscosity of water: s at
  // 20 degC water of 4.3 / (e q) sediments there as 4.3 S.
  const lammtest::Reference R = lammtest::LoadReference("static-4.3S.txt");
  InstallSolventGradientHooks();
  SolventGradientSettings& sg = CurrentSolventGradientSettings();
  sg = SolventGradientSettings{};
  sg.UseInhomogeneousSolvent = true;
  sg.StaticGradient = true;
  sg.Compressibility = 0;
  sg.BufferDensity1atm = 1.05f;
  sg.BufferViscosity1atm = 0.0011f;
  sg.ViscosityRatio = sg.BufferViscosity1atm / kWaterViscosity20C;
  gSolutionConditions.vbar = 0.73f;
  const double e = 1 / 1.097804, q = 0.860696;
  EXPECT_NEAR(e, 0.910909, 1e-6);
  EXPECT_NEAR(BuoyancyRatio(0.73, 1.05, 0.73), q, 1e-6);
  for (const bool movingFrame : {false, true}) {
    SCOPED_TRACE(movingFrame ? "moving frame" : "static grid");
    Cell run = OnReference(R, 6.0f, 7.1f);
    run.s = R.s / (e * q);
    run.D = R.D / e;
    run.rpm = R.rpm;
    run.m = R.m;
    run.b = R.b;
    run.movingFrame = movingFrame;
    LammSettings() = LammSolverSettings{};
    Solve(run);
    ASSERT_EQ(LammSettings().singularMatrixError, 0);
    // 1e-3: the default grid's own error against the reference, measured
    // 4.7e-4 on the static grid and 1.3e-4 on the moving frame, every kernel.
    EXPECT_LT(WorstFromReference(run, R), 1e-3);
  }
  // The same buffer made by a sedimenting cosolute whose density and
  // viscosity lists are constant: the cosolute is stepped and the factors
  // re-made every step, and the species still sees the uniform buffer.
  sg.StaticGradient = false;
  sg.DynamicGradient = sg.SedimentingCosolute = true;
  sg.DensityCoefficients = {0, 1.05};
  sg.ViscosityCoefficients = {0, 1.097804};
  sg.EffectiveVbar = 0.73f;
  sg.CosoluteGridSize = 50;
  sg.CosoluteS = 0.5;
  sg.CosoluteD = 2e-5;
  Cell run = OnReference(R, 6.0f, 7.1f);
  run.s = R.s / (e * q);
  run.D = R.D / e;
  run.N = 500;
  LammSettings() = LammSolverSettings{};
  Solve(run);
  ASSERT_EQ(LammSettings().singularMatrixError, 0);
  EXPECT_GT(CurrentCosolute().c[50], 1.6);  // the cosolute did sediment
  // 2e-3: four times the 4.8e-4 measured on every kernel.
  EXPECT_LT(WorstFromReference(run, R), 2e-3);
  sg = SolventGradientSettings{};
  CurrentStaticGridSolventHooks() = StaticGridSolventHooks{};
  gSolutionConditions = SolutionConditions{};
}

namespace {

// The model of the scans within the fit limits, scan after scan.
std::vector<double> FittedModel(const Cell& run) {
  const ScanSet& ss = CurrentScanSet();
  std::vector<double> y;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p)
      if (ss.radii[j][p] >= run.left && ss.radii[j][p] <= run.right) y.push_back(ss.model[j][p]);
  return y;
}

// The same run by a solver object, handed the program's solvent model.
std::vector<double> SolveWithObject(const Cell& run) {
  LoadRun(run);
  lammtest::Experiment x;
  x.s = run.s, x.D = run.D, x.rpm = run.rpm, x.meniscus = run.m, x.bottom = run.b;
  x.left = run.left, x.right = run.right;
  x.times = run.times;
  x.gridPoints = static_cast<int>(run.radii.size());
  x.Build();
  for (size_t j = 0; j < run.radii.size(); ++j) x.grid[j + 1] = run.radii[j];
  LammSolverSettings st = lammtest::FixedGrid(run.N);
  if (run.movingFrame) st.claverieAlgorithm = 0, st.movingHatAlgorithm = 1;
  auto L = lammtest::MakeSolver(x, st);
  ApplySolventGradientToSolver(*L, gSolutionConditions.vbar);
  EXPECT_EQ(L->CheckAndRun(), 0);
  std::vector<double> y;
  for (size_t k = 1; k <= run.times.size(); ++k)
    for (size_t j = 0; j < run.radii.size(); ++j)
      if (run.radii[j] >= run.left && run.radii[j] <= run.right) y.push_back(x.out[k][j + 1]);
  return y;
}

double WorstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// s20,w 5.5 S, D20,w 6.6e-7 cm^2/s at 50000 rpm for 100 min, loaded at 1.
Cell SolventCell() {
  Cell run{.s = 5.5, .D = 6.6e-7, .times = {1500, 3000, 4500, 6000}, .radii = Radii(6.0, 7.2, 121),
           .left = 6.05f, .right = 7.15f};
  return run;
}

// The global static grid (its own weighted assembly) against the moving
// frame and both paths of the solver object; `changed` is a solvent that
// must give visibly different profiles, so that the agreement means
// something.
void ExpectEveryPathAgrees(double tolerance, const std::function<void()>& changed) {
  Cell run = SolventCell();
  LammSettings() = LammSolverSettings{};
  Solve(run);
  ASSERT_EQ(LammSettings().singularMatrixError, 0);
  const std::vector<double> reference = FittedModel(run);
  for (const bool object : {false, true})
    for (const bool movingFrame : {false, true}) {
      if (!object && !movingFrame) continue;
      SCOPED_TRACE(std::string(object ? "solver object, " : "global arrays, ") +
                   (movingFrame ? "moving frame" : "static grid"));
      run.movingFrame = movingFrame;
      LammSettings() = LammSolverSettings{};
      std::vector<double> y;
      if (object) {
        y = SolveWithObject(run);
      } else {
        Solve(run);
        y = FittedModel(run);
      }
      // The object's static grid is the same discretisation, assembled
      // on its own.
      EXPECT_LT(WorstDifference(y, reference), movingFrame ? tolerance : 1e-4);
    }
  changed();
  run.movingFrame = false;
  LammSettings() = LammSolverSettings{};
  Solve(run);
  EXPECT_GT(WorstDifference(FittedModel(run), reference), 10 * tolerance);
}

void UseBuffer(SolventGradientSettings& sg, float density, float viscosity) {
  sg.BufferDensity1atm = density;
  sg.BufferViscosity1atm = viscosity;
  sg.ViscosityRatio = viscosity / kWaterViscosity20C;
}

}  // namespace

TEST_F(StaticGridLamm, CompressedBufferIsTheSameOnEveryPath) {
  InstallSolventGradientHooks();
  SolventGradientSettings& sg = CurrentSolventGradientSettings();
  sg = SolventGradientSettings{};
  sg.UseInhomogeneousSolvent = true;
  UseBuffer(sg, 1.05f, 0.0011f);
  gSolutionConditions.vbar = 0.73f;
  ExpectEveryPathAgrees(1.5e-3, [&] { sg.Compressibility = 0; });
  sg = SolventGradientSettings{};
  CurrentStaticGridSolventHooks() = StaticGridSolventHooks{};
  gSolutionConditions = SolutionConditions{};
}

TEST_F(StaticGridLamm, SedimentingCsClIsTheSameOnEveryPath) {
  InstallSolventGradientHooks();
  SolventGradientSettings& sg = CurrentSolventGradientSettings();
  sg = SolventGradientSettings{};
  sg.UseInhomogeneousSolvent = true;
  sg.StaticGradient = false;
  sg.DynamicGradient = sg.SedimentingCosolute = true;
  sg.NonidealCosolute = sg.CsClAt25C = true;
  sg.CosoluteGridSize = 50;
  sg.CosoluteLoadingConcentration = 1.5;
  sg.DensityCoefficients = {0, 0.99823, 0, 12.7};
  sg.ViscosityCoefficients = {0, 1.0, 0, 5.0};
  sg.EffectiveVbar = 0.73f;
  UseBuffer(sg, 1.18873f, 0.001002f * 1.075f);
  gSolutionConditions.vbar = 0.73f;
  // The same buffer without its gradient: the cosolute's at c0 everywhere.
  ExpectEveryPathAgrees(2e-3, [&] {
    sg.StaticGradient = true;
    sg.DynamicGradient = sg.SedimentingCosolute = false;
    sg.Compressibility = 0;
  });
  sg = SolventGradientSettings{};
  CurrentStaticGridSolventHooks() = StaticGridSolventHooks{};
  gSolutionConditions = SolutionConditions{};
}
