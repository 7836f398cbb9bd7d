#include "distributions/max_entropy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "distributions/conti_context.h"
#include "distributions/conti_settings.h"
#include "distributions/max_entropy_convergence.h"
#include "distributions/maxent_step.h"
#include "distributions/nnls.h"
#include "distributions/prior_knowledge.h"
#include "distributions/regularization_matrix.h"
#include "distributions/regularization_scaling.h"
#include "distributions/work_blocks.h"
#include "fit/serial_fit_settings.h"
#include "numerics/linear_solvers.h"
#include "numerics/statistics.h"
#include "platform/error_box.h"
#include "platform/input_events.h"
#include "platform/user_interface.h"

const int kMaxEntIterations = 200;

MaxEntState& MaxEnt() {
  static MaxEntState state;
  return state;
}

namespace {

bool KeyOrStop() { return platform::PollStop(); }

void ProgressLine(double deviation, bool first) {
  const MaxEntState& me = MaxEnt();
  if (!ContiContext().drawingEnabled || Conti().monteCarloRun) return;
  const double ratio = deviation + me.targetRatio;
  const double p = 1.0 - FDistributionProbability(ratio, me.nu1, me.nu2);
  char line[200];
  if (first)
    std::snprintf(line, sizeof line,
                  "Regularization:  entropy = %f, alpha=%f, P = %f (please wait...)", me.entropy,
                  me.alpha, p);
  else if (Conti().confidenceLevel < 1.0f)
    std::snprintf(line, sizeof line,
                  "Regularization:  entropy = %f, alpha=%e, P = %f (please wait...)", me.entropy,
                  me.alpha, p);
  else
    std::snprintf(line, sizeof line,
                  "Regularization:  entropy = %f, alpha=%e, P = %f, F = %f (please wait...)",
                  me.entropy, me.alpha, p, Conti().confidenceLevel + deviation);
  ContiStatusLine(70, line);
}

}  // namespace

void MaxEntIterate() {
  MaxEntState& me = MaxEnt();
  NormalEquationBlock& b = NeqBlock();
  double* x = b.solution;
  const int n = me.n;
  const double tau = std::min(1e-6, 0.01 * me.tolerance);
  me.lambda = -1.0;
  MaxEntMarquardtStep(me.alpha, x);
  std::copy(x + 1, x + n + 1, me.previous.begin() + 1);
  bool restarted = false;
  // The iterations at one alpha end within 40 steps in every Run of the
  // distribution tables, the road and the example; the bound is named
  // where it ends them.
  me.iterationBoundReached = true;
  for (int it = 0; it < kMaxEntIterations; ++it) {
    ++me.iterationTotal;
    // A stop ends the iterations: what they leave is not a result.
    if (platform::PollStop()) {
      me.iterationBoundReached = false;
      break;
    }
    const double qOld = me.objective;
    std::copy(x + 1, x + n + 1, me.previous.begin() + 1);
    MaxEntMarquardtStep(me.alpha, x);
    const double qNew = me.objective;
    if (qNew > qOld) continue;
    if (std::fabs((qOld - qNew) / qOld) >= tau) continue;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += x[i];
    me.amplitudeMean = sum / n;
    bool gradientLarge = false, moving = false;
    for (int i = 1; i <= n; ++i) {
      if (x[i] < 1e-14) continue;
      if (std::fabs(b.curvatureGradient[i] * me.amplitudeMean / qOld) >= tau) gradientLarge = true;
      if (me.previous[i] != 0.0 && std::fabs((x[i] - me.previous[i]) / me.previous[i]) >= tau)
        moving = true;
    }
    if (gradientLarge && moving) {
      me.lambda *= 10.0;
      continue;
    }
    if (restarted) {
      // The end: unless some amplitude alone could still lower Q (at the
      // bound, where the entropy's curvature keeps the steps short).
      me.amplitudeFalls = MaxEntAmplitudeFalls(x, false);
      if (me.amplitudeFalls <= MaxEntFallLimit()) {
        me.iterationBoundReached = false;
        break;
      }
      MaxEntAmplitudeFalls(x, true);
      restarted = false;
      me.lambda = -1.0;
      continue;
    }
    me.lambda = -1.0;
    MaxEntMarquardtStep(me.alpha, x);
    std::copy(x + 1, x + n + 1, me.previous.begin() + 1);
    restarted = true;
  }
  me.lambda = 0.0;
  MaxEntMarquardtStep(me.alpha, x);
}

void MaxEntSolve(double alpha) {
  MaxEntState& me = MaxEnt();
  NormalEquationBlock& b = NeqBlock();
  me.alpha = alpha;
  const size_t square = static_cast<size_t>(me.n + 1) * (me.n + 1);
  const size_t n1 = static_cast<size_t>(me.n) + 1;
  if (me.unitColumns.size() < square || me.freeStep.size() < n1) {
    me.freeStep.assign(n1, 0.0);
    me.unitColumns.assign(square, 0.0);
    me.candidateColumns.assign(square, 0.0);
    me.heldFactor.assign(square, 0.0);
    me.heldFactorTransposed.assign(square, 0.0);
    me.heldForward.assign(n1, 0.0);
    me.heldMultipliers.assign(n1, 0.0);
    me.heldOrder.assign(n1, 0);
    me.candidates.assign(n1, 0);
    me.candidateStep.assign(n1, 0.0);
    me.candidateScale.assign(n1, 0.0);
    me.candidateOrthogonal.assign(square, 0.0);
    me.unitReady.assign(n1, 0);
    me.unitBatch.assign(n1, 0);
    me.unitBatchColumns.assign(n1, nullptr);
    me.termColumns.assign(n1, nullptr);
    me.stepOrder.assign(n1, 0);
    me.stepPlace.assign(n1, 0);
    me.candidateRows.assign(n1, nullptr);
    me.orderedRhs.assign(n1, 0.0);
    me.orderedStep.assign(n1, 0.0);
  }
  if (me.apartMatrix.size() < square || me.apartRows.size() < n1) {
    me.apartMatrix.assign(square, 0.0);
    me.apartFactor.assign(square, 0.0);
    me.apartRows.assign(n1, nullptr);
    me.apartFactorRows.assign(n1, nullptr);
    for (size_t i = 0; i < n1; ++i) {
      me.apartRows[i] = me.apartMatrix.data() + i * n1;
      me.apartFactorRows[i] = me.apartFactor.data() + i * n1;
    }
    me.apartRhs.assign(n1, 0.0);
    me.apartSolution.assign(n1, 0.0);
    me.apartIndex.assign(n1, 0);
    me.apartGatheredIndex.assign(n1, 0);
    me.apartGathered = 0;
    me.apartHeld.assign(n1, 0);
    me.decoupled.assign(n1, 0);
  }
  if (me.curvatureDiagonal.size() < n1) {
    me.curvatureDiagonal.assign(n1, 0.0);
    me.trialDiagonal.assign(n1, 0.0);
  }
  me.normalDiagonalMax = 0.0;
  for (int i = 1; i <= me.n; ++i)
    me.normalDiagonalMax = std::max(me.normalDiagonalMax, std::fabs(b.normalMatrix[i][i]));
  for (int i = 1; i <= me.n; ++i) {
    me.curvatureDiagonal[i] = b.normalMatrix[i][i];
    b.curvatureGradient[i] = b.rhs[i];
    if (b.solution[i] == 0.0) b.solution[i] = me.amplitudeMean * 1e-7;
  }
  me.objective = 0.0;
  MaxEntIterate();
}

double MaxEntChiSquareDeviation(double u) {
  MaxEntState& me = MaxEnt();
  NormalEquationBlock& b = NeqBlock();
  const double alphaPrime = std::exp(std::min(u, 100.0));
  std::copy(me.best.begin() + 1, me.best.begin() + me.n + 1, b.solution + 1);
  MaxEntSolve(alphaPrime * me.scale);
  const double chi = ChiSquareFromNormalEquations();
  me.chiSquareCurrent = chi;
  return ChiSquareRatio(chi, me.chiSquareReference) - me.targetRatio;
}

double MaxEntAlphaSearch(const std::function<double(double)>& f, double x0, double s0, double t,
                         double smin) {
  MaxEntState& me = MaxEnt();
  NormalEquationBlock& b = NeqBlock();
  const ContiRunContext& ctx = ContiContext();
  auto keepBest = [&] { std::copy(b.solution + 1, b.solution + me.n + 1, me.best.begin() + 1); };
  auto restoreBest = [&] { std::copy(me.best.begin() + 1, me.best.begin() + me.n + 1, b.solution + 1); };
  auto pText = [&](double y) {
    char text[120];
    std::snprintf(text, sizeof text, "%f",
                  1.0 - FDistributionProbability(y + me.targetRatio, me.nu1, me.nu2));
    return std::string(text);
  };
  // An end at one of the search's own limits keeps the solution nearest to
  // the ratio, a result at that limit: it is said beside the distribution
  // (and the error box shown for it, if any, is known for what it is).
  auto endAtLimit = [&](double nearest, const std::string& why, const std::string& box) {
    RegularizationState& reg = Regularization();
    char text[400];
    std::snprintf(text, sizeof text,
                  "the regularization did not reach the chi-square ratio %.5f of P = %.3f: %s; the solution "
                  "nearest to it (ratio %.5f) is kept",
                  me.targetRatio, static_cast<double>(Conti().confidenceLevel), why.c_str(),
                  me.targetRatio + nearest);
    reg.limitNote = text;
    reg.limitBox = box;
    return reg.limitNote;
  };
  double u = x0, s = s0;
  bool halving = false;
  int k = 1;
  double y = f(u);
  ProgressLine(y, true);
  if (std::fabs(y) <= t || RunStopRequested()) return u;
  int d = y > t ? 1 : 0;
  double yBest = y, uBest = u;
  keepBest();
  // The nearest points on either side of the target, for the final polish.
  double uBelow = 0.0, yBelow = 0.0, uAbove = 0.0, yAbove = 0.0;
  bool haveBelow = false, haveAbove = false;
  auto note = [&](double uu, double yy) {
    if (yy < 0.0 && (!haveBelow || yy > yBelow)) {
      uBelow = uu;
      yBelow = yy;
      haveBelow = true;
    }
    if (yy > 0.0 && (!haveAbove || yy < yAbove)) {
      uAbove = uu;
      yAbove = yy;
      haveAbove = true;
    }
  };
  note(u, y);
  // The step rule ends at a smallest step, which in steep stretches leaves
  // the ratio visibly off the target; the bracket around the target is then
  // narrowed by regula falsi (Illinois) until the ratio is within t.
  auto polish = [&]() {
    if (!haveBelow || !haveAbove || std::fabs(y) <= t) return u;
    int side = 0;
    for (int it = 0; it < 40 && std::fabs(y) > t; ++it) {
      const double uNew = uBelow - yBelow * (uAbove - uBelow) / (yAbove - yBelow);
      u = uNew;
      y = f(u);
      if (y < 0.0) {
        uBelow = u;
        yBelow = y;
        if (side == -1) yAbove *= 0.5;
        side = -1;
      } else {
        uAbove = u;
        yAbove = y;
        if (side == 1) yBelow *= 0.5;
        side = 1;
      }
      if (std::fabs(uAbove - uBelow) < 1e-12) break;
    }
    return u;
  };
  s = d == 0 ? std::fabs(s) : -std::fabs(s);
  // The step rule can cycle between two points on either side of the target
  // without ever halving its step (the ratio of nearly noise-free data moves
  // in plateaus there); without progress the bracket is narrowed instead.
  double yBestSeen = yBest;
  int sinceProgress = 0;
  for (;;) {
    if (std::fabs(y) < t) return u;
    // A Run the user stopped discards what the search leaves.
    if (RunStopRequested()) return u;
    if (std::fabs(yBest) < std::fabs(yBestSeen)) {
      yBestSeen = yBest;
      sinceProgress = 0;
    } else if (++sinceProgress >= 25) {
      if (haveBelow && haveAbove) return polish();
      restoreBest();
      const std::string note = endAtLimit(yBest, "its search of alpha came no nearer to it in 25 steps", "");
      if ((!Conti().silent || Conti().finalEvaluation) && !Conti().monteCarloRun && !SerialFitRunning())
        ContiTell("REGULARIZATION", note);
      return uBest;
    }
    ++k;
    if (y > t) d = 1;
    else if (y < -t) d = 0;
    const double yPrev = y;
    u += s;
    y = f(u);
    note(u, y);
    if (std::fabs(y) < t) return u;
    int repeats = 0;
    while (y == yPrev) {
      if (std::fabs(s) < 0.25) s *= 2.0;
      u += s;
      y = f(u);
      note(u, y);
      ProgressLine(y, false);
      if (++repeats >= 101) {
        const std::string text = "problem with regularization, caught at P = " + pText(y);
        endAtLimit(yBest, "its search of alpha met the same ratio 101 times in a row (" + text + ")", text);
        ContiErrorOrCode(text, 6);
        restoreBest();
        return uBest;
      }
    }
    if (std::fabs(y) > std::fabs(yBest) + t) {
      u = uBest;
      y = yBest;
      halving = false;
      s *= 0.5;
      if (std::fabs(s) <= 1e-10 || KeyOrStop()) {
        const std::string text = "caught in local minimum or user interrupt at P = " + pText(y);
        // Its step spent (a stop is no limit: what it leaves is discarded).
        if (std::fabs(s) <= 1e-10)
          endAtLimit(yBest, "its search of alpha found no step nearer to it (" + text + ")", "");
        if (SerialFitRunning())
          gSerialFitSettings.errorCode = 6;
        else if (!(Conti().monteCarloRun && platform::StopFlag().load()))  // the series says it stopped
          ContiTell("ATTENTION", text, platform::BoxIcon::Warning);
        restoreBest();
        return uBest;
      }
    } else if (std::fabs(y) <= 0.02 || halving) {
      const bool otherSign = (y > 0.0) != (yBest > 0.0);
      if (std::fabs(y) <= 0.001 && otherSign) {
        s = uBest - (u - uBest) / (y - yBest) * yBest - u;
      } else if (std::fabs(y) > 0.001 && y > 0.0) {
        if (d == 0) {
          s = -0.3 * std::fabs(s);
          halving = true;
        } else {
          s = -1.7 * std::fabs(s);
          if (std::fabs(s) > 0.1) s = -0.25;
        }
      } else if (std::fabs(y) > 0.001 && y < 0.0) {
        if (d == 0) {
          s = std::min(2.0 * std::fabs(s), 0.25);
        } else {
          s = 0.5 * std::fabs(s);
          halving = true;
        }
      }
      if (std::fabs(y) <= std::fabs(yBest) + t) {
        yBest = y;
        uBest = u;
        keepBest();
      }
    } else {
      s = y > 0.0 ? -0.25 : 0.25;
      if ((y > 0.0) != (yBest > 0.0)) {
        s *= 0.5;
        halving = true;
      }
      if (std::fabs(y) <= std::fabs(yBest) + t) {
        yBest = y;
        uBest = u;
        keepBest();
      }
    }
    ProgressLine(y, false);
    if (std::fabs(s) < smin) {
      if (std::fabs(y) <= t || (haveBelow && haveAbove)) return polish();
      // Its step spent with every ratio on one side of the target: the
      // solution nearest to it is a result at that limit, never a reached one.
      restoreBest();
      const std::string note = endAtLimit(yBest, "its search of alpha reached its smallest step on one side of it", "");
      if ((!Conti().silent || Conti().finalEvaluation) && !Conti().monteCarloRun && !SerialFitRunning())
        ContiTell("REGULARIZATION", note);
      return uBest;
    }
    if (k > 1000) {
      endAtLimit(yBest, "its search of alpha ended at its limit of 1000 steps (too many iterations finding root)",
                 Conti().monteCarloRun ? "" : "too many iterations finding root");
      if (!Conti().monteCarloRun) ContiErrorOrCode("too many iterations finding root", 8);
      (void)ctx;
      // The last trial is no better than any other: keep the best one.
      restoreBest();
      return uBest;
    }
  }
}

void RegularizeDistribution() {
  Regularization().limitNote.clear();
  Regularization().limitBox.clear();
  MaxEntState& me = MaxEnt();
  me.iterationBoundReached = false;
  NormalEquationBlock& b = NeqBlock();
  const ContiSettings& cs = Conti();
  const ContiRunContext& ctx = ContiContext();
  const int n = b.fixedComponent ? b.gridPoints - 1 : b.gridPoints;
  me.n = n;
  me.leadingTerm = ctx.firstAmplitudeSeparate;
  AddRegularizationMatrix(0.0);
  if (!NNLS()) {
    for (int i = 1; i <= b.gridPoints; ++i) b.solution[i] = 0.0;
    return;
  }
  me.chiSquareReference = ChiSquareFromNormalEquations();
  me.chiSquareCurrent = me.chiSquareReference;
  float trace = 0.0f;
  for (int i = 1; i <= n; ++i) trace += static_cast<float>(b.normalMatrix[i][i]);
  me.trace = trace;
  if (n < 10) return;
  me.scale = trace / (6.0 * n - 12.0);
  double sum = 0.0;
  for (int i = me.leadingTerm ? 2 : 1; i <= n; ++i) sum += b.solution[i];
  me.amplitudeSum = sum;
  me.amplitudeMean = sum / n;
  if (sum == 0.0) return;
  const float P = cs.confidenceLevel;
  if (P <= 0.5f || P == 1.0f) {
    if (!cs.silent && !SerialFitRunning() && !cs.monteCarloRun && ctx.infoMessages)
      platform::Tell("", "no regularization:  either P < 0.5, P = 1, or to low resolution");
    return;
  }
  if (cs.silent && !cs.finalEvaluation && !cs.monteCarloRun) return;
  // An exact fit (the noise terms take the data whole) has no chi-square
  // to raise by a ratio: the unregularised solution is the result.
  if (!(me.chiSquareReference > 0.0)) return;
  const int scansInUse = ctx.timeCourse ? ctx.timeCourseScans : ctx.scanCount;
  const double points = static_cast<double>(ctx.fitRangePoints) * scansInUse;
  const double nu = ctx.dlsData ? points : points - n;
  me.nu1 = me.nu2 = static_cast<float>(nu);
  // No more points than amplitudes: no F ratio, no regularisation.
  if (P < 1.0f && !(nu > 0.0)) return;
  if (P > 1.0f) {
    if (!SerialFitRunning()) ContiTell("", "P > 1 => interpreting P value as chi-square ratio");
    me.targetRatio = P;
  } else {
    me.targetRatio = FRatioForConfidence(P, nu, nu) * me.nu2 / me.nu1;
  }
  me.tolerance = (me.targetRatio - 1.0) * 0.001;
  me.iterationTotal = 0;
  me.coupledHolds = false;
  // The normal matrix is another one than at the last regularisation.
  me.apartGathered = 0;
  me.best.assign(n + 1, 0.0);
  me.previous.assign(n + 1, 0.0);
  me.work.assign(n + 1, 0.0);
  me.trial.assign(n + 1, 0.0);
  me.step.assign(n + 1, 0.0);
  me.freeFlags.assign(n + 1, 1);
  me.pinned.assign(n + 1, 0);
  me.pinnedSwitch = false;
  std::copy(b.solution + 1, b.solution + n + 1, me.best.begin() + 1);
  ForgetStopLeftByOthers();
  me.priorInUse = Priors().use && cs.prior;
  if (me.priorInUse) {
    me.prior.assign(n + 1, 0.0);
    FloorPrior(cs.prior, me.prior.data(), n);
  }
  me.finalLnAlpha = static_cast<float>(
      MaxEntAlphaSearch(MaxEntChiSquareDeviation, std::log(0.0001), 0.01, me.tolerance, 0.005));
  me.chiSquareCurrent = ChiSquareFromNormalEquations();
  if (me.iterationBoundReached && Regularization().limitNote.empty()) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "the regularization's iterations at its last alpha ended at their limit of %d steps, where single "
                  "amplitudes could still lower its objective by %.3g chi-square units",
                  kMaxEntIterations, MaxEntAmplitudeFalls(b.solution, false));
    Regularization().limitNote = text;
  }
  // The stop of a Run command is the Run's to take; other stops that came
  // during the search (its own polls) end here.
  if (!(RunCommandSolving() && platform::StopFlag().load())) platform::StopFlag() = false;
}
