// The maximum-entropy solve against results it gave earlier (tests/data/
// reference/regularisation), under every vector kernel this processor runs:
// work on its speed and another processor may change rounding and the path
// of the iterations, never alpha, the chi-square ratio reached or the
// distribution's mass in its peaks. Problems: c(s)-like kernels with sharp
// peaks, so that most amplitudes end at their bound; with and without a
// prior and with a first amplitude outside the entropy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "distributions/prior_knowledge.h"
#include "distributions/conti_context.h"
#include "distributions/conti_settings.h"
#include "distributions/max_entropy.h"
#include "distributions/regularization_scaling.h"
#include "distributions/work_blocks.h"
#include "numerics/vector_kernel.h"
#include "test_support.h"

namespace {

struct Case {
  const char* name;
  unsigned seed;
  int n;
  float P;
  bool prior, leadingTerm;
  double lnAlphaTolerance = 1e-6;  // relative
};

const Case kCases[] = {
    {"peaks-100-p068", 21, 100, 0.68f, false, false},
    {"peaks-100-p095", 22, 100, 0.95f, false, false},
    {"peaks-60-prior", 23, 60, 0.68f, true, false},
    {"peaks-80-leading", 24, 80, 0.68f, false, true},
    // The Cholesky factor shared among workers, and hundreds of amplitudes
    // that start coupled and fall by orders of magnitude in the first
    // solve. Its alpha moves more with rounding (below).
    {"peaks-400-p068", 26, 400, 0.68f, false, false, 3e-5},
};

// 20 scans x 300 points of boundaries that move with the amplitude index;
// the true distribution has two narrow peaks; Gaussian noise 0.01.
void LoadProblem(const Case& c) {
  const int n = c.n;
  conti_test::LoadMovingBoundaries(n, c.seed, [n](int k) {
    const double q = static_cast<double>(k) / n;
    return 0.8 * std::exp(-std::pow((q - 0.3) / 0.02, 2)) + 0.4 * std::exp(-std::pow((q - 0.7) / 0.03, 2));
  });
  ContiContext().firstAmplitudeSeparate = c.leadingTerm;
  Conti().confidenceLevel = c.P;
  Priors().use = false;
  Conti().prior = nullptr;
}

struct Outcome {
  double lnAlpha = 0, ratio = 0;
  std::vector<double> x;
};

Outcome Solve(const Case& c) {
  LoadProblem(c);
  std::vector<double> prior(static_cast<size_t>(c.n) + 1);
  if (c.prior) {
    for (int i = 1; i <= c.n; ++i) prior[i] = 0.2 + std::exp(-std::pow((i - 0.5 * c.n) / 10.0, 2));
    Priors().use = true;
    Conti().prior = prior.data();
  }
  RegularizeDistribution();
  Priors().use = false;
  Conti().prior = nullptr;
  const MaxEntState& me = MaxEnt();
  Outcome o;
  o.lnAlpha = me.finalLnAlpha;
  o.ratio = me.chiSquareCurrent / me.chiSquareReference;
  o.x.assign(NeqBlock().solution + 1, NeqBlock().solution + c.n + 1);
  return o;
}

Outcome Recorded(const std::string& name) {
  std::ifstream in(std::string(TARNEL_REFERENCE_DIR) + "/regularisation/" + name + ".txt");
  EXPECT_TRUE(in.good()) << name;
  Outcome o;
  std::string line;
  while (std::getline(in, line) && line[0] == '#') {}
  std::istringstream head(line);
  head >> o.lnAlpha >> o.ratio;
  for (double v; in >> v;) o.x.push_back(v);
  return o;
}

// The share of the total amplitude within q = k/n in [lo, hi].
double Share(const std::vector<double>& x, double lo, double hi) {
  double in = 0, total = 0;
  for (size_t k = 1; k <= x.size(); ++k) {
    const double q = static_cast<double>(k) / x.size();
    total += x[k - 1];
    if (q >= lo && q <= hi) in += x[k - 1];
  }
  return in / total;
}

double Total(const std::vector<double>& x) {
  double total = 0;
  for (double v : x) total += v;
  return total;
}

// The part of the objective that depends on x, alpha Q'(x) with
// Q' = x'Ax - 2 b'x + alpha sum E_i, and its minimum over x_i >= 0 along
// coordinate i with the others fixed (by bisection on ln x_i of the
// derivative, which increases with x_i; amplitudes outside the entropy by
// their quadratic).
struct Objective {
  int n;
  double alpha;
  std::vector<double> m;  // the entropy's reference per amplitude (0: none)
  bool prior;

  double Term(int i, double t) const {
    if (m[i] == 0.0) return 0.0;
    const double L = std::log(t / m[i]);
    return prior ? t * L - t : t * L;
  }
  double Value(const std::vector<double>& x) const {
    const NormalEquationBlock& b = NeqBlock();
    double q = 0.0;
    for (int i = 1; i <= n; ++i) {
      double ax = 0.0;
      for (int j = 1; j <= n; ++j) ax += b.normalMatrix[i][j] * x[j];
      q += x[i] * ax - 2.0 * x[i] * b.rhs[i] + alpha * Term(i, x[i]);
    }
    return q;
  }
  void Sweep(std::vector<double>& x) const {
    const NormalEquationBlock& b = NeqBlock();
    for (int i = 1; i <= n; ++i) {
      double c1 = -b.rhs[i];
      for (int j = 1; j <= n; ++j)
        if (j != i) c1 += b.normalMatrix[i][j] * x[j];
      const double a = b.normalMatrix[i][i];
      if (m[i] == 0.0) {
        x[i] = std::max(0.0, -c1 / a);
        continue;
      }
      auto slope = [&](double t) {
        const double L = std::log(t / m[i]);
        return 2.0 * a * t + 2.0 * c1 + alpha * (prior ? L : L + 1.0);
      };
      double lo = -745.0, hi = std::log(1e3 * (std::fabs(c1) / a + m[i]) + 1.0);
      for (int it = 0; it < 200 && hi - lo > 1e-15 * std::max(1.0, std::fabs(lo)); ++it) {
        const double mid = 0.5 * (lo + hi);
        (slope(std::exp(mid)) > 0.0 ? hi : lo) = mid;
      }
      x[i] = std::exp(0.5 * (lo + hi));
    }
  }
};

}  // namespace

// Where most amplitudes end at their bound, nearly every Marquardt step
// holds dozens of them: the solution must still be the objective's
// minimum at the alpha found. Coordinate descent from the solution (each
// amplitude set to its own minimum in turn, which only lowers the
// objective) finds nothing lower beyond rounding (1e-15 of it here; moving
// the largest amplitude's neighbour by 1 % of the largest would leave
// 2e-6 to find).
TEST(MaxEntropyRegression, SolutionIsTheObjectivesMinimumAtItsAlpha) {
  const VectorKernel active = ActiveVectorKernel();
  for (VectorKernel k : kAllVectorKernels) {
    if (!SetActiveVectorKernel(k)) continue;
    SCOPED_TRACE(VectorKernelName(k));
    for (const Case& c : kCases) {
      if (c.n > 100) continue;
      SCOPED_TRACE(c.name);
      std::vector<double> prior(static_cast<size_t>(c.n) + 1);
      LoadProblem(c);
      if (c.prior) {
        for (int i = 1; i <= c.n; ++i) prior[i] = 0.2 + std::exp(-std::pow((i - 0.5 * c.n) / 10.0, 2));
        Priors().use = true;
        Conti().prior = prior.data();
      }
      RegularizeDistribution();
      const MaxEntState& me = MaxEnt();
      Objective f{c.n, me.alpha, std::vector<double>(static_cast<size_t>(c.n) + 1, 0.0),
                  c.prior};
      // The entropy's reference as the solve takes it: the prior (floored
      // the same way) or the amplitudes' sum, the first amplitude shifted by
      // 1000 when its correlation with the baseline is suppressed.
      for (int i = c.leadingTerm ? 2 : 1; i <= c.n; ++i)
        f.m[i] = c.prior ? me.prior[i] : me.amplitudeSum;
      if (!c.leadingTerm && Conti().suppressBaselineCorrelation) f.m[1] *= 0.001;
      std::vector<double> x(NeqBlock().solution, NeqBlock().solution + c.n + 1);
      const double solved = f.Value(x);
      for (int sweep = 0; sweep < 300; ++sweep) f.Sweep(x);
      const double lowest = f.Value(x);
      EXPECT_LE(lowest, solved + 1e-12 * std::fabs(solved));
      EXPECT_LE(solved - lowest, 1e-9 * std::fabs(solved)) << solved << " " << lowest;
      Priors().use = false;
      Conti().prior = nullptr;
    }
  }
  SetActiveVectorKernel(active);
  Conti().confidenceLevel = 0.95f;
  ContiContext() = ContiRunContext{};
}

// Tolerances: about five times the largest difference from the recorded
// results measured under the three kernels, each with the problems as
// given and with their data and kernels perturbed by up to 4 ulps (8 seeds):
//   ln alpha     2.1e-7 of its value (one ulp: it is held in single precision);
//                at 400 amplitudes 6.2e-6, the spread of the secant steps of
//                the search, whose end may lie anywhere within the ratio's
//                tolerance
//   ratio        7.1e-7
//   peak shares  1.2e-8 (the amplitudes' share in each peak's band)
//   total        2.1e-10 of its value
//   amplitudes   2.2e-5 of the largest one: the iterations stop once the
//                objective no longer improves, and where most amplitudes
//                sit at their bound the others may still trade mass among
//                neighbours; hence the bands.
TEST(MaxEntropyRegression, SameAlphaRatioAndDistributionAsRecorded) {
  const VectorKernel active = ActiveVectorKernel();
  for (VectorKernel k : kAllVectorKernels) {
    if (!SetActiveVectorKernel(k)) continue;
    SCOPED_TRACE(VectorKernelName(k));
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      const Outcome now = Solve(c);
      const Outcome then = Recorded(c.name);
      EXPECT_NEAR(now.lnAlpha, then.lnAlpha, c.lnAlphaTolerance * std::fabs(then.lnAlpha));
      EXPECT_NEAR(now.ratio, then.ratio, 4e-6);
      ASSERT_EQ(now.x.size(), then.x.size());
      EXPECT_NEAR(Share(now.x, 0.2, 0.4), Share(then.x, 0.2, 0.4), 6e-8);
      EXPECT_NEAR(Share(now.x, 0.6, 0.8), Share(then.x, 0.6, 0.8), 6e-8);
      EXPECT_NEAR(Total(now.x), Total(then.x), 1e-9 * Total(then.x));
      double largest = 0, worst = 0;
      for (double v : then.x) largest = std::max(largest, v);
      for (size_t i = 0; i < now.x.size(); ++i)
        worst = std::max(worst, std::fabs(now.x[i] - then.x[i]));
      EXPECT_LE(worst, 1.1e-4 * largest);
    }
  }
  SetActiveVectorKernel(active);
  Conti().confidenceLevel = 0.95f;
  ContiContext() = ContiRunContext{};
}

// From 320 amplitudes the Cholesky factor of every Marquardt step is shared
// among the workers of the normal equations; each element is formed by the
// same operations on any number of them, so the solution is the same to
// the bit, and it still meets its target ratio.
TEST(MaxEntropyRegression, LargeGridsGiveTheSameSolutionOnAnyNumberOfWorkers) {
  const Case c{"peaks-400", 25, 400, 0.68f, false, false};
  ContiSettings& cs = Conti();
  const int savedMultiple = cs.multipleThreads;
  const int savedThreads = cs.normalEquationThreads;
  std::vector<Outcome> outcomes;
  for (int workers : {1, 3, 8}) {
    cs.multipleThreads = workers > 1;
    cs.normalEquationThreads = workers;
    outcomes.push_back(Solve(c));
  }
  cs.multipleThreads = savedMultiple;
  cs.normalEquationThreads = savedThreads;
  EXPECT_NEAR(MaxEnt().chiSquareCurrent / MaxEnt().chiSquareReference, MaxEnt().targetRatio,
              2 * MaxEnt().tolerance);
  for (size_t w = 1; w < outcomes.size(); ++w) {
    EXPECT_EQ(outcomes[w].lnAlpha, outcomes[0].lnAlpha) << w;
    EXPECT_EQ(outcomes[w].ratio, outcomes[0].ratio) << w;
    ASSERT_EQ(outcomes[w].x.size(), outcomes[0].x.size());
    for (size_t i = 0; i < outcomes[0].x.size(); ++i)
      ASSERT_EQ(outcomes[w].x[i], outcomes[0].x[i]) << w << " " << i;
  }
  Conti().confidenceLevel = 0.95f;
  ContiContext() = ContiRunContext{};
}


namespace {

// The normal equations of a Run, recorded (tests/data/reference/
// regularisation), with the run's context and confidence level; true when
// read whole (recordings without a fixed component or DLS data only).
bool LoadRecordedProblem(const std::string& name) {
  std::ifstream in(std::string(TARNEL_REFERENCE_DIR) + "/regularisation/" + name + ".txt");
  std::string line;
  while (in.peek() == '#') std::getline(in, line);
  int n = 0, fixed = 0, leading = 0, points = 0, scans = 0, dls = 0, suppress = 0, gridPoints = 0;
  double P = 0;
  in >> n >> fixed >> leading >> points >> scans >> dls >> suppress >> P >> gridPoints;
  if (!in || n < 10 || fixed || dls || gridPoints != n) return false;
  AllocNormalEquationBlock(n, 1, 1);
  NormalEquationBlock& b = NeqBlock();
  in >> b.sumSquaresData;
  for (int i = 1; i <= n; ++i) in >> b.rhs[i];
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      in >> b.normalMatrix[i][j];
      b.regularizedMatrix[i][j] = b.normalMatrix[i][j];
    }
  ContiRunContext& ctx = ContiContext();
  ctx = ContiRunContext{};
  ctx.fitRangePoints = points;
  ctx.scanCount = scans;
  ctx.infoMessages = false;
  ctx.firstAmplitudeSeparate = leading != 0;
  Conti().suppressBaselineCorrelation = static_cast<uint8_t>(suppress);
  Conti().confidenceLevel = static_cast<float>(P);
  Priors().use = false;
  Conti().prior = nullptr;
  return static_cast<bool>(in);
}

}  // namespace

// The hindered c(s) of the synthetic 5 S run (4 scans, resolution 12, the
// first amplitude outside the entropy) at f/f0 1.250028, 1.250038 and
// 1.250048. At the middle one the first alpha's iterations ended where
// several amplitudes sat at 1e-16 with Q still falling steeply along them:
// steps there gained less than Q's rounding and were rejected, which ended
// the iterations. Its ratio was then the lowest the search saw, every
// later trial came out worse, and the search ended at its smallest step at
// the first alpha, ratio 1.2096 against 1.0526 (770 chi-square units above
// its neighbours) and no word of a limit. Now each solution is the
// objective's minimum at its alpha (coordinate descent written here finds
// nothing lower by a tenth of the search's tolerance t nu in chi-square
// units), reaches the ratio of P within t, and the three lie together:
// ln alpha within 1e-3 (the ratio moves by 0.12 per unit of ln alpha here,
// so its tolerance t = 5.3e-5 leaves 4.4e-4 on either side), chi-square
// within a unit (t nu = 0.18 units on either side; they move by 0.09 units
// from one to the next), every amplitude within 1e-3 of the largest. The
// same holds for the middle problem with its right-hand side moved by up
// to 1e-9 of itself (eight seeds), data the Run did not give.
TEST(MaxEntropyRegression, NeighbouringRunsOfTheHinderedCsLandTogether) {
  const uint8_t suppress = Conti().suppressBaselineCorrelation;
  const VectorKernel active = ActiveVectorKernel();
  for (VectorKernel k : kAllVectorKernels) {
    if (!SetActiveVectorKernel(k)) continue;
    SCOPED_TRACE(VectorKernelName(k));
    std::vector<Outcome> outcomes;
    std::vector<double> chi;
    for (int row = 0; row < 11; ++row) {
      const char* names[] = {"hindered-ff-1.250028", "hindered-ff-1.250038", "hindered-ff-1.250048"};
      const std::string name = names[row < 3 ? row : 1];
      SCOPED_TRACE(testing::Message() << name << " row " << row);
      ASSERT_TRUE(LoadRecordedProblem(name));
      const int n = NeqBlock().gridPoints;
      if (row >= 3) {
        std::mt19937 gen(static_cast<unsigned>(row));
        std::uniform_real_distribution<double> move(-1e-9, 1e-9);
        for (int i = 1; i <= n; ++i) NeqBlock().rhs[i] *= 1.0 + move(gen);
      }
      RegularizeDistribution();
      const MaxEntState& me = MaxEnt();
      EXPECT_TRUE(Regularization().limitNote.empty()) << Regularization().limitNote;
      EXPECT_FALSE(me.iterationBoundReached);
      const double sigma2 = me.chiSquareReference / me.nu1;
      EXPECT_NEAR(me.chiSquareCurrent / me.chiSquareReference, me.targetRatio, me.tolerance);
      Objective f{n, me.alpha, std::vector<double>(static_cast<size_t>(n) + 1, 0.0), false};
      for (int i = 2; i <= n; ++i) f.m[i] = me.amplitudeSum;
      std::vector<double> x(NeqBlock().solution, NeqBlock().solution + n + 1);
      // The first amplitude, outside the entropy, is held near its bound
      // (1e-7 of the mean amplitude); the descent moves it too.
      const double solved = f.Value(x);
      for (int sweep = 0; sweep < 300; ++sweep) f.Sweep(x);
      const double lowest = f.Value(x);
      EXPECT_LE((solved - lowest) / sigma2, 0.1 * me.tolerance * me.nu1) << solved << " " << lowest;
      Outcome o;
      o.lnAlpha = me.finalLnAlpha;
      o.ratio = me.chiSquareCurrent / me.chiSquareReference;
      o.x.assign(NeqBlock().solution + 1, NeqBlock().solution + n + 1);
      outcomes.push_back(o);
      chi.push_back(me.chiSquareCurrent / sigma2);
    }
    for (size_t r = 1; r < outcomes.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_NEAR(outcomes[r].lnAlpha, outcomes[0].lnAlpha, 1e-3);
      EXPECT_NEAR(chi[r], chi[0], 1.0);
      double largest = 0, worst = 0;
      for (size_t i = 0; i < outcomes[0].x.size(); ++i) {
        largest = std::max(largest, outcomes[0].x[i]);
        worst = std::max(worst, std::fabs(outcomes[r].x[i] - outcomes[0].x[i]));
      }
      EXPECT_LE(worst, 1e-3 * largest);
    }
  }
  SetActiveVectorKernel(active);
  Conti().suppressBaselineCorrelation = suppress;
  Conti().confidenceLevel = 0.95f;
  ContiContext() = ContiRunContext{};
}

// The search over alpha fed the ratios the hindered Run's solves gave before
// their iterations were mended: the first trial (ln alpha' = ln 1e-4) came
// out lower than the trials around it, all above the target. The search
// halves its step back to that trial until the step is spent; it ends
// there at a limit it names, with that trial's solution, never as a ratio
// reached.
TEST(MaxEntropyRegression, ASearchSpentOnOneSideOfTheTargetEndsAtANamedLimit) {
  const Case c{"peaks-100-p068", 21, 100, 0.68f, false, false};
  LoadProblem(c);
  MaxEntState& me = MaxEnt();
  me.n = c.n;
  me.targetRatio = 1.0526;
  me.best.assign(c.n + 1, 0.0);
  Regularization().limitNote.clear();
  const double x0 = std::log(0.0001);
  int trials = 0;
  auto deviation = [&](double u) {
    ++trials;
    for (int i = 1; i <= c.n; ++i) NeqBlock().solution[i] = u;
    return u == x0 ? 0.152 : 0.1577 + 0.14 * (u - x0);
  };
  const double u = MaxEntAlphaSearch(deviation, x0, 0.01, 5.3e-5, 0.005);
  EXPECT_EQ(u, x0);
  EXPECT_EQ(trials, 3);
  EXPECT_EQ(NeqBlock().solution[1], x0);
  EXPECT_NE(Regularization().limitNote.find("its search of alpha reached its smallest step on one side of it"),
            std::string::npos)
      << Regularization().limitNote;
  Regularization().limitNote.clear();
  Conti().confidenceLevel = 0.95f;
  ContiContext() = ContiRunContext{};
}
