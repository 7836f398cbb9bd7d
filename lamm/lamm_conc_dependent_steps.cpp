// The step control of the concentration-dependent path: the trial step and
// its corrector, the step's change, and the planned step length.
#include <algorithm>
#include <cmath>

#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "lamm/lamm_ideal.h"
#include "lamm/smooth_step_change.h"
#include "lamm/static_grid_kernels.h"
#include "numerics/constants.h"

using namespace conc_dependent_rows;

namespace {
constexpr int kMaxForcedSteps = 10;  // more forced tries of one step end the run with a step failure
// Where the steps go when a fit visits extreme entries (annealing the
// nonideal components on pure noise: s 140 S at the end of its range,
// loadings 100-2000 with kd c up to about 1000, 1 000 nodes): the runs end
// at about 620 s, when the boundary has left the fitted range, after a
// median of 1 780 and at most 13 406 accepted steps, of lengths near 0.05 s,
// a tenth of the time the boundary takes to cross a node (the aim of the
// plan). Rejections are not the cost: of 1 486 runs 121 undershot (236
// shrinks in all, each followed by some 18 steps of regrowth), the safety
// net was never taken, and each step is one trial and one corrector, no
// iterations. No bound on the number of steps is honest here: the solver
// tables' own runs take up to 14 087 steps (3 000 nodes over 9 000 s).

// The safety net: a step whose change exceeds this many times the tolerance
// (a node changing by its own value at the default max dc/c) is redone. In
// the roughness bench it is never taken; a synthetic boundary's first steps
// meet it (with their undershoots).
constexpr double kSafetyFactor = 2.0;
// A sedimenting species cannot lose material at the bottom of a closed cell
// (nor a floating one gain it): such a loss is error, not change, and counts
// this many times over in the step's change. A loss of 1 % then asks for
// steps as a change of 10 % (about the aim at the defaults) does, and one
// of 10 % redoes the step. Before, any loss halved the step, which a flat
// profile met at every step with losses of the rounding's size.
constexpr double kWrongWayWeight = 10.0;
// An undershooting trial is redone at this fraction of its length, as far as
// the error-controlled rule shrank it (its target over twice its tolerance).
// That rule also halved the tolerances for the rest of the run at each
// undershoot: beside a boundary sharper than the grid two undershoots then
// cost 5 585 steps where 1 428 do without the halving.
constexpr double kUndershootShrink = 0.15;
// The linearised components' local error per step, in rms of the loading
// over the cell, for each unit of the step tolerance (max dc/c, 1 at the
// defaults): a tenth of the 1e-3 of the loading the model is held to, as
// the pile grid resolves its foot. It plans the steps where the pile's
// front sharpens itself and its change no longer does (PersistenceWeights):
// an error there does not add up over the steps. Alone, without the change,
// it let an ordinary boundary's errors add up: the components' ideal limit
// missed the ideal species by 4.2e-3 of the loading at a node (1.4e-4 with
// both). It never asks for shorter steps than the unweighted change does
// (AdaptiveStep).
constexpr double kLocalErrorAim = 1e-4;
// A step shorter than this share of the one before is a sliver (see
// RememberStart).
constexpr double kSliver = 1e-3;
}  // namespace

void ConcStepControl::Start(double tolerance, double lower, double aim, double growth, double weight) {
  tol = tolerance;
  tolLow = lower;
  target = aim;
  g = growth > 0 ? growth : 2.0;
  w = weight;
  forced = 0;
}

double ConcStepControl::Shrink(double err, double dt) {
  const double e = static_cast<float>(err) == 0 ? 0.0 : target / err * dt;
  const double b = dt / g;
  double next = (e - b) * w + b;
  if (next >= 0.8 * dt && next <= 1.2 * dt) next *= 0.5;
  next = std::min({next, 10 * dt, dtMax});
  if (next < 1e-15) {
    // A step that cannot shrink further counts as forced: a run that keeps
    // failing at the floor ends with a step failure instead of looping.
    next = 1e-15;
    ++forced;
  }
  return std::max(next, 0.1 * dt);
}

double ConcStepControl::Grow(double err, double dt) const {
  if (err == 0) dt *= 10;
  if (!(err < tolLow)) return dt;
  const double e = static_cast<float>(err) == 0 ? 0.0 : target / err * dt;
  const double b = dt * g;
  double next = (e - b) * w + b;
  if (next >= 0.9 * dt && next <= 1.1 * dt) next *= 2;
  next = std::min({next, 10 * dt, dtMax});
  return std::max({next, 1e-15, 0.1 * dt});
}

double ConcStepControl::Undershoot() {
  tol *= 0.5;
  tolLow *= 0.5;
  target *= 0.5;
  ++forced;
  return 2 * tol;
}
// ------------------------------------------------------------ steps

bool CConcDependentPath::Diverged() const {
  // (A NaN fails the comparison as it does alone.)
  return !AllWithin(cTrial.data(), 1, N_ + 1, 1e100);
}

void CConcDependentPath::TrialStep(double dt) {
  if (L_.accelerating_ || L_.schedule_) L_.RotorOmegaInStep(L_.t_, dt);
  if (model_ == Model::Components && linearised_) {
    StepLinearised(dt);
    for (int k : live_) CleanUpLayeredStart(trial_[k].data());
    SumComponents(trial_, cTrial.data());
    return;
  }
  if (model_ == Model::Components) {
    correctorReady_ = false;
    if (trialReady_) {
      // As ComponentFactors(1) leaves them for one component.
      mean_ = false;
      fdMost_ = 0;
    } else if (!ComponentFactors(1)) {
      L_.errConcDependent_ = 1;
    }
    // One component of weight 1 with linear factors: the corrector's factors
    // (of the trial's values) and its mean node values are formed while the
    // trial's solution is substituted back, each node as it is final; the
    // same arithmetic as ComponentFactors(2) and StepComponents. A trial
    // that fails, or a factor beyond the float range, leaves them to those.
    const bool prepare = scheme_ != 1 && live_.size() == 1 && L_.compWeight_[live_[0]] == 1.0 && nonideal_.on &&
                         !nonideal_.hardSphere && !(L_.syntheticBoundary_ && L_.t_ < 10);
    nodesReady_ = trialReady_;
    trialReady_ = false;
    if (prepare)
      correctorReady_ = StepReadyingNext(trial_, dt, cTrial.data(), fsNew_.data(), fdNew_.data(), true);
    else
      StepComponents(old_, trial_, dt);
    nodesReady_ = false;
    for (int k : live_) CleanUpLayeredStart(trial_[k].data());
    if (!correctorReady_) SumComponents(trial_, cTrial.data());
    return;
  }
  if (!NodeCoefficients(1)) L_.errConcDependent_ = 1;
  if (!StepCrankNicolson(sN.data(), DN.data(), openBottom_, dt, cOld.data(), cTrial.data())) cTrial = cOld;
}

void CConcDependentPath::Corrector() {
  double* c = L_.c_;
  if (model_ == Model::Components) {
    if (scheme_ == 1 || linearised_) {
      // The trial is the step (the linearised one has no corrector).
      for (int k : live_) acc_[k] = trial_[k];
    } else {
      if (correctorReady_) {
        // As ComponentFactors(2) leaves them for one component.
        mean_ = true;
        fdMost_ = 0;
      } else if (!ComponentFactors(2)) {
        L_.errConcDependent_ = 1;
      }
      // The next trial's factors (of these values, the next step's start)
      // and node values, and the sum, formed beside the back substitution.
      nodesReady_ = correctorReady_;
      if (correctorReady_)
        trialReady_ = StepReadyingNext(acc_, dtStored_, c, fsOld_.data(), fdOld_.data(), false);
      else
        StepComponents(old_, acc_, dtStored_);
      nodesReady_ = correctorReady_ = false;
      for (int k : live_) CleanUpLayeredStart(acc_[k].data());
      if (trialReady_) {
        cIsTheComponent_ = true;
        return;
      }
    }
    SumComponents(acc_, c);
    // 0 + 1 x is x, bar the sign of a zero, which no comparison or |.| of
    // RelativeStepChange tells apart.
    cIsTheComponent_ = live_.size() == 1 && L_.compWeight_[live_[0]] == 1.0;
    return;
  }
  if (scheme_ == 1) {
    for (int i = 1; i <= N_; ++i) c[i] = cTrial[i];
    return;
  }
  if (!NodeCoefficients(scheme_)) L_.errConcDependent_ = 1;
  if (!StepCrankNicolson(sN.data(), DN.data(), openBottom_, dtStored_, cOld.data(), c))
    for (int i = 1; i <= N_; ++i) c[i] = cOld[i];
}

void CConcDependentPath::MeniscusCorrection() {
  double* c = L_.c_;
  const double* r = L_.r_;
  if (!(c[1] < 0 && c[1] > -trimThreshold_)) return;
  // Fold the negative first node into the second with the node weights, so
  // that the amount in the cell stays what it was.
  const double u = h_ * (3 * r[1] + h_) * c[1] / (6 * r[2] * h_);
  c[1] = -c[1];
  c[2] = static_cast<float>(c[2] + 2 * u);
}

void CConcDependentPath::AcceptStep() {
  ++L_.stepCount_;
  L_.t_ += L_.dt_;
  if (!L_.schedule_ && L_.accelerating_ && L_.t_ >= L_.rotor_.accelDuration) {
    L_.accelerating_ = false;
    L_.rotor_.rpm = L_.rotor_.finalRpm;
  }
  if (L_.schedule_ && !L_.scheduleFinished_) L_.UpdateSpeedStep(L_.t_);
  if (model_ != Model::Components && L_.cdModel_.meniscusCorrection) MeniscusCorrection();
  if (L_.massTracking_) L_.cellContent_ = L_.CellContent();
}

double RelativeStepChange(const double* cNew, const double* cOld, int first, int N, double trim,
                          bool& undershoot) {
  // The largest new value, at least 0 (a NaN never counts).
  const double m = 1e-4 * LargestValue(cNew, first, N, 0.0);
  double e = 0;
  if (cNew[N] > m && cOld[N] >= m) e = std::fabs((cNew[N] - cOld[N]) / cOld[N]);
  const double below = -static_cast<float>(trim);
  bool under = false;
  for (int i = first; i < N; ++i) under = under || cNew[i] < below;
  undershoot = under;
  if (under) return e;
  return LargestChange(cNew, cOld, first, N - 1, m, e);
}

double CConcDependentPath::StepError() {
  // An undershoot is a trial below the trim threshold and below twice the
  // deepest value the step started from: wiggles that a boundary sharper
  // than the grid keeps beside its foot (a cell Peclet number above 2, such
  // as D 1.3e-8 cm^2/s under kd c 900) deepen slowly from step to step and
  // no shorter step removes them; counted as undershoots they halved the
  // tolerances ten times and ended the run unsolved, so that a fit passing
  // there could not compute its model. A step that overshoots from a clean
  // profile is caught as before.
  const double deepest = DeepestValue(cOld.data(), 1, N_);
  const double below = std::min(-static_cast<double>(static_cast<float>(trimThreshold_)), 2 * deepest);
  bool under = AnyBelow(cTrial.data(), 1, N_, below);
  if (under && linearised_) under = UndershootTheGridResolves(below);
  undershoot_ = under;
  const double* weight = linearised_ && PersistenceWeights() ? persist_.data() : nullptr;
  // The change as it is (change_) and weighted (e), the same without weights.
  double plain = 0;
  double e = SmoothStepChange(cTrial.data(), cOld.data(), N_, 0.0, true, weight, &plain);
  change_ = weight ? plain : e;
  // The components are measured one by one as well: a fast one can change a
  // lot where the sum hardly does. The one component that the sum is (cOld
  // and cTrial as well as c) gives the sum's e again.
  for (size_t q = 0; q < live_.size() && !cIsTheComponent_; ++q) {
    const int k = live_[q];
    const double ek = SmoothStepChange(trial_[k].data(), old_[k].data(), N_, 0.0, true, weight, &plain);
    e = std::max(e, ek);
    change_ = std::max(change_, weight ? plain : ek);
  }
  if (!openBottom_ && cOld[N_] > 0) {
    const double loss = sedimenting_ ? cOld[N_] - cTrial[N_] : cTrial[N_] - cOld[N_];
    if (loss > 0) e = std::max(e, kWrongWayWeight * loss / cOld[N_]), change_ = std::max(change_, e);
  }
  return e;
}

// Whether a trial value below `below` lies at a node whose elements resolve
// the flow there: the Galerkin step of c_t + v c_r = D c_rr keeps a profile
// free of wiggles only where the cell Peclet number |v| h / D is at most
// kGridPeclet (beyond it, the discrete steady profile's ratio of successive
// differences (1 + Pe/2) / (1 - Pe/2) is negative). Where it exceeds that, as
// at the foot of a boundary sharper than the grid, the undershoot is the
// grid's, and no shorter step removes it: redoing the step at
// kUndershootShrink of its length, once a node, cost such a run 10 000 to
// 17 000 steps where its change asks for a tenth of that. The step's change
// still plans it (its floor takes in the wiggles' depth). v is the
// characteristic speed w^2 r (s + c ds/dc) of each component, D its own; h
// the longer of the node's two elements.
// Where the grid just resolves the flow (|v| h / D near 2, as beside a
// front that sharpens itself, where D is raised to that), the redo stays
// although a shorter step need not remove the dip. Such a row admits no
// step that keeps the trapezoid monotone: the implicit matrix A - dt/2 J
// has a positive off-diagonal entry (the consistent mass's A_off above
// dt/2 J_off, J_off near 0 on the upwind side) for every dt below
// 2 A_off / J_off, and the explicit one A + dt/2 J a negative diagonal for
// every dt above 2 A_ii / -J_ii, which is the shorter. Every undershoot
// sampled met such a row (4 000 of the nonideal components' annealing fit
// over 3 points a scan: the two limits' medians 3.0 s and 0.43 s; all 670
// of the steep pile's: 1.2 s and 0.18 s), and a shorter step dipped deeper
// at a sixth of the fit's first redos. Yet the shortened steps hold the
// self-sharpening fronts where they stand. Rules that spare such redos,
// measured on that fit (1.74 M steps, 12 742 redos) and the steep pile
// (19 223 steps, its amount 5.9e-4 of the loading times cm off the limit,
// bound 2e-3): none where the implicit row is not monotone at the step's
// length, 1.66 M steps, the pile 1.96e-3 off; the longer trial kept where
// the shorter dipped no less, 1.70 M, 1.98e-3; none where, besides, the
// explicit diagonal is non-negative, 1.64 M, values 0.05 cm from the front
// 3.2e-3 of the loading off (bound 1e-3); none at all, 1.50 M, the pile
// 1.6e-2 of the loading below zero. Redone at 0.3 of the step, the pile
// took 25 738 steps and was 1.3e-3 off; with the plan left at its length
// after the redo, it dipped 3.2e-3 below zero.
bool CConcDependentPath::UndershootTheGridResolves(double below) const {
  const double* r = L_.r_;
  const int n = static_cast<int>(live_.size());
  for (int i = 1; i < N_; ++i) {
    if (!(cTrial[i] < below)) continue;
    const double h = std::max(r[i + 1] - r[i], i > 1 ? r[i] - r[i - 1] : 0.0);
    bool resolved = true;
    for (int q = 0; q < n && resolved; ++q)
      resolved = std::fabs(speed_[static_cast<size_t>(q)][i]) * h <= kGridPeclet * lin_[4 * q + 1][i];
    if (resolved) return true;
  }
  return false;
}

// The aim is the geometric mean of the lower tolerance and the target
// (0.05 and 0.15 of max dc/c 0.5 at the defaults, so 0.087), the middle of
// the band where the threshold rule that came before kept its steps (it
// grew a step only below the first and aimed at the second). The reference
// solutions are met twice as closely as then (7.2e-5 of the loading where
// 1.65e-4) for about 1.1 times the CPU of a nonideal components evaluation.
// The rate is the change per second of the step just taken; a step cut
// short by a scan's time moves the plan by its share of a full step, so a
// cut that shrinks to nothing changes nothing, and the plan is continuous
// across the scans too.
void CConcDependentPath::PlanNextStep(double err, double dt) {
  plan_ = NextPlannedLength(plan_, err, dt, ctl_.tolLow, ctl_.target, ctl_.dtMax);
}

// Steps end exactly on the next scan time, so that the scan sees the profile
// of its own time.
void CConcDependentPath::CutAtNextScan() {
  const double t = L_.t_, next = L_.nextScanTime_;
  if (next > t && t + L_.dt_ > next) L_.dt_ = next - t;
}

// A synthetic boundary starts each component as a step, which the first
// seconds of Crank-Nicolson steps answer with undershoots beside it (of the
// order of the step's length times D/h^2): as for a zone's lamella, they are
// given to their neighbours, so that no part of the cell holds less than
// nothing and the amount stays.
void CConcDependentPath::CleanUpLayeredStart(double* c) {
  if (!L_.syntheticBoundary_ || !(L_.t_ < 10)) return;
  const double* r = L_.r_;
  // (A node given a share can turn negative itself: a few passes.)
  for (int pass = 0; pass < 4; ++pass) {
    bool moved = false;
    for (int i = 2; i < N_; ++i) {
      if (!(c[i] < 0)) continue;
      c[i - 1] += 0.5 * c[i] * r[i] / r[i - 1];
      c[i + 1] += 0.5 * c[i] * r[i] / r[i + 1];
      c[i] = 0;
      moved = true;
    }
    if (!moved) break;
  }
}

void CConcDependentPath::CleanUpNegatives() {
  const double* r = L_.r_;
  for (int i = 2; i < N_; ++i) {
    if (!(cTrial[i] < 1e-10)) continue;
    cTrial[i - 1] += static_cast<float>(0.5 * cTrial[i] * r[i] / r[i - 1]);
    cTrial[i + 1] += static_cast<float>(0.5 * cTrial[i] * r[i] / r[i + 1]);
    cTrial[i] = 0;
  }
}

// A step of the planned length (cut at the rotor's limits and the next
// scan), accepted unless the safety net catches it, and the next length
// planned from its change: never a threshold on the solution in the normal
// range, so that the sequence of steps, and with it the misfit, follows the
// entries continuously.
double CConcDependentPath::AdaptiveStep() {
  double* c = L_.c_;
  for (int k : live_) old_[k] = acc_[k];
  std::copy(c + 1, c + N_ + 1, cOld.begin() + 1);
  bool hit = false;
  // The planned step within the rotor's and the scans' limits; false (the
  // step set to 1 s) when nothing of it is left.
  auto limit = [&] {
    L_.dt_ = plan_;
    L_.LimitTimeStep(true, hit);
    CutAtNextScan();
    if (L_.dt_ > 0) return true;
    L_.dt_ = 1.0;
    return false;
  };
  if (!limit()) return 1.0;
  auto trial = [&]() {
    TrialStep(L_.dt_);
    if (Diverged()) {
      L_.errNonConvergence_ = 1;
      return false;
    }
    if (model_ != Model::Components && L_.cdModel_.cleanUp && L_.t_ < 10) CleanUpNegatives();
    return !(L_.errTridag_ || L_.errConcDependent_);
  };
  if (!trial()) return 0;
  double err = StepError();
  // The first step is taken as it is, as before: from a uniform loading the
  // nodes at the meniscus change by far more than the aim in any length.
  const bool first = L_.stepCount_ == 0;
  while (!first && (undershoot_ || err > kSafetyFactor * ctl_.tol)) {
    if (ctl_.forced > kMaxForcedSteps) {
      L_.errNonConvergence_ = 1;
      return 0;
    }
    if (undershoot_) {
      // A trial value below the trim threshold: the step shrinks to
      // kUndershootShrink of its length and counts towards the bound.
      plan_ = kUndershootShrink * L_.dt_;
      ++ctl_.forced;
    } else {
      plan_ = ctl_.target * L_.dt_ / err;
      if (plan_ < 1e-15) {
        plan_ = 1e-15;
        ++ctl_.forced;
      }
    }
    if (!limit()) return 1.0;
    if (!trial()) return 0;
    err = StepError();
  }
  // The linearised components' plan follows their local error wherever it
  // asks for shorter steps than the step's change weighted where their
  // front sharpens itself, and the change wherever that asks for shorter
  // ones. The change alone cannot see a boundary sharper than the grid: the
  // trapezoid's dispersion spreads it into wiggles some ten elements long,
  // whose change per step is then small however far the step moves the
  // front, so that it let the front run 1.7 elements a step (a component of
  // D 3e-11 cm^2/s, 121 steps) and wiggles of 0.28 of the plateau trail
  // it: the amount above each radius 1.8e-3 of the loading times cm off the
  // closed form. Held to its local error too, 584 steps, 4.4e-4, and
  // 3.4e-4 at a quarter of the tolerance, 2.9e-4 at a sixteenth (the rest is
  // the grid's). Capped by the change instead, the local error planned only
  // a pile's front.
  const double local = linearised_ ? LocalErrorAsChange() : -1.0;
  if (linearised_) RememberStart();
  Corrector();
  if (L_.errTridag_ || L_.errConcDependent_) return 0;
  AcceptStep();
  // The bound is on one step that cannot be taken (ten shrinks to 0.15 of
  // its length leave 6e-9 of it), not on the run: the foot of a boundary
  // sharper than the grid undershoots once or twice at each node it
  // crosses, and a run counting those over its length failed after eleven
  // (s 63 S, ks c 0.988: at 590 s of 6 600, the meniscus boundary six nodes
  // on), so that a fit passing there could not compute its model.
  ctl_.forced = 0;
  PlanNextStep(linearised_ ? std::max(err, local) : err, L_.dt_);
  L_.dt_ = plan_;
  CutAtNextScan();
  L_.LimitTimeStep(false, hit);
  // The run's end by quiet steps asks how much the profile changed, weights
  // aside: a pile's front at rest in the weights still fills.
  return change_;
}

// The trapezoidal step's local error is dt^3 c'''/12. The profiles of the
// three accepted steps before it give c''' by the quadratic through them,
// extrapolated to the step's end: the step's value less that extrapolation
// is c''' dt (dt + d1) (dt + d1 + d2) / 6 (d1, d2 the steps before), so the
// error is that difference times dt^2 / (2 (dt + d1) (dt + d1 + d2)) (a
// twelfth of it at even steps). Measured as the rms over the radius (as
// evenly spaced data see it) in units of the loading, and stated in the
// plan's units of change: the plan's aim where the error is kLocalErrorAim
// times the step tolerance, and in proportion to its cube root (the error
// grows as dt^3, the change as dt), so that the plan's rule moves the steps
// towards that error. Where the change followed the pile's front instead,
// each node it crossed asked for a tenth of the crossing's time, whatever
// the error: three times the steps at the default tolerance, up to eight
// at max dc/c 0.02.
double CConcDependentPath::LocalErrorAsChange() const {
  if (pastCount_ < 2 || !(loading_ > 0) || SvedbergOmega2(L_.rotor_.rpm) != pastRpm_) return -1.0;
  const double dt = L_.dt_, d1 = pastDt1_, d2 = pastDt2_;
  const double a = dt + d1, b = dt + d1 + d2;
  const double l0 = a * b / (d1 * (d1 + d2)), l1 = -dt * b / (d1 * d2), l2 = dt * a / (d2 * (d1 + d2));
  const double scale = dt * dt / (2 * a * b);
  const double* r = L_.r_;
  const double *y = cTrial.data(), *y0 = cOld.data(), *y1 = past1_.data(), *y2 = past2_.data();
  double sum = 0;
  for (int i = 1; i <= N_; ++i) {
    const double w = (i < N_ ? r[i + 1] : r[i]) - (i > 1 ? r[i - 1] : r[i]);
    const double e = scale * (y[i] - (l0 * y0[i] + l1 * y1[i] + l2 * y2[i]));
    sum += w * e * e;
  }
  const double rms = std::sqrt(sum / (2 * (r[N_] - r[1]))) / loading_;
  const double aim = std::sqrt(ctl_.tolLow * ctl_.target), allowed = kLocalErrorAim * ctl_.tol;
  return aim * std::cbrt(rms / allowed);
}

// A sliver of a step (the rest of one cut at a scan's time) is not kept
// apart: the quadratic through a point so close to the next would turn
// rounding into a third derivative. It joins the step before.
void CConcDependentPath::RememberStart() {
  const double w2 = SvedbergOmega2(L_.rotor_.rpm);
  if (w2 != pastRpm_) pastCount_ = 0;
  if (pastCount_ > 0 && L_.dt_ < kSliver * pastDt1_) {
    pastDt1_ += L_.dt_;
    return;
  }
  pastRpm_ = w2;
  std::swap(past1_, past2_);
  std::copy(cOld.begin(), cOld.end(), past1_.begin());
  pastDt2_ = pastDt1_;
  pastDt1_ = L_.dt_;
  ++pastCount_;
}

// The weights of the linearised components' change, node by node. A step's
// error at a node outlives the step by as long as the flow keeps it: where
// the characteristics (speed v = w^2 r (s + c ds/dc) of each component, c
// the total and s(c) its factor) neither meet nor part, as across an
// ordinary boundary, to the run's end T, so its errors add up scan by scan;
// where they meet, as across the pile's front of s = s0 max(0, 1 - ks c)
// (from s0 (1 - 2 ks c0) on the plateau's side to -s0 at the cap), a shift
// of the front decays at the rate lambda = -dv/dr they meet at (the amount
// behind it fixes where the front stands), so the error lasts about
// 1/lambda. The global error a
// node leaves is then its local error per unit time times that lifetime p =
// min(T, 1/lambda); with the trapezoid's local error ~ dt^3 and the change
// ~ dt, a plan that keeps the change at its aim leaves the same global
// error at a node of lifetime p as at an ordinary one when that node's
// change is weighted by sqrt(p / T). Ordinary boundaries keep weight 1, and
// the step as the change planned it; the pile's front (lambda T about 1e3 at
// 50 000 rpm) no longer asks for a tenth of each node's crossing time, and
// its steps follow the trapezoid's local error there (LocalErrorAsChange).
// The slowest meeting of the components' characteristics at a node counts.
bool CConcDependentPath::PersistenceWeights() {
  const double w2 = SvedbergOmega2(L_.rotor_.rpm), T = runEnd_;
  if (!(T > 0) || !(w2 > 0)) return false;
  const double* r = L_.r_;
  const int n = static_cast<int>(live_.size());
  if (n == 1) {
    // Every node's weight is written: 1 at the ends.
    persist_.resize(static_cast<size_t>(N_) + 2);
    double* weight = persist_.data();
    weight[0] = weight[1] = weight[N_] = weight[N_ + 1] = 1.0;
    return PersistenceWeightsAlone(speed_[0].data(), r, T, weight, 2, N_);
  }
  persist_.assign(static_cast<size_t>(N_) + 2, 1.0);
  double* __restrict weight = persist_.data();
  // (At the total: equal components then see the speed one of their sum
  // sees, and the split changes nothing. The speeds are those
  // LinearisedNodeValues formed of the trial's node values.) Only where
  // every component's characteristics meet can lambda T exceed 1: a node
  // where any part or run alongside is passed by. The slowest meeting is
  // the least difference of speeds over the spacing, divided once: a
  // division by the same positive spacing keeps the order of what it
  // divides, so that is the least of the quotients to the bit.
  bool any = false;
  for (int i = 2; i < N_; ++i) {
    bool meet = true;
    double least = HUGE_VAL;
    for (int q = 0; q < n && meet; ++q) {
      const double* v = speed_[static_cast<size_t>(q)].data();
      const double d = v[i - 1] - v[i + 1];
      meet = !(d <= 0);
      least = std::min(least, d);
    }
    if (!meet) continue;
    const double lambda = least / (r[i + 1] - r[i - 1]);
    if (lambda * T > 1) {
      weight[i] = std::sqrt(1 / (lambda * T));
      any = true;
    }
  }
  return any;
}
