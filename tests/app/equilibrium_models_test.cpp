// Equilibrium data through the window: scans of one 50 kDa species at three
// rotor speeds (Boltzmann curves plus noise of 0.005 OD on a baseline),
// written as scan files and loaded as equilibrium data. The discrete-species
// fit finds the molar mass, c(M) and c(s) put their peak at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "distributions/conti_settings.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "data/scan_grid.h"
#include "fit/rmsd.h"
#include "models/equilibrium_curves/equilibrium_curves.h"
#include "lowest_over_two_masses.h"
#include "road_support.h"
#include "numerics/random.h"

namespace {

constexpr double kM = 50000, kVbar = 0.73, kRho = 0.998, kLoading = 0.4, kBaseline = 0.02;
constexpr float kMeniscus = 6.9f, kBottom = 7.2f;

class EquilibriumModels : public RoadTest {
 protected:
  // One species of kM at 10000, 15000 and 20000 rpm on the baseline, noise
  // 0.005 OD, loaded as equilibrium data with the fit limits set.
  void LoadAsEquilibriumData() {
    std::mt19937 gen(29);
    std::normal_distribution<double> noise(0.0, 0.005);
    const double Mb = (1 - kVbar * kRho) * kM;
    LoadEquilibriumFiles(WriteDayScans("equilibrium of one species", {10000.0, 15000.0, 20000.0},
                                       [&](double rpm, double r) {
                                         float rr[2] = {0, static_cast<float>(r)}, c[2];
                                         BoltzmannCurve(Mb, kLoading, EquilibriumSigma(rpm, 20), kMeniscus, kBottom,
                                                        rr, c, 1);
                                         return c[1] + kBaseline + noise(gen);
                                       },
                                       true));
    ASSERT_EQ(CurrentScanSet().count, 3);
    ASSERT_TRUE(CurrentScanSet().equilibriumMode);
    SetLimits(6.92f, 7.2f);
  }

  // c(r) = c0 x D e^{x (r^2 - b^2)} / (1 - e^{-x D}), x = Mb w^2 / (2RT),
  // D = b^2 - m^2: the mean over r^2 between meniscus and bottom is c0.
  static double ClosedForm(double mb, double c0, double rpm, double r) {
    constexpr double kR = 8.31451e7, kT = 293.15;
    const double m = kMeniscus, b = kBottom, D = b * b - m * m;
    const double w = 2 * M_PI * rpm / 60, x = mb * w * w / (2 * kR * kT);
    return c0 * x * D * std::exp(x * (r * r - b * b)) / -std::expm1(-x * D);
  }

  static void SetSolution(float vbar, float density, float vbarRho, float temperature) {
    SolutionConditions& sol = gSolutionConditions;
    sol.vbar = vbar;
    sol.density = density;
    sol.vbarRho = vbarRho;
    sol.temperature = temperature;
  }
  static void SetSolution() {
    const float vbar = static_cast<float>(kVbar), density = static_cast<float>(kRho);
    SetSolution(vbar, density, vbar * density, 293.15f);
  }

  // The fit limits and the cell (meniscus and bottom) of the loaded scans.
  static void SetLimits(float left, float right) {
    CurrentScanSet().leftFitLimit = left;
    CurrentScanSet().rightFitLimit = right;
    gModelParams.meniscus = gModelParameterVector.P[13] = kMeniscus;
    gModelParams.bottom = gModelParameterVector.P[14] = kBottom;
  }

  // One file a speed: the k-th taken on day k, points every `step` cm from
  // `from` to `to` holding signal(rpm, r); the header's w^2 t that of day k
  // where asked, else a placeholder.
  std::vector<std::string> WriteDayScans(const std::string& title, const std::vector<double>& speeds,
                                         const std::function<double(double rpm, double r)>& signal,
                                         bool omega2t = false, double from = 6.92, double to = 7.2,
                                         double step = 0.002) {
    std::vector<std::string> paths;
    int k = 0;
    for (const double rpm : speeds) {
      char line[160];
      const double w = 2 * M_PI * rpm / 60;
      ++k;
      if (omega2t)
        std::snprintf(line, sizeof line, "R 1 20.0 %ld %ld %1.4e 280 1\n", static_cast<long>(rpm), 86400L * k,
                      w * w * 86400 * k);
      else
        std::snprintf(line, sizeof line, "R 1 20.0 %ld %ld 1.0e12 280 1\n", static_cast<long>(rpm), 86400L * k);
      std::string text = title + "\n" + line;
      for (int i = 0; from + step * i <= to + 1e-9; ++i) {
        const double r = from + step * i;
        std::snprintf(line, sizeof line, "%.4f %.6f 0.0\n", r, signal(rpm, r));
        text += line;
      }
      std::snprintf(line, sizeof line, "%05d.RA1", k);
      paths.push_back((dir_ / line).string());
      std::ofstream(paths.back()) << text;
    }
    return paths;
  }

  // The files loaded as equilibrium data, the loader's advice on the speed
  // profile taken.
  void LoadEquilibriumFiles(const std::vector<std::string>& paths) {
    Window();
    ui_->lenient = true;
    ui_->ExpectFiles("select files in set 1 to fit", Chosen(paths));
    Window().Dispatch(515);
    ui_->lenient = false;
    ui_->failures.clear();
  }

  // Discrete species of masses M (s 4 and 6) and concentrations c (slot 1
  // the total, slot 2 its fraction of it), the masses and the
  // concentrations floated as asked; no TI noise, the rest as given.
  struct Species {
    std::vector<float> M, c;
    float s1 = 4;
    bool fitM = false, fitC = false, linear = false, ri = false;
    float baseline = 0;
    bool baselineLinear = false, baselineFit = false;
  };
  static void Set(const Species& sp) {
    ModelParams& mp = gModelParams;
    gFitEngineState.fitTINoise = 0;
    mp.riNoiseFit = sp.ri;
    mp.baselineLinear = sp.baselineLinear;
    mp.baselineFit = sp.baselineFit;
    mp.baseline = sp.baseline;
    mp.concentrationsLinear = sp.linear;
    const int n = static_cast<int>(sp.M.size());
    for (int q = 1; q <= 4; ++q) mp.included[q] = q <= n;
    for (int q = 1; q <= n; ++q) {
      mp.massOrD[q] = sp.M[q - 1];
      mp.s[q] = q == 1 ? sp.s1 : 6;
      mp.concentration[q] = sp.c[q - 1];
      mp.massOrDFit[q] = sp.fitM;
      mp.sFit[q] = 0;
      mp.concentrationFit[q] = sp.fitC;
    }
    PackModelParameters();
  }

  // The parameter box as the user fills it for up to two species: loadings
  // (slot 1 the total, slot 2 its fraction), masses and s as typed; the
  // loadings, the masses and the baseline ticked or not.
  struct Entries {
    std::vector<std::string> c, M;
    int cFit = 0, mFit = 0;
    std::string baseline = "0";
    int baselineFit = 0;
  };
  void Enter(const Entries& e) {
    ScriptedFormRunner::Expectation x{"noninteracting species model", {{435, "6.9000"}, {437, "7.2000"}},
                                      {{431, 0}, {455, 0}, {432, e.baselineFit}, {434, 0}, {436, 0}}};
    if (!e.baseline.empty()) x.texts.push_back({433, e.baseline});
    for (int k = 0; k < 4; ++k) {
      const int base = 401 + 7 * k;
      const bool in = k < static_cast<int>(e.M.size());
      x.states.insert(x.states.end(), {{base, in}, {base + 1, in && e.cFit}, {base + 2, in && e.mFit}, {base + 3, 0}});
      if (!in) continue;
      // An empty entry is left as the box shows it.
      if (!e.c[k].empty()) x.texts.push_back({base + 4, e.c[k]});
      x.texts.insert(x.texts.end(), {{base + 5, e.M[k]}, {base + 6, k == 0 ? "4" : "6"}});
    }
    forms_.Expect(x);
    Window().Dispatch(212);
    ASSERT_TRUE(forms_.failures.empty()) << forms_.failures.front();
  }

  static void Choose(bool marquardt) {
    FitEngineState& fs = gFitEngineState;
    fs.useMarquardt = marquardt;
    fs.useAnnealing = 0;
  }

  // Scans at three speeds of species of buoyant masses mb and loadings c in
  // closed form on a baseline, noise 0.005 OD from a fixed seed, loaded as
  // equilibrium data.
  void LoadSpecies(const std::vector<double>& mb, const std::vector<double>& c, double baseline, unsigned seed,
                   const std::vector<double>& speeds = {10000.0, 15000.0, 20000.0}) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 0.005);
    LoadEquilibriumFiles(WriteDayScans("equilibrium", speeds, [&](double rpm, double r) {
      double y = baseline + noise(gen);
      for (size_t k = 0; k < mb.size(); ++k) y += ClosedForm(mb[k], c[k], rpm, r);
      return y;
    }));
    ASSERT_EQ(CurrentScanSet().count, 3);
    SetLimits(6.921f, 7.199f);
    Window().Dispatch(198);  // Non-Interacting Discrete Species
    if (!gFitEngineState.molarMassParameters) Window().Dispatch(217);
    SetSolution();
  }

  // Least squares of the loaded scans inside the fit limits by loadings of
  // species of buoyant masses mb (each curve of unit loading in closed form)
  // and one baseline, by the normal equations in double: the loadings
  // (unconstrained), the baseline last, and the rmsd.
  static std::vector<double> LeastSquares(const std::vector<double>& mb, double* rmsd) {
    const ScanSet& ss = CurrentScanSet();
    const int m = static_cast<int>(mb.size()) + 1;
    std::vector<std::vector<double>> A(m, std::vector<double>(m + 1, 0.0));
    double yy = 0;
    long n = 0;
    for (int j = 1; j <= ss.count; ++j)
      for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p, ++n) {
        std::vector<double> f(m, 1.0);
        for (int k = 0; k + 1 < m; ++k) f[k] = ClosedForm(mb[k], 1.0, ss.records[j].rpm, ss.radii[j][p]);
        const double y = ss.signals[j][p];
        for (int a = 0; a < m; ++a) {
          A[a][m] += f[a] * y;
          for (int b = 0; b < m; ++b) A[a][b] += f[a] * f[b];
        }
        yy += y * y;
      }
    std::vector<std::vector<double>> M = A;
    for (int a = 0; a < m; ++a)
      for (int b = a + 1; b < m; ++b) {
        const double q = M[b][a] / M[a][a];
        for (int c = a; c <= m; ++c) M[b][c] -= q * M[a][c];
      }
    std::vector<double> x(m);
    for (int a = m - 1; a >= 0; --a) {
      double v = M[a][m];
      for (int c = a + 1; c < m; ++c) v -= M[a][c] * x[c];
      x[a] = v / M[a][a];
    }
    double ss2 = yy;
    for (int a = 0; a < m; ++a) ss2 -= x[a] * A[a][m];
    *rmsd = std::sqrt(ss2 / static_cast<double>(n));
    return x;
  }

  // Peak of the shown distribution and the M-grid step there.
  static std::pair<double, double> PeakMass() {
    const ContiSettings& cs = Conti();
    const int peak = PeakIndex(cs);
    const int next = peak < cs.gridSize ? peak + 1 : peak - 1;
    return {cs.molarMasses[peak], std::fabs(cs.molarMasses[next] - cs.molarMasses[peak])};
  }
};

TEST_F(EquilibriumModels, DiscreteSpeciesFitFindsTheMolarMass) {
  LoadAsEquilibriumData();
  Window().Dispatch(198);  // Non-Interacting Discrete Species
  if (!gFitEngineState.molarMassParameters) Window().Dispatch(217);  // Fit M and s
  ASSERT_EQ(gFitEngineState.molarMassParameters, 1);
  SetSolution();
  ModelParams& mp = gModelParams;
  for (int k = 1; k <= 4; ++k) mp.included[k] = k == 1;
  mp.massOrD[1] = 40000;
  mp.massOrDFit[1] = 1;
  mp.s[1] = 4;
  mp.sFit[1] = 0;
  mp.concentration[1] = 0.3f;
  mp.concentrationFit[1] = 1;
  mp.baseline = 0;
  mp.baselineFit = 1;
  PackModelParameters();
  Window().Dispatch(213);  // Run
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  DispatchLenient(215);  // Fit, its report taken
  EXPECT_NEAR(gModelParameterVector.P[1], kM, 0.01 * kM);
  EXPECT_NEAR(mp.baseline, kBaseline, 0.005);
  EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005, 0.0008);
}

// Scans of one species at three speeds written straight from the closed form
// (the mean over r^2 between meniscus and bottom is c0). Loaded
// as equilibrium data, the discrete-species model must give every scan the
// curve of its own speed and keep the loading concentration the user typed,
// whether c is fixed or solved as a linear amplitude.
TEST_F(EquilibriumModels, DiscreteSpeciesRunGivesEachScanTheExponentialOfItsOwnSpeed) {
  constexpr double kC0 = 0.3;
  const double Mb = (1 - kVbar * kRho) * kM;
  auto closedForm = [&](double rpm, double r) { return ClosedForm(Mb, kC0, rpm, r); };
  LoadEquilibriumFiles(WriteDayScans("equilibrium of one species", {10000, 15000, 20000}, closedForm, true));
  ASSERT_EQ(CurrentScanSet().count, 3);
  Window().Dispatch(198);  // Non-Interacting Discrete Species
  ASSERT_EQ(gFitEngineState.molarMassParameters, 1);
  SetSolution();
  for (const int cFit : {0, 1}) {
    SCOPED_TRACE(cFit ? "c solved as a linear amplitude" : "c fixed");
    forms_.Expect(OneSpeciesForm(
        {.c = "0.3", .D = "50000", .s = "4", .meniscus = "6.9000", .bottom = "7.2000", .cFit = cFit}));
    Window().Dispatch(212);
    ASSERT_TRUE(forms_.failures.empty()) << forms_.failures.front();
    Window().Dispatch(213);  // Run
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
    const ScanSet& s = CurrentScanSet();
    for (int j = 1; j <= s.count; ++j) {
      const double rpm = s.records[j].rpm;
      for (int p = 1; p <= s.points[j]; ++p)
        // The curves live on the 0.001 cm grid: linear interpolation of the
        // steepest (20000 rpm) curve is good to 4e-5 of its value.
        ASSERT_NEAR(s.model[j][p], closedForm(rpm, s.radii[j][p]), 1e-5 + 6e-5 * s.model[j][p])
            << rpm << " rpm, r = " << s.radii[j][p];
    }
    // Not one curve: the slowest and the fastest scan part by a factor of
    // three at the cell end.
    EXPECT_GT(s.model[3][s.points[3]], 1.5f * s.model[1][s.points[1]]);
    EXPECT_NEAR(gModelParameterVector.P[9], kC0, 5e-5);
    EXPECT_NEAR(gModelParams.concentration[1], kC0, 5e-5);
  }
}

TEST_F(EquilibriumModels, CofMAndCofSPeakAtTheMolarMass) {
  LoadAsEquilibriumData();
  struct Case {
    const char* name;
    int command;
    float low, high;  // grid range: M (Da) for c(M), s (S) for c(s)
    double baselineTolerance;  // the flattest kernels trade with the baseline
  };
  for (const Case& c : {Case{"c(M)", 235, 20000, 100000, 0.006}, Case{"c(s)", 275, 1.0f, 8.0f, 0.01}}) {
    SCOPED_TRACE(c.name);
    Window().Dispatch(c.command);
    float* P = gModelParameterVector.P;
    int* F = gModelParameterVector.F;
    P[1] = c.low;
    P[5] = c.high;
    P[9] = 81;      // resolution
    P[2] = 0.68f;   // confidence level
    P[3] = static_cast<float>(kVbar);
    P[7] = static_cast<float>(kRho);
    F[15] = 1;      // baseline
    gModelParams.baselineFit = 1;
    gFitEngineState.fitTINoise = 0;
    gModelParams.riNoiseFit = 0;
    Window().Dispatch(213);  // Run
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
    ASSERT_GT(Conti().gridSize, 2);
    const auto [peak, step] = PeakMass();
    EXPECT_NEAR(peak, kM, step);
    EXPECT_NEAR(gModelParams.baseline, kBaseline, c.baselineTolerance);
  }
}

// Species of M and 2M (0.3 each) at three speeds, one scan per speed, noise
// 0.005 OD from a fixed seed; each scan is the sum of the closed-form
// curves of its own speed. With the signals held or solved, with RI noise on
// or off, a Run at the true values meets every scan to the noise, and a fit
// from elsewhere finds both species and a total of 0.6.
TEST_F(EquilibriumModels, TwoSpeciesMeetEveryScanAtItsOwnSpeed) {
  constexpr double kEach = 0.3;
  const double Mb = (1 - kVbar * kRho) * kM;
  auto closedForm = [&](double mb, double rpm, double r) { return ClosedForm(mb, kEach, rpm, r); };
  std::mt19937 gen(41);
  std::normal_distribution<double> noise(0.0, 0.005);
  const auto paths = WriteDayScans("equilibrium of two species", {10000.0, 15000.0, 20000.0}, [&](double rpm, double r) {
    return closedForm(Mb, rpm, r) + closedForm(2 * Mb, rpm, r) + noise(gen);
  });
  LoadEquilibriumFiles(paths);
  ASSERT_EQ(CurrentScanSet().count, 3);
  SetLimits(6.921f, 7.199f);
  Window().Dispatch(198);  // Non-Interacting Discrete Species
  if (!gFitEngineState.molarMassParameters) Window().Dispatch(217);
  SetSolution();
  ModelParams& mp = gModelParams;
  // Slot 1 holds the total, slot 2 its fraction of it.
  auto set = [&](double m1, double m2, bool linear, bool ri, bool fit) {
    Set({.M = {static_cast<float>(m1), static_cast<float>(m2)}, .c = {0.6f, 0.5f}, .fitM = fit,
         .fitC = linear || fit, .linear = linear, .ri = ri});
  };
  const struct {
    const char* name;
    bool linear, ri;
  } cases[] = {{"signals held", false, false},
               {"signals held, RI noise", false, true},
               {"signals solved", true, false},
               {"signals solved, RI noise", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(kM, 2 * kM, c.linear, c.ri, false);
    Window().Dispatch(213);  // Run
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
    const ScanSet& s = CurrentScanSet();
    for (int j = 1; j <= s.count; ++j) {
      double sum = 0;
      int n = 0;
      for (int p = s.firstFitPoint[j]; p <= s.lastFitPoint[j]; ++p, ++n)
        sum += (s.signals[j][p] - s.model[j][p]) * (s.signals[j][p] - s.model[j][p]);
      EXPECT_LT(std::sqrt(sum / n), 0.0062) << s.records[j].rpm << " rpm";
    }
    EXPECT_NEAR(mp.concentration[1], 0.6, 0.01);
    EXPECT_NEAR(mp.concentration[2], 0.5, 0.03);
  }
  // A fit from 35 and 140 kDa with the signals solved and RI noise on keeps
  // the dimer and the loading. With one scan per speed the masses and the
  // fraction trade against each other along a shallow valley: the fit ends
  // within a percent of the rmsd at the true values.
  set(kM, 2 * kM, true, true, false);
  Window().Dispatch(213);
  const double atTruth = CalcRmsd();
  set(35000, 140000, true, true, true);
  Window().Dispatch(213);
  DispatchLenient(215);  // Fit, its report taken
  EXPECT_NEAR(mp.massOrD[1], kM, 0.15 * kM);
  EXPECT_NEAR(mp.massOrD[2], 2 * kM, 0.15 * 2 * kM);
  EXPECT_NEAR(mp.concentration[1], 0.6, 0.015);
  EXPECT_GT(mp.concentration[2], 0.3);
  EXPECT_LT(mp.concentration[2], 0.7);
  EXPECT_LT(CalcRmsd(), 1.01 * atTruth);
}

// One scan per speed, one species in closed form on a baseline with noise
// of 0.005 OD from a fixed seed. At the true mass and signal, with the
// baseline or the RI offsets solved, the discrete-species model leaves the
// noise less its mean (per scan with RI noise) and nothing less: whatever
// switched TI noise on (the equilibrium analysis does), or an experimental
// initial distribution left on from a velocity run, the model of every scan
// is its own Boltzmann exponential. A TI profile shared by the three scans
// took up a third of the noise (0.0041 for 0.0050); the first scan taken
// for a starting profile was modelled as its data plus its curve (0.35).
TEST_F(EquilibriumModels, OneScanPerSpeedAtTheTruthLeavesTheNoise) {
  const double Mb = (1 - kVbar * kRho) * kM;
  auto closedForm = [&](double rpm, double r) { return ClosedForm(Mb, kLoading, rpm, r); };
  std::mt19937 gen(53);
  std::normal_distribution<double> noise(0.0, 0.005);
  const auto paths = WriteDayScans("equilibrium of one species", {8000.0, 12000.0, 18000.0},
                                   [&](double rpm, double r) { return closedForm(rpm, r) + kBaseline + noise(gen); });
  LoadEquilibriumFiles(paths);
  ASSERT_EQ(CurrentScanSet().count, 3);
  const ScanSet& s = CurrentScanSet();
  SetLimits(6.921f, 7.199f);
  SetSolution();
  // The noise as written, less its mean over all scans or over each scan.
  auto noiseRmsd = [&](bool perScan) {
    std::vector<std::vector<double>> e(static_cast<size_t>(s.count) + 1);
    double all = 0;
    long n = 0;
    for (int j = 1; j <= s.count; ++j)
      for (int p = s.firstFitPoint[j]; p <= s.lastFitPoint[j]; ++p, ++n) {
        e[j].push_back(s.signals[j][p] - closedForm(s.records[j].rpm, s.radii[j][p]) - kBaseline);
        all += e[j].back();
      }
    double sum = 0;
    for (int j = 1; j <= s.count; ++j) {
      double mean = all / n;
      if (perScan) {
        mean = 0;
        for (const double v : e[j]) mean += v / static_cast<double>(e[j].size());
      }
      for (const double v : e[j]) sum += (v - mean) * (v - mean);
    }
    return std::sqrt(sum / n);
  };
  const struct {
    const char* name;
    bool ti, ri, experimental, afterEquilibriumModel;
  } cases[] = {{"baseline", false, false, false, false},
               {"RI noise", false, true, false, false},
               {"TI noise", true, false, false, false},
               {"TI and RI noise", true, true, false, false},
               {"after the equilibrium analysis", false, false, false, true},
               {"experimental initial distribution", false, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.afterEquilibriumModel) {
      Window().Dispatch(284);
      Window().Dispatch(213);
      ui_->failures.clear();
    }
    Window().Dispatch(198);  // Non-Interacting Discrete Species
    if (!gFitEngineState.molarMassParameters) Window().Dispatch(217);
    ModelParams& mp = gModelParams;
    if (!c.afterEquilibriumModel) {
      gFitEngineState.fitTINoise = c.ti;
      mp.riNoiseFit = c.ri;
    }
    const bool ti = gFitEngineState.fitTINoise != 0, ri = mp.riNoiseFit != 0;
    LammSettings().experimentalInitialDistribution = c.experimental;
    mp.baselineLinear = 1;
    mp.baselineFit = 0;
    mp.baseline = 0;
    mp.concentrationsLinear = 0;
    for (int q = 1; q <= 4; ++q) mp.included[q] = q == 1;
    mp.massOrD[1] = static_cast<float>(kM);
    mp.s[1] = 4;
    mp.concentration[1] = static_cast<float>(kLoading);
    PackModelParameters();
    if (ti) ui_->ExpectBox("", "switching off TI noise - not implemented for sed eq data");
    Window().Dispatch(213);  // Run
    ExpectScriptMet();
    EXPECT_EQ(gFitEngineState.fitTINoise, 0);
    const double expected = noiseRmsd(ri);
    EXPECT_NEAR(CalcRmsd(), expected, 0.005 * expected) << (ri ? "RI noise" : "baseline") << " solved";
    if (!ri) {
      EXPECT_NEAR(mp.baseline, kBaseline, 0.001);
    }
    LammSettings().experimentalInitialDistribution = 0;
    ui_->failures.clear();
  }
}

// What the user enters is what a Run computes, ticked or not; a Fit with
// only the loadings and the baseline ticked solves them at the masses
// shown. One species of 50 kDa and two of 50 and 100 kDa on a baseline of
// 0.02 OD: after a Run with the loadings and the baseline solved, a Run at
// the true entries with nothing ticked draws those entries and meets the
// data to the noise; after a Run at 0.96 M the user types 1.0752 M and fits:
// the loadings and the baseline are those of the least squares at the mass
// typed, and the rmsd is that of the model shown (the fit took no step and
// kept the earlier mass's loadings).
TEST_F(EquilibriumModels, LinearParametersAreSolvedAtTheEntriesShown) {
  const struct {
    const char* name;
    std::vector<double> M, c;
    std::vector<std::string> cTyped;  // total, then fraction
    bool marquardt;
  } rows[] = {{"one species, simplex", {kM}, {0.4}, {"0.4"}, false},
              {"one species, Marquardt", {kM}, {0.4}, {"0.4"}, true},
              {"two species, simplex", {kM, 2 * kM}, {0.3, 0.2}, {"0.5", "0.4"}, false},
              {"two species, Marquardt", {kM, 2 * kM}, {0.3, 0.2}, {"0.5", "0.4"}, true}};
  const double buoyancy = 1 - kVbar * kRho;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> mb;
    for (const double M : row.M) mb.push_back(buoyancy * M);
    LoadSpecies(mb, row.c, kBaseline, 61);
    if (HasFatalFailure()) return;
    auto typed = [&](double factor) {
      std::vector<std::string> M;
      for (const double m : row.M) M.push_back(std::to_string(static_cast<int>(std::lround(factor * m))));
      return M;
    };
    // A Run with the loadings and the baseline solved, then the entries
    // typed with nothing ticked.
    Enter({.c = row.cTyped, .M = typed(0.96), .cFit = 1, .baseline = "0.0", .baselineFit = 1});
    if (HasFatalFailure()) return;
    Window().Dispatch(213);
    Enter({.c = row.cTyped, .M = typed(1.0), .baseline = "0.02"});
    if (HasFatalFailure()) return;
    Window().Dispatch(213);  // Run
    const ScanSet& s = CurrentScanSet();
    for (int j = 1; j <= s.count; ++j)
      for (int p = s.firstFitPoint[j]; p <= s.lastFitPoint[j]; ++p) {
        double y = kBaseline;
        for (size_t k = 0; k < mb.size(); ++k) y += ClosedForm(mb[k], row.c[k], s.records[j].rpm, s.radii[j][p]);
        // The curves live on the grid: 1e-4 of the signal covers the
        // interpolation of the steepest one and the typed loadings' digits.
        ASSERT_NEAR(s.model[j][p], y, 1e-4 * y) << s.records[j].rpm << " rpm, r = " << s.radii[j][p];
      }
    EXPECT_NEAR(CalcRmsd(), 0.005, 0.0005);

    // Solved at 0.96 M, fitted at the mass typed.
    Enter({.c = row.cTyped, .M = typed(0.96), .cFit = 1, .baseline = "0.0", .baselineFit = 1});
    if (HasFatalFailure()) return;
    Window().Dispatch(213);
    const std::vector<std::string> shown = typed(1.0752);
    Enter({.c = std::vector<std::string>(row.M.size()), .M = shown, .cFit = 1, .baselineFit = 1});
    if (HasFatalFailure()) return;
    Choose(row.marquardt);
    DispatchLenient(215);  // Fit
    std::vector<double> mbShown;
    for (const double M : row.M) mbShown.push_back(buoyancy * 1.0752 * M);
    double lsqRmsd = 0;
    const std::vector<double> x = LeastSquares(mbShown, &lsqRmsd);
    const ModelParams& mp = gModelParams;
    for (size_t k = 0; k < row.M.size(); ++k) EXPECT_EQ(mp.massOrD[k + 1], std::stof(shown[k]));
    const double total = row.M.size() == 1 ? x[0] : x[0] + x[1];
    EXPECT_NEAR(mp.concentration[1], total, 2e-3 * total);
    if (row.M.size() == 2) {
      EXPECT_NEAR(mp.concentration[2], x[1] / total, 2e-3);
    }
    EXPECT_NEAR(mp.baseline, x.back(), 5e-4);
    EXPECT_NEAR(CalcRmsd(), lsqRmsd, 2e-3 * lsqRmsd);
    EXPECT_EQ(gFitEngineState.currentRmsd, CalcRmsd());
  }
}

// Two species of 22 and 110 kDa (0.3 and 0.15 OD) on a baseline of 0.02,
// the loadings and the baseline solved. A Run with the first mass at a few
// daltons: its curve is flat to the noise even at the data's largest
// signal, so it is the baseline and takes no loading; the rest is the least
// squares of the second species and the baseline (a loading of hundreds
// against a baseline of minus as much fitted the small mass's slope). Both
// masses fitted from 0.7 and 1.4 times the truth by Marquardt-Levenberg and
// by the simplex: every fit ends within a percent of the rmsd the least
// squares at the true masses leave, near the truth, with no loading
// cancelled by the baseline.
TEST_F(EquilibriumModels, TwoSpeciesFitsReachTheMinimumFromEitherSide) {
  const double buoyancy = 1 - kVbar * kRho;
  const std::vector<double> M = {22000, 110000}, c = {0.3, 0.15};
  LoadSpecies({buoyancy * M[0], buoyancy * M[1]}, c, kBaseline, 67);
  if (HasFatalFailure()) return;
  const ModelParams& mp = gModelParams;
  double alone = 0;
  const std::vector<double> x = LeastSquares({buoyancy * M[1]}, &alone);
  for (const char* flat : {"4.5", "10"}) {
    SCOPED_TRACE(::testing::Message() << "Run with the first species at " << flat << " Da");
    Enter({.c = {"0.4", "0.5"}, .M = {flat, "110000"}, .cFit = 1, .baselineFit = 1});
    if (HasFatalFailure()) return;
    Window().Dispatch(213);
    // The loadings are solved on the common grid: with a misfit of twelve
    // times the noise its least squares part from the points' by 0.2 %.
    EXPECT_NEAR(mp.concentration[1], x[0], 5e-3 * x[0]);
    EXPECT_EQ(mp.concentration[2], 1.0f);
    EXPECT_NEAR(mp.baseline, x[1], 1e-3);
    EXPECT_NEAR(CalcRmsd(), alone, 1e-3 * alone);
  }
  // At 10000, 15000 and 20000 rpm; and at 8000, 12000 and 16000, where the
  // 22 kDa curve is nearly a line over the fit range and trades with the
  // baseline (the minimum lies at 15 kDa): every fit is judged by the closed
  // form's own minimum over both masses. From 0.7 times Marquardt-Levenberg
  // there ran the first mass down to 133 Da, a loading of 30.3 cancelled by
  // a baseline of -29.8: "stopped away from a minimum", 21 units above it.
  for (const std::vector<double>& speeds : {std::vector<double>{10000, 15000, 20000},
                                            std::vector<double>{8000, 12000, 16000}}) {
    SCOPED_TRACE(::testing::Message() << speeds[0] << ", " << speeds[1] << " and " << speeds[2] << " rpm");
    const bool slow = speeds[0] != 10000;
    if (slow) LoadSpecies({buoyancy * M[0], buoyancy * M[1]}, c, kBaseline, 67, speeds);
    if (HasFatalFailure()) return;
    const apptest::LowestPoint low = apptest::LowestOverTwoMasses(
        [&](double m1, double m2) { double r = 0; LeastSquares({buoyancy * m1, buoyancy * m2}, &r); return r; },
        {M[0], M[1]});
    const double points = 3.0 * (CurrentScanSet().lastFitPoint[1] - CurrentScanSet().firstFitPoint[1] + 1);
    for (const double from : {0.7, 1.4})
      for (const bool marquardt : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "from " << from << (marquardt ? ", Marquardt" : ", simplex"));
        Enter({.c = {"0.4", "0.5"},
               .M = {std::to_string(std::lround(from * M[0])), std::to_string(std::lround(from * M[1]))},
               .cFit = 1, .mFit = 1, .baselineFit = 1});
        if (HasFatalFailure()) return;
        Window().Dispatch(213);
        Choose(marquardt);
        SeedGaussRandom(3);
        DispatchLenient(215);
        // Within a unit of chi-square of the closed form's minimum (sigma
        // from it, times the points), and at its masses.
        const double rmsd = CalcRmsd();
        EXPECT_LT(points * (rmsd * rmsd - low.rmsd * low.rmsd) / (low.rmsd * low.rmsd), 1.0) << LastFitEnd().text;
        EXPECT_NEAR(mp.massOrD[1], low.at[0], 0.03 * low.at[0]);
        EXPECT_NEAR(mp.massOrD[2], low.at[1], 0.03 * low.at[1]);
        if (slow) continue;
        // Noise of 0.005 OD leaves the masses some percent open, and the
        // baseline trades with the smaller species' loading by 0.015.
        EXPECT_NEAR(mp.massOrD[1], M[0], 0.1 * M[0]);
        EXPECT_NEAR(mp.massOrD[2], M[1], 0.1 * M[1]);
        EXPECT_NEAR(mp.concentration[1], c[0] + c[1], 0.05);
        EXPECT_NEAR(mp.baseline, kBaseline, 0.02);
      }
  }
}

// Scan files of one cell, one per speed, every 0.001 cm from `from` to `to`,
// signal(r, rpm) given by the test; loaded as equilibrium data with the cell
// and fit limits set.
class EquilibriumSets : public EquilibriumModels {
 protected:
  static constexpr double kVbarRho = 0.73 * 0.99823, kT = 293.15;
  static double Sigma(double rpm) {
    const double w = 2 * M_PI * rpm / 60;
    return w * w / (2 * 8.31451e7 * kT);
  }
  void Load(const std::vector<double>& speeds, double from, double to, float meniscus, float bottom, float left,
            float right, const std::function<double(double r, double rpm)>& signal, double noise) {
    std::mt19937 gen(5);
    std::normal_distribution<double> gauss(0.0, noise);
    LoadEquilibriumFiles(WriteDayScans(
        "equilibrium", speeds, [&](double rpm, double r) { return signal(r, rpm) + gauss(gen); }, false, from, to,
        0.001));
    ASSERT_EQ(CurrentScanSet().count, static_cast<int>(speeds.size()));
    gModelParams.meniscus = gModelParameterVector.P[13] = meniscus;
    gModelParams.bottom = gModelParameterVector.P[14] = bottom;
    CurrentScanSet().leftFitLimit = left;
    CurrentScanSet().rightFitLimit = right;
    CheckLeftFitLimit();
    CheckRightFitLimit();
    Window().Dispatch(198);  // Non-Interacting Discrete Species
    if (!gFitEngineState.molarMassParameters) Window().Dispatch(217);
    SetSolution(0.73f, 0.99823f, static_cast<float>(kVbarRho), static_cast<float>(kT));
  }
  // The mean over r^2 in [m^2, b^2] of exp(x (r^2 - r0^2)).
  static double CellMean(double x, double m, double b, double r0) {
    return (std::exp(x * (b * b - r0 * r0)) - std::exp(x * (m * m - r0 * r0))) / (x * (b * b - m * m));
  }
  void Fit() {
    DispatchLenient(215);  // Fit, its report taken
  }
};

// One species fitted to scans of two (23.8 and 88.6 kDa, signals at 7.0 cm
// of 0.47/0.024, 0.40/0.015 and 0.27/0.003 at 10000, 14000 and 20000 rpm on
// baselines of -0.085, -0.053 and -0.033, noise 0.0035), one scan per speed,
// with one loading and one baseline fitted: from every start, with the
// loading and the baseline in the simplex or solved, the fit ends at the
// least-squares minimum of the same model solved in the test (the mean over
// the cell of each scan's Boltzmann exponential is the loading).
TEST_F(EquilibriumSets, OneSpeciesWithFittedBaselineEndsAtTheLeastSquaresMinimum) {
  const double a1[] = {0.47, 0.40, 0.27}, a2[] = {0.024, 0.015, 0.003},
               base[] = {-0.085, -0.053, -0.033};
  auto speed = [&](double v) { return v < 12000 ? 0 : v < 17000 ? 1 : 2; };
  Load({10000, 14000, 20000}, 6.85, 7.15, 6.86f, 7.14f, 6.88f, 7.12f,
       [&](double r, double v) {
         const int q = speed(v);
         const double u = r * r - 49;
         return a1[q] * std::exp(23800 * (1 - kVbarRho) * Sigma(v) * u) +
                a2[q] * std::exp(88600 * (1 - kVbarRho) * Sigma(v) * u) + base[q];
       },
       0.0035);
  const ScanSet& ss = CurrentScanSet();
  // rmsd of c e_k(r) + b at mass M by the 2 x 2 normal equations.
  auto lsq = [&](double M) {
    double A[2][2] = {}, t[2] = {}, yy = 0;
    long n = 0;
    for (int j = 1; j <= ss.count; ++j) {
      const double x = M * (1 - kVbarRho) * Sigma(ss.records[j].rpm);
      for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p, ++n) {
        const double r = ss.radii[j][p], y = ss.signals[j][p];
        const double f[2] = {std::exp(x * (r * r - 49)) / CellMean(x, 6.86, 7.14, 7.0), 1.0};
        for (int a = 0; a < 2; ++a) {
          t[a] += f[a] * y;
          for (int b = 0; b < 2; ++b) A[a][b] += f[a] * f[b];
        }
        yy += y * y;
      }
    }
    const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    const double c = (t[0] * A[1][1] - t[1] * A[0][1]) / det, b = (A[0][0] * t[1] - A[1][0] * t[0]) / det;
    return std::sqrt((yy - c * t[0] - b * t[1]) / n);
  };
  double lsqMass = 0, lsqRmsd = 1e10;
  for (double M = 20000; M < 100000; M *= 1.001)
    if (lsq(M) < lsqRmsd) {
      lsqRmsd = lsq(M);
      lsqMass = M;
    }
  ModelParams& mp = gModelParams;
  for (const double start : {20000.0, 30000.0, 100000.0})
    for (const bool solved : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "from " << start << (solved ? ", solved" : ", in the simplex"));
      Set({.M = {static_cast<float>(start)}, .c = {0.5f}, .s1 = 3, .fitM = true, .fitC = true, .linear = solved,
           .baselineLinear = solved, .baselineFit = !solved});
      SeedGaussRandom(3);
      Window().Dispatch(213);
      Fit();
      EXPECT_NEAR(mp.massOrD[1], lsqMass, 0.01 * lsqMass);
      EXPECT_LE(CalcRmsd(), lsqRmsd * (1 + 2e-4));
    }
}

// Monomer-dimer equilibrium (40 and 80 kDa, K = 2 /OD: c2 = K c1^2 at every
// radius; c1 0.3 OD at 7.15 cm) in a cell from 7.0 to 7.3 cm on a known
// baseline of 0.02, noise 0.005, one speed at a time. The discrete-species
// model with the masses fixed at M and 2M and the baseline held takes the
// loading (the mean over the cell) as its signal: slot 1 the total, slot 2
// its fraction of it. A Run at the true loadings leaves the noise, and the
// fitted loadings, turned back into signals at one radius by the closed
// form, give K = 2, with the signals in the simplex or solved.
TEST_F(EquilibriumSets, MonomerDimerSignalsGiveTheAssociationConstant) {
  constexpr double kK = 2.0, kRef = 7.15;
  const double mb = 40000 * (1 - kVbarRho);
  for (const double rpm : {10000.0, 14000.0, 20000.0}) {
    SCOPED_TRACE(::testing::Message() << rpm << " rpm");
    const double x = mb * Sigma(rpm);
    Load({rpm}, 6.99, 7.31, 7.0f, 7.3f, 7.005f, 7.295f,
         [&](double r, double) {
           const double c1 = 0.3 * std::exp(x * (r * r - kRef * kRef));
           return c1 + kK * c1 * c1 + 0.02;
         },
         0.005);
    const double load1 = 0.3 * CellMean(x, 7.0, 7.3, kRef), load2 = kK * 0.09 * CellMean(2 * x, 7.0, 7.3, kRef);
    ModelParams& mp = gModelParams;
    for (const bool solved : {false, true}) {
      SCOPED_TRACE(solved ? "signals solved" : "signals in the simplex");
      Set({.M = {40000, 80000},
           .c = {static_cast<float>(load1 + load2), static_cast<float>(load2 / (load1 + load2))},
           .fitC = true, .linear = solved, .baseline = 0.02f});
      Window().Dispatch(213);  // Run at the truth
      EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
      EXPECT_NEAR(CalcRmsd(), 0.005, 0.0005);
      mp.concentration[1] = static_cast<float>(0.5 * (load1 + load2));
      mp.concentration[2] = 0.3f;
      PackModelParameters();
      SeedGaussRandom(3);
      Fit();
      EXPECT_NEAR(CalcRmsd(), 0.005, 0.0005);
      const double total = mp.concentration[1], fraction = mp.concentration[2];
      const double s1 = total * (1 - fraction) / CellMean(x, 7.0, 7.3, kRef);
      const double s2 = total * fraction / CellMean(2 * x, 7.0, 7.3, kRef);
      EXPECT_NEAR(s2 / (s1 * s1), kK, 0.05 * kK);
      EXPECT_NEAR(total, load1 + load2, 0.01 * (load1 + load2));
    }
  }
}

}  // namespace
