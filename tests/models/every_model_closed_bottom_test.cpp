// The every-model table's rows for a fast species under the closed bottom
// of the cells that are no sector (the linear Lamm equation, the external
// loading cell, the hidden geometry 282), sedimenting or floating: the Run
// on the automatic grid against the planar boundary's closed form, or,
// where the rotor speeds up or the boundary is too wide for that form, a
// fine finite-volume solution written here;
// and the pile at the bottom (floating: the meniscus) at long times against
// the closed form of sedimentation equilibrium and the loading it must
// hold; never the program's solvers. (Scharfetter-Gummel fluxes add
// numerical diffusion where the cells are longer than D / v: at 100 S and
// 1e-7 cm^2/s 9600 cells differ from 19200 by 2e-3 of the loading; the
// central fluxes below keep their cells within D / v instead.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "data/scan_grid.h"
#include "fit/lamm_grid.h"
#include "fit/model_evaluation.h"
#include "fit/model_evaluation_hooks.h"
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

// The rotor from rest at `rate` rpm/s up to rpm, then at rpm (rate 0: at
// rpm from the start), as the global solvers' ramp drives it.
struct Rotor {
  double rpm, rate;
  double RampEnd() const { return rate > 0 ? rpm / rate : 0; }
  // w^2 (rad^2/s^2) at t.
  double W2(double t) const { return rate > 0 && t < RampEnd() ? Omega2(rate * t) : Omega2(rpm); }
  // The integral of w^2 dt from the start (rad^2/s).
  double W2t(double t) const {
    const double ta = std::min(t, RampEnd());
    return Omega2(rate) * ta * ta * ta / 3 + Omega2(rpm) * (t - ta);
  }
  // The time the integral reaches w2t.
  double TimeAt(double w2t) const {
    const double ramp = W2t(RampEnd());
    if (w2t >= ramp) return RampEnd() + (w2t - ramp) / Omega2(rpm);
    return std::cbrt(3 * w2t / Omega2(rate));
  }
};

// Scans at `times` (s) on 140 radii from 6.0 to 7.15 cm, fitted from 6.05
// to 7.1 cm, meniscus 6.0, bottom 7.2, at the rotor's last speed; its ramp
// simulated where it has one.
void LoadScans(const std::vector<double>& times, const Rotor& rotor) {
  fittest::ClearScans();
  FreeScanGridArrays(CurrentScanSet());
  CurrentDataTypeFlags() = DataTypeFlags{};
  LammSettings() = LammSolverSettings{};
  fittest::LoadScansAtTimes(times, rotor.rpm, fittest::EvenRadii(140));
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j) {
    ScanRecord& rec = ss.records[j];
    rec.w2t = rotor.rate > 0 ? rotor.W2t(rec.time) : Omega2(rotor.rpm) * rec.time;
    rec.acceleration = rotor.rate;
    rec.accelerationTime = rotor.RampEnd();
  }
  LammSettings().rampRotorSpeed = rotor.rate > 0;
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
}
void LoadScans(const std::vector<double>& times, double rpm) { LoadScans(times, Rotor{rpm, 0}); }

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
// into u_tau = u_xi,xi, whose solution from 1 on the side of the end the
// species leaves (the meniscus, or the bottom when it floats, k < 0) is
// erfc((m - xi) / (2 sqrt tau)) / 2, or erfc((xi - b) / (2 sqrt tau)) / 2.
// What it loses beyond that end and what the pile diffuses back stay below
// 1e-6 of the loading over the fit range for every species here.
Profiles FarFromTheEnds(double s, double D, double rpm) {
  const double k = s * 1e-13 * Omega2(rpm);
  const ScanSet& ss = CurrentScanSet();
  Profiles out;
  for (int j = 1; j <= ss.count; ++j) {
    const double t = ss.records[j].time, e = std::exp(-k * t);
    const double tau = D * -std::expm1(-2 * k * t) / (2 * k);
    std::vector<double> c;
    for (int p = 1; p <= ss.points[j]; ++p) {
      const double xi = ss.radii[j][p] * e;
      c.push_back(e * 0.5 * std::erfc((s > 0 ? kM - xi : xi - kB) / (2 * std::sqrt(tau))));
    }
    out.push_back(c);
  }
  return out;
}

// The Run under a rotor that speeds up, where the boundary lingers at the
// end it leaves while the rotor is slow (the free boundary above misses
// what that end reflects, by up to 5e-2 of the loading): finite volumes of
// constant cross-section h = (b - m) / n, central fluxes
// -D (c_i+1 - c_i) / h + s w^2 r (c_i + c_i+1) / 2, none through the ends,
// Crank-Nicolson after eight backward-Euler quarter steps (whose damping
// takes the start, where the loading meets the closed ends). The cells are
// at most D / v long at the fastest speed (cell Peclet number 1: no
// ringing, the pile's amount kept), at least 2000; the steps move the
// boundary a cell (Crank-Nicolson's phase error over the boundary's width
// within 1e-4 of the loading). Halving both changes no row's rms by more
// than 9e-5 of the loading; a Run on 4000 nodes at a tenth of the step
// tolerance agrees with the halved solution to 1.6-7.3e-5.
Profiles FineRun(double s, double D, const Rotor& rotor) {
  const double L = kB - kM, v = std::fabs(s) * 1e-13 * Omega2(rotor.rpm) * kB;
  const int n = static_cast<int>(std::ceil(std::max(L * v / D, 2000.0)));
  const double h = L / n, dtMax = h / v;
  std::vector<double> c(static_cast<size_t>(n), 1.0), F(static_cast<size_t>(n) + 1, 0.0);
  std::vector<double> lo(c.size()), di(c.size()), up(c.size()), rhs(c.size());
  const ScanSet& ss = CurrentScanSet();
  Profiles out;
  double t = 0;
  int step = 0;
  for (int j = 1; j <= ss.count; ++j) {
    while (t < ss.records[j].time) {
      const bool euler = step < 8;
      const double dt = std::min((euler ? 0.25 : 1) * dtMax, ss.records[j].time - t), theta = euler ? 1 : 0.5;
      const double k0 = s * 1e-13 * rotor.W2(t), k1 = s * 1e-13 * rotor.W2(t + dt);
      for (int i = 1; i < n; ++i)
        F[i] = -D * (c[i] - c[i - 1]) / h + k0 * (kM + i * h) * 0.5 * (c[i - 1] + c[i]);
      for (int i = 0; i < n; ++i) {
        rhs[i] = c[i] - (1 - theta) * dt * (F[i + 1] - F[i]) / h;
        lo[i] = up[i] = 0;
        di[i] = 1;
      }
      const double f = theta * dt / h;
      for (int i = 1; i < n; ++i) {
        const double in = D / h + 0.5 * k1 * (kM + i * h), back = 0.5 * k1 * (kM + i * h) - D / h;
        di[i - 1] += f * in;
        up[i - 1] += f * back;
        lo[i] -= f * in;
        di[i] -= f * back;
      }
      for (int i = 1; i < n; ++i) {
        const double q = lo[i] / di[i - 1];
        di[i] -= q * up[i - 1];
        rhs[i] -= q * rhs[i - 1];
      }
      c[n - 1] = rhs[n - 1] / di[n - 1];
      for (int i = n - 2; i >= 0; --i) c[i] = (rhs[i] - up[i] * c[i + 1]) / di[i];
      t += dt;
      ++step;
    }
    std::vector<double> scan;
    for (int p = 1; p <= ss.points[j]; ++p) {
      const double x = (ss.radii[j][p] - kM) / h - 0.5;
      const int i = std::clamp(static_cast<int>(std::floor(x)), 0, n - 2);
      scan.push_back(c[i] + (x - i) * (c[i + 1] - c[i]));
    }
    out.push_back(scan);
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
// accuracy, never a silent answer. The same rows floating (s < 0), their
// pile at the meniscus and their boundary leaving the bottom, fitted from
// 6.1 cm: the fit range keeps as many of the meniscus pile's decay lengths
// as of the bottom's above. And Runs whose rotor speeds up from rest while
// the boundary crosses, against the fine solution: the grid follows the
// fastest speed, whose pile is the thinnest.
TEST_F(ClosedBottom, FastSpeciesWithinABoundedGrid) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const double fixed[][2] = {{100, 1e-7}, {100, 2e-8}, {100, 1e-9}};
  struct Row {
    double s, D;
    Rotor rotor;
    double ff0 = 0;  // drawn frictional ratio; 0: not drawn
  };
  std::vector<Row> rows;
  for (int k = 0; k < 19; ++k) {
    Row row{k < 3 ? fixed[k][0] : 0, k < 3 ? fixed[k][1] : 0, {60000, 0}};
    if (k >= 3) {
      row.s = 10 * std::pow(10.0, unit(gen));
      row.D = 1e-7 * std::pow(8.0, unit(gen));
      row.rotor.rpm = unit(gen) < 0.5 ? 50000 : 60000;
    }
    rows.push_back(row);
  }
  for (int k = 0; k < 19; ++k) {
    Row row = rows[static_cast<size_t>(k)];
    row.s = -row.s;
    rows.push_back(row);
  }
  // Several speeds: the ramp from rest at 100-400 rpm/s, the boundary
  // crossing the cell while the rotor speeds up, either way of s; D from
  // 3e-7 cm^2/s, as the fine solution's cost grows as s^3 / D^2.
  for (int k = 0; k < 8; ++k) {
    Row row{10 * std::pow(10.0, unit(gen)), 3e-7 * std::pow(8.0 / 3, unit(gen)), {0, 100 + 300 * unit(gen)}};
    row.rotor.rpm = unit(gen) < 0.5 ? 50000 : 60000;
    if (unit(gen) < 0.5) row.s = -row.s;
    rows.push_back(row);
  }
  // Frictional ratios below 0.5, where the grid once fell back to the even
  // default whatever the pile: f/f0 0.2-0.5 (D from 10-100 S, as f/f0 goes
  // as D^(-2/3) at a given s), either way of s (a floating species has no
  // ratio of its own at vbar 0.73: here the one of its sedimenting
  // mirror). Their boundaries are so wide that the free boundary misses
  // what the meniscus reflects (by 2.2e-3 of the loading at 12.6 S and
  // 4e-6 cm^2/s), so against the fine solution, which halving its cells
  // and steps moves by at most 1.3e-4 of the loading on these rows.
  // The first two near the steepest pile of that range: 100 S, f/f0 0.49
  // at 60 000 rpm, 2e-4 cm thick.
  std::mt19937 lowRatios(23);
  for (int k = 0; k < 8; ++k) {
    Row row{100, 1e-7, {60000, 0}, 0.49};
    if (k >= 2) {
      row.s = 10 * std::pow(10.0, unit(lowRatios));
      row.ff0 = 0.2 + 0.3 * unit(lowRatios);
      row.rotor.rpm = unit(lowRatios) < 0.5 ? 50000 : 60000;
    }
    row.D *= std::pow(FrictionalRatioFromSD(row.s, row.D) / row.ff0, 1.5);
    EXPECT_NEAR(FrictionalRatioFromSD(row.s, row.D), row.ff0, 1e-6);
    if (k % 2) row.s = -row.s;
    rows.push_back(row);
  }
  for (const Row& row : rows) {
    const double s = row.s, D = row.D, rpm = row.rotor.rpm;
    const bool inRange = D >= 1e-7;
    // 8 scans while the boundary crosses the cell, ln(b / m) = |s| int w^2 dt.
    const double T = CrossingTime(std::fabs(s), rpm), w2tCrossing = std::log(kB / kM) / (std::fabs(s) * 1e-13);
    std::vector<double> times;
    for (int j = 0; j < 8; ++j)
      times.push_back(row.rotor.rate > 0 ? row.rotor.TimeAt((0.1 + 0.1 * j) * w2tCrossing) : T * (0.1 + 0.1 * j));
    LoadScans(times, row.rotor);
    if (s < 0) teststate::SetFitLimits(6.1f, 7.1f);
    fittest::ModelHost host;
    ChooseSpecies(s, D, &ModelSelectorFlags::LinearLammModel);
    const std::clock_t start = std::clock();
    SimulateModel(&host);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const int nodes = LammSettings().gridSize.inUse;
    const bool fine = row.rotor.rate > 0 || row.ff0 > 0;
    const double rms = RmsFrom(fine ? FineRun(s, D, row.rotor) : FarFromTheEnds(s, D, rpm));
    std::printf("%.3g S, %.3g cm^2/s, %.0f rpm, ramp %.0f rpm/s, f/f0 %.3g: %zu boxes, rms %.3g of the loading on "
                "%d nodes, %.3f s\n",
                s, D, rpm, row.rotor.rate, row.ff0, host.boxes.size(), rms, nodes, cpu);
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
// cross-section (floating, c ~ exp(-|s| w^2 (r^2 - m^2) / (2 D)) at the
// meniscus); on the grid the amount is the integral of the linear
// elements. Galerkin's layer at a cell Peclet number of 1 decays by 3 a
// node where the closed form decays by e, so its tail is not checked; its
// amount per height, h (1/2 + 1 / (3 - 1)) = l, is the closed form's: its
// height at the end is.
TEST_F(ClosedBottom, PileTakesTheEquilibriumShapeAndHoldsTheLoading) {
  struct Species {
    double s, D, rpm;
  };
  std::vector<Species> species{{100, 1e-7, 60000}, {25, 3e-7, 50000}, {-100, 1e-7, 60000}, {-25, 3e-7, 50000}};
  // Frictional ratios below 0.5 (f/f0 0.2-0.5 from 10-100 S), either way
  // of s: the steepest of them, 100 S at f/f0 0.49 and 60 000 rpm, 2e-4 cm
  // thick, then seeded ones up to a few hundredths of a cm.
  std::mt19937 gen(29);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 6; ++k) {
    Species sp{100, 1e-7, 60000};
    double ff0 = 0.49;
    if (k >= 2) {
      sp = {10 * std::pow(10.0, unit(gen)), 1e-7, unit(gen) < 0.5 ? 50000.0 : 60000.0};
      ff0 = 0.2 + 0.3 * unit(gen);
    }
    sp.D *= std::pow(FrictionalRatioFromSD(sp.s, sp.D) / ff0, 1.5);
    if (k % 2) sp.s = -sp.s;
    species.push_back(sp);
  }
  for (const auto& sp : species)
    for (auto cell : {&ModelSelectorFlags::LinearLammModel, &ModelSelectorFlags::Model282,
                      &ModelSelectorFlags::ExternalLoadingCellModel}) {
      const bool floating = sp.s < 0;
      const double T = CrossingTime(std::fabs(sp.s), sp.rpm);
      LoadScans({0.5 * T, T, 2 * T, 4 * T}, sp.rpm);
      // Fitted to the pile's end: no stop once the fit range is depleted.
      if (floating) teststate::SetFitLimits(6.0f, 7.15f);
      else teststate::SetFitLimits(6.05f, 7.2f);
      fittest::ModelHost host;
      ChooseSpecies(sp.s, sp.D, cell);
      SimulateModel(&host);
      EXPECT_TRUE(host.boxes.empty()) << (host.boxes.empty() ? "" : host.boxes.front());
      const LammGrid& g = CurrentLammGrid();
      const int N = g.AllocatedGridSize;
      const double* r = g.Radius;
      const double* c = g.Concentration;
      double amount = 0;
      for (int i = 1; i < N; ++i) amount += 0.5 * (c[i] + c[i + 1]) * (r[i + 1] - r[i]);
      // The closed form's normaliser by Simpson's rule over 40 decay lengths
      // from the end P the pile stands at.
      const double P = floating ? kM : kB;
      const double sigma = std::fabs(sp.s) * 1e-13 * Omega2(sp.rpm) / sp.D;
      auto shape = [&](double x) { return std::exp(-sigma * std::fabs(P * P - x * x) / 2); };
      auto inward = [&](double d) { return floating ? P + d : P - d; };
      const double reach = std::min(kB - kM, 40 / (sigma * P));
      const int n = 20000;
      double z = shape(P) + shape(inward(reach));
      for (int k = 1; k < n; ++k) z += (k % 2 ? 4 : 2) * shape(inward(reach * k / n));
      z *= reach / (3 * n);
      const double peak = (kB - kM) / z;
      // What lies farther from that end than 40 decay lengths.
      double bulk = 0;
      for (int i = 1; i < N; ++i)
        if (floating ? r[i] > kM + 40 / (sigma * kM) : r[i + 1] < kB - 40 / (sigma * kB))
          bulk += 0.5 * (c[i] + c[i + 1]) * (r[i + 1] - r[i]);
      const double top = floating ? c[1] : c[N];
      std::printf("%g S, %g cm^2/s, %g rpm: amount %.9f of the loading, %.3g beyond the pile, peak %.6g "
                  "(closed form %.6g)\n",
                  sp.s, sp.D, sp.rpm, amount / (kB - kM), bulk / (kB - kM), top, peak);
      EXPECT_NEAR(amount / (kB - kM), 1.0, 1e-6);
      EXPECT_LT(bulk / (kB - kM), 1e-6);
      EXPECT_NEAR(top / peak, 1.0, 1e-3);
      gModelSelectorFlags = ModelSelectorFlags{};
      ExternalLoadingOilVolume() = oilVolume_;
      fittest::ClearLammRun();
    }
}

}  // namespace
