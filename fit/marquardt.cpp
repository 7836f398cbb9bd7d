#include "fit/marquardt.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "data/scan_set.h"
#include "fit/fit_budget.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_report.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/serial_fit_settings.h"
#include "fit/fit_end.h"
#include "fit/marquardt_loop.h"
#include "fit/marquardt_work.h"
#include "platform/input_events.h"
#include "fit/simulation_switches.h"
#include "numerics/arrays.h"
#include "platform/error_box.h"
#include "numerics/linear_solvers.h"
#include "platform/paths.h"

using namespace marquardt_work;

namespace {

MarquardtResult gLastResult;

}  // namespace

namespace marquardt_work {

MarquardtWorkArrays& Work() { return gFitEngineState.mlWork; }

// Parameters a (normalised) into the float vector of model units.
float* ToModelUnits(const double* a, int n) {
  MarquardtWorkArrays& w = Work();
  for (int j = 1; j <= n; ++j) w.simulation[j] = static_cast<float>(a[j]);
  ScaleFitParameters(w.simulation, n);
  return w.simulation;
}

// The normalised value of entry j that the target left in the model-unit
// vector: a target keeps its parameters within their limits and writes the
// value it used back, so a point beyond a limit reads as the limit.
double TakenValue(const double* a, int j) {
  const MarquardtWorkArrays& w = Work();
  float asked = static_cast<float>(a[j]);
  if (w.scale[j] != 0.0f) asked *= w.scale[j];
  if (w.simulation[j] == asked) return a[j];
  return w.scale[j] != 0.0f ? static_cast<double>(w.simulation[j]) / w.scale[j] : w.simulation[j];
}

// A target's value for a trial it could compute (a rejected one, or one
// whose misfit is not a number, is not).
bool Scored(float value) { return value < kRejectedTrial; }

bool AllFinite(double** m, const double* v, int n) {
  for (int j = 1; j <= n; ++j) {
    if (v && !std::isfinite(v[j])) return false;
    for (int k = 1; k <= n && m; ++k)
      if (!std::isfinite(m[j][k])) return false;
  }
  return true;
}

// Inverse of the symmetric matrix m, column by column.
void Invert(double** m, double** result, int n) {
  MarquardtWorkArrays& w = Work();
  DoubleVec column(1, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) w.delta[i] = (i == j) ? 1.0 : 0.0;
    SolveNormalEquationsD(m, w.delta, n, column, w.work);
    for (int i = 1; i <= n; ++i) result[i][j] = column[i];
  }
}

// Evaluates the fit's result, the model left holding its curves. A point
// whose model cannot be computed again (the solver gave a trial a misfit it
// does not give twice) is no result: the steps are retraced to the last
// point that can be, the start at the latest. True when it went back.
bool EndAtComputedPoint(FitHost* host, double* a, int n, std::vector<std::vector<double>>& trail) {
  bool back = false;
  while (!Scored(SimplexSim(ToModelUnits(a, n), host)) && !gFitEngineState.stopRequested) {
    while (!trail.empty() && std::equal(&a[1], &a[1] + n, trail.back().begin())) trail.pop_back();
    if (trail.empty()) break;
    std::copy(trail.back().begin(), trail.back().end(), &a[1]);
    back = true;
  }
  return back;
}

// The step (alpha + lambda diag alpha) delta = beta into w.delta, the
// damped curvature in w.covariance; false when alpha or beta are not finite.
// An entry held at a limit (see mlmin) takes no step beyond it (the target
// would cut it there, and the others' steps, solved as if it could pass,
// would be off): the others are solved without it. A solved step that asks
// it away from the limit frees it.
bool SolveDampedStep(double lambda, int n) {
  MarquardtWorkArrays& w = Work();
  const float damping = static_cast<float>(1.0 + lambda);
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= n; ++k) w.covariance[j][k] = w.alpha[j][k];
    w.covariance[j][j] = w.alpha[j][j] * damping;
  }
  if (!AllFinite(w.covariance, w.beta, n)) return false;
  SolveNormalEquationsD(w.covariance, w.beta, n, w.delta, w.work);
  bool held = false;
  for (int j = 1; j <= n; ++j) {
    if (w.heldInSolve[j] == 0) continue;
    if (w.delta[j] * w.heldInSolve[j] > 0.0)
      held = true;
    else
      w.heldInSolve[j] = w.blocked[j] = 0;
  }
  if (held) {
    DoubleVec b(1, n);
    for (int j = 1; j <= n; ++j) b[j] = w.beta[j];
    for (int j = 1; j <= n; ++j) {
      if (w.heldInSolve[j] == 0) continue;
      b[j] = 0.0;
      for (int k = 1; k <= n; ++k) w.covariance[j][k] = w.covariance[k][j] = 0.0;
    }
    SolveNormalEquationsD(w.covariance, b, n, w.delta, w.work);
  }
  return true;
}

// No fitted entry of the step in w.delta moves by more than mlNegligibleStep
// (relative to a nonzero entry, absolutely where it is 0).
bool StepNegligible(const double* a, const int* flags, int n) {
  const MarquardtWorkArrays& w = Work();
  for (int j = 1; j <= n; ++j) {
    if (!flags[j]) continue;
    const double rel = a[j] != 0.0 ? std::fabs(w.delta[j] / a[j]) : std::fabs(w.delta[j]);
    if (!(rel <= gFitEngineState.mlNegligibleStep)) return false;
  }
  return true;
}

// The step in w.delta, by the linearised misfit, lowers chi-square by at
// least one unit (UnitOfChiSquare at the accepted point): a step short
// against its entries' values can still be one the data ask for (the
// meniscus, whose few microns tell against its 6 cm).
bool StepLowersByAUnit(int n) {
  const MarquardtWorkArrays& w = Work();
  const double sigma2 = UnitOfChiSquare(w.acceptedChiSquare);
  double fall = 0.0;
  for (int j = 1; j <= n; ++j) {
    double curvature = 0.0;
    for (int k = 1; k <= n; ++k) curvature += w.alpha[j][k] * w.delta[k];
    fall += w.delta[j] * (2.0 * w.beta[j] - curvature);
  }
  return std::isfinite(fall) && fall >= kStalledChiSquare * sigma2;
}

// A point whose linearised misfit lies within a unit of chi-square of its
// minimum is one as far as the data tell (UnitOfChiSquare there).
// Not a bound to widen by the misfit's roughness as the trials show it:
// counting as a minimum a point whose expected fall lay below its rejected
// trials' departure from the linearised misfit (rise plus expected fall),
// over the longest derivative steps, called ends minima that a second Fit
// then lowered by 20.8 units (a nonideal component) and 6 374 units (three
// species, two merged at the least frictional ratio): that departure holds
// the misfit's curvature along a long step as well as its roughness.
bool WithinUnitOfMinimum(int n) {
  const double sigma2 = UnitOfChiSquare(Work().acceptedChiSquare);
  const double expected = MarquardtExpectedFall(n);
  return expected >= 0.0 && expected < kStalledChiSquare * sigma2;
}

// A sum of squares at which the fit is exact as far as its model can be
// computed: below the absolute tiny sum, or an rmsd within the rounding of
// the model's solution (RmsdResolution).
bool ExactFitChiSquare(double chisq) {
  const FitEngineState& fs = gFitEngineState;
  const double points = std::max(fs.mlPointCount, 1.0);
  const double exact = RmsdResolution();
  return chisq < fs.mlTinyChiSquare || chisq / points <= exact * exact;
}

}  // namespace marquardt_work

double UnitOfChiSquare(double chisq) {
  const MarquardtWorkArrays& w = Work();
  const double points = std::max(gFitEngineState.mlPointCount, 1.0);
  const double resolution = RmsdResolution();
  const double sum = std::max(chisq, 0.0);
  const double rmsd2 = std::max(sum / points, resolution * resolution);
  // Roughness r_k between two evaluations (mean square s^2 a point) moves
  // chi-square by -2 sum(res_k r_k) + sum(r_k^2): a spread of
  // 2 s sqrt(chi-square) about a mean of N s^2.
  const double rough = 2.0 * std::sqrt(w.roughness * sum) + points * w.roughness;
  return std::max(JudgingNoiseSquared(std::sqrt(sum / points)), std::min(rough, rmsd2));
}

const MarquardtResult& LastMarquardtResult() { return gLastResult; }
void RestoreMarquardtResult(const MarquardtResult& result) { gLastResult = result; }

double MarquardtExpectedFall(int n) {
  MarquardtWorkArrays& w = Work();
  if (!SolveDampedStep(kMarquardtStartLambda, n) || !AllFinite(nullptr, w.delta, n)) return -1.0;
  double fall = 0.0;
  for (int j = 1; j <= n; ++j) {
    fall += 2.0 * w.beta[j] * w.delta[j];
    for (int k = 1; k <= n; ++k) fall -= w.delta[j] * w.alpha[j][k] * w.delta[k];
  }
  return std::isfinite(fall) ? std::max(fall, 0.0) : -1.0;
}

bool MarquardtStepShrunkByRejections(const double* a, const int* flags, int n, double lambda) {
  if (!(lambda > kMarquardtStartLambda)) return false;
  MarquardtWorkArrays& w = Work();
  if (!SolveDampedStep(kMarquardtStartLambda, n) || !AllFinite(nullptr, w.delta, n)) return false;
  if (StepNegligible(a, flags, n) && !StepLowersByAUnit(n)) return false;
  return !WithinUnitOfMinimum(n);
}

bool MarquardtAtStatisticalMinimum(int n) {
  // The held entries as they were: a fit that goes on steps as it would have.
  const std::vector<int> blocked = Work().blocked, heldInSolve = Work().heldInSolve;
  const bool within = WithinUnitOfMinimum(n);
  Work().blocked = blocked;
  Work().heldInSolve = heldInSolve;
  return within;
}

namespace marquardt_work {

// The sum of squares of the model the last evaluation left, over the fit
// limits (the sum mlcof forms).
double ModelSumOfSquares() {
  const MarquardtWorkArrays& w = Work();
  const ScanSet& ss = CurrentScanSet();
  double sum = 0.0;
  for (int s = 1; s <= ss.count; ++s) {
    if (!w.modelCopy[s]) continue;
    for (int k = w.first[s]; k <= w.last[s]; ++k) {
      const double dy = static_cast<double>(ss.signals[s][k]) - ss.model[s][k];
      sum += dy * dy;
    }
  }
  return sum;
}

// Keeps the point of an evaluation just made (the values the target took)
// when its sum of squares over the fit limits is the lowest yet.
void NoteEvaluatedPoint(const double* point, int n) {
  MarquardtWorkArrays& w = Work();
  const double sum = ModelSumOfSquares();
  if (!(sum < w.bestSeenChiSquare)) return;
  w.bestSeenChiSquare = sum;
  w.bestSeen.assign(static_cast<size_t>(n) + 1, 0.0);
  for (int j = 1; j <= n; ++j) w.bestSeen[static_cast<size_t>(j)] = TakenValue(point, j);
}

}  // namespace marquardt_work

namespace {

// The jagged part of the model's change since the point's evaluation (the
// model the last evaluation left against w.modelCopy), as a mean square a
// point: a smooth change (a boundary moved, a loading raised) is smooth
// along the radius and its second differences between neighbours nearly
// vanish, while a change that differs from point to point, as the solver's
// own steps and grid make it where they follow the parameters, leaves
// second differences of variance 6 s^2 for independent changes of mean
// square s^2 (1 + 4 + 1 from the three points each takes).
double JaggedChangeSquared() {
  const MarquardtWorkArrays& w = Work();
  const ScanSet& ss = CurrentScanSet();
  double sum = 0.0, count = 0.0;
  for (int s = 1; s <= ss.count; ++s) {
    if (!w.derivatives[s]) continue;
    for (int k = w.first[s] + 1; k < w.last[s]; ++k) {
      const double e = (static_cast<double>(ss.model[s][k + 1]) - w.modelCopy[s][k + 1]) -
                       2.0 * (static_cast<double>(ss.model[s][k]) - w.modelCopy[s][k]) +
                       (static_cast<double>(ss.model[s][k - 1]) - w.modelCopy[s][k - 1]);
      sum += e * e;
      count += 1.0;
    }
  }
  return count > 0.0 ? sum / (6.0 * count) : 0.0;
}

// The model's change since the point's evaluation (the model the last
// evaluation left against w.modelCopy) lies within its float rounding: its
// rms over the fit's points below FLT_EPSILON times the model's own rms. A
// float y is held to within FLT_EPSILON / 2 of |y|, so two evaluations that
// differ by less than that at every point differ by their rounding alone.
bool ChangeWithinTheModelsRounding() {
  const MarquardtWorkArrays& w = Work();
  const ScanSet& ss = CurrentScanSet();
  double change = 0.0, model = 0.0;
  for (int s = 1; s <= ss.count; ++s) {
    if (!w.derivatives[s]) continue;
    for (int k = w.first[s]; k <= w.last[s]; ++k) {
      const double c = static_cast<double>(ss.model[s][k]) - w.modelCopy[s][k];
      change += c * c;
      model += static_cast<double>(w.modelCopy[s][k]) * w.modelCopy[s][k];
    }
  }
  return change < static_cast<double>(FLT_EPSILON) * FLT_EPSILON * model;
}

// A derivative step is lengthened tenfold at most this often: float holds
// 7 decimal digits, so a change still below the model's rounding after
// seven tenfolds was below 1e-7 of that rounding at the usual step, and no
// step the model resolves is left to find.
constexpr int kMaxLongerDerivativeSteps = 7;

// Entry i's derivative step h from a (the model left at a + h e_i), where
// it hides in the model's rounding, lengthened tenfold until the model
// resolves it (ChangeWithinTheModelsRounding), never beyond the entry's
// absolute step (the one an entry at 0 is stepped by, in model units).
// Returns the step taken, the model left there; where a longer step cannot
// be computed the last one that could stands (*computed as there).
double LengthenedUntilResolved(FitHost* host, const double* a, int i, int n, double h, bool* computed,
                               FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  const double longest = w.scale[i] != 0.0f ? w.absoluteStep[i] / std::fabs(w.scale[i]) : w.absoluteStep[i];
  for (int longer = 0; longer < kMaxLongerDerivativeSteps && std::fabs(h) < longest && ChangeWithinTheModelsRounding();
       ++longer) {
    const double shorter = h;
    w.derivativePoint[i] = a[i] + std::copysign(std::min(10.0 * std::fabs(h), longest), h);
    *computed = Scored(target(ToModelUnits(w.derivativePoint, n), host));
    if (*computed) NoteEvaluatedPoint(w.derivativePoint, n);
    if (fs.stopRequested) return h;
    h = *computed ? TakenValue(w.derivativePoint, i) - a[i] : 0.0;
    if (*computed && h != 0.0) continue;
    w.derivativePoint[i] = a[i] + shorter;
    *computed = Scored(target(ToModelUnits(w.derivativePoint, n), host));
    h = *computed ? TakenValue(w.derivativePoint, i) - a[i] : 0.0;
    break;
  }
  return h;
}

}  // namespace

bool TakeBestPointSeen(double* a, int n, double acceptedChiSquare) {
  const MarquardtWorkArrays& w = Work();
  if (static_cast<int>(w.bestSeen.size()) != n + 1 || !(w.bestSeenChiSquare < acceptedChiSquare)) return false;
  std::copy(w.bestSeen.begin() + 1, w.bestSeen.end(), &a[1]);
  return true;
}

void mlcof(FitHost* host, double* a, int* flags, int n, double** alpha, double* beta, double* chisq,
           FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  if (!target) target = SimplexSim;
  MarquardtWorkArrays& w = Work();
  const ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= j; ++k) alpha[j][k] = 0.0;
    beta[j] = 0.0;
  }
  *chisq = 0.0;

  const float atA = target(ToModelUnits(a, n), host);
  if (Scored(atA)) NoteEvaluatedPoint(a, n);
  if (fs.stopRequested) return;
  // A point the model cannot be computed at has no curvature: its sum of
  // squares is infinite, so that a trial step there is rejected.
  if (!Scored(atA)) {
    *chisq = std::numeric_limits<double>::infinity();
    return;
  }
  // A trial step beyond a limit is taken as the point at the limit.
  for (int j = 1; j <= n; ++j) a[j] = TakenValue(a, j);
  double points = 0;
  for (int s = 1; s <= ss.count; ++s) {
    if (!w.modelCopy[s]) continue;
    for (int k = w.first[s]; k <= w.last[s]; ++k) w.modelCopy[s][k] = ss.model[s][k];
    points += w.last[s] - w.first[s] + 1;
  }
  fs.mlPointCount = points;
  // A trial no lower than the accepted point is rejected whatever its
  // derivatives: n evaluations saved (the sum is the one formed below).
  if (alpha != w.alpha && w.rejectBeforeDerivatives) {
    double sum = 0.0;
    for (int s = 1; s <= ss.count; ++s) {
      if (!w.derivatives[s]) continue;
      for (int k = w.first[s]; k <= w.last[s]; ++k) {
        const double dy = static_cast<double>(ss.signals[s][k]) - w.modelCopy[s][k];
        sum += dy * dy;
      }
    }
    const bool within = w.endWithinUnit && sum < w.acceptedChiSquare &&
                        w.acceptedChiSquare - sum < kStalledChiSquare * UnitOfChiSquare(sum);
    if (!(sum < w.acceptedChiSquare) || within) {
      *chisq = sum;
      fs.mlTestRmsd = points > 0 ? std::sqrt(sum / points) : 0.0;
      w.endedWithinUnit = within;
      return;
    }
  }

  for (int j = 1; j <= n; ++j) {
    const double x = w.stepFactor[j] * a[j];
    w.perturbed[j] = x != 0.0 ? x : w.absoluteStep[j];
  }
  // The roughest derivative's evaluation measures the model's roughness
  // here: a trial moves every entry at once and carries the roughness of
  // whichever entry's steps the solver follows.
  double roughness = 0.0;
  std::vector<unsigned char>& rounding = alpha == w.alpha ? w.roundingColumn : w.trialRoundingColumn;
  std::fill(rounding.begin(), rounding.end(), 0);
  for (int i = 1; i <= n; ++i) {
    if (host) host->DrawFitProgressIndicator(static_cast<double>(i) / n);
    if (!flags[i]) continue;
    for (int j = 1; j <= n; ++j) w.derivativePoint[j] = a[j];
    w.derivativePoint[i] = w.perturbed[i];
    double h = w.perturbed[i] - a[i];
    bool computed = true;
    if (h != 0.0) {
      computed = Scored(target(ToModelUnits(w.derivativePoint, n), host));
      if (computed) NoteEvaluatedPoint(w.derivativePoint, n);
      if (fs.stopRequested) return;
      // At a limit the step outwards goes nowhere, and beside a region the
      // model cannot be computed in it fails: the derivative is taken
      // inwards, over the step the target actually made.
      h = computed ? TakenValue(w.derivativePoint, i) - a[i] : 0.0;
      if (h == 0.0) {
        w.derivativePoint[i] = a[i] - (w.perturbed[i] - a[i]);
        computed = Scored(target(ToModelUnits(w.derivativePoint, n), host));
        if (computed) NoteEvaluatedPoint(w.derivativePoint, n);
        if (fs.stopRequested) return;
        h = computed ? TakenValue(w.derivativePoint, i) - a[i] : 0.0;
      }
    }
    // Where the fit resolves this entry's step, it is lengthened out of the
    // model's rounding; whether it lies there is kept for the end checks.
    if (h != 0.0 && computed && w.resolvedStep[i] == MarquardtWorkArrays::kStepResolved)
      h = LengthenedUntilResolved(host, a, i, n, h, &computed, target);
    if (fs.stopRequested) return;
    rounding[i] = h != 0.0 && computed && ChangeWithinTheModelsRounding();
    // A derivative that cannot be formed holds the entry for this step (the
    // solver has said why already).
    if (h != 0.0 && computed) {
      for (int s = 1; s <= ss.count && computed; ++s) {
        if (!w.derivatives[s]) continue;
        for (int k = w.first[s]; k <= w.last[s]; ++k) {
          const float d = static_cast<float>((ss.model[s][k] - w.modelCopy[s][k]) / h);
          if (!std::isfinite(d)) {
            computed = false;
            break;
          }
          w.derivatives[s][i][k] = d;
        }
      }
      if (computed) {
        roughness = std::max(roughness, JaggedChangeSquared());
        continue;
      }
    }
    if (computed) {
      if (gSerialFitSettings.running)
        gSerialFitSettings.errorCode = 9;
      else if (host)
        host->ErrorBox("zero differential in mlcof");
    }
    for (int s = 1; s <= ss.count; ++s)
      if (w.derivatives[s])
        for (int k = w.first[s]; k <= w.last[s]; ++k) w.derivatives[s][i][k] = 0.0f;
  }

  double sum = 0.0;
  for (int s = 1; s <= ss.count; ++s) {
    if (!w.derivatives[s]) continue;
    float** d = w.derivatives[s];
    for (int k = w.first[s]; k <= w.last[s]; ++k) {
      const double dy = static_cast<double>(ss.signals[s][k]) - w.modelCopy[s][k];
      for (int j = 1; j <= n; ++j) {
        if (!flags[j] || d[j][k] == 0.0f) continue;
        const double wj = d[j][k];
        for (int l = 1; l <= j; ++l)
          if (flags[l]) alpha[j][l] += wj * d[l][k];
        beta[j] += dy * wj;
      }
      sum += dy * dy;
    }
  }
  *chisq = sum;
  (alpha == w.alpha ? w.roughness : w.trialRoughness) = roughness;
  for (int j = 2; j <= n; ++j)
    for (int k = 1; k < j; ++k) alpha[k][j] = alpha[j][k];
  fs.mlTestRmsd = points > 0 ? std::sqrt(sum / points) : 0.0;
}

namespace {

// An undamped step whose fall shows the curvature overstated is extended
// along its own direction (see ExtendUndampedStep): at most this many
// evaluations of the model beyond the step, each at most kLineStretch times
// as far out as the lowest point so far. A parabola fitted to a fall that
// rounding or a rough misfit made (its curvature near 0) puts its minimum
// anywhere; four times the last point keeps each trial within the reach
// the misfit was seen over, and three of them reach 64 steps, past the
// 7-fold overstatement measured where this rule was needed (ls-g*(v) from
// above its meniscus: the misfit 3-6 times the noise, the residuals'
// own second derivative large and negative).
constexpr int kLineExtensions = 3;
constexpr double kLineStretch = 4.0;

// The damping SolveDampedStep forms is exactly 1: the step is Gauss-Newton's.
bool Undamped(double lambda) { return static_cast<float>(1.0 + lambda) == 1.0f; }

// The damping after a rejected trial: ten times the last, and on by tens
// past every value the float damping rounds to 1 (below 2^-24 the step
// SolveDampedStep solves is the undamped one whatever lambda is). Each
// accepted step leaves lambda a decade lower, 1e-58 after 56 of them;
// climbing back a decade a rejection, every rejection down there tried the
// same undamped trial again (the same chi-square, as an evaluation depends
// on its entries alone), an evaluation and an iteration each, and a fit on
// a flat misfit whose trials rose by its roughness ran out of iterations on
// one repeated trial. Raised at once, the next trial is the one the climb
// reached after those repeats, at the same lambda, so the steps are the
// ones they were; a floor under lambda would change them (see below).
double RaisedDamping(double lambda) {
  if (!(lambda > 0.0)) return lambda * 10.0;
  do {
    lambda *= 10.0;
  } while (Undamped(lambda));
  return lambda;
}

// After an undamped step from `from` along `step`, accepted with
// chi-square *trialChisq from c0: along the line from + t step the misfit
// is known at t = 0 (c0, and its slope -2 slope, slope = beta.step from the
// derivatives there) and at t = 1. The linearised misfit puts its minimum at
// t = 1; the parabola through what the line showed puts it at slope / q,
// q = c(1) - c0 + 2 slope. Where the Gauss-Newton curvature overstates the
// misfit's own (a misfit well above the noise, whose residuals curve
// against it), each such step closes only a fraction of the way, and the
// fit crawls along one smooth valley until its iterations run out. So where
// the step's chi-square stands clear of the noise and of the model's
// rounding, and while the parabola through the lowest point seen (t_b, c_b)
// expects a point further out lower by more than an error of a unit in the
// values it was drawn through could make ((t / t_b)^2 units, sigma^2
// UnitOfChiSquare of the accepted step), that point is evaluated; the lowest is kept.
// Every evaluation counts: the model's value at a point differs from one
// evaluation to the next (by up to 3 units of chi-square about a
// three-species end), so a point tried and not taken still turns the
// fit's later path. A rise, a point the model cannot compute, or a limit
// that bends the line ends the search. Where it moved, the derivatives are
// formed at the new point (into w.covariance and w.delta, as mlcof does for
// a trial) and w.trial, *trialChisq hold it; else nothing changes. True
// when it moved.
bool ExtendUndampedStep(FitHost* host, int* flags, int n, const double* from, const double* step, double c0,
                        double slope, double* trialChisq, FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  if (!target) target = SimplexSim;
  const double c1 = *trialChisq;
  const double points = std::max(fs.mlPointCount, 1.0);
  const double rmsd2 = c1 / points;
  // The model's rounding (RmsdResolution a point) moves chi-square by some
  // 2 sqrt(N) resolution rmsd, 2 sqrt(N) resolution / rmsd units of the
  // rmsd: where that reaches one, a promise cannot be told from rounding
  // (an exact fit's at once), and the line is not followed.
  if (!(2.0 * std::sqrt(points) * RmsdResolution() < std::sqrt(rmsd2))) return false;
  const double sigma2 = UnitOfChiSquare(c1);
  // The curvature is overstated by the residuals' own second derivatives,
  // a term that adds up only where the residuals are a misfit, not noise:
  // the line is followed only where chi-square lies at least N units of the
  // noise (JudgingNoiseSquared, free of the model) above the N that noise
  // alone leaves. At the noise a fall beyond the linearised one is the
  // misfit's roughness or its terms beyond the second, which the parabola
  // does not follow out (one species by electrophoresis, at the noise: a
  // fall twice the linearised one promised 364 units four steps out, where
  // chi-square rose 271).
  if (c1 < 2.0 * points * JudgingNoiseSquared(std::sqrt(rmsd2))) return false;
  double tb = 1.0, cb = c1;
  DoubleVec x(1, n), best(1, n);
  for (int e = 0; e < kLineExtensions && !fs.stopRequested; ++e) {
    const double q = (cb - c0 + 2.0 * slope * tb) / (tb * tb);
    double t = kLineStretch * tb;
    if (q > 0.0) t = std::min(t, slope / q);
    // The first point only where the line's parabola puts its minimum at
    // twice the step or beyond (the curvature overstated twofold at least).
    if (e == 0 && q > 0.0 && slope < 2.0 * q) break;
    const double gain = cb - c0 + 2.0 * slope * t - q * t * t;
    // The promise must outlast an error of a unit of chi-square in either
    // value the parabola was drawn through (the misfit's roughness, or the
    // model's rounding): such an error changes the fall it promises at t by
    // ((t / tb)^2 - 1) units, so the fall asked for is (t / tb)^2 units (up
    // to 16 at the first point). (A fall of 4.9 units where 2.7 were
    // expected, on a misfit rough by units, promised 7.5 more four steps out
    // and rose.)
    const double asked = kStalledChiSquare * (t / tb) * (t / tb);
    if (!(t > tb) || !(gain >= asked * sigma2)) break;
    bool bent = false;
    for (int j = 1; j <= n; ++j) {
      x[j] = from[j] + t * step[j];
      if (from[j] != 0.0 && std::fabs(x[j]) > fs.mlMaxFactor * std::fabs(from[j])) bent = true;
    }
    if (bent) break;
    const float rmsd = target(ToModelUnits(x, n), host);
    if (fs.stopRequested || !Scored(rmsd)) break;
    NoteEvaluatedPoint(x, n);
    const double sum = ModelSumOfSquares();
    for (int j = 1; j <= n; ++j) bent = bent || TakenValue(x, j) != x[j];
    if (!(sum < cb)) break;
    for (int j = 1; j <= n; ++j) best[j] = x[j];
    tb = t;
    cb = sum;
    if (bent) break;
  }
  if (tb == 1.0 || fs.stopRequested) return false;
  // The trial's derivatives stay should the new point's not come whole.
  DoubleMat kept(1, n, 1, n);
  DoubleVec keptBeta(1, n);
  const double keptRoughness = w.trialRoughness;
  const std::vector<unsigned char> keptRounding = w.trialRoundingColumn;
  for (int j = 1; j <= n; ++j) {
    keptBeta[j] = w.delta[j];
    for (int k = 1; k <= n; ++k) kept[j][k] = w.covariance[j][k];
  }
  double c = 0.0;
  mlcof(host, best, flags, n, w.covariance, w.delta, &c, target);
  if (fs.stopRequested || w.endedWithinUnit || !(c < c1)) {
    w.endedWithinUnit = false;
    w.trialRoughness = keptRoughness;
    w.trialRoundingColumn = keptRounding;
    for (int j = 1; j <= n; ++j) {
      w.delta[j] = keptBeta[j];
      for (int k = 1; k <= n; ++k) w.covariance[j][k] = kept[j][k];
    }
    return false;
  }
  for (int j = 1; j <= n; ++j) w.trial[j] = best[j];
  *trialChisq = c;
  return true;
}

}  // namespace

void mlmin(FitHost* host, double* a, int* flags, int n, double* chisq, double* lambda,
           FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  if (host) host->WriteDiagnostics("\nEnter mlmin");
  fs.evaluationsThisRun = 0;
  w.trialChiSquare = std::numeric_limits<double>::infinity();

  if (*lambda < 0.0) {
    *lambda = kMarquardtStartLambda;
    mlcof(host, a, flags, n, w.alpha, w.beta, chisq, target);
    if (fs.stopRequested) return;
    // Nowhere to step from: the fit ends where it started.
    if (!std::isfinite(*chisq)) {
      fs.mlError = 1;
      return;
    }
    w.acceptedChiSquare = *chisq;
    for (int j = 1; j <= n; ++j) w.trial[j] = a[j];
  }

  if (*lambda == 0.0) {
    // Covariance pass: invert alpha in normalised units, convert alpha and
    // beta to model units and invert again.
    if (!AllFinite(w.alpha, w.beta, n)) {
      for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= n; ++k) w.inverse[j][k] = w.covariance[j][k] = 0.0;
      return;
    }
    Invert(w.alpha, w.inverse, n);
    for (int j = 1; j <= n; ++j) {
      const double sj = w.scale[j];
      if (sj != 0.0) w.beta[j] /= sj;
      for (int k = 1; k <= n; ++k) {
        const double sk = w.scale[k];
        if (sj != 0.0) w.alpha[j][k] /= sj;
        if (sk != 0.0) w.alpha[j][k] /= sk;
      }
    }
    if (!AllFinite(w.alpha, nullptr, n)) {
      for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= n; ++k) w.covariance[j][k] = 0.0;
      return;
    }
    Invert(w.alpha, w.covariance, n);
    return;
  }

  // Only computed points enter alpha and beta; should they still not be
  // finite, no step can be solved for and the steps end at the best point.
  if (!SolveDampedStep(*lambda, n)) {
    fs.mlError = 1;
    return;
  }

  // A curvature so near singular that no step comes out: a shorter one is
  // tried, as after a rejected step.
  if (!AllFinite(nullptr, w.delta, n)) {
    fs.mlStepNegligible = 0;
    *lambda = RaisedDamping(*lambda);
    *chisq = w.acceptedChiSquare;
    return;
  }
  fs.mlStepNegligible = StepNegligible(a, flags, n) && !StepLowersByAUnit(n) ? 1 : 0;
  if (fs.mlStepNegligible) return;

  for (int j = 1; j <= n; ++j) {
    double t = a[j] + w.delta[j];
    if (a[j] != 0.0) {
      const double limit = fs.mlMaxFactor * std::fabs(a[j]);
      if (std::fabs(t) > limit) t = t > 0.0 ? limit : -limit;
    }
    w.trial[j] = t;
  }
  if (!target || target == SimplexSim) ShortenStepToItsRange(a, w.trial, n, w.acceptedChiSquare);
  double trialChisq = 0.0;
  DoubleVec asked(1, n);
  for (int j = 1; j <= n; ++j) asked[j] = w.trial[j];
  mlcof(host, w.trial, flags, n, w.covariance, w.delta, &trialChisq, target);
  // An entry a limit cut in a step that is taken, or put back where it was
  // in any step, is held at that limit in the next steps' solve until one
  // asks it away. A limit that moves with the other entries (the least
  // frictional ratio moves M's floor with s) cuts an entry short of where
  // it was too: solved as if it could pass, each step kept a fraction of
  // its fall after the cut, the damping swung between 1 and 10, and one
  // species below that ratio crept by 1e-3 S an iteration until the
  // iterations ran out 1.5 % above its minimum.
  const bool taken = trialChisq < w.acceptedChiSquare;
  // Only an entry put back where it was counts as pressed against its range
  // (blocked, which the end's report reads).
  for (int j = 1; j <= n && !fs.stopRequested; ++j) {
    if (w.trial[j] == asked[j]) continue;
    const bool putBack = std::fabs(w.trial[j] - a[j]) <= 1e-6 * std::fabs(a[j]);
    if (putBack) w.blocked[j] = asked[j] > a[j] ? 1 : -1;
    if (taken || putBack) w.heldInSolve[j] = asked[j] > w.trial[j] ? 1 : -1;
  }
  w.trialChiSquare = trialChisq;
  if (!fs.stopRequested) {
    // A trial the model cannot be computed at has an infinite sum.
    if (!(trialChisq < w.acceptedChiSquare)) {
      *lambda = RaisedDamping(*lambda);
      *chisq = w.acceptedChiSquare;
    } else {
      // No floor under lambda, though float(1 + lambda) in SolveDampedStep
      // is 1 below 2^-24 (a rejection down there raises it past that at
      // once, RaisedDamping). Flooring it at 2^-24, or forming the
      // damping in double, changed the steps' paths, and ends that hang on
      // them moved the wrong way: a three-species fit ended "reached" 8 units
      // of chi-square higher (the floor); the rough decay stopped away at 50
      // times its roughness, and a 1-2-4 simplex end rose 4.4 units (double;
      // with the steps extended along their line the rough decay reaches its
      // minimum, but only after its 100 iterations have run out).
      // An undamped step that a limit left straight may be extended
      // along its line (ExtendUndampedStep); the slope there is -2 beta.step.
      bool straight = Undamped(*lambda) && !w.endWithinUnit && !w.endedWithinUnit;
      for (int j = 1; j <= n && straight; ++j) straight = w.trial[j] == asked[j];
      if (straight) {
        double slope = 0.0;
        for (int j = 1; j <= n; ++j) {
          asked[j] -= a[j];
          slope += w.beta[j] * asked[j];
        }
        // The new point's derivatives are formed against the accepted step's sum.
        const double c0 = w.acceptedChiSquare;
        w.acceptedChiSquare = trialChisq;
        if (slope > 0.0) ExtendUndampedStep(host, flags, n, a, asked, c0, slope, &trialChisq, target);
      }
      *lambda *= 0.1;
      w.acceptedChiSquare = trialChisq;
      w.trialChiSquare = trialChisq;
      *chisq = trialChisq;
      // Taken without its derivatives: the curvature is the one before.
      if (!w.endedWithinUnit) {
        w.roughness = w.trialRoughness;
        w.roundingColumn = w.trialRoundingColumn;
      }
      for (int j = 1; j <= n; ++j) {
        if (!w.endedWithinUnit) {
          for (int k = 1; k <= n; ++k) w.alpha[j][k] = w.covariance[j][k];
          w.beta[j] = w.delta[j];
        }
        a[j] = w.trial[j];
      }
    }
  }
  if (host) host->WriteDiagnostics(" --> done.");
}
