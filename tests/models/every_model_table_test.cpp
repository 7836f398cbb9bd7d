// Every model's Run against data computed in the test: a finite-volume
// solution of its own transport law (weight-average s and gradient-weighted
// D from the mass-action law for the rapid self-associations, s(c) and D(c)
// for the nonideal species, the limits of the reacting system, one species
// at a point of a distribution's grid), or the closed-form autocorrelation
// of a sphere; never the program's solvers. A few rows also fit noisy data
// from 0.7 and 1.4 times the truth by every method, and every model of the
// program's table has a row or a stated reason for none.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/scan_grid.h"
#include "distributions/conti_grid.h"
#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/lamm_grid.h"
#include "fit/marquardt.h"
#include "fit/model_ids.h"
#include "fit/rmsd.h"
#include "lamm/element_integrals.h"
#include "models/reacting/hetero_association.h"
#include "tests/distributions/dls_run_support.h"
#include "tests/distributions/run_test_support.h"
#include "tests/models/every_model_rows.h"
#include "tests/fit/fit_test_support.h"
#include "tests/support/conc_dependent_fv.h"
#include "tests/support/data_state.h"
#include "tests/support/fit_outcomes.h"

namespace {

using fittest::ModelHost;
using modeltest::ConcDependentFv;
using modeltest::MassAction;
using Profiles = std::vector<std::vector<double>>;

// The gas constant (erg/(mol K)) and temperature of the solution (20 degC)
// for D = s R T / (M (1 - vbar rho)) of the rows entered by molar mass.
constexpr double kR = 8.314462618e7, kT = 293.15, kBuoyancy = 1 - 0.73;
double DOf(double sS, double M) { return sS * 1e-13 * kR * kT / (M * kBuoyancy); }

// 8 scans at 50000 rpm from 600 s every 300 s, 140 radii from 6.0 to 7.15
// cm (or as given), meniscus 6.0, bottom 7.2, fitted from 6.05 to 7.1 cm.
void LoadScans(int scans = 8, double interval = 300, double rpm = 50000, int radii = 140) {
  fittest::ClearScans();
  FreeScanGridArrays(CurrentScanSet());
  CurrentDataTypeFlags() = DataTypeFlags{};
  LammSettings() = LammSolverSettings{};
  std::vector<double> times;
  for (int j = 0; j < scans; ++j) times.push_back(600.0 + interval * j);
  fittest::LoadScansAtTimes(times, rpm, fittest::EvenRadii(radii));
  ScanSet& ss = CurrentScanSet();
  const double omega = rpm * 2 * 3.141592653589793 / 60;
  for (int j = 1; j <= ss.count; ++j) ss.records[j].w2t = omega * omega * ss.records[j].time;
  LammSettings().rampRotorSpeed = 0;
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  gModelParams.meniscus = gModelParameterVector.P[13] = 6.0f;
  gModelParams.bottom = gModelParameterVector.P[14] = 7.2f;
}

std::vector<double> ScanTimes() {
  const ScanSet& ss = CurrentScanSet();
  std::vector<double> t;
  for (int j = 1; j <= ss.count; ++j) t.push_back(ss.records[j].time);
  return t;
}
std::vector<double> ScanRadii() {
  const ScanSet& ss = CurrentScanSet();
  return std::vector<double>(ss.radii[1] + 1, ss.radii[1] + ss.points[1] + 1);
}

// `cells` resolves a boundary of width sqrt(2 D t) by some tens of cells
// (2400 at D = 6e-7 cm^2/s differ from 9600 by 1e-5 of the loading).
Profiles Ideal(double s, double D, double c0, int cells = 2400, bool planar = false, double lamella = 0) {
  ConcDependentFv fv;
  fv.planar = planar;
  fv.lamella = lamella;
  fv.cells = cells;
  fv.dt = cells > 2400 ? 0.5 : 1.0;
  fv.coefficients = [=](double, double& sc, double& Dc) { sc = s, Dc = D; };
  return fv.Profiles(c0, ScanTimes(), ScanRadii());
}
// `lamella`: loaded as a lamella of that width (cm) at the meniscus; `cells` as Ideal's.
Profiles Transported(const std::function<void(double, double&, double&)>& law, double c0, double lamella = 0,
                     int cells = 2400) {
  ConcDependentFv fv;
  fv.lamella = lamella, fv.cells = cells, fv.dt = cells > 2400 ? 0.5 : 1.0;
  fv.coefficients = modeltest::Tabulated(law, 1.5 * c0);
  return fv.Profiles(c0, ScanTimes(), ScanRadii());
}

// The model's switches and entries at the truth (the fit boxes cleared).
struct Entries {
  std::function<void()> set;
  // The slots a fit floats (the discrete species' loadings as linear
  // amplitudes besides).
  std::vector<int> fitted = {};
};

struct ModelCase {
  std::string name;
  int id;  // the model's command id
  Entries entries;
  std::function<Profiles()> truth;
  double loading;
  bool fits = false;  // also fitted from 0.7x and 1.4x by every method
  std::string fault = {};  // a fault found and not yet mended: the row is skipped
  std::string finerFault = {};  // the same for the finer grid's comparison alone
  std::function<void()> scans = [] { LoadScans(); };  // the row's experiment
  // Further starts fitted by Marquardt-Levenberg (also where `fits` is
  // not set), each a factor of the truth for every fitted slot in order.
  std::vector<std::vector<float>> alsoFrom = {};
};

void Species(std::vector<std::array<float, 3>> species) {  // s (S), D (1e-7 cm^2/s), c
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.LammDiscreteModel = 1;
  gFitEngineState.molarMassParameters = 0;
  for (size_t k = 0; k < species.size(); ++k) {
    mp.included[k + 1] = 1;
    mp.s[k + 1] = species[k][0];
    mp.massOrD[k + 1] = species[k][1];
    mp.concentration[k + 1] = species[k][2];
  }
  PackModelParameters();
}

// The two-state and three-state associations by their slots: monomer D
// (1e-7 cm^2/s) or M in P[1], log10 K in P[3] (and P[7]), s in P[5], P[6]
// (and P[8]), the total loading in P[11].
void Association(unsigned char ModelSelectorFlags::*flag, bool byMass, float monomer, float logK, float logK2,
                 float s1, float s2, float s3, float total) {
  gModelSelectorFlags.*flag = 1;
  gFitEngineState.molarMassParameters = byMass;
  float* P = gModelParameterVector.P;
  P[1] = monomer;
  P[3] = logK;
  P[5] = s1;
  P[6] = s2;
  P[7] = logK2;
  P[8] = s3;
  P[11] = total;
  UnpackModelParameters();
}

std::function<void(double, double&, double&)> TwoState(int n, double logK, double s1, double s2, double D1) {
  MassAction law;
  law.a = n;
  law.Ka = std::pow(10.0, logK);
  law.s[0] = s1, law.s[1] = s2;
  // D = s R T / (M (1 - vbar rho)): the n-mer's D follows from its s and n M.
  law.D[0] = D1, law.D[1] = D1 * s2 / (s1 * n);
  return law;
}

std::vector<ModelCase> Cases() {
  std::vector<ModelCase> rows;
  rows.push_back({"OneSpecies", kCmDiscreteSpeciesModel, {[] { Species({{{4, 6, 1}}}); }, {1, 5}},
                  [] { return Ideal(4, 6e-7, 1); }, 1, true});
  // Species 2's loading is the second's fraction of the total in slot 1.
  rows.push_back({"TwoSpecies", kCmDiscreteSpeciesModel,
                  {[] { fittest::SetTwoSpecies(4, 6, 9, 4, 1, 0.6f); }, {1, 2, 5, 6}},
                  [] {
                    Profiles a = Ideal(4, 6e-7, 0.4), b = Ideal(9, 4e-7, 0.6);
                    for (size_t j = 0; j < a.size(); ++j)
                      for (size_t p = 0; p < a[j].size(); ++p) a[j][p] += b[j][p];
                    return a;
                  },
                  1, true});
  // Toward D -> 0: a boundary some hundredths of a cm wide (9600 cells
  // differ from 19200 by 2e-5 of the loading).
  rows.push_back({"OneSpeciesSlowDiffusion", kCmDiscreteSpeciesModel, {[] { Species({{{6, 1, 1}}}); }},
                  [] { return Ideal(6, 1e-7, 1, 9600); }, 1});
  // The rows of other geometries keep the automatic choice of algorithm:
  // on the finer grid, of a size fixed, it chose the moving frame, which
  // solves the sector alone, for every species above 1.8 S at 50000 rpm
  // (the sector's boundary, 0.018 of the loading off).
  // The cell of constant cross-section: no radial dilution.
  rows.push_back({"LinearLammEquation", kCmLinearLammModel,
                  {[] {
                     Species({{{4, 6, 1}}});
                     gModelSelectorFlags.LinearLammModel = 1;
                   },
                   {1, 5}},
                  [] { return Ideal(4, 6e-7, 1, 2400, true); }, 1, true});
  // The hidden geometry 282, whose element integrals weigh every radius
  // by 1 as the cell of constant cross-section does.
  rows.push_back({"HiddenGeometryOfUnitWeight", kCmModel282,
                  {[] {
                     Species({{{4, 6, 1}}});
                     gModelSelectorFlags.Model282 = 1;
                   },
                   {1, 5}},
                  [] { return Ideal(4, 6e-7, 1, 2400, true); }, 1, true});
  // The external loading cell with its taper filled by oil (0.02 ml, above
  // the taper's 0.0121 ml): the solution's cross-section constant as well.
  rows.push_back({"ExternalLoadingCellTaperUnderOil", kCmExternalLoadingCellModel,
                  {[] {
                     Species({{{4, 6, 1}}});
                     gModelSelectorFlags.ExternalLoadingCellModel = 1;
                     ExternalLoadingOilVolume() = 0.02f;
                   },
                   {1, 5}},
                  [] { return Ideal(4, 6e-7, 1, 2400, true); }, 1, true});
  // A fast species of small D in the cells of constant cross-section: a
  // boundary 0.02 cm wide at the first scan, on the grid the automatic
  // size gives the static grid. The reference on 9600 cells: its fluxes'
  // numerical diffusion on 4800 left it 2.7e-4 of the loading off.
  const struct {
    const char* name;
    int id;
    unsigned char ModelSelectorFlags::*flag;
    float oil;
  } planarCells[] = {{"LinearLammEquationFastSpecies", kCmLinearLammModel, &ModelSelectorFlags::LinearLammModel, 0},
                     {"HiddenGeometryOfUnitWeightFastSpecies", kCmModel282, &ModelSelectorFlags::Model282, 0},
                     {"ExternalLoadingCellFastSpecies", kCmExternalLoadingCellModel,
                      &ModelSelectorFlags::ExternalLoadingCellModel, 0.02f}};
  for (const auto& cell : planarCells) {
    const auto flag = cell.flag;
    const float oil = cell.oil;
    rows.push_back({cell.name, cell.id,
                    {[flag, oil] {
                       Species({{{25, 3, 1}}});
                       gModelSelectorFlags.*flag = 1;
                       if (oil > 0) ExternalLoadingOilVolume() = oil;
                     }},
                    [] { return Ideal(25, 3e-7, 1, 9600, true); }, 1});
  }
  // Zone centrifugation: the sample layered as a lamella of 0.1 cm at the
  // meniscus (its edge on a face of the reference's cells).
  rows.push_back({"ZoneCentrifugationSpecies", kCmZoneCentrifugationSpeciesModel,
                  {[] {
                     gModelSelectorFlags.ZoneCentrifugationModel = 1;
                     gModelParams.zoneValue = 0.1f;
                     Species({{{4, 6, 1}}});
                   },
                   {1, 5}},
                  [] { return Ideal(4, 6e-7, 1, 2400, false, 0.1); }, 1, true});
  // No binding: the monomer alone; tight binding: the dimer alone.
  const struct { const char* name; float logK; } dimers[] = {
      {"MonomerDimerNoBinding", -6}, {"MonomerDimer", 0.5f}, {"MonomerDimerTightBinding", 6}};
  for (const auto& d : dimers) {
    const float logK = d.logK;
    rows.push_back({d.name, kCmMonomerDimerModel,
                    {[logK] { Association(&ModelSelectorFlags::MonomerDimerModel, false, 6, logK, 0, 4, 6.3f, 0, 1); },
                     {3, 6}},
                    [logK] { return Transported(TwoState(2, logK, 4, 6.3, 6e-7), 1); }, 1, logK == 0.5f});
  }
  // A monomer at 280 S beside a dimer of 6.3 S, D 1e-7 (D1 = D2 2 s1 / s2), against 9600 cells (2400: 5e-4 off).
  // A frame halfway between the two states' s outran the boundary by 137 S (unseen monomer, log K 13, rms 3.5e-3),
  // and at log K 6, whose boundary self-sharpens and moves at the plateau's s, by 85 S (rms 1.9e-3).
  for (const float logK : {13.f, 6.f})
    rows.push_back({logK > 10 ? "MonomerDimerUnseenFastMonomer" : "MonomerDimerFastMonomerSharpBoundary", kCmMonomerDimerModel,
                    {[logK] { Association(&ModelSelectorFlags::MonomerDimerModel, false, 88.9f, logK, 0, 280, 6.3f, 0, 1); }},
                    [logK] { return Transported(TwoState(2, logK, 280, 6.3, 88.9e-7), 1, 0, 9600); }, 1});
  rows.push_back({"MonomerTrimer", kCmMonomerTrimerModel,
                  {[] { Association(&ModelSelectorFlags::MonomerTrimerModel, false, 6, 0.5f, 0, 4, 8, 0, 1); },
                   {3, 6}},
                  [] { return Transported(TwoState(3, 0.5, 4, 8, 6e-7), 1); }, 1, true});
  // The three states entered by molar mass (the n-mers' masses are
  // multiples of the monomer's): 50 kDa at 3.5 S, its n-mers faster.
  const struct {
    const char* name;
    int id;
    unsigned char ModelSelectorFlags::*flag;
    int a, b;
  } threes[] = {{"MonomerDimerTetramer", kCmMonomerDimerTetramerModel, &ModelSelectorFlags::MonomerDimerTetramerModel, 2, 4},
                {"MonomerTetramerOctamer", kCmMonomerTetramerOctamerModel,
                 &ModelSelectorFlags::MonomerTetramerOctamerModel, 4, 8}};
  auto threeStates = [](int a, int b, double s1, double s2, double s3, double M, double lamella) {
    MassAction law;
    law.a = a, law.b = b;
    law.Ka = std::pow(10.0, 0.3), law.Kb = std::pow(10.0, -0.2);
    law.s[0] = s1, law.s[1] = s2, law.s[2] = s3;
    law.D[0] = DOf(s1, M), law.D[1] = DOf(s2, a * M), law.D[2] = DOf(s3, b * M);
    return Transported(law, 1, lamella);
  };
  for (const auto& t : threes) {
    const double s1 = 3.5, s2 = t.a == 2 ? 5.4 : 8.5, s3 = t.a == 2 ? 8.5 : 13.0, M = 50000;
    auto flag = t.flag;
    const int a = t.a, b = t.b;
    rows.push_back({t.name, t.id,
                    {[=] { Association(flag, true, M, 0.3f, -0.2f, s1, s2, s3, 1); }, {3, 5, 7, 11}},
                    [=] { return threeStates(a, b, s1, s2, s3, M, 0); }, 1, true});
  }
  // Models run one after another in one process, as a user runs them: the
  // monomer-dimer's run leaves its moving frame bound to the grid's arrays,
  // and 1-4-8 runs its static solve on the same arrays (its nodes were
  // moved by that frame at every scan: rms 126 of the loading).
  ModelCase after = rows.back();
  after.name = "MonomerTetramerOctamerAfterMonomerDimer";
  after.fits = false;
  after.entries.set = [set = after.entries.set] {
    Association(&ModelSelectorFlags::MonomerDimerModel, false, 6, 0.5f, 0, 4, 6.3f, 0, 1);
    ModelHost host;
    SimulateModel(&host);
    gModelSelectorFlags.MonomerDimerModel = 0;
    set();
  };
  rows.push_back(after);
  // Zone centrifugation of the 1-2-4 model with the moving hat chosen: the
  // three states solve on the static grid, and the lamella of 0.1 cm is
  // loaded there with its whole amount (loaded on the moving hat's radii
  // and interpolated, the Run on 2000 nodes stood 5.8e-5 of the loading
  // off, now 2.0e-5). On the automatic grid the lamella's edge left
  // Crank-Nicolson undershoots that ended the solve with "change grid size
  // and readjust max dc/c" and an empty model (rms 0.225).
  rows.push_back({"ZoneMonomerDimerTetramerMovingHat", kCmZoneCentrifugationSpeciesModel,
                  {[] {
                     gModelSelectorFlags.ZoneCentrifugationModel = 1;
                     gModelParameterVector.P[23] = 0.1f;  // the lamella, unpacked with the rest
                     LammSolverSettings& st = LammSettings();
                     st.automaticAlgorithm = st.claverieAlgorithm = 0;
                     st.movingHatAlgorithm = 1;
                     Association(&ModelSelectorFlags::MonomerDimerTetramerModel, true, 50000, 0.3f, -0.2f, 3.5f,
                                 5.4f, 8.5f, 1);
                   }},
                  [=] { return threeStates(2, 4, 3.5, 5.4, 8.5, 50000, 0.1); }, 1});
  // The same entered by D (1e-7 cm^2/s): the n-mers' D follow from their
  // s and masses, D_n = D_1 s_n / (n s_1), as the monomer-dimer's do.
  rows.push_back({"MonomerDimerTetramerByD", kCmMonomerDimerTetramerModel,
                  {[] {
                     Association(&ModelSelectorFlags::MonomerDimerTetramerModel, false, 6, 0.3f, -0.2f, 3.5f, 5.4f,
                                 8.5f, 1);
                   }},
                  [] {
                    MassAction law;
                    law.a = 2, law.b = 4;
                    law.Ka = std::pow(10.0, 0.3), law.Kb = std::pow(10.0, -0.2);
                    law.s[0] = 3.5, law.s[1] = 5.4, law.s[2] = 8.5;
                    law.D[0] = 6e-7, law.D[1] = 6e-7 * 5.4 / (2 * 3.5), law.D[2] = 6e-7 * 8.5 / (4 * 3.5);
                    return Transported(law, 1);
                  },
                  1});
  // The nonideal species: s = s0 / (1 + ks c), D = D0 (1 + kd c) for the single species, s = s0 max(0, 1 - ks c)
  // for the components of the multiple-species model (here one), whose pile at the closed bottom rises to 1/ks and
  // grows up the cell; ks 0.1 and kd 0.05 per signal unit (one per mg/ml), at a loading of 2. Then strongly
  // nonideal (an annealing's end over featureless scans), run only: s0 138 S slowed to 1.4 S in the plateau (ks 200
  // at 0.5), D0 raised 26-fold (kd 50). Where the meniscus empties the species runs at s0; the profile there rang
  // below 0 by more than 1/ks, the pole of s0/(1 + ks c): out of range.
  const struct {
    const char* name;
    int id;
    unsigned char ModelSelectorFlags::*flag;
    bool linearS;
    double D0, s0, c0, ks, kd;  // cm^2/s, S, signal units, per signal unit
  } nonideal[] = {{"NonidealSingleSpecies", kCmNonidealSingleSpeciesModel, &ModelSelectorFlags::NonidealSingleSpeciesModel,
                   false, 6e-7, 4, 2, 0.1, 0.05},
                  {"NonidealMultipleSpeciesOneComponent", kCmNonidealMultipleSpeciesModel,
                   &ModelSelectorFlags::NonidealMultipleSpeciesModel, true, 6e-7, 4, 2, 0.1, 0.05},
                  {"NonidealSingleSpeciesStrong", kCmNonidealSingleSpeciesModel,
                   &ModelSelectorFlags::NonidealSingleSpeciesModel, false, 5.4e-7, 138, 0.5, 200, 50}};
  for (const auto& n : nonideal) {
    const bool strong = n.ks > 1;
    rows.push_back({n.name, n.id,
                    {[n] {
                       gModelSelectorFlags.*n.flag = 1;
                       gFitEngineState.molarMassParameters = 0;
                       float* P = gModelParameterVector.P;
                       P[1] = static_cast<float>(n.D0 * 1e7), P[5] = static_cast<float>(n.s0);
                       P[9] = static_cast<float>(n.c0), P[10] = static_cast<float>(std::log10(n.ks));
                       P[11] = static_cast<float>(std::log10(n.kd));
                       UnpackModelParameters();
                     },
                     {1, 5, 9, 10}},
                    [n] {
                      const auto law = [n](double c, double& s, double& D) {
                        s = n.linearS ? n.s0 * std::max(1 - n.ks * c, 0.0) : n.s0 / (1 + n.ks * c);
                        D = n.D0 * (1 + n.kd * c);
                      };
                      return Transported(law, n.c0);
                    },
                    n.c0, !strong});
    if (strong) rows.back().scans = [] { LoadScans(20, 600); };
    if (n.linearS || strong) continue;
    // Over 30 scans of 500 radii, from D 4.37, s 2.57, c 2.12, log10 ks -0.71
    // and from D 7.19, s 2.42, c 2.07, log10 ks -1.30 Marquardt-Levenberg once
    // ended "the data do not determine log10(ks)" at 1.75 times the truth's
    // rmsd: ks pressed to log10 -9.3, the sharpening taken up by D 3.4.
    ModelCase wide = rows.back();
    wide.name = "NonidealSingleSpeciesThirtyScans";
    wide.fits = false;
    wide.scans = [] { LoadScans(30, 300, 50000, 500); };
    wide.alsoFrom = {{0.729f, 0.64275f, 1.061f, 0.7075f}, {1.1978f, 0.6048f, 1.036f, 1.299f}};
    rows.push_back(wide);
  }
  // From this start Marquardt-Levenberg's first step asked both D below 0 and log10 kd 6.7; cut entry by
  // entry it put D2 on its floor and kd c on its cap, and the fit ended there 1e8 units above the best.
  rows.push_back({"NonidealMultipleSpeciesTwoComponents", kCmNonidealMultipleSpeciesModel,
                  {TwoNonidealComponentsAtTheTruth, {1, 5, 9, 10, 11, 27, 28, 29}},
                  [] { return TwoNonidealComponentsProfiles(ScanTimes(), ScanRadii()); }, 2});
  rows.back().scans = [] { LoadScans(30, 300, 50000, 500); };
  rows.back().alsoFrom = {{0.75379f, 1.06116f, 1.01615f, 0.728988f, 0.642804f, 1.202724f, 0.707537f, 1.572753f}};
  // The hard-sphere variant without volume correction (k 0): no
  // nonideality, the ideal species.
  rows.push_back({"NonidealHardSphereWithoutVolume", kCmNonidealSingleSpeciesModel1099,
                  {[] {
                     gModelSelectorFlags.NonidealSingleSpeciesModel = 1;
                     gModelSelectorFlags.NonidealVariantModel = 1;
                     gFitEngineState.molarMassParameters = 0;
                     float* P = gModelParameterVector.P;
                     P[1] = 6;
                     P[5] = 4;
                     P[9] = 2;
                     P[10] = 0;
                     P[11] = 1e6f;
                     UnpackModelParameters();
                   },
                   {1, 5, 9}},
                  [] { return Ideal(4, 6e-7, 2); }, 2, true});
  // Hard spheres of 5 S and 5.5e-7 cm^2/s (81.7 kDa), volume correction 1.5, 15 mg/ml at 0.07 signal
  // per mg/ml, 30 scans at 45000 rpm: the pile (a volume fraction near 0.4) inside the fitted data.
  // phi = 1e-3 k (f/f0)^3 vbar c (mg/ml), f = R T / (NA D), f0^3 = (6 pi eta)^3 3 M vbar / (4 pi NA);
  // s = s0 (1 - phi)^4.27 / (1 + 2.28 phi), D = D0 (s / s0) / S(0), S(0) = (1 - phi)^4 / (1 + 2 phi)^2.
  rows.push_back({"HinderedSingleSpecies", kCmNonidealSingleSpeciesModel1099,
                  {[] {
                     gModelSelectorFlags.NonidealSingleSpeciesModel = gModelSelectorFlags.NonidealVariantModel = 1;
                     gFitEngineState.molarMassParameters = 0;
                     CurrentScanSet().signalPerConcentration = 0.07;
                     float* P = gModelParameterVector.P;
                     P[1] = 5.5f, P[5] = 5, P[9] = 1.05f, P[10] = 1.5f, P[11] = 0;
                     UnpackModelParameters();
                   },
                   {1, 5, 9, 10}},
                  [] {
                    const double NA = 6.02214076e23, f = kR * kT / (NA * 5.5e-7), M = 5e-13 * NA * f / kBuoyancy;
                    const double ff0Cubed = std::pow(f / (6 * M_PI * 0.01002), 3) / (3 * M * 0.73 / (4 * M_PI * NA));
                    const double phiPerSignal = 1e-3 * 1.5 * ff0Cubed * 0.73 / 0.07;
                    ConcDependentFv fv;
                    fv.rpm = 45000;
                    fv.coefficients = modeltest::Tabulated([=](double c, double& s, double& D) {
                      const double phi = std::min(c * phiPerSignal, 0.999);
                      const double fs = std::pow(1 - phi, 4.27) / (1 + 2.28 * phi);
                      s = 5 * fs;
                      D = 5.5e-7 * fs * std::pow((1 + 2 * phi) / ((1 - phi) * (1 - phi)), 2);
                    }, 15);
                    return fv.Profiles(1.05, ScanTimes(), ScanRadii());
                  },
                  1.05, true, {}, {}, [] { LoadScans(30, 450, 45000); }});
  // The reacting system A + B <-> AB (loadings 0.45 and 0.55 in signal of equal molar signal): without
  // binding A and B sediment alone; bound tightly, all of A sediments as AB carrying 0.9 with the rest of
  // B beside it; between them (K 10 per signal unit, 0.7 of A bound at the loading) the coupled finite
  // volumes, fitted in log K and s_AB. AB's D is that of the summed masses, M = s R T / (D (1 - vbar
  // rho)): D_AB = s_AB / (s_A / D_A + s_B / D_B).
  const struct {
    const char* name;
    float logK;
  } reacting[] = {{"ReactingNoBinding", -10}, {"ReactingBinding", 1}, {"ReactingTightBinding", 6}};
  for (const auto& r : reacting) {
    const float logK = r.logK;
    rows.push_back({r.name, kCmModel267,
                    {[logK] {
                       gModelSelectorFlags.Model267 = 1;
                       gFitEngineState.molarMassParameters = 0;
                       InstallHeteroAssociationModel();
                       float* P = gModelParameterVector.P;
                       P[1] = 7, P[2] = 6.1f, P[4] = 1, P[5] = 3.6f, P[6] = 5, P[7] = 7.4f;
                       P[8] = logK, P[9] = 0.45f, P[10] = 0.55f, P[12] = 1;
                       UnpackModelParameters();
                     },
                     {7, 8}},
                    [logK] {
                      const double DAB = 7.4 / (3.6 / 7e-7 + 5 / 6.1e-7);
                      if (std::fabs(logK) < 5) {
                        modeltest::CoupledFv f;
                        f.rpm = 50000, f.K = std::pow(10.0, logK), f.D[2] = DAB;
                        return f.Extrapolated(0.45, 0.55, ScanTimes(), ScanRadii());
                      }
                      const bool tight = logK > 0;
                      Profiles a = tight ? Ideal(7.4, DAB, 0.9) : Ideal(3.6, 7e-7, 0.45);
                      const Profiles b = Ideal(5, 6.1e-7, tight ? 0.1 : 0.55);
                      for (size_t j = 0; j < a.size(); ++j)
                        for (size_t p = 0; p < a[j].size(); ++p) a[j][p] += b[j][p];
                      return a;
                    },
                    1, std::fabs(logK) < 5, {}, {},
                    // The fitted row on 400 nodes in steps of 2 s (an evaluation on the default 1000
                    // nodes in 1 s steps costs 0.25 s of CPU, six fits and their second fits some 600 s).
                    [logK] {
                      LoadScans();
                      LammSolverSettings& st = LammSettings();
                      if (std::fabs(logK) < 5) st.gridSize.inUse = 400, st.workingMaxDcOverC = 2;
                    }});
  }
  return rows;
}

std::string NameOf(const testing::TestParamInfo<ModelCase>& info) { return info.param.name; }
void PrintTo(const ModelCase& row, std::ostream* out) { *out << row.name; }

class EveryModel : public fittest::FitStateTest, public testing::WithParamInterface<ModelCase> {
 protected:
  const float oilVolume_ = ExternalLoadingOilVolume();
  void TearDown() override {
    ExternalLoadingOilVolume() = oilVolume_;
    FitStateTest::TearDown();
    CurrentLammGrid().reactingSystem = false;
    CurrentHeteroAssociationState() = HeteroAssociationState{};
  }
};

// A fit reads its misfit as a function of the entries: at the truth p,
// then q (fitted entries 1.3 times, the meniscus 0.01 cm out), then p, the
// model is p's to the bit; linear loadings of discrete species also with TI
// and RI noise (made at the loading the evaluation before left, curves were
// 6e-8 to 2e-7 of it off, read by forward differences). Then nothing ticked.
void ExpectEvaluationsOfTheEntriesAlone(const ModelCase& row, ModelHost& host) {
  const bool discrete = gModelSelectorFlags.LammDiscreteModel != 0;
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j) std::copy_n(ss.model[j] + 1, ss.points[j], ss.signals[j] + 1);
  std::vector<int> ticked = row.entries.fitted.empty() ? std::vector<int>{5} : row.entries.fitted;
  ticked.push_back(13);  // the meniscus: the last entry
  const int n = static_cast<int>(ticked.size());
  for (unsigned char noise = 0; noise <= (discrete ? 1 : 0); ++noise) {
    row.entries.set();
    for (int k : ticked) gModelParameterVector.F[k] = 1;
    gModelParams.concentrationsLinear = discrete;
    gFitEngineState.fitTINoise = gModelParams.riNoiseFit = noise;
    UnpackModelParameters();
    PackModelParameters();
    ASSERT_EQ(ParametersToFitVector(0, nullptr), n);
    std::vector<float> p(static_cast<size_t>(n) + 1), models[3], rmsd;
    PackFitVectorUnclamped(n, p.data());
    std::vector<float> q = p;
    for (int j = 1; j <= n; ++j) q[j] = j < n ? 1.3f * p[j] : p[j] + 0.01f;
    for (const std::vector<float>* at : {&p, &q, &p}) {
      std::vector<float> v = *at;
      rmsd.push_back(SimplexSim(v.data(), &host));
      for (int j = 1; j <= ss.count; ++j)
        models[rmsd.size() - 1].insert(models[rmsd.size() - 1].end(), ss.model[j] + 1, ss.model[j] + ss.points[j] + 1);
    }
    EXPECT_NE(models[0], models[1]) << row.name << ": q changes nothing";
    EXPECT_TRUE(models[0] == models[2] && rmsd[0] == rmsd[2]) << row.name << (noise ? " with TI and RI noise" : "");
  }
  for (int k : ticked) gModelParameterVector.F[k] = 0;
  gModelParams.concentrationsLinear = gFitEngineState.fitTINoise = gModelParams.riNoiseFit = 0;
  row.entries.set();
}

// rms 1e-3 of the loading at the default grid and step: a tenth of the
// noise of a good absorbance scan at a loading of 0.5.
TEST_P(EveryModel, RunAtTheTruthMatchesTheIndependentSolution) {
  const ModelCase& row = GetParam();
  if (!row.fault.empty()) GTEST_SKIP() << row.fault;
  row.scans();
  ModelHost host;
  row.entries.set();
  SimulateModel(&host);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  const Profiles truth = row.truth();
  const double rms = RmsFrom(truth);
  std::printf("%s: rms %.3g of the loading\n", row.name.c_str(), rms / row.loading);
  EXPECT_LE(rms, 1e-3 * row.loading);
  ExpectEvaluationsOfTheEntriesAlone(row, host);
  if (!row.finerFault.empty()) GTEST_SKIP() << row.finerFault;
  // Finer in space and time: 2000 nodes, a quarter of the step.
  LammSolverSettings& st = LammSettings();
  st.automaticGridSize = 0;
  st.gridSize.setting = st.gridSize.inUse = 2000;
  st.maxDcOverC = st.workingMaxDcOverC = 0.25;
  SimulateModel(&host);
  const double fine = RmsFrom(truth);
  std::printf("%s: finer rms %.3g of the loading\n", row.name.c_str(), fine / row.loading);
  // No further from the truth than the default, down to 1e-4 of the
  // loading, where the reference's own error (1e-5 to 5e-5) and the
  // program's tabulated coefficients of the three-state associations
  // (measured 9e-5 on the finer grid) take over.
  EXPECT_LE(fine, std::max(rms, 1e-4 * row.loading));
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, testing::ValuesIn(Cases()), NameOf);

// Fast species under the closed bottom over a wider range: every_model_closed_bottom_test.cpp.

std::vector<ModelCase> FittedCases() {
  std::vector<ModelCase> rows = Cases();
  std::erase_if(rows, [](const ModelCase& r) { return !r.fits && r.alsoFrom.empty(); });
  return rows;
}

class EveryModelFit : public EveryModel {};

// Noisy data (sigma 0.005 of the loading) fitted from 0.7 and 1.4 times
// the truth in every fitted slot, by the simplex, Marquardt-Levenberg and
// annealing, and from a row's further starts: each end within 1 % of the
// lowest rmsd found, the truth's among them (a fit ending higher stopped
// away from the minimum the others reached), every entry
// finite; each end told reached fitted again by its method, chi-square
// falling by no more than a unit.
TEST_P(EveryModelFit, FitsFromBothSidesEndNearTheBest) {
  const ModelCase& row = GetParam();
  // The fits of the association and nonideal rows take 15 to 150 s of CPU:
  // under the program's own kernel only (the kernels differ in the rounding
  // of the dispatched loops, which the one-species row checks under each).
  if (!fitoutcomes::RowRunsUnderThisKernel(row.name == "OneSpecies"))
    GTEST_SKIP() << "a row of the program's own vector kernel only";
  row.scans();
  ModelHost host;
  row.entries.set();
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(11);
  std::normal_distribution<double> noise(0.0, 0.005 * row.loading);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = static_cast<float>(ss.model[j][p] + noise(engine));
  float best = CalcRmsd();
  const std::vector<float> truth(gModelParameterVector.P, gModelParameterVector.P + kParameterSlots + 1);
  std::vector<fitoutcomes::Outcome> ends;
  const char* methods[] = {"simplex", "marquardt", "annealing"};
  // Each start: its method, and a factor of the truth for every fitted slot.
  std::vector<std::pair<int, std::vector<float>>> starts;
  for (float factor : {0.7f, 1.4f})
    for (int method = 0; method < 3 && row.fits; ++method)
      starts.push_back({method, std::vector<float>(row.entries.fitted.size(), factor)});
  for (const std::vector<float>& factors : row.alsoFrom) starts.push_back({1, factors});
  for (const auto& [method, factors] : starts) {
    ASSERT_EQ(factors.size(), row.entries.fitted.size());
    row.entries.set();
    float* P = gModelParameterVector.P;
    int* F = gModelParameterVector.F;
    std::string from;  // the factor, or each factor where they differ
    for (size_t q = 0; q < factors.size(); ++q) {
      const int k = row.entries.fitted[q];
      P[k] = truth[k] * factors[q];
      F[k] = 1;
      if (q == 0 || factors[q] != factors[0]) from += (q ? "/" : "") + std::to_string(factors[q]);
    }
    if (gModelSelectorFlags.LammDiscreteModel) {
      gModelParams.concentrationsLinear = 1;
      gModelParams.concentrationFit[1] = 0;
    }
    double cpu = 0;
    const fitoutcomes::Outcome end =
        TableFit(host, method, row.name + " " + methods[method] + " from " + from, cpu);
    std::string values;
    for (int k : row.entries.fitted) values += " P[" + std::to_string(k) + "] " + std::to_string(P[k]);
    std::printf("%s: rmsd %.6f,%s, %d evaluations, %.1f s of CPU, %s\n", end.what.c_str(), end.rmsd,
                values.c_str(), host.evaluations, cpu, end.text.c_str());
    // No box but the one telling how the fit ended: none waits for a click in its middle.
    for (const std::string& box : host.boxes) EXPECT_EQ(box, "|" + end.text) << end.what;
    // The truth within 3 sd of Marquardt-Levenberg's end (unit-weight sd times the rmsd, slots in order;
    // discrete species may end in either order).
    const MarquardtResult& ml = LastMarquardtResult();
    const std::string known = SecondFitFault(end.what);
    const bool sd = method == 1 && !gModelSelectorFlags.LammDiscreteModel;
    for (size_t q = 0; sd && ml.error.size() == row.entries.fitted.size() && q < ml.error.size(); ++q) {
      const int k = row.entries.fitted[q];
      const double off = std::fabs(P[k] - truth[k]), bound = 3 * ml.error[q] * end.rmsd;
      if (known.empty())
        EXPECT_LE(off, bound) << end.what << " P[" << k << "]";
      else
        std::printf("%s P[%d] %.3g from the truth, 3 sd %.3g; known fault: %s\n", end.what.c_str(), k, off, bound,
                    known.c_str());
    }
    for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(P[k])) << end.what << " P[" << k << "]";
    EXPECT_TRUE(std::isfinite(end.rmsd)) << end.what;
    best = std::min(best, end.rmsd);
    ends.push_back(end);
    const auto again = [&] { return TableFitAgain(host, method); };
    const double points = static_cast<double>(PointsInsideTheFitLimits()), sigma = 0.005 * row.loading;
    best = std::min(best, fitoutcomes::ExpectASecondFitKeepsAReachedEnd(end, again, points, sigma,
                                                                        known));
  }
  for (const fitoutcomes::Outcome& end : ends) EXPECT_LE(end.rmsd, 1.01f * best) << end.what << ": " << end.text;
}

INSTANTIATE_TEST_SUITE_P(Fits, EveryModelFit, testing::ValuesIn(FittedCases()), NameOf);

// A distribution of one species at a point of its grid is that species:
// the data a species of 4 S with the D of f/f0 1.2 (the Stokes-Einstein and
// Svedberg relations written out below, water at 20 degC), the Run's model
// within 1e-3 of the loading; the c(s) distribution's area the loading and
// its weight-average s the species' within 1 %.
// The species of 4 S at f/f0 1.2 in water at 20 degC (eta 0.01002 P, vbar
// 0.73, rho 0.99823): f = (ff0 6 pi eta)^(3/2) (3 vbar s / (4 pi (1 - vbar
// rho)))^(1/2) from f = ff0 6 pi eta R0, R0^3 = 3 vbar M / (4 pi NA) and
// M = s NA f / (1 - vbar rho); D = R T / (NA f).
struct Hydrodynamic {
  double D, M;  // cm^2/s, g/mol
};
constexpr double kPi = 3.141592653589793, kEta = 0.01002, kVbar = 0.73, kRho = 0.99823, kNA = 6.02214076e23;
Hydrodynamic SpeciesOf4S() {
  const double s = 4e-13;
  const double f = std::pow(1.2 * 6 * kPi * kEta, 1.5) * std::sqrt(3 * kVbar * s / (4 * kPi * (1 - kVbar * kRho)));
  return {kR * kT / (kNA * f), s * kNA * f / (1 - kVbar * kRho)};
}
// s (S) and D (cm^2/s) of a species of molar mass M at f/f0 1.2, the same
// relations the other way round.
std::pair<double, double> SpeciesOfMass(double M) {
  const double f = 1.2 * 6 * kPi * kEta * std::cbrt(3 * kVbar * M / (4 * kPi * kNA));
  return {1e13 * M * (1 - kVbar * kRho) / (kNA * f), kR * kT / (kNA * f)};
}

struct DistributionCase {
  std::string name;
  int id;
  std::function<void()> set;  // after the s grid of 1 to 10 S in 19 points, 4 S the 7th
  bool sDistribution;         // one-dimensional in s: its area and mean checked
  // s (S) and D (cm^2/s) of the species, at a point of the grid set up
  // (by default 4 S at f/f0 1.2).
  std::function<std::pair<double, double>()> species = [] { return std::pair{4.0, SpeciesOf4S().D}; };
};
void PrintTo(const DistributionCase& row, std::ostream* out) { *out << row.name; }

std::vector<DistributionCase> DistributionCases() {
  return {{"ContinuousCs", kCmContinuousCSModel, [] {}, true},
          // f/f0 1.0, 1.2 and 1.4: the species' 1.2 is a point of the grid.
          {"CsFf0", kCmCSff0Model, [] { runtest::SizeAndShape(); }, false},
          // Molar masses from 0.5 to 5 times that of 4 S; the species at the
          // fourth point.
          {"ContinuousCM", kCmContinuousCMModel,
           [] {
             gModelSelectorFlags.CSModel = 0;
             const float M = static_cast<float>(SpeciesOf4S().M);
             runtest::SetGrid(0.5f * M, 5 * M, 19);
           },
           false, [] { return SpeciesOfMass(Conti().molarMasses[4]); }},
          // D 6e-7 cm^2/s for every s.
          {"CsInvariantD", kCmCSInvariantDModel,
           [] {
             gModelSelectorFlags.CSModel = 0;
             gModelSelectorFlags.CSInvariantDModel = 1;
             Conti().invariantD = 6;
           },
           true, [] { return std::pair{4.0, 6e-7}; }},
          // Buoyant molar masses Mb = s R T / D at D 6e-7 cm^2/s (in the
          // f/f0 entry), from 0.5 to 5 times that of 4 S; the species at the
          // fourth point.
          {"CmInvariantD", kCmCMInvariantDModel,
           [] {
             gModelSelectorFlags.CSModel = 0;
             gModelSelectorFlags.CMInvariantDModel = 1;
             Conti().ffValue = 6;
             const float Mb = static_cast<float>(4e-13 * kR * kT / 6e-7);
             runtest::SetGrid(0.5f * Mb, 5 * Mb, 19);
           },
           false, [] { return std::pair{1e13 * Conti().molarMasses[4] * 6e-7 / (kR * kT), 6e-7}; }}};
}

class EveryDistribution : public testing::TestWithParam<DistributionCase> {
 protected:
  void TearDown() override { gModelSelectorFlags = ModelSelectorFlags{}; }
};

TEST_P(EveryDistribution, OneSpeciesAtAGridPointIsThatSpecies) {
  const DistributionCase& row = GetParam();
  platform::ScriptedUserInterface ui;
  platform::ScopedUI scope{ui};
  runtest::Experiment e(8, 140);
  runtest::SetGrid(1.0f, 10.0f, 19);  // 0.5 S apart: 4 S is point 7
  Conti().maxEntropy = 0;
  Conti().confidenceLevel = 0.5f;  // no regularisation
  row.set();
  ASSERT_TRUE(SetupContiGrid());
  const auto [sSpecies, DSpecies] = row.species();
  const Profiles truth = Ideal(sSpecies, DSpecies, 1);
  ScanSet& ss = CurrentScanSet();
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.gridSignals[j][p] = static_cast<float>(truth[j - 1][p - 1]);
  RunContiSed();
  EXPECT_TRUE(ui.failures.empty()) << (ui.failures.empty() ? "" : ui.failures[0]);
  const double rms = RmsFrom(truth);
  std::printf("%s: rms %.3g of the loading\n", row.name.c_str(), rms);
  EXPECT_LE(rms, 1e-3);
  if (!row.sDistribution) return;
  const ContiSettings& cs = Conti();
  double area = 0, moment = 0;
  for (int i = 1; i <= cs.gridSize; ++i) {
    area += runtest::Amplitude(i);
    moment += runtest::Amplitude(i) * cs.sValues[i];
  }
  EXPECT_NEAR(area, 1.0, 0.01);
  EXPECT_NEAR(moment / area, 4.0, 0.04);
}

INSTANTIATE_TEST_SUITE_P(Distributions, EveryDistribution, testing::ValuesIn(DistributionCases()),
                         [](const testing::TestParamInfo<DistributionCase>& info) { return info.param.name; });

}  // namespace

std::vector<int> TableRowIds() {
  std::vector<int> ids;
  for (const ModelCase& row : Cases()) ids.push_back(row.id);
  for (const DistributionCase& row : DistributionCases()) ids.push_back(row.id);
  return ids;
}
