// The every-model table's rows for a fast species under the closed bottom
// of the cells that are no sector (the linear Lamm equation, the external
// loading cell, the hidden geometry 282): the Run on the automatic grid
// against a fine finite-volume solution written here, and the pile at the
// bottom at long times against the closed form of sedimentation
// equilibrium and the loading it must hold; never the program's solvers.
// (A finite-volume solution with Scharfetter-Gummel fluxes adds numerical
// diffusion where its cells are longer than D / v: at 100 S and 1e-7
// cm^2/s 9600 cells differ from 19200 by 2e-3 of the loading, too far for
// an oracle here.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "data/scan_grid.h"
#include "fit/lamm_grid.h"
#include "fit/model_evaluation.h"
#include "lamm/element_integrals.h"
#include "tests/fit/fit_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/support/data_state.h"

namespace {

using Profiles = std::vector<std::vector<double>>;
constexpr double kPi = 3.141592653589793, kM = 6.0, kB = 7.2;

double Omega2(double rpm) { return std::pow(rpm * 2 * kPi / 60, 2); }

// The time the boundary takes from the meniscus to the bottom of a cell of
// constant cross-section, where it travels at s w^2 r: ln(b / m) / (s w^2).
double CrossingTime(double s, double rpm) { return std::log(kB / kM) / (s * 1e-13 * Omega2(rpm)); }

// Scans at `times` (s) and rpm on 140 radii from 6.0 to 7.15 cm, fitted
// from 6.05 to 7.1 cm; meniscus 6.0, bottom 7.2.
void LoadScans(const std::vector<double>& times, double rpm) {
  fittest::ClearScans();
  FreeScanGridArrays(CurrentScanSet());
  CurrentDataTypeFlags() = DataTypeFlags{};
  LammSettings() = LammSolverSettings{};
  fittest::LoadScansAtTimes(times, rpm, fittest::EvenRadii(140));
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j) ss.records[j].w2t = Omega2(rpm) * ss.records[j].time;
  LammSettings().rampRotorSpeed = 0;
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
}

// One discrete species (s in S, D in cm^2/s) loaded at 1 in the cell the
// flag chooses (the external loading cell's taper under 0.02 ml of oil, its
// solution's cross-section constant as well).
void ChooseSpecies(double s, double D, unsigned char ModelSelectorFlags::*cell) {
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelSelectorFlags.*cell = 1;
  if (cell == &ModelSelectorFlags::ExternalLoadingCellModel) ExternalLoadingOilVolume() = 0.02f;
  gFitEngineState.molarMassParameters = 0;
  mp.included[1] = 1;
  mp.s[1] = static_cast<float>(s);
  mp.massOrD[1] = static_cast<float>(D * 1e7);
  mp.concentration[1] = 1;
  PackModelParameters();
}

// The boundary far from both ends: with k = s w^2, xi = r e^-kt and
// tau = D (1 - e^-2kt) / (2k), c = e^-kt u turns the planar Lamm equation
// into u_tau = u_xi,xi, whose solution from 1 beyond the meniscus is
// erfc((m - xi) / (2 sqrt tau)) / 2. What it loses beyond the meniscus
// and what the pile diffuses back stay below 1e-6 of the loading over the
// fit range for every species here.
Profiles FarFromTheEnds(double s, double D, double rpm) {
  const double k = s * 1e-13 * Omega2(rpm);
  const ScanSet& ss = CurrentScanSet();
  Profiles out;
  for (int j = 1; j <= ss.count; ++j) {
    const double t = ss.records[j].time, e = std::exp(-k * t);
    const double tau = D * -std::expm1(-2 * k * t) / (2 * k);
    std::vector<double> c;
    for (int p = 1; p <= ss.points[j]; ++p)
      c.push_back(e * 0.5 * std::erfc((kM - ss.radii[j][p] * e) / (2 * std::sqrt(tau))));
    out.push_back(c);
  }
  return out;
}

class ClosedBottom : public fittest::FitStateTest {
 protected:
  const float oilVolume_ = ExternalLoadingOilVolume();
  void TearDown() override {
    ExternalLoadingOilVolume() = oilVolume_;
    gModelSelectorFlags = ModelSelectorFlags{};
    FitStateTest::TearDown();
  }
};

// Fast species of small D, drawn (seeded) from 10-100 S, 1-8e-7 cm^2/s and
// 50 000 or 60 000 rpm, after the steepest pile of that range (100 S, 1e-7
// at 60 000 rpm, 3.5e-5 cm thick) and two beyond it, in the cell of
// constant cross-section on the automatic grid, 8 scans while the boundary
// crosses the cell: within 1e-3 of the loading, without a box, on a grid
// within the grid's upper size limit; beyond the range a box or the same
// accuracy, never a silent answer.
TEST_F(ClosedBottom, FastSpeciesWithinABoundedGrid) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const double fixed[][2] = {{100, 1e-7}, {100, 2e-8}, {100, 1e-9}};
  for (int k = 0; k < 19; ++k) {
    double s = k < 3 ? fixed[k][0] : 0, D = k < 3 ? fixed[k][1] : 0, rpm = 60000;
    if (k >= 3) {
      s = 10 * std::pow(10.0, unit(gen));
      D = 1e-7 * std::pow(8.0, unit(gen));
      rpm = unit(gen) < 0.5 ? 50000 : 60000;
    }
    const bool inRange = D >= 1e-7;
    const double T = CrossingTime(s, rpm);
    std::vector<double> times;
    for (int j = 0; j < 8; ++j) times.push_back(T * (0.1 + 0.1 * j));
    LoadScans(times, rpm);
    fittest::ModelHost host;
    ChooseSpecies(s, D, &ModelSelectorFlags::LinearLammModel);
    const std::clock_t start = std::clock();
    SimulateModel(&host);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const int nodes = LammSettings().gridSize.inUse;
    const double rms = RmsFrom(FarFromTheEnds(s, D, rpm));
    std::printf("%.3g S, %.3g cm^2/s, %.0f rpm: %zu boxes, rms %.3g of the loading on %d nodes, %.3f s\n", s, D,
                rpm, host.boxes.size(), rms, nodes, cpu);
    EXPECT_LE(nodes, LammSettings().gridSizeUpperLimit) << s << " S, " << D;
    if (inRange) {
      EXPECT_TRUE(host.boxes.empty()) << s << " S, " << D << ": " << (host.boxes.empty() ? "" : host.boxes.front());
      EXPECT_LE(rms, 1e-3) << s << " S, " << D;
    } else {
      EXPECT_TRUE(!host.boxes.empty() || rms <= 1e-3) << s << " S, " << D;
    }
    gModelSelectorFlags = ModelSelectorFlags{};
    fittest::ClearLammRun();
  }
}

// At four crossing times the species lies in the pile, which stands in
// sedimentation equilibrium c ~ exp(-s w^2 (b^2 - r^2) / (2 D)) holding
// the whole loading, (b - m) times 1, in each cell of constant
// cross-section; on the grid the amount is the integral of the linear
// elements. Galerkin's layer at a cell Peclet number of 1 decays by 3 a
// node where the closed form decays by e, so its tail is not checked; its
// amount per height, h (1/2 + 1 / (3 - 1)) = l, is the closed form's: its
// height at the bottom is.
TEST_F(ClosedBottom, PileTakesTheEquilibriumShapeAndHoldsTheLoading) {
  const struct {
    double s, D, rpm;
  } species[] = {{100, 1e-7, 60000}, {25, 3e-7, 50000}};
  for (const auto& sp : species)
    for (auto cell : {&ModelSelectorFlags::LinearLammModel, &ModelSelectorFlags::Model282,
                      &ModelSelectorFlags::ExternalLoadingCellModel}) {
      const double T = CrossingTime(sp.s, sp.rpm);
      LoadScans({0.5 * T, T, 2 * T, 4 * T}, sp.rpm);
      // Fitted to the bottom: no stop once the fit range is depleted.
      teststate::SetFitLimits(6.05f, 7.2f);
      fittest::ModelHost host;
      ChooseSpecies(sp.s, sp.D, cell);
      SimulateModel(&host);
      EXPECT_TRUE(host.boxes.empty());
      const LammGrid& g = CurrentLammGrid();
      const int N = g.AllocatedGridSize;
      const double* r = g.Radius;
      const double* c = g.Concentration;
      double amount = 0;
      for (int i = 1; i < N; ++i) amount += 0.5 * (c[i] + c[i + 1]) * (r[i + 1] - r[i]);
      // The closed form's normaliser by Simpson's rule over 40 decay lengths.
      const double sigma = sp.s * 1e-13 * Omega2(sp.rpm) / sp.D;
      auto shape = [&](double x) { return std::exp(-sigma * (kB * kB - x * x) / 2); };
      const double reach = std::min(kB - kM, 40 / (sigma * kB));
      const int n = 20000;
      double z = shape(kB) + shape(kB - reach);
      for (int k = 1; k < n; ++k) z += (k % 2 ? 4 : 2) * shape(kB - reach * k / n);
      z *= reach / (3 * n);
      const double peak = (kB - kM) / z;
      // What lies farther from the bottom than 40 decay lengths.
      double bulk = 0;
      for (int i = 1; i < N && r[i + 1] < kB - 40 / (sigma * kB); ++i)
        bulk += 0.5 * (c[i] + c[i + 1]) * (r[i + 1] - r[i]);
      std::printf("%g S, %g cm^2/s: amount %.9f of the loading, %.3g beyond the pile, peak %.6g (closed form %.6g)\n",
                  sp.s, sp.D, amount / (kB - kM), bulk / (kB - kM), c[N], peak);
      EXPECT_NEAR(amount / (kB - kM), 1.0, 1e-6);
      EXPECT_LT(bulk / (kB - kM), 1e-6);
      EXPECT_NEAR(c[N] / peak, 1.0, 1e-3);
      gModelSelectorFlags = ModelSelectorFlags{};
      ExternalLoadingOilVolume() = oilVolume_;
      fittest::ClearLammRun();
    }
}

}  // namespace
