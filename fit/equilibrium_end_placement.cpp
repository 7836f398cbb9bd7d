#include "fit/equilibrium_end_placement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "data/scan_set.h"
#include "fit/end_placements.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/lamm_scan_output.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "numerics/constants.h"

namespace {

constexpr double kGasConstant = 8.31451e7;  // erg / (mol K)
// The buoyant masses a species is placed at, by x D, x = Mb w^2 / (2 R T)
// and D the span of r^2 over the fit range: a curve changes by e^(x D)
// across it. From a quarter at the fastest speed (a change of 28 %, below
// which a curve is nearly a line and trades with the baseline) to 16 at the
// slowest (a curve held within the last sixteenth of the range), a factor
// of 2 apart: a curve moved by less than that is within a minimiser's reach.
constexpr double kFlattest = 0.25, kSteepest = 16.0, kMassStep = 2.0;
// The other species' fitted masses with it: as they are, halved and
// doubled. With one species cancelled the others moved to make up for it,
// and placed beside them it only adds misfit until they move back.
constexpr double kOtherFactors[] = {0.5, 1.0, 2.0};

// P[k] of species k for buoyant mass Mb: M with the M-and-s parameters,
// else D from the Svedberg relation at its s (|s| 1e-6 R T / Mb, D entry
// in 1e-7 cm^2/s); 0 where it has none.
float EntryForBuoyantMass(int k, double Mb) {
  const ModelParameterVector& pv = gModelParameterVector;
  if (gFitEngineState.molarMassParameters) {
    const double buoyancy = 1.0 - gSolutionConditions.vbarRho;
    return buoyancy > 0.0 ? static_cast<float>(Mb / buoyancy) : 0.0f;
  }
  const double s = std::fabs(static_cast<double>(pv.P[k + kComponentSlots]));
  return static_cast<float>(s * 1e-6 * kGasConstant * gSolutionConditions.temperature / Mb);
}

// Species k's mean level over the fit range, as the last evaluation left it
// (its curves on the common grid at its solved loading).
double LevelOverTheFitRange(int k) {
  const ScanSet& ss = CurrentScanSet();
  const std::vector<float*>& rows = ss.species[k].onGridPerScan;
  if (static_cast<int>(rows.size()) <= ss.count || ss.lastGridPoint < ss.firstGridPoint) return 0.0;
  double sum = 0.0;
  long points = 0;
  for (int j = 1; j <= ss.count; ++j) {
    if (!rows[j]) return 0.0;
    for (int i = ss.firstGridPoint; i <= ss.lastGridPoint; ++i, ++points) sum += rows[j][i];
  }
  return points > 0 ? gModelParams.scaleFactor[k] * sum / static_cast<double>(points) : 0.0;
}

double LargestSignal() {
  const ScanSet& ss = CurrentScanSet();
  double largest = 0.0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = std::max(ss.firstFitPoint[j], 1); p <= std::min(ss.lastFitPoint[j], ss.points[j]); ++p)
      largest = std::max(largest, std::fabs(static_cast<double>(ss.signals[j][p])));
  return largest;
}

}  // namespace

bool EquilibriumEndsArePlaced() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  return CurrentScanSet().equilibriumMode && sel.LammDiscreteModel && !sel.AnySelfAssociationModel() &&
         !sel.AnyNonidealSpeciesModel() && gModelParams.concentrationsLinear && CurvesOnCommonGrid();
}

EndPlacement PlaceCancelledEquilibriumSpecies(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const ModelParams& mp = gModelParams;
  const ScanSet& ss = CurrentScanSet();
  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0 || ss.count < 1) return EndPlacement::None;
  // A positive curve's mean over the fit range lies below its largest value
  // there: a level above the data's largest signal is cancelled.
  const double largest = LargestSignal();
  std::vector<int> cancelled;
  for (int k = 1; k <= kComponentSlots; ++k)
    if (mp.included[k] && pv.F[k] && std::fabs(LevelOverTheFitRange(k)) > largest) cancelled.push_back(k);
  if (cancelled.empty()) return EndPlacement::None;
  double slowest = HUGE_VAL, fastest = 0.0;
  for (int j = 1; j <= ss.count; ++j) {
    slowest = std::min(slowest, static_cast<double>(ss.records[j].rpm));
    fastest = std::max(fastest, static_cast<double>(ss.records[j].rpm));
  }
  const double left = ss.leftFitLimit, right = ss.rightFitLimit, span = right * right - left * left;
  const double twoRT = 2.0 * kGasConstant * gSolutionConditions.temperature;
  auto omega2 = [](double rpm) { return std::pow(rpm * 2.0 * kPi / 60.0, 2); };
  if (!(slowest > 0.0) || !(span > 0.0) || !(twoRT > 0.0)) return EndPlacement::None;
  const double lightest = kFlattest * twoRT / (omega2(fastest) * span);
  const double heaviest = kSteepest * twoRT / (omega2(slowest) * span);

  std::vector<float> end(static_cast<size_t>(n) + 1), trial(end), best(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  float saved[kParameterSlots + 1];
  std::copy(pv.P, pv.P + kParameterSlots + 1, saved);
  const bool massForm = fs.molarMassParameters != 0;
  float lowest = kRejectedTrial;
  fs.fitRunning = 1;
  for (int a : cancelled) {
    std::vector<int> others;
    for (int k = 1; k <= kComponentSlots; ++k)
      if (k != a && mp.included[k] && pv.F[k]) others.push_back(k);
    long moves = 1;
    for (size_t i = 0; i < others.size(); ++i) moves *= static_cast<long>(std::size(kOtherFactors));
    for (long move = 0; move < moves; ++move)
      for (double Mb = lightest; Mb <= heaviest && !fs.stopRequested; Mb *= kMassStep) {
        std::copy(saved, saved + kParameterSlots + 1, pv.P);
        long digits = move;
        for (int k : others) {
          const double f = kOtherFactors[digits % static_cast<long>(std::size(kOtherFactors))];
          digits /= static_cast<long>(std::size(kOtherFactors));
          pv.P[k] = static_cast<float>(massForm ? pv.P[k] * f : pv.P[k] / f);
        }
        pv.P[a] = EntryForBuoyantMass(a, Mb);
        if (!(pv.P[a] > 0.0f)) continue;
        KeepTheLowerPlacement(host, n, trial, lowest, best);
      }
  }
  fs.fitRunning = 0;
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
  return SettleOnTheLowestPlacement(host, endRmsd, lowest, best, end);
}
