#include "distributions/maxent_cholesky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <immintrin.h>

#include "distributions/conti_settings.h"
#include "distributions/neq_threads.h"
#include "numerics/triangular_solve.h"
#include "numerics/vector_kernel.h"

namespace {

// Four doubles added lane by lane: the four partial sums of Dot.
typedef double Lanes __attribute__((vector_size(32)));

// Unaligned; a macro, since a function returning Lanes would change the
// calling convention between the processor variants below.
#define LOAD_LANES(v, p) __builtin_memcpy(&(v), (p), sizeof(Lanes))

// a . b over k0..m in four interleaved partial sums (vectorisable, and the
// same order on every call), continued from the lane sums acc over the
// groups of four before k0 (k0 - 1 a multiple of four).
__attribute__((always_inline)) inline double DotFrom(Lanes acc, const double* a, const double* b, int k0,
                                                     int m) {
  int k = k0;
  for (; k + 3 <= m; k += 4) {
    Lanes x, y;
    LOAD_LANES(x, a + k);
    LOAD_LANES(y, b + k);
    acc += x * y;
  }
  double s = (acc[0] + acc[2]) + (acc[1] + acc[3]);
  for (; k <= m; ++k) s += a[k] * b[k];
  return s;
}

// a . b over 1..m.
__attribute__((always_inline)) inline double Dot(const double* a, const double* b, int m) {
  return DotFrom(Lanes{}, a, b, 1, m);
}

// The lane sums of DotFrom finished: the four lanes, then the terms k..m
// one after the other.
__attribute__((always_inline)) inline double LanesAndTail(Lanes acc, const double* a, const double* b, int k,
                                                          int m) {
  double s = (acc[0] + acc[2]) + (acc[1] + acc[3]);
  for (; k <= m; ++k) s += a[k] * b[k];
  return s;
}

// The product of the gradient, once per Marquardt step: out[i] = Dot(A[i],
// x, n). Each row's lane sums are a chain of dependent additions, so four
// rows go side by side and their chains overlap; every row is summed by the
// same operations in the same order as Dot alone.
__attribute__((always_inline)) inline void NormalMatVecBody(double** A, const double* x,
                                                           double* out, int n) {
  int i = 1;
  for (; i + 3 <= n; i += 4) {
    const double* a0 = A[i];
    const double* a1 = A[i + 1];
    const double* a2 = A[i + 2];
    const double* a3 = A[i + 3];
    Lanes s0{}, s1{}, s2{}, s3{};
    int k = 1;
    for (; k + 3 <= n; k += 4) {
      Lanes y, v0, v1, v2, v3;
      LOAD_LANES(y, x + k);
      LOAD_LANES(v0, a0 + k);
      LOAD_LANES(v1, a1 + k);
      LOAD_LANES(v2, a2 + k);
      LOAD_LANES(v3, a3 + k);
      s0 += v0 * y;
      s1 += v1 * y;
      s2 += v2 * y;
      s3 += v3 * y;
    }
    out[i] = LanesAndTail(s0, a0, x, k, n);
    out[i + 1] = LanesAndTail(s1, a1, x, k, n);
    out[i + 2] = LanesAndTail(s2, a2, x, k, n);
    out[i + 3] = LanesAndTail(s3, a3, x, k, n);
  }
  for (; i <= n; ++i) out[i] = Dot(A[i], x, n);
}
void NormalMatVecGeneric(double** A, const double* x, double* out, int n) {
  NormalMatVecBody(A, x, out, n);
}
TARNEL_TARGET_AVX2 void NormalMatVecAvx2(double** A, const double* x, double* out, int n) {
  NormalMatVecBody(A, x, out, n);
}
TARNEL_TARGET_AVX512 void NormalMatVecAvx512(double** A, const double* x, double* out, int n) {
  NormalMatVecBody(A, x, out, n);
}
}  // namespace

void NormalMatVec(double** A, const double* x, double* out, int n) {
  ForActiveKernel(NormalMatVecGeneric, NormalMatVecAvx2, NormalMatVecAvx512)(A, x, out, n);
}

namespace {

// Solves a x = g (a symmetric, 1-based, n x n) by a Cholesky factor built
// in l; a row of a that vanishes stands for a variable held at its bound,
// whose unknown is 0. False when the factorisation meets a non-positive
// pivot. The Marquardt step solves one such system per iteration, so the
// factorisation is vectorised for each kernel (below) and shared among the
// workers of the normal equations on large grids.
//
// Rows go in blocks of eight: each finished row j serves the eight rows'
// columns j at once (the factor no longer fits the cache, and one pass
// over it per row waited on memory). Every sum keeps the order of Dot.
constexpr int kCholeskyRows = 8;

// Columns jFrom..jTo of rows i0..i0+7 (rows 1..jTo finished).
__attribute__((always_inline)) inline void BlockColumnsBody(double** l, int i0, int jFrom,
                                                           int jTo) {
  constexpr int kRows = kCholeskyRows;
  double* rows[kRows];
  for (int r = 0; r < kRows; ++r) rows[r] = l[i0 + r];
  for (int j = jFrom; j <= jTo; ++j) {
    const double* lj = l[j];
    const int m = j - 1;
    Lanes acc[kRows] = {};
    int k = 1;
    for (; k + 3 <= m; k += 4) {
      Lanes b;
      LOAD_LANES(b, lj + k);
      for (int r = 0; r < kRows; ++r) {
        Lanes x;
        LOAD_LANES(x, rows[r] + k);
        acc[r] += x * b;
      }
    }
    for (int r = 0; r < kRows; ++r) {
      double s = (acc[r][0] + acc[r][2]) + (acc[r][1] + acc[r][3]);
      for (int t = k; t <= m; ++t) s += rows[r][t] * lj[t];
      rows[r][j] = (rows[r][j] - s) / lj[j];
    }
  }
}

// Rows from..to one by one, columns first..row (those before `first`
// done); false at a non-positive pivot.
__attribute__((always_inline)) inline bool RowsByDotBody(double** l, int first, int from, int to) {
  for (int i = from; i <= to; ++i) {
    double* li = l[i];
    for (int j = first; j < i; ++j) li[j] = (li[j] - Dot(li, l[j], j - 1)) / l[j][j];
    const double d = li[i] - Dot(li, li, i - 1);
    if (!(d > 0.0)) return false;
    li[i] = std::sqrt(d);
  }
  return true;
}

// RowsByDotBody on the block of rows i0..i0+7 from column i0 on (i0 - 1 a
// multiple of eight, the columns before done). Each Dot there is a chain of
// dependent additions over the whole row; its part before column i0 needs
// no element of the block, so those parts go side by side first (the rows
// against one row of the block at a time), and each Dot continues from its
// lane sums over the few elements of the block.
__attribute__((always_inline)) inline bool FinishBlockBody(double** l, int i0) {
  constexpr int kRows = kCholeskyRows;
  static_assert(kRows % 4 == 0, "a block starts after whole groups of four of Dot");
  double* rows[kRows];
  for (int r = 0; r < kRows; ++r) rows[r] = l[i0 + r];
  Lanes acc[kRows][kRows];  // [r][c], c <= r
  for (int c = 0; c < kRows; ++c) {
    Lanes part[kRows] = {};
    const double* lc = rows[c];
    for (int k = 1; k + 3 <= i0 - 1; k += 4) {
      Lanes y;
      LOAD_LANES(y, lc + k);
      for (int r = c; r < kRows; ++r) {
        Lanes x;
        LOAD_LANES(x, rows[r] + k);
        part[r] += x * y;
      }
    }
    for (int r = c; r < kRows; ++r) acc[r][c] = part[r];
  }
  for (int r = 0; r < kRows; ++r) {
    double* li = rows[r];
    for (int c = 0; c < r; ++c) {
      const int j = i0 + c;
      li[j] = (li[j] - DotFrom(acc[r][c], li, l[j], i0, j - 1)) / l[j][j];
    }
    const int i = i0 + r;
    const double d = li[i] - DotFrom(acc[r][r], li, li, i0, i - 1);
    if (!(d > 0.0)) return false;
    li[i] = std::sqrt(d);
  }
  return true;
}

__attribute__((always_inline)) inline void SubstituteBody(double** l, const double* g, double* x,
                                                         int n, const int* held) {
  for (int i = 1; i <= n; ++i) x[i] = held[i] ? 0.0 : (g[i] - Dot(l[i], x, i - 1)) / l[i][i];
  // L' x = y along the rows of L (its columns lie a row apart in memory).
  for (int i = n; i >= 1; --i) {
    const double* li = l[i];
    const double xi = x[i] / li[i];
    x[i] = xi;
    for (int m = 1; m < i; ++m) x[m] -= li[m] * xi;
  }
  for (int i = 1; i <= n; ++i)
    if (held[i]) x[i] = 0.0;
}

struct CholeskyKernel {
  void (*blockColumns)(double**, int, int, int);
  bool (*rowsByDot)(double**, int, int, int);
  bool (*finishBlock)(double**, int);
  void (*substitute)(double**, const double*, double*, int, const int*);
};

// The AVX-512 copy of BlockColumnsBody takes two columns j, j + 1 at once:
// a 512-bit register holds a row's four lanes against both, so that one
// multiplication and one addition serve two of the 256-bit ones. Each
// lane adds the same products in the same order as there (multiplied and
// added apart, the last few terms fused, as that copy compiles).
__attribute__((optimize("O3", "fp-contract=off"))) TARNEL_TARGET_AVX512 void BlockColumnsAvx512(double** l, int i0,
                                                                           int jFrom, int jTo) {
  constexpr int kRows = kCholeskyRows;
  double* rows[kRows];
  for (int r = 0; r < kRows; ++r) rows[r] = l[i0 + r];
  // Column j from its lanes (the first four doubles at lanes) and its tail.
  auto finish = [&](const double* lanes, int r, const double* lj, int k, int j) {
    double s = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    for (int t = k; t <= j - 1; ++t) s = __builtin_fma(rows[r][t], lj[t], s);
    rows[r][j] = (rows[r][j] - s) / lj[j];
  };
  int j = jFrom;
  for (; j + 1 <= jTo; j += 2) {
    const double* lj = l[j];
    const double* lj1 = l[j + 1];
    const int m = j - 1;
    __m512d acc[kRows];
    for (int r = 0; r < kRows; ++r) acc[r] = _mm512_setzero_pd();
    int k = 1;
    for (; k + 3 <= m; k += 4) {
      // (The zero-masked forms: the plain ones start from an undefined register.)
      const __m512d lo = _mm512_maskz_insertf64x4(0xFF, _mm512_setzero_pd(), _mm256_loadu_pd(lj + k), 0);
      const __m512d b = _mm512_maskz_insertf64x4(0xFF, lo, _mm256_loadu_pd(lj1 + k), 1);
      for (int r = 0; r < kRows; ++r) {
        const __m512d x = _mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(rows[r] + k));
        acc[r] = _mm512_add_pd(acc[r], _mm512_mul_pd(x, b));
      }
    }
    alignas(64) double lanes[kRows][8];
    for (int r = 0; r < kRows; ++r) _mm512_store_pd(lanes[r], acc[r]);
    for (int r = 0; r < kRows; ++r) finish(lanes[r], r, lj, k, j);
    // Column j + 1 runs one element further: one more group of four when
    // that completes it (element j, just found, among them).
    if (k + 3 <= m + 1) {
      const __m256d b = _mm256_loadu_pd(lj1 + k);
      for (int r = 0; r < kRows; ++r) {
        const __m256d hi = _mm256_loadu_pd(lanes[r] + 4);
        _mm256_storeu_pd(lanes[r] + 4, _mm256_add_pd(hi, _mm256_mul_pd(_mm256_loadu_pd(rows[r] + k), b)));
      }
      k += 4;
    }
    for (int r = 0; r < kRows; ++r) finish(lanes[r] + 4, r, lj1, k, j + 1);
  }
  for (; j <= jTo; ++j) {
    const double* lj = l[j];
    const int m = j - 1;
    __m256d acc[kRows];
    for (int r = 0; r < kRows; ++r) acc[r] = _mm256_setzero_pd();
    int k = 1;
    for (; k + 3 <= m; k += 4) {
      const __m256d b = _mm256_loadu_pd(lj + k);
      for (int r = 0; r < kRows; ++r)
        acc[r] = _mm256_add_pd(acc[r], _mm256_mul_pd(_mm256_loadu_pd(rows[r] + k), b));
    }
    alignas(32) double lanes[kRows][4];
    for (int r = 0; r < kRows; ++r) _mm256_store_pd(lanes[r], acc[r]);
    for (int r = 0; r < kRows; ++r) finish(lanes[r], r, lj, k, j);
  }
}

#define CHOLESKY_KERNEL(Name, Target)                                                        \
  __attribute__((optimize("O3"))) Target bool RowsByDot##Name(double** l, int f, int a,     \
                                                            int b) {                        \
    return RowsByDotBody(l, f, a, b);                                                        \
  }                                                                                          \
  __attribute__((optimize("O3"))) Target bool FinishBlock##Name(double** l, int i0) {        \
    return FinishBlockBody(l, i0);                                                           \
  }                                                                                          \
  __attribute__((optimize("O3"))) Target void Substitute##Name(                              \
      double** l, const double* g, double* x, int n, const int* held) {                      \
    SubstituteBody(l, g, x, n, held);                                                        \
  }                                                                                          \
  const CholeskyKernel kCholesky##Name{BlockColumns##Name, RowsByDot##Name, FinishBlock##Name, \
                                      Substitute##Name};

#define BLOCK_COLUMNS(Name, Target)                                                           \
  __attribute__((optimize("O3"))) Target void BlockColumns##Name(double** l, int i0, int a, \
                                                                int b) {                    \
    BlockColumnsBody(l, i0, a, b);                                                           \
  }
BLOCK_COLUMNS(Generic, )
BLOCK_COLUMNS(Avx2, TARNEL_TARGET_AVX2)
#undef BLOCK_COLUMNS
CHOLESKY_KERNEL(Generic, )
CHOLESKY_KERNEL(Avx2, TARNEL_TARGET_AVX2)
CHOLESKY_KERNEL(Avx512, TARNEL_TARGET_AVX512)
#undef CHOLESKY_KERNEL

// Below this size one factorisation takes less than handing it out.
constexpr int kSharedCholeskyRows = 320;
// Blocks that one worker takes at a time: each hand-over from one worker to
// the next is a wait (a sleep and a wake-up when the processors are busy),
// and two blocks per stage halve them; measured at 800 amplitudes on a
// loaded machine (load 24 on 8 cores, 8 workers): median 0.215 s against
// 0.255 s with one block, 0.23 s with four.
constexpr int kStageBlocks = 2;

int CholeskyWorkers() {
  const ContiSettings& cs = Conti();
  return cs.multipleThreads ? std::max(1, static_cast<int>(cs.normalEquationThreads)) : 1;
}

// The blocks of eight rows, factored in order on one thread, or by the
// workers as a pipeline of stages of kStageBlocks blocks: each worker takes
// the next stage and works through its columns as far as the stages before
// it have finished (a stage finishes only after the one before it). Every
// element is formed by the same operations either way, so the factor does
// not depend on the workers.
// Rows i0..i1 of the lower triangle of a into l; held variables' rows and
// columns become those of the unit matrix (held null: none is held, and the
// rows are copied whole).
void CopyHeldRows(double** a, const int* held, double** l, int i0, int i1) {
  if (!held) {
    for (int i = i0; i <= i1; ++i) std::copy(a[i] + 1, a[i] + i + 1, l[i] + 1);
    return;
  }
  for (int i = i0; i <= i1; ++i) {
    double* li = l[i];
    const double* ai = a[i];
    if (held[i]) {
      std::fill(li + 1, li + i, 0.0);
      li[i] = 1.0;
      continue;
    }
    for (int j = 1; j <= i; ++j) li[j] = held[j] ? 0.0 : ai[j];
  }
}

bool FactorRowBlocks(const CholeskyKernel& k, double** a, const int* held, double** l,
                     int blocks) {
  constexpr int kRows = kCholeskyRows;
  auto finish = [&](int i0) { return k.finishBlock(l, i0); };
  const int workers = CholeskyWorkers();
  if (workers <= 1 || blocks * kRows < kSharedCholeskyRows) {
    for (int b = 0; b < blocks; ++b) {
      const int i0 = 1 + b * kRows;
      CopyHeldRows(a, held, l, i0, i0 + kRows - 1);
      k.blockColumns(l, i0, 1, i0 - 1);
      if (!finish(i0)) return false;
    }
    return true;
  }
  // done: the blocks finished, in order. A worker waiting for rows spins
  // briefly, then sleeps until done changes, so that a worker whose
  // processor is taken by other work does not have the others burn theirs.
  const int stages = (blocks + kStageBlocks - 1) / kStageBlocks;
  std::atomic<int> next{0}, done{0}, ended{0}, sleepers{0};
  std::atomic<bool> failed{false};
  auto rowsReady = [&](int j) {  // rows 1..(result) finished, result >= j; -1 after a failure
    for (int spin = 0;; ++spin) {
      if (failed.load()) return -1;
      const int seen = done.load();
      const int rows = kRows * std::min(blocks, kStageBlocks * seen);
      if (rows >= j) return rows;
      if (spin < 2000) {
        __builtin_ia32_pause();
        continue;
      }
      ++sleepers;
      if (!failed.load() && done.load() == seen) done.wait(seen);
      --sleepers;
    }
  };
  const std::function<void(int)> job = [&](int) {
    for (int st = next++; st < stages; st = next++) {
      const int first = st * kStageBlocks, last = std::min(blocks, first + kStageBlocks) - 1;
      const int s0 = 1 + first * kRows;
      CopyHeldRows(a, held, l, s0, kRows * (last + 1));
      bool ok = true;
      for (int j = 1; j < s0 && ok;) {
        const int ready = rowsReady(j);
        ok = ready >= 0;
        if (!ok) break;
        const int to = std::min(s0 - 1, ready);
        for (int b = first; b <= last; ++b) k.blockColumns(l, 1 + b * kRows, j, to);
        j = to + 1;
      }
      // The stage's own blocks, one after the other on this worker.
      for (int b = first; b <= last && ok; ++b) {
        const int i0 = 1 + b * kRows;
        ok = !failed.load();
        if (ok) k.blockColumns(l, i0, s0, i0 - 1);
        ok = ok && finish(i0);
      }
      if (ok) {
        done.store(st + 1);
      } else {
        failed = true;
        done.fetch_add(stages + 1);  // a change that wakes every sleeper
      }
      if (sleepers.load() > 0) done.notify_all();
      ++ended;
    }
  };
  NeqThreadPool::Instance().Run(workers, job, [&] { return ended.load() == stages; }, nullptr);
  return !failed.load();
}

}  // namespace

bool CholeskySolveHeld(double** a, const double* g, double* x, int n, double** l, int* held) {
  // Only the lower triangle is read: row i up to the diagonal, column i
  // below it.
  bool anyHeld = false;
  for (int i = 1; i <= n; ++i) {
    bool zero = true;
    for (int j = 1; j <= i && zero; ++j) zero = a[i][j] == 0.0;
    for (int j = i + 1; j <= n && zero; ++j) zero = a[j][i] == 0.0;
    held[i] = zero ? 1 : 0;
    anyHeld = anyHeld || zero;
  }
  const CholeskyKernel& k = *ForActiveKernel(&kCholeskyGeneric, &kCholeskyAvx2, &kCholeskyAvx512);
  const int blocks = n / kCholeskyRows;
  // Each block copies its own rows first, on whichever worker takes it (a
  // plain copy where none is held, as in most steps).
  const int* copyHeld = anyHeld ? held : nullptr;
  if (!FactorRowBlocks(k, a, copyHeld, l, blocks)) return false;
  CopyHeldRows(a, copyHeld, l, 1 + blocks * kCholeskyRows, n);
  // The rows after the last whole block, every column by Dot.
  if (!k.rowsByDot(l, 1, 1 + blocks * kCholeskyRows, n)) return false;
  k.substitute(l, g, x, n, held);
  return true;
}

namespace {

// Columns w_c = A^-1 e_{k_c} (1-based, n; c < count) from the factor
// A = L L' that CholeskySolveHeld left in l; the unit rows of variables held
// there give w_i = 0. Each column is formed by the same operations in the
// same order as it would be alone: the columns only go side by side, so
// that their sums, each a chain of dependent additions, overlap.
__attribute__((always_inline)) inline void UnitColumnsBody(double** l, int n, const int* ks,
                                                          int count, double* const* ws) {
  int first = n;
  for (int c = 0; c < count; ++c) {
    const int k = ks[c];
    double* w = ws[c];
    for (int i = 1; i < k; ++i) w[i] = 0.0;
    w[k] = 1.0 / l[k][k];
    first = std::min(first, k);
  }
  for (int i = first + 1; i <= n; ++i) {
    const double* li = l[i];
    for (int c = 0; c < count; ++c) {
      const int k = ks[c];
      if (k >= i) continue;
      double* w = ws[c];
      w[i] = -Dot(li + k - 1, w + k - 1, i - k) / li[i];
    }
  }
}

// Each kernel's copy of the unit-column solve, chosen by the active kernel.
__attribute__((optimize("O3"))) void UnitColumnsGeneric(double** l, int n, const int* ks,
                                                        int count, double* const* ws) {
  UnitColumnsBody(l, n, ks, count, ws);
}
__attribute__((optimize("O3"))) TARNEL_TARGET_AVX2 void UnitColumnsAvx2(double** l, int n,
                                                                      const int* ks, int count,
                                                                      double* const* ws) {
  UnitColumnsBody(l, n, ks, count, ws);
}
__attribute__((optimize("O3"))) TARNEL_TARGET_AVX512 void UnitColumnsAvx512(double** l, int n,
                                                                          const int* ks,
                                                                          int count,
                                                                          double* const* ws) {
  UnitColumnsBody(l, n, ks, count, ws);
}
}  // namespace

void UnitColumns(double** l, int n, const int* ks, int count, double* const* ws) {
  ForActiveKernel(UnitColumnsGeneric, UnitColumnsAvx2, UnitColumnsAvx512)(l, n, ks, count, ws);
  // L' w = y along the rows of L.
  SolveTransposedLower(l, n, ws, count);
}

void CholeskySubstitute(double** l, const double* g, double* x, int n, const int* held) {
  const CholeskyKernel& k = *ForActiveKernel(&kCholeskyGeneric, &kCholeskyAvx2, &kCholeskyAvx512);
  k.substitute(l, g, x, n, held);
}
