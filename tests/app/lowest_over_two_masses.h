#pragma once
// The lowest of a misfit over two masses, by a grid 1 % apart in each
// (100 steps either way of the start), then 0.1 % apart around its lowest
// point: a closed form's own least squares for a fit's end to be judged by.
#include <array>
#include <cmath>
#include <functional>

namespace apptest {

struct LowestPoint {
  double rmsd;
  std::array<double, 2> at;
};

inline LowestPoint LowestOverTwoMasses(const std::function<double(double, double)>& rmsdAt,
                                       const std::array<double, 2>& start) {
  LowestPoint low{rmsdAt(start[0], start[1]), start};
  for (const double step : {1.01, 1.001}) {
    const std::array<double, 2> centre = low.at;
    const int reach = step > 1.005 ? 100 : 12;
    for (int a = -reach; a <= reach; ++a)
      for (int b = -reach; b <= reach; ++b) {
        const std::array<double, 2> m = {centre[0] * std::pow(step, a), centre[1] * std::pow(step, b)};
        const double r = rmsdAt(m[0], m[1]);
        if (r < low.rmsd) low = {r, m};
      }
  }
  return low;
}

}  // namespace apptest
