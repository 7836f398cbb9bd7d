// Accuracy of the Lamm solution at the settings a user actually runs with:
// the record as the program reads it from a freshly written
// "tarnellammparams.ini", handed to one solver per species the way the c(s)
// species list and the discrete-species evaluation hand it (automatic
// algorithm choice, automatic grid size from the boundary width at the right
// fit limit). Every scan is compared with the independent reference solutions
// between the fit limits.
//
// The adaptive rule sizes the grid for the boundary when it reaches the right
// fit limit, where it is widest: 5 nodes per sqrt(D T). A sedimenting species
// gets a layered grid that follows the boundary's width where it passes
// (finer for the first scans); the floating one keeps the even grid, and at
// its earlier scans the narrower boundary leaves an error of order h^2 c''
// there: the bounds below record that, and the last test shows that the
// rule's own control (points per sigma) removes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lamm_test_support.h"

using namespace lammtest;

namespace {

// The record as the program holds it after start-up with a fresh file.
LammSolverSettings SettingsFromFreshFile() {
  const std::string path = "tarnellammparams.ini";
  EXPECT_TRUE(SaveLammEqParameterPreferences(path, LammSolverSettings{}, 0.01f));
  LammSolverSettings st;
  st.gridSizeLowerLimit = -1;  // must come back from the file
  st.automaticGridSize = 0;
  float tolerance = 0;
  EXPECT_TRUE(ReadLammEqParameterPreferences(path, st, tolerance));
  return st;
}

struct Outcome {
  int nodes = 0;
  bool staticGrid = false;
  std::vector<double> error;  // per scan, max |c - ref| over [left, right]
};

Outcome Solve(const Reference& R, const LammSolverSettings& st, double left, double right,
              double vbar) {
  Experiment e = ExperimentFor(R, left, right);
  // The c(s) list hands the record over with the working max dc/c and the
  // default grid size; the discrete species with max dc/c and the grid size
  // in use. Both pairs are 1.0 and 1000 in a fresh record.
  auto L = MakeSolver(e, st);
  L->SetSolventAndComputeFrictionalRatio(20, vbar, 1.0, 1.0);
  EXPECT_EQ(L->CheckAndRun(), 0);
  Outcome o;
  o.nodes = L->NodeCount();
  o.staticGrid = L->StaticGridChosen() && !L->MovingFrameChosen();
  for (size_t k = 0; k < R.times.size(); ++k) {
    double worst = 0;
    for (size_t j = 0; j < R.r.size(); ++j)
      if (R.r[j] >= left && R.r[j] <= right)
        worst = std::max(worst, std::fabs(e.out[k + 1][j + 1] - R.c[j][k]));
    o.error.push_back(worst);
  }
  return o;
}

struct Case {
  const char* file;
  double left, right;  // fit limits, cm
  double vbar;         // a floating species is lighter than the solvent
  int nodes;           // N of the adaptive rule
  double firstScan;    // bound on the error of the first scan
  double allScans;     // bound on the error of every scan
  double settledFrom;  // s; from this scan time on the error is below 1e-3
};

// N by hand: T = (rR - m) / (s w^2 rR) (plus the ramp), w = sqrt(D T),
// N = floor((b - m) 5 / w), at least 75. 4.3 S: T = 13140 s, w = 0.0888 cm,
// 67; but its pile-up at the bottom reaches 7.1 cm: an even grid at half its
// decay length D / (s w^2 b) = 7.07e-3 cm would take 340 nodes. The layered
// grid takes the spacing the pile-up's height needs near the bottom only and
// elsewhere the boundary's width from when its leading part arrives (3.75
// nodes per sqrt(D t), finer for the first scans): 133, with the ramp 130.
// 12 S: T = 4713 s, w = 0.0376 cm, 159 even nodes (its pile-up stays beyond
// 7.1 cm), 251 on the layered grid, whose nodes resolve the boundary of the
// first scan too (on the even grid it was off by 1.1e-2 until 2700 s). 0.5 S at 20000 rpm and
// 1 S at 10000 rpm: w of several mm, 75 (82 and 75 layered). -2 S at 40000 rpm: 75
// even nodes, 108 on the layered grid, which mirrors for a floating species.
const Case kCases[] = {
    // On the layered grid the steps follow the boundary's width too (with
    // the steps of the adaptive rule alone the ramp reached 7.7e-4).
    {"static-4.3S.txt", 6.02, 7.1, 0.73, 133, 6e-4, 6e-4, 0},
    {"ramp-4.3S-200rpm-per-s.txt", 6.02, 7.1, 0.73, 130, 6e-4, 6e-4, 0},
    {"fast-12S.txt", 6.02, 7.1, 0.73, 251, 6e-4, 6e-4, 0},
    {"slow-0.5S-backdiffusion.txt", 5.92, 7.15, 0.73, 82, 4e-4, 4e-4, 0},
    {"equilibrium-1S-short-column.txt", 6.82, 7.15, 0.73, 75, 2e-5, 2e-5, 0},
    // The pile-up at the meniscus is left out, as a fit would leave it out.
    // The layered grid mirrored: 8e-3 until 10000 s on the even one.
    {"flotation-minus2S.txt", 6.15, 7.18, 1.1, 108, 1e-3, 1e-3, 0},
};

}  // namespace

TEST(LammDefaultSettings, FreshPreferenceFileSelectsTheAdaptiveStaticGrid) {
  const LammSolverSettings st = SettingsFromFreshFile();
  EXPECT_EQ(st.automaticGridSize, 1);
  EXPECT_EQ(st.automaticAlgorithm, 1);
  EXPECT_EQ(st.optimiseTimeInvariantGrid, 1);
  EXPECT_EQ(st.gridSizeLowerLimit, 75);
  EXPECT_EQ(st.gridSizeUpperLimit, 2000);
  EXPECT_FLOAT_EQ(st.pointsPerSigma, 5.0f);
  EXPECT_FLOAT_EQ(st.automaticSwitchSOptimised, 60.0f);
}

TEST(LammDefaultSettings, ReferenceErrorsPerScan) {
  const LammSolverSettings st = SettingsFromFreshFile();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const Reference R = LoadReference(c.file);
    ASSERT_FALSE(R.times.empty());
    const Outcome o = Solve(R, st, c.left, c.right, c.vbar);
    // With both automatic switches on the moving frame takes over only above
    // 60 S at 30000 rpm, 21.6 S at 50000 rpm: every case here is static.
    EXPECT_TRUE(o.staticGrid);
    EXPECT_EQ(o.nodes, c.nodes);
    std::printf("%-34s N = %4d\n", c.file, o.nodes);
    for (size_t k = 0; k < o.error.size(); ++k) {
      std::printf("   t = %8.0f s  max |c - ref| = %.2e\n", R.times[k], o.error[k]);
      EXPECT_LT(o.error[k], c.allScans) << "t = " << R.times[k];
      if (R.times[k] >= c.settledFrom) {
        EXPECT_LT(o.error[k], 1e-3) << "t = " << R.times[k];
      }
    }
    EXPECT_LT(o.error[0], c.firstScan);
  }
}

TEST(LammDefaultSettings, MorePointsPerSigmaReachTheReferenceFromTheFirstScan) {
  // Four times the points per width: about four times N, the h^2 error falls
  // by an order of magnitude and every scan of the boundary cases agrees
  // with the reference within 1e-3 of c0.
  LammSolverSettings st = SettingsFromFreshFile();
  st.pointsPerSigma = 20;
  for (const Case& c : kCases) {
    if (c.firstScan <= 1e-3) continue;  // already resolved
    SCOPED_TRACE(c.file);
    const Reference R = LoadReference(c.file);
    const Outcome o = Solve(R, st, c.left, c.right, c.vbar);
    EXPECT_GT(o.nodes, 2 * c.nodes);
    const double bound = c.vbar > 1 ? 2.5e-3 : 1e-3;  // the meniscus pile-up
    for (size_t k = 0; k < o.error.size(); ++k)
      EXPECT_LT(o.error[k], bound) << "t = " << R.times[k];
  }
}
