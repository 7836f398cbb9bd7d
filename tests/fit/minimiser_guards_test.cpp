// The minimiser's guards and edges: nothing floated, a key press, the grid
// halved and rebuilt, refusals without data, fit limits outside the cell,
// degenerate simplices, restarts, quantities pinned at a limit, and a
// photobleached boundary fitted twice.
#include <gtest/gtest.h>

#include "minimiser_fixture.h"

using namespace minimisertest;

namespace {

TEST_F(MinimiserTest, NothingFloatedReturnsAtOnceWithoutChanges) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  F[5] = F[6] = 0;
  for (int method = 0; method < 3; ++method) {
    gFitEngineState.useMarquardt = method == 1;
    gFitEngineState.useAnnealing = method == 2;
    EXPECT_EQ(FitCurrentModel(&host), 1);
    EXPECT_EQ(P[5], -1.2f);
    EXPECT_EQ(gFitEngineState.fitRunning, 0);
  }
  EXPECT_EQ(host.evaluations, 0);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(MinimiserTest, AKeyPressStopsTheFitWithTheBestVertexEvaluated) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  host.stopAfter = 12;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_LT(host.evaluations, 30);
  EXPECT_EQ(gFitEngineState.stopRequested, 0);
  EXPECT_EQ(gSerialFitSettings.abortRequest, 1);
  EXPECT_FALSE(platform::InputHeld());
  EXPECT_FALSE(platform::StopFlag().load());
  // The model holds the curves of the parameters left in P.
  const ScanSet& ss = CurrentScanSet();
  EXPECT_FLOAT_EQ(ss.model[1][2], P[5]);

  // A key during the test of a reached end (its probes come last but the
  // end point's own evaluation) stops the fit at that end, told stopped:
  // the test cut short tells nothing.
  AnalyticHost free;
  SetUpRosenbrock(free, true);
  ASSERT_EQ(FitCurrentModel(&free), 1);
  ASSERT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
  const float endX = P[5], endY = P[6];
  AnalyticHost keyed;
  SetUpRosenbrock(keyed, true);
  gSerialFitSettings.abortRequest = 0;
  keyed.stopAfter = free.evaluations - 2;
  ASSERT_EQ(FitCurrentModel(&keyed), 1);
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Stopped);
  EXPECT_EQ(LastFitEnd().text, "the fit was stopped: the best parameters found are kept");
  EXPECT_EQ(P[5], endX);
  EXPECT_EQ(P[6], endY);
  EXPECT_EQ(gSerialFitSettings.abortRequest, 1);
  EXPECT_EQ(gFitEngineState.stopRequested, 0);
}

TEST_F(MinimiserTest, GridIsHalvedForTheFirstRunAndDoubledPerRestartUpToItsLimit) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  gFitEngineState.halveGridFirst = 1;
  host.gridSize = 1000;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_EQ(host.gridSizes.front(), 500);
  EXPECT_EQ(host.gridSizes.back(), 1000);
  EXPECT_EQ(host.gridSize, 1000);

  AnalyticHost doubling;
  SetUpRosenbrock(doubling, true);
  gFitEngineState.halveGridFirst = 0;
  gFitEngineState.doubleGridPerRestart = 1;
  doubling.gridSize = 2147483000;
  ASSERT_EQ(FitCurrentModel(&doubling), 1);
  EXPECT_EQ(doubling.gridSize, 2147483646);
  ASSERT_FALSE(doubling.boxes.empty());
  EXPECT_EQ(doubling.boxes.back(), "|gridsize reached upper limit!");
}

TEST_F(MinimiserTest, GridIsRebuiltOnlyAwayFromTheFirstMeniscusAndBottom) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  F[5] = F[6] = 0;
  F[13] = 1;
  float v[2] = {0, 6.2f};
  SimplexSim(v, &host);  // first evaluation: the grid is built for 6.0 / 7.2
  EXPECT_EQ(gFitEngineState.gridMeniscus, 6.0f);
  const int first = host.gridBuilds;
  v[1] = 6.0f;
  SimplexSim(v, &host);
  EXPECT_EQ(host.gridBuilds, first);
  v[1] = 7.0f;  // beyond the meniscus limit: evaluated at 6.6
  SimplexSim(v, &host);
  EXPECT_EQ(host.gridBuilds, first + 1);
  EXPECT_EQ(gModelParams.meniscus, 6.6f);
  EXPECT_EQ(v[1], 6.6f);
  gFitEngineState.stopRequested = 1;
  EXPECT_EQ(SimplexSim(v, &host), 1e10f);
  EXPECT_EQ(gFitEngineState.evaluationsTotal, 3);
}

TEST_F(MinimiserTest, RefusesWithoutDataOrMeniscus) {
  AnalyticHost host;
  fittest::ClearScans();
  EXPECT_EQ(FitCurrentModel(&host), 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "ERROR|load data first");
  SetUpRosenbrock(host, true);
  gModelParams.bottom = 0;
  EXPECT_EQ(FitCurrentModel(&host), 0);
  EXPECT_EQ(host.boxes.back(), "ERROR|set meniscus and bottom first");
  EXPECT_EQ(gFitEngineState.fitRunning, 0);
  // Scans whose points the spike filter took out on loading: no fit over
  // nothing, and no end told for a fit that took no step.
  SetUpRosenbrock(host, true);
  ScanSet& ss = CurrentScanSet();
  for (int scan = 1; scan <= ss.count; ++scan) ss.lastFitPoint[scan] = ss.firstFitPoint[scan] - 1;
  EXPECT_EQ(FitCurrentModel(&host), 0);
  EXPECT_EQ(host.boxes.back(), "ERROR|no data points inside the fit limits");
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::None);
  // Data whose squares no float holds (they ended at rmsd NaN, the species
  // blamed and the loadings changed).
  SetUpRosenbrock(host, true);
  for (int scan = 1; scan <= ss.count; ++scan)
    for (int k = ss.firstFitPoint[scan]; k <= ss.lastFitPoint[scan]; ++k) ss.signals[scan][k] = k % 2 ? 3e38f : -3e38f;
  const std::vector<float> before(gModelParameterVector.P + 1, gModelParameterVector.P + 9);
  EXPECT_EQ(FitCurrentModel(&host), 0);
  EXPECT_EQ(host.boxes.back(),
            "ERROR|the data cannot be fitted: values of up to 3e+38 inside the fit limits are too large for the fit's "
            "single-precision sums");
  EXPECT_EQ(std::vector<float>(gModelParameterVector.P + 1, gModelParameterVector.P + 9), before);
}

TEST_F(MinimiserTest, FitLimitsOutsideTheCellAreMovedToMeniscusAndBottom) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  ScanSet& ss = CurrentScanSet();
  ss.leftFitLimit = 0.0f;
  ss.rightFitLimit = 7.5f;
  EXPECT_EQ(CheckFitLimitsBeforeFit(&host), 1);
  EXPECT_EQ(ss.leftFitLimit, 6.0f);
  EXPECT_EQ(ss.rightFitLimit, 7.2f);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0], "|setting left fit limit to meniscus");
  EXPECT_EQ(host.boxes[1], "|setting right fit limit to bottom");
}

float ZeroTarget(float*, FitHost*) {
  static int calls = 0;
  return static_cast<float>(0 * ++calls);
}

TEST_F(MinimiserTest, SimplexOfEqualValuesConvergesAtOnceOnTheLastVertex) {
  for (float value : {0.0f, 3.0f}) {
    FloatMat simplex(1, 3, 1, 2);
    FloatVec y(1, 3);
    for (int i = 1; i <= 3; ++i) {
      simplex[i][1] = static_cast<float>(i);
      simplex[i][2] = 10.0f * i;
      y[i] = value;
    }
    int nfunk = -1;
    NelderMeadMinimize(nullptr, simplex, y, 2, 0.0005f, ZeroTarget, &nfunk);
    EXPECT_EQ(nfunk, 0);
    EXPECT_EQ(simplex[1][1], 3.0f);  // ties for the best go to the later vertex
    EXPECT_EQ(simplex[1][2], 30.0f);
  }
}

// Minimum at x = ln 2, not symmetric about it.
float Skewed(float* v, FitHost*) { return std::exp(v[1]) - 2.0f * v[1]; }

TEST_F(MinimiserTest, OneDimensionalSimplexConverges) {
  FloatMat simplex(1, 2, 1, 1);
  FloatVec y(1, 2);
  simplex[1][1] = 2.0f;
  simplex[2][1] = 2.5f;
  for (int i = 1; i <= 2; ++i) y[i] = Skewed(simplex[i], nullptr);
  int nfunk = 0;
  NelderMeadMinimize(nullptr, simplex, y, 1, 1e-7f, Skewed, &nfunk);
  EXPECT_NEAR(simplex[1][1], std::log(2.0f), 2e-3f);
  EXPECT_LT(nfunk, 5000);
}

TEST(RestartConvergence, RelativeChangesAreTakenAgainstTheMagnitude) {
  struct Case {
    float previous, current;
    FitEntryKind kind;
    bool converged;
  } cases[] = {
      {-2.9f, -3.0f, FitEntryKind::ParameterP, false},  // 3.4 % change of a negative value
      {-3.0f, -3.01f, FitEntryKind::ParameterP, true},
      {2.9f, 3.0f, FitEntryKind::ParameterP, false},
      {0.0f, 0.0f, FitEntryKind::ParameterP, true},
      {0.0f, 0.005f, FitEntryKind::General, true},
      {0.0f, 0.02f, FitEntryKind::General, false},
      {0.0f, 0.005f, FitEntryKind::BufferS, false},  // 0.1 x the tolerance
      {0.0f, 5e-6f, FitEntryKind::WienerMagnitude, true},
      {0.0f, 2e-5f, FitEntryKind::WienerMagnitude, false},
  };
  for (const Case& c : cases) {
    const float prev[2] = {0, c.previous}, cur[2] = {0, c.current};
    const FitEntryKind kinds[2] = {FitEntryKind::General, c.kind};
    EXPECT_EQ(RestartConverged(1, prev, cur, kinds, 1.0f, 1.0f, 0.01f), c.converged)
        << c.previous << " -> " << c.current;
  }
  const float none[1] = {0};
  const FitEntryKind noKinds[1] = {FitEntryKind::General};
  EXPECT_TRUE(RestartConverged(0, none, none, noKinds, 0.0f, 0.0f, 0.01f));  // exact fit
  EXPECT_FALSE(RestartConverged(0, none, none, noKinds, 1.0f, 0.9f, 0.01f));
  // The s and M of a species absent before and after are not judged; the rest still are.
  const float prev[3] = {0, 3.0f, 2.0f}, cur[3] = {0, 3.6f, 2.0f}, moved[3] = {0, 3.6f, 2.1f};
  const FitEntryKind kinds[3] = {FitEntryKind::General, FitEntryKind::ParameterP, FitEntryKind::ParameterP};
  const unsigned char ignored[3] = {0, 1, 0};
  EXPECT_FALSE(RestartConverged(2, prev, cur, kinds, 1.0f, 1.0f, 0.01f));
  EXPECT_TRUE(RestartConverged(2, prev, cur, kinds, 1.0f, 1.0f, 0.01f, ignored));
  EXPECT_FALSE(RestartConverged(2, prev, moved, kinds, 1.0f, 1.0f, 0.01f, ignored));
}

// Restarts that each move a quantity by 2 % (beyond the 1 % that settles
// them, short of the tenth that makes one move stalled) down a misfit
// chi2(x) = ((x - 1) / sd)^2 from x = 0.7, N points, sigma 1: rmsd^2 = 1 +
// chi2 / N, or to and fro by 2.5 % for no fall (a quantity
// that changes nothing). Taken together they name the quantity where the
// quadratic says the moves adding up to a tenth lower chi-square by less
// than a unit (sd above about 0.07 on this path): after two runs of moves
// that add up to a tenth each (6 restarts of 2 % a run, 5 of 2.5 % to and
// fro). A determined one is never named. Judged one by one, the same
// restarts never name anything.
TEST(RestartConvergence, RestartsThatCreepForNothingNameTheQuantityTakenTogether) {
  struct Case {
    double sd;
    bool alternate;
    int namedAfter;  // 0: never
  } cases[] = {
      {0.001, false, 0}, {0.01, false, 0}, {0.05, false, 0}, {0.5, false, 12}, {1e4, false, 12}, {1e4, true, 10},
  };
  // 15 restarts take x to 0.94, short of the minimum: restarts only go down.
  constexpr double kPoints = 1000.0;
  constexpr int kRestarts = 15;
  for (const Case& c : cases)
    for (const bool together : {true, false}) {
      StalledSteps stalled(1, nullptr);
      if (together) stalled.TakeStepsTogether();
      const auto rmsd = [&](double x) { return std::sqrt(1.0 + (x - 1.0) * (x - 1.0) / (c.sd * c.sd) / kPoints); };
      double x = 0.7;
      int named = 0;
      for (int restart = 1; restart <= kRestarts && !named; ++restart) {
        const double factor = c.alternate ? 1.025 : 1.02;
        const double next = c.alternate && restart % 2 == 0 ? x / factor : x * factor;
        const float before[2] = {0, static_cast<float>(x)}, after[2] = {0, static_cast<float>(next)};
        if (stalled.Accepted(before, after, rmsd(x), rmsd(next), 0.01, kPoints)) named = restart;
        x = next;
      }
      EXPECT_EQ(named, together ? c.namedAfter : 0) << "sd " << c.sd << (together ? ", together" : ", one by one");
      if (named) {
        EXPECT_EQ(stalled.Moved(), std::vector<int>{1});
      }
    }
}

// The optimum of meniscus (P[13]) or bottom (P[14]) lies outside the limits
// the fit may use: 10 (P[13] - 6.0) + 10 (P[14] - 7.2) + P[5] k against
// data 2 k. The fit must end, pinned at the nearer limit, within a bounded
// number of evaluations (a key press stops it beyond them, so that a fit
// that would never end fails here instead of hanging).
class PinnedAtALimit : public MinimiserTest {};

TEST_F(PinnedAtALimit, EveryLimitedQuantityEndsAtItsLimitInBoundedEvaluations) {
  constexpr int kBound = 4000;
  struct Case {
    const char* name;
    int slot;
    float lower, upper, expected;
    bool marquardt;
  };
  const Case cases[] = {
      {"meniscus below its lower limit, simplex", 13, 6.05f, 6.2f, 6.05f, false},
      {"meniscus above its upper limit, simplex", 13, 5.8f, 5.95f, 5.95f, false},
      {"bottom below its lower limit, simplex", 14, 7.25f, 7.3f, 7.25f, false},
      {"bottom above its upper limit, simplex", 14, 7.0f, 7.15f, 7.15f, false},
      {"meniscus below its lower limit, Marquardt", 13, 6.05f, 6.2f, 6.05f, true},
      {"meniscus above its upper limit, Marquardt", 13, 5.8f, 5.95f, 5.95f, true},
      {"bottom below its lower limit, Marquardt", 14, 7.25f, 7.3f, 7.25f, true},
      {"bottom above its upper limit, Marquardt", 14, 7.0f, 7.15f, 7.15f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fittest::ResetFitState();
    SeedGaussRandom(7);
    AnalyticHost host;
    host.stopAfter = kBound + 1;
    host.model = [](const float* P, float, int k) {
      return 10.0f * (P[13] - 6.0f) + 10.0f * (P[14] - 7.2f) + P[5] * static_cast<float>(k);
    };
    fittest::LoadScans({{6.2f, 6.5f, 6.8f, 7.1f}}, {{2.0f, 4.0f, 6.0f, 8.0f}});
    FitEngineState& fs = gFitEngineState;
    fs.meniscusMin = c.slot == 13 ? c.lower : 5.0f;
    fs.meniscusMax = c.slot == 13 ? c.upper : 6.5f;
    fs.bottomMin = c.slot == 14 ? c.lower : 7.0f;
    fs.bottomMax = c.slot == 14 ? c.upper : 8.0f;
    fs.useSimplex = c.marquardt ? 0 : 1;
    fs.useMarquardt = c.marquardt ? 1 : 0;
    P[5] = 1.5f;
    F[5] = F[c.slot] = 1;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    EXPECT_LE(host.evaluations, kBound);
    EXPECT_FLOAT_EQ(P[c.slot], c.expected);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    while (platform::TakeKeyDown()) {
    }
    platform::StopFlag() = false;
    fittest::ClearScans();
  }
}

// Fluorescence photobleaching: a boundary of s and D leaving the meniscus
// (6.0 cm, 50000 rpm) in the closed form 0.5 c0 e^{-2 w^2 s t} erfc((rb - r) /
// (2 sqrt(D t))), rb = 6 e^{w^2 s t}, its signal bleached by Alim + (1 - Alim)
// e^{-k t} (t in hours). k and Alim float with s (P[5]), D (P[1], 1e-7 cm^2/s)
// and c0 (P[9]); ten scans every 600 s, noise 0.004 of a fixed seed. k and
// Alim lie along a narrow curved valley with c0: a simplex that stops where
// its values agree to 5e-4 of the rmsd ends far up the valley.
const double kBleachTimes[] = {600, 1200, 1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000};

double BleachedBoundary(double r, double t, double s, double D, double c0, double k, double level) {
  const double w2 = std::pow(50000 * 2 * M_PI / 60, 2), x = w2 * s * 1e-13 * t;
  const double boundary = 0.5 * c0 * std::exp(-2 * x) * std::erfc((6.0 * std::exp(x) - r) / (2 * std::sqrt(D * 1e-7 * t)));
  return boundary * (level + (1 - level) * std::exp(-k * t / 3600));
}

class BleachHost : public AnalyticHost {
 public:
  void SimulateModel() override {
    ScanSet& ss = CurrentScanSet();
    ++evaluations;
    const float* P = gModelParameterVector.P;
    const FdsSignalParams& f = CurrentFdsSignalParams();
    for (int j = 1; j <= ss.count; ++j)
      for (int i = 1; i <= ss.points[j]; ++i)
        ss.model[j][i] = static_cast<float>(
            BleachedBoundary(ss.radii[j][i], kBleachTimes[j - 1], P[5], P[1], P[9], f.driftRate, f.limitingLevel));
  }
};

class Photobleaching : public MinimiserTest {
 protected:
  void TearDown() override {
    CurrentFdsSignalParams() = FdsSignalParams{};
    MinimiserTest::TearDown();
  }
  // The data and the start; k, Alim first, then s, D, c0.
  void Start(float k, float level) {
    fittest::ResetFitState();
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 0.004);
    std::vector<std::vector<float>> x(10), y(10);
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 300; ++i) {
        const double r = 6.02 + 1.1 * i / 299;
        x[j].push_back(static_cast<float>(r));
        y[j].push_back(static_cast<float>(BleachedBoundary(r, kBleachTimes[j], 4.0, 6.0, 1.0, 0.8, 0.55) + noise(gen)));
      }
    fittest::LoadScans(x, y);
    SetFitOptionProvider(ProvideFluorescenceFitOptions);
    FdsSignalParams& f = CurrentFdsSignalParams();
    f = FdsSignalParams{};
    f.useDrift = f.useExponentialDrift = 1;
    f.fitDriftRate = f.fitLimitingLevel = 1;
    f.driftRate = k;
    f.limitingLevel = level;
    gModelSelectorFlags.LammDiscreteModel = 1;
    P[1] = 5.0f;
    P[5] = 3.6f;
    P[9] = 0.8f;
    F[1] = F[5] = F[9] = 1;
    gModelParams.meniscus = P[13] = 6.0f;
    gModelParams.bottom = P[14] = 7.2f;
  }
  std::vector<double> Values() const {
    const FdsSignalParams& f = CurrentFdsSignalParams();
    return {f.driftRate, f.limitingLevel, P[5], P[1], P[9]};
  }
};

// From the same start the default simplex ends where Marquardt-Levenberg
// ends (k 0.80 /h, Alim 0.55 with noise 0.004), and a second Fit started
// from its result moves no quantity by more than the tolerance (1 %).
TEST_F(Photobleaching, SimplexEndsAtTheMarquardtMinimumAndASecondFitStaysThere) {
  struct Case {
    std::string name;
    float k, level;
    unsigned seed;
  };
  std::vector<Case> cases = {
      {"k 0.3 /h, Alim 0.3", 0.3f, 0.3f, 4},
      {"k 0.3 /h, Alim 0.3, other draws", 0.3f, 0.3f, 7},
      {"k 2 /h, Alim 0.9", 2.0f, 0.9f, 1},
      {"Alim beyond its limit at 0", 0.3f, -0.1f, 2},
      {"Alim beyond its limit at 0, other draws", 0.3f, -0.1f, 14},
      {"Alim beyond its limit at 0, third draws", 0.3f, -0.1f, 20},
      {"Alim at its limit 0, k 2 /h", 2.0f, 0.0f, 8},
      {"Alim at its limit 0, k 0.1 /h", 0.1f, 0.0f, 2},
  };
  // A run that ends in the flat end of the valley near the clamp, a few
  // thousandths above it, must restart wide enough to leave it.
  for (unsigned seed = 1; seed <= 8; ++seed)
    cases.push_back({"Alim at its limit 0, draws " + std::to_string(seed), 0.3f, 0.0f, seed});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.k, c.level);
    BleachHost marquardt;
    gFitEngineState.useSimplex = 0;
    gFitEngineState.useMarquardt = 1;
    ASSERT_EQ(FitCurrentModel(&marquardt), 1);
    const std::vector<double> reference = Values();
    const double referenceRmsd = CalcRmsd();
    EXPECT_NEAR(reference[0], 0.8, 0.02);
    EXPECT_NEAR(reference[1], 0.55, 0.01);
    // 3000 points less 5 parameters.
    EXPECT_NEAR(referenceRmsd, 0.004 * std::sqrt(2995.0 / 3000.0), 1e-4);

    Start(c.k, c.level);
    SeedGaussRandom(c.seed);
    BleachHost simplex;
    ASSERT_EQ(FitCurrentModel(&simplex), 1);
    const std::vector<double> first = Values();
    EXPECT_LE(CalcRmsd(), referenceRmsd * (1 + 1e-4));
    for (size_t q = 0; q < first.size(); ++q) EXPECT_NEAR(first[q], reference[q], 0.01 * reference[q]) << q;
    EXPECT_TRUE(simplex.boxes.empty()) << simplex.boxes.front();

    ASSERT_EQ(FitCurrentModel(&simplex), 1);
    const std::vector<double> second = Values();
    for (size_t q = 0; q < first.size(); ++q)
      EXPECT_LE(std::fabs(second[q] - first[q]), gFitEngineState.maxRelativeChange * std::fabs(first[q])) << q;
  }
}

}  // namespace
