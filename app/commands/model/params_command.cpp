// The "Parameters" command: the dialog of the chosen model until its entries
// hold, then what follows from them (fit limits, defaults, the noise
// buttons).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/model/nonideal_cs_commands.h"
#include "app/commands/model/params_dialog.h"
#include "app/commands/model/params_dialog_parts.h"
#include "app/commands/model/wiener_skew_entries.h"
#include "app/commands/run_fit/fit_limits.h"
#include "app/dialogs/nonideal_params.h"
#include "app/screens/eq_test_screen.h"
#include "app/window/main_window_flags.h"
#include "app/window/txla_window.h"
#include "app/window/window_services.h"
#include "data/load_hooks.h"
#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "data/wiener_skew.h"
#include "distributions/conti_parameters.h"
#include "equilibrium/eqtools/eq_test_mode.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/model_table.h"
#include "lamm/lamm_settings.h"
#include "models/buffer/buffer_sed_settings.h"
#include "models/nonideal/mean_field/mean_field.h"
#include "platform/error_box.h"
#include "platform/sounds.h"
#include "platform/user_interface.h"

using namespace params_box;

namespace {

// The non-ideality of component 1 in the discrete model.
void AskNonideality() {
  ModelParams& mp = gModelParams;
  AssociationModelParams& as = gAssociationModelParams;
  const char* title = "NONIDEAL COMPONENT 1";
  float ks = mp.value20, kd = mp.value21;
  float answer = ks;
  if (InputFloat(&answer, ks, true, "log10(ks/(mg/ml)):", title)) mp.value20 = answer;
  mp.value20Fit = platform::UI().MessageBox(title, "fit ks?", platform::BoxButtons::YesNo,
                                            platform::BoxIcon::Question) == platform::IDYES;
  answer = kd;
  if (InputFloat(&answer, kd, true, "log10(kd/(mg/ml)):", title)) mp.value21 = answer;
  mp.value21Fit = platform::UI().MessageBox(title, "fit kd?", platform::BoxButtons::YesNo,
                                            platform::BoxIcon::Question) == platform::IDYES;
  // With the switch raised the packed slots 20 and 21 come from the
  // nonideality terms.
  as.logKs = mp.value20;
  as.logKsFit = mp.value20Fit;
  as.logKd = mp.value21;
  as.logKdFit = mp.value21Fit;
  float signal = static_cast<float>(CurrentScanSet().signalPerConcentration);
  answer = signal;
  if (InputFloat(&answer, signal, true, "Signal per mg/ml:", title))
    CurrentScanSet().signalPerConcentration = answer;
}

// Mean temperature of the loaded scans (degC); 20 without scans or for DLS data.
double MeanScanTemperature() {
  const ScanSet& s = CurrentScanSet();
  if (s.count <= 0 || CurrentDataTypeFlags().dls) return 20.0;
  double sum = 0;
  for (int i = 1; i <= s.count; ++i) sum += s.records[i].temperature;
  return sum / s.count;
}

}  // namespace

bool& ParametersBoxAccepted() {
  static bool accepted = false;
  return accepted;
}

namespace {

// What the kernels and normal equations that a c(s,f/f0) Run keeps for the
// next Run were computed from, beside the grid the Run compares itself: the
// noise the normal equations take out, the solvent that turns s and f/f0
// into D, and the solver's controls. The box changing one of them outdates
// what is kept, as a new meniscus does.
struct KeptKernelInputs {
  unsigned char ti = 0, ri = 0;
  int baselineFit = 0;
  unsigned char experimentalStart = 0;
  float baseline = 0, vbar = 0, density = 0, viscosity = 0;
  double tolerance = 0, maxDcOverC = 0;
  std::int32_t gridSize = 0;
  bool operator==(const KeptKernelInputs&) const = default;
};

KeptKernelInputs KernelInputsNow() {
  const LammSolverSettings& l = LammSettings();
  const SolutionConditions& sc = gSolutionConditions;
  return {gFitEngineState.fitTINoise, gModelParams.riNoiseFit, gModelParams.baselineFit,
          l.experimentalInitialDistribution, gModelParams.baseline, sc.vbar, sc.density, sc.viscosity,
          l.tolerance, l.maxDcOverC, l.gridSize.inUse};
}

}  // namespace

void TXLAWindow::CmParameters() {
  // In the test of approach to equilibrium the command is the way out of
  // the mode; the dialog waits for the next invocation.
  if (EqTestModeOn()) {
    ExitEqTestMode(*this);
    RequestRepaint(*this);
    return;
  }
  ParametersBoxAccepted() = false;
  for (;;) {
    DialogOpen = true;
    if (std::rand() % 5 == 0) PlaySoundInfo();
    if (CurrentDataTypeFlags().intensity) {
      LammSettings().experimentalInitialDistribution = 0;
      LammSettings().modelInitialDistribution = 1;
    }
    UnpackModelParameters();
    ParamsTransfer& buffer = ParamsTransferBuffer();
    const int templateId = ChooseParamsTemplate();
    if (templateId == 0 && SelectedModelKey() == 0) {
      // No model, no parameters: a box that never opens would say nothing.
      DialogOpen = false;
      platform::Tell("PARAMETERS", "choose a model first");
      return;
    }
    FillTransfer(buffer, templateId);
    FillTemplateFields(buffer, templateId);
    ShownTransfer() = buffer;
    if (templateId == 400) buffer.states[450] = gModelSelectorFlags.ConcDependentSolverSwitch != 0;
    if (templateId == 1101) ShowHinderedSedimentationFields(buffer);
    if (templateId == 892) ShowNonidealTerms(buffer);
    if (templateId != 0) {
      TParamsBox box(this, templateId, buffer);
      if (!box.Execute()) {
        DialogOpen = false;
        return;
      }
    }
    DialogOpen = false;
    if (templateId == 892) TakeNonidealTerms(buffer);
    const float oldMeniscus = gModelParams.meniscus, oldBottom = gModelParams.bottom;
    const KeptKernelInputs kernelInputs = KernelInputsNow();
    ApplyTransfer(buffer);
    const bool templateDone = ApplyTemplateFields(buffer, templateId);
    TakeHardSphereOptions(templateId, buffer);
    if (templateId == 400) {
      // "c1 nonideal": component 1 sediments with its own nonideality.
      gModelSelectorFlags.ConcDependentSolverSwitch = State(buffer, 450) ? 1 : 0;
      if (gModelSelectorFlags.ConcDependentSolverSwitch) AskNonideality();
    }
    // The vector holds the entries before anything reads it back (the
    // meniscus and bottom ranges below start from it).
    PackModelParameters();
    if (CurrentScanSet().count > 0 && (gModelParams.meniscus != oldMeniscus || gModelParams.bottom != oldBottom)) {
      // A new meniscus or bottom moves the fit limits that would reach
      // past it, with a word, and the automatic ranges follow the settled
      // limits; the limits entered come back when the reason goes.
      const std::string moved = FitLimitsForNewCellEnds();
      if (!moved.empty()) platform::Tell("FIT LIMITS", moved);
      SetDefaultMeniscusBottomLimits();
    }
    ModelParams& mp = gModelParams;
    if (!mp.parametersEntered && (mp.meniscusFit || mp.bottomFit)) {
      SetMeniscusBottomRanges(*this, false);
      mp.parametersEntered = 1;
    }
    if (CurrentScanSet().equilibriumMode && gFitEngineState.fitTINoise) {
      gFitEngineState.fitTINoise = 0;
      platform::Tell("", "switching off TI noise - not implemented for sed eq data");
    }
    ComponentDefaultsContext context;
    context.equilibriumMode = CurrentScanSet().equilibriumMode != 0;
    context.dlsData = CurrentDataTypeFlags().dls != 0;
    context.bufferSedimentation = gBufferSedSettings.BufferSedOn;
    context.bufferSedimentationFit = gBufferSedSettings.FloatBufferSignal;
    CheckComponentDefaults(context);
    PackModelParameters();
    const ModelSelectorFlags& m = gModelSelectorFlags;
    SolutionConditions& sc = gSolutionConditions;
    if (m.DistributionModel && !m.LsgStarModel && !m.LsgExtrapolationModel && !m.FixFF0FloatingVbarCSModel &&
        !m.GeneralScalingLawCSModel && !m.FMScalingLawModel && sc.vbar20 != sc.vbar) {
      const double t = MeanScanTemperature();
      if (std::fabs(t - 20.0) <= 0.5) {
        sc.vbar20 = sc.vbar;
      } else {
        char question[80];
        std::snprintf(question, sizeof question, "set VBAR20 equal to VBAR(%.2fC)?", t);
        if (platform::UI().MessageBox("", question, platform::BoxButtons::YesNo, platform::BoxIcon::Question) ==
            platform::IDYES)
          sc.vbar20 = sc.vbar;
      }
    }
    AllocExtraScanArrays();
    if (!(KernelInputsNow() == kernelInputs)) CurrentScanSet().dataChanged = 1;
    if (CheckContiGridSettings() && templateDone) break;
  }
  ParametersBoxAccepted() = true;
  if (gModelSelectorFlags.NonidealCSModel && MeanField().loadExternal) LoadCtotFiles(*this, 1);
  if (CurrentWienerSkew().use) AskWienerSkewingParameters(*this);
  // The on-plot noise buttons exist while some noise is fitted.
  if (gFitEngineState.fitTINoise || gModelParams.riNoiseFit)
    CurrentLoadHooks().createNoiseButtons();
  else
    CurrentLoadHooks().removeNoiseButtons();
  RequestRepaint(*this);
}
