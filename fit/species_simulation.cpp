#include "fit/species_simulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/rotor_speed_profile.h"
#include "data/scan_set.h"
#include "fit/amplitudes.h"
#include "fit/conc_dependent_evaluation.h"
#include "fit/dls_kernels.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/lamm_grid.h"
#include "fit/lamm_scan_output.h"
#include "fit/lamm_start_state.h"
#include "fit/model_evaluation_hooks.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/signal_shapes.h"
#include "fit/simulation_errors.h"
#include "fit/simulation_switches.h"
#include "fit/solvent_gradient.h"
#include "fit/species_curve_memory.h"
#include "fit/species_slots.h"
#include "lamm/global/global_moving_frame.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/amount_kept.h"
#include "lamm/lamm_ideal.h"
#include "lamm/lamm_outcome.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "lamm/zone_loading.h"
#include "numerics/arrays.h"
#include "numerics/constants.h"
#include "numerics/regrid.h"
#include "platform/input_events.h"

unsigned char gFaxenApproximation = 0;
int gDlsSpeciesCount = 0;

namespace {
constexpr double kGasConstant = 8.31451e7;  // erg / (mol K)

// Start radius and boundary-width grid size of the automatic grid rule,
// kept for the retry ladder.
float gStartRadius = 0;
double gWidthGridSize = 0;

bool ZoneLoading() { return gModelSelectorFlags.ZoneCentrifugationModel != 0; }

bool PlainLoading() { return !ZoneLoading() && !ExperimentalInitialDistributionInUse(); }

void NotAvailable(FitHost* host, const char* text) {
  if (!host) return;
  host->PlaySoundError();
  host->MessageBox("ERROR in simulation", text, platform::BoxIcon::None);
}

// Grid initial concentration of a species loaded at amplitude A (fraction f
// of the total for an experimental initial distribution).
void SetGridInitialConcentration(double A, double fraction) {
  LammGrid& g = CurrentLammGrid();
  const ScanSet& ss = CurrentScanSet();
  const int N = g.AllocatedGridSize;
  if (ExperimentalInitialDistributionInUse()) {
    // The first component with its own nonideality needs a concentration
    // of no less than 0.
    const bool nonideal = gModelSelectorFlags.ConcDependentSolverSwitch && CurrentLammRunState().species == 1;
    ExperimentalInitialProfileOnGrid(fraction, nonideal);
    return;
  }
  CurrentLammRunState().startNoise = 0;
  const DataTypeFlags& data = CurrentDataTypeFlags();
  if (data.dls || ss.equilibriumMode) return;
  if (ZoneLoading()) {
    ZoneLamellaLoading(g.Radius, N, A, gModelParams.zoneValue, false,
                       gModelSelectorFlags.AnyPlanarGeometryModel(), g.Concentration);
    return;
  }
  for (int i = 1; i <= N; ++i) g.Concentration[i] = A;
}

// Each species of a measured start starts from its share of the whole first
// profile. With the loadings solved as linear amplitudes that share is what
// the solve finds, in the same evaluation: the species is solved from the
// whole profile at unit scale, and the amplitude w_k the solve gives it is
// its share times the total (stored as total sum w and shares w_k / sum w).
// Splitting by the loadings an earlier solve left instead made an
// evaluation depend on the one before (a share the non-negative solve set to
// 0 lost its species for good) and on the total's drift. Only where the
// solve is linear in the loading: the first component with its own
// nonideality keeps the split of the entries.
bool WholeProfileStart(int k) {
  return ExperimentalInitialDistributionInUse() && !(gModelSelectorFlags.ConcDependentSolverSwitch && k == 1);
}

// Slot k's curve on the common grid from the grid's initial concentration.
void InitialProfileToCurve(int k) {
  ScanSet& ss = CurrentScanSet();
  LammGrid& g = CurrentLammGrid();
  EnsureSpeciesCurves(k);
  for (int pos = 1; pos <= ss.count; ++pos) {
    float* curve = ss.species[k].onGridPerScan[ss.order[pos]];
    if (!curve) continue;
    InterpolateOntoGridD(ss.gridLength, ss.grid, curve, g.AllocatedGridSize, g.Radius,
                         g.Concentration);
  }
}

float* WorkArray(int j) {
  ScanSet& ss = CurrentScanSet();
  if (static_cast<int>(ss.work.size()) < ss.count + 1) ss.work.resize(ss.count + 1, nullptr);
  if (!ss.work[j]) ss.work[j] = vector(1, ss.points[j]);
  return ss.work[j];
}

void ZeroWorkArrays() {
  ScanSet& ss = CurrentScanSet();
  for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
    const int j = ss.order[pos];
    float* w = WorkArray(j);
    for (int p = 1; p <= ss.points[j]; ++p) w[p] = 0;
  }
}

// Closed-form curves (no diffusion, Faxen) of slot k into the models or
// into the slot's curves on the common grid.
template <typename Curve>
void AddClosedFormCurves(int k, const Curve& curve) {
  ScanSet& ss = CurrentScanSet();
  const bool onGrid = CurvesOnCommonGrid() && ss.gridLength > 0;
  if (onGrid) EnsureSpeciesCurves(k);
  for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
    const int j = ss.order[pos];
    const double t = ScanTimeAt(pos);
    if (onGrid) {
      curve(t, ss.grid, ss.species[k].onGridPerScan[j], ss.gridLength);
    } else {
      float* w = WorkArray(j);
      curve(t, ss.radii[j], w, ss.points[j]);
      for (int p = 1; p <= ss.points[j]; ++p) ss.model[j][p] += w[p];
    }
  }
}

// The layer a species collects in at the end it moves to (the bottom, or
// the meniscus when it floats), D / (|s| w^2 r) thick, and how far the fit
// range keeps from that end (cm). The fit range sees the layer only within
// a few of its thicknesses.
struct EndLayer {
  double thickness = HUGE_VAL, gap = 0;
  bool SeenByTheFitRange() const { return gap < kLayersToTheFitRange * thickness; }
  static constexpr double kLayersToTheFitRange = 10;
};

EndLayer EndLayerOf(double s, double D) {
  const ScanSet& ss = CurrentScanSet();
  const double m = gModelParams.meniscus, b = gModelParams.bottom;
  const double w = RpmToOmega(LastScanRecord().rpm);
  const double sw2 = w * w * std::fabs(s) * 1e-13;
  EndLayer layer;
  layer.gap = s > 0 ? b - ss.rightFitLimit : ss.leftFitLimit - m;
  if (sw2 > 0 && D > 0) layer.thickness = D / (sw2 * (s > 0 ? b : m));
  return layer;
}

// The width that resolves the end layer the fit range sees, none where it
// sees none: a slow species piles up over a few layers and its
// back-diffusion reaches the fit range, from a loading as from a measured start.
constexpr double kWidthsPerLayer = 5;  // with the rule's points per width: 25 per layer

double EndLayerWidth(double s, double D) {
  const EndLayer layer = EndLayerOf(s, D);
  return layer.SeenByTheFitRange() ? layer.thickness / kWidthsPerLayer : HUGE_VAL;
}

// The static grid of n nodes, graded at the end the species collects at to
// twice the points a layer the width rule gives (50 at the defaults): only
// the layer asks for them, and on its few hundred nodes they are cheap.
// Galerkin's layer decays by 2 atanh(h / 2l) per element of h, not h / l:
// the error grows as h^2. 8.7 S at 3.75e-7 cm^2/s, 37 800 rpm, its fit
// range 5 layers (0.02 cm) from the bottom: 8.3e-4 of the loading at 25 a
// layer, 2.4e-4 at 50.
void SetEndLayerGrid(double s, double D, int n) {
  SetEndLayerGridSize(n, EndLayerOf(s, D).thickness, s < 0, 2 * kWidthsPerLayer * LammSettings().pointsPerSigma);
}

// A solve whose amount in the cell (plus what left through an open bottom)
// has drifted from its start lost its loading: its scans would feed a fit
// with a model of something else. The static grid keeps the amount to
// rounding; the moving frame's end nodes take a pile-up at the bottom only
// approximately (a few 1e-3 of the amount), and a layer thinner than its end
// element not at all: 30 S lose 1-3 % there, -40 S 1 % at the meniscus
// (0.4 % on 2000 nodes), while the fit range, that far from the layer,
// agrees with finite volumes within 4e-4. Only that layer's loss says
// nothing of the scans.
constexpr double kStaticGridAmountTolerance = 1e-3;
constexpr double kMovingFrameAmountTolerance = 1e-2;

bool MovingFrameEndLayerUnresolved() {
  const LammRunState& rs = CurrentLammRunState();
  const LammGrid& g = CurrentLammGrid();
  const int N = g.AllocatedGridSize;
  if (N < 2 || rs.s == 0) return false;
  const EndLayer layer = EndLayerOf(rs.s, rs.D);
  const double element = rs.s > 0 ? g.Radius[N] - g.Radius[N - 1] : g.Radius[2] - g.Radius[1];
  return layer.thickness < element && !layer.SeenByTheFitRange();
}

// The last attempt's failure, for the message after the retries.
std::optional<AmountNotKept> gAmountNotKept;

void CheckAmountKept() {
  LammSolverSettings& st = LammSettings();
  if (st.singularMatrixError || st.discretizationError) return;
  // The solvers give the imbalance relative to the loading.
  const double change = st.movingHatAlgorithm ? GlobalMovingFrameAmountImbalance()
                        : st.claverieAlgorithm ? StaticGridAmountImbalance()
                                               : 0.0;
  const double tolerance = st.movingHatAlgorithm ? kMovingFrameAmountTolerance : kStaticGridAmountTolerance;
  if (AmountKeptWithin(1.0, 1.0 + change, tolerance) ||
      (st.movingHatAlgorithm && MovingFrameEndLayerUnresolved()))
    return;
  // The retries see a failed solve; the message names the cause.
  st.discretizationError = 1;
  const LammRunState& rs = CurrentLammRunState();
  gAmountNotKept = AmountNotKept{1.0, 1.0 + change, rs.s, rs.D};
}

bool SolverFlagRaised() {
  const LammSolverSettings& st = LammSettings();
  return st.discretizationError || st.singularMatrixError;
}

// One finite-element solve of the current species with the chosen
// algorithm; false when nothing could run.
bool RunChosenSolver(FitHost* host, int k, double s, double D) {
  LammSolverSettings& st = LammSettings();
  if (CurrentSpeedProfile.Active()) {
    if (host)
      host->MessageBox("ERROR in simulation", "Cannot account for variable rotor speed in this model!",
                       platform::BoxIcon::None);
    return false;
  }
  if (k == 1 && gModelSelectorFlags.ConcDependentSolverSwitch) {
    // Component 1 sediments with its own nonideality.
    const int code = RunFirstComponentNonideal(s, D);
    if (code != kLammSolved && host) ReportSimulationError(host, code);
    return true;
  }
  if (st.movingHatAlgorithm) {
    SimulateMovingFrameLamm();
    CheckAmountKept();
    return true;
  }
  if (st.claverieAlgorithm) {
    ForgetStaticGridAmountBalance();
    const int code = CurrentModelEvaluationHooks().simulateStaticGridLamm();
    if (code == kLammDiscretization) st.discretizationError = 1;
    if (code == kLammSingularMatrix) st.singularMatrixError = 1;
    if (code != kLammSolved && code != kLammDiscretization && code != kLammSingularMatrix && host)
      ReportSimulationError(host, code);
    CheckAmountKept();
    return true;
  }
  return false;
}

void ReportAfterSolve(FitHost* host) {
  LammSolverSettings& st = LammSettings();
  const std::optional<AmountNotKept> amount = gAmountNotKept;
  gAmountNotKept.reset();
  if (!host) return;
  if (st.singularMatrixError) ReportSimulationError(host, kLammSingularMatrix);
  if (st.discretizationError && amount) {
    RecordAmountNotKept(*amount);
    ReportSimulationError(host, kLammAmountNotKept);
  } else if (st.discretizationError) {
    ReportSimulationError(host, kLammDiscretization);
  }
}

void SimulateFiniteElementSpecies(FitHost* host, int k, double s, double Dentry, double A,
                                  double fraction) {
  LammSolverSettings& st = LammSettings();
  LammRunState& rs = CurrentLammRunState();
  ScanSet& ss = CurrentScanSet();
  gSimulationSwitches.constantSignal = 0;
  const double D = SpeciesDiffusion(static_cast<float>(s), static_cast<float>(Dentry));
  gSteepBoundary = SteepBoundaryTest(s, D) ? 1 : 0;
  if (!gSteepBoundary && PlainLoading() && s > 0) {
    const ScanRecord& last = LastScanRecord();
    const double T = last.temperature + 273.15;
    const double w = RpmToOmega(last.rpm);
    const double sigma = w * w / (T * 1.6628944e8) * T * 1e-13 * s * kGasConstant / D;
    StretchTwoZoneGrid(sigma);
  }
  rs.s = s;
  rs.D = D;
  SetAccelerationPhase();
  SetLammSolverStartState(host, true);
  st.singularMatrixError = st.discretizationError = 0;
  gAmountNotKept.reset();
  const bool direct = !CurvesOnCommonGrid();
  if (direct) ZeroWorkArrays();
  RunChosenSolver(host, k, s, D);

  const DataTypeFlags& data = CurrentDataTypeFlags();
  if (!ExperimentalInitialDistributionInUse() && PlainLoading() && !data.dls && !ss.equilibriumMode &&
      SolverFlagRaised()) {
    const std::uint8_t truncate = st.truncateGrid;
    st.truncateGrid = 0;
    auto attempt = [&] {
      SetGridInitialConcentration(A, fraction);
      SetAccelerationPhase();
      SetLammSolverStartState(host, true);
      rs.scanCounter = 1;
      rs.t = 0;
      rs.nextScanTime = rs.pendingTime = ScanTimeAt(1);
      rs.pendingFlag = 1;
      if (direct) {
        // The failed attempt's contribution leaves the models first.
        for (int pos = 1; pos <= ss.count; ++pos) {
          const int j = ss.order[pos];
          float* w = WorkArray(j);
          for (int p = 1; p <= ss.points[j]; ++p) {
            ss.model[j][p] -= w[p];
            w[p] = 0;
          }
        }
      }
      st.singularMatrixError = st.discretizationError = 0;
      gAmountNotKept.reset();
      gStaticGridAfterFailedRun = 1;
      RunChosenSolver(host, k, s, D);
      gStaticGridAfterFailedRun = 0;
    };
    attempt();
    // The moving frame knows only the sector cell.
    if (SolverFlagRaised() && st.claverieAlgorithm && !gModelSelectorFlags.AnyPlanarGeometryModel()) {
      st.claverieAlgorithm = 0;
      st.movingHatAlgorithm = 1;
      if (gWidthGridSize > 0) {
        // x = w / P6 of the automatic grid rule, recovered from its Nw.
        const double x = (gModelParams.bottom - gModelParams.meniscus) / gWidthGridSize;
        SetLammGridSize(ClampGridSize(MovingHatGridSize(x, gWidthGridSize)));
      } else {
        SetLammGridSize(st.gridSize.inUse);
      }
      attempt();
      st.claverieAlgorithm = 1;
      st.movingHatAlgorithm = 0;
      st.fixedTimeStep = 0;
      const int size = gWidthGridSize > 0 ? ClampGridSize(gWidthGridSize) : st.gridSize.setting;
      if (st.optimiseTimeInvariantGrid && gSteepBoundary && !ZoneLoading()) {
        st.gridSize.inUse = size;
        SetTwoZoneGridSize(gStartRadius);
      } else {
        SetLammGridSize(size);
      }
    }
    if (SolverFlagRaised()) attempt();
    st.truncateGrid = truncate;
  }
  if (st.movingHatAlgorithm) UpdateMovingGridRadii();
  ReportAfterSolve(host);
  if (host && st.nonidealityOutOfRange) ReportSimulationError(host, kLammNonidealOutOfRange);
}

// The slots of a DLS model are field autocorrelations of their D, Stokes
// radius (nm) or cumulants, not Lamm solutions.
void SimulateDlsSpecies() {
  ModelParams& mp = gModelParams;
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  const int n = mp.componentCount;
  // Squares of single curves do not add up to the square of their sum:
  // g(2)-1 data take the amplitudes of several slots as fixed values.
  int used = 0;
  for (int k = 1; k <= n; ++k) used += mp.included[k] ? 1 : 0;
  if (used > 1 && DlsIntensityAutocorrelationLoaded()) mp.concentrationsLinear = 0;
  const bool algebraic = mp.concentrationsLinear != 0;
  const int first = FirstIncludedSpecies(n);
  const double celsius = gSolutionConditions.temperature - 273.15;
  DlsKernelInputs& in = DlsKernels();
  in.cube = nullptr;
  in.cumulant = sel.DlsCumulantModel != 0;
  gDlsSpeciesCount = 0;
  for (int k = 1; k <= n && !platform::StopFlag(); ++k) {
    CurrentLammRunState().species = k;
    if (!mp.included[k]) {
      mp.scaleFactor[k] = 0.0f;
      continue;
    }
    const double A = SpeciesAmplitude(k, first, SpeciesFraction(k, first, n, false), algebraic);
    ++gDlsSpeciesCount;
    in.D = sel.DlsStokesRadiiModel ? DiffusionFromStokesRadius(1e-9 * mp.massOrD[k], celsius)
                                   : SpeciesDiffusion(mp.s[k], mp.massOrD[k]);
    if (in.cumulant) {
      in.mu2 = mp.massOrD[2] * 1e-14;
      in.mu3 = mp.massOrD[3] * 1e-21;
    }
    in.amplitude = algebraic ? 1.0 : A;
    if (algebraic) mp.scaleFactor[k] = 1.0f;
    in.component = k;
    // A set that cannot be modelled ends the evaluation (and a fit).
    if (!ComputeDlsKernelsFull()) platform::StopFlag() = true;
  }
}

// What the scans inside the fit limits say of their own noise and size:
// the noise variance from the differences of neighbouring points
// (var(y[p+1] - y[p]) = 2 sigma^2 where the signal is smooth on the point
// spacing, as an equilibrium curve is: its change from one point to the
// next is far below its noise), the largest signal, and the measured points
// per point of the common grid (the curves live on the grid).
struct ScanNoise {
  double variance = 0.0;
  double largest = 0.0;
  double pointsPerGridPoint = 1.0;
};

ScanNoise NoiseOfTheFitRange() {
  const ScanSet& ss = CurrentScanSet();
  ScanNoise n;
  double sum = 0.0;
  long differences = 0, points = 0;
  for (int j = 1; j <= ss.count; ++j) {
    if (static_cast<int>(ss.firstFitPoint.size()) <= j || static_cast<int>(ss.lastFitPoint.size()) <= j) continue;
    const int first = std::max(ss.firstFitPoint[j], 1), last = std::min(ss.lastFitPoint[j], ss.points[j]);
    for (int p = first; p <= last; ++p) {
      n.largest = std::max(n.largest, std::fabs(static_cast<double>(ss.signals[j][p])));
      ++points;
      if (p == last) continue;
      const double d = static_cast<double>(ss.signals[j][p + 1]) - ss.signals[j][p];
      sum += d * d;
      ++differences;
    }
  }
  if (differences > 0) n.variance = sum / (2.0 * static_cast<double>(differences));
  const long gridPoints = static_cast<long>(ss.lastGridPoint - ss.firstGridPoint + 1) * ss.count;
  if (gridPoints > 0 && points > 0) n.pointsPerGridPoint = static_cast<double>(points) / static_cast<double>(gridPoints);
  return n;
}

// A loading solved beside a solved baseline (or RI offsets) sees a species
// only through the shape of its curve: the curve's mean goes to the
// offsets. A curve flat to the noise over the fit range has no shape the
// data can see, and its loading trades with the baseline without end (a
// loading of hundreds against a baseline of minus as much, the tiny slope
// of a few daltons' curve standing in for a line). It is flat when,
// even at a loading as large as the largest signal of the data (more needs
// a baseline cancelling it), its departure from its mean (over all scans
// with a baseline, over each scan with RI offsets) adds less than one unit
// of chi-square over the measured points. Such a species is the baseline.
bool FlatToTheNoise(int k, double amplitude, const ScanNoise& noise, bool perScan) {
  const ScanSet& ss = CurrentScanSet();
  const std::vector<float*>& rows = ss.species[k].onGridPerScan;
  if (!(amplitude != 0.0) || !std::isfinite(amplitude) || !(noise.variance > 0.0) ||
      static_cast<int>(rows.size()) <= ss.count)
    return false;
  const int gL = ss.firstGridPoint, gR = ss.lastGridPoint;
  const double m = gR - gL + 1;
  auto mean = [&](int j) {
    double sum = 0.0;
    for (int i = gL; i <= gR; ++i) sum += rows[j][i];
    return sum / m;
  };
  double all = 0.0;
  for (int j = 1; j <= ss.count; ++j) {
    if (!rows[j]) return false;
    all += mean(j) / ss.count;
  }
  const double scale = noise.largest / amplitude;
  double chi2 = 0.0;
  for (int j = 1; j <= ss.count; ++j) {
    const double level = perScan ? mean(j) : all;
    for (int i = gL; i <= gR; ++i) {
      const double d = scale * (rows[j][i] - level);
      chi2 += d * d;
    }
  }
  return chi2 * noise.pointsPerGridPoint < noise.variance;
}

// The species takes no loading: its curves are left empty, and the
// offsets take its level.
void EmptySpeciesCurves(int k) {
  ScanSet& ss = CurrentScanSet();
  for (float* c : ss.species[k].onGridPerScan)
    if (c) std::fill(c + 1, c + ss.gridLength + 1, 0.0f);
}

// The slots of equilibrium data are Boltzmann curves of their buoyant mass,
// (1 - vbar rho) M with the M-and-s parameters, else |s| R T / D from the
// Svedberg relation (s in S, D entry in 1e-7 cm^2/s: |s| 1e-6 R T / D).
void SimulateEquilibriumSpecies(FitHost* host) {
  ModelParams& mp = gModelParams;
  const ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  if (!hooks.equilibriumCurves) {
    NotAvailable(host, "equilibrium model curves are not available for this model");
    return;
  }
  const int n = mp.componentCount;
  const bool algebraic = mp.concentrationsLinear != 0;
  const int first = FirstIncludedSpecies(n);
  const double RT = kGasConstant * gSolutionConditions.temperature;
  const ScanSet& ss = CurrentScanSet();
  const bool shapeOnly = algebraic && (mp.baselineLinear || mp.riNoiseFit) && CurvesOnCommonGrid() &&
                         ss.firstGridPoint >= 1 && ss.lastGridPoint > ss.firstGridPoint;
  const ScanNoise noise = shapeOnly ? NoiseOfTheFitRange() : ScanNoise{};
  for (int k = 1; k <= n && !platform::StopFlag(); ++k) {
    CurrentLammRunState().species = k;
    if (!mp.included[k]) {
      mp.scaleFactor[k] = 0.0f;
      continue;
    }
    const double A = SpeciesAmplitude(k, first, SpeciesFraction(k, first, n, false), algebraic);
    const double s = mp.s[k], entry = mp.massOrD[k];
    const bool constant = s == 0 && entry == 0;
    gSimulationSwitches.constantSignal = constant ? 1 : 0;
    double Mb = 0.0;
    if (constant)
      Mb = 0.0;
    else if (gFitEngineState.molarMassParameters)
      Mb = (1.0 - gSolutionConditions.vbarRho) * entry;
    else
      // Without diffusion the species piles up at the bottom: the curve
      // bounds the infinite mass.
      Mb = entry != 0 ? std::fabs(s) * 1e-6 * RT / entry : HUGE_VAL;
    hooks.equilibriumCurves(k, Mb, A);
    if (shapeOnly && !constant && FlatToTheNoise(k, A, noise, mp.riNoiseFit != 0)) EmptySpeciesCurves(k);
  }
}

}  // namespace

// ------------------------------------------------------------ set-up steps

void ChooseFiniteElementAlgorithm(double s, bool perSpecies) {
  LammSolverSettings& st = LammSettings();
  const ScanSet& ss = CurrentScanSet();
  if (ss.count < 1) return;
  double L1 = st.automaticSwitchS;
  if (perSpecies && st.optimiseTimeInvariantGrid && !ZoneLoading() && st.automaticGridSize)
    L1 = st.automaticSwitchSOptimised;
  const double wr = LastScanRecord().rpm / 30000.0;
  const double threshold = L1 / (wr * wr);
  // The moving frame solves the sector alone: a cell of another geometry
  // is solved on the static grid whatever the species' speed (the frame
  // gave the sector's boundary, 0.018 of the loading off the constant
  // cross-section's, without a word).
  const bool planar = gModelSelectorFlags.AnyPlanarGeometryModel();
  if ((planar || std::fabs(s) < threshold) && !st.claverieAlgorithm) {
    st.claverieAlgorithm = 1;
    st.fixedTimeStep = 0;
    st.movingHatAlgorithm = 0;
    SetLammGridSize(st.gridSize.inUse);
  } else if (!planar && std::fabs(s) > threshold && !st.movingHatAlgorithm) {
    st.movingHatAlgorithm = 1;
    st.claverieAlgorithm = 0;
    SetLammGridSize(st.gridSize.inUse);
  }
}

void ApplyAutomaticGridRule(double s, double D) {
  LammSolverSettings& st = LammSettings();
  if (gModelSelectorFlags.ElectrophoresisLammModel) {
    // The rule below is the sector cell's; s is a velocity here.
    SetLammGridSize(ElectrophoresisGridSize(s, D, st.gridSize.setting));
    return;
  }
  const ScanSet& ss = CurrentScanSet();
  const double m = gModelParams.meniscus, b = gModelParams.bottom;
  // A cell of another geometry than the sector keeps its bottom closed
  // (the static grid opens it in the sector alone).
  const bool closedBottom = gModelSelectorFlags.AnyPlanarGeometryModel();
  // There the grid follows the pile and the boundary, which s and D alone
  // shape. The frictional ratio, which takes the solution's vbar as well,
  // says nothing of them: the default grid it chose below 0.5 (and for a
  // floating species entered with vbar 0.73, which has none) left the
  // pile of 100 S at 5.7e-7 cm^2/s and 60 000 rpm, f/f0 0.49, 2e-4 cm
  // thick, on elements of 1.2e-3 cm: the solve failed, 0.7 of the loading
  // off. Elsewhere a ratio below 0.5 keeps the default grid size, finer
  // where the fit range sees an end layer (as many points a layer as the
  // rule below gives every start, EndLayerWidth): a floating species, with
  // no ratio at the solution's vbar, piles up at the meniscus; -20 S at 3.4e-6 cm^2/s and 44 000 rpm,
  // its layer 0.013 cm thick 3.8 layers from the fit range, was 1.8e-3 of
  // the loading off from a measured start and 3.3e-3 from a loading on
  // 1 000 nodes, 4.8e-4 and 1.0e-3 on 2 000.
  const bool pileGrid = closedBottom && s != 0;
  if (!pileGrid && CurrentModelEvaluationHooks().frictionalRatio(s, D) < 0.5) {
    gSteepBoundary = 0;
    const double n = (b - m) * st.pointsPerSigma / EndLayerWidth(s, D);
    if (st.claverieAlgorithm && n > st.gridSize.setting) SetEndLayerGrid(s, D, st.gridSize.setting);
    else SetLammGridSize(std::max(st.gridSize.setting, static_cast<int>(std::min(n, 1.0 * st.gridSizeUpperLimit))));
    return;
  }
  gSteepBoundary = SteepBoundaryTest(s, D) ? 1 : 0;
  const ScanRecord& last = LastScanRecord();
  const double w = RpmToOmega(last.rpm);
  const double sw2 = w * w * std::fabs(s) * 1e-13;
  // First radius inside the fit limits of the first scan.
  const int j = ss.order[1];
  double r0 = m;
  for (int p = 1; p <= ss.points[j]; ++p)
    if (ss.radii[j][p] >= ss.leftFitLimit) {
      r0 = ss.radii[j][p];
      break;
    }
  if (r0 < m + 0.001) r0 = m + 0.001;
  const ScanRecord& first = FirstScanRecord();
  const double wa = RpmToOmega(first.acceleration);
  const double ta = first.accelerationTime;
  const double dra = std::fabs(s) * (1.0 / 3) * 1e-13 * wa * wa * m * ta * ta * ta;
  const double t = r0 - m <= dra ? (r0 - m) / (sw2 * r0) : (r0 - dra - m) / (sw2 * r0) + ta;
  double width = std::sqrt(D * t);
  if (ExperimentalInitialDistributionInUse()) {
    // What a measured start holds already: a boundary as wide as its age.
    const ScanRecord& start = ss.initialData.record;
    const double t0 = st.rampRotorSpeed ? start.time : start.timeRead;
    if (t0 > 0) width = std::min(width, std::sqrt(D * t0));
  }
  // Every start takes the layer its fit range sees into the width: 4.99 S
  // at 4.8e-7 cm^2/s, 44 800 rpm, its fit range 5 layers (0.03 cm) from the
  // bottom, was 0.105 of the loading off from a loading on its boundary's
  // 315 nodes, 2.7e-3 on its layer's 2 000 (the upper limit), 9.6e-4 on
  // 4 000. The static grid gives the layer's points to the layer alone
  // (SetEndLayerGrid): 5.7e-4 on 1 031 nodes. The closed bottom's grid from
  // a loading spaces its nodes to the layer itself (SetClosedBottomGridSize).
  const bool gradedToTheLayer =
      closedBottom && s != 0 && st.claverieAlgorithm && !ExperimentalInitialDistributionInUse();
  const double layerWidth = gradedToTheLayer ? HUGE_VAL : EndLayerWidth(s, D);
  // A measured start's static grid has its scan's count (MeasuredStartGridSize),
  // graded where the fit range sees the layer; never the two-zone grid, coarse
  // where a boundary from a loading has widened, where a measured one stands as
  // sharp as its age (30 S at 90 % of its travel, 229 nodes: 1.9e-3 off).
  const bool measuredCount = st.claverieAlgorithm && ExperimentalInitialDistributionInUse();
  const bool twoZone = st.claverieAlgorithm && st.optimiseTimeInvariantGrid && gSteepBoundary && !closedBottom &&
                       !ZoneLoading() && !measuredCount;
  const bool layerGrid = layerWidth < width && st.claverieAlgorithm && !closedBottom && !twoZone;
  const int boundarySize = measuredCount ? MeasuredStartGridSize(D)
                                         : ClampGridSize(std::floor((b - m) * st.pointsPerSigma / std::max(width, 0.001)));
  width = std::max(std::min(width, layerWidth), 0.001);
  const double x = width / st.pointsPerSigma;
  // Under a closed bottom the species piles up there in a layer
  // D / (s w^2 b) thick, or floating at the meniscus in one D / (|s| w^2 m)
  // thick, which its grid resolves.
  const double Nw = std::floor((b - m) * st.pointsPerSigma / width);
  gStartRadius = static_cast<float>(r0);
  gWidthGridSize = Nw;
  const double n = st.movingHatAlgorithm ? MovingHatGridSize(x, Nw) : Nw;
  const int size = measuredCount ? boundarySize : ClampGridSize(n);
  // The two-zone grid coarsens towards the bottom, which suits a steep
  // boundary only where the static grid lets it leave through an open
  // bottom. Under a closed one the pile-up (6e-4 cm thick at 25 S and
  // 3e-7 cm^2/s) lay on its coarsest elements (5e-3 cm): the step control
  // gave up, or at 20 S the boundary came out 2.2e-3 of the loading off.
  // There a grid graded to the pile and to the boundary (SetClosedBottomGridSize).
  if (twoZone) {
    // The two-zone grid starts from the rule's size, not from the last
    // two-zone grid, which would shrink it at every evaluation.
    st.gridSize.inUse = size;
    SetTwoZoneGridSize(gStartRadius);
  } else if (closedBottom && s != 0 && st.claverieAlgorithm) {
    // A floating species piles up at the meniscus: negative s w^2. The Run
    // turns at the last scan's speed once its ramp from rest ends (these
    // solvers refuse a speed profile): its fastest, whose pile is thinnest.
    SetClosedBottomGridSize(size, s > 0 ? sw2 : -sw2, D, ExperimentalInitialDistributionInUse());
  } else if (layerGrid) {
    SetEndLayerGrid(s, D, boundarySize);
  } else {
    SetLammGridSize(size);
  }
}

// ------------------------------------------------------------ species loop

void SimulateSpeciesOnGlobalGrid(FitHost* host) {
  ModelParams& mp = gModelParams;
  ScanSet& ss = CurrentScanSet();
  LammSolverSettings& st = LammSettings();
  LammRunState& rs = CurrentLammRunState();
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const DataTypeFlags& data = CurrentDataTypeFlags();
  const int n = mp.componentCount;
  const bool buffer = hooks.bufferSedimentationOn();
  const bool algebraic = mp.concentrationsLinear != 0;
  const int first = FirstIncludedSpecies(n);
  platform::StopFlag() = false;

  if (data.dls) {
    SimulateDlsSpecies();
    return;
  }
  if (ss.equilibriumMode) {
    SimulateEquilibriumSpecies(host);
    return;
  }

  for (int k = 1; k <= n && !platform::StopFlag(); ++k) {
    rs.species = k;
    if (buffer && k == n) {
      ScaleBufferSpecies(host, n, algebraic);
      continue;
    }
    const double s = mp.s[k];
    const double Dentry = mp.massOrD[k];
    rs.sStar = st.automaticSGrid ? BufferSedimentationCoefficient(s) : st.gridS;
    if (st.automaticAlgorithm) ChooseFiniteElementAlgorithm(s, true);
    if (mp.included[k]) {
      if (!st.automaticGridSize || ZoneLoading() || Dentry <= 0)
        SetLammGridSize(st.gridSize.setting);
      else
        ApplyAutomaticGridRule(s, SpeciesDiffusion(mp.s[k], mp.massOrD[k]));
    }
    if (!st.rampRotorSpeed && st.claverieAlgorithm && !st.automaticAlgorithm) {
      double L = st.automaticSwitchS;
      if (st.optimiseTimeInvariantGrid && st.automaticGridSize) L = st.automaticSwitchSOptimised;
      const double wr = LastScanRecord().rpm / 30000.0;
      rs.maxStepAccelerating = std::fabs(s) > L / (wr * wr) ? 1.0 : 10.0;
    }
    if (!mp.included[k]) {
      mp.scaleFactor[k] = 0.0f;
      continue;
    }
    double f = SpeciesFraction(k, first, n, buffer);
    double A = SpeciesAmplitude(k, first, f, algebraic);
    if (algebraic && WholeProfileStart(k)) {
      f = A = 1.0;
      mp.scaleFactor[k] = 1.0f;
    }

    if (!CurrentLammGrid().GridAllocated) {
      if (host) ReportSimulationError(host, kLammNoWorkMemory);
      return;
    }
    SetGridInitialConcentration(A, f);
    if (CurvesOnCommonGrid() && ss.gridLength > 0) {
      // The initial-distribution scan is data, not a simulated scan: its
      // curves are empty whatever an earlier evaluation left there.
      EnsureSpeciesCurves(k);
      for (int pos = 1; pos < gFirstSimulatedScan; ++pos) {
        float* curve = ss.species[k].onGridPerScan[ss.order[pos]];
        for (int p = 1; p <= ss.gridLength; ++p) curve[p] = 0;
      }
    }

    if (s == 0 && Dentry == 0) {
      gSimulationSwitches.constantSignal = 1;
      for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
        const int j = ss.order[pos];
        float* w = WorkArray(j);
        for (int p = 1; p <= ss.points[j]; ++p) {
          w[p] = static_cast<float>(A);
          ss.model[j][p] += static_cast<float>(A);
        }
      }
      if (CurvesOnCommonGrid() && ss.gridLength > 0) InitialProfileToCurve(k);
    } else if (Dentry == 0 && PlainLoading()) {
      const SolventGradientSettings& sg = CurrentSolventGradientSettings();
      if (sg.UseInhomogeneousSolvent && !sg.CompressedSolvent()) {
        // Only the compressed solvent has a closed form; the species is
        // shown as in a uniform solvent. Once per Run, once per fit.
        const bool quiet = gFitEngineState.fitRunning != 0;
        if (host && (!quiet || !gSimulationSwitches.inhomogeneousWarningShown)) {
          if (quiet) gSimulationSwitches.inhomogeneousWarningShown = 1;
          host->MessageBox("", "D = 0 or s = 0 models are not implemented yet for inhomogeneous solvent",
                           platform::BoxIcon::Warning);
        }
      }
      const double w = RpmToOmega(LastScanRecord().rpm);
      const double sw2 = w * w * s * 1e-13;
      // The curve of a compressed solvent reads the species' own s here.
      rs.s = s;
      AddClosedFormCurves(k, [&](double t, const float* r, float* out, int count) {
        hooks.sharpBoundaryCurve(static_cast<float>(A), t, sw2, r, out, count);
      });
    } else if (gFaxenApproximation) {
      gSimulationSwitches.constantSignal = 0;
      const double w = RpmToOmega(LastScanRecord().rpm);
      const double sw2 = w * w * s * 1e-13;
      const double D = SpeciesDiffusion(mp.s[k], mp.massOrD[k]);
      AddClosedFormCurves(k, [&](double t, const float* r, float* out, int count) {
        FaxenApproximationCurve(static_cast<float>(A), t, r, out, count, static_cast<float>(sw2),
                                static_cast<float>(D), mp.meniscus);
      });
    } else {
      std::string key = MeasuredStartSpeciesKey(k, s, Dentry, A, f);
      if (!TakeMeasuredStartCurves(key, k)) {
        SimulateFiniteElementSpecies(host, k, s, Dentry, A, f);
        KeepMeasuredStartCurves(std::move(key), k);
      }
    }
    rs.progressWindow = nullptr;
  }
}
