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
  // lo_(j+1) pb_(j+1) to w[m+1..n].
  int i = 2, j = n - 1;
  for (int next = 1 + tridiagonal_both_ends::kBlock; i < m; ++i, --j) {
    if (i == next) {
      // A call a block, not a row: the rows between are the chains' alone.
      ahead(i, j);
      next += tridiagonal_both_ends::kBlock;
    }
    const TridiagonalRow top = rowOf(i), bottom = rowOf(j);
    const double th = top.di * th1 - (top.lo * up) * th2;
    const double ph = bottom.di * ph1 - (bottom.up * lo) * ph2;
    const bool moderate = Moderate(th) && Moderate(ph);
    if (!moderate && (!IsPivot(th) || !IsPivot(ph))) return false;
    const double qt = th1 / th, qb = ph1 / ph;
    w[i] = up * pt;
    w[j + 1] = lo * pb;
    vt = (top.rhs - top.lo * vt) * qt;
    vb = (bottom.rhs - bottom.up * vb) * qb;
    y[i] = vt;
    y[j] = vb;
    pt = qt, pb = qb;
    th2 = th1, th1 = th;
    ph2 = ph1, ph1 = ph;
    up = top.up, lo = bottom.lo;
    if (!moderate) {
      Rescale(th1, th2);
      Rescale(ph1, ph2);
    }
  }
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
  double xt = xm, xb = xm;
  int k = m - 1, l = m + 1;
  for (; k >= 1; --k, ++l) {
    y[k] = xt = y[k] - w[k + 1] * xt;
    y[l] = xb = y[l] - w[l] * xb;
  }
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
