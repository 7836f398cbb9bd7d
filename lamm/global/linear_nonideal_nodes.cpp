// The single nonideal species' rule over a row of nodes as dispatched
// kernels: node by node through Value it was a third of the species' model
// evaluation. The arithmetic is Value's in every kernel (no products fused
// into sums, the same roundings to float), so the kernels agree to the bit
// and take several nodes at once.
#include "lamm/global/linear_nonideal_nodes.h"

#include "numerics/vector_kernel.h"

namespace {

template <bool kAveraged>
__attribute__((always_inline)) inline bool LinearNodesBody(const LinearNonidealIn& in, const double* c,
                                                           double* __restrict s, double* __restrict D, int N) {
  int outside = 0;
  for (int i = 1; i <= N; ++i) {
    const double cc = c[i] < in.floor ? in.floor : c[i];
    const float fs = static_cast<float>(in.ks * cc + 1.0), fd = static_cast<float>(in.kd * cc + 1.0);
    // 1 + ks c <= 0 is the pole of s0/(1 + ks c); 1 + kd c <= 0 a negative D.
    outside |= static_cast<int>(!(fs > 0)) | static_cast<int>(!(fd > 0));
    const double sv = static_cast<float>(in.s0 / fs), Dv = static_cast<float>(fd * in.D0);
    s[i] = kAveraged ? (s[i] + sv) / 2 : sv;
    D[i] = kAveraged ? (D[i] + Dv) / 2 : Dv;
  }
  return outside == 0;
}

#define LINEAR_NODES_KERNEL(Name, Target)                                                                     \
  __attribute__((optimize("O3", "fp-contract=off"))) Target bool LinearNodes##Name(                           \
      const LinearNonidealIn& in, const double* c, double* s, double* D, int N, bool averaged) {              \
    return averaged ? LinearNodesBody<true>(in, c, s, D, N) : LinearNodesBody<false>(in, c, s, D, N);         \
  }
LINEAR_NODES_KERNEL(Generic, )
LINEAR_NODES_KERNEL(Avx2, TARNEL_TARGET_AVX2)
LINEAR_NODES_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef LINEAR_NODES_KERNEL

}  // namespace

bool LinearNonidealNodes(const LinearNonidealIn& in, const double* c, double* s, double* D, int N, bool averaged) {
  return ForActiveKernel(LinearNodesGeneric, LinearNodesAvx2, LinearNodesAvx512)(in, c, s, D, N, averaged);
}
