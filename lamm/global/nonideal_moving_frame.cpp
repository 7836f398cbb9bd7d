// Nonideal moving-frame Lamm solver on the global arrays (equations in the
// header). The frame geometry, the frame shift and the amount in the cell
// are the shared moving-frame core's; the concentration-dependent element
// integrals, the predictor-corrector and the step rules are here.
#include "lamm/global/nonideal_moving_frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lamm/coefficients/nonideal_coefficients.h"
#include "lamm/element_integrals.h"
#include "lamm/global/conc_dependent_coefficients.h"
#include "lamm/global/conc_dependent_lamm.h"
#include "lamm/global/global_lamm_hooks.h"
#include "lamm/global/global_moving_frame.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_grid_arrays.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "lamm/moving_frame_core.h"
#include "lamm/quiet_steps.h"
#include "numerics/constants.h"
#include "numerics/linear_solvers.h"
#include "numerics/tridiagonal_both_ends.h"
#include "numerics/vector_kernel.h"

namespace {

// Fewer rows than this are solved from the top alone: from both ends the
// middle row needs a row above it, and below 8 rows the two chains are too
// short to gain from running side by side.
constexpr int kBothEndsRows = 8;

// Element integrals of one row i: mass, frame and the seven index patterns
// (column, coefficient node) (i-1,i-1) (i,i-1) (i-1,i) (i,i) (i+1,i) (i,i+1)
// (i+1,i+1) of diffusion (B) and sedimentation (C, times w).
struct RowIntegrals {
  double M[3] = {}, F[3] = {}, B[7] = {}, C[7] = {};
};

struct NonidealFrame {
  int N = 0;
  double w = 0, k = 0;
  double *c = nullptr, *cOld = nullptr, *cTrial = nullptr, *s = nullptr, *D = nullptr;
  double *Mlo = nullptr, *Mdi = nullptr, *Mup = nullptr;
  double *ARlo = nullptr, *ARdi = nullptr, *ARup = nullptr;
  double *ALlo = nullptr, *ALdi = nullptr, *ALup = nullptr;
  double *rhs = nullptr, *gam = nullptr;
  // Rows 1, 2, N-1, N at the start and at the end of the step.
  RowIntegrals start[4], end[4];
  int rows[4] = {};
  CConcDependentCoefficients coef;
  double dt0 = 1.0, dt = 1.0, sGrid = 0;
  int steps = 0, shifts = 0;
  // The rows 1, 2, N-1, N last worked out at a few times into the frame
  // (keptCount of them, the oldest replaced next).
  struct KeptRows {
    double tau = 0;
    RowIntegrals rows[4];
  };
  KeptRows kept[4];
  int keptCount = 0, keptNext = 0;
  // The two-state models: half of xi times the mean spacing about each node
  // (see RaiseDToTheCellPeclet); empty for every other model.
  std::vector<double> halfCell;
  // The interior rows (3 to N - 2) on the frame's geometric nodes: an
  // integral of x^a times hats and k of their slopes over the two elements
  // about node i is, with x = xi_i u, xi_i^(a + 1 - k) times the same
  // integral about node 1 of the grid xi / xi_i, which is the same grid for
  // every i. Diffusion (a 1, k 2) is then one constant a row, and
  // sedimentation (a 2, k 1), the mass (a 1, k 0) and the frame's motion
  // (a 1, k 1, times the node's xi) are constants times xi_i^2: the rows are
  // formed from these and xi^2 instead of 20 arrays of integrals read a node
  // each, which were the most of an evaluation.
  RowIntegrals perSquare;  // B as it is, M, F and C over xi_i^2, scaled as the rows
  std::vector<double> square;  // xi_i^2
};

NonidealFrame gFrame;

LammRunState& RS() { return CurrentLammRunState(); }
CMovingFrameCore& Core() { return GlobalMovingFrameCore(); }

// Row i's integrals of the nodes xi, F without the frame's rate and C
// without the rotor's w.
void ElementRow(const double* xi, int N, int i, RowIntegrals& out) {
  for (int d = 0; d < 3; ++d) {
    const int j = i - 1 + d;
    out.M[d] = CalcElementIntegral2I(xi, N, i, j);
    // The nodes' motion, k int xi u phi_i' phi_j (u the node velocity
    // field per unit rate: xi inside, 0 at the fixed ends).
    out.F[d] = CalcElementIntegral2L(xi, N, j, i);
  }
  const int pj[7] = {i - 1, i, i - 1, i, i + 1, i, i + 1};
  const int pk[7] = {i - 1, i - 1, i, i, i, i + 1, i + 1};
  for (int p = 0; p < 7; ++p) {
    out.B[p] = CalcElementIntegral3B(xi, N, i, pj[p], pk[p]);
    out.C[p] = CalcElementIntegral3A(xi, N, i, pj[p], pk[p]);
  }
}

// Scaled by the frame's rate and w as the solver takes them.
void ScaleRow(const RowIntegrals& raw, RowIntegrals& out) {
  const NonidealFrame& F = gFrame;
  out = raw;
  for (int d = 0; d < 3; ++d) out.F[d] = -F.k * raw.F[d];
  for (int p = 0; p < 7; ++p) out.C[p] = F.w * raw.C[p];
}

void ComputeRow(int i, RowIntegrals& out) {
  RowIntegrals raw;
  ElementRow(Core().xi, gFrame.N, i, raw);
  ScaleRow(raw, out);
}

// Every row's integrals at the start of a run depend on the frame's nodes
// alone, which a fit that does not move the meniscus or the bottom lays
// out the same at every evaluation: worked out in extended precision they
// were a twenty-fifth of a monomer-dimer evaluation. Kept with the nodes
// they belong to, and worked out again when any node differs.
struct StartRows {
  std::vector<double> xi;
  std::vector<RowIntegrals> rows;
};
const std::vector<RowIntegrals>& StartRowsOf(const double* xi, int N) {
  static thread_local StartRows kept;
  if (kept.xi.size() != static_cast<size_t>(N) || !std::equal(xi + 1, xi + N + 1, kept.xi.begin())) {
    kept.xi.assign(xi + 1, xi + N + 1);
    kept.rows.assign(static_cast<size_t>(N) + 1, RowIntegrals{});
    for (int i = 1; i <= N; ++i) ElementRow(xi, N, i, kept.rows[static_cast<size_t>(i)]);
  }
  return kept.rows;
}

void StoreRow(int i, const RowIntegrals& v) {
  NonidealFrame& F = gFrame;
  F.Mlo[i] = v.M[0], F.Mdi[i] = v.M[1], F.Mup[i] = v.M[2];
}

void Bind() {
  LammGrid& g = CurrentLammGrid();
  NonidealFrame& F = gFrame;
  CMovingFrameCore& f = Core();
  F.N = f.N = g.AllocatedGridSize;
  f.meniscus = CurrentGlobalLammHooks().meniscus();
  f.bottom = CurrentGlobalLammHooks().bottom();
  f.steep = false;
  f.quiet = true;
  f.xi = g.FrameRadius;
  f.r = g.Radius;
  f.c = F.c = g.Concentration;
  f.cPrev = F.cOld = g.PreviousConcentration;
  f.rhs = F.rhs = g.RightHandSide;
  f.gam = F.gam = g.TridagWork;
  f.Mlo = F.Mlo = g.MassSub, f.Mdi = F.Mdi = g.MassDiag, f.Mup = F.Mup = g.MassSuper;
  // The core's constant-coefficient bands are scratch here: its frame shift
  // refreshes their boundary entries.
  f.Klo = g.DiffusionStiffnessSub, f.Kdi = g.DiffusionStiffnessDiag, f.Kup = g.DiffusionStiffnessSuper;
  f.Blo = g.SedimentationStiffnessSub, f.Bdi = g.SedimentationStiffnessDiag,
  f.Bup = g.SedimentationStiffnessSuper;
  f.Clo = g.PeriodRhsSub, f.Cdi = g.PeriodRhsDiag, f.Cup = g.PeriodRhsSuper;
  F.ARlo = g.PeriodLhsSub, F.ARdi = g.PeriodLhsDiag, F.ARup = g.PeriodLhsSuper;
  F.ALlo = g.SystemSub, F.ALdi = g.SystemDiag, F.ALup = g.SystemSuper;
  F.cTrial = g.ConcDependentArrays[0];
  F.s = g.ConcDependentArrays[1];
  F.D = g.ConcDependentArrays[2];
  const int n = F.N;
  const int rows[4] = {1, 2, n - 1, n};
  std::copy(rows, rows + 4, F.rows);
}

void SetupNonidealMovingFrame() {
  NonidealFrame& F = gFrame;
  LammRunState& rs = RS();
  CMovingFrameCore& f = Core();
  f.sStar = F.sGrid;
  f.storedReady = false;
  f.tridagError = 0;
  // Geometric grid, frame rate and period, mass bands and the end-element
  // constants of the frame shift.
  f.Assemble(rs.rpm, rs.t);
  F.w = SvedbergOmega2(rs.rpm);
  F.k = f.kF;
  F.shifts = 0;
  F.keptCount = F.keptNext = 0;
  const std::vector<RowIntegrals>& raw = StartRowsOf(f.xi, F.N);
  for (int i = 1; i <= F.N; ++i) {
    RowIntegrals v;
    ScaleRow(raw[static_cast<size_t>(i)], v);
    StoreRow(i, v);
  }
  F.square.resize(static_cast<size_t>(F.N) + 1);
  for (int i = 1; i <= F.N; ++i) F.square[static_cast<size_t>(i)] = f.xi[i] * f.xi[i];
  // Any interior row gives the constants; the middle one is interior on
  // every grid the solver takes (N >= 5).
  const int mid = std::max(3, F.N / 2);
  const double inv = 1 / F.square[static_cast<size_t>(mid)];
  ScaleRow(raw[static_cast<size_t>(mid)], F.perSquare);
  for (int d = 0; d < 3; ++d) F.perSquare.M[d] *= inv, F.perSquare.F[d] *= inv;
  for (double& x : F.perSquare.C) x *= inv;
}

// A new rotor speed scales every sedimentation integral.
void UpdateMovingFrameOmegaIntegrals(double rpm) {
  NonidealFrame& F = gFrame;
  const double w = SvedbergOmega2(rpm);
  if (F.w == 0) return;
  const double q = w / F.w;
  for (RowIntegrals& v : F.start)
    for (double& x : v.C) x *= q;
  for (RowIntegrals& v : F.end)
    for (double& x : v.C) x *= q;
  for (double& x : F.perSquare.C) x *= q;
  F.w = w;
  F.keptCount = 0;
}

// The boundary rows with the frame's ends at tau: a row's integrals depend
// on the frame's nodes, of which only the ends move (at tau, exactly as
// given), its rate and the rotor speed. A step of a whole period starts at
// 0 and ends at the period every time, so each is worked out once a run,
// not twice a step in extended precision (a tenth of an evaluation).
void BoundaryRowsAt(double tau, RowIntegrals* rows) {
  NonidealFrame& F = gFrame;
  for (int k = 0; k < F.keptCount; ++k)
    if (F.kept[k].tau == tau) {
      std::copy(F.kept[k].rows, F.kept[k].rows + 4, rows);
      return;
    }
  Core().SetFrameEndRadii(tau);
  for (int q = 0; q < 4; ++q) ComputeRow(F.rows[q], rows[q]);
  NonidealFrame::KeptRows& k = F.kept[F.keptNext];
  k.tau = tau;
  std::copy(rows, rows + 4, k.rows);
  F.keptNext = (F.keptNext + 1) % 4;
  F.keptCount = std::min(F.keptCount + 1, 4);
}

// The rows whose elements reach the moving ends, at the start and the end
// of the step; the ends of xi stay at their start positions.
void UpdateBoundaryElements(double tau, double dt) {
  NonidealFrame& F = gFrame;
  CMovingFrameCore& f = Core();
  BoundaryRowsAt(tau + dt, F.end);
  BoundaryRowsAt(tau, F.start);
  f.SetFrameEndRadii(tau);
  for (int q = 0; q < 4; ++q) StoreRow(F.rows[q], F.start[q]);
}

// One row of the stiffness: sum_k s_k C - F - sum_k D_k B / E^2.
struct Stiffness {
  double lo, di, up;
};
Stiffness RowStiffness(int i, const double* B, const double* C, const double* Fr, double invE2) {
  const NonidealFrame& F = gFrame;
  const double *s = F.s, *D = F.D;
  const int N = F.N;
  const double sm = i > 1 ? s[i - 1] : 0, sp = i < N ? s[i + 1] : 0;
  const double Dm = i > 1 ? D[i - 1] : 0, Dp = i < N ? D[i + 1] : 0;
  Stiffness k;
  k.lo = sm * C[0] + s[i] * C[2] - Fr[0] - (Dm * B[0] + D[i] * B[2]) * invE2;
  k.di = sm * C[1] + s[i] * C[3] + sp * C[5] - Fr[1] - (Dm * B[1] + D[i] * B[3] + Dp * B[5]) * invE2;
  k.up = s[i] * C[4] + sp * C[6] - Fr[2] - (D[i] * B[4] + Dp * B[6]) * invE2;
  return k;
}

// The interior rows of both matrices of a step, for Solve.
struct FrameRowsIn {
  const double *s, *D, *square;
  const RowIntegrals* perSquare;
  const double* cOld;
  double e0, e1, h;
};

// Interior rows from..to of the left matrix into lo, di, up and of the
// right-hand side A_R c_old into rhs, the right rows kept in registers
// only; the product as the tridiagonal product forms it. A row at a time
// in each lane, none of its products fused into a sum, so that every
// kernel gives the scalar loop's bits.
__attribute__((always_inline)) inline void InteriorRowsBody(const FrameRowsIn& in, double* __restrict lo,
                                                            double* __restrict di, double* __restrict up,
                                                            double* __restrict rhs, int from, int to) {
  const double *__restrict s = in.s, *__restrict D = in.D, *__restrict x = in.cOld,
                           *__restrict sq = in.square;
  const RowIntegrals& k = *in.perSquare;
  const double B0 = k.B[0], B1 = k.B[1], B2 = k.B[2], B3 = k.B[3], B4 = k.B[4], B5 = k.B[5], B6 = k.B[6];
  const double C0 = k.C[0], C1 = k.C[1], C2 = k.C[2], C3 = k.C[3], C4 = k.C[4], C5 = k.C[5], C6 = k.C[6];
  const double Flo = k.F[0], Fdi = k.F[1], Fup = k.F[2], Mlo = k.M[0], Mdi = k.M[1], Mup = k.M[2];
  const double e0 = in.e0, e1 = in.e1, h = in.h;
  for (int i = from; i <= to; ++i) {
    const double q = sq[i];
    const double Slo = s[i - 1] * C0 + s[i] * C2 - Flo;
    const double Sdi = s[i - 1] * C1 + s[i] * C3 + s[i + 1] * C5 - Fdi;
    const double Sup = s[i] * C4 + s[i + 1] * C6 - Fup;
    const double Dlo = D[i - 1] * B0 + D[i] * B2;
    const double Ddi = D[i - 1] * B1 + D[i] * B3 + D[i + 1] * B5;
    const double Dup = D[i] * B4 + D[i + 1] * B6;
    const double ARlo = e0 * q * (Mlo + h * Slo) - h * Dlo;
    const double ARdi = e0 * q * (Mdi + h * Sdi) - h * Ddi;
    const double ARup = e0 * q * (Mup + h * Sup) - h * Dup;
    lo[i] = e1 * q * (Mlo - h * Slo) + h * Dlo;
    di[i] = e1 * q * (Mdi - h * Sdi) + h * Ddi;
    up[i] = e1 * q * (Mup - h * Sup) + h * Dup;
    rhs[i] = ARlo * x[i - 1] + ARdi * x[i] + ARup * x[i + 1];
  }
}

typedef void InteriorRowsKernel(const FrameRowsIn&, double*, double*, double*, double*, int, int);
#define INTERIOR_ROWS_KERNEL(Name, Target)                                                                    \
  __attribute__((optimize("O3", "fp-contract=off"))) Target void InteriorRows##Name(                         \
      const FrameRowsIn& in, double* lo, double* di, double* up, double* rhs, int from, int to) {             \
    InteriorRowsBody(in, lo, di, up, rhs, from, to);                                                          \
  }
INTERIOR_ROWS_KERNEL(Generic, )
INTERIOR_ROWS_KERNEL(Avx2, TARNEL_TARGET_AVX2)
INTERIOR_ROWS_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef INTERIOR_ROWS_KERNEL

// The amount form of the step: with the mass E^2 M(t) of the moving cells,
//   E1^2 (M1 - dt/2 K1) c(t + dt) = E0^2 (M0 + dt/2 K0) c(t),
// whose column sums keep the amount in the sector exactly.
FrameRowsIn AssembleNonidealMovingFrameMatrices(double dt) {
  NonidealFrame& F = gFrame;
  const int N = F.N;
  const double tau = RS().t - Core().t0;
  const double E0 = std::exp(F.k * tau), E1 = std::exp(F.k * (tau + dt));
  const double e0 = E0 * E0, e1 = E1 * E1;
  const double inv0 = 1 / e0, inv1 = 1 / e1;
  const double h = dt / 2;
  const double *s = F.s, *D = F.D;
  for (int q = 0; q < 4; ++q) {
    const int i = F.rows[q];
    const RowIntegrals &a = F.start[q], &e = F.end[q];
    const Stiffness k0 = RowStiffness(i, a.B, a.C, a.F, inv0);
    const Stiffness k1 = RowStiffness(i, e.B, e.C, e.F, inv1);
    F.ARlo[i] = e0 * (a.M[0] + h * k0.lo);
    F.ARdi[i] = e0 * (a.M[1] + h * k0.di);
    F.ARup[i] = e0 * (a.M[2] + h * k0.up);
    F.ALlo[i] = e1 * (e.M[0] - h * k1.lo);
    F.ALdi[i] = e1 * (e.M[1] - h * k1.di);
    F.ALup[i] = e1 * (e.M[2] - h * k1.up);
  }
  F.ARlo[1] = F.ALlo[1] = 0;
  F.ARup[N] = F.ALup[N] = 0;
  // Their rows of A_R c_old, as the tridiagonal product forms them.
  const double* x = F.cOld;
  F.rhs[1] = F.ARdi[1] * x[1] + F.ARup[1] * x[2];
  for (int i : {2, N - 1}) F.rhs[i] = F.ARlo[i] * x[i - 1] + F.ARdi[i] * x[i] + F.ARup[i] * x[i + 1];
  F.rhs[N] = F.ARlo[N] * x[N - 1] + F.ARdi[N] * x[N];
  return {s, D, F.square.data(), &F.perSquare, F.cOld, e0, e1, h};
}

// A two-state rule whose states' s lie far apart (a monomer of hundreds of
// S beside a dimer of 7) has its dilute nodes move against the frame by
// hundreds of S while the dimer diffuses by 1e-8 cm^2/s: a cell Peclet
// number |s - s*| w r h / D of hundreds, where the Galerkin form's central
// weights ring about the self-sharpened boundary, the ripple moves the
// nodes' s through the rule's switch, and a Run (monomer 500 S, log K 5-7)
// grew to 10^9 loadings. Each node's D is raised to half its transport
// across a cell, |s - s*| w xi h / 2 (the frame's xi, within a geometric
// ratio of r in a period): that caps the cell Peclet number at 2, the
// largest at which the central weights keep every off-diagonal entry of the
// stiffness signed as diffusion's, and is first-order upwinding's own added
// diffusion. Where the cells resolve the transport (Pe <= 2: the Runs at the
// truth of the tests' rows) D is untouched; where they do not, the added
// diffusion smears the boundary's dilute foot over a few cells.
__attribute__((optimize("O3", "fp-contract=off"))) void RaiseDToTheCellPeclet() {
  NonidealFrame& F = gFrame;
  if (F.halfCell.empty()) return;
  // (Through restricted locals and at O3, so that the compiler takes
  // several nodes at once: node by node this was a tenth of a monomer-dimer
  // evaluation. Each lane's operations are the scalar ones.)
  const double* __restrict xiCell = F.halfCell.data();
  const double* __restrict s = F.s;
  double* __restrict D = F.D;
  const double sGrid = F.sGrid, w = F.w;
  const int N = F.N;
  for (int i = 1; i <= N; ++i) D[i] = std::max(D[i], std::fabs(s[i] - sGrid) * w * xiCell[i]);
}

bool Failed() {
  const LammSolverSettings& st = LammSettings();
  return st.singularMatrixError || st.nonidealityOutOfRange;
}

// A_L x = A_R c_old from both ends at once (two chains of dependent
// operations side by side, no division on them), the interior rows formed
// a block ahead of the sweeps, a vector of rows at a time, in the time the
// chains wait. Thomas' elimination from the top alone, each row waiting on
// a division of the row before, took twice the time; the solutions differ
// in rounding only. False on a zero or non-finite pivot.
__attribute__((optimize("fp-contract=off"))) bool SolveWithRows(const FrameRowsIn& in, double* x) {
  NonidealFrame& F = gFrame;
  const int N = F.N;
  InteriorRowsKernel* rows = ForActiveKernel(InteriorRowsGeneric, InteriorRowsAvx2, InteriorRowsAvx512);
  // Rows 1, 2, N - 1 and N are assembled with the frame's moving ends.
  auto form = [&, rows](int from, int to) {
    for (int i : {1, 2, N - 1, N})
      if (i >= from && i <= to) x[i] = F.rhs[i];
    const int lo = std::max(from, 3), hi = std::min(to, N - 2);
    if (lo <= hi) rows(in, F.ALlo, F.ALdi, F.ALup, x, lo, hi);
  };
  if (N >= kBothEndsRows)
    return SolveTridiagonalFromBothEnds(F.ALlo, F.ALdi, F.ALup, x, F.gam, N, RowsFormedAhead(form, N));
  form(1, N);
  return SolveTridiagonal(F.ALlo, F.ALdi, F.ALup, x, x, F.gam, N);
}

// After a failure x = c_old.
void Solve(const FrameRowsIn& in, double* x) {
  NonidealFrame& F = gFrame;
  if (!SolveWithRows(in, x)) {
    LammSettings().singularMatrixError = 1;
    for (int i = 1; i <= F.N; ++i) x[i] = F.cOld[i];
  }
}

void NonidealMovingFrameTrialStep(double dt) {
  NonidealFrame& F = gFrame;
  LammRunState& rs = RS();
  F.dt = dt;
  if (!F.coef.Plain(F.cOld, F.s, F.D, F.N)) {
    LammSettings().nonidealityOutOfRange = 1;
    return;
  }
  RaiseDToTheCellPeclet();
  if (LammSettings().rampRotorSpeed && rs.accelerating) {
    rs.rpm = RotorSpeedDuringAcceleration(rs.t, dt);
    UpdateMovingFrameOmegaIntegrals(rs.rpm);
  }
  UpdateBoundaryElements(rs.t - Core().t0, dt);
  Solve(AssembleNonidealMovingFrameMatrices(dt), F.cTrial);
}

void NonidealMovingFrameCorrector() {
  NonidealFrame& F = gFrame;
  if (!F.coef.Averaged(F.cOld, F.cTrial, F.s, F.D, F.N)) {
    LammSettings().nonidealityOutOfRange = 1;
    for (int i = 1; i <= F.N; ++i) F.c[i] = F.cOld[i];
    return;
  }
  RaiseDToTheCellPeclet();
  Solve(AssembleNonidealMovingFrameMatrices(F.dt), F.c);
}

void NonidealMovingFrameAcceptStep() {
  NonidealFrame& F = gFrame;
  LammRunState& rs = RS();
  ++F.steps;
  rs.dt = F.dt;
  if (AdvanceRunClock(F.dt)) UpdateMovingFrameOmegaIntegrals(rs.rpm);
  const double frameEnd = Core().t0 + Core().period;
  if (std::fabs(rs.t - frameEnd) <= 1e-9 * std::max(1.0, frameEnd)) rs.t = frameEnd;
  if (LammSettings().massConservationCheck) rs.totalAmount = TotalAmountNonidealMovingFrame();
}

// The equilibrium stop over the frame's period ends, where every node
// stands where it stood at the last one (the frame has moved each by one
// geometric ratio and the next period restarts it there): the profile
// there now against the one kept, at least kQuietStepLength before, is a
// window. A frame's step is its period or less, and at a fast species' frame
// a fraction of a second, so that no single step ever counted: a monomer of
// 247 S piled at the bottom in its first 400 s ran 34 600 steps of 0.27 s to
// the last scan, 0.6 s an evaluation.
//
// A window whose relative change per second is below the tolerance is
// quiet. Eleven quiet windows in a row are equilibrium once their whole span,
// taken as one quiet step, passes IsQuietStep: at the span's mean rate the
// profile could not change by kSteadyChange before the last scan. The rate
// is the span's, not each window's, because the step cut to land on a scan
// time knocks the Crank-Nicolson profile some 1e-6 of the top off its
// equilibrium, which it relaxes back to by about half a window at a time: the
// windows after a cut changed by 5e-7, 3e-7, ... of the top (1.9e-8 per s,
// times the 11 000 s left 2e-4), so that between scans 400 s apart eleven
// windows never all passed the test. A trimer of 280 S at equilibrium by
// 600 s ran 48 000 steps to the last scan, 0.9 s an evaluation. Over the
// span such a relaxation shows only as the part of it still left, while a
// drift shows in full. The span's change is at most the sum of its windows'
// changes, so its rate is at most its fastest window's: the stop comes no
// later than with each window held to the test.
class SteadyWindow {
 public:
  bool Quiet() {
    const NonidealFrame& F = gFrame;
    const LammRunState& rs = RS();
    if (rs.t != Core().t0 + Core().period) return false;
    if (kept_ > 0 && rs.t - t_[newest_] < kQuietStepLength) return false;
    if (kept_ > 0) {
      const double rate = RelativeChange(ends_[newest_], F.c, F.N) / (rs.t - t_[newest_]);
      run_ = rate < LammSettings().equilibriumThreshold ? run_ + 1 : 0;
    }
    newest_ = (newest_ + 1) % kEnds;
    ends_[newest_].assign(F.c, F.c + F.N + 1);
    t_[newest_] = rs.t;
    kept_ = std::min(kept_ + 1, kEnds);
    if (run_ < kQuietStepsForEquilibrium) return false;
    // The ring's oldest end is the one eleven windows back.
    const int first = (newest_ + 1) % kEnds;
    const double span = rs.t - t_[first];
    const double rate = RelativeChange(ends_[first], F.c, F.N) / span;
    const double remaining = std::max(0.0, CurrentGlobalLammHooks().lastScanTime() - rs.t);
    return IsQuietStep(span, rate, LammSettings().equilibriumThreshold, remaining);
  }

 private:
  static constexpr int kEnds = kQuietStepsForEquilibrium + 1;
  // max |c - before| over max |before| (0 for an empty profile before).
  static double RelativeChange(const std::vector<double>& before, const double* c, int N) {
    double change = 0, top = 0;
    for (int i = 1; i <= N; ++i) {
      change = std::max(change, std::fabs(c[i] - before[i]));
      top = std::max(top, std::fabs(before[i]));
    }
    return top > 0 ? change / top : 0;
  }
  std::vector<double> ends_[kEnds];
  double t_[kEnds] = {};
  int newest_ = 0, kept_ = 0, run_ = 0;
};

}  // namespace

double TotalAmountNonidealMovingFrame() { return Core().TotalAmount(RS().t); }
int NonidealMovingFrameShifts() { return gFrame.shifts; }
int NonidealMovingFrameSteps() { return gFrame.steps; }
double NonidealMovingFrameSGrid() { return gFrame.sGrid; }

double NonidealMovingFrameStep() {
  NonidealFrame& F = gFrame;
  LammRunState& rs = RS();
  CMovingFrameCore& f = Core();
  double dt = F.steps == 0 ? 1.0 : F.dt0;
  if (std::fabs(rs.t - f.t0 - f.period) < 1e-10 * std::max(1.0, rs.t)) {
    f.ShiftFrame(rs.t);
    ++F.shifts;
  }
  if (rs.t + dt > f.t0 + f.period) dt = f.t0 + f.period - rs.t;
  for (int i = 1; i <= F.N; ++i) F.cOld[i] = F.c[i];
  if (LammSettings().rampRotorSpeed && rs.accelerating) {
    dt = std::min(dt, rs.maxStepAccelerating);
    if (rs.t + dt > rs.accelerationEnd) dt = rs.accelerationEnd - rs.t;
  }
  if (rs.pendingFlag && rs.t + dt > rs.pendingTime) {
    rs.pendingFlag = 0;
    dt = rs.pendingTime - rs.t;
  }
  if (dt <= 0) {
    rs.dt = 1.0;
    return 1.0;
  }
  const bool first = F.steps == 0;
  NonidealMovingFrameTrialStep(dt);
  if (Failed()) {
    for (int i = 1; i <= F.N; ++i) F.c[i] = F.cOld[i];
    return 1.0;
  }
  NonidealMovingFrameCorrector();
  if (Failed()) return 1.0;
  NonidealMovingFrameAcceptStep();
  return first ? dt : 1.0;
}

int SimulateNonidealMovingFrameLamm() {
  LammGrid& g = CurrentLammGrid();
  NonidealFrame& F = gFrame;
  F.steps = 0;
  if (!g.GridAllocated || !g.FrameRadius || !g.ConcDependentArrays[16] || g.AllocatedGridSize < 5)
    return 0;
  LammSolverSettings& st = LammSettings();
  LammRunState& rs = RS();
  ConcDependentSpecies sp = CurrentConcDependentSpecies();
  st.singularMatrixError = st.discretizationError = st.nonidealityOutOfRange = 0;
  sp.scheme = 2.0f;  // predictor and averaged corrector, whatever the static twin uses
  using Kind = ConcDependentSpecies::Kind;
  const bool twoStates = sp.kind == Kind::Dimer || sp.kind == Kind::Trimer;
  const double top = HighestConcentration(g.Concentration, g.AllocatedGridSize);
  if (twoStates) sp.floor = TwoStateFloor(top);
  if (sp.kind == Kind::Nonideal) sp.floor = NonidealFloor(top);
  F.coef.Setup(sp);
  // The user's max dc/c stays as it is; a slow frame takes tenths of it.
  double Ehi = st.workingMaxDcOverC;
  auto slowFrame = [&] {
    if (F.sGrid < 1 && Ehi >= 1) Ehi = 0.1;
  };
  // The two states: halfway between the s the rule takes at the floor and
  // at the start's highest concentration, the s of everything that carries
  // signal (the rule is monotone in c). Halfway between the monomer's and
  // the n-mer's the frame outran a boundary of 10.6 S by 65 S where the
  // n-mer's share of the loading was 0.3 % (s2 140 S): 8 000 steps where
  // 1 170 keep it within 2e-4 of the loading of the reference.
  double sLow = sp.s1, sHigh = sp.s2;
  if (twoStates) {
    double D;
    F.coef.Value(sp.floor, sLow, D);
    F.coef.Value(top, sHigh, D);
  }
  F.sGrid = st.automaticSGrid ? (sLow + sHigh) / 2 : st.gridS;
  // Where the dilute state is the faster one (s(floor) > s(top): a monomer
  // of 280 S beside a dimer of 6.6) the trailing nodes catch the plateau up
  // and the boundary self-sharpens into one moving at the plateau's s. A
  // frame halfway ran 125 S past it (log K 5), and the plateau, whose dimer
  // diffuses by 1e-7, crossed the nodes at a cell Peclet number of 13: 3e-3
  // of the loading off a finite-volume reference, 7e-5 with the frame at the
  // plateau's s (and the step below). Where the n-mer is the faster the
  // boundary spreads between both s, and the frame stays halfway.
  if (twoStates && st.automaticSGrid) F.sGrid = std::min(F.sGrid, sHigh);
  slowFrame();
  const double c1 = g.Concentration[1];
  if (sp.kind == ConcDependentSpecies::Kind::Nonideal && st.automaticSGrid) {
    if (F.coef.cosolute) {
      F.sGrid = CsClSedimentationCoefficient25C(c1);
    } else if (sp.hardSphere) {
      F.sGrid = ConcentrationFactorS(1.0f, static_cast<float>(F.coef.ks), static_cast<float>(F.coef.kd),
                                     static_cast<float>(sp.s1), static_cast<float>(sp.D1), sp.vbar,
                                     static_cast<float>(kWaterDensity20C), 20.0f, 1.0f) *
                sp.s1;
    } else {
      // The plateau's s by the coefficients' own law (below the floor at it).
      const double d = F.coef.ks * std::max(c1, sp.floor) + 1;
      if (!(d > 0)) {
        st.nonidealityOutOfRange = 1;
        return 0;
      }
      F.sGrid = sp.s1 / d;
    }
    slowFrame();
  }
  rs.s = sp.s1;
  rs.D = sp.D1;
  Bind();
  CMovingFrameCore& f = Core();
  // The frame shift reads the species' own s and D.
  f.s = sp.s1;
  f.D = sp.D1;
  if (F.sGrid < 0 || !std::isfinite(F.sGrid)) {
    // A floating frame would run its period backwards: the static twin
    // solves the same equation on fixed nodes.
    f.xi = nullptr;
    const std::uint8_t movingHat = st.movingHatAlgorithm;
    st.movingHatAlgorithm = 0;
    const int code = SimulateConcDependentLamm();
    st.movingHatAlgorithm = movingHat;
    return code;
  }
  SetupNonidealMovingFrame();
  F.halfCell.clear();
  if (twoStates) {
    const double* xi = f.xi;
    F.halfCell.assign(F.N + 1, 0.0);
    for (int i = 1; i <= F.N; ++i)
      F.halfCell[i] = xi[i] * (xi[std::min(i + 1, F.N)] - xi[std::max(i - 1, 1)]) / (i > 1 && i < F.N ? 4 : 2);
  }
  F.dt0 = F.sGrid == 0 ? Ehi : Ehi * f.period;
  if (F.dt0 >= f.period) F.dt0 = f.period;
  // A period is the time the frame takes to move one element. A node whose
  // s lies further from the frame's than the frame's own from 0 crosses an
  // element sooner: the step is cut in the ratio, so that no node moves more
  // than Ehi elements against the frame in a step. Crank-Nicolson's ringing
  // at tens of elements a step through the two-state rule's switch grew the
  // Runs of a monomer of 280 S beside its dimer to 10^5 loadings.
  if (twoStates && F.sGrid > 0) {
    const double fastest = std::max(std::fabs(sLow - F.sGrid), std::fabs(sHigh - F.sGrid));
    if (fastest > F.sGrid) F.dt0 *= F.sGrid / fastest;
  }
  for (int i = 1; i <= F.N; ++i) F.cOld[i] = F.c[i];
  F.dt = rs.dt = Ehi;
  // Once the fit range is empty nothing the scans show changes any more
  // (the ideal frame's depletion stop): the frame takes a step per element
  // its boundary travels, and a species that leaves the fit range early
  // took as many steps over the rest of the run (at 1000 S over 3.5 hours,
  // 10 s an evaluation, where a fit over featureless scans walked s).
  SetupDepletionStopTest();
  if (CellIsEmpty(F.c, F.N)) {
    StopAndDeliverRemainingScans();
    return 0;
  }
  SteadyWindow steady;
  while (rs.running && !Failed()) {
    const double q = NonidealMovingFrameStep();
    CurrentGlobalLammHooks().stepDone(q);
    if (Failed()) break;
    if (rs.running && IsDepletionStopReached()) {
      StopAndDeliverRemainingScans();
      break;
    }
    if (rs.running && steady.Quiet()) StopAndDeliverRemainingScans();
  }
  return 0;
}
