// Each method of the minimiser on its objective: the minimum reached, the
// tolerance, steps the model cannot be computed at, Marquardt's covariance
// and listing, and the annealing schedule and its evaluations.
#include <gtest/gtest.h>

#include <sstream>

#include "minimiser_fixture.h"

using namespace minimisertest;

namespace {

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
    int mostEvaluations = 0;    // 0: not checked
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
      // The line c + v t^2 over t^2 in [0, 1] through noiseless 1 + 0.1 t^2,
      // v started at 1e-7 beside its floor 0: its relative step (5e-11)
      // changes no float of the model near 1, so its column was 0 and v
      // stayed at 1e-7, c at its least squares alone (1.0335). At that end
      // the column is formed again over a step the model resolves, and the
      // run along the fall it shows ends at the minimum (0.1, 1) as an exact
      // fit (measured 3e-6 off, rmsd 9e-7, alike under every kernel).
      {"Marquardt-Levenberg, a quadratic term started just above its floor",
       [](AnalyticHost& host) {
         host.model = [](const float* P, float t, int) { return P[6] + P[5] * t * t; };
         std::vector<float> t, y;
         for (int i = 0; i <= 100; ++i) {
           t.push_back(0.01f * i);
           y.push_back(1.0f + 0.1f * t.back() * t.back());
         }
         fittest::LoadScans({t}, {y});
         gModelParameterVector.P[5] = 1e-7f;
         gModelParameterVector.P[6] = 0.9f;
         gModelParameterVector.F[5] = gModelParameterVector.F[6] = 1;
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       true, 0.1f, 1.0f, 1e-4f, 1e-4f, 0.0f, 0.0f},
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
      // Residuals 15 (x + 1) and 15 (-0.94 x^2 + x - 1), x = P[5] - 1, beside
      // 98 of +-1 no parameter moves: chi-square 225 (2 + 3.88 x^2 - 1.88 x^3
      // + 0.8836 x^4) + 98, whose only stationary point is x = 0 (its
      // derivative over x, 3.88 - 2.82 x + 1.7672 x^2 times 2, has no real
      // root), the minimum at chi-square 548, rmsd sqrt(5.48). Gauss-Newton
      // closes 6 % of the way a step there: accepted steps left lambda at
      // 1e-20, where the float damping is 1, and the 12 rejections below
      // 2^-24 that followed tried the one undamped trial again while lambda
      // climbed back a decade each; the run ended at its 100th iteration in
      // 206 evaluations. Raised at once past that, the same steps end in 88
      // iterations and 182 evaluations.
      {"Marquardt-Levenberg, a misfit flat about its minimum after twenty undamped steps",
       [](AnalyticHost& host) {
         host.model = [](const float* P, float x, int) {
           const float x1 = P[5] - 1.0f;
           if (x == 3.0f) return 0.0f;
           return 15.0f * (x == 1.0f ? x1 + 1.0f : -0.94f * x1 * x1 + x1 - 1.0f);
         };
         std::vector<float> x{1.0f, 2.0f}, y{0.0f, 0.0f};
         for (int i = 0; i < 98; ++i) {
           x.push_back(3.0f);
           y.push_back(i % 2 ? 1.0f : -1.0f);
         }
         fittest::LoadScans({x}, {y});
         gModelParameterVector.P[5] = 2.0f;
         gModelParameterVector.F[5] = 1;
         gFitEngineState.useSimplex = 0;
         gFitEngineState.useMarquardt = 1;
       },
       false, 1.0f, 0.0f, 1e-3f, 0.0f, std::sqrt(5.48f), 1e-5f, 190},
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
    if (row.mostEvaluations > 0) {
      EXPECT_LE(host.evaluations, row.mostEvaluations);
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

}  // namespace

namespace {

// A sum of `terms` decays, p = (A1, k1, A2, k2).
double Decays(int terms, const double* p, double t) {
  double v = 0.0;
  for (int q = 0; q < terms; ++q) v += p[2 * q] * std::exp(-p[2 * q + 1] * t);
  return v;
}

double DecaysChiSquare(int terms, const double* p, const std::vector<float>& t, const std::vector<float>& y) {
  double sum = 0.0;
  for (size_t i = 0; i < t.size(); ++i) sum += std::pow(y[i] - Decays(terms, p, t[i]), 2);
  return sum;
}

// The test's own least squares, in double: Gauss-Newton with a damping that
// only ever keeps falls, from p (the truth) until no step falls; returns the
// sum of squares of its end and leaves p there.
double DecaysLeastSquares(int terms, double* p, const std::vector<float>& t, const std::vector<float>& y) {
  const int m = 2 * terms;
  double damping = 1e-3, chisq = DecaysChiSquare(terms, p, t, y);
  while (damping < 1e12) {
    double normal[4][5] = {};
    for (size_t i = 0; i < t.size(); ++i) {
      double d[4];
      for (int q = 0; q < terms; ++q) {
        const double e = std::exp(-p[2 * q + 1] * t[i]);
        d[2 * q] = e;
        d[2 * q + 1] = -p[2 * q] * t[i] * e;
      }
      const double r = y[i] - Decays(terms, p, t[i]);
      for (int j = 0; j < m; ++j) {
        normal[j][m] += r * d[j];
        for (int k = 0; k < m; ++k) normal[j][k] += d[j] * d[k];
      }
    }
    for (int j = 0; j < m; ++j) normal[j][j] *= 1.0 + damping;
    for (int c = 0; c < m; ++c)
      for (int r = c + 1; r < m; ++r) {
        const double f = normal[r][c] / normal[c][c];
        for (int k = c; k <= m; ++k) normal[r][k] -= f * normal[c][k];
      }
    double q[4];
    for (int r = m - 1; r >= 0; --r) {
      double sum = normal[r][m];
      for (int k = r + 1; k < m; ++k) sum -= normal[r][k] * (q[k] - p[k]);
      q[r] = p[r] + sum / normal[r][r];
    }
    const double trial = DecaysChiSquare(terms, q, t, y);
    if (trial < chisq) {
      std::copy(q, q + m, p);
      chisq = trial;
      damping = std::max(damping * 0.1, 1e-12);
    } else {
      damping *= 10.0;
    }
  }
  return chisq;
}

}  // namespace

// Marquardt-Levenberg alone on one and two decays (A 2, k 0.3; A 1, k 1
// and A 1, k 0.2) with noise 0.01 over 100 to 20 000 points, from starts
// drawn 0.4 to 2.5 times each value: every end is "reached" and a true
// minimum, less than a unit of chi-square (sigma from the rmsd at the least
// squares the test finds itself) above it, and a second Fit from it falls
// by less than a unit, at every size (measured at most 0.08 units above).
TEST_F(MinimiserTest, MarquardtEndsAtTheMinimumFromDrawnStartsAtEverySize) {
  for (const int terms : {1, 2}) {
    for (const int points : {100, 1000, 5000, 20000}) {
      SCOPED_TRACE(testing::Message() << terms << " decays, " << points << " points");
      std::mt19937 draw(static_cast<unsigned>(100 + points + terms));
      std::normal_distribution<float> noise(0.0f, 0.01f);
      std::uniform_real_distribution<double> factor(std::log(0.4), std::log(2.5));
      const double truth[2][4] = {{2.0, 0.3, 0.0, 0.0}, {1.0, 1.0, 1.0, 0.2}};
      const double* p0 = truth[terms - 1];
      std::vector<float> t, y;
      for (int i = 0; i < points; ++i) {
        t.push_back(static_cast<float>(10.0 * i / (points - 1)));
        y.push_back(static_cast<float>(Decays(terms, p0, t.back())) + noise(draw));
      }
      double best[4] = {p0[0], p0[1], p0[2], p0[3]};
      const double least = DecaysLeastSquares(terms, best, t, y);
      const double unit = least / points;
      for (int d = 0; d < 6; ++d) {
        TearDown();
        SetUp();
        AnalyticHost host;
        host.model = [terms](const float* P, float x, int) {
          float v = 0.0f;
          for (int q = 0; q < terms; ++q) v += P[5 + 2 * q] * std::exp(-P[6 + 2 * q] * x);
          return v;
        };
        fittest::LoadScans({t}, {y});
        std::ostringstream start;
        for (int j = 0; j < 2 * terms; ++j) {
          P[5 + j] = static_cast<float>(p0[j] * std::exp(factor(draw)));
          F[5 + j] = 1;
          start << P[5 + j] << " ";
        }
        SCOPED_TRACE("from " + start.str());
        ASSERT_EQ(MLOptimize(&host), 1);
        EXPECT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
        double p[4] = {};
        for (int j = 0; j < 2 * terms; ++j) p[j] = P[5 + j];
        const double end = DecaysChiSquare(terms, p, t, y);
        EXPECT_LT(end - least, unit);
        ASSERT_EQ(MLOptimize(&host), 1);
        for (int j = 0; j < 2 * terms; ++j) p[j] = P[5 + j];
        EXPECT_LT(end - DecaysChiSquare(terms, p, t, y), unit);
      }
    }
  }
}
