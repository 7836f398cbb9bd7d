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
// From the last step's change the iterations settle in two or three; thirty
// are reached only by a step that does not converge at all.
constexpr int kMaxNewtonIterations = 30;

// The radii the element integrals read (the frame copy when there is one).
const double* IntegralRadii(const LammGrid& g) { return g.FrameRadius ? g.FrameRadius : g.Radius; }

Tridiagonal Mass(LammGrid& g) { return {g.MassSub, g.MassDiag, g.MassSuper}; }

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
  const Tridiagonal S[3] = {{h.SASub, h.SADiag, h.SASup}, {h.SBSub, h.SBDiag, h.SBSup}, {h.SABSub, h.SABDiag, h.SABSup}};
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

ComplexSplit SplitHeteroAssociationTotals(double tA, double tB, double K) {
  const double pA = std::max(tA, 0.0), pB = std::max(tB, 0.0);
  if (!(K > 0) || !std::isfinite(K) || !std::isfinite(tA) || !std::isfinite(tB)) return {0, tA, tB, 0, 0};
  // The free part of the component in deficit, from the quadratic that has
  // no cancellation: with d = |pA - pB| and q = 1/K, free = 2 q p / ((q + d)
  // + sqrt((q + d)^2 + 4 q p)), where p is the deficient total. The complex
  // is p less that; the partner's free part is its total less the complex.
  const double q = 1.0 / K, d = std::fabs(pA - pB);
  const double root = std::sqrt((q + d) * (q + d) + 4 * q * std::min(pA, pB));
  double fa, fb, c;
  if (pA <= pB) {
    fa = 2 * q * pA / ((q + d) + root);
    c = pA - fa;
    fb = pB - c;
  } else {
    fb = 2 * q * pB / ((q + d) + root);
    c = pB - fb;
    fa = pA - c;
  }
  // Differentiating c^2 - (pA + pB + q) c + pA pB = 0:
  // dc/dpA = fb / (fa + fb + q), dc/dpB = fa / (fa + fb + q).
  const double den = fa + fb + q;
  return {c, tA - c, tB - c, tA >= 0 ? fb / den : 0.0, tB >= 0 ? fa / den : 0.0};
}

bool SolveHeteroAssociationBlocks(const BlockTridiagonal& J, double* rA, double* rB, int N) {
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
    const double i0 = d3 / det, i1 = -d1 / det, i2 = -d2 / det, i3 = d0 / det;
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

void HeteroAssociationStep() {
  LammGrid& g = CurrentLammGrid();
  HeteroAssociationArrays h;
  if (!BindHeteroAssociationArrays(h)) return;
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
  if (store.size() < 14 * n1) store.assign(14 * n1, 0.0);
  BlockTridiagonal J;
  for (int e = 0; e < 4; ++e) {
    J.sub[e] = store.data() + e * n1;
    J.diag[e] = store.data() + (4 + e) * n1;
    J.sup[e] = store.data() + (8 + e) * n1;
  }
  double* rA = store.data() + 12 * n1;
  double* rB = store.data() + 13 * n1;

  // Start from the totals of the step start moved on by the last step's
  // change, scaled to this step's length.
  const double ahead = dtPrev > 0 ? dt / dtPrev : 0.0;
  for (int i = 1; i <= N; ++i) {
    h.totalA[i] = h.cAOld[i] + h.cABOld[i] + ahead * h.lastStepA[i];
    h.totalB[i] = h.cBOld[i] + h.cABOld[i] + ahead * h.lastStepB[i];
  }
  const double tolerance = kNewtonTolerance * (st.a0 + st.b0);
  auto split = [&] {
    for (int i = 1; i <= N; ++i) {
      const ComplexSplit s = SplitHeteroAssociationTotals(h.totalA[i], h.totalB[i], st.K);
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
  st.passes = 0;
  while (st.passes < kMaxNewtonIterations) {
    ++st.passes;
    split();
    if (st.passes == 1 && rs.progressWindow) {
      for (int i = 1; i <= N; ++i) h.cATmp[i] = h.cA[i], h.cBTmp[i] = h.cB[i];
      fluxes(h.cATmp, h.cBTmp);
      ShowHeteroAssociationFluxTableTemp();
    }
    // Residuals of the Crank-Nicolson equations (negated) and their Jacobian.
    for (int i = 1; i <= N; ++i) {
      double resA = 0, resB = 0;
      for (int k = 0; k < 3; ++k) {
        const int j = i - 1 + k;
        if (j < 1 || j > N) {
          for (int e = 0; e < 4; ++e) (k == 0 ? J.sub : J.sup)[e][i] = 0;
          continue;
        }
        const double m = k == 0 ? M.sub[i] : k == 1 ? M.diag[i] : M.sup[i];
        const double sa = k == 0 ? SA.sub[i] : k == 1 ? SA.diag[i] : SA.sup[i];
        const double sb = k == 0 ? SB.sub[i] : k == 1 ? SB.diag[i] : SB.sup[i];
        const double sab = k == 0 ? SAB.sub[i] : k == 1 ? SAB.diag[i] : SAB.sup[i];
        const double c0 = h.cABOld[j];
        const double complexTransport = sab * (h.cAB[j] + c0);
        resA += m * (h.totalA[j] - h.cAOld[j] - c0) + half * (sa * (h.cA[j] + h.cAOld[j]) + complexTransport);
        resB += m * (h.totalB[j] - h.cBOld[j] - c0) + half * (sb * (h.cB[j] + h.cBOld[j]) + complexTransport);
        const double dA = h.dcdA[j], dB = h.dcdB[j];
        double* const* to = k == 0 ? J.sub : k == 1 ? J.diag : J.sup;
        to[0][i] = m + half * (sa + (sab - sa) * dA);
        to[1][i] = half * (sab - sa) * dB;
        to[2][i] = half * (sab - sb) * dA;
        to[3][i] = m + half * (sb + (sab - sb) * dB);
      }
      rA[i] = -resA;
      rB[i] = -resB;
    }
    if (!SolveHeteroAssociationBlocks(J, rA, rB, N)) {
      restoreStart();
      return;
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
    if (change <= tolerance) {
      settled = true;
      break;
    }
  }
  if (!settled) {
    settings.discretizationError = 1;
    restoreStart();
    return;
  }
  split();
  for (int i = 1; i <= N; ++i) {
    h.lastStepA[i] = h.totalA[i] - h.cAOld[i] - h.cABOld[i];
    h.lastStepB[i] = h.totalB[i] - h.cBOld[i] - h.cABOld[i];
  }
  fluxes(h.cA, h.cB);
  ShowHeteroAssociationFluxTable();
}
