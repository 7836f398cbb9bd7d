#include "models/reacting/hetero_association_step.h"

#include <algorithm>
#include <cmath>

#include "fit/lamm_grid.h"
#include "lamm/element_integrals.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "models/reacting/hetero_association_flux_table.h"
#include "models/reacting/hetero_association_state.h"
#include "platform/error_box.h"

namespace {

// Newton's method ends when no total moves by more than this share of the
// loading totals a0 + b0; convergence is quadratic, so what is left after
// that update is far below it, and even a bias of the full share in every
// one of 10^4 steps stays at 1e-4 of the loading, below any noise of data.
constexpr double kNewtonTolerance = 1e-8;
// From the last step's change the iterations settle in two or three, and in
// every run of the tests within eight (Newton's and chord passes together);
// a step still moving after twelve is taken again shorter by the step
// control. (Iterates that went round the split's kink at a zero total did
// not settle; see HeteroAssociationStep.)
constexpr int kMaxNewtonIterations = 12;
// The largest change, as a share of the loading totals, that a chord pass
// follows (see HeteroAssociationStep).
constexpr double kChordShare = 1e-4;

// The radii the element integrals read (the frame copy when there is one).
const double* IntegralRadii(const LammGrid& g) { return g.FrameRadius ? g.FrameRadius : g.Radius; }

Tridiagonal Mass(LammGrid& g) { return {g.MassSub, g.MassDiag, g.MassSuper}; }

// One band of the halved matrices (the diagonal, below or above).
struct Band {
  const double *m, *sa, *sb, *sab;
};

// Row i's term of one band in the residuals (not negated): node j's change of
// the totals (uA, uB) under M, its step sums of free A and B (vA, vB) under
// S_A and S_B, and of the complex (vC) under S_AB.
struct NodeTerms {
  double *uA, *uB, *vA, *vB, *vC;
};
inline void BandResidual(const Band& b, const NodeTerms& t, int i, int j, double& rA, double& rB) {
  rA += b.m[i] * t.uA[j] + b.sa[i] * t.vA[j] + b.sab[i] * t.vC[j];
  rB += b.m[i] * t.uB[j] + b.sb[i] * t.vB[j] + b.sab[i] * t.vC[j];
}

// Row i's Jacobian block of one band, (A,A), (A,B), (B,A), (B,B): the totals'
// derivatives of the residual, the complex's share through dc/dT_A and
// dc/dT_B of node j.
inline void BandJacobian(const Band& b, const double* dcdA, const double* dcdB, double half, int i, int j,
                         double* to) {
  const double qa = half * (b.sab[i] - b.sa[i]), qb = half * (b.sab[i] - b.sb[i]);
  to[0] = b.m[i] + half * b.sa[i] + qa * dcdA[j];
  to[1] = qa * dcdB[j];
  to[2] = qb * dcdA[j];
  to[3] = b.m[i] + half * b.sb[i] + qb * dcdB[j];
}

// Forward elimination of row i of a block-tridiagonal system: the pivot
// D'_i = D_i - L_i G_{i-1} inverted (kept in `inverse` where given),
// G_i = D'_i^-1 U_i (not for the last row), y_i = D'_i^-1 (r_i - L_i y_{i-1})
// into yA, yB. l, d, u: the row's blocks; l is not read on the first row, u
// not on the last. False on a pivot that is singular or not finite.
struct Elimination {
  double *G0, *G1, *G2, *G3, *yA, *yB;
  double* const* inverse;
};
inline bool EliminateRow(const Elimination& e, int i, int N, const double* l, const double* d, const double* u,
                         double sA, double sB) {
  double d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
  if (i > 1) {
    const double l0 = l[0], l1 = l[1], l2 = l[2], l3 = l[3];
    d0 -= l0 * e.G0[i - 1] + l1 * e.G2[i - 1];
    d1 -= l0 * e.G1[i - 1] + l1 * e.G3[i - 1];
    d2 -= l2 * e.G0[i - 1] + l3 * e.G2[i - 1];
    d3 -= l2 * e.G1[i - 1] + l3 * e.G3[i - 1];
    sA -= l0 * e.yA[i - 1] + l1 * e.yB[i - 1];
    sB -= l2 * e.yA[i - 1] + l3 * e.yB[i - 1];
  }
  const double det = d0 * d3 - d1 * d2;
  if (det == 0 || !std::isfinite(det)) return false;
  const double inv = 1.0 / det;
  const double i0 = d3 * inv, i1 = -d1 * inv, i2 = -d2 * inv, i3 = d0 * inv;
  if (e.inverse) e.inverse[0][i] = i0, e.inverse[1][i] = i1, e.inverse[2][i] = i2, e.inverse[3][i] = i3;
  e.yA[i] = i0 * sA + i1 * sB;
  e.yB[i] = i2 * sA + i3 * sB;
  if (i < N) {
    const double u0 = u[0], u1 = u[1], u2 = u[2], u3 = u[3];
    e.G0[i] = i0 * u0 + i1 * u2;
    e.G1[i] = i0 * u1 + i1 * u3;
    e.G2[i] = i2 * u0 + i3 * u2;
    e.G3[i] = i2 * u1 + i3 * u3;
  }
  return true;
}

// The D (cm^2/s) a species of sedimentation coefficient s (S, here with the
// 1e-13 in w2 s) takes on the element [a, b] (cm) at w2 (rad^2/s^2): its own,
// raised where the element's cell Peclet number s w^2 r h / D exceeds 2.
// The Galerkin element of the weight r couples a node to its neighbour
// across the element by D (a + b)/(2h) against the drift's
// w^2 s (a^2 + 2ab + 3b^2)/12 (for s < 0 the mirror, 3a^2 + 2ab + b^2), both
// at most w^2 |s| b (a + b)/4; diffusion keeps the entry's sign, and with it
// a steady profile that rises by the factor (1 + Pe/2)/(1 - Pe/2) per node,
// while |s| w^2 b h / D <= 2. Past that the entry turns and the factor is
// negative: the profile alternates in sign at a pile, and a total below
// zero binds nothing (its free part carries it). A complex of 20 S at the
// bottom of a 400-node grid (Pe 2.2, 3.3 on the last element) grew a pile
// of 1e8 loadings, where all of the cell holds 700. So D is raised
// to |s| w^2 b h / 2, first-order upwinding's added diffusion, which smears
// a pile beyond the grid's reach over its last cells. Where the cells
// resolve the transport (every Run at the truth of the tests' rows) D is
// untouched, and so are the matrices.
double CellPecletD(double D, double s, double w2, double a, double b) {
  return std::max(D, 0.5 * std::fabs(s) * w2 * b * (b - a));
}

// A total that the update carries across zero stops at zero. The split
// has a kink there: a negative total binds nothing, so the complex's
// derivative by that total jumps from 0 to K f/(1 + K f) (f the other
// component's free part; near 1 when bound tightly) and the free part
// that the total's own coefficients move from all of it to almost none.
// Newton's linear model from one side overshoots to the other, and the
// model there sends it back: where the deficient component runs out,
// its total went round zero by about the tolerance for all twelve
// iterations (in annealing fits that drew log K 1 to 30, 5-25 % of all
// steps, every step that failed). In one dimension, with the residual
// rising in the total on both sides, a Newton pass from the kink lands
// on the side of the solution and the next one, on that side's linear
// piece, at the solution. So the pass after an update that stopped a
// total at zero or moved one off it is a Newton pass: the kept factors
// are of the Jacobian on the kink's other side. An update that moves no
// total across zero or off it is applied as before.
// `cut`: the update stopped a total at zero; returned: it stopped one or
// moved one off zero (the next pass is then a Newton pass).
bool ApplyUpdateStoppingAtZero(double* totalA, double* totalB, const double* rA, const double* rB, int N, bool& cut) {
  cut = false;
  bool kink = false;
  auto toward = [&](double& total, double by) {
    const double next = total + by;
    if ((total > 0 && next < 0) || (total < 0 && next > 0)) {
      total = 0;
      cut = kink = true;
    } else {
      kink = kink || (total == 0 && next != 0);
      total = next;
    }
  };
  for (int i = 1; i <= N; ++i) toward(totalA[i], rA[i]), toward(totalB[i], rB[i]);
  return kink;
}

double MeanFluxDifference(const HeteroAssociationArrays& h, int N) {
  double sum = 0;
  for (int i = 1; i <= N; ++i) sum += std::fabs(h.fluxA[i] - h.fluxB[i]);
  return sum / N;
}

}  // namespace

void AssembleHeteroAssociationMatrices() {
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return;
  const HeteroAssociationState& st = CurrentHeteroAssociationState();
  const int N = g.AllocatedGridSize;
  const double* xi = IntegralRadii(g);
  const double w2 = st.omega2;
  const Tridiagonal M = Mass(g);
  const Tridiagonal S[3] = {
      {h.SASub, h.SADiag, h.SASup}, {h.SBSub, h.SBDiag, h.SBSup}, {h.SABSub, h.SABDiag, h.SABSup}};
  const double D[3] = {st.runDA, st.runDB, st.runDAB};
  const double s[3] = {st.sA, st.sB, st.sAB};
  // Species x's D on element e = [r_e, r_e+1] (see CellPecletD).
  auto elementD = [&](int x, int e) { return CellPecletD(D[x], s[x], w2, xi[e], xi[e + 1]); };
  for (int i = 1; i <= N; ++i) {
    for (int j = std::max(1, i - 1); j <= std::min(N, i + 1); ++j) {
      const double m = CalcElementIntegral2I(xi, N, i, j);
      const double diffusion = CalcElementIntegral2J(xi, N, i, j), drift = CalcElementIntegral2K(xi, N, i, j);
      const double frame = st.sFrame != 0 ? w2 * st.sFrame * CalcElementIntegral2L(xi, N, i, j) : 0.0;
      double* to[4] = {j == i - 1 ? M.sub : j == i ? M.diag : M.sup};
      for (int x = 0; x < 3; ++x) to[x + 1] = j == i - 1 ? S[x].sub : j == i ? S[x].diag : S[x].sup;
      to[0][i] = m;
      for (int x = 0; x < 3; ++x) {
        // The elements' D where one was raised: an off-diagonal entry is its
        // one element's, the diagonal the sum of its two elements' parts
        // (each the negated off-diagonal integral of that element), so that
        // the columns still sum to zero.
        const double below = i > 1 ? elementD(x, i - 1) : D[x], above = i < N ? elementD(x, i) : D[x];
        double diffusionTerm = D[x] * diffusion;
        if (j != i && (j < i ? below : above) != D[x]) {
          diffusionTerm = (j < i ? below : above) * diffusion;
        } else if (j == i && (below != D[x] || above != D[x])) {
          diffusionTerm = 0;
          if (i > 1) diffusionTerm -= below * CalcElementIntegral2J(xi, N, i - 1, i);
          if (i < N) diffusionTerm -= above * CalcElementIntegral2J(xi, N, i, i + 1);
        }
        to[x + 1][i] = diffusionTerm - w2 * s[x] * drift + frame;
      }
    }
  }
}

void HalveHeteroAssociationMatrices() {
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return;
  const int N = g.AllocatedGridSize;
  double* arrays[12] = {g.MassSub, g.MassDiag, g.MassSuper, h.SASub,  h.SADiag,  h.SASup,
                        h.SBSub,   h.SBDiag,  h.SBSup,     h.SABSub, h.SABDiag, h.SABSup};
  for (double* a : arrays)
    for (int i = 1; i <= N; ++i) a[i] *= 0.5;
}

void ComputeHeteroAssociationFlux(double* out, const double* x, const double* y, double h, Tridiagonal S) {
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays a;
  if (!BindHeteroAssociationArrays(a)) return;
  const int N = g.AllocatedGridSize;
  if (h == 0) {
    for (int i = 1; i <= N; ++i) out[i] = 0;
    return;
  }
  for (int i = 1; i <= N; ++i) {
    a.avg[i] = (x[i] + y[i]) * 0.5;
    a.rate[i] = (x[i] - y[i]) / h;
  }
  const Tridiagonal M = Mass(g);
  for (int i = 1; i <= N; ++i) {
    double v = S.diag[i] * a.avg[i] + M.diag[i] * a.rate[i];
    if (i > 1) v += S.sub[i] * a.avg[i - 1] + M.sub[i] * a.rate[i - 1];
    if (i < N) v += S.sup[i] * a.avg[i + 1] + M.sup[i] * a.rate[i + 1];
    out[i] = v;
  }
}

namespace {

// q = 1/K, which a caller splitting many nodes forms once.
inline ComplexSplit Split(double tA, double tB, double K, double q) {
  if (!(K > 0) || !std::isfinite(K) || !std::isfinite(tA) || !std::isfinite(tB)) return {0, tA, tB, 0, 0};
  const double pA = std::max(tA, 0.0), pB = std::max(tB, 0.0);
  // The free part of the component in deficit (total p) from the form of the
  // quadratic that has no cancellation: with d = |pA - pB|,
  // free = 2 q p / ((q + d) + R), R = sqrt((q + d)^2 + 4 q p); the complex is
  // p less that, each free part its total less the complex.
  // Differentiating c^2 - (pA + pB + q) c + pA pB = 0:
  // dc/dpA = fb / (fa + fb + q), dc/dpB = fa / (fa + fb + q), where
  // fa + fb + q = pA + pB + q - 2c is the root of the discriminant, R itself.
  // One division serves both quotients.
  const double d = std::fabs(pA - pB), p = std::min(pA, pB);
  const double R = std::sqrt((q + d) * (q + d) + 4 * q * p);
  const double w = 1.0 / (R * ((q + d) + R));
  const double c = p - 2 * q * p * R * w;
  const double fa = pA - c, fb = pB - c;
  const double inv = ((q + d) + R) * w;
  return {c, tA - c, tB - c, tA >= 0 ? fb * inv : 0.0, tB >= 0 ? fa * inv : 0.0};
}

}  // namespace

ComplexSplit SplitHeteroAssociationTotals(double tA, double tB, double K) { return Split(tA, tB, K, 1.0 / K); }

bool SolveHeteroAssociationBlocks(const BlockTridiagonal& J, double* rA, double* rB, int N) {
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return false;
  // Forward: D'_i = D_i - L_i G_{i-1}, G_i = D'_i^-1 U_i, y_i = D'_i^-1
  // (r_i - L_i y_{i-1}); back: x_i = y_i - G_i x_{i+1}. The y go into
  // scratch first, so that a failure leaves r as it was.
  const Elimination e{h.elim[0], h.elim[1], h.elim[2], h.elim[3], h.avg, h.rate, nullptr};
  double *G0 = e.G0, *G1 = e.G1, *G2 = e.G2, *G3 = e.G3, *yA = e.yA, *yB = e.yB;
  for (int i = 1; i <= N; ++i) {
    const double l[4] = {J.sub[0][i], J.sub[1][i], J.sub[2][i], J.sub[3][i]};
    const double d[4] = {J.diag[0][i], J.diag[1][i], J.diag[2][i], J.diag[3][i]};
    const double u[4] = {J.sup[0][i], J.sup[1][i], J.sup[2][i], J.sup[3][i]};
    if (!EliminateRow(e, i, N, l, d, u, rA[i], rB[i])) {
      ErrorBox(i == 1 ? "Error 1 in tridag" : "Error 2 in tridag");
      LammSettings().singularMatrixError = 1;
      return false;
    }
  }
  for (int i = N - 1; i >= 1; --i) {
    yA[i] -= G0[i] * yA[i + 1] + G1[i] * yB[i + 1];
    yB[i] -= G2[i] * yA[i + 1] + G3[i] * yB[i + 1];
  }
  for (int i = 1; i <= N; ++i) rA[i] = yA[i], rB[i] = yB[i];
  return true;
}

namespace {
// The nodes whose miss the step control reads (0: every node).
int gMissFirst = 0, gMissLast = 0;
}  // namespace

void SetHeteroAssociationMissNodes(int first, int last) { gMissFirst = first, gMissLast = last; }

double HeteroAssociationStep() {
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return 0;
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  LammRunState& rs = CurrentLammRunState();
  LammSolverSettings& settings = LammSettings();
  const int N = g.AllocatedGridSize;
  const double dt = rs.dt, dtPrev = st.dtPrev, half = 0.5 * dt;
  const Tridiagonal M = Mass(g);
  const Tridiagonal SA{h.SASub, h.SADiag, h.SASup}, SB{h.SBSub, h.SBDiag, h.SBSup};
  const Tridiagonal SAB{h.SABSub, h.SABDiag, h.SABSup};
  auto restoreStart = [&] {
    for (int i = 1; i <= N; ++i) {
      h.cA[i] = h.cAOld[i];
      h.cB[i] = h.cBOld[i];
      h.cAB[i] = h.cABOld[i];
    }
  };

  // The sub-diagonal blocks of the last Jacobian, the residuals, the
  // per-node terms and the inverted pivot blocks.
  std::vector<double>& store = st.newtonStore;
  const std::size_t n1 = static_cast<std::size_t>(N) + 1;
  if (store.size() < 15 * n1) store.assign(15 * n1, 0.0);
  double* sub[4];
  for (int e = 0; e < 4; ++e) sub[e] = store.data() + e * n1;
  double* rA = store.data() + 4 * n1;
  double* rB = store.data() + 5 * n1;
  const NodeTerms t{store.data() + 6 * n1, store.data() + 7 * n1, store.data() + 8 * n1, store.data() + 9 * n1,
                    store.data() + 10 * n1};
  double* inverse[4];
  for (int e = 0; e < 4; ++e) inverse[e] = store.data() + (11 + e) * n1;
  const Elimination elimination{h.elim[0], h.elim[1], h.elim[2], h.elim[3], rA, rB, inverse};
  const double *G0 = h.elim[0], *G1 = h.elim[1], *G2 = h.elim[2], *G3 = h.elim[3];
  const Band diag{M.diag, SA.diag, SB.diag, SAB.diag}, below{M.sub, SA.sub, SB.sub, SAB.sub};
  const Band above{M.sup, SA.sup, SB.sup, SAB.sup};

  // Start from the totals of the step start moved on by the last step's
  // change, scaled to this step's length.
  const double ahead = dtPrev > 0 ? dt / dtPrev : 0.0;
  for (int i = 1; i <= N; ++i) {
    h.totalA[i] = h.cAOld[i] + h.cABOld[i] + ahead * h.lastStepA[i];
    h.totalB[i] = h.cBOld[i] + h.cABOld[i] + ahead * h.lastStepB[i];
  }
  const double tolerance = kNewtonTolerance * (st.a0 + st.b0);
  const double K = st.K, q = 1.0 / K;
  // The split of node j's totals and its terms of the residuals: the change
  // of the totals, the sums over the step of the free parts and of the complex.
  auto splitNode = [&](int j) __attribute__((always_inline)) {
    const ComplexSplit s = Split(h.totalA[j], h.totalB[j], K, q);
    h.cA[j] = s.a, h.cB[j] = s.b, h.cAB[j] = s.c;
    h.dcdA[j] = s.dcdA, h.dcdB[j] = s.dcdB;
    const double c0 = h.cABOld[j];
    t.uA[j] = h.totalA[j] - h.cAOld[j] - c0;
    t.uB[j] = h.totalB[j] - h.cBOld[j] - c0;
    t.vA[j] = half * (s.a + h.cAOld[j]);
    t.vB[j] = half * (s.b + h.cBOld[j]);
    t.vC[j] = half * (s.c + c0);
  };
  auto split = [&] {
    for (int i = 1; i <= N; ++i) splitNode(i);
  };
  auto fluxes = [&](const double* a, const double* b) {
    ComputeHeteroAssociationFlux(h.fluxA, a, h.cAOld, dt, SA);
    ComputeHeteroAssociationFlux(h.fluxB, b, h.cBOld, dt, SB);
    st.meanFluxDiff = MeanFluxDifference(h, N);
  };
  bool settled = false;
  // Newton's method with the Jacobian kept while it serves: a pass on the
  // factors of an earlier one (a chord pass) costs no elimination and leaves
  // a share of the change about as small as the Jacobian's drift since it
  // was made, which is the change over the range the split's derivatives
  // vary on, the loading totals. So a chord pass follows only a change below
  // kChordShare of them (it then leaves at most that share: a step's usual
  // miss of 1e-5 of the loading meets the tolerance in one chord pass), and
  // one that leaves more than a tenth of the change, converging only
  // linearly where a Newton pass squares what is left, is followed by a
  // Newton pass.
  bool fresh = true;
  bool cut = false;  // the last update stopped a total at zero
  double lastChange = 0;
  double miss = 0;
  const int missFirst = gMissFirst > 0 ? std::max(gMissFirst, 1) : 1;
  const int missLast = gMissLast > 0 ? std::min(gMissLast, N) : N;
  st.passes = 0;
  while (st.passes < kMaxNewtonIterations) {
    ++st.passes;
    if (st.passes == 1 && rs.progressWindow) {
      split();
      for (int i = 1; i <= N; ++i) h.cATmp[i] = h.cA[i], h.cBTmp[i] = h.cB[i];
      fluxes(h.cATmp, h.cBTmp);
      ShowHeteroAssociationFluxTableTemp();
    }
    // One sweep down the rows: node i + 1 split, row i's residual (negated)
    // and, in a Newton pass, its Jacobian blocks eliminated at once (in a
    // chord pass the forward solve on the kept factors); the sweep back up
    // then gives the update. Row i reads the terms of nodes i - 1 to i + 1.
    splitNode(1);
    for (int i = 1; i <= N; ++i) {
      if (i < N) splitNode(i + 1);
      double a = 0, b = 0;
      BandResidual(diag, t, i, i, a, b);
      if (i > 1) BandResidual(below, t, i, i - 1, a, b);
      if (i < N) BandResidual(above, t, i, i + 1, a, b);
      a = -a, b = -b;
      if (fresh) {
        double l[4] = {}, d[4], u[4] = {};
        BandJacobian(diag, h.dcdA, h.dcdB, half, i, i, d);
        if (i > 1) {
          BandJacobian(below, h.dcdA, h.dcdB, half, i, i - 1, l);
          for (int e = 0; e < 4; ++e) sub[e][i] = l[e];
        }
        if (i < N) BandJacobian(above, h.dcdA, h.dcdB, half, i, i + 1, u);
        if (!EliminateRow(elimination, i, N, l, d, u, a, b)) {
          ErrorBox(i == 1 ? "Error 1 in tridag" : "Error 2 in tridag");
          settings.singularMatrixError = 1;
          restoreStart();
          return 0;
        }
      } else {
        if (i > 1) {
          a -= sub[0][i] * rA[i - 1] + sub[1][i] * rB[i - 1];
          b -= sub[2][i] * rA[i - 1] + sub[3][i] * rB[i - 1];
        }
        rA[i] = inverse[0][i] * a + inverse[1][i] * b;
        rB[i] = inverse[2][i] * a + inverse[3][i] * b;
      }
    }
    // The update's size is how far the iterate split last is from the
    // solution: one within the tolerance stands as it is, its split already
    // made. Every iterate keeps the amounts of A and B (the predictor's change
    // holds none; an update solves with a Jacobian whose columns sum, as M's,
    // to the node weights), so the one that stands keeps them too.
    double change = 0;
    bool finite = true;
    for (int i = N; i >= 1; --i) {
      if (i < N) {
        rA[i] -= G0[i] * rA[i + 1] + G1[i] * rB[i + 1];
        rB[i] -= G2[i] * rA[i + 1] + G3[i] * rB[i + 1];
      }
      change = std::max({change, std::fabs(rA[i]), std::fabs(rB[i])});
      finite = finite && std::isfinite(rA[i]) && std::isfinite(rB[i]);
    }
    if (!finite) break;
    if (st.passes == 1)
      for (int i = missFirst; i <= missLast; ++i) miss = std::max({miss, std::fabs(rA[i]), std::fabs(rB[i])});
    if (change <= tolerance) {
      // An iterate a total was stopped at lacks the amount the stop cut.
      // The update from it gives that back (the residuals sum to the change
      // of the amounts, the columns of every Jacobian to the node weights),
      // and the iterate is split again.
      if (cut) {
        for (int i = 1; i <= N; ++i) h.totalA[i] += rA[i], h.totalB[i] += rB[i];
        split();
      }
      settled = true;
      break;
    }
    const bool kink = ApplyUpdateStoppingAtZero(h.totalA, h.totalB, rA, rB, N, cut);
    fresh = kink || change > kChordShare * (st.a0 + st.b0) || (!fresh && change > 0.1 * lastChange);
    lastChange = change;
  }
  if (!settled) {
    settings.discretizationError = 1;
    restoreStart();
    return 0;
  }
  for (int i = 1; i <= N; ++i) {
    h.lastStepA[i] = h.totalA[i] - h.cAOld[i] - h.cABOld[i];
    h.lastStepB[i] = h.totalB[i] - h.cBOld[i] - h.cABOld[i];
  }
  // The fluxes are for the tables alone: nothing of the next step reads them.
  if (rs.progressWindow) {
    fluxes(h.cA, h.cB);
    ShowHeteroAssociationFluxTable();
  }
  return miss;
}
