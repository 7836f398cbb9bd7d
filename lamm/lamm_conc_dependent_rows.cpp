#include "lamm/lamm_conc_dependent_rows.h"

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

int LinearisedNodesGeneric(const LinearisedNodes& a, int from, int end) {
  return LinearisedNodesBody<Lanes2>(a, from, end);
}
__attribute__((target("avx2"))) int LinearisedNodesAvx2(const LinearisedNodes& a, int from, int end) {
  return LinearisedNodesBody<Lanes4>(a, from, end);
}

typedef float Floats4 __attribute__((vector_size(16)));

int FactorRowsGeneric(const double* total, double ks, double kd, double* fs, double* fd, int from, int end,
                      bool& good) {
  return FactorRowsBody<Lanes2, Floats2>(total, ks, kd, fs, fd, from, end, good);
}
__attribute__((target("avx2"))) int FactorRowsAvx2(const double* total, double ks, double kd, double* fs,
                                                   double* fd, int from, int end, bool& good) {
  return FactorRowsBody<Lanes4, Floats4>(total, ks, kd, fs, fd, from, end, good);
}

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

int FormStepRows(const StepRows& a, int from, int end) {
  return ForActiveKernel(StepRowsGeneric, StepRowsAvx2, StepRowsAvx2)(a, from, end);
}

void FormLinearisedRows(const LinearisedRows& a, int from, int end) {
  const int i = ForActiveKernel(LinearisedRowsGeneric, LinearisedRowsAvx2, LinearisedRowsAvx2)(a, from, end);
  LinearisedRowsBody<double>(a, i, end);
}

void FormLinearisedNodes(const LinearisedNodes& a, int from, int end) {
  const int i = ForActiveKernel(LinearisedNodesGeneric, LinearisedNodesAvx2, LinearisedNodesAvx2)(a, from, end);
  LinearisedNodesBody<double>(a, i, end);
}

void LinearFactors(const double* c, double ks, double kd, double* fs, double* fd, int lo, int hi, bool& inRange) {
  int i = ForActiveKernel(FactorRowsGeneric, FactorRowsAvx2, FactorRowsAvx2)(c, ks, kd, fs, fd, lo, hi + 1, inRange);
  for (; i <= hi; ++i) {
    const float sf = static_cast<float>(1.0 - ks * c[i]);
    const float df = static_cast<float>(kd * c[i] + 1.0);
    fs[i] = sf > 0 ? sf : 0.0;
    fd[i] = df;
    inRange = inRange && df > 0 && df <= 3.4e38f;
  }
}

template <bool Mean>
void NodeValues(const double* fsOld, const double* fdOld, const double* fsNew, const double* fdNew, double s0,
                double D0, double* s, double* D, int lo, int hi) {
  const int i = ForActiveKernel(NodeRowsGeneric<Mean>, NodeRowsAvx2<Mean>, NodeRowsAvx2<Mean>)(fsOld, fdOld, fsNew,
                                                                                               fdNew, s0, D0, s, D,
                                                                                               lo, hi + 1);
  NodeRowsBody<double, Mean>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, i, hi + 1);
}

template void NodeValues<true>(const double*, const double*, const double*, const double*, double, double, double*,
                               double*, int, int);
template void NodeValues<false>(const double*, const double*, const double*, const double*, double, double, double*,
                                double*, int, int);

}  // namespace conc_dependent_rows
