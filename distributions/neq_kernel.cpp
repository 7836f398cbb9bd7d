/*
 * Accumulates, in double precision, the products of every pair of float design rows over the
 * fitted points into a row-major product square; the design and its buffers live in the Design()
 * singleton. ReserveDesign sizes n + 1 rows plus a zero row, either each spanning every chunk or,
 * when streamed, as copies one chunk wide. A tile kernel (generic, AVX2 or AVX-512, after the
 * active vector kernel) adds a block of rows times a group of columns over one chunk, and only
 * column tiles up to each block's diagonal are visited. AccumulateProductRegion adds straight into
 * the product; AccumulateChunkBlocks forms one chunk's product alone, and AddChunkProducts sums
 * such squares.
 */
#include "distributions/neq_kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

#include "numerics/arrays.h"
#include "numerics/vector_kernel.h"

// ReserveDesign and ReleaseDesign both work on this one instance, created on first use.
PackedDesign& Design() {
  static PackedDesign design;
  return design;
}

namespace {

// The calloc block the design's rows lie in.
void*& DesignBlock() {
  static void* block = nullptr;
  return block;
}

}  // namespace

namespace {

template <typename T>
T* Aligned(size_t n) {
  // aligned_alloc takes a size that is a multiple of the alignment, so bytes are rounded up, e.g.
  // 10 doubles (80 bytes) to 128; zero still asks for 64.
  const size_t bytes = ((n * sizeof(T) + 63) / 64) * 64;
  void* p = std::aligned_alloc(64, bytes == 0 ? 64 : bytes);
  if (!p) nrerror("allocation failure in the normal-equation work block");
  return static_cast<T*>(p);
}

// The design's rows, zero-filled, 64-byte aligned inside a calloc block
// (whose start goes to *raw, for the release). A block this large comes
// fresh and zero from the system, so calloc writes nothing: the padding
// rows, only ever read, are then never faulted in.
float* AlignedZeroFloats(size_t n, void** raw) {
  const size_t bytes = n * sizeof(float) + 64;
  void* p = std::calloc(bytes, 1);
  if (!p) nrerror("allocation failure in the normal-equation work block");
  *raw = p;
  // The 64 spare bytes cover the move to the next 64-byte boundary, at most 63 bytes, so n floats
  // still fit after it.
  const auto at = (reinterpret_cast<uintptr_t>(p) + 63) / 64 * 64;
  return reinterpret_cast<float*>(at);
}

// p[ii][0..3] += sum_q xi[ii][q] * xj[jj][q], jj = 0..3, ii = 0..5, over
// q = 0..len-1 (len a multiple of 8, rows 64-byte aligned); p[ii] points at
// column j0 of product row i0 + ii.
using TileKernel = void (*)(const float* const* xi, const float* const* xj, size_t len,
                            double* const* p);

void TileGeneric(const float* const* xi, const float* const* xj, size_t len,
                 double* const* p) {
  // Eight double partial sums per pair, one per position mod 8, added in pairs at the end; len
  // being a multiple of 8 leaves no remainder loop.
  for (int ii = 0; ii < 6; ++ii)
    for (int jj = 0; jj < 4; ++jj) {
      double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      const float* a = xi[ii];
      const float* b = xj[jj];
      for (size_t q = 0; q < len; q += 8)
        for (int l = 0; l < 8; ++l)
          lanes[l] += static_cast<double>(a[q + l]) * static_cast<double>(b[q + l]);
      p[ii][jj] += ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) +
                   ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    }
}

// Sums of four 4-wide accumulators, as one 4-wide vector (a, b, c, d).
TARNEL_TARGET_AVX2 inline __m256d Sum4x4(__m256d a, __m256d b, __m256d c, __m256d d) {
  const __m256d ab = _mm256_hadd_pd(a, b);  // a01 b01 a23 b23
  const __m256d cd = _mm256_hadd_pd(c, d);
  // The low halves of ab and cd give (a01, b01, c01, d01), the high halves (a23, b23, c23, d23);
  // adding them gives each accumulator's total.
  const __m256d lo = _mm256_permute2f128_pd(ab, cd, 0x20);
  const __m256d hi = _mm256_permute2f128_pd(ab, cd, 0x31);
  return _mm256_add_pd(lo, hi);
}

TARNEL_TARGET_AVX2 void TileAvx2(const float* const* xi, const float* const* xj, size_t len,
                                 double* const* p) {
  // Three passes of 2 x 4 accumulators keep within the 16 vector registers.
  for (int pass = 0; pass < 3; ++pass) {
    // Rows go in pairs so each loaded column value feeds two accumulators; _mm_load_ps needs
    // 16-byte alignment, given by 64-byte aligned rows and q stepping by 4.
    const float* a0 = xi[2 * pass];
    const float* a1 = xi[2 * pass + 1];
    __m256d c00 = _mm256_setzero_pd(), c01 = c00, c02 = c00, c03 = c00;
    __m256d c10 = c00, c11 = c00, c12 = c00, c13 = c00;
    for (size_t q = 0; q < len; q += 4) {
      const __m256d x0 = _mm256_cvtps_pd(_mm_load_ps(a0 + q));
      const __m256d x1 = _mm256_cvtps_pd(_mm_load_ps(a1 + q));
      __m256d y = _mm256_cvtps_pd(_mm_load_ps(xj[0] + q));
      c00 = _mm256_fmadd_pd(x0, y, c00);
      c10 = _mm256_fmadd_pd(x1, y, c10);
      y = _mm256_cvtps_pd(_mm_load_ps(xj[1] + q));
      c01 = _mm256_fmadd_pd(x0, y, c01);
      c11 = _mm256_fmadd_pd(x1, y, c11);
      y = _mm256_cvtps_pd(_mm_load_ps(xj[2] + q));
      c02 = _mm256_fmadd_pd(x0, y, c02);
      c12 = _mm256_fmadd_pd(x1, y, c12);
      y = _mm256_cvtps_pd(_mm_load_ps(xj[3] + q));
      c03 = _mm256_fmadd_pd(x0, y, c03);
      c13 = _mm256_fmadd_pd(x1, y, c13);
    }
    double* p0 = p[2 * pass];
    double* p1 = p[2 * pass + 1];
    // p rows point at column j0 of a product row with no alignment promised, hence the unaligned
    // load and store; the sums add to what the product already holds.
    _mm256_storeu_pd(p0, _mm256_add_pd(_mm256_loadu_pd(p0), Sum4x4(c00, c01, c02, c03)));
    _mm256_storeu_pd(p1, _mm256_add_pd(_mm256_loadu_pd(p1), Sum4x4(c10, c11, c12, c13)));
  }
}

// GCC 12's AVX-512 headers start some shuffles from an "undefined" vector
// and then warn about it at every use; the values are fully defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sums of four 8-wide accumulators, as one 4-wide vector (a, b, c, d).
TARNEL_TARGET_AVX512 inline __m256d Sum4x8(__m512d a, __m512d b, __m512d c, __m512d d) {
  const __m512d ab = _mm512_add_pd(_mm512_unpacklo_pd(a, b), _mm512_unpackhi_pd(a, b));
  const __m512d cd = _mm512_add_pd(_mm512_unpacklo_pd(c, d), _mm512_unpackhi_pd(c, d));
  // After the unpacks, ab holds per 128-bit lane (a01,b01), (a23,b23), (a45,b45), (a67,b67). 0x88
  // picks lanes 0 and 2 of each source and 0xDD lanes 1 and 3, so s holds (a0-3,b0-3),
  // (a4-7,b4-7), (c0-3,d0-3), (c4-7,d4-7); the second round folds these into (a, b, c, d).
  const __m512d x = _mm512_shuffle_f64x2(ab, cd, 0x88);
  const __m512d y = _mm512_shuffle_f64x2(ab, cd, 0xDD);
  const __m512d s = _mm512_add_pd(x, y);
  const __m512d z = _mm512_shuffle_f64x2(s, s, 0x88);
  const __m512d w = _mm512_shuffle_f64x2(s, s, 0xDD);
  return _mm512_castpd512_pd256(_mm512_add_pd(z, w));
}

TARNEL_TARGET_AVX512 void TileAvx512(const float* const* xi, const float* const* xj, size_t len,
                                     double* const* p) {
  // Twenty-four accumulators plus four column vectors fit within the 32 AVX-512 registers; each
  // column row is loaded once per eight points and reused by all six rows.
  __m512d c[6][4];
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i)
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) c[i][j] = _mm512_setzero_pd();
  const float *b0 = xj[0], *b1 = xj[1], *b2 = xj[2], *b3 = xj[3];
#pragma GCC unroll 2
  for (size_t q = 0; q < len; q += 8) {
    const __m512d y0 = _mm512_cvtps_pd(_mm256_load_ps(b0 + q));
    const __m512d y1 = _mm512_cvtps_pd(_mm256_load_ps(b1 + q));
    const __m512d y2 = _mm512_cvtps_pd(_mm256_load_ps(b2 + q));
    const __m512d y3 = _mm512_cvtps_pd(_mm256_load_ps(b3 + q));
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
      const __m512d x = _mm512_cvtps_pd(_mm256_load_ps(xi[i] + q));
      c[i][0] = _mm512_fmadd_pd(x, y0, c[i][0]);
      c[i][1] = _mm512_fmadd_pd(x, y1, c[i][1]);
      c[i][2] = _mm512_fmadd_pd(x, y2, c[i][2]);
      c[i][3] = _mm512_fmadd_pd(x, y3, c[i][3]);
    }
  }
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i)
    _mm256_storeu_pd(p[i], _mm256_add_pd(_mm256_loadu_pd(p[i]),
                                         Sum4x8(c[i][0], c[i][1], c[i][2], c[i][3])));
}

#pragma GCC diagnostic pop

TileKernel ActiveTile() { return ForActiveKernel<TileKernel>(TileGeneric, TileAvx2, TileAvx512); }

}  // namespace

const char* ProductKernelName() { return VectorKernelName(ActiveVectorKernel()); }

bool StreamedDesign(int n, int threads) {
  // The padded row count ReserveDesign uses: n + 1 rounded up to a multiple of kPad. Streamed with
  // at most one thread, or when that count is at most kChunkProductRows.
  const int rows = ((n + 1 + PackedDesign::kPad - 1) / PackedDesign::kPad) * PackedDesign::kPad;
  return threads <= 1 || rows <= PackedDesign::kChunkProductRows;
}

void ReserveDesign(int n, size_t points, int threads) {
  PackedDesign& d = Design();
  // Rows 0..n are used; index used itself is the zero row, which is why each copy holds used + 1
  // rows of ld floats.
  const int used = n + 1;
  const int rows = ((used + PackedDesign::kPad - 1) / PackedDesign::kPad) * PackedDesign::kPad;
  const size_t chunks = points == 0 ? 1 : (points + PackedDesign::kChunk - 1) / PackedDesign::kChunk;
  const int buffers = StreamedDesign(n, threads) ? std::max(1, threads) : 0;
  // One extra cache line per row keeps rows from sharing cache sets.
  const size_t ld = buffers > 0 ? PackedDesign::kChunkLd : chunks * PackedDesign::kChunk + 16;
  const size_t need = static_cast<size_t>(std::max(1, buffers)) * static_cast<size_t>(used + 1) * ld;
  // The block only grows; a new one comes zeroed from calloc, so nothing in it is dirty yet. The
  // product square is likewise kept when large enough.
  if (need > d.capacity) {
    std::free(DesignBlock());
    DesignBlock() = nullptr;
    d.data = AlignedZeroFloats(need, &DesignBlock());
    d.capacity = need;
    d.dirty = 0;
  }
  const size_t needP = static_cast<size_t>(rows) * rows;
  if (needP > d.productCapacity) {
    std::free(d.product);
    d.product = Aligned<double>(needP);
    d.productCapacity = needP;
  }
  d.used = used;
  d.rows = rows;
  d.ld = ld;
  d.points = points;
  d.chunks = static_cast<int>(chunks);
  d.buffers = buffers;
  // dirty marks the end of what any earlier use may have written; zeroing is capped there, since
  // everything past it is still calloc's zero.
  const auto clear = [&d](size_t begin, size_t end) {
    end = std::min(end, d.dirty);
    if (begin < end) std::memset(d.data + begin, 0, (end - begin) * sizeof(float));
  };
  if (buffers > 0) {
    // Each copy's zero row; its other rows are packed whole, padding
    // included, for every chunk.
    for (int t = 0; t < buffers; ++t) {
      const size_t zero = static_cast<size_t>(t) * (used + 1) * ld + static_cast<size_t>(used) * ld;
      clear(zero, zero + ld);
    }
  } else {
    // Padding beyond the fitted points and the zero row stay zero: they are
    // cleared where an earlier use may have written, and left untouched
    // beyond that.
    for (int i = 0; i <= used; ++i)
      clear(static_cast<size_t>(i) * ld + (i < used ? points : 0), static_cast<size_t>(i + 1) * ld);
  }
  d.dirty = std::max(d.dirty, need);
}

void ReleaseDesign() {
  PackedDesign& d = Design();
  std::free(DesignBlock());
  DesignBlock() = nullptr;
  std::free(d.product);
  std::free(d.chunkProducts);
  d = PackedDesign{};
}

int ChunkProductsPerPass(int rows, int chunks, int threads) {
  const size_t square = static_cast<size_t>(rows) * rows * sizeof(double);
  // As many rows × rows squares as fit in kChunkProductBytes, but at least kChunksPerWorker per
  // thread, clamped to 1..chunks; max(square, 1) keeps the division defined.
  const size_t byBytes = PackedDesign::kChunkProductBytes / std::max<size_t>(square, 1);
  const size_t least = static_cast<size_t>(PackedDesign::kChunksPerWorker) * std::max(1, threads);
  return static_cast<int>(std::clamp<size_t>(std::max(byBytes, least), 1, static_cast<size_t>(std::max(1, chunks))));
}

int ReserveChunkProducts(PackedDesign& d, int threads) {
  const size_t square = static_cast<size_t>(d.rows) * d.rows;
  const int perPass = ChunkProductsPerPass(d.rows, d.chunks, threads);
  const size_t need = square * perPass;
  if (need > d.chunkCapacity) {
    std::free(d.chunkProducts);
    d.chunkProducts = Aligned<double>(need);
    d.chunkCapacity = need;
  }
  return perPass;
}

int ProductBlockTiles(int ib) {
  // Column tiles up to the block's last row, so only the lower triangle with its diagonal, and a
  // little beyond, is formed. If kBlock is 6 and kColumns 4, the kernels' tile shape, block 1
  // (rows 6..11) gets (6 + 5) / 4 + 1 = 3 tiles, columns 0..11.
  return (ib * PackedDesign::kBlock + PackedDesign::kBlock - 1) / PackedDesign::kColumns + 1;
}

long ProductCost(const PackedDesign& d) {
  long tiles = 0;
  for (int ib = 0; ib < d.Blocks(); ++ib) tiles += ProductBlockTiles(ib);
  // Counted in tile-kernel calls, the unit AccumulateProductRegion adds to done.
  return tiles * d.chunks;
}

namespace {

// Adds the products of chunk x's block row ib with column tiles jb0..jb1-1
// into `product` (rows x rows, the layout of the design's).
inline void AccumulateBlockTiles(const DesignRows& x, int rows, TileKernel tile, int ib, int jb0, int jb1,
                                 double* product) {
  // Every tile runs over the whole chunk, padding included.
  const size_t len = PackedDesign::kChunk;
  const float* xi[PackedDesign::kBlock];
  const float* xj[PackedDesign::kColumns];
  double* p[PackedDesign::kBlock];
  const int i0 = ib * PackedDesign::kBlock;
  for (int ii = 0; ii < PackedDesign::kBlock; ++ii) xi[ii] = x.Row(i0 + ii);
  for (int jb = jb0; jb < jb1; ++jb) {
    const int j0 = jb * PackedDesign::kColumns;
    for (int jj = 0; jj < PackedDesign::kColumns; ++jj) xj[jj] = x.Row(j0 + jj);
    for (int ii = 0; ii < PackedDesign::kBlock; ++ii)
      p[ii] = product + static_cast<size_t>(i0 + ii) * rows + j0;
    tile(xi, xj, len, p);
  }
}

}  // namespace

void AccumulateChunkTiles(const DesignRows& x, int rows, int b0, int b1, double* product) {
  const TileKernel tile = ActiveTile();
  for (int ib = b0; ib < b1; ++ib) AccumulateBlockTiles(x, rows, tile, ib, 0, ProductBlockTiles(ib), product);
}

void AccumulateProductRegion(PackedDesign& d, int b0, int b1, int c0, int c1,
                             const std::atomic<bool>& stop, std::atomic<long>* done) {
  const TileKernel tile = ActiveTile();
  // Each chunk adds the region of blocks b0..b1-1 and column tiles c0..c1-1, cut at each block's
  // diagonal; a stop is seen only between chunks, leaving the product partly summed.
  for (int c = 0; c < d.chunks; ++c) {
    if (stop.load(std::memory_order_relaxed)) return;
    const DesignRows x = ChunkOf(d, c);
    long count = 0;
    for (int ib = b0; ib < b1; ++ib) {
      const int end = std::min(c1, ProductBlockTiles(ib));
      AccumulateBlockTiles(x, d.rows, tile, ib, c0, end, d.product);
      if (end > c0) count += end - c0;
    }
    if (done) done->fetch_add(count, std::memory_order_relaxed);
  }
}

void AccumulateChunkBlocks(const DesignRows& x, int rows, int b0, int b1, double* product) {
  const TileKernel tile = ActiveTile();
  for (int ib = b0; ib < b1; ++ib) {
    const int i0 = ib * PackedDesign::kBlock;
    const int tiles = ProductBlockTiles(ib);
    // Only the tiles' width of each row is zeroed, so the square holds this chunk's product alone
    // in the part that AddChunkProducts reads.
    for (int ii = 0; ii < PackedDesign::kBlock; ++ii)
      std::memset(product + static_cast<size_t>(i0 + ii) * rows, 0,
                  sizeof(double) * PackedDesign::kColumns * tiles);
    AccumulateBlockTiles(x, rows, tile, ib, 0, tiles, product);
  }
}

void AddChunkProducts(PackedDesign& d, int c0, int c1, int b0, int b1) {
  const size_t square = static_cast<size_t>(d.rows) * d.rows;
  for (int ib = b0; ib < b1; ++ib) {
    const int width = PackedDesign::kColumns * ProductBlockTiles(ib);
    for (int ii = 0; ii < PackedDesign::kBlock; ++ii) {
      const size_t at = static_cast<size_t>(ib * PackedDesign::kBlock + ii) * d.rows;
      double* __restrict p = d.product + at;
      for (int c = c0; c < c1; ++c) {
        // Slot c of the chunk products at the same offset as in the product; adding slots c0..c1-1
        // over the same width gathers a pass's chunks into the total.
        const double* __restrict q = d.chunkProducts + square * c + at;
        for (int j = 0; j < width; ++j) p[j] += q[j];
      }
    }
  }
}
