// The parameter dialog's buffer filled from the model (step "fill") and the
// entries put back into the model (step "apply"), for the entries all
// templates share and for the few with a meaning of their own.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/commands/model/nonideal_cs_commands.h"
#include "app/commands/model/params_dialog_parts.h"
#include "app/window/road_services.h"
#include "data/scan_set.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_settings.h"
#include "models/buffer/buffer_sed_settings.h"
#include "platform/error_box.h"
#include "platform/user_interface.h"

namespace params_box {

bool ContinuousFamily() {
  const ModelSelectorFlags& m = gModelSelectorFlags;
  return m.DistributionModel || m.SedTransformModel;
}

bool MMode() { return gFitEngineState.molarMassParameters != 0; }

// The nonideal species' templates show D, but in the M-and-s form the
// species' second value, and so the solver's, is its molar mass.
const char* MassFormLabel(int templateId, int slot) {
  static constexpr struct {
    int templateId, slot;
    const char* label;
  } kLabels[] = {{325, 1, "M"}, {1101, 1, "M0 (Da)"}};
  if (!MMode()) return nullptr;
  for (const auto& l : kLabels)
    if (l.templateId == templateId && l.slot == slot) return l.label;
  return nullptr;
}

std::string Text(const ParamsTransfer& b, int id) {
  auto it = b.texts.find(id);
  return it == b.texts.end() ? std::string() : it->second;
}

int State(const ParamsTransfer& b, int id) {
  auto it = b.states.find(id);
  return it == b.states.end() ? 0 : it->second;
}

float Value(const ParamsTransfer& b, int id) { return static_cast<float>(std::atof(Text(b, id).c_str())); }

// The box as it was filled, before the user typed.
ParamsTransfer& ShownTransfer() {
  static ParamsTransfer shown;
  return shown;
}

// A field's entry: the value behind it while its text is the one shown (the
// box shows fewer digits than the value has; OK without an edit must not
// round a fitted meniscus), else the value typed.
float Entry(const ParamsTransfer& b, int id, float behind) {
  return Text(b, id) == Text(ShownTransfer(), id) ? behind : Value(b, id);
}

// Component 4 of the discrete species is the buffer of the buffer correction.
bool BufferSlot() { return gBufferSedSettings.BufferSedOn && gModelSelectorFlags.LammDiscreteModel; }

// The buffer from the model (step "fill").
// The zone species model carries its lamella in the component-4 s field
// (hidden in its box), so that confirming the box keeps it.
bool ZoneSpeciesLamella() { return gModelSelectorFlags.ZoneCentrifugationModel && !ContinuousFamily(); }

// Slot `slot` holds a molar mass in template `templateId` (the association
// models keep their log K in the same slots).
bool ShowsMolarMass(int templateId, int slot) {
  if (MassFormLabel(templateId, slot)) return true;
  const ParamsTemplate* t = FindParamsTemplate(templateId);
  if (!t) return true;
  for (const TemplateLabel& l : t->labels)
    if (l.slot && l.number == slot) return l.text[0] == 'M';
  return true;
}

void FillTransfer(ParamsTransfer& b, int templateId) {
  const ModelParams& mp = gModelParams;
  const ModelParameterVector& v = gModelParameterVector;
  const LammSolverSettings& l = LammSettings();
  const bool continuous = ContinuousFamily();
  const bool cs = gModelSelectorFlags.CSModel != 0;
  for (int k = 1; k <= 4; ++k) b.states[kIncluded[k]] = mp.included[k] != 0;
  for (const auto& e : kSlotOfEdit) {
    const int edit = e[0], slot = e[1];
    const double value = v.P[slot];
    const char* format = "%.5f";
    // (Whole grams per mole; a log K shown so would lose its decimals.)
    if (slot >= 1 && slot <= 4 && MMode() && !continuous && ShowsMolarMass(templateId, slot)) format = "%.0f";
    if (continuous && cs && slot == 5) format = value > 1000 ? "%.0f" : "%.1f";
    b.texts[edit] = FormatField(format, value);
    if (!(continuous && (edit - 3 == kGridFromFile || edit - 3 == kLogGrid))) b.states[edit - 3] = v.F[slot] != 0;
  }
  if (ZoneSpeciesLamella()) {
    b.texts[EditForSlot(8)] = FormatField("%.5f", mp.zoneValue);
    b.states[EditForSlot(8) - 3] = mp.zoneFit != 0;
  }
  if (mp.concentrationsLinear)
    for (int k = 1; k <= 4; ++k)
      if (mp.included[k]) b.states[EditForSlot(8 + k) - 3] = 1;
  if (BufferSlot()) b.texts[EditForSlot(12)] = "buffer";
  if (continuous) {
    b.states[kGridFromFile] = Conti().gridFromFile;
    b.states[kLogGrid] = Conti().logSpacedGrid;
    for (const ContiField& f : ContiFields()) {
      b.texts[EditForSlot(f.slot)] = ContiFieldText(f);
      if (f.fit) b.states[EditForSlot(f.slot) - 3] = *f.fit != 0;
    }
  }
  b.states[429] = l.experimentalInitialDistribution != 0;
  b.states[430] = l.experimentalInitialDistribution == 0;
  b.states[431] = gFitEngineState.fitTINoise != 0;
  b.states[455] = mp.riNoiseFit != 0;
  // A floated baseline is solved as a linear amplitude once the box is
  // confirmed (its fit flag cleared): the box the user ticked stays ticked
  // while it is so solved.
  b.states[432] = mp.baselineFit != 0 || (v.dialogF[15] != 0 && mp.baselineLinear != 0);
  b.texts[433] = FormatField("%.5f", mp.baseline);
  b.states[434] = mp.meniscusFit != 0;
  b.texts[435] = FormatField("%.4f", mp.meniscus);
  b.states[436] = mp.bottomFit != 0;
  const bool electrophoresis = gModelSelectorFlags.ElectrophoresisLammModel != 0;
  b.texts[437] = FormatField("%.4f", electrophoresis ? mp.bottom - mp.meniscus : mp.bottom);
  b.texts[438] = FormatField("%g", l.tolerance);
  b.texts[439] = FormatField("%.0f", l.gridSize.inUse);
  b.texts[440] = FormatField("%g", l.maxDcOverC);
  // The model-specific field carries a number even where no model uses it.
  if (!IsNumber(Text(b, 443).c_str())) b.texts[443] = "0";
  b.states[441] = l.claverieAlgorithm != 0;
  b.states[442] = l.automaticAlgorithm != 0;
  b.states[444] = l.movingHatAlgorithm != 0;
  b.states[445] = l.automaticSGrid != 0;
  b.states[446] = l.fixedTimeStep != 0;
}

// "f(M) vs M With Scaling Law": its two boxes are options, not fits (Ks is
// slot 11, bs slot 8).
bool ApplyScalingLawOptions(const ParamsTransfer& b) {
  ModelParams& mp = gModelParams;
  ContiSettings& cs = Conti();
  mp.concentrationFit[2] = 0;
  mp.sFit[4] = 0;
  cs.scalingZeroD = static_cast<std::uint8_t>(State(b, kNoDeconvolution));
  auto clearFits = [&] {
    mp.concentrationFit[3] = 0;
    cs.fitScalingKs = cs.fitScalingBs = 0;
  };
  auto box = [](const char* text) { platform::Tell("", text); };
  bool again = false;
  if (State(b, kCalibrate)) {
    if (Road().calibrateCMPowerLaw && Road().calibrateCMPowerLaw()) {
      clearFits();
    } else {
      box("calibration of scaling law failed");
      again = true;
    }
  }
  if (cs.scalingZeroD && (mp.concentrationFit[3] || cs.fitScalingBs)) {
    box("fitting for ks and bs impossible without diffusion deconvolution, switching this off.");
    clearFits();
  }
  if (mp.concentrationFit[3]) box("note: fitting ks will make prior calibration invalid");
  return !again;
}

// The entries back into the model (step "apply").
void ApplyTransfer(const ParamsTransfer& b) {
  ModelParams& mp = gModelParams;
  const bool continuous = ContinuousFamily();
  const float oldMeniscus = mp.meniscus, oldBottom = mp.bottom;
  for (int k = 1; k <= 4; ++k) mp.included[k] = State(b, kIncluded[k]);
  for (int k = 1; k <= 4; ++k) {
    const int cEdit = EditForSlot(8 + k), mEdit = EditForSlot(k), sEdit = EditForSlot(4 + k);
    const ModelParameterVector& v = gModelParameterVector;
    if (k != 4 || !BufferSlot()) mp.concentration[k] = Entry(b, cEdit, v.P[8 + k]);
    mp.concentrationFit[k] = State(b, cEdit - 3);
    mp.massOrD[k] = Entry(b, mEdit, v.P[k]);
    mp.s[k] = Entry(b, sEdit, v.P[4 + k]);
    const bool borrowedFit = continuous && (mEdit - 3 == kGridFromFile || mEdit - 3 == kLogGrid);
    if (!borrowedFit) mp.massOrDFit[k] = State(b, mEdit - 3);
    const bool borrowedS = continuous && (sEdit - 3 == kGridFromFile || sEdit - 3 == kLogGrid);
    if (!borrowedS) mp.sFit[k] = State(b, sEdit - 3);
  }
  if (ZoneSpeciesLamella()) {
    // The component-4 s field is the lamella's: species 4 keeps its s.
    mp.s[4] = gModelParameterVector.P[8];
    mp.sFit[4] = gModelParameterVector.F[8];
    mp.zoneValue = Value(b, EditForSlot(8));
    mp.zoneFit = State(b, EditForSlot(8) - 3);
  }
  if (continuous) {
    Conti().gridFromFile =
        gModelSelectorFlags.ElectrophoresisCVModel ? 0 : static_cast<std::uint8_t>(State(b, kGridFromFile));
    Conti().logSpacedGrid = static_cast<std::uint8_t>(State(b, kLogGrid));
    // The pack carries the two switches in F[3] and F[4], where the
    // distributions read them back.
    mp.massOrDFit[3] = State(b, kGridFromFile);
    mp.massOrDFit[4] = State(b, kLogGrid);
    for (const ContiField& f : ContiFields()) {
      const int edit = EditForSlot(f.slot);
      // A field left as shown keeps the value behind it, digits the field
      // does not show included.
      if (Text(b, edit) != ContiFieldText(f)) {
        *f.value = Value(b, edit) / f.scale;
      } else if (f.slot >= 1 && f.slot <= 12) {
        // So does the species entry the same field was read into above.
        const int k = (f.slot - 1) % 4 + 1;
        float& entry = f.slot <= 4 ? mp.massOrD[k] : f.slot <= 8 ? mp.s[k] : mp.concentration[k];
        entry = *f.value * f.scale;
      }
      if (f.fit) *f.fit = static_cast<std::uint8_t>(State(b, edit - 3));
    }
    gSolutionConditions.vbarRho = gSolutionConditions.vbar * gSolutionConditions.density;
  }
  mp.baseline = Entry(b, 433, mp.baseline);
  mp.baselineFit = State(b, 432);
  gModelParameterVector.dialogF[15] = mp.baselineFit;
  mp.meniscus = Entry(b, 435, oldMeniscus);
  mp.meniscusFit = State(b, 434);
  mp.bottomFit = State(b, 436);
  if (gModelSelectorFlags.ElectrophoresisLammModel) {
    mp.electrophoresisColumnLength = Entry(b, 437, oldBottom - oldMeniscus);
    mp.bottom = mp.meniscus + mp.electrophoresisColumnLength;
  } else {
    mp.bottom = Entry(b, 437, oldBottom);
  }
  if (mp.meniscus != oldMeniscus || mp.bottom != oldBottom) CurrentScanSet().dataChanged = 1;
  gFitEngineState.fitTINoise = static_cast<unsigned char>(State(b, 431));
  mp.riNoiseFit = static_cast<unsigned char>(State(b, 455));
  LammSolverSettings& l = LammSettings();
  l.experimentalInitialDistribution = static_cast<std::uint8_t>(State(b, 429));
  l.modelInitialDistribution = l.experimentalInitialDistribution ? 0 : 1;
  if (continuous) {
    // The distributions solve on the static grid, the mobility distribution
    // in the moving frame.
    const bool cv = gModelSelectorFlags.ElectrophoresisCVModel != 0;
    l.claverieAlgorithm = cv ? 0 : 1;
    l.movingHatAlgorithm = cv ? 1 : 0;
  }
}

// The fields of a few templates with a meaning of their own: the discrete
// species of the c(s,f/f0), bimodal and hybrid models (carried as extra
// values 1 and 2 of the parameter vector), the non-ideal c(s) ks, the size-and-shape display choice and the scaling-law
// options.

bool ShowsSizeAndShapeChoice(int templateId) { return templateId == 596 || templateId == 599; }

void FillTemplateFields(ParamsTransfer& b, int templateId) {
  const ModelParams& mp = gModelParams;
  const ContiSettings& cs = Conti();
  switch (templateId) {
    case 599:
      b.texts[kExtraEdit] = FormatField("%.1f", mp.extra[1]);
      b.texts[EditForSlot(4)] = FormatField("%.1f", mp.extra[2]);
      break;
    case 871:
    case 951:
      b.texts[kExtraEdit] = FormatField("%.1f", mp.extra[1]);
      b.texts[kToleranceEdit] = FormatField("%.5f", mp.extra[2]);
      break;
    case 586:
    case 1102:
      b.texts[kExtraEdit] = FormatField("%.3f", mp.value20);
      b.texts[EditForSlot(4)] = FormatField("%.3f", mp.value21);
      FillMeanFieldControls(b);
      break;
    case 888:
      b.states[kNoDeconvolution] = cs.scalingZeroD != 0;
      b.states[kCalibrate] = 0;
      break;
    case 324:
      b.states[kFitBoundaryFractions] = LsgExtrapolation().fitFractions != 0;
      b.states[kConsecutiveGroups] = LsgExtrapolation().consecutiveGroups != 0;
      break;
    default: break;
  }
  if (ShowsSizeAndShapeChoice(templateId)) {
    const std::uint8_t* sw = cs.display2DSwitch;
    b.states[kPlotSM] = sw[0] != 0;
    b.states[kPlotSR] = sw[1] != 0;
    b.states[kPlotSFf0] = !(sw[0] || sw[1] || sw[2] || sw[3]);
  }
}

// After the common entries; false when the dialog must come again.
bool ApplyTemplateFields(const ParamsTransfer& b, int templateId) {
  ModelParams& mp = gModelParams;
  ContiSettings& cs = Conti();
  switch (templateId) {
    case 599:
      mp.extra[1] = Value(b, kExtraEdit);
      mp.extra[2] = Value(b, EditForSlot(4));
      break;
    case 871:
    case 951:
      mp.extra[1] = Value(b, kExtraEdit);
      mp.extra[2] = Value(b, kToleranceEdit);
      break;
    case 586:
    case 1102:
      mp.value20 = Value(b, kExtraEdit);
      mp.value21 = Value(b, EditForSlot(4));
      // The pack takes slots 20 and 21 of this model from the nonideality terms.
      gAssociationModelParams.logKs = mp.value20;
      gAssociationModelParams.logKd = mp.value21;
      ApplyMeanFieldControls(b);
      break;
    case 888: return ApplyScalingLawOptions(b);
    case 324:
      LsgExtrapolation().fitFractions = static_cast<std::uint8_t>(State(b, kFitBoundaryFractions));
      LsgExtrapolation().consecutiveGroups = static_cast<std::uint8_t>(State(b, kConsecutiveGroups));
      break;
    default: break;
  }
  if (ShowsSizeAndShapeChoice(templateId)) {
    std::uint8_t* sw = cs.display2DSwitch;
    const bool plain = State(b, kPlotSFf0) != 0;
    sw[0] = !plain && State(b, kPlotSM);
    sw[1] = !plain && State(b, kPlotSR);
    if (plain) sw[2] = sw[3] = 0;
  }
  return true;
}

}  // namespace params_box
