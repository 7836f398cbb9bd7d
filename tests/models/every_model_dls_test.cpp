// The models of autocorrelation data, each row against a closed form of
// one sphere written out in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "distributions/conti_grid.h"
#include "distributions/conti_run.h"
#include "fit/fit_driver.h"
#include "fit/model_ids.h"
#include "platform/scripted_ui.h"
#include "tests/distributions/dls_run_support.h"
#include "tests/fit/fit_test_support.h"
#include "tests/models/every_model_rows.h"

namespace {

using fittest::ModelHost;

// The models of autocorrelation data against the field autocorrelation of
// one sphere of 5 nm in water at 20 degC, 0.8 exp(-D q^2 tau), its D from
// the Stokes-Einstein relation: within 1e-3 of the amplitude.
struct DlsCase {
  std::string name;
  int id;
  std::function<void(double D)> set;  // D in cm^2/s
};
void PrintTo(const DlsCase& row, std::ostream* out) { *out << row.name; }

void DlsSpecies(float massOrD, unsigned char ModelSelectorFlags::*flag) {
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.LammDiscreteModel = 1;
  if (flag) gModelSelectorFlags.*flag = 1;
  gFitEngineState.molarMassParameters = 0;
  ModelParams& mp = gModelParams;
  mp.included[1] = 1;
  mp.s[1] = 1;
  mp.massOrD[1] = massOrD;
  mp.concentration[1] = 0.8f;
  gSolutionConditions = SolutionConditions{};
  PackModelParameters();
}

std::vector<DlsCase> DlsCases() {
  return {{"DiscreteSpeciesOnDls", kCmDiscreteSpeciesModel,
           [](double D) { DlsSpecies(static_cast<float>(D * 1e7), nullptr); }},
          {"DlsStokesRadii", kCmDlsStokesRadiiModel,
           [](double) { DlsSpecies(5, &ModelSelectorFlags::DlsStokesRadiiModel); }},
          // The first cumulant as D (1e-7 cm^2/s), the higher ones 0.
          {"DlsCumulant", kCmDlsCumulantModel, [](double D) {
             DlsSpecies(static_cast<float>(D * 1e7), &ModelSelectorFlags::DlsCumulantModel);
             gModelParams.massOrD[2] = gModelParams.massOrD[3] = 0;
             PackModelParameters();
           }}};
}

class EveryDlsModel : public fittest::FitStateTest, public testing::WithParamInterface<DlsCase> {
 protected:
  void TearDown() override {
    dlsrun::Clear();
    FitStateTest::TearDown();
  }
};

TEST_P(EveryDlsModel, RunMatchesTheFieldAutocorrelation) {
  const DlsCase& row = GetParam();
  dlsrun::Load({0.0}, 120, [](int, double tau) { return 0.8 * dlsrun::G1(5, tau); });
  row.set(dlsrun::DOfRadius(5));
  ModelHost host;
  SimulateModel(&host);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  const ScanSet& ss = CurrentScanSet();
  double sum = 0;
  for (int p = 1; p <= ss.points[1]; ++p) {
    const double d = ss.model[1][p] - ss.signals[1][p];
    sum += d * d;
  }
  const double rms = std::sqrt(sum / ss.points[1]);
  std::printf("%s: rms %.3g of the amplitude\n", row.name.c_str(), rms / 0.8);
  EXPECT_LE(rms, 1e-3 * 0.8);
}

INSTANTIATE_TEST_SUITE_P(Dls, EveryDlsModel, testing::ValuesIn(DlsCases()),
                         [](const testing::TestParamInfo<DlsCase>& info) { return info.param.name; });

// The intensity distribution of Stokes radii of one sphere at a point of
// its grid (log-spaced from 1 to 50 nm, near 5 nm), unregularised: the
// Run's model within 1e-3 of the amplitude of 0.8 exp(-D q^2 tau).
TEST_F(EveryDlsModel, IRhOfOneSphereAtAGridPointIsThatSphere) {
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope{ui};
  dlsrun::Load({0.0}, 120, [](int, double) { return 0.0; });
  dlsrun::SelectIRh(1, 50, 40);
  Conti().confidenceLevel = 0.5f;  // no regularisation
  ASSERT_TRUE(SetupContiGrid());
  int at = 1;
  for (int i = 1; i <= Conti().gridSize; ++i)
    if (std::fabs(dlsrun::Radius(i) - 5) < std::fabs(dlsrun::Radius(at) - 5)) at = i;
  const double rh = dlsrun::Radius(at);
  ScanSet& ss = CurrentScanSet();
  for (int p = 1; p <= ss.points[1]; ++p)
    ss.signals[1][p] = static_cast<float>(0.8 * dlsrun::G1(rh, std::pow(10.0, static_cast<double>(ss.radii[1][p]))));
  PrepareScanGrid();
  RunContiSed();
  EXPECT_TRUE(ui.failures.empty()) << (ui.failures.empty() ? "" : ui.failures[0]);
  double sum = 0;
  for (int p = 1; p <= ss.points[1]; ++p) {
    const double d = ss.model[1][p] - ss.signals[1][p];
    sum += d * d;
  }
  const double rms = std::sqrt(sum / ss.points[1]);
  std::printf("I(Rh) at %.3f nm: rms %.3g of the amplitude\n", rh, rms / 0.8);
  EXPECT_LE(rms, 1e-3 * 0.8);
}

}  // namespace

std::vector<int> DlsRowIds() {
  std::vector<int> ids{kCmDlsIRhModel};
  for (const DlsCase& row : DlsCases()) ids.push_back(row.id);
  return ids;
}
