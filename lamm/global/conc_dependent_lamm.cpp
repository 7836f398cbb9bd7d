// Static-grid concentration-dependent Lamm solver on the global arrays
// (equations in the header).
#include "lamm/global/conc_dependent_lamm.h"

#include <algorithm>
#include <cmath>

#include "data/rotor_speed_profile.h"
#include "lamm/fe_integrals.h"
#include "lamm/global/conc_dependent_coefficients.h"
#include "lamm/global/global_lamm_hooks.h"
#include "lamm/global/global_moving_frame.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_grid_arrays.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "lamm/quiet_steps.h"
#include "numerics/constants.h"
#include "numerics/linear_solvers.h"
#include "numerics/tridiagonal_both_ends.h"
#include "numerics/vector_kernel.h"

namespace {
constexpr int kMaxNegativeEvents = 10;
// Rows from which the system is solved from both ends (below, the chains
// are too short to gain).
constexpr int kBothEndsRows = 8;
// Relative change that the present rate may still bring before the last
// scan when the run stops at equilibrium.
// Largest dc/c an adaptive step aims at while s and D follow c: the
// coefficients of a step are those of its start (and of its predictor), and
// longer steps leave the boundary a few 1e-3 of the loading behind.
constexpr double kConcDependentMaxDc = 0.2;

struct StaticTwin {
  int N = 0;
  double h = 0, m = 0, b = 0;
  double *r = nullptr, *c = nullptr, *cp = nullptr, *cpred = nullptr, *s = nullptr, *D = nullptr;
  double *I[7] = {}, *J[7] = {};
  double *Mlo = nullptr, *Mdi = nullptr, *Mup = nullptr;
  double *Llo = nullptr, *Ldi = nullptr, *Lup = nullptr;
  double *Rlo = nullptr, *Rdi = nullptr, *Rup = nullptr;
  double *rhs = nullptr, *gam = nullptr;
  CConcDependentCoefficients coef;
  ConcStepControl ctl;
  int scheme = 1;
  int steps = 0;
  bool fixed = false, equilibrium = false;
  bool layered = false;  // the start is a step (a lamella's edge)
  bool averagedReady = false;  // s and D hold the corrector's coefficients of the last prediction
  double s1 = 0, s2 = 0;
  double lastDt = 1.0;  // length of the last step taken
};

StaticTwin gTwin;

LammRunState& RS() { return CurrentLammRunState(); }

void Bind() {
  LammGrid& g = CurrentLammGrid();
  StaticTwin& T = gTwin;
  T.N = g.AllocatedGridSize;
  T.m = CurrentGlobalLammHooks().meniscus();
  T.b = CurrentGlobalLammHooks().bottom();
  T.h = (T.b - T.m) / (T.N - 1);
  T.r = g.Radius;
  T.c = g.Concentration;
  T.cp = g.PreviousConcentration;
  T.rhs = g.RightHandSide;
  T.gam = g.TridagWork;
  T.cpred = g.ConcDependentArrays[0];
  T.s = g.ConcDependentArrays[1];
  T.D = g.ConcDependentArrays[2];
  for (int p = 0; p < 7; ++p) {
    T.I[p] = g.ConcDependentArrays[3 + p];
    T.J[p] = g.ConcDependentArrays[10 + p];
  }
  T.Mlo = g.MassSub, T.Mdi = g.MassDiag, T.Mup = g.MassSuper;
  T.Llo = g.SystemSub, T.Ldi = g.SystemDiag, T.Lup = g.SystemSuper;
  T.Rlo = g.StiffnessNewSub, T.Rdi = g.StiffnessNewDiag, T.Rup = g.StiffnessNewSuper;
}

double UniformRadius(int i) {
  const StaticTwin& T = gTwin;
  return i == T.N ? T.b : T.m + (i - 1) * T.h;
}

bool GridIsUniform() {
  const StaticTwin& T = gTwin;
  bool uniform = true;
  for (int i = 1; i <= T.N && uniform; ++i) uniform = std::fabs(T.r[i] - UniformRadius(i)) <= 1e-9 * T.b;
  return uniform;
}

// The solver needs the uniform grid: a profile loaded on other radii is
// carried over by linear interpolation (a loading that is not uniform, as
// a lamella, is best loaded on the uniform radii from the start).
void MakeGridUniform() {
  StaticTwin& T = gTwin;
  if (GridIsUniform()) return;
  for (int i = 1; i <= T.N; ++i) T.cp[i] = T.c[i];
  int k = 1;
  for (int i = 1; i <= T.N; ++i) {
    const double x = UniformRadius(i);
    while (k < T.N - 1 && T.r[k + 1] < x) ++k;
    const double w = std::clamp((x - T.r[k]) / (T.r[k + 1] - T.r[k]), 0.0, 1.0);
    T.rhs[i] = T.cp[k] + w * (T.cp[k + 1] - T.cp[k]);
  }
  for (int i = 1; i <= T.N; ++i) {
    T.c[i] = T.rhs[i];
    T.r[i] = UniformRadius(i);
  }
}

void PrecomputeConcDependentIntegrals(double rpm) {
  StaticTwin& T = gTwin;
  const double w2 = SvedbergOmega2(rpm);
  const int N = T.N;
  for (int i = 1; i <= N; ++i) {
    T.Mlo[i] = i > 1 ? static_cast<double>(FEIntegralA(T.r, N, T.m, T.b, i, i - 1)) : 0.0;
    T.Mdi[i] = static_cast<double>(FEIntegralA(T.r, N, T.m, T.b, i, i));
    T.Mup[i] = i < N ? static_cast<double>(FEIntegralA(T.r, N, T.m, T.b, i, i + 1)) : 0.0;
    const int pj[7] = {i - 1, i, i - 1, i, i + 1, i, i + 1};
    const int pk[7] = {i - 1, i - 1, i, i, i, i + 1, i + 1};
    for (int p = 0; p < 7; ++p) {
      T.I[p][i] = static_cast<double>(FEIntegralB(T.r, N, T.m, T.b, i, pj[p], pk[p]));
      T.J[p][i] = w2 * static_cast<double>(FEIntegralC(T.r, N, T.m, T.b, i, pj[p], pk[p]));
    }
  }
}

// (M - theta dt A) c_new = (M + (1 - theta) dt A) c_old: Crank-Nicolson at
// theta 1/2, implicit Euler at 1, with A's rows formed on the way into L's
// bands and R c_old (A itself is not kept).
struct CrankNicolsonIn {
  const double *s, *D;
  double *const *I, *const *J;
  const double *Mlo, *Mdi, *Mup;
  const double* cp;
  double q, p;
};

// Interior rows from..to of L into lo, di, up and of R c_prev into rhs, R's
// rows kept in registers only (the product as the tridiagonal product forms
// it). A row at a time in each lane, none of its products fused into a
// sum, so that every kernel gives the scalar loop's bits.
__attribute__((always_inline)) inline void CrankNicolsonRowsBody(const CrankNicolsonIn& in, double* __restrict lo,
                                                                 double* __restrict di, double* __restrict up,
                                                                 double* __restrict rhs, int from, int to) {
  const double *__restrict s = in.s, *__restrict D = in.D, *__restrict x = in.cp;
  const double *__restrict I0 = in.I[0], *__restrict I1 = in.I[1], *__restrict I2 = in.I[2],
                           *__restrict I3 = in.I[3], *__restrict I4 = in.I[4], *__restrict I5 = in.I[5],
                           *__restrict I6 = in.I[6];
  const double *__restrict J0 = in.J[0], *__restrict J1 = in.J[1], *__restrict J2 = in.J[2],
                           *__restrict J3 = in.J[3], *__restrict J4 = in.J[4], *__restrict J5 = in.J[5],
                           *__restrict J6 = in.J[6];
  const double *__restrict Mlo = in.Mlo, *__restrict Mdi = in.Mdi, *__restrict Mup = in.Mup;
  const double q = in.q, p = in.p;
  for (int i = from; i <= to; ++i) {
    const double Alo = s[i - 1] * J0[i] + s[i] * J2[i] - (D[i - 1] * I0[i] + D[i] * I2[i]);
    const double Adi = s[i - 1] * J1[i] + s[i] * J3[i] + s[i + 1] * J5[i] -
                       (D[i - 1] * I1[i] + D[i] * I3[i] + D[i + 1] * I5[i]);
    const double Aup = s[i] * J4[i] + s[i + 1] * J6[i] - (D[i] * I4[i] + D[i + 1] * I6[i]);
    const double Rlo = Mlo[i] + p * Alo, Rdi = Mdi[i] + p * Adi, Rup = Mup[i] + p * Aup;
    lo[i] = Mlo[i] - q * Alo;
    di[i] = Mdi[i] - q * Adi;
    up[i] = Mup[i] - q * Aup;
    rhs[i] = Rlo * x[i - 1] + Rdi * x[i] + Rup * x[i + 1];
  }
}

typedef void CrankNicolsonRowsKernel(const CrankNicolsonIn&, double*, double*, double*, double*, int, int);
#define CRANK_NICOLSON_ROWS_KERNEL(Name, Target)                                                              \
  __attribute__((optimize("O3", "fp-contract=off"))) Target void CrankNicolsonRows##Name(                    \
      const CrankNicolsonIn& in, double* lo, double* di, double* up, double* rhs, int from, int to) {         \
    CrankNicolsonRowsBody(in, lo, di, up, rhs, from, to);                                                     \
  }
CRANK_NICOLSON_ROWS_KERNEL(Generic, )
CRANK_NICOLSON_ROWS_KERNEL(Avx2, TARNEL_TARGET_AVX2)
CRANK_NICOLSON_ROWS_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef CRANK_NICOLSON_ROWS_KERNEL

// The end rows, whose outer neighbours carry no integral, as the interior's
// with those neighbours 0: L's bands and R c_prev's rows.
CrankNicolsonIn BuildCrankNicolsonEnds(double dt, double theta) {
  StaticTwin& T = gTwin;
  const int N = T.N;
  const double q = theta * dt, p = (1 - theta) * dt;
  const double *s = T.s, *D = T.D;
  for (int i : {1, N}) {
    const double sm = i > 1 ? s[i - 1] : 0, sp = i < N ? s[i + 1] : 0;
    const double Dm = i > 1 ? D[i - 1] : 0, Dp = i < N ? D[i + 1] : 0;
    const double *const *I = T.I, *const *J = T.J;
    const double lo = i > 1 ? sm * J[0][i] + s[i] * J[2][i] - (Dm * I[0][i] + D[i] * I[2][i]) : 0;
    const double di = sm * J[1][i] + s[i] * J[3][i] + sp * J[5][i] - (Dm * I[1][i] + D[i] * I[3][i] + Dp * I[5][i]);
    const double up = i < N ? s[i] * J[4][i] + sp * J[6][i] - (D[i] * I[4][i] + Dp * I[6][i]) : 0;
    T.Llo[i] = T.Mlo[i] - q * lo;
    T.Ldi[i] = T.Mdi[i] - q * di;
    T.Lup[i] = T.Mup[i] - q * up;
    T.Rlo[i] = T.Mlo[i] + p * lo;
    T.Rdi[i] = T.Mdi[i] + p * di;
    T.Rup[i] = T.Mup[i] + p * up;
  }
  return {s, D, T.I, T.J, T.Mlo, T.Mdi, T.Mup, T.cp, q, p};
}

// Rows from..to of L x = R c_prev: L's bands, and R c_prev into rhs.
void FormCrankNicolsonRows(const CrankNicolsonIn& in, CrankNicolsonRowsKernel* rows, double* rhs, int from, int to) {
  StaticTwin& T = gTwin;
  const int N = T.N;
  const double* cp = in.cp;
  if (from <= 1 && 1 <= to) rhs[1] = T.Rdi[1] * cp[1] + T.Rup[1] * cp[2];
  if (from <= N && N <= to) rhs[N] = T.Rlo[N] * cp[N - 1] + T.Rdi[N] * cp[N];
  const int lo = std::max(from, 2), hi = std::min(to, N - 1);
  if (lo <= hi) rows(in, T.Llo, T.Ldi, T.Lup, rhs, lo, hi);
}

// L x = R c_prev from both ends at once, the interior rows formed a block
// ahead of the sweeps, a vector of rows at a time, in the time the two
// chains wait (SolveTridiagonalFromBothEnds). Thomas' elimination from the
// top, each row waiting on two divisions of the row before, was three
// quarters of a rapid self-association's evaluation; the solutions differ
// in rounding only. Fewer rows than kBothEndsRows: Thomas' elimination on
// rows formed beforehand. False on a zero or non-finite pivot.
// With `table`, the corrector's coefficients of the averaged scheme follow
// node by node from the solution: the mean of the stored s and D (the
// rows', no longer read) and the table's at x, the same bits as Averaged's
// pass of its own.
__attribute__((optimize("fp-contract=off"))) bool SolveWithRows(const CrankNicolsonIn& in, double* x,
                                                                  const CAssociationTable* table) {
  StaticTwin& T = gTwin;
  const int N = T.N;
  CrankNicolsonRowsKernel* rows =
      ForActiveKernel(CrankNicolsonRowsGeneric, CrankNicolsonRowsAvx2, CrankNicolsonRowsAvx512);
  auto form = [&, rows](int from, int to) { FormCrankNicolsonRows(in, rows, x, from, to); };
  const bool solved = N >= kBothEndsRows
                          ? SolveTridiagonalFromBothEnds(T.Llo, T.Ldi, T.Lup, x, T.gam, N, RowsFormedAhead(form, N))
                          : (form(1, N), SolveTridiagonal(T.Llo, T.Ldi, T.Lup, x, x, T.gam, N));
  if (!solved) return false;
  if (!table) return true;
  double *s = T.s, *D = T.D;
  int r = 1;
  for (int j = N; j >= 1; --j) {
    double sv, Dv;
    table->ValueNear(x[j], r, sv, Dv);
    s[j] = (s[j] + sv) / 2;
    D[j] = (D[j] + Dv) / 2;
  }
  return true;
}

// Crank-Nicolson multiplies a mode of decay rate lambda by
// (1 - lambda dt/2) / (1 + lambda dt/2), which tends to -1 once lambda dt >> 2:
// such a mode flips sign each step instead of decaying. Implicit Euler damps
// each mode by 1 / (1 + lambda dt). It takes the steps where that matters:
// - The first steps where the start is a step (a lamella's edge): its
//   shortest waves' undershoots stopped the run ("change grid size and
//   readjust max dc/c" on the automatic grid), and implicit Euler damps them
//   in its first steps and costs the run no order after them.
// - A step that outruns even the cell's slowest mode, lambda_1 dt > 2 with
//   lambda_1 = pi^2 D / (b - m)^2 for the least D over the nodes: then
//   Crank-Nicolson damps no mode at all, and whatever the loading excited
//   (a uniform loading is out of equilibrium with the closed walls) rings to
//   the last scan. A 280 S trimer alone (D 0.0206 cm^2/s) relaxes in
//   (b - m)^2 / (pi^2 D) = 0.8 s, which every step of its run outran: its
//   scans at equilibrium lay 6e-3 of the value off the closed form (3e-6
//   with this rule). Within such a step diffusion evens even the slowest
//   deviation by e^-2 or more, so the profile only follows the slow drift
//   of the quasi-steady state, where implicit Euler's first order costs
//   little. The steps of a run at the data's time scale stay
//   Crank-Nicolson: D of 1e-6 cm^2/s outruns a 0.4 cm column only in steps
//   of 2 (0.4)^2 / (pi^2 1e-6) = 3.2e4 s.
constexpr int kImplicitStartSteps = 4;

bool OutOfRange() {
  LammSettings().nonidealityOutOfRange = 1;
  return false;
}

bool PlainCoefficients() {
  StaticTwin& T = gTwin;
  return T.coef.Plain(T.cp, T.s, T.D, T.N) || OutOfRange();
}

// Whether a step of length dt outruns the cell's slowest mode (above): every
// node's D does. A run at the data's time scale is told so at its first node.
bool OutrunsTheCell(double dt) {
  const StaticTwin& T = gTwin;
  const double width = T.b - T.m, rate = dt * (kPi * kPi);
  for (int i = 1; i <= T.N; ++i)
    if (!(rate * std::fabs(T.D[i]) > 2.0 * width * width)) return false;
  return T.N >= 1;
}

// L x = R c_prev; on a singular system x = c_prev and the flag is raised.
// With a table, the corrector's coefficients follow (see SolveWithRows).
void SolveStep(double dt, double* x, const CAssociationTable* table = nullptr) {
  StaticTwin& T = gTwin;
  const CrankNicolsonIn in =
      BuildCrankNicolsonEnds(dt, (T.layered && T.steps < kImplicitStartSteps) || OutrunsTheCell(dt) ? 1.0 : 0.5);
  const bool solved = SolveWithRows(in, x, table);
  T.averagedReady = solved && table;
  if (!solved) {
    LammSettings().singularMatrixError = 1;
    for (int i = 1; i <= T.N; ++i) x[i] = T.cp[i];
  }
}

bool Failed() {
  const LammSolverSettings& st = LammSettings();
  return st.singularMatrixError || st.discretizationError || st.nonidealityOutOfRange;
}

void Predict(double dt) {
  StaticTwin& T = gTwin;
  LammRunState& rs = RS();
  RS().dt = dt;
  T.averagedReady = false;
  if (!PlainCoefficients()) return;
  if (LammSettings().rampRotorSpeed && rs.accelerating) {
    rs.rpm = RotorSpeedDuringAcceleration(rs.t, dt);
    PrecomputeConcDependentIntegrals(rs.rpm);
  }
  // The averaged scheme's tabulated coefficients come with the prediction.
  SolveStep(dt, T.cpred, T.scheme == 2 ? T.coef.ThreeStateTable() : nullptr);
}

void Correct() {
  StaticTwin& T = gTwin;
  if (Failed()) {
    for (int i = 1; i <= T.N; ++i) T.c[i] = T.cp[i];
    return;
  }
  if (T.scheme == 1) {
    for (int i = 1; i <= T.N; ++i) T.c[i] = T.cpred[i];
    return;
  }
  const bool ok = T.scheme == 2 ? T.averagedReady || T.coef.Averaged(T.cp, T.cpred, T.s, T.D, T.N)
                                : T.coef.Midpoint(T.cp, T.cpred, T.s, T.D, T.N);
  T.averagedReady = false;
  if (!ok) {
    OutOfRange();
    for (int i = 1; i <= T.N; ++i) T.c[i] = T.cp[i];
    return;
  }
  SolveStep(RS().dt, T.c);
}

double RelativeChange() {
  StaticTwin& T = gTwin;
  bool undershoot = false;
  const double e = RelativeStepChange(T.cpred, T.cp, 1, T.N, 1e-8, undershoot);
  return undershoot ? T.ctl.Undershoot() : e;
}

void ConcDependentAdvanceTime() {
  StaticTwin& T = gTwin;
  LammRunState& rs = RS();
  ++T.steps;
  T.lastDt = rs.dt;
  if (AdvanceRunClock(rs.dt)) PrecomputeConcDependentIntegrals(rs.rpm);
  if (LammSettings().massConservationCheck) rs.totalAmount = TotalAmountConcDependent();
}

// Step limits of the acceleration phase and of the next scan time.
double LimitForAcceleration(double dt) {
  const LammRunState& rs = RS();
  if (!LammSettings().rampRotorSpeed || !rs.accelerating) return dt;
  dt = std::min(dt, rs.maxStepAccelerating);
  if (rs.maxStepAccelerating > 0 && rs.t + dt > rs.accelerationEnd) dt = rs.accelerationEnd - rs.t;
  return dt;
}

double LimitForScan(double dt, bool clear) {
  LammRunState& rs = RS();
  if (rs.pendingFlag && rs.t + dt > rs.pendingTime) {
    if (clear) rs.pendingFlag = 0;
    dt = rs.pendingTime - rs.t;
  }
  return dt;
}

}  // namespace

double TotalAmountConcDependent() {
  const StaticTwin& T = gTwin;
  const int N = T.N;
  if (N < 2 || !T.c) return 0;
  const double h = T.h;
  double sum = h / 6 * ((3 * T.r[1] + h) * T.c[1] + (3 * T.r[N] - h) * T.c[N]);
  for (int i = 2; i < N; ++i) sum += h * T.r[i] * T.c[i];
  return sum * kSectorFactor;
}

bool ConcDependentEquilibriumReached() { return gTwin.equilibrium; }
int ConcDependentStepCount() { return gTwin.steps; }

double LammStepConcDependent() {
  StaticTwin& T = gTwin;
  LammRunState& rs = RS();
  const LammSolverSettings& st = LammSettings();
  const int N = T.N;
  for (int i = 1; i <= N; ++i) T.cp[i] = T.c[i];
  double dt = rs.dt;
  if (T.fixed) dt = st.workingMaxDcOverC;
  dt = LimitForAcceleration(dt);
  dt = LimitForScan(dt, true);
  if (dt <= 0) {
    rs.dt = T.lastDt = 1.0;
    return 1.0;
  }
  Predict(dt);
  if (Failed()) {
    for (int i = 1; i <= N; ++i) T.c[i] = T.cp[i];
    return 1.0;
  }
  const bool onScan = rs.t + dt == rs.pendingTime;
  if (onScan && T.steps > 0) {
    Correct();
    ConcDependentAdvanceTime();
    return 1.0;
  }
  if (T.steps == 0) {
    Correct();
    ConcDependentAdvanceTime();
    return dt;
  }
  double rate = RelativeChange();
  if (T.fixed) {
    Correct();
    ConcDependentAdvanceTime();
    return rate;
  }
  // A boundary that should pile up at the bottom but falls there: shorter.
  const bool sediments = T.s1 >= 0 && T.s2 > 0, floats = T.s1 < 0 && T.s2 < 0;
  if (((sediments && T.cpred[N] < T.cp[N]) || (floats && T.cpred[N] > T.cp[N])) && dt >= 1) {
    dt /= 2;
    Predict(dt);
    rate = RelativeChange();
  }
  while (rate > T.ctl.tol && !Failed()) {
    if (T.ctl.forced > kMaxNegativeEvents) {
      LammSettings().discretizationError = 1;
      break;
    }
    dt = LimitForAcceleration(T.ctl.Shrink(rate, dt));
    Predict(dt);
    rate = RelativeChange();
  }
  if (Failed()) {
    for (int i = 1; i <= N; ++i) T.c[i] = T.cp[i];
    return rate;
  }
  Correct();
  ConcDependentAdvanceTime();
  double next = T.ctl.Grow(rate, dt);
  next = LimitForScan(next, false);
  next = LimitForAcceleration(next);
  rs.dt = next;
  return rate;
}

void MakeConcDependentRadiiUniform() {
  Bind();
  if (GridIsUniform()) return;
  for (int i = 1; i <= gTwin.N; ++i) gTwin.r[i] = UniformRadius(i);
}

int SimulateConcDependentLamm() {
  LammGrid& g = CurrentLammGrid();
  StaticTwin& T = gTwin;
  T.steps = 0;
  T.equilibrium = false;
  if (!g.GridAllocated || !g.ConcDependentArrays[16] || g.AllocatedGridSize < 3) return 0;
  LammSolverSettings& st = LammSettings();
  LammRunState& rs = RS();
  ConcDependentSpecies sp = CurrentConcDependentSpecies();
  Bind();
  // The solve runs on the static grid whichever algorithm is chosen (the
  // three-state associations always do): no frame moves these nodes.
  ReleaseGlobalMovingFrame();
  st.singularMatrixError = st.discretizationError = st.nonidealityOutOfRange = 0;
  if (sp.kind == ConcDependentSpecies::Kind::Dimer || sp.kind == ConcDependentSpecies::Kind::Trimer)
    sp.floor = TwoStateFloor(HighestConcentration(T.c, T.N));
  else if (sp.kind == ConcDependentSpecies::Kind::Nonideal)
    sp.floor = NonidealFloor(HighestConcentration(T.c, T.N));
  const int code = T.coef.Setup(sp);
  if (code != 0) return code;
  T.scheme = static_cast<int>(sp.scheme);
  T.layered = sp.layered != 0;
  T.s1 = sp.kind == ConcDependentSpecies::Kind::DimerTetramer ||
                 sp.kind == ConcDependentSpecies::Kind::TetramerOctamer
             ? sp.s3[1]
             : sp.s1;
  T.s2 = sp.s2;
  MakeGridUniform();
  st.singularMatrixError = st.discretizationError = st.nonidealityOutOfRange = 0;
  // The highest concentration decides: a measured start may be depleted
  // at the meniscus where a loading is not.
  double top = T.c[1];
  for (int i = 2; i <= T.N; ++i) top = std::max(top, T.c[i]);
  if (T.coef.linear && T.coef.ks * top > 1) {
    st.nonidealityOutOfRange = 1;
    return 0;
  }
  for (int i = 1; i <= T.N; ++i) T.cp[i] = T.c[i];
  PrecomputeConcDependentIntegrals(rs.rpm);
  if (!PlainCoefficients()) return 0;
  const double upper = std::min(st.workingMaxDcOverC, kConcDependentMaxDc);
  T.ctl.Start(upper, st.lowerStepThreshold * upper, st.upperStepThreshold * upper, 2.0, 1.0);
  T.ctl.dtMax = 1000.0;
  T.fixed = st.fixedTimeStep != 0;
  if (T.fixed) rs.dt = st.workingMaxDcOverC;  // the fixed step itself
  const double lastScan = CurrentGlobalLammHooks().lastScanTime();
  if (CellIsEmpty(T.c, T.N)) {
    StopAndDeliverRemainingScans();
    return 0;
  }
  CQuietSteps quiet;
  while (rs.running && !Failed()) {
    const double rate = LammStepConcDependent();
    CurrentGlobalLammHooks().stepDone(rate);
    if (Failed()) break;
    // Eleven long steps in a row that hardly change anything: equilibrium.
    // Only a rate that could not change the profile noticeably before the
    // last scan either counts.
    const double perSecond = rate / T.lastDt;
    if (quiet.Count(IsQuietStep(T.lastDt, perSecond, st.equilibriumThreshold, std::max(0.0, lastScan - rs.t)))) {
      T.equilibrium = true;
      StopAndDeliverRemainingScans();
    }
  }
  return 0;
}
