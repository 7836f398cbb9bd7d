/*
 * Tests for the linear solvers: LU factorisation and solution in float and double, Cholesky with
 * its LU fallback, normal equations that drop zero rows or keep the answer non-negative,
 * Savitzky-Golay coefficients, the transposed triangular solve and term subtraction on each vector
 * kernel, and the tridiagonal solve from both ends. Matrices and vectors are one-based and are
 * built from zero-based nested lists by two helpers. Failures that data can cause run under a
 * scripted user interface, which records the error box shown. The expectation is that a
 * CommandFailure is thrown and no quit is requested. The kernel test restores the kernel that was
 * active before it ran.
 */
#include "numerics/linear_solvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/eigen.h"
#include "numerics/statistics.h"
#include "numerics/tridiagonal_both_ends.h"
#include "numerics/triangular_solve.h"
#include "numerics/vector_kernel.h"
#include "platform/fatal_error.h"
#include "platform/scripted_ui.h"

namespace {

template <typename Mat, typename T>
Mat MakeMatrix(const std::vector<std::vector<T>>& rows) {
  // The size comes from the row count alone, so each row must hold at least n entries; the result
  // is indexed 1..n on both axes.
  const long n = static_cast<long>(rows.size());
  Mat m(1, n, 1, n);
  for (long i = 1; i <= n; ++i)
    for (long j = 1; j <= n; ++j) m.get()[i][j] = rows[i - 1][j - 1];
  return m;
}

template <typename Vec, typename T>
Vec MakeVector(const std::vector<T>& values) {
  // Element 0 of the result is left as constructed; values[i] goes to element i+1.
  Vec v(1, static_cast<long>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v.get()[i + 1] = values[i];
  return v;
}

TEST(LinearSolvers, LuSolvesTheThreeByThreeExampleInBothPrecisions) {
  // The system 2x+y+z=4, x+3y+2z=5, x=6 gives x=6, y+z=-8 and 3y+2z=-1, hence z=-23 and y=15.
  const std::vector<std::vector<double>> rows{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}};
  const double expected[] = {6, 15, -23};

  DoubleMat a = MakeMatrix<DoubleMat, double>(rows);
  DoubleVec b = MakeVector<DoubleVec, double>({4, 5, 6});
  SolveLinearSystemD(a, b, 3, true);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(b[i], expected[i - 1], 1e-12);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(a[i][j], rows[i - 1][j - 1]) << "keepA must keep A";

  FloatMat af = MakeMatrix<FloatMat, float>({{2, 1, 1}, {1, 3, 2}, {1, 0, 0}});
  FloatVec bf = MakeVector<FloatVec, float>({4, 5, 6});
  // Without keepA, implicit pivoting scales column one by each row's largest element: rows 1 and 3
  // give 1 and row 2 gives 1/3. The later tied row, row 3, becomes the pivot, so U[1][1] is 1.
  SolveLinearSystem(af, bf, 3, false);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(bf[i], expected[i - 1], 1e-4);
  EXPECT_EQ(af[1][1], 1.0f) << "without keepA the pivoted factors overwrite A";
}

TEST(LinearSolvers, LuFactorsReproduceThePermutedMatrixAndItsDeterminant) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 6;
  DoubleMat a(1, n, 1, n), lu(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) lu[i][j] = a[i][j] = u(gen);
  IntVec indx(1, n);
  double d = 0;
  dludcmp(lu, n, indx, &d);
  // Replay the interchanges on a copy of A, then compare with L*U.
  DoubleMat pa(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) pa[i][j] = a[i][j];
  // Interchanges are replayed in order, row j with row indx[j], as the factorisation made them;
  // the result is the permuted A that L*U must equal.
  for (int j = 1; j <= n; ++j)
    if (indx[j] != j)
      for (int k = 1; k <= n; ++k) std::swap(pa[j][k], pa[indx[j]][k]);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0;
      // L has a unit diagonal that is not stored, hence 1.0 when k equals i; U occupies the
      // diagonal and upper triangle.
      for (int k = 1; k <= std::min(i, j); ++k) sum += (k == i ? 1.0 : lu[i][k]) * lu[k][j];
      EXPECT_NEAR(sum, pa[i][j], 1e-12);
    }

  FloatMat m3 = MakeMatrix<FloatMat, float>({{2, -1, 0.5f}, {1, 3, 2}, {4, 0, -1}});
  FloatMat f3 = MakeMatrix<FloatMat, float>({{2, -1, 0.5f}, {1, 3, 2}, {4, 0, -1}});
  IntVec i3(1, 3);
  float d3 = 0;
  ludcmp(f3, 3, i3, &d3);
  // The determinant is the parity d (plus or minus one) times the product of U's diagonal.
  EXPECT_NEAR(d3 * f3[1][1] * f3[2][2] * f3[3][3], Determinant3x3(m3), 1e-4);
  // Cofactor expansion along row one: 2*(-3) + 1*(-9) + 0.5*(-12) = -21.
  EXPECT_FLOAT_EQ(Determinant3x3(m3), 2 * (-3) + 1 * (-1 - 8) + 0.5f * (-12));
  FloatMat m2 = MakeMatrix<FloatMat, float>({{3, 2}, {1, 4}});
  // 3*4 - 2*1 = 10.
  EXPECT_FLOAT_EQ(Determinant2x2(m2), 10);
}

TEST(LinearSolvers, EqualScaledPivotCandidatesSwapInTheLaterRow) {
  // Both rows scale to 1 in column one, so the tie goes to row 2, and the single swap makes d
  // equal to -1.
  FloatMat a = MakeMatrix<FloatMat, float>({{1, 0}, {1, 1}});
  IntVec indx(1, 2);
  float d = 0;
  ludcmp(a, 2, indx, &d);
  EXPECT_EQ(indx[1], 2);
  EXPECT_EQ(d, -1.0f);
}

// A failure that data can bring about ends the command it runs in (its box
// shown, CommandFailure thrown) and leaves the program running.
TEST(LinearSolvers, ARoutineFailureOfTheDataEndsTheCommandNotTheProgram) {
  struct Row {
    const char* text;
    std::function<void()> call;
  };
  // Each row pairs the expected start of the error text with a call whose data trigger it.
  const std::vector<Row> rows = {
      {"Singular matrix in routine ludcmp",
       [] {
         DoubleMat a = MakeMatrix<DoubleMat, double>({{1, 2}, {0, 0}});
         DoubleVec b = MakeVector<DoubleVec, double>({1, 1});
         SolveLinearSystemD(a, b, 2, false);
       }},
      {"Singular matrix in routine ludcmp",
       [] {
         // A row of NaNs is reported as singular, not passed on as NaN.
         DoubleMat a = MakeMatrix<DoubleMat, double>({{1, 2}, {std::nan(""), std::nan("")}});
         DoubleVec b = MakeVector<DoubleVec, double>({1, 1});
         SolveLinearSystemD(a, b, 2, false);
       }},
      {"Singular matrix in routine ludcmp",
       [] {
         FloatMat a = MakeMatrix<FloatMat, float>({{0, 0}, {1, 2}});
         FloatVec b = MakeVector<FloatVec, float>({1, 1});
         SolveLinearSystem(a, b, 2, true);
       }},
      {"Bad x in routine betai", [] { betai(2, 3, std::nan("")); }},
      {"Bad x in routine betai", [] { betai(2, 3, 1.5); }},
      {"Too many iterations in routine jacobi",
       [] {
         // NaN off-diagonal elements never fall below the convergence test, so the sweeps run out.
         FloatMat a = MakeMatrix<FloatMat, float>({{1, std::nanf("")}, {std::nanf(""), 1}});
         FloatMat v(1, 2, 1, 2);
         FloatVec d(1, 2);
         int rotations = 0;
         jacobi(a, 2, d, v, &rotations);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    platform::ScriptedUserInterface ui;
    // The lenient interface records the box without a scripted expectation for it.
    ui.lenient = true;
    platform::ScopedUI scope(ui);
    // Clearing the quit request first means the check after the call sees only what that call did.
    platform::ResetQuitRequest();
    EXPECT_THROW(row.call(), platform::CommandFailure);
    EXPECT_FALSE(platform::QuitRequested());
    ASSERT_EQ(ui.transcript.size(), 1u);
    EXPECT_EQ(ui.transcript[0].caption, "Error");
    // rfind with position 0 is a prefix test: the box text must begin with the expected message.
    EXPECT_EQ(ui.transcript[0].text.rfind(row.text, 0), 0u) << ui.transcript[0].text;
  }
  // Each row's scope has ended; the flag is cleared again before the quiet cases run.
  platform::ResetQuitRequest();
  // The F probability of an undefined ratio (0/0) and the F ratio without
  // degrees of freedom are undefined, quietly: no box, no end.
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope(ui);
  EXPECT_TRUE(std::isnan(FDistributionProbability(std::nan(""), 10, 10)));
  // An infinite ratio has probability 0 rather than NaN.
  EXPECT_EQ(FDistributionProbability(std::numeric_limits<double>::infinity(), 10, 10), 0.0);
  EXPECT_TRUE(std::isnan(FRatioForConfidence(0.95, 0, 0)));
  EXPECT_TRUE(std::isnan(FRatioForConfidence(0.95, -3, -3)));
  // A confidence of 1 has no finite ratio, so the result is NaN.
  EXPECT_TRUE(std::isnan(FRatioForConfidence(1.0, 100, 100)));
  EXPECT_TRUE(ui.transcript.empty());
  EXPECT_FALSE(platform::QuitRequested());
}

TEST(LinearSolvers, CholeskyOfTheTwoByTwoExample) {
  // [[4,2],[2,3]] = L L^T with L = [[2,0],[1,sqrt 2]].
  FloatMat a = MakeMatrix<FloatMat, float>({{4, 2}, {2, 3}});
  FloatVec p(1, 2);
  // choldc keeps L's diagonal in p and its strict lower part below A's diagonal.
  ASSERT_TRUE(choldc(a, 2, p));
  EXPECT_FLOAT_EQ(p[1], 2.0f);
  EXPECT_FLOAT_EQ(p[2], std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(a[2][1], 1.0f);
  EXPECT_EQ(a[1][2], 2.0f) << "the upper triangle stays";
  FloatVec b = MakeVector<FloatVec, float>({2, 1}), x(1, 2);
  // L y = b gives y = (1, 0); L^T x = y then gives x2 = 0 and x1 = (1 - 1*0)/2 = 0.5.
  cholsl(a, 2, p, b, x);
  EXPECT_NEAR(x[1], 0.5f, 1e-6);
  EXPECT_NEAR(x[2], 0.0f, 1e-6);
  EXPECT_EQ(b[1], 2.0f);

  DoubleMat ad = MakeMatrix<DoubleMat, double>({{4, 2}, {2, 3}});
  DoubleVec bd = MakeVector<DoubleVec, double>({2, 1}), xd(1, 2), pd(1, 2);
  // dcholsolve leaves a and b unchanged and writes x and the diagonal p.
  EXPECT_TRUE(dcholsolve(ad, bd, 2, xd, pd));
  EXPECT_NEAR(xd[1], 0.5, 1e-15);
  EXPECT_NEAR(xd[2], 0.0, 1e-15);
  EXPECT_EQ(ad[2][1], 2.0) << "a is left alone";

  FloatVec bf = MakeVector<FloatVec, float>({2, 1});
  FloatMat af = MakeMatrix<FloatMat, float>({{4, 2}, {2, 3}});
  // cholsolve overwrites b with the solution.
  EXPECT_TRUE(cholsolve(af, bf, 2));
  EXPECT_NEAR(bf[1], 0.5f, 1e-6);
  EXPECT_TRUE(choldc(af, 0, p)) << "an empty matrix counts as positive definite";
}

TEST(LinearSolvers, TransposedTriangularSolveOnEveryKernel) {
  // L' w = y for seeded random L with a dominant diagonal: the residual
  // against the plain product, and a column solved alone bit-equal to the
  // same column among others (columns go eight to a group). Sizes on either
  // side of the blocks of eight rows.
  const VectorKernel active = ActiveVectorKernel();
  for (VectorKernel k : kAllVectorKernels) {
    // Kernels the machine cannot run are skipped.
    if (!SetActiveVectorKernel(k)) continue;
    SCOPED_TRACE(VectorKernelName(k));
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {1, 7, 8, 9, 16, 17, 40, 101}) {
      SCOPED_TRACE(n);
      std::vector<std::vector<double>> rows(n + 1, std::vector<double>(n + 1, 0.0));
      std::vector<double*> l(n + 1, nullptr);
      for (int i = 1; i <= n; ++i) {
        // Dividing by sqrt(n) keeps the off-diagonal sum small beside a diagonal in [1, 3], so the
        // solve stays well conditioned at n=101.
        for (int j = 1; j < i; ++j) rows[i][j] = u(gen) / std::sqrt(static_cast<double>(n));
        rows[i][i] = 2.0 + u(gen);
        l[i] = rows[i].data();
      }
      // Eleven columns make one full group of eight and a partial group of three.
      constexpr int kColumns = 11;
      std::vector<std::vector<double>> y(kColumns, std::vector<double>(n + 1, 0.0)), w = y;
      std::vector<double*> ws;
      for (int c = 0; c < kColumns; ++c) {
        for (int i = 1; i <= n; ++i) y[c][i] = w[c][i] = u(gen);
        ws.push_back(w[c].data());
      }
      SolveTransposedLower(l.data(), n, ws.data(), kColumns);
      for (int c = 0; c < kColumns; ++c) {
        for (int m = 1; m <= n; ++m) {
          double back = 0.0;
          // (L^T w)[m] sums L[i][m] w[i] over i from m to n, the plain product against which the
          // solve is checked.
          for (int i = m; i <= n; ++i) back += rows[i][m] * w[c][i];
          EXPECT_NEAR(back, y[c][m], 1e-13) << c << " " << m;
        }
      }
      // Column 9 lies in the partial group; alone it must give the same bits as within the group.
      std::vector<double> alone = y[9];
      double* a = alone.data();
      SolveTransposedLower(l.data(), n, &a, 1);
      EXPECT_EQ(alone, w[9]);
    }
    // Sums of terms: the same bits as one pass per term, on lengths about
    // the blocks of eight and thirty-two elements, in place and apart.
    for (int count : {0, 1, 5, 40}) {
      for (int len : {0, 1, 7, 8, 31, 32, 33, 70}) {
        std::vector<std::vector<double>> v(count, std::vector<double>(len + 1));
        std::vector<const double*> vp;
        // Element 0 of each array lies outside the range [1, len+1) that SubtractTerms is given.
        std::vector<double> c(count), x(len + 1);
        for (int a = 0; a < count; ++a) {
          c[a] = u(gen);
          for (double& e : v[a]) e = u(gen);
          vp.push_back(v[a].data());
        }
        for (double& e : x) e = u(gen);
        std::vector<double> expected = x, apart(len + 1, 0.0), inPlace = x;
        for (int a = 0; a < count; ++a)
          for (int j = 1; j <= len; ++j) {
            // volatile forces each product to be rounded to double before the subtraction, so the
            // reference cannot fuse them.
            volatile double t = c[a] * v[a][j];  // rounded apart from the subtraction
            expected[j] -= t;
          }
        // apart starts at zero and element 0 is never written, so the expected element 0 is zero
        // too.
        expected[0] = 0.0;
        SubtractTerms(apart.data(), x.data(), c.data(), vp.data(), count, 1, len + 1);
        SubtractTerms(inPlace.data(), inPlace.data(), c.data(), vp.data(), count, 1, len + 1);
        // In place, element 0 keeps x[0]; it is zeroed so the comparison covers only the written
        // range.
        inPlace[0] = 0.0;
        EXPECT_EQ(apart, expected) << count << " terms, " << len;
        EXPECT_EQ(inPlace, expected) << count << " terms, " << len;
      }
    }
  }
  // Puts back the kernel found at the start so later tests see it.
  SetActiveVectorKernel(active);
}

TEST(LinearSolvers, TridiagonalFromBothEndsRecoversKnownSolutions) {
  // Seeded rows with a dominant diagonal, scaled by `scale` (continuants
  // growing by 1e60 or 1e-60 a row leave the double range within six rows
  // unless rescaled), the right-hand side the product with a known x formed in
  // long double: both ends' solution within 1e-13 of x and of Thomas'
  // (both in rounding only: the condition number is below 10). Formed a
  // block at a time by RowsFormedAhead, the rows give the same bits, each
  // formed once. A zero pivot at either end, a singular system and a NaN
  // fail the solve.
  struct Case {
    int n;
    double scale;
    int zeroAt = 0;  // row whose diagonal is zeroed (the pivot there fails)
    bool singular = false, nan = false;
  };
  const Case cases[] = {{4, 1.0},      {5, 1.0},          {8, 1.0},          {9, 1.0},     {10, 1.0},
                        {11, 1.0},     {97, 1.0},         {1000, 1.0},       {20001, 1.0}, {40, 1e60},
                        {41, 1e-60},  {8, 1.0, 1},       {9, 1.0, 9},       {11, 1.0, 0, true},
                        {30, 1.0, 0, false, true}};
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " scale " << c.scale);
    const int n = c.n;
    std::vector<double> a(n + 2), b(n + 2), up(n + 2), x(n + 2), y(n + 2), w(n + 2);
    for (int i = 1; i <= n; ++i) {
      // a[1] and up[n] fall outside the matrix and are set to zero.
      a[i] = i > 1 ? c.scale * u(gen) : 0.0;
      up[i] = i < n ? c.scale * u(gen) : 0.0;
      // A diagonal in [1.5, 3.5] against off-diagonals of at most 1 each keeps every row dominant
      // before scaling.
      b[i] = c.scale * (2.5 + u(gen));
      x[i] = u(gen);
    }
    if (c.zeroAt) b[c.zeroAt] = 0.0;
    if (c.singular)  // tridiag(1, 1, 1) of 11 rows: the eigenvalue 1 + 2 cos(8 pi / 12) = 0
      for (int i = 1; i <= n; ++i) a[i] = b[i] = up[i] = 1.0;
    if (c.nan) b[n / 2 + 3] = std::nan("");
    for (int i = 1; i <= n; ++i) {
      // The sums are formed in long double, so y is the product rounded once and x is the exact
      // solution up to that rounding.
      long double v = static_cast<long double>(b[i]) * x[i];
      if (i > 1) v += static_cast<long double>(a[i]) * x[i - 1];
      if (i < n) v += static_cast<long double>(up[i]) * x[i + 1];
      y[i] = static_cast<double>(v);
    }
    std::vector<double> both = y, thomas(n + 2), gam(n + 2);
    const bool solved = SolveTridiagonalFromBothEnds(a.data(), b.data(), up.data(), both.data(), w.data(), n);
    // Thomas' result is checked only in the cases expected to succeed.
    const bool thomasSolved = SolveTridiagonal(a.data(), b.data(), up.data(), y.data(), thomas.data(), gam.data(), n);
    if (c.zeroAt || c.singular || c.nan) {
      EXPECT_FALSE(solved);
      continue;
    }
    ASSERT_TRUE(solved);
    ASSERT_TRUE(thomasSolved);
    for (int i = 1; i <= n; ++i) {
      ASSERT_NEAR(both[i], x[i], 1e-13) << i;
      ASSERT_NEAR(both[i], thomas[i], 1e-13) << i;
    }
    // The same rows formed on the way, from bands that hold nothing before.
    std::vector<double> la(n + 2, 0.0), lb(n + 2, 0.0), lc(n + 2, 0.0), ly(n + 2, 0.0), lw(n + 2);
    std::vector<int> formed(n + 2, 0);
    // Copies rows from..to into the empty bands and counts how many times each row is formed.
    auto form = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        la[i] = a[i], lb[i] = b[i], lc[i] = up[i], ly[i] = y[i];
        ++formed[i];
      }
    };
    ASSERT_TRUE(SolveTridiagonalFromBothEnds(la.data(), lb.data(), lc.data(), ly.data(), lw.data(), n,
                                             RowsFormedAhead(form, n)));
    EXPECT_EQ(ly, both);
    // Every row must be formed exactly once, neither skipped nor repeated.
    for (int i = 1; i <= n; ++i) ASSERT_EQ(formed[i], 1) << i;
  }
}

TEST(LinearSolvers, IndefiniteMatricesFallBackToLu) {
  // Regular but indefinite: Cholesky refuses, the LU answers x = (1, 1).
  FloatMat a = MakeMatrix<FloatMat, float>({{1, 2}, {2, 1}});
  FloatVec b = MakeVector<FloatVec, float>({3, 3});
  // A false return means Cholesky refused, yet b still receives the LU solution.
  EXPECT_FALSE(cholsolve(a, b, 2));
  EXPECT_NEAR(b[1], 1.0f, 1e-6);
  EXPECT_NEAR(b[2], 1.0f, 1e-6);
  EXPECT_EQ(a[2][1], 2.0f);

  DoubleMat ad = MakeMatrix<DoubleMat, double>({{1, 2}, {2, 1}});
  DoubleVec bd = MakeVector<DoubleVec, double>({3, 3}), x(1, 2), p(1, 2);
  EXPECT_FALSE(dcholsolve(ad, bd, 2, x, p));
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_NEAR(x[2], 1.0, 1e-14);
  EXPECT_EQ(bd[1], 3.0);
  // Without a zero row this call also returns false after falling back to LU.
  EXPECT_FALSE(SolveNormalEquationsD(ad, bd, 2, x, p));
  EXPECT_NEAR(x[1], 1.0, 1e-14);
}

TEST(LinearSolvers, NormalEquationsDropAllZeroRows) {
  // Row and column 2 are zero; dropping them leaves [[4,2],[2,3]] with b = (2,1), whose solution
  // is (0.5, 0), and x[2] is set to 0.
  DoubleMat a = MakeMatrix<DoubleMat, double>({{4, 0, 2}, {0, 0, 0}, {2, 0, 3}});
  DoubleVec b = MakeVector<DoubleVec, double>({2, 5, 1}), x(1, 3), p(1, 3);
  EXPECT_TRUE(SolveNormalEquationsD(a, b, 3, x, p));
  EXPECT_NEAR(x[1], 0.5, 1e-15);
  EXPECT_EQ(x[2], 0.0);
  EXPECT_NEAR(x[3], 0.0, 1e-15);
  EXPECT_EQ(b[2], 5.0);
  // An indefinite remainder is solved by LU and still reports true.
  DoubleMat c = MakeMatrix<DoubleMat, double>({{1, 0, 2}, {0, 0, 0}, {2, 0, 1}});
  DoubleVec bc = MakeVector<DoubleVec, double>({3, 0, 3});
  // Unlike the call without a zero row, this one returns true after the remainder falls back to
  // LU.
  EXPECT_TRUE(SolveNormalEquationsD(c, bc, 3, x, p));
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_NEAR(x[3], 1.0, 1e-14);
}

TEST(LinearSolvers, NonNegativeSolverOnDiagonalSystems) {
  struct Case {
    std::vector<float> diag, b, expected;
  };
  const Case cases[] = {
      {{2, 4, 5}, {4, -1, 10}, {2, 0, 2}},
      {{1, 3}, {-1, 0}, {0, 0}},
      {{3, 1, 2}, {0, 0, 0}, {0, 0, 0}},
      {{2, 2}, {1, 3}, {0.5f, 1.5f}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.diag.size());
    FloatMat a(1, n, 1, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a[i][j] = i == j ? c.diag[i - 1] : 0.0f;
    FloatVec b = MakeVector<FloatVec, float>(c.b);
    SolveNormalEquations(a, b, n, true);
    for (int i = 1; i <= n; ++i) EXPECT_FLOAT_EQ(b[i], c.expected[i - 1]) << "index " << i;
  }
}

// Least squares min |M x - y| with x >= 0 through its normal equations; the
// answer must satisfy the optimality conditions: x >= 0, zero gradient on
// the free variables, non-positive gradient b - A x where x = 0.
TEST(LinearSolvers, NonNegativeSolverMeetsTheOptimalityConditions) {
  std::mt19937 gen(2024);
  std::normal_distribution<double> g;
  int constrainedSeen = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // n runs from 3 to 12, with 2n+5 rows, so M^T M is almost surely positive definite.
    const int n = 3 + trial % 10, rows = 2 * n + 5;
    std::vector<std::vector<double>> m(rows, std::vector<double>(n));
    std::vector<double> y(rows);
    for (int r = 0; r < rows; ++r) {
      for (int j = 0; j < n; ++j) m[r][j] = g(gen);
      y[r] = g(gen);
    }
    FloatMat a(1, n, 1, n);
    FloatVec b(1, n), x(1, n);
    std::vector<double> ad(n * n), bd(n);
    // The largest entry of A sets the tolerance for the gradient checks.
    double scale = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int r = 0; r < rows; ++r) s += m[r][i] * m[r][j];
        ad[i * n + j] = s;
        a[i + 1][j + 1] = static_cast<float>(s);
        scale = std::max(scale, std::fabs(s));
      }
      double s = 0;
      for (int r = 0; r < rows; ++r) s += m[r][i] * y[r];
      bd[i] = s;
      // x starts as a float copy of M^T y and is solved in place.
      b[i + 1] = x[i + 1] = static_cast<float>(s);
    }
    SolveNormalEquations(a, x, n, true);
    for (int i = 0; i < n; ++i) {
      ASSERT_GE(x[i + 1], 0.0f);
      double w = bd[i];
      // w = b - A x is the negative half-gradient of |M x - y|^2.
      for (int j = 0; j < n; ++j) w -= ad[i * n + j] * x[j + 1];
      if (x[i + 1] > 0) {
        EXPECT_NEAR(w, 0.0, 1e-4 * scale) << "trial " << trial << " index " << i;
      } else {
        EXPECT_LE(w, 1e-4 * scale) << "trial " << trial << " index " << i;
        ++constrainedSeen;
      }
    }
  }
  // Requires the random problems to hit the bound more than twenty times, so the constrained
  // branch is really checked.
  EXPECT_GT(constrainedSeen, 20) << "the random problems should exercise the constraint";
}

TEST(LinearSolvers, SavitzkyGolayCoefficientsMatchTheTables) {
  struct Case {
    int np, nl, nr, ld, m;
    std::vector<double> byOffset;  // offsets -nl .. nr
    double denominator;
  };
  const Case cases[] = {
      {5, 2, 2, 0, 2, {-3, 12, 17, 12, -3}, 35},
      {7, 3, 3, 0, 2, {-2, 3, 6, 7, 6, 3, -2}, 21},
      {9, 4, 4, 0, 2, {-21, 14, 39, 54, 59, 54, 39, 14, -21}, 231},
      {7, 3, 3, 0, 4, {5, -30, 75, 131, 75, -30, 5}, 231},
      {5, 2, 2, 1, 2, {-2, -1, 0, 1, 2}, 10},
      {3, 1, 1, 0, 1, {1, 1, 1}, 3},
  };
  for (const Case& c : cases) {
    FloatVec coeff(1, c.np);
    savgol(coeff, c.np, c.nl, c.nr, c.ld, c.m);
    for (int k = -c.nl; k <= c.nr; ++k) {
      // Coefficients wrap around: offset 0 in slot 1, offset -k in slot k+1, offset +k in slot
      // np-k+1; for np=5, offset +2 goes to slot 4.
      const int slot = ((c.np - k) % c.np) + 1;
      EXPECT_NEAR(coeff[slot], c.byOffset[k + c.nl] / c.denominator, 2e-6)
          << "np " << c.np << " m " << c.m << " offset " << k;
    }
  }
  FloatVec c5(1, 5);
  savgol(c5, 5, 2, 2, 0, 2);
  EXPECT_NEAR(c5[1], 17.0 / 35, 1e-6);
  EXPECT_NEAR(c5[2], 12.0 / 35, 1e-6);
  EXPECT_NEAR(c5[5], 12.0 / 35, 1e-6);
  EXPECT_NEAR(c5[3], -3.0 / 35, 1e-6);
  EXPECT_NEAR(c5[4], -3.0 / 35, 1e-6);
}

TEST(LinearSolvers, SavitzkyGolayRefusesBadArguments) {
  struct Args {
    int np, nl, nr, ld, m;
  };
  // Refused cases: np differs from nl+nr+1, nl is negative, ld exceeds m, and m exceeds nl+nr.
  for (const Args& a : {Args{4, 2, 2, 0, 2}, Args{5, -1, 2, 0, 1}, Args{5, 2, 2, 3, 2},
                        Args{5, 1, 0, 0, 2}}) {
    platform::ScriptedUserInterface ui;
    // The box is scripted, so a different caption or text would be recorded in failures.
    ui.ExpectBox("Error", "bad args in savgol");
    platform::ScopedUI scope(ui);
    FloatVec c(1, 8);
    EXPECT_THROW(savgol(c, a.np, a.nl, a.nr, a.ld, a.m), platform::CommandFailure);
    EXPECT_TRUE(ui.failures.empty());
  }
  // Clears any quit request left behind so later tests start clean.
  platform::ResetQuitRequest();
}

}  // namespace
