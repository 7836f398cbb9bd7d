// The models of autocorrelation data, each row against a closed form of
// spheres written out in the test: the Run at the truth, and fits of noisy
// data by every method, loaded as g(1) and as g(2)-1.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "distributions/conti_grid.h"
#include "distributions/conti_run.h"
#include "distributions/dls_time_course.h"
#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/model_ids.h"
#include "fit/rmsd.h"
#include "platform/scripted_ui.h"
#include "tests/distributions/dls_run_support.h"
#include "tests/distributions/run_test_support.h"
#include "tests/fit/fit_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/support/distribution_state.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/fit_state.h"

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

// The radius (nm) of the distribution grid's point nearest a sphere of 5 nm.
double GridRadiusNearest5Nm() {
  int at = 1;
  for (int i = 1; i <= Conti().gridSize; ++i)
    if (std::fabs(dlsrun::Radius(i) - 5) < std::fabs(dlsrun::Radius(at) - 5)) at = i;
  return dlsrun::Radius(at);
}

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
  const double rh = GridRadiusNearest5Nm();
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

// The field autocorrelation of spheres of radii r (nm) and intensity shares
// a in water (0.001002 Pa s) at 20 degC, seen at 90 degrees with 633 nm
// light in n 1.333, all in SI units: g1 = A sum a_i exp(-D_i q^2 tau),
// D = k T / (6 pi eta r), q = 4 pi n sin(theta / 2) / lambda.
constexpr double kPi = 3.141592653589793;
double SiD(double rNm) { return 1.380649e-23 * 293.15 / (6 * kPi * 1.002e-3 * rNm * 1e-9); }
double SiQ2() {
  const double q = 4 * kPi * 1.333 * std::sin(90 * kPi / 360) / 633e-9;
  return q * q;
}
double Spheres(double A, const std::vector<std::pair<double, double>>& radiusShares, double tau) {
  double g = 0;
  for (auto [r, a] : radiusShares) g += a * std::exp(-SiD(r) * SiQ2() * tau);
  return A * g;
}

// The slots of a discrete DLS model: value and amplitude of each species.
void DlsSlots(unsigned char ModelSelectorFlags::*flag, std::initializer_list<std::pair<float, float>> slots) {
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelSelectorFlags.*flag = 1;
  gFitEngineState.molarMassParameters = 0;
  gSolutionConditions = SolutionConditions{};
  ModelParams& mp = gModelParams;
  mp.concentrationsLinear = 0;
  mp.baseline = 0;
  int k = 1;
  for (auto [value, amplitude] : slots) {
    mp.included[k] = 1;
    mp.massOrD[k] = value;
    mp.concentration[k] = amplitude;
    ++k;
  }
  PackModelParameters();
}

// The cumulants of spheres of radii r1 and r2 (nm), intensity shares
// 1 - f and f: the mean D and the second and third central moments of D
// over the shares, in the model's units (1e-7 cm^2/s, 1e-14 cm^4/s^2,
// 1e-21 cm^6/s^3). For 4 and 6 nm, f 0.3, their expansion exp(-<D> x)
// (1 + mu2 x^2 / 2 - mu3 x^3 / 6) leaves the two exponentials by 7.5e-5
// rms of the amplitude 0.9 over the lag times (the fourth cumulant's
// term), well below the noise.
std::array<double, 3> CumulantsOf(double r1, double r2, double f) {
  const double d[2] = {SiD(r1) * 1e4, SiD(r2) * 1e4}, a[2] = {1 - f, f};
  const double mean = a[0] * d[0] + a[1] * d[1];
  double mu2 = 0, mu3 = 0;
  for (int i = 0; i < 2; ++i) {
    mu2 += a[i] * std::pow(d[i] - mean, 2);
    mu3 += a[i] * std::pow(d[i] - mean, 3);
  }
  return {mean * 1e7, mu2 * 1e14, mu3 * 1e21};
}

// Fits of the discrete DLS models to the closed form with noise of 1e-3,
// loaded as g(1) or kept as g(2)-1 (the model squared).
struct DlsFitCase {
  std::string name;
  bool field;                       // g(1), else g(2)-1
  std::function<double(double)> g1;  // the closed form at tau (s)
  std::function<void()> set;         // the model and its entries at the truth
  std::vector<int> fitted;           // slots started at 0.7 and 1.4 times the truth
  bool stokes;                       // radii in slots 1 and 2, the second's share in slot 10
  // Further starts, each fitted slot at the truth times its own factor,
  // fitted by annealing at the program's own schedule (10 x 500 from T 2,
  // finished by Marquardt-Levenberg), its draws seeded by `seed`.
  struct Start {
    std::vector<float> factors;
    unsigned seed;
  };
  std::vector<Start> alsoFrom = {};
};
void PrintTo(const DlsFitCase& row, std::ostream* out) { *out << row.name; }

std::vector<DlsFitCase> DlsFitCases() {
  // Two spheres of 2.5 and 40 nm, the larger 0.389 of the amplitude 0.9.
  const auto twoRadii = [](double tau) { return Spheres(0.9, {{2.5, 0.611}, {40, 0.389}}, tau); };
  const auto stokes = [] { DlsSlots(&ModelSelectorFlags::DlsStokesRadiiModel, {{2.5f, 0.9f}, {40.0f, 0.389f}}); };
  // Two spheres as the cumulants see them: 4 and 6 nm, the larger 0.3 of
  // the amplitude 0.9, and two pairs drawn from a seeded stream (r1 2-8 nm,
  // r2 1.2-1.6 times r1, the larger's share 0.1-0.9).
  std::vector<std::array<double, 3>> pairs = {{4, 6, 0.3}};
  std::mt19937 draw(134);
  std::uniform_real_distribution<double> r1(2, 8), ratio(1.2, 1.6), share(0.1, 0.9);
  for (int k = 0; k < 2; ++k) {
    const double a = r1(draw), b = a * ratio(draw);
    pairs.push_back({a, b, share(draw)});
  }
  // A drawn start from which annealing left 2.5 + 40 nm in g(2)-1 as one
  // decay of 4.8 nm beside a species of 7 000 nm at a share of 0.011 (a
  // constant where the first has decayed), its iterations run out at 17.8
  // times the least rmsd.
  const DlsFitCase::Start drawn = {{0x1.57d732p+0f, 0x1.89a4ccp-1f, 0x1.a72118p-1f, 0x1.65c954p+0f, 0x1.3e16b4p+0f}, 13};
  std::vector<DlsFitCase> rows = {{"StokesRadiiG1", true, twoRadii, stokes, {1, 2, 9, 10, 15}, true},
                                  {"StokesRadiiG2", false, twoRadii, stokes, {1, 2, 9, 10, 15}, true, {drawn}}};
  // The cumulants of a pair, its data loaded as g(1) or g(2)-1.
  const auto cumulantRow = [&rows](std::array<double, 3> pair, const std::string& name, bool field,
                                   std::vector<DlsFitCase::Start> alsoFrom) {
    const auto [a, b, f] = pair;
    const auto data = [a, b, f](double tau) { return Spheres(0.9, {{a, 1 - f}, {b, f}}, tau); };
    const auto cumulants = [a, b, f] {
      const std::array<double, 3> c = CumulantsOf(a, b, f);
      DlsSlots(&ModelSelectorFlags::DlsCumulantModel, {{static_cast<float>(c[0]), 0.9f}});
      gModelParams.massOrD[2] = static_cast<float>(c[1]);
      gModelParams.massOrD[3] = static_cast<float>(c[2]);
      PackModelParameters();
    };
    rows.push_back({name + (field ? "G1" : "G2"), field, data, cumulants, {1, 2, 3, 9, 15}, false, alsoFrom});
  };
  for (size_t k = 0; k < pairs.size(); ++k) {
    const std::string name = k == 0 ? "Cumulants" : "CumulantsDrawn" + std::to_string(k);
    // The first pair loaded both ways, the drawn ones one way each.
    for (bool field : {true, false})
      if (k == 0 || field == (k == 1)) cumulantRow(pairs[k], name, field, {});
  }
  // 3.3 and 5.6 nm, the larger 0.45, and a drawn start from which annealing
  // pressed the variance to 0, the third moment making up for it at -7.9
  // (-2.5 at the least), and said "reached" 93 units of chi-square above
  // the least, where a second Fit stayed.
  const DlsFitCase::Start pressed = {{0x1.6cd174p-1f, 0x1.2850fcp+0f, 0x1.853c88p+0f, 0x1.3d6e9ap-1f, 0x1.12b118p+0f}, 24};
  cumulantRow({3.3, 5.6, 0.45}, "CumulantsPressed", true, {pressed});
  return rows;
}

class EveryDlsModelFit : public fittest::FitStateTest, public testing::WithParamInterface<DlsFitCase> {
 protected:
  void TearDown() override {
    dlsrun::Clear();
    FitStateTest::TearDown();
  }
};

// Faults found by fitting a reached end twice and not yet mended, by the
// fit's row, method and start as the table prints them.
std::string SecondDlsFitFault(const std::string& fit) {
  const std::map<std::string, std::string> faults = {};
  const auto at = faults.find(fit);
  return at == faults.end() ? std::string() : at->second;
}

// 200 lag times from 1e-7 to 1 s with noise of 1e-3, fitted from 0.7 and
// 1.4 times the truth in every fitted slot (the baseline from 0) by the
// simplex, Marquardt-Levenberg and annealing (and from a row's further
// starts by annealing at the program's own schedule): each end within 1 %
// of the lowest rmsd found and no more than a unit of chi-square above the
// truth's, every entry finite, radii above 0 and shares within [0, 1];
// each end told reached fitted again by its method, chi-square falling by
// no more than a unit. The third cumulant of 4 and 6 nm is negative:
// held at 0, every cumulant fit of g(1) ended 2.0 units above the truth.
TEST_P(EveryDlsModelFit, FitsFromBothSidesEndNearTheBest) {
  const DlsFitCase& row = GetParam();
  constexpr double sigma = 1e-3;
  dlsrun::Load({0.0}, 200, [&](int, double tau) { return row.field ? row.g1(tau) : std::pow(row.g1(tau), 2); },
               sigma, row.field);
  row.set();
  ModelHost host;
  SimulateModel(&host);
  const float atTruth = CalcRmsd();
  float best = atTruth;
  std::printf("%s: rmsd %.6f at the truth\n", row.name.c_str(), best);
  const std::vector<float> truth(gModelParameterVector.P, gModelParameterVector.P + kParameterSlots + 1);
  std::vector<fitoutcomes::Outcome> ends;
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  // Each start: its method, a factor of the truth for every fitted slot,
  // and the seed of annealing at the program's own schedule (0: the
  // table's short one).
  struct From {
    int method;
    std::vector<float> factors;
    unsigned seed;
  };
  std::vector<From> starts;
  for (float factor : {0.7f, 1.4f})
    for (int method = 0; method < 3; ++method)
      starts.push_back({method, std::vector<float>(row.fitted.size(), factor), 0});
  for (const DlsFitCase::Start& start : row.alsoFrom) starts.push_back({2, start.factors, start.seed});
  for (const auto& [method, factors, seed] : starts) {
    ASSERT_EQ(factors.size(), row.fitted.size());
    row.set();
    std::string from;  // the factor, or each factor where they differ
    for (size_t q = 0; q < factors.size(); ++q) {
      const int k = row.fitted[q];
      P[k] = truth[k] * factors[q];
      F[k] = 1;
      if (q == 0 || factors[q] != factors[0]) from += (q ? "/" : "") + std::to_string(factors[q]);
    }
    // The program's own schedule of annealing, as a user's Fit runs it.
    const auto programSchedule = [seed = seed] {
      FitEngineState& fs = gFitEngineState;
      const FitEngineState defaults{};
      fs.useSimplex = fs.useMarquardt = 0;
      fs.useAnnealing = 1;
      fs.annealFinalMarquardt = defaults.annealFinalMarquardt;
      fs.annealFinalSimplex = defaults.annealFinalSimplex;
      fs.annealSteps = defaults.annealSteps;
      fs.annealIterations = defaults.annealIterations;
      fs.annealTemperature = fs.annealStartTemperature = defaults.annealStartTemperature;
      SeedGaussRandom(seed);
    };
    double cpu = 0;
    const fitoutcomes::Outcome end =
        TableFit(host, method, row.name + " " + methods[method] + " from " + from, cpu,
                 seed ? std::function<void()>(programSchedule) : std::function<void()>());
    std::printf("%s: rmsd %.6f, %d evaluations, %.1f s of CPU, %s;", end.what.c_str(), end.rmsd, host.evaluations,
                cpu, end.text.c_str());
    for (int k : row.fitted) std::printf(" P[%d] %g (truth %g)", k, P[k], truth[k]);
    std::printf("\n");
    for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(P[k])) << end.what << " P[" << k << "]";
    EXPECT_TRUE(std::isfinite(end.rmsd)) << end.what;
    if (row.stokes) {
      EXPECT_GT(P[1], 0.0f) << end.what;
      EXPECT_GT(P[2], 0.0f) << end.what;
      EXPECT_GE(P[10], 0.0f) << end.what;
      EXPECT_LE(P[10], 1.0f) << end.what;
    }
    // The truth is a point of the model: no end lies a unit of
    // chi-square above its misfit.
    const double points = static_cast<double>(PointsInsideTheFitLimits());
    EXPECT_LE(points * (std::pow(end.rmsd, 2) - std::pow(atTruth, 2)) / (sigma * sigma), 1.0)
        << end.what << ": " << end.text;
    best = std::min(best, end.rmsd);
    ends.push_back(end);
    const auto again = [&] { return TableFitAgain(host, method); };
    best = std::min(best, fitoutcomes::ExpectASecondFitKeepsAReachedEnd(end, again, points, sigma,
                                                                        SecondDlsFitFault(end.what)));
  }
  for (const fitoutcomes::Outcome& end : ends) EXPECT_LE(end.rmsd, 1.01f * best) << end.what << ": " << end.text;
}

INSTANTIATE_TEST_SUITE_P(DlsFits, EveryDlsModelFit, testing::ValuesIn(DlsFitCases()),
                         [](const testing::TestParamInfo<DlsFitCase>& info) { return info.param.name; });

// The distributions of DLS data have no entry a fit floats: a Fit by any
// method is the linear solve at the entries shown, the Run's. Data of one
// sphere of the grid's point nearest 5 nm, 0.8 exp(-D q^2 tau) as above,
// with noise of 1e-3, loaded as g(1) or as g(2)-1 (and transformed when the
// Run asks); unregularised, so that the solve's misfit is not above the
// truth's (a point of the model), and each method ends at the Run's.
struct DlsDistributionFitCase {
  std::string name;
  bool field;
  std::function<void()> select;
};
void PrintTo(const DlsDistributionFitCase& row, std::ostream* out) { *out << row.name; }

std::vector<DlsDistributionFitCase> DlsDistributionFitCases() {
  const auto iRh = [] { dlsrun::SelectIRh(1, 50, 40); };
  // D from 0.5 to 40 (1e-7 cm^2/s): 5 nm (4.29) within.
  const auto iD = [] {
    dlsrun::SelectIRh(0.5f, 40, 40);
    gModelSelectorFlags.DlsIRhModel = 0;
    gModelSelectorFlags.DlsIDModel = 1;
  };
  const auto timeCourse = [] { dlsrun::SelectIRh(1, 50, 40, true); };
  return {{"IRhG1", true, iRh},      {"IRhG2", false, iRh},
          {"IDG1", true, iD},        {"IDG2", false, iD},
          {"IRhTimeCourseG1", true, timeCourse}, {"IRhTimeCourseG2", false, timeCourse}};
}

class EveryDlsDistributionFit : public fittest::FitStateTest,
                                public testing::WithParamInterface<DlsDistributionFitCase> {
 protected:
  void TearDown() override {
    dlsrun::Clear();
    FitStateTest::TearDown();
  }
};

TEST_P(EveryDlsDistributionFit, EveryMethodEndsAtTheRun) {
  const DlsDistributionFitCase& row = GetParam();
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope{ui};
  dlsrun::Load({0.0}, 200, [](int, double) { return 0.0; }, 0.0, row.field);
  row.select();
  Conti().confidenceLevel = 0.5f;  // no regularisation
  ASSERT_TRUE(SetupContiGrid());
  const double rh = GridRadiusNearest5Nm();
  const auto g1 = [&](double tau) { return Spheres(0.8, {{rh, 1.0}}, tau); };
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(11);
  std::normal_distribution<double> noise(0.0, 1e-3);
  for (int p = 1; p <= ss.points[1]; ++p) {
    const double g = g1(std::pow(10.0, static_cast<double>(ss.radii[1][p])));
    ss.signals[1][p] = static_cast<float>((row.field ? g : g * g) + noise(engine));
  }
  PrepareScanGrid();
  if (!row.field)
    ui.ExpectBox("ERROR", "DLS data for this model must be field autocorrelation g(1) - transform?", platform::IDYES);
  RunContiSed();
  ASSERT_TRUE(ui.failures.empty()) << ui.failures.front();
  ASSERT_EQ(ss.dlsRecords[1].fieldFlag, 1);
  const auto rms = [&](const std::function<double(int)>& model) {
    double sum = 0;
    for (int p = 1; p <= ss.points[1]; ++p) sum += std::pow(model(p) - ss.signals[1][p], 2);
    return std::sqrt(sum / ss.points[1]);
  };
  const double atTruth = rms([&](int p) { return g1(std::pow(10.0, static_cast<double>(ss.radii[1][p]))); });
  const double run = rms([&](int p) { return ss.model[1][p]; });
  std::printf("%s at %.3f nm: rms %.7f at the truth, %.7f by the Run\n", row.name.c_str(), rh, atTruth, run);
  EXPECT_LE(run, atTruth * (1 + 1e-5));
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  for (int method = 0; method < 3; ++method) {
    ChooseTableFitMethod(gFitEngineState, method, 20);
    gFitEngineState.stopRequested = 0;
    runtest::ContiWindowHost host;
    EXPECT_EQ(ContiFit(&host), 1) << methods[method];
    const double end = rms([&](int p) { return ss.model[1][p]; });
    std::printf("%s %s: rms %.7f, %s\n", row.name.c_str(), methods[method], end, LastFitEnd().text.c_str());
    EXPECT_NEAR(end, run, 1e-6 * run) << methods[method];
    for (int i = 1; i <= Conti().gridSize; ++i)
      ASSERT_TRUE(std::isfinite(Conti().distribution[i]) && Conti().distribution[i] >= 0) << methods[method] << " " << i;
    EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
  }
}

INSTANTIATE_TEST_SUITE_P(DlsDistributionFits, EveryDlsDistributionFit, testing::ValuesIn(DlsDistributionFitCases()),
                         [](const testing::TestParamInfo<DlsDistributionFitCase>& info) { return info.param.name; });

// The DLS distributions against the closed-form field autocorrelation of
// spheres at points of their grids, 0.8 exp(-D q^2 tau) with D of the grid
// point: the Run's model within 1e-3 of the amplitude in every set.
class EveryDlsDistribution : public testing::Test {
 protected:
  void TearDown() override {
    dlsrun::Clear();
    teststate::ResetFitState();
    teststate::ResetDistributionState();
  }
  // D (cm^2/s) of grid point i (log10 D in the masses' place).
  static double GridD(int i) { return std::pow(10.0, static_cast<double>(Conti().molarMasses[i])); }
  // The grid point whose D is nearest to that of a sphere of rh nm.
  static int NearestTo(double rh) {
    int at = 1;
    for (int i = 1; i <= Conti().gridSize; ++i)
      if (std::fabs(std::log(GridD(i) / dlsrun::DOfRadius(rh))) < std::fabs(std::log(GridD(at) / dlsrun::DOfRadius(rh))))
        at = i;
    return at;
  }
  static double Field(double D, double tau) { return 0.8 * std::exp(-1e-4 * D * dlsrun::kQ2 * tau); }
  // The rms of set j's model less 0.8 exp(-D q^2 tau).
  static double RmsOfSet(int j, double D) {
    const ScanSet& ss = CurrentScanSet();
    double sum = 0;
    for (int p = 1; p <= ss.points[j]; ++p) {
      const double d = ss.model[j][p] - Field(D, std::pow(10.0, static_cast<double>(ss.radii[j][p])));
      sum += d * d;
    }
    return std::sqrt(sum / ss.points[j]);
  }
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
};

// I(D) on 40 points from 0.1 to 10 (1e-7 cm^2/s), logarithmic in D: a
// sphere near 5 nm.
TEST_F(EveryDlsDistribution, IDOfOneSphereAtAGridPointIsThatSphere) {
  dlsrun::Load({0.0}, 120, [](int, double) { return 0.0; });
  dlsrun::SelectIRh(0.1f, 10, 40);
  gModelSelectorFlags.DlsIRhModel = 0;
  gModelSelectorFlags.DlsIDModel = 1;
  Conti().confidenceLevel = 0.5f;  // no regularisation
  ASSERT_TRUE(SetupContiGrid());
  const double D = GridD(NearestTo(5));
  ScanSet& ss = CurrentScanSet();
  for (int p = 1; p <= ss.points[1]; ++p)
    ss.signals[1][p] = static_cast<float>(Field(D, std::pow(10.0, static_cast<double>(ss.radii[1][p]))));
  PrepareScanGrid();
  RunContiSed();
  EXPECT_TRUE(ui_.failures.empty()) << (ui_.failures.empty() ? "" : ui_.failures[0]);
  const double rms = RmsOfSet(1, D);
  std::printf("I(D) at %.4g cm^2/s: rms %.3g of the amplitude\n", D, rms / 0.8);
  EXPECT_LE(rms, 1e-3 * 0.8);
}

// I(Rh, t) in windows of 1 min over sets at 0, 30, 90, 150 and 180 s:
// the windows are sets 1-3, 4 and 5. A sphere near 5 nm in the first
// window, one near 20 nm after it: each set's model is its window's sphere.
TEST_F(EveryDlsDistribution, TimeCourseOfTwoSpheresGivesEachWindowItsSphere) {
  const std::vector<double> times = {0, 30, 90, 150, 180};
  dlsrun::Load(times, 120, [](int, double) { return 0.0; });
  dlsrun::SelectIRh(1, 50, 40, true);
  Conti().confidenceLevel = 0.5f;
  Conti().timeCourseWindowMinutes = 1;
  ASSERT_TRUE(SetupContiGrid());
  const double early = GridD(NearestTo(5)), late = GridD(NearestTo(20));
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p)
      ss.signals[j][p] = static_cast<float>(Field(j <= 3 ? early : late, std::pow(10.0, static_cast<double>(ss.radii[j][p]))));
  PrepareScanGrid();
  ASSERT_TRUE(RunContiSedAndShow());
  EXPECT_TRUE(ui_.failures.empty()) << (ui_.failures.empty() ? "" : ui_.failures[0]);
  EXPECT_EQ(Conti().timeCourseWindowCount, 3);
  for (int j = 1; j <= ss.count; ++j) {
    const double rms = RmsOfSet(j, j <= 3 ? early : late);
    std::printf("I(Rh,t) set %d: rms %.3g of the amplitude\n", j, rms / 0.8);
    EXPECT_LE(rms, 1e-3 * 0.8) << "set " << j;
  }
}

}  // namespace

std::vector<int> DlsRowIds() {
  std::vector<int> ids{kCmDlsIRhModel, kCmDlsIDModel, kCmDlsIRhTimeCourseModel};
  for (const DlsCase& row : DlsCases()) ids.push_back(row.id);
  return ids;
}
