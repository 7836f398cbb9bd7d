// The step control of the concentration-dependent path: the trial step and
// its corrector, the step's error measure, and the adaptive step length.
#include <algorithm>
#include <cmath>

#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "lamm/lamm_ideal.h"
#include "lamm/static_grid_kernels.h"

using namespace conc_dependent_rows;

namespace {
constexpr int kMaxForcedSteps = 10;  // more forced steps end the run with a step failure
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
  // Two nodes at a time (a NaN fails the comparison as it does alone).
  const double* c = cTrial.data();
  const Lanes2 zero = {}, most = zero + 1e100;
  Lanes2 ok = zero + 1.0;
  int i = 1;
  for (; i < N_; i += 2) {
    const Lanes2 v = Load2(c + i);
    ok = (v < zero ? -v : v) <= most ? ok : zero;
  }
  bool within = ok[0] == 1.0 && ok[1] == 1.0;
  for (; i <= N_; ++i) within = within && std::fabs(c[i]) <= 1e100;
  return !within;
}

void CConcDependentPath::TrialStep(double dt) {
  if (L_.accelerating_ || L_.schedule_) L_.RotorOmegaInStep(L_.t_, dt);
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
  if (!StepCrankNicolson(sN.data(), DN.data(), closedBottom_, dt, cOld.data(), cTrial.data())) cTrial = cOld;
}

void CConcDependentPath::Corrector() {
  double* c = L_.c_;
  if (model_ == Model::Components) {
    if (scheme_ == 1) {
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
  if (!StepCrankNicolson(sN.data(), DN.data(), closedBottom_, dtStored_, cOld.data(), c))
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

namespace {

// A component's relative change over a step, as RelativeStepChange measures
// it without an undershoot, where nodes no larger than the component's
// most negative value (before or after the step) do not count: a boundary
// sharper than the grid leaves Crank-Nicolson wiggles beside its foot, and
// the relative change of nodes of their size follows the wiggles, not the
// step's accuracy, which they bound anyway. Measured there, a component of
// D 3e-11 cm^2/s under a common ks took 938 000 steps of 0.007 s over a
// 6600 s run (40 s of CPU for one evaluation of a fit), its foot changing
// by 5-20 % a step at 2e-4 of its plateau beside nodes of -6e-4. A profile
// without wiggles above 1e-4 of its largest value is measured as before.
double ComponentStepChange(const double* cNew, const double* cOld, int N) {
  double wiggle = 0;
  for (int i = 1; i <= N; ++i) {
    if (-cNew[i] > wiggle) wiggle = -cNew[i];
    if (-cOld[i] > wiggle) wiggle = -cOld[i];
  }
  const double m = std::max(1e-4 * LargestValue(cNew, 1, N, 0.0), wiggle);
  double e = 0;
  if (cNew[N] > m && cOld[N] >= m) e = std::fabs((cNew[N] - cOld[N]) / cOld[N]);
  return LargestChange(cNew, cOld, 1, N - 1, m, e);
}

}  // namespace

double CConcDependentPath::StepError() {
  bool undershoot = false;
  double e = RelativeStepChange(cTrial.data(), cOld.data(), 1, N_, trimThreshold_, undershoot);
  // The components are measured one by one as well: a fast one can change a
  // lot where the sum hardly does. The one component that the sum is (cOld
  // and cTrial as well as c) gives the sum's e again, without an undershoot
  // where the sum has none.
  const bool same = cIsTheComponent_;
  for (size_t q = 0; q < live_.size() && !undershoot && !same; ++q) {
    const int k = live_[q];
    e = std::max(e, ComponentStepChange(trial_[k].data(), old_[k].data(), N_));
  }
  return undershoot ? ctl_.Undershoot() : e;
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

double CConcDependentPath::AdaptiveStep() {
  double* c = L_.c_;
  for (int k : live_) old_[k] = acc_[k];
  std::copy(c + 1, c + N_ + 1, cOld.begin() + 1);
  bool hit = false;
  // The step within the rotor's and the scans' limits; false (the step set
  // to 1 s) when nothing of it is left.
  auto limit = [&] {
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
  if (L_.stepCount_ == 0) {
    Corrector();
    AcceptStep();
    return L_.dt_;
  }
  double err = StepError();
  // A sedimenting species cannot lose material at the bottom of a closed
  // cell (nor a floating one gain it): such a step is redone at half length.
  if (!closedBottom_ && L_.dt_ > 1) {
    const bool wrongWay = sedimenting_ ? cTrial[N_] < cOld[N_] : cOld[N_] < cTrial[N_];
    if (wrongWay) {
      L_.dt_ *= 0.5;
      if (!trial()) return 0;
      err = StepError();
    }
  }
  while (err > ctl_.tol) {
    if (ctl_.forced > kMaxForcedSteps) {
      L_.errNonConvergence_ = 1;
      return 0;
    }
    L_.dt_ = ctl_.Shrink(err, L_.dt_);
    if (!limit()) return 1.0;
    if (!trial()) return 0;
    err = StepError();
  }
  Corrector();
  if (L_.errTridag_ || L_.errConcDependent_) return 0;
  AcceptStep();
  L_.dt_ = ctl_.Grow(err, L_.dt_);
  CutAtNextScan();
  L_.LimitTimeStep(false, hit);
  return err;
}
