#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "distributions/sharp_boundary.h"
#include "run_test_support.h"

using namespace runtest;

namespace {

// Radii evenly spaced from `from` to `to`; the cell of each is the width h
// of the spacing around it, cut at the meniscus 6.0 and the bottom 7.2 cm
// of the experiment. A point shows the band [lo, hi) averaged over its
// cell: the cell's overlap with the band over the cell's width. Points
// outside the column show the band where they stand. The radii are floats,
// which the cells' edges follow: the share holds to 1e-4.
struct Profile {
  std::vector<float> r, c;
  double h;
  explicit Profile(int n, float from = 5.9f, float to = 7.3f) : r(n + 1), c(n + 1, -1.0f), h((to - from) / (n - 1.0)) {
    for (int i = 1; i <= n; ++i) r[i] = from + (to - from) * (i - 1) / (n - 1);
  }
  int n() const { return static_cast<int>(r.size()) - 1; }
  void Run(float c0, double t) { ContiShapeModelCurve(c0, t, r.data(), c.data(), n()); }
  double Band(int i, double lo, double hi) const {
    const double x = r[i];
    if (x < 6.0 || x > 7.2f) return x >= lo && x < hi ? 1.0 : 0.0;
    const double left = std::max(x - h / 2, 6.0), right = std::min(x + h / 2, static_cast<double>(7.2f));
    return std::max(0.0, std::min(right, hi) - std::max(left, lo)) / (right - left);
  }
};

struct SharpBoundaryTest : ::testing::Test {
  Experiment e{2, 20};
  SharpBoundaryState saved = SharpBoundary();
  void TearDown() override {
    SharpBoundary() = saved;
    Conti().linearElectrophoresis = 0;
    gModelSelectorFlags.ZoneCentrifugationModel = 0;
  }
};

}  // namespace

TEST_F(SharpBoundaryTest, SectorStepWithRadialDilution) {
  const double k = 4e-13 * 2.74e7;  // 4 S at 50000 rpm
  SharpBoundary().k = k;
  Profile p(300);
  for (double t : {0.0, 1500.0, 6000.0}) {
    p.Run(0.8f, t);
    const double rb = 6.0 * std::exp(k * t), cp = 0.8 * std::exp(-2 * k * t);
    for (int i = 1; i <= p.n(); ++i) EXPECT_NEAR(p.c[i], cp * p.Band(i, rb, 1e9), 1e-4) << t << " " << p.r[i];
  }
  // k = 0 is taken as flotation: boundary at the bottom, undiluted below it.
  SharpBoundary().k = 0.0;
  p.Run(0.8f, 3000.0);
  for (int i = 1; i <= p.n(); ++i) EXPECT_NEAR(p.c[i], 0.8 * p.Band(i, -1e9, 7.2f), 1e-4) << p.r[i];
}

// The cells tile the column, so the profile holds the band's amount to
// rounding: the sum of c h over the points is c_p (b - r_b) whatever the
// time, the spacing (even or not) or the boundary's place in its cell. And
// the profile moves continuously with the boundary: a step of the boundary
// by d changes no point by more than c_p d over its cell's width.
TEST_F(SharpBoundaryTest, CellsHoldTheBandsAmountAndFollowItsBoundaryContinuously) {
  const double k = 4e-13 * 2.74e7;
  SharpBoundary().k = k;
  gModelSelectorFlags.ZoneCentrifugationModel = 1;
  gModelParams.zoneValue = 0.05f;
  std::mt19937 draw(134);
  for (int n : {37, 140, 401}) {
    // Radii from the meniscus to the bottom, each gap drawn 0.5-1.5 times the mean.
    std::vector<float> r(n + 1), c(n + 1);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::vector<double> x(n + 1, 0.0);
    for (int i = 2; i <= n; ++i) x[i] = x[i - 1] + gap(draw);
    for (int i = 1; i <= n; ++i) r[i] = static_cast<float>(6.0 + 1.2 * x[i] / x[n]);
    // The cells' widths: half the gaps on both sides, the ends' cells cut
    // at the meniscus and the bottom where the points stand.
    std::vector<double> w(n + 1);
    for (int i = 1; i <= n; ++i)
      w[i] = ((i < n ? r[i + 1] : r[i]) - (i > 1 ? r[i - 1] : r[i])) / 2.0;
    for (double t : {0.0, 900.0, 2345.6, 4000.0}) {
      ContiShapeModelCurve(1.0f, t, r.data(), c.data(), n);
      const double f = std::exp(k * t), cp = std::exp(-2 * k * t);
      const double lead = 6.0 * f, trail = std::min(6.05 * f, static_cast<double>(7.2f));
      double amount = 0;
      for (int i = 1; i <= n; ++i) amount += c[i] * w[i];
      EXPECT_NEAR(amount, cp * (trail - lead), 2e-6) << n << " points at " << t << " s";
    }
    double worst = 0;
    std::vector<float> before(n + 1);
    ContiShapeModelCurve(1.0f, 2000.0, r.data(), before.data(), n);
    for (int step = 1; step <= 400; ++step) {
      const double t = 2000.0 + step;
      ContiShapeModelCurve(1.0f, t, r.data(), c.data(), n);
      // The lamella's edges move by at most 7.2 (e^(k dt) - 1) in one
      // second; the plateau falls by 2k of itself, a further 0.014 of the
      // bound in the widest cells (0.05 cm).
      const double d = 7.2 * std::expm1(k);
      for (int i = 1; i <= n; ++i) worst = std::max(worst, std::fabs(c[i] - before[i]) * w[i] / d);
      before = c;
    }
    EXPECT_LE(worst, 1.05) << n << " points";
  }
}

TEST_F(SharpBoundaryTest, LinearGeometryNeverDilutesAndZoneHasTwoBoundaries) {
  Conti().linearElectrophoresis = 1;
  SharpBoundary().k = 1e-4;  // cm/s
  Profile p(200);
  p.Run(1.0f, 3000.0);
  for (int i = 1; i <= p.n(); ++i) EXPECT_NEAR(p.c[i], p.Band(i, 6.3, 1e9), 1e-4) << p.r[i];
  Conti().linearElectrophoresis = 0;
  gModelSelectorFlags.ZoneCentrifugationModel = 1;
  gModelParams.zoneValue = 0.05f;
  const double k = 4e-13 * 2.74e7;
  SharpBoundary().k = k;
  p.Run(1.0f, 3000.0);
  const double lead = 6.0 * std::exp(k * 3000), trail = 6.05 * std::exp(k * 3000);
  for (int i = 1; i <= p.n(); ++i)
    EXPECT_NEAR(p.c[i], std::exp(-2 * k * 3000) * p.Band(i, lead, trail), 1e-4) << p.r[i];
}

TEST_F(SharpBoundaryTest, ScanTimeShiftsTheBoundaryAndTiltsThePlateau) {
  LammSettings().simulateTimeResolution = 1;
  LammSettings().scanVelocity = 2.43f;
  const double k = 4e-13 * 2.74e7, v = 2.43 / 60, t = 3000;
  SharpBoundary().k = k;
  Profile p(400);
  p.Run(1.0f, t);
  const double dt = (6.0 * std::exp(k * t) - 6.0) / v;
  const double rb = 6.0 * std::exp(k * (t + dt)), cp = std::exp(-2 * k * (t + dt));
  for (int i = 1; i <= p.n(); ++i) {
    const double expected = cp * std::exp(-2 * k * (p.r[i] - 6.0) / v) * p.Band(i, rb, 1e9);
    EXPECT_NEAR(p.c[i], expected, 1e-4) << p.r[i];
  }
  LammSettings().simulateTimeResolution = 0;
}

TEST_F(SharpBoundaryTest, DensityGradientWithoutGradientIsTheOrdinaryProfile) {
  const double k = 4e-13 * 2.74e7;
  SharpBoundaryState& st = SharpBoundary();
  st.k = k;
  Profile plain(500), gradient(500);
  plain.Run(1.0f, 4000.0);
  st.densityGradient = true;
  st.speciesS = 4.0;
  st.gradientDensity = 0.99823;
  st.gradientViscosity = 1.0;
  st.gradientCoefficient = 0.0;
  st.rpm = 60.0 * std::sqrt(2.74e7) / (2 * 3.141592653589793);
  gradient.Run(1.0f, 4000.0);
  int differ = 0;
  for (int i = 1; i <= 500; ++i)
    if (std::fabs(plain.c[i] - gradient.c[i]) > 1e-4) ++differ;
  EXPECT_LE(differ, 1);  // at most the point at the step itself
  // A floating species: no characteristic reaches the end; the loop ends
  // with the points and the profile stays finite.
  st.speciesS = -4.0;
  st.gradientCoefficient = 0.01;
  gradient.Run(1.0f, 4000.0);
  for (int i = 1; i <= 500; ++i) EXPECT_TRUE(std::isfinite(gradient.c[i]));
}

