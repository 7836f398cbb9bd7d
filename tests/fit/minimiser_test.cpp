// Accuracy of the three minimisers on analytic objectives, through the same
// fit driver, target function and scan set that the models use.
#include <gtest/gtest.h>

#include "minimiser_fixture.h"

using namespace minimisertest;

namespace {

// Plain, and with the quadratic through the points seen tried as a vertex:
// the same minimum along the curved valley, the best vertex in place 1.
TEST_F(MinimiserTest, NelderMeadReachesTheShiftedRosenbrockMinimum) {
  for (const bool withModel : {false, true}) {
    SCOPED_TRACE(withModel ? "with the quadratic model" : "plain");
    EvaluatedPoints seen;
    seen.n = 2;
    gSeen = withModel ? &seen : nullptr;
    FloatMat simplex(1, 3, 1, 2);
    FloatVec y(1, 3);
    StartRosenbrockSimplex(simplex, y, RecordedShiftedRosenbrock, nullptr);
    int nfunk = 0;
    gFitEngineState.minimiserRuns = 0;
    NelderMeadMinimize(nullptr, simplex, y, 2, 1e-7f, RecordedShiftedRosenbrock, &nfunk, gSeen);
    gSeen = nullptr;
    EXPECT_NEAR(simplex[1][1], 1.0f, 2e-3f);
    EXPECT_NEAR(simplex[1][2], 1.0f, 2e-3f);
    EXPECT_EQ(y[1], ShiftedRosenbrock(simplex[1], nullptr));
    for (int i = 2; i <= 3; ++i) EXPECT_LE(y[1], y[i]);
    EXPECT_EQ(gFitEngineState.minimiserRuns, 1);
  }
}

// Values whose squares are exactly quadratic, y = y* sqrt(1 + (x - x*)^T A
// (x - x*)), sampled in a box beside the minimum: the model's minimum is x*,
// its predicted fall that of the square's model, and a simplex shaped by its
// curvature around x* rises by the asked amount at every vertex (to the
// ratio of y* to the lowest point's value, which the curvature is taken at).
TEST(QuadraticModel, RecoversTheMinimumAndCurvatureOfAnExactQuadratic) {
  struct Row {
    const char* name;
    int n;
    std::vector<double> minimum, a;  // a row major
    double box;
  };
  const double c = std::cos(0.5), s = std::sin(0.5);
  // A valley 1000 times narrower across than along, turned by 0.5 rad.
  const double l1 = 1000.0, l2 = 1.0;
  const std::vector<Row> rows = {
      {"one parameter", 1, {2.5}, {3.0}, 0.2},
      {"turned narrow valley", 2, {1.3, 6.02},
       {l1 * c * c + l2 * s * s, (l1 - l2) * c * s, (l1 - l2) * c * s, l1 * s * s + l2 * c * c}, 0.02},
      {"three coupled", 3, {1.0, -2.0, 0.5}, {4.0, 1.0, 0.0, 1.0, 3.0, 0.5, 0.0, 0.5, 2.0}, 0.05},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int n = row.n;
    const double ymin = 0.004;
    auto value = [&](const float* x) {  // x one-based
      double q = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) q += (x[i + 1] - row.minimum[i]) * row.a[i * n + j] * (x[j + 1] - row.minimum[j]);
      return static_cast<float>(ymin * std::sqrt(1.0 + q));
    };
    EvaluatedPoints points;
    points.n = n;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<float> x(n + 1);
    const int terms = (n + 1) * (n + 2) / 2;
    for (int k = 0; k < 2 * terms + 3; ++k) {
      // The box's centre lies a third of its width from the minimum.
      for (int j = 0; j < n; ++j) x[j + 1] = static_cast<float>(row.minimum[j] + row.box * (u(gen) + 0.3));
      points.Add(x.data(), value(x.data()));
    }
    float lowest = 1e30f;
    for (float v : points.y) lowest = std::min(lowest, v);
    std::vector<float> trial(n + 1);
    float drop = 0.0f;
    QuadraticCurvature curvature;
    ASSERT_TRUE(QuadraticModelMinimum(points, trial.data(), &drop, &curvature));
    // Points and values are floats: a few roundings of the coordinates.
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(trial[j + 1], row.minimum[j], 1e-4 * row.box + 1e-6 * std::fabs(row.minimum[j])) << j;
    const double ratio = ymin / lowest;
    EXPECT_NEAR(drop, 0.5 * (1.0 - ratio * ratio), 1e-3 * drop);

    FloatMat simplex(1, n + 1, 1, n);
    for (int j = 1; j <= n; ++j) simplex[1][j] = static_cast<float>(row.minimum[j - 1]);
    const float rise = 1e-3f;
    ShapeSimplex(curvature, n, simplex, rise);
    for (int i = 2; i <= n + 1; ++i)
      EXPECT_NEAR(value(simplex[i]) / ymin - 1.0, rise / (ratio * ratio), 0.05 * rise) << i;

    // The same misfit as residuals linear in x (J^T J = a): one undamped
    // Gauss-Newton step lands on the minimum; with a coordinate held, on the
    // minimum over the others (the gradient vanishes along them); a damped
    // step solves its own system.
    std::vector<double> start(n), g(n), d;
    for (int j = 0; j < n; ++j) start[j] = row.minimum[j] + row.box * (0.7 - 0.4 * j);
    auto gradientAt = [&](const std::vector<double>& at) {
      std::vector<double> out(n, 0.0);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i] += row.a[i * n + j] * (at[j] - row.minimum[j]);
      return out;
    };
    g = gradientAt(start);
    const std::vector<char> all(n, 1);
    ASSERT_TRUE(DampedGaussNewtonStep(row.a, g, n, 0.0, all, d));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(start[j] + d[j], row.minimum[j], 1e-9 * row.box) << j;
    const std::vector<double> d0 = d;
    ASSERT_TRUE(DampedGaussNewtonStep(row.a, g, n, 0.1, all, d));
    for (int i = 0; i < n; ++i) {
      double lhs = 0.1 * row.a[i * n + i] * d[i];
      for (int j = 0; j < n; ++j) lhs += row.a[i * n + j] * d[j];
      EXPECT_NEAR(lhs, -g[i], 1e-9 * (std::fabs(g[i]) + 1.0)) << i;
    }

    // Residuals a (x - minimum), a Jacobian guessed as the identity: after
    // Broyden's update over the step d it maps d onto the change the step
    // made, and a direction orthogonal to d in the units given as before
    // (with one parameter, the true Jacobian itself).
    std::vector<double> unit(n), guess(static_cast<size_t>(n) * n, 0.0);
    std::vector<float> before(n), after(n);
    for (int j = 0; j < n; ++j) {
      unit[j] = row.box * (1.0 + j);
      guess[j * n + j] = 1.0;
      before[j] = static_cast<float>(g[j]);  // a (start - minimum)
      after[j] = 0.0f;                         // a (start + d - minimum)
    }
    std::vector<double> jac = guess;
    ASSERT_TRUE(BroydenUpdate(jac, static_cast<size_t>(n), n, d0, unit, before, after));
    for (int e = 0; e < n; ++e) {
      double mapped = 0.0;
      for (int j = 0; j < n; ++j) mapped += jac[e * n + j] * d0[j];
      EXPECT_NEAR(mapped, -static_cast<double>(before[e]), 1e-9 * (std::fabs(before[e]) + 1.0)) << e;
    }
    if (n >= 2) {
      // v with sum v_j d_j / unit_j^2 = 0.
      std::vector<double> v(n, 0.0);
      v[0] = d0[1] / (unit[1] * unit[1]);
      v[1] = -d0[0] / (unit[0] * unit[0]);
      for (int e = 0; e < n; ++e) {
        double now = 0.0, was = 0.0;
        for (int j = 0; j < n; ++j) {
          now += jac[e * n + j] * v[j];
          was += guess[e * n + j] * v[j];
        }
        EXPECT_NEAR(now, was, 1e-9 * (std::fabs(was) + std::fabs(v[0]) + std::fabs(v[1]))) << e;
      }
    } else {
      EXPECT_NEAR(jac[0], row.a[0], 1e-6 * row.a[0]);
    }
    jac = guess;
    EXPECT_FALSE(BroydenUpdate(jac, static_cast<size_t>(n), n, std::vector<double>(n, 0.0), unit, before, after));
    EXPECT_EQ(jac, guess);

    std::vector<char> held(n, 1);
    held[0] = 0;
    if (n == 1) {
      EXPECT_FALSE(DampedGaussNewtonStep(row.a, g, n, 0.0, held, d));
      continue;
    }
    ASSERT_TRUE(DampedGaussNewtonStep(row.a, g, n, 0.0, held, d));
    EXPECT_EQ(d[0], 0.0);
    std::vector<double> end(n);
    for (int j = 0; j < n; ++j) end[j] = start[j] + d[j];
    const std::vector<double> gEnd = gradientAt(end);
    for (int j = 1; j < n; ++j) EXPECT_NEAR(gEnd[j], 0.0, 1e-9 * (std::fabs(g[j]) + 1.0)) << j;
  }
}

// Too few points, a value with no minimum, or too many parameters: no model.
TEST(QuadraticModel, NoModelWithoutEnoughPointsOrAMinimum) {
  EvaluatedPoints few;
  few.n = 2;
  const float p[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
  for (const auto& x : p) few.Add(x, 1.0f + x[1] + x[2]);
  std::vector<float> trial(8);
  float drop = 0.0f;
  EXPECT_FALSE(QuadraticModelMinimum(few, trial.data(), &drop));

  EvaluatedPoints saddle;
  saddle.n = 2;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      const float x[3] = {0.0f, 0.1f * i, 0.1f * j};
      saddle.Add(x, std::sqrt(1.0f + x[1] * x[1] - x[2] * x[2]));
    }
  EXPECT_FALSE(QuadraticModelMinimum(saddle, trial.data(), &drop));

  EvaluatedPoints wide;
  wide.n = kQuadraticModelMaxN + 1;
  EXPECT_FALSE(QuadraticModelMinimum(wide, trial.data(), &drop));
}

// A restart test that can never pass (a negative tolerance) still ends:
// after the bounded number of restarts, at the best vertex, with a note.
// The fit starts at the valley's floor, (1, 1): from (-1.2, 1) a restart
// lowers chi-square by a unit, Levenberg-Marquardt follows the valley and
// restarts of a new fit's size, which judge by that unit and not by the
// tolerance, end the fit at the minimum.
TEST_F(MinimiserTest, RestartsThatNeverSettleEndAtTheirBoundWithTheBestVertex) {
  AnalyticHost host;
  const auto atTheFloor = [&host] {
    SetUpRosenbrock(host, true);
    gModelParameterVector.P[5] = 1.0f;
  };
  atTheFloor();
  host.stopAfter = 200000;
  gFitEngineState.maxRelativeChange = -1.0f;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_EQ(gFitEngineState.minimiserRuns, kMaxNelderMeadRestarts + 1);
  EXPECT_LT(host.evaluations, 200000);
  EXPECT_EQ(host.boxes, std::vector<std::string>{"|the fit did not settle in 50 restarts: the best parameters found are kept; a second Fit continues from there"});
  EXPECT_NEAR(P[5], 1.0f, 2e-2f);
  EXPECT_NEAR(gFitEngineState.currentRmsd, std::sqrt(1.0f / 3.0f), 1e-3f);
  // In a serial fit the same end is the error code of a Nelder-Mead fit that did not converge.
  atTheFloor();
  host.boxes.clear();
  gSerialFitSettings.running = 1;
  gSerialFitSettings.errorCode = 0;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_EQ(gSerialFitSettings.errorCode, 10);
  EXPECT_TRUE(host.boxes.empty());
  gSerialFitSettings = SerialFitSettings{};

  // A simplex run that cannot settle: (1 + (P[5] - 2)^2) times a thousandth
  // less at each evaluation than at the one before, so that the values of
  // its vertices never agree to the tolerance. The fit ends at the run's
  // 5000 evaluations, with one note naming that limit and nothing else.
  gFitEngineState.maxRelativeChange = 0.01f;
  int drift = 0;
  host.model = [&drift](const float* P, float x, int) -> float {
    if (x != 1.0f) return 0.0f;
    const float d = P[5] - 2.0f;
    return (1.0f + d * d) * std::exp(-1e-3f * static_cast<float>(++drift));
  };
  fittest::LoadScans({{1.0f, 2.0f}}, {{0.0f, 0.0f}});
  gModelParameterVector.P[5] = 1.0f;
  gModelParameterVector.F[6] = 0;
  host.boxes.clear();
  host.evaluations = 0;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  const std::string evaluations =
      "the fit did not settle in 5000 simplex evaluations: the best parameters found are kept; a second Fit continues "
      "from there";
  EXPECT_EQ(host.boxes, std::vector<std::string>{"|" + evaluations});
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit);
  EXPECT_EQ(LastFitEnd().text, evaluations);
  EXPECT_GE(host.evaluations, 5000);
  EXPECT_LT(host.evaluations, 5100);
  EXPECT_NEAR(P[5], 2.0f, 0.2f);

  // Marquardt-Levenberg at its count of iterations (3 here, 100 by default)
  // along the valley: the same end, its count named, in the fit-end record
  // the unattended run logs and writes, with the best point kept.
  SetUpRosenbrock(host, true);
  host.boxes.clear();
  gFitEngineState.useMarquardt = 1;
  gFitEngineState.mlMaxIterations = 3;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  const std::string text =
      "the fit did not settle in 3 Marquardt-Levenberg iterations: the best parameters found are kept; a second Fit "
      "continues from there";
  EXPECT_EQ(host.boxes, std::vector<std::string>{"|" + text});
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit);
  EXPECT_EQ(LastFitEnd().text, text);
  const float afterThree = gFitEngineState.currentRmsd;
  EXPECT_LT(afterThree, std::sqrt((4.4f * 4.4f + 2.2f * 2.2f + 1.0f) / 3.0f));
  // A second Fit continues from there.
  host.boxes.clear();
  gFitEngineState.mlMaxIterations = 100;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_LT(gFitEngineState.currentRmsd, afterThree);
}

// Every method of the fit driver: the simplex, Marquardt-Levenberg, and
// annealing finished by either.
struct MethodCase {
  const char* name;
  unsigned char marquardt, annealing, finalSimplex, finalMarquardt;
};
const MethodCase kEveryMethod[] = {{"simplex", 0, 0, 0, 0},
                                   {"marquardt", 1, 0, 0, 0},
                                   {"annealing, then simplex", 0, 1, 1, 0},
                                   {"annealing, then marquardt", 0, 1, 0, 1}};

// The whole fit is bounded in time: a bound already passed (0 s) lets no
// evaluation start, and the simplex restarts, Marquardt-Levenberg and
// annealing with either finishing pass end at their start on the Rosenbrock
// valley, with one note that the fit did not settle, and no interruption
// passed on.
TEST_F(MinimiserTest, EveryMethodEndsWhenTheWholeFitIsOutOfTime) {
  EXPECT_EQ(FitEngineState{}.maxFitSeconds, kMaxFitSeconds);
  // Rosenbrock at the start (-1.2, 1): residuals -4.4, 2.2 and 1.
  const float startRmsd = std::sqrt((4.4f * 4.4f + 2.2f * 2.2f + 1.0f) / 3.0f);
  for (const MethodCase& c : kEveryMethod) {
    SCOPED_TRACE(c.name);
    AnalyticHost host;
    SetUpRosenbrock(host, true);
    host.stopAfter = 200000;
    FitEngineState& fs = gFitEngineState;
    fs.maxFitSeconds = 0.0;
    fs.useMarquardt = c.marquardt;
    fs.useAnnealing = c.annealing;
    fs.annealFinalSimplex = c.finalSimplex;
    fs.annealFinalMarquardt = c.finalMarquardt;
    fs.annealTemperature = fs.annealStartTemperature = 0.5f;
    gSerialFitSettings.abortRequest = 0;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    EXPECT_EQ(fs.budgetSpent, 2);
    EXPECT_EQ(fs.fitEvaluations, 0);
    // The evaluation of its result only.
    EXPECT_LE(host.evaluations, 1);
    EXPECT_EQ(host.boxes,
              std::vector<std::string>{"|the fit did not settle in 0 minutes: the best parameters found are kept; a second Fit continues from there"});
    EXPECT_EQ(fs.stopRequested, 0);
    EXPECT_EQ(fs.fitRunning, 0);
    EXPECT_EQ(gSerialFitSettings.abortRequest, 0);
    EXPECT_FLOAT_EQ(P[5], -1.2f);
    EXPECT_FLOAT_EQ(P[6], 1.0f);
    EXPECT_NEAR(fs.currentRmsd, startRmsd, 1e-5f);
    const ScanSet& ss = CurrentScanSet();
    EXPECT_FLOAT_EQ(ss.model[1][2], P[5]);
  }
}

// The 30-minute bound passing in the middle of a fit (the clock jumps by
// 31 minutes during an evaluation, early, midway or late in the fit) ends
// every method after that evaluation, at the best state it has seen: the
// model left is no worse than any evaluated before (Marquardt-Levenberg's
// derivative probes included), the one note says which limit ended it, and
// a series is told by its error code.
TEST_F(MinimiserTest, TheTimeBoundEndsEveryMethodAtTheBestStateSeen) {
  struct Clocked : AnalyticHost {
    teststate::JumpingClock* clock = nullptr;
    int jumpAt = 0;
    std::vector<double> rmsds;
    void SimulateModel() override {
      AnalyticHost::SimulateModel();
      const ScanSet& ss = CurrentScanSet();
      double sum = 0.0;
      for (int k = 1; k <= ss.points[1]; ++k) sum += std::pow(ss.signals[1][k] - ss.model[1][k], 2);
      rmsds.push_back(std::sqrt(sum / ss.points[1]));
      if (evaluations == jumpAt) clock->Jump(31 * 60);
    }
  };
  const char* const kNote =
      "|the fit did not settle in 30 minutes: the best parameters found are kept; a second Fit continues from there";
  for (const MethodCase& c : kEveryMethod)
    for (const int jumpAt : {2, 9, 40})
      for (const bool serial : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " at evaluation " + std::to_string(jumpAt) + (serial ? ", serial" : ""));
        teststate::JumpingClock clock;
        Clocked host;
        host.clock = &clock;
        host.jumpAt = jumpAt;
        SetUpRosenbrock(host, true);
        FitEngineState& fs = gFitEngineState;
        EXPECT_EQ(fs.maxFitSeconds, kMaxFitSeconds);
        fs.useMarquardt = c.marquardt;
        fs.useAnnealing = c.annealing;
        fs.annealFinalSimplex = c.finalSimplex;
        fs.annealFinalMarquardt = c.finalMarquardt;
        fs.annealTemperature = fs.annealStartTemperature = 0.5f;
        gSerialFitSettings = SerialFitSettings{};
        gSerialFitSettings.running = serial;
        ASSERT_EQ(FitCurrentModel(&host), 1);
        gSerialFitSettings.running = 0;
        EXPECT_EQ(fs.budgetSpent, 2);
        // The evaluation under way is finished, then only the result's.
        EXPECT_LE(host.evaluations, jumpAt + 1);
        EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit);
        if (serial) {
          EXPECT_EQ(gSerialFitSettings.errorCode, 10);
          EXPECT_TRUE(host.boxes.empty());
        } else {
          EXPECT_EQ(host.boxes, std::vector<std::string>{kNote});
        }
        EXPECT_EQ(gSerialFitSettings.abortRequest, 0);
        EXPECT_EQ(fs.stopRequested, 0);
        EXPECT_EQ(fs.fitRunning, 0);
        ASSERT_FALSE(host.rmsds.empty());
        const double best = *std::min_element(host.rmsds.begin(), host.rmsds.end());
        EXPECT_LE(host.rmsds.back(), best * (1 + 1e-6)) << "a worse state than one seen is kept";
        EXPECT_NEAR(fs.currentRmsd, host.rmsds.back(), 1e-5 * host.rmsds.back());
        EXPECT_FALSE(platform::StopDeadlinePassed());
      }
  gSerialFitSettings = SerialFitSettings{};
}

// Inside a Fit a Nelder-Mead run spends the 5000 evaluations it allows
// itself: at a tolerance it cannot reach (0) it ends at its own limit with
// its own note, and the Fit around it is not ended for it.
TEST_F(MinimiserTest, ASimplexRunInsideAFitSpendsItsOwnEvaluations) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  FitEngineState& fs = gFitEngineState;
  int nfunk = 0;
  {
    FitBudgetScope fit(&host);
    fs.fitRunning = 1;
    FloatMat simplex(1, 3, 1, 2);
    FloatVec y(1, 3);
    StartRosenbrockSimplex(simplex, y, SimplexSim, &host);
    NelderMeadMinimize(&host, simplex, y, 2, 0.0f, SimplexSim, &nfunk);
    fs.fitRunning = 0;
  }
  EXPECT_EQ(nfunk, 5000);
  EXPECT_EQ(fs.fitEvaluations, nfunk + 3);
  EXPECT_EQ(fs.budgetSpent, 0);
  EXPECT_EQ(fs.stopRequested, 0);
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Error|Nelder-Mead not converged"});
}

// A quantity the data barely see: y = a x + 0.004 b / (1 + b) over the line
// 2 x + 0.004 with noise of 0.01, a = P[5], b = P[6] (no model chosen: the
// slot is named), from b = 1: the misfit falls ever more slowly as b grows without
// bound, and each Marquardt-Levenberg step takes b ten times further for a
// fall of the rmsd far below what tells a minimum. The fit ends where its
// steps stall, with a at the slope and b finite, and names b, instead of
// walking b on for its 100 iterations, beyond every float.
TEST_F(MinimiserTest, AQuantityTheDataDoNotDetermineEndsTheFitWhereItsStepsStall) {
  AnalyticHost host;
  host.model = [](const float* P, float x, int) { return P[5] * x + 0.004f * P[6] / (1.0f + P[6]); };
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(0.1f * i);
    y.push_back(2.0f * 0.1f * i + 0.004f + noise(random));
  }
  fittest::LoadScans({x}, {y});
  P[5] = 1.5f;
  P[6] = 1.0f;
  F[5] = F[6] = 1;
  gFitEngineState.useMarquardt = 1;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_NEAR(P[5], 2.0f, 0.01f);
  EXPECT_TRUE(std::isfinite(P[6]));
  EXPECT_TRUE(std::isfinite(gFitEngineState.currentRmsd));
  EXPECT_EQ(host.boxes, std::vector<std::string>{"|the data do not determine P[6]: moving it changes chi-square by "
                                                 "less than the noise; the best parameters found are kept"});
}

// The fall of chi-square from the noise terms alone to a distribution's fit,
// judged against what its amplitudes and fitted quantities give by fitting
// noise: 20 000 points, sigma^2 1e-4, 97 amplitudes and 3 quantities (100
// degrees of freedom, whose fall in pure noise exceeds 182.1 units of
// chi-square with probability 1e-6), no noise terms unless a row says so.
TEST(NoMaterial, AFallOfChiSquareIsMaterialOnlyBeyondWhatNoiseGives) {
  struct Row {
    const char* name;
    double noiseOnly, fit, noiseParameters;
    int amplitudes;
    bool withinNoise;
    double units;  // the fall in units of chi-square; < 0: not checked
  };
  const double sigma2 = 1e-4, points = 20000.0;
  const double fit = sigma2 * (points - 100.0);
  const Row rows[] = {
      {"exact: the noise terms take the data whole", 0.0, 0.0, 0.0, 97, true, 0.0},
      {"no fall at all", fit, fit, 0.0, 97, true, 0.0},
      {"a fall of rounding", fit + 1e-14, fit, 0.0, 97, true, 0.0},
      {"the mean fall in noise", fit + 100.0 * sigma2, fit, 0.0, 97, true, 100.0},
      {"a fall below the point of 1e-6", fit + 170.0 * sigma2, fit, 0.0, 97, true, 170.0},
      {"a fall beyond the point of 1e-6", fit + 200.0 * sigma2, fit, 0.0, 97, false, 200.0},
      {"the noise terms' degrees of freedom less", fit - 900.0 * sigma2, fit - 1000.0 * sigma2, 1000.0, 97, true,
       100.0},
      {"a few amplitudes judged as few", fit + 100.0 * sigma2, fit, 0.0, 7, false, 100.0 * 19990.0 / 19900.0},
      {"a boundary far above the noise", 100.0 * fit, fit, 0.0, 97, false, 99.0 * (points - 100.0)},
      {"an exact fit of the species", fit, 0.0, 0.0, 97, false, -1.0},
      {"no degrees of freedom left", fit, fit / 2.0, points - 100.0, 97, false, -1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    double units = -2.0;
    EXPECT_EQ(FallWithinNoise(r.noiseOnly, r.fit, points, r.noiseParameters, r.amplitudes, 3, 1e-12, &units),
              r.withinNoise);
    if (r.units >= 0.0) {
      EXPECT_NEAR(units, r.units, 1e-6 * std::max(1.0, r.units));
    }
  }
}

}  // namespace
