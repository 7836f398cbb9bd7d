#include "fit/marquardt.h"

#include <algorithm>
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
#include "platform/input_events.h"
#include "fit/simulation_switches.h"
#include "numerics/arrays.h"
#include "platform/error_box.h"
#include "numerics/linear_solvers.h"
#include "platform/paths.h"

#include "fit/marquardt_work.h"

using namespace marquardt_work;

namespace marquardt_work {

// The entries whose own curvature at `a` (alpha of the last accepted point,
// normalised units) puts chi-square, sigma^2 UnitOfChiSquare, less than
// kStalledChiSquare above its value a move of kStalledMove away (for an
// entry in units of the signal, at least the noise: perSignal[j] normalised
// units make one of the signal, 0 for other entries; null: none).
std::vector<int> EntriesTheCurvatureLeavesOpen(const double* a, const float* unit, int n, double chisq,
                                               const std::vector<double>* perSignal) {
  const FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  std::vector<int> open;
  const double points = std::max(fs.mlPointCount, 1.0);
  const double sigma2 = UnitOfChiSquare(chisq);
  if (ExactFitChiSquare(chisq)) return open;
  for (int j = 1; j <= n; ++j) {
    // No slope at all: an entry the model does not read at this point (an
    // amplitude the linear solve sets), not one the data leave open.
    const double curvature = w.alpha[j][j];
    if (!std::isfinite(curvature) || !(curvature > 0.0)) continue;
    double move = kStalledMove * std::max(std::fabs(a[j]), static_cast<double>(std::fabs(unit[j])));
    if (move == 0.0) move = kStalledMove;
    // A quantity in units of the signal moves by at least the rmsd, as in
    // the end test's probes.
    if (perSignal && static_cast<size_t>(j) < perSignal->size())
      move = std::max(move, (*perSignal)[static_cast<size_t>(j)] * std::sqrt(std::max(chisq / points, sigma2)));
    if (move * move * curvature / sigma2 < kStalledChiSquare) open.push_back(j);
  }
  return open;
}

HeldEntriesJudged JudgeHeldEntriesByTheirMoves(FitHost* host, const double* a, const float* unit, int n,
                                               double chisq, const std::vector<int>& held) {
  const FitEngineState& fs = gFitEngineState;
  const MarquardtWorkArrays& w = Work();
  HeldEntriesJudged judged;
  const double sigma2 = UnitOfChiSquare(chisq);
  if (ExactFitChiSquare(chisq)) return judged;
  DoubleVec p(1, n);
  for (int j : held) {
    if (j < 1 || j > n || w.blocked[j] == 0) continue;
    double move = kStalledMove * std::max(std::fabs(a[j]), static_cast<double>(std::fabs(unit[j])));
    if (move == 0.0) move = kStalledMove;
    for (int k = 1; k <= n; ++k) p[k] = a[k];
    // Back from the end the steps pressed against.
    p[j] = a[j] - w.blocked[j] * move;
    const bool computed = Scored(SimplexSim(ToModelUnits(p, n), host));
    if (fs.stopRequested) return {};
    if (!computed || TakenValue(p, j) == a[j]) continue;
    if (std::fabs(ModelSumOfSquares() - chisq) < kStalledChiSquare * sigma2) {
      judged.open.push_back(j);
      continue;
    }
    // And on beyond it, the ranges lifted for the one evaluation: the steps
    // press towards a lower misfit there only where the move lowers
    // chi-square by a unit or more (pure noise under the nonideal species
    // pressed s against its cap, where the whole move on gained 0.03 units
    // and the move back cost 47: s is open upwards, not pressed).
    p[j] = a[j] + w.blocked[j] * move;
    bool beyond;
    {
      SpeciesRangesLifted lifted;
      beyond = Scored(SimplexSim(ToModelUnits(p, n), host));
    }
    if (fs.stopRequested) return {};
    if (!beyond) continue;
    const double change = ModelSumOfSquares() - chisq;
    if (std::fabs(change) < kStalledChiSquare * sigma2)
      judged.open.push_back(j);
    else if (change > 0.0)
      judged.notPressed.push_back(j);
  }
  return judged;
}

}  // namespace marquardt_work

namespace {

// The derivative steps' lengthenings by ten a fit may make where every
// trial was rejected (MarquardtAfterRejectedTrials).
constexpr int kDerivativeStepLengthenings = 2;

// The fall of chi-square the step at the starting damping from the
// accepted point expects with the entries `held` (and those a limit holds)
// kept where they are; -1 where it cannot be solved. Overwrites the scratch
// step like MarquardtExpectedFall.
double ExpectedFallHolding(const std::vector<int>& held, int n) {
  MarquardtWorkArrays& w = Work();
  std::vector<char> fixed(static_cast<size_t>(n) + 1, 0);
  for (int j : held) fixed[static_cast<size_t>(j)] = 1;
  for (int j = 1; j <= n; ++j)
    if (w.blocked[j] != 0) fixed[static_cast<size_t>(j)] = 1;
  DoubleVec b(1, n);
  for (int j = 1; j <= n; ++j) {
    const bool fj = fixed[static_cast<size_t>(j)] != 0;
    b[j] = fj ? 0.0 : w.beta[j];
    for (int k = 1; k <= n; ++k) {
      const bool fk = fixed[static_cast<size_t>(k)] != 0;
      w.covariance[j][k] = fj || fk ? (j == k ? 1.0 : 0.0) : w.alpha[j][k];
    }
    if (!fj) w.covariance[j][j] *= 1.0 + kMarquardtStartLambda;
  }
  if (!AllFinite(w.covariance, b, n)) return -1.0;
  SolveNormalEquationsD(w.covariance, b, n, w.delta, w.work);
  double fall = 0.0;
  for (int j = 1; j <= n; ++j) {
    if (fixed[static_cast<size_t>(j)]) continue;
    fall += 2.0 * b[j] * w.delta[j];
    for (int k = 1; k <= n; ++k)
      if (!fixed[static_cast<size_t>(k)]) fall -= w.delta[j] * w.alpha[j][k] * w.delta[k];
  }
  return std::isfinite(fall) ? fall : -1.0;
}

// That fall is less than one unit of chi-square (UnitOfChiSquare there):
// the point is a minimum in the other entries as far as the data tell.
bool WithinUnitOfMinimumHolding(const std::vector<int>& held, int n) {
  const double fall = ExpectedFallHolding(held, n);
  return fall >= 0.0 && fall < kStalledChiSquare * UnitOfChiSquare(Work().acceptedChiSquare);
}

// The probes around the accepted point a: for each entry the move its
// standard error allows, the others following it (the column of the inverse
// curvature, over the entries no limit holds, scaled to one unit of
// chi-square; an entry a limit holds, or whose column cannot be formed, is
// moved alone by the step its own curvature puts a unit above a). No move
// exceeds kStalledMove of an entry's value or start: the probe stays where
// the linearised misfit means something. Entries without curvature change
// no point of the model and are not moved. Fills the directions, one per
// row of `moves` ([1..n] each).
void ProbeDirections(const double* a, const float* unit, int n, double sigma2,
                     std::vector<std::vector<double>>* moves) {
  MarquardtWorkArrays& w = Work();
  std::vector<char> fixed(static_cast<size_t>(n) + 1, 0);
  for (int j = 1; j <= n; ++j) {
    const double c = w.alpha[j][j];
    if (w.blocked[j] != 0 || !std::isfinite(c) || !(c > 0.0)) fixed[static_cast<size_t>(j)] = 1;
  }
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n; ++k)
      w.covariance[j][k] = fixed[static_cast<size_t>(j)] || fixed[static_cast<size_t>(k)] ? 0.0 : w.alpha[j][k];
  const bool finite = AllFinite(w.covariance, nullptr, n);
  DoubleVec column(1, n);
  for (int j = 1; j <= n; ++j) {
    const double c = w.alpha[j][j];
    if (!std::isfinite(c) || !(c > 0.0)) continue;
    std::vector<double> d(static_cast<size_t>(n) + 1, 0.0);
    bool tied = false;
    if (finite && !fixed[static_cast<size_t>(j)]) {
      for (int k = 1; k <= n; ++k) w.delta[k] = k == j ? 1.0 : 0.0;
      SolveNormalEquationsD(w.covariance, w.delta, n, column, w.work);
      const double cjj = column[j];
      tied = std::isfinite(cjj) && cjj > 0.0 && AllFinite(nullptr, column, n);
      if (tied)
        for (int k = 1; k <= n; ++k) d[static_cast<size_t>(k)] = column[k] * std::sqrt(sigma2 / cjj);
    }
    if (!tied) d[static_cast<size_t>(j)] = std::sqrt(sigma2 / c);
    double largest = 0.0;
    for (int k = 1; k <= n; ++k) {
      double scale = std::max(std::fabs(a[k]), static_cast<double>(std::fabs(unit[k])));
      if (scale == 0.0) scale = 1.0;
      largest = std::max(largest, std::fabs(d[static_cast<size_t>(k)]) / scale);
    }
    if (largest > kStalledMove)
      for (double& x : d) x *= kStalledMove / largest;
    moves->push_back(std::move(d));
  }
}

enum class ProbeOutcome { Minimum, Lower, Uncomputed, Stopped };

// Evaluates the probes of ProbeDirections both ways from a (sum of squares
// *chisq there). Moves a to the lowest point they give, when it is lower,
// and *chisq with it. Uncomputed when some probe could not be computed (the
// way on may lie there: no minimum the fit can vouch for, however the
// others fell); else Lower when the lowest is a unit of chi-square or more
// below (UnitOfChiSquare at a), Minimum otherwise.
ProbeOutcome ProbeAroundAcceptedPoint(FitHost* host, double* a, const float* unit, int n, double* chisq,
                                      FitTarget target) {
  const FitEngineState& fs = gFitEngineState;
  if (!target) target = SimplexSim;
  const double sigma2 = UnitOfChiSquare(*chisq);
  std::vector<std::vector<double>> moves;
  ProbeDirections(a, unit, n, sigma2, &moves);
  DoubleVec p(1, n);
  std::vector<double> lowestAt;
  double lowest = *chisq;
  bool uncomputed = false;
  for (const std::vector<double>& d : moves)
    for (double sign : {1.0, -1.0}) {
      for (int k = 1; k <= n; ++k) p[k] = a[k] + sign * d[static_cast<size_t>(k)];
      const bool computed = Scored(target(ToModelUnits(p, n), host));
      if (fs.stopRequested) return ProbeOutcome::Stopped;
      if (!computed) {
        uncomputed = true;
        continue;
      }
      NoteEvaluatedPoint(p, n);
      const double sum = ModelSumOfSquares();
      if (!(sum < lowest)) continue;
      lowest = sum;
      lowestAt.assign(static_cast<size_t>(n) + 1, 0.0);
      for (int k = 1; k <= n; ++k) lowestAt[static_cast<size_t>(k)] = TakenValue(p, k);
    }
  const bool fell = !lowestAt.empty() && *chisq - lowest >= kStalledChiSquare * sigma2;
  if (!lowestAt.empty()) {
    std::copy(lowestAt.begin() + 1, lowestAt.end(), &a[1]);
    *chisq = lowest;
    Work().acceptedChiSquare = lowest;
  }
  if (uncomputed) return ProbeOutcome::Uncomputed;
  return fell ? ProbeOutcome::Lower : ProbeOutcome::Minimum;
}

}  // namespace

MarquardtRejectedEnd MarquardtAfterRejectedTrials(const double* a, const float* unit, int n, double chisq,
                                                  double* lambda, std::vector<int>* open) {
  MarquardtWorkArrays& w = Work();
  std::vector<int> flat = EntriesTheCurvatureLeavesOpen(a, unit, n, chisq);
  if (!flat.empty() && WithinUnitOfMinimumHolding(flat, n)) {
    if (open) *open = std::move(flat);
    return MarquardtRejectedEnd::Undetermined;
  }
  if (w.derivativeStepLengthenings >= kDerivativeStepLengthenings) return MarquardtRejectedEnd::StoppedAway;
  ++w.derivativeStepLengthenings;
  for (int j = 1; j <= n; ++j) {
    w.stepFactor[j] = 1.0 + 10.0 * (w.stepFactor[j] - 1.0);
    w.absoluteStep[j] *= 10.0;
  }
  *lambda = -1.0;
  return MarquardtRejectedEnd::Retry;
}

MarquardtRejectedEnd MarquardtProbeEnd(FitHost* host, double* a, const float* unit, int n, double* chisq,
                                       double* lambda, FitTarget target) {
  switch (ProbeAroundAcceptedPoint(host, a, unit, n, chisq, target)) {
    case ProbeOutcome::Minimum: return MarquardtRejectedEnd::Reached;
    case ProbeOutcome::Lower: *lambda = -1.0; return MarquardtRejectedEnd::Retry;
    default: return MarquardtRejectedEnd::StoppedAway;
  }
}

bool MarquardtResolveRoundingColumns(FitHost* host, double* a, int n, double* chisq, double* lambda,
                                     FitTarget target) {
  FitEngineState& fs = gFitEngineState;
  MarquardtWorkArrays& w = Work();
  std::vector<int> hidden;
  for (int j = 1; j <= n; ++j)
    if (w.fitFlags[j] && w.roundingColumn[j] && w.resolvedStep[j] == MarquardtWorkArrays::kStepAsSet)
      hidden.push_back(j);
  if (hidden.empty() || ExactFitChiSquare(*chisq) || fs.stopRequested) return false;
  // The point's curvature as it was, should the resolved columns not matter.
  DoubleMat alpha(1, n, 1, n);
  DoubleVec beta(1, n);
  for (int j = 1; j <= n; ++j) {
    beta[j] = w.beta[j];
    for (int k = 1; k <= n; ++k) alpha[j][k] = w.alpha[j][k];
  }
  const double roughness = w.roughness, accepted = w.acceptedChiSquare;
  const std::vector<unsigned char> rounding = w.roundingColumn;
  for (int j : hidden) w.resolvedStep[j] = MarquardtWorkArrays::kStepResolved;
  double c = 0.0;
  mlcof(host, a, w.fitFlags, n, w.alpha, w.beta, &c, target);
  // Only a column the longer steps brought out of the rounding counts: one
  // still within it (the step at its bound) is rounding over a step, and a
  // column of rounding explains chi-square as any random direction does,
  // some unit of the noise.
  std::vector<int> still;
  for (int j : hidden)
    if (w.roundingColumn[j]) still.push_back(j);
  bool matters = false;
  if (!fs.stopRequested && std::isfinite(c) && still.size() < hidden.size()) {
    w.acceptedChiSquare = c;
    const double free = ExpectedFallHolding(still, n), held = ExpectedFallHolding(hidden, n);
    matters = free >= 0.0 && held >= 0.0 && free - held >= kStalledChiSquare * UnitOfChiSquare(c);
  }
  // A step its bound left in the rounding is not lengthened again.
  for (int j : still) w.resolvedStep[j] = MarquardtWorkArrays::kStepLeft;
  if (matters) {
    *chisq = c;
    *lambda = kMarquardtStartLambda;
    return true;
  }
  for (int j : hidden) w.resolvedStep[j] = MarquardtWorkArrays::kStepLeft;
  for (int j = 1; j <= n; ++j) {
    w.beta[j] = beta[j];
    for (int k = 1; k <= n; ++k) w.alpha[j][k] = alpha[j][k];
  }
  w.roughness = roughness;
  w.acceptedChiSquare = accepted;
  w.roundingColumn = rounding;
  return false;
}
