// The discrete-species model on scans simulated by the program's own Lamm
// solver: amplitudes recovered algebraically, and a two-species fit.
#include "discrete_species_fixture.h"

using namespace discretespecies;

namespace {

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

// The Lamm equation of an ideal species is linear in c: the model divided
// by the loading is one profile, to the rounding of the float scans, from
// 1e-4 to 1e3 and for sharp boundaries too (before, 7e-2 of the plateau apart
// between 1e-3 and 1 for 4 S of 1e9 Da on the static grid, 2e-1 for -5 S in
// the moving frame). With linear amplitudes the curve is solved at unit
// loading, whatever loading the evaluation starts from (the one before left
// it behind): the model is the same to the bit (solved at that loading it
// differed by the rounding of the curves stored at it, 7.4e-6 of the
// largest value).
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
        EXPECT_LE(worst, (linear ? 0.0 : 1e-6) * top);
        EXPECT_TRUE(host.boxes.empty());
      }
    }
  }
}

}  // namespace
