#pragma once
// What the files of the parameter dialog share: the control ids a few
// templates give a meaning of their own, the buffer's entries by id, the
// dialog's controls and their places, the distribution quantities behind the
// vector slots, the template options, and the two steps between the model
// and the buffer ("fill" and "apply").
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogs/form_dialog.h"
#include "app/dialogs/params_fields.h"

namespace params_box {

inline constexpr int kIncluded[] = {0, 401, 408, 415, 422};
inline constexpr int kGridFromFile = 417, kLogGrid = 424;
// Fields that some templates give a meaning of their own.
inline constexpr int kToleranceEdit = 438, kExtraEdit = 443;
inline constexpr int kPlotSM = 442, kPlotSFf0 = 445, kPlotSR = 446;
// The ls-g*(s) area-fraction model: "fit boundary fractions" and the
// consecutive-groups switch, which the dialog carries without showing.
inline constexpr int kFitBoundaryFractions = 442, kConsecutiveGroups = 445;
inline constexpr int kNoDeconvolution = 409, kCalibrate = 425;

// params_transfer.cpp: the buffer's entries and the model behind them.
bool ContinuousFamily();
bool MMode();
// The nonideal species' templates show D, but in the M-and-s form the
// species' second value, and so the solver's, is its molar mass.
const char* MassFormLabel(int templateId, int slot);
std::string Text(const ParamsTransfer& b, int id);
int State(const ParamsTransfer& b, int id);
float Value(const ParamsTransfer& b, int id);
// The box as it was filled, before the user typed.
ParamsTransfer& ShownTransfer();
// A field's entry: the value behind it while its text is the one shown, else
// the value typed.
float Entry(const ParamsTransfer& b, int id, float behind);
// Component 4 of the discrete species is the buffer of the buffer correction.
bool BufferSlot();
// The buffer from the model (step "fill") and back (step "apply").
void FillTransfer(ParamsTransfer& b, int templateId);
void ApplyTransfer(const ParamsTransfer& b);
// The fields of a few templates with a meaning of their own; ApplyTemplateFields
// is false when the dialog must come again.
void FillTemplateFields(ParamsTransfer& b, int templateId);
bool ApplyTemplateFields(const ParamsTransfer& b, int templateId);

// params_dialog_layout.cpp: the controls, their places and the options.
struct ControlSpec {
  int id;
  FormControl::Kind kind;
  const char* label;
};
const std::vector<ControlSpec>& Controls();
void Place(FormControl& c);
// The model options a few templates show on the check boxes 441-454.
struct TemplateOption {
  int templateId, id;
  const char* label;
};
const TemplateOption* OptionOf(int templateId, int id);

// params_conti_fields.cpp: the quantities of the distribution family behind
// the vector slots the dialog shows: grid, confidence level, frictional
// ratio and the solution.
struct ContiField {
  int slot;
  float* value;
  std::uint8_t* fit;  // null: no fit flag
  float scale;        // shown value = stored value x scale
};
std::vector<ContiField> ContiFields();
std::string ContiFieldText(const ContiField& f);
bool ContiFieldIsFitted(int slot);

}  // namespace params_box
