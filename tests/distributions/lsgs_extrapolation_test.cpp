// The ls-g*(s) area-fraction extrapolation on closed-form boundaries.
#include "distributions/prior_knowledge.h"
#include "distributions/analysis/lsgs_extrapolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "boundary_scans.h"
#include "data/scan_loading.h"
#include "distributions/analysis/extrapolation_plot.h"
#include "distributions/conti_context.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/work_blocks.h"
#include "fit/amplitudes.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_settings.h"
#include "platform/scripted_ui.h"
#include "tests/lamm/lamm_test_support.h"
#include "tests/support/data_state.h"
#include "tests/support/distribution_state.h"
#include "tests/support/fit_state.h"

namespace {

using Scans = boundary_test::Experiment;
using boundary_test::OneSpecies;

class LsgsExtrapolation : public ::testing::Test {
 protected:
  void SetUp() override {
    teststate::ResetDataState();
    teststate::ResetFitState();
    teststate::ResetDistributionState();
    FreeLsgsArrays();
    Lsgs() = LsgsRunState{};
    RegisterContiParameterDerivation();
    gModelSelectorFlags.SedTransformModel = 1;
    gModelSelectorFlags.LsgExtrapolationModel = 1;
    gModelSelectorFlags.DistributionModel = 1;
    AllocParameterArrays();
    gFitEngineState.fitTINoise = 0;
    LammSettings() = LammSolverSettings{};
    teststate::QuietContiRun().maxEntropy = 0;
    ui_.lenient = true;
  }
  // The data state goes too: the kind of data the scans were loaded as
  // stayed behind and bent a later c(s) run of another test.
  void TearDown() override {
    FreeDistributionArrays();
    FreeDistributionWorkArrays(WorkBlock().gridPoints);
    FreeNormalEquationBlock();
    FreeLsgsArrays();
    ClearParameterDerivations();
    teststate::ResetDataState();
  }
  // The dialog's entries: 1..10 S at 50 points, P 0.68, N fractions, g scans per group.
  static void Enter(int fractions, int groupSize) {
    PackModelParameters();
    float* P = gModelParameterVector.P;
    P[1] = 1.0f;
    P[5] = 10.0f;
    P[9] = 50.0f;
    P[2] = 0.68f;
    P[11] = static_cast<float>(fractions);
    P[3] = static_cast<float>(groupSize);
  }
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
};

TEST_F(LsgsExtrapolation, OneSpeciesGivesItsSedimentationCoefficientAndLoading) {
  ASSERT_TRUE(boundary_test::WriteAndLoad(OneSpecies()));
  Enter(20, 3);
  // Left by an evaluation from a measured start: the boundary model still
  // covers the first scan.
  gFirstSimulatedScan = 2;
  LsgExtrapolation().plotExtrapolation = 1;
  ASSERT_TRUE(RunLsgs());
  LsgsRunState& st = Lsgs();
  EXPECT_EQ(st.groups, 4);
  ASSERT_EQ(st.fractions, 20);
  EXPECT_NEAR(st.loadingSignal, 1.0, 0.01);
  double mean = 0;
  for (int j = 1; j <= 20; ++j) mean += st.Intercepts()[j] / 20.0;
  EXPECT_NEAR(mean, 5.0, 0.05);
  for (int j = 2; j <= 17; ++j) EXPECT_NEAR(st.Intercepts()[j], 5.0, 0.15) << j;
  const ContiSettings& cs = Conti();
  ASSERT_EQ(cs.gridSize, 50);
  for (int j = 1; j <= 50; ++j) {
    const int k = j <= 20 ? j : 20;
    EXPECT_FLOAT_EQ(cs.sValues[j], st.Intercepts()[k]) << j;
    EXPECT_FLOAT_EQ(cs.distribution[j], k * st.loadingSignal / 21) << j;
  }
  // The group times are the mean times of their scans.
  EXPECT_FLOAT_EQ(st.groupTimes[1], 1600.0f);
  EXPECT_FLOAT_EQ(st.groupTimes[4], 5200.0f);
  EXPECT_TRUE(ExtrapolationPlot().shown);
  EXPECT_EQ(ExtrapolationPlot().rows, 4);
  // The boundary model follows the data closely.
  EXPECT_LT(gFitEngineState.currentRmsd, 0.03f);
}

TEST_F(LsgsExtrapolation, SlidingGroupsStartAtEveryScan) {
  ASSERT_TRUE(boundary_test::WriteAndLoad(OneSpecies()));
  Enter(10, 1);  // one scan per group runs as two
  LsgExtrapolation().consecutiveGroups = 0;
  ASSERT_TRUE(RunLsgs());
  EXPECT_EQ(Lsgs().groupSize, 2);
  EXPECT_EQ(Lsgs().groups, 11);
  EXPECT_FLOAT_EQ(Lsgs().groupTimes[2], 1800.0f);
  for (int j = 2; j <= 8; ++j) EXPECT_NEAR(Lsgs().Intercepts()[j], 5.0, 0.25) << j;
}

TEST_F(LsgsExtrapolation, RefusesWithoutTwoGroupsOrACell) {
  struct Case {
    const char* name;
    int groupSize;
    void (*spoil)();
    const char* message;
  };
  const Case cases[] = {
      {"one group", 7, [] {}, "at least two groups of 7 scans"},
      {"cell", 3, [] { gModelParameterVector.P[13] = gModelParams.meniscus = 0; }, "set Meniscus and Bottom first"},
      {"speed", 3, [] { CurrentScanSet().records[CurrentScanSet().order[12]].rpm = 0; }, "rotor speed"},
      {"time", 3, [] { CurrentScanSet().records[2].timeRead = -5; }, "positive time"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(boundary_test::WriteAndLoad(OneSpecies()));
    Enter(20, c.groupSize);
    c.spoil();
    platform::ScriptedUserInterface ui;
    platform::ScopedUI scope(ui);
    ui.ExpectBox("", c.message);
    EXPECT_FALSE(RunLsgs()) << c.name;
    EXPECT_TRUE(ui.failures.empty()) << c.name << ": " << (ui.failures.empty() ? "" : ui.failures[0]);
    EXPECT_TRUE(ui.AllConsumed()) << c.name;
  }
}

// The refinement moves each fraction's line to lower the misfit of the
// boundary model. Along each line's intercept (every 0.001 S over 0.3 S
// either side) and slope (every 0.02 over 6 either side), on the noiseless
// species and on two species drawn from a seed with noise 0.005, the misfit
// has no string of local minima: with the steps averaged over the grid's
// cells it had 6-34 on every line, up to 2 000 units of chi-square above
// the lowest (sigma the rmsd: the misfit is the model's, 4-6 times the
// noise), and a second refinement from the end of the first fell 10-24
// units (now 0.2-2.5). Seen through the window a line has one valley, or
// beside it a dip or two of 2-15 units: what the window leaves of the
// cells' ripple, which for steps of a fifth of the loading each is still
// that large (a window of 0.8 spacings leaves up to 4 dips, 76 units deep,
// one of 1.25 spacings none).
TEST_F(LsgsExtrapolation, RefinedLinesFitTheBoundariesAtLeastAsWell) {
  for (const unsigned set : {0u, 134u}) {
    SCOPED_TRACE(testing::Message() << "set " << set);
    boundary_test::Experiment run = OneSpecies();
    if (set != 0) {
      std::mt19937 draw(set);
      std::uniform_real_distribution<double> sDraw(3.0, 8.0), dDraw(3e-7, 7e-7), cDraw(0.4, 0.8);
      run.species.clear();
      for (int k = 0; k < 2; ++k) run.species.push_back({sDraw(draw), dDraw(draw), cDraw(draw)});
      run.noise = 0.005;
      run.seed = set;
    }
    ASSERT_TRUE(boundary_test::WriteAndLoad(run));
    Enter(5, 3);
    LsgExtrapolation().fitFractions = 0;
    ASSERT_TRUE(RunLsgs());
    const float plain = gFitEngineState.currentRmsd;
    std::vector<float> lines(Lsgs().refinement);
    LsgExtrapolation().fitFractions = 1;
    ASSERT_TRUE(RunLsgs());
    const float refined = gFitEngineState.currentRmsd;
    EXPECT_LE(refined, plain);
    EXPECT_GT(gFitEngineState.minimiserRuns, 5);
    EXPECT_NE(Lsgs().refinement, lines);
    if (set == 0) {
      for (int j = 2; j <= 4; ++j) EXPECT_NEAR(Lsgs().Intercepts()[j], 5.0, 0.25) << j;
    }
    LsgsRunState& st = Lsgs();
    const int N = st.fractions;
    const double points = gFitEngineState.rmsdPointCount;
    const std::vector<float> at(st.refinement);
    for (int j = 1; j <= N; ++j)
      for (const bool slope : {false, true}) {
        const int entry = slope ? N + j : j;
        const double step = slope ? 0.02 : 0.001;
        std::vector<float> scan;
        for (int k = -300; k <= 300; ++k) {
          std::vector<float> v(at);
          v[entry] = static_cast<float>(at[entry] + step * k);
          scan.push_back(LsgsExtrapolatedModel(v.data() + N, v.data()));
        }
        const double lowest = *std::min_element(scan.begin(), scan.end());
        int minima = 0;
        double deepest = 0.0;  // the highest floor but the lowest, in units
        for (size_t k = 1; k + 1 < scan.size(); ++k)
          if (scan[k] < scan[k - 1] && scan[k] < scan[k + 1]) {
            ++minima;
            deepest = std::max(deepest, points * (scan[k] * scan[k] - lowest * lowest) / (lowest * lowest));
          }
        std::printf("set %u, fraction %d %s: %d local minima, the highest %.2f units above the lowest\n", set, j,
                    slope ? "slope" : "intercept", minima, deepest);
        EXPECT_LE(minima, 3) << "fraction " << j << (slope ? " slope" : " intercept");
      }
    LsgsFitBoundaryFractions();
    const double again = gFitEngineState.currentRmsd;
    std::printf("set %u: refined rmsd %.7f, refined again %.7f: chi-square falls %.2f units\n", set, refined, again,
                points * (refined * refined - again * again) / (again * again));
  }
}

}  // namespace

// The boundary model from given lines: N steps of L/N each, radially
// diluted, beyond m exp(w^2 t s 1e-13), each seen at every grid point
// through a Gaussian window of deviation the point's spacing, cut at the
// meniscus and the bottom (points outside the column sampled), so that the
// refinement's misfit moves smoothly with the lines. All fractions on one
// line at an s drawn from a seeded table: every scan's curve on the grid is
// L exp(-2 x) (L the loading solved for) times the window's share beyond
// the boundary, to 1e-5 of L (sampled at the points it was a staircase, a
// whole step off in the boundary's cell; averaged over the cells, the
// misfit of each line was a string of local minima).
TEST_F(LsgsExtrapolation, BoundaryModelSeesEachStepThroughAWindow) {
  ASSERT_TRUE(boundary_test::WriteAndLoad(OneSpecies()));
  Enter(5, 3);
  ASSERT_TRUE(RunLsgs());
  LsgsRunState& st = Lsgs();
  const ScanSet& s = CurrentScanSet();
  const double m = gModelParams.meniscus, b = gModelParams.bottom;
  const int N = st.fractions;
  const std::vector<float> grid(s.grid, s.grid + s.gridLength + 1);
  std::mt19937 draw(134);
  std::uniform_real_distribution<double> sDraw(3.0, 7.0);
  for (int row = 0; row < 20; ++row) {
    const double s0 = sDraw(draw);
    const std::vector<float> slopes(N + 1, 0.0f), intercepts(N + 1, static_cast<float>(s0));
    LsgsExtrapolatedModel(slopes.data(), intercepts.data());
    const double L = st.loadingSignal;  // the amplitude the model solved for
    for (int j = 1; j <= s.count; ++j) {
      const double x = st.omega2 * s.records[j].timeRead * 1e-13 * static_cast<float>(s0);
      const double rb = m * std::exp(x);
      for (int r = 1; r <= s.lastGridPoint; ++r) {
        const double g = s.grid[r];
        const double share = g < m || g > b ? (g >= rb ? 1.0 : 0.0)
                                            : lammtest::WindowShare(grid, static_cast<size_t>(r), m, b, rb, 1e9);
        ASSERT_NEAR(s.species[1].onGridPerScan[j][r], L * std::exp(-2 * x) * share, 1e-5 * L)
            << "s " << s0 << ", scan " << j << ", r " << g;
      }
    }
  }
}
