#include "distributions/conti_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/dls/dls_loading.h"
#include "data/load_hooks.h"
#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "distributions/conti_context.h"
#include "distributions/conti_detection.h"
#include "distributions/conti_grid.h"
#include "distributions/conti_model_family.h"
#include "distributions/conti_run_kernels.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/distribution_loader.h"
#include "distributions/distribution_transforms.h"
#include "distributions/electrophoresis_kernels.h"
#include "distributions/max_entropy.h"
#include "distributions/ms_table.h"
#include "distributions/nnls.h"
#include "distributions/neq_model_fill.h"
#include "distributions/normal_equations.h"
#include "distributions/prior_assembly.h"
#include "distributions/regularization_scaling.h"
#include "distributions/work_blocks.h"
#include "fit/rmsd.h"
#include "fit/fit_engine_state.h"
#include "fit/model_evaluation.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_outcome.h"
#include "lamm/lamm_settings.h"
#include "numerics/constants.h"
#include "numerics/regrid.h"
#include "platform/sounds.h"
#include "platform/diagnostics.h"
#include "platform/error_box.h"
#include "platform/fatal_error.h"
#include "platform/input_events.h"
#include "platform/user_interface.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Since(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

const ModelSelectorFlags& F() { return gModelSelectorFlags; }

void Trace(const char* text) { platform::WriteDiagnostics(text); }

void Text(int y, const std::string& t) { ContiRunText(y, t); }

bool Stopped() { return platform::StopFlag().load(); }

bool ElectrophoresisModel() { return F().ElectrophoresisCVModel || F().ElectrophoresisLsgModel; }

constexpr const char* kNoMemoryText = "not enough memory for the distribution's work arrays - nothing was computed";

// The progress line under "calculating normal equations", when the window
// has been painted and the line is switched on; true when shown.
bool ShowProgressLine(int penColour) {
  DistributionPlotHost* h = GetDistributionPlotHost();
  if (!h || !ContiContext().drawingEnabled || !Conti().progressLine) return false;
  if (!gFitEngineState.fitRunning) h->DrawText(10, 50, "calculating normal equations");
  h->ShowProgressLine(penColour, 10, 65);
  return true;
}

void EraseProgressLine() {
  if (DistributionPlotHost* h = GetDistributionPlotHost()) h->EraseProgressLine();
}

// The run's view of the records of the fit engine and the model.
void FillRunInputs() {
  ContiRunContext& c = ContiContext();
  UpdateContiShapeFromModel(ContiHooks().bufferCorrection && ContiHooks().bufferConcentrationFitted);
  c.dlsData = CurrentDataTypeFlags().dls != 0;
  LoadNeqInputsFromModel();
  NormalEquationInputs& in = NeqInputs();
  in.bufferSedimentation = ContiHooks().bufferCorrection;
  in.bufferConcentrationFitted = ContiHooks().bufferConcentrationFitted;
  const ContiSettings& cs = Conti();
  in.timeCourse = F().DlsIRhTimeCourseModel != 0;
  in.timeCourseFirst = std::max(1, static_cast<int>(cs.timeCourseFirstScan));
  in.timeCourseLast = std::max(in.timeCourseFirst, static_cast<int>(cs.timeCourseLastScan));
}

// A Run the user stopped says so; the fits and series that run it quietly
// have their own word for a stop.
void SayUserInterrupt() {
  const ContiSettings& cs = Conti();
  if (cs.silent || !cs.runCommand || gFitEngineState.fitRunning) return;
  platform::Tell("ERROR", "user interrupt", platform::BoxIcon::Information);
}

}  // namespace

bool DlsDataAsFieldAutocorrelation() {
  ForgetStopLeftByOthers();
  const ScanSet& sc = CurrentScanSet();
  if (sc.dlsRecords.size() < 2 || sc.dlsRecords[1].fieldFlag) return true;
  if (platform::UI().MessageBox("ERROR", "DLS data for this model must be field autocorrelation g(1) - transform?",
                                platform::BoxButtons::YesNo, platform::BoxIcon::Question) != platform::IDYES)
    return false;
  ToggleDlsFieldAutocorrelation();
  LoadHooks& h = CurrentLoadHooks();
  h.setPlotAxisTitles();
  h.invalidateWindow();
  return true;
}

namespace {

// The model of a synthetic data set: the stored distribution times the kernels.
void SyntheticModel() {
  ContiSettings& cs = Conti();
  ScanSet& sc = CurrentScanSet();
  NormalEquationBlock& b = NeqBlock();
  const int n = cs.gridSize;
  for (int i = 1; i <= n; ++i) {
    b.solution[i] = cs.distribution[i];
    cs.companionDistribution[i] = 0.0f;
    if (b.savedSolution) b.savedSolution[i] = 0.0;
  }
  std::vector<float> onGrid(static_cast<size_t>(sc.gridLength) + 1);
  for (int j = 1; j <= sc.count; ++j) {
    for (int r = 1; r <= sc.gridLength; ++r) {
      double v = 0.0;
      for (int k = 1; k <= n; ++k) v += cs.distribution[k] * WorkBlock().lammSolutions[k][j][r];
      onGrid[r] = static_cast<float>(v);
    }
    if (sc.model[j]) {
      for (int p = 1; p <= sc.points[j]; ++p) sc.model[j][p] = 0.0f;
      InterpolateOntoGrid(sc.points[j], sc.radii[j], sc.model[j], sc.gridLength, sc.grid,
                          onGrid.data());
    }
  }
  ConvertAmplitudesToDensity();
  FreeDistributionWorkArrays(WorkBlock().gridPoints);
  FreeNormalEquationBlock();
  RedrawDistributionPlot();
}

void Regularize() {
  ContiSettings& cs = Conti();
  const bool trace = !cs.silent || gFitEngineState.fitRunning || cs.monteCarloRun;
  if (trace) Trace("\nStarting Regularization");
  SolveWithChosenRegularization();
  if (trace) Trace(" --> DONE");
}

}  // namespace

void SolveWithChosenRegularization() {
  ContiSettings& cs = Conti();
  NormalEquationBlock& b = NeqBlock();
  if (TwoDimensionalModel()) {
    ScaleRegularization();
  } else if (cs.showBothRegularizations) {
    ScaleRegularization();
    if (b.savedSolution)
      for (int i = 1; i <= b.gridPoints; ++i) b.savedSolution[i] = b.solution[i];
    RegularizeDistribution();
  } else if (cs.maxEntropy) {
    RegularizeDistribution();
  } else {
    ScaleRegularization();
  }
}

ContiRunTimings& LastContiRunTimings() {
  static ContiRunTimings t;
  return t;
}

bool ContiNormalEquations(int penColour) {
  Trace("\n RunContiSed starting normal equations");
  ForgetStopLeftByOthers();
  const bool line = ShowProgressLine(penColour);
  FillRunInputs();
  const bool built = SelectAndBuildNormalEquations();
  if (line) EraseProgressLine();
  Trace("\n normal equations done");
  return built;
}

namespace {

// The end of a Run that was stopped, whichever step it was in: nothing it
// made is a result or is taken by the next Run, and the distribution shown
// before it is shown again.
void EndStoppedRun(const ShownDistribution& shownBefore) {
  ContiSettings& cs = Conti();
  DistArrays().kernelsWhole = false;
  CurrentScanSet().dataChanged = 1;
  if (cs.silent) return;
  FreeDistributionWorkArrays(WorkBlock().gridPoints);
  FreeNormalEquationBlock();
  shownBefore.PutBack();
  DistributionPlotHost* h = GetDistributionPlotHost();
  if (cs.runCommand && h) h->RequestRepaint();
  if (platform::StopDeadlinePassed() && cs.runCommand && !gFitEngineState.fitRunning)
    platform::Tell("ERROR", kRunTimeBoundText, platform::BoxIcon::Error);
  else
    SayUserInterrupt();
}

void RunContiSedSteps();

}  // namespace

void ShownDistribution::Copy(std::vector<float>& to, const float* from, int count) {
  to.clear();
  if (from && count > 0) to.assign(from + 1, from + count + 1);
}

void ShownDistribution::Back(const std::vector<float>& from, float* to) {
  if (to && !from.empty()) std::copy(from.begin(), from.end(), to + 1);
}

void ShownDistribution::Keep() {
  const ContiSettings& cs = Conti();
  const DistributionArrays& a = DistArrays();
  kept = false;
  if (!cs.sValues || !cs.distribution || cs.gridSize < 1 || cs.gridSize > a.allocatedN) return;
  n = cs.gridSize;
  Copy(s, cs.sValues, n);
  Copy(M, cs.molarMasses, n);
  Copy(c, cs.distribution, n);
  Copy(companion, cs.companionDistribution, n);
  n2 = cs.grid2DAmplitude && cs.grid2DSize <= a.allocated2D ? cs.grid2DSize : 0;
  nf = cs.ffValues && cs.ffCount <= a.allocatedFf ? cs.ffCount : 0;
  show2D = cs.show2D;
  Copy(amplitude2D, cs.grid2DAmplitude, n2);
  Copy(M2D, cs.grid2DM, n2);
  Copy(s2D, cs.grid2DS, n2);
  Copy(ff2D, cs.grid2DFf, n2);
  Copy(D2D, cs.grid2DD, n2);
  Copy(stokes2D, cs.grid2DStokes, n2);
  Copy(ff, cs.ffValues, nf);
  kept = true;
}

void ShownDistribution::PutBack() const {
  if (!kept) return;
  ContiSettings& cs = Conti();
  const DistributionArrays& a = DistArrays();
  const bool sameArrays = cs.sValues && cs.distribution && cs.gridSize == n && a.allocatedN == n &&
                          (n2 == 0 || (cs.grid2DAmplitude && cs.grid2DSize == n2 && a.allocated2D == n2)) &&
                          (nf == 0 || (cs.ffValues && a.allocatedFf == nf));
  if (!sameArrays) {
    FreeDistributionArrays();
    AllocDistributionArrays(n, n2, nf);
    if (n2 == 0) cs.grid2DSize = 0;
  }
  if (nf > 0) cs.ffCount = nf;
  Back(s, cs.sValues);
  Back(M, cs.molarMasses);
  Back(c, cs.distribution);
  Back(companion, cs.companionDistribution);
  Back(amplitude2D, cs.grid2DAmplitude);
  Back(M2D, cs.grid2DM);
  Back(s2D, cs.grid2DS);
  Back(ff2D, cs.grid2DFf);
  Back(D2D, cs.grid2DD);
  Back(stokes2D, cs.grid2DStokes);
  Back(ff, cs.ffValues);
  cs.show2D = show2D;
  if (!sameArrays) BuildDistributionPlot();
}

void RunContiSed() {
  ShownDistribution shownBefore;
  const ContiSettings& cs = Conti();
  if (!cs.silent && !cs.synthetic) shownBefore.Keep();
  ContiRunStopped() = false;
  try {
    RunContiSedSteps();
  } catch (const platform::CommandFailure&) {
    // A routine failed on what the data gave it (its box has been shown):
    // the Run ends as a stopped one does, without a result and with the
    // distribution from before it, and the command ends.
    ContiRunStopped() = false;
    Conti().lastRunFailed = 1;
    DistArrays().kernelsWhole = false;
    CurrentScanSet().dataChanged = 1;
    platform::StopFlag() = false;
    if (!cs.silent) {
      FreeDistributionWorkArrays(WorkBlock().gridPoints);
      FreeNormalEquationBlock();
      shownBefore.PutBack();
      if (DistributionPlotHost* h = GetDistributionPlotHost()) h->RequestRepaint();
    }
    throw;
  }
  if (ContiRunStopped()) EndStoppedRun(shownBefore);
  ContiRunStopped() = false;
}

namespace {

// The checks before the Run makes anything; false when it may not run (the
// reason has been told).
bool RunMayStart() {
  ContiSettings& cs = Conti();
  const ScanSet& sc = CurrentScanSet();
  LammSolverSettings& ls = LammSettings();
  const ModelSelectorFlags& f = F();
  const DataTypeFlags& df = CurrentDataTypeFlags();
  if (ls.timesFromW2t && f.NonidealCSModel) {
    platform::Tell("", "nonideal c(s) not implemented for wwt times (switch Lamm Eq settings and reload data)");
    return false;
  }
  if (f.CSWithMsTableModel) {
    cs.msTablePlot = 1;
    DistributionArrays& da = DistArrays();
    if (da.plotRebuildPending) {
      MakeDistributionPlot();
      da.plotRebuildPending = false;
    }
  }
  if (df.dls && !DlsDataAsFieldAutocorrelation()) return false;
  if (!ls.movingHatAlgorithm) {
    ls.movingHatAlgorithm = 1;
    ls.claverieAlgorithm = 0;
  }
  if (sc.count < 1) {
    platform::Tell("ERROR", "load data first", platform::BoxIcon::Error);
    return false;
  }
  if (df.electrophoresis && !f.ElectrophoresisCVModel && !f.ElectrophoresisLsgModel) {
    platform::Tell("", "not implemented for electrophoresis data");
    return false;
  }
  if (sc.equilibriumMode && (f.LsgStarModel || f.HybridCSLsgModel || f.LsgStarWith1DiscreteModel))
    platform::Tell("", "not implemented for sed eq data", platform::BoxIcon::Warning);
  // DLS sets keep their first and last log10 lag time there: a last lag
  // time of 1 s is a bottom of 0.
  if (!df.dls && (gModelParams.meniscus == 0.0f || gModelParams.bottom == 0.0f)) {
    platform::Tell("", "set Meniscus and Bottom first");
    return false;
  }
  if (f.NonidealCSModel && !ContiHooks().nonidealList) {
    // Without its concentration-dependent species a grid of ideal ones would
    // be another model under its name.
    platform::Tell("ERROR",
                   "Nonideal c(s) cannot be computed yet: its concentration-dependent Lamm solutions "
                   "are not available");
    return false;
  }
  return true;
}

// The fit limits of the Run's scans (a missing one becomes the cell end)
// and the Run's inputs; false when the Run cannot go on (told why).
bool FitLimitsAndInputs() {
  ContiSettings& cs = Conti();
  ScanSet& sc = CurrentScanSet();
  const DataTypeFlags& df = CurrentDataTypeFlags();
  // A missing limit becomes the cell end, moved inside the data as every
  // other change of the limits is. The limits of DLS data are log10 lag
  // times, where 0 (1 s) is a limit like any other.
  if (sc.leftFitLimit == 0.0f && !df.dls) {
    sc.leftFitLimit = gModelParams.meniscus;
    CheckLeftFitLimit();
  }
  if (sc.rightFitLimit == 0.0f && !df.dls) {
    sc.rightFitLimit = gModelParams.bottom;
    CheckRightFitLimit();
  }
  if (PointsInsideTheFitLimits() == 0) {
    platform::Tell("ERROR", "no data points inside the fit limits", platform::BoxIcon::Error);
    return false;
  }
  if (!cs.silent) UnpackModelParameters();
  if (ElectrophoresisModel() && !ElectrophoresisSettingsAccepted()) return false;
  FillRunInputs();
  if (!gFitEngineState.fitRunning) Text(30, "allocating memory space...    ");
  return true;
}

// The largest s (S) whose boundary the earliest scan still holds inside
// the outer data limit; 0 where the data have no such bound.
double MaximumObservableS() {
  const ContiSettings& cs = Conti();
  const ScanSet& sc = CurrentScanSet();
  const ModelSelectorFlags& f = F();
  const DataTypeFlags& df = CurrentDataTypeFlags();
  double maxS = 0.0;
  if (!df.dls && !cs.synthetic && !f.ElectrophoresisCVModel && sc.grid && sc.lastGridPoint >= 1) {
    const ScanRecord& first = sc.records[sc.order[1]];
    const float w = static_cast<float>(RpmToOmega(first.rpm));
    const float w2 = w * w;
    const double w2t = first.w2t / w2 * w2;
    maxS = 1e13 * std::log(sc.grid[sc.lastGridPoint] / gModelParams.meniscus) / w2t;
  }
  return maxS;
}

// The distribution's grid (set up again unless the Run is silent or
// synthetic) and the work arrays of its kernels and normal equations; false
// when the Run cannot go on (told why).
bool SetUpGridAndWorkArrays(bool twoD) {
  ContiSettings& cs = Conti();
  const ScanSet& sc = CurrentScanSet();
  const ModelSelectorFlags& f = F();
  // The mean field is chosen for the scans the run sees (the linearised
  // copy when the detection is corrected), also in each run of a fit.
  if (f.NonidealCSModel && !cs.synthetic && (!cs.silent || gFitEngineState.fitRunning) &&
      ContiHooks().checkMeanField)
    ContiHooks().checkMeanField();
  if (!cs.silent && !cs.synthetic) {
    if (!twoD) {
      if (!SetupContiGrid()) return false;
    } else if (ContiFF0GridChanged()) {
      if (!SetupContiGrid()) return false;
      cs.csffRecompute = 1;
    } else {
      AssemblePriorProbability();
      cs.csffRecompute = 0;
    }
  }
  if (cs.silent) cs.csffRecompute = 1;
  if (!WorkBlock().lammSolutions || !cs.molarMasses) {
    // A run inside a fit reuses the grid of the Run before it.
    platform::Tell("ERROR", "the distribution's grid is not set up - nothing was computed", platform::BoxIcon::Error);
    return false;
  }
  {
    // A silent run keeps the arrays of the last set-up, but its scans may
    // have been regridded since (the linearised copy of a corrected
    // detection gets a grid of its own): kernel rows of the old length
    // would be overrun.
    const DistributionWorkBlock& wb = WorkBlock();
    const int rows = twoD ? cs.grid2DSize : cs.gridSize;
    if (wb.scans != sc.count || wb.gridLength != sc.gridLength || wb.gridPoints != rows) {
      if (!AllocDistributionWorkArrays(rows, sc.count, sc.gridLength) ||
          !AllocNormalEquationBlock(rows, sc.count, sc.gridLength)) {
        platform::Tell("ERROR", kNoMemoryText, platform::BoxIcon::Error);
        return false;
      }
    }
  }
  return true;
}

void RunContiSedSteps() {
  const auto t0 = SteadyClock::now();
  ContiRunTimings& timing = LastContiRunTimings();
  timing = ContiRunTimings{};
  ContiSettings& cs = Conti();
  ScanSet& sc = CurrentScanSet();
  LammSolverSettings& ls = LammSettings();
  const ModelSelectorFlags& f = F();
  const DataTypeFlags& df = CurrentDataTypeFlags();
  Trace("\nEntering RunContiSed");
  cs.msTablePlot = 0;
  // Every way out before the regularisation leaves no result.
  cs.lastRunFailed = 1;
  TakeNNLSTrialFailure();
  ls.discretizationError = 0;
  if (!RunMayStart()) return;
  LinearisedScansDuringRun detection;
  if (!FitLimitsAndInputs()) return;
  const double maxS = MaximumObservableS();
  const bool twoD = TwoDimensionalModel();
  if (!SetUpGridAndWorkArrays(twoD)) return;

  const int n = twoD ? cs.grid2DSize : cs.gridSize;
  DistributionArrays& da = DistArrays();
  da.transformedToR = da.transformedToS20 = false;
  const bool compute = !twoD || cs.csffRecompute;
  if (compute) {
    da.kernelsWhole = false;
    ForgetContiKernelInputs();
  }
  const auto tLamm = SteadyClock::now();
  // Equilibrium data have no Lamm solutions: each grid point's kernel is
  // the Boltzmann curve of its buoyant mass.
  const bool equilibrium = sc.equilibriumMode && !df.dls;
  if (compute && !ComputeContiKernels(n, maxS, equilibrium)) return;
  timing.lamm = Since(tLamm);
  Trace("\n RunContiSed loop and sims done");

  const auto tNeq = SteadyClock::now();
  if (compute) {
    if (!gFitEngineState.fitRunning) {
      Trace("\n RunContiSed normal equations output start");
      Text(50, "calculating normal equations (hit any key to interrupt)...");
      Trace("-end.");
    }
    if (cs.synthetic && !twoD) {
      SyntheticModel();
      CurrentModelEvaluationHooks().nonlinearInverse();
      return;
    }
    const bool built = ContiNormalEquations(1);
    if (f.NonidealCSModel && ContiHooks().refineMeanField) ContiHooks().refineMeanField();
    // Only kernels and normal equations computed whole are there for the
    // next Run of an unchanged c(s,f/f0) grid to take.
    da.kernelsWhole = built && !Stopped();
    // Only a Run's own inputs are known (a fit's runs move the parameters).
    if (da.kernelsWhole && twoD && !cs.silent) KeepContiKernelInputs();
  }
  timing.normalEquations = Since(tNeq);
  if (!gFitEngineState.fitRunning) Text(70, "calculating distribution, adjusting variance ratio  ");

  const auto tReg = SteadyClock::now();
  const bool line = ShowProgressLine(1);
  bool interrupted = Stopped();
  if (!interrupted) {
    Regularize();
    // The regularisation of a Run takes the user's key too.
    interrupted = Stopped();
  }
  if (!interrupted) {
    // A solve that could not go on inside a fit's trial rejects the trial.
    cs.lastRunFailed = TakeNNLSTrialFailure() ? 1 : 0;
    // A fixed buffer concentration stays what it was: its kernel is not
    // among the solved amplitudes.
    ContiRunHooks& hooks = ContiHooks();
    if (!cs.lastRunFailed && hooks.bufferCorrection && NeqBlock().solution && !NeqBlock().fixedComponent) {
      hooks.bufferConcentration = NeqBlock().solution[1];
      if (hooks.bufferConcentrationSolved) hooks.bufferConcentrationSolved(hooks.bufferConcentration);
    }
  } else {
    // A stop is what the user asked for: no error box, and the
    // distribution shown before stays (put back below).
    sc.dataChanged = 1;
    ContiRunStopped() = true;
    PlaySoundOk();
    platform::StopFlag() = false;
  }
  timing.regularization = Since(tReg);
  Trace("\n RunContiSed cleanup start");
  if (line) EraseProgressLine();
  if (!interrupted) detection.HandOn();
  if (!cs.silent && !interrupted) ShowContiSolution();
  if (f.CSWithMsTableModel && !cs.silent) FreeSMTable();  // a fit's evaluations set up no grid to read it
  ls.automaticAlgorithm = 1;
  ls.fixedTimeStep = 0;
  ls.movingHatAlgorithm = 0;
  ls.claverieAlgorithm = 1;
  if (f.NonidealCSModel && (gFitEngineState.fitTINoise || gModelParams.riNoiseFit) && ContiHooks().endNonidealRun)
    ContiHooks().endNonidealRun();
  Trace(" --> cleanup done.");
  timing.total = Since(t0);
}

}  // namespace

bool RunContiSedQuiet() {
  if (gFitEngineState.stopRequested) return false;
  ContiSettings& cs = Conti();
  cs.silent = 1;
  RunContiSed();
  cs.silent = 0;
  FillModelBaselineScanRange();
  CurrentModelEvaluationHooks().nonlinearInverse();
  RestoreScanChoice();
  const NormalEquationBlock& b = NeqBlock();
  if (b.solution && cs.distribution)
    for (int i = 1; i <= cs.gridSize; ++i) cs.distribution[i] = static_cast<float>(b.solution[i]);
  ConvertAmplitudesToDensity();
  return !gFitEngineState.stopRequested;
}
