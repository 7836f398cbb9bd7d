#include "fit/marquardt_loop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/marquardt.h"
#include "fit/marquardt_work.h"
#include "fit/fit_vector.h"
#include "fit/model_params.h"
#include "numerics/arrays.h"

using namespace marquardt_work;

void NormaliseMarquardtStart(double* a, float* unit, int n) {
  MarquardtWorkArrays& w = Work();
  for (int j = 1; j <= n; ++j) {
    const float v = w.simulation[j];
    w.scale[j] = v;
    a[j] = v != 0.0f ? 1.0 : 0.0;
    w.fitFlags[j] = 1;
    unit[j] = v != 0.0f ? 1.0f : 0.0f;
  }
}

namespace {

// The fit-vector entries (one-based) the fit holds in the ranges of the
// concentration-dependent models: their log10 ks and kd, s0 and D0.
std::vector<unsigned char> EntriesInNonidealRanges(int n) {
  std::vector<unsigned char> ranged(static_cast<size_t>(n) + 1, 0);
  int count = FitOptionCount(CurrentFitOptions());
  for (int k = 1; k <= kParameterSlots && count < n; ++k) {
    if (!gModelParameterVector.F[k]) continue;
    float low = 0.0f, high = 0.0f;
    ranged[static_cast<size_t>(++count)] =
        NonidealTermLimits(k, &low, &high) || NonidealDiffusionLimits(k, &low, &high) || NonidealSLimits(k, &low, &high);
  }
  return ranged;
}

// What a run reads and writes as it goes on from a point (IterateMarquardt
// keeps it to go back to where a way on it tried did not fall).
struct RunState {
  std::vector<double> a, alpha, beta, stepFactor, absoluteStep;
  std::vector<int> blocked, heldInSolve;
  std::vector<unsigned char> rounding, resolved;
  double chisq = 0.0, lambda = 0.0, roughness = 0.0, accepted = 0.0, trialChisq = 0.0;
  int lengthenings = 0, negligible = 0, runs = 0;
  size_t trail = 0;
};

RunState SaveRunState(const double* a, int n, double chisq, double lambda,
                      const std::vector<std::vector<double>>* trail) {
  const FitEngineState& fs = gFitEngineState;
  const MarquardtWorkArrays& w = Work();
  RunState s;
  for (int j = 1; j <= n; ++j) {
    s.a.push_back(a[j]);
    s.beta.push_back(w.beta[j]);
    s.stepFactor.push_back(w.stepFactor[j]);
    s.absoluteStep.push_back(w.absoluteStep[j]);
    for (int k = 1; k <= n; ++k) s.alpha.push_back(w.alpha[j][k]);
  }
  s.blocked = w.blocked;
  s.heldInSolve = w.heldInSolve;
  s.rounding = w.roundingColumn;
  s.resolved = w.resolvedStep;
  s.chisq = chisq;
  s.lambda = lambda;
  s.roughness = w.roughness;
  s.accepted = w.acceptedChiSquare;
  s.trialChisq = w.trialChiSquare;
  s.lengthenings = w.derivativeStepLengthenings;
  s.negligible = fs.mlStepNegligible;
  s.runs = fs.minimiserRuns;
  s.trail = trail ? trail->size() : 0;
  return s;
}

// Back to the state s; entries whose steps were resolved since stay as
// tried (kStepLeft), so that the way is not tried again.
void RestoreRunState(const RunState& s, double* a, int n, double* chisq, double* lambda,
                     std::vector<std::vector<double>>* trail) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  for (int j = 1; j <= n; ++j) {
    const size_t u = static_cast<size_t>(j - 1);
    a[j] = s.a[u];
    w.beta[j] = s.beta[u];
    w.stepFactor[j] = s.stepFactor[u];
    w.absoluteStep[j] = s.absoluteStep[u];
    for (int k = 1; k <= n; ++k) w.alpha[j][k] = s.alpha[u * static_cast<size_t>(n) + static_cast<size_t>(k - 1)];
  }
  for (size_t j = 1; j < s.resolved.size(); ++j)
    if (s.resolved[j] == MarquardtWorkArrays::kStepAsSet && w.resolvedStep[j] != MarquardtWorkArrays::kStepAsSet)
      w.resolvedStep[j] = MarquardtWorkArrays::kStepLeft;
  w.blocked = s.blocked;
  w.heldInSolve = s.heldInSolve;
  w.roundingColumn = s.rounding;
  *chisq = s.chisq;
  *lambda = s.lambda;
  w.roughness = s.roughness;
  w.acceptedChiSquare = s.accepted;
  w.trialChiSquare = s.trialChisq;
  w.derivativeStepLengthenings = s.lengthenings;
  w.endedWithinUnit = false;
  fs.mlStepNegligible = s.negligible;
  fs.minimiserRuns = s.runs;
  fs.mlError = 0;
  fs.mlChiSquare = s.chisq;
  if (trail && trail->size() > s.trail) trail->resize(s.trail);
}

}  // namespace

void ShortenStepToItsRange(const double* a, double* trial, int n, double chisq) {
  const double points = std::max(gFitEngineState.mlPointCount, 1.0);
  if (chisq < 2.0 * points * JudgingNoiseSquared(std::sqrt(chisq / points))) return;
  const std::vector<unsigned char> ranged = EntriesInNonidealRanges(n);
  if (std::none_of(ranged.begin(), ranged.end(), [](unsigned char r) { return r != 0; })) return;
  const float* v = ToModelUnits(a, n);
  const std::vector<float> from(v, v + n + 1);
  v = ToModelUnits(trial, n);
  const std::vector<float> asked(v, v + n + 1);
  // The values an evaluation would take (the target writes them back).
  std::vector<float> taken(asked);
  UnpackFitVectorForEvaluation(taken.data());
  // The first range end along the line a + f (trial - a): from a start of
  // two nonideal components (D 4.5 and 6.3 for 6 and 4, log10 kd -1.1 for
  // -1.7) the first step asked both D below 0 and log10 kd 6.7; cut entry
  // by entry it landed with D2 on its floor and kd c on its cap, and the fit
  // ended there 1.2e8 units of chi-square above the best. Shortened to 0.44
  // of its length it went on to the best. An entry within the rounding of
  // its range's end (a millionth, as for a step put back) is at it.
  double f = 1.0;
  for (int j = 1; j <= n; ++j) {
    const bool atTheEnd = std::fabs(static_cast<double>(taken[j]) - from[j]) <= 1e-6 * std::fabs(from[j]);
    if (!ranged[static_cast<size_t>(j)] || taken[j] == asked[j] || atTheEnd) continue;
    const double part = (static_cast<double>(taken[j]) - from[j]) / (static_cast<double>(asked[j]) - from[j]);
    if (part > 0.0 && part < f) f = part;
  }
  if (f < 1.0)
    for (int j = 1; j <= n; ++j) trial[j] = a[j] + f * (trial[j] - a[j]);
}

void StartMarquardtCurvature(FitHost* host, double* a, int n, double* chisq, double* lambda, FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  *lambda = -1.0;
  fs.mlError = 0;
  mlmin(host, a, Work().fitFlags, n, chisq, lambda, target);
  fs.mlChiSquare = *chisq;
}

MarquardtLoopResult IterateMarquardt(FitHost* host, double* a, const float* unit, int n, double* chisqAt,
                                     double* lambdaAt, StalledSteps& stalled, const MarquardtLoopRules& rules) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  double& chisq = *chisqAt;
  double& lambda = *lambdaAt;
  MarquardtLoopResult out;
  if (!rules.continuesCounters) fs.minimiserRuns = 0;
  auto exactFit = [&rules](double c) { return rules.exactFit ? rules.exactFit(c) : ExactFitChiSquare(c); };
  // The first small change of a pair: the second ends the run.
  bool armed = false, done = false;
  // Where the rules probe the misfit at an end by small change: true when a
  // probe a unit or more lower starts the run again from there (one that
  // cannot be computed leaves the end as the derivatives found it).
  auto probedOn = [&]() {
    if (!rules.probesEnds || exactFit(chisq)) return false;
    const bool retry =
        MarquardtProbeEnd(host, a, unit, n, &chisq, &lambda, rules.target) == MarquardtRejectedEnd::Retry;
    fs.mlChiSquare = chisq;
    if (retry) armed = false;
    return retry;
  };
  // At an end, entries whose derivative steps hid in the model's rounding
  // are resolved (MarquardtResolveRoundingColumns). Where their columns
  // promise a unit of chi-square, the run goes on from a in a run of its
  // own, and its end is this run's where it lies a unit (UnitOfChiSquare
  // at a) or more below a: true. Where it does not, the linearised promise
  // was no way on (over featureless scans a column over a long step
  // promised a unit where the misfit fell by a twentieth), and everything
  // goes back to a as the end found it: false. Each entry is resolved once
  // in a fit, which bounds the runs within runs by the entries.
  // The way on starts at an end this run found, as a second Fit from it
  // would, and has a run's iterations of its own: cut to those this run
  // had left, one resolved at iteration 90 of 100 fell 52 units in its 10
  // and ended "did not settle" where, given its own, it reached the minimum
  // in 37. Put back, it leaves this run's count as it was.
  auto resolvedOn = [&]() {
    const RunState before = SaveRunState(a, n, chisq, lambda, rules.trail);
    const double sigma2 = UnitOfChiSquare(chisq);
    if (!MarquardtResolveRoundingColumns(host, a, n, &chisq, &lambda, rules.target)) return false;
    fs.mlChiSquare = chisq;
    MarquardtLoopRules inner = rules;
    inner.continuesCounters = true;
    StalledSteps innerStalled = stalled;
    const MarquardtLoopResult on = IterateMarquardt(host, a, unit, n, &chisq, &lambda, innerStalled, inner);
    if (fs.stopRequested || (!fs.mlError && before.chisq - chisq >= kStalledChiSquare * sigma2)) {
      out.iterations += on.iterations;
      out.end = on.end;
      out.open = on.open;
      stalled = innerStalled;
      return true;
    }
    RestoreRunState(before, a, n, &chisq, &lambda, rules.trail);
    return false;
  };
  DoubleVec before(1, n);
  while (!fs.stopRequested && !done && out.iterations < fs.mlMaxIterations && (!rules.goesOn || rules.goesOn())) {
    ++out.iterations;
    ++fs.minimiserRuns;
    const double oldLambda = lambda, oldChisq = chisq;
    for (int j = 1; j <= n; ++j) before[j] = a[j];
    if (rules.beforeStep) rules.beforeStep();
    mlmin(host, a, w.fitFlags, n, &chisq, &lambda, rules.target);
    if (rules.afterStep) rules.afterStep();
    fs.mlChiSquare = chisq;
    if (rules.trail && !std::equal(&a[1], &a[1] + n, rules.trail->back().begin()))
      rules.trail->emplace_back(&a[1], &a[1] + n);
    if (fs.mlError || fs.stopRequested) break;
    // A trial the rules took as a minimum (endWithinUnit) ends the run there.
    if (w.endedWithinUnit) {
      done = true;
      break;
    }
    // An exact fit is a minimum: no step can lower what rounding is left.
    const bool exact = exactFit(chisq);
    const bool exactEnds = rules.exactEndsWithoutFall && exact;
    if (fs.mlStepNegligible) {
      // A step the rejections before it shrank is no end by small change:
      // every trial from here was rejected, the point is no minimum, unless
      // longer derivative steps find the way on or only quantities the
      // data do not determine are left to move.
      if (!exactEnds && MarquardtStepShrunkByRejections(a, w.fitFlags, n, lambda)) {
        if (resolvedOn()) return out;
        MarquardtRejectedEnd next = MarquardtAfterRejectedTrials(a, unit, n, chisq, &lambda, &out.open);
        if (rules.probesEnds && next == MarquardtRejectedEnd::StoppedAway)
          next = MarquardtProbeEnd(host, a, unit, n, &chisq, &lambda, rules.target);
        fs.mlChiSquare = chisq;
        if (next == MarquardtRejectedEnd::Retry) {
          armed = false;
          continue;
        }
        out.end = next == MarquardtRejectedEnd::Undetermined ? MarquardtLoopEnd::Open
                  : next == MarquardtRejectedEnd::Reached    ? MarquardtLoopEnd::Reached
                                                             : MarquardtLoopEnd::RejectedAway;
        return out;
      }
      // A negligible step changes nothing, so a second one in a row would
      // only repeat it: two of them (or one after an armed fall) end the fit.
      if (armed) {
        if (resolvedOn()) return out;
        if (probedOn()) continue;
        done = true;
      }
      armed = true;
    }
    if (done) break;
    const bool rejected = chisq > oldChisq || lambda > oldLambda || chisq == oldChisq;
    if (lambda > oldLambda && rules.endsAtRejectedTrial && rules.endsAtRejectedTrial()) {
      done = true;
      break;
    }
    if (!rejected && stalled.Accepted(static_cast<const double*>(before), static_cast<const double*>(a),
                                      std::sqrt(oldChisq / std::max(fs.mlPointCount, 1.0)),
                                      std::sqrt(chisq / std::max(fs.mlPointCount, 1.0)), fs.maxRelativeChange,
                                      fs.mlPointCount, MarquardtExpectedFall(n))) {
      out.end = MarquardtLoopEnd::Stalled;
      return out;
    }
    // Relative, which ignores the number of points (1e-5 units of
    // chi-square at 101 points, 4e-3 at 40 000). Restated in units of
    // chi-square the ends moved: at a unit, "three species, two merged
    // beside a spurious third" ended reached 3.6 units above its minimum; at
    // a hundredth, annealing's finishing pass on the shifted Rosenbrock
    // valley stopped 3e-4 short of (1, 1).
    const bool clearFall = oldChisq > 0.0 && (oldChisq - chisq) / oldChisq >= fs.mlSmallChange && !exact;
    // The two small changes that end the fit come in a row: a clear fall
    // between them starts the count again (a rejected trial that changed
    // chi-square by more than a small change neither counts nor breaks the
    // row).
    if (clearFall) {
      armed = false;
      continue;
    }
    // A small change is a change of the misfit's value, whatever the step
    // that made it: a trial, taken or rejected, at any damping, whose
    // chi-square differs from the accepted point's by less than
    // mlSmallChange of it, mlSmallChange N units of the noise (sigma^2 =
    // chi-square / N). Where the misfit is flat at the noise (quantities the
    // data leave open) the derivatives carry the solver's roughness: every
    // long trial rises by that roughness (0.3-0.5 units over pure noise for
    // a nonideal component), the damping climbs to 1e9, and the steps it
    // shrank change chi-square by 1e-5 units or less. Counting only the
    // falls of taken steps the damping had not shrunk, the pair never came
    // and such a fit ran to its iteration limit. What the end is, the end
    // test after the loop judges (it names the entries the curvature leaves
    // open).
    const bool smallTrial = oldChisq > 0.0 && std::fabs(w.trialChiSquare - oldChisq) / oldChisq < fs.mlSmallChange;
    // Where the rules say so, a rejected step at an exact fit is one more
    // sign of the end.
    if (rejected && !exactEnds && !smallTrial) continue;
    if (armed) {
      if (resolvedOn()) return out;
      if (probedOn()) continue;
      done = true;
    }
    armed = true;
    if (rules.atSmallChange) rules.atSmallChange();
  }
  if (done) out.end = MarquardtLoopEnd::Reached;
  return out;
}
