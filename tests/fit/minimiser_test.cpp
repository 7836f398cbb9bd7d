// Accuracy of the three minimisers on analytic objectives, through the same
// fit driver, target function and scan set that the models use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/fluorescence_corrections.h"
#include "fit/annealing.h"
#include "fit/fit_budget.h"
#include "fit/fit_target.h"
#include "fit/fluorescence_options.h"
#include "fit/fit_driver.h"
#include "fit/marquardt.h"
#include "fit/fit_end.h"
#include "fit/nelder_mead.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simulation_errors.h"
#include "fit_test_support.h"
#include "lamm/lamm_outcome.h"
#include "numerics/random.h"
#include "platform/clock.h"
#include "platform/error_box.h"
#include "platform/scripted_ui.h"
#include "tests/support/jumping_clock.h"

namespace {

using fittest::AnalyticHost;

class MinimiserTest : public fittest::FitStateTest {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    SeedGaussRandom(12345);
  }
};

// Rosenbrock as residuals r1 = 10 (y - x^2), r2 = 1 - x with x = P[5],
// y = P[6]; a third residual of 1 shifts the minimum rmsd away from 0.
void SetUpRosenbrock(AnalyticHost& host, bool shifted) {
  host.model = [](const float* P, float x, int) -> float {
    if (x == 1.0f) return 10.0f * (P[6] - P[5] * P[5]);
    if (x == 2.0f) return P[5];
    return 0.0f;
  };
  fittest::LoadScans({{1.0f, 2.0f, 3.0f}}, {{0.0f, 1.0f, shifted ? 1.0f : 0.0f}});
  gModelParameterVector.P[5] = -1.2f;
  gModelParameterVector.P[6] = 1.0f;
  gModelParameterVector.F[5] = gModelParameterVector.F[6] = 1;
}

// The Rosenbrock residuals without the shift beside `still` residuals of 0
// that no parameter moves: the rmsd's scale falls with their number, the
// valley stays where it is.
void SetUpRosenbrockBeside(AnalyticHost& host, int still) {
  SetUpRosenbrock(host, false);
  std::vector<float> x{1.0f, 2.0f}, y{0.0f, 1.0f};
  for (int i = 0; i < still; ++i) {
    x.push_back(3.0f);
    y.push_back(0.0f);
  }
  fittest::LoadScans({x}, {y});
}

// 1 + Rosenbrock: the minimum value is 1, not 0.
float ShiftedRosenbrock(float* v, FitHost*) {
  const float a = v[2] - v[1] * v[1], b = 1.0f - v[1];
  return 1.0f + 100.0f * a * a + b * b;
}

// The points the recording target has evaluated.
EvaluatedPoints* gSeen = nullptr;

float RecordedShiftedRosenbrock(float* v, FitHost* host) {
  const float value = ShiftedRosenbrock(v, host);
  if (gSeen) gSeen->Add(v, value);
  return value;
}

// The simplex around the valley's usual start (-1.2, 1), evaluated.
void StartRosenbrockSimplex(float** simplex, float* y, FitTarget target, FitHost* host) {
  const float start[3][2] = {{-1.2f, 1.0f}, {-1.0f, 1.0f}, {-1.2f, 1.2f}};
  for (int i = 1; i <= 3; ++i) {
    simplex[i][1] = start[i - 1][0];
    simplex[i][2] = start[i - 1][1];
    y[i] = target(simplex[i], host);
  }
}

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
TEST_F(MinimiserTest, RestartsThatNeverSettleEndAtTheirBoundWithTheBestVertex) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  host.stopAfter = 200000;
  gFitEngineState.maxRelativeChange = -1.0f;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_EQ(gFitEngineState.minimiserRuns, kMaxNelderMeadRestarts + 1);
  EXPECT_LT(host.evaluations, 200000);
  EXPECT_EQ(host.boxes, std::vector<std::string>{"|the fit did not settle in 50 restarts: the best parameters found are kept; a second Fit continues from there"});
  EXPECT_NEAR(P[5], 1.0f, 2e-2f);
  EXPECT_NEAR(gFitEngineState.currentRmsd, std::sqrt(1.0f / 3.0f), 1e-3f);
  // In a serial fit the same end is the error code of a Nelder-Mead fit that did not converge.
  SetUpRosenbrock(host, true);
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

// A exp(-k t) on noiseless data, A = P[5], k = P[6].
void SetUpExponential(AnalyticHost& host, float a0, float k0) {
  host.model = [](const float* P, float t, int) { return P[5] * std::exp(-P[6] * t); };
  std::vector<float> t, y;
  for (int i = 0; i <= 100; ++i) {
    t.push_back(0.1f * i);
    y.push_back(2.0f * std::exp(-0.3f * 0.1f * i));
  }
  fittest::LoadScans({t}, {y});
  gModelParameterVector.P[5] = a0;
  gModelParameterVector.P[6] = k0;
  gModelParameterVector.F[5] = gModelParameterVector.F[6] = 1;
}

// A model rough in its parameters, as one whose solver's own steps follow
// them: to each value a deterministic hash of P[5], P[6] and the point,
// uniform in +-0.01. Forward differences over the usual steps (5e-4 of a
// value) carry some 20 times its slope in that roughness.
float RoughnessOfTheParameters(const float* P, int point) {
  std::uint32_t a, b;
  std::memcpy(&a, &P[5], sizeof a);
  std::memcpy(&b, &P[6], sizeof b);
  std::uint32_t h = (a * 2654435761u) ^ ((b + 0x9e3779b9u) * 2246822519u) ^ (static_cast<std::uint32_t>(point) * 3266489917u);
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  h *= 3266489917u;
  h ^= h >> 16;
  return 0.01f * (2.0f * static_cast<float>(h) / 4294967295.0f - 1.0f);
}

// Each minimiser from a start away from a minimum known in closed form:
// the Rosenbrock valley's (1, 1), the noiseless decay's (2, 0.3) and the
// straight line's (1, 0.5). The shifted Rosenbrock keeps an rmsd of
// sqrt(1/3) (its third residual) and no fit ends with a note. The analytic
// objectives call no vector kernel: the errors measured below are those of
// every kernel.
TEST_F(MinimiserTest, EachMethodReachesTheMinimumOfItsObjective) {
  struct Row {
    const char* name;
    void (*arrange)(AnalyticHost&);
    bool marquardtAlone;  // MLOptimize instead of the fit driver
    float p5, p6, tolerance5, tolerance6;
    float rmsd, rmsdTolerance;  // rmsdTolerance 0: not checked
  };
  const Row rows[] = {
      // Restarts judge a relative change of 1e-4, but along the valley's flat
      // floor the end lies 1.2e-3 and 2.3e-3 from (1, 1) (rmsd 8e-7 off):
      // the tolerances leave ten times that for other draws of the simplex.
      {"Nelder-Mead restarts, shifted Rosenbrock",
       [](AnalyticHost& host) {
         SetUpRosenbrock(host, true);
         gFitEngineState.maxRelativeChange = 1e-4f;
       },
       false, 1.0f, 1.0f, 2e-2f, 4e-2f, std::sqrt(1.0f / 3.0f), 1e-3f},
      // Marquardt-Levenberg ends at its negligible step, 1e-4 relative
      // (measured 6e-8).
      {"Marquardt-Levenberg, Rosenbrock residuals",
       [](AnalyticHost& host) {
         SetUpRosenbrock(host, false);
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       false, 1.0f, 1.0f, 1e-4f, 1e-4f, 0.0f, 0.0f},
      // Its iterations run out as the steps arrive (the 30th lands on the
      // minimum, where the test by small change needs one more): an end
      // at the minimum is reached, not a limit (before, "did not settle in
      // 30 Marquardt-Levenberg iterations" in a box).
      {"Marquardt-Levenberg, Rosenbrock residuals, the iterations out on arrival",
       [](AnalyticHost& host) {
         SetUpRosenbrock(host, false);
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
         gFitEngineState.mlMaxIterations = 30;
       },
       false, 1.0f, 1.0f, 1e-4f, 1e-4f, 0.0f, 0.0f},
      // The same valley beside 1 000 and 36 000 residuals no parameter moves:
      // a step's fall, told in units of chi-square, does not shrink with the
      // rmsd the still residuals dilute (measured as without them).
      {"Marquardt-Levenberg, Rosenbrock residuals beside 1 000 still ones",
       [](AnalyticHost& host) {
         SetUpRosenbrockBeside(host, 1000);
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       false, 1.0f, 1.0f, 1e-4f, 1e-4f, 0.0f, 0.0f},
      {"Marquardt-Levenberg, Rosenbrock residuals beside 36 000 still ones",
       [](AnalyticHost& host) {
         SetUpRosenbrockBeside(host, 36000);
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       false, 1.0f, 1.0f, 1e-4f, 1e-4f, 0.0f, 0.0f},
      // Steps below this relative size end the fit untaken, so it bounds the
      // accuracy (1e-4 by default, 1e-7 here); 1e-5 is a few float roundings
      // of the values (measured exact, rmsd 3e-8).
      {"Marquardt-Levenberg, exponential decay",
       [](AnalyticHost& host) {
         SetUpExponential(host, 1.0f, 0.1f);
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
         gFitEngineState.mlNegligibleStep = 1e-7;
       },
       true, 2.0f, 0.3f, 1e-5f, 1e-5f, 0.0f, 1e-5f},
      // The same decay rough at the scale of its derivative steps: every
      // trial along them was rejected at the start, "the fit stopped away
      // from a minimum" at rmsd 0.35. Over longer steps it ends at the
      // roughness's own rmsd, 0.0058 (measured 0.0079 and 0.0019 from
      // (2, 0.3)).
      {"Marquardt-Levenberg, exponential decay rough at the scale of its derivative steps",
       [](AnalyticHost& host) {
         SetUpExponential(host, 1.0f, 0.1f);
         host.model = [](const float* P, float t, int point) {
           return P[5] * std::exp(-P[6] * t) + RoughnessOfTheParameters(P, point);
         };
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       false, 2.0f, 0.3f, 0.02f, 0.005f, 0.01f / std::sqrt(3.0f), 0.001f},
      // Annealing keeps the best point it ever evaluated and refines it with
      // the final Marquardt-Levenberg (on by default): its negligible step of
      // 1e-4 bounds the error (measured exact).
      {"annealing, exponential decay",
       [](AnalyticHost& host) {
         SetUpExponential(host, 1.5f, 0.2f);
         gFitEngineState.useAnnealing = 1;
         gFitEngineState.annealIterations = 50;
       },
       false, 2.0f, 0.3f, 1e-4f, 1e-4f, 0.0f, 0.0f},
      // A parameter starting at zero still moves: its simplex edge is not
      // scaled by its value. 0.01, a hundred times the restarts' relative
      // change of 1e-4 (measured 6e-8).
      {"Nelder-Mead, a line with its intercept starting at zero",
       [](AnalyticHost& host) {
         host.model = [](const float* P, float x, int) { return P[5] * x + P[6]; };
         fittest::LoadScans({{1.0f, 2.0f, 3.0f, 4.0f}}, {{1.5f, 2.5f, 3.5f, 4.5f}});
         gModelParameterVector.P[5] = 0.9f;
         gModelParameterVector.P[6] = 0.0f;
         gModelParameterVector.F[5] = gModelParameterVector.F[6] = 1;
         gFitEngineState.maxRelativeChange = 1e-4f;
       },
       false, 1.0f, 0.5f, 0.01f, 0.01f, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    AnalyticHost host;
    row.arrange(host);
    ASSERT_EQ(row.marquardtAlone ? MLOptimize(&host) : FitCurrentModel(&host), 1);
    EXPECT_NEAR(P[5], row.p5, row.tolerance5);
    EXPECT_NEAR(P[6], row.p6, row.tolerance6);
    if (row.rmsdTolerance > 0) {
      EXPECT_NEAR(gFitEngineState.currentRmsd, row.rmsd, row.rmsdTolerance);
    }
    EXPECT_EQ(gFitEngineState.fitRunning, 0);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  }
}

// The user's tolerance (maxRelativeChange, "Tolerance" in percent) sets
// how closely the restarts must agree and how finely their runs resolve the
// rmsd: on the shifted Rosenbrock valley from seeded random starts, a looser
// tolerance ends the simplex fits sooner (their evaluations together fall
// with it), and every end is reached within a unit of chi-square of the
// valley's minimum, rmsd sqrt(1/3) over 3 points (sigma^2 = 1/3: an rmsd
// below sqrt(4/9)), which the end's checks hold at every tolerance.
TEST_F(MinimiserTest, TheToleranceLoosensTheSimplexFitOnTheShiftedValley) {
  const float tolerances[] = {1e-4f, 0.01f, 0.1f, 0.5f};  // 0.01 %, 1 %, 10 %, 50 %
  std::mt19937 draw(2024);
  std::uniform_real_distribution<float> xs(-1.5f, 1.5f), ys(-0.5f, 2.0f);
  std::vector<std::array<float, 2>> starts(8);
  for (auto& start : starts) start = {xs(draw), ys(draw)};
  int evaluationsBefore = 0;
  for (const float tolerance : tolerances) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    int evaluations = 0;
    for (const auto& start : starts) {
      SCOPED_TRACE(testing::Message() << "from (" << start[0] << ", " << start[1] << ")");
      TearDown();
      SetUp();
      AnalyticHost host;
      SetUpRosenbrock(host, true);
      gFitEngineState.maxRelativeChange = tolerance;
      P[5] = start[0];
      P[6] = start[1];
      ASSERT_EQ(FitCurrentModel(&host), 1);
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::Reached);
      EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
      EXPECT_GE(gFitEngineState.currentRmsd, std::sqrt(1.0f / 3.0f) * (1.0f - 1e-6f));
      EXPECT_LT(gFitEngineState.currentRmsd, std::sqrt(4.0f / 9.0f));
      evaluations += host.evaluations;
    }
    if (evaluationsBefore > 0) {
      EXPECT_LT(evaluations, evaluationsBefore);
    }
    evaluationsBefore = evaluations;
  }
}

// A exp(-k t) on noisy data (A = 2, k = 0.3, noise 0.01) from a start that
// every method's first steps carry below k = 0.2, where the model cannot be
// computed: like a solver, it says so in an error box and leaves a model of
// NaN. Such a step is rejected, never the fit's result: each method ends at
// the least-squares minimum (Gauss-Newton in double here) with finite
// parameters and rmsd, shows the solver's box once and ends neither with a
// fatal error nor with a box of its own. Measured ends: Marquardt-Levenberg
// and its run after annealing within 2e-5 of the minimum, the restarts
// 8e-5 (their tolerance is a relative change of 0.01 per restart).
TEST_F(MinimiserTest, StepsTheModelCannotBeComputedAtAreRejected) {
  struct Row {
    const char* name;
    unsigned char marquardt, annealing;
  };
  const Row rows[] = {{"Nelder-Mead restarts", 0, 0},
                      {"Marquardt-Levenberg", 1, 0},
                      {"annealing, then Marquardt-Levenberg", 0, 1}};
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> t, y;
  for (int i = 0; i <= 100; ++i) {
    t.push_back(0.1f * i);
    y.push_back(2.0f * std::exp(-0.3f * 0.1f * i) + noise(random));
  }
  double A = 2.0, k = 0.3;
  for (int it = 0; it < 20; ++it) {
    double aa = 0, ak = 0, kk = 0, ra = 0, rk = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const double e = std::exp(-k * t[i]), r = y[i] - A * e, da = e, dk = -A * t[i] * e;
      aa += da * da;
      ak += da * dk;
      kk += dk * dk;
      ra += r * da;
      rk += r * dk;
    }
    const double det = aa * kk - ak * ak;
    A += (kk * ra - ak * rk) / det;
    k += (aa * rk - ak * ra) / det;
  }
  double sum = 0;
  for (size_t i = 0; i < t.size(); ++i) sum += std::pow(y[i] - A * std::exp(-k * t[i]), 2);
  const double rmsdAtMinimum = std::sqrt(sum / t.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    platform::ScriptedUserInterface ui;
    ui.lenient = true;
    platform::ScopedUI scope(ui);
    AnalyticHost host;
    int failures = 0;
    size_t boxesDuringFit = 0;
    host.model = [&](const float* P, float x, int point) {
      if (point == 1) boxesDuringFit = std::max(boxesDuringFit, host.boxes.size() + ui.transcript.size());
      if (P[6] >= 0.2f) return P[5] * std::exp(-P[6] * x);
      if (point == 1) {
        ++failures;
        ErrorBox("Error 2 in tridag");
        ReportSimulationError(&host, kLammSingularMatrix);
      }
      return std::nanf("");
    };
    fittest::LoadScans({t}, {y});
    P[5] = 1.0f;
    P[6] = 1.2f;
    F[5] = F[6] = 1;
    FitEngineState& fs = gFitEngineState;
    fs.useMarquardt = row.marquardt;
    fs.useAnnealing = row.annealing;
    fs.annealIterations = 50;
    EXPECT_NO_THROW(FitCurrentModel(&host));
    EXPECT_GT(failures, 0) << "no step reached the region the model cannot be computed in";
    EXPECT_NEAR(P[5], A, 5e-4);
    EXPECT_NEAR(P[6], k, 5e-4);
    // Single-precision signals, model and rmsd: 1e-5 of it (measured 3e-6).
    EXPECT_NEAR(fs.currentRmsd, rmsdAtMinimum, 1e-5 * rmsdAtMinimum);
    // Nobody is asked during the fit; its end says it once.
    EXPECT_EQ(boxesDuringFit, 0u);
    EXPECT_TRUE(ui.transcript.empty()) << ui.transcript.back().text;
    ASSERT_EQ(host.boxes.size(), 1u);
    const std::string times = failures > 1 ? " (" + std::to_string(failures) + " times)" : "";
    const std::string note = host.boxes[0];
    EXPECT_EQ(note.substr(0, note.find(" of the fit's ")), "Error|Error 2 in tridag" + times +
                                                               "\n\nsingular tridiagonal matrix!" + times + "\n\n(" +
                                                               std::to_string(failures));
    EXPECT_EQ(note.substr(note.find(" model evaluations")),
              " model evaluations could not be computed; the fit rejected those trial steps)");
    EXPECT_EQ(fs.fitRunning, 0);
  }
}

// For y = a + b x with unit weights the covariance is (J^T J)^-1 with rows
// J_i = (1, x_i), whatever the residuals.
TEST_F(MinimiserTest, MarquardtCovarianceOfAStraightLineIsTheInverseNormalMatrix) {
  AnalyticHost host;
  host.model = [](const float* P, float x, int) { return P[5] + P[6] * x; };
  std::vector<float> x, y;
  double s0 = 0, s1 = 0, s2 = 0;
  for (int i = 0; i < 40; ++i) {
    const float xi = 0.25f * i;
    x.push_back(xi);
    y.push_back(1.0f + 0.5f * xi + ((i % 3) - 1) * 0.01f);
    s0 += 1;
    s1 += xi;
    s2 += static_cast<double>(xi) * xi;
  }
  fittest::LoadScans({x}, {y});
  P[5] = 2.0f;
  P[6] = 1.0f;
  F[5] = F[6] = 1;
  // A linear model's forward difference is exact for any step; a wide step
  // keeps the single-precision model values from limiting the derivatives.
  gFitEngineState.mlParamStepFactor = 2.0;
  gFitEngineState.useMarquardt = 1;
  ASSERT_EQ(MLOptimize(&host), 1);
  const double det = s0 * s2 - s1 * s1;
  const double expected[2][2] = {{s2 / det, -s1 / det}, {-s1 / det, s0 / det}};
  const MarquardtResult& r = LastMarquardtResult();
  ASSERT_EQ(r.covariance.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(r.covariance[i][j], expected[i][j], 1e-6) << i << j;
    EXPECT_NEAR(r.error[i], std::sqrt(expected[i][i]), 1e-6);
  }
  EXPECT_NEAR(r.value[0], P[5], 1e-6);
  EXPECT_NEAR(P[5], 1.0f, 0.01f);
  EXPECT_NEAR(P[6], 0.5f, 0.01f);
}

TEST_F(MinimiserTest, MarquardtListingShowsValuesAndErrorsInModelUnits) {
  class ListingHost : public AnalyticHost {
   public:
    std::string path = ::testing::TempDir() + "ml_listing.txt";
    std::string MarquardtListingPath() const override { return path; }
  } host;
  host.model = [](const float* P, float x, int) { return P[5] + P[6] * x; };
  fittest::LoadScans({{0.0f, 1.0f, 2.0f, 3.0f}}, {{10.0f, 12.0f, 14.0f, 16.0f}});
  P[5] = 8.0f;
  P[6] = 1.0f;
  F[5] = F[6] = 1;
  gFitEngineState.mlParamStepFactor = 2.0;
  ASSERT_EQ(MLOptimize(&host), 1);
  FILE* f = std::fopen(host.path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int index = 0;
  double value = 0, error = 0;
  ASSERT_EQ(std::fscanf(f, "%d: %lf\t(%lf)", &index, &value, &error), 3);
  std::fclose(f);
  EXPECT_EQ(index, 1);
  EXPECT_NEAR(value, 10.0, 1e-4);
  // (J^T J)^-1 of x = 0..3: [[0.7, -0.3], [-0.3, 0.2]]; the error of a is sqrt(0.7).
  EXPECT_NEAR(error, std::sqrt(0.7), 1e-5);
}

// The ten temperatures 2 (1 - k/9)^2, with a short step and no finishing
// pass, and at the defaults (500 iterations a step, the Marquardt-Levenberg
// finishing pass): the fluctuations keep every step from converging before
// the last, so the schedule spends several thousand evaluations and its
// finishing pass then ends at the valley's minimum (1, 1), to the
// finishing pass's negligible step of 1e-4 (measured 3e-7), with no note;
// without the finishing pass the fit says that its schedule ended it.
TEST_F(MinimiserTest, AnnealingRunsTheDefaultTemperatureSchedule) {
  struct Row {
    const char* name;
    int iterations;
    unsigned char finalMarquardt;
  };
  const Row rows[] = {{"30 iterations, no finishing pass", 30, 0}, {"the defaults", 500, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // The vertex shown is saved as the schedule goes, at each step's start
    // and no more often than every 100 ms: on a clock that stands still,
    // once a step.
    struct SavingHost : AnalyticHost {
      int saves = 0;
      void TmpSaveBestParams(int flag) override { saves += flag == 1; }
    } host;
    platform::ManualClock still;
    platform::SetClock(&still);
    SetUpRosenbrock(host, true);
    FitEngineState& fs = gFitEngineState;
    fs.useSimplex = 0;
    fs.useAnnealing = 1;
    EXPECT_EQ(fs.annealIterations, 500);
    EXPECT_EQ(fs.annealFinalMarquardt, 1);
    fs.annealIterations = row.iterations;
    fs.annealFinalMarquardt = row.finalMarquardt;
    fs.annealFinalSimplex = 0;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    platform::SetClock(nullptr);
    EXPECT_EQ(host.saves, 10);
    // The schedule ends at 0; the end's test of what the data leave open
    // evaluates after it, at the temperature the fit restored.
    std::vector<float> schedule;
    for (float t : host.temperatures) {
      if (!schedule.empty() && schedule.back() == 0.0f) break;
      if (schedule.empty() || schedule.back() != t) schedule.push_back(t);
    }
    const float expected[] = {2.0f, 1.580247f, 1.209877f, 0.888889f, 0.617284f,
                              0.395062f, 0.222222f, 0.098765f, 0.024691f, 0.0f};
    ASSERT_EQ(schedule.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(schedule[k], expected[k], 1e-6f) << k;
    EXPECT_EQ(fs.annealTemperature, 2.0f);
    EXPECT_EQ(fs.budgetSpent, 0);
    // Without a finishing pass the schedule is the limit that ended the fit.
    if (row.finalMarquardt) {
      EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    } else {
      EXPECT_EQ(host.boxes, std::vector<std::string>{"|the annealing schedule ended the fit: the best parameters found "
                                                     "are kept; a second Fit continues from there"});
    }
    if (row.finalMarquardt) {
      EXPECT_GT(fs.fitEvaluations, 4000);
      EXPECT_NEAR(P[5], 1.0f, 1e-4f);
      EXPECT_NEAR(P[6], 1.0f, 2e-4f);
    } else {
      EXPECT_EQ(fs.minimiserRuns, 10);
    }
  }
}

TEST_F(MinimiserTest, AnnealingWithOneStepRunsItAtTheStartTemperature) {
  AnalyticHost host;
  SetUpRosenbrock(host, true);
  FitEngineState& fs = gFitEngineState;
  fs.useAnnealing = 1;
  fs.annealSteps = 1;
  fs.annealIterations = 20;
  fs.annealStartTemperature = fs.annealTemperature = 1.5f;
  fs.annealFinalMarquardt = 0;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  for (float t : host.temperatures) EXPECT_EQ(t, 1.5f);
  EXPECT_EQ(fs.minimiserRuns, 1);
}

// A misfit that follows from the point alone, the limits applied to the
// point as a model takes it: sqrt(0.01 + |p - q|^2) on the box [1, 3]^2, q
// the row's minimum. Counts its evaluations and the points it was asked for.
struct BoxTarget {
  static inline float q[3];
  static inline int calls = 0;
  static inline std::vector<std::string> asked, taken;
  static void Take(float* p, FitHost*) {
    for (int j = 1; j <= 2; ++j) p[j] = std::clamp(p[j], 1.0f, 3.0f);
  }
  static float Misfit(float* p, FitHost*) {
    ++calls;
    asked.emplace_back(reinterpret_cast<const char*>(p + 1), 2 * sizeof(float));
    Take(p, nullptr);
    taken.emplace_back(reinterpret_cast<const char*>(p + 1), 2 * sizeof(float));
    double sum = 0.01;
    for (int j = 1; j <= 2; ++j) sum += (p[j] - q[j]) * (p[j] - q[j]);
    return static_cast<float>(std::sqrt(sum));
  }
};

size_t DistinctPoints(std::vector<std::string> points) {
  std::sort(points.begin(), points.end());
  return static_cast<size_t>(std::unique(points.begin(), points.end()) - points.begin());
}

// Remembering the points it evaluated, the schedule takes the same path to
// the same best point, bit for bit, and evaluates each point it asks for
// once; told which point the target takes for one asked beyond its limits,
// each point taken once. A minimum in a corner of the limits presses the
// simplex there, into one point asked for again and again (as a c(s) fit's
// f/f0 at its floor and meniscus at its limit), and beyond it: most
// evaluations go.
TEST_F(MinimiserTest, AnnealingEvaluatesEachPointOnceWhereTheMisfitFollowsFromThePointAlone) {
  struct Row {
    const char* name;
    float q1, q2;
    int fewerBy;       // remembering evaluates fewer than 1 / fewerBy as often (measured: 1/72, 1/8.8)
    int fewerTakenBy;  // by the points taken, fewer than 1 / fewerTakenBy (measured: 1/85, 1/11.6)
  };
  const Row rows[] = {{"minimum in a corner of the limits", 0.5f, 3.5f, 20, 40},
                      {"minimum inside the limits", 2.2f, 1.7f, 4, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoxTarget::q[1] = row.q1;
    BoxTarget::q[2] = row.q2;
    struct End {
      std::vector<float> p, y, pb;
      float yb;
      int calls;
      size_t distinct, distinctTaken;
    } ends[3];
    // 0 plain, 1 remembering the points asked, 2 and the points taken.
    for (int remember = 0; remember < 3; ++remember) {
      gFitEngineState = FitEngineState{};
      const int n = 2;
      FloatMat simplex(1, n + 1, 1, n);
      FloatVec y(1, n + 1), pb(1, n);
      float** p = simplex;
      const float start[3][2] = {{2.0f, 2.0f}, {2.3f, 2.0f}, {2.0f, 1.8f}};
      for (int i = 1; i <= n + 1; ++i)
        for (int j = 1; j <= n; ++j) p[i][j] = start[i - 1][j - 1];
      for (int i = 1; i <= n + 1; ++i) y[i] = BoxTarget::Misfit(p[i], nullptr);
      const int best = LowestVertex(y, n);
      for (int j = 1; j <= n; ++j) pb[j] = p[best][j];
      float yb = y[best];
      BoxTarget::calls = 0;
      BoxTarget::asked.clear();
      BoxTarget::taken.clear();
      RunAnnealingSchedule(nullptr, p, y, n, pb, &yb, 0.0005f, BoxTarget::Misfit, 2.0f, remember >= 1,
                           remember == 2 ? BoxTarget::Take : nullptr);
      End& e = ends[remember];
      for (int i = 1; i <= n + 1; ++i) {
        e.y.push_back(y[i]);
        for (int j = 1; j <= n; ++j) e.p.push_back(p[i][j]);
      }
      e.pb = {pb[1], pb[2]};
      e.yb = yb;
      e.calls = BoxTarget::calls;
      e.distinct = DistinctPoints(BoxTarget::asked);
      e.distinctTaken = DistinctPoints(BoxTarget::taken);
    }
    const End& plain = ends[0];
    for (int remember = 1; remember < 3; ++remember) {
      SCOPED_TRACE(remember == 1 ? "by the points asked" : "by the points taken");
      const End& remembered = ends[remember];
      EXPECT_EQ(0, std::memcmp(plain.p.data(), remembered.p.data(), plain.p.size() * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(plain.y.data(), remembered.y.data(), plain.y.size() * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(plain.pb.data(), remembered.pb.data(), 2 * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(&plain.yb, &remembered.yb, sizeof(float)));
    }
    const End &byAsked = ends[1], &byTaken = ends[2];
    EXPECT_EQ(static_cast<size_t>(byAsked.calls), plain.distinct);
    EXPECT_EQ(byAsked.calls, static_cast<int>(byAsked.distinct));
    EXPECT_LT(byAsked.calls * row.fewerBy, plain.calls);
    EXPECT_EQ(static_cast<size_t>(byTaken.calls), plain.distinctTaken);
    EXPECT_EQ(byTaken.calls, static_cast<int>(byTaken.distinctTaken));
    EXPECT_LT(byTaken.calls * row.fewerTakenBy, plain.calls);
    EXPECT_LT(byTaken.calls, byAsked.calls);
  }
}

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
