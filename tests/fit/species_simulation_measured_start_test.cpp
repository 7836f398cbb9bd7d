// The per-species evaluation from a measured start: the first scan carried
// forward at the automatic grid against finite volumes, a fit whose
// evaluation never ends stopped by its time bound, and a solve that loses
// its loading saying so; species below half the sphere's frictional ratio
// against finite volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "species_simulation_fixture.h"
#include "tests/support/sphere_species.h"

using namespace speciessim;

namespace {

// The first scan's ends extrapolated from the fit limits as the limit
// checks do, in the cell from m to b (cm), and the model evaluated again
// from the initial-data scan that makes.
void EvaluateFromTheExtrapolatedEnds(Host& host, double m, double b) {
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
}

// The initial-data scan at x (cm), straight between its points.
double InitialDataAt(const InitialDataScan& init, double x) {
  int p = 1;
  while (p + 2 <= init.points && init.radii[p + 1] < x) ++p;
  const double u = (x - init.radii[p]) / (init.radii[p + 1] - init.radii[p]);
  return init.signals[p] + (init.signals[p + 1] - init.signals[p]) * u;
}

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
      EvaluateFromTheExtrapolatedEnds(host, m, b);
      EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
      if (reference.empty()) {
        // Finite volumes from the initial-data scan, straight between its points.
        const InitialDataScan& init = ss.initialData;
        lammtest::FvLamm g = f;
        g.cells = c.cells;
        g.Start(1.0);
        for (int i = 0; i < g.cells; ++i) g.c[i] = InitialDataAt(init, g.x[i]);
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
// settings, against finite volumes extrapolated for h^2 and the step^2
// (started from the program's own initial-data scan): rms and worst over
// the fit range, in units of the loading. Measured alike under every
// kernel: rms 1.6e-6 to 1.4e-4, worst 4.3e-6 to 1.0e-3. (On the default
// grid alone, -20 S at 44 000 rpm, whose layer at the meniscus the fit
// range sees, missed by 1.8e-3 and 3.3e-3; the grid of s and D alone by up
// to 0.062 from a loading.) The last rows, of 1-10 S at any ratio from 0.5
// to 2, end their fit range 2-8 layers short of the end the species
// collects at (the very last 2-5), then twice as fine at a quarter of the
// steps' change. From a loading the static grid is graded to the layer
// and its steps kept below 0.3 of the layer's relaxation time: worst
// 1.7e-6 to 6.7e-4 (-7.6 S, whose layer stands 11 times the loading at the
// fit range's end), 0.16-0.29 of that on the finer grid (a row at the
// reference's 1e-6 aside); the even grid of the layer at the size's upper
// limit missed by up to 2.7e-3, that of the boundary alone by up to 0.105.
// A measured start's static grid, the start scan's count of nodes graded
// to the layer as well: worst up to 4.5e-4 (-7.6 S), where the even grid
// of the boundary's and the layer's widths missed by up to 4.7e-3 two to
// three layers from the end (8.7 S and -7.6 S). A plain fit's Run from
// the same loading (the per-species solver): rms 4.5e-6 to 1.9e-4, worst
// 1.1e-5 to 8.9e-4; a floating species whose fit range sees its pile takes
// the layered grid there (on the even default grid -7.6 S missed by 3.8e-2,
// -8.4 S and -20 S by 3.5-3.8e-3, six to eleven elements a layer).
TEST_F(SpeciesSimulation, SpeciesBelowHalfTheSpheresRatioMeetTheFiniteVolumes) {
  constexpr double m = 6.0, b = 7.2;
  constexpr int points = 600;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  std::mt19937 gen(146);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 18; ++k) {
    double s = 100, ff0 = 0.49, rpm = 60000;
    if (k >= 2) {
      s = std::pow(10.0, (k < 10 ? 2 : 1) * unit(gen));
      ff0 = k < 10 ? 0.2 + 0.4 * unit(gen) : 0.5 * std::pow(4.0, unit(gen));
      rpm = 15000 + 45000 * unit(gen);
    }
    const double travel = 0.1 + 0.4 * unit(gen);  // of the boundary at the measured scan
    const float sf = static_cast<float>(k % 2 ? -s : s), Df = static_cast<float>(spheres::DiffusionAt(s, ff0) * 1e7);
    const double S = sf, D = Df * 1e-7, w2 = std::pow(rpm * 2 * kPi / 60, 2);
    // The last rows' fit range ends 2-8 layers short of the end the species
    // collects at (slow species of any ratio: their layer reaches it).
    double left = 0.05, right = 0.1;
    if (k >= 10) {
      const double layers = k < 14 ? 2 + 6 * unit(gen) : 2 + 3 * unit(gen);
      const double gap = std::clamp(layers * D / (std::fabs(S) * 1e-13 * w2 * (S > 0 ? b : m)), 0.02, 0.3);
      (S > 0 ? right : left) = gap;
    }
    auto travelTime = [&](double f) {
      const double rb = S > 0 ? m + f * (b - m) : b - f * (b - m);
      return std::log(S > 0 ? rb / m : b / rb) / (std::fabs(S) * 1e-13 * w2);
    };
    // Extrapolated finite volumes from `start` at t0 (from the loading
    // without one), read at the radii at `times`.
    auto reference = [&](const std::function<double(double)>& start, double t0, const std::vector<double>& times) {
      const double v = std::fabs(S) * 1e-13 * w2 * b;
      // The layer rows' cells: 2 000 left 1e-3 of the loading at a layer
      // 11 times the loading (-7.6 S, fit range 2.6 layers from the meniscus).
      const int cells = std::clamp(static_cast<int>((b - m) * v / D), k >= 10 ? 4000 : 2000, 6000);
      std::vector<std::vector<double>> out[2];
      for (int pass = 0; pass < 2; ++pass) {
        lammtest::FvLamm g;
        g.s = S, g.D = D, g.rpm = rpm, g.m = m, g.b = b, g.cells = cells * (pass + 1);
        // The step halves with the cells: the extrapolation takes out the
        // steps' error (Crank-Nicolson, of second order) with the cells'.
        g.dt = std::min(5.0, (b - m) / cells / v) / (pass + 1);
        g.Start(1.0);
        if (start) {
          for (int i = 0; i < g.cells; ++i) g.c[i] = start(g.x[i]);
          g.t = t0;
          for (int j = 0; j < 4; ++j) g.Step(g.dt / 2, 1.0);  // the kinks would ring
        }
        for (double t : times) {
          g.AdvanceTo(t);
          out[pass].emplace_back();
          for (float r : radii) out[pass].back().push_back(g.AtCubic(r));
        }
      }
      for (size_t j = 0; j < times.size(); ++j)
        for (int p = 0; p < points; ++p) out[0][j][p] = (4 * out[1][j][p] - out[0][j][p]) / 3;
      return out[0];
    };
    // From a loading twice: the buffer model's path (the global arrays) and a
    // plain fit's (the per-species solver), against the same finite volumes.
    std::vector<std::vector<double>> loadingRef;
    for (const int mode : {0, 1, 2}) {
      const bool measured = mode == 0, plain = mode == 2;
      const char* path = measured ? "measured start" : plain ? "loading, plain fit" : "loading, buffer model";
      SCOPED_TRACE(testing::Message() << sf << " S, f/f0 " << ff0 << ", " << rpm << " rpm, " << path);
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
      teststate::SetFitLimits(static_cast<float>(m + left), static_cast<float>(b - right));
      ScanSet& ss = CurrentScanSet();
      if (measured)
        for (int p = 1; p <= points; ++p) ss.signals[1][p] = first[p - 1];
      fittest::SetOneSpecies(sf, Df, 1.0f);
      gModelParams.componentCount = 1;
      if (!measured && !plain) {
        BufferOn();
        gModelParams.componentCount = 2;
      }
      Host host;
      SimulateModel(&host);
      std::vector<std::vector<double>> ref;
      if (measured) {
        EvaluateFromTheExtrapolatedEnds(host, m, b);
        const InitialDataScan& init = ss.initialData;
        auto start = [&](double x) { return InitialDataAt(init, x); };
        ref = reference(start, t0, std::vector<double>(times.begin() + 1, times.end()));
      } else {
        if (loadingRef.empty()) loadingRef = reference(nullptr, 0, times);
        ref = loadingRef;
      }
      EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
      const int firstModelled = measured ? 2 : 1;
      auto misses = [&](double& rms, double& worst) {
        double sum = 0;
        int n = 0;
        worst = 0;
        for (int j = firstModelled; j <= ss.count; ++j)
          for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
            const double d = ss.model[j][p] - ref[j - firstModelled][p - 1];
            sum += d * d, ++n, worst = std::max(worst, std::fabs(d));
          }
        rms = std::sqrt(sum / n);
      };
      double rms, worst;
      misses(rms, worst);
      // The static grid, graded or not, keeps the amount to rounding; a
      // loading's cut start region keeps its depleted values, below the
      // truncation level (1e-6 of the loading).
      if (!plain) {
        EXPECT_LT(std::fabs(StaticGridAmountImbalance()), measured ? 1e-10 : 1e-6);
      }
      // (The per-species solver keeps its grid to itself.)
      if (plain) {
        std::printf("%.4g S, f/f0 %.3f, %.0f rpm, fit range %.3g cm from the end, %s: rms %.3g, worst %.3g\n", S, ff0,
                    rpm, S > 0 ? right : left, path, rms, worst);
      } else {
        std::printf("%.4g S, f/f0 %.3f, %.0f rpm, fit range %.3g cm from the end, %s: %d nodes, %s, rms %.3g, "
                    "worst %.3g\n",
                    S, ff0, rpm, S > 0 ? right : left, measured ? "measured start" : "loading",
                    LammSettings().gridSize.inUse,
                    LammSettings().movingHatAlgorithm ? "frame" : "static", rms, worst);
      }
      // The last rows: the steps' error at layers up to 11 times the loading.
      EXPECT_LT(rms, k < 10 ? 2e-4 : plain ? 3e-4 : 1e-4);
      EXPECT_LT(worst, k < 10 ? 1.5e-3 : 1e-3);
      if (k >= 10 && !plain) {
        // Twice the points a width, room for them and a quarter of the
        // steps' change: closer (the steps' error outweighs the grid's at
        // the defaults). A measured start's steps, planned from the
        // profile's change, leave it within 4e-4 either way.
        LammSolverSettings& st = LammSettings();
        st.pointsPerSigma *= 2, st.gridSize.setting *= 2, st.gridSizeUpperLimit *= 2;
        st.workingMaxDcOverC = st.maxDcOverC = st.maxDcOverC / 4;
        SimulateModel(&host);
        double fineRms, fineWorst;
        misses(fineRms, fineWorst);
        std::printf("  finer: %d nodes, rms %.3g, worst %.3g\n", st.gridSize.inUse, fineRms, fineWorst);
        EXPECT_LT(fineWorst, std::max(0.7 * worst, measured ? 5e-4 : 1e-5));
        // From a loading the steps also stay below 0.3 of the layer's
        // relaxation time (the static grid's step rule): the steps that the
        // relative change allowed, up to that time, made most of -7.6 S's
        // miss (1.3e-3 at the defaults, read as below). Now the grid's h^2
        // and the steps' dt^2 decide it: worst 1.7e-6 to 6.7e-4 (rms to
        // 6.6e-5) at the defaults, 0.16-0.29 of that on the finer grid (the
        // row at the reference's 1e-6 aside). The finite volumes are read
        // between their cells by cubics: read linearly, the layer's
        // curvature (142 times the loading at the meniscus) left them up to
        // 5e-4 off at the fit range's end.
        if (!measured) {
          EXPECT_LT(fineWorst, std::max(0.35 * worst, 1e-5));
        }
      }
      TearDown();
    }
  }
}

}  // namespace
