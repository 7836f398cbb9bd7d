// The per-species evaluation from a measured start: the first scan carried
// forward at the automatic grid against finite volumes, a fit whose
// evaluation never ends stopped by its time bound, and a solve that loses
// its loading saying so; species below half the sphere's frictional ratio
// against finite volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "species_simulation_fixture.h"

using namespace speciessim;

namespace {

// A measured first scan as the initial distribution, carried forward at the
// automatic grid and time steps on the static grid and on the moving frame:
// every later scan inside the fit limits against finite volumes started
// from the program's own initial-data scan (the first scan with its ends
// extrapolated from the fit limits). The first scans are finite volumes
// from a loading until the boundary has crossed a fraction of the column,
// sedimenting or floating. The rows hold what a loading's grid rule does not
// see: a boundary formed short of a far fit range, and the layer a slow
// species regrows at an end near the fit range (the extrapolation replaced
// its pile-up). Their grids were 98-455 nodes and missed by up to 9.5e-3.
TEST_F(SpeciesSimulation, MeasuredInitialProfilesAreCarriedForwardAtTheAutomaticGrid) {
  constexpr double m = 6.0, b = 7.2;
  constexpr int later = 4, points = 600;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  struct Case {
    const char* name;
    double s, D, rpm;  // S, cm^2/s
    double travel;     // of the boundary across the column at the first scan
    double left, right;  // fit limits from the meniscus and the bottom (cm)
    bool noise = false;
    int cells = 2400;  // of the reference, converged to 1e-4
    int nodes = 0;     // a fixed grid instead of the automatic one
    double span = 0.4;  // travel from the first scan to the last
  };
  const Case cases[] = {
      {"5 S, 20 %", 5, 5e-7, 50000, 0.2, 0.05, 0.1},
      {"5 S, 50 % with noise", 5, 5e-7, 50000, 0.5, 0.05, 0.1, true},
      {"5 S, 5 %, fit range 0.3 cm out", 5, 5e-7, 50000, 0.05, 0.3, 0.1},
      {"1 S, 50 %, 0.1 cm before the bottom", 1, 8e-7, 50000, 0.5, 0.05, 0.1},
      {"2 S, 20 %", 2, 1.07e-6, 60000, 0.2, 0.03, 0.1},
      {"1.2 S, 40 %", 1.2, 1.47e-6, 60000, 0.4, 0.03, 0.1},
      {"12 S, 30 %, 0.4 cm before the bottom", 12, 3.5e-7, 20000, 0.3, 0.05, 0.4},
      {"40 S at 3000 rpm, 50 %", 40, 2e-8, 3000, 0.5, 0.05, 0.1},
      {"30 S, 5 %, fit range 0.3 cm out", 30, 2.5e-7, 50000, 0.05, 0.3, 0.1, false, 12000},
      {"30 S, 90 %, 0.02 cm before the bottom", 30, 2.5e-7, 50000, 0.9, 0.05, 0.02, false, 12000},
      {"-5 S, 50 %", -5, 5e-7, 50000, 0.5, 0.05, 0.1},
      {"-40 S, 50 %", -40, 2e-7, 40000, 0.5, 0.05, 0.1, false, 12000},
      // The frame's period is 1.11 s here: after the first step of 1 s the
      // second, of a tenth of it, ran past its end (a miss of 4e-3).
      {"30 S, 90 %, on 2000 nodes", 30, 2.5e-7, 50000, 0.9, 0.05, 0.02, false, 12000, 2000},
      {"40 S at 60000 rpm, 90 %", 40, 2e-7, 60000, 0.9, 0.05, 0.02, false, 12000},
      // Slow rotors: the frame's period is hours, and its steps of that
      // length from the kinks where the start meets its extrapolations
      // rang on (1.4 S at 15 500 rpm with scans 2.5 % of travel apart
      // missed by 4.5e-3; on 2000 nodes with scans 0.5 % apart by 2.2e-3,
      // 12 S at 4500 rpm by 3.2e-3).
      {"1.4 S at 15500 rpm, 30 %", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1},
      {"1.4 S at 15500 rpm, 30 %, scans close", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1, false, 2400, 0, 0.1},
      {"3 S at 10000 rpm, 35 %", 3, 7e-7, 10000, 0.35, 0.05, 0.1},
      {"12 S at 4500 rpm, 40 %", 12, 3.5e-7, 4500, 0.4, 0.05, 0.1},
      {"6 S at 8000 rpm, 27 %", 6, 5e-7, 8000, 0.27, 0.05, 0.1},
      {"2 S at 20000 rpm, 60 %", 2, 8e-7, 20000, 0.6, 0.05, 0.1},
      {"1.4 S at 15500 rpm, 30 %, on 2000 nodes", 1.4, 9e-7, 15500, 0.3, 0.05, 0.1, false, 2400, 2000, 0.02},
      {"12 S at 4500 rpm, 40 %, on 2000 nodes", 12, 3.5e-7, 4500, 0.4, 0.05, 0.1, false, 2400, 2000, 0.02},
  };
  for (const Case& c : cases) {
    const double w2 = std::pow(c.rpm * 2 * kPi / 60, 2);
    auto travelTime = [&](double f) {
      const double rb = c.s > 0 ? m + f * (b - m) : b - f * (b - m);
      return std::log(c.s > 0 ? rb / m : b / rb) / (std::fabs(c.s) * 1e-13 * w2);
    };
    const double t0 = std::round(travelTime(c.travel));
    const double interval = std::round((travelTime(std::min(c.travel + c.span, 1.0)) - t0) / later);
    std::vector<double> times{t0};
    for (int k = 1; k <= later; ++k) times.push_back(t0 + interval * k);
    // Only makes the measured profile: it need not be exact.
    lammtest::FvLamm f;
    f.rpm = c.rpm, f.m = m, f.b = b, f.cells = 800, f.s = c.s, f.D = c.D, f.dt = t0 / 2000;
    f.Start(1.0);
    f.AdvanceTo(t0);
    std::vector<float> first(points);
    for (int p = 0; p < points; ++p) first[p] = static_cast<float>(f.At(radii[p]));
    if (c.noise) {
      std::mt19937 gen(7);
      std::normal_distribution<double> noise(0.0, 0.005);
      for (float& v : first) v = static_cast<float>(v + noise(gen));
    }
    std::vector<std::vector<double>> reference;
    for (const bool movingFrame : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (movingFrame ? ", moving frame" : ", static grid"));
      fittest::ResetFitState();
      // The algorithm chosen, the grid automatic unless the row fixes it.
      LammSolverSettings& st = fittest::FixedGrid(movingFrame, c.nodes ? c.nodes : 1000);
      st.rampRotorSpeed = 1;
      st.automaticGridSize = c.nodes ? 0 : 1;
      st.experimentalInitialDistribution = 1;
      fittest::LoadScansAtTimes(times, c.rpm, radii);
      PrepareScanGrid();
      teststate::SetFitLimits(static_cast<float>(m + c.left), static_cast<float>(b - c.right));
      ScanSet& ss = CurrentScanSet();
      for (int p = 1; p <= points; ++p) ss.signals[1][p] = first[p - 1];
      fittest::SetOneSpecies(static_cast<float>(c.s), static_cast<float>(c.D * 1e7), 1.0f);
      gModelParams.componentCount = 1;
      Host host;
      // The first evaluation captures the first scan; its ends are then
      // extrapolated from the fit limits as the limit checks do.
      SimulateModel(&host);
      LoadTargets& targets = CurrentLoadTargets();
      *targets.meniscus = static_cast<float>(m);
      *targets.bottom = static_cast<float>(b);
      *targets.experimentalInitialDistribution = 1;
      *targets.baseline = 0;
      MakeLeftExtrapolation();
      MakeRightExtrapolation();
      host.boxes.clear();
      SimulateModel(&host);
      ResetLoadTargets();
      EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
      if (reference.empty()) {
        // Finite volumes from the initial-data scan, straight between its points.
        const InitialDataScan& init = ss.initialData;
        lammtest::FvLamm g = f;
        g.cells = c.cells;
        g.Start(1.0);
        for (int i = 0; i < g.cells; ++i) {
          int p = 1;
          while (p + 2 <= init.points && init.radii[p + 1] < g.x[i]) ++p;
          const double u = (g.x[i] - init.radii[p]) / (init.radii[p + 1] - init.radii[p]);
          g.c[i] = init.signals[p] + (init.signals[p + 1] - init.signals[p]) * u;
        }
        g.t = t0;
        g.dt = (times.back() - t0) / 4000;
        for (int k = 0; k < 4; ++k) g.Step(g.dt / 2, 1.0);  // the kinks would ring
        for (int j = 2; j <= ss.count; ++j) {
          g.AdvanceTo(times[j - 1]);
          reference.emplace_back();
          for (int p = 1; p <= points; ++p) reference.back().push_back(g.At(ss.radii[j][p]));
        }
      }
      double worst = 0;
      std::string where;
      for (int j = 2; j <= ss.count; ++j)
        for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
          const double e = std::fabs(ss.model[j][p] - reference[j - 2][p - 1]);
          if (e > worst) {
            worst = e;
            where = "scan " + std::to_string(j) + " at " + std::to_string(ss.radii[j][p]);
          }
        }
      EXPECT_LT(worst, 1e-3) << where << ", " << LammSettings().gridSize.inUse << " nodes";
      if (c.noise && !movingFrame) {
        // The noise in the start costs the static grid no more steps than
        // the start without it, to a factor of two: its step control followed
        // the relative changes of the noise's values near 0 (754 steps
        // against 257 here; 7 340 against 1 074 for 9 S of D 2e-8).
        const int noisy = StaticGridStepCount();
        InitialDataScan& init = ss.initialData;
        for (int p = 1; p <= init.points; ++p) init.signals[p] = static_cast<float>(f.At(init.radii[p]));
        SimulateModel(&host);
        EXPECT_LT(noisy, 2 * StaticGridStepCount());
      }
      TearDown();
    }
  }
}

// A fit whose evaluation never ends (a solve whose clock stands still) is
// ended by the fit's time bound, here shortened to two seconds: at the best
// point it has evaluated, the end naming the bound.
TEST_F(SpeciesSimulation, TheTimeBoundEndsAFitWhoseEvaluationRunsOn) {
  LammSettings() = LammSolverSettings{};
  LammSettings().experimentalInitialDistribution = 1;
  fittest::LoadScansAtTimes({1200, 1600, 2000}, 50000, fittest::EvenRadii(300));
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  fittest::SetOneSpecies(5.0f, 5.0f, 1.0f);
  gModelParams.componentCount = 1;
  gModelParams.sFit[1] = 1;
  PackModelParameters();
  Host host;
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p];
  gModelParams.s[1] = 4.0f;
  PackModelParameters();
  SimulateModel(&host);
  const float atStart = CalcRmsd();
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const auto solve = hooks.simulateStaticGridLamm;
  long stillSteps = 0;
  hooks.simulateStaticGridLamm = [&] {
    if (!(gFitEngineState.fitRunning && gFitEngineState.fitEvaluations >= 2)) return solve();
    // From the fit's second evaluation on the solve steps without moving its
    // clock; only a poll at its steps ends it (bounded here, so that a fault
    // fails).
    LammRunState& rs = CurrentLammRunState();
    for (long k = 0; k < 2000000000L && rs.running; ++k, ++stillSteps) CurrentGlobalLammHooks().stepDone(0.0);
    return 0;
  };
  gFitEngineState.maxFitSeconds = 2.0;
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  EXPECT_EQ(FitCurrentModel(&host), 1);
  hooks.simulateStaticGridLamm = solve;
  EXPECT_LT(stillSteps, 2000000000L);
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit) << LastFitEnd().text;
  EXPECT_NE(LastFitEnd().text.find("the fit did not settle in 0 minutes"), std::string::npos) << LastFitEnd().text;
  // The start, the only point the fit evaluated whole, is kept.
  EXPECT_EQ(gModelParameterVector.P[5], 4.0f);
  EXPECT_EQ(CalcRmsd(), atStart);
}

// A static-grid solve whose amount drifts from the measured profile's (here
// half of it gone by the end, or half again made) says so, by what it lost
// or created and what to change, instead of handing its scans on. (It was
// told as a discretization error, and by the solver object as a singular
// tridiagonal matrix, which it was not.)
TEST_F(SpeciesSimulation, ASolveThatLosesItsLoadingSaysSo) {
  LammSettings() = LammSolverSettings{};
  LammSettings().experimentalInitialDistribution = 1;
  fittest::LoadScansAtTimes({1200, 1600, 2000}, 50000, fittest::EvenRadii(300));
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  ScanSet& ss = CurrentScanSet();
  for (int p = 1; p <= ss.points[1]; ++p) ss.signals[1][p] = ss.radii[1][p] > 6.1f ? 1.0f : 0.0f;
  fittest::SetOneSpecies(5.0f, 5.0f, 1.0f);
  gModelParams.componentCount = 1;
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const auto solve = hooks.simulateStaticGridLamm;
  const char* const kChange = "\nchange grid size and readjust max dc/c (Lamm equation parameters, Options menu)";
  const struct {
    double kept;
    std::string box;  // none for a solve that keeps its loading
  } rows[] = {
      {1.0, ""},
      {0.5, std::string("ERROR in simulation|the Lamm equation solution of s = 5 S, D = 5e-07 cm^2/sec lost "
                        "46.2 % of the material loaded: it was not computed") + kChange},
      {1.5, std::string("ERROR in simulation|the Lamm equation solution of s = 5 S, D = 5e-07 cm^2/sec created "
                        "46.2 % of the material loaded: it was not computed") + kChange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    hooks.simulateStaticGridLamm = [&] {
      const int code = solve();
      LammGrid& g = CurrentLammGrid();
      for (int i = 1; i <= g.AllocatedGridSize; ++i) g.Concentration[i] *= row.kept;
      return code;
    };
    Host host;
    SimulateModel(&host);
    EXPECT_EQ(LammSettings().claverieAlgorithm, 1);
    if (row.box.empty()) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0], row.box);
    }
  }
  hooks.simulateStaticGridLamm = solve;
}

// Species of frictional ratios below 0.5, and floating ones (no ratio at the
// solution's vbar), take the default grid here: seeded rows of 1-100 S at
// f/f0 0.2-0.6 and 15 000-60 000 rpm, every other one floating, after the
// steepest (100 S at f/f0 0.49 and 60 000 rpm), carried from a measured
// first scan and from a loading (the buffer model's path), at the default
// settings, against finite volumes extrapolated for h^2 (started from the
// program's own initial-data scan): rms and worst over the fit range, in
// units of the loading. Measured alike under every kernel: rms 1.6e-6 to
// 1.4e-4, worst 4.3e-6 to 1.0e-3. (On the default grid alone, -20 S at
// 44 000 rpm, whose layer at the meniscus the fit range sees, missed by
// 1.8e-3 and 3.3e-3; the grid of s and D alone by up to 0.062 from a
// loading.)
TEST_F(SpeciesSimulation, SpeciesBelowHalfTheSpheresRatioMeetTheFiniteVolumes) {
  constexpr double m = 6.0, b = 7.2;
  constexpr int points = 600;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  // D of a species of s (S) at frictional ratio ff0, vbar 0.73 in water at 20 C.
  auto diffusionAt = [](double s, double ff0) {
    const double NA = 6.02214e23, R = 8.31451e7, T = 293.15, eta = 0.01002, v = 0.73, rho = 0.9982;
    const double c = ff0 * 6 * kPi * eta * std::cbrt(3 * v / (4 * kPi * NA)) * NA / (1 - v * rho);
    return s * 1e-13 * R * T / (std::pow(s * 1e-13 * c, 1.5) * (1 - v * rho));
  };
  std::mt19937 gen(146);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 10; ++k) {
    double s = 100, ff0 = 0.49, rpm = 60000;
    if (k >= 2) {
      s = std::pow(10.0, 2 * unit(gen));
      ff0 = 0.2 + 0.4 * unit(gen);
      rpm = 15000 + 45000 * unit(gen);
    }
    const double travel = 0.1 + 0.4 * unit(gen);  // of the boundary at the measured scan
    const float sf = static_cast<float>(k % 2 ? -s : s), Df = static_cast<float>(diffusionAt(s, ff0) * 1e7);
    const double S = sf, D = Df * 1e-7, w2 = std::pow(rpm * 2 * kPi / 60, 2);
    auto travelTime = [&](double f) {
      const double rb = S > 0 ? m + f * (b - m) : b - f * (b - m);
      return std::log(S > 0 ? rb / m : b / rb) / (std::fabs(S) * 1e-13 * w2);
    };
    // Extrapolated finite volumes from `start` at t0 (from the loading
    // without one), read at the radii at `times`.
    auto reference = [&](const std::function<double(double)>& start, double t0, const std::vector<double>& times) {
      const double v = std::fabs(S) * 1e-13 * w2 * b;
      const int cells = std::clamp(static_cast<int>((b - m) * v / D), 2000, 6000);
      std::vector<std::vector<double>> out[2];
      for (int pass = 0; pass < 2; ++pass) {
        lammtest::FvLamm g;
        g.s = S, g.D = D, g.rpm = rpm, g.m = m, g.b = b, g.cells = cells * (pass + 1);
        g.dt = std::min(5.0, 0.25 * (b - m) / cells / v);
        g.Start(1.0);
        if (start) {
          for (int i = 0; i < g.cells; ++i) g.c[i] = start(g.x[i]);
          g.t = t0;
          for (int j = 0; j < 4; ++j) g.Step(g.dt / 2, 1.0);  // the kinks would ring
        }
        for (double t : times) {
          g.AdvanceTo(t);
          out[pass].emplace_back();
          for (float r : radii) out[pass].back().push_back(g.At(r));
        }
      }
      for (size_t j = 0; j < times.size(); ++j)
        for (int p = 0; p < points; ++p) out[0][j][p] = (4 * out[1][j][p] - out[0][j][p]) / 3;
      return out[0];
    };
    for (const bool measured : {true, false}) {
      SCOPED_TRACE(testing::Message() << sf << " S, f/f0 " << ff0 << ", " << rpm << " rpm, "
                                      << (measured ? "measured start" : "loading, buffer model"));
      std::vector<double> times;
      double t0 = 0;
      std::vector<float> first(points);
      if (measured) {
        t0 = std::max(60.0, std::round(std::min(travelTime(travel), 43200.0)));
        const double t2 = std::max(t0 + 600, std::min(travelTime(std::min(travel + 0.4, 0.95)), t0 + 86400));
        for (int j = 0; j <= 4; ++j) times.push_back(std::round(t0 + (t2 - t0) * j / 4));
        // Only makes the measured profile: it need not be exact.
        lammtest::FvLamm f;
        f.rpm = rpm, f.m = m, f.b = b, f.cells = 1600, f.s = S, f.D = D, f.dt = t0 / 4000;
        f.Start(1.0);
        f.AdvanceTo(t0);
        for (int p = 0; p < points; ++p) first[p] = static_cast<float>(f.At(radii[p]));
      } else {
        const double t1 = std::max(300.0, travelTime(0.1)), t2 = std::max(t1 + 700, std::min(86400.0, travelTime(0.85)));
        for (int j = 0; j < 8; ++j) times.push_back(std::round(t1 + (t2 - t1) * j / 7));
      }
      fittest::ResetFitState();
      LammSettings() = LammSolverSettings{};
      LammSettings().experimentalInitialDistribution = measured ? 1 : 0;
      fittest::LoadScansAtTimes(times, rpm, radii);
      PrepareScanGrid();
      teststate::SetFitLimits(static_cast<float>(m + 0.05), static_cast<float>(b - 0.1));
      ScanSet& ss = CurrentScanSet();
      if (measured)
        for (int p = 1; p <= points; ++p) ss.signals[1][p] = first[p - 1];
      fittest::SetOneSpecies(sf, Df, 1.0f);
      gModelParams.componentCount = 1;
      if (!measured) {
        BufferOn();
        gModelParams.componentCount = 2;
      }
      Host host;
      SimulateModel(&host);
      std::vector<std::vector<double>> ref;
      if (measured) {
        // The first scan's ends extrapolated from the fit limits, as the
        // limit checks do.
        LoadTargets& targets = CurrentLoadTargets();
        *targets.meniscus = static_cast<float>(m);
        *targets.bottom = static_cast<float>(b);
        *targets.experimentalInitialDistribution = 1;
        *targets.baseline = 0;
        MakeLeftExtrapolation();
        MakeRightExtrapolation();
        host.boxes.clear();
        SimulateModel(&host);
        ResetLoadTargets();
        const InitialDataScan& init = ss.initialData;
        auto start = [&](double x) {
          int p = 1;
          while (p + 2 <= init.points && init.radii[p + 1] < x) ++p;
          const double u = (x - init.radii[p]) / (init.radii[p + 1] - init.radii[p]);
          return init.signals[p] + (init.signals[p + 1] - init.signals[p]) * u;
        };
        ref = reference(start, t0, std::vector<double>(times.begin() + 1, times.end()));
      } else {
        ref = reference(nullptr, 0, times);
      }
      EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
      const int firstModelled = measured ? 2 : 1;
      double sum = 0, worst = 0;
      int n = 0;
      for (int j = firstModelled; j <= ss.count; ++j)
        for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
          const double d = ss.model[j][p] - ref[j - firstModelled][p - 1];
          sum += d * d, ++n, worst = std::max(worst, std::fabs(d));
        }
      const double rms = std::sqrt(sum / n);
      std::printf("%.4g S, f/f0 %.3f, %.0f rpm, %s: %d nodes, %s, rms %.3g, worst %.3g\n", S, ff0, rpm,
                  measured ? "measured start" : "loading", LammSettings().gridSize.inUse,
                  LammSettings().movingHatAlgorithm ? "frame" : "static", rms, worst);
      EXPECT_LT(rms, 2e-4);
      EXPECT_LT(worst, 1.5e-3);
      TearDown();
    }
  }
}

}  // namespace
