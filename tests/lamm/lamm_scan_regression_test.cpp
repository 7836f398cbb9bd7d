// The solver's scans against scans it produced earlier (tests/data/reference/
// scans): reworking the time loop for speed may change rounding, never the
// result beyond what rounding itself moves; a grid that places its nodes
// otherwise keeps the result within the stated tolerance. Cases: the six
// reference experiments at the default settings and on a fixed 1000-node
// static grid (with and without truncation), and a long run at 10000 rpm
// approaching sedimentation equilibrium with c(s)-like species from 0.1 to
// 10 S.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lamm_test_support.h"
#include "numerics/vector_kernel.h"

using namespace lammtest;

namespace {

// Every fourth output point is kept in the files.
constexpr int kPointStride = 4;

// D (cm^2/s) of a species of s (S) at f/f0 1.3, vbar 0.73, water at 20 C.
double DiffusionAtFf13(double s) {
  const double NA = 6.02214e23, R = 8.31451e7, T = 293.15, eta = 0.01002, v = 0.73, rho = 0.9982;
  const double c = 1.3 * 6 * kPi * eta * std::cbrt(3 * v / (4 * kPi * NA)) * NA / (1 - v * rho);
  const double M = std::pow(s * 1e-13 * c, 1.5);
  return s * 1e-13 * R * T / (M * (1 - v * rho));
}

struct Case {
  std::string name;
  Experiment e;
  LammSolverSettings settings;
  // The adaptive steps of this boundary change course when s, D or the
  // meniscus change by an ulp.
  bool stepsTurn = false;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  struct Ref {
    const char* file;
    double left, right;
  };
  const Ref refs[] = {
      {"static-4.3S", 6.02, 7.1},         {"ramp-4.3S-200rpm-per-s", 6.02, 7.1},
      {"fast-12S", 6.02, 7.1},            {"slow-0.5S-backdiffusion", 5.92, 7.15},
      {"equilibrium-1S-short-column", 6.82, 7.15}, {"flotation-minus2S", 6.15, 7.18},
  };
  for (const Ref& ref : refs) {
    const Experiment e =
        ExperimentFor(LoadReference(std::string(ref.file) + ".txt"), ref.left, ref.right);
    const bool turns = std::string(ref.file) == "fast-12S";
    cases.push_back({std::string(ref.file) + "-default", e, LammSolverSettings{}, turns});
    cases.push_back({std::string(ref.file) + "-n1000", e, FixedGrid(1000), turns});
    // The same grid with the default truncation of the depleted region and
    // the outflow row at the end of the active region.
    LammSolverSettings trimmed;
    trimmed.automaticGridSize = 0;
    trimmed.gridSize.setting = 1000;
    trimmed.automaticAlgorithm = 0;
    trimmed.claverieAlgorithm = 1;
    trimmed.movingHatAlgorithm = 0;
    cases.push_back({std::string(ref.file) + "-n1000-trimmed", e, trimmed, turns});
  }
  for (double s : {0.1, 1.0, 4.5, 10.0}) {
    Experiment e{.s = s, .D = DiffusionAtFf13(s), .rpm = 10000};
    e.meniscus = 6.86;
    e.bottom = 7.14;
    e.left = 6.87f;
    e.right = 7.13f;
    e.times.clear();
    for (int j = 0; j < 20; ++j) e.times.push_back(3500.0 + (84700.0 - 3500.0) * j / 19);
    e.gridPoints = 250;
    e.Build();
    for (int j = 1; j <= 250; ++j) e.grid[j] = static_cast<float>(6.86 + 0.28 * (j - 0.5) / 250);
    char name[40];
    std::snprintf(name, sizeof name, "low-speed-%gS", s);
    cases.push_back({name, e, LammSolverSettings{}});
  }
  return cases;
}

// A copied experiment writes into its own output arrays.
std::unique_ptr<CLammIdeal> Solver(Case& c) {
  for (size_t k = 1; k < c.e.out.size(); ++k) c.e.outPtr[k] = c.e.out[k].data();
  return MakeSolver(c.e, c.settings);
}

// One line per scan: the kept output points.
std::vector<std::vector<double>> ReadScans(const std::string& name) {
  std::ifstream in(std::string(TARNEL_REFERENCE_DIR) + "/scans/" + name + ".txt");
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::vector<double>> scans;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    scans.emplace_back();
    for (double v; is >> v;) scans.back().push_back(v);
  }
  return scans;
}

// Per scan, over the kept points: the content (integral of c r dr) and the
// second-moment radius (cm).
struct Moments {
  double content = 0, radius = 0;
};

std::vector<Moments> KeptMoments(const std::vector<float>& grid,
                                 const std::vector<std::vector<double>>& scans) {
  std::vector<double> r;
  for (size_t j = 1; j < grid.size(); j += kPointStride) r.push_back(grid[j]);
  std::vector<Moments> m;
  for (const std::vector<double>& c : scans) {
    double m0 = 0, m2 = 0;
    for (size_t j = 1; j < r.size() && j < c.size(); ++j) {
      const double dr = r[j] - r[j - 1];
      m0 += 0.5 * (c[j] * r[j] + c[j - 1] * r[j - 1]) * dr;
      m2 += 0.5 * (c[j] * r[j] * r[j] * r[j] + c[j - 1] * r[j - 1] * r[j - 1] * r[j - 1]) * dr;
    }
    m.push_back({m0, std::sqrt(m2 / m0)});
  }
  return m;
}

}  // namespace

// Tolerances, against the recorded scans: the three vector kernels give the
// same scans to the last bit (the solver's dispatched loops only compare);
// with s, D and the meniscus perturbed by up to 4 ulps (24 seeds) the
// largest differences were, on the even grids,
//   points    3.0e-7 of the loading where the steps keep their course,
//             3.3e-4 where they turn (the fast boundary: a step more or
//             less changes the time discretisation error),
//   content   1.6e-7 of its value, second-moment radius 3.9e-8 cm, in every
//             case;
// the tolerances are five times those. Where the steps turn, the points
// say little and the moments carry the comparison.
// The scans of the even and trimmed grids (and of the floating species'
// default grid, an even one) were recorded again when their steps came to
// be planned from the profile's change: against the independent reference
// solutions over the fit range they went from 4.9e-4 to 2.5e-4 of the
// loading (4.3 S), 5.9e-4 to 2.6e-4 (ramp), 1.6e-3 to 8.0e-4 (12 S),
// 2.3e-5 to 7.7e-6 (0.5 S) and 8.5e-4 to 2.3e-4 (-2 S). They were recorded
// again when the next step came to be planned from the change over the last
// two (Crank-Nicolson's ringing cancelled): 2.7e-4 to 2.9e-4 (4.3 S), 2.6e-4
// to 2.9e-4 (ramp), 8.0e-4 to 8.7e-4 (12 S) and the -2 S species unchanged
// at 3.5e-4, with 2-4 % fewer steps (the fixed 1000-node grid).
TEST(LammScanRegression, ScansAgreeWithTheRecordedOnes) {
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto L = Solver(c);
    ASSERT_EQ(L->CheckAndRun(), 0);
    const auto expected = ReadScans(c.name);
    ASSERT_EQ(expected.size(), c.e.times.size());
    // A grid that spends its nodes where the pile-up at the bottom is (since
    // the scans were recorded on an even one) gives other scans: inside the
    // fit limits they stay within 1.5e-3 of the recorded ones (7e-4 found,
    // 1.3e-3 for 10 S at 10000 rpm, whose recorded scans are the ones off
    // there: the layered grid keeps it within 1e-3 of extrapolated finite
    // volumes to 0.01 cm before the bottom; the kernels change nothing
    // there, the ulp perturbations up to 9e-6), both within 6e-4 of the
    // independent reference solutions.
    const bool layered = L->LayeredGrid();
    double worst = 0;
    std::vector<std::vector<double>> now;
    for (size_t k = 0; k < expected.size(); ++k) {
      size_t q = 0;
      now.emplace_back();
      for (size_t j = 1; j < c.e.grid.size(); j += kPointStride, ++q) {
        ASSERT_LT(q, expected[k].size());
        now.back().push_back(c.e.out[k + 1][j]);
        if (layered && (c.e.grid[j] < c.e.left || c.e.grid[j] > c.e.right)) continue;
        worst = std::max(worst, std::fabs(c.e.out[k + 1][j] - expected[k][q]));
      }
      EXPECT_EQ(q, expected[k].size());
    }
    EXPECT_LE(worst, (layered ? 1.5e-3 : c.stepsTurn ? 1.7e-3 : 1.5e-6) * c.e.c0);
    if (!layered) {
      const std::vector<Moments> a = KeptMoments(c.e.grid, now), b = KeptMoments(c.e.grid, expected);
      for (size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_NEAR(a[k].content, b[k].content, 8e-7 * b[k].content);
        EXPECT_NEAR(a[k].radius, b[k].radius, 2e-7);
      }
    }
    if (layered) std::printf("%-34s layered grid, N = %d, within %.1e of the recorded scans\n", c.name.c_str(),
                             L->NodeCount(), worst);
  }
}

// The solver's vectorised loops only compare and take maxima: every vector
// kernel gives the same scans to the last bit, also for the boundary whose
// steps turn on an ulp.
TEST(LammScanRegression, EveryVectorKernelGivesTheSameScans) {
  const VectorKernel active = ActiveVectorKernel();
  for (Case& c : Cases()) {
    if (c.name != "fast-12S-default" && c.name != "fast-12S-n1000" && c.name != "low-speed-1S") continue;
    SCOPED_TRACE(c.name);
    std::vector<std::vector<float>> first;
    for (VectorKernel k : kAllVectorKernels) {
      if (!SetActiveVectorKernel(k)) continue;
      SCOPED_TRACE(VectorKernelName(k));
      Case run = c;
      auto L = Solver(run);
      ASSERT_EQ(L->CheckAndRun(), 0);
      if (first.empty())
        first = run.e.out;
      else
        EXPECT_TRUE(run.e.out == first);
    }
  }
  SetActiveVectorKernel(active);
}
