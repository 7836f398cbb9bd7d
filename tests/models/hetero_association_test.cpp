// The reacting system A + B <-> AB: the loading equilibrium, the element
// matrices against their integrals, plateaus against the radial-dilution law
// in local equilibrium (independent solutions of the ODE), runs against
// independent finite-volume solutions (ideal species at the limits of the
// binding, a coupled one between them), equal coefficients against the ideal
// Lamm solver, conservation of A and B, the step and key handling of a run,
// and a fit of the association constant on noisy data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fit/fit_driver.h"
#include "fit/fit_vector.h"
#include "fit/lamm_grid.h"
#include "lamm/lamm_run_state.h"
#include "fit/model_evaluation.h"
#include "fit/rmsd.h"
#include "lamm/coefficients/mass_action.h"
#include "lamm/element_integrals.h"
#include "models/reacting/hetero_association.h"
#include "models/reacting/hetero_association_step.h"
#include "platform/scripted_ui.h"
#include "tests/fit/fit_test_support.h"
#include "tests/lamm/fv_reference.h"
#include "tests/lamm/lamm_test_support.h"
#include "tests/support/conc_dependent_fv.h"

namespace {

using modeltest::CoupledFv;

constexpr float kMeniscus = 6.0f, kBottom = 7.2f;

using Host = fittest::ModelHost;

struct Mixture {
  double logK = 0.5;
  float loadA = 0.5f, loadB = 0.5f, epsA = 1.0f, epsB = 1.0f;
  float sA = 3, sB = 5, sAB = 8;
  float DA = 8, DB = 6, DAB = 4.5;  // 1e-7 cm^2/s
  int N = 400;
  double dt = 2.0;
  std::vector<double> times = {3000};
  double rpm = 50000;
  int points = 241;  // scan radii 0.005 cm apart from the meniscus
};

// Scans of 241 points 0.005 cm apart (6.7 cm is point 141), or fewer.
void Prepare(const Mixture& r) {
  fittest::ResetFitState();
  LammSettings() = LammSolverSettings{};
  LammSettings().gridSize.inUse = r.N;
  LammSettings().workingMaxDcOverC = r.dt;
  std::vector<float> radii;
  for (int i = 0; i < r.points; ++i) radii.push_back(kMeniscus + 0.005f * i);
  fittest::LoadScansAtTimes(r.times, r.rpm, radii);
  gModelSelectorFlags.Model267 = 1;
  gFitEngineState.molarMassParameters = 0;
  InstallHeteroAssociationModel();
  float* P = gModelParameterVector.P;
  P[1] = r.DA, P[2] = r.DB, P[4] = r.epsA, P[5] = r.sA, P[6] = r.sB, P[7] = r.sAB;
  P[8] = static_cast<float>(r.logK), P[9] = r.loadA, P[10] = r.loadB, P[12] = r.epsB;
  P[13] = kMeniscus, P[14] = kBottom;
  UnpackModelParameters();
  // The tests choose the complex's D themselves.
  CurrentHeteroAssociationState().DAB = r.DAB;
}

// One run with the complex's D as given (the derivation would make it the
// D of the mass M_A + M_B).
void Simulate(FitHost* host, const Mixture& r) {
  ModelEvaluationHooks& h = CurrentModelEvaluationHooks();
  auto plain = h.simulateHeteroAssociation;
  h.simulateHeteroAssociation = [&](FitHost* x) {
    CurrentHeteroAssociationState().DAB = r.DAB;
    plain(x);
  };
  SimulateModel(host);
  h.simulateHeteroAssociation = plain;
}

double ModelAt(int scan, int point) { return CurrentScanSet().model[scan][point]; }

class HeteroAssociation : public fittest::FitStateTest {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    ui_.lenient = true;
  }
  void TearDown() override {
    FitStateTest::TearDown();
    CurrentLammGrid().reactingSystem = false;
    CurrentHeteroAssociationState() = HeteroAssociationState{};
  }
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
};

TEST_F(HeteroAssociation, LoadingEquilibriumFollowsTheMassAction) {
  struct Case {
    float loadA, loadB, epsA, epsB, logK;
    double cAB0, tolerance;
  } cases[] = {
      {0.5f, 0.5f, 1, 1, 0, 0.1339745962155614, 1e-12},
      {0.5f, 0.5f, 1, 1, -8, 2.4999999e-9, 1e-15},       // no cancellation to 0
      {0.75f, 0.375f, 2, 3, 1, 0.09233440342704813, 1e-12},  // a = 0.375, b = 0.125
      {0.5f, 0.3f, 1, 1, 40, 0.3, 1e-7},                 // held at logK 30
      {0.5f, 0.5f, 0, 1, 0, 0, 0},                       // extinction 0: no A
      {0.5f, 0.5f, -1, 1, 0, 0, 0},
      {-0.5f, 0.5f, 1, 1, 0, 0, 0},                      // negative load: none
      {0.5f, 0.5f, 1, 1, std::nanf(""), 0.1339745962155614, 1e-12},
      {0.5f, 0.5f, 1, 1, -INFINITY, 0.5 * 0.5 * 1e-30, 1e-40},  // held at -30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logK);
    HeteroAssociationState& st = CurrentHeteroAssociationState();
    st.loadA = c.loadA, st.loadB = c.loadB, st.epsA = c.epsA, st.epsB = c.epsB, st.logK = c.logK;
    InitHeteroAssociationEquilibrium();
    EXPECT_NEAR(st.cAB0, c.cAB0, c.tolerance);
    EXPECT_TRUE(std::isfinite(st.K) && st.K > 0 && st.K <= 1e30);
  }
  // On the grid: free 0.366025 each and a signal of 1.0 on every node.
  LammSettings().gridSize.inUse = 20;
  gModelParams.meniscus = kMeniscus, gModelParams.bottom = kBottom;
  CurrentLammGrid().reactingSystem = true;
  ASSERT_TRUE(AllocLammArrays());
  HeteroAssociationState& st = CurrentHeteroAssociationState();
  st = HeteroAssociationState{};
  st.logK = 0;
  InitHeteroAssociationEquilibrium();
  HeteroAssociationArrays h;
  ASSERT_TRUE(BindHeteroAssociationArrays(h));
  for (int i = 1; i <= 20; ++i) {
    EXPECT_NEAR(h.cA[i], 0.3660254037844386, 1e-12);
    EXPECT_NEAR(h.cB[i], 0.3660254037844386, 1e-12);
    EXPECT_NEAR(CurrentLammGrid().Concentration[i], 1.0, 1e-12);
  }
  struct Root {
    double a, b, K, expected, tolerance;
  } roots[] = {
      {0.4, 0.3, 1e30, 0.3, 1e-12},        // strong binding: the smaller partner is all complex
      {1e-6, 1e-6, 1.0, 1e-12, 1e-17},      // weak: q ~ K a b, no cancellation
      {0.5, 0.5, 0.0, 0.0, 0.0},            // no constant, no complex
      {0.5, std::nan(""), 10.0, 0.0, 0.0},  // undefined input, no NaN start value
  };
  for (const Root& c : roots) EXPECT_NEAR(SmallerComplexRoot(c.a, c.b, c.K), c.expected, c.tolerance) << c.a;
}

TEST_F(HeteroAssociation, MatricesSumToTheirIntegrals) {
  const int N = 25;
  LammSettings().gridSize.inUse = N;
  gModelParams.meniscus = kMeniscus, gModelParams.bottom = kBottom;
  CurrentLammGrid().reactingSystem = true;
  ASSERT_TRUE(AllocLammArrays());
  // At 12 000 rpm the cells resolve every species' transport (cell Peclet
  // number s w^2 r h / D at most 1.7); at 50 000 rpm none (2.8 to 29), and
  // each element's D is raised to keep the off-diagonal entries signed as
  // diffusion's.
  for (const double rpm : {12000.0, 50000.0}) {
    SCOPED_TRACE(rpm);
    CurrentLammRunState().rpm = rpm;
    HeteroAssociationState& st = CurrentHeteroAssociationState();
    st = HeteroAssociationState{};
    st.logK = 0.7f;
    st.sA = 3, st.sB = 5, st.sAB = 8;
    st.runDA = 8e-7, st.runDB = 6e-7, st.runDAB = 4.5e-7;
    InitHeteroAssociationEquilibrium();
    SetupHeteroAssociationGrid();
    AssembleHeteroAssociationMatrices();
    const LammGrid& g = CurrentLammGrid();
    HeteroAssociationArrays h;
    ASSERT_TRUE(BindHeteroAssociationArrays(h));
    const double* r = g.Radius;
    // Column j of a tridiagonal matrix: rows j-1 (sup), j (diag), j+1 (sub).
    auto column = [&](const double* sub, const double* diag, const double* sup, int j) {
      double c = diag[j];
      if (j > 1) c += sup[j - 1];
      if (j < N) c += sub[j + 1];
      return c;
    };
    double scale = 0;
    for (int j = 1; j <= N; ++j) scale = std::max(scale, std::fabs(CalcElementIntegral1(r, N, j)));
    // Zero-flux walls: every transport matrix's columns sum to zero.
    const double sScale = st.runDA * 10 + st.omega2 * 8 * 50;
    for (int j = 1; j <= N; ++j) {
      const double w = CalcElementIntegral1(r, N, j);
      EXPECT_NEAR(column(g.MassSub, g.MassDiag, g.MassSuper, j), w, 1e-12 * w);
      EXPECT_NEAR(column(h.SASub, h.SADiag, h.SASup, j), 0.0, 1e-12 * sScale * scale);
      EXPECT_NEAR(column(h.SBSub, h.SBDiag, h.SBSup, j), 0.0, 1e-12 * sScale * scale);
      EXPECT_NEAR(column(h.SABSub, h.SABDiag, h.SABSup, j), 0.0, 1e-12 * sScale * scale);
    }
    if (rpm < 20000) {
      // The complex's own coefficients: its diagonal against the integrals.
      EXPECT_NEAR(h.SABDiag[7],
                  st.runDAB * CalcElementIntegral2J(r, N, 7, 7) - st.omega2 * 8 * CalcElementIntegral2K(r, N, 7, 7),
                  1e-12 * sScale * scale);
    }
    for (int i = 1; i < N; ++i) {
      for (const double* sup : {h.SASup, h.SBSup, h.SABSup}) EXPECT_LE(sup[i], 1e-12 * sScale * scale) << i;
      for (const double* sub : {h.SASub, h.SBSub, h.SABSub}) EXPECT_LE(sub[i + 1], 1e-12 * sScale * scale) << i;
    }
    HalveHeteroAssociationMatrices();
    EXPECT_NEAR(column(g.MassSub, g.MassDiag, g.MassSuper, 7), 0.5 * CalcElementIntegral1(r, N, 7), 1e-15);
  }
}

TEST_F(HeteroAssociation, EveryZeroOrNonFinitePivotIsCaught) {
  LammSettings().gridSize.inUse = 4;
  gModelParams.meniscus = kMeniscus, gModelParams.bottom = kBottom;
  CurrentLammGrid().reactingSystem = true;
  ASSERT_TRUE(AllocLammArrays());
  // Blocks of two uncoupled components, both with the scalar system given,
  // or (coupled) the second component equal to the first plus a copy of it.
  struct System {
    double sub[5], diag[5], sup[5];
  };
  auto solve = [](const System& m, bool coupled, double* rA, double* rB) {
    double blocks[12][5] = {};
    BlockTridiagonal J;
    for (int e = 0; e < 4; ++e) J.sub[e] = blocks[e], J.diag[e] = blocks[4 + e], J.sup[e] = blocks[8 + e];
    for (int i = 1; i <= 4; ++i)
      for (int e : {0, 3}) J.sub[e][i] = m.sub[i], J.diag[e][i] = m.diag[i], J.sup[e][i] = m.sup[i];
    if (coupled)
      for (int i = 1; i <= 4; ++i) J.diag[2][i] = 1;  // (B,A): rB = x_A + (m x_B)
    return SolveHeteroAssociationBlocks(J, rA, rB, 4);
  };
  struct Case {
    double diag2;
    const char* message;
  } cases[] = {{1.0, "Error 2 in tridag"}, {NAN, "Error 2 in tridag"}, {INFINITY, "Error 2 in tridag"}};
  for (const Case& c : cases) {
    // Rows 1, 2: [1 1; 1 d]: the second pivot d - 1.
    const System m{{0, 0, 1, 0, 0}, {0, 1, c.diag2, 1, 1}, {0, 1, 0, 0, 0}};
    double rA[5] = {0, 7, 7, 7, 7}, rB[5] = {0, 7, 7, 7, 7};
    LammSettings().singularMatrixError = 0;
    ui_.transcript.clear();
    EXPECT_FALSE(solve(m, false, rA, rB));
    EXPECT_EQ(LammSettings().singularMatrixError, 1);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rA[i] + rB[i], 14);
    ASSERT_FALSE(ui_.transcript.empty());
    EXPECT_EQ(ui_.transcript.back().text, c.message);
  }
  System m{{0, 0, 1, 1, 1}, {0, 0, 4, 4, 4}, {0, 1, 1, 1, 0}};
  double rA[5] = {0, 1, 1, 1, 1}, rB[5] = {0, 1, 1, 1, 1};
  EXPECT_FALSE(solve(m, false, rA, rB));
  EXPECT_EQ(ui_.transcript.back().text, "Error 1 in tridag");
  // A regular system is solved: 4x + y neighbours = 1 for A; for B the
  // same matrix plus x_A on the diagonal, against right-hand sides of 2.
  m.diag[1] = 4;
  LammSettings().singularMatrixError = 0;
  for (double& v : rB) v = 2;
  ASSERT_TRUE(solve(m, true, rA, rB));
  EXPECT_NEAR(4 * rA[1] + rA[2], 1, 1e-14);
  EXPECT_NEAR(rA[2] + 4 * rA[3] + rA[4], 1, 1e-14);
  EXPECT_NEAR(rA[3] + 4 * rA[4], 1, 1e-14);
  EXPECT_NEAR(rA[1] + 4 * rB[1] + rB[2], 2, 1e-14);
  EXPECT_NEAR(rA[3] + rB[2] + 4 * rB[3] + rB[4], 2, 1e-14);
  EXPECT_NEAR(rA[4] + rB[3] + 4 * rB[4], 2, 1e-14);
}

TEST_F(HeteroAssociation, PlateausFollowTheRadialDilutionInLocalEquilibrium) {
  // Reference plateaus: the loading mixture diluted by the radial law of each
  // species' flux in local equilibrium, integrated as an ODE.
  struct Case {
    double logK;
    int N;
    double dt, time, plateau, tolerance;
  } cases[] = {
      {0.5, 400, 2.0, 3000, 0.908938, 2e-4},
      {-6, 400, 2.0, 3000, 0.936447, 1e-4},
      // Strong binding. At 200 nodes the complex piling up at the bottom is
      // beyond the grid (element Peclet number above 2), which leaves the
      // plateau and the amounts alone.
      {3, 200, 0.25, 1000, 0.958012, 1e-4},
      // Steps of 300 s with a large flux imbalance (the loads 3 and 1.5).
      {2, 100, 300, 3000, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logK);
    Mixture r;
    r.logK = c.logK;
    r.N = c.N;
    r.dt = c.dt;
    r.times = {c.time};
    if (c.plateau == 0) r.loadA = 3.0f, r.loadB = 1.5f;
    Prepare(r);
    Host host;
    Simulate(&host, r);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    if (c.plateau > 0) {
      EXPECT_NEAR(ModelAt(1, 141), c.plateau, c.tolerance);
    }
    for (int p = 1; p <= 241; ++p) ASSERT_TRUE(std::isfinite(ModelAt(1, p)));
    // Conservation: free plus complex amounts against the loading totals.
    const HeteroAssociationState& st = CurrentHeteroAssociationState();
    double A = 0, B = 0;
    HeteroAssociationTotals(&A, &B);
    const LammGrid& g = CurrentLammGrid();
    double volume = 0;
    for (int i = 1; i <= g.AllocatedGridSize; ++i) volume += CalcElementIntegral1(g.Radius, g.AllocatedGridSize, i);
    volume *= 1.2 * M_PI / 90.0;
    EXPECT_NEAR(A / (st.a0 * volume), 1.0, 1e-10);
    EXPECT_NEAR(B / (st.b0 * volume), 1.0, 1e-10);
    EXPECT_DOUBLE_EQ(CurrentLammRunState().t, c.time);
    EXPECT_LE(st.passes, 5);
    // Each species keeps its own coefficients, in the record and the vector.
    EXPECT_EQ(st.sA, 3.0f);
    EXPECT_EQ(st.sAB, 8.0f);
    EXPECT_EQ(st.DA, 8.0f);
    PackModelParameters();
    EXPECT_EQ(gModelParameterVector.P[5], 3.0f);
    EXPECT_EQ(gModelParameterVector.P[7], 8.0f);
    EXPECT_EQ(gModelParameterVector.P[1], 8.0f);
  }
}

// Against independent solutions: at the limits of the binding two ideal
// species (none: A and B themselves; tight: all of A, in deficit, as the
// complex with its own s and D, and the excess of B), each from the tests'
// finite-volume Lamm solution; between them the coupled finite-volume
// solution above. At the limits the boundaries' second moments are checked
// against their closed form as well.
TEST_F(HeteroAssociation, RunsAgreeWithIndependentSolutions) {
  struct Case {
    double logK;
    int N;
    double dt, tolerance;
    double last = 3600;  // the last scan's time (s)
    int points = 241;    // scans up to 7.2 cm (the bottom), or 221 up to 7.1
    float sAB = 7.4f;    // S
  } cases[] = {
      // Tolerances about twice the error measured against the references
      // below (the largest of the three scans in the comment).
      {6, 1000, 1.0, 5e-5},   // 2.3e-5
      {6, 500, 0.25, 2e-4},   // 1.0e-4
      {6, 400, 4.0, 2e-4},    // 1.2e-4
      {-10, 500, 2.0, 1e-4},  // 7.0e-5
      {1, 1000, 1.0, 1e-4},
      {3, 1000, 1.0, 1e-4},
      // A long run, where the steps grow furthest as the boundaries spread.
      {6, 1000, 1.0, 5e-5, 9000},  // 2.3e-5
      // Scans that end short of the pile at the bottom, which the steps then
      // no longer follow, compared up to where the scans end.
      {6, 1000, 1.0, 5e-5, 9000, 221},  // 2.9e-5
      {1, 400, 2.0, 2e-4, 9000, 221},
      // A fast complex whose pile at the bottom is beyond the grid (cell
      // Peclet number 2.2, 3.3 on the last element; 1.7 and 2.5 at 15 S):
      // it grew to 1e8 loadings, with a box.
      {20, 400, 2.0, 3e-4, 9000, 221, 20},  // 1.6e-4
      {6, 400, 2.0, 3e-4, 9000, 221, 20},   // 1.9e-4
      {20, 400, 2.0, 3e-4, 9000, 221, 15},  // 1.5e-4
      // The sharp boundary of 20 S on finer grids and steps: its error falls
      // with both (at 1000 nodes a step of 2 s would leave 8e-5, at 2000
      // nodes 1 s 2e-5).
      {20, 1000, 1.0, 5e-5, 9000, 221, 20},    // 2.8e-5
      {20, 2000, 0.5, 1.5e-5, 9000, 221, 20},  // 6.7e-6
  };
  std::map<std::tuple<double, double, float>, std::vector<std::vector<double>>> references;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log K " << c.logK << ", N " << c.N << ", dt " << c.dt << ", " << c.points
                                    << " points, s_AB " << c.sAB);
    Mixture r;
    r.logK = c.logK;
    r.loadA = 0.45f, r.loadB = 0.55f;
    r.sA = 3.6f, r.sB = 5.0f, r.sAB = c.sAB;
    r.DA = 7.0f, r.DB = 6.1f, r.DAB = 5.4f;
    r.rpm = 48000;
    r.N = c.N;
    r.dt = c.dt;
    r.points = c.points;
    r.times = {1200, 2400, c.last};
    // (Rows of one log K, times and s_AB share their reference, and so do
    // the rows at one limit of the binding.)
    const double limit = std::fabs(c.logK) > 5 ? std::copysign(100.0, c.logK) : c.logK;
    std::vector<std::vector<double>>& ref = references[{limit, c.last, c.sAB}];
    if (ref.empty() && std::fabs(c.logK) > 5) {
      ref.assign(r.times.size(), std::vector<double>(241, 0.0));
      const bool tight = c.logK > 0;
      // (load, s, D) of the two ideal species.
      const double species[2][3] = {{tight ? 2 * 0.45 : 0.45, tight ? r.sAB : r.sA, tight ? r.DAB : r.DA},
                                    {tight ? 0.10 : 0.55, r.sB, r.DB}};
      // Second order in the cell width: extrapolated from 3000 and 6000
      // cells. The exponentially fitted fluxes diffuse by D (Pe/2) coth(Pe/2),
      // about D (1 + Pe^2/12) with the cell Peclet number Pe = s w^2 r h / D
      // (0.24 at 20 S on 3000 cells): 0.5 % more than D, which widens a 20 S
      // boundary and misses it by 4e-4 of its loading, four times less on
      // each halving of the cells; the extrapolated one is within 2e-6 of
      // that from 12 000 and 24 000 cells, and its steps of 0.25 s within
      // 1.4e-6 of shorter ones (2e-5 at steps of 1 s).
      for (const auto& [cells, weight] : {std::pair{3000, -1.0 / 3}, std::pair{6000, 4.0 / 3}}) {
        for (const auto& sp : species) {
          lammtest::FvLamm f;
          f.s = sp[1], f.D = sp[2] * 1e-7, f.rpm = r.rpm;
          f.m = kMeniscus, f.b = kBottom, f.cells = cells, f.dt = 0.25;
          f.Start(sp[0]);
          for (std::size_t j = 0; j < r.times.size(); ++j) {
            f.AdvanceTo(r.times[j]);
            for (int p = 1; p <= 241; ++p) ref[j][p - 1] += weight * f.At(kMeniscus + 0.005 * (p - 1));
          }
        }
      }
    } else if (ref.empty()) {
      ref.assign(r.times.size(), std::vector<double>(241, 0.0));
      // Second order in the cell width: extrapolated from 750 and 1500 cells.
      for (const auto& [cells, weight] : {std::pair{750, -1.0 / 3}, std::pair{1500, 4.0 / 3}}) {
        CoupledFv f;
        f.K = std::pow(10.0, c.logK);
        f.cells = cells;
        f.Start(0.45, 0.55);
        for (std::size_t j = 0; j < r.times.size(); ++j) {
          f.AdvanceTo(r.times[j]);
          for (int p = 1; p <= 241; ++p) ref[j][p - 1] += weight * f.At(kMeniscus + 0.005 * (p - 1));
        }
      }
    }
    Prepare(r);
    Host host;
    Simulate(&host, r);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    const ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j) {
      double worst = 0;
      for (int p = 1; p <= ss.points[j]; ++p)
        if (ss.radii[j][p] < 7.1f) worst = std::max(worst, std::fabs(ModelAt(j, p) - ref[j - 1][p - 1]));
      EXPECT_LT(worst, c.tolerance) << "t = " << r.times[j - 1];
    }
    if (std::fabs(c.logK) > 5) {
      // Each boundary's second moment moves as r_b^2 = r_m^2 exp(2 s w^2 t)
      // while its plateau, c0 exp(-2 s w^2 t), reaches the radius r_p (6.9
      // cm at 1200 s): the amount inside r_p is then c0/2 (r_p^2 exp(-2 s
      // w^2 t) - r_m^2), without any reference. Measured within 3e-6 of it
      // (6e-6 at log K 6 and 20 S, where the limit is not yet reached); an s
      // 2e-4 off would miss it by 3e-5 at 7.4 S and 1.2e-4 at 20 S.
      const double w2 = std::pow(r.rpm * M_PI / 30, 2), t = r.times[0], rp = 6.9;
      const bool tight = c.logK > 0;
      const double species[2][2] = {{tight ? 2 * 0.45 : 0.45, tight ? r.sAB : r.sA}, {tight ? 0.10 : 0.55, r.sB}};
      double expected = 0;
      for (const auto& sp : species)
        expected += 0.5 * sp[0] * (rp * rp * std::exp(-2 * sp[1] * 1e-13 * w2 * t) - kMeniscus * kMeniscus);
      // The trapezoids over the scan's points up to 6.9 cm (point 181).
      double amount = 0;
      for (int p = 1; p <= 181; ++p)
        amount += (p == 1 || p == 181 ? 0.5 : 1.0) * ModelAt(1, p) * (kMeniscus + 0.005 * (p - 1));
      EXPECT_NEAR(0.005 * amount / expected, 1.0, 2e-5);
    }
  }
}

TEST_F(HeteroAssociation, EqualCoefficientsSedimentAsOneIdealSpecies) {
  Mixture r;
  r.sA = r.sB = r.sAB = 5;
  r.DA = r.DB = r.DAB = 6;
  r.loadA = 0.3f, r.loadB = 0.7f;
  Prepare(r);
  Host host;
  Simulate(&host, r);
  EXPECT_NEAR(ModelAt(1, 141), std::exp(-2 * 5e-13 * std::pow(50000 * M_PI / 30, 2) * 3000), 1e-4);
  EXPECT_NEAR(ModelAt(1, 141), 0.921045, 1e-4);

  lammtest::Experiment e;
  e.s = 5, e.D = 6e-7, e.c0 = 1.0;
  e.meniscus = kMeniscus, e.bottom = kBottom;
  e.times = {3000};
  e.gridPoints = 241;
  e.Build();
  LammSolverSettings st = lammtest::FixedGrid(1000, 0.02);
  auto L = lammtest::MakeSolver(e, st);
  ASSERT_EQ(L->CheckAndRun(), 0);
  double worst = 0;
  for (int p = 1; p <= 241; ++p)
    if (e.grid[p] < 7.1f) worst = std::max(worst, std::fabs(ModelAt(1, p) - e.out[1][p]));
  EXPECT_LT(worst, 2e-3);
}

TEST_F(HeteroAssociation, RotorRampFromTheFirstScansHeaderIsSimulated) {
  // Equal coefficients: A and B in all their forms sediment as one ideal
  // species, whose solution under the ramp (200 rpm/s for 250 s, then
  // 50000 rpm) is the finite-volume one written for the tests. Each scan is
  // compared with it (the same bound as without the ramp on this grid); a
  // rotor at full speed from the start is ahead of it by more than 2e-2 at
  // the boundary.
  Mixture r;
  r.sA = r.sB = r.sAB = 5;
  r.DA = r.DB = r.DAB = 6;
  r.loadA = 0.3f, r.loadB = 0.7f;
  r.times = {600, 1500, 3000};
  lammtest::FvLamm f;
  f.s = 5, f.D = 6e-7, f.rpm = r.rpm, f.rampRate = 200;
  f.m = kMeniscus, f.b = kBottom, f.cells = 3000, f.dt = 0.5;
  f.Start(1.0);
  std::vector<std::vector<double>> ref;
  for (double t : r.times) {
    f.AdvanceTo(t);
    ref.emplace_back();
    for (int p = 1; p <= 241; ++p) ref.back().push_back(f.At(kMeniscus + 0.005 * (p - 1)));
  }
  for (const bool ramp : {true, false}) {
    SCOPED_TRACE(ramp ? "ramp simulated" : "full speed from the start");
    Prepare(r);
    LammSettings().rampRotorSpeed = ramp ? 1 : 0;
    ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j) {
      ss.records[j].acceleration = 200;
      ss.records[j].accelerationTime = 250;
    }
    Host host;
    Simulate(&host, r);
    ASSERT_EQ(LammSettings().discretizationError, 0);
    for (int j = 1; j <= ss.count; ++j) {
      double worst = 0;
      for (int p = 1; p <= ss.points[j]; ++p)
        if (ss.radii[j][p] < 7.1f) worst = std::max(worst, std::fabs(ModelAt(j, p) - ref[j - 1][p - 1]));
      if (ramp)
        EXPECT_LT(worst, 2e-3) << "t = " << r.times[j - 1];
      else
        EXPECT_GT(worst, 2e-2) << "t = " << r.times[j - 1];
    }
  }
}

TEST_F(HeteroAssociation, StepsEndOnScanTimesAndTablesStayOnTheGrid) {
  Mixture r;
  r.N = 20;
  r.dt = 7.0;
  r.times = {101.3, 257.9, 400.0};
  Prepare(r);
  gSimulationSwitches.redrawDuringSimulation = 1;
  Host host;
  Simulate(&host, r);
  EXPECT_DOUBLE_EQ(CurrentLammRunState().t, 400.0);
  for (int j = 1; j <= 3; ++j) EXPECT_GT(ModelAt(j, 141), 0.5) << j;
  // Each table shows every node of the small grid once, in order.
  std::vector<int> rows;
  for (const std::string& t : host.texts) {
    const std::string line = t.substr(t.find(':') + 1);
    const auto rowEnd = line.find(":    ");
    if (rowEnd == std::string::npos || line.rfind("sum", 0) == 0 || line[0] == '#') continue;
    std::string number = line.substr(0, rowEnd);
    number.erase(0, number.find_first_not_of('_'));
    rows.push_back(std::stoi(number));
  }
  ASSERT_GE(rows.size(), 20u);
  ASSERT_EQ(rows.size() % 20, 0u);
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k], static_cast<int>(k % 20) + 1) << k;
  EXPECT_EQ(CurrentHeteroAssociationState().pauseFlag, 0);
}

TEST_F(HeteroAssociation, KeysPauseTheTablesAndStopTheRun) {
  struct Case {
    std::vector<int> keys;
    bool progress, stops;
  } cases[] = {
      {{}, true, false},           // nobody presses: never waits
      {{'x', 'r'}, true, false},   // a key pauses, "r" runs on
      {{'x', 's'}, true, true},    // "s" stops
      {{}, false, false},          // headless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    Mixture r;
    r.N = 30;
    r.dt = 10;
    r.times = {300, 600};
    Prepare(r);
    gSimulationSwitches.redrawDuringSimulation = c.progress ? 1 : 0;
    for (int k : c.keys) platform::PostKeyDown(k);
    Host host;
    Simulate(&host, r);
    EXPECT_EQ(platform::StopFlag().load(), c.stops);
    EXPECT_EQ(CurrentLammRunState().t < 600.0, c.stops);
    EXPECT_FALSE(platform::KeyDownPending());
    platform::StopFlag() = false;
  }
}

TEST_F(HeteroAssociation, BadInputGivesFiniteModelsOrARefusal) {
  struct Case {
    float loadA, epsA, logK;
    bool dls;
    const char* box;
  } cases[] = {
      {0.5f, 0.0f, 0.5f, false, nullptr},    // no extinction: A takes no part
      {-0.5f, 1.0f, 0.5f, false, nullptr},   // negative load: no A
      {0.5f, -2.0f, 0.5f, false, nullptr},
      {0.5f, 1.0f, 45.0f, false, nullptr},   // held at log K 30
      {0.5f, 1.0f, 0.5f, true, "ERROR|this model is not implemented for DLS data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logK);
    Mixture r;
    r.loadA = c.loadA, r.epsA = c.epsA, r.logK = c.logK;
    r.N = 60;
    r.dt = 10;
    r.times = {600};
    Prepare(r);
    CurrentDataTypeFlags().dls = c.dls ? 1 : 0;
    Host host;
    Simulate(&host, r);
    CurrentDataTypeFlags().dls = 0;
    if (c.box) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0], c.box);
      continue;
    }
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    EXPECT_TRUE(std::isfinite(gModelParameterVector.P[11]));
    for (int p = 1; p <= 241; ++p) ASSERT_TRUE(std::isfinite(ModelAt(1, p))) << p;
    // At log K 30 too: the free concentrations (about 1e-15) never
    // multiply K.
    EXPECT_GT(ModelAt(1, 100), 0.1);
  }
}

TEST_F(HeteroAssociation, SlotThreeIsDerivedAndNeverFitted) {
  Mixture r;
  Prepare(r);
  gFitEngineState.molarMassParameters = 1;
  int* F = gModelParameterVector.F;
  F[3] = F[11] = 1;
  gModelParameterVector.P[1] = 40000, gModelParameterVector.P[2] = 60000;
  UnpackModelParameters();
  EXPECT_EQ(F[3] + F[11], 0);
  EXPECT_EQ(gModelParameterVector.P[3], 100000.0f);
  EXPECT_EQ(gModelParams.massOrD[3], 100000.0f);
  EXPECT_FLOAT_EQ(gModelParams.concentration[3], static_cast<float>(CurrentHeteroAssociationState().cAB0));
  PackModelParameters();
  EXPECT_EQ(F[3] + F[11], 0);
}

// With diffusion coefficients entered the complex's D is that of the mass
// M_A + M_B at its own s (Svedberg's relation, worked here with RT and the
// buoyancy), never D_A + D_B; without masses to add it keeps its entry.
TEST_F(HeteroAssociation, ComplexDiffusesAsTheSumOfTheMasses) {
  Mixture r;
  Prepare(r);
  ASSERT_EQ(gFitEngineState.molarMassParameters, 0);
  const double RT = 8.31451e7 * gSolutionConditions.temperature, buoyancy = 1 - gSolutionConditions.vbarRho;
  auto mass = [&](double s, double D) { return s * 1e-13 * RT / (buoyancy * D * 1e-7); };
  const double M = mass(r.sA, r.DA) + mass(r.sB, r.DB);
  const double expected = r.sAB * 1e-13 * RT / (buoyancy * M);  // cm^2/s
  float* P = gModelParameterVector.P;
  P[3] = 99;
  UnpackModelParameters();
  EXPECT_NEAR(P[3] * 1e-7, expected, expected * 1e-5);
  EXPECT_GT(std::fabs(P[3] - (r.DA + r.DB)), 5);  // not the sum of the D
  EXPECT_EQ(gModelParams.massOrD[3], P[3]);
  // The run uses it.
  const HeteroAssociationState& st = CurrentHeteroAssociationState();
  Host host;
  SimulateModel(&host);
  EXPECT_NEAR(st.runDAB, expected, expected * 1e-5);
  EXPECT_NEAR(st.runDA, r.DA * 1e-7, 1e-12);
  // No mass to add (a partner without s): the complex keeps its own entry.
  struct Case {
    float DA, DB, sA, sB, sAB, own, result;
  } cases[] = {{8, 6, 0, 0, 8, 4.5f, 4.5f}, {0, 6, 3, 5, 8, 4.5f, 4.5f}, {8, 6, 3, 5, 0, 4.5f, 4.5f},
               {8, 6, -3, 5, 8, 4.5f, 8 / (3.0f / 8 + 5.0f / 6)}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ComplexMassOrD(false, c.DA, c.DB, c.sA, c.sB, c.sAB, c.own), c.result);
  EXPECT_FLOAT_EQ(ComplexMassOrD(true, 30000, 50000, 3, 5, 8, 1), 80000);
}

// In a fit the three s and the D of A and B stay where the data see a
// species, as a discrete species' do: |s| up to twice the s that crosses the
// widest column the fit allows (meniscus 5.8, bottom 7.3 cm) by the first
// scan, D from a boundary spread over half the scans' radial spacing by the
// last scan up to one spread over that column by the first. A start beyond
// widens the range to it; outside a fit nothing is held. (An annealing fit
// once drew s_AB at 1e9 S, each such evaluation twice one at the truth.)
TEST_F(HeteroAssociation, AFitHoldsSAndDWhereTheDataSeeASpecies) {
  Mixture r;
  r.times = {600, 1800, 3000};
  Prepare(r);
  int* F = gModelParameterVector.F;
  float* P = gModelParameterVector.P;
  for (int k : {1, 2, 5, 6, 7, 8}) F[k] = 1;
  const double w2 = std::pow(r.rpm * M_PI / 30, 2), widest = std::log(7.3 / 5.8);
  const double sMax = 2 * widest / (w2 * 600) * 1e13;
  const double dMin = 0.25 * 0.005 * 0.005 / (2 * 3000) * 1e7, dMax = 1.5 * 1.5 / (2 * 600) * 1e7;
  ASSERT_GT(sMax, 100.0);  // the data's own range, not the least one
  ASSERT_GT(dMax, 1000.0);
  // The entries' values as an evaluation takes them: D_A, D_B, s_A, s_B,
  // s_AB, log K asked.
  auto taken = [&](std::vector<float> asked) {
    const int n = ParametersToFitVector(0, nullptr);
    std::vector<float> v(static_cast<size_t>(n) + 1);
    ParametersToFitVector(n, v.data());
    std::copy(asked.begin(), asked.end(), v.end() - 6);
    UnpackFitVectorForEvaluation(v.data());
    return std::vector<float>{P[1], P[2], P[5], P[6], P[7], P[8]};
  };
  const std::vector<float> far = {1e-9f, 1e9f, -1e9f, 1e9f, 1e9f, -1e6f};
  {
    SpeciesFitRangesScope fit;
    const std::vector<float> v = taken(far);
    EXPECT_NEAR(v[0], dMin, 1e-4 * dMin);
    EXPECT_NEAR(v[1], dMax, 1e-4 * dMax);
    EXPECT_NEAR(v[2], -sMax, 1e-4 * sMax);
    EXPECT_NEAR(v[3], sMax, 1e-4 * sMax);
    EXPECT_NEAR(v[4], sMax, 1e-4 * sMax);
    EXPECT_EQ(v[5], -1e6f);  // the model holds log K itself
  }
  EXPECT_EQ(taken(far), far);
  P[1] = r.DA, P[2] = r.DB, P[5] = r.sA, P[6] = r.sB, P[7] = 400;
  SpeciesFitRangesScope fit;
  const std::vector<float> v = taken(far);
  EXPECT_EQ(v[4], 400.0f);
  EXPECT_EQ(v[2], -400.0f);
}

// Noisy data of the intermediate binding: a fit of log K and s_AB from 0.7x
// and 1.4x the truth ends at the rmsd of the truth (its noise) or below it.
TEST_F(HeteroAssociation, FitFindsTheAssociationConstantAgain) {
  Mixture r;
  r.logK = 1;
  r.loadA = 0.45f, r.loadB = 0.55f;
  r.sA = 3.6f, r.sB = 5.0f, r.sAB = 7.4f;
  r.DA = 7.0f, r.DB = 6.1f, r.DAB = 5.4f;
  r.N = 400;
  r.dt = 2;
  r.rpm = 48000;
  r.times = {1200, 2400, 3600, 4800};
  Prepare(r);
  Host host;
  Simulate(&host, r);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(4711);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = static_cast<float>(ss.model[j][p]) + noise(engine);
  ss.leftFitLimit = 6.05f, ss.rightFitLimit = 7.1f;
  Simulate(&host, r);
  const double truth = CalcRmsd();
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  P[8] = 0.7f;
  P[7] = 1.4f * r.sAB;
  F[8] = F[7] = 1;
  UnpackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  auto plain = hooks.simulateHeteroAssociation;
  hooks.simulateHeteroAssociation = [&](FitHost* x) {
    CurrentHeteroAssociationState().DAB = r.DAB;
    plain(x);
  };
  EXPECT_EQ(FitCurrentModel(&host), 1);
  hooks.simulateHeteroAssociation = plain;
  UnpackModelParameters();
  Simulate(&host, r);
  EXPECT_LT(CalcRmsd(), 1.01 * truth);
  EXPECT_NEAR(P[8], 1.0, 0.05);
  EXPECT_NEAR(P[7], 7.4, 0.1);
}

}  // namespace
