// The first scans at the program's default Lamm settings (automatic grid
// size): the boundary is then at its narrowest, a few hundredths of a cm,
// and the grid must resolve it there, not only at the right fit limit.
// Oracles: an independent finite-volume solution written for the tests
// (fv_reference.h), itself checked against the independent reference
// solutions, and those reference solutions directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fv_reference.h"
#include "lamm_test_support.h"
#include "tests/support/sphere_species.h"

using namespace lammtest;
using spheres::DiffusionAt;

namespace {

// The 6 S species of the early-scan check: D 5e-7 cm^2/s, 50000 rpm in a
// 6.0-7.2 cm cell, loading 1.
FvLamm SixS() {
  FvLamm f;
  f.s = 6;
  f.D = 5e-7;
  f.rpm = 50000;
  f.m = 6.0;
  f.b = 7.2;
  f.cells = 3000;
  f.dt = 0.5;
  return f;
}

const std::vector<double> kTimes = {600, 1500, 2400, 3600, 5100};

// The experiment of SixS(), fitted over 6.02-7.1 cm, its scans at `times`
// on 1201 output radii.
Experiment SixSExperiment(const std::vector<double>& times) {
  Experiment e;
  e.s = 6, e.D = 5e-7, e.rpm = 50000, e.meniscus = 6.0, e.bottom = 7.2;
  e.left = 6.02f, e.right = 7.1f;
  e.times = times;
  e.gridPoints = 1201;
  e.Build();
  return e;
}

// Profiles of the finite-volume solution at kTimes on the experiment's
// output radii.
std::vector<std::vector<double>> FvProfiles(FvLamm f, const std::vector<double>& times,
                                            const std::vector<float>& grid) {
  f.Start(1.0);
  std::vector<std::vector<double>> out;
  for (double t : times) {
    f.AdvanceTo(t);
    std::vector<double> p(grid.size(), 0.0);
    for (size_t j = 1; j < grid.size(); ++j) p[j] = f.At(grid[j]);
    out.push_back(p);
  }
  return out;
}

// Largest |c - ref| of scan k between the fit limits.
double ScanError(const Experiment& e, const std::vector<double>& ref, int k) {
  double worst = 0;
  for (size_t j = 1; j < e.grid.size(); ++j)
    if (e.grid[j] >= e.left && e.grid[j] <= e.right)
      worst = std::max(worst, std::fabs(e.out[k][j] - ref[j]));
  return worst;
}

LammSolverSettings MovingFrameChosen() {
  LammSolverSettings st;  // automatic grid size, as by default
  st.automaticAlgorithm = 0;
  st.claverieAlgorithm = 0;
  st.movingHatAlgorithm = 1;
  return st;
}

}  // namespace

TEST(EarlyScans, FiniteVolumeOracleAgreesWithTheReferenceSolutions) {
  for (const char* file : {"static-4.3S.txt", "ramp-4.3S-200rpm-per-s.txt"}) {
    SCOPED_TRACE(file);
    const Reference R = LoadReference(file);
    FvLamm f;
    f.s = R.s, f.D = R.D, f.rpm = R.rpm, f.m = R.m, f.b = R.b, f.rampRate = R.rate;
    f.cells = 3000;
    f.dt = 0.5;
    f.Start(1.0);
    for (size_t k = 0; k < 3; ++k) {
      f.AdvanceTo(R.times[k]);
      double worst = 0;
      for (size_t j = 0; j < R.r.size(); ++j)
        if (R.r[j] <= 7.15) worst = std::max(worst, std::fabs(f.At(R.r[j]) - R.c[j][k]));
      EXPECT_LT(worst, 5e-5) << "t = " << R.times[k];
    }
  }
}

TEST(EarlyScans, DefaultGridsResolveEveryScanFromTheFirst) {
  // On the grid sized for the boundary at the right fit limit alone (87
  // static nodes, 81 on the moving frame) the scan at 600 s was off by
  // 9e-3 to 1.1e-2 of the loading, at 1500 s by 4e-3.
  const Experiment e = SixSExperiment(kTimes);
  const auto ref = FvProfiles(SixS(), kTimes, e.grid);
  struct Path {
    const char* name;
    LammSolverSettings st;
    bool staticGrid;
  };
  for (const Path& p : {Path{"automatic choice", LammSolverSettings{}, true},
                        Path{"moving frame", MovingFrameChosen(), false}}) {
    SCOPED_TRACE(p.name);
    Experiment x = e;
    auto L = BuiltSolver(x, p.st);
    ASSERT_EQ(L->CheckAndRun(), 0);
    EXPECT_EQ(L->StaticGridChosen() && !L->MovingFrameChosen(), p.staticGrid);
    for (size_t k = 0; k < kTimes.size(); ++k)
      EXPECT_LT(ScanError(x, ref[k], static_cast<int>(k) + 1), 1e-3) << "t = " << kTimes[k];
  }
}

TEST(EarlyScans, EarlierFirstScansGetFinerGrids) {
  // A first scan at 300 s sees a boundary sqrt(2) narrower than one at
  // 600 s: the grids refine for it and keep the error below 1e-3 (the
  // moving frame with more nodes; the static grid's nodes follow the
  // boundary's width where it passes, wherever the scans are).
  const std::vector<double> times = {300, 900, 2400};
  const Experiment e = SixSExperiment(times);
  const auto ref = FvProfiles(SixS(), times, e.grid);
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving frame" : "automatic choice");
    int nodes[2] = {0, 0};
    for (int first = 0; first < 2; ++first) {
      Experiment x = e;
      x.times = first == 0 ? times : std::vector<double>{600, 900, 2400};
      auto L = BuiltSolver(x, moving ? MovingFrameChosen() : LammSolverSettings{});
      ASSERT_EQ(L->CheckAndRun(), 0);
      nodes[first] = L->NodeCount();
      if (first == 0) {
        for (size_t k = 0; k < times.size(); ++k)
          EXPECT_LT(ScanError(x, ref[k], static_cast<int>(k) + 1), 1e-3) << "t = " << times[k];
      }
    }
    if (moving) { EXPECT_GT(nodes[0], nodes[1]); }
  }
}

TEST(EarlyScans, MovingFrameAtItsDefaultGridAgreesWithTheReferenceSolutions) {
  // The automatic choice takes the static grid for these; chosen by hand,
  // the moving frame sizes its grid for the first scan's boundary.
  for (const char* file : {"static-4.3S.txt", "fast-12S.txt"}) {
    SCOPED_TRACE(file);
    const Reference R = LoadReference(file);
    Experiment e = ExperimentFor(R, 6.02, 7.1);
    auto L = MakeSolver(e, MovingFrameChosen());
    ASSERT_EQ(L->CheckAndRun(), 0);
    ASSERT_TRUE(L->MovingFrameChosen());
    for (size_t k = 0; k < R.times.size(); ++k) {
      double worst = 0;
      for (size_t j = 0; j < R.r.size(); ++j)
        if (R.r[j] >= 6.02 && R.r[j] <= 7.1)
          worst = std::max(worst, std::fabs(e.out[k + 1][j + 1] - R.c[j][k]));
      EXPECT_LT(worst, 1e-3) << "t = " << R.times[k];
    }
  }
}

namespace {

// Finite volumes on `cells` and twice as many, extrapolated for the h^2
// term: the fast boundaries at 40 S are too sharp for either alone (4000
// cells are off by 2e-3 of the loading at 300 s), the pair agrees with
// 8000/16000 cells within 1e-4.
std::vector<std::vector<double>> ExtrapolatedFv(FvLamm f, int cells, const std::vector<double>& times,
                                                const std::vector<float>& grid) {
  f.cells = cells;
  const auto coarse = FvProfiles(f, times, grid);
  f.cells = 2 * cells;
  auto fine = FvProfiles(f, times, grid);
  for (size_t k = 0; k < fine.size(); ++k)
    for (size_t j = 0; j < fine[k].size(); ++j) fine[k][j] = (4 * fine[k][j] - coarse[k][j]) / 3;
  return fine;
}

}  // namespace

TEST(EarlyScans, FastSpeciesOnTheMovingFrameAtTheDefaults) {
  // 25 S and 40 S (f/f0 1.3) at 50000 rpm, a scan every 300 s until the
  // boundary passes the right fit limit: the automatic choice takes the
  // moving frame. Before, 40 S was off by 1.1e-2 at the first scan (the
  // clock lagged the steps cut short at the meniscus) and by 1e-3 with the
  // clock right (nodes too far apart for the first boundary).
  struct Species {
    double s, D;
  };
  for (const Species sp : {Species{25, 2.625e-7}, Species{40, 2.075e-7}}) {
    SCOPED_TRACE(sp.s);
    Experiment e;
    e.s = sp.s, e.D = sp.D, e.rpm = 50000, e.meniscus = 6.0, e.bottom = 7.2;
    e.left = 6.05f, e.right = 7.1f;
    const double sw2 = sp.s * 1e-13 * Omega(e.rpm) * Omega(e.rpm);
    e.times.clear();
    for (double t = 300; std::log(7.1 / 6.0) / sw2 > t; t += 300) e.times.push_back(t);
    e.gridPoints = 1201;
    auto L = BuiltSolver(e);
    ASSERT_EQ(L->CheckAndRun(), 0);
    ASSERT_TRUE(L->MovingFrameChosen() && !L->StaticGridChosen());

    // Every scan against the moving frame on 2000 nodes (itself within 1e-4
    // of the finite volumes at 8000/16000 cells).
    Experiment fine = e;
    fine.Build();
    LammSolverSettings st = FixedGrid(2000);
    st.claverieAlgorithm = 0;
    st.movingHatAlgorithm = 1;
    ASSERT_EQ(MakeSolver(fine, st)->CheckAndRun(), 0);
    for (size_t k = 1; k <= e.times.size(); ++k) {
      double worst = 0;
      for (size_t j = 1; j < e.grid.size(); ++j)
        if (e.grid[j] >= e.left && e.grid[j] <= e.right)
          worst = std::max(worst, std::fabs(static_cast<double>(e.out[k][j]) - fine.out[k][j]));
      EXPECT_LT(worst, 6e-4) << "t = " << e.times[k - 1];
    }

    // The first two scans, where the boundary is narrowest, against the
    // independent finite volumes.
    FvLamm f;
    f.s = sp.s, f.D = sp.D, f.rpm = 50000, f.m = 6.0, f.b = 7.2, f.dt = 0.2;
    const std::vector<double> early(e.times.begin(), e.times.begin() + 2);
    const auto ref = ExtrapolatedFv(f, 5000, early, e.grid);
    for (size_t k = 0; k < early.size(); ++k)
      EXPECT_LT(ScanError(e, ref[k], static_cast<int>(k) + 1), 7e-4) << "t = " << early[k];
  }
}

namespace {

// Every scan, from the meniscus to the right fit limit (down to 0.02 cm
// before the bottom; for a floating species from the left fit limit, down
// to 0.02 cm after the meniscus, to 0.02 cm before the bottom), at the
// default settings against finite volumes on
// 2000 and 4000 cells extrapolated for h^2 (within 5e-5 of 4000/8000
// cells for every row). The layered grid that followed the boundary alone
// left the pile-up of slow species to a few elements: 1.70 S was off by
// 4.7e-2 at 7.20 cm, 2.25 S by 0.10 at 7.14 cm, 3 S over 24 h by 0.28.
struct PileUpRow {
  const char* name;
  double s, D, rpm, m, b;
  double gap;  // the fit limit at the end the species piles up at this far from it (cm)
  double every, last;  // scan interval and last scan (s)
  double tolerance;
  // Nonzero: the species is solved again at D (1 + apart), and the two
  // solutions may differ by no more than the finite volumes' two do plus
  // kApartTolerance.
  double apart = 0;
};
constexpr double ff = 1.25;
const std::vector<PileUpRow> kPileUpRows = {
    {"1.70 S, 42600 rpm", 1.70, DiffusionAt(1.70, ff), 42600, 5.95, 7.27, 0.06, 600, 18600, 1e-3},
    {"2.25 S, 20 kDa, 6 h", 2.25, 1.01e-6, 50000, 6.0, 7.2, 0.05, 1200, 21600, 1e-3},
    {"0.1 S, 60000 rpm, 24 h", 0.1, DiffusionAt(0.1, ff), 60000, 6.0, 7.2, 0.02, 7200, 86400, 1e-3},
    {"1 S, 3000 rpm, 24 h", 1.0, DiffusionAt(1.0, ff), 3000, 6.0, 7.2, 0.02, 7200, 86400, 1e-3},
    {"3 S, 24 h", 3.0, DiffusionAt(3.0, ff), 50000, 6.0, 7.2, 0.02, 3600, 86400, 1e-3},
    {"5 S, 60000 rpm", 5.0, DiffusionAt(5.0, ff), 60000, 6.0, 7.2, 0.02, 600, 14400, 1e-3},
    {"8 S", 8.0, DiffusionAt(8.0, ff), 50000, 6.0, 7.2, 0.02, 600, 14400, 1e-3},
    {"100 S, 3000 rpm", 100, DiffusionAt(100, ff), 3000, 6.0, 7.2, 0.02, 1200, 43200, 1e-3},
    {"1.5 S, limit 0.1 cm", 1.5, DiffusionAt(1.5, ff), 50000, 6.0, 7.2, 0.1, 600, 15000, 1e-3},
    {"3 S, limit 0.1 cm", 3, DiffusionAt(3, ff), 50000, 6.0, 7.2, 0.1, 600, 15000, 1e-3},
    {"5 S, limit 0.05 cm", 5, DiffusionAt(5, ff), 60000, 6.0, 7.2, 0.05, 600, 15000, 1e-3},
    {"10 S, short column, 10000 rpm", 10, DiffusionAt(10, 1.3), 10000, 6.86, 7.14, 0.01, 4200, 84000, 1e-3},
    // Floating (vbar 1.1), the fit range from the meniscus side: on the
    // even grid -2 S was 0.24 off at 6.03 cm, -5 S twelve times the loading.
    {"-1 S, 6 h", -1, DiffusionAt(1, ff), 50000, 6.0, 7.2, 0.02, 1200, 21600, 1e-3},
    {"-2 S, 6 h", -2, DiffusionAt(2, ff), 50000, 6.0, 7.2, 0.02, 1200, 21600, 1e-3},
    {"-5 S, 6 h", -5, DiffusionAt(5, ff), 50000, 6.0, 7.2, 0.02, 1200, 21600, 1e-3},
    {"-10 S, 6 h", -10, DiffusionAt(10, ff), 50000, 6.0, 7.2, 0.02, 1200, 21600, 1e-3},
    // The depletion layer at the meniscus widens by diffusion faster than
    // the boundary travels: with the steps by the travel alone 1.05e-3 off
    // at 6.015 cm in the first scan, whatever the spacing there.
    {"0.5 S", 0.5, DiffusionAt(0.5, ff), 50000, 6.0, 7.2, 0.02, 600, 15000, 1e-3},
    // D 1.5e-6 below the one where 1.2 cm holds 84 of the boundary's widths
    // at the right fit limit over 5 points a width, (1.2 * 5 / 84)^2 / T
    // with T = (7.15 - 6) / (s w^2 7.15) when the boundary's middle gets
    // there: the second D is past it. Taking whole widths for the layered
    // grid's coarsest spacing, the node count stayed and the nodes moved by
    // up to a quarter of an element and the scans 3.5e-4 of the loading.
    {"6.5 S, D 3e-6 apart across a width count", 6.5, 5.6527795595e-07, 50000, 6.0, 7.2, 0.05, 600, 14400, 1e-3,
     3e-6},
    // D 0.85e-12 below the one where the layered grid's walk from the
    // meniscus reaches the bottom a step sooner (its step before the last
    // just short of 7.2 cm): the second D is past it. Where every spacing
    // was shrunk to close the walk at the bottom, 166 nodes became 165, all
    // of them moved, and the scans came 2.1e-4 of the loading apart.
    {"6.5 S, D 3e-6 apart across the walk's last step", 6.5, 5.589686e-07, 50000, 6.0, 7.2, 0.05, 600, 14400, 1e-3,
     3e-6},
};
// Two D 3e-6 apart: their scans differed from each other by at most 4.4e-7
// of the loading more than the finite volumes' two did, the same under the
// generic, avx2 and avx512 kernels (a node moved across a rule's step took
// it to 2.1e-4 and 3.5e-4). Some five times that, 30 roundings of the float
// output.
constexpr double kApartTolerance = 2e-6;

class PileUp : public ::testing::TestWithParam<PileUpRow> {};

}  // namespace

// One ctest entry a row: the finite-volume references of the day-long rows
// take minutes in a sanitised debug build.
TEST_P(PileUp, DefaultGridsResolveThePileUpAtTheBottom) {
  const PileUpRow& c = GetParam();
  Experiment e;
  e.s = c.s, e.D = c.D, e.rpm = c.rpm, e.meniscus = c.m, e.bottom = c.b;
  const bool floating = c.s < 0;
  e.left = static_cast<float>(c.m + (floating ? c.gap : 0.02));
  e.right = static_cast<float>(c.b - (floating ? 0.02 : c.gap));
  e.times.clear();
  for (double t = c.every; t <= c.last + 1; t += c.every) e.times.push_back(t);
  e.gridPoints = static_cast<int>(std::lround((c.b - c.m) / 0.001)) + 1;
  e.Build();
  auto solve = [&](double D) {
    Experiment x = e;
    x.D = D;
    auto L = BuiltSolver(x);
    if (floating) L->SetSolventAndComputeFrictionalRatio(20, 1.1, 1.0, 1.0);
    EXPECT_EQ(L->CheckAndRun(), 0);
    EXPECT_TRUE(L->StaticGridChosen() && L->LayeredGrid());
    FvLamm f;
    f.s = c.s, f.D = D, f.rpm = c.rpm, f.m = c.m, f.b = c.b;
    f.dt = std::min(2.0, c.every / 50);
    const auto ref = ExtrapolatedFv(f, 2000, x.times, x.grid);
    for (size_t k = 1; k <= x.times.size(); ++k) {
      double worst = 0;
      for (size_t j = 1; j < x.grid.size(); ++j)
        if (x.grid[j] >= (floating ? x.left : c.m) && x.grid[j] <= x.right)
          worst = std::max(worst, std::fabs(x.out[k][j] - ref[k - 1][j]));
      EXPECT_LT(worst, c.tolerance) << "D " << D << ", t = " << x.times[k - 1];
    }
    return std::make_pair(x.out, ref);
  };
  const auto [out, ref] = solve(c.D);
  if (c.apart == 0) return;
  const auto [out2, ref2] = solve(c.D * (1 + c.apart));
  for (size_t k = 1; k <= e.times.size(); ++k) {
    double worst = -HUGE_VAL;
    for (size_t j = 1; j < e.grid.size(); ++j)
      if (e.grid[j] >= (floating ? e.left : c.m) && e.grid[j] <= e.right)
        worst = std::max(worst, std::fabs(double(out2[k][j]) - out[k][j]) -
                                    std::fabs(ref2[k - 1][j] - ref[k - 1][j]));
    std::printf("t %g: apart by %.3g beyond the finite volumes\n", e.times[k - 1], worst);
    EXPECT_LT(worst, kApartTolerance) << "t = " << e.times[k - 1];
  }
}

INSTANTIATE_TEST_SUITE_P(EarlyScans, PileUp, ::testing::ValuesIn(kPileUpRows),
                         [](const ::testing::TestParamInfo<PileUpRow>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Species of frictional ratios below 0.5, which (with floating species, that
// have no ratio at the solution's vbar, unless their fit range sees their
// pile: those take the layered grid) take the even default grid of
// 1 000 nodes whatever s and D: seeded rows of 1-100 S at f/f0 0.2-0.6 and
// 15 000-60 000 rpm, every other one floating, after the steepest of them
// (100 S at f/f0 0.49 and 60 000 rpm, a pile 2e-4 cm thick). Eight scans
// from the boundary's leaving the end until it nears the other (at most a
// day), at the default settings against finite volumes extrapolated for
// h^2 (cells at most D / v long at the bottom, steps of half a cell's
// travel): no refusal, rms and worst over the fit range in units of the
// loading; on a static grid with a closed bottom the loading kept.
// Measured under every kernel alike: rms 6.7e-6 to 1.3e-4, worst 7.7e-5 to
// 1.0e-3 (the floating -6.9 S and -1.6 S on the layered grid's 337 and 76
// nodes: 5.7e-4 and 3.8e-4; on the even grid 1.0e-3 and 7.8e-5). (The grid of s and D in place of the default one: rms 3.8e-5 to
// 1.6e-4, worst up to 2.4e-3 at the floating 100 S, on 76-526 nodes.)
TEST(EarlyScans, SpeciesBelowHalfTheSpheresRatioMeetTheFiniteVolumes) {
  std::mt19937 gen(145);
  for (int k = 0; k < 8; ++k) {
    const auto [s, ff0, rpm] = spheres::BelowHalfTheRatio(gen, k);
    const bool floating = k % 2;
    const double D = DiffusionAt(s, ff0), sw2 = s * 1e-13 * Omega(rpm) * Omega(rpm);
    SCOPED_TRACE(testing::Message() << (floating ? -s : s) << " S, f/f0 " << ff0 << ", " << rpm << " rpm");
    Experiment e;
    e.s = floating ? -s : s, e.D = D, e.rpm = rpm;
    const double t1 = std::max(300.0, std::log(floating ? 7.2 / 7.1 : 6.1 / 6.0) / sw2);
    const double t2 = std::max(t1 + 700, std::min(86400.0, std::log(floating ? 7.2 / 6.15 : 7.05 / 6.0) / sw2));
    e.times.clear();
    for (int j = 0; j < 8; ++j) e.times.push_back(t1 + (t2 - t1) * j / 7);
    e.gridPoints = 1201;
    auto L = BuiltSolver(e);
    ASSERT_EQ(L->CheckAndRun(), 0);
    const double v = sw2 * e.bottom;
    FvLamm f;
    f.s = e.s, f.D = D, f.rpm = rpm;
    const int cells = std::clamp(static_cast<int>((e.bottom - e.meniscus) * v / D), 2000, 6000);
    f.dt = std::min(5.0, 0.5 * (e.bottom - e.meniscus) / (2 * cells) / v);
    const auto ref = ExtrapolatedFv(f, cells, e.times, e.grid);
    double sum = 0, worst = 0;
    int n = 0;
    for (size_t t = 1; t <= e.times.size(); ++t)
      for (size_t j = 1; j < e.grid.size(); ++j)
        if (e.grid[j] >= e.left && e.grid[j] <= e.right) {
          const double d = e.out[t][j] - ref[t - 1][j];
          sum += d * d, ++n, worst = std::max(worst, std::fabs(d));
        }
    const double rms = std::sqrt(sum / n);
    const double kept = L->CellContent() / (1.2 * 0.03490658503988659 * 0.5 * (7.2 * 7.2 - 6.0 * 6.0));
    std::printf("%.4g S, f/f0 %.3f (solver %.3f), %.0f rpm: %d nodes, %s%s, rms %.3g, worst %.3g, amount %.9f\n",
                e.s, ff0, L->FrictionalRatio(), rpm, L->NodeCount(), L->MovingFrameChosen() ? "frame" : "static",
                L->Steep() ? " open bottom" : "", rms, worst, kept);
    EXPECT_LT(rms, 3e-4);
    EXPECT_LT(worst, 2e-3);
    if (L->StaticGridChosen() && !L->Steep()) {
      EXPECT_NEAR(kept, 1, 1e-9);
    }
  }
}

// Single species drawn from a fixed seed over 0.5-100 S, D 1e-8 to 1e-5
// cm^2/s and 15 000-60 000 rpm, eight scans until the boundary passes the
// right fit limit (at most 6 h), at the default settings and on an even
// static grid of 400 nodes, closed at the bottom, against finite volumes on
// 2000 and 4000 cells extrapolated for h^2. The even grid's steps are
// planned from the profile's change; where that grid holds the boundary (a
// cell Peclet number s w^2 r h / D of at most 2 at the bottom) every scan
// over the fit range is within 1e-3 of the loading (the steps accepted or
// redone against the tolerance before were 1.07e-3 off on the first drawn
// row), and the closed cell keeps its amount to rounding.
// Sharper boundaries are the layered grid's and the moving frame's: on the
// even grid they ring at any step (0.1-1.4 off).
TEST(EarlyScans, DrawnSpeciesAgreeWithFiniteVolumes) {
  std::mt19937 gen(20261213);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int row = 0; row < 12; ++row) {
    const double s = 0.5 * std::pow(200.0, u(gen));
    const double D = 1e-8 * std::pow(1000.0, u(gen));
    const double rpm = 15000 + 45000 * u(gen);
    SCOPED_TRACE(testing::Message() << "row " << row << ": s " << s << ", D " << D << ", rpm " << rpm);
    Experiment e;
    e.s = s, e.D = D, e.rpm = rpm, e.meniscus = 6.0, e.bottom = 7.2;
    e.left = 6.02f, e.right = 7.1f;
    const double sw2 = s * 1e-13 * Omega(rpm) * Omega(rpm);
    const double last = std::min(21600.0, std::log(7.1 / 6.0) / sw2);
    e.times.clear();
    for (int k = 1; k <= 8; ++k) e.times.push_back(last * k / 8);
    e.gridPoints = 1201;
    e.Build();
    const bool resolved = sw2 * 7.2 * (1.2 / 399) <= 2 * D;
    FvLamm f;
    f.s = s, f.D = D, f.rpm = rpm, f.m = 6.0, f.b = 7.2;
    f.dt = std::min(2.0, last / 400);
    const auto ref = ExtrapolatedFv(f, 2000, e.times, e.grid);
    const double loaded = (7.2 * 7.2 - 6.0 * 6.0) / 2 * (1.2 * 2 * kPi / 180);  // the sector of 1.2 degrees
    for (int even = 0; even <= 1; ++even) {
      SCOPED_TRACE(even ? "even grid of 400 nodes" : "default settings");
      Experiment x = e;
      auto L = BuiltSolver(x, even ? FixedGrid(400) : LammSolverSettings{});
      ASSERT_EQ(L->CheckAndRun(), 0);
      double worst = 0;
      for (size_t k = 1; k <= x.times.size(); ++k)
        for (size_t j = 1; j < x.grid.size(); ++j)
          if (x.grid[j] >= x.left && x.grid[j] <= x.right)
            worst = std::max(worst, std::fabs(x.out[k][j] - ref[k - 1][j]));
      std::printf("drawn row %d, s %.3g D %.3g rpm %.0f, %s: worst %.3g\n", row, s, D, rpm,
                  even ? "even 400" : (L->MovingFrameChosen() ? "frame" : L->LayeredGrid() ? "layered" : "static"),
                  worst);
      if (resolved) {
        EXPECT_LT(worst, 1e-3);
      }
      if (even && resolved) {
        EXPECT_NEAR(L->CellContent() / loaded, 1.0, 1e-12);
      }
    }
  }
}
