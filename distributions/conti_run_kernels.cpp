#include "distributions/conti_run_kernels.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "data/scan_set.h"
#include "distributions/conti_context.h"
#include "distributions/conti_grid.h"
#include "distributions/conti_lamm_list.h"
#include "distributions/conti_model_family.h"
#include "distributions/conti_run.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/electrophoresis_kernels.h"
#include "distributions/hydrodynamics.h"
#include "distributions/ms_table.h"
#include "distributions/normal_equations.h"
#include "distributions/work_blocks.h"
#include "fit/dls_kernels.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_outcome.h"
#include "lamm/lamm_settings.h"
#include "platform/error_box.h"
#include "platform/input_events.h"
#include "platform/sounds.h"
#include "platform/user_interface.h"

bool& ContiRunStopped() {
  static bool stopped = false;
  return stopped;
}

void ContiRunText(int y, const std::string& t) {
  DistributionPlotHost* h = GetDistributionPlotHost();
  if (h && ContiContext().drawingEnabled) h->DrawText(10, y, t);
}

namespace {

const ModelSelectorFlags& F() { return gModelSelectorFlags; }

bool Stopped() { return platform::StopFlag().load(); }

void Text(int y, const std::string& t) { ContiRunText(y, t); }


// Interruption of the kernels: no result, the kernels go.
void InterruptedKernels() {
  ContiSettings& cs = Conti();
  CurrentScanSet().dataChanged = 1;
  ContiRunStopped() = true;
  if (!cs.silent) {
    DistributionPlotHost* h = GetDistributionPlotHost();
    if (cs.runCommand && h) h->RequestRepaint();
    FreeDistributionWorkArrays(WorkBlock().gridPoints);
    FreeNormalEquationBlock();
  }
  platform::StopFlag() = false;
}

// The DLS kernels of grid point i with diffusion coefficient D (cm^2/s);
// false ends the run: a refused set leaves no distribution behind, an
// interrupt is handled as for the Lamm solutions.
bool DlsGridPointKernels(int i, double D) {
  ContiSettings& cs = Conti();
  if (!gFitEngineState.fitRunning) {
    char text[120];
    std::snprintf(text, sizeof text, "simulating for D = %.3e cm^2/sec (log10(rh/cm) = %1.3e)    ", D,
                  static_cast<double>(cs.sValues[i]));
    Text(30, text);
  }
  DlsKernelInputs& in = DlsKernels();
  in = DlsKernelInputs{};
  in.D = D;
  in.amplitude = 1.0;
  in.gridPoint = i;
  in.cube = WorkBlock().lammSolutions;
  in.ownLagTimes = cs.ownLagTimes != 0;
  in.firstSet = NeqInputs().timeCourseFirst;
  in.lastSet = NeqInputs().timeCourseLast;
  const bool filled = F().DlsIRhTimeCourseModel ? ComputeDlsKernels() : ComputeDlsKernelsFull();
  if (!filled) {
    platform::StopFlag() = false;
    CurrentScanSet().dataChanged = 1;
    FreeDistributionWorkArrays(WorkBlock().gridPoints);
    FreeNormalEquationBlock();
    return false;
  }
  if (Stopped()) {
    InterruptedKernels();
    return false;
  }
  return true;
}

struct Species {
  double s = 0, D = 0, M = 0;
};

// The species of "Nonideal c(s)" in their mean field, with the error marks
// of the ideal list; a refusal (negative code) has told its reason.
void RunNonidealSpeciesList(int n, const double* s, const double* D, const double* vbar) {
  LammSolverSettings& st = LammSettings();
  st.discretizationError = 0;
  st.singularMatrixError = 0;
  const int code = ContiHooks().nonidealList(n, s, D, vbar);
  st.listError = code;
  ReportListError(code);
  if (code == kLammDiscretization) st.discretizationError = 1;
  if (code == kLammSingularMatrix) st.singularMatrixError = 1;
}

// After the kernels of a grid point: an interrupt ends the run without a result.
bool GoOnAfterKernels() {
  if (!Stopped()) return true;
  InterruptedKernels();
  return false;
}

bool ElectrophoresisModel() { return F().ElectrophoresisCVModel || F().ElectrophoresisLsgModel; }

// The ls-g*(v) kernels of grid point i (velocity sp.s in um/s); false ends
// the run after an interrupt.
bool MigrationStepGridPointKernels(int i, const Species& sp) {
  ForgetStopLeftByOthers();
  ComputeMigrationStepKernel(i, sp.s);
  return GoOnAfterKernels();
}

// The c(v) kernels of grid points 1..n (velocities v, D in cm^2/s), on the
// threads of the species lists; false ends the run (no grid arrays, or an
// interrupt). Solver errors are collected in `error` for the one report
// after the grid.
bool MobilityKernels(CMobilityKernels& mobility, int n, const double* v, const double* D, int& error) {
  ForgetStopLeftByOthers();
  const auto progress = [&](int i) {
    if (gFitEngineState.fitRunning) return;
    char text[120];
    std::snprintf(text, sizeof text, "simulating for v = %.3f (D=%1.3e cm^2/sec)    ", v[i], D[i]);
    Text(30, text);
  };
  const int threads = Conti().multipleThreads ? LammListThreads() : 1;
  const int code = mobility.SolveList(n, v, threads, progress);
  if (code == kLammNoWorkMemory && !Stopped()) {
    // No grid arrays: as when the Lamm arrays cannot be allocated.
    FreeDistributionWorkArrays(WorkBlock().gridPoints);
    FreeNormalEquationBlock();
    return false;
  }
  error = code;
  return GoOnAfterKernels();
}

// The kernels of grid point i of equilibrium data: buoyant mass
// (1 - rho vbar) M, amplitude 1; false ends the run (interrupt, or no
// equilibrium model installed).
bool EquilibriumGridPointKernels(int i, const Species& sp, double vbar) {
  ContiRunHooks& hooks = ContiHooks();
  if (!hooks.equilibriumKernels) {
    platform::Tell("ERROR in simulation", "equilibrium model curves are not available for this model");
    FreeDistributionWorkArrays(WorkBlock().gridPoints);
    FreeNormalEquationBlock();
    return false;
  }
  if (!gFitEngineState.fitRunning) {
    char text[160];
    if (MassGridModel())
      std::snprintf(text, sizeof text, "solving Lamm equation for M = %.0f Da (D=%1.3e cm^2/sec, s=%.3fS), n=%d    ",
                    sp.M, sp.D, sp.s, LammSettings().gridSize.inUse);
    else
      std::snprintf(text, sizeof text,
                    "solving Lamm equation for s = %.3f S (D=%1.3e cm^2/sec, M=%.0f), n=%d    ", sp.s, sp.D, sp.M,
                    LammSettings().gridSize.inUse);
    Text(30, text);
  }
  hooks.equilibriumKernels(i, (1.0 - gSolutionConditions.density * vbar) * sp.M);
  return GoOnAfterKernels();
}

// s, D and M of grid point i (x its M-grid value, T in C) for the chosen
// model; false ends the run (its message has been shown).
bool GridSpecies(int i, float T, Species& sp) {
  ContiSettings& cs = Conti();
  SolutionConditions& sol = gSolutionConditions;
  const ModelSelectorFlags& f = F();
  const bool twoD = TwoDimensionalModel();
  // The 2-D points run past the s grid (N2 = N x n_f); they take their
  // values from the 2-D arrays only.
  const float x = twoD ? 0.0f : cs.molarMasses[i];
  float* sg = cs.sValues;
  float* mg = cs.molarMasses;
  float s = 0, M = 0, D = 0;
  // Point 1 as the discrete species of the model, with its entered s and M.
  auto enteredSpecies = [&] {
    s = sg[1] = cs.discreteS;
    M = mg[1] = cs.discreteM;
    D = SvedbergD(M, s, T);
  };
  // M and D of the grid point's s under the global f/f0.
  auto globalFf0 = [&] {
    M = mg[i] = CalculateM(s);
    D = DFromMGlobalFf0(M, T);
  };
  if (f.CMPriorVbarModel) {
    M = x;
    sol.vbar = VbarFromMass(x);
    sol.vbarRho = sol.vbar * sol.density;
    D = DFromMGlobalFf0(M, T);
    s = SFromMD(M, D, T);
  } else if (f.CMPowerLawModel) {
    M = x;
    s = SFromM(x);
    D = SvedbergD(M, s, T);
  } else if (f.CMInvariantDModel && !f.ElectrophoresisCVModel) {
    M = x;
    D = cs.ffValue * 1e-7f;
    s = static_cast<float>(1e13 * M * static_cast<double>(D) / ((T + 273.15) * 8.31451 * 1e7));
  } else if (f.ElectrophoresisCVModel) {
    s = sg[i];
    M = x;
    D = cs.constantD * 1e-7f;
  } else if (f.LsgStarModel || f.ZoneCentrifugationLsgModel || f.ElectrophoresisLsgModel) {
    s = sg[i];
    M = x;
    D = 0;
  } else if (f.HybridCSLsgModel) {
    if (i == 1 && cs.hybridDiscrete) {
      enteredSpecies();
    } else {
      s = sg[i];
      M = x;
      if (s <= cs.hybridThreshold) {
        globalFf0();
      } else {
        D = 0;
      }
    }
  } else if (f.LsgStarWith1DiscreteModel) {
    if (i == 1) {
      enteredSpecies();
    } else {
      s = sg[i];
      M = x;
      D = 0;
    }
  } else if (twoD) {
    if (i == 1 && f.CSff0With1DiscreteModel) {
      cs.grid2DS[1] = cs.discreteS;
      cs.grid2DM[1] = cs.discreteM;
      cs.grid2DFf[1] = Ff0FromMS(cs.discreteM, cs.discreteS, sol.vbar, sol.density, sol.viscosity);
    }
    s = cs.grid2DS[i];
    M = cs.grid2DM[i];
    D = M == 0.0f ? 0.0f : SvedbergD(M, s, T);
    cs.grid2DD[i] = D;
    // The Stokes radius of the point belongs to its diffusion coefficient.
    cs.grid2DStokes[i] = StokesRadiusFromD(D, T) * 1e9f;
    if (D == 0.0f) {
      char text[80];
      std::snprintf(text, sizeof text, "error: D = 0 encountered species #%d", i);
      platform::Tell("", text);
      return false;
    }
  } else if (f.CSModel) {
    s = sg[i];
    globalFf0();
  } else if (f.AnyBimodalCsModel()) {
    if (i == 1 && f.BimodalFF0With1DiscreteCSModel) {
      enteredSpecies();
    } else {
      s = sg[i];
      if (s < cs.secondFfSMin || s > cs.secondFfSMax) {
        globalFf0();
      } else {
        M = mg[i] = CalculateMff02(s, cs.secondFf);
        D = DFromMff0(M, T, cs.secondFf);
      }
    }
  } else if (f.FixFF0FloatingVbarCSModel) {
    s = sg[i];
    M = mg[i] = CalculateM(s);
    D = SvedbergD(M, s, T);
  } else if (f.GeneralScalingLawCSModel) {
    s = sg[i];
    M = mg[i] = MFromSPowerLaw(s);
    D = SvedbergD(M, s, T);
  } else if (f.FMScalingLawModel) {
    M = x;
    s = sg[i] = SFromMPowerLaw(x);
    D = cs.scalingZeroD ? 0.0f : SvedbergD(M, s, T);
  } else if (f.WormlikeChainCSModel) {
    s = sg[i];
    M = mg[i] = CalculateMofSforWormLikeChain(s);
    D = SvedbergD(M, s, T);
  } else if (f.ConformationalChangeCSModel) {
    s = sg[i];
    const bool inside = s >= cs.conformationSMin && s <= cs.conformationSMax;
    M = mg[i] = inside ? cs.conformationM : CalculateM(s);
    D = SvedbergD(M, s, T);
  } else if (f.NonidealCSModel) {
    // Point 1 is the discrete species once its s and M were entered (the
    // parameter box or a reloaded analysis); until then a grid point.
    if (i == 1 && gModelParams.parametersReloaded) {
      enteredSpecies();
    } else {
      s = sg[i];
      globalFf0();
    }
  } else if (f.CSWith1DiscreteModel || f.CSWith1DiscreteComponent || f.CSWithMsTableModel) {
    if (i == 1) {
      s = sg[1] = cs.discreteS;
      if (f.CSWith1DiscreteComponent || !f.CSWith1DiscreteModel) {
        M = cs.discreteM;
        D = SvedbergD(M, s, T);
      } else {
        D = cs.discreteD * 1e-7f;
        M = DFromSM(s, D, T);
      }
      mg[1] = M;
    } else {
      s = sg[i];
      M = mg[i] = CalculateM(s);
      if (f.CSWithMsTableModel) {
        M = mg[i] = static_cast<float>(InterpolateSMTable(s));
        D = SvedbergD(M, s, T);
      } else {
        D = DFromMGlobalFf0(M, T);
      }
    }
  } else if (f.CSInvariantDModel) {
    s = sg[i];
    D = cs.invariantD * 1e-7f;
    M = mg[i] = DFromSM(s, D, T);
  } else if (f.CSModel521) {
    s = sg[i];
    M = mg[i] = CalculateMofSforLinearRod(s, cs.ffValue);
    D = SvedbergD(M, s, T);
  } else {
    M = x;
    D = DFromMGlobalFf0(M, T);
    s = SFromMD(M, D, T);
  }
  if (!twoD) sg[i] = s;
  sp.s = s;
  sp.D = D;
  sp.M = M;
  return true;
}

// Species whose s the data could not show: the boundary of the fastest grid
// point must not have left the data in the earliest scan.
bool MaximumSCheckApplies() {
  const ContiSettings& cs = Conti();
  const ModelSelectorFlags& f = F();
  return !(f.LsgStarModel || f.LsgStarWith1DiscreteModel || f.HybridCSLsgModel ||
           f.ZoneCentrifugationLsgModel || f.ElectrophoresisLsgModel ||
           CurrentDataTypeFlags().dls || f.ElectrophoresisCVModel || CurrentScanSet().equilibriumMode ||
           cs.silent || cs.synthetic);
}

}  // namespace

bool ComputeContiKernels(int n, double maxS, bool equilibrium) {
  ContiSettings& cs = Conti();
  const ScanSet& sc = CurrentScanSet();
  LammSolverSettings& ls = LammSettings();
  const ModelSelectorFlags& f = F();
  const DataTypeFlags& df = CurrentDataTypeFlags();
  const bool twoD = TwoDimensionalModel();
  std::vector<double> sList(static_cast<size_t>(n) + 1), dList(sList.size()), vbarList(sList.size());
  if (equilibrium) ForgetStopLeftByOthers();
  const float T = df.dls ? gSolutionConditions.temperature - 273.15f : sc.records[sc.count].temperature;
  const bool checkMax = MaximumSCheckApplies();
  std::unique_ptr<CMobilityKernels> mobility;
  if (f.ElectrophoresisCVModel) mobility = std::make_unique<CMobilityKernels>(cs.constantD * 1e-7);
  int kernelError = 0;
  for (int i = 1; i <= n; ++i) {
    Species sp;
    if (df.dls) {
      sp.D = std::pow(10.0, static_cast<double>(cs.molarMasses[i]));
    } else if (!GridSpecies(i, T, sp)) {
      return false;
    }
    if (checkMax && sp.s > maxS) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "sedimentation coefficient #%d (%.3fS) is exceeding maximum observable s-values (%.3fS)\n"
                    "for given rotor speed, time of first scan, and outer data limit\n"
                    "load earlier scans or reduce maximal size of species",
                    i, sp.s, maxS);
      platform::Tell("", text);
      return false;
    }
    sList[i] = sp.s;
    dList[i] = sp.D;
    vbarList[i] = f.CMPriorVbarModel ? VbarFromMass(cs.molarMasses[i]) : gSolutionConditions.vbar;
    if (df.dls && !DlsGridPointKernels(i, sp.D)) return false;
    if (!mobility && f.ElectrophoresisLsgModel && !MigrationStepGridPointKernels(i, sp)) return false;
    if (equilibrium && !EquilibriumGridPointKernels(i, sp, vbarList[i])) return false;
    if (f.NonidealCSModel && !gFitEngineState.fitRunning) {
      // Its species are solved together afterwards: the grid is what can be shown.
      char text[160];
      std::snprintf(text, sizeof text, "solving Lamm equation for s = %.3f S (D=%1.3e cm^2/sec, M=%.0f), n=%d    ",
                    sp.s, sp.D, sp.M, ls.gridSize.inUse);
      Text(30, text);
    }
  }
  if (mobility && !MobilityKernels(*mobility, n, sList.data(), dList.data(), kernelError)) return false;
  mobility.reset();
  ForgetStopLeftByOthers();
  if (ElectrophoresisModel()) {
    ls.discretizationError = kernelError == kLammDiscretization ? 1 : 0;
    ls.singularMatrixError = kernelError == kLammSingularMatrix ? 1 : 0;
  } else if (!df.dls && !equilibrium) {
    if (f.NonidealCSModel)
      RunNonidealSpeciesList(n, sList.data(), dList.data(), vbarList.data());
    else
      RunSVContiSedList(n, sList.data(), dList.data(), vbarList.data());
  }
  if (Stopped()) {
    InterruptedKernels();
    return false;
  }
  // A lost or created loading has been told in its own words.
  if (ls.discretizationError && ls.listError != kLammAmountNotKept &&
      platform::ShowWhileCounting("ERROR in simulation", "discretization error")) {
    PlaySoundError();
    platform::Tell("ERROR in simulation", "discretization error", platform::BoxIcon::Error);
  }
  if (ls.singularMatrixError && platform::ShowWhileCounting("ERROR in simulation", "singular tridiagonal matrix!")) {
    PlaySoundError();
    platform::Tell("ERROR in simulation", "singular tridiagonal matrix!", platform::BoxIcon::Error);
  }
  if (ls.listError != 0) {
    // Kernels of species that were refused or failed are empty or not
    // finite: a distribution fitted to them would look like a result.
    if (!cs.silent && !twoD) {
      FreeDistributionWorkArrays(WorkBlock().gridPoints);
      FreeNormalEquationBlock();
    }
    return false;
  }
  return true;
}
