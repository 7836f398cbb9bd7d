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
// a step still moving after twelve goes round a kink of the split, and the
// step control takes it again shorter.
constexpr int kMaxNewtonIterations = 12;
// The largest change, as a share of the loading totals, that a chord pass
// follows (see HeteroAssociationStep).
constexpr double kChordShare = 1e-4;

// The radii the element integrals read (the frame copy when there is one).
const double* IntegralRadii(const LammGrid& g) { return g.FrameRadius ? g.FrameRadius : g.Radius; }

Tridiagonal Mass(LammGrid& g) { return {g.MassSub, g.MassDiag, g.MassSuper}; }

// One band of the halved matrices (o = 0 the diagonal, -1 below, +1 above).
struct Band {
  const double *m, *sa, *sb, *sab;
};

// Adds row i's terms of one band to the residuals: node j = i + o's change
// of the totals (t[0], t[1]) under M, its step sums of free A and B (t[2],
// t[3]) under S_A and S_B, and of the complex (t[4]) under S_AB.
void AddBandResidual(const Band& b, const double* const* t, int o, int lo, int hi, double* __restrict rA,
                     double* __restrict rB) {
  const double *__restrict m = b.m, *__restrict sa = b.sa, *__restrict sb = b.sb, *__restrict sab = b.sab;
  const double *__restrict uA = t[0] + o, *__restrict uB = t[1] + o, *__restrict vA = t[2] + o;
  const double *__restrict vB = t[3] + o, *__restrict vC = t[4] + o;
  for (int i = lo; i <= hi; ++i) {
    rA[i] += m[i] * uA[i] + sa[i] * vA[i] + sab[i] * vC[i];
    rB[i] += m[i] * uB[i] + sb[i] * vB[i] + sab[i] * vC[i];
  }
}

// The Jacobian's blocks of one band: the totals' derivatives of the residual,
// the complex's share through dc/dT_A and dc/dT_B of node j = i + o.
void AddBandJacobian(const Band& b, const double* dcdA, const double* dcdB, double half, int o, int lo, int hi,
                     double* const* to) {
  const double *__restrict m = b.m, *__restrict sa = b.sa, *__restrict sb = b.sb, *__restrict sab = b.sab;
  const double *__restrict dA = dcdA + o, *__restrict dB = dcdB + o;
  double *__restrict t0 = to[0], *__restrict t1 = to[1], *__restrict t2 = to[2], *__restrict t3 = to[3];
  for (int i = lo; i <= hi; ++i) {
    const double qa = half * (sab[i] - sa[i]), qb = half * (sab[i] - sb[i]);
    t0[i] = m[i] + half * sa[i] + qa * dA[i];
    t1[i] = qa * dB[i];
    t2[i] = qb * dA[i];
    t3[i] = m[i] + half * sb[i] + qb * dB[i];
  }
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
  for (int i = 1; i <= N; ++i) {
    for (int j = std::max(1, i - 1); j <= std::min(N, i + 1); ++j) {
      const double m = CalcElementIntegral2I(xi, N, i, j);
      const double diffusion = CalcElementIntegral2J(xi, N, i, j), drift = CalcElementIntegral2K(xi, N, i, j);
      const double frame = st.sFrame != 0 ? w2 * st.sFrame * CalcElementIntegral2L(xi, N, i, j) : 0.0;
      double* to[4] = {j == i - 1 ? M.sub : j == i ? M.diag : M.sup};
      for (int x = 0; x < 3; ++x) to[x + 1] = j == i - 1 ? S[x].sub : j == i ? S[x].diag : S[x].sup;
      to[0][i] = m;
      for (int x = 0; x < 3; ++x) to[x + 1][i] = D[x] * diffusion - w2 * s[x] * drift + frame;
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

inline ComplexSplit Split(double tA, double tB, double K) {
  if (!(K > 0) || !std::isfinite(K) || !std::isfinite(tA) || !std::isfinite(tB)) return {0, tA, tB, 0, 0};
  const double pA = std::max(tA, 0.0), pB = std::max(tB, 0.0);
  // The free part of the component in deficit (total p) from the form of the
  // quadratic that has no cancellation: with d = |pA - pB| and q = 1/K,
  // free = 2 q p / ((q + d) + sqrt((q + d)^2 + 4 q p)); the complex is p less
  // that, each free part its total less the complex.
  const double q = 1.0 / K, d = std::fabs(pA - pB), p = std::min(pA, pB);
  const double c = p - 2 * q * p / ((q + d) + std::sqrt((q + d) * (q + d) + 4 * q * p));
  const double fa = pA - c, fb = pB - c;
  // Differentiating c^2 - (pA + pB + q) c + pA pB = 0:
  // dc/dpA = fb / (fa + fb + q), dc/dpB = fa / (fa + fb + q).
  const double inv = 1.0 / (fa + fb + q);
  return {c, tA - c, tB - c, tA >= 0 ? fb * inv : 0.0, tB >= 0 ? fa * inv : 0.0};
}

}  // namespace

ComplexSplit SplitHeteroAssociationTotals(double tA, double tB, double K) { return Split(tA, tB, K); }

bool SolveHeteroAssociationBlocks(const BlockTridiagonal& J, double* rA, double* rB, int N, double* const* inverse) {
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return false;
  auto fail = [](const char* text) {
    ErrorBox(text);
    LammSettings().singularMatrixError = 1;
    return false;
  };
  // Forward: D'_i = D_i - L_i G_{i-1}, G_i = D'_i^-1 U_i, y_i = D'_i^-1
  // (r_i - L_i y_{i-1}); back: x_i = y_i - G_i x_{i+1}. The y go into
  // scratch first, so that a failure leaves r as it was.
  double *G0 = h.elim[0], *G1 = h.elim[1], *G2 = h.elim[2], *G3 = h.elim[3];
  double* yA = h.avg;
  double* yB = h.rate;
  for (int i = 1; i <= N; ++i) {
    double d0 = J.diag[0][i], d1 = J.diag[1][i], d2 = J.diag[2][i], d3 = J.diag[3][i];
    double sA = rA[i], sB = rB[i];
    if (i > 1) {
      const double l0 = J.sub[0][i], l1 = J.sub[1][i], l2 = J.sub[2][i], l3 = J.sub[3][i];
      d0 -= l0 * G0[i - 1] + l1 * G2[i - 1];
      d1 -= l0 * G1[i - 1] + l1 * G3[i - 1];
      d2 -= l2 * G0[i - 1] + l3 * G2[i - 1];
      d3 -= l2 * G1[i - 1] + l3 * G3[i - 1];
      sA -= l0 * yA[i - 1] + l1 * yB[i - 1];
      sB -= l2 * yA[i - 1] + l3 * yB[i - 1];
    }
    const double det = d0 * d3 - d1 * d2;
    if (det == 0 || !std::isfinite(det)) return fail(i == 1 ? "Error 1 in tridag" : "Error 2 in tridag");
    const double inv = 1.0 / det;
    const double i0 = d3 * inv, i1 = -d1 * inv, i2 = -d2 * inv, i3 = d0 * inv;
    if (inverse) inverse[0][i] = i0, inverse[1][i] = i1, inverse[2][i] = i2, inverse[3][i] = i3;
    yA[i] = i0 * sA + i1 * sB;
    yB[i] = i2 * sA + i3 * sB;
    if (i < N) {
      const double u0 = J.sup[0][i], u1 = J.sup[1][i], u2 = J.sup[2][i], u3 = J.sup[3][i];
      G0[i] = i0 * u0 + i1 * u2;
      G1[i] = i0 * u1 + i1 * u3;
      G2[i] = i2 * u0 + i3 * u2;
      G3[i] = i2 * u1 + i3 * u3;
    }
  }
  for (int i = N - 1; i >= 1; --i) {
    yA[i] -= G0[i] * yA[i + 1] + G1[i] * yB[i + 1];
    yB[i] -= G2[i] * yA[i + 1] + G3[i] * yB[i + 1];
  }
  for (int i = 1; i <= N; ++i) rA[i] = yA[i], rB[i] = yB[i];
  return true;
}

void SolveHeteroAssociationFactored(const BlockTridiagonal& J, const double* const* inverse, double* rA,
                                    double* rB, int N) {
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return;
  const double *G0 = h.elim[0], *G1 = h.elim[1], *G2 = h.elim[2], *G3 = h.elim[3];
  const double *i0 = inverse[0], *i1 = inverse[1], *i2 = inverse[2], *i3 = inverse[3];
  for (int i = 1; i <= N; ++i) {
    double sA = rA[i], sB = rB[i];
    if (i > 1) {
      sA -= J.sub[0][i] * rA[i - 1] + J.sub[1][i] * rB[i - 1];
      sB -= J.sub[2][i] * rA[i - 1] + J.sub[3][i] * rB[i - 1];
    }
    rA[i] = i0[i] * sA + i1[i] * sB;
    rB[i] = i2[i] * sA + i3[i] * sB;
  }
  for (int i = N - 1; i >= 1; --i) {
    rA[i] -= G0[i] * rA[i + 1] + G1[i] * rB[i + 1];
    rB[i] -= G2[i] * rA[i + 1] + G3[i] * rB[i + 1];
  }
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

  std::vector<double>& store = st.newtonStore;
  const std::size_t n1 = static_cast<std::size_t>(N) + 1;
  if (store.size() < 23 * n1) store.assign(23 * n1, 0.0);
  BlockTridiagonal J;
  for (int e = 0; e < 4; ++e) {
    J.sub[e] = store.data() + e * n1;
    J.diag[e] = store.data() + (4 + e) * n1;
    J.sup[e] = store.data() + (8 + e) * n1;
  }
  double* rA = store.data() + 12 * n1;
  double* rB = store.data() + 13 * n1;
  double* uA = store.data() + 14 * n1;
  double* uB = store.data() + 15 * n1;
  double* vA = store.data() + 16 * n1;
  double* vB = store.data() + 17 * n1;
  double* vC = store.data() + 18 * n1;
  double* inverse[4];
  for (int e = 0; e < 4; ++e) inverse[e] = store.data() + (19 + e) * n1;

  // Start from the totals of the step start moved on by the last step's
  // change, scaled to this step's length.
  const double ahead = dtPrev > 0 ? dt / dtPrev : 0.0;
  for (int i = 1; i <= N; ++i) {
    h.totalA[i] = h.cAOld[i] + h.cABOld[i] + ahead * h.lastStepA[i];
    h.totalB[i] = h.cBOld[i] + h.cABOld[i] + ahead * h.lastStepB[i];
  }
  const double tolerance = kNewtonTolerance * (st.a0 + st.b0);
  auto split = [&] {
    const double K = st.K;
    for (int i = 1; i <= N; ++i) {
      const ComplexSplit s = Split(h.totalA[i], h.totalB[i], K);
      h.cA[i] = s.a, h.cB[i] = s.b, h.cAB[i] = s.c;
      h.dcdA[i] = s.dcdA, h.dcdB[i] = s.dcdB;
    }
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
  double lastChange = 0;
  double miss = 0;
  st.passes = 0;
  while (st.passes < kMaxNewtonIterations) {
    ++st.passes;
    split();
    if (st.passes == 1 && rs.progressWindow) {
      for (int i = 1; i <= N; ++i) h.cATmp[i] = h.cA[i], h.cBTmp[i] = h.cB[i];
      fluxes(h.cATmp, h.cBTmp);
      ShowHeteroAssociationFluxTableTemp();
    }
    // Residuals of the Crank-Nicolson equations (negated) and their Jacobian,
    // from per-node terms: the change of the totals, the sums over the step
    // of the free parts and of the complex.
    for (int j = 1; j <= N; ++j) {
      const double c0 = h.cABOld[j];
      uA[j] = h.totalA[j] - h.cAOld[j] - c0;
      uB[j] = h.totalB[j] - h.cBOld[j] - c0;
      vA[j] = half * (h.cA[j] + h.cAOld[j]);
      vB[j] = half * (h.cB[j] + h.cBOld[j]);
      vC[j] = half * (h.cAB[j] + c0);
    }
    // Band by band (diagonal, below, above), each a loop without branches.
    const double* terms[5] = {uA, uB, vA, vB, vC};
    for (int i = 1; i <= N; ++i) rA[i] = rB[i] = 0;
    for (int o : {0, -1, 1}) {
      const int lo = o < 0 ? 2 : 1, hi = o > 0 ? N - 1 : N;
      const Band b = o == 0 ? Band{M.diag, SA.diag, SB.diag, SAB.diag}
                     : o < 0 ? Band{M.sub, SA.sub, SB.sub, SAB.sub}
                             : Band{M.sup, SA.sup, SB.sup, SAB.sup};
      AddBandResidual(b, terms, o, lo, hi, rA, rB);
      if (fresh) AddBandJacobian(b, h.dcdA, h.dcdB, half, o, lo, hi, o == 0 ? J.diag : o < 0 ? J.sub : J.sup);
    }
    for (int i = 1; i <= N; ++i) rA[i] = -rA[i], rB[i] = -rB[i];
    for (int e = 0; e < 4; ++e) J.sub[e][1] = J.sup[e][N] = 0;
    if (!fresh) {
      SolveHeteroAssociationFactored(J, inverse, rA, rB, N);
    } else if (!SolveHeteroAssociationBlocks(J, rA, rB, N, inverse)) {
      restoreStart();
      return 0;
    }
    double change = 0;
    bool finite = true;
    for (int i = 1; i <= N; ++i) {
      h.totalA[i] += rA[i];
      h.totalB[i] += rB[i];
      change = std::max({change, std::fabs(rA[i]), std::fabs(rB[i])});
      finite = finite && std::isfinite(h.totalA[i]) && std::isfinite(h.totalB[i]);
    }
    if (!finite) break;
    if (st.passes == 1) {
      const int first = gMissFirst > 0 ? std::max(gMissFirst, 1) : 1;
      const int last = gMissLast > 0 ? std::min(gMissLast, N) : N;
      for (int i = first; i <= last; ++i) miss = std::max({miss, std::fabs(rA[i]), std::fabs(rB[i])});
    }
    if (change <= tolerance) {
      settled = true;
      break;
    }
    fresh = change > kChordShare * (st.a0 + st.b0) || (!fresh && change > 0.1 * lastChange);
    lastChange = change;
  }
  if (!settled) {
    settings.discretizationError = 1;
    restoreStart();
    return 0;
  }
  split();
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
