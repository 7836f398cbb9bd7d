/*
 * Moves the model's values between the named record gModelParams and the packed fit vector
 * P[]/F[], in either direction. Each pack or unpack then runs the family derivations, which fill
 * gAssociationModelParams from the slots and derive the n-mer values, and after them any
 * registered outside derivations. Pack fills P and F from the record, and unpack copies P and F
 * back into it. The file also sets the start-up defaults and makes the inclusion, fit and
 * linear-amplitude switches consistent with each other. All of this state lives in the four
 * globals defined below.
 */
#include "fit/model_params.h"

#include <vector>

#include "fit/fit_engine_state.h"
#include "fit/model_selector.h"

ModelParams gModelParams;
ModelParameterVector gModelParameterVector;
SolutionConditions gSolutionConditions;
AssociationModelParams gAssociationModelParams;

namespace {

// A function-local static is built on its first call, so registration works from any translation
// unit whatever the order of static initialisation. The list lives for the rest of the program.
std::vector<ParameterDerivation>& Derivations() {
  static std::vector<ParameterDerivation> list;
  return list;
}

// Non-ideal terms 1, 2, 3, 6, 7 and 10 are positions, fractions and loading
// concentrations; the s and D terms (4, 5, 8, 9) may be negative.
bool TermIsNonNegative(int j) { return j != 4 && j != 5 && j != 8 && j != 9; }

// D (or M) of the n-mer of a two-state self-association. In the diffusion
// parametrisation D_n = D_1 * (s_n / s_1) / n (Stokes-Einstein with f_n = M_n (1 - vbar rho) / s_n).
float DerivedNmerValue(float monomer, float sMonomer, float sNmer, int n, float fallback) {
  // In the molar-mass parametrisation M_n = n M_1, so 50000 g/mol with n = 2 gives 100000.
  // Otherwise D_1 = 5, s_1 = 4, s_n = 6 and n = 2 give 5*6/4/2 = 3.75.
  if (gFitEngineState.molarMassParameters) return static_cast<float>(n) * monomer;
  if (sMonomer == 0.0f) return fallback;  // no ratio to take; keep the entered value
  return monomer * sNmer / sMonomer / static_cast<float>(n);
}

// The n-mer multiple of the first and second oligomer of the selected
// three-state association.
int FirstOligomer() { return gModelSelectorFlags.MonomerDimerTetramerModel ? 2 : 4; }

// `packing` only sets the direction of the non-ideal log ks/kd exchange: record to P[20], P[21] on
// a pack, and back on an unpack. The association families read P and F in both directions.
void DeriveModelFamilies(bool packing) {
  ModelSelectorFlags& sel = gModelSelectorFlags;
  ModelParams& mp = gModelParams;
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  AssociationModelParams& as = gAssociationModelParams;

  if (sel.NonidealCSModel || sel.ConcDependentSolverSwitch) {
    if (packing) {
      P[20] = as.logKs;
      F[20] = as.logKsFit;
      P[21] = as.logKd;
      F[21] = as.logKdFit;
      // The nonideal c(s) shows its log kd in component 4's second field,
      // and a saved analysis keeps it there: one value, whichever way in.
      if (sel.NonidealCSModel) P[4] = mp.massOrD[4] = as.logKd;
    } else {
      as.logKs = P[20];
      as.logKsFit = F[20];
      as.logKd = P[21];
      as.logKdFit = F[21];
    }
  }

  if (sel.MonomerDimerModel || sel.MonomerTrimerModel) {
    const int n = sel.MonomerDimerModel ? 2 : 3;
    as.monomer = P[1];
    as.monomerFit = F[1];
    as.logK = P[3];
    as.logKFit = F[3];
    as.sMonomer = P[5];
    as.sMonomerFit = F[5];
    as.sNmer = P[6];
    as.sNmerFit = F[6];
    as.totalConcentration = P[11];
    as.totalConcentrationFit = F[11];
    // The slot's current value becomes the fallback that DerivedNmerValue keeps when s_1 is 0. Its
    // fit flag is cleared because the n-mer value is derived and never floated.
    as.nmer = P[2];
    F[2] = 0;
    as.nmer = DerivedNmerValue(P[1], P[5], P[6], n, as.nmer);
    // Only an unpack writes the derived value into slot 2 and massOrD[2]. A pack leaves P[2] as
    // packed from massOrD[2].
    if (!packing) {
      P[2] = as.nmer;
      mp.massOrD[2] = as.nmer;
    }
  }

  if (sel.MonomerTetramerOctamerModel || sel.MonomerDimerTetramerModel) {
    as.monomer3 = P[1];
    as.monomer3Fit = F[1];
    // Slot 12, the concentration of component 4, carries the second n-mer's derived value (see
    // CheckComponentDefaults), so it is kept fixed like slot 2.
    F[2] = 0;
    F[12] = 0;
    as.logK3a = P[3];
    as.logK3aFit = F[3];
    as.logK3b = P[7];
    as.logK3bFit = F[7];
    as.s3[1] = P[5];
    as.s3Fit[1] = F[5];
    as.s3[2] = P[6];
    as.s3Fit[2] = F[6];
    as.s3[3] = P[8];
    as.s3Fit[3] = F[8];
    as.totalConcentration = P[11];
    as.totalConcentrationFit = F[11];
    // nmer3a and nmer3b are passed as fallbacks and keep their values where s_1 is 0.
    ThreeStateNmerValues(P[1], P[5], P[6], P[8], as.nmer3a, as.nmer3b);
  }

  if (sel.NonidealSingleSpeciesModel || sel.NonidealMultipleSpeciesModel) {
    as.nonidealConcentration = P[9];
    as.nonidealConcentrationFit = F[9];
    as.nonidealS = P[5];
    as.nonidealSFit = F[5];
    as.logKs = P[10];
    as.logKsFit = F[10];
    as.nonidealD = P[1];
    as.nonidealDFit = F[1];
    as.logKd = P[11];
    as.logKdFit = F[11];
  }

  // Registered derivations run after the built-in ones, in registration order, so they see the
  // association record already filled.
  for (ParameterDerivation d : Derivations()) d(packing);
}

}  // namespace

void ThreeStateNmerValues(float monomer, float s1, float sa, float sb, float& a, float& b) {
  // A first oligomer of 2 gives the dimer and tetramer (2, 4). Otherwise it gives the tetramer and
  // octamer (4, 8).
  const int n = FirstOligomer();
  a = DerivedNmerValue(monomer, s1, sa, n, a);
  b = DerivedNmerValue(monomer, s1, sb, 2 * n, b);
}

void RegisterParameterDerivation(ParameterDerivation derivation) {
  // A pointer already in the list is ignored, so a derivation registered twice still runs once per
  // pack or unpack.
  for (ParameterDerivation d : Derivations())
    if (d == derivation) return;
  Derivations().push_back(derivation);
}

void ClearParameterDerivations() { Derivations().clear(); }

void PackModelParameters() {
  ModelParams& mp = gModelParams;
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;

  for (int j = 1; j <= kNonidealTerms; ++j) {
    // Any nonzero tick becomes exactly 1 in F.
    F[24 + j] = mp.nonidealTermFit[j] != 0 ? 1 : 0;
    P[24 + j] = mp.nonidealTerm[j];
  }
  P[24] = mp.startTime;
  F[24] = static_cast<int>(static_cast<signed char>(mp.startTimeFit));
  for (int k = 1; k <= kComponentSlots; ++k) {
    P[k] = mp.massOrD[k];
    F[k] = mp.massOrDFit[k];
    P[4 + k] = mp.s[k];
    F[4 + k] = mp.sFit[k];
    P[8 + k] = mp.concentration[k];
    F[8 + k] = mp.concentrationFit[k];
  }
  P[13] = mp.meniscus;
  F[13] = mp.meniscusFit;
  P[14] = mp.bottom;
  F[14] = mp.bottomFit;
  // Under electrophoresis the stored bottom is replaced by meniscus plus column length: 6.0 cm +
  // 0.4 cm gives 6.4 cm.
  if (gModelSelectorFlags.ElectrophoresisLammModel) {
    mp.bottom = mp.meniscus + mp.electrophoresisColumnLength;
    P[14] = mp.bottom;
  }
  P[15] = mp.baseline;
  F[15] = mp.baselineFit;
  for (int k = 1; k <= kComponentSlots; ++k) {
    P[15 + k] = mp.extra[k];
    F[15 + k] = mp.extraFit[k];
  }
  P[20] = mp.value20;
  F[20] = mp.value20Fit;
  P[21] = mp.value21;
  F[21] = mp.value21Fit;
  P[22] = mp.value22;
  F[22] = mp.value22Fit;
  // Outside the zone models, slot 23 keeps whatever it already held.
  if (gModelSelectorFlags.ZoneCentrifugationModel) {
    P[23] = mp.zoneValue;
    F[23] = mp.zoneFit;
  }
  // This runs last so the derivations read the P and F just written.
  DeriveModelFamilies(true);
}

void UnpackModelParameters() {
  ModelParams& mp = gModelParams;
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;

  for (int j = 1; j <= kNonidealTerms; ++j) {
    float v = P[24 + j];
    // A negative value is cleared only in the record, and P keeps it. For example, -0.2 in term 2
    // becomes 0, while -0.2 in term 4 (an s term) stays.
    if (TermIsNonNegative(j) && v < 0.0f) v = 0.0f;
    mp.nonidealTerm[j] = v;
  }
  mp.startTime = P[24];
  for (int k = 1; k <= kComponentSlots; ++k) {
    mp.massOrD[k] = P[k];
    mp.massOrDFit[k] = F[k];
    mp.s[k] = P[4 + k];
    mp.sFit[k] = F[4 + k];
    mp.concentration[k] = P[8 + k];
    mp.concentrationFit[k] = F[8 + k];
  }
  mp.meniscus = P[13];
  mp.meniscusFit = F[13];
  mp.bottom = P[14];
  mp.bottomFit = F[14];
  if (gModelSelectorFlags.ElectrophoresisLammModel) {
    mp.bottom = mp.meniscus + mp.electrophoresisColumnLength;
    // P[14] is rewritten as well, so the vector agrees with the derived bottom.
    P[14] = mp.bottom;
  }
  mp.baseline = P[15];
  mp.baselineFit = F[15];
  for (int k = 1; k <= kComponentSlots; ++k) {
    mp.extra[k] = P[15 + k];
    mp.extraFit[k] = F[15 + k];
  }
  mp.value20 = P[20];
  mp.value20Fit = F[20];
  mp.value21 = P[21];
  mp.value21Fit = F[21];
  mp.value22 = P[22];
  mp.value22Fit = F[22];
  if (gModelSelectorFlags.ZoneCentrifugationModel) {
    mp.zoneValue = P[23];
    mp.zoneFit = F[23];
  }
  DeriveModelFamilies(false);
}

void FixAllParameters() {
  // Packing first puts the current values in P. The flags 1 to parameterCount are then zeroed, and
  // the unpack carries the zeros into each field's own flag.
  PackModelParameters();
  for (int i = 1; i <= gModelParams.parameterCount; ++i) gModelParameterVector.F[i] = 0;
  UnpackModelParameters();
}

void AllocParameterArrays() {
  ModelParams& mp = gModelParams;
  // Every component up to componentCount is cleared. Component 1 then becomes the single floated
  // species: concentration 0.5, s 4 S, and D 5 or M 50000 g/mol depending on the parametrisation.
  for (int k = 1; k <= mp.componentCount; ++k) {
    mp.included[k] = 0;
    mp.concentrationFit[k] = 0;
    mp.concentration[k] = 0;
    mp.massOrDFit[k] = 0;
    mp.massOrD[k] = 0;
    mp.sFit[k] = 0;
    mp.s[k] = 0;
    mp.extraFit[k] = 0;
    mp.extra[k] = 0;
  }
  for (int j = 1; j <= kNonidealTerms; ++j) {
    mp.nonidealTermFit[j] = 0;
    mp.nonidealTerm[j] = kInitialNonidealTerms[j];
  }
  mp.included[1] = 1;
  mp.concentrationFit[1] = 1;
  mp.concentration[1] = 0.5f;
  mp.startTime = 0;
  mp.massOrD[1] = gFitEngineState.molarMassParameters ? 50000.0f : 5.0f;
  mp.massOrDFit[1] = 1;
  mp.s[1] = 4.0f;
  mp.sFit[1] = 1;
  mp.baselineFit = 0;
  mp.baseline = 0;
  mp.value22 = 0;
  mp.value22Fit = 0;
  mp.zoneFit = 0;
  PackModelParameters();
}

void CheckComponentDefaults(ComponentDefaultsContext& context) {
  ModelSelectorFlags& sel = gModelSelectorFlags;
  ModelParams& mp = gModelParams;
  AssociationModelParams& as = gAssociationModelParams;

  if (context.equilibriumMode) {
    // An s of 0 is raised to 1 here, for component 1 only in equilibrium mode and for components 1
    // to 3 under model 523.
    if (mp.s[1] == 0.0f) mp.s[1] = 1.0f;
  } else if (sel.EquilibriumModel523) {
    for (int k = 1; k <= 3; ++k)
      if (mp.s[k] == 0.0f) mp.s[k] = 1.0f;
  }

  // A floated baseline is turned into a linear amplitude with its fit tick cleared, unless an
  // experimental initial distribution is used. A TI or RI noise fit always makes the baseline
  // linear.
  if (!mp.baselineFit) {
    mp.baselineLinear = 0;
  } else if (!mp.experimentalInitialDistribution) {
    mp.baselineFit = 0;
    mp.baselineLinear = 1;
  } else {
    mp.baselineLinear = 0;
  }
  if (gFitEngineState.fitTINoise) {
    mp.baselineFit = 0;
    mp.value22Fit = 0;
    mp.baselineLinear = 1;
  }
  if (mp.riNoiseFit) mp.baselineLinear = 1;

  // An experimental start fixes component 1's concentration at 1 and switches TI noise off.
  if (mp.experimentalInitialDistribution) {
    mp.concentrationFit[1] = 0;
    mp.concentration[1] = 1.0f;
    context.experimentalDistributionDialogSwitch = true;
    gFitEngineState.fitTINoise = 0;
  }

  if (sel.LammDiscreteModel) {
    // The cumulants keep their moments in the slots of species 2 and 3,
    // which the evaluation reads whether or not those species are included:
    // a moment the user floats stays floated.
    if (!sel.DlsCumulantModel) {
      // Excluding a species saves its ticks in heldFit (only when some tick is set) and clears
      // them. For example, excluding species 2 with only s floated stores {0,0,1}. Re-including it
      // with no ticks of its own restores sFit = 1 and empties the store.
      for (int k = 1; k <= 3; ++k) {
        int* held = mp.heldFit[k];
        if (mp.included[k]) {
          if (!mp.concentrationFit[k] && !mp.massOrDFit[k] && !mp.sFit[k]) {
            mp.concentrationFit[k] = held[0];
            mp.massOrDFit[k] = held[1];
            mp.sFit[k] = held[2];
          }
          held[0] = held[1] = held[2] = 0;
          continue;
        }
        if (mp.concentrationFit[k] || mp.massOrDFit[k] || mp.sFit[k]) {
          held[0] = mp.concentrationFit[k];
          held[1] = mp.massOrDFit[k];
          held[2] = mp.sFit[k];
        }
        mp.concentrationFit[k] = 0;
        mp.massOrDFit[k] = 0;
        mp.sFit[k] = 0;
      }
    }
    if (!mp.experimentalInitialDistribution) {
      // Concentrations become linear amplitudes only when every included
      // component has its concentration floated.
      const int lastTested = context.bufferSedimentation ? 3 : 4;
      if (context.bufferSedimentation) {
        mp.massOrDFit[4] = 0;
        mp.sFit[4] = 0;
      }
      bool anyFit = false, allIncludedFit = true;
      int includedCount = 0;
      for (int k = 1; k <= lastTested; ++k) {
        if (mp.concentrationFit[k]) anyFit = true;
        if (mp.included[k]) {
          ++includedCount;
          if (mp.concentrationFit[k] != 1) allIncludedFit = false;
        }
      }
      // Components 1 and 2 included, both with concentration floated, gives linear amplitudes. If
      // component 2's concentration is fixed, it does not. Linear concentrations have their fit
      // ticks cleared because they are solved algebraically.
      bool linear = anyFit && allIncludedFit;
      if (context.bufferSedimentation) {
        if (!context.bufferSedimentationFit)
          linear = false;
        else
          mp.concentrationFit[4] = 1;
      } else if (context.dlsData && includedCount > 1 && !context.dlsDataSetSwitch) {
        linear = false;
      }
      if (context.nonidealOption) linear = false;
      mp.concentrationsLinear = linear ? 1 : 0;
      if (linear)
        for (int k = 1; k <= lastTested; ++k)
          if (mp.included[k]) mp.concentrationFit[k] = 0;
    } else {
      mp.concentrationsLinear = 0;
    }
  }

  const bool selfAssociation = sel.AnySelfAssociationModel();
  // These model families override any earlier decision and always keep the concentrations
  // nonlinear.
  if (sel.AnyNonidealSpeciesModel() || selfAssociation || sel.Model267 || sel.DistributionModel)
    mp.concentrationsLinear = 0;
  if (selfAssociation) {
    if (mp.experimentalInitialDistribution) {
      // Under an experimental start, component 3's loading (the total concentration) is fixed at
      // 1.
      mp.concentrationFit[3] = 0;
      mp.concentration[3] = 1.0f;
      as.totalConcentration = 1.0f;
    }
    if (sel.MonomerDimerModel || sel.MonomerTrimerModel) {
      const int n = sel.MonomerDimerModel ? 2 : 3;
      // The n-mer's value is derived here as in the pack. For the three-state models the second
      // n-mer's value is stored in concentration[4].
      mp.massOrD[2] = DerivedNmerValue(mp.massOrD[1], mp.s[1], mp.s[2], n, mp.massOrD[2]);
    } else if (sel.MonomerTetramerOctamerModel || sel.MonomerDimerTetramerModel) {
      ThreeStateNmerValues(mp.massOrD[1], mp.s[1], mp.s[2], mp.s[4], mp.massOrD[2], mp.concentration[4]);
    }
  }
}
