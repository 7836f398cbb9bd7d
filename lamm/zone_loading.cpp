#include "lamm/zone_loading.h"

#include <algorithm>

namespace {

// int_lo^hi phi(r) g(r) dr for the hat half phi rising linearly from 0 at
// `zero` to 1 at `one`: phi g is a quadratic, which Simpson's rule
// integrates exactly.
double HatHalfIntegral(double zero, double one, double lo, double hi, bool planar) {
  if (!(hi > lo)) return 0;
  auto f = [&](double x) { return (x - zero) / (one - zero) * (planar ? 1.0 : x); };
  return (hi - lo) / 6 * (f(lo) + 4 * f((lo + hi) / 2) + f(hi));
}

}  // namespace

void ZoneLamellaLoading(const double* r, int N, double c0, double width, bool inverse, bool planar,
                        double* c) {
  if (N < 1) return;
  const double edge = r[1] + width;
  if (N == 1) {
    c[1] = (r[1] < edge) != inverse ? c0 : 0.0;
    return;
  }
  for (int i = 1; i <= N; ++i) {
    double whole = 0, inside = 0;
    for (int j : {i - 1, i + 1}) {  // the elements [r_{i-1}, r_i] and [r_i, r_{i+1}]
      if (j < 1 || j > N) continue;
      const double lo = std::min(r[i], r[j]), hi = std::max(r[i], r[j]);
      whole += HatHalfIntegral(r[j], r[i], lo, hi, planar);
      inside += HatHalfIntegral(r[j], r[i], lo, std::min(hi, edge), planar);
    }
    const double share = whole > 0 ? std::clamp(inside / whole, 0.0, 1.0) : (r[i] < edge ? 1.0 : 0.0);
    c[i] = c0 * (inverse ? 1 - share : share);
  }
}
