#pragma once
// The vector row bodies of the concentration-dependent path: the
// Crank-Nicolson rows, the linear nonideality factors and a component's
// node values, a vector of rows at a time. Every lane forms its row by the
// scalar loop's products and sums, in their order and none fused, so that
// every kernel gives the scalar loop's bits.
#include <cstring>

namespace conc_dependent_rows {

// The cell Peclet number |v| h / D up to which a Galerkin step resolves the
// flow without wiggles: the discrete steady profile of c_t + v c_r = D c_rr
// has successive differences in the ratio (1 + Pe/2) / (1 - Pe/2), which
// turns negative beyond 2 (UndershootTheGridResolves, LinearisedNodeValues).
constexpr double kGridPeclet = 2.0;

// Lanes of doubles for the components solved side by side.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef float Floats2 __attribute__((vector_size(8)));
// Unaligned loads and stores of two lanes.
inline Lanes2 Load2(const double* p) {
  Lanes2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store2(double* p, Lanes2 v) { std::memcpy(p, &v, sizeof v); }
typedef double Lanes4 __attribute__((vector_size(32)));

// |x| in every lane by clearing the sign bit, as std::fabs does.
template <typename V>
__attribute__((always_inline)) inline void AbsLanes(V& y, const V& x) {
  typedef long long M __attribute__((vector_size(sizeof(V))));
  M m;
  std::memcpy(&m, &x, sizeof m);
  m &= ~(M{} + static_cast<long long>(0x8000000000000000ull));
  std::memcpy(&y, &m, sizeof y);
}

// The operands of the Crank-Nicolson rows of a concentration-dependent step.
struct StepRows {
  const double* B[7];
  const double* C[7];
  const double *alo, *adi, *aup, *s, *D, *x;
  double *llo, *ldi, *lup, *rhs;
  double w2, h;
};

// The left bands A - dt/2 K and the right-hand side (A + dt/2 K) x of rows
// from, from + 1, ... (each with both neighbours) in the lanes of V, as long
// as a whole vector of rows lies below `end`; returns the first row left.
// Every lane forms its row by the scalar products and sums, in their order
// and none fused, so that every kernel gives the scalar loop's bits.
template <typename V>
__attribute__((always_inline)) inline int StepRowsBody(const StepRows& a, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const double *__restrict B0 = a.B[0], *__restrict B1 = a.B[1], *__restrict B2 = a.B[2], *__restrict B3 = a.B[3],
                           *__restrict B4 = a.B[4], *__restrict B5 = a.B[5], *__restrict B6 = a.B[6];
  const double *__restrict C0 = a.C[0], *__restrict C1 = a.C[1], *__restrict C2 = a.C[2], *__restrict C3 = a.C[3],
                           *__restrict C4 = a.C[4], *__restrict C5 = a.C[5], *__restrict C6 = a.C[6];
  const double *__restrict alo = a.alo, *__restrict adi = a.adi, *__restrict aup = a.aup;
  const double *__restrict s = a.s, *__restrict D = a.D, *__restrict x = a.x;
  double *__restrict llo = a.llo, *__restrict ldi = a.ldi, *__restrict lup = a.lup, *__restrict rhs = a.rhs;
  const double w2 = a.w2, h = a.h;
  // Loads and stores by reference: no vector is passed or returned by value
  // (the unoptimised build calls these, and a vector wider than the
  // baseline's has no calling convention there).
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  int i = from;
  for (; i + W <= end; i += W) {
    V sm, si, sp, Dm, Di, Dp, b0, b1, b2, b3, b4, b5, b6, c0, c1, c2, c3, c4, c5, c6, a0, a1, a2, xm, xi, xp;
    load(sm, s + i - 1), load(si, s + i), load(sp, s + i + 1);
    load(Dm, D + i - 1), load(Di, D + i), load(Dp, D + i + 1);
    load(b0, B0 + i), load(b1, B1 + i), load(b2, B2 + i), load(b3, B3 + i), load(b4, B4 + i), load(b5, B5 + i);
    load(b6, B6 + i);
    load(c0, C0 + i), load(c1, C1 + i), load(c2, C2 + i), load(c3, C3 + i), load(c4, C4 + i), load(c5, C5 + i);
    load(c6, C6 + i);
    load(a0, alo + i), load(a1, adi + i), load(a2, aup + i);
    load(xm, x + i - 1), load(xi, x + i), load(xp, x + i + 1);
    const V lo = w2 * (sm * c0 + si * c2) - (Dm * b0 + Di * b2);
    const V di = w2 * (sm * c1 + si * c3 + sp * c5) - (Dm * b1 + Di * b3 + Dp * b5);
    const V up = w2 * (si * c4 + sp * c6) - (Di * b4 + Dp * b6);
    put(llo + i, a0 - h * lo);
    put(ldi + i, a1 - h * di);
    put(lup + i, a2 - h * up);
    put(rhs + i, (a1 + h * di) * xi + (a0 + h * lo) * xm + (a2 + h * up) * xp);
  }
  return i;
}

// The linear nonideality factors of nodes from, from + 1, ... while a whole
// vector of them lies below `end`: fs = max(float(1 - ks c), 0) and
// fd = float(kd c + 1), each lane's arithmetic and conversions the scalar
// ones. `good` is cleared when an fd lies outside (0, the float range].
// Returns the first node left.
template <typename V, typename F>
__attribute__((always_inline)) inline int FactorRowsBody(const double* __restrict total, double ks, double kd,
                                                         double* __restrict fs, double* __restrict fd, int from,
                                                         int end, bool& good) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const V zero = {}, limit = zero + static_cast<double>(3.4e38f);
  V ok = zero + 1.0;  // 1 in a lane whose factors have all been in range
  int i = from;
  for (; i + W <= end; i += W) {
    V t;
    std::memcpy(&t, total + i, sizeof t);
    const V sf = __builtin_convertvector(__builtin_convertvector(1.0 - ks * t, F), V);
    const V df = __builtin_convertvector(__builtin_convertvector(kd * t + 1.0, F), V);
    const V sfKept = sf > 0 ? sf : zero;
    std::memcpy(fs + i, &sfKept, sizeof sfKept);
    std::memcpy(fd + i, &df, sizeof df);
    ok = df > zero ? ok : zero;
    ok = df <= limit ? ok : zero;
  }
  for (int q = 0; q < W; ++q) good = good && ok[q] == 1.0;
  return i;
}

// A component's s and D at nodes from, from + 1, ... while a whole vector of
// them lies below `end`: s0 and D0 times the factors of the step's start, or
// the mean of those at both its ends. Returns the first node left.
template <typename V, bool Mean>
__attribute__((always_inline)) inline int NodeRowsBody(const double* __restrict fsOld, const double* __restrict fdOld,
                                                       const double* __restrict fsNew, const double* __restrict fdNew,
                                                       double s0, double D0, double* __restrict s,
                                                       double* __restrict D, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  int i = from;
  for (; i + W <= end; i += W) {
    V fso, fdo;
    load(fso, fsOld + i), load(fdo, fdOld + i);
    if (Mean) {
      V fsn, fdn;
      load(fsn, fsNew + i), load(fdn, fdNew + i);
      put(s + i, 0.5 * (fsn * s0 + fso * s0));
      put(D + i, 0.5 * (fdn * D0 + fdo * D0));
    } else {
      put(s + i, fso * s0);
      put(D + i, fdo * D0);
    }
  }
  return i;
}

// The operands of one component's node values for the linearised step
// (LinearisedNodeValues): the factors at the step's start, s0 and D0 and
// the slopes -ks s0 and kd D0, the cap's parts w^2 flatPerSw2 and the
// floor, w^2 (S, 1e-13 included), the radii and the totals; out s, D,
// their derivatives by the total dS, dD, and the speed w^2 r (s + c dS).
struct LinearisedNodes {
  const double *fs, *fd, *r, *c;
  double *s, *D, *dS, *dD, *v;
  double s0, D0, slope, dSlope, flat, floor, w2;
};

// Nodes from, from + 1, ... while a whole vector of them lies below `end`,
// each lane by the scalar arithmetic and comparisons of LinearisedNodeValues
// (|x| by clearing the sign bit, as std::fabs does); returns the first node
// left.
template <typename V>
__attribute__((always_inline)) inline int LinearisedNodesBody(const LinearisedNodes& a, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  const V zero = {}, big = zero + 1.7976931348623157e308;
  int i = from;
  for (; i + W <= end; i += W) {
    V fs, fd, r, c;
    load(fs, a.fs + i), load(fd, a.fd + i), load(r, a.r + i), load(c, a.c + i);
    const V si = fs * a.s0;
    const V dS = fs > zero ? zero + a.slope : zero;
    const V d = fd * a.D0;
    const V dd = (fd <= big) & (fd >= -big) ? zero + a.dSlope : zero;
    V least;
    AbsLanes(least, si);
    least *= a.flat;
    const V cap = least < a.floor ? zero + a.floor : least;
    const auto aboveFloor = !(d <= a.floor), aboveCap = !(d <= cap);
    const auto capped = aboveFloor & aboveCap;
    put(a.s + i, si);
    put(a.dS + i, dS);
    put(a.D + i, capped ? cap : d);
    put(a.dD + i, capped ? zero : dd);
    put(a.v + i, a.w2 * r * (si + c * dS));
  }
  return i;
}

// LinearisedNodesBody on the active vector kernel, the rest one by one.
void FormLinearisedNodes(const LinearisedNodes& a, int from, int end);

// The raise of a component's D where its characteristics meet, and the
// element diffusion beside it (LinearisedNodeValues): the node values s, D,
// dD and speeds v of nodes 0..N+1, the element integrals B and C, and the
// element D G (per element) they give. A node is marked where the speeds
// meet (v_(j-1) > v_(j+1), 1 < j < N) at it or at either neighbour.
struct RaisedNodes {
  const double *r, *s, *v;
  const double *B0, *B2, *B4, *B6, *C0, *C2, *C4, *C6;
  double *D, *dD, *G;
  double w2;
};

// Whether any lane of a comparison's mask is set.
template <int W, typename M>
__attribute__((always_inline)) inline bool AnyLane(const M& mask) {
  long long lanes[W];
  std::memcpy(lanes, &mask, sizeof lanes);
  long long any = 0;
  for (int l = 0; l < W; ++l) any |= lanes[l];
  return any != 0;
}

// Nodes from, from + 1, ... (3 <= from, the last below N - 1, so that all
// three meetings of speeds each node asks about lie inside) while a whole
// vector of them lies below `end`: marked where the speeds meet at the node
// or either neighbour, and D raised to |v| h / kGridPeclet there where it
// lies below (dD then 0), each lane by the scalar loop's operations and
// comparisons; returns the first node left.
template <typename V>
__attribute__((always_inline)) inline int RaisedNodesBody(const RaisedNodes& a, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  typedef long long M __attribute__((vector_size(sizeof(V))));
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  const V zero = {};
  int i = from;
  for (; i + W <= end; i += W) {
    V vm2, vm1, vi, vp1, vp2, rm, ri, rp, D, dD;
    load(vm2, a.v + i - 2), load(vm1, a.v + i - 1), load(vi, a.v + i), load(vp1, a.v + i + 1);
    load(vp2, a.v + i + 2);
    load(rm, a.r + i - 1), load(ri, a.r + i), load(rp, a.r + i + 1);
    load(D, a.D + i), load(dD, a.dD + i);
    const M marked = (vm2 > vi) | (vm1 > vp1) | (vi > vp2);
    if (!AnyLane<W>(marked)) continue;
    const V outer = rp - ri, inner = ri - rm;
    const V hl = outer < inner ? inner : outer;
    V speed;
    AbsLanes(speed, vi);
    const V resolved = speed * hl / kGridPeclet;
    const M raise = marked & (D < resolved);
    put(a.D + i, raise ? resolved : D);
    put(a.dD + i, raise ? zero : dD);
  }
  return i;
}

// Elements e = from, from + 1, ... (3 <= from, the last below N - 2, so that
// the meetings of speeds at e - 1 .. e + 2 that mark its nodes lie inside)
// while a whole vector of them lies below `end`: G_e = max(0, -K_(e,e+1),
// -K_(e+1,e)) where either node is marked, else 0, each lane by the scalar
// loop's operations; returns the first element left.
template <typename V>
__attribute__((always_inline)) inline int ElementNeedsBody(const RaisedNodes& a, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  typedef long long M __attribute__((vector_size(sizeof(V))));
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  const V zero = {};
  const double w2 = a.w2;
  int e = from;
  for (; e + W <= end; e += W) {
    V vm2, vm1, ve, vp1, vp2, vp3;
    load(vm2, a.v + e - 2), load(vm1, a.v + e - 1), load(ve, a.v + e), load(vp1, a.v + e + 1);
    load(vp2, a.v + e + 2), load(vp3, a.v + e + 3);
    const M near = (vm2 > ve) | (vm1 > vp1) | (ve > vp2) | (vp1 > vp3);
    if (!AnyLane<W>(near)) {
      put(a.G + e, zero);
      continue;
    }
    V se, sf, De, Df, c4, c6, c0, c2, b4, b6, b0, b2;
    load(se, a.s + e), load(sf, a.s + e + 1), load(De, a.D + e), load(Df, a.D + e + 1);
    load(c4, a.C4 + e), load(c6, a.C6 + e), load(c0, a.C0 + e + 1), load(c2, a.C2 + e + 1);
    load(b4, a.B4 + e), load(b6, a.B6 + e), load(b0, a.B0 + e + 1), load(b2, a.B2 + e + 1);
    const V up = w2 * (se * c4 + sf * c6) - (De * b4 + Df * b6);
    const V lo = w2 * (se * c0 + sf * c2) - (De * b0 + Df * b2);
    const V need = -(lo < up ? lo : up);
    put(a.G + e, near & (need > zero) ? need : zero);
  }
  return e;
}

// RaisedNodesBody and ElementNeedsBody on the active vector kernel.
int FormRaisedNodes(const RaisedNodes& a, int from, int end);
int FormElementNeeds(const RaisedNodes& a, int from, int end);

// StepRowsBody on the active vector kernel; returns the first row left.
int FormStepRows(const StepRows& a, int from, int end);

// The operands of one component's rows of the linearised step of several
// components (StepLinearisedTwo): its node values s, D and their
// derivatives by the total dS, dD, its vector at the step's start c, and
// its rows' entries of the blocks of A - dt/2 J, on the diagonal of each
// block (its own column) and off it (another component's), and of dt F.
// Alone (StepLinearisedOne) a component's rows are its bands lDiag, dDiag,
// uDiag of A - dt/2 J, each entry of K and of the derivative through the
// total summed before the product with dt/2, and dt F; the Off parts are
// not formed.
struct LinearisedRows {
  const double* B[7];
  const double* C[7];
  const double *alo, *adi, *aup, *s, *D, *dS, *dD, *c;
  double *lDiag, *lOff, *dDiag, *dOff, *uDiag, *uOff, *y;
  double w2, h, dt;
};

// Rows from, from + 1, ... (each with both neighbours) in the lanes of V, as
// long as a whole vector of rows lies below `end`, each lane by
// LinearisedRowOf's products and sums in their order, none fused; returns
// the first row left.
template <typename V, bool Alone = false>
__attribute__((always_inline)) inline int LinearisedRowsBody(const LinearisedRows& a, int from, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const double *__restrict B0 = a.B[0], *__restrict B1 = a.B[1], *__restrict B2 = a.B[2], *__restrict B3 = a.B[3],
                           *__restrict B4 = a.B[4], *__restrict B5 = a.B[5], *__restrict B6 = a.B[6];
  const double *__restrict C0 = a.C[0], *__restrict C1 = a.C[1], *__restrict C2 = a.C[2], *__restrict C3 = a.C[3],
                           *__restrict C4 = a.C[4], *__restrict C5 = a.C[5], *__restrict C6 = a.C[6];
  const double *__restrict alo = a.alo, *__restrict adi = a.adi, *__restrict aup = a.aup;
  const double *__restrict s = a.s, *__restrict D = a.D, *__restrict dS = a.dS, *__restrict dD = a.dD,
                           *__restrict c = a.c;
  const double w2 = a.w2, h = a.h, dt = a.dt;
  // (Loads and stores by reference, as in StepRowsBody.)
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto put = [](double* p, const V& v) { std::memcpy(p, &v, sizeof v); };
  int i = from;
  for (; i + W <= end; i += W) {
    V sm, si, sp, Dm, Di, Dp, gm, gi, gp, em, ei, ep, cm, ci, cp;
    V b0, b1, b2, b3, b4, b5, b6, c0, c1, c2, c3, c4, c5, c6, a0, a1, a2;
    load(sm, s + i - 1), load(si, s + i), load(sp, s + i + 1);
    load(Dm, D + i - 1), load(Di, D + i), load(Dp, D + i + 1);
    load(gm, dS + i - 1), load(gi, dS + i), load(gp, dS + i + 1);
    load(em, dD + i - 1), load(ei, dD + i), load(ep, dD + i + 1);
    load(cm, c + i - 1), load(ci, c + i), load(cp, c + i + 1);
    load(b0, B0 + i), load(b1, B1 + i), load(b2, B2 + i), load(b3, B3 + i), load(b4, B4 + i), load(b5, B5 + i);
    load(b6, B6 + i);
    load(c0, C0 + i), load(c1, C1 + i), load(c2, C2 + i), load(c3, C3 + i), load(c4, C4 + i), load(c5, C5 + i);
    load(c6, C6 + i);
    load(a0, alo + i), load(a1, adi + i), load(a2, aup + i);
    const V lo = w2 * (sm * c0 + si * c2) - (Dm * b0 + Di * b2);
    const V di = w2 * (sm * c1 + si * c3 + sp * c5) - (Dm * b1 + Di * b3 + Dp * b5);
    const V up = w2 * (si * c4 + sp * c6) - (Di * b4 + Dp * b6);
    const V glo = w2 * gm * (c0 * cm + c1 * ci) - em * (b0 * cm + b1 * ci);
    const V gdi = w2 * gi * (c2 * cm + c3 * ci + c4 * cp) - ei * (b2 * cm + b3 * ci + b4 * cp);
    const V gup = w2 * gp * (c5 * ci + c6 * cp) - ep * (b5 * ci + b6 * cp);
    if constexpr (Alone) {
      put(a.lDiag + i, a0 - h * (lo + glo));
      put(a.dDiag + i, a1 - h * (di + gdi));
      put(a.uDiag + i, a2 - h * (up + gup));
    } else {
      put(a.lDiag + i, (a0 - h * lo) - h * glo);
      put(a.lOff + i, 0.0 - h * glo);
      put(a.dDiag + i, (a1 - h * di) - h * gdi);
      put(a.dOff + i, 0.0 - h * gdi);
      put(a.uDiag + i, (a2 - h * up) - h * gup);
      put(a.uOff + i, 0.0 - h * gup);
    }
    put(a.y + i, dt * (lo * cm + di * ci + up * cp));
  }
  return i;
}

// LinearisedRowsBody on the active vector kernel, the rows left one by one.
void FormLinearisedRows(const LinearisedRows& a, int from, int end);
// The same of one component alone.
void FormLinearisedRowsAlone(const LinearisedRows& a, int from, int end);


// The persistence weights of one component's nodes from..end-1 (each with
// both neighbours): with lambda T = (v_(i-1) - v_(i+1)) / (r_(i+1) -
// r_(i-1)) T, sqrt(1 / (lambda T)) where lambda T exceeds 1, else 1 (a NaN
// difference counts as the largest, as std::min(HUGE_VAL, d) leaves it).
// Returns whether any exceeds.
bool PersistenceWeightsAlone(const double* v, const double* r, double T, double* weight, int from, int end);

// Scans of the nodes from..end-1 that every step makes, a vector of nodes
// at a time, each lane by the scalar comparisons (the least of values of
// which none is a NaN, which no strict comparison takes, is the same in any
// order): the least of 0 and the values; whether any lies below `below`;
// whether every |c| is at most `most` (a NaN is not); to = 0 + w v (`first`)
// or to += w v.
double DeepestValue(const double* c, int from, int end);
// The first of from..end-1 whose value is above 0, else end.
int NextPositive(const double* c, int from, int end);
bool AnyBelow(const double* c, int from, int end, double below);
bool AllWithin(const double* c, int from, int end, double most);
void AddScaled(const double* v, double w, double* to, int from, int end, bool first);

// fs and fd of nodes lo..hi from the totals c, as FactorRowsBody forms
// them (the last few nodes one by one); `inRange` is cleared when an fd lies
// outside (0, the float range].
void LinearFactors(const double* c, double ks, double kd, double* fs, double* fd, int lo, int hi, bool& inRange);

// A component's s and D at nodes lo..hi, by NodeRowsBody (the last few
// nodes one by one).
template <bool Mean>
void NodeValues(const double* fsOld, const double* fdOld, const double* fsNew, const double* fdNew, double s0,
                double D0, double* s, double* D, int lo, int hi);


// Continuants (of magnitude mag, the newer a) rescaled together by a power
// of two before they leave the double range; their ratios stay exact.
inline void RescaleContinuants(double mag, double& a, double& b) {
  if (mag > 0x1p+500 || mag < 0x1p-500) {
    const double scale = mag > 1 ? 0x1p-500 : 0x1p+500;
    a *= scale;
    b *= scale;
  }
}

}  // namespace conc_dependent_rows
