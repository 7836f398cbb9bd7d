// The discrete-species model on scans simulated by the program's own Lamm
// solver: amplitudes recovered algebraically, and a two-species fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "data/file_name_list.h"
#include "data/fluorescence_corrections.h"
#include "data/load_hooks.h"
#include "data/rotor_speed_profile.h"
#include "data/scan_grid.h"
#include "fit/amplitudes.h"
#include "fit/conc_dependent_evaluation.h"
#include "fit/error_surface.h"
#include "fit/fit_driver.h"
#include "fit/fit_report.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/fluorescence_options.h"
#include "fit/marquardt.h"
#include "fit/model_evaluation.h"
#include "fit/rmsd.h"
#include "fit/simulation_errors.h"
#include "fit/simulation_switches.h"
#include "fit/species_slots.h"
#include "fit/fit_end.h"
#include "fit_test_support.h"
#include "tests/support/data_state.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/finite_volume_lamm.h"
#include "lamm/lamm_settings.h"
#include "lamm/lamm_threads.h"
#include "numerics/random.h"
#include "numerics/statistics.h"
#include "platform/error_box.h"

namespace {

using fittest::ModelHost;

// Scans at 50000 rpm, meniscus 6.0 cm, bottom 7.2 cm, equal radii (the
// common grid is the radii of the first scan), from `first` seconds every
// `interval` seconds.
void LoadExperiment(int scans, int points, double first = 600.0, double interval = 240.0) {
  fittest::ClearScans();
  FreeScanGridArrays(CurrentScanSet());
  CurrentDataTypeFlags() = DataTypeFlags{};
  LammSettings() = LammSolverSettings{};
  fittest::LoadEvenScans(scans, points, first, interval);
  ScanSet& ss = CurrentScanSet();
  const double omega = 50000 * 2 * 3.141592653589793 / 60;
  for (int j = 1; j <= scans; ++j) ss.records[j].w2t = omega * omega * ss.records[j].time;
  LammSettings().rampRotorSpeed = 0;  // constant speed from t = 0
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  gModelParams.meniscus = 6.0f;
  gModelParams.bottom = 7.2f;
}

// The data become the model plus seeded noise of sigma 0.005.
void AddNoiseToModel(unsigned seed) {
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(seed);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p] + noise(engine);
}

// A fit of both species' s by Marquardt-Levenberg from s1 and s2, the
// amplitudes linear, D held at 6 and 4.
void StartSFitByMarquardt(float s1, float s2, float total, float fraction2) {
  fittest::SetTwoSpecies(s1, 6.0f, s2, 4.0f, total, fraction2);
  gModelParams.concentrationsLinear = 1;
  gModelParams.sFit[1] = gModelParams.sFit[2] = 1;
  PackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
}

using DiscreteSpeciesTest = fittest::FitStateTest;

// A table's row named in the test's name by its own name, every character
// gtest does not take in a name made '_'.
template <class Row>
std::string NameOfRow(const testing::TestParamInfo<Row>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

TEST_F(DiscreteSpeciesTest, AlgebraicAmplitudesReproduceTheDirectSimulation) {
  LoadExperiment(8, 200);
  ModelHost host;
  fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  // Data = the direct simulation with amplitudes 0.4 and 0.6.
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p];
  EXPECT_NEAR(gModelParams.scaleFactor[1], 0.4f, 1e-6f);
  EXPECT_NEAR(gModelParams.scaleFactor[2], 0.6f, 1e-6f);
  double maxSignal = 0;
  for (int p = 1; p <= ss.points[8]; ++p) maxSignal = std::max(maxSignal, static_cast<double>(ss.signals[8][p]));
  EXPECT_GT(maxSignal, 0.9);

  // Now the concentrations are linear: start from other values.
  gModelParams.concentration[1] = 3.0f;
  gModelParams.concentration[2] = 0.1f;
  gModelParams.concentrationsLinear = 1;
  PackModelParameters();
  SimulateModel(&host);
  EXPECT_NEAR(gModelParameterVector.P[9], 1.0f, 1e-4f);
  EXPECT_NEAR(gModelParameterVector.P[10], 0.6f, 1e-4f);
  EXPECT_LT(CalcRmsd(), 1e-4f);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(DiscreteSpeciesTest, AmplitudesOfTheSlotsFollowTheTotalAndFractions) {
  LoadExperiment(2, 60);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.LammDiscreteModel = 1;
  mp.included[2] = mp.included[4] = 1;
  mp.s[2] = mp.s[4] = 3.0f;
  mp.massOrD[2] = mp.massOrD[4] = 5.0f;
  gFitEngineState.molarMassParameters = 0;
  mp.concentration[2] = 1.0f;
  mp.concentration[4] = 0.3f;
  PackModelParameters();
  SimulateModel(&host);
  EXPECT_FLOAT_EQ(mp.scaleFactor[2], 0.7f);
  EXPECT_FLOAT_EQ(mp.scaleFactor[4], 0.3f);
  EXPECT_EQ(mp.scaleFactor[1], 0.0f);
  // Fractions above 1: the first slot gets nothing (1.0 when the
  // concentrations are linear, so that its curve survives normalisation).
  mp.concentration[4] = 1.5f;
  PackModelParameters();
  SimulateModel(&host);
  EXPECT_EQ(mp.scaleFactor[2], 0.0f);
  mp.concentrationsLinear = 1;
  mp.concentration[4] = 1.5f;
  PackModelParameters();
  gModelParameterVector.P[12] = 1.5f;
  UnpackModelParameters();
  mp.scaleFactor[2] = -1;
  SimulateDiscreteSpecies(&host);
  EXPECT_GE(gModelParameterVector.P[10], 0.0f);
}

TEST_F(DiscreteSpeciesTest, MissingMeniscusIsReported) {
  LoadExperiment(2, 60);
  ModelHost host;
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelParams.meniscus = 0;
  gModelParameterVector.P[13] = 0;
  SimulateModel(&host);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "|set Meniscus and Bottom first");
}

TEST_F(DiscreteSpeciesTest, MolarMassParametrisationUsesTheSvedbergRelation) {
  gFitEngineState.molarMassParameters = 1;
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  // D = s RT / ((1 - vbar rho) M)
  const double expected = 4e-13 * 8.31451e7 * 293.15 / (0.27 * 50000);
  EXPECT_NEAR(SpeciesDiffusion(4.0f, 50000.0f), expected, 1e-6 * expected);
  EXPECT_NEAR(SpeciesDiffusion(4.0f, 0.0f), 4e-13 * 8.31451e7 * 293.15 / (0.27 * 1e-10), 1e3);
  gFitEngineState.molarMassParameters = 0;
  EXPECT_DOUBLE_EQ(SpeciesDiffusion(4.0f, -6.0f), 6e-7);
}

TEST_F(DiscreteSpeciesTest, TwoSpeciesFitRecoversSedimentationCoefficientsAndAmplitudes) {
  LoadExperiment(20, 300);
  ModelHost host;
  fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
  SimulateModel(&host);
  AddNoiseToModel(20261207);

  StartSFitByMarquardt(3.6f, 10.0f, 0.5f, 0.3f);
  ASSERT_EQ(FitCurrentModel(&host), 1);
  const float* P = gModelParameterVector.P;
  EXPECT_NEAR(P[5], 4.0f, 0.04f);
  EXPECT_NEAR(P[6], 9.0f, 0.09f);
  EXPECT_NEAR(P[9], 1.0f, 0.02f);                // total
  EXPECT_NEAR(P[10] * P[9], 0.6f, 0.012f);       // second species
  EXPECT_NEAR((1 - P[10]) * P[9], 0.4f, 0.008f);  // first species
  EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005f, 0.0003f);
  EXPECT_TRUE(host.boxes.empty());
}

// One species of 20 kDa, its molar mass held and s fitted: where the data
// put it at 4.54 S it is more compact than a sphere of its mass, and every
// method, reaching the misfit's minimum there, says that no molecule has
// the frictional ratio it names, f/f0 = M (1 - vbar rho) / (N_A 6 pi eta s
// R0) with R0 = (3 M vbar / (4 pi N_A))^(1/3); at 2.5 S (f/f0 1.06) the end
// is plainly reached.
TEST_F(DiscreteSpeciesTest, AReachedEndMoreCompactThanASphereSaysSo) {
  struct Row {
    float s;
    bool compact;
  };
  const char* const kMethods[] = {"simplex", "marquardt", "annealing"};
  for (const Row row : {Row{4.54f, true}, Row{2.5f, false}})
    for (int method = 0; method < 3; ++method) {
      SCOPED_TRACE(std::string(kMethods[method]) + " at " + std::to_string(row.s) + " S");
      LoadExperiment(20, 300);
      ModelHost host;
      ModelParams& mp = gModelParams;
      fittest::SetOneSpecies(row.s, 20000.0f, 1.0f);
      gFitEngineState.molarMassParameters = 1;
      mp.concentrationsLinear = 0;
      PackModelParameters();
      SimulateModel(&host);
      AddNoiseToModel(20261212);
      mp.concentrationsLinear = 1;
      mp.s[1] = 0.9f * row.s;
      mp.sFit[1] = 1;
      mp.massOrDFit[1] = 0;
      PackModelParameters();
      FitEngineState& fs = gFitEngineState;
      fs.useSimplex = method == 0;
      fs.useMarquardt = method == 1;
      fs.useAnnealing = method == 2;
      fs.annealFinalMarquardt = 1;
      fs.annealSteps = 3;
      fs.annealIterations = 60;
      fs.annealTemperature = fs.annealStartTemperature = 0.5f;
      ASSERT_EQ(FitCurrentModel(&host), 1);
      const FitEndRecord end = LastFitEnd();
      EXPECT_EQ(end.kind, FitEndKind::Reached) << end.text;
      const double s = gModelParameterVector.P[5], M = 20000.0;
      EXPECT_NEAR(s, row.s, 0.01 * row.s);
      const SolutionConditions& sc = gSolutionConditions;
      const double nA = 6.02214076e23, eta = 0.01002 * sc.viscosity;  // poise, water at 20 degC
      const double r0 = std::cbrt(3.0 * M * sc.vbar / (4.0 * M_PI * nA));
      const double ratio = M * (1.0 - sc.vbarRho) / (nA * 6.0 * M_PI * eta * s * 1e-13 * r0);
      ASSERT_EQ(ratio < 1.0, row.compact) << ratio;
      if (!row.compact) {
        EXPECT_EQ(end.text, "the fit reached its minimum");
        continue;
      }
      char expected[64];
      std::snprintf(expected, sizeof expected, "a frictional ratio of %.2f, ", ratio);
      EXPECT_EQ(end.text.rfind("the fit reached its minimum, where s1 and M1 (", 0), 0u) << end.text;
      EXPECT_NE(end.text.find(std::string(expected) + "below a sphere's (1), which no molecule has: another start, "
                                                        "or another number of species, may fit the data better"),
                std::string::npos)
          << end.text;
      EXPECT_TRUE(host.boxes.empty()) << "a reached end has no box";
    }
  LastFitEnd() = FitEndRecord{};
}

// The same fit from the same entries ends at the same bits, whatever was
// drawn from the random numbers before it (the noise of a generated set),
// whatever fit of other entries ran before it, and on one thread or two: its random simplex and the trials that check
// its end are drawn from the fit's own stream.
TEST_F(DiscreteSpeciesTest, TheSameFitTwiceEndsAtTheSameBits) {
  LoadExperiment(8, 200);
  ModelHost host;
  fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
  SimulateModel(&host);
  AddNoiseToModel(20261211);
  struct Run {
    const char* name;
    bool simplex;
    int threads, drawsBefore;
    bool otherFitBefore = false;  // a simplex fit of other entries, M floated too
  };
  const Run runs[] = {{"Marquardt", false, 1, 0},  {"Marquardt again", false, 1, 7},
                      {"Marquardt after a fit of other entries", false, 1, 0, true},
                      {"Marquardt on two threads", false, 2, 3}, {"simplex", true, 1, 0},
                      {"simplex again", true, 1, 5},  {"simplex on two threads", true, 2, 1}};
  struct End {
    std::vector<float> P;
    float rmsd;
    int evaluations;
  };
  End first[2];
  const int threads = LammThreadCount();
  ResetRandomGenerators();
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    for (int k = 0; k < r.drawsBefore; ++k) GaussRandom(0.01f);
    LammThreadCount() = r.threads;
    if (r.otherFitBefore) {
      StartSFitByMarquardt(3.0f, 11.0f, 0.8f, 0.2f);
      gModelParams.massOrDFit[1] = 1;
      PackModelParameters();
      gFitEngineState.useSimplex = 1;
      gFitEngineState.useMarquardt = 0;
      ASSERT_EQ(FitCurrentModel(&host), 1);
      gModelParams.massOrDFit[1] = 0;  // the entries of this row again
    }
    StartSFitByMarquardt(3.6f, 10.0f, 0.5f, 0.3f);
    gFitEngineState.useSimplex = r.simplex ? 1 : 0;
    gFitEngineState.useMarquardt = r.simplex ? 0 : 1;
    host.evaluations = 0;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    const float* P = gModelParameterVector.P;
    End e{std::vector<float>(P + 1, P + kParameterSlots + 1), CalcRmsd(), host.evaluations};
    End& reference = first[r.simplex];
    if (reference.P.empty()) {
      reference = e;
      continue;
    }
    EXPECT_EQ(e.evaluations, reference.evaluations);
    EXPECT_EQ(std::memcmp(&e.rmsd, &reference.rmsd, sizeof e.rmsd), 0) << e.rmsd << " " << reference.rmsd;
    EXPECT_EQ(std::memcmp(e.P.data(), reference.P.data(), e.P.size() * sizeof(float)), 0);
  }
  LammThreadCount() = threads;
}

// Two species close together, 2.41 S / 37 kDa and 3.84 S / 50 kDa (amplitudes
// 0.6 and 0.4, algebraic), with noise 0.005. From starts within 30 % of the
// truth, in either order, the simplex ends where Marquardt-Levenberg ends:
// s within 1 %, M within 5 % (about its confidence here: the rmsd rises by
// 1.3e-4 of itself 2.5 % away), the rmsd within 5e-4 of itself. A run that
// ended with one amplitude at 0 left that species' s and M without effect
// on the rmsd, and every restart with the usual 1 % spread stayed there
// (2.95 and 2.85 S, rmsd 2.4 times the noise, for two of these starts). The
// objective is not smooth below about 1e-4 of the rmsd (the Lamm grid
// follows s and M): a simplex may settle in one of its dents, which
// Marquardt-Levenberg's finite steps pass over.
TEST_F(DiscreteSpeciesTest, SimplexFromStartsNearTwoCloseSpeciesEndsAtTheMarquardtMinimum) {
  LoadExperiment(8, 120, 1500.0, 1000.0);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  struct Start {
    float s1, m1, s2, m2;
    unsigned seed;
  };
  auto set = [&](const Start& a) {
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.included[1] = mp.included[2] = 1;
    mp.s[1] = a.s1;
    mp.massOrD[1] = a.m1;
    mp.s[2] = a.s2;
    mp.massOrD[2] = a.m2;
    mp.concentration[1] = 1.0f;
    mp.concentration[2] = 0.4f;
    PackModelParameters();
  };
  set({2.41f, 37000.0f, 3.84f, 50000.0f, 0});
  SimulateModel(&host);
  AddNoiseToModel(75);
  auto fit = [&](const Start& a, bool marquardt) {
    set(a);
    mp.concentrationsLinear = 1;
    mp.sFit[1] = mp.sFit[2] = mp.massOrDFit[1] = mp.massOrDFit[2] = 1;
    PackModelParameters();
    gFitEngineState.useSimplex = marquardt ? 0 : 1;
    gFitEngineState.useMarquardt = marquardt ? 1 : 0;
    SeedGaussRandom(a.seed);
    host.evaluations = 0;
    host.texts.clear();
    EXPECT_EQ(FitCurrentModel(&host), 1);
    const float* P = gModelParameterVector.P;
    // Slower species first: the labels may come back swapped.
    std::array<double, 4> v{P[5], P[1], P[6], P[2]};
    if (v[0] > v[2]) v = {v[2], v[3], v[0], v[1]};
    return v;
  };
  // The reference minimum: Marquardt-Levenberg from a start near the truth
  // in the right order. From the swapped start below its first step can leave
  // for a one-species solution (s1 -1.5 S, rmsd 0.0118 on the layered grid
  // that resolves the pile-up at the bottom), which says nothing of where the
  // minimum is; the rmsd is smooth in s there (second differences even to
  // 1e-3 of s).
  const Start swapped{3.03f, 26000.0f, 2.88f, 36000.0f, 1};
  const std::array<double, 4> reference = fit({2.6f, 33000.0f, 3.5f, 45000.0f, 1}, true);
  const double referenceRmsd = CalcRmsd();
  EXPECT_NEAR(reference[0], 2.41, 0.05);
  EXPECT_NEAR(reference[2], 3.84, 0.05);
  EXPECT_NEAR(referenceRmsd, 0.005, 0.0003);
  const Start starts[] = {
      swapped,
      {3.03f, 26000.0f, 2.88f, 36000.0f, 2},
      {3.03f, 26000.0f, 2.88f, 36000.0f, 3},
      {3.03f, 26000.0f, 2.88f, 36000.0f, 4},
      {2.9f, 30000.0f, 3.1f, 40000.0f, 5},
      {1.9f, 46000.0f, 4.9f, 36000.0f, 6},
      {3.1f, 48000.0f, 2.7f, 26000.0f, 7},
      {2.2f, 27000.0f, 3.0f, 62000.0f, 8},
  };
  for (const Start& a : starts) {
    SCOPED_TRACE(testing::Message() << a.s1 << " S " << a.m1 << ", " << a.s2 << " S " << a.m2 << ", draws " << a.seed);
    const std::array<double, 4> v = fit(a, false);
    EXPECT_LE(CalcRmsd(), referenceRmsd * (1 + 5e-4));
    EXPECT_NEAR(v[0], reference[0], 0.01 * reference[0]);
    EXPECT_NEAR(v[2], reference[2], 0.01 * reference[2]);
    EXPECT_NEAR(v[1], reference[1], 0.05 * reference[1]);
    EXPECT_NEAR(v[3], reference[3], 0.05 * reference[3]);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    // The counters are the fit's own, the check of its end by Marquardt
    // among them: every model the host computed is counted, and the runs
    // the progress line numbers never start again from the first.
    EXPECT_EQ(gFitEngineState.evaluationsTotal, host.evaluations);
    int lastRun = 0;
    for (const std::string& text : host.texts) {
      int run = 0;
      if (std::sscanf(text.c_str(), "10,30:s%d, step #", &run) != 1) continue;
      EXPECT_GE(run, lastRun) << text;
      lastRun = run;
    }
    EXPECT_GT(lastRun, 0);
  }
}

// Confidence limits of s by scanning against the linearised ones: with J
// the derivatives of the model by s and D at the best fit, the half-width is
// sqrt(SSR (F N/(N-1) - 1) C_ss), C_ss the s entry of (J^T J)^-1.
TEST_F(DiscreteSpeciesTest, ScannedLimitsOfSAgreeWithTheLinearisedInterval) {
  LoadExperiment(10, 120);
  ModelHost host;
  fittest::SetOneSpecies(4.0f, 6.0f, 1.0f);
  ModelParams& mp = gModelParams;
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  AddNoiseToModel(7);

  mp.sFit[1] = mp.massOrDFit[1] = 1;
  mp.concentrationsLinear = 1;
  PackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  gFitEngineState.useMarquardt = 0;
  gFitEngineState.useSimplex = 1;
  float* P = gModelParameterVector.P;
  const float sBest = P[5], dBest = P[1];
  SimulateModel(&host);
  const double rhat = CalcRmsd();

  // J^T J by central differences over the fitted points.
  auto model = [&](float s, float d) {
    P[5] = mp.s[1] = s;
    P[1] = mp.massOrD[1] = d;
    SimulateModel(&host);
    std::vector<double> m;
    for (int j = 1; j <= ss.count; ++j)
      for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) m.push_back(ss.model[j][p]);
    return m;
  };
  const float hs = 0.01f * sBest, hd = 0.01f * dBest;
  const auto sp = model(sBest + hs, dBest), sm = model(sBest - hs, dBest);
  const auto dp = model(sBest, dBest + hd), dm = model(sBest, dBest - hd);
  model(sBest, dBest);
  double a = 0, b = 0, c = 0;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    const double js = (sp[i] - sm[i]) / (2 * hs), jd = (dp[i] - dm[i]) / (2 * hd);
    a += js * js;
    b += js * jd;
    c += jd * jd;
  }
  const double css = c / (a * c - b * b);
  const double n = static_cast<double>(sp.size());
  const double F = FRatioForConfidence(0.683, n - 1, n);
  const double ssr = rhat * rhat * n;
  const double halfWidth = std::sqrt(ssr * (F * n / (n - 1) - 1) * css);

  const float critical = static_cast<float>(rhat * std::sqrt(F * n / (n - 1)));
  ScanLimit lower, upper;
  CalcErrorInS(&host, static_cast<float>(halfWidth / 2), critical, &lower, &upper);
  ASSERT_EQ(lower.status, ScanLimitStatus::Found);
  ASSERT_EQ(upper.status, ScanLimitStatus::Found);
  EXPECT_NEAR(upper.value - sBest, halfWidth, 0.2 * halfWidth);
  EXPECT_NEAR(sBest - lower.value, halfWidth, 0.2 * halfWidth);
  EXPECT_EQ(P[5], sBest);
  EXPECT_EQ(P[1], dBest);
  EXPECT_EQ(gModelParameterVector.F[5], 0);
}

// The nonideal multiple-species model: two components sharing ks and kd
// (log10 -1 and -1.7 per mg/ml), simulated with noise, then ks fitted from
// log10 -1.5.
TEST_F(DiscreteSpeciesTest, NonidealComponentsFitRecoversTheirCommonKs) {
  LoadExperiment(10, 250);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  mp.s[1] = 4.0f;
  mp.massOrD[1] = 6.0f;
  mp.concentration[1] = 1.0f;
  mp.concentration[2] = -1.0f;  // log10 ks
  mp.concentration[3] = -1.7f;  // log10 kd
  mp.nonidealTerm[3] = 1.0f;    // second component: loading, s, D
  mp.nonidealTerm[4] = 9.0f;
  mp.nonidealTerm[5] = 4.0f;
  mp.nonidealTerm[7] = 0.0f;
  PackModelParameters();
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(893);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  float plateau = 0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) {
      plateau = std::max(plateau, ss.model[j][p]);
      ss.signals[j][p] = ss.model[j][p] + noise(engine);
    }
  EXPECT_NEAR(plateau, 2.0f, 0.05f);  // both components' loading

  mp.concentration[2] = -1.5f;
  mp.concentrationFit[2] = 1;
  PackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_NEAR(gModelParameterVector.P[10], -1.0f, 0.05f);
  EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005f, 0.0003f);
  EXPECT_TRUE(host.boxes.empty());
}

// One nonideal component (loading 7, D 5.5, s 4, log10 ks -1.5, log10 kd
// -10) with noise of 0.01, every quantity fitted from log10 kd
// -1: D and kd trade along a narrow curved valley whose floor falls towards
// kd 0, and restarts of the size the runs shrank to settled on its slope
// (rmsd 0.0134) where a second Fit went on. The fit ends within 1 % of the
// rmsd a Fit from the truth reaches, or names the limit that stopped it;
// by the simplex and by Marquardt-Levenberg.
TEST_F(DiscreteSpeciesTest, ANonidealComponentFittedWhollyEndsAtTheNoise) {
  // Minutes of CPU: run under the processor's own kernel only; the other
  // kernels' Lamm steps are held to it by the solver tables and the fit
  // table's marked rows.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a test of the program's own vector kernel only";
  LoadExperiment(10, 300, 1200.0, 600.0);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  // Loading, D, s, log10 ks and log10 kd.
  struct Component {
    float c, D, s, logKs, logKd;
  };
  const Component truth{7.0f, 5.5f, 4.0f, -1.5f, -10.0f};
  auto place = [&mp](const Component& at) {
    mp.s[1] = at.s;
    mp.massOrD[1] = at.D;
    mp.concentration[1] = at.c;
    mp.concentration[2] = at.logKs;
    mp.concentration[3] = at.logKd;
    mp.nonidealTerm[3] = 0.0f;  // no second component
    PackModelParameters();
  };
  place(truth);
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p] + noise(engine);
  mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  FitEngineState& fs = gFitEngineState;
  fs.useSimplex = 0;
  fs.useMarquardt = 1;
  place(truth);
  ASSERT_EQ(FitCurrentModel(&host), 1);
  const float fromTruth = CalcRmsd();
  EXPECT_NEAR(fromTruth, 0.01f, 0.0005f);

  // Marquardt-Levenberg's derivatives over the solver's own time steps: at
  // the usual step they carry the error control's roughness (some units of
  // chi-square) and pointed nowhere, every trial was rejected at rmsd 0.0134,
  // "stopped away from a minimum". kd at -10 is no quantity the data
  // determine: an end may name it, and then moving it by a tenth changes
  // chi-square by less than a unit or two of the noise.
  double points = 0;
  for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  // From log10 kd -1, and from starts drawn within twice the truth (log10
  // ks -3 to -0.5, log10 kd -3 to -1) that once ended at 10 times the noise
  // saying "reached": ks pressed to log10 -10, where it has no effect, and
  // the boundary's sharpening taken up by a D of 1.7; or on the slope of
  // the valley where D and kd trade. A simplex from a drawn start settled
  // 100 units of chi-square above the floor (rmsd 0.01041) and called it
  // reached: the valley's check took derivatives over the solver's rough
  // chi-square and rejected every step. Another settled "reached" at 4 times
  // the noise with ks pressed to log10 -9.7 (s0 3.15, D 2.53): the trials
  // placing ks took D on factors 1.6 apart, all above the end.
  // A start above the range of log10 ks or kd (ks c at most 0.99, kd c at
  // most 1000, c the total loading) takes no step and says what to enter:
  // with ks c above 1 the model cannot be computed at all, and a second Fit
  // would stay where it is.
  struct Row {
    const char* method;
    bool simplex, marquardt;
    Component start;
    const char* refused = nullptr;
  };
  const Component nearTruth{7.0f, 5.5f, 4.0f, -1.5f, -1.0f};
  for (const Row& row :
       {Row{"simplex", true, false, nearTruth}, Row{"Marquardt-Levenberg", false, true, nearTruth},
        Row{"Marquardt-Levenberg", false, true, {11.494f, 9.772f, 6.354f, -1.13f, -2.19f}},
        Row{"Marquardt-Levenberg", false, true, {5.999f, 3.124f, 2.147f, -1.89f, -2.38f}},
        Row{"simplex", true, false, {9.239f, 3.430f, 6.064f, -2.306f, -1.186f}},
        Row{"simplex", true, false, {7.252f, 4.318f, 2.504f, -0.951f, -1.791f}},
        Row{"Marquardt-Levenberg", false, true, {7.0f, 5.5f, 4.0f, 0.0f, -1.0f},
            "the fit stopped away from a minimum: the model could not be computed at the starting values, so no "
            "step was taken: log10(ks) = 0.000 puts ks c at 7 (c the components' total loading, 7 mg/ml), where s = "
            "s0 (1 - ks c) falls below 0 and the model cannot be computed; log10(ks) lies above its fit range -9.845 "
            "to -0.849 (ks c from 1e-09 to 0.99): enter a value within it"},
        Row{"simplex", true, false, {7.0f, 5.5f, 4.0f, -1.5f, 3.0f},
            "the fit stopped away from a minimum: no step was taken from the starting values: log10(kd) = 3.000 puts "
            "kd c at 7000 (c the components' total loading, 7 mg/ml); log10(kd) lies above its fit range -9.845 to "
            "2.155 (kd c from 1e-09 to 1000): enter a value within it"}}) {
    SCOPED_TRACE(testing::Message() << row.method << " from D " << row.start.D << ", log10 ks " << row.start.logKs);
    fs.useSimplex = row.simplex;
    fs.useMarquardt = row.marquardt;
    SeedGaussRandom(1);
    place(row.start);
    host.boxes.clear();
    if (row.refused) {
      EXPECT_EQ(FitCurrentModel(&host), 0);
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::NotReached);
      EXPECT_EQ(LastFitEnd().text, row.refused);
      EXPECT_EQ(gModelParameterVector.P[10], row.start.logKs);
      EXPECT_EQ(gModelParameterVector.P[11], row.start.logKd);
      EXPECT_EQ(mp.concentration[2], row.start.logKs);
      continue;
    }
    ASSERT_EQ(FitCurrentModel(&host), 1);
    const float rmsd = CalcRmsd();
    const FitEndRecord end = LastFitEnd();
    std::printf("%s: rmsd %.6f (from the truth %.6f), log10 kd %.3f: %s\n", row.method, rmsd, fromTruth,
                gModelParameterVector.P[11], end.text.c_str());
    if (end.kind != FitEndKind::Limit) {
      EXPECT_LE(rmsd, 1.01f * fromTruth);
      if (end.kind == FitEndKind::Undetermined) {
        EXPECT_EQ(end.text,
                  "the data do not determine log10(kd): moving it changes chi-square by less than the noise; the best "
                  "parameters found are kept");
        float* P = gModelParameterVector.P;
        const float kd = P[11];
        P[11] = mp.concentration[3] = 1.1f * kd;
        SimulateModel(&host);
        const double moved = CalcRmsd();
        EXPECT_LT(points * (moved * moved - rmsd * rmsd) / (rmsd * rmsd), 2.0) << moved;
        P[11] = mp.concentration[3] = kd;
      } else {
        EXPECT_EQ(end.kind, FitEndKind::Reached) << end.text;
      }
    }
    EXPECT_NEAR(gModelParameterVector.P[5], 4.0f, 0.05f);
    // Where kd has no say it walked on (to log10 -40): held where kd c is
    // 1e-9, below the rounding of the solver's factors.
    const double loading = gModelParameterVector.P[9];
    EXPECT_GE(gModelParameterVector.P[11], static_cast<float>(std::log10(1e-9 / loading)));
    EXPECT_LE(gModelParameterVector.P[10], static_cast<float>(std::log10(0.99 / loading)));
    // The solver takes the magnitude of D, and so does the fit, within the
    // range of D the data resolve (here 0.0028 to 6000).
    float dLow = 0, dHigh = 0;
    ASSERT_TRUE(NonidealDiffusionLimits(1, &dLow, &dHigh));
    EXPECT_NEAR(dLow, 0.25 * std::pow(1.15 / 299, 2) / (2 * 6600.0) * 1e7, 1e-5);
    EXPECT_GE(gModelParameterVector.P[1], dLow);
    EXPECT_LE(gModelParameterVector.P[1], dHigh);
    // The solvers' boxes once at most, beside the note of the fit's end.
    size_t notes = 0;
    for (const std::string& b : host.boxes) notes += b == "|" + end.text;
    EXPECT_LE(host.boxes.size() - notes, 1u) << testing::PrintToString(host.boxes);
  }
}

// Featureless scans fitted by the nonideal models (s0, D0, loading, log10
// ks and kd floated from 4 / 6 / 1 / -1 / -1.7), and by them and one
// discrete species over scans of 3 radii (one of them in the fit range), one
// solver thread: pure noise, every value 0.5, two scans hours apart, scans
// all taken at one time. Every fit ends by
// itself, finite, never by the whole fit's time bound: s0 walked to 40 000 S
// (each evaluation then took seconds) where no range held it, and over scans
// of one point in the fit limits the discrete species' s and M walked to
// 4e34 S and 1e24 g/mol. s stays within its range, whose end is the s that
// carries a boundary across the widest column by the first scan, twice
// over. The CPU each fit took is printed.
struct FeaturelessRow {
  const char* name;
  int model;  // 227 single nonideal species, 893 nonideal components, 1 discrete species
  const char* method;
  float level, noise;
  int scans = 20, points = 600;
  double first = 1200.0, interval = 600.0;
};
class FeaturelessFits : public DiscreteSpeciesTest, public testing::WithParamInterface<FeaturelessRow> {};

// A row a test: the rows' minutes of CPU run side by side.
TEST_P(FeaturelessFits, EndByThemselvesFiniteWithinTheirRanges) {
  // Minutes of CPU: run under the processor's own kernel only; the other
  // kernels' Lamm steps are held to it by the solver tables and the fit
  // table's marked rows.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a test of the program's own vector kernel only";
  const FeaturelessRow& row = GetParam();
  const int threads = LammThreadCount();
  fittest::ResetFitState();
  LoadExperiment(row.scans, row.points, row.first, row.interval);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  LammThreadCount() = 1;
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(15);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = row.level + row.noise * noise(engine);
  ModelParams& mp = gModelParams;
  for (int k = 1; k <= 4; ++k) mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = mp.concentrationFit[k] = 0;
  if (row.model == 1) {
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.included[1] = 1;
    mp.s[1] = 5.0f;
    mp.massOrD[1] = 69000.0f;
    mp.concentration[1] = 0.5f;
    mp.concentrationsLinear = 1;
  } else {
    (row.model == 227 ? gModelSelectorFlags.NonidealSingleSpeciesModel
                      : gModelSelectorFlags.NonidealMultipleSpeciesModel) = 1;
    gFitEngineState.molarMassParameters = 0;
    mp.s[1] = 4.0f;
    mp.massOrD[1] = 6.0f;
    mp.concentration[1] = 1.0f;
    mp.concentration[2] = -1.0f;  // log10 ks
    mp.concentration[3] = -1.7f;  // log10 kd
    mp.nonidealTerm[3] = 0.0f;    // no second component
    mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  }
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  PackModelParameters();
  FitEngineState& fs = gFitEngineState;
  fs.useSimplex = std::strcmp(row.method, "simplex") == 0;
  fs.useMarquardt = std::strcmp(row.method, "marquardt") == 0;
  fs.useAnnealing = std::strcmp(row.method, "annealing") == 0;
  SeedGaussRandom(15);
  ModelHost host;
  SimulateModel(&host);
  const std::clock_t start = std::clock();
  EXPECT_EQ(FitCurrentModel(&host), 1);
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const FitEndRecord end = LastFitEnd();
  std::printf("%s: %.1f s CPU, %d evaluations, rmsd %.6g, %s: %s\n", row.name, cpu, host.evaluations, CalcRmsd(),
              FitEndKindName(end.kind).c_str(), end.text.c_str());
  EXPECT_TRUE(std::isfinite(CalcRmsd()));
  EXPECT_NE(end.kind, FitEndKind::None);
  EXPECT_NE(end.kind, FitEndKind::Stopped) << end.text;
  EXPECT_EQ(end.text.find("minutes"), std::string::npos) << end.text;
  const float* P = gModelParameterVector.P;
  for (int k : {1, 5, 9, 10, 11}) EXPECT_TRUE(std::isfinite(P[k])) << k;
  float low = 0.0f, high = 0.0f;
  if (row.model == 1)
    ASSERT_TRUE(SpeciesFitLimits(5, P[5], &low, &high));
  else
    ASSERT_TRUE(NonidealSLimits(5, &low, &high));
  EXPECT_GE(P[5], low);
  EXPECT_LE(P[5], high);
  const double w2t1 = ss.records[1].w2t;
  const double widest = std::log(fs.bottomMax / fs.meniscusMin);
  EXPECT_NEAR(high, std::max(100.0, 2.0 * widest / w2t1 * 1e13), 1e-3 * high);
  LammThreadCount() = threads;
}

INSTANTIATE_TEST_SUITE_P(
    Featureless, FeaturelessFits,
    testing::Values(
        FeaturelessRow{"single species, annealing, pure noise", 227, "annealing", 0.0f, 0.01f},
        FeaturelessRow{"components, annealing, pure noise", 893, "annealing", 0.0f, 0.01f},
        FeaturelessRow{"single species, simplex, flat", 227, "simplex", 0.5f, 0.0f},
        FeaturelessRow{"components, simplex, flat", 893, "simplex", 0.5f, 0.0f},
        FeaturelessRow{"single species, simplex, one time", 227, "simplex", 0.5f, 0.01f, 20, 600, 1200.0, 0.0},
        FeaturelessRow{"components, simplex, one time", 893, "simplex", 0.5f, 0.01f, 20, 600, 1200.0, 0.0},
        FeaturelessRow{"single species, annealing, two scans hours apart", 227, "annealing", 0.5f, 0.01f, 2, 600, 600.0,
                       10200.0},
        FeaturelessRow{"one species, annealing, 3 points a scan", 1, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"single species, annealing, 3 points a scan", 227, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"components, annealing, 3 points a scan", 893, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"single species, marquardt, pure noise", 227, "marquardt", 0.0f, 0.01f},
        FeaturelessRow{"components, marquardt, pure noise", 893, "marquardt", 0.0f, 0.01f},
        FeaturelessRow{"single species, marquardt, 3 points a scan", 227, "marquardt", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"components, marquardt, 3 points a scan", 893, "marquardt", 0.5f, 0.01f, 20, 3}),
    NameOfRow<FeaturelessRow>);

// A fluorescence signal that grows by 2 %/h while the run goes on: the drift,
// floated with s, comes back from the data.
TEST_F(DiscreteSpeciesTest, FloatedLinearDriftOfTheSignalIsRecovered) {
  LoadExperiment(20, 200);
  ModelHost host;
  FdsSignalParams& fds = CurrentFdsSignalParams();
  fds = FdsSignalParams{};
  fds.useDrift = fds.useLinearDrift = 1;
  fds.linearDrift = 0.02f;
  fittest::SetTwoSpecies(4.0f, 6.0f, 9.0f, 4.0f, 1.0f, 0.6f);
  SimulateModel(&host);
  AddNoiseToModel(49);

  fds.linearDrift = 0.0f;
  fds.fitLinearDrift = 1;
  SetFitOptionProvider(ProvideFluorescenceFitOptions);
  StartSFitByMarquardt(3.8f, 9.3f, 0.8f, 0.5f);
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_NEAR(fds.linearDrift, 0.02f, 0.001f);
  EXPECT_NEAR(gModelParameterVector.P[5], 4.0f, 0.04f);
  EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005f, 0.0003f);
  fds = FdsSignalParams{};
}

TEST(SimulationErrors, MessagesAndFlagsByCode) {
  fittest::ResetFitState();
  fittest::AnalyticHost host;
  LammSettings() = LammSolverSettings{};
  ReportSimulationError(&host, 0);
  ReportSimulationError(&host, 4);
  EXPECT_TRUE(host.boxes.empty());
  ReportSimulationError(&host, 3);
  EXPECT_EQ(LammSettings().singularMatrixError, 1);
  EXPECT_EQ(host.boxes.back(), "ERROR in simulation|singular tridiagonal matrix!");
  ReportSimulationError(&host, 7);
  EXPECT_EQ(LammSettings().nonidealityOutOfRange, 1);
  // A concentration-dependent solve tells each failure once: its code and
  // the flags the code's report raised are one failure.
  for (int code : {2, 3, 7}) {
    LammSettings() = LammSolverSettings{};
    host.boxes.clear();
    ReportConcDependentErrors(&host, code);
    EXPECT_EQ(host.boxes.size(), 1u) << code;
  }
  // During a fit the discretisation message comes once; the flag every time.
  host.boxes.clear();
  gFitEngineState.fitRunning = 1;
  for (int i = 0; i < 3; ++i) {
    LammSettings().discretizationError = 0;
    ReportSimulationError(&host, 2);
    EXPECT_EQ(LammSettings().discretizationError, 1);
  }
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "DISCRETIZATION ERROR|change grid size and readjust max dc/c");
  // Inside a Fit's evaluation it is a failure that rejects the trial, and
  // no box: each message is kept once, with its count, for the fit's end.
  host.boxes.clear();
  gSimulationSwitches.discretizationWarningShown = 0;
  {
    FitSolverBoxScope fit(nullptr);
    platform::ErrorBoxGate& gate = platform::CurrentErrorBoxGate();
    for (int code : {2, 2, 3}) {
      const long before = gate.failures;
      gate.counting = true;
      ++gate.evaluation;
      ReportSimulationError(&host, code);
      gate.counting = false;
      EXPECT_EQ(gate.failures, before + 1) << code;
    }
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    const HeldBoxNote note = HeldSolverBoxNote(5, 3);
    EXPECT_EQ(note.caption, "DISCRETIZATION ERROR");
    EXPECT_EQ(note.text,
              "change grid size and readjust max dc/c (2 times)\n\nsingular tridiagonal matrix!\n\n(3 of the "
              "fit's 5 model evaluations could not be computed; the fit rejected those trial steps)");
  }
  EXPECT_TRUE(HeldSolverBoxNote(5, 3).text.empty());
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  // A trial's parameters the solver refused, beside trials computed, is a
  // step beyond the model's domain: no note. A fit that computed nothing
  // names it.
  {
    FitSolverBoxScope fit(nullptr);
    platform::ErrorBoxGate& gate = platform::CurrentErrorBoxGate();
    gate.counting = true;
    ++gate.evaluation;
    ReportSimulationError(&host, 6);
    gate.counting = false;
    EXPECT_TRUE(HeldSolverBoxNote(5, 1).text.empty());
    EXPECT_EQ(HeldSolverBoxNote(1, 1).caption, "ERROR in simulation");
  }
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  gFitEngineState.fitRunning = 0;
  // A low-speed phase answered No at the first question ends there.
  host.boxes.clear();
  ReportSimulationError(&host, 5);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "ERROR|possible error: initial low-speed phase before full acceleration?");
  EXPECT_EQ(host.lammDialogs, 0);
  host.answers = {true, false};
  ReportSimulationError(&host, 5);
  EXPECT_EQ(host.lammDialogs, 1);
  LammSettings() = LammSolverSettings{};
  fittest::ResetFitState();
}

// The low-speed phase's timing correction is a speedsteps.txt beside the
// scans, which every later load reads. It is written only when a person
// asks for it, and a file already there only when the person says to
// replace it; a run without a person writes nothing and fails with a note.
TEST(SimulationErrors, ALowSpeedPhaseWritesSpeedStepsOnlyWhenAPersonSaysSo) {
  fittest::ResetFitState();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("low_speed_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path steps = dir / "speedsteps.txt";
  auto read = [&steps] {
    std::ifstream in(steps, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Scans at 50000 rpm whose w2t is below the time's: a slower start.
  fittest::LoadScansAtTimes({600, 900}, 50000, {6.1f, 6.2f});
  for (int j = 1; j <= 2; ++j) {
    ScanRecord& r = CurrentScanSet().records[j];
    r.w2t = 0.9 * r.time * std::pow(50000 * 0.10471975511965977, 2);
  }
  CurrentDataPaths().dataFolder = dir.string();
  const std::string kUserFile = "0\t50000\t200\n";
  struct Case {
    const char* name;
    bool userFile;
    std::uint8_t automation, serial;
    std::vector<bool> answers;  // low-speed phase? equilibrated? create? (replace?)
    bool written;
  } cases[] = {
      {"window, no file", false, 0, 0, {true, true, true}, true},
      {"window, the user's file kept", true, 0, 0, {true, true, true, false}, false},
      {"window, the user's file replaced", true, 0, 0, {true, true, true, true}, true},
      {"unattended run, no file", false, 1, 0, {true, true, true, true}, false},
      {"unattended run, the user's file", true, 1, 0, {true, true, true, true}, false},
      {"serial fit, the user's file", true, 0, 1, {true, true, true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(steps);
    if (c.userFile) std::ofstream(steps, std::ios::binary) << kUserFile;
    *CurrentLoadTargets().automationRun = c.automation;
    *CurrentLoadTargets().serialFitRunning = c.serial;
    fittest::AnalyticHost host;
    host.answers = c.answers;
    host.numbers = {3000, 280};
    CurrentSpeedProfile.Clear();
    ReportSimulationError(&host, 5);
    const bool nobody = c.automation || c.serial;
    if (nobody) {
      // Nothing asked: one message, captioned as a failed simulation.
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].rfind("ERROR in simulation|possible error: initial low-speed phase", 0), 0u);
      EXPECT_NE(host.boxes[0].find("no speedsteps.txt is written without a person"), std::string::npos);
    }
    EXPECT_EQ(fs::exists(steps), c.written || c.userFile);
    if (c.written) {
      // Two steps: 3000 rpm from the start, then the scans' speed.
      const std::string text = read();
      EXPECT_EQ(text.rfind("0.000000\t3000.000000\t280.000000\n", 0), 0u) << text;
      EXPECT_NE(text.find("\t50000.000000\t280.000000\n"), std::string::npos) << text;
      EXPECT_TRUE(CurrentSpeedProfile.Active());
    } else {
      EXPECT_EQ(read(), c.userFile ? kUserFile : "");
    }
    const bool asked = std::any_of(host.boxes.begin(), host.boxes.end(), [](const std::string& b) {
      return b.find("already exists - replace it") != std::string::npos;
    });
    EXPECT_EQ(asked, c.userFile && !nobody);
    EXPECT_EQ(host.lammDialogs, c.userFile && !nobody && !c.written ? 1 : 0);
  }
  *CurrentLoadTargets().automationRun = 0;
  *CurrentLoadTargets().serialFitRunning = 0;
  CurrentSpeedProfile.Clear();
  CurrentDataPaths().dataFolder.clear();
  fs::remove_all(dir);
  fittest::ClearScans();
  fittest::ResetFitState();
}

}  // namespace

namespace {

TEST(ModelEvaluationGeneralPath, WithoutCurvesOrGridTheModelsStayZero) {
  fittest::ResetFitState();
  fittest::LoadScans({{6.1f, 6.2f, 6.3f}, {6.1f, 6.2f, 6.3f}}, {{1, 2, 3}, {1, 2, 3}});
  CurrentDataTypeFlags() = DataTypeFlags{};
  CurrentDataTypeFlags().dls = 1;  // not the discrete driver's data
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelParams.included[1] = 1;
  gModelParams.concentrationsLinear = gModelParams.riNoiseFit = 1;
  gFitEngineState.fitTINoise = 1;
  CurrentScanSet().model[1][2] = 5.0f;
  fittest::AnalyticHost host;
  SimulateModel(&host);
  EXPECT_EQ(CurrentScanSet().model[1][2], 0.0f);
  EXPECT_EQ(gModelEvaluated, 1);
  CurrentDataTypeFlags() = DataTypeFlags{};
  fittest::ClearScans();
  fittest::ResetFitState();
}

}  // namespace


namespace {

// Synthetic sets of 1 to 3 species (M and s, loadings algebraic), 12 000
// points, noise 0.005 and 0.01, each fitted from s at 0.5 and 2 times the
// truth with M at 3 times, by the simplex, Marquardt-Levenberg and annealing
// (with its finishing pass): every fit ends within 1 % of the lowest rmsd any
// of them reached on its set, or its end names the limit that stopped it or
// says it stopped away from a minimum; none of these sets, whose data
// determine every quantity, ends with "the data do not determine". Beside
// them, sets drawn from a fixed seed that no one chose (DrawnSets) and a
// set of another seed, fitted the same way; their best is the lowest of
// those fits and of a Marquardt-Levenberg Fit from the truth.
// Featureless sets through 1 to 3 species end by themselves too, finite, at
// the noise (a flat set exact, which every method reaches), each end one of the named ones: "the data
// do not determine" there names what they leave open, and no fit shows
// more than one box of the solvers.
struct TableSpecies {
  float s, M, c;
};
struct TableSet {
  std::string name;
  std::vector<TableSpecies> species;
  float noise;
  unsigned seed;
  std::vector<float> sFactors = {0.5f, 2.0f};
  bool fromTruth = false;  // a Fit from the truth takes part in the best
  int scans = 20, points = 600;  // 20 x 600 radii: some 11 000 points in the fit limits
  // Featureless scans: every value `level` plus the noise (the species are
  // the fit's starts alone); a negative level: the species' own scans.
  float level = -1.0f;
  double first = 1200.0, interval = 600.0;  // the first scan's time and the scans' spacing (s)
  // The species whose loading is held at the truth while the others' are
  // fitted with s and M (a fit of the total and fractions); 0: every
  // loading solved linearly.
  int held = 0;
  // Every fit of the set reaches its best: none ends at a limit either
  // (a second Fit, or the fit's own check of its end, gets there at once).
  bool everyFitReachesTheBest = false;
  // TI and RI noise in the data (a jagged TI profile on a slow wave and RI
  // offsets of up to 0.03 a scan, drawn after the noise) and fitted.
  bool noiseTerms = false;
  // The meniscus (truth 6.0) fitted between 5.95 and 6.04, the fits started
  // at its lower limit, the Fit from the truth at 6.0.
  bool meniscusFitted = false;
  // Runs under every vector kernel, not only the program's own (see
  // EveryKernel below).
  bool everyKernel = false;
  // The ends that name what the data leave open name the same quantities,
  // whichever method ended there.
  bool sameNamesEveryMethod = false;
};

// A drawn set every fit of which reaches the best (a Fit from the truth
// taking part in it): `scans` scans of `points` radii from `first` s,
// `interval` s apart.
TableSet ReachingSet(const char* name, std::vector<TableSpecies> species, float noise, unsigned seed, int scans,
                     int points, double first, double interval, std::vector<float> sFactors = {0.5f, 2.0f}) {
  TableSet set{name, std::move(species), noise, seed, std::move(sFactors)};
  set.scans = scans;
  set.points = points;
  set.first = first;
  set.interval = interval;
  set.fromTruth = true;
  set.everyFitReachesTheBest = true;
  return set;
}

// The fit's entries as they stand, [1..n].
std::vector<float> PackedFitEntries() {
  std::vector<float> v(static_cast<size_t>(ParametersToFitVector(0, nullptr)) + 1, 0.0f);
  PackFitVectorUnclamped(static_cast<int>(v.size()) - 1, v.data());
  return v;
}

// The points inside the fit limits, over which the rmsd is taken.
double FitPointCount() {
  const ScanSet& ss = CurrentScanSet();
  double points = 0;
  for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  return points;
}

// A featureless set of `scans` scans from `first` s, `interval` s apart.
TableSet FeaturelessSet(const char* name, std::vector<TableSpecies> starts, float noise, unsigned seed, float sFactor,
                        float level, int scans = 20, double first = 1200.0, double interval = 600.0) {
  TableSet set{name, std::move(starts), noise, seed, {sFactor}};
  set.level = level;
  set.scans = scans;
  set.first = first;
  set.interval = interval;
  return set;
}

// A small featureless set (one species started at 5 S, 23 kDa) of `scans`
// scans of `points` radii, `interval` s apart; with `sameNames` the ends
// that name what the data leave open name the same, whichever method.
TableSet SmallFeaturelessSet(const char* name, float noise, unsigned seed, float level, int scans, int points,
                             double interval, bool sameNames) {
  TableSet set = FeaturelessSet(name, {{5.0f, 23000.0f, 0.5f}}, noise, seed, 1.0f, level, scans, 1200.0, interval);
  set.points = points;
  set.sameNamesEveryMethod = sameNames;
  return set;
}

// One or two species in turn, s 1-10 S, M 10-300 kDa (evenly in log M),
// loadings 0.3-1, noise 0.005-0.01, 20 scans of a user's size (some 10 500
// points in the fit limits, the last some 25 000).
std::vector<TableSet> DrawnSets(unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<TableSet> sets;
  constexpr int kSets = 6;
  for (int k = 1; k <= kSets; ++k) {
    TableSet set;
    set.name = "drawn " + std::to_string(k);
    const int count = 1 + (k + 1) % 2;
    for (int j = 0; j < count; ++j) {
      const float sValue = 1.0f + 9.0f * unit(engine);
      const float mass = 10000.0f * std::pow(30.0f, unit(engine));
      set.species.push_back({sValue, mass, 0.3f + 0.7f * unit(engine)});
    }
    set.noise = 0.005f + 0.005f * unit(engine);
    set.seed = 100u + static_cast<unsigned>(k);
    set.fromTruth = true;
    set.sFactors = {2.0f, 0.5f};
    set.points = k == kSets ? 1400 : 600;
    sets.push_back(set);
  }
  return sets;
}

// Twenty velocity scans of 600 points, 1200 s apart, set up for discrete
// species at 20 degrees (v-bar x density 0.73).
void LoadDiscreteVelocitySet() {
  LoadExperiment(20, 600, 1200.0, 600.0);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags.LammDiscreteModel = 1;
}

// During a fit the species' s and size stay where the solver's work is
// bounded: |s| up to twice the s that crosses the whole column by the first
// scan, D down to a boundary of half a radial spacing by the last scan (for
// a molar mass, the D it implies at its s). Values inside are taken as they
// are; outside a fit nothing is held; the report names a value that ended
// on a limit.
TEST_F(DiscreteSpeciesTest, SpeciesStayInTheirPhysicalRangesDuringAFit) {
  LoadDiscreteVelocitySet();
  ModelParams& mp = gModelParams;
  const ScanSet& ss = CurrentScanSet();
  const FitEngineState& fs = gFitEngineState;
  const double w2t1 = ss.records[1].w2t, tLast = ss.records[20].time;
  const double dr = (ss.radii[1][ss.lastFitPoint[1]] - ss.radii[1][ss.firstFitPoint[1]]) /
                    (ss.lastFitPoint[1] - ss.firstFitPoint[1]);
  const double sCross = std::log(fs.bottomMax / fs.meniscusMin) / w2t1 * 1e13;
  const double massFactor = 8.31451e7 * 293.15 * 1e-6 / 0.27;  // D (1e-7 cm^2/s) x M / s
  // The molar mass of a particle of frictional ratio ff0 at |s| (S), vbar
  // 0.73 in water at 20 degrees: s (1 - vbar rho) ... = M / (N_A ff0 6 pi
  // eta R0), R0 = (3 M vbar / (4 pi N_A))^(1/3), solved for M.
  auto massAt = [](double s, double ff0) {
    const double nA = 6.02214e23, pi = 3.14159265358979;
    return std::pow(std::fabs(s) * 1e-13 * nA * ff0 * 6.0 * pi * 0.01002 * std::cbrt(3.0 * 0.73 / (4.0 * pi * nA)) / 0.27,
                    1.5);
  };
  for (int mass = 0; mass <= 1; ++mass) {
    fittest::SetTwoSpecies(2.0f, mass ? 20000.0f : 5.0f, 9.0f, mass ? 200000.0f : 2.0f, 1.0f, 0.3f);
    gFitEngineState.molarMassParameters = static_cast<unsigned char>(mass);
    mp.sFit[1] = mp.sFit[2] = mp.massOrDFit[1] = mp.massOrDFit[2] = 1;
    PackModelParameters();
    const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
    ASSERT_TRUE(r.on);
    EXPECT_NEAR(r.sMax, 2.0 * sCross, 1e-4 * sCross);
    EXPECT_GE(r.sMax, 40.0f);  // flotation and sedimentation to 40 S at least
    EXPECT_NEAR(r.dMin, dr * dr / (8.0 * tLast) * 1e7, 1e-3 * r.dMin);
    // A boundary spread over the whole column by the first scan (1200 s):
    // here faster than any solute's 1e-4 cm^2/s.
    const double column = fs.bottomMax - fs.meniscusMin;
    EXPECT_NEAR(r.dMax, column * column / (2.0 * 1200.0) * 1e7, 1e-4 * r.dMax);
    EXPECT_GT(r.dMax, kFastestSoluteD);
    const int n = ParametersToFitVector(0, nullptr);
    ASSERT_EQ(n, 4);  // size 1, size 2, s 1, s 2
    auto unpack = [&](float size1, float size2, float s1, float s2) {
      std::vector<float> v = {0.0f, size1, size2, s1, s2};
      UnpackFitVectorForEvaluation(v.data());
      return v;
    };
    const float dWide = mass ? 1.0f : 1e6f, mLarge = mass ? 1e12f : 1e-9f;
    {
      SpeciesFitRangesScope fit;
      {
        SpeciesFitRangesScope inner;  // a finishing pass keeps the fit's ranges
      }
      // Inside: taken as they are, to -40 and 40 S (f/f0 0.6 and 1.3).
      const float size1 = mass ? static_cast<float>(massAt(40.0, 0.6)) : 5.0f, size2 = mass ? 2e6f : 2.0f;
      std::vector<float> v = unpack(size1, size2, 40.0f, -40.0f);
      EXPECT_EQ(v, (std::vector<float>{0.0f, size1, size2, 40.0f, -40.0f}));
      // Beyond: s at its ends, the size where its D is at an end: the
      // smallest, a particle of frictional ratio 0.2 at that |s|, the
      // largest one of ratio 100.
      v = unpack(dWide, mLarge, 36033.0f, -1e5f);
      EXPECT_EQ(v[3], r.sMax);
      EXPECT_EQ(v[4], -r.sMax);
      EXPECT_EQ(gModelParameterVector.P[5], r.sMax);
      EXPECT_FLOAT_EQ(r.ff0Min[1], 0.2f);
      EXPECT_FLOAT_EQ(r.ff0Min[2], 0.2f);
      EXPECT_FLOAT_EQ(r.ff0Max[1], 100.0f);
      EXPECT_FLOAT_EQ(r.ff0Max[2], 100.0f);
      const double least = massAt(r.sMax, 0.2), most = massAt(r.sMax, 100.0);
      EXPECT_GT(massFactor * r.sMax / most, 4.0 * r.dMin);
      if (mass) {
        EXPECT_NEAR(v[1], least, 1e-4 * least);
        EXPECT_NEAR(v[2], most, 2e-4 * most);
      } else {
        EXPECT_NEAR(v[1], massFactor * r.sMax / least, 1e-4 * v[1]);
        EXPECT_NEAR(v[2], massFactor * r.sMax / most, 2e-4 * v[2]);
      }
      EXPECT_EQ(gModelParameterVector.P[1], v[1]);
      EXPECT_EQ(gModelParameterVector.P[2], v[2]);
      FitInfoLines lines;
      ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
      const std::string& sizes = lines.line[4];
      char atLimit[96];
      std::snprintf(atLimit, sizeof atLimit,
                    mass ? "M = %.3f (at its lower fit limit %.5g) | " : "D*10e7 = %.3f (at its upper fit limit %.5g) | ",
                    static_cast<double>(v[1]), static_cast<double>(v[1]));
      EXPECT_EQ(sizes.find(atLimit), 0u) << sizes << " / " << atLimit;
      std::snprintf(atLimit, sizeof atLimit, mass ? "| %.3f (at its upper fit limit %.5g) | " : "| %.3f (at its lower fit limit %.5g) | ",
                    static_cast<double>(v[2]), static_cast<double>(v[2]));
      EXPECT_NE(sizes.find(atLimit), std::string::npos) << sizes << " / " << atLimit;
      // Sedimenting or floating, from 0.02 S to the end of the range, no
      // size below that of frictional ratio 0.2 at its |s|: a level of a
      // few daltons at 0.02-2 S, or a few hundred daltons at 30-50 S, is
      // no particle. At s 0 no size is too small.
      for (const float sValue : {0.019f, -0.395f, 2.23f, -2.23f, 37.0f, -r.sMax}) {
        SCOPED_TRACE(testing::Message() << "s " << sValue);
        const double atHalf = massAt(sValue, 0.2);
        v = unpack(mass ? 1.0f : 1e6f, mass ? static_cast<float>(massAt(sValue, 0.21)) : 1.0f, sValue, sValue);
        EXPECT_NEAR(mass ? v[1] : massFactor * std::fabs(sValue) / v[1], atHalf, 2e-4 * atHalf);
        EXPECT_TRUE(SpeciesAtItsLeastSize(1));
        EXPECT_NEAR(mass ? v[2] : massFactor * std::fabs(sValue) / v[2], mass ? massAt(sValue, 0.21) : massFactor * std::fabs(sValue), 2e-4 * atHalf);
        EXPECT_FALSE(SpeciesAtItsLeastSize(2));
      }
      // Nor any size beyond that of frictional ratio 100 (at 150 its D
      // steepened the boundaries past the grid, each evaluation 20-70 times
      // slower); one of 95 is taken as it is.
      // Slower than a boundary that moves a radial spacing by the last
      // scan a species is a level whatever its size: none is held there.
      EXPECT_NEAR(r.sStill, std::log1p(dr / fs.meniscusMin) / ss.records[20].w2t * 1e13, 1e-4 * r.sStill);
      for (const float sValue : {0.019f, -0.395f, 2.23f, -2.23f, 37.0f, -r.sMax, 0.9f * r.sStill, -0.9f * r.sStill}) {
        SCOPED_TRACE(testing::Message() << "s " << sValue << " at the largest ratio");
        auto size = [&](double ff0) {
          const double m = massAt(sValue, ff0);
          return static_cast<float>(mass ? m : massFactor * std::fabs(sValue) / m);
        };
        v = unpack(size(150.0), size(95.0), sValue, sValue);
        const double most = massAt(sValue, 100.0);
        if (std::fabs(sValue) >= r.sStill)
          EXPECT_NEAR(mass ? v[1] : massFactor * std::fabs(sValue) / v[1], most, 2e-4 * most);
        else
          EXPECT_EQ(v[1], size(150.0));
        EXPECT_EQ(v[2], size(95.0));
      }
      v = unpack(mass ? 1.0f : 1e6f, 2.0f, 0.0f, 9.0f);
      EXPECT_EQ(v[1], mass ? 1.0f : r.dMax);
      EXPECT_NE(lines.line[5].find("(at its upper fit limit"), std::string::npos) << lines.line[5];
      EXPECT_NE(lines.line[5].find("(at its lower fit limit"), std::string::npos) << lines.line[5];
      // A molar mass of 0 is no species: it stays for the target to reject
      // the trial, which shortens the step. In the annealing schedule the
      // trial is not solved, and the loadings the next solve starts from
      // stay as they were; elsewhere it is solved and still rejected.
      if (mass) {
        EXPECT_EQ(unpack(0.0f, -5.0f, 2.0f, 9.0f)[1], 0.0f);
        EXPECT_EQ(gModelParameterVector.P[2], 0.0f);
        ModelHost host;
        const float c1 = gModelParameterVector.P[9], c2 = gModelParameterVector.P[10];
        {
          UnsolvedMasslessTrialsScope annealing;
          for (float size : {0.0f, -5.0f}) {
            std::vector<float> v = {0.0f, 20000.0f, size, 2.0f, 9.0f};
            EXPECT_EQ(SimplexSim(v.data(), &host), kRejectedTrial) << size;
            EXPECT_EQ(host.evaluations, 0) << size;
            EXPECT_EQ(gModelParameterVector.P[9], c1) << size;
            EXPECT_EQ(gModelParameterVector.P[10], c2) << size;
          }
          std::vector<float> v = {0.0f, 20000.0f, 200000.0f, 2.0f, 9.0f};
          EXPECT_LT(SimplexSim(v.data(), &host), kRejectedTrial);
          EXPECT_EQ(host.evaluations, 1);
        }
        std::vector<float> v = {0.0f, 20000.0f, 0.0f, 2.0f, 9.0f};
        EXPECT_EQ(SimplexSim(v.data(), &host), kRejectedTrial);
        EXPECT_EQ(host.evaluations, 2);
        // Species 2 floated to the end of its range before the first scan:
        // with its D at the floor it has left the fit range, and in the
        // annealing schedule it is not solved; just past crossing the cell,
        // with its D at the ceiling its s allows (a particle of frictional
        // ratio 0.2), the schedule solves its layer at the meniscus on the
        // static grid.
        // Having crossed the cell, it is solved on the static grid outside
        // the schedule too.
        // Near s = 0 its D at the floor, that of frictional ratio 100
        // (9e-9 cm^2/s at 0.05 S), spreads both ends into the fit range: it
        // is solved on the static grid (a plateau in closed form where a
        // species starts beyond that ratio, below).
        // Either way the rmsd is the solved one's.
        enum class Taken { Gone, Layer, Plateau, Solved };
        struct Far {
          float size, s;
          Taken taken;
        };
        for (const Far f : {Far{1e12f, -1e5f, Taken::Gone}, Far{1.0f, -0.51f * r.sMax, Taken::Layer},
                            Far{1e12f, 0.05f, Taken::Solved}, Far{1e12f, -0.05f, Taken::Solved}}) {
          SCOPED_TRACE(testing::Message() << "size " << f.size << " s " << f.s);
          std::vector<float> far = {0.0f, 20000.0f, f.size, 2.0f, f.s};
          const float solved = SimplexSim(far.data(), &host);
          const unsigned char staticGrid = gSimulationSwitches.staticGridSolverRan;
          const long unsolved = UnsolvedEmptySpeciesCount(), plateau = PlateauSpeciesCount();
          float annealed = 0;
          {
            OutlyingSpeciesScope annealing;
            far = {0.0f, 20000.0f, f.size, 2.0f, f.s};
            annealed = SimplexSim(far.data(), &host);
          }
          EXPECT_EQ(UnsolvedEmptySpeciesCount() - unsolved, f.taken == Taken::Gone ? 1 : 0);
          EXPECT_EQ(PlateauSpeciesCount() - plateau, f.taken == Taken::Plateau ? 1 : 0);
          if (f.taken != Taken::Plateau) {
            EXPECT_EQ(staticGrid, 1);
          }
          if (f.taken == Taken::Layer) {
            EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
          }
          EXPECT_NEAR(annealed, solved, (f.taken == Taken::Layer ? 1e-5f : 1e-6f) * solved);
        }
      }
      // A species solved again with the settings of a solve before (the
      // other species moved, or the point asked again) is taken from the
      // fit's memory: the model is the one solving gives, bit for bit,
      // whatever was solved in between, and no longer once the fit ends.
      // The species' curves on the common grid (here for the TI noise).
      {
        gFitEngineState.fitTINoise = 1;
        ModelHost host;
        const std::vector<float> a = {0.0f, mass ? 20000.0f : 5.0f, mass ? 200000.0f : 2.0f, 2.0f, 9.0f};
        std::vector<float> b = a;
        b[3] = 3.0f;
        auto evaluate = [&](std::vector<float> v) {
          const float rmsd = SimplexSim(v.data(), &host);
          std::vector<float> model;
          for (int j = 1; j <= ss.count; ++j) model.insert(model.end(), ss.model[j] + 1, ss.model[j] + 1 + ss.points[j]);
          return std::make_pair(rmsd, model);
        };
        const auto solvedA = evaluate(a), solvedB = evaluate(b);
        const long before = MemoisedSpeciesCount();
        {
          SpeciesSolveMemoScope fit;
          EXPECT_EQ(evaluate(a), solvedA);
          EXPECT_EQ(MemoisedSpeciesCount() - before, 0);
          EXPECT_EQ(evaluate(b), solvedB);  // species 2 as in a
          EXPECT_EQ(MemoisedSpeciesCount() - before, 1);
          EXPECT_EQ(evaluate(a), solvedA);
          EXPECT_EQ(evaluate(b), solvedB);
          EXPECT_EQ(MemoisedSpeciesCount() - before, 5);
          // What the schedule solves otherwise (species 1 by the end
          // layers' rules too) is not the solve it remembers.
          if (mass) {
            std::vector<float> layer = a;
            layer[2] = 1.0f;
            layer[4] = -1e5f;
            evaluate(layer);
            EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
            EXPECT_EQ(MemoisedSpeciesCount() - before, 6);
            OutlyingSpeciesScope annealing;
            evaluate(layer);
            EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
            EXPECT_EQ(MemoisedSpeciesCount() - before, 6);
          }
        }
        const long during = MemoisedSpeciesCount() - before;
        EXPECT_EQ(evaluate(a), solvedA);
        EXPECT_EQ(MemoisedSpeciesCount() - before, during);
        EXPECT_EQ(host.evaluations, mass ? 9 : 7);
        // With the loadings solved as linear amplitudes, each species is
        // solved at the loading the evaluation before left: species 1, not
        // moved from b to a, is taken from memory in proportion to its
        // loading, the model the solved one's within rounding. (The data:
        // a's model.)
        evaluate(a);
        std::vector<std::vector<float>> data;
        for (int j = 1; j <= ss.count; ++j) {
          data.emplace_back(ss.signals[j], ss.signals[j] + ss.points[j] + 1);
          std::copy_n(ss.model[j] + 1, ss.points[j], ss.signals[j] + 1);
        }
        mp.concentrationsLinear = 1;
        evaluate(b);
        const auto linearA = evaluate(a);
        {
          SpeciesSolveMemoScope fit;
          evaluate(b);
          const long atB = MemoisedSpeciesCount();
          const auto takenA = evaluate(a);
          EXPECT_EQ(MemoisedSpeciesCount() - atB, 1);
          ASSERT_EQ(takenA.second.size(), linearA.second.size());
          float largest = 0, worst = 0;
          for (size_t i = 0; i < linearA.second.size(); ++i) {
            largest = std::max(largest, std::fabs(linearA.second[i]));
            worst = std::max(worst, std::fabs(takenA.second[i] - linearA.second[i]));
          }
          EXPECT_LE(worst, 1e-6f * largest);
          EXPECT_NEAR(takenA.first, linearA.first, 1e-6f * largest);
        }
        mp.concentrationsLinear = 0;
        for (int j = 1; j <= ss.count; ++j) std::copy(data[j - 1].begin(), data[j - 1].end(), ss.signals[j]);
        gFitEngineState.fitTINoise = 0;
      }
    }
    // Outside a fit nothing is held.
    EXPECT_EQ(unpack(5.0f, 5.0f, 500.0f, 2.0f)[3], 500.0f);
    // A start outside the ranges widens them: a fit never moves a value the user set.
    mp.s[2] = 300.0f;
    PackModelParameters();
    EXPECT_EQ(SpeciesFitRangesForCurrentFit().sMax, 300.0f);
    // So does a species smaller than frictional ratio 0.2 at its s, or
    // larger than ratio 100: it starts, and stays, where the user put it,
    // at its own ratio.
    struct Start {
      float s;
      double ratio;
    };
    for (const Start start : {Start{9.0f, 0.15}, Start{-3.0f, 0.15}, Start{9.0f, 400.0}, Start{-3.0f, 400.0}}) {
      const float sValue = start.s;
      SCOPED_TRACE(testing::Message() << "s " << sValue << " ratio " << start.ratio);
      const bool small = start.ratio < 1.0;
      auto size = [&](double ff0) {
        const double m = massAt(sValue, ff0);
        return static_cast<float>(mass ? m : massFactor * std::fabs(sValue) / m);
      };
      mp.s[2] = sValue;
      mp.massOrD[2] = size(start.ratio);
      PackModelParameters();
      const SpeciesFitRanges widened = SpeciesFitRangesForCurrentFit();
      EXPECT_NEAR(widened.ff0Min[2], small ? 0.98 * start.ratio : 0.2, 1e-4);
      EXPECT_NEAR(widened.ff0Max[2], small ? 100.0 : 1.02 * start.ratio, 1e-4 * start.ratio);
      EXPECT_EQ(widened.ff0Min[1], 0.2f);
      EXPECT_EQ(widened.ff0Max[1], 100.0f);
      SpeciesFitRangesScope fit;
      EXPECT_EQ(unpack(mp.massOrD[1], mp.massOrD[2], mp.s[1], sValue)[2], mp.massOrD[2]);
      EXPECT_FALSE(SpeciesAtItsLeastSize(2));
      // Beyond that ratio it is held there.
      const double held = mass ? massAt(sValue, small ? 0.98 * 0.15 : 1.02 * 400.0) : size(small ? 0.98 * 0.15 : 1.02 * 400.0);
      const float beyond = (mass == small ? 0.5f : 2.0f) * mp.massOrD[2];
      EXPECT_NEAR(unpack(mp.massOrD[1], beyond, mp.s[1], sValue)[2], held, 2e-4 * held);
      EXPECT_EQ(SpeciesAtItsLeastSize(2), small);
    }
    // Near s = 0, started far beyond ratio 100 (a molar mass of 1e12 at
    // 0.05 S), a species' D is so small that neither end of the cell
    // reaches the fit range, and the annealing schedule writes its plateau
    // in closed form: the rmsd is the solved one's.
    if (mass) {
      ModelHost host;
      for (const float sValue : {0.05f, -0.05f}) {
        SCOPED_TRACE(testing::Message() << "plateau at s " << sValue);
        mp.s[2] = sValue;
        mp.massOrD[2] = 1e12f;
        PackModelParameters();
        SpeciesFitRangesScope fit;
        std::vector<float> far = {0.0f, 20000.0f, 1e12f, 2.0f, sValue};
        const float solved = SimplexSim(far.data(), &host);
        const long plateau = PlateauSpeciesCount();
        float annealed = 0;
        {
          OutlyingSpeciesScope annealing;
          far = {0.0f, 20000.0f, 1e12f, 2.0f, sValue};
          annealed = SimplexSim(far.data(), &host);
        }
        EXPECT_EQ(PlateauSpeciesCount() - plateau, 1);
        EXPECT_NEAR(annealed, solved, 1e-6f * solved);
      }
    }
  }
  // Light scattering and equilibrium data have no such ranges.
  CurrentDataTypeFlags().dls = 1;
  EXPECT_FALSE(SpeciesFitRangesForCurrentFit().on);
  CurrentDataTypeFlags().dls = 0;
  CurrentScanSet().equilibriumMode = 1;
  EXPECT_FALSE(SpeciesFitRangesForCurrentFit().on);
  CurrentScanSet().equilibriumMode = 0;
}

// A species faster than the fastest D of the range (here 3e-3 cm^2/s, three
// times the D that spreads over the whole column by the first scan), at
// equilibrium before the first scan, so that the data see only s/D: fitted
// from a D of 1e-5 cm^2/s (or the molar mass of that D) by the simplex and
// by Marquardt-Levenberg, each ends at the noise, reached, with one s/D (the
// truth's within its noise) and D within its range (a D held at its upper
// limit named so in the report): the range cuts no fit of such a species.
TEST_F(DiscreteSpeciesTest, ASpeciesFasterThanItsRangeEndsWithinIt) {
  LoadDiscreteVelocitySet();
  ModelHost host;
  ModelParams& mp = gModelParams;
  fittest::SetOneSpecies(3.0f, 30000.0f, 1.0f);
  SimulateModel(&host);
  AddNoiseToModel(7);
  const float atTruth = CalcRmsd();
  const double massFactor = 8.31451e7 * 293.15 * 1e-6 / 0.27;
  double ratio = 0;
  for (int mass = 0; mass <= 1; ++mass)
    for (int method = 0; method < 2; ++method) {
      SCOPED_TRACE(std::string(mass ? "M" : "D") + (method ? " marquardt" : " simplex"));
      fittest::SetOneSpecies(3.0f, 1000.0f, 1.0f);
      gFitEngineState.molarMassParameters = static_cast<unsigned char>(mass);
      if (mass) mp.massOrD[1] = static_cast<float>(massFactor * 3.0 / 1000.0);
      mp.concentrationsLinear = 1;
      mp.sFit[1] = mp.massOrDFit[1] = 1;
      PackModelParameters();
      const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
      ASSERT_TRUE(r.on);
      ASSERT_LT(r.dMax, 30000.0f);
      gFitEngineState.useSimplex = method == 0;
      gFitEngineState.useMarquardt = method == 1;
      host.boxes.clear();
      EXPECT_EQ(FitCurrentModel(&host), 1);
      EXPECT_LE(CalcRmsd(), atTruth * 1.001f);
      const float* P = gModelParameterVector.P;
      const double D = SpeciesDiffusion(P[5], P[1]) * 1e7;
      EXPECT_LE(D, r.dMax * (1.0 + 1e-5));
      EXPECT_NEAR(P[5] / D, 1e-4, 0.15e-4) << P[5] << " " << D;
      if (ratio == 0) ratio = P[5] / D;
      EXPECT_NEAR(P[5] / D, ratio, 0.02 * ratio) << P[5] << " " << D;
      EXPECT_TRUE(LastFitEnd().kind == FitEndKind::Reached || LastFitEnd().kind == FitEndKind::Undetermined)
          << LastFitEnd().text;
      EXPECT_LE(host.boxes.size() - (LastFitEnd().kind == FitEndKind::Undetermined), 1u);
      FitInfoLines lines;
      ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
      float low = 0, high = 0;
      ASSERT_TRUE(SpeciesFitLimits(1, P[5], &low, &high));
      const bool atLimit = P[1] == (mass ? low : high);
      EXPECT_EQ(lines.line[4].find(mass ? "(at its lower fit limit" : "(at its upper fit limit 9375)") != std::string::npos,
                atLimit)
          << lines.line[4];
    }
}

// One species of 4 S fitted as three by Marquardt-Levenberg: the third,
// with no loading the data want, floated to -1331 S without its range, each
// evaluation slower than the last (the fit took 85 s). Held at its range,
// it ends at the noise in a fifth of that and names how it ended.
TEST_F(DiscreteSpeciesTest, ASpeciesTheDataDoNotNeedStaysInItsRangeByMarquardt) {
  LoadDiscreteVelocitySet();
  ModelHost host;
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 1;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  mp.included[1] = 1;
  mp.s[1] = 4;
  mp.massOrD[1] = 57900;
  mp.concentration[1] = 1;
  PackModelParameters();
  SimulateModel(&host);
  AddNoiseToModel(7);
  const float atTruth = CalcRmsd();
  const float s[3] = {3, 9, 20}, M[3] = {150000, 300000, 20000}, c[3] = {0.6f, 0.3f, 0.1f};
  for (int k = 1; k <= 3; ++k) {
    mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = 1;
    mp.s[k] = s[k - 1];
    mp.massOrD[k] = M[k - 1];
    mp.concentration[k] = c[k - 1];
  }
  mp.concentrationsLinear = 1;
  PackModelParameters();
  const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
  ASSERT_TRUE(r.on);
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  EXPECT_EQ(FitCurrentModel(&host), 1);
  const float rmsd = CalcRmsd();
  EXPECT_LE(rmsd, atTruth);
  float* P = gModelParameterVector.P;
  for (int k = 5; k <= 7; ++k) EXPECT_LE(std::fabs(P[k]), r.sMax) << k;
  EXPECT_NEAR(P[5], 4.0f, 0.02f);
  // Every trial from its end was rejected (once "the fit stopped away from
  // a minimum", at the noise): the species without loading are what the
  // data do not determine. An end that says so names only theirs, and
  // moving each one named by a tenth changes chi-square by less than a unit
  // or two of the noise.
  const FitEndRecord end = LastFitEnd();
  EXPECT_NE(end.kind, FitEndKind::NotReached) << end.text;
  if (end.kind == FitEndKind::Undetermined) {
    const std::string names = end.text.substr(0, end.text.find(':'));
    EXPECT_EQ(names.find("M1"), std::string::npos) << end.text;
    EXPECT_EQ(names.find("s1"), std::string::npos) << end.text;
    const ScanSet& ss = CurrentScanSet();
    double points = 0;
    for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
    for (int k = 2; k <= 3; ++k)
      for (int sValue = 0; sValue <= 1; ++sValue) {
        const std::string name = (sValue ? "s" : "M") + std::to_string(k);
        if (names.find(name) == std::string::npos) continue;
        float& value = sValue ? mp.s[k] : mp.massOrD[k];
        const float kept = P[sValue ? 4 + k : k];
        value = P[sValue ? 4 + k : k] = 1.1f * kept;
        SimulateModel(&host);
        const double moved = CalcRmsd();
        EXPECT_LT(points * (moved * moved - rmsd * rmsd) / (rmsd * rmsd), 2.0) << name;
        value = P[sValue ? 4 + k : k] = kept;
      }
  }
}


class FitEndTable : public DiscreteSpeciesTest, public testing::WithParamInterface<TableSet> {};

TEST_P(FitEndTable, EveryFitEndsNearTheBestOrNamesItsLimit) {
  const TableSet& set = GetParam();
  if (!fitoutcomes::RowRunsUnderThisKernel(set.everyKernel))
    GTEST_SKIP() << "a row of the program's own vector kernel only";
  LoadExperiment(set.scans, set.points, set.first, set.interval);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags.LammDiscreteModel = 1;
  const bool featureless = set.level >= 0.0f;
  ModelHost host;
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 1;
  auto place = [&](float sFactor, float mFactor) {
    for (int k = 1; k <= 4; ++k) mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = 0;
    for (size_t k = 1; k <= set.species.size(); ++k) {
      mp.included[k] = 1;
      mp.s[k] = sFactor * set.species[k - 1].s;
      mp.massOrD[k] = mFactor * set.species[k - 1].M;
      mp.concentration[k] = set.species[k - 1].c;
    }
    PackModelParameters();
  };
  place(1.0f, 1.0f);
  mp.concentrationsLinear = 0;
  PackModelParameters();
  SimulateModel(&host);
  for (const TableSpecies& sp : set.species) std::printf("%s: %.3f S, %.0f Da, %.2f\n", set.name.c_str(), sp.s, sp.M, sp.c);
  {
    ScanSet& ss = CurrentScanSet();
    std::mt19937 engine(set.seed);
    std::normal_distribution<float> noise(0.0f, set.noise);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        ss.signals[j][p] = (featureless ? set.level : ss.model[j][p]) + (set.noise > 0.0f ? noise(engine) : 0.0f);
    if (set.noiseTerms) {
      std::uniform_real_distribution<float> u(-1.0f, 1.0f);
      std::normal_distribution<float> g(0.0f, 1.0f);
      const float phase = 3.0f * u(engine), amplitude = 0.02f + 0.02f * u(engine);
      std::vector<float> ti(static_cast<size_t>(ss.points[1]) + 1);
      for (int p = 1; p <= ss.points[1]; ++p) ti[p] = amplitude * std::sin(phase + 0.02f * p) + 0.02f * g(engine);
      for (int j = 1; j <= ss.count; ++j) {
        const float ri = 0.03f * u(engine);
        for (int p = 1; p <= ss.points[j] && p <= ss.points[1]; ++p) ss.signals[j][p] += ti[p] + ri;
      }
      gFitEngineState.fitTINoise = 1;
      mp.riNoiseFit = 1;
    }
  }
  using fitoutcomes::Outcome;
  std::vector<Outcome> outcomes;
  // The lowest rmsd found on the set, by the fits judged and by the others.
  float best = 1e30f;
  auto fitFrom = [&](float sFactor) {
    place(sFactor, 3.0f);
    mp.concentrationsLinear = set.held ? 0 : 1;
    for (int k = 1; k <= 4; ++k) mp.concentrationFit[k] = 0;
    for (size_t k = 1; k <= set.species.size(); ++k) {
      mp.sFit[k] = mp.massOrDFit[k] = 1;
      mp.concentrationFit[k] = set.held && static_cast<int>(k) != set.held;
    }
    if (set.meniscusFitted) {
      mp.meniscusFit = 1;
      gFitEngineState.meniscusMin = 5.95f;
      gFitEngineState.meniscusMax = 6.04f;
      mp.meniscus = sFactor == 1.0f ? 6.0f : 5.95f;
    }
    PackModelParameters();
  };
  for (float sf : set.sFactors)
    for (int method = 0; method < 3; ++method) {
      fitFrom(sf);
      FitEngineState& fs = gFitEngineState;
      fs.useSimplex = method == 0;
      fs.useMarquardt = method == 1;
      fs.useAnnealing = method == 2;
      fs.annealFinalMarquardt = 1;
      fs.annealFinalSimplex = 0;
      fs.annealSteps = 3;
      fs.annealIterations = 60;
      fs.annealTemperature = fs.annealStartTemperature = 0.5f;
      SeedGaussRandom(set.seed + method);
      host.boxes.clear();
      host.evaluations = 0;
      const std::vector<float> start = PackedFitEntries();
      EXPECT_EQ(FitCurrentModel(&host), 1);
      const char* names[] = {"simplex", "marquardt", "annealing"};
      Outcome o{std::string(names[method]) + " from " + std::to_string(sf) + " s", CalcRmsd(), LastFitEnd().kind,
                LastFitEnd().text};
      std::printf("%s %s: rmsd %.6f, %d evaluations, %s\n", set.name.c_str(), o.what.c_str(), o.rmsd,
                  host.evaluations, o.text.c_str());
      EXPECT_TRUE(std::isfinite(o.rmsd)) << o.what;
      EXPECT_NE(o.end, FitEndKind::None) << o.what;
      // A held loading is the user's: the fit and its end check leave it.
      if (set.held) {
        EXPECT_EQ(mp.concentration[set.held], set.species[set.held - 1].c) << o.what;
        EXPECT_EQ(gModelParameterVector.P[8 + set.held], set.species[set.held - 1].c) << o.what;
      }
      // Over featureless scans the data may leave a quantity undetermined;
      // the end then names it.
      if (featureless && o.end == FitEndKind::Undetermined) {
        EXPECT_EQ(o.text.find("the data do not determine "), 0u) << o.what << ": " << o.text;
        const bool several = o.text.find(" and ") < o.text.find(':');
        EXPECT_NE(o.text.find(several ? ": moving any of them changes" : ": moving it changes"), std::string::npos)
            << o.what << ": " << o.text;
      } else
        EXPECT_NE(o.end, FitEndKind::Undetermined) << o.what << ": " << o.text;
      // An exact fit is a result, by every method.
      if (featureless && set.noise == 0.0f) {
        EXPECT_EQ(o.end, FitEndKind::Reached) << o.what << ": " << o.text;
      }
      // A species the linear solve left without a loading has no say in the
      // misfit: Marquardt-Levenberg, whose curvature sees nothing of its s
      // and size, and the simplex, whose restarts leave them out of their
      // test, name them rather than calling where they were left a minimum.
      if (featureless && set.noise > 0.0f && o.end == FitEndKind::Reached) {
        for (size_t k = 1; k <= set.species.size(); ++k) EXPECT_NE(mp.scaleFactor[k], 0.0f) << o.what << ": species " << k;
      }
      // Two species over featureless noise: Marquardt-Levenberg's curvature
      // sees what its end leaves open, and says so, also where every trial
      // from there was rejected (once "stopped away from a minimum").
      if (featureless && set.noise > 0.0f && set.species.size() > 1 && method == 1) {
        EXPECT_TRUE(o.end == FitEndKind::Undetermined || o.end == FitEndKind::Reached) << o.what << ": " << o.text;
      }
      // What an end names as not determined by the data is not: moving it by
      // a tenth changes chi-square by less than a unit or two of the noise.
      if (o.end == FitEndKind::Undetermined) {
        const std::string names = o.text.substr(0, o.text.find(':'));
        const ScanSet& ss = CurrentScanSet();
        double points = 0;
        for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
        float* P = gModelParameterVector.P;
        for (size_t k = 1; k <= set.species.size(); ++k)
          for (int sValue = 0; sValue <= 1; ++sValue) {
            const std::string name = (sValue ? "s" : "M") + std::to_string(k);
            if (names.find(name) == std::string::npos) continue;
            float& value = sValue ? mp.s[k] : mp.massOrD[k];
            const size_t at = sValue ? 4 + k : k;
            const float kept = P[at];
            value = P[at] = 1.1f * kept;
            SimulateModel(&host);
            const double moved = CalcRmsd();
            EXPECT_LT(points * (moved * moved - o.rmsd * o.rmsd) / (o.rmsd * o.rmsd), 2.0) << o.what << ": " << name;
            value = P[at] = kept;
          }
        SimulateModel(&host);
      }
      // Featureless scans: whatever basin a method ends in, what its end
      // names follows the one rule, judged here in units of the noise put
      // in (an exact fit's by the fit's own rounding of the signals).
      if (featureless) {
        const ModelParams params = mp;
        const ModelParameterVector vector = gModelParameterVector;
        const std::vector<float> end = PackedFitEntries();
        std::vector<std::string> entry(end.size());
        for (size_t k = 1; k < end.size(); ++k) entry[k] = FitVectorEntryName(static_cast<int>(k));
        const double sigma = set.noise > 0.0f ? set.noise : std::max<double>(o.rmsd, RmsdResolution());
        const size_t boxes = host.boxes.size();
        fitoutcomes::ExpectEndNamesFollowTheTenthRule([&](float* v) { return SimplexSim(v, &host); }, end, start,
                                                      entry, o.rmsd, FitPointCount(), sigma,
                                                      o.rmsd <= RmsdResolution(), o);
        host.boxes.resize(boxes);
        mp = params;
        gModelParameterVector = vector;
        SimulateModel(&host);
      }
      // No fit leaves a value that is not finite in the model's entries.
      for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(gModelParameterVector.P[k])) << o.what << ": P" << k;
      for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(std::isfinite(mp.s[k]) && std::isfinite(mp.massOrD[k]) && std::isfinite(mp.concentration[k]))
            << o.what << ": species " << k;
      // The solvers' boxes once at most, beside the note of the fit's end.
      size_t notes = 0;
      for (const std::string& b : host.boxes) notes += b == "|" + o.text;
      EXPECT_LE(host.boxes.size() - notes, 1u) << o.what << ": " << testing::PrintToString(host.boxes);
      EXPECT_LE(notes, 1u) << o.what;
      outcomes.push_back(o);
      best = std::min(best, o.rmsd);
    }
  if (set.sameNamesEveryMethod) {
    const Outcome* first = nullptr;
    for (const Outcome& o : outcomes) {
      if (o.end != FitEndKind::Undetermined) continue;
      if (!first) first = &o;
      EXPECT_EQ(o.text.substr(0, o.text.find(':')), first->text.substr(0, first->text.find(':')))
          << o.what << " and " << first->what;
    }
  }
  if (set.fromTruth) {
    fitFrom(1.0f);
    for (size_t k = 1; k <= set.species.size(); ++k) mp.massOrD[k] = set.species[k - 1].M;
    PackModelParameters();
    gFitEngineState.useSimplex = gFitEngineState.useAnnealing = 0;
    gFitEngineState.useMarquardt = 1;
    FitCurrentModel(&host);
    best = std::min(best, CalcRmsd());
  }
  // A flat or exact set's fits end exact to within the solver's own
  // rounding.
  fitoutcomes::ExpectNearTheBestOrANamedEnd(outcomes, set.noise == 0.0f ? std::max(1e-5f, 1.01f * best) : 1.01f * best);
  if (set.everyFitReachesTheBest)
    for (const Outcome& o : outcomes) {
      EXPECT_EQ(o.end, FitEndKind::Reached) << o.what << ": " << o.text;
      EXPECT_LE(o.rmsd, 1.01f * best) << o.what << ": " << o.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FitEndTable,
    testing::ValuesIn([] {
      std::vector<TableSet> sets = {
          TableSet{"one species", {{4.0f, 57900.0f, 1.0f}}, 0.005f, 11},
          TableSet{"two species", {{3.0f, 35000.0f, 0.5f}, {8.0f, 180000.0f, 0.5f}}, 0.01f, 12},
          TableSet{"three species",
                   {{2.5f, 25000.0f, 0.4f}, {5.0f, 70000.0f, 0.4f}, {9.0f, 200000.0f, 0.3f}},
                   0.007f,
                   13},
          // Two species from poor starts at another seed and noise: the
          // simplex's restarts reach the noise from both.
          TableSet{"two species, noise 0.007", {{4.0f, 57900.0f, 0.5f}, {11.0f, 300000.0f, 0.5f}}, 0.007f, 22},
          // Featureless scans, fitted from the starts of species: every
          // value 0.5, pure noise (two species and one), 0.5 with noise, two scans 5 minutes and
          // 3 hours apart.
          FeaturelessSet("flat", {{5.0f, 23000.0f, 0.5f}}, 0.0f, 14, 1.0f, 0.5f),
          FeaturelessSet("pure noise", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f, 15, 1.0f, 0.0f),
          FeaturelessSet("one species, pure noise", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 19, 1.0f, 0.0f),
          // One species over noise about 0.5, no noise terms: the simplex
          // and Marquardt-Levenberg end at a level of 70-90 Da at s 0, where
          // 7 kDa more (a tenth of M1's start) change chi-square by 0.5-0.7,
          // and name M1; annealing ends where they change it by one unit
          // (it named s1 too, which a tenth moved by 250 000 units).
          FeaturelessSet("one species, noise about 0.5", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 23, 1.0f, 0.5f),
          FeaturelessSet("half with noise", {{5.0f, 8000.0f, 0.4f}, {10.0f, 23000.0f, 0.4f}, {18.0f, 67000.0f, 0.3f}},
                         0.01f, 16, 0.5f, 0.5f),
          FeaturelessSet("two scans minutes apart", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f, 17, 1.0f,
                         0.5f, 2, 600.0, 300.0),
          FeaturelessSet("two scans hours apart", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 18, 1.0f, 0.5f, 2, 600.0, 10200.0),
          FeaturelessSet("two species, two scans hours apart", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f,
                         20, 1.0f, 0.5f, 2, 600.0, 10200.0),
          // Small featureless sets: 4 scans of 80 radii flat about 0.5 and
          // pure noise, two scans hours apart, four scans at one time, and
          // 3 points a scan (one of them in the fit limits). On the first
          // three the methods end at different points, where s1 is open at
          // some and not at others (a step of a tenth of its start, 0.5 S,
          // changes chi-square by about a unit there).
          SmallFeaturelessSet("small, flat about 0.5", 0.01f, 31, 0.5f, 4, 80, 600.0, false),
          SmallFeaturelessSet("small, pure noise", 0.01f, 32, 0.0f, 4, 80, 600.0, false),
          SmallFeaturelessSet("small, two scans hours apart", 0.01f, 34, 0.5f, 2, 80, 10800.0, false),
          SmallFeaturelessSet("small, one time", 0.01f, 35, 0.5f, 4, 80, 0.0, true),
          SmallFeaturelessSet("small, 3 points a scan", 0.01f, 36, 0.5f, 4, 3, 600.0, true)};
      for (const TableSet& drawn : DrawnSets(20261209)) sets.push_back(drawn);
      // Two species that end displaced together from 2 x s by
      // Levenberg-Marquardt: one between the two boundaries, taking up
      // both, the other on its own beyond them, where moving either alone
      // gets nowhere.
      TableSet together = DrawnSets(9)[1];
      together.name = "drawn 2 of seed 9";
      sets.push_back(together);
      // Three species with the total held at the truth and the shares
      // fitted with s and M: from 2 x s the simplex called a point at 2.2
      // times the lowest rmsd its minimum.
      // Three species of 32 000 points whose slowest, from 2 x s by
      // Marquardt-Levenberg and by annealing, became a flat level of some
      // 30 Da, the next one sitting slower and smaller to make up for it:
      // "the data do not determine s3" 1.3 % above the minimum.
      TableSet flatSlowest{"three species, the slowest flattened",
                           {{1.22165465f, 10733.4346f, 0.265473008f},
                            {2.95767593f, 34613.3672f, 0.444054276f},
                            {9.58296204f, 231337.094f, 0.376257509f}},
                           0.0090338029f,
                           553379347u};
      flatSlowest.fromTruth = true;
      flatSlowest.sFactors = {2.0f};
      flatSlowest.scans = 25;
      flatSlowest.points = 1429;
      flatSlowest.first = 1184.0;
      flatSlowest.interval = 377.0;
      sets.push_back(flatSlowest);
      TableSet heldTotal = sets[2];
      heldTotal.name = "three species, the total held";
      heldTotal.held = 1;
      sets.push_back(heldTotal);
      // Two species, the second one's share held at the truth: from 2 x s
      // the simplex called a point 25 % above the lowest rmsd its minimum
      // (the other species at 60 S, out of the cell before the first scan)
      // and Levenberg-Marquardt one 16 % above (both species spread across
      // the one boundary, where one belongs at 14 times its molar mass).
      TableSet heldShare = DrawnSets(20261209)[1];
      heldShare.name = "drawn 2, share 2 held";
      heldShare.held = 2;
      sets.push_back(heldShare);
      // Three drawn species, the total on the first, the third one's share
      // held at the truth: from 2 x s Marquardt-Levenberg and annealing
      // called points 18 % above the lowest rmsd their minimum, the simplex
      // one 5 % above (the held share on the fastest boundary, beside the
      // first species, the slow heavy one's boundary taken up by the
      // second); no move of one or two species led down from there.
      TableSet heldThird{"three drawn species, share 3 held",
                         {{9.3670826f, 65425.9883f, 0.488202065f},
                          {2.07739592f, 35591.7539f, 0.340668291f},
                          {3.0063529f, 257107.047f, 0.155932784f}},
                         0.00611145934f,
                         1780u};
      heldThird.fromTruth = true;
      heldThird.sFactors = {2.0f, 0.5f};
      heldThird.held = 3;
      sets.push_back(heldThird);
      // Three drawn species of 25 000 points, the second one's share held at
      // the truth: from 2 x s annealing called a point 93 % above the lowest
      // rmsd its minimum. The fit with loadings free that judges that end
      // had a trap of its own: the second species a slope at 139 S and
      // 12 kDa (its boundary out of the fit range by the first scan, the
      // fastest of all), the first spread to 93 kDa across both boundaries
      // where 210 kDa belongs. Only the second placed beyond the first, at
      // first higher, leads out.
      TableSet heldSlope{"three drawn species, share 2 held on a slope",
                         {{3.30968833f, 209696.328f, 0.566516519f},
                          {4.08875275f, 12850.0078f, 0.186436459f},
                          {1.49057293f, 73581.3672f, 0.300744593f}},
                         0.00620216271f,
                         32342u};
      heldSlope.fromTruth = true;
      heldSlope.sFactors = {2.0f};
      heldSlope.points = 1400;
      heldSlope.held = 2;
      sets.push_back(heldSlope);
      // Two species of another draw (22 scans of 618 radii, 854 s apart):
      // from 2 x s Marquardt-Levenberg walked one species into a corner
      // where the other and the noise terms stand in for it, and crept
      // there until its 100 iterations ran out, ten times the noise away
      // (0.0526).
      sets.push_back(ReachingSet("two species, one walked into a corner",
                                 {{3.244f, 76970.0f, 0.905f}, {5.774f, 100779.0f, 0.494f}}, 0.0053f, 201972069u, 22,
                                 618, 1249.0, 854.0));
      // Two species of 38 000 points: from 0.5 x s Marquardt-Levenberg
      // walked the slower one to -0.70 S, its boundary floating up from the
      // bottom, the faster one between the two boundaries (2.38 S), and
      // called that its minimum at 2.2 times the noise.
      sets.push_back(ReachingSet("two species, one walked below 0 S",
                                 {{1.07667947f, 11240.79f, 1.07457268f}, {2.95184326f, 34749.5664f, 0.534881473f}},
                                 0.00783902034f, 239690u, 29, 1436, 1080.2114903926849, 320.74952647089958, {0.5f}));
      // Three species of 27 000 points: from 0.5 and 2 x s the simplex
      // merged the two slower ones at 1.41 S beside a spurious one at 0.2 S
      // of a small loading, and called that its minimum 2.5 % above it.
      sets.push_back(ReachingSet("three species, two merged beside a spurious third",
                                 {{1.11636257f, 10730.9492f, 2.14981198f},
                                  {1.75809133f, 22638.6699f, 0.241416201f},
                                  {7.4604454f, 144107.422f, 0.343018293f}},
                                 0.00961370207f, 131505u, 21, 1422, 1442.4334108829498, 420.86404860019684));
      // Three species of 22 000 points: from 0.5 x s the simplex and
      // Levenberg-Marquardt left all three slower than the fastest boundary
      // (0.7, 1.5 and 5.6 S), none small or floating, and called that their
      // minimum at eleven times the noise.
      sets.push_back(ReachingSet("three species, all slower than the fastest boundary",
                                 {{1.27526534f, 15630.6875f, 2.06812954f},
                                  {4.85116577f, 112504.789f, 0.363263994f},
                                  {10.800456f, 256600.969f, 0.253630251f}},
                                 0.00817547925f, 190997u, 19, 1256, 1172.0100939273834, 868.51269006729126, {0.5f}));
      // One species of 18 000 points, TI and RI noise fitted: from 0.5 and
      // 2 x s the boundary misses the data's, the solve gives it no loading,
      // and Marquardt-Levenberg and the simplex said "the data do not
      // determine M1 and s1" after a few evaluations, 23 times the noise away.
      TableSet alone = ReachingSet("one species without a loading, TI and RI noise",
                                   {{6.36752129f, 112669.078f, 0.925358117f}}, 0.00799308717f, 159654u, 27, 745,
                                   1350.1298546791077, 471.88376784324646);
      alone.noiseTerms = true;
      sets.push_back(alone);
      // Two species of 40 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg ended at 4.3 times the noise with one species
      // a flat level (0.011 S, 2 Da) of loading 125, and from 2 x s at 7.1
      // times with both floating (-31 and -17 S), each calling it its
      // minimum: no other species' place was where the data's slow
      // boundary is.
      TableSet flatLevel = ReachingSet("two species, one a flat level, TI and RI noise",
                                       {{1.24396753f, 13334.5996f, 0.949160576f}, {6.79712009f, 194168.078f, 0.321754217f}},
                                       0.00655215746f, 159682u, 29, 1500, 1447.099381685257, 340.57068228721619);
      flatLevel.noiseTerms = true;
      sets.push_back(flatLevel);
      // The same with the meniscus fitted from its lower limit: the simplex
      // left both species slow (1.12 and 1.51 S), the data's 6.8 S boundary
      // unmodelled, and called that its minimum at 7.6 times the noise.
      TableSet flatLevelMeniscus = flatLevel;
      flatLevelMeniscus.name = "two species, TI and RI noise, the meniscus fitted";
      flatLevelMeniscus.sFactors = {0.5f};
      flatLevelMeniscus.meniscusFitted = true;
      sets.push_back(flatLevelMeniscus);
      // Three species of 21 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg ended with one species floating (-0.41 S), one
      // spread across the two slower boundaries (2.3 S at 12 kDa, far
      // broader than any molecule of its s), and called that its minimum
      // at 6.9 times the noise. Split at its own frictional ratio, the broad
      // one gives two as broad.
      TableSet broad = ReachingSet("three species, one spread across two, TI and RI noise",
                                   {{1.64479482f, 18526.0664f, 2.12015581f},
                                    {3.4648807f, 66998.5703f, 0.248127818f},
                                    {7.09778738f, 138088.859f, 0.288613468f}},
                                   0.00604022481f, 84264u, 20, 1163, 838.20226192474365, 880.86093664169312, {0.5f});
      broad.noiseTerms = true;
      sets.push_back(broad);
      // Two species of 22 000 points, TI and RI noise fitted: from 0.5 x s
      // the simplex's 50 restarts ran out at 4.4 times the noise beside a
      // species of 0 S and 0 Da at a loading of 1 984 (the RI offsets
      // making up for it), the slow boundary unmodelled.
      TableSet level = ReachingSet("two species, one a level at the restart limit, TI and RI noise",
                                   {{1.67449391f, 23736.7695f, 1.22781777f}, {7.75392294f, 148019.016f, 0.576394081f}},
                                   0.00848666765f, 84272u, 23, 1048, 1005.2794486284256, 588.86906504631042, {0.5f});
      level.noiseTerms = true;
      sets.push_back(level);
      // Three species of 34 000 points, TI and RI noise and the meniscus
      // fitted: from 2 x s Marquardt-Levenberg ended with the slowest spread
      // flat (0.98 S at 804 Da, a frictional ratio of 0.3) beside the other
      // two, the meniscus 0.03 cm short, and called that its minimum at 6.5
      // times the noise. No move of a species from where it was, nor beside
      // the others, led down; the slowest placed anew where its boundary
      // is in view does.
      TableSet spreadSlowest = ReachingSet("three species, the slowest spread flat, meniscus fitted",
                                           {{1.47643054f, 18478.9414f, 1.50225127f},
                                            {5.46347427f, 110355.828f, 0.322871834f},
                                            {10.3318453f, 264958.5f, 0.317724735f}},
                                           0.00606665853f, 84270u, 26, 1439, 1242.4923241138458, 870.03840208053589,
                                           {2.0f});
      spreadSlowest.noiseTerms = true;
      spreadSlowest.meniscusFitted = true;
      sets.push_back(spreadSlowest);
      // Three species of 26 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg parked one species as a level of 11 Da at
      // -0.40 S (a frictional ratio of 0.03) with a loading of 1 228, the RI
      // offsets making up for it, and one of 1 kDa at -5.7 S, and stopped
      // there at 9.2 times the noise, every step from there rejected.
      TableSet parked = ReachingSet("three species, one parked as a level of a few daltons, TI and RI noise",
                                    {{1.07394218f, 11228.6494f, 1.88069558f},
                                     {2.11581111f, 30680.7715f, 0.263009071f},
                                     {9.82385635f, 281419.031f, 0.268286973f}},
                                    0.00644458132f, 34834u, 29, 972, 1209.4166100025177, 428.95800769329071, {0.5f});
      parked.noiseTerms = true;
      sets.push_back(parked);
      // One species of 18 000 points, TI and RI noise and the meniscus
      // fitted: from 0.5 x s annealing left the species at -2.2 S and
      // 2 800 Da and the meniscus at its upper limit, 0.04 cm out, and called
      // that its minimum at 22 times the noise. With the meniscus held there,
      // the species placed at every s in view lay above that end.
      TableSet meniscusAtLimit = ReachingSet("one species, TI and RI noise, the meniscus pressed to its limit",
                                             {{9.28944969f, 184962.422f, 0.940136909f}}, 0.00745375827f, 34835u, 17,
                                             1182, 829.84457910060883, 493.4725821018219, {0.5f});
      meniscusAtLimit.noiseTerms = true;
      meniscusAtLimit.meniscusFitted = true;
      sets.push_back(meniscusAtLimit);
      // One species of 28 000 points, the meniscus fitted from its lower
      // limit: from 2 x s the simplex drew half its vertices onto that limit,
      // never left it, and called 4 times the noise its minimum (a step of
      // the meniscus by 0.001 cm lowers chi-square by 900).
      TableSet meniscusFromLimit = ReachingSet("one species, the meniscus fitted from its lower limit",
                                               {{3.75548911f, 73887.125f, 0.78937614f}}, 0.00869373605f, 62745u, 18,
                                               1694, 639.42770808935165, 835.82843542098999, {2.0f});
      meniscusFromLimit.meniscusFitted = true;
      sets.push_back(meniscusFromLimit);
      // Three slow species of 27 000 points, the meniscus fitted: from
      // 0.5 x s Marquardt-Levenberg left one species as a level at -0.71 S
      // (a loading of 0.015) beside the other two, one of them between the
      // two faster boundaries, and said "the data do not determine M3"
      // 100 units of chi-square above the minimum.
      TableSet level3 = ReachingSet("three slow species, one a small level, meniscus fitted",
                                    {{1.46837854f, 12432.5918f, 0.621843636f},
                                     {2.9027319f, 31961.2793f, 0.20877175f},
                                     {4.16054296f, 81168.7109f, 0.263697594f}},
                                    0.00887040235f, 4922u, 20, 1537, 1468.2715594768524, 301.07505773194134, {0.5f});
      level3.meniscusFitted = true;
      sets.push_back(level3);
      // Three slow species of 29 000 points, the meniscus fitted: from
      // 0.5 x s annealing left one species as a level at 0.04 S (a loading
      // of 0.013), one spread across the two slower boundaries, and said
      // "the data do not determine M1 and s1" 330 units above the minimum.
      TableSet level1{"three slow species, one a small level by annealing, meniscus fitted",
                      {{1.23472452f, 13079.252f, 0.954195619f},
                       {1.91697955f, 27695.1738f, 0.216988057f},
                       {3.09013653f, 56799.9023f, 0.176110893f}},
                      0.00749776f,
                      4943u};
      level1.fromTruth = true;
      level1.sFactors = {0.5f};
      level1.scans = 22;
      level1.points = 1491;
      level1.first = 771.71209752559662;
      level1.interval = 419.3868488073349;
      level1.meniscusFitted = true;
      sets.push_back(level1);
      // Three species of 32 000 points, TI and RI noise and the meniscus
      // fitted: from 0.5 x s the simplex merged the two of 10.6 and 11.2 S
      // (151 and 31 kDa) into one of 10.8 S and 77 kDa beside a spurious
      // one at 15.3 S with 6 % of the loading, the meniscus 0.005 cm short
      // to make up for it, and called that its minimum 9.7 % above it. Every
      // placement lay above that end until the others followed it.
      TableSet merged = ReachingSet("three species, two merged, TI and RI noise, meniscus fitted",
                                    {{10.607111f, 151523.719f, 2.01116252f},
                                     {11.183835f, 31169.1973f, 0.444365501f},
                                     {6.17698765f, 104302.008f, 0.213769972f}},
                                    0.0097936932f, 589962u, 23, 1517, 1332.5983464717865, 523.35623502731323, {0.5f});
      merged.noiseTerms = true;
      merged.meniscusFitted = true;
      sets.push_back(merged);
      // Three species of 22 000 points, two of them 3.4 and 3.9 S apart:
      // from 2 x s annealing merged those into one of 3.8 S beside a
      // spurious one of 10.9 S with 1 % of the loading next to the third,
      // and called that its minimum 1.6 % above it (600 units of
      // chi-square), the residuals short of a misfit.
      sets.push_back(ReachingSet("three species, two close ones merged beside a spurious third",
                                 {{3.43971968f, 17287.5352f, 1.99853861f},
                                  {9.40845299f, 24294.625f, 0.390944093f},
                                  {3.94791603f, 24336.8418f, 0.460950255f}},
                                 0.00836563762f, 361469u, 23, 1070, 1076.4130532741547, 491.82373881340027, {2.0f}));
      // Two diffuse species of 19 000 points, 8.0 and 8.9 S at 20-24 kDa:
      // from 0.5 x s the simplex merged them into one of 8.4 S beside a
      // spurious one of 10.6 S with 5 % of the loading, and called that its
      // minimum 2 % above it.
      sets.push_back(ReachingSet("two diffuse species merged beside a spurious one",
                                 {{8.94421196f, 19511.5898f, 3.07117462f}, {8.03130341f, 23545.8711f, 0.44001168f}},
                                 0.00992290862f, 850372147u, 17, 1238, 950.1418714955048, 694.38716076211006));
      // Three diffuse species of 22 000 points, 2.7, 4.3 and 5.9 S at
      // 11-13 kDa: from 0.5 x s the simplex took them for two, of 3.0 and
      // 5.3 S, beside a spurious one of 9.2 S with 1 % of the loading, and
      // called that its minimum 2.6 % above it.
      sets.push_back(ReachingSet("three diffuse species taken for two beside a spurious one",
                                 {{2.6979754f, 11262.7695f, 2.39552402f},
                                  {5.9131012f, 13214.7725f, 0.336132824f},
                                  {4.27583885f, 12262.3994f, 0.440476924f}},
                                 0.00841978937f, 3888996644u, 19, 1140, 855.37606252450598, 610.86072544480658, {0.5f}));
      // One species of 10.2 S at 10.7 kDa, a frictional ratio of 0.17,
      // below the fit's least (0.2): from 0.5 x s the simplex stopped on
      // that floor at 8.9 S, 1.8 times the noise away, and called it its
      // minimum.
      TableSet belowFloor = ReachingSet("one species below the least frictional ratio",
                                        {{10.1779442f, 10652.8184f, 0.229652643f}}, 0.00755518489f, 632226u, 17, 1064,
                                        1090.0969326496124, 802.231764793396);
      belowFloor.everyFitReachesTheBest = false;
      sets.push_back(belowFloor);
      // Three species, two of them close and one of those below the floor
      // (10.8 S at 11 kDa, 0.16): from 0.5 x s the simplex merged the two
      // into one of 10.0 S held at the floor beside one of 11.4 S, and
      // called that its minimum 1.75 times the noise of the fit from the
      // truth, where no probe beyond the floor fell.
      TableSet floorMerged = ReachingSet("three species, two close ones merged at the least frictional ratio",
                                         {{5.14506149f, 215055.297f, 3.91491604f},
                                          {10.7983446f, 11025.1699f, 0.235620588f},
                                          {10.3257513f, 17703.6465f, 0.450659305f}},
                                         0.00710906927f, 2113864746u, 24, 1218, 994.02595320386081,
                                         411.12661657192075, {0.5f});
      floorMerged.everyFitReachesTheBest = false;
      sets.push_back(floorMerged);
      // The same below the floor (9.7 S at 10 kDa, 0.17), TI and RI noise
      // and the meniscus fitted: from 2 x s the simplex stopped on the
      // floor at 9.5 S, the meniscus 0.008 cm short making up for it, and
      // called that its minimum 2 % above it. With the meniscus held no
      // probe beyond the floor fell.
      TableSet belowFloorMeniscus = ReachingSet("one species below the least frictional ratio, meniscus fitted",
                                                {{9.69563198f, 10017.126f, 0.887177587f}}, 0.00731887855f, 414012u,
                                                25, 1072, 1155.205, 534.340, {2.0f});
      belowFloorMeniscus.everyFitReachesTheBest = false;
      belowFloorMeniscus.noiseTerms = true;
      belowFloorMeniscus.meniscusFitted = true;
      sets.push_back(belowFloorMeniscus);
      // Three species of 7.3-11.5 S at 17-46 kDa, the slowest with 7 % of
      // the loading, TI and RI noise and the meniscus fitted: from 0.5 x s
      // the simplex lost the small one into the others, placed it at 4.3 S,
      // and called that its minimum 1.5 % above it.
      TableSet minorLost = ReachingSet("three species, a small one lost beside the others, meniscus fitted",
                                       {{8.77753735f, 29470.7578f, 3.40876293f},
                                        {11.4721231f, 46165.8633f, 0.373645186f},
                                        {7.31346941f, 16840.1152f, 0.0670145676f}},
                                       0.00764276367f, 793500395u, 24, 1166, 741.19108896189437, 313.18797600766641,
                                       {0.5f});
      minorLost.noiseTerms = true;
      minorLost.meniscusFitted = true;
      sets.push_back(minorLost);
      // Three species over pure noise, and the three species above without
      // noise (an exact fit, ended as one by every method).
      sets.push_back(FeaturelessSet("three species, pure noise",
                                    {{2.5f, 25000.0f, 0.4f}, {5.0f, 70000.0f, 0.4f}, {9.0f, 200000.0f, 0.3f}}, 0.01f,
                                    41, 1.0f, 0.0f));
      TableSet exactThree = sets[2];
      exactThree.name = "three species, exact";
      exactThree.noise = 0.0f;
      exactThree.sFactors = {0.5f};
      sets.push_back(exactThree);
      // EveryKernel: the rows that run under every vector kernel. The kernels
      // differ only in rounding, so these are the rows where rounding decides
      // how a fit ends, one of each kind, the cheapest of it (seconds each,
      // where the table's heaviest rows take one to two minutes of CPU): an
      // exact fit (its end judged against the solver's rounding), featureless
      // noise in one scan set and two (ends judged by a unit of chi-square),
      // one species, drawn sets of one and two species, a species walked
      // across 0 S, the TI and RI noise solve, the fitted meniscus at its
      // limit, the least frictional ratio, and the small featureless sets
      // (a fraction of a second each).
      const std::vector<std::string> everyKernel = {"flat",
                                                    "one species, pure noise",
                                                    "pure noise",
                                                    "two scans hours apart",
                                                    "one species",
                                                    "drawn 1",
                                                    "drawn 3",
                                                    "two species, one walked below 0 S",
                                                    "one species without a loading, TI and RI noise",
                                                    "one species, TI and RI noise, the meniscus pressed to its limit",
                                                    "one species below the least frictional ratio",
                                                    "small, flat about 0.5",
                                                    "small, pure noise",
                                                    "small, two scans hours apart",
                                                    "small, one time",
                                                    "small, 3 points a scan"};
      size_t marked = 0;
      for (TableSet& set : sets)
        if (std::find(everyKernel.begin(), everyKernel.end(), set.name) != everyKernel.end()) {
          set.everyKernel = true;
          ++marked;
        }
      // A renamed row would silently leave the other kernels.
      if (marked != everyKernel.size()) {
        std::fprintf(stderr, "FitEndTable: %zu of the %zu rows named to run under every kernel exist\n", marked,
                     everyKernel.size());
        std::abort();
      }
      return sets;
    }()),
    NameOfRow<TableSet>);

// The Lamm equation of an ideal species is linear in c: the model divided
// by the loading is one profile, to the rounding of the float scans, from
// 1e-4 to 1e3 and for sharp boundaries too (before, 7e-2 of the plateau apart
// between 1e-3 and 1 for 4 S of 1e9 Da on the static grid, 2e-1 for -5 S in
// the moving frame). With linear amplitudes the curve is solved at the
// loading the evaluation starts from (the one before left it behind, and a
// saved analysis reruns to its own loadings bit for bit from it): the model
// then depends on that loading only by the rounding of the curves stored at
// it (measured 7.4e-6 of the largest value).
//
// Scans of a few radii (1, 2, 3, 5 and 9 of the 600, by their index among them):
// the model is the profile solved on the solver's own grid, interpolated
// onto each radius, so it equals the 600-radius model there (once 0
// everywhere below 5 radii, the interpolation's rule writing nothing).
TEST_F(DiscreteSpeciesTest, TheModelIsProportionalToTheLoading) {
  struct Case {
    float s, M;
    std::vector<int> few = {};  // the radii of scans of a few radii
  };
  const Case cases[] = {{4.0f, 1e9f}, {-5.0f, 1e9f}, {-5.0f, 5e4f}, {4.0f, 1e6f},
                        {4.0f, 1e5f, {300}}, {4.0f, 1e5f, {150, 450}}, {4.0f, 1e5f, {100, 300, 500}},
                        {-5.0f, 5e4f, {60, 180, 300, 420, 540}}, {4.0f, 1e5f, {100, 150, 200, 250, 300, 350, 400, 450, 500}}};
  // One discrete species at 20 C in water; the model is then simulated.
  auto oneSpecies = [](const Case& c, float loading, bool linear) {
    gSolutionConditions.vbarRho = 0.73f;
    gSolutionConditions.temperature = 293.15f;
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    ModelParams& mp = gModelParams;
    for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
    mp.included[1] = 1;
    mp.s[1] = c.s;
    mp.massOrD[1] = c.M;
    mp.concentration[1] = loading;
    mp.concentrationsLinear = linear;
    PackModelParameters();
  };
  for (const Case& c : cases) {
    if (!c.few.empty()) {
      for (int linear : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "linear " << linear << " s " << c.s << ", " << c.few.size() << " radii");
        std::vector<std::vector<float>> fine;
        for (int pass = 0; pass < 2; ++pass) {
          const std::vector<float> all = fittest::EvenRadii(600);
          std::vector<float> radii;
          for (int i : c.few) radii.push_back(all[static_cast<size_t>(i)]);
          LoadExperiment(4, 600, 1200.0, 600.0);
          if (pass == 1) {
            std::vector<double> times;
            for (int j = 0; j < 4; ++j) times.push_back(1200.0 + 600.0 * j);
            fittest::LoadScansAtTimes(times, 50000, radii);
            ScanSet& ss = CurrentScanSet();
            const double omega = 50000 * 2 * 3.141592653589793 / 60;
            for (int j = 1; j <= ss.count; ++j) ss.records[j].w2t = omega * omega * ss.records[j].time;
            for (int j = 1; j <= ss.count; ++j)
              for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = fine[j][static_cast<size_t>(c.few[p - 1])];
            PrepareScanGrid();
            teststate::SetFitLimits(6.05f, 7.1f);
          }
          ModelHost host;
          ModelParams& mp = gModelParams;
          oneSpecies(c, 0.7f, pass == 1 && linear);
          SimulateModel(&host);
          EXPECT_TRUE(host.boxes.empty());
          ScanSet& ss = CurrentScanSet();
          if (pass == 0) {
            fine.assign(static_cast<size_t>(ss.count) + 1, {});
            for (int j = 1; j <= ss.count; ++j) fine[j].assign(ss.model[j], ss.model[j] + ss.points[j] + 1);
            continue;
          }
          ASSERT_EQ(ss.points[1], static_cast<int>(c.few.size()));
          // The solver's grid follows the data's radii, so the two solves
          // differ by its error: 1.05e-2 of the plateau 0.7 at 3, 5 and 9
          // radii (9 through the interpolation that needs no help), 0 at
          // one, under every kernel. A model of zeros is 0.7 away.
          for (int j = 1; j <= ss.count; ++j)
            for (int p = 1; p <= ss.points[j]; ++p)
              EXPECT_NEAR(ss.model[j][p], fine[j][static_cast<size_t>(c.few[p - 1])], 1.5e-2)
                  << "scan " << j << " radius " << ss.radii[j][p];
          if (linear) {
            EXPECT_NEAR(mp.scaleFactor[1], 0.7f, 1.5e-2f);
          }
        }
      }
      continue;
    }
    LoadExperiment(20, 600, 1200.0, 600.0);
    ModelHost host;
    for (int linear : {0, 1}) {
      std::vector<std::vector<float>> ref;
      for (float loading : {1.0f, 1e-4f, 1e-3f, 0.2f, 30.0f, 1e3f}) {
        SCOPED_TRACE(testing::Message() << "linear " << linear << " s " << c.s << " M " << c.M << " loading " << loading);
        oneSpecies(c, loading, linear);
        SimulateModel(&host);
        ScanSet& ss = CurrentScanSet();
        // With linear amplitudes the model takes the amplitude solved for
        // the data, the same from every start.
        const float divisor = linear ? 1.0f : loading;
        std::vector<std::vector<float>> cur(ss.count + 1);
        for (int j = 1; j <= ss.count; ++j)
          for (int p = 1; p <= ss.points[j]; ++p) cur[j].push_back(ss.model[j][p] / divisor);
        if (ref.empty()) {
          ref = cur;
          // The data: the profile at loading 1.
          for (int j = 1; j <= ss.count && !linear; ++j)
            for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p];
        }
        double worst = 0, top = 0;
        for (int j = 1; j <= ss.count; ++j)
          for (size_t p = 0; p < cur[j].size(); ++p) {
            worst = std::max(worst, static_cast<double>(std::fabs(cur[j][p] - ref[j][p])));
            top = std::max(top, static_cast<double>(std::fabs(ref[j][p])));
          }
        // A few roundings of the floats (measured 7e-8 of the largest value).
        EXPECT_LE(worst, (linear ? 3e-5 : 1e-6) * top);
        EXPECT_TRUE(host.boxes.empty());
      }
    }
  }
}

}  // namespace

namespace {

// Rapid self-association, monomer-dimer (D1 6.3, log K 0.35, s 4.2 and 6.6 S,
// loading 0.35) and monomer-dimer-tetramer (by M: 60 180 Da, log Ka 0.35,
// log Kb 1.5, s4 10 S), 30 scans at 50 000 rpm with noise 0.005; every
// quantity floated from `factor` times its truth, log K 0.5 off. The data
// are an independent finite-volume solution of the weight-average transport
// (the model's own Runs differ from it by at most 5e-4).
struct AssociationSet {
  std::string name;
  bool tetramer;
  float factor;
  unsigned seed;
};

class AssociationFitEnds : public DiscreteSpeciesTest, public testing::WithParamInterface<AssociationSet> {};

// The simplex's restarts shrink across the narrow valley where log K, the
// oligomer's s and the loading trade, and once said "reached" there 100 to
// 300 units of chi-square above the truth's: the next Fit went 8 units
// lower (1-2-4 from 1.4), or stayed (monomer-dimer and 1-2-4 from 0.7, 280
// and 130 units above). A reached end is where a second Fit stays (within a
// unit of chi-square), and no higher than the truth's chi-square (the
// least-squares minimum lies at or below it) by more than a unit.
TEST_P(AssociationFitEnds, AReachedSimplexEndIsWhereASecondFitStays) {
  // Minutes of CPU a row: the program's own vector kernel only.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a row of the program's own vector kernel only";
  const AssociationSet& set = GetParam();
  LoadExperiment(30, 300, 600.0, 400.0);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags = ModelSelectorFlags{};
  (set.tetramer ? gModelSelectorFlags.MonomerDimerTetramerModel : gModelSelectorFlags.MonomerDimerModel) = 1;
  gFitEngineState.molarMassParameters = set.tetramer ? 1 : 0;
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  for (int k = 1; k <= kParameterSlots; ++k) F[k] = 0;
  P[1] = set.tetramer ? 60180.0f : 6.3f;
  P[3] = 0.35f;
  P[5] = 4.2f;
  P[6] = 6.6f;
  P[11] = 0.35f;
  if (set.tetramer) {
    P[7] = 1.5f;
    P[8] = 10.0f;
  }
  P[13] = 6.0f;
  P[14] = 7.2f;
  UnpackModelParameters();
  ModelHost host;
  {
    const double RT = 8.31451e7 * 293.15, buoyancy = 1.0 - 0.73;
    const double s1 = P[5], s2 = P[6], s4 = P[8], Ka = std::pow(10.0, P[3]), Kb = std::pow(10.0, P[7]);
    const double D1 = set.tetramer ? s1 * 1e-13 * RT / (buoyancy * P[1]) : P[1] * 1e-7;
    const double D2 = set.tetramer ? s2 * 1e-13 * RT / (buoyancy * 2 * P[1]) : D1 * s2 / s1 / 2;
    const double D4 = s4 * 1e-13 * RT / (buoyancy * 4 * P[1]);
    auto sAndD = [&](double c) -> std::pair<double, double> {
      c = std::max(c, 0.0);
      if (!set.tetramer) {
        const double x = 0.5 * (std::sqrt(1.0 + 4.0 * Ka * c) - 1.0);  // dimer over monomer
        return {(s1 + x * s2) / (1 + x), (D1 + 2 * x * D2) / (1 + 2 * x)};
      }
      // The monomer x of c = x + Ka x^2 + Kb x^4 by Newton's steps from
      // x = c, above the root of this convex rise: they fall onto it.
      double x = c;
      for (int it = 0; it < 100; ++it) {
        const double step = (x + Ka * x * x + Kb * x * x * x * x - c) / (1 + 2 * Ka * x + 4 * Kb * x * x * x);
        x -= step;
        if (std::fabs(step) <= 1e-15 * x) break;
      }
      const double a = Ka * x, q = Kb * x * x * x;
      return {(s1 + a * s2 + q * s4) / (1 + a + q), (D1 + 2 * a * D2 + 4 * q * D4) / (1 + 2 * a + 4 * q)};
    };
    ScanSet& ss = CurrentScanSet();
    std::vector<double> times, radii(ss.radii[1] + 1, ss.radii[1] + 1 + ss.points[1]);
    for (int j = 1; j <= ss.count; ++j) times.push_back(ss.records[j].time);
    const auto profiles = FiniteVolumeRapidAssociation(sAndD, P[11], 6.0, 7.2, 50000.0, times, radii);
    std::mt19937 engine(set.seed);
    std::normal_distribution<float> noise(0.0f, 0.005f);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        ss.signals[j][p] = static_cast<float>(profiles[j - 1][p - 1]) + noise(engine);
  }
  SimulateModel(&host);
  const float atTruth = CalcRmsd();
  std::vector<int> floated = {1, 3, 5, 6, 11};
  if (set.tetramer) floated.insert(floated.end(), {7, 8});
  for (int k : floated) {
    F[k] = 1;
    P[k] = (k == 3 || k == 7) ? P[k] + (set.factor > 1.0f ? 0.5f : -0.5f) : set.factor * P[k];
  }
  UnpackModelParameters();
  gFitEngineState.useSimplex = 1;
  gFitEngineState.useMarquardt = gFitEngineState.useAnnealing = 0;
  SeedGaussRandom(set.seed);
  const double points = FitPointCount();
  auto chi = [&](double rmsd) { return points * rmsd * rmsd / (0.005 * 0.005); };
  float rmsd[2] = {0, 0};
  FitEndRecord end[2];
  for (int fit = 0; fit < 2; ++fit) {
    host.evaluations = 0;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    rmsd[fit] = CalcRmsd();
    end[fit] = LastFitEnd();
    std::printf("%s, fit %d: rmsd %.6f (%+.1f units of chi-square from the truth's), %d evaluations, %s\n",
                set.name.c_str(), fit + 1, rmsd[fit], chi(rmsd[fit]) - chi(atTruth), host.evaluations, end[fit].text.c_str());
  }
  if (end[0].kind == FitEndKind::Reached) {
    EXPECT_LE(chi(rmsd[0]) - chi(rmsd[1]), 1.0) << end[0].text;
    EXPECT_LE(chi(rmsd[0]) - chi(atTruth), 1.0) << end[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, AssociationFitEnds,
                         testing::Values(AssociationSet{"monomer-dimer from 1.4", false, 1.4f, 5},
                                         AssociationSet{"monomer-dimer from 0.7", false, 0.7f, 13},
                                         AssociationSet{"1-2-4 from 1.4", true, 1.4f, 7},
                                         AssociationSet{"1-2-4 from 0.7", true, 0.7f, 8}),
                         NameOfRow<AssociationSet>);

}  // namespace
