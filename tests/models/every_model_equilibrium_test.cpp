// The rows of the every-model table for the sedimentation-equilibrium
// models (284, and 523, whose Run is the same analysis of its first
// species' mass): the program's Run at the truth against the closed form
// of sedimentation equilibrium written out here, never the program's own
// exponential; fits of the mass (or D) from 0.7 and 1.4 times the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/load_hooks.h"
#include "equilibrium/eqtools/equilibrium_model.h"
#include "fit/fit_end.h"
#include "fit/model_ids.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/model_table.h"
#include "fit/rmsd.h"
#include "models/reacting/hetero_association.h"
#include "numerics/random.h"
#include "platform/scripted_ui.h"
#include "tests/equilibrium/eq_scans.h"
#include "tests/fit/fit_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/fit_state.h"

namespace {

// The gas constant (erg/(mol K)), buoyancy 1 - vbar rho and the radius the
// amplitudes belong to, (meniscus + bottom) / 2 of the cell below.
constexpr double kR = 8.314462618e7, kBuoyancy = 1 - 0.73, kR0 = 7.05;
constexpr double kPi = 3.141592653589793;

// Six scans of a column from 6.9 to 7.2 cm, 141 radii 0.002 cm apart inside
// it: 8, 11 and 14 krpm at two loadings (the signal across the column
// rising 2.2, 4.4 and 11 times, to at most 1.7), the last two at 4 degC
// (its own slope of the exponential by mass, none by s and D), each on a
// baseline of its own.
struct ScanCase {
  double rpm, celsius, amplitude, baseline;
};
constexpr ScanCase kScans[] = {{8000, 20, 0.2, -0.02}, {8000, 20, 0.5, 0.01},  {11000, 20, 0.2, 0.0},
                               {11000, 20, 0.5, 0.03}, {14000, 4, 0.2, -0.01}, {14000, 4, 0.5, 0.02}};
constexpr double kLoading = 0.5;  // the larger amplitude at r0

// The exponent of c(r) = c(r0) exp(...) at equilibrium for the scan: by
// mass, M (1 - vbar rho) w^2 (r^2 - r0^2) / (2 R T); by s and D, where R T
// cancels from the Svedberg relation M (1 - vbar rho) = s R T / D, the
// ratio of sedimentation to diffusion, s w^2 (r^2 - r0^2) / (2 D).
using Exponent = std::function<double(double r, const ScanCase& scan)>;
Exponent ByMass(double M) {
  return [M](double r, const ScanCase& scan) {
    const double w = 2 * kPi * scan.rpm / 60;
    return M * kBuoyancy * w * w * (r * r - kR0 * kR0) / (2 * kR * (scan.celsius + 273.15));
  };
}
Exponent BySAndD(double sS, double D) {
  return [=](double r, const ScanCase& scan) {
    const double w = 2 * kPi * scan.rpm / 60;
    return sS * 1e-13 * w * w * (r * r - kR0 * kR0) / (2 * D);
  };
}

std::vector<float> Radii() {
  std::vector<float> r;
  for (int i = 0; i < 141; ++i) r.push_back(static_cast<float>(6.91 + 0.002 * i));
  return r;
}

// The truth at every point of every scan, loaded as the scans' signals
// with noise of sd `sigma` (seeded) added, and returned without it.
std::vector<std::vector<double>> LoadTruth(const Exponent& exponent, double sigma = 0) {
  std::mt19937 engine(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<eqtest::Scan> scans;
  std::vector<std::vector<double>> truth;
  for (const ScanCase& c : kScans) {
    eqtest::Scan s;
    s.r = Radii();
    s.rpm = static_cast<float>(c.rpm);
    s.temperature = static_cast<float>(c.celsius);
    truth.emplace_back();
    for (float r : s.r) {
      truth.back().push_back(c.amplitude * std::exp(exponent(r, c)) + c.baseline);
      s.y.push_back(static_cast<float>(truth.back().back() + sigma * noise(engine)));
    }
    scans.push_back(s);
  }
  eqtest::Load(scans, 6.9f, 7.2f, 6.91f, 7.19f);
  CurrentScanSet().equilibriumMode = 1;
  return truth;
}

struct EquilibriumCase {
  std::string name;
  int id;
  std::function<void()> set;  // the model's switches and entries at the truth
  Exponent truth;
};
void PrintTo(const EquilibriumCase& row, std::ostream* out) { *out << row.name; }

// The noninteracting species by mass (50 kDa) or by s and D (3.5 S,
// 6.3e-7 cm^2/s), its entry in slot 1.
void Species284(bool byMass) {
  gModelSelectorFlags.EquilibriumModel284 = 1;
  gFitEngineState.molarMassParameters = byMass;
  float* P = gModelParameterVector.P;
  P[1] = byMass ? 50000 : 6.3f;
  P[5] = 3.5f;
  P[9] = 1;
  gModelParams.included[1] = 1;
  UnpackModelParameters();
}

std::vector<EquilibriumCase> EquilibriumCases() {
  return {{"EquilibriumByMass", kCmEquilibriumModel284, [] { Species284(true); }, ByMass(50000)},
          {"EquilibriumBySAndD", kCmEquilibriumModel284, [] { Species284(false); }, BySAndD(3.5, 6.3e-7)},
          // A + B <-> AB with its stored starts (A 50 kDa, B 80 kDa, log K
          // 5, loadings 0.45 and 0.55, s 1 unfitted, as the command takes
          // them): the Run analyses the first species' mass, A's.
          {"EquilibriumAssociationStarts", kCmEquilibriumModel523,
           [] {
             gModelSelectorFlags.EquilibriumModel523 = 1;
             gFitEngineState.molarMassParameters = 1;
             InstallHeteroAssociationModel();
             float* P = gModelParameterVector.P;
             P[1] = 50000, P[2] = 80000, P[4] = 1, P[12] = 1;
             P[5] = P[6] = P[7] = 1;
             P[8] = 5, P[9] = 0.45f, P[10] = 0.55f;
             UnpackModelParameters();
           },
           ByMass(50000)}};
}

class EveryEquilibriumModel : public fittest::FitStateTest, public testing::WithParamInterface<EquilibriumCase> {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    gSolutionConditions.vbarRho = 0.73f;
    // The fit-limit checks read the model's cell ends, as in the window,
    // whether or not a test before this one wired them so.
    saved_ = CurrentLoadTargets();
    CurrentLoadTargets().meniscus = &gModelParams.meniscus;
    CurrentLoadTargets().bottom = &gModelParams.bottom;
  }
  void TearDown() override {
    FreeEquilibriumWorkArrays();
    eqtest::Clear();
    CurrentHeteroAssociationState() = HeteroAssociationState{};
    CurrentLoadTargets() = saved_;
    FitStateTest::TearDown();
  }
  LoadTargets saved_{};
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
};

// The Run at the truth within 1e-3 of the loading. The model is the closed
// form at each radius (its amplitudes, baselines and the profile common to
// all scans solved linearly): no grid or step to refine.
TEST_P(EveryEquilibriumModel, RunAtTheTruthMatchesTheClosedForm) {
  const EquilibriumCase& row = GetParam();
  const auto truth = LoadTruth(row.truth);
  row.set();
  fittest::ModelHost host;
  ASSERT_TRUE(RunEquilibrium(&host));
  EXPECT_TRUE(ui_.failures.empty()) << (ui_.failures.empty() ? "" : ui_.failures[0]);
  const double rms = RmsFrom(truth);
  std::printf("%s: rms %.3g of the loading\n", row.name.c_str(), rms / kLoading);
  EXPECT_LE(rms, 1e-3 * kLoading);
}

// Noise of 0.005 of the loading; the mass (or D) started at 0.7 and 1.4
// times the truth. The equilibrium Fit has one method of its own, the
// restarted simplex, whichever the fit options name: it runs under each
// choice (each seeding its own scatter of the simplex). Each end within
// 1 % of the lowest rmsd, the entry finite and within 1 % of the truth
// (the ends lie 0.3-0.5 % from it), an end told reached fitted again
// without chi-square falling by a unit.
TEST_P(EveryEquilibriumModel, FitsFromBothSidesEndNearTheBest) {
  const EquilibriumCase& row = GetParam();
  LoadTruth(row.truth, 0.005 * kLoading);
  row.set();
  const float truth = gModelParameterVector.P[1];
  fittest::ModelHost host;
  ASSERT_TRUE(RunEquilibrium(&host));
  float best = gFitEngineState.currentRmsd;
  const auto fit = [&host] {
    EXPECT_TRUE(RunEquilibrium(&host));
    FitEquilibrium(&host);
    return static_cast<float>(EqModelState().lastRmsd);
  };
  std::vector<fitoutcomes::Outcome> ends;
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  for (float factor : {0.7f, 1.4f})
    for (int method = 0; method < 3; ++method) {
      row.set();
      gModelParameterVector.P[1] = gModelParams.massOrD[1] = truth * factor;
      gModelParameterVector.F[1] = 1;
      ChooseTableFitMethod(gFitEngineState, method, 60);
      const std::clock_t cpu = std::clock();
      const float rmsd = fit();
      const fitoutcomes::Outcome end{row.name + " " + methods[method] + " from " + std::to_string(factor), rmsd,
                                     LastFitEnd().kind, LastFitEnd().text};
      const float entry = gModelParameterVector.P[1];
      std::printf("%s: rmsd %.6f, P[1] %.6g (truth %.6g), %d simplex runs, %.2f s of CPU, %s\n", end.what.c_str(),
                  rmsd, entry, truth, gFitEngineState.minimiserRuns,
                  double(std::clock() - cpu) / CLOCKS_PER_SEC, end.text.c_str());
      EXPECT_TRUE(std::isfinite(entry) && std::isfinite(rmsd)) << end.what;
      EXPECT_NEAR(entry / truth, 1.0, 0.01) << end.what;
      EXPECT_EQ(gModelParams.massOrD[1], entry) << end.what;
      best = std::min(best, rmsd);
      ends.push_back(end);
      const double points = static_cast<double>(PointsInsideTheFitLimits());
      best = std::min(best, fitoutcomes::ExpectASecondFitKeepsAReachedEnd(end, fit, points, 0.005 * kLoading));
    }
  for (const fitoutcomes::Outcome& end : ends) EXPECT_LE(end.rmsd, 1.01f * best) << end.what << ": " << end.text;
}

INSTANTIATE_TEST_SUITE_P(Equilibrium, EveryEquilibriumModel, testing::ValuesIn(EquilibriumCases()),
                         [](const testing::TestParamInfo<EquilibriumCase>& info) { return info.param.name; });

}  // namespace

std::vector<int> EquilibriumRowIds() {
  std::vector<int> ids;
  for (const EquilibriumCase& row : EquilibriumCases()) ids.push_back(row.id);
  return ids;
}

// Every model of the Model menu and every hidden one a saved file can
// choose has a row in the every-model tables or says here why it has none, so that a model
// added to the program's table is seen to lack one.
TEST(EveryModelTable, EveryModelHasARowOrAReason) {
  std::set<int> rows;
  for (int id : TableRowIds()) rows.insert(id);
  for (int id : DlsRowIds()) rows.insert(id);
  for (int id : VariantRowIds()) rows.insert(id);
  for (int id : ElectrophoresisRowIds()) rows.insert(id);
  for (int id : EquilibriumRowIds()) rows.insert(id);
  const std::map<int, const char*> without = {
      // Their model curves are drawn from lines through the data's own
      // boundary fractions: no entries to set at a truth or to fit, and a
      // staircase of N fractions by design. Their closed-form checks (one
      // species' s and loading, the step model) are van_holde_weischet_test
      // and lsgs_extrapolation_test.
      {kCmVanHoldeWeischet, "a transform of the data: its step model has no entries"},
      {kCmExtrapolateLsgAreaFractions, "a transform of the data: its step model has no entries"},
  };
  for (const ModelRow& model : ModelTable()) {
    const bool row = rows.count(model.id) > 0, reason = without.count(model.id) > 0;
    EXPECT_TRUE(row || reason) << "model " << model.id << " has no row and no reason";
    EXPECT_FALSE(row && reason) << "model " << model.id << " has a row: its reason goes";
  }
}

// The table's shared helpers (every_model_rows.h).
double RmsFrom(const std::vector<std::vector<double>>& truth) {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0;
  int n = 0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
      const double d = ss.model[j][p] - truth[static_cast<size_t>(j - 1)][static_cast<size_t>(p - 1)];
      sum += d * d;
      ++n;
    }
  return std::sqrt(sum / n);
}

void ChooseTableFitMethod(FitEngineState& fs, int method, int annealIterations) {
  teststate::ChooseFitMethod(fs, method, annealIterations, static_cast<unsigned>(7 + method));
}
