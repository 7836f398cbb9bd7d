#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "lamm/global/static_grid_state.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "numerics/vector_kernel.h"
#include "platform/error_box.h"

// The linear systems of the Crank-Nicolson steps: the Thomas solve of the
// steps by error control, and the kept two-ended eliminations of the steps
// by the boundary rule with the rows of an even loading held out.
namespace static_grid {
namespace {

// The last decomposition kept as multipliers, from the top (as
// TridagStaticGridLamm eliminates) and from the bottom: a solve then
// eliminates from both ends towards the middle row and substitutes back from
// it in both directions. The two halves are independent and run side by
// side, and no recurrence waits on a division; a step by the boundary rule
// solves hundreds of times with one decomposition.
struct TwoEndedFactors {
  std::vector<double> lower, inverse, upper;        // from the top: a_j/bet_(j-1), 1/bet_j, c_j/bet_j
  std::vector<double> lowerB, inverseB, upperB;     // from the bottom: c_j/bet'_(j+1), 1/bet'_j, a_j/bet'_j
  std::vector<double> pivot, pivotB;
  // Products of neighbouring multipliers for two rows at a time:
  // lower_j lower_(j-1), lowerB_j lowerB_(j+1), upper_j upper_(j+1),
  // upperB_j upperB_(j-1).
  std::vector<double> lowerPairs, lowerPairsB, upperPairs, upperPairsB;
};

// The systems of the steps by the boundary rule, kept for a few step
// lengths: the rule's step and the remainders cut at the scan times take
// turns (a slow boundary's remainder is the same at every scan), and each
// return to a length factorised before finds its system as it was left.
// Every system is that of the matrices in place; a change of them forgets
// all. Factors, decomposition and results are those of a fresh elimination,
// bit for bit. Rows are formed and eliminated as the solves reach them:
// from the top as far as the rows above the held ones, from the bottom as
// far as those below (most of the rows of the first steps, whose length
// grows at every step, are held and never solved with that length).
struct KeptSystem {
  double dt = 0;
  int n = 0;              // rows 1..n; 0: nothing kept
  int lastZeroPivot = 0;  // the last row eliminated from the top whose pivot vanished (0: none)
  int top = 0;            // rows 1..top eliminated from the top
  int bottom = 0;         // rows bottom..n eliminated from the bottom
  int formedTop = 0, formedBottom = 0;  // rows 1..formedTop and formedBottom..n formed
  bool zeroFromBottom = false;          // a pivot from the bottom vanished in rows bottom..n
  unsigned long used = 0;
  std::vector<double> aSub, aDiag, aSuper;  // M - dt/2 K
  std::vector<double> bSub, bDiag, bSuper;  // M + dt/2 K
  std::vector<double> gam, bet;             // decomposition from the top
  TwoEndedFactors factors;
};
struct KeptSystems {
  std::array<KeptSystem, 3> systems;
  KeptSystem* current = nullptr;  // the system of the last step
  unsigned long clock = 0;
};
thread_local KeptSystems gKept;

// The kept system for step dt over rows 1..n, or nullptr.
KeptSystem* FindKeptSystem(double dt, int n) {
  for (KeptSystem& k : gKept.systems)
    if (k.n == n && k.dt == dt) return &k;
  return nullptr;
}

void TellZeroPivot(const char* text) {
  if (!RS().worker) ErrorBox(text, false);
  LammSettings().singularMatrixError = 1;
}

// Row i of the Crank-Nicolson matrices A = M - h K and B = M + h K
// (h = dt/2, s) from the mass and stiffness matrices of g.
inline void CrankNicolsonRow(const LammGrid& g, double h, int i, double* aSub, double* aDiag, double* aSuper,
                             double* bSub, double* bDiag, double* bSuper) {
  aSub[i] = g.MassSub[i] - h * g.StiffnessNewSub[i];
  aDiag[i] = g.MassDiag[i] - h * g.StiffnessNewDiag[i];
  aSuper[i] = g.MassSuper[i] - h * g.StiffnessNewSuper[i];
  bSub[i] = g.MassSub[i] + h * g.StiffnessNewSub[i];
  bDiag[i] = g.MassDiag[i] + h * g.StiffnessNewDiag[i];
  bSuper[i] = g.MassSuper[i] + h * g.StiffnessNewSuper[i];
}

// Row i of A = M - dt/2 K and B = M + dt/2 K.
void FormRow(KeptSystem& k, const LammGrid& g, int i) {
  CrankNicolsonRow(g, 0.5 * k.dt, i, k.aSub.data(), k.aDiag.data(), k.aSuper.data(), k.bSub.data(), k.bDiag.data(),
                   k.bSuper.data());
  if (i == k.n) k.aSuper[i] = k.bSuper[i] = 0;
}

// Rows 1..topTo and bottomFrom..n formed, each once.
void FormRows(KeptSystem& k, int topTo, int bottomFrom) {
  const LammGrid& g = G();
  for (int i = k.formedTop + 1; i <= std::min(topTo, k.formedBottom - 1); ++i) FormRow(k, g, i);
  k.formedTop = std::max(k.formedTop, topTo);
  for (int i = k.formedBottom - 1; i >= std::max(bottomFrom, k.formedTop + 1); --i) FormRow(k, g, i);
  k.formedBottom = std::min(k.formedBottom, bottomFrom);
}

// The eliminations of A = (a, b, c) carried on from the top to row topTo
// (as TridagStaticGridLamm eliminates) and from the bottom to row
// bottomFrom, in one loop as far as both go: the two chains of divisions are
// independent and overlap. The reciprocals of the pivots of the row before
// go along: they wait on neither chain and fill the divider while the chains
// wait on theirs. The last pivot of each chain stays in a register: read
// back from memory it would add a store's latency to every link. False,
// with the error of TridagStaticGridLamm, for a vanishing pivot from the top
// at a row from lo on.
bool EliminateRows(KeptSystem& k, int topTo, int bottomFrom, int lo) {
  const int n = k.n;
  topTo = std::min(topTo, n);
  bottomFrom = std::max(bottomFrom, 1);
  FormRows(k, topTo, bottomFrom);
  const double *a = k.aSub.data(), *b = k.aDiag.data(), *c = k.aSuper.data();
  double *gam = k.gam.data(), *bet = k.bet.data();
  TwoEndedFactors& f = k.factors;
  double* pivotB = f.pivotB.data();
  double* lowerB = f.lowerB.data();
  double* inverse = f.inverse.data();
  double* inverseB = f.inverseB.data();
  const int top0 = k.top, bottom0 = k.bottom;
  double top = bet[top0], bottom = pivotB[bottom0];
  auto topLink = [&](int j) {
    const double g = c[j - 1] / top;
    const double pivot = b[j] - a[j] * g;
    gam[j] = g;
    bet[j] = pivot;
    inverse[j - 1] = 1 / top;
    top = pivot;
  };
  auto bottomLink = [&](int i) {
    const double m = c[i] / bottom;
    const double pivot = b[i] - m * a[i + 1];
    lowerB[i] = m;
    pivotB[i] = pivot;
    inverseB[i + 1] = 1 / bottom;
    bottom = pivot;
  };
  int j = top0 + 1, i = bottom0 - 1;
  for (; j <= topTo && i >= bottomFrom; ++j, --i) {
    topLink(j);
    bottomLink(i);
  }
  for (; j <= topTo; ++j) topLink(j);
  for (; i >= bottomFrom; --i) bottomLink(i);
  gState.eliminatedRows += std::max(0, topTo - top0) + std::max(0, bottom0 - bottomFrom);
  if (topTo > top0) {
    inverse[topTo] = 1 / bet[topTo];
    for (j = topTo; j > top0; --j)
      if (bet[j] == 0) {
        k.lastZeroPivot = std::max(k.lastZeroPivot, j);
        break;
      }
    std::copy(bet + top0 + 1, bet + topTo + 1, f.pivot.begin() + top0 + 1);
    for (j = top0 + 1; j <= topTo; ++j) {
      f.upper[j] = j < n ? c[j] * inverse[j] : 0;
      f.lower[j] = a[j] * inverse[j - 1];
      f.lowerPairs[j] = f.lower[j] * f.lower[j - 1];
      f.upperPairs[j - 1] = f.upper[j - 1] * f.upper[j];
    }
    k.top = topTo;
  }
  if (bottomFrom < bottom0) {
    inverseB[bottomFrom] = 1 / pivotB[bottomFrom];
    for (i = bottomFrom; i < bottom0 && !k.zeroFromBottom; ++i) k.zeroFromBottom = pivotB[i] == 0;
    for (i = bottom0 - 1; i >= bottomFrom; --i) {
      f.upperB[i] = i > 1 ? a[i] * inverseB[i] : 0;
      if (i + 2 <= n) f.lowerPairsB[i] = lowerB[i] * lowerB[i + 1];
      f.upperPairsB[i + 1] = f.upperB[i + 1] * f.upperB[i];
    }
    k.bottom = bottomFrom;
  }
  if (k.lastZeroPivot >= lo) {
    TellZeroPivot("Error 2 in tridag");
    return false;
  }
  return true;
}

// A system of step dt over rows 1..n in the least recently used place, its
// first and last rows eliminated; nullptr (nothing kept) when the first
// pivot vanishes.
KeptSystem* NewKeptSystem(double dt, int n) {
  KeptSystem* k = &gKept.systems[0];
  for (KeptSystem& s : gKept.systems)
    if (s.n == 0 || s.used < k->used) k = &s;
  k->n = 0;
  const size_t size = static_cast<size_t>(n) + 2;
  for (auto* v : {&k->aSub, &k->aDiag, &k->aSuper, &k->bSub, &k->bDiag, &k->bSuper, &k->gam, &k->bet})
    if (v->size() < size) v->resize(size);
  TwoEndedFactors& f = k->factors;
  for (auto* v : {&f.lower, &f.inverse, &f.upper, &f.lowerB, &f.inverseB, &f.upperB, &f.pivot, &f.pivotB,
                  &f.lowerPairs, &f.lowerPairsB, &f.upperPairs, &f.upperPairsB})
    if (v->size() < size) v->resize(size);
  ++gState.factorisations;
  k->dt = dt;
  k->n = n;
  k->formedTop = 0;
  k->formedBottom = n + 1;
  FormRows(*k, 1, n);
  const double *a = k->aSub.data(), *b = k->aDiag.data(), *c = k->aSuper.data();
  if (b[1] == 0) {
    TellZeroPivot("Error 1 in tridag");
    k->n = 0;
    return nullptr;
  }
  k->lastZeroPivot = 0;
  k->bet[1] = f.pivot[1] = b[1];
  f.inverse[1] = 1 / b[1];
  f.upper[1] = n > 1 ? c[1] * f.inverse[1] : 0;
  f.lower[1] = 0;
  k->top = 1;
  f.pivotB[n] = b[n];
  f.inverseB[n] = 1 / b[n];
  f.upperB[n] = n > 1 ? a[n] * f.inverseB[n] : 0;
  k->zeroFromBottom = b[n] == 0;
  k->bottom = n;
  gState.eliminatedRows += n > 1 ? 2 : 1;
  return k;
}

// Two links of a chain y_i = r_i - m_i y_(i-d) at once, rows i and i + d
// (d = 1 down the rows, -1 up them), the second as
//   y_(i+d) = (r_(i+d) - m_(i+d) r_i) + m_(i+d) m_i y_(i-d)
// with m2 the products of neighbouring multipliers: the chain waits on half
// as many links, and y_i is formed beside it. The eliminations (r the
// right-hand side) and the substitutions (r the eliminated row over its
// pivot) from either end are such chains.
template <int d>
inline __attribute__((always_inline)) void ChainPair(const double* m, const double* m2, double r0, double r1,
                                                     double& y, double* u, int i) {
  const double yi = r0 - m[i] * y;
  y = (r1 - m[i + d] * r0) + m2[i + d] * y;
  u[i] = yi;
  u[i + d] = y;
}

// The eliminations from both ends two rows at a time, side by side: down
// from row i towards row e, up from row j towards row b, while both have
// two rows left. rTop and rBottom form a row's right-hand side.
template <class Top, class Bottom>
inline __attribute__((always_inline)) void EliminateFromBothEnds(const TwoEndedFactors& f, const Top& rTop,
                                                                 const Bottom& rBottom, double* u, int& i, int e,
                                                                 int& j, int b, double& y, double& z) {
  const double* l = f.lower.data();
  const double* l2 = f.lowerPairs.data();
  const double* lB = f.lowerB.data();
  const double* lB2 = f.lowerPairsB.data();
  for (; i + 1 <= e && j - 1 >= b; i += 2, j -= 2) {
    const double a0 = rTop(i), a1 = rTop(i + 1);
    const double b0 = rBottom(j), b1 = rBottom(j - 1);
    ChainPair<1>(l, l2, a0, a1, y, u, i);
    ChainPair<-1>(lB, lB2, b0, b1, z, u, j);
  }
}

// The substitutions from the middle to both ends two rows at a time, side
// by side: up from row i towards row lo, down from row j towards row n,
// while both have two rows left.
inline __attribute__((always_inline)) void SubstituteToBothEnds(const TwoEndedFactors& f, double* u, int& i, int lo,
                                                                int& j, int n, double& xu, double& xd) {
  const double* q = f.inverse.data();
  const double* up = f.upper.data();
  const double* up2 = f.upperPairs.data();
  const double* qB = f.inverseB.data();
  const double* dn = f.upperB.data();
  const double* dn2 = f.upperPairsB.data();
  for (; i - 1 >= lo && j + 1 <= n; i -= 2, j += 2) {
    const double p0 = u[i] * q[i], p1 = u[i - 1] * q[i - 1];
    const double d0 = u[j] * qB[j], d1 = u[j + 1] * qB[j + 1];
    ChainPair<-1>(up, up2, p0, p1, xu, u, i);
    ChainPair<1>(dn, dn2, d0, d1, xd, u, j);
  }
}

// Solves rows lo..n for the right-hand side (oa, ob, oc) x, formed row by
// row as the eliminations reach it (as TridiagMatVecActiveStart forms it).
void ResolveTwoEnded(const TwoEndedFactors& f, const double* a, const double* c, const double* oa,
                     const double* ob, const double* oc, const double* x, double* u, int n, int lo) {
  auto rhs = [&](int i) {
    double v = ob[i] * x[i];
    if (i > 1) v += oa[i] * x[i - 1];
    if (i < n) v += oc[i] * x[i + 1];
    return v;
  };
  auto inner = [&](int i) {
    double v = ob[i] * x[i];
    v += oa[i] * x[i - 1];
    v += oc[i] * x[i + 1];
    return v;
  };
  for (int j = 1; j < lo; ++j) u[j] = 0;
  const double* l = f.lower.data();
  const double* q = f.inverse.data();
  const double* up = f.upper.data();
  if (n - lo < 4) {
    // Too short to split: from the top only.
    double y = rhs(lo);
    u[lo] = y;
    for (int j = lo + 1; j <= n; ++j) u[j] = y = rhs(j) - l[j] * y;
    double z = u[n] * q[n];
    u[n] = z;
    for (int j = n - 1; j >= lo; --j) u[j] = z = u[j] * q[j] - up[j] * z;
    return;
  }
  const int k = (lo + n) / 2;
  const double* lB = f.lowerB.data();
  // Row lo starts from its pivot of the whole decomposition, the rows
  // before it being left out (as TridagStaticGridResolve does).
  double y = rhs(lo), z = rhs(n);
  u[lo] = y;
  u[n] = z;
  int top = lo + 1, bottom = n - 1;
  EliminateFromBothEnds(f, inner, inner, u, top, k - 1, bottom, k + 1, y, z);
  for (; top < k; ++top) u[top] = y = inner(top) - l[top] * y;
  for (; bottom > k; --bottom) u[bottom] = z = inner(bottom) - lB[bottom] * z;
  // The middle row with both halves eliminated into it.
  const double pk = f.pivot[k] - c[k] * a[k + 1] * f.inverseB[k + 1];
  const double xk = (inner(k) - l[k] * y - lB[k] * z) / pk;
  u[k] = xk;
  const double* qB = f.inverseB.data();
  const double* dn = f.upperB.data();
  double xu = xk, xd = xk;
  top = k - 1;
  bottom = k + 1;
  SubstituteToBothEnds(f, u, top, lo, bottom, n, xu, xd);
  for (; top >= lo; --top) u[top] = xu = u[top] * q[top] - up[top] * xu;
  for (; bottom <= n; ++bottom) u[bottom] = xd = u[bottom] * qB[bottom] - dn[bottom] * xd;
}

// Deviation from the loading below which rows count as untouched: the
// loading's own rounding, far below what a kernel keeps (single precision).
constexpr double kHeldDeviation = 1e-10;

// The step over rows lo..n with rows h0..h1 (lo < h0 <= h1 < n) held at
// the value p: the rows above them solve with the factors from the top (an
// elimination from the top never reaches below its last row), the rows
// below with those from the bottom, each next to the held value as a known
// one. Each substitution two rows at a time, as ResolveTwoEnded; the two
// sides are independent and go through one loop side by side, so that
// neither waits on its own chain alone.
void ResolveAroundHeldRows(const TwoEndedFactors& f, const double* a, const double* c, const double* oa,
                           const double* ob, const double* oc, const double* x, double* u, int n, int lo,
                           int h0, int h1, double p) {
  for (int j = 1; j < lo; ++j) u[j] = 0;
  for (int j = h0; j <= h1; ++j) u[j] = p;
  // Rows between lo and n: lo >= 1 and n beyond the held rows, so both
  // neighbours take part.
  auto inner = [&](int i) {
    double v = ob[i] * x[i];
    v += oa[i] * x[i - 1];
    v += oc[i] * x[i + 1];
    return v;
  };
  auto rhs = [&](int i) {
    double v = ob[i] * x[i];
    if (i > 1) v += oa[i] * x[i - 1];
    v += oc[i] * x[i + 1];
    return v;
  };
  // Above: rows lo..e, row e next to the held row e + 1; below: rows b..n,
  // row b next to the held row b - 1.
  const int e = h0 - 1, b = h1 + 1;
  const double* l = f.lower.data();
  const double* l2 = f.lowerPairs.data();
  const double* q = f.inverse.data();
  const double* up = f.upper.data();
  const double* up2 = f.upperPairs.data();
  const double* lB = f.lowerB.data();
  const double* lB2 = f.lowerPairsB.data();
  const double* qB = f.inverseB.data();
  const double* dn = f.upperB.data();
  const double* dn2 = f.upperPairsB.data();
  auto r = [&](int i) { return i == e ? inner(i) - c[i] * p : inner(i); };
  auto rb = [&](int j) { return j == b ? inner(j) - a[j] * p : inner(j); };
  // Eliminations: down from lo, up from n (which has no row below it).
  double y = lo == e ? rhs(lo) - c[lo] * p : rhs(lo);
  double z = ob[n] * x[n];
  z += oa[n] * x[n - 1];
  if (n == b) z -= a[n] * p;
  u[lo] = y;
  u[n] = z;
  int i = lo + 1, j = n - 1;
  EliminateFromBothEnds(f, r, rb, u, i, e, j, b, y, z);
  // The longer side goes on alone.
  for (; i + 1 <= e; i += 2) ChainPair<1>(l, l2, r(i), r(i + 1), y, u, i);
  for (; i <= e; ++i) u[i] = y = r(i) - l[i] * y;
  for (; j - 1 >= b; j -= 2) ChainPair<-1>(lB, lB2, rb(j), rb(j - 1), z, u, j);
  for (; j >= b; --j) u[j] = z = rb(j) - lB[j] * z;
  // Substitutions: up from e, down from b.
  double xu = u[e] * q[e], xd = u[b] * qB[b];
  u[e] = xu;
  u[b] = xd;
  i = e - 1;
  j = b + 1;
  SubstituteToBothEnds(f, u, i, lo, j, n, xu, xd);
  for (; i - 1 >= lo; i -= 2) ChainPair<-1>(up, up2, u[i] * q[i], u[i - 1] * q[i - 1], xu, u, i);
  for (; i >= lo; --i) u[i] = xu = u[i] * q[i] - up[i] * xu;
  for (; j + 1 <= n; j += 2) ChainPair<1>(dn, dn2, u[j] * qB[j], u[j + 1] * qB[j + 1], xd, u, j);
  for (; j <= n; ++j) u[j] = xd = u[j] * qB[j] - dn[j] * xd;
}

}  // namespace

namespace {

// Row i of the step's right-hand side B x, kept in r.out as
// TridiagMatVecActiveStart forms it.
inline double RightHandSideRow(const StepRightHandSide& r, int i, int n) {
  double v = r.diag[i] * r.x[i];
  if (i > 1) v += r.sub[i] * r.x[i - 1];
  if (i < n) v += r.super[i] * r.x[i + 1];
  r.out[i] = v;
  return v;
}

inline double InteriorRightHandSideRow(const StepRightHandSide& r, int i) {
  double v = r.diag[i] * r.x[i];
  v += r.sub[i] * r.x[i - 1];
  v += r.super[i] * r.x[i + 1];
  r.out[i] = v;
  return v;
}

}  // namespace

// A Thomas solve of rows lo..n of (a, b, c) with u_(lo-1) = 0; the
// decomposition runs from row 1 and stays in TridagWork / FactorPivot.
// From row lo on, the decomposition, the right-hand side and the forward
// substitution share one loop: the decomposition and the substitution are
// each a chain through a division, and side by side the chains overlap,
// where one after the other they cost twice the time (a measured start's
// planned steps change their length, and so factorise, at every step: the
// separate passes were three quarters of such a Run). Every value is formed
// as before, so the result is the same to the bit. A vanishing pivot
// leaves rows lo.. begun; the caller restores them.
bool TridagStaticGridLamm(const double* a, const double* b, const double* c, const StepRightHandSide& r, double* u,
                          int n, int lo) {
  LammGrid& g = G();
  double* gam = g.TridagWork;
  double* bet = g.FactorPivot;
  if (b[1] == 0) {
    if (!RS().worker) ErrorBox("Error 1 in tridag", false);
    LammSettings().singularMatrixError = 1;
    return false;
  }
  auto singular = [] {
    if (!RS().worker) ErrorBox("Error 2 in tridag", false);
    LammSettings().singularMatrixError = 1;
    return false;
  };
  // The last pivot and the last value of each chain stay in registers: read
  // back from memory, each link would wait on a store as well.
  double pivot = b[1];
  bet[1] = pivot;
  for (int j = 2; j <= lo && j <= n; ++j) {
    const double m = c[j - 1] / pivot;
    gam[j] = m;
    pivot = b[j] - a[j] * m;
    bet[j] = pivot;
  }
  if (lo >= 2 && lo <= n && bet[lo] == 0) return singular();
  for (int j = 1; j < lo; ++j) r.out[j] = 0;
  pivot = bet[lo];
  double y = RightHandSideRow(r, lo, n) / pivot;
  u[lo] = y;
  for (int j = lo + 1; j <= n; ++j) {
    const double m = c[j - 1] / pivot;
    gam[j] = m;
    pivot = b[j] - a[j] * m;
    bet[j] = pivot;
    if (pivot == 0) return singular();
    const double v = j < n ? InteriorRightHandSideRow(r, j) : RightHandSideRow(r, j, n);
    y = (v - a[j] * y) / pivot;
    u[j] = y;
  }
  for (int j = 1; j < lo; ++j) u[j] = 0;
  for (int j = n - 1; j >= lo; --j) u[j] -= gam[j + 1] * u[j + 1];
  return true;
}

// The same with the factors of the last decomposition, the right-hand side
// again formed inside the forward substitution.
void TridagStaticGridResolve(const double* a, const StepRightHandSide& r, double* u, int n, int lo) {
  const LammGrid& g = G();
  const double* gam = g.TridagWork;
  const double* bet = g.FactorPivot;
  for (int j = 1; j < lo; ++j) r.out[j] = u[j] = 0;
  // (The last value in a register, as above.)
  double y = RightHandSideRow(r, lo, n) / bet[lo];
  u[lo] = y;
  for (int j = lo + 1; j < n; ++j) {
    y = (InteriorRightHandSideRow(r, j) - a[j] * y) / bet[j];
    u[j] = y;
  }
  if (n > lo) u[n] = (RightHandSideRow(r, n, n) - a[n] * y) / bet[n];
  for (int j = n - 1; j >= lo; --j) u[j] -= gam[j + 1] * u[j + 1];
}

void TridiagMatVecActiveStart(const double* a, const double* b, const double* c, const double* x,
                              double* y, int n) {
  const int lo = SolveStart();
  for (int i = 1; i < lo; ++i) y[i] = 0;
  // The end rows apart, the rows between have no tests left.
  auto row = [&](int i) {
    double v = b[i] * x[i];
    if (i > 1) v += a[i] * x[i - 1];
    if (i < n) v += c[i] * x[i + 1];
    y[i] = v;
  };
  if (lo > n) return;
  row(lo);
  for (int i = std::max(lo + 1, 2); i <= n - 1; ++i) {
    double v = b[i] * x[i];
    v += a[i] * x[i - 1];
    v += c[i] * x[i + 1];
    y[i] = v;
  }
  if (n > lo) row(n);
}

namespace {

// The bands of M, K, A = M - h K and B = M + h K, none overlapping another.
struct CrankNicolsonBands {
  const double *mSub, *mDiag, *mSuper, *kSub, *kDiag, *kSuper;
  double *aSub, *aDiag, *aSuper, *bSub, *bDiag, *bSuper;
  double h;
};

// Rows from, from + 1, ... of A and B in the lanes of V while a whole vector
// of them lies below `end`; returns the first row left. Each lane forms
// CrankNicolsonRow's product and sum, unfused: the same bits on every
// kernel.
template <typename V>
__attribute__((always_inline)) inline int CrankNicolsonRowsBody(const CrankNicolsonBands& m, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const double *__restrict ms = m.mSub, *__restrict md = m.mDiag, *__restrict mu = m.mSuper;
  const double *__restrict ks = m.kSub, *__restrict kd = m.kDiag, *__restrict ku = m.kSuper;
  double *__restrict as = m.aSub, *__restrict ad = m.aDiag, *__restrict au = m.aSuper;
  double *__restrict bs = m.bSub, *__restrict bd = m.bDiag, *__restrict bu = m.bSuper;
  const double h = m.h;
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  int i = from;
  for (; i + W <= end; i += W) {
    V m0, m1, m2, k0, k1, k2;
    load(m0, ms + i), load(m1, md + i), load(m2, mu + i);
    load(k0, ks + i), load(k1, kd + i), load(k2, ku + i);
    const V h0 = h * k0, h1 = h * k1, h2 = h * k2;
    put(as + i, m0 - h0), put(ad + i, m1 - h1), put(au + i, m2 - h2);
    put(bs + i, m0 + h0), put(bd + i, m1 + h1), put(bu + i, m2 + h2);
  }
  return i;
}

int CrankNicolsonRowsGeneric(const CrankNicolsonBands& m, int from, int end) {
  return CrankNicolsonRowsBody<conc_dependent_rows::Lanes2>(m, from, end);
}
// AVX2 without FMA, so that no product is fused into a sum.
__attribute__((target("avx2"))) int CrankNicolsonRowsAvx2(const CrankNicolsonBands& m, int from, int end) {
  return CrankNicolsonRowsBody<conc_dependent_rows::Lanes4>(m, from, end);
}

}  // namespace

void BuildStaticGridCNMatrices(double dt, int n) {
  LammGrid& g = G();
  const CrankNicolsonBands m{g.MassSub,         g.MassDiag,         g.MassSuper,          // M
                             g.StiffnessNewSub, g.StiffnessNewDiag, g.StiffnessNewSuper,  // K
                             g.SystemSub,       g.SystemDiag,       g.SystemSuper,        // A
                             g.StiffnessOldSub, g.StiffnessOldDiag, g.StiffnessOldSuper,  // B
                             0.5 * dt};
  const int i = ForActiveKernel(CrankNicolsonRowsGeneric, CrankNicolsonRowsAvx2, CrankNicolsonRowsAvx2)(m, 1, n + 1);
  CrankNicolsonRowsBody<double>(m, i, n + 1);
  g.SystemSuper[n] = g.StiffnessOldSuper[n] = 0;
}

void ForgetKeptSystems() {
  for (KeptSystem& k : gKept.systems) k.n = 0;
  gKept.current = nullptr;
}

// After a step: the held rows give way where the boundary or the far layer
// come near them (a row next to them has left the loading), and are given
// up once few remain.
void MoveHeldRows(int lo) {
  StaticGridState& st = gState;
  if (st.heldFrom == 0) return;
  const double* c = G().Concentration;
  const double tolerance = kHeldDeviation * std::fabs(st.heldValue);
  auto touched = [&](int from, int to) {
    for (int i = std::max(from, 1); i <= std::min(to, st.N); ++i)
      if (!(std::fabs(c[i] - st.heldValue) <= tolerance)) return true;
    return false;
  };
  while (st.heldFrom <= st.heldTo && (touched(st.heldFrom - 3, st.heldFrom - 1) || st.heldFrom - lo < 8))
    st.heldFrom += st.heldStep;
  while (st.heldFrom <= st.heldTo && touched(st.heldTo + 1, st.heldTo + 3)) st.heldTo -= st.heldStep;
  if (st.heldTo - st.heldFrom < st.heldStep) st.heldFrom = st.heldTo = 0;
}

// A step of the boundary rule over rows lo..e from x to u with the kept
// system of its length, eliminated as far as the step needs: the rows
// around held ones, or both halves meeting in the middle, from both ends
// (from the top when a pivot from the bottom vanished or the rows are too
// few to split), as the fresh elimination solves. False for a vanishing
// pivot.
bool StepByKeptSystem(double dt, int e, int lo, const double* x, double* u) {
  StaticGridState& st = gState;
  LammGrid& g = G();
  if (st.matricesChanged || st.rebuild || Ramping()) ForgetKeptSystems();
  st.matricesChanged = false;
  st.rebuild = false;
  KeptSystem* k = FindKeptSystem(dt, e);
  if (k && k != gKept.current && k->lastZeroPivot >= lo) {
    TellZeroPivot("Error 2 in tridag");
    k = nullptr;
  } else if (!k) {
    k = NewKeptSystem(dt, e);
  }
  gKept.current = k;
  if (!k) return false;
  k->used = ++gKept.clock;
  auto eliminate = [&](int topTo, int bottomFrom) {
    if (EliminateRows(*k, topTo, bottomFrom, lo)) return true;
    k->n = 0;
    gKept.current = nullptr;
    return false;
  };
  if (st.heldFrom > lo && st.heldTo < e) {
    if (!eliminate(st.heldFrom - 1, st.heldTo + 1)) return false;
    if (!k->zeroFromBottom) {
      st.solvedRows += e - lo + 1 - (st.heldTo - st.heldFrom + 1);
      ResolveAroundHeldRows(k->factors, k->aSub.data(), k->aSuper.data(), k->bSub.data(), k->bDiag.data(),
                            k->bSuper.data(), x, u, e, lo, st.heldFrom, st.heldTo, st.heldValue);
      return true;
    }
  }
  st.heldFrom = st.heldTo = 0;
  st.solvedRows += e - lo + 1;
  // ResolveTwoEnded solves from the top alone below five rows.
  const int middle = e - lo < 4 ? e : (lo + e) / 2;
  if (!eliminate(middle, e - lo < 4 ? e + 1 : middle)) return false;
  if (!k->zeroFromBottom || e - lo < 4) {
    ResolveTwoEnded(k->factors, k->aSub.data(), k->aSuper.data(), k->bSub.data(), k->bDiag.data(),
                    k->bSuper.data(), x, u, e, lo);
    return true;
  }
  if (!eliminate(e, e + 1)) return false;
  TridiagMatVecActiveStart(k->bSub.data(), k->bDiag.data(), k->bSuper.data(), x, g.RightHandSide, e);
  const double* a = k->aSub.data();
  const double* gam = k->gam.data();
  const double* bet = k->bet.data();
  const double* rr = g.RightHandSide;
  for (int j = 1; j < lo; ++j) u[j] = 0;
  double y = rr[lo] / bet[lo];
  u[lo] = y;
  for (int j = lo + 1; j <= e; ++j) {
    y = (rr[j] - a[j] * y) / bet[j];
    u[j] = y;
  }
  for (int j = e - 1; j >= lo; --j) u[j] -= gam[j + 1] * u[j + 1];
  return true;
}

}  // namespace static_grid
