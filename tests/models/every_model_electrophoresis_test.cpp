// The rows of the every-model table for the electrophoresis models: the
// discrete species, c(v) and ls-g*(v) against the closed form of the open
// column (or the step without diffusion), never the program's solvers; fits
// of the nonlinear entries from 0.7 and 1.4 times the truth by every method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/lamm_grid.h"
#include "fit/model_evaluation.h"
#include "fit/model_ids.h"
#include "fit/rmsd.h"
#include "tests/distributions/run_test_support.h"
#include "tests/fit/fit_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/fit_state.h"
#include "tests/support/open_column.h"

namespace {

// Electrophoresis: 30 scans every 25 s from 150 s over a column of 1.2 cm
// from the meniscus at 6.0 cm (rotor speed 1 rpm, w2t the time), against
// the open column's closed form for a species of 5 um/s and D 5e-7 cm^2/s
// loaded with 1, over the fit range to 7.1 cm: the layer at the bottom
// (D / v = 1e-3 cm wide) lies 100 of its widths beyond it, the boundary
// 0.3 cm short of it at the last scan.
class EveryElectrophoresisModel : public testing::Test {
 protected:
  struct Column : runtest::ElectrophoresisExperiment {
    Column() : ElectrophoresisExperiment(30, 400, 150, 25, 1.2f) {}
  };
  void TearDown() override {
    FreeLammArrays();
    teststate::ResetFitState();
    teststate::ResetDistributionState();
    gModelSelectorFlags = ModelSelectorFlags{};
    LammSettings() = LammSolverSettings{};
  }
  // The data: the open column, or the step without diffusion averaged over
  // each point's cell (point p of the 400 stands for 0.003 (p - 1) to
  // 0.003 p cm from the meniscus).
  static void Data(bool step) {
    ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p) {
        const double x = ss.radii[j][p] - 6.0, t = ss.records[j].timeRead;
        const double c = step ? std::clamp((0.003 * p - 5e-4 * t) / 0.003, 0.0, 1.0)
                              : opencolumn::DepletedFromTheWall(x, t, 5e-4, 5e-7);
        ss.signals[j][p] = ss.gridSignals[j][p] = static_cast<float>(c);
      }
  }
  static double Rms() {
    const ScanSet& ss = CurrentScanSet();
    double sum = 0;
    int n = 0;
    for (int j = 1; j <= ss.count; ++j)
      for (int p = ss.firstGridPoint; p <= ss.lastGridPoint; ++p, ++n)
        sum += std::pow(ss.model[j][p] - ss.gridSignals[j][p], 2);
    return std::sqrt(sum / n);
  }
  // The velocity grid of 1 to 20 um/s, 0.5 apart: 5 um/s its 9th point.
  static void VelocityGrid(bool lsg) {
    ModelSelectorFlags& f = gModelSelectorFlags;
    f = ModelSelectorFlags{};
    f.DistributionModel = 1;
    if (lsg) {
      f.CSModel = f.LsgStarModel = f.ElectrophoresisLsgModel = 1;
    } else {
      f.ElectrophoresisCVModel = f.ElectrophoresisLammModel = 1;
    }
    ContiSettings& cs = Conti();
    cs.constantD = 5;
    cs.constantDSwitch = 1;
    cs.maxEntropy = 0;
    runtest::SetGrid(1, 20, 39);
    cs.confidenceLevel = 0.5f;  // no regularisation
  }
  // The discrete electrophoresis species of D (1e-7 cm^2/s) and v (um/s)
  // loaded with 1, on the static grid.
  static void Species(float D, float v) {
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.LammDiscreteModel = gModelSelectorFlags.ElectrophoresisLammModel = 1;
    LammSolverSettings& st = LammSettings();
    st.automaticAlgorithm = st.movingHatAlgorithm = 0;
    st.claverieAlgorithm = 1;
    gFitEngineState.molarMassParameters = 0;  // D, not M
    float* P = gModelParameterVector.P;
    for (int k = 1; k <= kComponentSlots; ++k) {
      P[k] = P[4 + k] = P[8 + k] = 0;
      gModelParameterVector.F[k] = gModelParameterVector.F[4 + k] = gModelParameterVector.F[8 + k] = 0;
      gModelParams.included[k] = k == 1;
    }
    gModelParams.concentrationsLinear = 0;
    P[1] = D, P[5] = v, P[9] = 1;
  }
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
};

// The discrete species' Run within 1e-3 of the loading, and no further on
// 2000 nodes at a quarter of the step.
TEST_F(EveryElectrophoresisModel, DiscreteSpeciesIsTheOpenColumn) {
  Column column;
  Data(false);
  Species(5, 5);
  LammSolverSettings& st = LammSettings();
  runtest::ContiWindowHost host;
  SimulateModel(&host);
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  const double rms = Rms();
  std::printf("electrophoresis species: rms %.3g of the loading\n", rms);
  EXPECT_LE(rms, 1e-3);
  st.automaticGridSize = 0;
  st.gridSize.setting = st.gridSize.inUse = 2000;
  st.maxDcOverC = st.workingMaxDcOverC = 0.25;
  SimulateModel(&host);
  const double fine = Rms();
  std::printf("electrophoresis species: finer rms %.3g of the loading\n", fine);
  EXPECT_LE(fine, std::max(rms, 1e-4));
}

// c(v) of the species at a grid point with its D, and ls-g*(v) of the step
// without diffusion at a grid point: the Run's model within 1e-3.
TEST_F(EveryElectrophoresisModel, VelocityDistributionsOfOneSpeciesAreThatSpecies) {
  for (const bool lsg : {false, true}) {
    Column column;
    VelocityGrid(lsg);
    Data(lsg);
    ASSERT_TRUE(SetupContiGrid());
    RunContiSed();
    EXPECT_TRUE(ui_.failures.empty()) << (ui_.failures.empty() ? "" : ui_.failures[0]);
    const double rms = Rms();
    std::printf("%s: rms %.3g of the loading\n", lsg ? "ls-g*(v)" : "c(v)", rms);
    EXPECT_LE(rms, 1e-3);
  }
}


// The discrete species' v and D (P[5], P[1]) and c(v)'s constant D with
// noise of 0.005, started at 0.7 and 1.4 times the truth, by the simplex,
// Marquardt-Levenberg and annealing: each end within 1 % of the lowest rmsd
// found, every entry finite, the entries near the truth. ls-g*(v) has no
// entry of its own but the meniscus, which moves every step: it is started
// 0.012 cm either side of the truth (the meniscus's 0.7 and 1.4 times would
// leave the cell).
TEST_F(EveryElectrophoresisModel, FitsFromBothSidesEndNearTheBest) {
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  for (const int kind : {0, 1, 2}) {
    const bool cv = kind == 1, lsg = kind == 2;
    // c(v)'s fits take some 40 s of CPU: under the program's own kernel.
    if (!fitoutcomes::RowRunsUnderThisKernel(!cv)) continue;
    Column column;
    Data(lsg);
    column.AddGaussianNoise(0.005f, 11);
    std::vector<fitoutcomes::Outcome> outcomes;
    float best = 1e30f;
    for (float factor : {0.7f, 1.4f})
      for (int method = 0; method < 3; ++method) {
        float* P = gModelParameterVector.P;
        int* F = gModelParameterVector.F;
        ChooseTableFitMethod(gFitEngineState, method, 60);
        gFitEngineState.stopRequested = 0;
        int ok = 0;
        std::string entries;
        if (lsg) {
          VelocityGrid(true);
          gFitEngineState.meniscusMin = 5.95f;
          gFitEngineState.meniscusMax = 6.05f;
          gModelParams.meniscus = factor < 1 ? 5.988f : 6.012f;
          gModelParams.meniscusFit = 1;
          PackModelParameters();
          ASSERT_TRUE(SetupContiGrid());
          runtest::ContiWindowHost host;
          ok = ContiFit(&host);
          entries = "meniscus " + std::to_string(gModelParams.meniscus);
          EXPECT_NEAR(gModelParams.meniscus, 6.0, 0.001) << methods[method] << " from " << factor;
          gModelParams.meniscus = 6.0f;
          gModelParams.meniscusFit = 0;
          PackModelParameters();
        } else if (cv) {
          VelocityGrid(false);
          Conti().constantD = 5 * factor;
          Conti().fitConstantD = 1;
          ASSERT_TRUE(SetupContiGrid());
          runtest::ContiWindowHost host;
          ok = ContiFit(&host);
          entries = "D " + std::to_string(Conti().constantD);
          EXPECT_NEAR(Conti().constantD, 5, 0.1) << methods[method] << " from " << factor;
        } else {
          Species(5 * factor, 5 * factor);
          F[1] = F[5] = 1;
          gModelParams.concentrationsLinear = 1;
          gModelParams.concentrationFit[1] = 0;
          UnpackModelParameters();
          PackModelParameters();
          fittest::ModelHost host;
          ok = FitCurrentModel(&host);
          entries = "D " + std::to_string(P[1]) + ", v " + std::to_string(P[5]);
          EXPECT_NEAR(P[1], 5, 0.1) << methods[method] << " from " << factor;
          EXPECT_NEAR(P[5], 5, 0.01) << methods[method] << " from " << factor;
        }
        EXPECT_EQ(ok, 1);
        const std::string what = std::string(lsg ? "ls-g*(v) " : cv ? "c(v) " : "species ") + methods[method] +
                                 " from " + std::to_string(factor);
        const float rmsd = cv || lsg ? gFitEngineState.currentRmsd : CalcRmsd();
        std::printf("electrophoresis %s: rmsd %.6f, %s; %s\n", what.c_str(), rmsd, LastFitEnd().text.c_str(),
                    entries.c_str());
        for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(P[k])) << what << " P[" << k << "]";
        EXPECT_TRUE(std::isfinite(rmsd)) << what;
        best = std::min(best, rmsd);
        outcomes.push_back({what, rmsd, LastFitEnd().kind, LastFitEnd().text});
      }
    for (const fitoutcomes::Outcome& o : outcomes) EXPECT_LE(o.rmsd, 1.01f * best) << o.what << ": " << o.text;
  }
}

}  // namespace

std::vector<int> ElectrophoresisRowIds() {
  return {kCmElectrophoresisLammModel, kCmElectrophoresisCVModel, kCmElectrophoresisLsgModel};
}
