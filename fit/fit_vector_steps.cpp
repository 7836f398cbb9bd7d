// The minimisers' view of each entry of a fit's vector: its derivative step
// and its kind.
#include "fit/fit_vector.h"

#include "fit/fit_engine_state.h"
#include "fit/model_params.h"

// Fills factor and absolute as 1-based arrays, so each needs n+1 elements. Present fit options
// come first, in option order, then each flagged parameter slot.
void FitVectorDerivativeSteps(int n, double* factor, double* absolute) {
  const FitOptionEntries options = CurrentFitOptions();
  const bool mass = gFitEngineState.molarMassParameters != 0;
  int count = 0;
  // The count rises even past n, but nothing is written there, so entries beyond n are dropped.
  auto put = [&](double f, double h0) {
    ++count;
    if (count <= n) {
      factor[count] = f;
      absolute[count] = h0;
    }
  };
  for (int i = 1; i <= kFitOptionCount; ++i) {
    if (!options.entry[i].present) continue;
    switch (i) {
      case kFitOptionVbar: put(1.0001, 0.0001); break;
      case kFitOptionConeRadius:
      case kFitOptionPhotophysicsRate:
      case kFitOptionLimitingLevel:
      case kFitOptionLinearDrift:
      case kFitOptionConvolutionWidth: put(1.001, 0.001); break;
      case kFitOptionWienerMagnitude: put(1.01, 1e-6); break;
      case kFitOptionMagnificationGradient:
      case kFitOptionNonlinearPower:
      case kFitOptionDepletionS:
      case kFitOptionDepletionD:
      case kFitOptionDepletionAmplitude:
      case kFitOptionDepletionKs: put(1.0001, 0.0001); break;
      case kFitOptionBufferSignal:
      case kFitOptionBufferS:
      case kFitOptionReferenceS: put(1.001, 0.001); break;
      case kFitOptionBufferSize:
      // With molar-mass parameters the absolute step is zero, leaving only the relative factor of
      // 1.01.
      case kFitOptionReferenceSize: put(1.01, mass ? 0.0 : 0.1); break;
      case kFitOptionMeniscusDifference: put(1.0001, 0.001); break;
      case kFitOptionRelativeConcentration: put(1.01, 0.01); break;
      default: put(1.001, 0.001); break;
    }
  }
  // Every flagged parameter slot shares the step factor and absolute step held in the engine
  // state.
  for (int k = 1; k <= kParameterSlots; ++k)
    if (gModelParameterVector.F[k]) put(gFitEngineState.mlParamStepFactor, gFitEngineState.mlParamStepAbsolute);
}

// Walks the entries in the same order as FitVectorDerivativeSteps, so kinds[k] describes the entry
// whose steps are factor[k] and absolute[k]. Stops at the first entry beyond n.
void FitVectorEntryKinds(int n, FitEntryKind* kinds) {
  const FitOptionEntries options = CurrentFitOptions();
  int count = 0;
  for (int i = 1; i <= kFitOptionCount; ++i) {
    if (!options.entry[i].present) continue;
    if (++count > n) return;
    // Only three options get a kind of their own; every other present option is General.
    kinds[count] = i == kFitOptionBufferS              ? FitEntryKind::BufferS
                   : i == kFitOptionMeniscusDifference ? FitEntryKind::MeniscusDifference
                   : i == kFitOptionWienerMagnitude    ? FitEntryKind::WienerMagnitude
                                                       : FitEntryKind::General;
  }
  for (int k = 1; k <= kParameterSlots; ++k) {
    if (!gModelParameterVector.F[k]) continue;
    if (++count > n) return;
    kinds[count] = FitEntryKind::ParameterP;
  }
}
