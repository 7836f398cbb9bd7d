// The concentration-dependent path of CLammIdeal against the independent
// ideal reference solutions (in the limit of vanishing association and
// nonideality), the steady state of a nonideal species, conservation of mass
// and the refusals of bad settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "lamm/coefficients/nonideal_coefficients.h"
#include "lamm/lamm_conc_dependent.h"
#include "fv_reference.h"
#include "lamm_test_support.h"
#include "tests/support/conc_dependent_fv.h"
#include "numerics/vector_kernel.h"

using namespace lammtest;

namespace {

// Largest deviation from a reference over [from, to] and all its times, with
// the solver made concentration-dependent by `model`.
double ConcDependentReferenceError(const std::string& file, const ConcDependentModel& model,
                                   double from, double to, double maxDc) {
  const Reference R = LoadReference(file);
  EXPECT_FALSE(R.times.empty());
  Experiment e = ExperimentFor(R, from, to);
  auto L = MakeSolver(e, FixedGrid(1000, maxDc));
  L->SetConcDependentModel(model);
  EXPECT_EQ(L->CheckAndRun(), 0);
  double worst = 0;
  for (size_t k = 0; k < R.times.size(); ++k)
    for (size_t j = 0; j < R.r.size(); ++j)
      if (R.r[j] >= from && R.r[j] <= to) worst = std::max(worst, std::fabs(e.out[k + 1][j + 1] - R.c[j][k]));
  return worst;
}

ConcDependentModel Linear(float logKs, float logKd, float scheme = 2) {
  ConcDependentModel m;
  m.singleNonideal = true;
  m.nonideality = true;
  m.a = logKs;
  m.b = logKd;
  m.scheme = scheme;
  return m;
}

// Monomer 4.3 S and 6e-7 cm^2/s, dimer 6.5 S and 4.8e-7 cm^2/s, log10 K.
ConcDependentModel Dimer(double logK) {
  ConcDependentModel m;
  m.dimer = true;
  m.logK = logK;
  m.s1 = 4.3f;
  m.s2 = 6.5f;
  m.D1 = 6e-7f;
  m.D2 = 4.8e-7f;
  return m;
}

}  // namespace

TEST(LammConcDependent, VanishingInteractionsReproduceTheIdealReferences) {
  struct Case {
    const char* what;
    const char* file;
    ConcDependentModel model;
    double from, to;
  };
  ConcDependentModel dimer = Dimer(-10);
  dimer.nonideality = true;
  dimer.a = dimer.b = -10;
  ConcDependentModel trimer = dimer;
  trimer.dimer = false;
  trimer.trimer = true;
  ConcDependentModel table = dimer;
  table.dimer = false;
  table.dimerTetramer = true;
  table.logK2 = table.logK3 = -10;
  table.s3 = 9;
  table.D3 = 3e-7f;
  ConcDependentModel hard = Linear(1e-10f, 1, 3);
  hard.hardSphere = true;
  const Case cases[] = {
      {"linear ks, kd", "static-4.3S.txt", Linear(-10, -10), 6.0, 7.1},
      {"monomer-dimer", "static-4.3S.txt", dimer, 6.0, 7.1},
      {"monomer-trimer", "static-4.3S.txt", trimer, 6.0, 7.1},
      {"dimer-tetramer table", "static-4.3S.txt", table, 6.0, 7.1},
      {"hard spheres, mean concentration", "static-4.3S.txt", hard, 6.0, 7.1},
      {"predictor only", "static-4.3S.txt", Linear(-10, -10, 1), 6.0, 7.1},
      // A floating species with the flotation sign: the steps stay
      // Crank-Nicolson, so the clock and the solution advance together.
      {"flotation", "flotation-minus2S.txt", Linear(-10, -10, -1), 6.05, 7.2},
  };
  // The program's default step control (max dc/c 1). Bound 2e-3 of the
  // loading; measured 7.2e-5 on every row but flotation (3.5e-4), the same
  // under every kernel (1.6e-4 with the error-controlled steps).
  for (const Case& c : cases) {
    const double worst = ConcDependentReferenceError(c.file, c.model, c.from, c.to, 1.0);
    std::printf("%s: worst %g\n", c.what, worst);
    EXPECT_LT(worst, 2e-3) << c.what;
  }
}

// Steady state of s = s0 (1 - ks c), D = D0 (1 + kd c): zero flux gives
// ln c - (1 + kd/ks) ln(1 - ks c) = sigma (r^2 - m^2)/2 + C, C from the
// amount loaded (solved independently).
TEST(LammConcDependent, NonidealSpeciesReachesItsSedimentationEquilibrium) {
  Experiment e{.s = 1.0, .D = 1e-6, .c0 = 10, .meniscus = 6.8, .bottom = 7.2, .left = 6.8f, .right = 7.2f,
               .rpm = 10000, .times = {500000, 800000, 1000000, 2000000}, .gridPoints = 401};
  auto L = BuiltSolver(e, FixedGrid(400, 0.1));
  L->SetConcDependentModel(Linear(std::log10(0.05f), std::log10(0.02f)));
  ASSERT_EQ(L->CheckAndRun(), 0);
  const auto& out = e.out[3];
  // Bound 2e-3 against the closed form; measured 1.8e-5 at the ends on 400
  // nodes (1.6e-4 with the error-controlled steps that came before the
  // planned ones).
  EXPECT_NEAR(out[1], 9.35889, 2e-3);
  EXPECT_NEAR(out[201], 9.99200, 2e-3);
  EXPECT_NEAR(out[401], 10.63659, 2e-3);
  for (int j = 1; j <= 401; j += 40) EXPECT_NEAR(e.out[2][j], out[j], 2e-3);
  // And it stays there (a scan long after: simulated or the final profile).
  for (int j = 1; j <= 401; j += 40) EXPECT_NEAR(e.out[4][j], out[j], 2e-3);
}

// The closed cell keeps its loading, whatever the interactions. A kd c far
// beyond any sample diffuses faster than the cell can hold a gradient: the
// profile is flat at the loading, as with infinitely fast diffusion (before,
// kd c 1e12 lost 2.5 % of the loading, 1e14 ended at 14 % and 1e20 failed).
TEST(LammConcDependent, ClosedCellKeepsItsLoading) {
  struct Case {
    const char* what;
    ConcDependentModel model;
    double c0;
    bool flat;  // at the loading within 1e-4 of it
    // Else the defaults' s and D over 1 500 and 3 000 s at max dc/c 0.05;
    // with an s, at the default steps over a fit's scans, and held to the
    // finite-volume solution of the same s(c) and D(c).
    double s = 0, D = 0, ksc = 0;
  };
  const float ks = std::log10(0.1f / 7);
  const Case cases[] = {
      {"monomer-dimer", Dimer(0.5), 1, false},
      {"kd c 1e12", Linear(ks, std::log10(1e12f / 7)), 7, true},
      {"kd c 1e20", Linear(ks, std::log10(1e20f / 7)), 7, true},
      {"kd c 1e30", Linear(ks, std::log10(1e30f / 7)), 7, true},
      {"kd beyond the float range", Linear(ks, 300), 7, true},
      // The foot of the meniscus boundary (s 63 S at c 0 where the plateau
      // sediments at 0.76 S) is sharper than the grid and undershoots at
      // each node it passes: the run once failed as a discretization error
      // after eleven of them, at 590 s, counted over the whole run. The
      // pile at the bottom rises to c = 1/ks and grows up through the cell.
      {"ks c 0.988, s 63 S", Linear(std::log10(0.988f / 7), -10), 7, false, 63, 5.5e-7, 0.988},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Experiment e{.c0 = c.c0, .right = 7.2f, .times = {1500, 3000}};
    if (c.s > 0) {
      e.s = c.s;
      e.D = c.D;
      e.times = {1200, 3600, 6600};
    }
    auto L = BuiltSolver(e, FixedGrid(600, c.s > 0 ? 1.0 : 0.05));
    L->SetConcDependentModel(c.model);
    ASSERT_EQ(L->CheckAndRun(), 0);
    const double loaded = e.c0 * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * 1.2 * 0.03490658503988659;
    // Measured 3.6e-15 (dimer), 2.6e-7 at the flat rows.
    EXPECT_NEAR(L->CellContent() / loaded, 1.0, 1e-5);
    if (c.s > 0) {
      FvLamm fv;
      fv.cells = 1500;
      const double w = 50000 * 2 * 3.141592653589793 / 60;
      fv.dt = 0.25 * (1.2 / fv.cells) / (c.s * 1e-13 * w * w * 7.2);
      fv.coefficients = [&](double r, double, double& so, double& Do) {
        so = c.s * std::max(0.0, 1 - c.ksc / c.c0 * fv.At(r));
        Do = c.D;
      };
      fv.Start(c.c0);
      for (size_t k = 1; k <= e.times.size(); ++k) {
        fv.AdvanceTo(e.times[k - 1]);
        double sq = 0;
        int n = 0;
        for (size_t j = 1; j < e.grid.size(); ++j)
          if (e.grid[j] >= e.left && e.grid[j] <= e.right) sq += std::pow(e.out[k][j] - fv.At(e.grid[j]), 2), ++n;
        const double rms = std::sqrt(sq / n) / c.c0;
        std::printf("%s, scan %zu: rms %.3g of the loading\n", c.what, k, rms);
        // Measured 5.6-6.5e-3 of the loading over the fitted range, every
        // kernel alike: the default steps follow the pile's front coarsely
        // (the components' same run on 1 000 nodes: 3.4e-3 at max dc/c 0.1,
        // 7.2e-4 at 0.02).
        EXPECT_LT(rms, 1e-2) << k;
      }
    }
    if (c.flat) {
      for (int k = 1; k <= 2; ++k)
        for (size_t j = 1; j < e.grid.size(); j += 50) EXPECT_NEAR(e.out[k][j] / c.c0, 1.0, 1e-4) << k << " " << j;
    }
  }
  // The components' model at a kd c far beyond any sample: at
  // kd c 1e30 it equals its solution at kd c 1e6 (flat within 1.2e-4) on 4000
  // nodes; measured 1.5e-4 of the loading (8.4e-5 with the bottom open).
  auto components = [](float logKd, int nodes) {
    Experiment e{.s = 4, .D = 5.5e-7, .c0 = 7, .meniscus = 5.9, .times = {1200, 3600, 6600}};
    auto L = BuiltSolver(e, FixedGrid(nodes));
    const double conc[] = {0, 4, 3}, s[] = {0, 4, 9}, D[] = {0, 5.5e-7, 4e-7}, w[] = {0, 1, 1}, overlay[] = {0, 0, 0};
    L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = 2,
                             .concentrations = conc, .sValues = s, .dValues = D, .weights = w, .s = s[1],
                             .D = D[1], .c0 = 7, .overlayFractions = overlay});
    L->SetConcDependentModel(Linear(std::log10(0.1f / 7), logKd));
    EXPECT_EQ(L->CheckAndRun(), 0);
    return e.out;
  };
  const auto fine = components(std::log10(1e6f / 7), 4000), huge = components(std::log10(1e30f / 7), 1000);
  double worst = 0;
  for (size_t k = 1; k < fine.size(); ++k)
    for (size_t j = 1; j < fine[k].size(); ++j) worst = std::max(worst, std::fabs(double(huge[k][j]) - fine[k][j]));
  std::printf("components at kd c 1e30 against 1e6: worst %g\n", worst / 7);
  EXPECT_LT(worst / 7, 2e-4);
  // One floating component (s -20 S, ks c0 0.44: its pile at the meniscus
  // rises to 1/ks) against the same loading split into two equal
  // components: each then moves as the one does at half its value, so the
  // block solve of the pair must give the one's tridiagonal solve, and the
  // closed cell keeps the amount in either.
  auto floating = [](int count) {
    Experiment e{.s = -20, .D = 5.5e-7, .c0 = 7, .times = {1200, 3600, 6600}};
    auto L = BuiltSolver(e, FixedGrid(1000));
    const double conc[] = {0, 7.0 / count, 7.0 / count}, s[] = {0, -20, -20}, D[] = {0, 5.5e-7, 5.5e-7},
                 w[] = {0, 1, 1}, overlay[] = {0, 0, 0};
    L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = count,
                             .concentrations = conc, .sValues = s, .dValues = D, .weights = w, .s = s[1],
                             .D = D[1], .c0 = 7, .overlayFractions = overlay});
    L->SetConcDependentModel(Linear(std::log10(0.44f / 7), -10));
    EXPECT_EQ(L->CheckAndRun(), 0);
    const double loaded = 7 * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * 1.2 * 0.03490658503988659;
    EXPECT_NEAR(L->CellContent() / loaded, 1.0, 1e-6) << count;
    return e.out;
  };
  const auto one = floating(1), two = floating(2);
  double apart = 0;
  for (size_t k = 1; k < one.size(); ++k)
    for (size_t j = 1; j < one[k].size(); ++j) apart = std::max(apart, std::fabs(double(one[k][j]) - two[k][j]));
  std::printf("floating component against its two halves: worst %g of the loading\n", apart / 7);
  // Measured 0 in the scans' float values, every kernel alike; a Jacobian
  // of the pair's coupling taken at half its weight: 1.1e-2.
  EXPECT_LT(apart / 7, 1e-6);
  // The one component's step (its rows, the raise of D where the speeds
  // meet, the element diffusion beside it, the persistence weights and the
  // step's scans, each a vector of nodes at a time) gives every kernel the
  // same run to the bit.
  const VectorKernel active = ActiveVectorKernel();
  for (VectorKernel k : kAllVectorKernels) {
    if (SetActiveVectorKernel(k)) {
      EXPECT_TRUE(floating(1) == one) << VectorKernelName(k);
    }
  }
  SetActiveVectorKernel(active);
  // Association speeds the boundary up: behind the monomer's boundary
  // midpoint less material is left than an ideal monomer leaves.
  Experiment e{.right = 7.2f, .times = {1500, 3000}};
  auto L = BuiltSolver(e, FixedGrid(600, 0.05));
  L->SetConcDependentModel(Dimer(0.5));
  ASSERT_EQ(L->CheckAndRun(), 0);
  Experiment monomer = e;
  auto ideal = BuiltSolver(monomer, FixedGrid(600, 0.05));
  ASSERT_EQ(ideal->CheckAndRun(), 0);
  const int j = 100;  // r = 6.2 cm, the monomer boundary at 3000 s
  EXPECT_LT(e.out[2][j], monomer.out[2][j] - 0.05f) << monomer.out[2][j];
}

// A pile whose front is far thinner than its elements (280 S, 1e-8 cm^2/s,
// ks c0 0.84: a front D / (s0 w^2 r (1 - ks c0)) = 1.3e-5 cm wide, elements
// of 5e-4 cm and more), against the limit without diffusion, which the
// finite volumes above do not reach (their face's mean concentration lets
// their pile stand above 1/ks): the plateau's trailing boundary and the
// pile's front meet by 300 s, and from then on nothing stands above r_f
// and the pile holds 1/ks below it, the whole loading kept: r_f^2 = b^2 -
// ks c0 (b^2 - m^2). (A pile above 1/ks has s = 0 and its flux is D
// dc/dr, which no travelling front between c0 and such a pile can carry.)
// Compared by the amount between the meniscus and each radius, as a front
// thinner than the output's spacing must be (units of the loading times
// cm), and far from the front node by node.
namespace {
void PileKeepsTheLimitWithoutDiffusion(double s0, double D0, double ksc) {
  Experiment e{.s = s0, .D = D0, .c0 = 7, .times = {1200, 3600, 6600}, .gridPoints = 3000};
  LammSolverSettings st = FixedGrid(1000);
  st.shutOffBackDiffusion = LammSolverSettings{}.shutOffBackDiffusion;
  auto L = BuiltSolver(e, st);
  const double conc[] = {0, 7}, sv[] = {0, s0}, D[] = {0, D0}, w[] = {0, 1}, overlay[] = {0, 0};
  L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = 1,
                           .concentrations = conc, .sValues = sv, .dValues = D, .weights = w, .s = s0,
                           .D = D0, .c0 = 7, .overlayFractions = overlay});
  const float logKs = static_cast<float>(std::log10(ksc / 7));
  L->SetConcDependentModel(Linear(logKs, -10));
  ASSERT_EQ(L->CheckAndRun(), 0);
  const double ks = std::pow(10.0, static_cast<double>(logKs)), m = e.meniscus, b = e.bottom;
  const double front = std::sqrt(b * b - ks * 7 * (b * b - m * m));
  double worst = 0, away = 0, deepest = 0;
  for (size_t k = 1; k <= e.times.size(); ++k) {
    double amount = 0;
    for (size_t j = 1; j < e.grid.size(); ++j) deepest = std::min<double>(deepest, e.out[k][j]);
    for (size_t j = 2; j < e.grid.size(); ++j) {
      const double r = e.grid[j];
      amount += 0.5 * (double(e.out[k][j]) + e.out[k][j - 1]) * (r - e.grid[j - 1]);
      worst = std::max(worst, std::fabs(amount - std::max(0.0, r - front) / ks));
      if (r >= e.left && r <= e.right && std::fabs(r - front) > 0.05)
        away = std::max(away, std::fabs(e.out[k][j] - (r > front ? 1 / ks : 0.0)));
    }
  }
  std::printf("pile of %g S, %g cm^2/s, front at %.4f cm, %d steps on %d nodes: amount off by %.2e of the loading "
              "times cm, values 0.05 cm from the front by %.2e of the loading, deepest %.2e of it\n",
              s0, D0, front, L->AcceptedSteps(), L->NodeCount(), worst / 7, away / 7, deepest / 7);
  // Measured 5.9e-4 and 2.1e-5, 19 223 steps, under every kernel alike
  // (with D raised at the nodes alone, the elements between a raised node
  // and its neighbour drove the emptied nodes behind the trailing front
  // below zero: 1.28e-3, 5.6e-5, 31 240 steps); with the front ringing on
  // its elements 5.0e-2 and 6.75 times the loading, 276 145 steps. The
  // bound on the amount is a front within 1.7e-3 cm of the limit's (2e-3
  // times c0 ks), under the 2.3e-3 cm between a fit's 500 data radii.
  EXPECT_LT(worst / 7, 2e-3);
  EXPECT_LT(away / 7, 1e-3);
  // The solution is never negative. Measured -2.4e-6 of the loading; with
  // D raised at the nodes alone -1.1e-2.
  EXPECT_GT(deepest / 7, -1e-4);
  // The step count bounds the work, no clock: the ringing front held the
  // steps at some 0.02 s for the whole run.
  EXPECT_LT(L->AcceptedSteps(), 100000);
}
}  // namespace

// The components' piles, at the bottom where they sediment and at the
// meniscus where they float, against finite volumes of the same law.
TEST(LammConcDependent, ComponentsPilesMeetFiniteVolumes) {
  // A component's pile at the closed bottom, s = s0 max(0, 1 - ks c), at the
  // fits' settings (1 000 nodes, back-diffusion check on), against finite
  // volumes on fine cells with the same law: ks c0 0.1 and 0.99, seeded
  // draws of ks c0 0.1-0.99, s 3-30 S, D 3-8e-7 cm^2/s, and a pile thinner
  // than the even spacing (40 S, 4e-7 cm^2/s: the grid refined towards the
  // bottom); loading 7, scans to 6 600 s. The pile rises to 1/ks and its
  // front grows up the cell at s0 ks c0 w^2 r, into the fitted data at the
  // larger ks c0; an open bottom sent a depletion up the cell there.
  {
    std::mt19937 draw(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int row = 0; row < 7; ++row) {
      const double ksc = row == 0 ? 0.1 : row == 1 ? 0.99 : row == 6 ? 0.5 : 0.1 + 0.89 * unit(draw);
      const double s0 = row == 6 ? 40 : 3 + 27 * unit(draw), D0 = row == 6 ? 4e-7 : (3 + 5 * unit(draw)) * 1e-7;
      SCOPED_TRACE(row);
      auto pile = [&](int nodes, double maxDc, Experiment& e) {
        e = Experiment{.s = s0, .D = D0, .c0 = 7, .times = {1200, 3600, 6600}};
        LammSolverSettings st = FixedGrid(nodes, maxDc);
        st.shutOffBackDiffusion = LammSolverSettings{}.shutOffBackDiffusion;
        auto L = BuiltSolver(e, st);
        const double conc[] = {0, 7}, sv[] = {0, s0}, D[] = {0, D0}, w[] = {0, 1}, overlay[] = {0, 0};
        L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = 1,
                                 .concentrations = conc, .sValues = sv, .dValues = D, .weights = w, .s = s0,
                                 .D = D0, .c0 = 7, .overlayFractions = overlay});
        L->SetConcDependentModel(Linear(static_cast<float>(std::log10(ksc / 7)), -10));
        EXPECT_EQ(L->CheckAndRun(), 0);
        const double loaded = 7 * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * 1.2 * 0.03490658503988659;
        // Kept by the closed cell, as the rows above.
        EXPECT_NEAR(L->CellContent() / loaded, 1.0, 1e-5);
        return L->NodeCount();
      };
      modeltest::ConcDependentFv fv;
      // ks and kd as the float entries give them.
      const double ks = std::pow(10.0, static_cast<double>(static_cast<float>(std::log10(ksc / 7))));
      const double kd = std::pow(10.0, static_cast<double>(-10.0f));
      fv.coefficients = [&](double c, double& s, double& D) {
        s = s0 * std::max(0.0, 1 - ks * c);
        D = D0 * (1 + kd * c);
      };
      // The default steps; the first row also at max dc/c 0.02 on the same
      // grid and on twice its nodes.
      Experiment e[3];
      const int nodes = pile(1000, 1.0, e[0]);
      const int runs = row == 0 ? 3 : 1;
      if (runs > 1) pile(1000, 0.02, e[1]), pile(2000, 0.02, e[2]);
      // Finite volumes on 1 200 and 2 400 cells (each step at most a cell's
      // crossing at the bottom), extrapolated as second order: within 2e-4
      // of the loading of their own on 4 800 cells (steps half a crossing)
      // in every row, where 2 400 cells alone are up to 2.9e-4 off.
      std::vector<std::vector<double>> fine[2];
      for (int g = 0; g < 2; ++g) {
        fv.cells = 1200 << g;
        fv.dt = std::min(1.0, (1.2 / fv.cells) / (s0 * 1e-13 * std::pow(50000 * 2 * M_PI / 60, 2) * 7.2));
        fine[g] = fv.Profiles(7, e[0].times, std::vector<double>(e[0].grid.begin() + 1, e[0].grid.end()));
      }
      double rms[3] = {};
      for (int g = 0; g < runs; ++g) {
        double sq = 0;
        int n = 0;
        for (size_t k = 1; k <= e[g].times.size(); ++k)
          for (size_t j = 1; j < e[g].grid.size(); ++j)
            if (e[g].grid[j] >= e[g].left && e[g].grid[j] <= e[g].right)
              sq += std::pow((e[g].out[k][j] - (4 * fine[1][k - 1][j - 1] - fine[0][k - 1][j - 1]) / 3) / 7, 2), ++n;
        rms[g] = std::sqrt(sq / n);
      }
      std::printf("component pile, ks c0 %.3f, s %.1f S, D %.2e cm^2/s, %d nodes: rms of the loading %.2e\n", ksc, s0, D0,
                  nodes, rms[0]);
      if (runs > 1) std::printf("  at max dc/c 0.02 %.2e, on 2 000 nodes %.2e\n", rms[1], rms[2]);
      // Measured at the default steps 7.2e-5 to 8.5e-4 (against 4 800 cells:
      // 7.9e-5 to 7.8e-4; with steps by the trapezoid's local error alone
      // 2.2e-4 to 8.6e-4; by the unweighted change alike in two to three
      // times the steps); the first row 2.6e-5 at max dc/c 0.02 and 5.5e-6 on
      // 2 000 nodes. With the bottom open, as before, 3.3e-3 to 1.3 of the
      // loading, and up to 0.97 of it lost.
      EXPECT_LT(rms[0], 1e-3);
      if (runs > 1) {
        EXPECT_LT(rms[1], 3e-4);
        EXPECT_LT(rms[2], 1e-4);
      }
    }
  }
  // Floating components, s = s0 max(0, 1 - ks c), pile at the meniscus up
  // to 1/ks and grow down the cell as a front, against finite volumes of
  // each component on fine cells (extrapolated from 1 200 and 2 400; from
  // 2 400 and 4 800 the rms below move by 1e-4 at most): s -50 S at ks c0
  // 0.44, then seeded draws of two or three components (s -1 to -60 S, D
  // 2-8e-7 cm^2/s, ks c0 0.05-0.6, 20 000-60 000 rpm); loading 7, scans to
  // 6 600 s, rms over the fitted range in units of the loading.
  {
    std::mt19937 draw(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int row = 0; row < 3; ++row) {
      int nc = 2 + static_cast<int>(unit(draw) * 2);
      double ksc = 0.05 + 0.55 * unit(draw), rpm = 20000 + 40000 * unit(draw);
      std::vector<double> sv(nc), Dv(nc), conc(nc);
      for (int k = 0; k < nc; ++k) {
        sv[k] = -(1 + 59 * unit(draw));
        Dv[k] = (2 + 6 * unit(draw)) * 1e-7;
        conc[k] = 0.5 + 3 * unit(draw);
      }
      if (row == 0) nc = 1, ksc = 0.44, rpm = 50000, sv = {-50}, Dv = {5.5e-7}, conc = {7};
      const double c0 = std::accumulate(conc.begin(), conc.end(), 0.0);
      SCOPED_TRACE(row);
      const float logKs = static_cast<float>(std::log10(ksc / c0));
      auto floating = [&](double maxDc, Experiment& e) {
        e = Experiment{.s = sv[0], .D = Dv[0], .c0 = c0, .rpm = rpm, .times = {1200, 3600, 6600}};
        LammSolverSettings st;
        st.workingMaxDcOverC = maxDc;
        auto L = BuiltSolver(e, st);
        std::vector<double> cc{0}, ss{0}, DD{0}, w(nc + 1, 1.0), overlay(nc + 1, 0.0);
        cc.insert(cc.end(), conc.begin(), conc.end());
        ss.insert(ss.end(), sv.begin(), sv.end());
        DD.insert(DD.end(), Dv.begin(), Dv.end());
        L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = nc,
                                 .concentrations = cc.data(), .sValues = ss.data(), .dValues = DD.data(),
                                 .weights = w.data(), .s = sv[0], .D = Dv[0], .c0 = c0,
                                 .overlayFractions = overlay.data()});
        L->SetConcDependentModel(Linear(logKs, -10, -2));
        EXPECT_EQ(L->CheckAndRun(), 0);
        const double loaded = c0 * (e.bottom * e.bottom - e.meniscus * e.meniscus) / 2 * 1.2 * 0.03490658503988659;
        EXPECT_NEAR(L->CellContent() / loaded, 1.0, 1e-5);
        return L->NodeCount();
      };
      // The default steps (the sedimenting rows above check max dc/c 0.02).
      Experiment e[1];
      const int nodes = floating(LammSolverSettings{}.workingMaxDcOverC, e[0]);
      const double ks = std::pow(10.0, static_cast<double>(logKs)), smax = -*std::min_element(sv.begin(), sv.end());
      modeltest::ConcDependentFv fv;
      fv.rpm = rpm;
      fv.componentCoefficients = [&](int k, double c, double& s, double& D) {
        s = sv[k] * std::max(0.0, 1 - ks * c);
        D = Dv[k];
      };
      const std::vector<double> radii(e[0].grid.begin() + 1, e[0].grid.end());
      std::vector<std::vector<double>> fine[2];
      for (int g = 0; g < 2; ++g) {
        fv.cells = 1200 << g;
        fv.dt = std::min(1.0, 2 * (1.2 / fv.cells) / (smax * 1e-13 * std::pow(rpm * 2 * kPi / 60, 2) * 7.2));
        fine[g] = fv.Total(conc, e[0].times, radii);
      }
      double sq = 0;
      int n = 0;
      for (size_t k = 1; k <= e[0].times.size(); ++k)
        for (size_t j = 1; j < e[0].grid.size(); ++j)
          if (e[0].grid[j] >= e[0].left && e[0].grid[j] <= e[0].right)
            sq += std::pow((e[0].out[k][j] - (4 * fine[1][k - 1][j - 1] - fine[0][k - 1][j - 1]) / 3) / c0, 2), ++n;
      const double rms = std::sqrt(sq / n);
      std::printf("floating components, %d of them, ks c0 %.3f, %.0f rpm, %d nodes: rms of the loading %.2e\n", nc, ksc,
                  rpm, nodes, rms);
      // Measured 6.0e-4, 4.8e-4 and 1.8e-4 at the default steps (steps by
      // the trapezoid's local error alone 6.3e-4, 8.3e-4, 7.5e-4; by their
      // change 6.0e-4 and, before the step was linearised, 3.0e-3, 5.3e-4,
      // 1.7e-4; on the even grid, where the pile's layer is thinner than a
      // node: 1.3e-2, 1.2e-3, 1.7e-4).
      EXPECT_LT(rms, 1e-3);
    }
  }
  PileKeepsTheLimitWithoutDiffusion(280, 1e-8, 0.84);
  // A fast pile of an ordinary D, as a fit's annealing visits near the top
  // of s's range: its front rests by 500 s, before the first scan, and
  // crosses the cell on elements of its travelling width. Measured 2.0e-4
  // and 1.2e-4, 1 158 steps on 1 073 nodes (with the resting front's
  // elements over the whole reach: 1.8e-4, 3.4e-4, 1 238 steps on 1 940
  // nodes): at the floor of a front of width l = D / (s0 w^2 r_f), whose
  // amount differs from the step's by l ln 2 / ks, 2.2e-4 of the loading
  // times cm.
  PileKeepsTheLimitWithoutDiffusion(135, 6e-7, 0.8);
}


// At the default settings (max dc/c 1 on the default grid) the path meets
// 1e-3 of the loading against its own solution on 3000 nodes with steps of
// dc/c 0.02.
TEST(LammConcDependent, DefaultStepsMeetOneThousandthOfTheLoading) {
  struct Case {
    const char* name;
    ConcDependentModel model;
    double s, c0;
  };
  for (const Case& c : {Case{"nonideal single species", Linear(std::log10(0.02f), std::log10(0.01f)), 5, 10},
                        Case{"monomer-dimer", Dimer(0), 4.3, 2}}) {
    SCOPED_TRACE(c.name);
    auto solve = [&](const LammSolverSettings& st) {
      Experiment e{.s = c.s, .D = 6e-7, .c0 = c.c0};
      e.times.clear();
      for (int k = 1; k <= 15; ++k) e.times.push_back(600.0 * k);
      e.gridPoints = 501;  // 6.0 .. 7.0 cm
      e.gridTo = 7.0;
      auto L = BuiltSolver(e, st);
      L->SetConcDependentModel(c.model);
      EXPECT_EQ(L->CheckAndRun(), 0);
      return e.out;
    };
    LammSolverSettings reference = FixedGrid(3000, 0.02);
    reference.shutOffBackDiffusion = LammSolverSettings{}.shutOffBackDiffusion;  // the same bottom
    const auto fine = solve(reference);
    const auto standard = solve(LammSolverSettings{});
    double worst = 0;
    for (size_t k = 1; k < fine.size(); ++k)
      for (size_t j = 1; j < fine[k].size(); ++j) worst = std::max(worst, std::fabs(double(standard[k][j]) - fine[k][j]));
    std::printf("%s: worst %g\n", c.name, worst / c.c0);
    // Measured 6.6e-5 (single species), 1.3e-4 (dimer); 1.3e-4 and 2.8e-4
    // with the error-controlled steps.
    EXPECT_LT(worst / c.c0, 1e-3);
  }
}

TEST(LammConcDependent, BadSettingsAreRefusedWithTheirCodes) {
  struct Case {
    const char* what;
    ConcDependentModel model;
    bool sticky;
    int code;
  };
  ConcDependentModel stickyNoTau = Linear(1, 0);
  stickyNoTau.hardSphere = true;
  ConcDependentModel attractiveKd = Linear(-10, -0.5);  // kd = -0.32: 1 + kd c < 0 at c = 4
  attractiveKd.signB = false;
  const Case cases[] = {
      {"scheme 0 would freeze the profile", Linear(-1, -1, 0), false, 4},
      {"scheme 4", Linear(-1, -1, 4), false, 4},
      {"sticky spheres without stickiness", stickyNoTau, true, 7},
      {"diffusion coefficient driven negative", attractiveKd, false, 7},
      {"ks c above 1 at the meniscus", Linear(0, -1), false, 7},
      {"no diffusion", Linear(-1, -1), false, 6},
  };
  for (const Case& c : cases) {
    Experiment e{.c0 = 4, .times = {600}};
    if (c.code == 6) e.D = 0;
    e.Build();
    StickyHardSphereFlag = c.sticky ? 1 : 0;
    auto L = MakeSolver(e, FixedGrid(200, 0.1));
    L->SetConcDependentModel(c.model);
    EXPECT_EQ(L->CheckAndRun(), c.code) << c.what;
    StickyHardSphereFlag = 0;
  }
}

// Components that share a vanishing nonideality sediment independently: the
// weighted sum of two ideal runs on the static grid, each from its own
// start: the uniform loading, or under a synthetic boundary the overlay of
// its own fraction above the boundary and its loading below (the ideal run
// starts from that step as a measured initial distribution). A component
// of almost no diffusion is held to the closed form of none instead, on the
// default grid and step and on a finer step and grid.
TEST(LammConcDependent, WeakNonidealityOfComponentsGivesTheSumOfIdealSpecies) {
  const double conc[] = {0, 0.6, 0.4}, s[] = {0, 4.3, 8.0}, w[] = {0, 1, 2};
  struct Case {
    const char* what;
    bool synthetic;
    double position;
    double overlay[3];
    double D2 = 4.5e-7;
  };
  const Case cases[] = {
      {"uniform loading", false, 0, {0, 1, 1}},
      {"synthetic boundary, buffer over the solution", true, 6.3, {0, 0, 0}},
      {"synthetic boundary, overlays of their own", true, 6.45, {0, 0.2, 0.7}},
      // A boundary far sharper than the grid (D at the floor of a fit's
      // range): its Crank-Nicolson wiggles once set the steps, 1e6 of them.
      {"a component of D 3e-11 cm^2/s", false, 0, {0, 1, 1}, 3e-11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double D[] = {0, 6e-7, c.D2};
    const bool sharp = c.D2 < 1e-9;
    // The largest miss of the components' run under `st`, its scans in e.
    auto miss = [&](const LammSolverSettings& st, Experiment& e) {
      auto L = BuiltSolver(e, st);
      L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = 2,
                               .concentrations = conc, .sValues = s, .dValues = D, .weights = w,
                               .s = s[1], .D = D[1], .c0 = 1.0, .syntheticBoundary = c.synthetic,
                               .boundaryPosition = c.position, .overlayFractions = c.overlay});
      L->SetConcDependentModel(Linear(-10, -10));
      EXPECT_EQ(L->CheckAndRun(), 0);
      // Measured 584 steps at the defaults (121 with the local error capped
      // by the change, 1 976 with the bottom open, 4 040 before the step
      // was linearised) where the wiggles once set them 188 014.
      std::printf("%s: %d steps on %d nodes\n", c.what, L->AcceptedSteps(), L->NodeCount());
      if (sharp) {
        EXPECT_LT(L->AcceptedSteps(), 20000);
      }
      const size_t n = e.grid.size();
      std::vector<float> sum(n * 4, 0.0f);
      for (int k = 1; k <= 2; ++k) {
        if (sharp && k == 2) continue;  // the closed form below
        Experiment one = e;
        one.s = s[k];
        one.D = D[k];
        one.c0 = conc[k] * w[k];
        auto ideal = BuiltSolver(one, st);
        if (c.synthetic) {
          // The step on a fine table: its edge 1e-4 cm wide.
          std::vector<float> r(2001), v(2001);
          for (int j = 1; j <= 2000; ++j) {
            r[j] = static_cast<float>(one.meniscus + (one.bottom - one.meniscus) * (j - 1) / 1999.0);
            v[j] = static_cast<float>(one.c0 * (r[j] < c.position ? c.overlay[k] : 1.0));
          }
          EXPECT_TRUE(ideal->LoadInitialDistribution(2000, r.data(), v.data()));
        }
        EXPECT_EQ(ideal->CheckAndRun(), 0);
        for (int t = 1; t <= 3; ++t)
          for (size_t j = 1; j < n; ++j) sum[t * n + j] += one.out[t][j];
      }
      // A boundary sharper than the grid is compared by where it stands: by
      // the amount between the meniscus and each radius (per cm of the cell,
      // in units of the loading times cm), which a misplaced boundary changes
      // by its error of position times its step; elsewhere node by node. The
      // amounts of the runs by the trapezoid between the output radii, the
      // closed form's exactly: without diffusion a step at m exp(s w^2 t)
      // whose plateau dilutes as exp(-2 s w^2 t). (Its values summed at the
      // radii, 0.002 cm apart, were themselves off by up to that spacing
      // times the plateau, 1.6e-3.)
      double worst = 0;
      for (int t = 1; t <= 3; ++t) {
        const double swt = s[2] * 1e-13 * e.records[t].w2t;
        const double front = e.meniscus * std::exp(swt), plateau = conc[2] * w[2] * std::exp(-2 * swt);
        double amount = 0;
        for (size_t j = 1; j < n && e.grid[j] <= 6.9f; ++j) {
          const double d = double(e.out[t][j]) - sum[t * n + j];
          if (!sharp) {
            worst = std::max(worst, std::fabs(d));
            continue;
          }
          if (j > 1) amount += 0.5 * (d + double(e.out[t][j - 1]) - sum[t * n + j - 1]) * (e.grid[j] - e.grid[j - 1]);
          worst = std::max(worst, std::fabs(amount - plateau * std::max(0.0, e.grid[j] - front)));
        }
      }
      std::printf("%s: worst %g\n", c.what, worst);
      return worst;
    };
    Experiment e{.right = 6.9f};
    const double worst = miss(FixedGrid(1000), e);
    // Bound 1e-3 of the loading (times cm for the sharp boundary); measured
    // 1.4e-4 uniform, 4.7e-4 and 3.3e-4 layered, 4.4e-4 sharp, the same
    // under every kernel (with the local error capped by the change 1.4e-4,
    // 4.7e-4, 3.3e-4, 1.8e-3: its steps let the front run 1.7 elements
    // each; with the bottom open 1.4e-4, 4.6e-4, 3.3e-4, 6.2e-4; before the
    // step was linearised 2.5e-4, 4.3e-4, 3.3e-4, 6.3e-4; with steps by
    // the trapezoid's local error alone 4.2e-3, 4.6e-3, 3.4e-3, 5.4e-4).
    EXPECT_LT(worst, 1e-3);
    if (sharp) {
      // Closer at a quarter of the step tolerance and on 1 500 and 2 000
      // nodes (measured 3.4e-4, 3.2e-4 and 2.8e-4: the grid's share; on
      // 2 000, the upper limit, its pile once had even elements and the run
      // reached 1e5 times the loading).
      Experiment finer{.right = 6.9f};
      EXPECT_LE(miss(FixedGrid(1000, 0.25), finer), worst);
      EXPECT_LE(miss(FixedGrid(1500), finer), worst);
      EXPECT_LE(miss(FixedGrid(2000), finer), worst);
    }
    // Under a buffer overlay nothing is left far above the boundary.
    if (c.synthetic && c.overlay[1] == 0 && c.overlay[2] == 0) {
      for (size_t j = 1; j < e.grid.size() && e.grid[j] < c.position - 0.15; ++j)
        EXPECT_LT(std::fabs(e.out[1][j]), 1e-3) << e.grid[j];
    }
  }
}

// The step-length rules with the default weight 1 and growth factor 2:
// straight at 0.2 tol, at most 10 times longer and dtmax, at least a tenth.
// The misfit of the components is a smooth function of their entries:
// chi-square (in units of the noise, summed over the points) of one
// species' scans at s (1 + step i), i = -20..20, against its scans at s plus
// seeded noise. Along a smooth valley its second differences are the
// curvature's. Rows:
// - one nonideal component (loading 7, D 5.5e-7 cm^2/s, s 4 S, log10 ks
//   -1.5, ten scans 1200 to 6600 s, noise 0.01, steps 1e-5): measured at most
//   0.30 units, every kernel alike (0.15 with the bottom open). Steps
//   accepted or halved at thresholds of their error changed the whole later
//   sequence of steps where a trial crossed one: teeth of 5.0 units here (15
//   over 101 such points of bench_misfit_roughness).
// - one ideal diffuse species on the even static grid of 1000 nodes (10.8 S,
//   D 8.8e-6 cm^2/s, 24 scans 994 to 10450 s, noise 0.0071, steps 2e-6):
//   while the next step was planned from the last step's change alone,
//   Crank-Nicolson's ringing at the bottom made the plan bistable (steps
//   shrinking to 4 s or growing past 28 s, which one flipping with the last
//   bits of s), and the misfit had isolated dips (second differences of
//   0.099 units here); with the change over two steps they are the
//   curvature's, 0.003, every kernel alike.
TEST(LammConcDependent, ComponentsMisfitIsSmoothAlongTheirEntries) {
  struct Row {
    const char* name;
    bool component;  // else an ideal species
    double s, D, c0, noise, step, bound;
    std::vector<double> times;
  } rows[] = {
      {"nonideal component", true, 4.0, 5.5e-7, 7, 0.01, 1e-5, 1.0, {}},
      {"ideal diffuse species", false, 10.7983446, 8.8e-6, 1, 0.00710907, 2e-6, 0.03, {}},
  };
  for (int k = 0; k < 10; ++k) rows[0].times.push_back(1200.0 + 600.0 * k);
  for (int k = 0; k < 24; ++k) rows[1].times.push_back(994.02595320386081 + 411.12661657192075 * k);
  const float left = 6.05f, right = 7.1f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto scans = [&row](double s) {
      Experiment e{.s = s, .D = row.D, .c0 = row.c0};
      e.times = row.times;
      auto L = BuiltSolver(e, FixedGrid(1000));
      if (row.component) {
        const double conc[] = {0, row.c0}, sv[] = {0, s}, D[] = {0, row.D}, w[] = {0, 1}, overlay[] = {0, 0};
        L->SetSolventComponents({.model = true, .concDependentSolver = true, .tableModel = true, .count = 1,
                                 .concentrations = conc, .sValues = sv, .dValues = D, .weights = w, .s = s,
                                 .D = D[1], .c0 = row.c0, .overlayFractions = overlay});
        L->SetConcDependentModel(Linear(-1.5f, -10));
      }
      EXPECT_EQ(L->CheckAndRun(), 0);
      return e;
    };
    const Experiment truth = scans(row.s);
    std::mt19937 engine(1);
    std::normal_distribution<double> noise(0.0, row.noise);
    std::vector<std::vector<double>> data(truth.out.size());
    for (size_t k = 1; k < truth.out.size(); ++k)
      for (float v : truth.out[k]) data[k].push_back(v + noise(engine));
    std::vector<double> chi2;
    for (int i = -20; i <= 20; ++i) {
      const Experiment e = scans(row.s * (1 + row.step * i));
      double sum = 0;
      for (size_t k = 1; k < e.out.size(); ++k)
        for (size_t j = 1; j < e.grid.size(); ++j)
          if (e.grid[j] >= left && e.grid[j] <= right) sum += std::pow((data[k][j] - e.out[k][j]) / row.noise, 2);
      chi2.push_back(sum);
    }
    double worst = 0;
    for (size_t i = 2; i < chi2.size(); ++i)
      worst = std::max(worst, std::fabs(chi2[i] - 2 * chi2[i - 1] + chi2[i - 2]));
    std::printf("%s: largest second difference of chi-square: %.3f units\n", row.name, worst);
    EXPECT_LT(worst, row.bound);
  }
}

TEST(ConcStepControl, StepsAimAtTheTargetWithinTheirBounds) {
  struct Case {
    const char* what;
    bool grow;
    double err, dt, next;
  };
  const Case cases[] = {
      {"no change at all keeps the length", true, 0, 10, 10},
      {"small change grows at most tenfold", true, 0.01, 10, 100},
      {"moderate change grows to the target", true, 0.03, 10, 0.2 / 0.03 * 10},
      {"change above the growth band keeps the length", true, 0.1, 10, 10},
      {"never beyond dtmax", true, 0.001, 500, 1000},
      {"a rejected step aims at the target", false, 2, 10, 1},
      {"but shrinks at most tenfold", false, 20, 10, 1},
      {"an aim close to the old length halves it", false, 0.25, 10, 4},
  };
  for (const Case& c : cases) {
    ConcStepControl ctl;
    ctl.Start(1.0, 0.05, 0.2, 2.0, 1.0);
    EXPECT_NEAR(c.grow ? ctl.Grow(c.err, c.dt) : ctl.Shrink(c.err, c.dt), c.next, 1e-9) << c.what;
  }
  ConcStepControl ctl;
  ctl.Start(1.0, 0.05, 0.2, 2.0, 1.0);
  EXPECT_GT(ctl.Undershoot(), 0.5);  // rejects the step under the halved tolerance
  EXPECT_EQ(ctl.tol, 0.5);
  EXPECT_EQ(ctl.forced, 1);
  double dt = 1e-14;
  for (int i = 0; i < 12; ++i) dt = ctl.Shrink(1e6, dt);
  EXPECT_GT(ctl.forced, 10);  // at the floor every try counts towards the step failure
}
