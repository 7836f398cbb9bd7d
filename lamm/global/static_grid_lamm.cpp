#include "lamm/global/static_grid_lamm.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/rotor_speed_profile.h"
#include "data/scan_set.h"
#include "lamm/global/static_grid_state.h"
#include "lamm/quiet_steps.h"

unsigned char gStaticGridAfterFailedRun = 0;
unsigned char gSteepBoundary = 0;

namespace static_grid {

// Per thread: independent solves may run side by side, each on its own grid
// and run state.
thread_local StaticGridState gState;
thread_local DepletionStop gStop;

namespace {

// The planar geometry of the chosen model; false for the sector cell.
bool ChoosePlanarGeometry(ElementIntegralContext& ctx) {
  const std::optional<PlanarGeometry> planar = Hooks().planarGeometry();
  if (!planar) return false;
  ctx.geometry = *planar;
  return true;
}

void MarkAssembled(int n) {
  gState.assembled = n;
  gState.storedEnd = n;
  gState.matricesChanged = true;
}

}  // namespace

// Row i of M and K with node L as the last node of the domain.
void AssembleRow(int i, int L) {
  LammGrid& g = G();
  StaticGridState& st = gState;
  const double* r = g.Radius;
  const int N = st.N;
  const double D = RS().D;
  const bool solvent = Solvent();
  const auto& hooks = CurrentStaticGridSolventHooks();
  for (int d = -1; d <= 1; ++d) {
    const int j = i + d;
    double m = 0, k = 0;
    if (j >= 1 && j <= L) {
      m = CalcElementIntegral2F(r, N, i, j, L);
      if (solvent)
        k = st.sw2 * hooks.densgradElementB(i, j) - D * hooks.densgradElementA(i, j);
      else
        k = st.sw2 * CalcElementIntegral2H(r, N, i, j, L) - D * CalcElementIntegral2G(r, N, i, j, L);
    }
    (d < 0 ? g.MassSub : d == 0 ? g.MassDiag : g.MassSuper)[i] = m;
    (d < 0 ? g.StiffnessNewSub : d == 0 ? g.StiffnessNewDiag : g.StiffnessNewSuper)[i] = k;
  }
  if (i == L) {
    g.MassSuper[i] = g.StiffnessNewSuper[i] = 0;
    if (st.openEnd && L >= 2) {
      // The end of the cut region lets the species flow on into the plateau.
      double tD, tS;
      OpenEndTerms(L, tD, tS);
      g.StiffnessNewSub[i] += tD;
      g.StiffnessNewDiag[i] -= tS + tD;
    }
  }
}

void ReassembleActiveEnd(int e) {
  StaticGridState& st = gState;
  if (e > st.assembled) {
    AssembleStaticGridMatrices(e);
  } else {
    const int old = st.storedEnd;
    for (int i = std::max(1, old - 1); i <= old; ++i) AssembleRow(i, st.assembled);
    for (int i = std::max(1, e - 1); i <= e; ++i) AssembleRow(i, e);
    st.storedEnd = e;
    st.matricesChanged = true;
  }
}

void Reassemble() {
  if (gState.geometry) {
    AssembleStaticGridMatricesRomberg();
  } else {
    AssembleStaticGridMatrices(gState.N);
    if (gState.end < gState.N) ReassembleActiveEnd(gState.end);
  }
}

}  // namespace static_grid

using namespace static_grid;

StaticGridSolventHooks& CurrentStaticGridSolventHooks() {
  static StaticGridSolventHooks hooks;
  return hooks;
}

void AssembleStaticGridMatrices(int n) {
  StaticGridState& st = gState;
  st.sw2 = DrivingRate(RS().rpm, RS().s);
  n = std::min(n, st.N);
  for (int i = 1; i <= n; ++i) AssembleRow(i, n);
  MarkAssembled(n);
}

void ReassembleSolventStiffness(int n) {
  StaticGridState& st = gState;
  const auto& hooks = CurrentStaticGridSolventHooks();
  n = std::min(n, st.N);
  // Only the stiffness follows the solvent; the mass matrix stays.
  if (!hooks.solventStiffness || n != st.assembled || st.openEnd) {
    AssembleStaticGridMatrices(n);
    return;
  }
  LammGrid& g = G();
  st.sw2 = DrivingRate(RS().rpm, RS().s);
  hooks.solventStiffness(st.sw2, RS().D, n, g.StiffnessNewSub, g.StiffnessNewDiag, g.StiffnessNewSuper);
  MarkAssembled(n);
}

void AssembleStaticGridMatricesRomberg() {
  StaticGridState& st = gState;
  LammGrid& g = G();
  st.sw2 = DrivingRate(RS().rpm, RS().s);
  ElementIntegralContext& ctx = st.planar;
  ctx.r = g.Radius;
  ctx.N = st.N;
  SelectIntegralWeight(ctx, ExternalLoadingOilVolume());
  const double D = RS().D;
  for (int i = 1; i <= st.N; ++i)
    for (int d = -1; d <= 1; ++d) {
      const int j = i + d;
      // The driving term carries the test function's slope: int w r phi_j phi_i'.
      const double m = RombergElementIntegralA(ctx, i, j);
      const double k = st.sw2 * RombergElementIntegralC(ctx, j, i) - D * RombergElementIntegralB(ctx, i, j);
      (d < 0 ? g.MassSub : d == 0 ? g.MassDiag : g.MassSuper)[i] = m;
      (d < 0 ? g.StiffnessNewSub : d == 0 ? g.StiffnessNewDiag : g.StiffnessNewSuper)[i] = k;
    }
  MarkAssembled(st.N);
}

double TotalAmountStaticGrid() {
  const LammGrid& g = G();
  const int N = gState.N;
  double sum = 0;
  for (int i = 1; i <= N; ++i) sum += CalcElementIntegral2E(g.Radius, N, i, N) * g.Concentration[i];
  return sum * kSectorFactor;
}

double TotalAmountStaticGridRomberg() {
  const LammGrid& g = G();
  double sum = 0;
  for (int i = 1; i <= gState.N; ++i)
    sum += RombergNodeWeightIntegral(gState.planar, i) * g.Concentration[i];
  return sum * kSectorFactor;
}

int StaticGridStepCount() { return gState.steps; }

void ForgetStaticGridAmountBalance() { gState.balanced = false; }

double StaticGridAmountImbalance() {
  const StaticGridState& st = gState;
  if (!st.balanced || !(std::fabs(st.amount0) > 0) || st.N != G().AllocatedGridSize) return 0;
  const double now = TotalAmountStaticGrid() / kSectorFactor;
  return (now + st.outflow - st.amount0) / std::fabs(st.amount0);
}

int StaticGridFactorisationCount() { return gState.factorisations; }
long StaticGridSolvedRowCount() { return gState.solvedRows; }
long StaticGridEliminatedRowCount() { return gState.eliminatedRows; }
int StaticGridStopNode() { return gStop.node; }
bool StaticGridStoppedEarly() { return gStop.stopped; }

void SimulateStaticGridLamm() {
  LammGrid& g = G();
  LammRunState& rs = RS();
  LammSolverSettings& set = LammSettings();
  if (CurrentSpeedProfile.Active() || !g.GridAllocated) return;
  StaticGridState& st = gState;
  st = StaticGridState{};
  ForgetKeptSystems();
  gStop = DepletionStop{};
  const int N = g.AllocatedGridSize;
  const double* r = g.Radius;
  // A grid of fewer than 3 nodes or with radii out of order has no elements
  // to assemble (a zero-length element divides by zero).
  bool ordered = N >= 3;
  for (int i = 2; i <= N && ordered; ++i) ordered = r[i] > r[i - 1];
  if (!ordered) {
    set.discretizationError = 1;
    return;
  }
  st.N = N;
  st.end = N;
  st.loaded = rs.t;
  st.zone = Hooks().zoneCentrifugation();
  st.eHi = set.workingMaxDcOverC;
  if (!(st.eHi > 0)) st.eHi = 1.0;
  st.eLo = 0.05 * st.eHi;
  st.eTarget = 0.2 * st.eHi;
  set.singularMatrixError = set.discretizationError = 0;

  bool loaded = false;
  for (int i = 1; i <= N; ++i) loaded = loaded || g.Concentration[i] > 0;
  if (!loaded) {
    while (rs.running) {
      rs.t += 10;
      Hooks().stepDone(1.0);
    }
    return;
  }
  // The truncated regions stand for a uniform loading: a depleted start and
  // a plateau that only dilutes. A layered start (a measured scan, a zone)
  // has neither, and its reference level is its highest value, not the
  // meniscus value, which may be depleted already.
  double top = g.Concentration[1], low = g.Concentration[1];
  for (int i = 2; i <= N; ++i) {
    top = std::max(top, g.Concentration[i]);
    low = std::min(low, g.Concentration[i]);
  }
  const bool uniform = top - low <= 1e-12 * top;
  st.cRef = uniform ? g.Concentration[1] : top;
  st.layered = !uniform;
  // Two deviations: a value within them is not told from noise alone (95 %
  // of the noise lies within them).
  st.noiseFloor = st.layered && !st.zone ? 2 * rs.startNoise : 0.0;
  // Each start sets its own: none passes to a later one.
  rs.startNoise = 0;
  if (st.layered && !st.zone) {
    // A measured start meets its extrapolations at the fit limits with a
    // kink or a step, which Crank-Nicolson carries on as ringing under steps
    // that may change a node by the whole of its value or outgrow the age of
    // the kink (its width grows as the root of that age): the layer a slow
    // species regrows at the bottom was missed by 3e-3 on any grid, a
    // floating boundary by 1.9e-3 on 1000 nodes.
    st.eHi = std::min(st.eHi, kLayeredStartChange);
    st.eLo = 0.05 * st.eHi;
    st.eTarget = 0.2 * st.eHi;
  }
  const auto& hooks = CurrentStaticGridSolventHooks();
  if (Solvent() && hooks.initLocalSDFactors) hooks.initLocalSDFactors(r, N);
  if (Cosolute() && hooks.initCosoluteGradient) hooks.initCosoluteGradient();

  st.geometry = ChoosePlanarGeometry(st.planar);
  st.openEnd = !st.geometry && gSteepBoundary && set.shutOffBackDiffusion && N > 20;
  if (st.geometry) AssembleStaticGridMatricesRomberg();
  else AssembleStaticGridMatrices(N);
  st.startCap = static_cast<int>(std::floor(0.95 * N));
  const double s = rs.s;
  st.threshold = set.truncationLevel * st.cRef;
  st.start = 1;
  if (!set.truncateGrid || s <= 0 || st.zone || !uniform) {
    st.startTruncation = st.endTruncation = false;
    st.end = N;
  } else {
    st.startTruncation = true;
    st.sw2 = DrivingRate(rs.rpm, s);
    st.plateau = st.cRef;
    st.plateauTime = rs.t;
    st.extension = std::max(1, static_cast<int>(std::floor(0.1 * N)));
    st.endTruncation = st.openEnd && !Solvent() && !st.geometry;
    if (st.endTruncation) {
      st.end = st.extension;
      ReassembleActiveEnd(st.extension);
    }
  }
  // The cut plateau of a uniform loading is analytic and an inhomogeneous
  // solvent or a planar cell has its own element integrals: the balance is
  // kept for the plain sector solved whole.
  st.balanced = !st.endTruncation && !st.geometry && !Solvent() && !st.zone && N >= 3;
  st.outflow = 0;
  st.amount0 = st.balanced ? TotalAmountStaticGrid() / kSectorFactor : 0;
  if (s == 0) {
    st.dtMax = 1000;
  } else {
    st.dtMax = std::clamp(0.5 * rs.fullSpeed * rs.fullSpeed * rs.D / std::fabs(s), 10.0, 1000.0);
  }
  st.dtMax = std::min(st.dtMax, RunEndLayerStepLimit());
  SetupDepletionStopTest();
  if (st.zone || st.layered) rs.dt = st.plan = kLayeredFirstStep;
  // Steps by the boundary rule from an even loading: the rows between the
  // boundary and the far end keep the loading until either comes near; they
  // are held out of the solve meanwhile.
  bool even = rs.boundaryStepFraction > 0 && rs.D > 0 && s != 0 && !st.zone && !Solvent() && !Cosolute() &&
              N >= 60 && st.cRef != 0;
  for (int i = 2; i <= N && even; ++i) even = g.Concentration[i] == st.cRef;
  if (even) {
    st.heldStep = std::max(8, N / 20);
    st.heldFrom = st.heldStep + 1;
    st.heldTo = N - st.heldStep;
    st.heldValue = st.cRef;
  }

  const ScanSet& ss = CurrentScanSet();
  double lastScan = rs.t;
  if (ss.count >= 1) {
    const ScanRecord& last = ss.records[ss.order[ss.count]];
    lastScan = set.rampRotorSpeed && !CurrentDataTypeFlags().dls ? last.time : last.timeRead;
  }
  int stalled = 0, still = 0;
  CQuietSteps quiet;
  while (rs.running) {
    if (set.singularMatrixError || set.discretizationError) break;
    // Steps held near the floor of 1e-15 s no longer move the clock: the
    // solve has failed (the step control alone would go on forever).
    if (rs.dt > 1e-10) {
      stalled = 0;
    } else if (++stalled > 1000) {
      set.discretizationError = 1;
      break;
    }
    const double dtPrev = rs.dt == 0 ? 1.0 : rs.dt;
    if (Cosolute() && hooks.setCosoluteTime) hooks.setCosoluteTime(rs.t);
    const double before = rs.t;
    double progress = StaticGridLammStep();
    if (set.singularMatrixError || set.discretizationError) break;
    // Nor does a solve whose steps leave the clock where it was.
    if (rs.t > before) {
      still = 0;
    } else if (++still > 1000) {
      set.discretizationError = 1;
      break;
    }
    if (st.startTruncation) {
      AdvanceActiveStart();
      ExtendActiveEnd(rs.t);
    }
    if (Cosolute() && hooks.stepCosoluteGradient) hooks.stepCosoluteGradient();
    if (DynamicGradient()) {
      if (hooks.updateLocalSDFactors) hooks.updateLocalSDFactors(r, N);
      ReassembleSolventStiffness(st.end);
      st.rebuild = true;
    }
    Hooks().stepDone(progress);
    progress /= dtPrev;
    if (rs.running && IsDepletionStopReached()) {
      StopAndDeliverRemainingScans();
      break;
    }
    // Steady only when the present rate could not change the profile
    // noticeably before the last scan either.
    const double remaining = std::max(0.0, lastScan - rs.t);
    if (quiet.Count(IsQuietStep(dtPrev, progress, set.equilibriumThreshold, remaining)))
      StopAndDeliverRemainingScans();
  }
}

int RunStaticGridLammSpecies() {
  SimulateStaticGridLamm();
  const LammSolverSettings& set = LammSettings();
  if (set.singularMatrixError) return 3;
  if (set.discretizationError) return 2;
  return 0;
}
