// The distribution quantities behind the vector slots of the parameter
// dialog: which slot shows what in each model of the family, with what
// digits, and which of them can float.
#include <string>
#include <vector>

#include "app/commands/model/params_dialog_parts.h"
#include "data/scan_set.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"

namespace params_box {

std::vector<ContiField> ContiFields() {
  ContiSettings& cs = Conti();
  SolutionConditions& sc = gSolutionConditions;
  std::vector<ContiField> f = {{9, &cs.resolution, nullptr, 1.0f},
                               {1, &cs.sMin, nullptr, 1.0f},
                               {5, &cs.sMax, nullptr, 1.0f},
                               {2, &cs.confidenceLevel, nullptr, 1.0f},
                               {3, &sc.vbar, nullptr, 1.0f},
                               {7, &sc.density, nullptr, 1.0f},
                               {12, &sc.viscosity, nullptr, 0.01002f}};
  const ModelSelectorFlags& m = gModelSelectorFlags;
  // The mobility distribution has no vbar: its third field is the constant
  // D, and the box beside it floats D instead of taking the grid from file.
  if (m.ElectrophoresisCVModel) f[4] = {3, &cs.constantD, &cs.fitConstantD, 1.0f};
  if (m.AnyCsff0Model()) {
    f.push_back({8, &cs.ffResolution, nullptr, 1.0f});
    f.push_back({10, &cs.ffMin, nullptr, 1.0f});
    f.push_back({6, &cs.ffMax, nullptr, 1.0f});
    f.push_back({11, &cs.ffDirectionWeight, nullptr, 1.0f});
  } else if (m.FixFF0FloatingVbarCSModel) {
    // vbar and the frictional ratio trade places in this model.
    f[4] = {11, &sc.vbar, nullptr, 1.0f};
    f.push_back({3, &cs.ffValue, nullptr, 1.0f});
  } else if (m.GeneralScalingLawCSModel || m.FMScalingLawModel) {
    // The exponent travels as extra value 3 of the vector.
    f.push_back({11, &cs.scalingKs, &cs.fitScalingKs, 1.0f});
    f.push_back({8, &gModelParams.extra[3], nullptr, 1.0f});
  } else if (m.WormlikeChainCSModel) {
    f.push_back({11, &cs.wormPersistenceLength, &cs.fitWormPersistenceLength, 1.0f});
    f.push_back({10, &cs.wormCrossSection, nullptr, 1.0f});
    f.push_back({6, &cs.wormMonomerMass, nullptr, 1.0f});
    f.push_back({8, &cs.wormHydration, nullptr, 1.0f});
  } else if (m.CSInvariantDModel) {
    f.push_back({11, &cs.invariantD, &cs.fitInvariantD, 1.0f});
  } else {
    f.push_back({11, &cs.ffValue, &cs.fitFfValue, 1.0f});
    if (m.ConformationalChangeCSModel) {
      f.push_back({10, &cs.conformationM, nullptr, 1.0f});
      f.push_back({6, &cs.conformationSMin, nullptr, 1.0f});
      f.push_back({8, &cs.conformationSMax, nullptr, 1.0f});
    } else if (m.AnyBimodalCsModel()) {
      f.push_back({10, &cs.secondFf, &cs.fitSecondFf, 1.0f});
      f.push_back({6, &cs.secondFfSMin, nullptr, 1.0f});
      f.push_back({8, &cs.secondFfSMax, nullptr, 1.0f});
    } else if (m.CSWith1DiscreteModel) {
      f.push_back({10, &cs.discreteD, &cs.fitDiscreteD, 1.0f});
      f.push_back({6, &cs.discreteS, &cs.fitDiscreteS, 1.0f});
    } else if (m.CSWith1DiscreteComponent || m.CSWithMsTableModel) {
      f.push_back({10, &cs.discreteM, &cs.fitDiscreteM, 1.0f});
      f.push_back({6, &cs.discreteS, &cs.fitDiscreteS, 1.0f});
    }
  }
  return f;
}

// A distribution quantity as its field shows it.
std::string ContiFieldText(const ContiField& f) {
  const bool cs = gModelSelectorFlags.CSModel != 0;
  const bool massGrid = gModelSelectorFlags.GridIsMass(CurrentDataTypeFlags().dls != 0);
  const double shown = static_cast<double>(*f.value) * f.scale;
  const char* format = f.slot == 5 && cs ? (shown > 1000 ? "%.0f" : "%.1f") : "%.5f";
  // A molar-mass grid's ends are converted from s and would show
  // fractions of a dalton nobody typed.
  if (massGrid && (f.slot == 1 || f.slot == 5)) format = shown >= 100 ? "%.0f" : "%.3g";
  // The resolutions are counts of grid points.
  if (f.slot == 9 || f.value == &Conti().ffResolution) format = "%.0f";
  // A diffusion coefficient in cm^2/s would show as 0.00000 and be
  // taken back as 0.
  if (f.value == &gModelParams.extra[3] || f.value == &Conti().invariantD) format = "%.3e";
  return FormatField(format, shown);
}

// In the distribution models only some quantities can float; the others
// show no fit box.
bool ContiFieldIsFitted(int slot) {
  for (const ContiField& f : ContiFields())
    if (f.slot == slot) return f.fit != nullptr;
  return false;
}

}  // namespace params_box
