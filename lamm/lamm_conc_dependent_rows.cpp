/*
 * Gathers the vector kernels of the concentration-dependent path. Each operation is one body
 * templated on its vector type, built at two lanes and, under the avx2 target, at four. The public
 * function lets ForActiveKernel choose between them, passing the generic build and the AVX2 build
 * twice. The chosen kernel covers whole vectors from `from` and reports where it stopped, either
 * as a return value or through `i` by reference. A scalar loop, or the same body at double, then
 * finishes the remaining nodes with the same operations; the Form functions that return an index
 * leave that tail to their caller.
 */
#include "lamm/lamm_conc_dependent_rows.h"

#include <immintrin.h>

#include <cmath>

#include "numerics/vector_kernel.h"

namespace conc_dependent_rows {

namespace {

int StepRowsGeneric(const StepRows& a, int from, int end) { return StepRowsBody<Lanes2>(a, from, end); }
// AVX2 without FMA, so that no product is fused into a sum.
__attribute__((target("avx2"))) int StepRowsAvx2(const StepRows& a, int from, int end) {
  return StepRowsBody<Lanes4>(a, from, end);
}

int LinearisedRowsGeneric(const LinearisedRows& a, int from, int end) {
  return LinearisedRowsBody<Lanes2>(a, from, end);
}
__attribute__((target("avx2"))) int LinearisedRowsAvx2(const LinearisedRows& a, int from, int end) {
  return LinearisedRowsBody<Lanes4>(a, from, end);
}

// The true argument selects the body's single-component form, which FormLinearisedRowsAlone uses
// for StepLinearisedOne; there lOff, dOff and uOff are null and only the three diagonal bands and
// y are written.
int LinearisedRowsAloneGeneric(const LinearisedRows& a, int from, int end) {
  return LinearisedRowsBody<Lanes2, true>(a, from, end);
}
__attribute__((target("avx2"))) int LinearisedRowsAloneAvx2(const LinearisedRows& a, int from, int end) {
  return LinearisedRowsBody<Lanes4, true>(a, from, end);
}

int RaisedNodesGeneric(const RaisedNodes& a, int from, int end) { return RaisedNodesBody<Lanes2>(a, from, end); }
__attribute__((target("avx2"))) int RaisedNodesAvx2(const RaisedNodes& a, int from, int end) {
  return RaisedNodesBody<Lanes4>(a, from, end);
}

int ElementNeedsGeneric(const RaisedNodes& a, int from, int end) { return ElementNeedsBody<Lanes2>(a, from, end); }
__attribute__((target("avx2"))) int ElementNeedsAvx2(const RaisedNodes& a, int from, int end) {
  return ElementNeedsBody<Lanes4>(a, from, end);
}

int LinearisedNodesGeneric(const LinearisedNodes& a, int from, int end) {
  return LinearisedNodesBody<Lanes2>(a, from, end);
}
__attribute__((target("avx2"))) int LinearisedNodesAvx2(const LinearisedNodes& a, int from, int end) {
  return LinearisedNodesBody<Lanes4>(a, from, end);
}

// PersistenceWeightsAlone two or four nodes at a time: every lane by the
// scalar loop's operations (a quotient, a product, a quotient, a root), each
// rounded as IEEE rounds it in any width.
int PersistenceGeneric(const double* v, const double* r, double T, double* w, int from, int end, bool& any) {
  // Weight of node i is 1 unless x = (v[i-1] - v[i+1]) / (r[i+1] - r[i-1]) * T exceeds 1, where it
  // is sqrt(1/x). For example, d = 0.4, dr = 0.1 and T = 1 give x = 4 and a weight of 0.5.
  const __m128d one = _mm_set1_pd(1.0), t = _mm_set1_pd(T), huge = _mm_set1_pd(HUGE_VAL);
  __m128d hit = _mm_setzero_pd();
  int i = from;
  for (; i + 2 <= end; i += 2) {
    __m128d d = _mm_sub_pd(_mm_loadu_pd(v + i - 1), _mm_loadu_pd(v + i + 1));
    // Only where the speeds meet (or a NaN) can lambda T exceed 1.
    if (_mm_movemask_pd(_mm_cmpnle_pd(d, _mm_setzero_pd())) == 0) {
      _mm_storeu_pd(w + i, one);
      continue;
    }
    // A NaN difference becomes HUGE_VAL, so its x is infinite and its weight sqrt(1/inf) = 0, as
    // in the scalar tail.
    const __m128d nan = _mm_cmpunord_pd(d, d);
    d = _mm_or_pd(_mm_and_pd(nan, huge), _mm_andnot_pd(nan, d));
    const __m128d x = _mm_mul_pd(_mm_div_pd(d, _mm_sub_pd(_mm_loadu_pd(r + i + 1), _mm_loadu_pd(r + i - 1))), t);
    const __m128d m = _mm_cmpgt_pd(x, one);
    // Every lane's root is formed, including lanes with x <= 0, where it is NaN or infinite; the
    // mask m keeps it only where x > 1.
    const __m128d root = _mm_sqrt_pd(_mm_div_pd(one, x));
    _mm_storeu_pd(w + i, _mm_or_pd(_mm_and_pd(m, root), _mm_andnot_pd(m, one)));
    hit = _mm_or_pd(hit, m);
  }
  // `any` is only ever raised, so a true value from before the call stays true, and the skipped
  // vectors (all weights 1) cannot raise it.
  any = any || _mm_movemask_pd(hit) != 0;
  return i;
}
__attribute__((target("avx2"))) int PersistenceAvx2(const double* v, const double* r, double T, double* w, int from,
                                                    int end, bool& any) {
  const __m256d one = _mm256_set1_pd(1.0), t = _mm256_set1_pd(T), huge = _mm256_set1_pd(HUGE_VAL);
  __m256d hit = _mm256_setzero_pd();
  int i = from;
  for (; i + 4 <= end; i += 4) {
    __m256d d = _mm256_sub_pd(_mm256_loadu_pd(v + i - 1), _mm256_loadu_pd(v + i + 1));
    if (_mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NLE_UQ)) == 0) {
      _mm256_storeu_pd(w + i, one);
      continue;
    }
    // The same NaN replacement as the two-lane kernel, here by a blend.
    d = _mm256_blendv_pd(d, huge, _mm256_cmp_pd(d, d, _CMP_UNORD_Q));
    const __m256d dr = _mm256_sub_pd(_mm256_loadu_pd(r + i + 1), _mm256_loadu_pd(r + i - 1));
    const __m256d x = _mm256_mul_pd(_mm256_div_pd(d, dr), t);
    const __m256d m = _mm256_cmp_pd(x, one, _CMP_GT_OQ);
    const __m256d root = _mm256_sqrt_pd(_mm256_div_pd(one, x));
    _mm256_storeu_pd(w + i, _mm256_blendv_pd(one, root, m));
    hit = _mm256_or_pd(hit, m);
  }
  any = any || _mm256_movemask_pd(hit) != 0;
  return i;
}

// Running lane-wise minimum starting from zero, so the result is the least value or 0 when none is
// negative. NaN lanes never win, since v < least is false for them.
template <typename V>
__attribute__((always_inline)) inline double DeepestBody(const double* c, int& i, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const V zero = {};
  V least = zero;
  for (; i + W <= end; i += W) {
    V v;
    std::memcpy(&v, c + i, sizeof v);
    least = v < least ? v : least;
  }
  double d = 0;
  // Reduces the W lane minima to one, again against 0: lanes {0.3, -0.2} give -0.2, and lanes
  // {0.3, 0.1} give 0.
  for (int l = 0; l < W; ++l) d = least[l] < d ? least[l] : d;
  return d;
}
double DeepestGeneric(const double* c, int& i, int end) { return DeepestBody<Lanes2>(c, i, end); }
__attribute__((target("avx2"))) double DeepestAvx2(const double* c, int& i, int end) {
  return DeepestBody<Lanes4>(c, i, end);
}

// Advances `i` by whole vectors while no lane is positive and stops at the start of the first
// vector holding one. NextPositive's scalar loop then steps to the exact node. NaN counts as not
// positive.
template <typename V>
__attribute__((always_inline)) inline void NextPositiveBody(const double* c, int& i, int end) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const V zero = {};
  for (; i + W <= end; i += W) {
    V v;
    std::memcpy(&v, c + i, sizeof v);
    if (AnyLane<W>(v > zero)) return;
  }
}
void NextPositiveGeneric(const double* c, int& i, int end) { NextPositiveBody<Lanes2>(c, i, end); }
__attribute__((target("avx2"))) void NextPositiveAvx2(const double* c, int& i, int end) {
  NextPositiveBody<Lanes4>(c, i, end);
}

// ORs the lane masks of c < below over whole vectors; NaN is never below. `i` is left at the first
// node not yet tested.
template <typename V>
__attribute__((always_inline)) inline bool AnyBelowBody(const double* c, int& i, int end, double below) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  typedef long long M __attribute__((vector_size(sizeof(V))));
  const V floor = V{} + below;
  M any = {};
  for (; i + W <= end; i += W) {
    V v;
    std::memcpy(&v, c + i, sizeof v);
    any |= v < floor;
  }
  return AnyLane<W>(any);
}
bool AnyBelowGeneric(const double* c, int& i, int end, double below) { return AnyBelowBody<Lanes2>(c, i, end, below); }
__attribute__((target("avx2"))) bool AnyBelowAvx2(const double* c, int& i, int end, double below) {
  return AnyBelowBody<Lanes4>(c, i, end, below);
}

// All-ones mask cleared in any lane where |c| exceeds `most`. A NaN fails the <= test and so
// clears it. An empty range leaves the mask full, which gives true.
template <typename V>
__attribute__((always_inline)) inline bool AllWithinBody(const double* c, int& i, int end, double most) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  typedef long long M __attribute__((vector_size(sizeof(V))));
  const V zero = {}, top = zero + most;
  M ok = ~M{};
  for (; i + W <= end; i += W) {
    V v;
    std::memcpy(&v, c + i, sizeof v);
    ok &= (v < zero ? -v : v) <= top;
  }
  return !AnyLane<W>(~ok);
}
bool AllWithinGeneric(const double* c, int& i, int end, double most) { return AllWithinBody<Lanes2>(c, i, end, most); }
__attribute__((target("avx2"))) bool AllWithinAvx2(const double* c, int& i, int end, double most) {
  return AllWithinBody<Lanes4>(c, i, end, most);
}

template <typename V>
__attribute__((always_inline)) inline void AddScaledBody(const double* v, double w, double* to, int& i, int end,
                                                         bool first) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  for (; i + W <= end; i += W) {
    V x, y;
    std::memcpy(&x, v + i, sizeof x);
    if (first) {
      y = 0.0 + w * x;
    } else {
      std::memcpy(&y, to + i, sizeof y);
      y += w * x;
    }
    std::memcpy(to + i, &y, sizeof y);
  }
}
void AddScaledGeneric(const double* v, double w, double* to, int& i, int end, bool first) {
  AddScaledBody<Lanes2>(v, w, to, i, end, first);
}
__attribute__((target("avx2"))) void AddScaledAvx2(const double* v, double w, double* to, int& i, int end,
                                                   bool first) {
  AddScaledBody<Lanes4>(v, w, to, i, end, first);
}

// Four floats in 16 bytes, the float vector paired with Lanes4 in FactorRowsBody.
typedef float Floats4 __attribute__((vector_size(16)));

int FactorRowsGeneric(const double* total, double ks, double kd, double* fs, double* fd, int from, int end,
                      bool& good) {
  return FactorRowsBody<Lanes2, Floats2>(total, ks, kd, fs, fd, from, end, good);
}
__attribute__((target("avx2"))) int FactorRowsAvx2(const double* total, double ks, double kd, double* fs,
                                                   double* fd, int from, int end, bool& good) {
  return FactorRowsBody<Lanes4, Floats4>(total, ks, kd, fs, fd, from, end, good);
}

// NodeRowsBody at two or four lanes, for either value of Mean; NodeValues passes hi + 1 as the
// end.
template <bool Mean>
int NodeRowsGeneric(const double* fsOld, const double* fdOld, const double* fsNew, const double* fdNew, double s0,
                    double D0, double* s, double* D, int from, int end) {
  return NodeRowsBody<Lanes2, Mean>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, from, end);
}
template <bool Mean>
__attribute__((target("avx2"))) int NodeRowsAvx2(const double* fsOld, const double* fdOld, const double* fsNew,
                                                 const double* fdNew, double s0, double D0, double* s, double* D,
                                                 int from, int end) {
  return NodeRowsBody<Lanes4, Mean>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, from, end);
}

}  // namespace

// Returns the first row the chosen kernel did not form; rows from there to end are left to the
// caller.
int FormStepRows(const StepRows& a, int from, int end) {
  return ForActiveKernel(StepRowsGeneric, StepRowsAvx2, StepRowsAvx2)(a, from, end);
}

// The rows the kernel leaves are formed by the same body at double, one row at a time, so the tail
// and the lanes do the same operations.
void FormLinearisedRows(const LinearisedRows& a, int from, int end) {
  const int i = ForActiveKernel(LinearisedRowsGeneric, LinearisedRowsAvx2, LinearisedRowsAvx2)(a, from, end);
  LinearisedRowsBody<double>(a, i, end);
}

void FormLinearisedRowsAlone(const LinearisedRows& a, int from, int end) {
  const int i =
      ForActiveKernel(LinearisedRowsAloneGeneric, LinearisedRowsAloneAvx2, LinearisedRowsAloneAvx2)(a, from, end);
  LinearisedRowsBody<double, true>(a, i, end);
}

// Returns whether any node in from..end-1 got a weight below 1.
bool PersistenceWeightsAlone(const double* v, const double* r, double T, double* weight, int from, int end) {
  bool any = false;
  int i = ForActiveKernel(PersistenceGeneric, PersistenceAvx2, PersistenceAvx2)(v, r, T, weight, from, end, any);
  for (; i < end; ++i) {
    const double d = v[i - 1] - v[i + 1];
    // d == d is false only for NaN, which takes HUGE_VAL as in the vector kernels.
    const double x = (d == d ? d : HUGE_VAL) / (r[i + 1] - r[i - 1]) * T;
    weight[i] = x > 1 ? std::sqrt(1 / x) : 1.0;
    any = any || x > 1;
  }
  return any;
}

// Returns the first node not visited; LinearisedNodeValues raises the rest from there to N_ - 1
// itself.
int FormRaisedNodes(const RaisedNodes& a, int from, int end) {
  return ForActiveKernel(RaisedNodesGeneric, RaisedNodesAvx2, RaisedNodesAvx2)(a, from, end);
}

int FormElementNeeds(const RaisedNodes& a, int from, int end) {
  return ForActiveKernel(ElementNeedsGeneric, ElementNeedsAvx2, ElementNeedsAvx2)(a, from, end);
}

// Least value of c over from..end-1, never above 0; an empty range gives 0.
double DeepestValue(const double* c, int from, int end) {
  int i = from;
  double d = ForActiveKernel(DeepestGeneric, DeepestAvx2, DeepestAvx2)(c, i, end);
  for (; i < end; ++i) d = c[i] < d ? c[i] : d;
  return d;
}

// Returns the first node in from..end-1 with c > 0, or end when there is none.
int NextPositive(const double* c, int from, int end) {
  int i = from;
  ForActiveKernel(NextPositiveGeneric, NextPositiveAvx2, NextPositiveAvx2)(c, i, end);
  while (i < end && !(c[i] > 0)) ++i;
  return i;
}

bool AnyBelow(const double* c, int from, int end, double below) {
  int i = from;
  bool any = ForActiveKernel(AnyBelowGeneric, AnyBelowAvx2, AnyBelowAvx2)(c, i, end, below);
  for (; i < end; ++i) any = any || c[i] < below;
  return any;
}

bool AllWithin(const double* c, int from, int end, double most) {
  int i = from;
  bool all = ForActiveKernel(AllWithinGeneric, AllWithinAvx2, AllWithinAvx2)(c, i, end, most);
  for (; i < end; ++i) all = all && std::fabs(c[i]) <= most;
  return all;
}

// The scalar tail follows the vector rule, writing 0.0 + w v on the first pass.
void AddScaled(const double* v, double w, double* to, int from, int end, bool first) {
  int i = from;
  ForActiveKernel(AddScaledGeneric, AddScaledAvx2, AddScaledAvx2)(v, w, to, i, end, first);
  for (; i < end; ++i) to[i] = first ? 0.0 + w * v[i] : to[i] + w * v[i];
}

void FormLinearisedNodes(const LinearisedNodes& a, int from, int end) {
  const int i = ForActiveKernel(LinearisedNodesGeneric, LinearisedNodesAvx2, LinearisedNodesAvx2)(a, from, end);
  LinearisedNodesBody<double>(a, i, end);
}

// lo..hi is inclusive, hence hi + 1 as the kernel's end. fs = 1 - ks c is rounded to float and
// clamped at 0, and fd = kd c + 1 is rounded to float. For example, ks = 0.5 and c = 3 give 1 -
// 1.5 = -0.5, so fs = 0.
void LinearFactors(const double* c, double ks, double kd, double* fs, double* fd, int lo, int hi, bool& inRange) {
  int i = ForActiveKernel(FactorRowsGeneric, FactorRowsAvx2, FactorRowsAvx2)(c, ks, kd, fs, fd, lo, hi + 1, inRange);
  for (; i <= hi; ++i) {
    const float sf = static_cast<float>(1.0 - ks * c[i]);
    const float df = static_cast<float>(kd * c[i] + 1.0);
    // A NaN factor fails sf > 0 and is stored as 0.
    fs[i] = sf > 0 ? sf : 0.0;
    fd[i] = df;
    // `inRange` is only ever lowered, where fd is not above 0, is NaN, or has overflowed float to
    // infinity. StepLinearisedPath's caller sets it true first.
    inRange = inRange && df > 0 && df <= 3.4e38f;
  }
}

template <bool Mean>
void NodeValues(const double* fsOld, const double* fdOld, const double* fsNew, const double* fdNew, double s0,
                double D0, double* s, double* D, int lo, int hi) {
  // hi is inclusive, so hi + 1 is the end handed to the kernel and to the tail.
  const int i = ForActiveKernel(NodeRowsGeneric<Mean>, NodeRowsAvx2<Mean>, NodeRowsAvx2<Mean>)(fsOld, fdOld, fsNew,
                                                                                               fdNew, s0, D0, s, D,
                                                                                               lo, hi + 1);
  NodeRowsBody<double, Mean>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, i, hi + 1);
}

// The template is defined here, so both Mean forms are instantiated in this file for callers
// elsewhere.
template void NodeValues<true>(const double*, const double*, const double*, const double*, double, double, double*,
                               double*, int, int);
template void NodeValues<false>(const double*, const double*, const double*, const double*, double, double, double*,
                                double*, int, int);

}  // namespace conc_dependent_rows
