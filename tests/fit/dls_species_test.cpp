// The discrete models of DLS data through SimulateModel: Stokes radii,
// plain D and cumulants as field autocorrelations, squared for sets that
// hold g(2)-1, with fixed or algebraic amplitudes and noise.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dls_test_support.h"
#include "fit/amplitudes.h"
#include "fit/dls_kernels.h"
#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/model_evaluation.h"
#include "fit/species_simulation.h"

namespace {

constexpr double kQ2 = 3.50141e14;  // 1/m^2 of the records below
constexpr double kD5nm = 4.28582e-7;  // cm^2/s of Rh = 5 nm, 20 degC, water
constexpr double kD2nm = kD5nm * 2.5;

double G1(double D, double tau) { return std::exp(-1e-4 * D * kQ2 * tau); }

using Host = fittest::ModelHost;

class DlsSpecies : public ::testing::Test {
 protected:
  void SetUp() override {
    fittest::ResetFitState();
    gSolutionConditions.temperature = 293.15f;
    gSolutionConditions.viscosity = 1.0f;
    gFitEngineState.molarMassParameters = 0;  // the DLS models take D entries
  }
  void TearDown() override {
    FreeSpeciesScanArrays(CurrentScanSet());
    dlstest::Unload();
    fittest::ResetFitState();
    DlsKernels() = DlsKernelInputs{};
  }
  // Two sets of 60 lag times 1e-7..1e-2 s with data f(tau); g(1) or g(2)-1.
  static void Load(bool field, const std::function<double(double)>& f) {
    const std::vector<float> x = dlstest::LogLags(60, 1e-7, 1e-2);
    std::vector<float> y;
    for (float v : x) y.push_back(static_cast<float>(f(std::pow(10.0, static_cast<double>(v)))));
    dlstest::LoadSets({x, x}, {y, y}, {dlstest::Record(0, field), dlstest::Record(30, field)});
  }
  static double MaxDeviation() {
    const ScanSet& ss = CurrentScanSet();
    double worst = 0;
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        worst = std::max(worst, static_cast<double>(std::fabs(ss.model[j][p] - ss.signals[j][p])));
    return worst;
  }
  static void Slots(std::initializer_list<std::pair<float, float>> entries) {
    ModelParams& mp = gModelParams;
    gModelSelectorFlags.LammDiscreteModel = 1;
    int k = 1;
    for (auto [value, concentration] : entries) {
      mp.included[k] = 1;
      mp.massOrD[k] = value;
      mp.concentration[k] = concentration;
      ++k;
    }
    PackModelParameters();
  }
  Host host_;
};

TEST_F(DlsSpecies, ModelsAreTheSquareOfTheirFieldAutocorrelationForG2Sets) {
  struct Case {
    const char* name;
    bool stokes, field, linear;
    float entry;
  };
  const Case cases[] = {
      {"Stokes radius, g(1)", true, true, false, 5.0f},
      {"Stokes radius, g(2)-1", true, false, false, 5.0f},
      {"D, g(2)-1", false, false, false, static_cast<float>(kD5nm * 1e7)},
      {"D, g(2)-1, algebraic amplitude", false, false, true, static_cast<float>(kD5nm * 1e7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Load(c.field, [&](double t) { return c.field ? 0.8 * G1(kD5nm, t) : 0.64 * G1(kD5nm, t) * G1(kD5nm, t); });
    gModelSelectorFlags.DlsStokesRadiiModel = c.stokes;
    Slots({{c.entry, c.linear ? 0.3f : 0.8f}});
    gModelParams.concentrationsLinear = c.linear;
    SimulateModel(&host_);
    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front();
    EXPECT_LT(MaxDeviation(), 2e-6);
    EXPECT_EQ(gDlsSpeciesCount, 1);
    // The algebraic amplitude of g(2)-1 is the square of the g(1) amplitude.
    if (c.linear) {
      EXPECT_NEAR(gModelParams.concentration[1], 0.64f, 1e-5f);
    }
    TearDown();
  }
}

TEST_F(DlsSpecies, TwoSlotsOnG2SetsAreTheSquareOfTheirSum) {
  auto data = [](double t) {
    const double g = 0.3 * G1(kD2nm, t) + 0.5 * G1(kD5nm, t);
    return g * g;
  };
  const float d2 = static_cast<float>(kD2nm * 1e7), d5 = static_cast<float>(kD5nm * 1e7);
  for (bool ti : {false, true}) {
    SCOPED_TRACE(ti ? "TI noise: curves on the common grid" : "models at the sets' lag times");
    SetUp();
    Load(false, data);
    // Slot 2 holds its fraction 0.625 of the total 0.8.
    Slots({{d2, 0.8f}, {d5, 0.625f}});
    gModelParams.concentrationsLinear = 1;  // not possible for a square of a sum
    gFitEngineState.fitTINoise = ti;
    SimulateModel(&host_);
    EXPECT_EQ(gModelParams.concentrationsLinear, 0);
    EXPECT_LT(MaxDeviation(), 2e-6);
    TearDown();
  }
}

TEST_F(DlsSpecies, CumulantsAndConstantTerms) {
  const double mu2 = 1e-15, mu3 = 1e-22;
  auto cumulant = [&](double t) {
    const double g = 1e-4 * kQ2 * t;
    return 0.9 * G1(kD5nm, t) * (1 + 0.5 * mu2 * g * g - mu3 * g * g * g / 6);
  };
  Load(true, cumulant);
  gModelSelectorFlags.DlsCumulantModel = 1;
  gModelParams.massOrD[2] = static_cast<float>(mu2 * 1e14);
  gModelParams.massOrD[3] = static_cast<float>(mu3 * 1e21);
  Slots({{static_cast<float>(kD5nm * 1e7), 0.9f}});
  SimulateModel(&host_);
  EXPECT_LT(MaxDeviation(), 2e-6);

  // D = 0: the amplitude at the first lag time, nothing after it.
  gModelSelectorFlags.DlsCumulantModel = 0;
  Slots({{0.0f, 0.9f}});
  SimulateModel(&host_);
  const ScanSet& ss = CurrentScanSet();
  EXPECT_FLOAT_EQ(ss.model[2][1], 0.9f);
  EXPECT_EQ(ss.model[2][2], 0.0f);
}

// Two Stokes radii in g(2)-1 data, sets of 200 lag times 1e-7..1e-1 s
// with noise of 1e-3, fitted from 0.7 and 1.4 times both radii (the
// amplitude and share as made or at 0.5 each) and from drawn starts by each
// method, every amplitude, radius and the baseline floated: each reaches
// both radii and the misfit of the truth. Once the second share walked past
// 1, the first species lost its amplitude and its radius walked to 0.0004
// nm; annealing over three angles ended with a radius of 0. From shares of
// 0.5 annealing left the second species at the least radius the lag times
// see with no share, one decay of 4.7 nm at 18.6 times the noise, and
// named D2 undetermined.
TEST_F(DlsSpecies, TwoStokesRadiiAreReachedByEveryMethod) {
  struct Case {
    const char* name;
    double celsius;
    std::vector<double> angles;  // one set each
    double r1, r2, total, share;
  };
  const Case cases[] = {{"2.5 and 40 nm, 20 degC, 90 degrees", 20, {90}, 2.5, 40, 0.9, 0.389},
                        {"6 and 150 nm, 25 degC, 173 degrees", 25, {173}, 6, 150, 0.8, 0.3},
                        {"4 and 40 nm, 20 degC, 60, 90 and 120 degrees", 20, {60, 90, 120}, 4, 40, 0.9, 0.5}};
  enum Method { kSimplex, kMarquardt, kAnnealing };
  const char* const methodNames[] = {"simplex", "Marquardt", "annealing"};
  for (const Case& c : cases) {
    // The closed form: g1 = A ((1 - f) exp(-q^2 D1 tau) + f exp(-q^2 D2 tau)),
    // D = k T / (6 pi eta R), q = 4 pi n sin(theta / 2) / lambda (SI units).
    auto D = [&](double nm) { return 1.380649e-23 * (c.celsius + 273.15) / (6 * M_PI * 1.002e-3 * nm * 1e-9); };
    // p = {A, f, R1, R2, baseline}
    auto g2m1 = [&](const std::array<double, 5>& p, double angle, double tau) {
      const double q = 4 * M_PI * 1.333 * std::sin(angle * M_PI / 360) / 633e-9;
      const double g = p[0] * ((1 - p[1]) * std::exp(-q * q * D(p[2]) * tau) + p[1] * std::exp(-q * q * D(p[3]) * tau));
      return g * g + p[4];
    };
    const std::array<double, 5> truth = {c.total, c.share, c.r1, c.r2, 0.0};
    const std::vector<float> x = dlstest::LogLags(200, 1e-7, 1e-1);
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 1e-3);
    std::vector<std::vector<float>> xs, ys;
    std::vector<DlsHeaderRecord> records;
    double truthSquares = 0;
    // The radii's standard deviations from the noise: sigma^2 (J^T J)^-1
    // of the closed form at the truth, J by central differences.
    double JtJ[5][5] = {};
    for (double angle : c.angles) {
      std::vector<float> y;
      for (float v : x) {
        const double tau = std::pow(10.0, static_cast<double>(v));
        const double e = noise(gen);
        y.push_back(static_cast<float>(g2m1(truth, angle, tau) + e));
        truthSquares += e * e;
        double J[5];
        for (int i = 0; i < 5; ++i) {
          std::array<double, 5> up = truth, down = truth;
          const double h = 1e-6 * std::max(1.0, std::fabs(truth[static_cast<size_t>(i)]));
          up[static_cast<size_t>(i)] += h;
          down[static_cast<size_t>(i)] -= h;
          J[i] = (g2m1(up, angle, tau) - g2m1(down, angle, tau)) / (2 * h);
        }
        for (int i = 0; i < 5; ++i)
          for (int k = 0; k < 5; ++k) JtJ[i][k] += J[i] * J[k];
      }
      xs.push_back(x);
      ys.push_back(y);
      DlsHeaderRecord r = dlstest::Record(static_cast<double>(records.size()), false);
      r.temperature = static_cast<float>(c.celsius);
      r.angle = static_cast<float>(angle);
      records.push_back(r);
    }
    const std::array<double, 5> sd = dlstest::InverseDiagonalRoots(JtJ, 1e-3);
    const double points = static_cast<double>(x.size() * c.angles.size());
    const double truthRmsd = std::sqrt(truthSquares / points);
    // The starts: the radii at 0.7 and 1.4 times the truth, the amplitude
    // and share as made, at 0.5 each, or drawn (the radii at 0.5-2 times
    // and the amplitude and share in 0.05-0.95 from a seeded stream).
    enum Start { kAsMade, kHalves, kDrawn };
    const char* const startNames[] = {"amplitude and share as made", "amplitude and share 0.5",
                                      "radii, amplitude and share drawn"};
    std::mt19937 starts(133);
    const std::pair<Start, double> startsTried[] = {{kAsMade, 0.7}, {kAsMade, 1.4}, {kHalves, 0.7},
                                                    {kHalves, 1.4}, {kDrawn, 0.0}, {kDrawn, 0.0}};
    for (const auto& [start, factor] : startsTried) {
      for (Method method : {kSimplex, kMarquardt, kAnnealing}) {
        std::array<double, 4> from = {factor * c.r1, factor * c.r2, c.total, c.share};
        if (start == kHalves) from[2] = from[3] = 0.5;
        if (start == kDrawn) {
          std::uniform_real_distribution<double> log2(-1, 1), unit(0.05, 0.95);
          from = {c.r1 * std::exp2(log2(starts)), c.r2 * std::exp2(log2(starts)), unit(starts), unit(starts)};
        }
        SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(from[0]) + " and " + std::to_string(from[1]) +
                     " nm, " + startNames[start] + " (" + std::to_string(from[2]) + ", " + std::to_string(from[3]) +
                     "), " + methodNames[method]);
        SetUp();
        gSolutionConditions.temperature = static_cast<float>(c.celsius + 273.15);
        dlstest::LoadSets(xs, ys, records);
        gModelSelectorFlags.DlsStokesRadiiModel = 1;
        Slots({{static_cast<float>(from[0]), static_cast<float>(from[2])},
               {static_cast<float>(from[1]), static_cast<float>(from[3])}});
        ModelParams& mp = gModelParams;
        mp.massOrDFit[1] = mp.massOrDFit[2] = mp.concentrationFit[1] = mp.concentrationFit[2] = 1;
        mp.baselineFit = 1;
        PackModelParameters();
        FitEngineState& fs = gFitEngineState;
        fs.useSimplex = method == kSimplex;
        fs.useMarquardt = method == kMarquardt;
        fs.useAnnealing = method == kAnnealing;
        ASSERT_EQ(FitCurrentModel(&host_), 1);
        SimulateModel(&host_);
        // Within three standard deviations of the truth (the species may
        // have exchanged their places and shares).
        const float* P = gModelParameterVector.P;
        EXPECT_NEAR(std::min(P[1], P[2]), c.r1, 3 * sd[2]) << LastFitEnd().text;
        EXPECT_NEAR(std::max(P[1], P[2]), c.r2, 3 * sd[3]) << LastFitEnd().text;
        EXPECT_GE(P[10], 0.0f);
        EXPECT_LE(P[10], 1.0f);
        double squares = 0;
        const ScanSet& ss = CurrentScanSet();
        for (int j = 1; j <= ss.count; ++j)
          for (int p = 1; p <= ss.points[j]; ++p) squares += std::pow(ss.model[j][p] - ss.signals[j][p], 2);
        EXPECT_LT(std::sqrt(squares / points), 1.01 * truthRmsd);
        TearDown();
      }
    }
  }
}

TEST_F(DlsSpecies, AnInvalidRecordStopsTheEvaluation) {
  Load(true, [](double t) { return G1(kD5nm, t); });
  CurrentScanSet().dlsRecords[1].angle = 0;
  Slots({{static_cast<float>(kD5nm * 1e7), 1.0f}, {static_cast<float>(kD2nm * 1e7), 0.5f}});
  SimulateModel(&host_);
  EXPECT_TRUE(platform::StopFlag().load());
  EXPECT_EQ(gDlsSpeciesCount, 1);
  for (float v : {CurrentScanSet().model[1][5], CurrentScanSet().model[2][5]}) EXPECT_FALSE(std::isnan(v));
}

}  // namespace
