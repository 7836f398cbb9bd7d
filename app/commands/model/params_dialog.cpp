/*
 * Builds and runs the parameter dialog of the chosen model from a transfer buffer that keeps the
 * entries between invocations. ChooseParamsTemplate maps the model flags to a template id, and the
 * TParamsBox constructor turns that template's labels and options into form controls filled from
 * the buffer. CanClose is installed as the form's close check and refuses the first invalid entry
 * with a message. Execute writes the entries back into the buffer only when the form is accepted,
 * so a cancelled dialog leaves the buffer as it was.
 */
#include "app/commands/model/params_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/commands/model/params_dialog_parts.h"
#include "app/dialogs/nonideal_params.h"
#include "data/scan_set.h"
#include "fit/model_selector.h"
#include "platform/error_box.h"
#include "platform/sounds.h"
#include "platform/user_interface.h"

using namespace params_box;

// The buffer is built and seeded once, on first use, and is returned by reference, so the entries
// of one invocation are what the next one starts from.
ParamsTransfer& ParamsTransferBuffer() {
  static ParamsTransfer buffer = [] {
    ParamsTransfer b;
    InitParamsTransfer(b);
    return b;
  }();
  return buffer;
}

// Every control from Controls() gets an entry: edits an empty text, all other kinds state 0. The
// component defaults below then overwrite some of those states.
void InitParamsTransfer(ParamsTransfer& b) {
  b.states.clear();
  b.texts.clear();
  for (const ControlSpec& c : Controls()) {
    if (c.kind == FormControl::Kind::Edit)
      b.texts[c.id] = "";
    else
      b.states[c.id] = 0;
  }
  // Four component blocks of seven ids each, starting at 401 (component 0 is 401–407, component 3
  // is 422–428). Offsets 0, 1 and 3 start set and offset 2 starts clear.
  for (int comp = 0; comp < 4; ++comp) {
    const int base = 401 + 7 * comp;
    b.states[base] = 1;
    b.states[base + 1] = 1;
    b.states[base + 2] = 0;
    b.states[base + 3] = 1;
  }
  b.states[430] = 1;
  b.states[431] = 1;
  b.states[441] = 1;
}

// The first test that matches decides, so the order of the tests is part of the result. For
// example, a Lamm discrete model with the DLS cumulant flag set gets 891 only when M mode,
// electrophoresis, zone centrifugation and Stokes radii all fail first.
int ChooseParamsTemplate() {
  const ModelSelectorFlags& m = gModelSelectorFlags;
  const bool M = MMode();
  if (m.EquilibriumModel284) return M ? 306 : 400;
  if (m.LammDiscreteModel) {
    if (M) return m.ZoneCentrifugationModel ? 316 : 306;
    if (m.ElectrophoresisLammModel) return 322;
    if (m.ZoneCentrifugationModel) return 317;
    if (m.DlsStokesRadiiModel) return 339;
    if (m.DlsCumulantModel) return 891;
    return 400;
  }
  if (m.DlsStokesRadiiModel) return 339;
  if (m.DlsCumulantModel) return 891;
  if (m.MonomerDimerModel) return M ? 308 : 307;
  if (m.MonomerTetramerOctamerModel) return 330;
  if (m.MonomerDimerTetramerModel) return 331;
  if (m.NonidealSingleSpeciesModel) return m.NonidealVariantModel ? 1101 : 325;
  if (m.NonidealMultipleSpeciesModel) return 892;
  if (m.MonomerTrimerModel) return M ? 310 : 309;
  // Within the distribution family the electrophoresis mobility model is tested before every c(s)
  // variant, and 311 is what remains when no variant flag is set.
  if (m.DistributionModel || m.SedTransformModel) {
    if (m.ElectrophoresisCVModel) return 328;
    if (m.CSff0Model) return 596;
    if (m.CSff0With1DiscreteModel) return 599;
    if (m.BimodalFF0CSModel) return 340;
    if (m.BimodalFF0With1DiscreteCSModel) return 871;
    if (m.HybridCSLsgModel) return 951;
    if (m.FixFF0FloatingVbarCSModel) return 604;
    if (m.FMScalingLawModel) return 888;
    if (m.GeneralScalingLawCSModel) return 873;
    if (m.WormlikeChainCSModel) return 605;
    if (m.ConformationalChangeCSModel) return 329;
    if (m.CSWith1DiscreteModel) return 337;
    if (m.CSWith1DiscreteComponent) return 338;
    if (m.CSWithMsTableModel) return 588;
    if (m.NonidealCSModel) return m.NonidealCSVariant ? 1102 : 586;
    if (m.CSInvariantDModel) return 336;
    if (m.CSModel521) return 332;
    if (m.SedTransformModel && m.LsgExtrapolationModel) return 324;
    if (m.LsgStarWith1DiscreteModel) return 538;
    if (m.LsgStarModel || m.ZoneCentrifugationLsgModel || m.ElectrophoresisLsgModel) {
      if (m.ZoneCentrifugationLsgModel) return 327;
      if (m.ElectrophoresisLsgModel) return 323;
      return 319;
    }
    if (m.CSModel) return m.ZoneCentrifugationCSModel ? 326 : 320;
    if (m.CMInvariantDModel) return 321;
    if (m.DlsIDModel) return 334;
    if (m.DlsIRhModel) return 333;
    if (m.DlsIRhTimeCourseModel) return 335;
    return 311;
  }
  // 0 means no template. The caller then opens no box for it.
  if (m.Model267 || m.EquilibriumModel523) return 318;
  return 0;
}

TParamsBox::TParamsBox(TXLAWindow* parent, int templateId, ParamsTransfer& buffer)
    : parent_(parent), templateId_(templateId), buffer_(buffer) {
  const ParamsTemplate* t = FindParamsTemplate(templateId);
  form_.templateId = templateId;
  form_.caption = t ? t->caption : "";
  const bool continuous = ContinuousFamily();
  // Labels are keyed by control id. Slot labels are first turned into the id of their edit, and a
  // mass-form label, when there is one, replaces the template text.
  std::map<int, std::string> labels;
  if (t)
    for (const TemplateLabel& l : t->labels)
      labels[l.slot ? EditForSlot(l.number) : l.number] =
          l.slot && MassFormLabel(templateId, l.number) ? MassFormLabel(templateId, l.number) : l.text;
  for (const ControlSpec& spec : Controls()) {
    FormControl c;
    c.id = spec.id;
    c.kind = spec.kind;
    c.label = spec.label;
    Place(c);
    if (c.kind == FormControl::Kind::Edit)
      c.text = Text(buffer, c.id);
    else
      c.state = State(buffer, c.id);
    // For the component block, k is the offset within the component's seven ids. Offsets 4–6 are
    // edits, shown only when labelled. Offsets 1–3 are the boxes beside the edit three ids later;
    // for example, id 403 has k = 2 and depends on edit 406. Offset 0 shows when any of its three
    // edits is labelled.
    const bool componentBlock = c.id >= 401 && c.id <= 428;
    if (const TemplateOption* option = componentBlock ? OptionOf(templateId, c.id) : nullptr) {
      // A component's box that this template uses for a model option.
      c.visible = true;
      c.label = option->label;
    } else if (componentBlock) {
      const int k = (c.id - 401) % 7;
      if (k >= 4) {
        c.visible = labels.count(c.id) > 0;
        if (c.visible) c.label = labels[c.id];
      } else if (k >= 1) {
        // In the continuous family a fit box also needs its slot to be floatable in ContiFields,
        // otherwise the label alone would show a box that fits nothing.
        c.visible = labels.count(c.id + 3) > 0 && (!continuous || ContiFieldIsFitted(SlotForEdit(c.id + 3)));
      } else {
        c.visible = !continuous && (labels.count(c.id + 4) || labels.count(c.id + 5) || labels.count(c.id + 6));
      }
      // These two component ids are reused for the s grid options in the continuous family,
      // overriding the visibility worked out above.
      if (continuous && c.id == kGridFromFile && !gModelSelectorFlags.ElectrophoresisCVModel) {
        c.visible = true;
        c.label = "s grid from file";
      } else if (continuous && c.id == kLogGrid) {
        c.visible = true;
        c.label = "log spaced s grid";
      }
    } else if (c.id == 443) {
      c.visible = labels.count(443) > 0;
      if (c.visible) c.label = labels[443];
    } else if (labels.count(c.id)) {
      c.label = labels[c.id];
    } else if (c.id >= 441 && c.id != 443 && c.id != 455 && (c.id >= 444 || OptionOf(templateId, c.id))) {
      // Model options of a few templates only.
      const TemplateOption* option = OptionOf(templateId, c.id);
      c.visible = option != nullptr;
      if (option) c.label = option->label;
    }
    // The Lamm solver's switches, shown as they stand: a Run of a
    // distribution and the Lamm-equation settings set them, this dialog does
    // not read them back, so they take no entry here.
    if ((c.id == 441 || c.id == 442) && !OptionOf(templateId, c.id)) c.enabled = false;
    form_.controls.push_back(c);
  }
  if (templateId == 892) PlaceNonidealTermBoxes(form_.controls);
  // The check sees the entries as the form holds them, before Execute copies anything back. The
  // lambda keeps this, so form_ is only usable while the box exists.
  form_.canClose = [this](const FormDialog& entries) { return CanClose(entries); };
}

namespace {

// Empty when the meniscus lies in the cell; else what it must be.
std::string MeniscusOutsideTheCell(double meniscus, double bottom) {
  // 0 is "not set": the Run asks for it.
  if (meniscus == 0.0) return {};
  // The solution column lies between meniscus and bottom, and the data were
  // recorded in it: a meniscus at or past the last radius of the data leaves
  // nothing that sediments from it in the fit.
  const ScanSet& s = CurrentScanSet();
  // Scans and their points are indexed from 1. The last radius is the largest final radius over
  // the scans that have points.
  double lastRadius = 0.0;
  for (int i = 1; i <= s.count; ++i)
    if (s.points[i] > 0) lastRadius = std::max(lastRadius, static_cast<double>(s.radii[i][s.points[i]]));
  // A bottom that is not positive (including NaN) sets no bound. For example, meniscus 7.2 with
  // bottom 7.1 fails, while meniscus 7.2 with bottom 0 passes this test.
  const bool belowBottom = !(bottom > 0.0) || meniscus < bottom;
  const bool belowData = !(lastRadius > 0.0) || meniscus < lastRadius;
  // A NaN, infinite or negative meniscus also fails here and gets the message.
  if (std::isfinite(meniscus) && meniscus > 0.0 && belowBottom && belowData) return {};
  std::string bounds;
  char number[64];
  if (bottom > 0.0) {
    std::snprintf(number, sizeof number, "the bottom (%.4f cm)", bottom);
    bounds = number;
  }
  if (lastRadius > 0.0) {
    std::snprintf(number, sizeof number, "the last radius of the data (%.4f cm)", lastRadius);
    bounds += (bounds.empty() ? "" : " and ") + std::string(number);
  }
  return "a radius inside the cell: the meniscus lies above 0 cm" + (bounds.empty() ? "" : " and below " + bounds);
}

}  // namespace

bool TParamsBox::CanClose(const FormDialog& entries) const {
  auto text = [&](int id) {
    const FormControl* c = entries.Find(id);
    return c ? c->text : std::string();
  };
  auto state = [&](int id) {
    const FormControl* c = entries.Find(id);
    return c ? c->state : 0;
  };
  const ModelSelectorFlags& m = gModelSelectorFlags;
  // For DLS data in the Lamm discrete models, floating both offset 2 and offset 3 of any one
  // component is refused.
  if (CurrentDataTypeFlags().dls && m.LammDiscreteModel) {
    for (int comp = 0; comp < 4; ++comp) {
      const int base = 401 + 7 * comp;
      if (state(base + 2) && state(base + 3)) {
        platform::Tell("Parameter Error", "linear dependent floating parameters for modeling DLS data",
                       platform::BoxIcon::Error);
        return false;
      }
    }
  }
  // atof gives 0 for text that is not a number, so an empty or malformed D fails here before the
  // general number check runs.
  if (m.CSInvariantDModel && !(std::atof(text(419).c_str()) > 0)) {
    platform::Tell("Parameter Error", "diffusion coefficient must be positive", platform::BoxIcon::Error);
    return false;
  }
  // The first field that fails, named as the dialog labels it.
  int bad = 0;
  const char* wanted = "";
  auto check = [&](int id, bool nonNegative) {
    if (bad) return;
    const std::string t = text(id);
    if (nonNegative ? IsNonNegativeNumber(t.c_str()) : IsNumber(t.c_str())) return;
    bad = id;
    wanted = nonNegative ? "a number of at least 0" : "a number";
  };
  // Only the first failure is recorded, so the order of these lists decides which field is named.
  // Signed fields are checked before non-negative ones.
  for (int id : {405, 412, 419, 406, 407, 414, 420, 421, 433, 435, 437, 443}) check(id, false);
  for (int id : {413, 438, 439, 440}) check(id, true);
  // Component 4 shows "buffer" while it carries the buffer correction.
  if (!BufferSlot()) {
    check(426, true);
    check(428, false);
    if (!m.NonidealCSVariant) check(427, false);
  }
  std::string outside;
  // The cell test runs only when every number is valid and the data are not DLS. For the
  // electrophoresis Lamm model the bottom is passed as 0, so only the data radius bounds the
  // meniscus.
  if (!bad && !CurrentDataTypeFlags().dls) {
    outside = MeniscusOutsideTheCell(std::atof(text(435).c_str()),
                                     m.ElectrophoresisLammModel ? 0.0 : std::atof(text(437).c_str()));
    if (!outside.empty()) {
      bad = 435;
      // outside is declared at function scope so that this pointer stays valid until the message
      // below uses it.
      wanted = outside.c_str();
    }
  }
  if (bad) {
    const FormControl* c = entries.Find(bad);
    // A control without a label is named by its id, for example "field 435".
    const std::string name = c && !c->label.empty() ? c->label : "field " + std::to_string(bad);
    PlaySoundError();
    platform::Tell("Input Error", "Invalid Entry in \"" + name + "\": \"" + text(bad) + "\" is not " + wanted + ".",
                   platform::BoxIcon::Error);
    return false;
  }
  return true;
}

// A cancelled form returns false with the buffer untouched. On OK every control is copied back,
// hidden ones included, keyed by the same ids InitParamsTransfer seeded.
bool TParamsBox::Execute() {
  (void)parent_;
  if (!RunFormDialog(form_)) return false;
  for (const FormControl& c : form_.controls) {
    if (c.kind == FormControl::Kind::Edit)
      buffer_.texts[c.id] = c.text;
    else
      buffer_.states[c.id] = c.state;
  }
  return true;
}
