// Accuracy of the static-grid solution against closed forms, conservation
// laws and independent reference solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "data/rotor_speed_profile.h"
#include "fv_reference.h"
#include "lamm/zone_loading.h"
#include "lamm_test_support.h"

using namespace lammtest;

namespace {

constexpr double kSector = 1.2 * 0.03490658503988659;

// Two speed steps: 30000 rpm reached at 300 rpm/s, then 50000 rpm from
// 2000 s on at 200 rpm/s.
struct TwoStepSchedule {
  float start[3] = {0, 0, 2000};
  float rpm[3] = {0, 30000, 50000};
  float rate[3] = {0, 300, 200};
  double W2t(double t) const {
    auto w = [](double v) { return Omega(v); };
    const double a1 = w(rate[1]), T1 = rpm[1] / rate[1];
    if (t <= T1) return a1 * a1 * t * t * t / 3;
    double sum = a1 * a1 * T1 * T1 * T1 / 3;
    if (t <= start[2]) return sum + w(rpm[1]) * w(rpm[1]) * (t - T1);
    sum += w(rpm[1]) * w(rpm[1]) * (start[2] - T1);
    const double T2 = (rpm[2] - rpm[1]) / rate[2];
    const double tau = std::min(t - start[2], T2);
    // w(t) = w1 + a2 tau on the ramp: integral of the square.
    const double w1 = w(rpm[1]), a2 = w(rate[2]);
    sum += w1 * w1 * tau + w1 * a2 * tau * tau + a2 * a2 * tau * tau * tau / 3;
    if (t > start[2] + T2) sum += w(rpm[2]) * w(rpm[2]) * (t - start[2] - T2);
    return sum;
  }
};

double GridValue(const Experiment& e, int scan, double r) {
  int j = 1;
  while (j + 1 < static_cast<int>(e.grid.size()) && e.grid[j + 1] <= r) ++j;
  return e.out[scan][j];
}

}  // namespace

TEST(LammStaticGrid, UniformLoadingWithoutSedimentationStaysUniform) {
  Experiment e{.s = 0, .times = {1000, 5000, 20000}};
  e.Build();
  for (const LammSolverSettings& st : {LammSolverSettings{}, FixedGrid(500)}) {
    auto L = MakeSolver(e, st);
    ASSERT_EQ(L->CheckAndRun(), 0);
    // A uniform profile solves the discrete equations exactly: only rounding
    // is left, of the doubles (1e-12) and of the float scans (6e-8).
    for (int i = 1; i <= L->NodeCount(); ++i) ASSERT_NEAR(L->Concentration()[i], 1.0, 1e-12);
    for (int k = 1; k <= 3; ++k)
      for (size_t j = 1; j < e.grid.size(); ++j) ASSERT_NEAR(e.out[k][j], 1.0f, 1e-7);
  }
}

TEST(LammStaticGrid, AmountInTheSectorIsConserved) {
  Experiment e{.times = {900, 2400, 4800}};
  e.Build();
  const double loaded = e.c0 * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * kSector;
  struct Case {
    const char* name;
    LammSolverSettings settings;
    double tolerance;
  };
  // The scheme conserves the amount to rounding: 1e-12 (measured 2.4e-14 on
  // every row and kernel); the active region may leave out what lies below
  // its cut level of 1e-6 of the loading, hence its looser 1e-4.
  LammSolverSettings truncated = FixedGrid(800);
  truncated.truncateGrid = 1;
  for (const Case& c : {Case{"full grid", FixedGrid(800), 1e-12},
                        Case{"graded default grid", LammSolverSettings{}, 1e-12},
                        Case{"active region", truncated, 1e-4}}) {
    SCOPED_TRACE(c.name);
    auto L = MakeSolver(e, c.settings);
    ASSERT_EQ(L->CheckAndRun(), 0);
    EXPECT_NEAR(L->CellContent() / loaded, 1.0, c.tolerance);
  }
}

// A lamella of width w layered at the meniscus holds c0 ((m + w)^2 - m^2) / 2
// per radian on every grid: the run keeps it, whatever the nodes (until
// the loading put c0 on every node to the edge, half an element too much:
// 0.5 % at 1000 nodes). Widths and grids from a seeded table; the solver's
// conservation (1e-12 above) and the float width leave 1e-9.
TEST(LammStaticGrid, ZoneLoadingHoldsTheLamellaAmountOnEveryGrid) {
  std::mt19937 gen(134);
  std::uniform_real_distribution<double> width(0.004, 0.3);
  for (int N : {60, 333, 800, 1000, 2000}) {
    const float w = static_cast<float>(width(gen));
    SCOPED_TRACE(testing::Message() << N << " nodes, lamella " << w);
    Experiment e{.times = {600, 1800}};
    auto L = BuiltSolver(e, FixedGrid(N));
    L->SetGeometryFlags(true, w, false);
    ASSERT_EQ(L->CheckAndRun(), 0);
    const double m = e.meniscus, edge = m + w;
    EXPECT_NEAR(L->CellContent() / (e.c0 * (edge * edge - m * m) / 2 * kSector), 1.0, 1e-9);
  }
  // The nodal rule on uneven nodes, in a sector and in a cell of constant
  // cross-section, the amount of the hat interpolant element by element
  // (int over [a, b] of a linear c times r, and times 1), and its inverse
  // (loaded beyond the edge) holding the rest of the cell.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int N = 20 + static_cast<int>(seed) * 37;
    const std::vector<double> r = RandomGrid(N, 6.0, 7.2, seed);
    const double w = width(gen), edge = 6.0 + w;
    for (bool planar : {false, true}) {
      for (bool inverse : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << (planar ? ", planar" : ", sector")
                                        << (inverse ? ", inverse" : ""));
        std::vector<double> c(N + 1);
        ZoneLamellaLoading(r.data(), N, 2.5, w, inverse, planar, c.data());
        double amount = 0;
        for (int i = 1; i < N; ++i) {
          const double a = r[i], b = r[i + 1];
          amount += planar ? (b - a) * (c[i] + c[i + 1]) / 2
                           : (b - a) / 6 * (c[i] * (2 * a + b) + c[i + 1] * (a + 2 * b));
        }
        const double lamella = planar ? w : (edge * edge - 36.0) / 2;
        const double cell = planar ? 1.2 : (7.2 * 7.2 - 36.0) / 2;
        EXPECT_NEAR(amount / (2.5 * (inverse ? cell - lamella : lamella)), 1.0, 1e-12);
        for (int i = 1; i <= N; ++i) ASSERT_TRUE(c[i] >= 0 && c[i] <= 2.5) << i;
      }
    }
  }
}

TEST(LammStaticGrid, PlateauIsDilutedByTheIntegralOfOmegaSquared) {
  struct Case {
    const char* name;
    double rampRate, rampDuration;
    bool schedule;
  };
  const TwoStepSchedule sched;
  for (const Case& c : {Case{"constant speed", 0, 0, false}, Case{"linear ramp", 200, 250, false},
                        Case{"two-step schedule", 0, 0, true}}) {
    for (const LammSolverSettings& st : {LammSolverSettings{}, FixedGrid(800)}) {
      SCOPED_TRACE(c.name);
      Experiment e{.rampRate = c.rampRate, .rampDuration = c.rampDuration, .times = {900, 1800, 2600, 3000}};
      auto L = BuiltSolver(e, st);
      CRotorSpeedProfile profile;
      if (c.schedule) {
        profile.SetSteps(2, sched.start, sched.rpm, sched.rate);
        L->LoadFromThreadJob(profile);
      }
      ASSERT_EQ(L->CheckAndRun(), 0);
      for (int k = 1; k <= 4; ++k) {
        const double w2t = c.schedule ? sched.W2t(e.times[k - 1]) : e.W2t(e.times[k - 1]);
        const double expected = e.c0 * std::exp(-2 * e.s * 1e-13 * w2t);
        // Between the boundary and the bottom region every point is plateau:
        // 1e-6, a few roundings of the float scans (measured 3e-8).
        const double boundary = e.meniscus * std::exp(e.s * 1e-13 * w2t);
        const double spread = 5 * std::sqrt(2 * e.D * e.times[k - 1]);
        for (double r = boundary + spread + 0.05; r <= 6.95; r += 0.05)
          EXPECT_NEAR(GridValue(e, k, r) / expected, 1.0, 1e-6) << "scan " << k << " r " << r;
      }
    }
  }
}

TEST(LammStaticGrid, SecondMomentFollowsTheMeniscusExponentially) {
  // For every t with a plateau, r2 = rp^2 - 2 int_m^rp c r dr / c(rp) equals
  // m^2 exp(2 s int w^2 dt) exactly; evaluated on the final node profile.
  for (double rampRate : {0.0, 200.0}) {
    Experiment e{.times = {600, 1500, 2700}};
    if (rampRate > 0) {
      e.rampRate = rampRate;
      e.rampDuration = e.rpm / rampRate;
    }
    auto L = BuiltSolver(e, FixedGrid(1000, 0.2));
    ASSERT_EQ(L->CheckAndRun(), 0);
    const double* r = L->NodeRadii();
    const double* c = L->Concentration();
    int p = 1;
    while (r[p] < 6.95) ++p;
    double amount = 0;
    for (int i = 1; i < p; ++i)
      amount += (r[i + 1] - r[i]) / 6 * (c[i] * (2 * r[i] + r[i + 1]) + c[i + 1] * (r[i] + 2 * r[i + 1]));
    const double r2 = r[p] * r[p] - 2 * amount / c[p];
    const double expected = e.meniscus * std::exp(e.s * 1e-13 * e.W2t(e.times.back()));
    EXPECT_NEAR(std::sqrt(r2), expected, 1e-5) << "ramp " << rampRate;  // measured 1.1e-9
  }
}

TEST(LammStaticGrid, LongRunsReachSedimentationEquilibrium) {
  // The second row at the default settings: the layered grid, whose steps
  // follow the boundary alone, within the day its rules hold for; its run
  // stops quiet at 44600 s, before the last two scans.
  struct Row {
    LammSolverSettings settings;
    double D, rpm;
    std::vector<double> times;
    double tolerance;
  };
  const Row rows[] = {{FixedGrid(500), 1e-6, 10000, {200000, 600000, 1000000}, 1e-4},  // measured 2e-7
                      {LammSolverSettings{}, 4e-6, 10000, {30000, 60000, 86000}, 1e-4}};  // measured 6.4e-7
  for (const Row& row : rows) {
    Experiment e{.s = 1.0, .D = row.D, .meniscus = 6.8, .bottom = 7.2, .left = 6.82f, .right = 7.15f,
                 .rpm = row.rpm, .times = row.times};
    SCOPED_TRACE(testing::Message() << "D " << row.D);
    auto L = BuiltSolver(e, row.settings);
    ASSERT_EQ(L->CheckAndRun(), 0);
    const double w = Omega(e.rpm);
    const double kappa = e.s * 1e-13 * w * w / (2 * e.D);
    const double m2 = e.meniscus * e.meniscus, b2 = e.bottom * e.bottom;
    const double norm = e.c0 * kappa * (b2 - m2) / (std::exp(kappa * b2) - std::exp(kappa * m2));
    double worst = 0;
    for (int i = 1; i <= L->NodeCount(); ++i) {
      const double r = L->NodeRadii()[i];
      worst = std::max(worst, std::fabs(L->Concentration()[i] / (norm * std::exp(kappa * r * r)) - 1.0));
    }
    EXPECT_LT(worst, row.tolerance);
    // Quiet steps end the run before the last scan (row 1 at 217000 s).
    EXPECT_TRUE(L->EndedEarly());
    EXPECT_LT(L->Time(), e.times.back());
    // Scans after a steady stop carry the final profile, not zeros (they
    // differ from the first by 3.6e-7 at most).
    for (int k = 2; k <= 3; ++k)
      for (size_t j = 1; j < e.grid.size(); j += 50) EXPECT_NEAR(e.out[k][j], e.out[1][j], 2e-4);
  }
}

namespace {

// Largest deviation from the reference over r in [from, to] and all times.
double ReferenceError(const Reference& R, const LammSolverSettings& st, double from, double to,
                      size_t firstScan = 1) {
  Experiment e = ExperimentFor(R, from, to);
  auto L = MakeSolver(e, st);
  EXPECT_EQ(L->CheckAndRun(), 0);
  double worst = 0;
  for (size_t k = firstScan - 1; k < R.times.size(); ++k)
    for (size_t j = 0; j < R.r.size(); ++j)
      if (R.r[j] >= from && R.r[j] <= to)
        worst = std::max(worst, std::fabs(e.out[k + 1][j + 1] - R.c[j][k]));
  return worst;
}

}  // namespace

TEST(LammStaticGrid, AgreesWithIndependentReferenceSolutions) {
  struct Case {
    const char* file;
    double from, to;       // compared region, cm (steep pile-ups excluded)
    double defaultError;   // default step control, N = 1000
    double fineError;      // N = 2000, max dc/c 0.1
  };
  // Bounds in units of the loading; beside each row the errors measured at
  // both settings, the same under every vector kernel.
  const Case cases[] = {
      {"static-4.3S.txt", 6.0, 7.1, 1e-3, 1e-4},                  // 2.9e-4, 1.3e-5
      {"ramp-4.3S-200rpm-per-s.txt", 6.0, 7.1, 1e-3, 1e-4},       // 2.9e-4, 1.6e-5
      {"slow-0.5S-backdiffusion.txt", 5.9, 7.18, 1e-3, 1e-4},     // 1.1e-5, 9.2e-6
      {"equilibrium-1S-short-column.txt", 6.8, 7.18, 1e-3, 1e-4}, // 2.6e-7, 2.5e-7
      {"flotation-minus2S.txt", 6.05, 7.2, 1e-3, 1e-4},           // 3.5e-4, 9.0e-5
      // The fast boundary is sharp early on; the moving frame suits it better.
      {"fast-12S.txt", 6.0, 7.1, 2.5e-3, 1.5e-4},                 // 8.7e-4, 1.0e-4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Reference R = LoadReference(c.file);
    ASSERT_FALSE(R.times.empty());
    EXPECT_LT(ReferenceError(R, FixedGrid(1000), c.from, c.to), c.defaultError);
    EXPECT_LT(ReferenceError(R, FixedGrid(2000, 0.1), c.from, c.to), c.fineError);
  }
}

// A right fit limit close to the bottom brings the pile-up into the fit
// range; the automatic grid then has to resolve it (it rang with values up to
// 70 times the loading concentration on the grid sized for the boundary).
TEST(LammStaticGrid, DefaultGridFollowsThePileUpInsideTheFitRange) {
  struct Case {
    const char* file;
    double right, relativeError;
  };
  const Case cases[] = {
      // 1.5e-2 and 6e-2 of the local value while the bottom layer's spacing
      // was half the decay length, whatever the pile-up's height; measured
      // now beside each row.
      {"static-4.3S.txt", 7.15, 1e-3},  // 5.7e-4
      {"static-4.3S.txt", 7.18, 1e-3},  // 4.6e-4
      {"fast-12S.txt", 7.18, 1e-3},     // 5.1e-4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.right));
    const Reference R = LoadReference(c.file);
    Experiment e = ExperimentFor(R, 6.05, c.right);
    auto L = MakeSolver(e, LammSolverSettings{});
    ASSERT_EQ(L->CheckAndRun(), 0);
    // The nodes go where the layer is: at most half the decay length
    // D / (s w^2 b) apart at the bottom and over the part of the fit range
    // within twelve decay lengths of it, finer where the pile-up is high,
    // and a fifth as many as an even grid at the finest spacing.
    const double w = 2 * kPi * R.rpm / 60, decay = R.D / (R.s * 1e-13 * w * w * R.b);
    EXPECT_TRUE(L->LayeredGrid());
    const double* r = L->NodeRadii();
    const int n = L->NodeCount();
    double finest = R.b - R.m;
    for (int i = 2; i <= n; ++i) finest = std::min(finest, r[i] - r[i - 1]);
    EXPECT_LT(n, 0.2 * (R.b - R.m) / finest);
    const double half = 0.5 * decay * (1 + 1e-9);
    EXPECT_LE(r[n] - r[n - 1], half);
    for (int i = 2; i <= n; ++i) {
      ASSERT_GT(r[i], r[i - 1]);
      if (r[i] <= c.right && R.b - r[i - 1] <= 12 * decay) {
        EXPECT_LE(r[i] - r[i - 1], half) << r[i];
      }
    }
    double worst = 0;
    for (size_t k = 0; k < R.times.size(); ++k)
      for (size_t j = 0; j < R.r.size(); ++j)
        if (R.r[j] >= 6.05 && R.r[j] <= c.right)
          worst = std::max(worst, std::fabs(e.out[k + 1][j + 1] - R.c[j][k]) /
                                      std::max(1.0, R.c[j][k]));
    EXPECT_LT(worst, c.relativeError);
  }
}

TEST(LammMovingFrame, AgreesWithIndependentReferenceSolutions) {
  struct Case {
    const char* file;
    double from, to, error;
  };
  // From the second scan on; the first one comes right after the start
  // steps. Measured errors beside each row, the same under every kernel.
  const Case cases[] = {
      {"fast-12S.txt", 6.0, 7.1, 1.2e-4},                // 1.0e-4
      {"static-4.3S.txt", 6.0, 7.1, 1e-4},               // 8.4e-5
      {"ramp-4.3S-200rpm-per-s.txt", 6.0, 7.1, 1.5e-4},  // 3.4e-5
      {"flotation-minus2S.txt", 6.05, 7.2, 1e-3},        // 4.8e-4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Reference R = LoadReference(c.file);
    ASSERT_FALSE(R.times.empty());
    LammSolverSettings st = FixedGrid(1000);
    st.claverieAlgorithm = 0;
    st.movingHatAlgorithm = 1;
    EXPECT_LT(ReferenceError(R, st, c.from, c.to, 2), c.error);
  }
}

// A measured first scan as the start of the moving frame at slow rotors:
// the profile of finite volumes from a loading, flat beyond the fit limits
// (kinks where it meets them, as an extrapolated scan has), carried to the
// later scans against finite volumes from the same profile. The frame's
// period there is hours, and its steps of that length rang on from the
// kinks: misses of 1.65e-2 and 3.1e-2 on the automatic grid of a loading
// (75 nodes), 4.7e-3 on 150 nodes; now 1.1e-3 and 3.3e-3 (the coarse
// grid's own share, bounded here) and 5e-4.
TEST(LammMovingFrame, MeasuredStartAtSlowRotorsAgreesWithFiniteVolumes) {
  struct Row {
    const char* name;
    double s, D, rpm;  // S, cm^2/s
    double travel;     // of the boundary across the column at the first scan
    double span;       // travel from the first scan to the last
    int nodes;         // 0: the automatic grid
    double tolerance;
  };
  const Row rows[] = {
      {"1.4 S at 15500 rpm", 1.4, 9e-7, 15500, 0.3, 0.1, 0, 2e-3},
      {"12 S at 4500 rpm", 12, 3.5e-7, 4500, 0.4, 0.1, 0, 5e-3},
      {"1.4 S at 15500 rpm, 150 nodes", 1.4, 9e-7, 15500, 0.3, 0.1, 150, 1e-3},
      {"12 S at 4500 rpm, 300 nodes", 12, 3.5e-7, 4500, 0.4, 0.1, 300, 1e-3},
      {"5 S at 50000 rpm", 5, 5e-7, 50000, 0.2, 0.4, 0, 1e-3},
  };
  constexpr double m = 6.0, b = 7.2, left = 6.05, right = 7.1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double sw2 = row.s * 1e-13 * Omega(row.rpm) * Omega(row.rpm);
    auto travelTime = [&](double f) { return std::log((m + f * (b - m)) / m) / sw2; };
    const double t0 = std::round(travelTime(row.travel));
    const double interval = std::round((travelTime(row.travel + row.span) - t0) / 4);
    FvLamm f;
    f.s = row.s, f.D = row.D, f.rpm = row.rpm, f.m = m, f.b = b, f.cells = 800, f.dt = t0 / 2000;
    f.Start(1.0);
    f.AdvanceTo(t0);
    const int n = 600;
    std::vector<float> radii(n + 1), values(n + 1);
    for (int i = 1; i <= n; ++i) {
      radii[i] = static_cast<float>(m + (b - m) * (i - 1) / (n - 1));
      values[i] = static_cast<float>(f.At(std::clamp<double>(radii[i], left, right)));
    }
    Experiment e;
    e.s = row.s, e.D = row.D, e.rpm = row.rpm, e.left = static_cast<float>(left), e.right = static_cast<float>(right);
    e.times.clear();
    for (int k = 0; k <= 4; ++k) e.times.push_back(t0 + k * interval);
    e.Build();
    LammSolverSettings st = row.nodes ? FixedGrid(row.nodes) : LammSolverSettings{};
    st.automaticAlgorithm = 0, st.claverieAlgorithm = 0, st.movingHatAlgorithm = 1;
    auto L = MakeSolver(e, st);
    ASSERT_TRUE(L->LoadInitialDistribution(n, radii.data(), values.data()));
    L->SetInitialTime(t0);
    ASSERT_EQ(L->CheckAndRun(), 0);
    FvLamm g = f;
    g.cells = 2400;
    g.Start(1.0);
    for (int i = 0; i < g.cells; ++i) {
      int p = 1;
      while (p + 2 <= n && radii[p + 1] < g.x[i]) ++p;
      const double u = (g.x[i] - radii[p]) / (radii[p + 1] - radii[p]);
      g.c[i] = values[p] + (values[p + 1] - values[p]) * u;
    }
    g.t = t0;
    g.dt = (e.times.back() - t0) / 4000;
    for (int k = 0; k < 4; ++k) g.Step(g.dt / 2, 1.0);  // the kinks would ring
    double worst = 0;
    for (int k = 2; k <= 5; ++k) {
      g.AdvanceTo(e.times[k - 1]);
      for (size_t j = 1; j < e.grid.size(); ++j)
        if (e.grid[j] >= left && e.grid[j] <= right)
          worst = std::max(worst, std::fabs(e.out[k][j] - g.At(e.grid[j])));
    }
    EXPECT_LT(worst, row.tolerance) << L->NodeCount() << " nodes";
  }
}

namespace {

// The species of a reference held at 20 degC water for a buffer of density
// 1.05 and viscosity ratio 1.097804: e 0.910909 x q 0.860696 x s20,w = s.
std::unique_ptr<CLammIdeal> WaterSpeciesSolver(const Reference& R, Experiment& x, bool movingFrame) {
  const double e = 1 / 1.097804, q = 0.860696;
  x = ExperimentFor(R, 6.0, 7.1);
  x.s = R.s / (e * q);
  x.D = R.D / e;
  LammSolverSettings st = FixedGrid(1000);
  if (movingFrame) st.claverieAlgorithm = 0, st.movingHatAlgorithm = 1;
  return MakeSolver(x, st);
}

}  // namespace

TEST(LammInhomogeneousSolvent, UniformBufferOnBothPathsIsTheReferenceOnce) {
  const Reference R = LoadReference("static-4.3S.txt");
  const double e = 1 / 1.097804, q = 0.860696;
  for (const bool movingFrame : {false, true}) {
    SCOPED_TRACE(movingFrame ? "moving frame" : "static grid");
    Experiment x;
    auto L = WaterSpeciesSolver(R, x, movingFrame);
    L->SetReactionParameters({.inhomogeneous = true, .staticGradient = true, .gradientVbar = 0.73f,
                              .bufferViscosityRatio = 1.097804f, .bufferDensity = 1.05f,
                              .bufferVbar = 0.73f, .reference = {0.99823f, 0.001002f, 1.0f, 0.73f}});
    EXPECT_NEAR(L->SolventMeanScale(), e * q, 1e-6);
    for (int run = 0; run < 2; ++run) {  // a second run starts from the water values again
      ASSERT_EQ(L->CheckAndRun(), 0);
      double worst = 0;
      for (size_t k = 1; k < R.times.size(); ++k)
        for (size_t j = 0; j < R.r.size(); ++j)
          if (R.r[j] >= 6.0 && R.r[j] <= 7.1) worst = std::max(worst, std::fabs(x.out[k + 1][j + 1] - R.c[j][k]));
      EXPECT_LT(worst, 1e-3);
    }
  }
}

TEST(LammInhomogeneousSolvent, SolventGivenAtBothEnds) {
  // Equal ends are the uniform buffer of density 1.05 and 1.097804 x the
  // viscosity of water; ends that differ change the profiles, the same on
  // both paths.
  const Reference R = LoadReference("static-4.3S.txt");
  struct Ends {
    double rhoM, rhoB, etaM, etaB;
  };
  auto run = [&](bool movingFrame, const Ends& ends, int expectedCode) {
    Experiment x;
    auto L = WaterSpeciesSolver(R, x, movingFrame);
    L->SetReactionParameters({.inhomogeneous = true, .twoEnds = true, .gradientVbar = 0.73f,
                              .bufferViscosityRatio = 1, .bufferDensity = 1, .bufferVbar = 0.73f,
                              .reference = {0, 0, 0, 0},
                              .endCoefficients = {ends.rhoM, ends.rhoB, ends.etaM, ends.etaB}});
    EXPECT_EQ(L->CheckAndRun(), expectedCode);
    std::vector<double> y;
    for (size_t k = 1; k < R.times.size(); ++k)
      for (size_t j = 0; j < R.r.size(); ++j)
        if (R.r[j] >= 6.0 && R.r[j] <= 7.1) y.push_back(x.out[k + 1][j + 1]);
    return y;
  };
  auto worst = [](const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0;
    for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::fabs(a[i] - b[i]));
    return w;
  };
  std::vector<double> reference;
  for (size_t k = 1; k < R.times.size(); ++k)
    for (size_t j = 0; j < R.r.size(); ++j)
      if (R.r[j] >= 6.0 && R.r[j] <= 7.1) reference.push_back(R.c[j][k]);
  const Ends uniform{1.05, 1.05, 0.0011, 0.0011}, graded{1.03, 1.07, 0.00105, 0.00115};
  for (const bool movingFrame : {false, true}) {
    SCOPED_TRACE(movingFrame ? "moving frame" : "static grid");
    EXPECT_LT(worst(run(movingFrame, uniform, 0), reference), 1e-3);
  }
  const std::vector<double> staticGrid = run(false, graded, 0);
  EXPECT_LT(worst(run(true, graded, 0), staticGrid), 2e-3);
  EXPECT_GT(worst(staticGrid, reference), 2e-2);
  run(false, {1.05, 1.05, 0.0011, 0}, 4);
}

namespace {

// The scans of the default experiment (4.3 S, 50000 rpm) at 1200, 2400 and
// 3600 s on a grid of n nodes; on the static grid every step is dt long.
std::vector<std::vector<float>> RefinedScans(bool movingFrame, int n, double dt) {
  Experiment e{.times = {1200, 2400, 3600}};
  e.Build();
  LammSolverSettings st = FixedGrid(n);
  if (movingFrame) {
    // The frame's step follows its grid: one element's travel.
    st.claverieAlgorithm = 0;
    st.movingHatAlgorithm = 1;
  } else {
    st.fixedTimeStep = 1;
    st.workingMaxDcOverC = dt;  // the step itself when it is fixed
  }
  auto L = MakeSolver(e, st);
  EXPECT_EQ(L->CheckAndRun(), 0);
  return e.out;
}

// Largest difference of two runs over the fit range from the second scan on
// (the first still carries the start steps of the moving frame).
double LargestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                         const std::vector<float>& grid) {
  double worst = 0;
  for (size_t k = 2; k < a.size(); ++k)
    for (size_t j = 1; j < grid.size(); ++j)
      if (grid[j] >= 6.05f && grid[j] <= 7.1f) worst = std::max(worst, std::fabs(double(a[k][j]) - b[k][j]));
  return worst;
}

}  // namespace

// Halving the spacing and the step together cuts the error of a second-order
// scheme by four. Without a closed form for the boundary, the differences of
// successive refinements stand in for the error (Richardson): their ratio is
// 2^p for order p.
TEST(LammObservedOrder, HalvingStepAndSpacingQuartersTheError) {
  struct Case {
    const char* name;
    bool movingFrame;
    int nodes;  // coarsest of the three grids
    double dt;  // its step, s (static grid only)
  };
  // Ratios measured from 100 to 1600 nodes, the same under every kernel:
  // static grid 4.2, 4.4, 3.2, 4.6; moving frame 4.3, 4.3, 4.2, 3.8. The
  // bounds take that spread and still tell order 2 from orders 1 (ratio 2)
  // and 3 (ratio 8).
  const Case cases[] = {
      {"static grid", false, 200, 8.0},
      {"static grid", false, 400, 4.0},
      {"moving frame", true, 200, 0},
      {"moving frame", true, 400, 0},
  };
  Experiment grid;
  grid.Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.nodes) + " nodes");
    const auto coarse = RefinedScans(c.movingFrame, c.nodes, c.dt);
    const auto middle = RefinedScans(c.movingFrame, 2 * c.nodes, c.dt / 2);
    const auto fine = RefinedScans(c.movingFrame, 4 * c.nodes, c.dt / 4);
    const double ratio = LargestDifference(coarse, middle, grid.grid) / LargestDifference(middle, fine, grid.grid);
    EXPECT_GT(ratio, 2.8);
    EXPECT_LT(ratio, 5.5);
  }
}

// The equation is linear in c: a loading scaled by a power of two scales every
// operation of the solver exactly, so that anything other than the same
// profile (up to floats below the least normal one) is a threshold, floor or
// step rule set in absolute concentrations. Sharp boundaries showed them:
// 7e-2 of the loading apart between 2^-10 and 1 on the static grid, 2e-1 in
// the moving frame.
TEST(LammStaticGrid, ProfilesScaleExactlyWithALoadingOfPowersOfTwo) {
  struct Case {
    const char* name;
    double s, D;
    LammSolverSettings settings;
    bool zone = false;
  };
  LammSolverSettings truncated = FixedGrid(800);
  truncated.truncateGrid = 1;
  truncated.shutOffBackDiffusion = 1;
  const Case cases[] = {{"sharp, sedimenting", 4.0, 3.6e-11, LammSolverSettings{}},
                        {"sharp, floating", -5.0, 4.5e-11, LammSolverSettings{}},
                        {"ordinary, active region", 4.3, 6e-7, truncated},
                        {"ordinary, floating", -5.0, 4.5e-7, LammSolverSettings{}},
                        {"zone", 4.3, 6e-7, FixedGrid(800), true},
                        {"zone, sharp", 4.0, 3.6e-11, FixedGrid(800), true}};
  for (const Case& c : cases) {
    std::vector<std::vector<float>> ref;
    for (double loading : {1.0, std::ldexp(1.0, -13), 0.25, 1024.0}) {
      SCOPED_TRACE(testing::Message() << c.name << ", loading " << loading);
      Experiment e{.s = c.s, .D = c.D, .c0 = loading, .times = {1200, 3000, 6000, 12000}};
      auto L = BuiltSolver(e, c.settings);
      if (c.zone) L->SetGeometryFlags(true, 0.02f, false);
      ASSERT_EQ(L->CheckAndRun(), 0);
      if (ref.empty()) ref = e.out;
      double worst = 0;
      for (size_t k = 1; k < e.out.size(); ++k)
        for (size_t j = 1; j < e.out[k].size(); ++j)
          worst = std::max(worst, std::fabs(e.out[k][j] / loading - ref[k][j]));
      EXPECT_LE(worst, 1e-30);
    }
  }
}
