#include "fit/saved_params_lines.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "data/fluorescence_corrections.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/model_table.h"
#include "fit/saved_params.h"
#include "numerics/whole_number.h"

std::vector<FdsLine> FdsLines() {
  FdsSignalParams& p = CurrentFdsSignalParams();
  return {{154, 'S', &p.fitRadialGradient, nullptr},   {155, 'V', nullptr, &p.radialGradient},
          {156, 'S', &p.useRadialGradient, nullptr},   {157, 'S', &p.useNonlinearDetection, nullptr},
          {158, 'V', nullptr, &p.detectionPower},      {159, 'V', nullptr, &p.detectionBaseline},
          {160, 'S', &p.fitDetectionPower, nullptr},   {161, 'S', &p.fitLimitingLevel, nullptr},
          {162, 'V', nullptr, &p.limitingLevel},       {163, 'S', &p.useDrift, nullptr},
          {164, 'S', &p.fitConvolutionWidth, nullptr}, {165, 'V', nullptr, &p.convolutionWidth},
          {166, 'S', &p.useConvolution, nullptr},      {167, 'S', &p.fitConeRadius, nullptr},
          {168, 'V', nullptr, &p.coneRadius},          {169, 'S', &p.useShadow, nullptr},
          {170, 'S', &p.showTransformed, nullptr},     {171, 'V', nullptr, &p.convolutionCutoff},
          {172, 'S', &p.useExponentialDrift, nullptr}, {174, 'S', &p.fitDriftRate, nullptr},
          {175, 'V', nullptr, &p.driftRate},           {176, 'S', &p.useLinearDrift, nullptr},
          {177, 'S', &p.fitLinearDrift, nullptr},      {178, 'V', nullptr, &p.linearDrift},
          {179, 'S', &p.useDepletion, nullptr},        {180, 'S', &p.fitDepletionS, nullptr},
          {181, 'S', &p.fitDepletionD, nullptr},       {182, 'S', &p.fitDepletionAmplitude, nullptr},
          {183, 'S', &p.fitDepletionKs, nullptr},      {184, 'V', nullptr, &p.depletionS},
          {185, 'V', nullptr, &p.depletionD},          {186, 'V', nullptr, &p.depletionAmplitude},
          {187, 'V', nullptr, &p.depletionLogKs}};
}

namespace {

// The lines read as whole numbers: the components' inclusion and fit flags,
// the baseline fit, the grid size, the meniscus and bottom fits, the
// distribution code, the grid-size limits, the zone fit, the fits of the
// nonideal terms, the minimum s of the logarithmic grid and the skew fit.
std::vector<int> WholeNumberLines() {
  std::vector<int> lines;
  for (int k = 1; k <= kComponentSlots; ++k) {
    const int b = 2 + 9 * (k - 1);
    for (int offset : {0, 2, 4, 6, 8}) lines.push_back(b + offset);
  }
  for (int line : {39, 44, 46, 48, 73, 94, 95, 128}) lines.push_back(line);
  for (int t = 1; t <= kNonidealTerms; ++t) lines.push_back(131 + 2 * (t - 1));
  lines.push_back(201);
  lines.push_back(207);
  return lines;
}

bool KnownDistributionCode(int code) { return (code >= 0 && code <= 7) || code == 7001; }

// The c(M) distributions: line 73 gives them the code of c(s), whose
// switches they share but for the c(s) switch itself.
bool ContinuousMassModel(int key) {
  return key == kCmContinuousCMModel || key == kCmCMInvariantDModel || key == kCmCMPowerLawModel ||
         key == kCmCMPriorVbarModel;
}

// The distribution's range (P[1] to P[5], lines 5 and 7) is one of molar
// masses (Da): it ends above 1000. No c(M) of sedimenting macromolecules
// ends below 1 kDa (a single amino acid weighs about 110 Da), and the model
// starts take a range above 1000 as one of molar masses too.
bool MassRange(const std::vector<float>& v) { return v[7] > 1000.0f; }

// The lines written as switches (1.0 on, 0.0 off).
bool SwitchLine(int line) {
  if (line == 1 || (line >= 55 && line <= 62) || (line >= 67 && line <= 71) || (line >= 74 && line <= 79)) return true;
  if ((line >= 81 && line <= 84) || line == 92 || (line >= 121 && line <= 126) || line == 129 || line == 130)
    return true;
  if (line == 173 || (line >= 193 && line <= 197) || line == 204) return true;
  for (const FdsLine& l : FdsLines())
    if (l.line == line) return l.kind == 'S';
  return false;
}

// The distribution code (line 73) the switches of model `key` write, where
// the model has a code of its own or none (-1: a code it shares with
// others, as c(s) with one discrete component writes 1 or 2 by its variant).
int DistributionCodeOf(int key) {
  switch (key) {
    case kCmCSff0Model: return 3;
    case kCmCSff0With1DiscreteModel: return 4;
    case kCmGeneralScalingLawCSModel: return 5;
    case kCmFMScalingLawModel: return 6;
    case kCmNonidealCSModel: return 7;
    case kCmNonidealCSModel1100: return 7001;
    default: break;
  }
  if (ContinuousMassModel(key) || key == kCmContinuousCSModel) return 1;
  const ModelRow* row = FindModelRow(key);
  if (row && (row->family == ModelFamily::Distribution || row->family == ModelFamily::Transform)) return -1;
  return 0;
}

}  // namespace

// Models the switches of the file cannot name but whose every value the
// component lines hold, come back by the model in use the file names: the
// light-scattering species (Stokes radii or the cumulants in the discrete
// species' slots), not as the discrete species of their switches, which
// would read a radius as a diffusion coefficient; and c(M) and its variants,
// not as the c(s) of line 73, which would read their range of molar masses
// as one of sedimentation coefficients. (A file without that line names
// neither: it comes back by its switches, as it always did.)
int ModelNamedInUse(const std::vector<float>& v, int fromSwitches) {
  if (static_cast<int>(v.size()) - 1 < kModelInUseLine) return fromSwitches;
  const std::optional<std::int32_t> saved = WholeNumberOf(v[kModelInUseLine]);
  if (!saved) return fromSwitches;
  if (fromSwitches == kCmDiscreteSpeciesModel && (*saved == kCmDlsStokesRadiiModel || *saved == kCmDlsCumulantModel))
    return *saved;
  if (fromSwitches == kCmContinuousCSModel && ContinuousMassModel(*saved)) return *saved;
  return fromSwitches;
}

std::string ModelNameOf(int key) {
  const SavedParamsHooks& hooks = CurrentSavedParamsHooks();
  std::string name = hooks.modelName ? hooks.modelName(key) : std::string();
  if (name.empty()) name = "model " + std::to_string(key);
  return "\"" + name + "\"";
}

// Why the values cannot be restored (empty: they can): a value its line
// cannot hold (not finite, a whole-number line that no int holds, a switch
// neither on nor off, a model code the program does not know, an f/f0
// resolution that counts no value, a buffer without density), or a model
// in use that the distribution code contradicts. Each reason names its line.
std::string RefusedValue(const std::vector<float>& v) {
  const int n = static_cast<int>(v.size()) - 1;
  std::vector<bool> whole(kSavedParamsLines + 1, false);
  for (int line : WholeNumberLines()) whole[static_cast<std::size_t>(line)] = true;
  whole[kModelInUseLine] = true;
  char text[300];
  const auto said = [&](const char* format, int line, double value) {
    std::snprintf(text, sizeof text, format, line, value);
    return std::string(text);
  };
  const int code = n >= 73 ? WholeNumberOf(v[73]).value_or(0) : 0;
  for (int line = 1; line <= n; ++line) {
    const double value = v[static_cast<std::size_t>(line)];
    if (whole[static_cast<std::size_t>(line)] && !WholeNumberOf(value))
      return said("line %d holds %g, which is no whole number", line, value);
    if (!std::isfinite(value)) return said("line %d holds %g, which is no finite number", line, value);
    if (SwitchLine(line) && value != 0.0 && value != 1.0)
      return said("line %d holds %g, which is no switch (1 on, 0 off)", line, value);
    // Every buffer has a density (g/ml); a file without one is none the program wrote.
    if (line == 54 && !(value > 0.0))
      return said("line %d holds %g, which is no buffer density (g/ml, above 0)", line, value);
    if (line == 72 && value != 0.0 && value != 1.0 && value != 1001.0)
      return said("line %d holds %g, which is no nonideal model (0, 1 or 1001)", line, value);
    if (line == 73 && !KnownDistributionCode(code))
      return said("line %d holds %g, which is no distribution model", line, value);
    // The f/f0 resolution of c(s,f/f0) (slot 8) counts the f/f0 values.
    if (line == 34 && (code == 3 || code == 4) && !(value >= 1.0 && WholeNumberOf(value)))
      return said("line %d holds %g, which is no f/f0 resolution (a whole number from 1)", line, value);
    if (line == kModelInUseLine) {
      const int key = *WholeNumberOf(value);
      if (key != 0 && !IsModelCommand(key)) return said("line %d holds %g, which names no model", line, value);
      const int own = key != 0 ? DistributionCodeOf(key) : -1;
      if (own >= 0 && own != code) {
        std::snprintf(text, sizeof text, "line %d names %s, whose distribution model is %d, but line 73 holds %d",
                      line, ModelNameOf(key).c_str(), own, code);
        return text;
      }
      if (ContinuousMassModel(key) && !MassRange(v)) {
        std::snprintf(text, sizeof text,
                      "line %d names %s, but its range (lines 5 and 7) ends at %g, below any molar mass", line,
                      ModelNameOf(key).c_str(), static_cast<double>(v[7]));
        return text;
      }
    }
  }
  // Line 73 gives c(s) and c(M) one code: without the model in use (files
  // of before) a range of molar masses cannot be told from one of S.
  const bool named = n >= kModelInUseLine && v[kModelInUseLine] != 0.0f;
  if (!named && code == 1 && MassRange(v)) {
    std::snprintf(text, sizeof text,
                  "line %d names no model, and the distribution of line 73 ends at %g (line 7): c(s) in S or "
                  "c(M) in Da cannot be told",
                  kModelInUseLine, static_cast<double>(v[7]));
    return text;
  }
  return {};
}
