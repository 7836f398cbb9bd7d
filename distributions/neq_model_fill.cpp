#include "distributions/neq_model_fill.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "data/scan_set.h"
#include "distributions/conti_context.h"
#include "distributions/conti_model_family.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/neq_kernel.h"
#include "distributions/neq_threads.h"
#include "distributions/work_blocks.h"
#include "fit/fit_engine_state.h"
#include "fit/model_evaluation.h"
#include "fit/model_params.h"
#include "numerics/arrays.h"
#include "numerics/regrid.h"
#include "numerics/vector_kernel.h"

namespace {

// Amplitude of kernel k for the solution in the block.
inline double Amplitude(const NormalEquationBlock& b, int k) {
  if (b.fixedComponent) return k == 1 ? 1.0 : b.solution[k - 1];
  return b.solution[k];
}

float* EnsureArray(float*& a, int n) {
  if (!a) a = vector(1, n);
  return a;
}

// The work rows of one thread that forms scan models: the sums, their float
// values, and the kernels' rows of the scan with their amplitudes.
struct ModelRows {
  std::vector<double> sum;
  std::vector<float> value;
  std::vector<const float*> kernelRows;
  std::vector<double> amplitudes;
};

// out[r] += sum_q c[q] rows[q][r] (r = 1..R), the terms of each element
// added one after the other in the order of q, as a plain loop over q adds
// them. The kernels go eight at a time, so that each sum is loaded and
// stored once per eight of them instead of once per kernel (the models of a
// Run read every kernel value once, and that pass waited on the sums).
// Each element is formed by the same operations in the same order for every
// kernel: products and sums are rounded apart (no fused multiply-add).
constexpr int kModelRowsAtOnce = 8;
__attribute__((always_inline)) inline void AddKernelRowsBody(double* __restrict out,
                                                            const float* const* rows,
                                                            const double* c, int count, int R) {
  int q = 0;
  for (; q + kModelRowsAtOnce <= count; q += kModelRowsAtOnce) {
    const float* __restrict r0 = rows[q];
    const float* __restrict r1 = rows[q + 1];
    const float* __restrict r2 = rows[q + 2];
    const float* __restrict r3 = rows[q + 3];
    const float* __restrict r4 = rows[q + 4];
    const float* __restrict r5 = rows[q + 5];
    const float* __restrict r6 = rows[q + 6];
    const float* __restrict r7 = rows[q + 7];
    const double c0 = c[q], c1 = c[q + 1], c2 = c[q + 2], c3 = c[q + 3];
    const double c4 = c[q + 4], c5 = c[q + 5], c6 = c[q + 6], c7 = c[q + 7];
    for (int r = 1; r <= R; ++r) {
      double v = out[r];
      v += c0 * r0[r];
      v += c1 * r1[r];
      v += c2 * r2[r];
      v += c3 * r3[r];
      v += c4 * r4[r];
      v += c5 * r5[r];
      v += c6 * r6[r];
      v += c7 * r7[r];
      out[r] = v;
    }
  }
  for (; q < count; ++q) {
    const float* __restrict row = rows[q];
    const double cq = c[q];
    for (int r = 1; r <= R; ++r) out[r] += cq * row[r];
  }
}
__attribute__((optimize("O3", "fp-contract=off"))) void AddKernelRowsGeneric(
    double* out, const float* const* rows, const double* c, int count, int R) {
  AddKernelRowsBody(out, rows, c, count, R);
}
__attribute__((optimize("O3", "fp-contract=off"))) TARNEL_TARGET_AVX2 void AddKernelRowsAvx2(
    double* out, const float* const* rows, const double* c, int count, int R) {
  AddKernelRowsBody(out, rows, c, count, R);
}
__attribute__((optimize("O3", "fp-contract=off"))) TARNEL_TARGET_AVX512 void AddKernelRowsAvx512(
    double* out, const float* const* rows, const double* c, int count, int R) {
  AddKernelRowsBody(out, rows, c, count, R);
}

// Model of scan j on the common grid: noise(r) + sum_k c_k a_k(j, r), the
// kernels of amplitude 0 left out.
void GridModel(const ScanSet& s, int j, const float* ti, double ri, double constant, ModelRows& work) {
  const NormalEquationBlock& b = NeqBlock();
  float*** a = WorkBlock().lammSolutions;
  const int R = s.gridLength;
  std::vector<double>& out = work.sum;
  out.assign(static_cast<size_t>(R) + 1, 0.0);
  for (int r = 1; r <= R; ++r) out[r] = constant + ri + (ti ? ti[r] : 0.0);
  work.kernelRows.clear();
  work.amplitudes.clear();
  for (int k = 1; k <= b.gridPoints; ++k) {
    const double c = Amplitude(b, k);
    if (c == 0.0) continue;
    work.kernelRows.push_back(a[k][j]);
    work.amplitudes.push_back(c);
  }
  ForActiveKernel(AddKernelRowsGeneric, AddKernelRowsAvx2, AddKernelRowsAvx512)(
      out.data(), work.kernelRows.data(), work.amplitudes.data(), static_cast<int>(work.amplitudes.size()), R);
}

void StoreScanModel(ScanSet& s, int j, ModelRows& rows) {
  const int R = s.gridLength;
  std::vector<float>& g = rows.value;
  g.resize(static_cast<size_t>(R) + 1);
  for (int r = 1; r <= R; ++r) g[r] = static_cast<float>(rows.sum[r]);
  if (static_cast<size_t>(j) < s.gridModel.size() && s.gridModel[j])
    std::copy(g.begin() + 1, g.end(), s.gridModel[j] + 1);
  if (static_cast<size_t>(j) < s.model.size() && s.model[j] && s.radii[j])
    InterpolateOntoGrid(s.points[j], s.radii[j], s.model[j], R, s.grid, g.data());
}

// Scan j's model (GridModel) stored into the scan.
void FillScanModel(ScanSet& s, int j, const float* ti, double ri, double constant, ModelRows& rows) {
  GridModel(s, j, ti, ri, constant, rows);
  StoreScanModel(s, j, rows);
}

// model(j, rows) for j = 1..count: on the normal equations' workers when the
// run uses several, else on this thread. Each scan's sums and its rows are
// its own, so the models do not depend on which thread formed them.
template <class Model>
void ForEachScanModel(int count, Model model) {
  const ContiSettings& cs = Conti();
  const int threads = cs.multipleThreads ? std::min(count, static_cast<int>(cs.normalEquationThreads)) : 1;
  if (threads <= 1) {
    ModelRows rows;
    for (int j = 1; j <= count; ++j) model(j, rows);
    return;
  }
  std::atomic<int> next{1};
  std::function<void(int)> job = [&](int) {
    ModelRows rows;
    for (int j = next++; j <= count; j = next++) model(j, rows);
  };
  NeqThreadPool::Instance().Run(threads, job, nullptr);
}

}  // namespace

NoiseFill CalculateppAFit() {
  const NormalEquationBlock& b = NeqBlock();
  const NoiseModel model = b.fixedComponent ? NoiseModel::TIRIFixedComponent
                                            : ChooseNoiseModel(NeqInputs());
  const NoiseFill fill = CalculateppAFit(CurrentScanSet(), model);
  if (model != NoiseModel::Plain) {
    gModelParams.baseline = fill.baseline;
    gModelParameterVector.P[15] = fill.baseline;
  }
  // With nonlinear detection the model was fitted to the linearised signals;
  // its image in the space of the measured ones is formed here too.
  CurrentModelEvaluationHooks().nonlinearInverse();
  return fill;
}

NoiseFill CalculateppAFit(ScanSet& s, NoiseModel model) {
  NoiseFill fill;
  const NormalEquationBlock& b = NeqBlock();
  if (!b.block || !WorkBlock().lammSolutions || s.count < 1) return fill;
  const int R = s.gridLength, N = b.gridPoints;
  const bool fixed = model == NoiseModel::TIRIFixedComponent;
  const int kFirst = fixed ? 2 : 1;
  float* ti = EnsureArray(s.tiNoise, R);
  float* ri = EnsureArray(s.riNoise, s.count);
  auto sumOver = [&](auto term) {
    double t = 0.0;
    for (int k = kFirst; k <= N; ++k) {
      const double c = Amplitude(b, k);
      if (c != 0.0) t += c * term(k);
    }
    return t;
  };
  // sum over k of c_k term(k, r) for every r, each summed in the order of k
  // as sumOver does, but kernel by kernel along its row of means: summed
  // point by point, every term came from another row (a cache miss each,
  // on the thread that waits for the Run).
  std::vector<double> radialSums;
  auto sumAlongRows = [&](bool lessMean) {
    radialSums.assign(static_cast<size_t>(R) + 1, 0.0);
    double* t = radialSums.data();
    for (int k = kFirst; k <= N; ++k) {
      const double c = Amplitude(b, k);
      if (c == 0.0) continue;
      const double* row = b.kernelRadialMean[k];
      if (lessMean) {
        const double mean = b.kernelMean[k];
        for (int r = 1; r <= R; ++r) t[r] += c * (row[r] - mean);
      } else {
        for (int r = 1; r <= R; ++r) t[r] += c * row[r];
      }
    }
  };
  // Scan j's RI offset: its data mean less the fitted kernels' means in it.
  auto scanOffset = [&](int j) {
    return static_cast<float>(b.dataScanMean[j] - sumOver([&](int k) { return b.kernelScanMean[k][j]; }));
  };
  switch (model) {
    case NoiseModel::TI:
      for (int j = 1; j <= s.count; ++j) ri[j] = 0.0f;
      sumAlongRows(false);
      for (int r = 1; r <= R; ++r) ti[r] = static_cast<float>(b.dataRadialMean[r] - radialSums[r]);
      ForEachScanModel(s.count, [&](int j, ModelRows& rows) { FillScanModel(s, j, ti, 0.0, 0.0, rows); });
      break;
    case NoiseModel::TIRI:
    case NoiseModel::TIRIFixedComponent:
      sumAlongRows(true);
      for (int r = 1; r <= R; ++r) ti[r] = static_cast<float>(b.dataRadialMean[r] - b.dataMean - radialSums[r]);
      ForEachScanModel(s.count, [&](int j, ModelRows& rows) {
        ri[j] = scanOffset(j);
        FillScanModel(s, j, ti, ri[j], 0.0, rows);
      });
      break;
    case NoiseModel::RI:
      for (int r = 1; r <= R; ++r) ti[r] = 0.0f;
      ForEachScanModel(s.count, [&](int j, ModelRows& rows) {
        ri[j] = scanOffset(j);
        FillScanModel(s, j, nullptr, ri[j], 0.0, rows);
      });
      break;
    case NoiseModel::Baseline:
    case NoiseModel::BaselineScanRange: {
      const double base = b.dataMean - sumOver([&](int k) { return b.kernelMean[k]; });
      fill.baseline = static_cast<float>(base);
      ForEachScanModel(s.count, [&](int j, ModelRows& rows) { FillScanModel(s, j, nullptr, 0.0, base, rows); });
      break;
    }
    case NoiseModel::Plain:
      fill.baseline = NeqInputs().baselineValue;
      ForEachScanModel(s.count, [&](int j, ModelRows& rows) {
        FillScanModel(s, j, nullptr, 0.0, fill.baseline, rows);
      });
      break;
  }
  return fill;
}

NoiseFill FillModelBaselineScanRange() {
  NoiseFill fill;
  fill.baseline = gModelParams.baseline;
  ScanSet& s = CurrentScanSet();
  const NormalEquationBlock& b = NeqBlock();
  if (!b.block || !WorkBlock().lammSolutions) return fill;
  double base = b.dataMean;
  for (int k = 1; k <= b.gridPoints; ++k) base -= b.solution[k] * b.kernelMean[k];
  fill.baseline = static_cast<float>(base);
  gModelParams.baseline = fill.baseline;
  gModelParameterVector.P[15] = fill.baseline;
  const NormalEquationInputs& in = NeqInputs();
  ModelRows rows;
  for (int pos = std::max(1, in.timeCourseFirst); pos <= std::min(s.count, in.timeCourseLast);
       ++pos) {
    const int j = static_cast<size_t>(pos) < s.order.size() && s.order[pos] > 0 ? s.order[pos] : pos;
    FillScanModel(s, j, nullptr, 0.0, base, rows);
  }
  return fill;
}
