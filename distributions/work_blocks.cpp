#include "distributions/work_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include "distributions/conti_settings.h"
#include "distributions/neq_threads.h"
#include "numerics/arrays.h"
#include "platform/error_box.h"

DistributionWorkBlock& WorkBlock() {
  static DistributionWorkBlock block;
  return block;
}

NormalEquationBlock& NeqBlock() {
  static NormalEquationBlock block;
  return block;
}

namespace {

// The kernel block last released, kept for the next allocation of its
// shape: the next Run on the same grid and scans would otherwise get tens of
// MB of fresh pages that its solvers fault in one by one.
DistributionWorkBlock& KeptBlock() {
  static DistributionWorkBlock kept;
  return kept;
}

// Zeroes count values of T from p: on the normal equations' workers when
// the runs use several (the main thread alone is bound by one core's share of
// the memory bandwidth: milliseconds for the kernel block and a third of one
// for the normal equations' 3.4 MB at resolution 200 on 100 x 1000, every Run).
template <typename T>
void ClearOnWorkers(T* p, size_t count) {
  const ContiSettings& cs = Conti();
  const int threads = cs.multipleThreads ? std::max(1, static_cast<int>(cs.normalEquationThreads)) : 1;
  // Parts of at least 1 MiB, each well above a thread's start-up, and of
  // whole 64-byte cache lines (a part boundary on a line shared by two
  // workers would have both write it).
  constexpr size_t kLeast = (size_t{1} << 20) / sizeof(T);
  constexpr size_t kLine = 64 / sizeof(T);
  const int parts = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), count / kLeast));
  if (parts <= 1) {
    std::fill(p, p + count, T{});
    return;
  }
  const size_t step = (count / parts + kLine - 1) / kLine * kLine;
  std::function<void(int)> part = [&](int t) {
    const size_t from = std::min(count, static_cast<size_t>(t - 1) * step);
    const size_t to = t == parts ? count : std::min(count, from + step);
    std::fill(p + from, p + to, T{});
  };
  NeqThreadPool::Instance().Run(parts, part, nullptr);
}

size_t KernelFloats(int n, int m, int r) {
  return static_cast<size_t>(n) * static_cast<size_t>(m) * (static_cast<size_t>(r) + 1);
}

void ReleaseKernels(const DistributionWorkBlock& w) { std::free(w.block); }

void ReleaseBlock(DistributionWorkBlock& w) {
  if (!w.lammSolutions || !w.block) return;
  ReleaseKernels(w);
  for (int k = 1; k <= w.gridPoints; ++k) delete[] w.lammSolutions[k];
  delete[] w.lammSolutions;
  w = DistributionWorkBlock{};
}

}  // namespace

bool AllocDistributionWorkArrays(int n, int m, int r) {
  DistributionWorkBlock& w = WorkBlock();
  if (w.lammSolutions) FreeDistributionWorkArrays(w.gridPoints);
  if (n < 1 || m < 1 || r < 0) return false;
  const size_t rowLength = static_cast<size_t>(r) + 1;
  const size_t total = KernelFloats(n, m, r);
  DistributionWorkBlock& kept = KeptBlock();
  if (kept.block && kept.gridPoints == n && kept.scans == m && kept.gridLength == r) {
    ClearOnWorkers(kept.block, total);
    w = kept;
    kept = DistributionWorkBlock{};
    return true;
  }
  ReleaseBlock(kept);
  // Fresh from the system, zero and untouched (calloc writes nothing into
  // memory fresh from the system): each page is faulted in by the solver
  // write that fills it. In the system's ordinary 4 KiB pages, not large
  // ones: a 2 MiB page can only come from a free 2 MiB block, which a
  // virtual machine's system hands back to its host once it has been free
  // for about 2 s, so its first touch has the host supply it again; small
  // pages come first from the free pieces below 2 MiB, which the host still
  // backs. The unattended 400-scan Run (186 MB of kernels) on an 8-core
  // virtual machine: 0.11-0.17 s of system time for 52 000 small faults
  // against 0.61-0.64 s for the large pages' zeroing, 0.69 CPU s against
  // 1.18 (bench_conti_run.cpp, above BM_ContiRun). Where no host takes
  // memory back, small pages cost their faults alone.
  auto* data = static_cast<float*>(std::calloc(total, sizeof(float)));
  if (!data) return false;
  const auto release = [&] { std::free(data); };
  auto* top = new (std::nothrow) float**[static_cast<size_t>(n) + 1];
  if (!top) {
    release();
    return false;
  }
  top[0] = nullptr;
  for (int k = 1; k <= n; ++k) {
    top[k] = new (std::nothrow) float*[static_cast<size_t>(m) + 1];
    if (!top[k]) {
      for (int q = 1; q < k; ++q) delete[] top[q];
      delete[] top;
      release();
      return false;
    }
    top[k][0] = nullptr;
    for (int j = 1; j <= m; ++j)
      top[k][j] = data + (static_cast<size_t>(k - 1) * m + (j - 1)) * rowLength;
  }
  w.lammSolutions = top;
  w.block = data;
  w.gridPoints = n;
  w.scans = m;
  w.gridLength = r;
  return true;
}

void FreeDistributionWorkArrays(int n) {
  DistributionWorkBlock& w = WorkBlock();
  if (!w.lammSolutions || !w.block) return;
  // A count other than the block's own leaves the block unknown to reuse.
  if (n != w.gridPoints) {
    ReleaseKernels(w);
    // The block's own rows, whatever count the caller gave.
    for (int k = 1; k <= w.gridPoints; ++k) delete[] w.lammSolutions[k];
    delete[] w.lammSolutions;
    w = DistributionWorkBlock{};
    return;
  }
  ReleaseBlock(KeptBlock());
  KeptBlock() = w;
  w = DistributionWorkBlock{};
}

double KeptKernelBlockBytes() {
  const DistributionWorkBlock& kept = KeptBlock();
  return kept.block ? KernelBlockBytes(kept.gridPoints, kept.scans, kept.gridLength) : 0.0;
}

namespace {

// Row-pointer vector [1..count] over consecutive rows of `stride` values.
double** RowPointers(double* first, int count, size_t stride) {
  auto** rows = new (std::nothrow) double*[static_cast<size_t>(count) + 1];
  if (!rows) return nullptr;
  rows[0] = nullptr;
  for (int i = 1; i <= count; ++i) rows[i] = first + static_cast<size_t>(i - 1) * stride;
  return rows;
}

}  // namespace

namespace {

// The normal-equation block last released, kept for the next allocation of
// its shape: every Run of the window releases it at its end and the next
// Run asks for the same, which from the heap came back as megabytes zeroed
// or faulted in again on the Run's own thread.
NormalEquationBlock& KeptNeqBlock() {
  static NormalEquationBlock kept;
  return kept;
}

// Square region: rhs, A, regularised A, solution, gradient, reduced matrix,
// reduced rhs, Cholesky diagonal, reduced solution, trial, kernel means,
// max-ent work, saved solution; then curvature, augmented matrix and the
// curvature gradient of the maximum-entropy step.
size_t NeqBlockDoubles(size_t N, size_t M, size_t R) {
  const size_t squareRows = 3 * N + 10 + 2 * N + 1;
  return N * (M + 1) + N * (R + 1) + (M + 1) + (R + 1) + squareRows * (N + 1);
}

void DeleteNeqBlock(NormalEquationBlock& b) {
  delete[] b.kernelScanMean;
  delete[] b.kernelRadialMean;
  delete[] b.normalMatrix;
  delete[] b.regularizedMatrix;
  delete[] b.reducedMatrix;
  delete[] b.curvatureMatrix;
  delete[] b.augmentedMatrix;
  delete[] b.passiveSet;
  delete[] b.passiveOrder;
  std::free(b.block);
  b = NormalEquationBlock{};
}

// The kept block of this shape, zero-filled as a fresh one is and with the
// scalars of a fresh one; false when none is kept (one of another shape is
// freed).
bool TakeKeptNeqBlock(int n, int m, int r) {
  NormalEquationBlock& kept = KeptNeqBlock();
  if (!kept.block || kept.gridPoints != n || kept.scans != m || kept.gridLength != r) {
    DeleteNeqBlock(kept);
    return false;
  }
  const size_t N = static_cast<size_t>(n);
  ClearOnWorkers(kept.block, NeqBlockDoubles(N, static_cast<size_t>(m), static_cast<size_t>(r)));
  std::fill(kept.passiveSet, kept.passiveSet + N + 1, 0);
  std::fill(kept.passiveOrder, kept.passiveOrder + N + 1, 0);
  NormalEquationBlock fresh;
  fresh.kernelScanMean = kept.kernelScanMean;
  fresh.kernelRadialMean = kept.kernelRadialMean;
  fresh.dataScanMean = kept.dataScanMean;
  fresh.dataRadialMean = kept.dataRadialMean;
  fresh.rhs = kept.rhs;
  fresh.normalMatrix = kept.normalMatrix;
  fresh.regularizedMatrix = kept.regularizedMatrix;
  fresh.solution = kept.solution;
  fresh.gradient = kept.gradient;
  fresh.reducedMatrix = kept.reducedMatrix;
  fresh.reducedRhs = kept.reducedRhs;
  fresh.choleskyDiagonal = kept.choleskyDiagonal;
  fresh.reducedSolution = kept.reducedSolution;
  fresh.trialSolution = kept.trialSolution;
  fresh.kernelMean = kept.kernelMean;
  fresh.maxEntWork = kept.maxEntWork;
  fresh.savedSolution = kept.savedSolution;
  fresh.curvatureMatrix = kept.curvatureMatrix;
  fresh.augmentedMatrix = kept.augmentedMatrix;
  fresh.curvatureGradient = kept.curvatureGradient;
  fresh.passiveSet = kept.passiveSet;
  fresh.passiveOrder = kept.passiveOrder;
  fresh.block = kept.block;
  fresh.gridPoints = n;
  fresh.scans = m;
  fresh.gridLength = r;
  NeqBlock() = fresh;
  kept = NormalEquationBlock{};
  return true;
}

}  // namespace

bool AllocNormalEquationBlock(int n, int m, int r) {
  NormalEquationBlock& b = NeqBlock();
  if (b.block || b.passiveSet) FreeNormalEquationBlock();
  if (n > 0 && TakeKeptNeqBlock(n, m, r)) return true;
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m), R = static_cast<size_t>(r);
  const size_t row = N + 1;
  const size_t total = NeqBlockDoubles(N, M, R);
  auto* data = (n > 0) ? static_cast<double*>(std::calloc(total, sizeof(double))) : nullptr;
  bool ok = data != nullptr;
  NormalEquationBlock fresh;
  if (ok) {
    double* p = data;
    fresh.kernelScanMean = RowPointers(p, n, M + 1);
    p += N * (M + 1);
    fresh.kernelRadialMean = RowPointers(p, n, R + 1);
    p += N * (R + 1);
    fresh.dataScanMean = p;
    p += M + 1;
    fresh.dataRadialMean = p;
    p += R + 1;
    double* sq = p;
    auto rowAt = [&](size_t i) { return sq + i * row; };
    fresh.rhs = rowAt(0);
    fresh.normalMatrix = RowPointers(rowAt(1), n, row);
    fresh.regularizedMatrix = RowPointers(rowAt(N + 1), n, row);
    fresh.solution = rowAt(2 * N + 1);
    fresh.gradient = rowAt(2 * N + 2);
    fresh.reducedMatrix = RowPointers(rowAt(2 * N + 3), n, row);
    fresh.reducedRhs = rowAt(3 * N + 3);
    fresh.choleskyDiagonal = rowAt(3 * N + 4);
    fresh.reducedSolution = rowAt(3 * N + 5);
    fresh.trialSolution = rowAt(3 * N + 6);
    fresh.kernelMean = rowAt(3 * N + 7);
    fresh.maxEntWork = rowAt(3 * N + 8);
    fresh.savedSolution = rowAt(3 * N + 9);
    fresh.curvatureMatrix = RowPointers(rowAt(3 * N + 10), n, row);
    fresh.augmentedMatrix = RowPointers(rowAt(4 * N + 10), n, row);
    fresh.curvatureGradient = rowAt(5 * N + 10);
    fresh.passiveSet = new (std::nothrow) int[N + 1]();
    fresh.passiveOrder = new (std::nothrow) int[N + 1]();
    ok = fresh.kernelScanMean && fresh.kernelRadialMean && fresh.normalMatrix &&
         fresh.regularizedMatrix && fresh.reducedMatrix && fresh.curvatureMatrix &&
         fresh.augmentedMatrix && fresh.passiveSet && fresh.passiveOrder;
    fresh.block = data;
    fresh.gridPoints = n;
    fresh.scans = m;
    fresh.gridLength = r;
  }
  if (!ok) {
    DeleteNeqBlock(fresh);
    ErrorBox("could not allocate arrays, increase memory or take fewer scans", false);
    return false;
  }
  b = fresh;
  return true;
}

double KernelBlockBytes(double n, double m, double r) {
  const double pointer = sizeof(void*);
  return n * m * (r + 1) * sizeof(float) + (n + 1) * pointer + n * (m + 1) * pointer;
}

double NormalEquationBlockBytes(double n, double m, double r) {
  const double pointer = sizeof(void*);
  const double squareRows = 5 * n + 11;
  return (n * (m + 1) + n * (r + 1) + (m + 1) + (r + 1) + squareRows * (n + 1)) * sizeof(double) +
         7 * (n + 1) * pointer + 2 * (n + 1) * sizeof(int);
}

double DistributionWorkBlockBytes(double n, double m, double r) {
  return KernelBlockBytes(n, m, r) + NormalEquationBlockBytes(n, m, r);
}

void FreeNormalEquationBlock() {
  NormalEquationBlock& b = NeqBlock();
  if (!b.block || !b.passiveSet || !b.passiveOrder || !b.kernelScanMean || !b.kernelRadialMean || !b.normalMatrix ||
      !b.regularizedMatrix || !b.reducedMatrix || !b.curvatureMatrix || !b.augmentedMatrix) {
    DeleteNeqBlock(b);
    return;
  }
  DeleteNeqBlock(KeptNeqBlock());
  KeptNeqBlock() = b;
  b = NormalEquationBlock{};
}

double KeptNormalEquationBlockBytes() {
  const NormalEquationBlock& kept = KeptNeqBlock();
  return kept.block ? NormalEquationBlockBytes(kept.gridPoints, kept.scans, kept.gridLength) : 0.0;
}
