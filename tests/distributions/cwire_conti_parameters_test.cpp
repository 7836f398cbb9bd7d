/*
 * Tests how the c(s) family's parameter derivation moves values between the global parameter
 * vector (values in P, fit flags in F) and the distribution settings, the solution conditions and
 * the model records. Each test picks a model through gModelSelectorFlags and fills the slots as a
 * dialog would. UnpackModelParameters then carries the slots into Conti() and gSolutionConditions,
 * and PackModelParameters writes them back, while the checks compare fields and slots after each
 * step. The fixture registers the derivation in SetUp, resets the fit state on both sides and
 * restores the saved settings in TearDown. A parameterised suite checks the slot map of each
 * variant, and the remaining tests cover grid switches, solvent-gradient refusals, clamping and a
 * full run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "distributions/conti_models.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "platform/scripted_ui.h"
#include "run_test_support.h"
#include "tests/support/fit_state.h"

namespace {

// The vector is indexed from 1, as the pack test's loop over 1..kParameterSlots shows; slot 0 is
// not used here.
float* P() { return gModelParameterVector.P; }
int* F() { return gModelParameterVector.F; }

// Puts the saved settings back but keeps the arrays, views and plot that
// exist now (they are released by their owners, never by a copy).
void RestoreContiValues(const ContiSettings& saved) {
  // The copy must be taken before the assignment below, because cs = saved overwrites the pointers
  // and sizes of the arrays the test left in place; without it those arrays would be lost and the
  // saved pointers reinstalled.
  const ContiSettings now = Conti();
  ContiSettings& cs = Conti();
  cs = saved;
  // auto over a braced list deduces a single initializer_list type, so every member pointer named
  // here must have the same type; the fields copied one by one below are outside this list.
  for (auto member : {&ContiSettings::ffValues, &ContiSettings::ffWork, &ContiSettings::grid2DS,
                      &ContiSettings::grid2DM, &ContiSettings::grid2DD, &ContiSettings::grid2DStokes,
                      &ContiSettings::grid2DFf, &ContiSettings::grid2DAmplitude, &ContiSettings::ffPrior,
                      &ContiSettings::timeCourseWindowTimes, &ContiSettings::sValues,
                      &ContiSettings::molarMasses, &ContiSettings::unitWeights,
                      &ContiSettings::distribution, &ContiSettings::companionDistribution})
    cs.*member = now.*member;
  cs.prior = now.prior;
  cs.priorCompanion = now.priorCompanion;
  cs.solutionVector = now.solutionVector;
  cs.savedSolutionVector = now.savedSolutionVector;
  cs.timeCourseDistributions = now.timeCourseDistributions;
  cs.distributionPlot = now.distributionPlot;
  cs.distributionX = now.distributionX;
  cs.distributionY = now.distributionY;
  cs.progressIndicator = now.progressIndicator;
  // The sizes travel with the arrays they describe. Restoring the saved counts would let ffCount
  // or grid2DSize disagree with the arrays actually allocated.
  cs.gridSize = now.gridSize;
  cs.grid2DSize = now.grid2DSize;
  cs.ffCount = now.ffCount;
}

// Members are initialised in declaration order: ui exists before scope installs it for the test's
// lifetime, and savedConti copies the settings before SetUp runs.
struct ContiParametersTest : ::testing::Test {
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope{ui};
  ContiSettings savedConti = Conti();

  void SetUp() override {
    teststate::ResetFitState();
    RegisterContiParameterDerivation();
    // With the gradient switched off, unpack may change density and viscosity. The gradient test
    // switches it on only after its first unpack.
    ContiSolventGradient() = false;
  }
  void TearDown() override {
    teststate::ResetFitState();
    ContiSolventGradient() = false;
    RestoreContiValues(savedConti);
  }

  // What the dialog of a plain c(s) leaves in the vector.
  static void EnterPlainCs() {
    float* p = P();
    p[1] = 0.5f;      // smin
    p[5] = 14.0f;     // smax
    // Unpack keeps only whole grid points (150), while pack writes 150.7 back, so the slot keeps
    // its fraction across a round trip.
    p[9] = 150.7f;    // resolution
    p[2] = 0.683f;    // confidence level
    p[11] = 1.37f;    // f/f0
    p[3] = 0.7312f;   // vbar
    p[7] = 1.0123f;   // density
    // Unpack stores this value relative to water, 0.0125 / 0.01002 ≈ 1.2475, and pack multiplies
    // by 0.01002 again.
    p[12] = 0.0125f;  // viscosity, poise
    p[4] = 0.31f;     // hydration
    // In plain c(s), flag 11 becomes fitFfValue, flag 3 gridFromFile and flag 4 logSpacedGrid, as
    // the first test checks.
    F()[11] = 1;
    F()[3] = 0;
    F()[4] = 1;
  }
};

}  // namespace

TEST_F(ContiParametersTest, UnpackGivesTheRunItsSettingsAndPackKeepsThem) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSModel = 1;
  EnterPlainCs();
  UnpackModelParameters();
  // The second round shows that the pack in the first round left settings and slots unchanged, so
  // repeated pack/unpack is stable.
  for (int round = 0; round < 2; ++round) {
    const ContiSettings& cs = Conti();
    const SolutionConditions& sol = gSolutionConditions;
    EXPECT_EQ(cs.sMin, 0.5f);
    EXPECT_EQ(cs.sMax, 14.0f);
    EXPECT_EQ(cs.resolution, 150.0f);  // whole grid points only
    EXPECT_EQ(cs.confidenceLevel, 0.683f);
    EXPECT_EQ(cs.ffValue, 1.37f);
    EXPECT_EQ(cs.fitFfValue, 1);
    EXPECT_EQ(cs.gridFromFile, 0);
    EXPECT_EQ(cs.logSpacedGrid, 1);
    EXPECT_EQ(sol.vbar, 0.7312f);
    EXPECT_EQ(sol.density, 1.0123f);
    EXPECT_FLOAT_EQ(sol.vbarRho, 0.7312f * 1.0123f);
    EXPECT_NEAR(sol.viscosity, 0.0125 / 0.01002, 1e-6);  // relative to water at 20 degC
    EXPECT_EQ(sol.hydration, 0.31f);
    // The globals hold the slots: a pack from them restores the vector.
    for (int i = 1; i <= kParameterSlots; ++i) P()[i] = -99.0f;
    PackModelParameters();
    EXPECT_EQ(P()[1], 0.5f);
    EXPECT_EQ(P()[5], 14.0f);
    EXPECT_EQ(P()[9], 150.7f);
    EXPECT_EQ(P()[11], 1.37f);
    EXPECT_EQ(P()[12], 0.0125f);
  }
}

// Without DistributionModel the family's derivation does not run: the settings keep 3.0 and 77,
// vbar keeps 0.73 rather than slot 3's 0.7312, and flag 4 is left to the discrete model.
TEST_F(ContiParametersTest, OutsideTheFamilyNothingIsTouched) {
  gModelSelectorFlags.LammDiscreteModel = 1;
  Conti().sMin = 3.0f;
  Conti().resolution = 77.0f;
  EnterPlainCs();
  UnpackModelParameters();
  PackModelParameters();
  EXPECT_EQ(Conti().sMin, 3.0f);
  EXPECT_EQ(Conti().resolution, 77.0f);
  EXPECT_EQ(gSolutionConditions.vbar, 0.73f);
  EXPECT_EQ(F()[4], 1);  // a fit flag of component 4 here
}

// Each variant reads its own slots; the values are distinct so that a slot
// read into the wrong field shows.
struct VariantCase {
  const char* name;
  // Sets the variant's own selector flag on top of DistributionModel.
  std::function<void(ModelSelectorFlags&)> select;
  // Runs after EnterPlainCs, so it overrides only the slots the variant uses; every other slot
  // keeps the plain c(s) values.
  std::function<void(float*, int*)> enter;
  std::function<void(const ContiSettings&, const SolutionConditions&, const float*, const int*)> check;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class ContiVariantTest : public ContiParametersTest,
                         public ::testing::WithParamInterface<VariantCase> {};

// The check runs after unpack, after pack and after a second unpack, so a slot that pack writes to
// the wrong place shows up in the last check.
TEST_P(ContiVariantTest, VariantValuesSurvivePackAndUnpack) {
  const VariantCase& c = GetParam();
  gModelSelectorFlags.DistributionModel = 1;
  c.select(gModelSelectorFlags);
  EnterPlainCs();
  c.enter(P(), F());
  UnpackModelParameters();
  c.check(Conti(), gSolutionConditions, P(), F());
  PackModelParameters();
  c.check(Conti(), gSolutionConditions, P(), F());
  UnpackModelParameters();
  c.check(Conti(), gSolutionConditions, P(), F());
}

// The generator names each instance after its case, so every name must be unique and a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    Variants, ContiVariantTest,
    ::testing::Values(
        VariantCase{"FixedFf0FloatingVbar", [](ModelSelectorFlags& f) { f.FixFF0FloatingVbarCSModel = 1; },
                    [](float* p, int* fl) {
                      // Here slot 3 holds f/f0 and slot 11 holds vbar, the reverse of plain c(s).
                      // Flag 11 therefore fits vbar (ContiStore().vbarFit) and not f/f0, and
                      // vbarRho uses the density 1.0123 from slot 7.
                      p[3] = 1.45f;   // f/f0
                      p[11] = 0.72f;  // vbar
                      fl[11] = 1;
                    },
                    [](const ContiSettings& cs, const SolutionConditions& sol, const float*, const int*) {
                      EXPECT_EQ(cs.ffValue, 1.45f);
                      EXPECT_EQ(sol.vbar, 0.72f);
                      EXPECT_EQ(cs.fitFfValue, 0);
                      EXPECT_EQ(ContiStore().vbarFit, 1.0f);
                      EXPECT_FLOAT_EQ(sol.vbarRho, 0.72f * 1.0123f);
                    }},
        VariantCase{"GeneralScalingLaw", [](ModelSelectorFlags& f) { f.FMScalingLawModel = 1; },
                    [](float* p, int* fl) {
                      // Slot 11 holds ks and slot 18 holds bs. After unpack, flag 18 reads 0 while
                      // fitScalingBs is 1, and flag 11 from EnterPlainCs becomes fitScalingKs
                      // rather than fitFfValue.
                      p[11] = 0.0042f;
                      p[18] = 0.61f;
                      fl[18] = 1;
                      fl[10] = 1;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int* fl) {
                      EXPECT_EQ(cs.scalingKs, 0.0042f);
                      EXPECT_EQ(cs.fitScalingKs, 1);
                      EXPECT_EQ(cs.scalingBs, 0.61f);
                      EXPECT_EQ(cs.fitScalingBs, 1);
                      EXPECT_EQ(fl[18], 0);
                      EXPECT_EQ(cs.fitFfValue, 0);
                    }},
        VariantCase{"WormlikeChain", [](ModelSelectorFlags& f) { f.WormlikeChainCSModel = 1; },
                    [](float* p, int*) {
                      // Flag 11 from EnterPlainCs now fits the persistence length. Slots 10, 6 and
                      // 8 give cross section, monomer mass and hydration, and vbar still comes
                      // from slot 3.
                      p[11] = 41.0f;
                      p[10] = 19.0f;
                      p[6] = 8700.0f;
                      p[8] = 0.45f;
                    },
                    [](const ContiSettings& cs, const SolutionConditions& sol, const float*, const int*) {
                      EXPECT_EQ(cs.wormPersistenceLength, 41.0f);
                      EXPECT_EQ(cs.fitWormPersistenceLength, 1);
                      EXPECT_EQ(cs.wormCrossSection, 19.0f);
                      EXPECT_EQ(cs.wormMonomerMass, 8700.0f);
                      EXPECT_EQ(cs.wormHydration, 0.45f);
                      EXPECT_EQ(sol.vbar, 0.7312f);
                      EXPECT_EQ(cs.fitFfValue, 0);
                    }},
        // Its box floats D, and no f/f0 beside it.
        VariantCase{"InvariantD", [](ModelSelectorFlags& f) { f.CSInvariantDModel = 1; },
                    [](float* p, int* fl) {
                      p[11] = 6.0f;
                      fl[11] = 1;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.invariantD, 6.0f);
                      EXPECT_EQ(cs.fitInvariantD, 1);
                      EXPECT_EQ(cs.fitFfValue, 0);
                    }},
        VariantCase{"BimodalWithDiscrete", [](ModelSelectorFlags& f) { f.BimodalFF0With1DiscreteCSModel = 1; },
                    [](float* p, int* fl) {
                      // Slot 10 is the second f/f0 and slots 6 and 8 are its s range, with flag 6
                      // fitting it. Slots 16 and 17 carry the discrete M and s, with flag 17
                      // fitting s. The first f/f0 still comes from slot 11 (1.37).
                      p[10] = 2.2f;
                      p[6] = 9.0f;
                      p[8] = 18.0f;
                      fl[6] = 1;
                      p[16] = 66000.0f;
                      p[17] = 4.1f;
                      fl[17] = 1;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.secondFf, 2.2f);
                      EXPECT_EQ(cs.secondFfSMin, 9.0f);
                      EXPECT_EQ(cs.secondFfSMax, 18.0f);
                      EXPECT_EQ(cs.fitSecondFf, 1);
                      EXPECT_EQ(cs.discreteM, 66000.0f);
                      EXPECT_EQ(cs.discreteS, 4.1f);
                      EXPECT_EQ(cs.fitDiscreteS, 1);
                      EXPECT_EQ(cs.ffValue, 1.37f);
                    }},
        VariantCase{"OneDiscreteByD", [](ModelSelectorFlags& f) { f.CSWith1DiscreteModel = 1; },
                    [](float* p, int* fl) {
                      // Slot 10 is read as D here; the next variant reads the same slot as M.
                      p[10] = 6.3f;  // D, 1e-7 cm^2/s
                      fl[10] = 1;
                      p[6] = 0.41f;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.discreteD, 6.3f);
                      EXPECT_EQ(cs.fitDiscreteD, 1);
                      EXPECT_EQ(cs.discreteS, 0.41f);
                    }},
        VariantCase{"OneDiscreteByM", [](ModelSelectorFlags& f) { f.CSWith1DiscreteComponent = 1; },
                    [](float* p, int*) {
                      p[10] = 410.0f;
                      p[6] = 0.52f;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.discreteM, 410.0f);
                      EXPECT_EQ(cs.discreteS, 0.52f);
                    }},
        // Its f/f0 slot holds the weight of the f/f0 direction, as its
        // dialog shows it; the family's f/f0 stays.
        VariantCase{"SizeAndShape", [](ModelSelectorFlags& f) { f.CSff0Model = 1; },
                    [](float* p, int*) {
                      // Slot 8's 7.9 is truncated to 7 f/f0 values, so grid2DSize = 7 × 150 (the
                      // resolution from EnterPlainCs) = 1050.
                      p[10] = 1.1f;
                      p[6] = 2.6f;
                      p[8] = 7.9f;
                      p[11] = 12.5f;
                      // ffValue is set directly because no slot feeds it in this variant. The
                      // check shows that unpack leaves it alone rather than taking slot 11's 12.5.
                      Conti().ffValue = 1.45f;
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.ffMin, 1.1f);
                      EXPECT_EQ(cs.ffMax, 2.6f);
                      EXPECT_EQ(cs.ffResolution, 7.0f);
                      EXPECT_EQ(cs.ffCount, 7);
                      EXPECT_EQ(cs.grid2DSize, 7 * 150);
                      EXPECT_EQ(cs.ffDirectionWeight, 12.5f);
                      EXPECT_EQ(cs.ffValue, 1.45f);
                    }},
        // A count no int holds is held to the largest (the grid set-up
        // refuses it), not cast.
        VariantCase{"SizeAndShapeBeyondInt", [](ModelSelectorFlags& f) { f.CSff0With1DiscreteModel = 1; },
                    [](float* p, int*) { p[8] = 3e9f; },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      // 3e9 exceeds 2147483647, so the count is clamped. The two-dimensional size,
                      // which would be 3e9 × 150, is clamped to the same maximum instead of
                      // overflowing.
                      EXPECT_EQ(cs.ffCount, std::numeric_limits<int32_t>::max());
                      EXPECT_EQ(cs.grid2DSize, std::numeric_limits<int32_t>::max());
                    }},
        VariantCase{"ElectrophoresisConstantD", [](ModelSelectorFlags& f) { f.ElectrophoresisCVModel = 1; },
                    [](float* p, int* fl) {
                      p[3] = 3.3f;
                      fl[3] = 1;  // the fit flag of D, not "s grid from file"
                    },
                    [](const ContiSettings& cs, const SolutionConditions&, const float*, const int*) {
                      EXPECT_EQ(cs.constantD, 3.3f);
                      EXPECT_EQ(cs.fitConstantD, 1);
                      EXPECT_EQ(cs.gridFromFile, 0);
                    }}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

// Shows which source pack uses for the log-spacing flag: the loaded setting while reloadGridFlag
// is set, then the dialog's box in gModelParams.massOrDFit[4].
TEST_F(ContiParametersTest, SavedLogGridSwitchWinsOnceAfterAReload) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSModel = 1;
  EnterPlainCs();
  // Slot 4 is cleared so that only the loaded setting can put the flag back.
  F()[4] = 0;
  UnpackModelParameters();
  Conti().logSpacedGrid = 1;  // as the parameter file left it
  gModelParams.reloadGridFlag = 1;
  PackModelParameters();
  EXPECT_EQ(F()[4], 1);
  EXPECT_EQ(gModelParams.reloadGridFlag, 0);
  PackModelParameters();  // and it stays with the next pack
  EXPECT_EQ(F()[4], 1);
  EXPECT_EQ(Conti().logSpacedGrid, 1);
  // Once the reload flag is consumed, pack reads this box: unticking it clears both flag 4 and the
  // setting.
  gModelParams.massOrDFit[4] = 0;  // the dialog's box, unticked
  PackModelParameters();
  EXPECT_EQ(F()[4], 0);
  EXPECT_EQ(Conti().logSpacedGrid, 0);
}

TEST_F(ContiParametersTest, NonidealCsPacksTheGridSwitchesIntoTheirFlags) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.NonidealCSModel = 1;
  EnterPlainCs();
  UnpackModelParameters();
  Conti().gridFromFile = 1;
  Conti().logSpacedGrid = 0;
  PackModelParameters();
  EXPECT_EQ(F()[3], 1);
  EXPECT_EQ(F()[4], 0);
  EXPECT_EQ(Conti().gridFromFile, 1);
  // The dialog's non-ideal option in the discrete model leaves its fit flags alone.
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelSelectorFlags.ConcDependentSolverSwitch = 1;
  gModelParams.massOrDFit[3] = 0;
  gModelParams.massOrDFit[4] = 1;
  PackModelParameters();
  EXPECT_EQ(F()[3], 0);
  EXPECT_EQ(F()[4], 1);
}

TEST_F(ContiParametersTest, SolventGradientKeepsTheStandardConditions) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSModel = 1;
  EnterPlainCs();
  // Unchanged conditions are never refused, whatever the float rounding.
  for (float visc : {0.01002f, 0.0125f, 0.0231f, 0.0893f}) {
    ContiSolventGradient() = false;
    P()[12] = visc;
    UnpackModelParameters();
    ContiSolventGradient() = true;
    for (int i = 0; i < 5; ++i) {
      PackModelParameters();
      UnpackModelParameters();
    }
  }
  // gtest evaluates the streamed message only on failure, so transcript[0] is read only when the
  // transcript is not empty. The same holds for failures[0] below.
  EXPECT_TRUE(ui.transcript.empty()) << ui.transcript[0].text;
  const float density = gSolutionConditions.density, viscosity = gSolutionConditions.viscosity;
  ui.ExpectBox("Parameter Error", "standard conditions cannot be changed - switch off solvent gradient");
  // A real density change while the gradient is on must raise the scripted box.
  P()[7] = 1.1f;
  UnpackModelParameters();
  EXPECT_TRUE(ui.AllConsumed());
  EXPECT_TRUE(ui.failures.empty());
  // After the refusal the slot holds the old density again, and slot 12 holds the old viscosity
  // converted back to poise.
  EXPECT_EQ(P()[7], density);
  EXPECT_EQ(gSolutionConditions.density, density);
  EXPECT_EQ(gSolutionConditions.viscosity, viscosity);
  EXPECT_FLOAT_EQ(P()[12], viscosity * 0.01002f);
}

TEST_F(ContiParametersTest, InvariantDOfZeroBecomesOneTenBillionth) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSInvariantDModel = 1;
  EnterPlainCs();
  // A zero D is replaced by 0.001, in units of 1e-7 cm^2/s, with one warning box.
  P()[11] = 0.0f;
  ui.ExpectBox("Warning",
               "diffusion coefficient must be positive, current entry could cause crash\nhas been changed to 1e-10!");
  UnpackModelParameters();
  EXPECT_TRUE(ui.AllConsumed());
  EXPECT_EQ(P()[11], 0.001f);
  EXPECT_EQ(Conti().invariantD, 0.001f);  // 1e-7 cm^2/s units: 1e-10 cm^2/s
  // The pack after the corrected unpack must not raise the warning a second time; an extra box
  // would show up as a UI failure.
  PackModelParameters();  // told once
  EXPECT_TRUE(ui.failures.empty()) << ui.failures[0];
}

// Only the extrapolation model is selected here. Slot 9 gives the resolution (80.9 truncated to
// 80), slot 11 the van Holde-Weischet resolution and slot 3 the scans per g*(s) (5.8 truncated to
// 5).
TEST_F(ContiParametersTest, ExtrapolationLimitsTheVanHoldeWeischetResolution) {
  gModelSelectorFlags.LsgExtrapolationModel = 1;
  float* p = P();
  p[9] = 80.9f;
  p[2] = 0.9f;
  p[1] = 1.0f;
  p[5] = 12.0f;
  p[11] = 120.4f;
  p[3] = 5.8f;
  // Slot 11's 120.4 is above the resolution of 80, so it is clamped to 80 both in the setting and
  // in the slot.
  UnpackModelParameters();
  EXPECT_EQ(Conti().resolution, 80.0f);
  EXPECT_EQ(Conti().confidenceLevel, 0.9f);
  EXPECT_EQ(LsgExtrapolation().vhwResolution, 80);
  EXPECT_EQ(p[11], 80.0f);
  EXPECT_EQ(LsgExtrapolation().scansPerGStar, 5);
  // 30.6 lies below the limit: the setting truncates it to 30, but the slot keeps 30.6.
  p[11] = 30.6f;
  UnpackModelParameters();
  EXPECT_EQ(LsgExtrapolation().vhwResolution, 30);
  EXPECT_EQ(p[11], 30.6f);
}

TEST_F(ContiParametersTest, AllocatedSizeAndShapeArraysKeepTheirCountsUntilTheNextGrid) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSff0Model = 1;
  // The arrays are allocated with sizes 20, 20 × 4 and 4, and ffCount is set to match, so the
  // counts describe arrays that really exist.
  AllocDistributionArrays(20, 20 * 4, 4);
  Conti().ffCount = 4;
  EnterPlainCs();
  P()[8] = 9.0f;  // the dialog asks for 9 f/f0 values
  UnpackModelParameters();
  // Unpack changes only the requested resolution. The counts keep describing the allocated arrays
  // (4 and 80), not 9 × 150.
  EXPECT_EQ(Conti().ffResolution, 9.0f);  // the next grid set-up builds 9
  EXPECT_EQ(Conti().ffCount, 4);          // the arrays in place still hold 4
  EXPECT_EQ(Conti().grid2DSize, 80);
  FreeDistributionArrays();
}

// The values in the vector, not the records, are what the run computes with.
TEST_F(ContiParametersTest, MeniscusAndFrictionalRatioInTheVectorReachTheRun) {
  using namespace runtest;
  // Without the derivation the first pack and the synthetic data use the records directly:
  // meniscus 6.02 and f/f0 1.5.
  ClearParameterDerivations();
  Experiment e(6, 100);
  gModelParams.meniscus = 6.02f;
  PackModelParameters();
  Conti().ffValue = 1.5f;
  ASSERT_TRUE(MakeSyntheticData(e, 1.0f, 10.0f, 16, {{4, 0.6f}, {11, 0.3f}}));

  // Once re-registered, pack writes the records' meniscus 6.0 into slot 13. The correct 6.02 can
  // then reach the run only through the vector.
  RegisterContiParameterDerivation();
  gModelParams.meniscus = 6.0f;
  const SolutionConditions solvent = gSolutionConditions;
  PackModelParameters();  // the records' values: meniscus 6.0 in P[13]
  float* p = P();
  p[1] = 1.0f;
  p[5] = 10.0f;
  p[9] = 16.0f;
  p[2] = 0.5f;
  p[3] = solvent.vbar;
  p[7] = solvent.density;
  p[12] = 0.01002f;
  p[4] = 0.3f;
  Conti().maxEntropy = 0;
  auto runWith = [&](float meniscus, float ff0) {
    // These settings are wrong on purpose and are reset before each run. The run must replace them
    // from the slots: f/f0 from slot 11, sMin from slot 1 and 16 grid points from slot 9.
    Conti().ffValue = 1.2f;
    Conti().sMin = 2.0f;
    p[13] = meniscus;
    p[11] = ff0;
    RunContiSed();
    // Largest absolute difference between model and signal over all six scans and the fitted grid
    // points.
    double worst = 0;
    const ScanSet& s = CurrentScanSet();
    for (int j = 1; j <= 6; ++j)
      for (int i = s.firstGridPoint; i <= s.lastGridPoint; ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(s.model[j][i] - s.signals[j][i])));
    return worst;
  };
  // The right vector values reproduce the data to within 1e-4. The run also writes them into the
  // records and the settings, as the next checks show.
  EXPECT_LT(runWith(6.02f, 1.5f), 1e-4);
  EXPECT_EQ(gModelParams.meniscus, 6.02f);
  EXPECT_EQ(Conti().ffValue, 1.5f);
  EXPECT_EQ(Conti().sMin, 1.0f);
  EXPECT_EQ(Conti().gridSize, 16);
  // Either value changed in the vector alone changes the fit.
  EXPECT_GT(runWith(6.0f, 1.5f), 1e-3);
  EXPECT_GT(runWith(6.02f, 1.2f), 1e-3);
  EXPECT_TRUE(ui.failures.empty()) << ui.failures[0];
}

TEST_F(ContiParametersTest, HybridTakesItsThresholdAndOptionalDiscreteSpeciesFromItsDialogSlots) {
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.CSModel = 1;
  gModelSelectorFlags.HybridCSLsgModel = 1;
  EnterPlainCs();
  P()[10] = 6.5f;  // "ls-g*(s) for s >"
  // A slot the hybrid does not use is filled with a nonzero value so that any field reading it
  // would show.
  P()[6] = 0.9f;   // no meaning in the hybrid: nothing may take it
  UnpackModelParameters();
  EXPECT_EQ(Conti().hybridThreshold, 6.5);
  // Slots 16 and 17 are still zero at this point, so no discrete species is included.
  EXPECT_EQ(Conti().hybridDiscrete, 0);
  // M and s of the discrete species (fields 443 and "s of discrete comp").
  P()[16] = 350.0f;
  P()[17] = 0.34f;
  F()[17] = 1;
  UnpackModelParameters();
  EXPECT_EQ(Conti().hybridDiscrete, 1);
  EXPECT_EQ(Conti().discreteM, 350.0f);
  EXPECT_EQ(Conti().discreteS, 0.34f);
  EXPECT_EQ(Conti().fitDiscreteS, 1);
  // The threshold stays 6.5, so slot 16's M did not leak into it.
  EXPECT_EQ(Conti().hybridThreshold, 6.5);  // the threshold is not the discrete M
  // Either value 0 takes the species out again.
  P()[17] = 0.0f;
  UnpackModelParameters();
  EXPECT_EQ(Conti().hybridDiscrete, 0);
}
