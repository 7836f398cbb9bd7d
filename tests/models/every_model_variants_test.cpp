// The rows of the every-model table for the c(s)-family variants that
// every_model_table_test.cpp does not hold: data of one or a few species at
// points of the variant's grid, each species' s and D from the variant's
// own law written out here (the Svedberg and Stokes-Einstein relations, the
// power and scaling laws, the mass of a conformation, the slender rod, the
// hard-sphere factors), transported by the tests' own finite-volume solver;
// never the program's solvers. Runs unregularised at the truth, and fits of
// each row's nonlinear entries from 0.7 and 1.4 times the truth by every
// method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "distributions/conti_fit.h"
#include "distributions/conti_fit_work.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "distributions/hydrodynamics.h"
#include "distributions/work_blocks.h"
#include "fit/fit_end.h"
#include "fit/model_ids.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simulation_switches.h"
#include "models/nonideal/mean_field/mean_field.h"
#include "numerics/random.h"
#include "platform/program_paths.h"
#include "tests/distributions/run_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/support/conc_dependent_fv.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/fit_state.h"

namespace {

using Profiles = std::vector<std::vector<double>>;

// Water at 20 degC (eta 0.01002 P, rho 0.99823 g/ml), R in erg/(mol K).
constexpr double kPi = 3.141592653589793, kEta = 0.01002, kRho = 0.99823, kNA = 6.02214076e23;
constexpr double kRT = 8.314462618e7 * 293.15;

// D (cm^2/s) of a species of s (S) and molar mass M: s = M (1 - vbar rho) D / (R T).
double SvedbergD(double s, double M, double vbar = 0.73) { return s * 1e-13 * kRT / (M * (1 - vbar * kRho)); }
// M (g/mol) and D (cm^2/s) of a species of s (S) at frictional ratio ff0:
// f = ff0 6 pi eta R0, R0^3 = 3 vbar M / (4 pi NA), M = s NA f / (1 - vbar
// rho), so f = (ff0 6 pi eta)^(3/2) (3 vbar s / (4 pi (1 - vbar rho)))^(1/2)
// and D = R T / (NA f).
std::pair<double, double> MassAndD(double s, double ff0, double vbar = 0.73) {
  const double f = std::pow(ff0 * 6 * kPi * kEta, 1.5) * std::sqrt(3 * vbar * s * 1e-13 / (4 * kPi * (1 - vbar * kRho)));
  return {s * 1e-13 * kNA * f / (1 - vbar * kRho), kRT / (kNA * f)};
}
double DAt(double s, double ff0, double vbar = 0.73) { return MassAndD(s, ff0, vbar).second; }
// s (S) and D of a species of molar mass M at frictional ratio ff0, the
// same relations the other way round.
std::pair<double, double> SAndDOfMass(double M, double ff0, double vbar = 0.73) {
  const double f = ff0 * 6 * kPi * kEta * std::cbrt(3 * vbar * M / (4 * kPi * kNA));
  return {1e13 * M * (1 - vbar * kRho) / (kNA * f), kRT / (kNA * f)};
}

// D (cm^2/s) of the straight rod of s (S) and mass per length mL (Da/nm)
// at vbar 0.73 (see the row).
double RodD(double s, double massPerLength) {
  const double mL = massPerLength * 1e7, vbar = 0.73;
  const double perLogP = 1e13 * mL * (1 - vbar * kRho) / (3 * kPi * kEta * kNA);
  const double p = std::exp(s / perLogP - 0.386), d = std::sqrt(4 * mL * vbar / (kPi * kNA));
  return SvedbergD(s, mL * p * d, vbar);
}

std::vector<double> ScanTimes() {
  const ScanSet& ss = CurrentScanSet();
  std::vector<double> t;
  for (int j = 1; j <= ss.count; ++j) t.push_back(ss.records[j].time);
  return t;
}

// The sum of ideal species {s (S), D (cm^2/s), loading} from the tests'
// own solver (2400 cells: 1e-5 of the loading from 9600).
struct Ideal {
  double s, D, c;
};
// `lamella`: each loaded as a lamella of that width (cm) at the meniscus.
Profiles Sum(const std::vector<Ideal>& species, double lamella = 0) {
  const ScanSet& ss = CurrentScanSet();
  const std::vector<double> radii(ss.radii[1] + 1, ss.radii[1] + ss.points[1] + 1);
  Profiles sum(ss.count, std::vector<double>(radii.size(), 0.0));
  for (const Ideal& sp : species) {
    modeltest::ConcDependentFv fv;
    fv.lamella = lamella;
    fv.coefficients = [sp](double, double& s, double& D) { s = sp.s, D = sp.D; };
    const Profiles p = fv.Profiles(sp.c, ScanTimes(), radii);
    for (size_t j = 0; j < p.size(); ++j)
      for (size_t i = 0; i < p[j].size(); ++i) sum[j][i] += p[j][i];
  }
  return sum;
}

// Adds a species of s (S) that sediments without diffusing: 0 before the
// boundary m exp(s w^2 t), the radially diluted c0 exp(-2 s w^2 t) behind;
// loaded as a lamella of width w (cm) at the meniscus, the band between
// m exp(s w^2 t) and (m + w) exp(s w^2 t) (every radius moves by that factor).
// Each point i of the N radii, 6.0 + h (i - 1/2) cm with h = 1.2 / N, sees
// the band through a Gaussian window of deviation h about it, cut at the
// meniscus and the bottom and scaled to hold 1 between them.
void AddSharpBoundary(Profiles& data, double s, double c0, double lamella = 0) {
  const ScanSet& ss = CurrentScanSet();
  const auto below = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  for (int j = 1; j <= ss.count; ++j) {
    const double x = s * 1e-13 * ss.records[j].w2t, rb = 6.0 * std::exp(x);
    const double rt = std::min(lamella > 0 ? (6.0 + lamella) * std::exp(x) : 1e9, 7.2);
    const double h = 1.2 / ss.points[j];
    for (int i = 1; i <= ss.points[j]; ++i) {
      const double r = 6.0 + h * (i - 0.5);
      const double band = rt > rb ? below((rt - r) / h) - below((rb - r) / h) : 0.0;
      data[j - 1][i - 1] += c0 * std::exp(-2 * x) * band / (below((7.2 - r) / h) - below((6.0 - r) / h));
    }
  }
}

// The rms over the common grid's points, where these rows' independent data lie.
double GridRmsFrom(const Profiles& truth) {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0;
  int n = 0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = ss.firstGridPoint; p <= ss.lastGridPoint; ++p) {
      const double d = ss.model[j][p] - truth[j - 1][p - 1];
      sum += d * d;
      ++n;
    }
  return std::sqrt(sum / n);
}

// The parameter slots as the distribution dialog leaves them: the grid in
// P[1], P[5] and P[9], the confidence level in P[2] (0.5: no
// regularisation), f/f0 1.2 in P[11], vbar 0.73, water at 20 degC, the
// cell's ends; then the row's own slots {slot, value}, nothing floated.
void Slots(std::vector<std::pair<int, float>> own, float lo = 1, float hi = 10) {
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  for (int k = 1; k <= kParameterSlots; ++k) P[k] = 0, F[k] = 0;
  P[1] = lo, P[5] = hi, P[9] = 19, P[2] = 0.5f, P[11] = 1.2f, P[3] = 0.73f;
  P[7] = 0.99823f, P[12] = 0.01002f, P[13] = 6.0f, P[14] = 7.2f;
  for (const auto& [k, v] : own) P[k] = v;
  UnpackModelParameters();
}

void Family(unsigned char ModelSelectorFlags::*flag) {
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.*flag = 1;
  teststate::QuietContiRun().maxEntropy = 0;
}

// A nonlinear entry: its slot, and the slot of its fit box where that is
// another (the bimodal model's second f/f0 in P[10], ticked in F[6]).
struct Fitted {
  Fitted(int v, int f = 0) : slot(v), box(f ? f : v) {}
  int slot, box;
};
// The meniscus (cm), whose 0.7 and 1.4 times would leave the cell: started
// 0.05 (factor - 1) cm from the truth, 0.015 cm short of it with the 0.7
// starts and 0.02 cm beyond it with the 1.4 starts, as far as a meniscus
// read off a scan may be wrong.
constexpr int kMeniscusSlot = 13;
float StartOf(const Fitted& k, const std::vector<float>& truth, float factor) {
  if (k.slot == kMeniscusSlot) return truth[k.slot] + 0.05f * (factor - 1);
  return truth[k.slot] * factor;
}

struct VariantCase {
  std::string name;
  int id;
  std::function<void()> set;  // switches and slots
  // The data, once the grid is set up (the s grid of 1 to 10 S in 19
  // points, or to 5.5 S in 10: 0.5 S apart, 4 S the 7th; a molar-mass
  // grid's points read from it).
  std::function<Profiles()> truth;
  double loading;
  std::vector<Fitted> fitted = {};  // fitted from 0.7x and 1.4x the truth
  std::string fault = {};        // a fault found and not mended: the fits are skipped
  double nearTruth = 0;          // each fit ends with its slots within this share of the truth
  double finerFloor = 1e-4;      // the finer Run's floor, of the loading (the reference's own error 1e-5)
  double runBound = 1e-3;        // the Run's bound, of the loading
  int scans = 8;                 // scans of 140 radii, the first at 600 s
  double rpm = 50000, interval = 300;
};
void PrintTo(const VariantCase& row, std::ostream* out) { *out << row.name; }

// Hard spheres of s0 (S) at f/f0 ff0 and rpm, volume correction k = 1.5, 15 mg/ml
// (1.05 at 0.07 signal per mg/ml): phi = 1e-3 k (f/f0)^3 vbar c (mg/ml).
Profiles HardSpheres(double s0, double ff0, double rpm) {
  modeltest::ConcDependentFv fv;
  fv.rpm = rpm;
  const double phiPerSignal = 1.5e-3 * std::pow(ff0, 3) * 0.73 / 0.07;
  fv.coefficients = modeltest::Tabulated(modeltest::HardSpheres(s0, DAt(s0, ff0), phiPerSignal), 15);
  const ScanSet& ss = CurrentScanSet();
  return fv.Profiles(1.05, ScanTimes(), std::vector<double>(ss.radii[1] + 1, ss.radii[1] + ss.points[1] + 1));
}

// The rows of c(M), the models of one D and c(s, f/f0), and the hindered
// c(s) with a volume correction.
void AddDistributionRows(std::vector<VariantCase>& rows) {
  // c(M), 20 to 200 kDa: the species at the 4th mass, a sphere of f/f0 1.2.
  rows.push_back({"ContinuousCm", kCmContinuousCMModel,
                  [] {
                    Family(&ModelSelectorFlags::DistributionModel);
                    Slots({}, 20000, 200000);
                  },
                  [] {
                    const auto [s, D] = SAndDOfMass(Conti().molarMasses[4], 1.2);
                    return Sum({{s, D, 1}});
                  },
                  1, {11, kMeniscusSlot}});
  // c(s) at one D for every s (1e-7 cm^2/s in P[11]): 4 S at 6e-7.
  rows.push_back({"CsInvariantD", kCmCSInvariantDModel,
                  [] {
                    Family(&ModelSelectorFlags::CSInvariantDModel);
                    Slots({{11, 6}});
                  },
                  [] { return Sum({{4, 6e-7, 1}}); }, 1, {11, kMeniscusSlot}});
  // c(M) at one D (1e-7 cm^2/s in P[11]) on buoyant molar masses Mb = s R
  // T / D, 0.5 to 5 times that of 4 S at 6e-7: the species at the 4th.
  rows.push_back({"CmInvariantD", kCmCMInvariantDModel,
                  [] {
                    Family(&ModelSelectorFlags::CMInvariantDModel);
                    const float Mb = static_cast<float>(4e-13 * kRT / 6e-7);
                    Slots({{11, 6}}, 0.5f * Mb, 5 * Mb);
                  },
                  [] { return Sum({{1e13 * Conti().molarMasses[4] * 6e-7 / kRT, 6e-7, 1}}); }, 1,
                  {11, kMeniscusSlot}});
  // c(s, f/f0) over f/f0 1.0, 1.2 and 1.4 (P[10], P[6], P[8]; P[11] the
  // weight along that axis): the species of 4 S at 1.2, a point of the grid.
  rows.push_back({"CsFf0", kCmCSff0Model,
                  [] {
                    Family(&ModelSelectorFlags::CSff0Model);
                    Slots({{10, 1}, {6, 1.4f}, {8, 3}, {11, 1}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 1}}); }, 1, {kMeniscusSlot}});
  // With volume correction 1.5 (P[20]), 15 mg/ml at 0.07 signal per mg/ml:
  // hard spheres of 4 S at the global f/f0 1.2; and of 5 S at f/f0 1.3
  // (P[11]) at 45000 rpm over 30 scans 450 s apart, by the last of which
  // they lie piled at the bottom up to a volume fraction of 0.44 within a
  // tenth of a cm: a pile whose bend the mean field must resolve and toward
  // which its solves must settle. A field read between radii 0.012 cm apart
  // that rang about the pile from solve to solve left that Run 1.3e-3 off;
  // it is 9.3e-5 under every kernel: the bound is three times that.
  for (const bool piled : {false, true}) {
    const double s0 = piled ? 5 : 4, ff0 = piled ? 1.3 : 1.2, rpm = piled ? 45000 : 50000;
    rows.push_back({piled ? "HinderedCsPiledUp" : "HinderedCs", kCmNonidealCSModel1100,
                    [=] {
                      Family(&ModelSelectorFlags::NonidealCSModel);
                      gModelSelectorFlags.NonidealCSVariant = 1;
                      CurrentScanSet().signalPerConcentration = 0.07;
                      Slots({{20, 1.5f}, {21, 0}, {4, 0}, {11, static_cast<float>(ff0)}});
                    },
                    [=] { return HardSpheres(s0, ff0, rpm); }, 1.05,
                    piled ? std::vector<Fitted>{} : std::vector<Fitted>{11, 20, kMeniscusSlot}});
    if (!piled) continue;
    VariantCase& row = rows.back();
    row.runBound = 3e-4, row.scans = 30, row.rpm = rpm, row.interval = 450;
  }
}

std::vector<VariantCase> VariantCases() {
  std::vector<VariantCase> rows;
  // The discrete component at grid point 1 (s in P[6], D in P[10], 1e-7
  // cm^2/s) beside 4 S at the global f/f0: 12 S and 4e-7 cm^2/s above a
  // grid of 1 to 5.5 S in 10 points (P[5], P[9]), where the fits start from
  // 8.4 and 16.8 S, off the grid; and over a grid to 10 S, where the start
  // at 8.4 S lies inside it and the grid's own species leave the discrete
  // one no amplitude there. (The rows with a discrete species below use the
  // short grid too; one of 0.5 S, below the grid, barely leaves the
  // meniscus in these scans and is not determined.)
  const struct {
    const char* name;
    float top, points;
  } discretes[] = {{"CsWithOneDiscrete", 5.5f, 10}, {"CsWithOneDiscreteStartInsideTheGrid", 10, 19}};
  for (const auto& d : discretes) {
    const float top = d.top, points = d.points;
    rows.push_back({d.name, kCmCSWith1DiscreteModel,
                    [=] {
                      Family(&ModelSelectorFlags::CSWith1DiscreteModel);
                      Slots({{5, top}, {9, points}, {6, 12}, {10, 4}});
                    },
                    [] { return Sum({{4, DAt(4, 1.2), 0.6}, {12, 4e-7, 0.4}}); }, 1, {11, 6, 10}});
  }
  // A discrete species among the grid's s values, 7 S of 3e-7 cm^2/s where
  // the grid's species diffuse at 5.6e-7, from starts (4.9 and 9.8 S)
  // inside the grid. The pair has a swapped twin of the same misfit, the
  // discrete species at 4.2 S and the grid at f/f0 2.0, which gives 7 S
  // that D: the fits from 1.4 times end there.
  rows.push_back({"CsWithOneDiscreteAmongTheGrid", kCmCSWith1DiscreteModel,
                  [] {
                    Family(&ModelSelectorFlags::CSWith1DiscreteModel);
                    Slots({{6, 7}, {10, 3}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 0.6}, {7, 3e-7, 0.4}}); }, 1, {11, 6, 10}});
  // f/f0 1.6 from 3 to 5 S (4 S), the global 1.2 elsewhere (7 S).
  rows.push_back({"BimodalFf0", kCmBimodalFF0CSModel,
                  [] {
                    Family(&ModelSelectorFlags::BimodalFF0CSModel);
                    Slots({{6, 3}, {8, 5}, {10, 1.6f}});
                  },
                  [] { return Sum({{4, DAt(4, 1.6), 0.6}, {7, DAt(7, 1.2), 0.4}}); }, 1, {{11}, {10, 6}}});
  // The same with the discrete species of 12 S and 250 kDa (P[17], P[16]),
  // 2 S in place of 7 S on the short grid.
  rows.push_back({"BimodalFf0WithOneDiscrete", kCmBimodalFF0With1DiscreteCSModel,
                  [] {
                    Family(&ModelSelectorFlags::BimodalFF0With1DiscreteCSModel);
                    Slots({{5, 5.5f}, {9, 10}, {6, 3}, {8, 5}, {10, 1.6f}, {16, 250000}, {17, 12}});
                  },
                  [] {
                    return Sum({{4, DAt(4, 1.6), 0.5}, {2, DAt(2, 1.2), 0.3}, {12, SvedbergD(12, 250000), 0.2}});
                  },
                  1, {{10, 6}, {17}}});
  // Below the threshold of 6 S (P[10]) the grid diffuses at the global
  // f/f0: one species of 4 S.
  rows.push_back({"HybridCsLsg", kCmHybridCSLsgModel,
                  [] {
                    Family(&ModelSelectorFlags::HybridCSLsgModel);
                    Slots({{10, 6}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 1}}); }, 1, {11}});
  // c(M) with the power law s = 0.0159 M^0.47 (its entered constants):
  // the species at the grid's 4th mass, D from Svedberg.
  rows.push_back({"CmPowerLaw", kCmCMPowerLawModel,
                  [] {
                    Family(&ModelSelectorFlags::CMPowerLawModel);
                    HydroConstants().powerLawA = 0.0159, HydroConstants().powerLawB = 0.47;
                    Slots({}, 20000, 200000);
                  },
                  [] {
                    const double M = Conti().molarMasses[4], s = 0.0159 * std::pow(M, 0.47);
                    return Sum({{s, SvedbergD(s, M), 1}});
                  },
                  1, {kMeniscusSlot}});
  // c(M) with the prior vbar(M) = 0.72 + 0.02 (M / 1e5)^(1/3) (entered):
  // the species at the 4th mass, a sphere of f/f0 1.2 of its vbar.
  rows.push_back({"CmPriorVbar", kCmCMPriorVbarModel,
                  [] {
                    Family(&ModelSelectorFlags::CMPriorVbarModel);
                    HydroConstants().vbarOffset = 0.72, HydroConstants().vbarIncrement = 0.02;
                    HydroConstants().vbarMassExponent = 5;
                    Slots({}, 20000, 200000);
                  },
                  [] {
                    const double M = Conti().molarMasses[4], vbar = 0.72 + 0.02 * std::cbrt(M / 1e5);
                    const auto [s, D] = SAndDOfMass(M, 1.2, vbar);
                    return Sum({{s, D, 1}});
                  },
                  1, {11}});
  // f/f0 1.2 held in P[3], vbar 0.65 floating in P[11]: every fit ends
  // near 0.65, not at its mirror across 1/rho (2.18), which fits alike.
  rows.push_back({"FixFf0FloatingVbar", kCmFixFF0FloatingVbarCSModel,
                  [] {
                    Family(&ModelSelectorFlags::FixFF0FloatingVbarCSModel);
                    Slots({{3, 1.2f}, {11, 0.65f}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2, 0.65), 1}}); }, 1, {11}, "", 0.01});
  // M = (s / ks)^(1 / bs), ks 0.003 in P[11], bs 0.667 in P[18].
  rows.push_back({"GeneralScalingLaw", kCmGeneralScalingLawCSModel,
                  [] {
                    Family(&ModelSelectorFlags::GeneralScalingLawCSModel);
                    Slots({{11, 0.003f}, {18, 0.667f}});
                  },
                  [] { return Sum({{4, SvedbergD(4, std::pow(4 / 0.003, 1 / 0.667)), 1}}); }, 1, {11}});
  // f(M): s = ks M^bs on a grid of masses, the species at the 4th.
  rows.push_back({"FMScalingLaw", kCmFMScalingLawModel,
                  [] {
                    Family(&ModelSelectorFlags::FMScalingLawModel);
                    Slots({{11, 0.003f}, {18, 0.667f}}, 20000, 200000);
                  },
                  [] {
                    const double M = Conti().molarMasses[4], s = 0.003 * std::pow(M, 0.667);
                    return Sum({{s, SvedbergD(s, M), 1}});
                  },
                  1, {11}});
  // One conformation of 60 kDa from 3 to 5 S (4 S), f/f0 1.2 outside (7 S).
  rows.push_back({"ConformationalChange", kCmConformationalChangeCSModel,
                  [] {
                    Family(&ModelSelectorFlags::ConformationalChangeCSModel);
                    Slots({{6, 3}, {8, 5}, {10, 60000}});
                  },
                  [] { return Sum({{4, SvedbergD(4, 60000), 0.6}, {7, DAt(7, 1.2), 0.4}}); }, 1, {11}});
  // c(s, f/f0) over f/f0 1.0, 1.2 and 1.4 (P[10], P[6], P[8]) with the
  // discrete species of 12 S and 250 kDa (P[17], P[16]), on the short grid.
  rows.push_back({"CsFf0WithOneDiscrete", kCmCSff0With1DiscreteModel,
                  [] {
                    Family(&ModelSelectorFlags::CSff0With1DiscreteModel);
                    Slots({{5, 5.5f}, {9, 10}, {10, 1}, {6, 1.4f}, {8, 3}, {11, 1}, {16, 250000}, {17, 12}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 0.6}, {12, SvedbergD(12, 250000), 0.4}}); }, 1, {17}});
  // The straight rod of 2000 Da/nm (P[11]). Its friction 3 pi eta L /
  // (ln p + 0.386) at an axial ratio p = L/d above 10, d the diameter of
  // the anhydrous cylinder, pi d^2 L / 4 = M vbar / NA: s = mL (1 - vbar
  // rho) (ln p + 0.386) / (3 pi eta NA) with mL in g/mol per cm, so that
  // at 4 S ln p = s / that factor - 0.386 (p near 45), M = mL p d.
  rows.push_back({"LinearRod", kCmCSModel521,
                  [] {
                    Family(&ModelSelectorFlags::CSModel521);
                    Slots({{11, 2000}});
                  },
                  [] { return Sum({{4, RodD(4, 2000), 1}}); }, 1, {11}});
  // The wormlike chain far stiffer than it is long (persistence length
  // 5000 nm, the chain below 0.1 of its Kuhn length) is the straight rod
  // of its mass per length, that of monomers of 1000 Da at vbar 0.73 on a
  // cross-section of A nm^2, NA A / (vbar 1e21) Da/nm: A for 2000 Da/nm.
  // The data do not determine so long a persistence length: the fits end
  // at 1e4 to 1e5 nm, chi-square the same to the rounding, each saying so
  // (the simplex's restarts move the length 2 % to and fro for no fall).
  rows.push_back({"WormlikeChainAsRod", kCmWormlikeChainCSModel,
                  [] {
                    Family(&ModelSelectorFlags::WormlikeChainCSModel);
                    Slots({{11, 5000}, {6, 1000}, {10, static_cast<float>(2000 * 0.73 * 1e21 / kNA)}, {8, 0.4f}});
                  },
                  [] { return Sum({{4, RodD(4, 2000), 1}}); }, 1, {11, kMeniscusSlot}});
  // The nonideal c(s), s = s0 (1 - ks c) and D = D0 (1 + kd c) with c
  // the total: negligible (log ks = log kd = -10 in P[20], P[21] and P[4])
  // it is the ideal c(s); ks 0.1 and kd 0.05 per signal unit (one signal
  // per mg/ml) at a loading of 2, one species of 4 S at the global f/f0
  // is that nonideal species, solved with its own law: the linear s of the
  // c(s)'s species (the nonideal single species takes s0 / (1 + ks c)).
  const struct {
    const char* name;
    float logKs, logKd, loading;
  } nonideal[] = {{"NonidealCsNegligible", -10, -10, 1}, {"NonidealCs", -1, static_cast<float>(std::log10(0.05)), 2}};
  for (const auto& n : nonideal) {
    const float logKs = n.logKs, logKd = n.logKd, c0 = n.loading;
    rows.push_back({n.name, kCmNonidealCSModel,
                    [=] {
                      Family(&ModelSelectorFlags::NonidealCSModel);
                      Slots({{20, logKs}, {21, logKd}, {4, logKd}});
                    },
                    [=] {
                      const double ks = std::pow(10.0, logKs), kd = std::pow(10.0, logKd), D0 = DAt(4, 1.2);
                      modeltest::ConcDependentFv fv;
                      fv.coefficients = [=](double c, double& s, double& D) {
                        s = 4 * (1 - ks * c);
                        D = D0 * (1 + kd * c);
                      };
                      const ScanSet& ss = CurrentScanSet();
                      return fv.Profiles(c0, ScanTimes(), std::vector<double>(ss.radii[1] + 1, ss.radii[1] + ss.points[1] + 1));
                    },
                    c0, logKs > -5 ? std::vector<Fitted>{20} : std::vector<Fitted>{},
                    ""});
  }
  // The hindered c(s) without volume correction (k 0 in P[20]): ideal.
  rows.push_back({"HinderedCsWithoutVolume", kCmNonidealCSModel1100,
                  [] {
                    Family(&ModelSelectorFlags::NonidealCSModel);
                    gModelSelectorFlags.NonidealCSVariant = 1;
                    Slots({{20, 0}, {21, 0}, {4, 0}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 1}}); }, 1, {11, kMeniscusSlot}});
  // c(s) with time- and radially-invariant noise: the species of 4 S plus
  // an offset of 0.02 sin(40 r) at each radius and 0.01 j at scan j.
  rows.push_back({"CsWithTIAndRINoise", kCmContinuousCSModel,
                  [] {
                    Family(&ModelSelectorFlags::CSModel);
                    Slots({});
                    gFitEngineState.fitTINoise = 1;
                    gModelParams.riNoiseFit = 1;
                  },
                  [] {
                    Profiles data = Sum({{4, DAt(4, 1.2), 1}});
                    const ScanSet& ss = CurrentScanSet();
                    for (size_t j = 0; j < data.size(); ++j)
                      for (size_t i = 0; i < data[j].size(); ++i)
                        data[j][i] += 0.02 * std::sin(40 * ss.radii[1][i + 1]) + 0.01 * (j + 1);
                    return data;
                  },
                  1, {11}});
  // M(s) from a table written here, s (S) and M (kDa) per line: 12.5
  // s^1.5 at 1 to 10 S, so that 4 S (on a line) is 100 kDa; the discrete
  // species of 12 S and 250 kDa at point 1 (P[6], P[10]), on the short grid.
  rows.push_back({"CsWithMsTable", kCmCSWithMsTableModel,
                  [] {
                    Family(&ModelSelectorFlags::CSWithMsTableModel);
                    const std::string path = std::filesystem::current_path().string() + "/mofs.dat";
                    if (FILE* f = std::fopen(path.c_str(), "w")) {
                      for (int s = 1; s <= 10; ++s) std::fprintf(f, "%d %.6f\n", s, 12.5 * std::pow(s, 1.5));
                      std::fclose(f);
                    }
                    platform::ProgramPaths.MofsTablePath = path;
                    Slots({{5, 5.5f}, {9, 10}, {6, 12}, {10, 250000}});
                  },
                  [] { return Sum({{4, SvedbergD(4, 100000), 0.6}, {12, SvedbergD(12, 250000), 0.4}}); }, 1, {6}});
  // ls-g*(s): species without diffusion, the closed-form sharp boundary
  // of 4 S (0.6) and 7 S (0.4); with the discrete species of 9 S and 150
  // kDa (P[6], P[10]) diffusing beside them.
  for (const bool discrete : {false, true})
    rows.push_back({discrete ? "LsgStarWithOneDiscrete" : "LsgStar",
                    discrete ? kCmLsgStarWith1DiscreteModel : kCmLsgStarModel,
                    [discrete] {
                      Family(discrete ? &ModelSelectorFlags::LsgStarWith1DiscreteModel
                                      : &ModelSelectorFlags::LsgStarModel);
                      Slots(discrete ? std::vector<std::pair<int, float>>{{6, 9}, {10, 150000}}
                                     : std::vector<std::pair<int, float>>{});
                    },
                    [discrete] {
                      Profiles data = discrete ? Sum({{9, SvedbergD(9, 150000), 0.3}}) : Sum({});
                      AddSharpBoundary(data, 4, 0.6);
                      AddSharpBoundary(data, 7, discrete ? 0.1 : 0.4);
                      return data;
                    },
                    1, discrete ? std::vector<Fitted>{6} : std::vector<Fitted>{kMeniscusSlot}});
  // Zone centrifugation: the sample layered as a lamella of 0.1 cm (P[23])
  // at the meniscus, its edge on a face of the reference's cells. The c(s):
  // one species of 4 S at the global f/f0; the ls-g*(s): the bands of 4 S
  // (0.6) and 7 S (0.4) without diffusion, each carried out whole, each
  // point seeing them through its window (sampled at the points, the misfit
  // was a staircase in the lamella's width that no method could fit).
  rows.push_back({"ZoneCs", kCmZoneCentrifugationCSModel,
                  [] {
                    Family(&ModelSelectorFlags::ZoneCentrifugationCSModel);
                    gModelSelectorFlags.CSModel = gModelSelectorFlags.ZoneCentrifugationModel = 1;
                    Slots({{23, 0.1f}});
                  },
                  [] { return Sum({{4, DAt(4, 1.2), 1}}, 0.1); }, 1, {11, 23}});
  rows.push_back({"ZoneLsgStar", kCmZoneCentrifugationLsgModel,
                  [] {
                    Family(&ModelSelectorFlags::LsgStarModel);
                    gModelSelectorFlags.ZoneCentrifugationLsgModel = gModelSelectorFlags.ZoneCentrifugationModel = 1;
                    Slots({{23, 0.1f}});
                  },
                  [] {
                    Profiles data = Sum({});
                    AddSharpBoundary(data, 4, 0.6, 0.1);
                    AddSharpBoundary(data, 7, 0.4, 0.1);
                    return data;
                  },
                  1, {23}});
  AddDistributionRows(rows);
  return rows;
}

class EveryVariant : public testing::TestWithParam<VariantCase> {
 protected:
  void SetUp() override {
    hydro_ = HydroConstants();
    mofs_ = platform::ProgramPaths.MofsTablePath;
    perMgMl_ = CurrentScanSet().signalPerConcentration;
    engine_ = gFitEngineState;
    RegisterContiParameterDerivation();
    InstallMeanFieldHooks();
  }
  void TearDown() override {
    HydroConstants() = hydro_;
    platform::ProgramPaths.MofsTablePath = mofs_;
    CurrentScanSet().signalPerConcentration = perMgMl_;
    gFitEngineState = engine_;
    gSerialFitSettings = SerialFitSettings{};
    teststate::ResetFitState();
    teststate::ResetDistributionState();
    DeleteNonidealModel();
    DeleteMeanFieldCtot();
    MeanField() = MeanFieldSettings{};
  }
  // The row at the truth on its scans of 140 radii with the independent data.
  Profiles Load(const VariantCase& row) {
    e_.scans = row.scans, e_.rpm = row.rpm, e_.interval = row.interval;
    e_.Build();
    row.set();
    CurrentScanSet().dataFolder = std::filesystem::current_path().string() + "/";
    EXPECT_TRUE(SetupContiGrid());
    Profiles truth = row.truth();
    ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        ss.signals[j][p] = ss.gridSignals[j][p] = static_cast<float>(truth[j - 1][p - 1]);
    return truth;
  }
  platform::ScriptedUserInterface ui_;
  platform::ScopedUI scope_{ui_};
  runtest::Experiment e_{8, 140};
  HydroModelConstants hydro_;
  std::string mofs_;
  double perMgMl_ = 1;
  FitEngineState engine_;
};

// The unregularised Run's model within the row's bound of the data.
TEST_P(EveryVariant, RunAtTheTruthMatchesTheIndependentSolution) {
  const VariantCase& row = GetParam();
  const Profiles truth = Load(row);
  RunContiSed();
  EXPECT_TRUE(ui_.failures.empty()) << (ui_.failures.empty() ? "" : ui_.failures[0]);
  const double rms = GridRmsFrom(truth);
  std::printf("%s: rms %.3g of the loading\n", row.name.c_str(), rms / row.loading);
  EXPECT_LE(rms, row.runBound * row.loading);
  // Finer in space and time: 2000 nodes, a quarter of the step; no further
  // from the truth, down to the row's floor. Two thirds of the rows' CPU:
  // under the program's own kernel.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) return;
  LammSolverSettings& st = LammSettings();
  st.automaticGridSize = 0;
  st.gridSize.setting = st.gridSize.inUse = 2000;
  st.maxDcOverC = st.workingMaxDcOverC = 0.25;
  RunContiSed();
  const double fine = GridRmsFrom(truth);
  std::printf("%s: finer rms %.3g of the loading\n", row.name.c_str(), fine / row.loading);
  EXPECT_LE(fine, std::max(rms, row.finerFloor * row.loading));
}

INSTANTIATE_TEST_SUITE_P(Variants, EveryVariant, testing::ValuesIn(VariantCases()),
                         [](const testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

std::vector<VariantCase> FittedVariants() {
  std::vector<VariantCase> rows = VariantCases();
  std::erase_if(rows, [](const VariantCase& r) { return r.fitted.empty(); });
  return rows;
}

class EveryVariantFit : public EveryVariant {
 protected:
  // The row's scans with noise of 0.005 of the loading and the meniscus free
  // within 5.9-6.1 cm; the entries at the truth.
  std::vector<float> LoadWithNoise(const VariantCase& row) {
    Load(row);
    e_.AddGaussianNoise(static_cast<float>(0.005 * row.loading), 11);
    gFitEngineState.meniscusMin = 5.9f;
    gFitEngineState.meniscusMax = 6.1f;
    return std::vector<float>(gModelParameterVector.P, gModelParameterVector.P + kParameterSlots + 1);
  }
};

// Faults found by fitting a reached end twice and not yet mended, by the
// fit's row, method and start as the table prints them.
std::string SecondVariantFitFault(const std::string& fit) {
  const std::map<std::string, std::string> faults = {};
  const auto at = faults.find(fit);
  return at == faults.end() ? std::string() : at->second;
}

// Noise of 0.005 of the loading; the row's nonlinear slots started at 0.7
// and 1.4 times the truth and fitted by the simplex, Marquardt-Levenberg
// and annealing: each end within 1 % of the lowest rmsd found, every entry
// finite; each end told reached fitted again by its method, chi-square
// falling by no more than a unit.
TEST_P(EveryVariantFit, FitsFromBothSidesEndNearTheBest) {
  const VariantCase& row = GetParam();
  if (!row.fault.empty()) GTEST_SKIP() << row.fault;
  if (!fitoutcomes::RowRunsUnderThisKernel(row.id == kCmCSWith1DiscreteModel))
    GTEST_SKIP() << "a row of the program's own vector kernel only";
  const std::vector<float> truth = LoadWithNoise(row);
  FitEngineState& fs = gFitEngineState;
  std::vector<fitoutcomes::Outcome> outcomes;
  float best = 1e30f;
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  for (float factor : {0.7f, 1.4f})
    for (int method = 0; method < 3; ++method) {
      row.set();
      float* P = gModelParameterVector.P;
      int* F = gModelParameterVector.F;
      for (const Fitted& k : row.fitted) {
        P[k.slot] = StartOf(k, truth, factor);
        F[k.box] = 1;
      }
      UnpackModelParameters();
      ChooseTableFitMethod(fs, method, 20);
      fs.stopRequested = 0;
      runtest::ContiWindowHost host;
      EXPECT_EQ(ContiFit(&host), 1);
      const std::string what = row.name + " " + methods[method] + " from " + std::to_string(factor);
      const fitoutcomes::Outcome o{what, fs.currentRmsd, LastFitEnd().kind, LastFitEnd().text};
      std::printf("%s: rmsd %.6f, %d evaluations, %s;", what.c_str(), o.rmsd, fs.fitEvaluations, o.text.c_str());
      for (const Fitted& k : row.fitted) std::printf(" P[%d] %g (truth %g)", k.slot, P[k.slot], truth[k.slot]);
      std::printf("\n");
      for (const Fitted& k : row.fitted) {
        if (row.nearTruth > 0) {
          EXPECT_NEAR(P[k.slot], truth[k.slot], row.nearTruth * truth[k.slot]) << what << " P[" << k.slot << "]";
        }
      }
      for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(P[k])) << what << " P[" << k << "]";
      for (int i = 1; i <= Conti().gridSize; ++i)
        ASSERT_TRUE(std::isfinite(Conti().distribution[i])) << what << " point " << i;
      EXPECT_TRUE(std::isfinite(o.rmsd)) << what;
      best = std::min(best, o.rmsd);
      outcomes.push_back(o);
      const auto again = [&] {
        ChooseTableFitMethod(fs, method, 20);
        fs.stopRequested = 0;
        EXPECT_EQ(ContiFit(&host), 1);
        return fs.currentRmsd;
      };
      const double points = static_cast<double>(PointsInsideTheFitLimits()), sigma = 0.005 * row.loading;
      best = std::min(best, fitoutcomes::ExpectASecondFitKeepsAReachedEnd(o, again, points, sigma,
                                                                          SecondVariantFitFault(o.what)));
    }
  for (const fitoutcomes::Outcome& o : outcomes) EXPECT_LE(o.rmsd, 1.01f * best) << o.what << ": " << o.text;
}

// An evaluation inside a fit is a function of its entries alone: the
// row's fitted entries at 1.4 times the truth evaluated again after
// evaluations elsewhere (a derivative's step of 1e-3, a fit's trials at 0.7
// and 1.1 times, one of them asked twice, the evaluation that ends a fit)
// give the same misfit to the bit, on the common grid and at the scans' own
// points (Marquardt-Levenberg's); and the amplitudes it solves are the
// optimum of their non-negative least squares.
TEST_P(EveryVariantFit, AnEvaluationInAFitDependsOnItsEntriesAlone) {
  const VariantCase& row = GetParam();
  row.set();
  if (!conti_fit_work::ParametersAlone()) GTEST_SKIP() << "its evaluation reads a mean field or shows a zone";
  const std::vector<float> truth = LoadWithNoise(row);
  FitEngineState& fs = gFitEngineState;
  const auto at = [&](float factor) {
    row.set();
    for (const Fitted& k : row.fitted) {
      gModelParameterVector.P[k.slot] = StartOf(k, truth, factor);
      gModelParameterVector.F[k.box] = 1;
    }
    UnpackModelParameters();
    const int n = ContiParametersToFitVector(0, nullptr);
    std::vector<float> p(static_cast<size_t>(n) + 1, 0.0f);
    ContiParametersToFitVector(n, p.data());
    return p;
  };
  const std::vector<float> a = at(1.4f), b = at(0.7f), c = at(1.1f);
  row.set();
  for (const Fitted& k : row.fitted) gModelParameterVector.F[k.box] = 1;
  UnpackModelParameters();
  runtest::ContiWindowHost host;
  unsigned char redraw = 0;
  ASSERT_TRUE(conti_fit_work::CommonStart(&host, &redraw));
  struct Misfit {
    float rmsd;
    double grid, scans;
  };
  const auto evaluate = [&](std::vector<float> p) {
    const float rmsd = ContiSimplexSim(p.data(), &host);
    const ScanSet& ss = CurrentScanSet();
    double scans = 0.0;
    for (int j = 1; j <= ss.count; ++j)
      for (int k = ss.firstFitPoint[j]; k <= ss.lastFitPoint[j]; ++k) {
        const double d = static_cast<double>(ss.signals[j][k]) - ss.model[j][k];
        scans += d * d;
      }
    return Misfit{rmsd, conti_fit_work::gSumSquares, scans};
  };
  const Misfit first = evaluate(a);
  // The amplitudes the fit sees are the optimum of their non-negative least
  // squares (x'Mx - 2b'x): the gradient w = b - M x vanishes where x > 0
  // and points out of the cone (w <= 0) where x = 0, to the rounding of the
  // products (1e-9 of the largest |b_i| or |(M x)_i|).
  const NormalEquationBlock& neq = NeqBlock();
  const int amplitudes = neq.fixedComponent ? neq.gridPoints - 1 : neq.gridPoints;
  double scale = 0.0, worst = 0.0;
  std::vector<double> w(static_cast<size_t>(amplitudes) + 1);
  for (int i = 1; i <= amplitudes; ++i) {
    double mx = 0.0;
    for (int j = 1; j <= amplitudes; ++j) mx += neq.normalMatrix[i][j] * neq.solution[j];
    w[i] = neq.rhs[i] - mx;
    scale = std::max({scale, std::fabs(neq.rhs[i]), std::fabs(mx)});
    EXPECT_GE(neq.solution[i], 0.0) << "amplitude " << i;
  }
  for (int i = 1; i <= amplitudes; ++i) worst = std::max(worst, neq.solution[i] > 0.0 ? std::fabs(w[i]) : w[i]);
  std::printf("%s: %d amplitudes, the optimum's worst gradient %.3g of %.3g\n", row.name.c_str(), amplitudes, worst,
              scale);
  EXPECT_LE(worst, 1e-9 * scale);
  std::vector<float> near = a;
  near[1] *= 1.001f;
  evaluate(near);
  evaluate(b);
  evaluate(c);
  evaluate(c);
  fs.fitRunning = 0;
  Conti().finalEvaluation = 1;
  evaluate(b);
  Conti().finalEvaluation = 0;
  fs.fitRunning = 1;
  evaluate(c);
  const Misfit again = evaluate(a);
  fs.fitRunning = 0;
  gSimulationSwitches.redrawDuringSimulation = redraw;
  std::printf("%s: chi-square %.17g then %.17g on the grid, %.17g then %.17g at the scans' points\n",
              row.name.c_str(), first.grid, again.grid, first.scans, again.scans);
  EXPECT_EQ(first.rmsd, again.rmsd);
  EXPECT_EQ(first.grid, again.grid);
  EXPECT_EQ(first.scans, again.scans);
}

INSTANTIATE_TEST_SUITE_P(VariantFits, EveryVariantFit, testing::ValuesIn(FittedVariants()),
                         [](const testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

}  // namespace

std::vector<int> VariantRowIds() {
  std::vector<int> ids;
  for (const VariantCase& row : VariantCases()) ids.push_back(row.id);
  return ids;
}
