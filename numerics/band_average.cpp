#include "numerics/band_average.h"

#include <algorithm>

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
