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

#include "distributions/conti_fit_vector.h"
#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/lamm_grid.h"
#include "fit/model_evaluation.h"
#include "fit/model_ids.h"
#include "fit/rmsd.h"
#include "tests/distributions/run_test_support.h"
#include "tests/fit/fit_test_support.h"
#include "tests/lamm/lamm_test_support.h"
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
  // The data: the open column, or the step without diffusion seen at each
  // point through a Gaussian window of deviation 0.003 cm, the points'
  // spacing, cut at the column's ends.
  static void Data(bool step) {
    Data(step ? std::vector<Migrating>{} : std::vector<Migrating>{{5e-4, 5e-7, 1.0}});
  }
  // The open column of non-interacting species (v cm/s, D cm^2/s, loading
  // c), or with none the step of 5 um/s.
  struct Migrating {
    double v, D, c;
  };
  static void Data(const std::vector<Migrating>& species) {
    ScanSet& ss = CurrentScanSet();
    const std::vector<float> grid(ss.grid, ss.grid + ss.gridLength + 1);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p) {
        const double x = ss.radii[j][p] - 6.0, t = ss.records[j].timeRead;
        double c = 0.0;
        for (const Migrating& s : species) c += s.c * opencolumn::DepletedFromTheWall(x, t, s.v, s.D);
        if (species.empty())
          c = lammtest::WindowShare(grid, static_cast<size_t>(p), gModelParams.meniscus, gModelParams.bottom,
                                       6.0 + 5e-4 * t, 1e9);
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

// c(v) of the species at a grid point with its D, within 1e-3, and
// ls-g*(v) of the step without diffusion at a grid point, within 1e-5 of
// the loading.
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
    EXPECT_LE(rms, lsg ? 1e-5 : 1e-3);
  }
}


// The discrete species' v and D (P[5], P[1]) and c(v)'s constant D with
// noise of 0.005, started at 0.7 and 1.4 times the truth, by the simplex,
// Marquardt-Levenberg and annealing: each end within 1 % of the lowest rmsd
// found, every entry finite, the entries near the truth. ls-g*(v) has no
// entry of its own but the meniscus, which moves every step: it is started
// 0.012 cm either side of the truth (the meniscus's 0.7 and 1.4 times would
// leave the cell) on the step it models exactly, and 0.012 and 0.03 cm
// either side on boundaries that diffuse over 6-14 spacings (the open
// column of the species, and of two drawn from a seed), after a scan of
// the meniscus every 0.0002 cm has found one valley there. Its steps seen
// averaged over each point's cell made that scan a string of 19-20 local
// minima some 0.0005 cm apart (the boundaries move 4 1/6 spacings between
// scans): Marquardt-Levenberg from above the truth ended 900-4 600 units of
// chi-square above the lowest, annealing and the simplex said "reached" 20
// to 160 units above. Every end told reached lies within 1 % of the scan's
// lowest rmsd, and fitted again by its method falls by no more than a unit
// (sigma that rmsd: the misfit is the model's, 3-6 times the noise).
// Marquardt-Levenberg also starts from two drawn points above the truth.
TEST_F(EveryElectrophoresisModel, FitsFromBothSidesEndNearTheBest) {
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  for (const int kind : {0, 1, 2, 3, 4}) {
    const bool cv = kind == 1, lsg = kind >= 2, diffusing = kind >= 3;
    // c(v)'s fits take some 40 s of CPU: under the program's own kernel.
    if (!fitoutcomes::RowRunsUnderThisKernel(!cv)) continue;
    Column column;
    if (diffusing) {
      std::vector<Migrating> species = {{5e-4, 5e-7, 1.0}};
      if (kind == 4) {
        std::mt19937 draw(134);
        std::uniform_real_distribution<double> v(2e-4, 1e-3), D(2e-7, 1e-6), c(0.3, 1.0);
        species.clear();
        for (int k = 0; k < 2; ++k) species.push_back({v(draw), D(draw), c(draw)});
      }
      Data(species);
    } else {
      Data(lsg);
    }
    column.AddGaussianNoise(0.005f, 11);
    const ScanSet& ss = CurrentScanSet();
    const double points = static_cast<double>(ss.lastGridPoint - ss.firstGridPoint + 1) * ss.count;
    runtest::ContiWindowHost host;
    float lowest = 0.0f;
    if (diffusing) {
      VelocityGrid(true);
      gFitEngineState.meniscusMin = 5.95f;
      gFitEngineState.meniscusMax = 6.05f;
      gModelParams.meniscus = 6.0f;
      gModelParams.meniscusFit = 1;
      PackModelParameters();
      ASSERT_TRUE(SetupContiGrid());
      ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
      std::vector<float> scan;
      for (int k = 0; k <= 300; ++k) {
        float v[2] = {0.0f, 5.97f + 0.0002f * static_cast<float>(k)};
        scan.push_back(ContiSimplexSim(v, &host));
      }
      int minima = 0;
      for (size_t k = 1; k + 1 < scan.size(); ++k) minima += scan[k] < scan[k - 1] && scan[k] < scan[k + 1] ? 1 : 0;
      const auto at = std::min_element(scan.begin(), scan.end());
      lowest = *at;
      std::printf("ls-g*(v) set %d: lowest rmsd of the scan %.6f at %.4f, %d local minima\n", kind, lowest,
                  5.97 + 0.0002 * static_cast<double>(at - scan.begin()), minima);
      EXPECT_EQ(minima, 1) << "set " << kind;
    }
    std::vector<fitoutcomes::Outcome> outcomes;
    float best = 1e30f;
    std::vector<float> starts = diffusing ? std::vector<float>{5.97f, 5.988f, 6.012f, 6.03f}
                                : lsg     ? std::vector<float>{5.988f, 6.012f}
                                          : std::vector<float>{0.7f, 1.4f};
    // Marquardt-Levenberg alone from two more starts above the truth, drawn.
    const size_t everyMethod = starts.size();
    if (diffusing) {
      std::mt19937 draw(145 + kind);
      std::uniform_real_distribution<float> above(6.003f, 6.03f);
      for (int k = 0; k < 2; ++k) starts.push_back(above(draw));
    }
    for (size_t at = 0; at < starts.size(); ++at)
      for (int method = 0; method < 3; ++method) {
        const float factor = starts[at];
        if (at >= everyMethod && method != 1) continue;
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
          gModelParams.meniscus = factor;
          gModelParams.meniscusFit = 1;
          PackModelParameters();
          ASSERT_TRUE(SetupContiGrid());
          ok = ContiFit(&host);
          entries = "meniscus " + std::to_string(gModelParams.meniscus);
          EXPECT_NEAR(gModelParams.meniscus, 6.0, diffusing ? 0.002 : 0.001) << methods[method] << " from " << factor;
        } else if (cv) {
          VelocityGrid(false);
          Conti().constantD = 5 * factor;
          Conti().fitConstantD = 1;
          ASSERT_TRUE(SetupContiGrid());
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
          fittest::ModelHost modelHost;
          ok = FitCurrentModel(&modelHost);
          entries = "D " + std::to_string(P[1]) + ", v " + std::to_string(P[5]);
          EXPECT_NEAR(P[1], 5, 0.1) << methods[method] << " from " << factor;
          EXPECT_NEAR(P[5], 5, 0.01) << methods[method] << " from " << factor;
        }
        EXPECT_EQ(ok, 1);
        const std::string what = std::string(diffusing ? "ls-g*(v) set " + std::to_string(kind) + " "
                                             : lsg      ? "ls-g*(v) "
                                             : cv       ? "c(v) "
                                                        : "species ") +
                                 methods[method] + " from " + std::to_string(factor);
        const float rmsd = cv || lsg ? gFitEngineState.currentRmsd : CalcRmsd();
        std::printf("electrophoresis %s: rmsd %.6f, %s; %s\n", what.c_str(), rmsd, LastFitEnd().text.c_str(),
                    entries.c_str());
        for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(P[k])) << what << " P[" << k << "]";
        EXPECT_TRUE(std::isfinite(rmsd)) << what;
        best = std::min(best, rmsd);
        const fitoutcomes::Outcome o{what, rmsd, LastFitEnd().kind, LastFitEnd().text};
        outcomes.push_back(o);
        if (diffusing) {
          if (o.end == FitEndKind::Reached) {
            EXPECT_LE(o.rmsd, 1.01f * lowest) << what;
          }
          // Marquardt-Levenberg crosses the valley from either side: its end
          // lies within a unit of the scan's lowest point. From above it ran
          // out of its 100 iterations 46-61 units (sigma the noise) above it.
          if (method == 1) {
            const double r = o.rmsd, l = lowest, above = points * (r * r - l * l) / (l * l);
            std::printf("%s: %.2f units above the scan's lowest\n", what.c_str(), above);
            EXPECT_LE(above, 1.0) << what << ": " << o.text;
            EXPECT_EQ(o.end, FitEndKind::Reached) << what << ": " << o.text;
          }
          fitoutcomes::ExpectASecondFitKeepsAReachedEnd(
              o,
              [&] {
                ChooseTableFitMethod(gFitEngineState, method, 60);
                EXPECT_EQ(ContiFit(&host), 1);
                return gFitEngineState.currentRmsd;
              },
              points, lowest);
        }
        if (lsg) {
          gModelParams.meniscus = 6.0f;
          gModelParams.meniscusFit = 0;
          PackModelParameters();
        }
      }
    for (const fitoutcomes::Outcome& o : outcomes) EXPECT_LE(o.rmsd, 1.01f * best) << o.what << ": " << o.text;
  }
}

}  // namespace

std::vector<int> ElectrophoresisRowIds() {
  return {kCmElectrophoresisLammModel, kCmElectrophoresisCVModel, kCmElectrophoresisLsgModel};
}
