// The nonideal c(s) run. With a stand-in batch runner that records what
// each batch was given: how many batches a run takes for each source of the
// field, when the field is kept, thrown away or replaced by the data. With
// the real CLammNonIdeal species: the ideal limit, and data of a nonideal
// species analysed with its own ks and kd.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/load_hooks.h"
#include "distributions/conti_run.h"
#include "distributions/hydrodynamics.h"
#include "fit/solvent_gradient.h"
#include "lamm/lamm_nonideal.h"
#include "lamm/lamm_settings.h"
#include "models/nonideal/mean_field/ctot_movie.h"
#include "models/nonideal/mean_field/mean_field.h"
#include "numerics/constants.h"
#include "platform/program_paths.h"
#include "platform/scripted_ui.h"
#include "tests/distributions/run_test_support.h"
#include "tests/lamm/fv_reference.h"

namespace {

using runtest::Experiment;

struct Batch {
  bool nodeTable = false;  // the field of a fit or a file
  bool table = false;      // the data-extrapolation table
};

constexpr double kOmega2 = (50000 * 2 * M_PI / 60) * (50000 * 2 * M_PI / 60);

// A unit boundary of s (S) at time t on radius r: the radially diluted
// plateau behind m exp(w^2 s t), 0.02 cm wide.
double Boundary(double s, double t, double r, double m) {
  const double x = kOmega2 * s * 1e-13 * t;
  return 0.5 * std::erfc((m * std::exp(x) - r) / 0.02) * std::exp(-2 * x);
}

class NonidealRun : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteNonidealModel();
    DeleteMeanFieldCtot();
    MeanField() = MeanFieldSettings{};
    InstallMeanFieldHooks();
  }
  void TearDown() override {
    e_.reset();
    SetNonidealBatchRunner(nullptr);
    DeleteNonidealModel();
    DeleteMeanFieldCtot();
    MeanField() = MeanFieldSettings{};
    gModelSelectorFlags = ModelSelectorFlags{};
    // The signal per mg/ml is the data's, which a test of other data does
    // not enter: back to its default.
    CurrentScanSet().signalPerConcentration = ScanSet{}.signalPerConcentration;
  }
  // Eight scans 600-2700 s on 120 points, data 0.8 of the 5 S boundary
  // with a little noise, the nonideal c(s) over 1-10 S in 19 points.
  void Prepare(Experiment& e) {
    runtest::SetGrid(1.0f, 10.0f, 19);
    ScanSet& s = CurrentScanSet();
    for (int j = 1; j <= e.scans; ++j)
      for (int i = 1; i <= e.points; ++i)
        s.signals[j][i] = s.gridSignals[j][i] =
            static_cast<float>(0.8 * Boundary(5.0, s.records[j].timeRead, s.grid[i], e.meniscus) +
                               0.002 * std::sin(1.7 * i + 2.3 * j));
    Nonideal(-2.0f, -2.3f);
    Conti().maxEntropy = 0;
    Conti().confidenceLevel = 0.5f;
  }
  // The experiment of Prepare on `scans` x `points`; Recorded also records
  // the batches.
  void Prepared(int scans, int points) {
    e_.emplace(scans, points);
    Prepare(*e_);
  }
  void Recorded(int scans = 8, int points = 120) {
    Prepared(scans, points);
    Record();
  }
  static void Nonideal(float logKs, float logKd) {
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.DistributionModel = 1;
    gModelSelectorFlags.NonidealCSModel = 1;
    gAssociationModelParams.logKs = logKs;
    gAssociationModelParams.logKd = logKd;
    PackModelParameters();
  }
  // Records every batch and fills the kernels with the stand-in boundaries
  // and the profiles with k t (r - m) / 1000.
  void Record() {
    SetNonidealBatchRunner([this](const CLammNonIdeal& p, int n, const double* s, const double*, const double*) {
      batches.push_back({p.NodeTableOn(), p.CtotLoaded() && !p.NodeTableOn()});
      const ScanSet& sc = CurrentScanSet();
      for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= sc.count; ++j)
          for (int i = 1; i <= sc.gridLength; ++i)
            WorkBlock().lammSolutions[k][j][i] =
                static_cast<float>(Boundary(s[k], sc.records[j].timeRead, sc.grid[i], gModelParams.meniscus));
      if (notFinite > 0) WorkBlock().lammSolutions[notFinite][2][sc.gridLength / 2] = std::nanf("");
      CContiNonid* o = MeanField().pCContiNonidSim.get();
      if (o && o->recordProfiles && o->profileStorePresent)
        for (int k = 1; k <= n; ++k)
          for (int f = 1; f <= o->frameCount; ++f)
            for (int i = 1; i <= o->profileRadiiCount; ++i)
              o->ProfileStore()[k][f][i] =
                  static_cast<float>(1e-3 * k * o->frameTimes[f] * (o->profileRadii[i] - gModelParams.meniscus));
      return 0;
    });
  }
  // Runs and returns the batches of this run.
  std::vector<Batch> Run() {
    batches.clear();
    RunContiSed();
    return batches;
  }
  static CContiNonid* Model() { return MeanField().pCContiNonidSim.get(); }
  static int Peak() {
    const ContiSettings& cs = Conti();
    int peak = 1;
    for (int i = 1; i <= cs.gridSize; ++i)
      if (cs.distribution[i] > cs.distribution[peak]) peak = i;
    return peak;
  }

  std::optional<Experiment> e_;
  std::vector<Batch> batches;
  int notFinite = 0;  // a species Record leaves NaN at one point (0: none)
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope{ui};
};

// The stand-in species do not follow the field: the first Run solves on the
// data's table, in the field of that fit, and once more in the field of its
// own fit, which changed nothing, and stops there.
TEST_F(NonidealRun, BestFitSettlesItsFieldThenReusesIt) {
  Recorded();
  auto first = Run();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(first[0].table);
  EXPECT_TRUE(first[1].nodeTable);
  EXPECT_TRUE(first[2].nodeTable);
  ASSERT_TRUE(ModelHoldsMeanField());
  EXPECT_NEAR(Conti().sValues[Peak()], 5.0, 0.01);
  auto second = Run();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].nodeTable);
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();

  // A reload deletes the model: the data table comes first again.
  CurrentLoadHooks().deleteNonidealModel();
  EXPECT_EQ(Model(), nullptr);
  EXPECT_EQ(Run().size(), 3u);

  // Changed data throw the field away.
  ScanSet& s = CurrentScanSet();
  s.gridSignals[1][s.gridLength / 2] += 0.01f;
  ui.ExpectBox("Error", "data appear to have changed - switching back to data extrapolation mode");
  auto changed = Run();
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_TRUE(changed[0].table);
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

// The silent runs of a fit check the field as a Run does; a Monte-Carlo
// run (silent, no fit) runs with the passes it finds, unasked.
TEST_F(NonidealRun, FitEvaluationsReuseTheFieldOfTheRun) {
  Recorded();
  ASSERT_EQ(Run().size(), 3u);
  ASSERT_TRUE(SetupContiGrid());  // a fit's grid and blocks
  Conti().silent = 1;
  gFitEngineState.fitRunning = 1;
  auto evaluation = Run();
  ASSERT_EQ(evaluation.size(), 1u);
  EXPECT_TRUE(evaluation[0].nodeTable);
  DeleteNonidealModel();
  EXPECT_EQ(Run().size(), 3u);  // a fit after a reload starts from the data
  gFitEngineState.fitRunning = 0;
  CurrentScanSet().gridSignals[1][60] += 0.01f;  // not looked at outside a fit
  EXPECT_FALSE(Run().empty());
  Conti().silent = 0;
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

// A species the solver left with numbers that are not finite (its kernel
// NaN at one radius of one scan) has no normal equations: the Run fails,
// says so once and throws nothing; a fit's trial is rejected unseen, and
// the evaluation of a fit's result fails as the Run does, its note held.
TEST_F(NonidealRun, ASpeciesThatIsNotFiniteFailsTheRunWithoutAThrow) {
  Recorded();
  ASSERT_EQ(Run().size(), 3u);
  notFinite = 10;
  const std::string said = "the model cannot be computed at these parameters: its kernels are not finite numbers";
  ui.ExpectBox("Error", said);
  EXPECT_NO_THROW(Run());
  EXPECT_EQ(Conti().lastRunFailed, 1);
  EXPECT_TRUE(ui.AllConsumed());
  ASSERT_TRUE(SetupContiGrid());
  gFitEngineState.fitRunning = 1;
  Conti().silent = 1;
  for (const uint8_t result : {0, 1}) {
    SCOPED_TRACE(result ? "the fit's result" : "a trial");
    Conti().finalEvaluation = result;
    // Outside a fit's scope nothing holds the result's note: it is a box.
    if (result) ui.ExpectBox("Error", said);
    EXPECT_NO_THROW(Run());
    EXPECT_EQ(Conti().lastRunFailed, 1);
    EXPECT_TRUE(ui.AllConsumed());
  }
  Conti().finalEvaluation = 0;
  Conti().silent = 0;
  gFitEngineState.fitRunning = 0;
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

TEST_F(NonidealRun, InterpolatedDataRunOnceOnTheTableAndMakeNoField) {
  Recorded();
  MeanField().useInterpolatedData = true;
  for (int run = 1; run <= 2; ++run) {
    auto b = Run();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(b[0].table);
    EXPECT_FALSE(Model()->ctotFramesPresent);
    EXPECT_FALSE(ModelHoldsMeanField());
  }
  EXPECT_NEAR(Conti().sValues[Peak()], 5.0, 0.01);
}

TEST_F(NonidealRun, FreezeKeepsTheFieldAndRecordsNoProfiles) {
  Recorded();
  Run();
  ASSERT_TRUE(ModelHoldsMeanField());
  const auto frames = Model()->regridded;
  MeanField().freeze = true;
  auto b = Run();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].nodeTable);
  EXPECT_FALSE(Model()->recordProfiles);
  EXPECT_EQ(Model()->regridded, frames);
}

// "load external" without a field, also while a field from an earlier run
// is held: the data themselves, as for a movie that does not fit.
TEST_F(NonidealRun, LoadExternalWithoutAFieldRunsOnTheData) {
  Recorded();
  for (bool earlierRun : {false, true}) {
    SCOPED_TRACE(earlierRun);
    DeleteNonidealModel();
    MeanField().useInterpolatedData = false;
    if (earlierRun) Run();
    MeanField().loadExternal = true;
    ui.ExpectBox("Error", "use external mean field: not loaded");
    auto b = Run();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(b[0].table);
    EXPECT_FALSE(MeanField().loadExternal);
    EXPECT_TRUE(MeanField().useInterpolatedData);
    EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
  }
}

TEST_F(NonidealRun, ALoadedFieldIsUsedAndBecomesTheStartOfBestFitWithNoise) {
  Recorded();
  Run();
  ASSERT_TRUE(CopyMeanFieldToCtotMovie());
  DeleteNonidealModel();
  MeanField().loadExternal = true;
  auto b = Run();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].nodeTable);
  EXPECT_TRUE(Model()->externalInUse);
  EXPECT_TRUE(MeanField().loadExternal);  // no noise fitted: it stays loaded
  gFitEngineState.fitTINoise = 1;
  Run();
  gFitEngineState.fitTINoise = 0;
  EXPECT_FALSE(MeanField().loadExternal);
  EXPECT_FALSE(Model()->externalInUse);
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();

  // A field of other counts than the model's recorded profiles: they are
  // made again for its frames and radii.
  const int radii = 50, frames = 30;
  std::vector<float> r(radii + 3);
  for (int i = 1; i <= radii + 2; ++i) r[i] = 5.5f + 2.2f * (i - 1) / (radii + 1);
  std::vector<double> t(frames + 1);
  std::vector<std::vector<float>> v(frames + 1, std::vector<float>(radii + 3, 0.2f));
  std::vector<float*> rows(frames + 1);
  for (int f = 1; f <= frames; ++f) {
    t[f] = 100.0 * f;
    rows[f] = v[f].data();
  }
  ASSERT_TRUE(EnsureCtotMovie().Assign(frames, radii, r.data(), t.data(), rows.data(), 6.0f, 7.2f, 1.0, 50000));
  MeanField().loadExternal = true;
  ASSERT_EQ(Run().size(), 1u);
  EXPECT_EQ(Model()->frameCount, frames);
  EXPECT_EQ(Model()->storeFrameCount, frames);
  EXPECT_EQ(Model()->profileRadii.size(), static_cast<size_t>(radii + 1));
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

TEST_F(NonidealRun, TheTableIsMadeOfANoiseCorrectedCopy) {
  Prepared(8, 120);
  ScanSet& s = CurrentScanSet();
  s.tiNoise = vector(1, s.gridLength);
  for (int i = 1; i <= s.gridLength; ++i) s.tiNoise[i] = 0.3f;
  gFitEngineState.fitTINoise = 1;
  const std::vector<float> before(s.gridSignals[3] + 1, s.gridSignals[3] + 1 + s.gridLength);
  float largest = 0;
  for (int j = 1; j <= s.count; ++j)
    for (int i = s.firstGridPoint; i <= s.lastGridPoint; ++i) largest = std::max(largest, s.gridSignals[j][i]);
  CheckExternalMeanFieldForRun();
  gFitEngineState.fitTINoise = 0;
  ASSERT_NE(Model(), nullptr);
  EXPECT_NEAR(Model()->signalMaximum, largest - 0.3, 1e-6);
  EXPECT_EQ(std::vector<float>(s.gridSignals[3] + 1, s.gridSignals[3] + 1 + s.gridLength), before);
  free_vector(s.tiNoise, 1, s.gridLength);
  s.tiNoise = nullptr;
}

TEST_F(NonidealRun, TableFilesThatCannotBeWrittenAreToldOnce) {
  Prepared(4, 60);
  platform::ProgramPathsRecord& paths = platform::ProgramPaths;
  const platform::ProgramPathsRecord saved = paths;
  paths.BoundaryFractsPath = "/nonexistent-folder/ppBoundaryFracts.dat";
  paths.NonIdCtotTablePath = "/nonexistent-folder/ppNonIdCtotTable.dat";
  ui.ExpectBox("Error", "Attention: could not open /nonexistent-folder/ppBoundaryFracts.dat");
  for (int run = 0; run < 3; ++run) {
    DeleteNonidealModel();
    CheckExternalMeanFieldForRun();
  }
  paths = saved;
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
  EXPECT_TRUE(ui.AllConsumed());
}

TEST_F(NonidealRun, InhomogeneousSolventAndBufferSignalsAreRefused) {
  Recorded(4, 60);
  CurrentSolventGradientSettings().UseInhomogeneousSolvent = true;
  ui.ExpectBox("", "nonideal c(s) model not implemented yet for inhomogeneous solvent");
  EXPECT_TRUE(Run().empty());
  CurrentSolventGradientSettings().UseInhomogeneousSolvent = false;
  ContiHooks().bufferCorrection = true;
  ui.ExpectBox("", "nonideal c(s) model not implemented yet with buffer mismatch signals");
  EXPECT_TRUE(Run().empty());
  ContiHooks().bufferCorrection = false;
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
  EXPECT_TRUE(ui.AllConsumed());
}

// ---- with the nonideal solver ------------------------------------------

// Negligible nonideality: the distribution of the ideal c(s), point by
// point, both solvers converged (the ideal one on a fixed fine grid) and the
// amplitudes unregularised on a grid coarse enough to be well conditioned.
TEST_F(NonidealRun, NegligibleNonidealityGivesTheIdealDistribution) {
  Experiment e(6, 100);
  runtest::SetGrid(1.0f, 10.0f, 8);
  auto converged = [] {
    LammSolverSettings& ls = LammSettings();
    ls.automaticGridSize = 0;
    ls.automaticAlgorithm = 0;
    ls.gridSize.setting = 2000;
  };
  converged();
  ASSERT_TRUE(runtest::MakeSyntheticData(e, {{4, 0.6f}, {7, 0.3f}}));
  Conti().maxEntropy = 0;
  Conti().confidenceLevel = 0.5f;
  converged();
  RunContiSed();
  const std::vector<float> ideal(Conti().distribution + 1, Conti().distribution + 1 + Conti().gridSize);
  Nonideal(-10.0f, -10.0f);
  MeanField().movieGridSize = 1000;
  converged();
  RunContiSed();
  ASSERT_EQ(static_cast<int>(ideal.size()), Conti().gridSize);
  for (int i = 1; i <= Conti().gridSize; ++i) EXPECT_NEAR(Conti().distribution[i], ideal[i - 1], 1e-3) << i;
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

// Data of one species of 5 S whose s and D follow its own concentration
// (c0 = 5 mg/ml, ks = 0.01 and kd = 0.005 ml/mg), analysed with the same
// ks and kd: the peak sits at the species' s.
TEST_F(NonidealRun, ANonidealSpeciesIsFoundAtItsOwnS) {
  Experiment e(8, 200);
  const float logKs = -2.0f, logKd = -2.30103f;
  const double s0 = 5.0, c0 = 5.0;
  const double D0 = DFromMGlobalFf0(CalculateM(static_cast<float>(s0)), 20.0f);
  ScanSet& sc = CurrentScanSet();
  {
    CLammIdeal L;
    L.MarkLoaded();
    L.SetOutputParameters(s0, D0, e.meniscus, e.bottom, c0, e.left, e.right);
    L.SetScanTimes({.records = sc.records.data(), .output = sc.gridSignals.data(), .grid = sc.grid,
                    .gridLength = sc.gridLength, .indexMap = sc.order.data(), .scanCount = sc.count,
                    .suppressText1 = true, .suppressText2 = true, .absorbanceData = true});
    SetModelOptionsFromSettings(L, LammSettings(), LammSettings().workingMaxDcOverC, 1000);
    L.SetSolventAndComputeFrictionalRatio(20, 0.73, 0.99823, 1.0);
    ConcDependentModel m;
    m.singleNonideal = m.nonideality = true;
    m.a = logKs;
    m.b = logKd;
    m.signA = m.signB = true;
    m.scale = 1.0;
    L.SetConcDependentModel(m);
    ASSERT_EQ(L.CheckAndRun(), 0);
  }
  for (int j = 1; j <= sc.count; ++j)
    for (int i = 1; i <= sc.points[j]; ++i) sc.signals[j][i] = sc.gridSignals[j][i];
  runtest::SetGrid(3.0f, 7.0f, 41);
  Conti().maxEntropy = 0;
  Conti().confidenceLevel = 0.5f;
  sc.signalPerConcentration = 1.0;
  LammSettings().gridSize.setting = 500;
  Nonideal(logKs, logKd);
  RunContiSed();
  EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
  EXPECT_NEAR(Conti().sValues[Peak()], s0, 0.1);
  // Analysed as ideal, the slowed boundary reads as a smaller s.
  DeleteNonidealModel();
  Nonideal(-10.0f, -10.0f);
  RunContiSed();
  EXPECT_LT(Conti().sValues[Peak()], s0 - 0.1);
}

// One hard-sphere species of s0 (S) and D0 (cm^2/s), volume correction k,
// loaded at c0 mg/ml, by the independent finite-volume solver: phi = 1e-3 k
// (f/f0)^3 vbar c (c in mg/ml) with f/f0 from s0 and D0 (M = s R T / ((1 -
// vbar rho) D), f = M (1 - vbar rho) / (NA s), f0 = 6 pi eta (3 M vbar /
// (4 pi NA))^(1/3)), s = s0 (1 - phi)^4.27 / (1 + 2.28 phi), D = D0 (s / s0)
// / S(0) with S(0) = ((1 - phi)^2 / (1 + 2 phi))^2. Its concentrations (mg/ml)
// at the scans' grid radii, [scan][point], 1-based; the largest phi reached.
struct HardSphereSolution {
  std::vector<std::vector<double>> c;
  double phiMost = 0, phiPerMgMl = 0, ff0 = 0;
};
HardSphereSolution HardSpheres(const Experiment& e, double s0, double D0, double k, double c0) {
  const double vbar = 0.73, rho = 0.99823, T = 293.15;
  const double NA = 6.02214e23, M = s0 * 1e-13 * 8.31451e7 * T / ((1 - vbar * rho) * D0);
  const double f = M * (1 - vbar * rho) / (NA * s0 * 1e-13);
  const double f0 = 6 * M_PI * 0.01002 * std::cbrt(3 * M * vbar / (4 * M_PI * NA));
  HardSphereSolution out;
  out.ff0 = f / f0;
  out.phiPerMgMl = 0.001 * k * std::pow(f / f0, 3) * vbar;
  lammtest::FvLamm fv;
  fv.m = e.meniscus;
  fv.b = e.bottom;
  fv.rpm = e.rpm;
  fv.cells = 600;
  fv.dt = 1.0;
  fv.coefficients = [&](double r, double, double& s, double& D) {
    const double phi = std::min(fv.At(r) * out.phiPerMgMl, 0.999);
    out.phiMost = std::max(out.phiMost, phi);
    const double fs = std::pow(1 - phi, 4.27) / (1 + 2.28 * phi);
    const double S0 = std::pow((1 - phi) * (1 - phi) / (1 + 2 * phi), 2);
    s = s0 * fs;
    D = D0 * fs / S0;
  };
  fv.Start(c0);
  const ScanSet& sc = CurrentScanSet();
  out.c.assign(sc.count + 1, std::vector<double>(sc.gridLength + 1, 0.0));
  for (int j = 1; j <= sc.count; ++j) {
    fv.AdvanceTo(sc.records[j].timeRead);
    for (int i = 1; i <= sc.gridLength; ++i) out.c[j][i] = fv.At(sc.grid[i]);
  }
  return out;
}

// The program's single hard-sphere species (CLammIdeal's concentration-
// dependent path) into `rows`; its amount at the end relative to its loading.
double RunHardSpheres(const Experiment& e, double s0, double D0, double k, double loading, double perMgMl,
                      float** rows) {
  const ScanSet& sc = CurrentScanSet();
  CLammIdeal L;
  L.MarkLoaded();
  L.SetOutputParameters(s0, D0, e.meniscus, e.bottom, loading, e.left, e.right);
  L.SetScanTimes({.records = sc.records.data(), .output = rows, .grid = sc.grid, .gridLength = sc.gridLength,
                  .indexMap = sc.order.data(), .scanCount = sc.count, .suppressText1 = true,
                  .suppressText2 = true, .absorbanceData = true});
  SetModelOptionsFromSettings(L, LammSettings(), LammSettings().workingMaxDcOverC, 1000);
  L.SetSolventAndComputeFrictionalRatio(20, 0.73, 0.99823, 1.0);
  ConcDependentModel m;
  m.singleNonideal = m.nonideality = m.hardSphere = true;
  m.a = static_cast<float>(k);
  m.scale = perMgMl;
  L.SetConcDependentModel(m);
  EXPECT_EQ(L.CheckAndRun(), 0);
  // A closed cell keeps its loading: sum_i c_i int r phi_i dr, the weights
  // adding up to (b^2 - m^2) / 2.
  return L.CellContent() / (loading * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * kSectorFactor) - 1;
}

// The rms over the fit points of rows[j][i] less perMgMl exact[j][i].
double RmsOverFitPoints(float* const* rows, const std::vector<std::vector<double>>& exact, double perMgMl) {
  const ScanSet& sc = CurrentScanSet();
  double sum = 0;
  long n = 0;
  for (int j = 1; j <= sc.count; ++j)
    for (int i = sc.firstGridPoint; i <= sc.lastGridPoint; ++i, ++n)
      sum += std::pow(rows[j][i] - perMgMl * exact[j][i], 2);
  return std::sqrt(sum / n);
}

// Hard spheres (the hindered c(s)): data of one species whose s and D follow
// its own concentration, by an independent finite-volume solution with the
// hard-sphere factors written out here. Its pellet at the bottom reaches a
// volume fraction of some 0.4; the distribution's first estimate of the
// total, summed over species each piled up as if alone, goes far beyond
// full packing there. Crowding keeps the pile from the compact layer of an
// ideal species: with the right fit limit at 7.1 cm it lies inside the
// fitted data, where a bottom opened by the ideal s and D let it leave
// (rmsd 0.10 for the single species, 0.095 for the c(s)). The run gives the
// species at its s with its loading, and fits the data as well as the one
// species' own model does.
TEST_F(NonidealRun, AHinderedSpeciesIsFoundWithItsLoading) {
  // The right fit limit (cm): the pile inside the fitted data and outside.
  for (const float right : {7.1f, 7.0f}) {
    SCOPED_TRACE(right);
    Experiment e(30, 200);
    e.rpm = 45000;
    e.interval = 450;
    e.right = right;
    e.Build();
    // k 1.5 (vol.corr.), 15 mg/ml at 0.07 signal per mg/ml.
    const struct {
      double loading = 1.05, k = 1.5;
    } row;
    const double s0 = 5.0, D0 = 5.5e-7, perMgMl = 0.07;
    const HardSphereSolution hs = HardSpheres(e, s0, D0, row.k, row.loading / perMgMl);
    const std::vector<std::vector<double>>& exact = hs.c;
    ScanSet& sc = CurrentScanSet();
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0.0, 0.005);
    for (int j = 1; j <= sc.count; ++j)
      for (int i = 1; i <= sc.gridLength; ++i)
        sc.signals[j][i] = sc.gridSignals[j][i] = static_cast<float>(perMgMl * exact[j][i] + noise(gen));
    const double phiMost = hs.phiMost;
    EXPECT_LT(phiMost, 0.6);
    sc.signalPerConcentration = perMgMl;
    auto rmsdOf = [&](float** model) {
      double sum = 0;
      long n = 0;
      for (int j = 1; j <= sc.count; ++j)
        for (int i = sc.firstGridPoint; i <= sc.lastGridPoint; ++i, ++n)
          sum += std::pow(sc.gridSignals[j][i] - model[j][i], 2);
      return std::sqrt(sum / n);
    };
    // The one species' own model at its own values, by the program.
    std::vector<std::vector<float>> single(sc.count + 1, std::vector<float>(sc.gridLength + 1, 0.0f));
    std::vector<float*> singleRows(sc.count + 1, nullptr);
    for (int j = 1; j <= sc.count; ++j) singleRows[j] = single[j].data();
    const double amount = RunHardSpheres(e, s0, D0, row.k, row.loading, perMgMl, singleRows.data());
    std::printf("right limit %.1f: amount %.3g of the loading from it\n", right, amount);
    EXPECT_NEAR(amount, 0.0, 1e-6);
    const double exactRms = RmsOverFitPoints(singleRows.data(), exact, perMgMl);
    std::printf("right limit %.1f: rms %.3g of the loading from the independent solution\n", right,
                exactRms / row.loading);
    EXPECT_LT(exactRms, 1e-3 * row.loading);
    const double singleRmsd = rmsdOf(singleRows.data());
    // The program's species and the independent solution agree to the
    // noise (0.005), with the pile outside the fitted data and inside it.
    std::printf("right limit %.1f: the single species' rmsd %.6f\n", right, singleRmsd);
    EXPECT_LT(singleRmsd, 0.0052);

    runtest::SetGrid(0.5f, 12.0f, 80);
    Conti().maxEntropy = 0;
    Conti().confidenceLevel = 0.68f;
    Conti().ffValue = static_cast<float>(hs.ff0);
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.DistributionModel = 1;
    gModelSelectorFlags.NonidealCSModel = 1;
    gModelSelectorFlags.NonidealCSVariant = 1;
    gModelParams.value20 = static_cast<float>(row.k);
    gModelParams.value21 = 0.0f;
    gAssociationModelParams.logKs = static_cast<float>(row.k);
    gAssociationModelParams.logKd = 0.0f;
    PackModelParameters();
    DeleteNonidealModel();
    RunContiSed();
    EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
    ui.failures.clear();
    EXPECT_NEAR(Conti().sValues[Peak()], s0, 0.25);
    double loading = 0;
    for (int i = 1; i <= Conti().gridSize; ++i)
      if (std::fabs(Conti().sValues[i] - s0) < 1.5) loading += runtest::Amplitude(i);
    EXPECT_NEAR(loading, row.loading, 0.03 * row.loading);
    // With the pile inside the fitted data, a field drawn from data that
    // end before the pile does misses most of it (rmsd 0.093 from one
    // solve in it): the Run solves again in the field of its own fit until
    // that gains less than the noise. Its first model lies 0.6 % (pile
    // outside) and 3.8 % (inside) above the species' own rmsd; the Runs
    // that follow keep it.
    double rmsd = rmsdOf(sc.gridModel.data()), before = HUGE_VAL;
    std::printf("right limit %.1f: the c(s)'s first rmsd %.6f, loading %.4f\n", right, rmsd, loading);
    EXPECT_LT(rmsd, 1.05 * singleRmsd);
    for (int run = 0; run < 20 && rmsd < 0.999 * before; ++run) {
      RunContiSed();
      before = rmsd;
      rmsd = rmsdOf(sc.gridModel.data());
    }
    std::printf("right limit %.1f: the c(s)'s rmsd %.6f after the Runs\n", right, rmsd);
    EXPECT_LT(rmsd, 1.05 * singleRmsd);
    EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
    DeleteNonidealModel();
  }
}

// The bottom rule over hard-sphere species drawn from a seed (s0 3-8 S, D0
// 4-7e-7 cm^2/s, k 0.5-3, 3-20 mg/ml, 35000-55000 rpm, right fit limit
// 7.0-7.15 cm, 12 scans every 900 s): wherever the rule keeps the bottom
// open or closed, the program's species lies within 1e-3 of its loading of
// the independent solution over the fitted data.
TEST_F(NonidealRun, HardSphereSpeciesFromASeedMatchTheIndependentSolution) {
  std::mt19937 gen(2026);
  auto draw = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  for (int n = 0; n < 6; ++n) {
    const double s0 = draw(3, 8), D0 = draw(4e-7, 7e-7), k = draw(0.5, 3), mgMl = draw(3, 20);
    Experiment e(12, 150);
    e.rpm = draw(35000, 55000);
    e.interval = 900;
    e.right = static_cast<float>(draw(7.0, 7.15));
    e.Build();
    const double perMgMl = 0.07, loading = mgMl * perMgMl;
    SCOPED_TRACE(testing::Message() << "s0 " << s0 << " D0 " << D0 << " k " << k << " c0 " << mgMl << " rpm "
                                    << e.rpm << " right " << e.right);
    const HardSphereSolution hs = HardSpheres(e, s0, D0, k, mgMl);
    const ScanSet& sc = CurrentScanSet();
    std::vector<std::vector<float>> model(sc.count + 1, std::vector<float>(sc.gridLength + 1, 0.0f));
    std::vector<float*> rows(sc.count + 1, nullptr);
    for (int j = 1; j <= sc.count; ++j) rows[j] = model[j].data();
    const double amount = RunHardSpheres(e, s0, D0, k, loading, perMgMl, rows.data());
    const double rms = RmsOverFitPoints(rows.data(), hs.c, perMgMl);
    std::printf("case %d: phi up to %.2f, amount %.2g of the loading from it, rms %.3g of the loading\n", n,
                hs.phiMost, amount, rms / loading);
    EXPECT_LT(rms, 1e-3 * loading);
  }
}

}  // namespace
