#pragma once
// Compact species in water at 20 degC (vbar 0.73), and the seeded rows of
// species below half the sphere's frictional ratio on which the solvers'
// grids are checked against finite volumes.
#include <cmath>
#include <random>

namespace spheres {

// D (cm^2/s) of a species of s (S) at frictional ratio ff0: from
// s = M (1 - vbar rho) / (NA f), f = ff0 6 pi eta R0 and
// R0^3 = 3 vbar M / (4 pi NA), M = (s c)^(3/2); D = R T / (NA f) =
// s R T / (M (1 - vbar rho)).
inline double DiffusionAt(double s, double ff0) {
  constexpr double kPi = 3.141592653589793;
  const double NA = 6.02214e23, R = 8.31451e7, T = 293.15, eta = 0.01002, v = 0.73, rho = 0.9982;
  const double c = ff0 * 6 * kPi * eta * std::cbrt(3 * v / (4 * kPi * NA)) * NA / (1 - v * rho);
  const double M = std::pow(s * 1e-13 * c, 1.5);
  return s * 1e-13 * R * T / (M * (1 - v * rho));
}

struct Row {
  double s, ff0, rpm;  // S, frictional ratio, rpm
};
// Row k: the steepest (100 S at f/f0 0.49 and 60 000 rpm) for k 0 and 1,
// after them 1-100 S (even in log s), f/f0 0.2-0.6 and 15 000-60 000 rpm
// drawn from `gen`.
inline Row BelowHalfTheRatio(std::mt19937& gen, int k) {
  Row row{100, 0.49, 60000};
  if (k < 2) return row;
  std::uniform_real_distribution<double> unit(0, 1);
  row.s = std::pow(10.0, 2 * unit(gen));
  row.ff0 = 0.2 + 0.4 * unit(gen);
  row.rpm = 15000 + 45000 * unit(gen);
  return row;
}

}  // namespace spheres
