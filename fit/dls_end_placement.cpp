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

// The radius a species stands at to be a constant over the lag times, as a
// factor of the largest radius seen: its decay time is then at least 1e9
// times every set's last lag time, and over the lags its decay departs from
// 1 by at most 1e-9, below single precision's resolution of the model
// (6e-8 of its amplitude).
constexpr double kConstantRadiusFactor = 1e9;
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

// The model at every point the rmsd takes in, in its order.
std::vector<float> FittedModel() {
  const ScanSet& ss = CurrentScanSet();
  std::vector<float> at;
  if (static_cast<int>(ss.signals.size()) <= ss.count || static_cast<int>(ss.model.size()) <= ss.count) return at;
  int first = 1, last = ss.count;
  RmsdScanSpan(first, last);
  for (int pos = first; pos <= last; ++pos) {
    const int scan = static_cast<int>(ss.order.size()) > pos ? ss.order[pos] : pos;
    if (!ss.signals[scan] || !ss.model[scan]) continue;
    at.insert(at.end(), ss.model[scan] + ss.firstFitPoint[scan], ss.model[scan] + ss.lastFitPoint[scan] + 1);
  }
  return at;
}

// Whether the model with P[k] moved to `value` (the rest at the end's P,
// `saved`) lies within a unit of chi-square of the end's model `atEnd`:
// sum (m' - m)^2 < sigma^2, with sigma^2 the noise ends are judged by. Then
// the data do not tell the end from the moved point. The model is left at
// the moved point.
bool MoveWithinAUnit(FitHost* host, int n, const float* saved, int k, double value, const std::vector<float>& atEnd,
                     double sigma2) {
  ModelParameterVector& pv = gModelParameterVector;
  std::vector<float> trial(static_cast<size_t>(n) + 1);
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
  pv.P[k] = static_cast<float>(value);
  PackFitVectorUnclamped(n, trial.data());
  if (!(SimplexSim(trial.data(), host) < kRejectedTrial)) return false;
  const std::vector<float> moved = FittedModel();
  if (moved.size() != atEnd.size()) return false;
  double squares = 0.0;
  for (size_t i = 0; i < moved.size(); ++i)
    squares += static_cast<double>(moved[i] - atEnd[i]) * static_cast<double>(moved[i] - atEnd[i]);
  return squares < kStalledChiSquare * sigma2;
}

// The species of the model that have no say at the end: those the data do
// not tell from a decay the lag times cannot resolve. Each species is moved
// to either end of the radii the lag times see, its share kept: to the
// least (decayed by the first lag time, as is every smaller radius, whose
// size the data do not show, only its missing amplitude) and past any (a
// constant over the lag times, which the baseline or the others' amplitudes
// can stand for). Where either model lies within a unit of chi-square of
// the end's (MoveWithinAUnit), the data do not tell the species' decay from
// an unresolved one: a corner the fit was driven into. This takes in a
// radius held at the least (the move changes nothing), a share too small to
// see (every move of a decay of amplitude a changes each of the N points by
// at most a, under a unit where a sqrt(N) < sigma), the first species with
// the others' shares near 1, and a radius that decays only where the others
// have long decayed: annealing from a drawn start left 2.5 + 40 nm in
// g(2)-1 as one decay of 4.8 nm beside a species of 7 000 nm at a share of
// 0.011, whose square decays by 1e-4 over the last lag times, at 17.8 times
// the least rmsd: as a constant it moves the model by 0.014 units.
// Only species whose radius or share the fit floats are judged. `saved`:
// the end's P; the model is left at the last move (the caller evaluates
// the end again).
std::vector<int> SpeciesWithoutASay(FitHost* host, int n, const float* saved, const DlsSeenRadii& seen) {
  ModelParameterVector& pv = gModelParameterVector;
  const ModelParams& mp = gModelParams;
  const int first = FirstIncludedSpecies(kComponentSlots);
  bool othersFitted = false;
  for (int k = first + 1; k <= kComponentSlots; ++k)
    othersFitted = othersFitted || (mp.included[k] && pv.F[kAmplitudeOffset + k]);
  const std::vector<float> atEnd = FittedModel();
  if (atEnd.empty()) return {};
  const double sigma2 = JudgingNoiseSquared(CalcRmsd());
  std::vector<int> without;
  for (int k = first; k <= kComponentSlots && !gFitEngineState.stopRequested; ++k) {
    if (!mp.included[k] || !(pv.F[k] || pv.F[kAmplitudeOffset + k] || (k == first && othersFitted))) continue;
    for (double R : {seen.smallest, kConstantRadiusFactor * seen.largest})
      if (MoveWithinAUnit(host, n, saved, k, R, atEnd, sigma2)) {
        without.push_back(k);
        break;
      }
  }
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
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

// The cumulant model keeps the mean D in P[1] (1e-7 cm^2/s), the variance
// of D (mu2, 1e-14 cm^4/s^2) in P[2] and its third central moment (mu3,
// 1e-21 cm^6/s^3) in P[3]: the polydispersity mu2 / mu1^2 is P[2] / P[1]^2.
constexpr int kMeanSlot = 1;
constexpr int kVarianceSlot = 2;
constexpr int kThirdMomentSlot = 3;
// The polydispersities the variance is placed at: 1/1024 to 1, a factor of
// 4 apart. Its term changes the decay exp(-x) (x = mu1 q^2 tau) by
// (p / 2) x^2 exp(-x) of the amplitude, at most 0.27 p (at x = 2): the
// least, under 3e-4 of it, stands beside the bound, and beyond 1 the
// expansion no longer follows a decay. The variance enters the model
// linearly: from within a factor of 4 the minimiser walks the rest.
constexpr float kSpreads[] = {1.0f / 1024, 1.0f / 256, 1.0f / 64, 1.0f / 16, 1.0f / 4, 1.0f};

// The cumulants' variance, a quantity held at 0 from below, left where the
// data do not tell it from 0 (MoveWithinAUnit): an end at its bound is a
// corner the fit was driven into, not a spread the data show as none, and
// the third moment makes up for it. Annealing from drawn starts left 3.3 +
// 5.6 nm with mu2 at 0 and mu3 at -7.9 (-2.5 at the least chi-square, 93
// units lower). The variance alone moved to 0.1 lowers chi-square there,
// yet a second Fit by Marquardt-Levenberg stayed, and from 0.1 it reaches
// the least. The variance is placed off its bound at each polydispersity,
// the third moment kept and at 0 (a symmetric spread); the lowest placement
// settles as the species' placements do.
EndPlacement PlaceCumulantVarianceHeldAtItsBound(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0 || !pv.F[kVarianceSlot] || !(pv.P[kMeanSlot] > 0.0f)) return EndPlacement::None;
  std::vector<float> end(static_cast<size_t>(n) + 1), trial(end), best(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  float saved[kParameterSlots + 1];
  std::copy(pv.P, pv.P + kParameterSlots + 1, saved);
  const std::vector<float> atEnd = FittedModel();
  const double sigma2 = JudgingNoiseSquared(endRmsd);
  float lowest = kRejectedTrial;
  fs.fitRunning = 1;
  if (!atEnd.empty() && MoveWithinAUnit(host, n, saved, kVarianceSlot, 0.0, atEnd, sigma2)) {
    const float meanSquared = saved[kMeanSlot] * saved[kMeanSlot];
    for (float spread : kSpreads)
      for (bool thirdKept : {true, false}) {
        if (fs.stopRequested || (!thirdKept && !pv.F[kThirdMomentSlot])) continue;
        std::copy(saved, saved + kParameterSlots + 1, pv.P);
        pv.P[kVarianceSlot] = spread * meanSquared;
        if (!thirdKept) pv.P[kThirdMomentSlot] = 0.0f;
        KeepTheLowerPlacement(host, n, trial, lowest, best);
      }
  }
  fs.fitRunning = 0;
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
  return SettleOnTheLowestPlacement(host, endRmsd, lowest, best, end);
}

}  // namespace

bool DlsEndsArePlaced() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  return CurrentDataTypeFlags().dls && sel.LammDiscreteModel && (sel.DlsStokesRadiiModel || sel.DlsCumulantModel);
}

EndPlacement PlaceDlsSpeciesWithoutASay(FitHost* host) {
  if (gModelSelectorFlags.DlsCumulantModel) return PlaceCumulantVarianceHeldAtItsBound(host);
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const DlsSeenRadii seen = DlsSeenStokesRadii();
  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0 || !(seen.smallest > 0.0) || !(seen.largest > seen.smallest)) return EndPlacement::None;
  std::vector<float> end(static_cast<size_t>(n) + 1), trial(end), best(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  float saved[kParameterSlots + 1];
  std::copy(pv.P, pv.P + kParameterSlots + 1, saved);
  const int first = FirstIncludedSpecies(kComponentSlots);
  float lowest = kRejectedTrial;
  fs.fitRunning = 1;
  const std::vector<int> without = SpeciesWithoutASay(host, n, saved, seen);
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
