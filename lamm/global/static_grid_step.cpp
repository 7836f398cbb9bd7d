#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#include "data/rotor_speed_profile.h"
#include "data/scan_set.h"
#include "lamm/end_layer_step.h"
#include "lamm/global/static_grid_state.h"
#include "lamm/smooth_step_change.h"

// One step of the static-grid solve: the trial step, its error estimate and
// the controller of its length (or the boundary rule's length), accepting
// it, and the active region that follows the depleted start and the plateau.
namespace static_grid {
namespace {

constexpr double kControlA = 2.0, kControlB = 1.0;   // step controller
// From a measured start a step is redone only when it changed the profile
// by more than this many times the largest change (the safety net of the
// planned steps of the concentration-dependent path, the same rule).
constexpr double kLayeredSafetyFactor = 2.0;

void LimitForAcceleration(double& dt) {
  const LammRunState& rs = RS();
  if (!Ramping()) return;
  dt = std::min(dt, rs.maxStepAccelerating);
  if (rs.t + dt > rs.accelerationEnd) dt = rs.accelerationEnd - rs.t;
}

// The output time stays pending until a step accepted on it.
void LimitForOutput(double& dt) {
  const LammRunState& rs = RS();
  if (rs.pendingFlag && rs.t + dt > rs.pendingTime) dt = rs.pendingTime - rs.t;
}

void TrialStaticGridStep(double dt) {
  StaticGridState& st = gState;
  LammRunState& rs = RS();
  LammGrid& g = G();
  if (Ramping()) {
    rs.rpm = RotorSpeedDuringAcceleration(rs.t, dt);
    st.sw2 = DrivingRate(rs.rpm, rs.s);
    Reassemble();
  }
  if (st.end != st.storedEnd && !st.geometry) ReassembleActiveEnd(st.end);
  const int e = st.end, lo = SolveStart();
  double* c = g.Concentration;
  const double* cOld = g.PreviousConcentration;
  bool ok = true;
  const bool byBoundary = rs.boundaryStepFraction > 0;
  if (byBoundary) {
    ok = StepByKeptSystem(dt, e, lo, cOld, c);
    if (ok) MoveHeldRows(lo);
  } else if (dt == st.storedDt && !st.rebuild && !Ramping() && !st.matricesChanged) {
    const StepRightHandSide rhs{g.StiffnessOldSub, g.StiffnessOldDiag, g.StiffnessOldSuper, cOld, g.RightHandSide};
    TridagStaticGridResolve(g.SystemSub, rhs, c, e, lo);
  } else {
    st.storedDt = dt;
    BuildStaticGridCNMatrices(dt, e);
    const StepRightHandSide rhs{g.StiffnessOldSub, g.StiffnessOldDiag, g.StiffnessOldSuper, cOld, g.RightHandSide};
    ok = TridagStaticGridLamm(g.SystemSub, g.SystemDiag, g.SystemSuper, rhs, c, e, lo);
    st.matricesChanged = false;
    st.rebuild = false;
    if (!ok) st.storedDt = 0;
  }
  if (ok && st.start > 3 && st.start + 3 <= st.N) {
    const int a = st.start;
    const double m5 = 0.2 * (c[a - 1] + c[a] + c[a + 1] + c[a + 2] + c[a + 3]);
    if (m5 >= 10 * st.threshold) {
      // The cut start region is no longer depleted.
      LammSettings().singularMatrixError = 1;
      ok = false;
    } else if ((c[a] - m5) * (c[a - 1] - m5) < 0 && (c[a + 1] - m5) * (c[a] - m5) != 0) {
      static const double shape[5] = {5, 10, 20, 40, 60};
      for (int q = 0; q < 5; ++q) c[a - 1 + q] = m5 / 27 * shape[q];
    }
  }
  if (ok) {
    const double beyond = std::exp(-2 * st.sw2 * dt) * st.plateau;
    for (int i = e + 1; i <= st.N; ++i) c[i] = beyond;
  } else {
    for (int i = lo; i <= e; ++i) c[i] = cOld[i];
  }
}

// The relative change at node i that the step control weighs, or 0 where it
// cannot exceed `bound`: the division is skipped, the test lying a hair
// below bound p_i so that no larger change is missed.
// Inlined: a call per node costs more than the test.
inline __attribute__((always_inline)) double RelativeChange(const double* c, const double* p, int i,
                                                          double floor, double bound) {
  const double d = c[i] - p[i];
  if (p[i] > floor) return std::fabs(d) >= bound * p[i] * (1 - 1e-15) ? std::fabs(d / p[i]) : 0;
  if (d > floor) {
    if (p[i + 1] > floor) return std::fabs(d / p[i + 1]);
    if (i > 1 && p[i - 1] > floor) return std::fabs(d / p[i - 1]);
  }
  return 0;
}

double EstimateStepError() {
  const StaticGridState& st = gState;
  const LammGrid& g = G();
  const double* c = g.Concentration;
  const double* p = g.PreviousConcentration;
  // Four running maxima each: one alone would wait on its own result at
  // every node.
  double t0 = st.cRef, t1 = t0, t2 = t0, t3 = t0;
  int i = st.start;
  for (; i + 3 <= st.end; i += 4) {
    t0 = std::max(t0, c[i]);
    t1 = std::max(t1, c[i + 1]);
    t2 = std::max(t2, c[i + 2]);
    t3 = std::max(t3, c[i + 3]);
  }
  for (; i <= st.end; ++i) t0 = std::max(t0, c[i]);
  const double top = std::max(std::max(t0, t1), std::max(t2, t3));
  // A measured start's values within its noise change as the noise moves
  // (Crank-Nicolson carries it on rather than diffusing it away): followed
  // relative to themselves, a few thousandths next to neighbours ten times
  // larger, they held the step of a slow species at a few hundredths of a
  // second over the whole run (tens of thousands of steps an evaluation).
  // Under a closed bottom the pile stands up to (b - m) / l times the
  // loading (l = D / (s w^2 b)): a floor from its height left the boundary's
  // nodes, all below it, to steps of the pile alone (100 S, 1e-7 cm^2/s:
  // 0.45 of the loading off within 400 s). The loading sets it there.
  const bool closedBottom = st.geometry && st.planar.geometry != PlanarGeometry::Electrophoresis;
  const double floor = std::max(1e-4 * (closedBottom ? st.cRef : top), st.noiseFloor);
  double err = 0;
  const int e = st.end;
  if (c[e] > floor && p[e] >= floor) err = std::fabs(c[e] - p[e]) / p[e];
  // A loading's step at the meniscus rings below zero at first; a layered
  // start undershoots beside its depleted points as the solution should.
  if (RS().t - st.loaded < 10 && !st.zone && !st.layered)
    for (i = e - 1; i >= st.start; --i)
      if (c[i] < -st.threshold) {
        ++gState.reductions;
        return 2 * st.eHi;
      }
  double m0 = err, m1 = err, m2 = err, m3 = err;
  for (i = st.start; i + 3 <= e - 1; i += 4) {
    m0 = std::max(m0, RelativeChange(c, p, i, floor, m0));
    m1 = std::max(m1, RelativeChange(c, p, i + 1, floor, m1));
    m2 = std::max(m2, RelativeChange(c, p, i + 2, floor, m2));
    m3 = std::max(m3, RelativeChange(c, p, i + 3, floor, m3));
  }
  for (; i <= e - 1; ++i) m0 = std::max(m0, RelativeChange(c, p, i, floor, m0));
  return std::max(std::max(m0, m1), std::max(m2, m3));
}

void ReflectNegativeMeniscusValue() {
  if (!gStaticGridAfterFailedRun) return;
  LammGrid& g = G();
  double* c = g.Concentration;
  const int N = gState.N;
  double w1, w2;
  if (gState.geometry) {
    w1 = RombergNodeWeightIntegral(gState.planar, 1);
    w2 = RombergNodeWeightIntegral(gState.planar, 2);
  } else {
    w1 = CalcElementIntegral2E(g.Radius, N, 1, N);
    w2 = CalcElementIntegral2E(g.Radius, N, 2, N);
  }
  const double x = w1 * std::fabs(c[1]) / w2;
  c[1] = std::fabs(c[1]);
  c[2] -= 2 * x;
}

void AcceptStaticGridStep() {
  StaticGridState& st = gState;
  LammRunState& rs = RS();
  if (st.balanced && st.openEnd && st.end == st.N) {
    // Crank-Nicolson: the flux at the middle of the step.
    const LammGrid& g = G();
    const int N = st.N;
    double tD, tS;
    OpenEndTerms(N, tD, tS);
    const double cN = 0.5 * (g.Concentration[N] + g.PreviousConcentration[N]);
    const double cM = 0.5 * (g.Concentration[N - 1] + g.PreviousConcentration[N - 1]);
    st.outflow += rs.dt * (tS * cN + tD * (cN - cM));
  }
  ++rs.iteration;
  ++st.steps;
  rs.t += rs.dt;
  if (rs.pendingFlag && std::fabs(rs.t - rs.pendingTime) <= 1e-9 * std::max(1.0, rs.pendingTime)) {
    rs.t = rs.pendingTime;
    rs.pendingFlag = 0;
  }
  if (rs.accelerating && rs.t >= rs.accelerationEnd) {
    rs.rpm = RotorSpeedDuringAcceleration(rs.t, rs.dt);
    st.sw2 = DrivingRate(rs.rpm, rs.s);
    if (st.geometry) {
      AssembleStaticGridMatricesRomberg();
    } else {
      AssembleStaticGridMatrices(DynamicGradient() ? st.end : st.N);
      ReassembleActiveEnd(st.end);
    }
    rs.accelerating = 0;
  }
  const double c1 = G().Concentration[1];
  if (c1 < 0 && c1 > -st.threshold) ReflectNegativeMeniscusValue();
  if (LammSettings().massConservationCheck)
    rs.totalAmount = st.geometry ? TotalAmountStaticGridRomberg() : TotalAmountStaticGrid();
}

// dt limited by the growth and shrink rules of the controller.
double LimitStep(double x, double previous) {
  x = std::min(x, 10 * previous);
  x = std::min(x, gState.dtMax);
  if (x < 1e-15) {
    x = 1e-15;
    ++gState.reductions;
  }
  return std::max(x, 0.1 * previous);
}

// The step that moves the boundary at most the set fraction of its width
// at the present time; the first is a hundredth of the time the boundary
// takes to cross the first element. The step grows by a fifth at a time and
// otherwise stays, so that the factors of the system are used again.
double BoundaryStep() {
  StaticGridState& st = gState;
  const LammRunState& rs = RS();
  const double v = std::fabs(st.sw2);
  const double t = std::max(rs.t - st.loaded, 0.0);
  const double width = std::sqrt(2 * rs.D * t);
  const double travelled = std::max(v * t, 1e-30);
  const double fraction = std::min(0.25, rs.boundaryStepFraction * std::sqrt(width / travelled));
  const double allowed = std::min(fraction * width / v, st.dtMax);
  if (st.boundaryDt <= 0) {
    const double* r = G().Radius;
    st.boundaryDt = std::min(0.01 * (r[2] - r[1]) / v, st.dtMax);
  }
  while (1.2 * st.boundaryDt <= allowed) st.boundaryDt *= 1.2;
  return st.boundaryDt;
}

// From a measured start the steps are planned (NextPlannedLength) from the
// profile's change measured continuously (SmoothStepChange, its floor at
// least the start's noise) and taken unless the safety net catches them:
// never a threshold on the solution in the normal range, so that the
// sequence of steps, and with it the misfit, follows s and D continuously.
// Accepted or redone by the error control before, the fastest of three
// species (10.7 S from a scan at a tenth of its travel) took 825-1 032
// steps at points 1e-6 of s apart, and the misfit jumped by 1-2 units of
// chi-square from point to point: the fits crawled along their valley and
// stopped on its slope, at a point where the jumps happened to fall low.
// The change measured from a measured start: its floor is the start's
// noise and not the depth of the profile's negative wiggles. A floating
// species piles up at the meniscus in a layer thinner than the grid's
// elements (-40 S, 2e-7 cm^2/s at 40 000 rpm: 5e-4 cm on elements of 1.2e-3
// cm), whose wiggles are the error of a long step: measured against them,
// the steps grew until the profile missed finite volumes by 8.7e-3.
double LayeredStepChange() {
  const StaticGridState& st = gState;
  return SmoothStepChange(G().Concentration, G().PreviousConcentration, st.N, st.noiseFloor, false);
}

double PlannedLayeredStep(const std::function<void(double)>& trial) {
  StaticGridState& st = gState;
  LammRunState& rs = RS();
  LammGrid& g = G();
  LammSolverSettings& set = LammSettings();
  double err = LayeredStepChange();
  // The first step is taken as it is: the kink where the start meets its
  // extrapolations changes by more than the aim in any length.
  while (st.steps > 0 && err > kLayeredSafetyFactor * st.eHi) {
    if (st.reductions > 5 || rs.dt <= 1e-15) {
      set.discretizationError = 1;
      std::copy(g.PreviousConcentration + 1, g.PreviousConcentration + st.N + 1, g.Concentration + 1);
      return err;
    }
    if (set.singularMatrixError) return err;
    double x = std::max(st.eTarget / err * rs.dt, 1e-15);
    LimitForAcceleration(x);
    LimitForOutput(x);
    rs.dt = st.plan = x;
    ++st.reductions;
    trial(x);
    err = LayeredStepChange();
  }
  st.reductions = 1;
  AcceptStaticGridStep();
  st.plan = NextPlannedLength(st.plan, err, rs.dt, st.eLo, st.eTarget, st.dtMax);
  st.plan = std::min(st.plan, std::max(kLayeredFirstStep, kLayeredStepAge * (rs.t - st.loaded)));
  rs.dt = st.plan;
  return err;
}

}  // namespace

// The longest step from a loading: where the fit range sees the layer at the
// end the species moves to, on elements that resolve it, a share of the
// layer's relaxation time (EndLayerStepLimit). The -7.6 S row at 44 000 rpm,
// its fit range 2.6 layers from the meniscus, lagged the finite volumes by
// 1.3e-3 of the loading with the steps the relative change allowed, 6.7e-4
// with the limit.
double RunEndLayerStepLimit() {
  const StaticGridState& st = gState;
  const LammRunState& rs = RS();
  const ScanSet& ss = CurrentScanSet();
  const int N = st.N;
  if (st.layered || st.zone || st.geometry || rs.s == 0 || N < 3 || ss.count < 1) return HUGE_VAL;
  const double* r = G().Radius;
  // Fit limits outside the grid (none set) see no layer.
  if (!(ss.leftFitLimit >= r[1] && ss.rightFitLimit <= r[N] && ss.leftFitLimit < ss.rightFitLimit)) return HUGE_VAL;
  const bool floating = rs.s < 0;
  // An open bottom lets a sedimenting species out: no layer stands there.
  if (!floating && st.openEnd) return HUGE_VAL;
  const double end = floating ? r[1] : r[N];
  const double v = std::fabs(DrivingRate(rs.fullSpeed > 0 ? rs.fullSpeed : rs.rpm, rs.s)) * end;
  const double gap = floating ? ss.leftFitLimit - end : end - ss.rightFitLimit;
  const double element = floating ? r[2] - r[1] : r[N] - r[N - 1];
  return EndLayerStepLimit(v, rs.D, gap, element);
}

double StaticGridLammStep() {
  StaticGridState& st = gState;
  LammRunState& rs = RS();
  LammGrid& g = G();
  LammSolverSettings& set = LammSettings();
  if (set.fixedTimeStep) rs.dt = st.eHi;
  const bool byBoundary = rs.boundaryStepFraction > 0 && st.sw2 != 0 && rs.D > 0;
  if (byBoundary) rs.dt = BoundaryStep();
  const bool planned = st.layered && !st.zone && !set.fixedTimeStep && !byBoundary && st.start == 1 && st.end == st.N;
  if (planned) rs.dt = st.plan;
  const int from = st.start >= 4 ? st.start - 2 : 1;
  std::copy(g.Concentration + from, g.Concentration + st.end + 1, g.PreviousConcentration + from);
  double dt = rs.dt;
  LimitForAcceleration(dt);
  LimitForOutput(dt);
  rs.dt = dt;
  if (dt <= 0) {
    rs.dt = 1;
    return 1;
  }
  auto trial = [&](double step) {
    std::copy(g.PreviousConcentration + from, g.PreviousConcentration + st.end + 1,
              g.Concentration + from);
    TrialStaticGridStep(step);
  };
  TrialStaticGridStep(dt);
  // Steps by the boundary take no trials back: every fourth step tests (a
  // profile that overflowed stays so).
  if ((!byBoundary || st.steps % 4 == 0) && StaticGridProfileOverflows(g.Concentration, st.N)) {
    set.discretizationError = 1;
    return 0;
  }
  if (st.zone && rs.t - st.loaded < 10) {
    double* c = g.Concentration;
    const double* r = g.Radius;
    for (int i = 2; i <= st.N - 1; ++i)
      if (c[i] < 1e-10) {
        c[i - 1] += static_cast<float>(c[i] * r[i] / (2 * r[i - 1]));
        c[i + 1] += static_cast<float>(c[i] * r[i] / (2 * r[i + 1]));
        c[i] = 0;
      }
  }
  if (planned) return PlannedLayeredStep(trial);
  const bool onOutput = rs.pendingFlag && rs.t + dt >= rs.pendingTime;
  if (onOutput && st.steps > 0) {
    AcceptStaticGridStep();
    return 1;
  }
  // The first step from a loading stands unless it rang below zero at the
  // end the species leaves: the meniscus, or under a closed bottom the
  // bottom for a floating species (whose pile at the meniscus is always
  // positive; taken there, -0.95 of the loading stood at the bottom and no
  // later step could mend it).
  const bool floatsUnderClosedBottom =
      st.geometry && st.planar.geometry != PlanarGeometry::Electrophoresis && rs.s < 0;
  if (st.steps == 0 && g.Concentration[floatsUnderClosedBottom ? st.N : 1] > 0) {
    AcceptStaticGridStep();
    return dt;
  }
  if (set.fixedTimeStep || byBoundary) {
    AcceptStaticGridStep();
    return 1;
  }
  double err = EstimateStepError();
  while (err > st.eHi) {
    if (st.reductions > 5) {
      set.discretizationError = 1;
      std::copy(g.PreviousConcentration + from, g.PreviousConcentration + st.end + 1,
                g.Concentration + from);
      return err;
    }
    if (set.singularMatrixError) return err;
    const double previous = rs.dt;
    const double d = err == 0 ? 0 : st.eTarget / err * previous;
    double x = (d - previous / kControlA) * kControlB + previous / kControlA;
    if (x >= 0.8 * previous && x <= 1.2 * previous) x *= 0.5;
    x = LimitStep(x, previous);
    LimitForAcceleration(x);
    LimitForOutput(x);
    rs.dt = x;
    trial(x);
    err = EstimateStepError();
  }
  st.reductions = 1;
  AcceptStaticGridStep();
  double next = rs.dt;
  if (err == 0) next *= 10;
  if (err < st.eLo) {
    const double before = next;
    const double d = err == 0 ? 0 : st.eTarget / err * before;
    double x = (d - before * kControlA) * kControlB + before * kControlA;
    if (x >= 0.9 * before && x <= 1.1 * before) x *= 2;
    next = LimitStep(x, before);
  }
  if (st.layered && !st.zone)
    next = std::min(next, std::max(kLayeredFirstStep, kLayeredStepAge * (rs.t - st.loaded)));
  LimitForAcceleration(next);
  LimitForOutput(next);
  rs.dt = next;
  // Matrices re-formed while accepting (end of the acceleration) must not
  // be solved with the factors of the old ones: the flag stays for the next
  // trial step, which clears it when it factorises.
  return err;
}

void AdvanceActiveStart() {
  StaticGridState& st = gState;
  if (!st.startTruncation || !LammSettings().truncateGrid) {
    st.start = 1;
  } else {
    const double* c = G().Concentration;
    for (int i = st.start; i <= st.end - 10 && (c[i] + c[i + 1] + c[i + 2]) / 3 < st.threshold; ++i)
      st.start = i;
    st.start = std::min(st.start, st.startCap);
  }
  gStop.activeStart = st.start;
}

void ExtendActiveEnd(double t) {
  StaticGridState& st = gState;
  if (!st.endTruncation || !LammSettings().truncateGrid || st.end >= st.N) {
    if (st.end != st.N) {
      st.end = st.N;
      ReassembleActiveEnd(st.N);
    }
    return;
  }
  if (LammSettings().rampRotorSpeed) {
    st.plateau *= std::exp(-2 * st.sw2 * (t - st.plateauTime));
    st.plateauTime = t;
  } else {
    // Diluted since the solve started, not since t = 0 (a start time).
    st.plateau = st.cRef * std::exp(-2 * st.sw2 * (t - st.loaded));
  }
  const double level = (1 - st.threshold) * st.plateau;
  const double* c = G().Concentration;
  for (int i = st.end; i >= std::max(st.end - st.extension, 3); --i)
    if ((c[i] + c[i - 1] + c[i - 2]) / 3 < level) {
      st.end += st.extension;
      if (st.end > st.N - 10) st.end = st.N;
      ReassembleActiveEnd(st.end);
      break;
    }
}

}  // namespace static_grid

// Without a branch per node (the test runs after every trial). The magnitudes compare as
// their bit patterns, in that order for every value, NaN above all; four
// running maxima, so that none waits on the previous node's.
bool StaticGridProfileOverflows(const double* c, int n) {
  constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);
  const std::uint64_t limit = std::bit_cast<std::uint64_t>(1e100);
  std::uint64_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
  auto bits = [&](int i) { return std::bit_cast<std::uint64_t>(c[i]) & kMagnitude; };
  int i = 1;
  for (; i + 3 <= n; i += 4) {
    m0 = std::max(m0, bits(i));
    m1 = std::max(m1, bits(i + 1));
    m2 = std::max(m2, bits(i + 2));
    m3 = std::max(m3, bits(i + 3));
  }
  for (; i <= n; ++i) m0 = std::max(m0, bits(i));
  return std::max(std::max(m0, m1), std::max(m2, m3)) > limit;
}
