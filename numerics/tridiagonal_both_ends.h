#pragma once
// The tridiagonal system lo_i x_(i-1) + di_i x_i + up_i x_(i+1) = rhs_i,
// i = 1..n (1-based; lo_1 and up_n are never read), eliminated from both
// ends at once: rows 1..m-1 downwards and rows n..m+1 upwards, m = n/2, the
// middle row m from both its neighbours, then back outwards. The pivots are
// ratios of continuants,
//
//   theta_i = di_i theta_(i-1) - lo_i up_(i-1) theta_(i-2),  p_i = theta_(i-1) / theta_i,
//
// so that no division lies on the chain of dependent operations, and the
// two ends' chains run side by side. Thomas' elimination from the top,
// whose every row waits on a division of the row before, takes about
// twice the time; the solutions differ in rounding only. The continuants
// are rescaled by powers of two once they leave 2^-500..2^500, which their
// ratios do not see; so every product of an entry with a continuant stays
// within the double range for entries of 1e-78..1e78 in magnitude (far
// beyond the Lamm equation's bands).
//
// The bands a (lo), b (di), c (up) and y (the right-hand side on entry, x
// on return) are read row by row as the sweeps reach them; ahead(i, j) is
// called before rows i (from the top) and j (from the bottom) are read, so
// that a caller can form the rows on the way (RowsFormedAhead). w holds
// the elimination ratios (n + 1 entries). False on a zero or non-finite
// pivot (y then partly solved). At least 4 rows; below 8 the chains are
// too short to gain, and SolveTridiagonal serves them.
#include <cmath>
#include <limits>

struct TridiagonalRow {
  double lo, di, up, rhs;
};

namespace tridiagonal_both_ends {

// A pivot: a number, not zero.
inline bool IsPivot(double t) { return t != 0 && std::fabs(t) <= std::numeric_limits<double>::max(); }

// Within 2^-500..2^500: a pivot, and no rescaling due.
inline bool Moderate(double t) {
  const double mag = std::fabs(t);
  return mag >= 0x1p-500 && mag <= 0x1p+500;
}

// Continuants (the newer t1) rescaled together by a power of two before
// they leave the double range; their ratios stay exact.
inline void Rescale(double& t1, double& t2) {
  if (!Moderate(t1)) {
    const double scale = std::fabs(t1) > 1 ? 0x1p-500 : 0x1p+500;
    t1 *= scale;
    t2 *= scale;
  }
}

// Rows between two calls of `ahead`: RowsFormedAhead then forms this many,
// up to twice this many ahead of the sweeps; enough for the vector units
// to work beside the chains, few enough to stay in the processor's window.
constexpr int kBlock = 48;

// Two doubles side by side (SSE2, every x86-64 processor), and a lane mask.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

}  // namespace tridiagonal_both_ends

template <typename Ahead>
__attribute__((always_inline)) inline bool SolveTridiagonalFromBothEnds(const double* a, const double* b,
                                                                        const double* c, double* y, double* w, int n,
                                                                        Ahead&& ahead) {
  using tridiagonal_both_ends::IsPivot;
  using tridiagonal_both_ends::Moderate;
  using tridiagonal_both_ends::Rescale;
  const int m = n / 2;
  auto rowOf = [=](int i) __attribute__((always_inline)) { return TridiagonalRow{a[i], b[i], c[i], y[i]}; };
  // From the top: the continuants th1 (newest) and th2, the reciprocal pivot
  // pt of the last row eliminated, its eliminated right-hand side vt and
  // its band towards the middle, up. From the bottom the same: ph1, ph2,
  // pb, vb, lo.
  ahead(1, n);
  const TridiagonalRow first = rowOf(1), last = rowOf(n);
  double th1 = first.di, th2 = 1.0, ph1 = last.di, ph2 = 1.0;
  if (!IsPivot(th1) || !IsPivot(ph1)) return false;
  double pt = 1.0 / th1, pb = 1.0 / ph1, vt = first.rhs * pt, vb = last.rhs * pb;
  Rescale(th1, th2);
  Rescale(ph1, ph2);
  double up = first.up, lo = last.lo;
  y[1] = vt;
  y[n] = vb;
  // The ratios gam_i = up_(i-1) pt_(i-1) go to w[2..m], eta_(j+1) =
  // lo_(j+1) pb_(j+1) to w[m+1..n]. The two chains run as the two lanes of
  // one vector (lane 0 the top's, lane 1 the bottom's), each lane's
  // operations those of the scalar recurrence: the same bits with half the
  // instructions, one division a row pair, and every quantity in a register
  // (as scalars they did not all fit, and the chains waited on the stack).
  using tridiagonal_both_ends::Pair;
  using tridiagonal_both_ends::PairMask;
  Pair T1 = {th1, ph1}, T2 = {th2, ph2}, P = {pt, pb}, V = {vt, vb}, U = {up, lo};
  const PairMask magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const Pair small = {0x1p-500, 0x1p-500}, large = {0x1p+500, 0x1p+500};
  int i = 2, j = n - 1;
  for (int next = 1 + tridiagonal_both_ends::kBlock; i < m; ++i, --j) {
    if (i == next) {
      // A call a block, not a row: the rows between are the chains' alone.
      ahead(i, j);
      next += tridiagonal_both_ends::kBlock;
    }
    // Each lane's band towards its own end (inner) and towards the middle (outer).
    const Pair inner = {a[i], c[j]}, di = {b[i], b[j]}, outer = {c[i], a[j]}, rhs = {y[i], y[j]};
    const Pair th = di * T1 - (inner * U) * T2;
    const Pair mag = reinterpret_cast<Pair>(reinterpret_cast<PairMask>(th) & magnitude);
    const PairMask inside = (mag >= small) & (mag <= large);
    const bool moderate = (inside[0] & inside[1]) != 0;
    if (!moderate && (!IsPivot(th[0]) || !IsPivot(th[1]))) return false;
    const Pair q = T1 / th;
    const Pair ratio = U * P;
    w[i] = ratio[0];
    w[j + 1] = ratio[1];
    V = (rhs - inner * V) * q;
    y[i] = V[0];
    y[j] = V[1];
    P = q;
    T2 = T1, T1 = th;
    U = outer;
    if (!moderate) {
      double t1 = T1[0], t2 = T2[0], p1 = T1[1], p2 = T2[1];
      Rescale(t1, t2);
      Rescale(p1, p2);
      T1 = Pair{t1, p1};
      T2 = Pair{t2, p2};
    }
  }
  th1 = T1[0], th2 = T2[0], ph1 = T1[1], ph2 = T2[1];
  pt = P[0], pb = P[1], vt = V[0], vb = V[1];
  up = U[0], lo = U[1];
  // The bottom's last one or two rows (one more for an odd count).
  ahead(m, m + 1);
  for (; j > m; --j) {
    const TridiagonalRow bottom = rowOf(j);
    const double ph = bottom.di * ph1 - (bottom.up * lo) * ph2;
    if (!IsPivot(ph)) return false;
    const double qb = ph1 / ph;
    w[j + 1] = lo * pb;
    vb = (bottom.rhs - bottom.up * vb) * qb;
    y[j] = vb;
    pb = qb;
    ph2 = ph1, ph1 = ph;
    lo = bottom.lo;
    Rescale(ph1, ph2);
  }
  // The middle row with x_(m-1) = vt - gam_m x_m and x_(m+1) = vb - eta_(m+1) x_m.
  const TridiagonalRow mid = rowOf(m);
  w[m] = up * pt;
  w[m + 1] = lo * pb;
  const double d = mid.di - mid.lo * w[m] - mid.up * w[m + 1];
  if (!IsPivot(d)) return false;
  const double xm = (mid.rhs - mid.lo * vt - mid.up * vb) / d;
  y[m] = xm;
  // Back outwards from the middle, both chains side by side.
  Pair x = {xm, xm};
  int k = m - 1, l = m + 1;
  for (; k >= 1; --k, ++l) {
    const Pair row = {y[k], y[l]}, ratio = {w[k + 1], w[l]};
    x = row - ratio * x;
    y[k] = x[0];
    y[l] = x[1];
  }
  double xb = x[1];
  for (; l <= n; ++l) y[l] = xb = y[l] - w[l] * xb;
  return true;
}

// The same on bands formed beforehand.
inline bool SolveTridiagonalFromBothEnds(const double* a, const double* b, const double* c, double* y, double* w,
                                         int n) {
  return SolveTridiagonalFromBothEnds(a, b, c, y, w, n, [](int, int) {});
}

// The `ahead` of SolveTridiagonalFromBothEnds for rows formed by form(from,
// to) into the bands and y: when the sweeps reach rows i and j, the rows of
// the next block beyond them are formed, so that, formed a vector of rows
// at a time, they are ready before the chains reach them, and their
// forming fills the time the chains wait. The top's rows go down to the
// middle row m = n/2, the bottom's up to m + 1, each formed once.
template <typename Form>
struct RowsFormedAhead {
  Form form;
  int m, n, top = 0, bottom;
  RowsFormedAhead(Form f, int rows) : form(f), m(rows / 2), n(rows), bottom(rows + 1) {}
  __attribute__((always_inline)) void operator()(int i, int j) {
    constexpr int kAhead = 2 * tridiagonal_both_ends::kBlock - 1;
    const int topTo = i + kAhead < m ? i + kAhead : m;
    if (top < topTo) {
      form(top + 1, topTo);
      top = topTo;
    }
    const int bottomFrom = j - kAhead > m + 1 ? j - kAhead : m + 1;
    if (bottom > bottomFrom) {
      form(bottomFrom, bottom - 1);
      bottom = bottomFrom;
    }
  }
};
