// The monomer-dimer and monomer-trimer rules over a row of nodes, as
// dispatched kernels. This file alone is compiled without errno for the
// roots (see lamm/CMakeLists.txt): the compiler then takes several nodes at
// once, and no result changes.
#include "lamm/global/conc_dependent_two_state.h"

#include <algorithm>
#include <cstdint>

#include "lamm/coefficients/association_models.h"
#include "numerics/vector_kernel.h"

namespace {

// max(c, floor) as std::fmax gives it for a floor of 0 or more (a NaN c
// gives the floor), without its call.
inline double AtLeast(double c, double floor) { return c > floor ? c : floor; }

// The monomer-dimer rule on nodes 1..N, at c or averaged with the stored
// s and D. The arithmetic is DimerAverages' in every kernel (no products
// fused into sums, square roots and quotients correctly rounded), so the
// kernels agree to the bit and take several nodes at once (the file is
// compiled without errno for the roots).

template <bool kAveraged>
__attribute__((always_inline)) inline void DimerNodesBody(const TwoStateNodesIn& in, const double* c,
                                                          double* __restrict s, double* __restrict D, int N) {
  for (int i = 1; i <= N; ++i) {
    double sv, Dv;
    DimerAverages(AtLeast(c[i], in.floor), in.K, in.s1, in.s2, in.D1, in.D2, sv, Dv);
    s[i] = kAveraged ? (s[i] + sv) / 2 : sv;
    D[i] = kAveraged ? (D[i] + Dv) / 2 : Dv;
  }
}

#define DIMER_NODES_KERNEL(Name, Target)                                                                     \
  __attribute__((optimize("O3", "fp-contract=off"))) Target void DimerNodes##Name(                           \
      const TwoStateNodesIn& in, const double* c, double* s, double* D, int N, bool averaged) {                 \
    if (averaged)                                                                                            \
      DimerNodesBody<true>(in, c, s, D, N);                                                                  \
    else                                                                                                     \
      DimerNodesBody<false>(in, c, s, D, N);                                                                 \
  }
DIMER_NODES_KERNEL(Generic, )
DIMER_NODES_KERNEL(Avx2, TARNEL_TARGET_AVX2)
DIMER_NODES_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef DIMER_NODES_KERNEL

void DimerNodes(const TwoStateNodesIn& in, const double* c, double* s, double* D, int N, bool averaged) {
  ForActiveKernel(DimerNodesGeneric, DimerNodesAvx2, DimerNodesAvx512)(in, c, s, D, N, averaged);
}

// The monomer-trimer rule the same way: the roots of a block of nodes by
// Newton's steps side by side, each node's steps stopping where its own
// would (a settled node keeps its root while the others go on), so every
// root is AssociationCubicRoot's to the bit. Each step waits on a division
// of the step before: a block of 32 nodes keeps four vectors of 8 (eight
// of 4, sixteen of 2) of such chains in flight at once, where 8 nodes left
// the divider idle between one step and the next. (A trimer's evaluation
// took 26-27 ms with 32 or 64 nodes a block, 30-31 with 16, 37-45 with 8.)
template <bool kAveraged>
__attribute__((always_inline)) inline void TrimerNodesBody(const TwoStateNodesIn& in, const double* c,
                                                           double* __restrict s, double* __restrict D, int N) {
  constexpr int kLanes = 32;
  const double K = in.K;
  for (int i0 = 1; i0 <= N; i0 += kLanes) {
    const int n = std::min(kLanes, N - i0 + 1);
    double x[kLanes], t[kLanes];
    std::int64_t settled[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      x[l] = l < n ? AtLeast(c[i0 + l], in.floor) : 0.0;
      // x = 0 is its own root (AssociationCubicRoot's first test).
      t[l] = x[l] == 0 ? 0.0 : CubicRootStart(x[l], K);
      settled[l] = x[l] == 0;
    }
    for (int it = 0; it < kCubicRootMaxSteps; ++it) {
      std::int64_t all = 1;
      for (int l = 0; l < kLanes; ++l) {
        const double step = CubicRootStep(t[l], x[l], K);
        const double next = t[l] - step;
        t[l] = settled[l] ? t[l] : next;
        settled[l] = settled[l] | static_cast<std::int64_t>(CubicRootSettled(step, next));
        all &= settled[l];
      }
      if (all) break;
    }
    for (int l = 0; l < n; ++l) {
      const double u = K * t[l] * t[l];
      const double sv = (u * in.s2 + in.s1) / (u + 1.0), Dv = (3.0 * u * in.D2 + in.D1) / (3.0 * u + 1.0);
      const int i = i0 + l;
      s[i] = kAveraged ? (s[i] + sv) / 2 : sv;
      D[i] = kAveraged ? (D[i] + Dv) / 2 : Dv;
    }
  }
}

#define TRIMER_NODES_KERNEL(Name, Target)                                                                    \
  __attribute__((optimize("O3", "fp-contract=off"))) Target void TrimerNodes##Name(                          \
      const TwoStateNodesIn& in, const double* c, double* s, double* D, int N, bool averaged) {                 \
    if (averaged)                                                                                            \
      TrimerNodesBody<true>(in, c, s, D, N);                                                                 \
    else                                                                                                     \
      TrimerNodesBody<false>(in, c, s, D, N);                                                                \
  }
TRIMER_NODES_KERNEL(Generic, )
TRIMER_NODES_KERNEL(Avx2, TARNEL_TARGET_AVX2)
TRIMER_NODES_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef TRIMER_NODES_KERNEL

}  // namespace

void TwoStateNodes(bool trimer, const TwoStateNodesIn& in, const double* c, double* s, double* D, int N,
                   bool averaged) {
  if (trimer)
    ForActiveKernel(TrimerNodesGeneric, TrimerNodesAvx2, TrimerNodesAvx512)(in, c, s, D, N, averaged);
  else
    DimerNodes(in, c, s, D, N, averaged);
}

