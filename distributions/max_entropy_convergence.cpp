#include "distributions/max_entropy_convergence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "distributions/conti_settings.h"
#include "distributions/max_entropy.h"
#include "distributions/work_blocks.h"

// The search over alpha takes the ratio chi2 / chi0 to within
// t = 0.001 (F - 1) of its target, t nu chi-square units (chi0 = nu sigma^2);
// for F near 1 + 2 z / sqrt(nu) that is 0.002 z sqrt(nu): 0.03 units at 10^3
// points and P 0.68 (z 0.47), 1 unit at 10^5 points and P 0.95 (z 1.64).
// An amplitude that grows from 0 to its best value y moves chi2 by about
// 2 c y, of the order of the fall of Q it gains, so falls summing to a
// tenth of t nu leave chi2 within about a tenth of the search's tolerance.
double MaxEntFallLimit() {
  const MaxEntState& me = MaxEnt();
  return 0.1 * me.tolerance * me.nu1;
}

namespace {

// Along one amplitude with the others fixed, Q - Q(x) as a function of its
// value y is
//   phi(y) = -2 c (y - x) + a (y - x)^2 + alpha (y ln(y/m) - x ln(x/m) - k (y - x)),
// c the data's part of -dQ/2dx there, a the normal matrix's diagonal, k 1
// with a prior (else 0); phi'(y) = -2c + 2a (y - x) + alpha (ln(y/m) + 1 - k)
// increases with y. Its minimum by bisection on ln y; returns y, its fall
// -phi(y) in fall.
double EntropyBest(double x, double c, double a, double alpha, double m, double k, double& fall) {
  auto slope = [&](double y) { return -2.0 * c + 2.0 * a * (y - x) + alpha * (std::log(y / m) + 1.0 - k); };
  fall = 0.0;
  const double lx = std::log(x);
  const double s0 = slope(x);
  if (!(s0 != 0.0)) return x;
  // The other end of the bracket, at distances in ln y doubling from 1; the
  // smallest y is about exp(-740), the least double above 0.
  constexpr double kLeast = -740.0;
  double lo = lx, hi = lx, step = 1.0;
  for (int i = 0; i < 64; ++i, step *= 2.0) {
    if (s0 < 0.0) {
      hi = lx + step;
      if (slope(std::exp(hi)) >= 0.0) break;
      lo = hi;
    } else {
      lo = std::max(lx - step, kLeast);
      if (lo == kLeast || slope(std::exp(lo)) <= 0.0) break;
      hi = lo;
    }
  }
  for (int i = 0; i < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(lo)); ++i) {
    const double mid = 0.5 * (lo + hi);
    (slope(std::exp(mid)) > 0.0 ? hi : lo) = mid;
  }
  const double y = std::exp(0.5 * (lo + hi));
  const double d = y - x;
  fall = 2.0 * c * d - a * d * d - alpha * (y * std::log(y / m) - x * std::log(x / m) - k * d);
  if (!(fall > 0.0)) {
    fall = 0.0;
    return x;
  }
  return y;
}

}  // namespace

double MaxEntAmplitudeFalls(double* x, bool move) {
  const MaxEntState& me = MaxEnt();
  const NormalEquationBlock& b = NeqBlock();
  const int n = me.n;
  const double sigma2 = me.chiSquareReference / me.nu1;
  if (!(sigma2 > 0.0)) return 0.0;
  const bool suppress = Conti().suppressBaselineCorrelation != 0;
  const double h = 0.5 * me.alpha;
  const int from = me.leadingTerm ? 2 : 1;
  // The moves so far in a sweep change the data's gradient of the later
  // amplitudes: c_i -= sum_j A_ij (y_j - x_j).
  std::vector<double>& moved = MaxEnt().work;
  if (move) std::fill(moved.begin(), moved.begin() + n + 1, 0.0);
  const double negligible = 1e-3 * MaxEntFallLimit() * sigma2 / n;
  double total = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double a = b.normalMatrix[i][i];
    const double g = b.curvatureGradient[i];
    double shift = 0.0;
    if (move)
      for (int j = 1; j < i; ++j) shift += b.normalMatrix[i][j] * moved[j];
    if (i < from) {
      // Outside the entropy: a quadratic along it. Where its best value lies
      // beyond the bound the step holds it there: nothing to count.
      const double t = (g - shift) / a;
      if (x[i] + t <= 0.0) continue;
      total += (g - shift) * t;
      if (move) {
        moved[i] = t;
        x[i] += t;
      }
      continue;
    }
    // Q along it is convex with curvature at least 2a and slope -2g at x,
    // and it cannot move below 0: its fall is at most g^2 / a, and at most
    // 2 |g| x where it would go down. Where that is below a thousandth of
    // the limit shared among all, it is counted as it stands, unsolved.
    const double bound = g > 0.0 ? g * g / a : std::min(g * g / a, -2.0 * g * x[i]);
    if (!move && bound <= negligible) {
      total += bound;
      continue;
    }
    double m = me.priorInUse ? me.prior[i] : me.amplitudeSum;
    if (i == 1 && suppress) m *= 0.001;
    // g adds the entropy's part, -h (1 + L), or -h L with a prior.
    const double L = std::log(x[i] / m);
    const double c = g + (me.priorInUse ? h * L : h * (1.0 + L)) - shift;
    double fall = 0.0;
    const double y = EntropyBest(x[i], c, a, me.alpha, m, me.priorInUse ? 1.0 : 0.0, fall);
    total += fall;
    if (move && fall > 0.0) {
      moved[i] = y - x[i];
      x[i] = y;
    }
  }
  return total / sigma2;
}
