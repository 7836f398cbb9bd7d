#pragma once
// The column loaded with 1 and driven at the constant velocity v (cm/s) away
// from a wall at x = 0 (cm) that nothing crosses (v c - D c' = 0), with no
// other end, D in cm^2/s, t in s: the classical solution for a flux
// condition at the inlet,
//   1 - c = 1/2 erfc((x - v t)/2 sqrt(D t)) + sqrt(v^2 t / pi D) exp(-(x - v t)^2 / 4 D t)
//           - 1/2 (1 + v x / D + v^2 t / D) exp(v x / D) erfc((x + v t)/2 sqrt(D t)).
// A closed column of length L is that column while its boundary stays
// clear of the end and x stays some D/v short of it.
#include <cmath>

namespace opencolumn {

inline constexpr double kPi = 3.141592653589793;

// exp(a) erfc(z), also where exp(a) alone overflows (a - z^2 <= 0 here).
inline double ExpErfc(double a, double z) {
  if (z < 5) return std::exp(a) * std::erfc(z);
  const double z2 = z * z;
  double sum = 1, term = 1;
  for (int k = 1; k <= 8; ++k) sum += term *= -(2.0 * k - 1) / (2 * z2);
  return std::exp(a - z2) * sum / (z * std::sqrt(kPi));
}

inline double DepletedFromTheWall(double x, double t, double v, double D) {
  const double w = 2 * std::sqrt(D * t);
  const double depleted = 0.5 * std::erfc((x - v * t) / w) +
                          std::sqrt(v * v * t / (kPi * D)) * std::exp(-(x - v * t) * (x - v * t) / (w * w)) -
                          0.5 * (1 + v * x / D + v * v * t / D) * ExpErfc(v * x / D, (x + v * t) / w);
  return 1 - depleted;
}

}  // namespace opencolumn
