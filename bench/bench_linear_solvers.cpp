// Dense LU and Cholesky solves of symmetric positive definite systems of the
// sizes the fits and the distributions produce; the factorisation and solve
// of the maximum-entropy steps on one thread, labelled with a hash of the
// factor's and the solution's bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "distributions/conti_settings.h"
#include "distributions/maxent_cholesky.h"

#include "numerics/arrays.h"
#include "numerics/linear_solvers.h"

namespace {

// A = M^T M + n I: symmetric, positive definite, well conditioned.
void FillSpd(double** a, int n) {
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-1, 1);
  DoubleMat m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = u(gen);
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      double s = i == j ? n : 0.0;
      for (int k = 1; k <= n; ++k) s += m[k][i] * m[k][j];
      a[i][j] = a[j][i] = s;
    }
}

void BM_LuSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DoubleMat a(1, n, 1, n), work(1, n, 1, n);
  DoubleVec b(1, n);
  FillSpd(a, n);
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      b[i] = 1.0;
      for (int j = 1; j <= n; ++j) work[i][j] = a[i][j];
    }
    SolveLinearSystemD(work, b, n, false);
    benchmark::DoNotOptimize(b[1]);
  }
  state.SetComplexityN(n);
}

void BM_CholeskySolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DoubleMat a(1, n, 1, n);
  DoubleVec b(1, n), x(1, n), p(1, n);
  FillSpd(a, n);
  for (int i = 1; i <= n; ++i) b[i] = 1.0;
  for (auto _ : state) {
    dcholsolve(a, b, n, x, p);  // copies A, factors, solves
    benchmark::DoNotOptimize(x[1]);
  }
  state.SetComplexityN(n);
}

void BM_FloatLuSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DoubleMat a(1, n, 1, n);
  FillSpd(a, n);
  FloatMat af(1, n, 1, n);
  FloatVec b(1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) af[i][j] = static_cast<float>(a[i][j]);
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) b[i] = 1.0f;
    SolveLinearSystem(af, b, n, true);
    benchmark::DoNotOptimize(b[1]);
  }
}

// The system of a maximum-entropy Marquardt step (CholeskySolveHeld) of n
// rows on the calling thread, under the kernel TARNEL_KERNEL chooses. The
// steps of a c(s) Run at resolution 200 factor 101 such systems of 125 rows
// on average one after the other on the Run's own thread (bench_conti_run.cpp,
// above BM_ContiRun), most of its serial part. The label's hash of the bits
// of the factor's lower triangle and of the solution shows whether a change
// to the factorisation kept every bit; n - 1 not a multiple of eight leaves
// rows after the last whole block of eight.
void BM_MaxEntFactorisation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ContiSettings& cs = Conti();
  const auto savedThreads = cs.multipleThreads;
  cs.multipleThreads = 0;
  DoubleMat a(1, n, 1, n), l(1, n, 1, n);
  FillSpd(a, n);
  std::vector<double> g(static_cast<size_t>(n) + 1), x(g.size());
  std::vector<int> held(g.size());
  for (int i = 1; i <= n; ++i) g[i] = 1.0 / i;
  for (auto _ : state) {
    CholeskySolveHeld(a, g.data(), x.data(), n, l, held.data());
    benchmark::DoNotOptimize(x[1]);
  }
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* p, size_t bytes) {
    const auto* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ c[i]) * 1099511628211ull;
  };
  for (int i = 1; i <= n; ++i) add(&l[i][1], sizeof(double) * static_cast<size_t>(i));
  add(&x[1], sizeof(double) * static_cast<size_t>(n));
  char text[40];
  std::snprintf(text, sizeof text, "bits %016llx", static_cast<unsigned long long>(h));
  state.SetLabel(text);
  cs.multipleThreads = savedThreads;
}

}  // namespace

BENCHMARK(BM_MaxEntFactorisation)->Arg(61)->Arg(125)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuSolve)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholeskySolve)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLuSolve)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
