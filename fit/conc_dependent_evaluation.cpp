/*
 * Builds the concentration-dependent species record from the selected association or nonideal
 * model, loads the grid's starting profile, runs the static-grid or moving-frame solver and writes
 * its result into the scans' models. Everything passes through shared globals: the model
 * parameters, the solver settings, the grid and the current scan set. SimulateConcDependentModel
 * fixes the order of calls. The record is filled before the algorithm is chosen from its s1, and
 * the grid exists before the profile is loaded. The solver's error flags are cleared before the
 * run and read afterwards.
 */
#include "fit/conc_dependent_evaluation.h"

#include <cmath>

#include "data/scan_set.h"
#include "fit/amplitudes.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/lamm_grid.h"
#include "fit/lamm_scan_output.h"
#include "fit/lamm_start_state.h"
#include "fit/model_evaluation_hooks.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/simulation_errors.h"
#include "fit/simulation_switches.h"
#include "fit/species_slots.h"
#include "lamm/global/conc_dependent_coefficients.h"
#include "lamm/global/conc_dependent_lamm.h"
#include "lamm/global/global_moving_frame.h"
#include "lamm/global/nonideal_moving_frame.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_outcome.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "lamm/zone_loading.h"
#include "numerics/regrid.h"

namespace {

// The record of the scan last in the set's order; it needs at least one scan, which
// ChooseAlgorithmForModel checks before calling it.
const ScanRecord& LastScan() {
  const ScanSet& ss = CurrentScanSet();
  return ss.records[ss.order[ss.count]];
}

// Without a host the warning is dropped, so callers may pass null.
void Exclaim(FitHost* host, const char* text) {
  if (host) host->MessageBox("", text, platform::BoxIcon::Warning);
}

// The record's solvent, scale and the model bytes shared by every kind.
void CommonSpeciesFields(ConcDependentSpecies& sp) {
  const AssociationModelParams& as = gAssociationModelParams;
  const SolutionConditions& sc = gSolutionConditions;
  sp.scale = CurrentScanSet().signalPerConcentration;
  sp.repulsive = as.repulsive;
  sp.hardSphere = as.hardSphere;
  sp.dimerNonideal = as.dimerNonideal;
  sp.polynomialSD = as.polynomialSD;
  sp.csClSD = as.csClSD;
  sp.scheme = as.integrationScheme;
  sp.layered = gModelSelectorFlags.ZoneCentrifugationModel;
  sp.vbar = sc.vbar;
  sp.density = sc.density;
  sp.temperature = sc.temperature;
  sp.viscosity = sc.viscosity;
}

// Loading concentration of the selected model.
double LoadingConcentration() {
  // Only the nonideal single-species model loads at its own concentration; every other kind uses
  // the total.
  const AssociationModelParams& as = gAssociationModelParams;
  return gModelSelectorFlags.NonidealSingleSpeciesModel ? as.nonidealConcentration
                                                        : as.totalConcentration;
}

bool ThreeStates() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  return sel.MonomerDimerTetramerModel || sel.MonomerTetramerOctamerModel;
}

void SetInitialProfile(double loading) {
  LammGrid& g = CurrentLammGrid();
  const ScanSet& ss = CurrentScanSet();
  const int N = g.AllocatedGridSize;
  // The three states solve on the static grid whichever algorithm made the
  // radii: loaded there, a lamella keeps its amount.
  if (ThreeStates()) MakeConcDependentRadiiUniform();
  // A measured initial distribution takes precedence over zone loading and the uniform fill, but
  // only when initial data points exist.
  if (LammSettings().experimentalInitialDistribution && ss.initialData.points > 0) {
    ExperimentalInitialProfileOnGrid(1.0, true);
    return;
  }
  if (gModelSelectorFlags.ZoneCentrifugationModel) {
    ZoneLamellaLoading(g.Radius, N, loading, gModelParams.zoneValue, false,
                       gModelSelectorFlags.AnyPlanarGeometryModel(), g.Concentration);
    return;
  }
  // The grid is 1-based: entries 1 to N each get the loading.
  for (int i = 1; i <= N; ++i) g.Concentration[i] = loading;
}

// Static grid below the normalised switching s, the moving frame above.
void ChooseAlgorithmForModel(double s) {
  LammSolverSettings& st = LammSettings();
  if (!st.automaticAlgorithm || CurrentScanSet().count < 1) return;
  // The switching s is normalised to 30000 rpm. At 60000 rpm wr is 2, so the threshold is a
  // quarter of automaticSwitchS.
  const double wr = LastScan().rpm / 30000.0;
  const double threshold = st.automaticSwitchS / (wr * wr);
  if (s < threshold) {
    // Staying on the same algorithm returns before the grid is resized. The moving branch still
    // sets automaticSGrid either way.
    if (st.claverieAlgorithm) return;
    st.claverieAlgorithm = 1;
    st.fixedTimeStep = 0;
    st.movingHatAlgorithm = 0;
  } else {
    st.automaticSGrid = 1;
    if (st.movingHatAlgorithm) return;
    st.movingHatAlgorithm = 1;
    st.claverieAlgorithm = 0;
  }
  // The grid is rebuilt only after the algorithm actually switched.
  SetLammGridSize(st.gridSize.inUse);
}

// The solver of the chosen algorithm; a result code of the static twin.
int RunConcDependentSolver(bool staticOnly) {
  // staticOnly forces the static solver. After a moving-frame run the moving grid's radii are
  // brought up to date before the code is returned.
  if (!staticOnly && LammSettings().movingHatAlgorithm) {
    const int code = SimulateNonidealMovingFrameLamm();
    UpdateMovingGridRadii();
    return code;
  }
  return SimulateConcDependentLamm();
}

}  // namespace

void LoadConcDependentSpeciesFromModel() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  const AssociationModelParams& as = gAssociationModelParams;
  ConcDependentSpecies& sp = CurrentConcDependentSpecies();
  // The record is cleared first, so fields belonging to another kind stay at their defaults.
  sp = ConcDependentSpecies{};
  CommonSpeciesFields(sp);
  using Kind = ConcDependentSpecies::Kind;
  if (sel.MonomerDimerModel || sel.MonomerTrimerModel) {
    sp.kind = sel.MonomerDimerModel ? Kind::Dimer : Kind::Trimer;
    sp.s1 = as.sMonomer;
    sp.s2 = as.sNmer;
    sp.D1 = SpeciesDiffusion(as.sMonomer, as.monomer);
    sp.D2 = SpeciesDiffusion(as.sNmer, as.nmer);
    sp.logK = as.logK;
    sp.logKs = as.logKs;
  } else if (ThreeStates()) {
    sp.kind = sel.MonomerDimerTetramerModel ? Kind::DimerTetramer : Kind::TetramerOctamer;
    // Index 0 is unused, which keeps the masses aligned with the 1-based s3 and D3.
    const float mass[4] = {0, as.monomer3, as.nmer3a, as.nmer3b};
    for (int k = 1; k <= 3; ++k) {
      sp.s3[k] = as.s3[k];
      sp.D3[k] = SpeciesDiffusion(as.s3[k], mass[k]);
    }
    // s1 and D1 mirror the first state because ChooseAlgorithmForModel reads s1 whatever the kind.
    sp.s1 = sp.s3[1];
    sp.D1 = sp.D3[1];
    sp.logKa = as.logK3a;
    sp.logKb = as.logK3b;
  } else {
    sp.kind = Kind::Nonideal;
    sp.s1 = as.nonidealS;
    sp.D1 = SpeciesDiffusion(as.nonidealS, as.nonidealD);
    sp.logKs = as.logKs;
    sp.logKd = as.logKd;
    // The variant model forces hardSphere on whatever the parameters hold.
    if (sel.NonidealVariantModel) sp.hardSphere = 1;
  }
}

// This overwrites the shared species record with a single nonideal species at the s and D given,
// then runs whichever algorithm the settings hold.
int RunFirstComponentNonideal(double s, double D) {
  const AssociationModelParams& as = gAssociationModelParams;
  ConcDependentSpecies& sp = CurrentConcDependentSpecies();
  sp = ConcDependentSpecies{};
  CommonSpeciesFields(sp);
  sp.kind = ConcDependentSpecies::Kind::Nonideal;
  sp.s1 = s;
  sp.D1 = D;
  sp.logKs = as.logKs;
  sp.logKd = as.logKd;
  return RunConcDependentSolver(false);
}

void ReportConcDependentErrors(FitHost* host, int code) {
  const LammSolverSettings& st = LammSettings();
  if (!host) return;
  // The flags the code's own report raises are that report: each failure
  // is told once.
  const bool singular = st.singularMatrixError, outOfRange = st.nonidealityOutOfRange,
             discretization = st.discretizationError;
  if (code != kLammSolved) ReportSimulationError(host, code);
  if (singular && code != kLammSingularMatrix) ReportSimulationError(host, kLammSingularMatrix);
  if (outOfRange && code != kLammNonidealOutOfRange) ReportSimulationError(host, kLammNonidealOutOfRange);
  // An amount-not-kept code already covers a discretization failure, so it is not reported twice.
  if (discretization && code != kLammDiscretization && code != kLammAmountNotKept)
    ReportSimulationError(host, kLammDiscretization);
}

void SimulateConcDependentModel(FitHost* host) {
  ModelParams& mp = gModelParams;
  ScanSet& ss = CurrentScanSet();
  LammSolverSettings& st = LammSettings();
  LammRunState& rs = CurrentLammRunState();
  ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  const StaticGridSolventHooks& solvent = CurrentStaticGridSolventHooks();
  // The hook may be absent, so its presence is checked before it is called.
  if (solvent.useInhomogeneousSolvent && solvent.useInhomogeneousSolvent()) {
    // Once per Run, and once per fit rather than at every evaluation.
    const bool quiet = gFitEngineState.fitRunning != 0;
    // Outside a fit the warning appears at every call. During a fit it appears once, until
    // inhomogeneousWarningShown is reset elsewhere.
    if (!quiet || !gSimulationSwitches.inhomogeneousWarningShown) {
      if (quiet) gSimulationSwitches.inhomogeneousWarningShown = 1;
      Exclaim(host, "this model is not implemented yet for inhomogeneous solvent");
    }
  }
  // Equilibrium data only draws a warning; the simulation still runs.
  if (ss.equilibriumMode) Exclaim(host, "not implemented yet for sed eq data");
  rs.species = 1;
  mp.scaleFactor[1] = 1.0f;
  LoadConcDependentSpeciesFromModel();
  const ConcDependentSpecies& sp = CurrentConcDependentSpecies();
  ChooseAlgorithmForModel(sp.s1);
  if (!CurrentLammGrid().GridAllocated || !CurrentLammGrid().ConcDependentArrays[0]) {
    // The run ends with no-memory only when both resizing the grid and allocating the arrays fail.
    if (!SetLammGridSize(st.gridSize.inUse) && !AllocLammArrays()) {
      if (host) ReportSimulationError(host, kLammNoWorkMemory);
      return;
    }
  }
  const double loading = LoadingConcentration();
  SetInitialProfile(loading);
  SetAccelerationPhase();
  // Three states with a molar mass of 0 give no D: the signal stays constant.
  const bool constant = ThreeStates() && gFitEngineState.molarMassParameters &&
                        gAssociationModelParams.nmer3b <= 0;
  gSimulationSwitches.constantSignal = constant ? 1 : 0;
  if (!constant) {
    SetLammSolverStartState(host, false);
    // The flags are cleared so that ReportConcDependentErrors sees only this run's failures.
    st.singularMatrixError = st.discretizationError = st.nonidealityOutOfRange = 0;
    // Three-state models always take the static solver, matching the uniform radii set in
    // SetInitialProfile.
    const int code = RunConcDependentSolver(ThreeStates());
    ReportConcDependentErrors(host, code);
    // Where OptionToggle223 is set, the last scan's model is zeroed and then overwritten with the
    // final grid profile interpolated onto its radii.
    if (st.OptionToggle223 && ss.count >= 1) {
      // The last scan shows the final profile itself.
      const LammGrid& g = CurrentLammGrid();
      const int j = ss.order[ss.count];
      for (int p = 1; p <= ss.points[j]; ++p) ss.model[j][p] = 0;
      InterpolateCellProfile(ss.points[j], ss.radii[j], ss.model[j], g.AllocatedGridSize, g.Radius,
                             g.Concentration);
    }
  } else {
    // Scans ordered before gFirstSimulatedScan keep their models; each later scan is set flat at
    // the loading.
    for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
      const int j = ss.order[pos];
      for (int p = 1; p <= ss.points[j]; ++p) ss.model[j][p] = static_cast<float>(loading);
    }
    // The common-grid curves take the grid's concentration for every scan. In this branch that is
    // the starting profile, since no solver ran.
    if (CurvesOnCommonGrid() && ss.gridLength > 0) {
      LammGrid& g = CurrentLammGrid();
      EnsureSpeciesCurves(1);
      for (int pos = 1; pos <= ss.count; ++pos)
        InterpolateOntoGridD(ss.gridLength, ss.grid, ss.species[1].onGridPerScan[ss.order[pos]],
                             g.AllocatedGridSize, g.Radius, g.Concentration);
    }
  }
  // The progress window is cleared before the buffer-sedimentation hook runs.
  rs.progressWindow = nullptr;
  if (hooks.bufferSedimentationOn()) hooks.updateBufferSedimentation(host);
}
