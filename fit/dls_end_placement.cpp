#include "fit/dls_end_placement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "data/scan_set.h"
#include "fit/dls_kernels.h"
#include "fit/end_placements.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "fit/species_slots.h"

namespace {

// A radius held at the least radius the lag times see is written there
// exactly by the evaluation's hold; within a few float roundings of it the
// species is there.
constexpr float kAtTheFloor = 1.0f + 1e-5f;
// The radii a species is placed at: from the least seen to the largest, a
// factor of 2 apart. Decays whose radii differ by less than that overlap
// over most of the lag times, and a minimiser walks across the rest.
constexpr double kRadiusStep = 2.0;
// The shares of the total amplitude it is placed with: a share the data
// show lies within a quarter of one of them, the minimiser's reach.
constexpr float kShares[] = {0.25f, 0.5f, 0.75f};
// The other species' fitted radii with it: as they are, halved and doubled.
// With one species gone the others moved to make up for it (one decay of
// 4.7 nm for 2.5 and 40 nm), and placed beside them the lost one only adds
// misfit until they move back.
constexpr float kOtherFactors[] = {0.5f, 1.0f, 2.0f};
// P holds the first species' total amplitude at 8 + first and each later
// species' share at 8 + k.
constexpr int kAmplitudeOffset = 8;

// The species of the model that have no say at the end, by its parameters P:
// a fitted radius held at the least seen radius or past the largest (it has
// decayed before the first lag time, or is a constant over them), or a
// fitted share whose amplitude a, the total's part, is too small for the
// data to tell: a decay of at most a at each of the N points adds at most
// N a^2 / sigma^2 to chi-square, under a unit where a sqrt(N) < sigma (the
// first species takes what the others' shares leave of the total).
std::vector<int> SpeciesWithoutASay(const float* P, const int* F, const DlsSeenRadii& seen) {
  const ModelParams& mp = gModelParams;
  const int first = FirstIncludedSpecies(kComponentSlots);
  const double unseen = CalcRmsd() / std::sqrt(std::max(static_cast<double>(gFitEngineState.rmsdPointCount), 1.0)) /
                        std::fabs(static_cast<double>(P[kAmplitudeOffset + first]));
  std::vector<int> without;
  double others = 0.0;
  bool othersFitted = false;
  for (int k = first + 1; k <= kComponentSlots; ++k)
    if (mp.included[k]) {
      others += P[kAmplitudeOffset + k];
      othersFitted = othersFitted || F[kAmplitudeOffset + k];
    }
  for (int k = first; k <= kComponentSlots; ++k) {
    if (!mp.included[k]) continue;
    const bool radiusOut = F[k] && (P[k] <= static_cast<float>(seen.smallest) * kAtTheFloor ||
                                    P[k] > static_cast<float>(seen.largest));
    const bool shareOut = k == first ? othersFitted && 1.0 - others < unseen
                                     : F[kAmplitudeOffset + k] && P[kAmplitudeOffset + k] < unseen;
    if (radiusOut || shareOut) without.push_back(k);
  }
  return without;
}

// The others' shares scaled to leave `share` to species a (the first takes
// what they leave of 1).
void GiveShare(float* P, int a, int first, float share) {
  const ModelParams& mp = gModelParams;
  if (a != first) {
    P[kAmplitudeOffset + a] = share;
    return;
  }
  double others = 0.0;
  for (int k = first + 1; k <= kComponentSlots; ++k)
    if (mp.included[k]) others += P[kAmplitudeOffset + k];
  for (int k = first + 1; k <= kComponentSlots; ++k)
    if (mp.included[k])
      P[kAmplitudeOffset + k] = others > 0.0 ? static_cast<float>(P[kAmplitudeOffset + k] * (1.0 - share) / others)
                                             : (1.0f - share);
}

}  // namespace

bool DlsEndsArePlaced() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  return CurrentDataTypeFlags().dls && sel.LammDiscreteModel && sel.DlsStokesRadiiModel;
}

EndPlacement PlaceDlsSpeciesWithoutASay(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const DlsSeenRadii seen = DlsSeenStokesRadii();
  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0 || !(seen.smallest > 0.0) || !(seen.largest > seen.smallest)) return EndPlacement::None;
  const std::vector<int> without = SpeciesWithoutASay(pv.P, pv.F, seen);
  if (without.empty()) return EndPlacement::None;
  std::vector<float> end(static_cast<size_t>(n) + 1), trial(end), best(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  float saved[kParameterSlots + 1];
  std::copy(pv.P, pv.P + kParameterSlots + 1, saved);
  const int first = FirstIncludedSpecies(kComponentSlots);
  float lowest = kRejectedTrial;
  fs.fitRunning = 1;
  for (int a : without) {
    // The other fitted radii, each moved by every factor in turn.
    std::vector<int> others;
    for (int k = 1; k <= kComponentSlots; ++k)
      if (k != a && gModelParams.included[k] && pv.F[k]) others.push_back(k);
    long moves = 1;
    for (size_t i = 0; i < others.size(); ++i) moves *= std::size(kOtherFactors);
    for (long move = 0; move < moves; ++move)
      for (double R = kRadiusStep * seen.smallest; R <= seen.largest && !fs.stopRequested; R *= kRadiusStep)
        for (float share : kShares) {
          std::copy(saved, saved + kParameterSlots + 1, pv.P);
          long digits = move;
          for (int k : others) {
            pv.P[k] *= kOtherFactors[digits % std::size(kOtherFactors)];
            digits /= std::size(kOtherFactors);
          }
          pv.P[a] = static_cast<float>(R);
          GiveShare(pv.P, a, first, share);
          KeepTheLowerPlacement(host, n, trial, lowest, best);
        }
  }
  fs.fitRunning = 0;
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
  return SettleOnTheLowestPlacement(host, endRmsd, lowest, best, end);
}
