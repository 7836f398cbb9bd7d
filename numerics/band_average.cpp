#include "numerics/band_average.h"

#include <algorithm>
#include <cmath>

namespace {

// Phi(z), the normal distribution's integral; beyond 8.5 deviations it
// differs from 0 or 1 by less than 1e-17, below a double's rounding of 1.
double NormalBelow(double z) {
  if (z <= -8.5) return 0.0;
  if (z >= 8.5) return 1.0;
  return 0.5 * std::erfc(-z * 0.70710678118654752);
}

}  // namespace

double CellShareOfBand(const float* r, int n, int i, double m, double b, double from, double to) {
  const double x = r[i];
  double lo = x, hi = x;
  if (n >= 2 && x >= m && x <= b) {
    const double before = i > 1 ? r[i - 1] : 2.0 * x - r[i + 1];
    const double after = i < n ? r[i + 1] : 2.0 * x - r[i - 1];
    lo = std::max(0.5 * (before + x), m);
    hi = std::min(0.5 * (x + after), b);
  }
  if (!(hi > lo)) return x >= from && x < to ? 1.0 : 0.0;
  const double inside = std::min(hi, to) - std::max(lo, from);
  return inside > 0.0 ? inside / (hi - lo) : 0.0;
}

double SmoothShareOfBand(const float* r, int n, int i, double m, double b, double from, double to) {
  const double x = r[i];
  double h = 0.0;
  if (n >= 2 && x >= m && x <= b) {
    const double before = i > 1 ? r[i - 1] : 2.0 * x - r[i + 1];
    const double after = i < n ? r[i + 1] : 2.0 * x - r[i - 1];
    h = 0.5 * (after - before);
  }
  if (!(h > 0.0) || !(b > m)) return x >= from && x < to ? 1.0 : 0.0;
  const double lo = std::max(from, m), hi = std::min(to, b);
  if (!(hi > lo)) return 0.0;
  // Beyond 8.5 deviations of every end the window holds the band wholly or
  // not at all: most points, without a division.
  const double reach = 8.5 * h;
  if (lo - x >= reach || x - hi >= reach) return 0.0;
  if (x - lo >= reach && hi - x >= reach && x - m >= reach && b - x >= reach) return 1.0;
  // The band's ends where they are the column's share its values.
  const double belowM = NormalBelow((m - x) / h), belowB = NormalBelow((b - x) / h);
  const double belowLo = lo == m ? belowM : NormalBelow((lo - x) / h);
  const double belowHi = hi == b ? belowB : NormalBelow((hi - x) / h);
  return (belowHi - belowLo) / (belowB - belowM);
}
