// The c(s) fit vector: the order and limits of its entries, their derivative
// steps, the progress lines of the models and when the distribution is
// redrawn.
#include <gtest/gtest.h>

#include "conti_fit_fixture.h"

using namespace runtest;
using namespace contifit;

namespace {

class ContiFitVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Conti();
    savedFlags_ = gModelSelectorFlags;
    savedParams_ = gModelParams;
    savedEngine_ = gFitEngineState;
    savedSolution_ = gSolutionConditions;
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.DistributionModel = 1;
    gModelSelectorFlags.CSModel = 1;
  }
  void TearDown() override {
    SetFitOptionProvider(nullptr);
    Conti() = savedSettings_;
    gModelSelectorFlags = savedFlags_;
    gModelParams = savedParams_;
    gFitEngineState = savedEngine_;
    gSolutionConditions = savedSolution_;
    PackModelParameters();
  }
  ContiSettings savedSettings_;
  ModelSelectorFlags savedFlags_;
  ModelParams savedParams_;
  FitEngineState savedEngine_;
  SolutionConditions savedSolution_;
};

TEST_F(ContiFitVectorTest, OrderLimitsMirrorsAndSpreads) {
  gModelSelectorFlags.CSWith1DiscreteComponent = 1;
  ContiSettings& cs = Conti();
  cs.ffValue = 1.3f;
  cs.fitFfValue = 1;
  cs.discreteS = 0.0f;  // a packed 0: no simplex spread
  cs.fitDiscreteS = 1;
  gModelParams.meniscus = 6.05f;
  gModelParams.meniscusFit = 1;
  gModelParams.bottom = 7.2f;
  gModelParams.bottomFit = 1;
  PackModelParameters();
  FitEngineState& fs = gFitEngineState;
  fs.meniscusMin = 5.9f;
  fs.meniscusMax = 6.1f;
  fs.bottomMin = 7.1f;
  fs.bottomMax = 7.3f;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 4);
  float p[5] = {};
  ContiParametersToFitVector(4, p);
  EXPECT_EQ(p[1], 1.3f);   // f/f0
  EXPECT_EQ(p[2], 0.0f);   // discrete s
  EXPECT_EQ(p[3], 6.05f);  // meniscus
  EXPECT_EQ(p[4], 7.2f);   // bottom
  EXPECT_EQ(ContiSimplexSpread(1), 0.1f);
  EXPECT_EQ(ContiSimplexSpread(2), 1.0f);
  EXPECT_EQ(ContiSimplexSpread(3), 0.01f);
  EXPECT_EQ(ContiSimplexSpread(4), 0.01f);

  // Unpacking: a negative f/f0 becomes 0 in the model and the vector (no
  // fit has set a floor; one that has holds it there), the meniscus and
  // bottom stay inside their limits.
  SetContiFrictionalRatioFloor(1.0f);
  float floored[5] = {0.0f, 0.5f, 0.0f, 6.0f, 7.2f};
  ContiFitVectorToParameters(floored);
  EXPECT_EQ(cs.ffValue, 1.0f);
  EXPECT_EQ(floored[1], 1.0f);
  SetContiFrictionalRatioFloor(0.0f);
  float q[5] = {0.0f, -0.2f, 4.5f, 6.5f, 7.0f};
  ContiFitVectorToParameters(q);
  EXPECT_EQ(cs.ffValue, 0.0f);
  EXPECT_EQ(q[1], 0.0f);
  EXPECT_EQ(cs.discreteS, 4.5f);
  EXPECT_EQ(gModelParameterVector.P[6], 4.5f);
  EXPECT_EQ(gModelParams.meniscus, 6.1f);
  EXPECT_EQ(gModelParameterVector.P[13], 6.1f);
  EXPECT_EQ(gModelParams.bottom, 7.1f);
  EXPECT_EQ(q[2], 4.5f);

  // Packing limit: a negative f/f0 goes in as 0.01, in the model as well.
  cs.ffValue = -1.0f;
  ContiParametersToFitVector(4, p);
  EXPECT_EQ(p[1], 0.01f);
  EXPECT_EQ(cs.ffValue, 0.01f);
  EXPECT_EQ(gModelParameterVector.P[11], 0.01f);
}

// The discrete species beside ls-g*(s), started at 9 S and 150 kDa over
// scans at 50 000 rpm from 600 s on: a simplex's draw of s -7 777 S at M
// 0.001 g/mol (D 7e4 cm^2/s, where an annealing spent minutes of Lamm
// solutions) comes back to an |s| at most twice that which crosses the
// widest column the fit allows (5.9 to 7.3 cm) by the first scan, and to a
// D (from the Svedberg relation) no faster than the fastest solute, 1e-4
// cm^2/s, or than the D that spreads a boundary over that column by then.
// The start itself is left as it is.
TEST_F(ContiFitVectorTest, ADiscreteSpeciesIsHeldInTheDiscreteModelsRanges) {
  runtest::Experiment e(8, 120);
  gModelSelectorFlags.CSModel = 0;
  gModelSelectorFlags.LsgStarWith1DiscreteModel = 1;
  ContiSettings& cs = Conti();
  cs.discreteS = 9.0f;
  cs.discreteM = 150000.0f;
  cs.fitDiscreteS = cs.fitDiscreteM = 1;
  FitEngineState& fs = gFitEngineState;
  fs.meniscusMin = 5.9f;
  fs.meniscusMax = 6.1f;
  fs.bottomMin = 7.1f;
  fs.bottomMax = 7.3f;
  PackModelParameters();
  SetContiDiscreteRanges();
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 2);
  float start[3] = {0.0f, 9.0f, 150000.0f};
  ContiFitVectorToParameters(start);
  EXPECT_EQ(cs.discreteS, 9.0f);
  EXPECT_EQ(cs.discreteM, 150000.0f);
  const double w = 2 * 3.141592653589793 * 50000 / 60, first = 600;
  const double sMost = 2 * std::log(7.3 / 5.9) / (w * w * first) * 1e13;
  const double dMost = std::max(1e-4, 1.4 * 1.4 / (2 * first));
  const auto svedbergD = [&] {
    const double rt = 8.314462618e7 * 293.15, buoyancy = 1 - 0.73 * 0.99823;
    return std::fabs(cs.discreteS) * 1e-13 * rt / (cs.discreteM * buoyancy);
  };
  for (const float m : {0.001f, -5.0f, 1e12f}) {
    float drawn[3] = {0.0f, -7777.0f, m};
    ContiFitVectorToParameters(drawn);
    EXPECT_LE(std::fabs(cs.discreteS), sMost * (1 + 1e-5)) << m;
    EXPECT_LE(svedbergD(), dMost) << m;
    EXPECT_EQ(drawn[1], cs.discreteS);
    EXPECT_EQ(drawn[2], cs.discreteM);
  }
  // The tests after this one unpack without its ranges.
  gModelSelectorFlags.LsgStarWith1DiscreteModel = 0;
  gModelSelectorFlags.CSModel = 1;
  SetContiDiscreteRanges();
}

TEST_F(ContiFitVectorTest, DerivativeStepsFollowTheEntries) {
  gModelSelectorFlags.NonidealCSModel = 1;
  gModelParams.value20 = -2.0f;
  gModelParams.value20Fit = 1;
  gModelParams.meniscus = 6.0f;
  gModelParams.meniscusFit = 1;
  Conti().ffValue = 1.2f;
  Conti().fitFfValue = 1;
  PackModelParameters();
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 3);
  ASSERT_EQ(AllocMarquardtArrays(3), 1);
  ASSERT_EQ(ContiDerivativeSteps(), 3);
  const MarquardtWorkArrays& w = gFitEngineState.mlWork;
  EXPECT_DOUBLE_EQ(w.stepFactor[1], 1.001);  // f/f0
  EXPECT_DOUBLE_EQ(w.stepFactor[2], 1.001);  // log10 ks between -2.5 and -1.5
  EXPECT_DOUBLE_EQ(w.absoluteStep[2], 0.0005);
  EXPECT_DOUBLE_EQ(w.stepFactor[3], 1.0001);  // meniscus
  EXPECT_DOUBLE_EQ(w.absoluteStep[3], 0.001);
  EXPECT_EQ(ContiSimplexSpread(2), 0.2f);
  FreeMarquardtArrays();
}

// The floated vbar of the solution conditions carries the buffer's density
// into vbar x rho.
FitOptionEntries* gVbarOptions = nullptr;
void ProvideVbar(FitOptionEntries& entries) { entries = *gVbarOptions; }

TEST_F(ContiFitVectorTest, FloatedVbarUsesTheBufferDensity) {
  FitOptionEntries options;
  FitOptionEntry& e = options.entry[kFitOptionVbar];
  e.present = true;
  e.f = &gSolutionConditions.vbar;
  e.plainVbar = true;
  gVbarOptions = &options;
  SetFitOptionProvider(ProvideVbar);
  gSolutionConditions.density = 1.05f;
  gSolutionConditions.vbar = 0.73f;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
  float p[2] = {0.0f, 0.70f};
  ContiFitVectorToParameters(p);
  EXPECT_EQ(gSolutionConditions.vbar, 0.70f);
  EXPECT_FLOAT_EQ(gSolutionConditions.vbarRho, 0.70f * 1.05f);
  EXPECT_EQ(ComposeContiFitLines()[6], "vbar = 0.7000 (floating)");
  // The fixed-f/f0 model's own floating vbar alike.
  SetFitOptionProvider(nullptr);
  gModelSelectorFlags.FixFF0FloatingVbarCSModel = 1;
  gModelParameterVector.F[11] = 1;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
  p[1] = 0.05f;
  ContiFitVectorToParameters(p);
  EXPECT_EQ(gSolutionConditions.vbar, 0.1f);
  EXPECT_FLOAT_EQ(gSolutionConditions.vbarRho, 0.1f * 1.05f);
  EXPECT_EQ(gModelParameterVector.P[11], 0.1f);
  // A step across 1/rho lands on the mirror 1/vbar' = 2 rho - 1/vbar, where
  // |1/vbar - rho| and so every D of the grid is the same: on the side that
  // sediments for a grid of positive s, that floats for one of negative s.
  const struct {
    float sMax, stepTo, lands;
  } sides[] = {{10, 2.2f, 1 / (2.1f - 1 / 2.2f)}, {10, 0.6f, 0.6f}, {10, 0.95f, 0.95f},
               {-1, 1 / (2.1f - 1 / 2.2f), 2.2f}, {-1, 1.5f, 1.5f}};
  for (const auto& side : sides) {
    Conti().sMax = side.sMax;
    p[1] = side.stepTo;
    ContiFitVectorToParameters(p);
    EXPECT_NEAR(gSolutionConditions.vbar, side.lands, 1e-5f * side.lands) << side.sMax << " " << side.stepTo;
    EXPECT_EQ(p[1], gSolutionConditions.vbar);
    EXPECT_EQ(gModelParameterVector.P[11], gSolutionConditions.vbar);
    EXPECT_FLOAT_EQ(gSolutionConditions.vbarRho, gSolutionConditions.vbar * 1.05f);
  }
}

TEST(ContiRestarts, ConvergenceIsJudgedByMagnitudes) {
  struct Case {
    float q, p, r, y;
    bool converged;
  };
  const Case cases[] = {
      {1.0f, 1.005f, 1.0f, 1.0f, true},
      {1.0f, 1.02f, 1.0f, 1.0f, false},  // rmsd unchanged but a parameter moved by 2 %
      {1.0f, 1.0f, 1.0f, 1.02f, false},
      {-1.0f, -2.0f, 1.0f, 1.0f, false},  // a negative value that doubled did move
      {-1.0f, -1.005f, 1.0f, 1.0f, true},
      {0.0f, 0.005f, 1.0f, 1.0f, true},
      {0.0f, -0.5f, 1.0f, 1.0f, false},
  };
  for (const Case& c : cases) {
    const float q[2] = {0.0f, c.q}, p[2] = {0.0f, c.p};
    EXPECT_EQ(ContiRestartsConverged(q, p, 1, c.r, c.y, 0.01f), c.converged)
        << c.q << " -> " << c.p << ", rmsd " << c.r << " -> " << c.y;
  }
}

// ---- the progress block ----------------------------------------------------------

TEST_F(ContiFitVectorTest, ProgressLinesOfTheModels) {
  ContiSettings& cs = Conti();
  cs.ffValue = 1.25f;
  gSolutionConditions.vbar = 0.73f;
  gModelParameterVector.P[13] = 6.01f;
  gModelParameterVector.P[14] = 7.2f;
  gFitEngineState.currentRmsd = 0.0051f;
  gFitEngineState.minimiserRuns = 2;
  gFitEngineState.evaluationsThisRun = 7;
  gFitEngineState.useMarquardt = gFitEngineState.useAnnealing = 0;
  std::array<std::string, 8> l = ComposeContiFitLines();
  EXPECT_EQ(l[0], "s2, step #7        ");
  EXPECT_EQ(l[1], "rmsd=5.100000e-03             ");
  EXPECT_EQ(l[2], "frict ratio = 1.250000        ");
  EXPECT_EQ(l[3], "Bottom = 7.200000             ");
  EXPECT_EQ(l[4], "Meniscus = 6.010000           ");
  EXPECT_EQ(l[5], "");
  EXPECT_EQ(l[6], "vbar = 0.7300 (fix)");
  CurrentDataTypeFlags().dls = 1;
  l = ComposeContiFitLines();
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "");
  CurrentDataTypeFlags().dls = 0;
  gModelSelectorFlags.CSWith1DiscreteModel = 1;  // discrete component by s and D
  cs.discreteS = 1.5f;
  cs.discreteD = 6.0f;
  EXPECT_EQ(ComposeContiFitLines()[5], "discrete component s = 1.500, D = 6.000");
  gModelSelectorFlags.CSWith1DiscreteComponent = 1;  // by s and M
  cs.discreteM = 20000.0f;
  EXPECT_EQ(ComposeContiFitLines()[5], "discrete component s = 1.500, M = 20000.000");
  gModelSelectorFlags.BimodalFF0CSModel = 1;
  cs.secondFfSMin = 2.0f;
  cs.secondFfSMax = 4.0f;
  cs.secondFf = 2.5f;
  EXPECT_EQ(ComposeContiFitLines()[2],
            "frict ratio = 1.250000, except when s is within [2.00,4.00]: ff0 = 2.500000");
  gModelSelectorFlags.CSff0Model = 1;
  cs.ffMin = 1.0f;
  cs.ffMax = 2.0f;
  cs.ffResolution = 5.0f;
  EXPECT_EQ(ComposeContiFitLines()[2], "ff0 min = 1.000000, ff0 max = 2.000000, nff0 = 5        ");
  gFitEngineState.useAnnealing = 1;
  gFitEngineState.evaluationsTotal = 40;
  gFitEngineState.annealTemperature = 0.25f;
  EXPECT_EQ(ComposeContiFitLines()[0], "sim #40, SA step #2, step #7, T=0.250        ");
}

TEST_F(ContiFitVectorTest, ProgressLinesOfTheNonidealVariants) {
  ContiSettings& cs = Conti();
  cs.ffValue = 1.25f;
  cs.discreteS = 1.5f;
  cs.discreteM = 20000.0f;
  gModelSelectorFlags.NonidealCSModel = 1;
  gModelParameterVector.P[20] = 0.5f;
  gModelParameterVector.P[21] = 0.25f;
  struct Case {
    bool hardSphere, sticky;
    const char* model;
    const char* component;
  };
  const Case cases[] = {
      {false, false, "frict ratio = 1.250000, log10ks = 0.500000, log10kd = 0.250000        ",
       "discrete component s = 1.500, M = 20000.000, log(ks) = 0.500, log(kD) = 0.250"},
      {true, false, "frict ratio = 1.250000, volume correction factor = 0.500000                ",
       "discrete component s = 1.500, M = 20000.000, volume correction fact = 0.500"},
      {true, true, "frict ratio = 1.250000, volume correction factor = 0.500000, Baxter temperature = 0.250000        ",
       "discrete component s = 1.500, M = 20000.000, volume correction fact = 0.500, Baxter temperature = 0.250"},
  };
  const unsigned char sticky = StickyHardSphereFlag;
  for (const Case& c : cases) {
    gModelSelectorFlags.NonidealCSVariant = c.hardSphere;
    StickyHardSphereFlag = c.sticky;
    const std::array<std::string, 8> l = ComposeContiFitLines();
    EXPECT_EQ(l[2], c.model);
    EXPECT_EQ(l[5], c.component);
  }
  StickyHardSphereFlag = sticky;
}

TEST_F(ContiFitVectorTest, DistributionRefreshesOnlyOnImprovement) {
  ContiSettings& cs = Conti();
  std::vector<float> dist(5, -1.0f);
  cs.gridSize = 4;
  cs.distribution = dist.data();
  AllocNormalEquationBlock(4, 1, 1);
  for (int i = 1; i <= 4; ++i) NeqBlock().solution[i] = i;
  FitEngineState& fs = gFitEngineState;
  ContiHost host;
  // Worse than the best: the text is drawn, the distribution untouched.
  host.drawing = true;
  fs.currentRmsd = 0.02f;
  fs.startRmsd = fs.startRmsdCopy = 0.01f;
  DisplayBestContiParams(&host);
  EXPECT_EQ(dist[2], -1.0f);
  EXPECT_EQ(host.lines.size(), 8u);
  // Better, with drawing off: nothing is drawn but the distribution follows.
  host.drawing = false;
  host.lines.clear();
  fs.currentRmsd = 0.005f;
  DisplayBestContiParams(&host);
  EXPECT_EQ(dist[2], 2.0f);
  EXPECT_EQ(dist[4], 4.0f);
  EXPECT_EQ(fs.startRmsdCopy, 0.005f);
  EXPECT_TRUE(host.lines.empty());
  FreeNormalEquationBlock();
}

}  // namespace
