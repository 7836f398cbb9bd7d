#include "lamm/smooth_step_change.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lamm/lamm_conc_dependent_rows.h"
#include "numerics/vector_kernel.h"


namespace {
constexpr double kPlanGain = 0.15;
constexpr double kPlanLeast = 0.1, kPlanMost = 2.0;
}  // namespace

double NextPlannedLength(double plan, double err, double dt, double lower, double target, double dtMax) {
  const double rate = err / dt;
  const double aim = rate > 0 ? std::sqrt(lower * target) / rate : HUGE_VAL;
  const double factor = std::clamp(aim / plan, kPlanLeast, kPlanMost);
  plan *= std::pow(factor, kPlanGain * std::min(dt / plan, 1.0));
  return std::max(std::min(plan, dtMax), 1e-15);
}

// The largest relative change of a profile over a step, |c_new - c_old| / q
// over every node, q the largest of c_old, its two neighbours' c_old and a
// floor: the larger of 1e-4 of the largest new value and the deepest
// negative value of either profile. No node enters or leaves the measure at
// a threshold, so that it is a continuous function of both profiles and the
// steps planned from it continuous functions of the entries (when nodes
// were counted only above 1e-4 of the largest value, a misfit along one
// entry kept teeth of 15 units of chi-square). The neighbours: a node rising
// from nothing beside a loaded one (a boundary diffusing into buffer) is
// measured against its loaded neighbour, not against the floor, which would
// ask for steps of 1e-3 s. The negative floor: a boundary sharper than the
// grid leaves Crank-Nicolson wiggles beside its foot, whose relative change
// follows the wiggles, not the step's accuracy (a component of D 3e-11
// cm^2/s once took 938 000 steps of 0.007 s over a 6600 s run).
// A vector of nodes at a time: each lane does the scalar loop's comparisons and
// division, and the largest of values none of which is a NaN (strict
// comparisons never take one) does not depend on the order, so the result
// is the scalar one's to the bit. Beside a boundary sharper than the grid a
// run takes thousands of steps, and the scalar loop was an eighth of them.
template <typename V>
__attribute__((always_inline)) inline double SmoothStepChangeBody(const double* cNew, const double* cOld, int N,
                                                                  double leastFloor, bool wiggles,
                                                                  const double* weight, double* plain) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  auto load = [](V& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  auto largest = [](const V& v) {
    double m = v[0];
    for (int l = 1; l < W; ++l) m = v[l] > m ? v[l] : m;
    return m;
  };
  if (plain) *plain = 0;
  const V zero = {};
  V most2 = zero, wiggle2 = zero;
  int i = 1;
  for (; i + W - 1 <= N; i += W) {
    V a, b;
    load(a, cNew + i), load(b, cOld + i);
    most2 = a > most2 ? a : most2;
    wiggle2 = -a > wiggle2 ? -a : wiggle2;
    wiggle2 = -b > wiggle2 ? -b : wiggle2;
  }
  double most = largest(most2);
  double wiggle = largest(wiggle2);
  for (; i <= N; ++i) {
    most = cNew[i] > most ? cNew[i] : most;
    wiggle = -cNew[i] > wiggle ? -cNew[i] : wiggle;
    wiggle = -cOld[i] > wiggle ? -cOld[i] : wiggle;
  }
  const double floor = std::max(std::max(1e-4 * most, wiggles ? wiggle : 0.0), leastFloor);
  if (!(floor > 0)) return 0;
  auto node = [&](int j) {
    double q = cOld[j] > floor ? cOld[j] : floor;
    if (j > 1 && cOld[j - 1] > q) q = cOld[j - 1];
    if (j < N && cOld[j + 1] > q) q = cOld[j + 1];
    return std::fabs(cNew[j] - cOld[j]) / q;
  };
  double e = 0;
  V e2 = zero;
  const V floor2 = zero + floor;
  if (weight) {
    // Each node's change as the loop below forms it, its largest weighted
    // and, into `plain`, as it is: the same values, and the largest of them
    // the same in any order.
    V w2 = zero;
    i = 2;
    for (; i + W <= N; i += W) {
      V o, left, right, n, wi;
      load(o, cOld + i), load(left, cOld + i - 1), load(right, cOld + i + 1), load(n, cNew + i), load(wi, weight + i);
      V q = o > floor2 ? o : floor2;
      q = left > q ? left : q;
      q = right > q ? right : q;
      const V d = n - o;
      const V v = (d < zero ? -d : d) / q, vw = v * wi;
      e2 = v > e2 ? v : e2;
      w2 = vw > w2 ? vw : w2;
    }
    double p = largest(e2);
    e = largest(w2);
    auto one = [&](int j) {
      const double u = node(j), v = u * weight[j];
      p = u > p ? u : p;
      e = v > e ? v : e;
    };
    one(1);
    if (N > 1) one(N);
    for (; i < N; ++i) one(i);
    if (plain) *plain = p;
    return e;
  }
  // Nodes 2..N-1 have both neighbours.
  i = 2;
  for (; i + W <= N; i += W) {
    V o, left, right, n;
    load(o, cOld + i), load(left, cOld + i - 1), load(right, cOld + i + 1), load(n, cNew + i);
    V q = o > floor2 ? o : floor2;
    q = left > q ? left : q;
    q = right > q ? right : q;
    const V d = n - o;
    const V v = (d < zero ? -d : d) / q;
    e2 = v > e2 ? v : e2;
  }
  e = largest(e2);
  for (int j : {1, N}) {
    const double v = node(j);
    e = v > e ? v : e;
  }
  for (; i < N; ++i) {
    const double v = node(i);
    e = v > e ? v : e;
  }
  return e;
}

namespace {
double SmoothStepChangeGeneric(const double* cNew, const double* cOld, int N, double leastFloor, bool wiggles,
                               const double* weight, double* plain) {
  return SmoothStepChangeBody<conc_dependent_rows::Lanes2>(cNew, cOld, N, leastFloor, wiggles, weight, plain);
}
__attribute__((target("avx2"))) double SmoothStepChangeAvx2(const double* cNew, const double* cOld, int N,
                                                            double leastFloor, bool wiggles, const double* weight,
                                                            double* plain) {
  return SmoothStepChangeBody<conc_dependent_rows::Lanes4>(cNew, cOld, N, leastFloor, wiggles, weight, plain);
}
}  // namespace

double SmoothStepChange(const double* cNew, const double* cOld, int N, double leastFloor, bool wiggles,
                        const double* weight, double* plain) {
  return ForActiveKernel(SmoothStepChangeGeneric, SmoothStepChangeAvx2, SmoothStepChangeAvx2)(
      cNew, cOld, N, leastFloor, wiggles, weight, plain);
}
