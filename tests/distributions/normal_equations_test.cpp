/*
 * Checks the build of the normal equations. BuildNormalEquations reads the kernels in
 * WorkBlock().lammSolutions and the scan set's gridSignals, and writes sumSquaresData, rhs and
 * normalMatrix into the shared NeqBlock(). NNLS solves that block, and CalculateppAFit then writes
 * the noise and the models back into the scan set. FillData builds data from known amplitudes and
 * noise, so the solution can be compared with the truth. NeqBlock, NeqInputs, WorkBlock and the
 * Conti settings are process-wide state: tests reset NeqInputs before building and put back any
 * kernel, thread or flag setting they change.
 */
#include "distributions/neq_model_fill.h"
#include "distributions/neq_export.h"
#include "distributions/normal_equations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "distributions/conti_context.h"
#include "distributions/conti_settings.h"
#include "distributions/neq_kernel.h"
#include "numerics/vector_kernel.h"
#include "distributions/nnls.h"
#include "distributions/regularization_matrix.h"
#include "platform/input_events.h"
#include "platform/paths.h"
#include "platform/scripted_ui.h"
#include "test_support.h"

using conti_test::RandomKernels;
using conti_test::TestScans;

namespace {

// Known parts of the synthetic data. Every vector is 1-based with slot 0 unused: c has n + 1
// entries, ti has R + 1 and ri has M + 1.
struct Truth {
  std::vector<double> c, ti, ri;
};

// Data = sum_k c_k a_k + TI(r) + RI_j on the whole grid.
Truth FillData(TestScans& t, int n, bool ti, bool ri, double baseline, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Truth truth;
  truth.c.assign(n + 1, 0.0);
  // Every fourth amplitude is exactly 0 and the others lie in [0.2, 1.2). For n = 12, amplitudes k
  // = 4, 8 and 12 are 0, so the truth has zeros at the bound NNLS keeps.
  for (int k = 1; k <= n; ++k) truth.c[k] = (k % 4 == 0) ? 0.0 : 0.2 + u(gen);
  const int R = t.s.gridLength, M = t.s.count;
  truth.ti.assign(R + 1, 0.0);
  truth.ri.assign(M + 1, 0.0);
  // TI is a slow sine plus a uniform jitter of up to 0.1. It is all zero when ti is false, so
  // TI-free models see no TI.
  for (int r = 1; r <= R; ++r) truth.ti[r] = ti ? 0.3 * std::sin(0.05 * r) + 0.1 * u(gen) : 0.0;
  // RI is uniform in [-1, 1) per scan, or 0 when ri is false.
  for (int j = 1; j <= M; ++j) truth.ri[j] = ri ? 2.0 * u(gen) - 1.0 : 0.0;
  for (int j = 1; j <= M; ++j)
    for (int r = 1; r <= R; ++r) {
      // Covers every grid point 1..R, not only the fit range. Tests that compare models over the
      // whole grid rely on this.
      double y = truth.ti[r] + truth.ri[j] + baseline;
      for (int k = 1; k <= n; ++k) y += truth.c[k] * WorkBlock().lammSolutions[k][j][r];
      // Stored as float, so the data carry float rounding. The recovery checks below therefore use
      // tolerances near 1e-5 rather than exact equality.
      t.s.gridSignals[j][r] = static_cast<float>(y);
    }
  return truth;
}

// Scan j's model at grid point r as the plain sum: the noise terms, then
// c_k a_k(j, r) for k = 1..n in order, each product rounded apart, the
// amplitudes of 0 left out.
__attribute__((optimize("fp-contract=off"))) float PlainModel(const ScanSet& s, NoiseModel model,
                                                               double constant, int j, int r) {
  // fp-contract=off keeps the compiler from fusing c * a + v into one FMA. Each product is rounded
  // before it is added, and ASSERT_EQ compares gridModel against this sum bit for bit.
  const NormalEquationBlock& b = NeqBlock();
  const bool ti = model == NoiseModel::TI || model == NoiseModel::TIRI;
  const bool ri = model == NoiseModel::RI || model == NoiseModel::TIRI;
  // The additions run in a fixed order: constant, then RI, then TI. A bitwise comparison only
  // holds if the production code adds in this same order.
  double v = constant + (ri ? s.riNoise[j] : 0.0) + (ti ? s.tiNoise[r] : 0.0);
  for (int k = 1; k <= b.gridPoints; ++k) {
    const double c = b.solution[k];
    if (c != 0.0) v += c * WorkBlock().lammSolutions[k][j][r];
  }
  return static_cast<float>(v);
}

// The constant of the models: the baseline of the noise fill, for a fitted
// one the data mean less the kernels' means as CalculateppAFit forms it.
__attribute__((optimize("fp-contract=off"))) double ModelConstant(NoiseModel model, const NoiseFill& fill) {
  const NormalEquationBlock& b = NeqBlock();
  // Plain models use the fill's baseline. Baseline models recompute dataMean minus the sum of c_k
  // times kernelMean_k. TI and RI models have no constant, because their offset sits in tiNoise
  // and riNoise.
  if (model == NoiseModel::Plain) return fill.baseline;
  if (model != NoiseModel::Baseline) return 0.0;
  double t = 0.0;
  for (int k = 1; k <= b.gridPoints; ++k)
    if (b.solution[k] != 0.0) t += b.solution[k] * b.kernelMean[k];
  return b.dataMean - t;
}

// Adds a regularization term of weight 0 over all n unknowns and then solves by NNLS. A failing
// ASSERT here returns only from this helper, not from the calling test.
void SolveUnregularised(int n) {
  RegularizationShape shape;
  shape.m = n;
  AddRegularizationMatrix(NeqBlock(), shape, 0.0);
  ASSERT_TRUE(NNLS(NeqBlock(), n));
}

}  // namespace

// The fit range 5..33 holds 29 points per scan over 3 scans. Every sum is recomputed in double
// from the floats, with the baseline 0.25 taken off the data.
TEST(NormalEquations, PlainSumsEqualDirectProducts) {
  const int n = 7, M = 3, R = 40;
  TestScans t(M, R, 5, 33);
  RandomKernels(n, M, R, 1);
  FillData(t, n, false, false, 0.0, 2);
  NeqInputs() = NormalEquationInputs{};
  NeqInputs().baselineValue = 0.25f;
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::Plain, 0));
  const NormalEquationBlock& b = NeqBlock();
  float*** a = WorkBlock().lammSolutions;
  double S = 0.0;
  for (int j = 1; j <= M; ++j)
    for (int r = 5; r <= 33; ++r) S += std::pow(t.s.gridSignals[j][r] - 0.25, 2);
  // A relative 1e-12 tolerance allows for summation order only.
  EXPECT_NEAR(b.sumSquaresData, S, 1e-12 * S);
  for (int k = 1; k <= n; ++k) {
    double bk = 0.0;
    for (int j = 1; j <= M; ++j)
      for (int r = 5; r <= 33; ++r) bk += a[k][j][r] * (t.s.gridSignals[j][r] - 0.25);
    EXPECT_NEAR(b.rhs[k], bk, 1e-12 * std::fabs(bk));
    for (int l = 1; l <= n; ++l) {
      double s = 0.0;
      for (int j = 1; j <= M; ++j)
        for (int r = 5; r <= 33; ++r) s += static_cast<double>(a[k][j][r]) * a[l][j][r];
      EXPECT_NEAR(b.normalMatrix[k][l], s, 1e-12 * s);
      // Symmetry must be exact, not merely near.
      EXPECT_EQ(b.normalMatrix[k][l], b.normalMatrix[l][k]);
    }
  }
  // 33 - 5 + 1 = 29.
  EXPECT_EQ(ContiContext().fitRangePoints, 29);
  EXPECT_EQ(ContiContext().scanCount, 3);
}

TEST(NormalEquations, NoiseModelsRecoverAmplitudesAndNoise) {
  struct Case {
    NoiseModel model;
    bool ti, ri;
    double baseline;
  };
  // Each noise model is paired with data it can describe exactly. Baseline gets a constant of 0.7
  // that it has to find.
  const Case cases[] = {{NoiseModel::Plain, false, false, 0.0},
                        {NoiseModel::Baseline, false, false, 0.7},
                        {NoiseModel::TI, true, false, 0.0},
                        {NoiseModel::RI, false, true, 0.0},
                        {NoiseModel::TIRI, true, true, 0.0}};
  const int n = 12, M = 8, R = 60, first = 6, last = 55;
  for (const Case& cs : cases) {
    TestScans t(M, R, first, last);
    RandomKernels(n, M, R, 11);
    const Truth truth = FillData(t, n, cs.ti, cs.ri, cs.baseline, 12);
    NeqInputs() = NormalEquationInputs{};
    // Built on 2 threads.
    ASSERT_TRUE(BuildNormalEquations(t.s, cs.model, 2));
    SolveUnregularised(n);
    for (int k = 1; k <= n; ++k)
      EXPECT_NEAR(NeqBlock().solution[k], truth.c[k], 1e-5) << static_cast<int>(cs.model);
    // Writes tiNoise, riNoise, model and gridModel into t.s and returns the fill with its
    // baseline.
    const NoiseFill fill = CalculateppAFit(t.s, cs.model);
    if (cs.model == NoiseModel::Baseline) {
      EXPECT_NEAR(fill.baseline, cs.baseline, 1e-5);
    }
    // TI and RI are fixed only up to a shared constant: compare their sum,
    // and the model with the data, over the fitted points.
    for (int j = 1; j <= M; ++j)
      for (int r = first; r <= last; ++r) {
        const double noise = t.s.tiNoise[r] + t.s.riNoise[j];
        // TI and RI can only be checked as a sum, since they share a free constant.
        EXPECT_NEAR(noise, truth.ti[r] + truth.ri[j], 1e-5) << static_cast<int>(cs.model);
        EXPECT_NEAR(t.s.model[j][r], t.s.gridSignals[j][r], 2e-5);
        // Inside the fit range both model arrays must hold identical floats.
        EXPECT_EQ(t.s.gridModel[j][r], t.s.model[j][r]);
      }
    // Every vector kernel and thread count forms the models bit for bit as
    // the plain sum does.
    const VectorKernel original = ActiveVectorKernel();
    ContiSettings& settings = Conti();
    // Kept so the global thread settings can be restored after the loop.
    const uint8_t keptMultiple = settings.multipleThreads;
    const int32_t keptThreads = settings.normalEquationThreads;
    for (VectorKernel kernel : kAllVectorKernels) {
      // A kernel the CPU cannot run is refused and skipped.
      if (!SetActiveVectorKernel(kernel)) continue;
      for (int threads : {1, 3}) {
        settings.multipleThreads = threads > 1;
        settings.normalEquationThreads = threads;
        // The fit is redone under each kernel and thread count. Every grid point 1..R is then
        // compared, including points outside the fit range.
        const double constant = ModelConstant(cs.model, CalculateppAFit(t.s, cs.model));
        for (int j = 1; j <= M; ++j)
          for (int r = 1; r <= R; ++r)
            ASSERT_EQ(t.s.gridModel[j][r], PlainModel(t.s, cs.model, constant, j, r))
                << static_cast<int>(cs.model) << " " << VectorKernelName(kernel) << " threads " << threads
                << " scan " << j << " point " << r;
      }
    }
    // Restores the global vector kernel and thread settings for the tests that follow.
    SetActiveVectorKernel(original);
    settings.multipleThreads = keptMultiple;
    settings.normalEquationThreads = keptThreads;
    // Under TI alone, riNoise must stay exactly 0; under RI alone, tiNoise must.
    if (cs.model == NoiseModel::TI) {
      for (int j = 1; j <= M; ++j) EXPECT_EQ(t.s.riNoise[j], 0.0f);
    }
    if (cs.model == NoiseModel::RI) {
      for (int r = 1; r <= R; ++r) EXPECT_EQ(t.s.tiNoise[r], 0.0f);
    }
  }
}

TEST(NormalEquations, WorkerThreadsGiveIdenticalSums) {
  struct Case {
    int n, M, R, last;
  };
  // 37 kernels over 40 x 2988 points: 117 chunks, shared in two passes of
  // chunk blocks by up to 3 workers. The same kernels over fewer points
  // next reuse that larger design, whose rows and tails it wrote before.
  // 250 kernels: a product too large to share by chunks, shared by regions.
  const Case cases[] = {{5, 4, 300, 290}, {37, 40, 3000, 2990}, {37, 4, 300, 290}, {250, 4, 300, 290}};
  // Each case runs under three noise models. The Plain model also gets a direct check of rhs.
  for (NoiseModel model : {NoiseModel::Plain, NoiseModel::RI, NoiseModel::TIRI}) {
    for (const Case& c : cases) {
      const int n = c.n, M = c.M, R = c.R;
      SCOPED_TRACE(testing::Message() << n << " kernels, " << M << " x " << R);
      TestScans t(M, R, 3, c.last);
      RandomKernels(n, M, R, 5 + n);
      FillData(t, n, true, true, 0.1, 6);
      NeqInputs() = NormalEquationInputs{};
      // The reference build uses threads argument 0.
      ASSERT_TRUE(BuildNormalEquations(t.s, model, 0));
      if (model == NoiseModel::Plain) {
        // The sums themselves, in double from the floats: what the design
        // held beyond the rows and points in use must not enter them.
        float*** a = WorkBlock().lammSolutions;
        // Only every sixth kernel is checked: k = 1, 7, 13 and so on. With n = 5 that is kernel 1
        // alone.
        for (int k = 1; k <= n; k += 6) {
          double bk = 0.0, size = 0.0;
          for (int j = 1; j <= M; ++j)
            for (int r = 3; r <= c.last; ++r) {
              const double term = static_cast<double>(a[k][j][r]) * t.s.gridSignals[j][r];
              bk += term;
              // The sum of the absolute terms sets the tolerance scale, so cancellation in bk
              // cannot tighten it.
              size += std::fabs(term);
            }
          // Float products are exact in double; the sums' orders differ: 1e-13 of the terms' size.
          EXPECT_NEAR(NeqBlock().rhs[k], bk, 1e-13 * size) << k;
        }
      }
      std::vector<double> A, b;
      const double S = NeqBlock().sumSquaresData;
      for (int k = 1; k <= n; ++k) {
        b.push_back(NeqBlock().rhs[k]);
        for (int l = 1; l <= n; ++l) A.push_back(NeqBlock().normalMatrix[k][l]);
      }
      // n + 4 asks for more threads than there are kernels: 9 for n = 5, 254 for n = 250.
      for (int threads : {1, 2, 3, n + 4}) {
        for (int k = 1; k <= n; ++k) {
          // Fills rhs and normalMatrix with -1, so any entry a build leaves unwritten fails the
          // exact comparison.
          NeqBlock().rhs[k] = -1.0;
          for (int l = 1; l <= n; ++l) NeqBlock().normalMatrix[k][l] = -1.0;
        }
        ASSERT_TRUE(BuildNormalEquations(t.s, model, threads));
        // EXPECT_EQ, not NEAR: the result must not depend on the thread count in any bit.
        EXPECT_EQ(NeqBlock().sumSquaresData, S);
        size_t q = 0;
        for (int k = 1; k <= n; ++k) {
          EXPECT_EQ(NeqBlock().rhs[k], b[k - 1]) << "threads " << threads;
          for (int l = 1; l <= n; ++l, ++q)
            ASSERT_EQ(NeqBlock().normalMatrix[k][l], A[q]) << "threads " << threads;
        }
      }
    }
  }
}

// One scan under the TI model: the test expects zero data sums and an all-zero matrix and rhs. TI
// has one value per grid point, which matches a single scan exactly.
TEST(NormalEquations, SingleScanWithTiNoiseLeavesNothing) {
  TestScans t(1, 30, 2, 29);
  RandomKernels(4, 1, 30, 3);
  FillData(t, 4, true, false, 0.0, 4);
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::TI, 0));
  EXPECT_EQ(NeqBlock().sumSquaresData, 0.0);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(NeqBlock().rhs[k], 0.0);
    for (int l = 1; l <= 4; ++l) EXPECT_EQ(NeqBlock().normalMatrix[k][l], 0.0);
  }
}

TEST(NormalEquations, FixedComponentEntersWithUnitAmplitudeAndClearsLastRow) {
  const int n = 9, M = 6, R = 50;
  TestScans t(M, R, 4, 47);
  RandomKernels(n, M, R, 21);
  Truth truth = FillData(t, n, true, true, 0.0, 22);
  // Kernel 1 carries the buffer signal at amplitude exactly 1.
  for (int j = 1; j <= M; ++j)
    for (int r = 1; r <= R; ++r)
      t.s.gridSignals[j][r] += static_cast<float>((1.0 - truth.c[1]) * WorkBlock().lammSolutions[1][j][r]);
  // Values of an earlier, larger system left in the block.
  for (int l = 1; l <= n; ++l) {
    // Poisons the last row and column with 5 and rhs[n] with 7 to show that the build clears them.
    NeqBlock().normalMatrix[n][l] = NeqBlock().normalMatrix[l][n] = 5.0;
    NeqBlock().regularizedMatrix[n][l] = NeqBlock().regularizedMatrix[l][n] = 5.0;
  }
  NeqBlock().rhs[n] = 7.0;
  NeqInputs() = NormalEquationInputs{};
  NeqInputs().bufferValue1 = 0.5;
  // Built on 3 threads under the fixed-component model, with buffer value 0.5.
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::TIRIFixedComponent, 3));
  NormalEquationBlock& b = NeqBlock();
  EXPECT_TRUE(b.fixedComponent);
  EXPECT_EQ(b.fixedComponentValue1, 0.5);
  for (int l = 1; l <= n; ++l) {
    // Row n of normalMatrix and column n of regularizedMatrix must both come back as 0.
    EXPECT_EQ(b.normalMatrix[n][l], 0.0);
    EXPECT_EQ(b.regularizedMatrix[l][n], 0.0);
  }
  EXPECT_EQ(b.rhs[n], 0.0);
  RegularizationShape shape;
  // Regularizes n - 1 unknowns, while NNLS still runs over n with slot n left at 0.
  shape.m = n - 1;
  AddRegularizationMatrix(b, shape, 0.0);
  ASSERT_TRUE(NNLS(b, n));
  EXPECT_EQ(b.solution[n], 0.0);
  // Kernel 1 is held at unit amplitude and the remaining amplitudes move down one slot. solution[k
  // - 1] holds truth.c[k] for k = 2..n.
  for (int k = 2; k <= n; ++k) EXPECT_NEAR(b.solution[k - 1], truth.c[k], 1e-5);
  CalculateppAFit(t.s, NoiseModel::TIRIFixedComponent);
  for (int j = 1; j <= M; ++j)
    for (int r = 4; r <= 47; ++r) {
      EXPECT_NEAR(t.s.model[j][r], t.s.gridSignals[j][r], 2e-5);
      EXPECT_NEAR(t.s.tiNoise[r] + t.s.riNoise[j], truth.ti[r] + truth.ri[j], 1e-5);
    }
  // Cleared so later tests do not inherit the fixed component in the shared block.
  b.fixedComponent = false;
}

// On one thread and on several: a stop raised before the build ends it
// before it has packed a row (the data's sums stay as they were), a key
// queued for its first look at the keyboard ends it too, and it says so;
// once the stop is taken, the next build is whole and equals one never
// stopped.
TEST(NormalEquations, StopFlagAndKeyPressInterrupt) {
  // The fit range is the whole grid, 1..600.
  TestScans t(3, 600, 1, 600);
  RandomKernels(20, 3, 600, 8);
  FillData(t, 20, false, false, 0.0, 9);
  NormalEquationBlock& b = NeqBlock();
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::TIRI, 0));
  // One entry of an uninterrupted build, kept as the reference.
  const double whole = b.normalMatrix[20][7];
  // Thread counts 0, 1 and 4.
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    for (const bool key : {false, true}) {
      // Sentinel: if dataSum is still -1 afterwards, no row was packed.
      b.dataSum = -1.0;
      // Empties the input queue so only this pass's key or flag is seen.
      platform::ClearInput();
      if (key)
        platform::PostKeyDown();
      else
        platform::StopFlag() = true;
      EXPECT_FALSE(BuildNormalEquations(t.s, NoiseModel::TIRI, threads));
      // A queued key also leaves the stop flag set when the build returns.
      EXPECT_TRUE(platform::StopFlag().load());
      // The workers may have begun before the key is looked at.
      if (!key) {
        EXPECT_EQ(b.dataSum, -1.0) << "rows were packed after the stop";
      }
      // The flag must be cleared by the caller, or the next build stops too.
      platform::StopFlag() = false;
    }
    // Zeroed so the following check shows that the entry was rebuilt.
    b.normalMatrix[20][7] = 0.0;
    EXPECT_TRUE(BuildNormalEquations(t.s, NoiseModel::TIRI, threads));
    EXPECT_EQ(b.normalMatrix[20][7], whole);
  }
}

TEST(NormalEquations, FixedBufferNeedsTiAndRiNoise) {
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope(ui);
  // The caption and text must match exactly, including the line break.
  ui.ExpectBox("ERROR",
               "buffer mismatch with fixed concentration not implemented in c(s) for this noise "
               "model\n(need RI+TI noise)");
  NeqInputs() = NormalEquationInputs{};
  NeqInputs().bufferSedimentation = true;
  NeqInputs().fitTI = true;
  // The selection must refuse, with TI fitted but RI not, and show the box.
  EXPECT_FALSE(SelectAndBuildNormalEquations());
  EXPECT_TRUE(ui.AllConsumed());
  EXPECT_TRUE(ui.failures.empty());
  // Reset so the buffer and TI flags do not reach later tests.
  NeqInputs() = NormalEquationInputs{};
}

TEST(NormalEquations, ExportedMatricesReadBack) {
  const int n = 4, M = 2, R = 30;
  conti_test::TestScans t(M, R, 3, 27, true);
  RandomKernels(n, M, R, 31);
  FillData(t, n, false, false, 0.0, 32);
  NeqInputs() = NormalEquationInputs{};
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::Plain, 0));
  const std::string folder = platform::SystemTempFolder();
  // 1-based grid: slot 0 is unused, n = 4.
  const float grid[] = {0, 1.0f, 2.0f, 3.0f, 4.0f};
  ASSERT_TRUE(ExportNormalEquationMatrices(folder, grid, n));
  auto read = [&](const char* name) {
    std::FILE* f = std::fopen(platform::Combine(folder, name).c_str(), "r");
    std::vector<double> v;
    double x;
    while (f && std::fscanf(f, "%lf", &x) == 1) v.push_back(x);
    if (f) std::fclose(f);
    return v;
  };
  EXPECT_EQ(read("dim.txt"), std::vector<double>{1.0});
  EXPECT_EQ(read("ngrid.txt"), std::vector<double>{4.0});
  // 50 = 2 scans times the 25 points of 3..27.
  EXPECT_EQ(read("npoints.txt"), std::vector<double>{50.0});
  const std::vector<double> m = read("matrix.txt"), b = read("vector.txt");
  // 16 = 4 x 4 values, read back in row-major order.
  ASSERT_EQ(m.size(), 16u);
  ASSERT_EQ(b.size(), 4u);
  for (int k = 1; k <= n; ++k) {
    // The files are compared within a relative 1e-5, not exactly.
    EXPECT_NEAR(b[k - 1], NeqBlock().rhs[k], 1e-5 * std::fabs(NeqBlock().rhs[k]));
    for (int l = 1; l <= n; ++l)
      EXPECT_NEAR(m[(k - 1) * n + l - 1], NeqBlock().normalMatrix[k][l],
                  1e-5 * NeqBlock().normalMatrix[k][l]);
  }
  EXPECT_NEAR(read("sumsquaredata.txt")[0], NeqBlock().sumSquaresData,
              1e-5 * NeqBlock().sumSquaresData);
}

TEST(NormalEquations, EveryVectorKernelGivesTheSameSums) {
  const int n = 23, M = 3, R = 700;
  TestScans t(M, R, 2, 690);
  RandomKernels(n, M, R, 41);
  FillData(t, n, true, true, 0.0, 42);
  const VectorKernel original = ActiveVectorKernel();
  // Generic is the reference kernel, built on 2 threads; the vector kernels below are built on 3.
  ASSERT_TRUE(SetActiveVectorKernel(VectorKernel::Generic));
  ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::TIRI, 2));
  std::vector<double> ref;
  for (int k = 1; k <= n; ++k)
    for (int l = 0; l <= n; ++l)
      ref.push_back(l == 0 ? NeqBlock().rhs[k] : NeqBlock().normalMatrix[k][l]);
  const double S = NeqBlock().sumSquaresData;
  for (VectorKernel k : {VectorKernel::Avx2, VectorKernel::Avx512}) {
    // A kernel the CPU lacks is skipped.
    if (!SetActiveVectorKernel(k)) continue;
    const char* name = VectorKernelName(k);
    ASSERT_TRUE(BuildNormalEquations(t.s, NoiseModel::TIRI, 3));
    EXPECT_NEAR(NeqBlock().sumSquaresData, S, 1e-12 * S) << name;
    size_t q = 0;
    for (int k = 1; k <= n; ++k)
      for (int l = 0; l <= n; ++l, ++q) {
        const double v = l == 0 ? NeqBlock().rhs[k] : NeqBlock().normalMatrix[k][l];
        // The absolute 1e-14 covers reference entries at or near 0, where the relative term alone
        // would be 0.
        EXPECT_NEAR(v, ref[q], 1e-12 * std::fabs(ref[q]) + 1e-14) << name << " " << k << "," << l;
      }
  }
  // Restores the kernel that was active before this test.
  SetActiveVectorKernel(original);
}
