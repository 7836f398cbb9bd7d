#include "models/reacting/hetero_association.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "data/scan_set.h"
#include "fit/fit_host.h"
#include "fit/lamm_grid.h"
#include "fit/lamm_scan_output.h"
#include "fit/model_params.h"
#include "lamm/coefficients/mass_action.h"
#include "lamm/element_integrals.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "lamm/quiet_steps.h"
#include "models/reacting/hetero_association_step.h"
#include "numerics/constants.h"
#include "platform/error_box.h"
#include "platform/input_events.h"

namespace {

constexpr double kMaxLogK = 30.0;
constexpr double kStaticFramePeriod = 1e10;  // s
// The longest step, as in the other solvers' step controls (s).
constexpr double kMaxStep = 1000.0;
// The step follows the curvature of the totals in time. The Newton start
// is the last step's change carried on, and it misses the step's solution
// by about dt (dt + dtPrev)/2 |T''|; Crank-Nicolson's own error over the step
// is about dt^3 |T'''| / 12, the miss times dt / (12 tau) with
// tau = |T''/T'''| the time a boundary takes to cross its own width. Summed
// over the tau/dt steps of one crossing that is a twelfth of the miss, and a
// run spans a few dozen crossings: held at this share of the loading totals,
// the error the steps add stays at a few 1e-5 of the loading, a small part
// of the 1e-3 a Run is held to. The share is for the entry step of 1 s and
// goes with its square (as the miss does with the step's), so that a shorter
// entry converges as a fixed step of its length does.
constexpr double kMissShare = 1e-5;
// A step whose Newton iterations do not settle is halved, but never below
// this share of the entry step: a run then costs at most eight times the
// steps of one at the entry, and a step that settles at none of the lengths
// fails the run as before.
constexpr double kShortestShareOfEntry = 0.125;

// The loading total of one component: signal over extinction, nothing for
// a signal or extinction that is not positive.
double LoadingTotal(float load, float eps) {
  if (!(eps > 0) || !(load > 0) || !std::isfinite(load) || !std::isfinite(eps)) return 0.0;
  return static_cast<double>(load) / eps;
}

// K and the complex of the loading mixture, arrays untouched.
void SolveLoadingEquilibrium(HeteroAssociationState& st) {
  double logK = st.logK;
  if (std::isnan(logK)) logK = 0;
  logK = std::clamp(logK, -kMaxLogK, kMaxLogK);
  st.K = std::pow(10.0, logK);
  st.a0 = LoadingTotal(st.loadA, st.epsA);
  st.b0 = LoadingTotal(st.loadB, st.epsB);
  st.cAB0 = SmallerComplexRoot(st.a0, st.b0, st.K);
  st.epsAB = static_cast<double>(st.epsA) + st.epsB;
}

// The entry of the Lamm settings ("max dc/c", 1 by default) is the shortest
// step in s: the step of the run's start, where a boundary forms at the
// meniscus, and of every stretch where the totals curve fast in time.
double EntryStep() {
  const double entry = LammSettings().workingMaxDcOverC;
  return entry > 0 ? entry : 1.0;
}

// The next step from the miss of the one just taken (dt, after dtPrev): the
// step whose miss, at the curvature this one shows, is kMissShare of the
// loading per square second of the entry; at most twice the step proposed
// before (`proposal`, which a step cut short for a scan leaves as it was),
// between the entry (or the shorter proposal a halved step left) and
// kMaxStep. A first step's miss is its slope, not a curvature: the proposal
// stays.
double NextStep(double proposal, double dt, double dtPrev, double miss, double loading) {
  const double entry = EntryStep();
  if (!(dtPrev > 0) || !(dt > 0)) return proposal;
  const double tolerance = kMissShare * loading * entry * entry;
  const double curvature = 2 * miss / (dt * (dt + dtPrev));
  double next = curvature > 0 ? std::sqrt(tolerance / curvature) : kMaxStep;
  next = std::min({next, 2 * proposal, kMaxStep});
  return std::max(next, std::min(entry, proposal));
}

// The nodes whose totals the scans show: from the last node at or inside
// the least radius of any scan to the first at or beyond the largest (each
// shares an element with a node inside); every node without scans. The step
// control holds the time error where the data show it: a boundary that piles
// up at the bottom (or a floating one at the meniscus) beyond the scans is
// the steepest and highest profile of a run and, followed there, set two of
// every three steps of a run to 9 300 s, while no scan sees its time error
// and transport carries that error into the pile, away from the scans. (The
// independent solutions compared up to where the scans end moved by at most
// 1.5e-5 of the loading.)
std::pair<int, int> NodesTheScansSee() {
  const ScanSet& ss = CurrentScanSet();
  const LammGrid& g = CurrentLammGrid();
  const int N = g.AllocatedGridSize;
  double low = 0, high = 0;
  bool any = false;
  const int scans = std::min(ss.count, static_cast<int>(std::min(ss.radii.size(), ss.points.size())) - 1);
  for (int j = 1; j <= scans; ++j) {
    for (int p = 1; ss.radii[j] && p <= ss.points[j]; ++p) {
      const double r = ss.radii[j][p];
      low = any ? std::min(low, r) : r;
      high = any ? std::max(high, r) : r;
      any = true;
    }
  }
  int first = 1, last = N;
  while (any && first < N && g.Radius[first + 1] <= low) ++first;
  while (any && last > first && g.Radius[last - 1] >= high) --last;
  return {first, last};
}

}  // namespace

void InitHeteroAssociationEquilibrium() {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  SolveLoadingEquilibrium(st);
  st.dtPrev = 0;
  HeteroAssociationArrays h;
  LammGrid& g = CurrentLammGrid();
  if (!BindHeteroAssociationArrays(h) || !g.Concentration) return;
  // The free parts from the split of the totals: a - cAB0 would lose the
  // free part of a component bound almost entirely.
  const ComplexSplit s = SplitHeteroAssociationTotals(st.a0, st.b0, st.K);
  for (int i = 1; i <= g.AllocatedGridSize; ++i) {
    h.cAOld[i] = h.cA[i] = h.cAOlder[i] = s.a;
    h.cBOld[i] = h.cB[i] = h.cBOlder[i] = s.b;
    h.cABOld[i] = h.cAB[i] = s.c;
    h.lastStepA[i] = h.lastStepB[i] = 0;
  }
  ComputeHeteroAssociationSignal();
}

void ComputeHeteroAssociationSignal() {
  const HeteroAssociationState& st = CurrentHeteroAssociationState();
  HeteroAssociationArrays h;
  LammGrid& g = CurrentLammGrid();
  if (!BindHeteroAssociationArrays(h)) return;
  for (int i = 1; i <= g.AllocatedGridSize; ++i)
    g.Concentration[i] = st.epsA * h.cA[i] + st.epsB * h.cB[i] + st.epsAB * h.cAB[i];
}

void SetupHeteroAssociationGrid() {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  LammGrid& g = CurrentLammGrid();
  const LammRunState& rs = CurrentLammRunState();
  const int N = g.AllocatedGridSize;
  const double m = gModelParams.meniscus, b = gModelParams.bottom;
  st.omega2 = SvedbergOmega2(rs.rpm);
  st.frameRate = st.omega2 * st.sFrame;
  st.t0 = rs.t;
  st.framePeriod = kStaticFramePeriod;
  for (double* r : {g.Radius, g.FrameRadius}) {
    if (!r) continue;
    r[1] = m;
    r[N] = b;
    for (int i = 2; i <= N - 1; ++i) r[i] = m * std::pow(b / m, (i - 1.5) / (N - 1));
  }
}

double HeteroAssociationStepControl() {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  LammRunState& rs = CurrentLammRunState();
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return 1.0;
  double dt = st.dtFix;
  const bool ramping = LammSettings().rampRotorSpeed && rs.accelerating;
  if (ramping) {
    // While the rotor accelerates the steps are short and end with the
    // acceleration; the matrices follow the speed of each step.
    dt = std::min(dt, rs.maxStepAccelerating);
    if (rs.t + dt > rs.accelerationEnd) dt = rs.accelerationEnd - rs.t;
  }
  if (rs.t + dt > st.t0 + st.framePeriod) dt = st.t0 + st.framePeriod - rs.t;
  const bool toScan = rs.pendingFlag && rs.t + dt > rs.pendingTime;
  if (toScan) {
    rs.pendingFlag = 0;
    dt = rs.pendingTime - rs.t;
  }
  if (!(dt > 0)) {
    rs.dt = 1.0;
    return 1.0;
  }
  // The state rolls only when a step is taken, so that the next predictor
  // still sees the last real step.
  const int N = g.AllocatedGridSize;
  for (int i = 1; i <= N; ++i) {
    h.cAOld[i] = h.cA[i];
    h.cBOld[i] = h.cB[i];
    h.cABOld[i] = h.cAB[i];
  }
  rs.dt = dt;
  if (ramping) SetHeteroAssociationSpeed(RotorSpeedDuringAcceleration(rs.t, dt));
  const bool first = st.dtPrev == 0;
  const double dtPrev = st.dtPrev;
  double miss = HeteroAssociationStep();
  LammSolverSettings& settings = LammSettings();
  // A step whose Newton iterations do not settle is taken again at half the
  // length, which halves the transport's part of the Jacobian against the
  // mass matrix; a step that cut itself short for a scan no longer reaches it.
  int halvings = 0;
  while (settings.discretizationError && !settings.singularMatrixError &&
         0.5 * dt >= kShortestShareOfEntry * EntryStep()) {
    ++halvings;
    settings.discretizationError = 0;
    if (toScan) rs.pendingFlag = 1;
    dt *= 0.5;
    rs.dt = dt;
    if (ramping) SetHeteroAssociationSpeed(RotorSpeedDuringAcceleration(rs.t, dt));
    miss = HeteroAssociationStep();
  }
  if (settings.singularMatrixError || settings.discretizationError) return 1.0;
  // After a halving the next step starts from the length that settled.
  if (halvings > 0) st.dtFix = dt;
  else if (!ramping) st.dtFix = NextStep(st.dtFix, dt, dtPrev, miss, st.a0 + st.b0);
  AdvanceHeteroAssociationTime();
  return first ? dt : 1.0;
}

void AdvanceHeteroAssociationTime() {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  const double dt = CurrentLammRunState().dt;
  st.dtPrev = dt;
  // At the end of the acceleration the rotor is at full speed for good.
  if (AdvanceRunClock(dt)) SetHeteroAssociationSpeed(CurrentLammRunState().rpm);
  ComputeHeteroAssociationSignal();
}

void SetHeteroAssociationSpeed(double rpm) {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  CurrentLammRunState().rpm = rpm;
  const double omega2 = SvedbergOmega2(rpm);
  if (omega2 == st.omega2) return;
  st.omega2 = omega2;
  st.frameRate = st.omega2 * st.sFrame;
  AssembleHeteroAssociationMatrices();
  HalveHeteroAssociationMatrices();
}

void HeteroAssociationTotals(double* totalA, double* totalB) {
  HeteroAssociationArrays h;
  *totalA = *totalB = 0;
  if (!BindHeteroAssociationArrays(h)) return;
  const double complex = HeteroAssociationSectorAmount(h.cAB);
  *totalA = HeteroAssociationSectorAmount(h.cA) + complex;
  *totalB = HeteroAssociationSectorAmount(h.cB) + complex;
}

void SimulateHeteroAssociationLamm() {
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  LammSolverSettings& settings = LammSettings();
  LammRunState& rs = CurrentLammRunState();
  // Each species keeps its own coefficients; the frame stays static.
  st.sFrame = 0;
  // The tables wait only once somebody pressed a key; with nobody watching
  // (no progress window) the scan output's key interrupt stays in force.
  st.pauseFlag = 0;
  st.noInterruptFlag = rs.progressWindow ? 1 : 0;
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h) || CurrentLammGrid().AllocatedGridSize < 3) return;
  InitHeteroAssociationEquilibrium();
  SetupHeteroAssociationGrid();
  // The steps follow the miss only where the scans look (reset at the end).
  struct MissNodes {
    MissNodes() {
      const std::pair<int, int> seen = NodesTheScansSee();
      SetHeteroAssociationMissNodes(seen.first, seen.second);
    }
    ~MissNodes() { SetHeteroAssociationMissNodes(0, 0); }
  } missNodes;
  AssembleHeteroAssociationMatrices();
  HalveHeteroAssociationMatrices();
  settings.singularMatrixError = settings.discretizationError = 0;
  st.dtFix = EntryStep();
  if (st.dtFix >= st.framePeriod) st.dtFix = st.framePeriod;
  rs.dt = 1.0;
  CQuietSteps quiet;
  while (rs.running) {
    if (settings.singularMatrixError || settings.discretizationError || platform::StopFlag()) break;
    const double before = rs.dt;
    const double value = HeteroAssociationStepControl();
    if (settings.singularMatrixError || settings.discretizationError) break;
    ShowSimulationProgress(value);
    const double remaining = std::max(0.0, LastScanTime() - rs.t);
    if (quiet.Count(IsQuietStep(before, value / before, settings.equilibriumThreshold, remaining)))
      StopAndDeliverRemainingScans();
  }
}
