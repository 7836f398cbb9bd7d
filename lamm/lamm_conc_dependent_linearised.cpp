// The components' step with their flux linearised. Each component k moves
// as A dc_k/dt = F_k(c) = K(s_k(c), D_k(c)) c_k, its s and D taken at the
// total c = sum of the components: s_k = s0_k fs(c), D_k = D0_k fd(c). The
// step is the trapezoidal rule with F(c_new) replaced by its linearisation
// about the step's start,
//
//   (A - dt/2 J) (c_new - c_old) = dt F(c_old),   J = dF/dc at c_old,
//
// second order in dt as the trapezoid itself, and with no lag of the
// coefficients: where the flux's slope s + c ds/dc changes fast (the edge of
// a pile capped at 1/ks, where it turns from s0 to -s0 within a few
// elements) the old scheme took s(c) from the step's ends only, and its
// steps swung there and were cut to a fraction of a second. The sum over
// the rows of A and of J vanishes column by column (the hat functions sum to
// one), so the step keeps the amount in a closed cell to the rounding.
//
// J of component k with respect to component l at node m is
// delta_kl K_k + dF_k/dc_m, the second part the same for every l: the
// derivative through the total, of pattern (i, m), m = i-1..i+1, from the
// element integrals with the derivatives fs' = -ks (0 beyond the cap) and
// fd' = kd. One component gives a tridiagonal system, several a block
// tridiagonal one of the components' count.
#include <algorithm>
#include <cmath>

#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "lamm/lamm_ideal.h"
#include "numerics/constants.h"

using namespace conc_dependent_rows;

bool CConcDependentPath::LinearisedComponents() const {
  return model_ == Model::Components && scheme_ != 1 && nonideal_.on && !nonideal_.hardSphere;
}

// Component q's s, D and their derivatives by the total at every node, from
// the factors at the step's start; D capped as StepCrankNicolson caps it,
// where it then does not follow c.
void CConcDependentPath::LinearisedNodeValues(int q, double w2) {
  const size_t k = static_cast<size_t>(live_[static_cast<size_t>(q)]);
  const double s0 = L_.compS_[k], D0 = L_.compD_[k], ks = nonideal_.ks, kd = nonideal_.kd;
  // The node values and the speeds of the flux (kept for the step's error:
  // PersistenceWeights, UndershootTheGridResolves), a vector of nodes at a
  // time; D capped where it lies above both the floor and the cap.
  LinearisedNodes a;
  a.fs = fsOld_.data(), a.fd = fdOld_.data(), a.r = L_.r_, a.c = total_.data();
  a.s = lin_[4 * q].data(), a.D = lin_[4 * q + 1].data(), a.dS = lin_[4 * q + 2].data(), a.dD = lin_[4 * q + 3].data();
  a.v = speed_[static_cast<size_t>(q)].data();
  a.s0 = s0, a.D0 = D0, a.slope = -ks * s0, a.dSlope = kd * D0, a.flat = w2 * flatPerSw2_, a.floor = flatFloor_;
  a.w2 = w2;
  FormLinearisedNodes(a, 1, N_ + 1);
  // A front thinner than its elements cannot be carried by them: where the
  // cell Peclet number w^2 r |s + c ds/dc| h / D of the flux's speed exceeds
  // kGridPeclet the Galerkin step rings. Where the characteristics meet, as
  // across the front of a pile capped at 1/ks, the ringing never settles:
  // 280 S, D 1e-8 cm^2/s, ks c0 0.84 at 50 000 rpm (a front D / (s0 w^2 r
  // (1 - ks c0)) = 1e-5 cm wide on elements of 5.7e-4 cm, the finest the
  // pile grid holds) took 424 000 steps, 18 s, and swung between -4.8 and 12
  // where the loading is 2. There, and at the nodes beside (raised only
  // where the speeds meet, the front's own edges undershot and shrank every
  // step until the run gave up), D is raised to what the element resolves,
  // |v| h / kGridPeclet: such a front sharpens itself against any diffusion,
  // so it spans an element or two and no more, and it stands where the
  // amount puts it, since the rows still keep the amount. Where the
  // characteristics part or run alongside (an ordinary boundary, whose
  // width the added diffusion would grow over the run) and wherever the
  // grid resolves the layer, D stays as it is. (The run above: 46 000
  // steps, 2.3 s, the front where the amount puts it and 1/ks behind it.)
  const double* r = L_.r_;
  const double* v = a.v;
  double *D = a.D, *dD = a.dD;
  auto meet = [&](int i) { return i > 1 && i < N_ && v[i - 1] > v[i + 1]; };
  auto marked = [&](int i) { return i > 1 && i < N_ && (meet(i - 1) || meet(i) || meet(i + 1)); };
  auto raise = [&](int i) {
    if (!marked(i)) return;
    const double hl = std::max(r[i + 1] - r[i], r[i] - r[i - 1]);
    const double resolved = std::fabs(v[i]) * hl / kGridPeclet;
    if (D[i] < resolved) D[i] = resolved, dD[i] = 0;
  };
  RaisedNodes nodes;
  nodes.r = r, nodes.s = a.s, nodes.v = v, nodes.D = D, nodes.dD = dD, nodes.w2 = w2;
  nodes.B0 = B_[0].data(), nodes.B2 = B_[2].data(), nodes.B4 = B_[4].data(), nodes.B6 = B_[6].data();
  nodes.C0 = C_[0].data(), nodes.C2 = C_[2].data(), nodes.C4 = C_[4].data(), nodes.C6 = C_[6].data();
  nodes.G = elemG_[static_cast<size_t>(q)].data();
  if (N_ > 2) raise(2);
  for (int i = FormRaisedNodes(nodes, 3, N_ - 1); i < N_; ++i) raise(i);
  // The nodes' D enters an element's entries of K as their linear
  // interpolant, and its speed as s's. An element between a raised node and
  // one that is not (behind a self-sharpening trailing front, an empty node
  // at 138 S raised to 1.37e-6 beside its loaded neighbour's 6e-7) carries
  // the raised node's speed against a mean D too small for it: its cell
  // Peclet number exceeds 2, its off-diagonal entry toward the loaded node
  // turns negative, and the empty node is driven below zero at a rate that
  // no shorter step lowers (about 1e-2 of the loading per second). So each
  // element beside a node where D may be raised gets a constant D of its
  // own on top, as much as makes both its off-diagonal entries
  // non-negative and no more: G = max(0, -K_(e,e+1), -K_(e+1,e)) added to
  // both off-diagonal entries and taken from both diagonal ones, the 2 x 2
  // block [-G G; G -G] of a constant D over the element's symmetric
  // stiffness integral, whose rows and columns sum to zero (so the amount
  // is kept and a flat profile stays flat). On equal elements in a uniform
  // flow, K_(e,e+1) = D/h - v/2 in the plane, so this brings the element's
  // cell Peclet number v h / D to 2 where it was above. The added D does not
  // follow c, as a raised node's does not. An element whose entries are
  // already non-negative is left as it is.
  double* G = nodes.G;
  const double* s = a.s;
  G[0] = G[N_] = 0;
  auto need = [&](int e) {
    G[e] = 0;
    if (!marked(e) && !marked(e + 1)) return;
    const int f = e + 1;
    const double up = w2 * (s[e] * C_[4][e] + s[f] * C_[6][e]) - (D[e] * B_[4][e] + D[f] * B_[6][e]);
    double lo = w2 * (s[e] * C_[0][f] + s[f] * C_[2][f]) - (D[e] * B_[0][f] + D[f] * B_[2][f]);
    if (f == N_ && openBottom_ && s[N_] > 0) lo += r[N_] / (r[N_] - r[N_ - 1]) * D[N_];
    const double most = -std::min(up, lo);
    if (most > 0) G[e] = most;
  };
  for (int e = 1; e < std::min(3, N_); ++e) need(e);
  for (int e = FormElementNeeds(nodes, 3, N_ - 2); e < N_; ++e) need(e);
}

// dK_i c of row i of component q's element diffusion (elemG_).
double CConcDependentPath::ElementDiffusionOf(int q, int i, const double* c) const {
  const double* G = elemG_[static_cast<size_t>(q)].data();
  double f = 0;
  if (G[i - 1] > 0) f += G[i - 1] * (c[i - 1] - c[i]);
  if (i < N_ && G[i] > 0) f += G[i] * (c[i + 1] - c[i]);
  return f;
}

// Rows from..end-1 of component q's bands of A - dt/2 J (its own column)
// and dt F, formed without the element diffusion, given it.
void CConcDependentPath::ElementDiffusionRows(int q, int from, int end, const double* c, double dt, double h,
                                              double* lo, double* di, double* up, double* y) const {
  const double* G = elemG_[static_cast<size_t>(q)].data();
  for (int i = from; i < end; ++i) {
    const double gl = G[i - 1] > 0 ? G[i - 1] : 0.0, gu = G[i] > 0 ? G[i] : 0.0;
    if (gl == 0 && gu == 0) {
      // The rows up to the next element with diffusion of its own have none
      // (the loop's ++i then visits that element's lower node).
      i = NextPositive(G, i + 1, end) - 1;
      continue;
    }
    lo[i] -= h * gl;
    up[i] -= h * gu;
    di[i] += h * (gl + gu);
    y[i] += dt * ElementDiffusionOf(q, i, c);
  }
}

// Row i of component q: the bands of K, F_i = (K c)_i and the derivative of
// F_i by the total at nodes i-1, i, i+1.
struct LinearisedRow {
  double lo, di, up, F, glo, gdi, gup;
};

void CConcDependentPath::LinearisedRowOf(int q, int i, double w2, const double* c, LinearisedRow& row) const {
  const double *s = lin_[4 * q].data(), *D = lin_[4 * q + 1].data(), *dS = lin_[4 * q + 2].data(),
               *dD = lin_[4 * q + 3].data();
  const double C0 = C_[0][i], C1 = C_[1][i], C2 = C_[2][i], C3 = C_[3][i], C4 = C_[4][i], C5 = C_[5][i], C6 = C_[6][i];
  const double B0 = B_[0][i], B1 = B_[1][i], B2 = B_[2][i], B3 = B_[3][i], B4 = B_[4][i], B5 = B_[5][i], B6 = B_[6][i];
  // Values beyond the ends are 0 (s, D, c of the nodes 0 and N + 1).
  const double cm = c[i - 1], ci = c[i], cp = i < N_ ? c[i + 1] : 0.0;
  row.lo = w2 * (s[i - 1] * C0 + s[i] * C2) - (D[i - 1] * B0 + D[i] * B2);
  row.di = w2 * (s[i - 1] * C1 + s[i] * C3 + s[i + 1] * C5) - (D[i - 1] * B1 + D[i] * B3 + D[i + 1] * B5);
  row.up = w2 * (s[i] * C4 + s[i + 1] * C6) - (D[i] * B4 + D[i + 1] * B6);
  row.glo = w2 * dS[i - 1] * (C0 * cm + C1 * ci) - dD[i - 1] * (B0 * cm + B1 * ci);
  row.gdi = w2 * dS[i] * (C2 * cm + C3 * ci + C4 * cp) - dD[i] * (B2 * cm + B3 * ci + B4 * cp);
  row.gup = w2 * dS[i + 1] * (C5 * ci + C6 * cp) - dD[i + 1] * (B5 * ci + B6 * cp);
  if (i == N_ && openBottom_ && s[N_] > 0) {
    // The outflow row of AssembleCrankNicolson: g D_N (c_(N-1) - c_N) -
    // r_N^2 s_N w^2 c_N added, and its derivative.
    const double* r = L_.r_;
    const double g = r[N_] / (r[N_] - r[N_ - 1]), r2 = r[N_] * r[N_];
    row.lo += g * D[N_];
    row.di -= g * D[N_] + r2 * s[N_] * w2;
    row.gdi += g * dD[N_] * (cm - ci) - r2 * w2 * dS[N_] * ci;
  }
  // The element diffusion of LinearisedNodeValues (0 beyond the ends).
  const double* G = elemG_[static_cast<size_t>(q)].data();
  if (i > 1 && G[i - 1] > 0) row.lo += G[i - 1], row.di -= G[i - 1];
  if (i < N_ && G[i] > 0) row.up += G[i], row.di -= G[i];
  if (i == 1) row.lo = row.glo = 0;
  if (i == N_) row.up = row.gup = 0;
  row.F = row.lo * cm + row.di * ci + row.up * cp;
}

void CConcDependentPath::StepLinearised(double dt) {
  dtStored_ = dt;
  const int N = N_, n = static_cast<int>(live_.size());
  if (n == 0) return;
  // The total and its factors at the step's start.
  double* total = total_.data();
  // (0 + 1 x, then + 1 x: the sum from 0 as the plain loops form it.)
  for (size_t q = 0; q < live_.size(); ++q)
    AddScaled(old_[static_cast<size_t>(live_[q])].data(), 1.0, total, 1, N + 1, q == 0);
  bool inRange = true;
  LinearFactors(total, nonideal_.ks, nonideal_.kd, fsOld_.data(), fdOld_.data(), 1, N, inRange);
  if (!inRange)
    for (int i = 1; i <= N; ++i) {
      const float df = static_cast<float>(fdOld_[i]);
      if (!(df > 0 && df <= 3.4e38f) && !FactorsBeyondFloat(total[i], fsOld_[i], fdOld_[i])) L_.errConcDependent_ = 1;
    }
  const double w2 = SvedbergOmega2(L_.rotor_.rpm), h = 0.5 * dt;
  for (int q = 0; q < n; ++q) LinearisedNodeValues(q, w2);
  const bool solved = n == 1   ? StepLinearisedOne(dt, w2, h)
                      : n == 2 ? StepLinearisedTwo(dt, w2, h)
                               : StepLinearisedBlocks(dt, w2, h);
  if (solved) return;
  for (int k : live_) trial_[static_cast<size_t>(k)] = old_[static_cast<size_t>(k)];
}

// One component: the bands of A - dt/2 J and the right-hand side dt F in
// one pass over the rows (the ends by LinearisedRowOf), then the path's own
// sweeps from both ends.
bool CConcDependentPath::StepLinearisedOne(double dt, double w2, double h) {
  const size_t k = static_cast<size_t>(live_[0]);
  const int N = N_;
  const double* __restrict c = old_[k].data();
  double* __restrict y = trial_[k].data();
  const double *__restrict alo = Alo_.data(), *__restrict adi = Adi_.data(), *__restrict aup = Aup_.data();
  double *__restrict llo = Llo_.data(), *__restrict ldi = Ldi_.data(), *__restrict lup = Lup_.data();
  auto end = [&](int i) {
    LinearisedRow row;
    LinearisedRowOf(0, i, w2, c, row);
    llo[i] = alo[i] - h * (row.lo + row.glo);
    ldi[i] = adi[i] - h * (row.di + row.gdi);
    lup[i] = aup[i] - h * (row.up + row.gup);
    y[i] = dt * row.F;
  };
  end(1);
  // The rows between, as LinearisedRowOf forms them.
  LinearisedRows rows;
  for (int p = 0; p < 7; ++p) rows.B[p] = B_[p].data(), rows.C[p] = C_[p].data();
  rows.alo = alo, rows.adi = adi, rows.aup = aup;
  rows.s = lin_[0].data(), rows.D = lin_[1].data(), rows.dS = lin_[2].data(), rows.dD = lin_[3].data();
  rows.c = c;
  rows.lDiag = llo, rows.dDiag = ldi, rows.uDiag = lup, rows.y = y;
  rows.lOff = rows.dOff = rows.uOff = nullptr;
  rows.w2 = w2, rows.h = h, rows.dt = dt;
  FormLinearisedRowsAlone(rows, 2, N);
  if (N > 1) end(N);
  ElementDiffusionRows(0, 2, N, c, dt, h, llo, ldi, lup, y);
  const bool solved = N >= 8 ? SweepFromBothEnds(y) : SweepInPlace(y, 1);
  if (!solved) return false;
  for (int i = 1; i <= N; ++i) y[i] += c[i];
  return true;
}

// Several components: the block tridiagonal system of n x n blocks, block
// (i, m) diag_k(A_im - dt/2 K_k,im) - dt/2 g_i,m 1^T, by block elimination
// from the top with each diagonal block solved by Gauss elimination with
// partial pivoting. X_i = D_i^-1 U_i and z_i = D_i^-1 y_i are kept for the
// back substitution.
bool CConcDependentPath::StepLinearisedBlocks(double dt, double w2, double h) {
  const int n = static_cast<int>(live_.size()), nn = n * n;
  const double *alo = Alo_.data(), *adi = Adi_.data(), *aup = Aup_.data();
  std::vector<double>& X = blockX_;
  std::vector<double>& z = blockZ_;
  X.assign(static_cast<size_t>(N_ + 2) * nn, 0.0);
  z.assign(static_cast<size_t>(N_ + 2) * n, 0.0);
  std::vector<double> Lb(nn), Db(nn), Ub(nn), rhs(n);
  std::vector<LinearisedRow> rows(n);
  for (int i = 1; i <= N_; ++i) {
    for (int q = 0; q < n; ++q) {
      LinearisedRowOf(q, i, w2, old_[static_cast<size_t>(live_[static_cast<size_t>(q)])].data(), rows[q]);
      const LinearisedRow& r = rows[q];
      for (int l = 0; l < n; ++l) {
        const bool same = l == q;
        Lb[q * n + l] = (same ? alo[i] - h * r.lo : 0.0) - h * r.glo;
        Db[q * n + l] = (same ? adi[i] - h * r.di : 0.0) - h * r.gdi;
        Ub[q * n + l] = (same ? aup[i] - h * r.up : 0.0) - h * r.gup;
      }
      rhs[q] = dt * r.F;
    }
    if (i > 1) {
      // D_i -= L_i X_(i-1), y_i -= L_i z_(i-1).
      const double* Xp = X.data() + static_cast<size_t>(i - 1) * nn;
      const double* zp = z.data() + static_cast<size_t>(i - 1) * n;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          double v = 0;
          for (int e = 0; e < n; ++e) v += Lb[a * n + e] * Xp[e * n + b];
          Db[a * n + b] -= v;
        }
        double v = 0;
        for (int e = 0; e < n; ++e) v += Lb[a * n + e] * zp[e];
        rhs[a] -= v;
      }
    }
    // Gauss elimination of D_i with partial pivoting, applied to U_i and y_i.
    double* Xi = X.data() + static_cast<size_t>(i) * nn;
    double* zi = z.data() + static_cast<size_t>(i) * n;
    for (int a = 0; a < nn; ++a) Xi[a] = i < N_ ? Ub[a] : 0.0;
    for (int a = 0; a < n; ++a) zi[a] = rhs[a];
    for (int col = 0; col < n; ++col) {
      int best = col;
      for (int a = col + 1; a < n; ++a)
        if (std::fabs(Db[a * n + col]) > std::fabs(Db[best * n + col])) best = a;
      const double piv = Db[best * n + col];
      if (piv == 0 || !std::isfinite(piv)) return TridagFailure(i == 1 ? "Error 1 in tridag" : "Error 2 in tridag");
      if (best != col) {
        for (int b = 0; b < n; ++b) {
          std::swap(Db[best * n + b], Db[col * n + b]);
          std::swap(Xi[best * n + b], Xi[col * n + b]);
        }
        std::swap(zi[best], zi[col]);
      }
      for (int a = col + 1; a < n; ++a) {
        const double f = Db[a * n + col] / piv;
        if (f == 0) continue;
        for (int b = col; b < n; ++b) Db[a * n + b] -= f * Db[col * n + b];
        for (int b = 0; b < n; ++b) Xi[a * n + b] -= f * Xi[col * n + b];
        zi[a] -= f * zi[col];
      }
    }
    for (int col = n - 1; col >= 0; --col) {
      const double piv = Db[col * n + col];
      for (int b = 0; b < n; ++b) {
        double v = Xi[col * n + b];
        for (int e = col + 1; e < n; ++e) v -= Db[col * n + e] * Xi[e * n + b];
        Xi[col * n + b] = v / piv;
      }
      double v = zi[col];
      for (int e = col + 1; e < n; ++e) v -= Db[col * n + e] * zi[e];
      zi[col] = v / piv;
    }
  }
  // Back substitution: d_i = z_i - X_i d_(i+1), held in z.
  for (int i = N_ - 1; i >= 1; --i) {
    const double* Xi = X.data() + static_cast<size_t>(i) * nn;
    double* zi = z.data() + static_cast<size_t>(i) * n;
    const double* zn = z.data() + static_cast<size_t>(i + 1) * n;
    for (int a = 0; a < n; ++a) {
      double v = 0;
      for (int e = 0; e < n; ++e) v += Xi[a * n + e] * zn[e];
      zi[a] -= v;
    }
  }
  for (int q = 0; q < n; ++q) {
    const size_t k = static_cast<size_t>(live_[static_cast<size_t>(q)]);
    const double* c = old_[k].data();
    double* y = trial_[k].data();
    for (int i = 1; i <= N_; ++i) y[i] = c[i] + z[static_cast<size_t>(i) * n + q];
  }
  return true;
}

namespace {

// A row of the two components' block system: the 2 x 2 blocks L, D, U
// (row q, column l at 2 q + l) and the right-hand side y.
struct BlockRow {
  double L[4], D[4], U[4], y[2];
};

// D -= B P and y -= B p for the block B beside the diagonal and the
// neighbour's P and p, each sum from 0 as StepLinearisedBlocks' loops form
// it. (0 + a) + b differs from a + b only as +0 from -0, where a and b are
// -0; D less either is the same, as no entry of D is -0 (each is a
// difference with a first term that is not: A's diagonal is positive), so
// D's sums, which each row waits on, are formed without the 0.
__attribute__((always_inline)) inline void EliminateBeside(BlockRow& b, const double* B, const double* P, const double* p) {
  b.D[0] -= B[0] * P[0] + B[1] * P[2];
  b.D[1] -= B[0] * P[1] + B[1] * P[3];
  b.D[2] -= B[2] * P[0] + B[3] * P[2];
  b.D[3] -= B[2] * P[1] + B[3] * P[3];
  b.y[0] -= (0.0 + B[0] * p[0]) + B[1] * p[1];
  b.y[1] -= (0.0 + B[2] * p[0]) + B[3] * p[1];
}

// P = D^-1 C and p = D^-1 y by Gauss elimination of D with partial pivoting
// (rows swapped where row 1's column-0 entry is the larger, chosen without
// a branch; row 1's own column-0 entry is not needed after it), as
// StepLinearisedBlocks eliminates. False on a zero or non-finite pivot.
__attribute__((always_inline)) inline bool SolveBlock(const BlockRow& b, const double* C, double* P, double* p) {
  const double* D = b.D;
  const bool swap = std::fabs(D[2]) > std::fabs(D[0]);
  const double a00 = swap ? D[2] : D[0], a01 = swap ? D[3] : D[1], a10 = swap ? D[0] : D[2], a11 = swap ? D[1] : D[3];
  double u0 = swap ? C[2] : C[0], u1 = swap ? C[3] : C[1], u2 = swap ? C[0] : C[2], u3 = swap ? C[1] : C[3];
  double v0 = swap ? b.y[1] : b.y[0], v1 = swap ? b.y[0] : b.y[1];
  if (a00 == 0 || !std::isfinite(a00)) return false;
  const double f = a10 / a00;
  double b11 = a11;
  if (f != 0) {
    b11 -= f * a01;
    u2 -= f * u0;
    u3 -= f * u1;
    v1 -= f * v0;
  }
  if (b11 == 0 || !std::isfinite(b11)) return false;
  // Back within the block: row 1, then row 0.
  u2 = u2 / b11;
  u3 = u3 / b11;
  v1 = v1 / b11;
  P[0] = (u0 - a01 * u2) / a00;
  P[1] = (u1 - a01 * u3) / a00;
  P[2] = u2;
  P[3] = u3;
  p[0] = (v0 - a01 * v1) / a00;
  p[1] = v1;
  return true;
}

}  // namespace

// Two components: StepLinearisedBlocks' elimination written out for 2 x 2
// blocks, with the rows between the ends formed a vector of rows at a time
// (LinearisedRows), and run from both ends at once: rows 1..m-1 downwards
// (X_i = D_i^-1 U_i, z_i), rows N..m+1 upwards by their mirror image (Y_j =
// D_j^-1 L_j, w_j, D_j and y_j less U_j Y_(j+1) and U_j w_(j+1)), and the
// middle row m from both neighbours. Each row waits on three divisions of
// the row before; the two chains are independent, so the processor runs
// them side by side. (The general loops over the block size were two thirds
// of an evaluation of the two-component model; written out for 2 x 2 blocks
// from the top alone, the elimination was still two fifths. From both ends,
// one evaluation of bench_nonideal_fit's two components at their start took
// 20.0 ms where it took 23.5, the best of four each, side by side.) The
// solution differs from the one from the top in rounding only, as
// SweepFromBothEnds' does from the sweep from the top: the scans of that
// evaluation are the same floats, and the fits there end alike in as many
// evaluations; Marquardt's derivatives over other scans can see the
// rounding (one fit of two components reached the same rmsd in 532
// evaluations where it took 528).
bool CConcDependentPath::StepLinearisedTwo(double dt, double w2, double h) {
  const int N = N_;
  const size_t k0 = static_cast<size_t>(live_[0]), k1 = static_cast<size_t>(live_[1]);
  const double* cq[2] = {old_[k0].data(), old_[k1].data()};
  blockX_.resize(static_cast<size_t>(N + 2) * 4);
  blockZ_.resize(static_cast<size_t>(N + 2) * 2);
  double* __restrict X = blockX_.data();
  double* __restrict z = blockZ_.data();
  const double *__restrict alo = Alo_.data(), *__restrict adi = Adi_.data(), *__restrict aup = Aup_.data();
  // The rows between the ends, a vector of rows at a time: seven entries a
  // row of each component (LinearisedRows).
  const size_t stride = static_cast<size_t>(N) + 2;
  blockRows_.resize(14 * stride);
  double* part[2][7];
  for (int q = 0; q < 2; ++q) {
    for (int j = 0; j < 7; ++j) part[q][j] = blockRows_.data() + static_cast<size_t>(7 * q + j) * stride;
    LinearisedRows a;
    for (int p = 0; p < 7; ++p) a.B[p] = B_[p].data(), a.C[p] = C_[p].data();
    a.alo = alo, a.adi = adi, a.aup = aup;
    a.s = lin_[4 * q].data(), a.D = lin_[4 * q + 1].data(), a.dS = lin_[4 * q + 2].data(), a.dD = lin_[4 * q + 3].data();
    a.c = cq[q];
    a.lDiag = part[q][0], a.lOff = part[q][1], a.dDiag = part[q][2], a.dOff = part[q][3];
    a.uDiag = part[q][4], a.uOff = part[q][5], a.y = part[q][6];
    a.w2 = w2, a.h = h, a.dt = dt;
    FormLinearisedRows(a, 2, N);
    ElementDiffusionRows(q, 2, N, cq[q], dt, h, a.lDiag, a.dDiag, a.uDiag, a.y);
  }
  // Row i's blocks: between the ends from the rows formed ahead, at the
  // ends by LinearisedRowOf.
  auto between = [&](int i, BlockRow& b) __attribute__((always_inline)) {
    b.L[0] = part[0][0][i], b.L[1] = part[0][1][i], b.L[2] = part[1][1][i], b.L[3] = part[1][0][i];
    b.D[0] = part[0][2][i], b.D[1] = part[0][3][i], b.D[2] = part[1][3][i], b.D[3] = part[1][2][i];
    b.U[0] = part[0][4][i], b.U[1] = part[0][5][i], b.U[2] = part[1][5][i], b.U[3] = part[1][4][i];
    b.y[0] = part[0][6][i], b.y[1] = part[1][6][i];
  };
  auto end = [&](int i, BlockRow& b) {
    LinearisedRow r0, r1;
    LinearisedRowOf(0, i, w2, cq[0], r0);
    LinearisedRowOf(1, i, w2, cq[1], r1);
    b.L[0] = (alo[i] - h * r0.lo) - h * r0.glo, b.L[1] = 0.0 - h * r0.glo;
    b.L[2] = 0.0 - h * r1.glo, b.L[3] = (alo[i] - h * r1.lo) - h * r1.glo;
    b.D[0] = (adi[i] - h * r0.di) - h * r0.gdi, b.D[1] = 0.0 - h * r0.gdi;
    b.D[2] = 0.0 - h * r1.gdi, b.D[3] = (adi[i] - h * r1.di) - h * r1.gdi;
    const bool inner = i < N;
    b.U[0] = inner ? (aup[i] - h * r0.up) - h * r0.gup : 0.0, b.U[1] = inner ? 0.0 - h * r0.gup : 0.0;
    b.U[2] = inner ? 0.0 - h * r1.gup : 0.0, b.U[3] = inner ? (aup[i] - h * r1.up) - h * r1.gup : 0.0;
    b.y[0] = dt * r0.F, b.y[1] = dt * r1.F;
  };
  auto rowAt = [&](int i, BlockRow& b) __attribute__((always_inline)) {
    if (i > 1 && i < N)
      between(i, b);
    else
      end(i, b);
  };
  auto failed = [&](int i) { return TridagFailure(i == 1 ? "Error 1 in tridag" : "Error 2 in tridag"); };
  // X and z of the row before (from the top) and Y and w of the row after
  // (from the bottom), carried from row to row and stored for the way back.
  double tX[4] = {}, tz[2] = {}, bY[4] = {}, bw[2] = {};
  auto keep = [&](int i, const double* P, const double* p) __attribute__((always_inline)) {
    double* Xi = X + static_cast<size_t>(i) * 4;
    double* zi = z + static_cast<size_t>(i) * 2;
    Xi[0] = P[0], Xi[1] = P[1], Xi[2] = P[2], Xi[3] = P[3];
    zi[0] = p[0], zi[1] = p[1];
  };
  auto top = [&](int i) __attribute__((always_inline)) {
    BlockRow b;
    rowAt(i, b);
    if (i > 1) EliminateBeside(b, b.L, tX, tz);
    if (!SolveBlock(b, b.U, tX, tz)) return false;
    keep(i, tX, tz);
    return true;
  };
  auto bottom = [&](int j) __attribute__((always_inline)) {
    BlockRow b;
    rowAt(j, b);
    if (j < N) EliminateBeside(b, b.U, bY, bw);
    if (!SolveBlock(b, b.L, bY, bw)) return false;
    keep(j, bY, bw);
    return true;
  };
  // The middle row; under 8 rows the last, from the top alone.
  const int m = N >= 8 ? N / 2 : N;
  int i = 1, j = N;
  for (; i < m && j > m; ++i, --j) {
    const bool upper = top(i), lower = bottom(j);
    if (!upper) return failed(i);
    if (!lower) return failed(j);
  }
  for (; i < m; ++i)
    if (!top(i)) return failed(i);
  for (; j > m; --j)
    if (!bottom(j)) return failed(j);
  {
    BlockRow b;
    rowAt(m, b);
    if (m > 1) EliminateBeside(b, b.L, tX, tz);
    if (m < N) EliminateBeside(b, b.U, bY, bw);
    const double none[4] = {0, 0, 0, 0};
    double P[4], p[2];
    if (!SolveBlock(b, none, P, p)) return failed(m);
    keep(m, P, p);
  }
  // Back outwards from the middle, both chains side by side: d_i = z_i -
  // X_i d_(i+1) above it, d_j = w_j - Y_j d_(j-1) below, held in z.
  double n0 = z[static_cast<size_t>(m) * 2], n1 = z[static_cast<size_t>(m) * 2 + 1];
  double e0 = n0, e1 = n1;
  auto back = [&](int row, double& a0, double& a1) __attribute__((always_inline)) {
    const double* Xi = X + static_cast<size_t>(row) * 4;
    double* zi = z + static_cast<size_t>(row) * 2;
    const double d0 = zi[0] - ((0.0 + Xi[0] * a0) + Xi[1] * a1);
    const double d1 = zi[1] - ((0.0 + Xi[2] * a0) + Xi[3] * a1);
    zi[0] = a0 = d0;
    zi[1] = a1 = d1;
  };
  i = m - 1, j = m + 1;
  for (; i >= 1 && j <= N; --i, ++j) {
    back(i, n0, n1);
    back(j, e0, e1);
  }
  for (; i >= 1; --i) back(i, n0, n1);
  for (; j <= N; ++j) back(j, e0, e1);
  for (int q = 0; q < 2; ++q) {
    const double* c = cq[q];
    double* y = trial_[static_cast<size_t>(live_[static_cast<size_t>(q)])].data();
    for (int k = 1; k <= N; ++k) y[k] = c[k] + z[static_cast<size_t>(k) * 2 + q];
  }
  return true;
}
