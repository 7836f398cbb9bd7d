#include "fit/species_end_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/scan_set.h"
#include "fit/annealing.h"
#include "fit/fit_budget.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_report.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/marquardt.h"
#include "fit/model_evaluation_hooks.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/nelder_mead.h"
#include "fit/nonideal_species.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simulation_switches.h"
#include "fit/species_placement_tools.h"
#include "fit/species_slots.h"
#include "numerics/arrays.h"
#include "numerics/constants.h"
#include "numerics/random.h"
#include "platform/error_box.h"
#include "platform/input_events.h"

namespace {

// "s1 and M1 (9.52 S, 10023 Da) give a frictional ratio of 0.18".
std::string SpeciesRatioText(int k, double ratio) {
  const ModelParams& mp = gModelParams;
  char text[160];
  std::snprintf(text, sizeof text,
                gFitEngineState.molarMassParameters
                    ? "s%d and M%d (%.3g S, %.0f Da) give a frictional ratio of %.2f"
                    : "s%d and D%d (%.3g S, %.3g x 1e-7 cm^2/s) give a frictional ratio of %.2f",
                k, k, mp.s[k], mp.massOrD[k], ratio);
  return text;
}

// The first species with s and size whose frictional ratio lies below a
// sphere's (no molecule is smaller than a sphere of its mass): "s3 and M3
// (7.34 S, 27535 Da) give a frictional ratio of 0.45"; empty where none.
// Only a species the linear solve gave a loading counts (one without has no
// say in the misfit, and its s and size none in the result).
std::string SpeciesBelowASphere() {
  const ModelParams& mp = gModelParams;
  const ModelParameterVector& pv = gModelParameterVector;
  for (int k = 1; k <= kSpeciesSlots; ++k) {
    if (!mp.included[k] || (!pv.F[k] && !pv.F[k + kSpeciesSlots]) || !(mp.s[k] > 0.0f)) continue;
    if (mp.scaleFactor[k] == 0.0f) continue;
    const double ratio = FrictionalRatioFromSD(mp.s[k], SpeciesDiffusion(mp.s[k], mp.massOrD[k]));
    if (!(ratio > 0.0) || ratio >= 1.0) continue;
    return SpeciesRatioText(k, ratio);
  }
  return {};
}

// Species k's s and size as SpeciesBelowASphere tells them, where they give
// a frictional ratio at the least a fit allows (or a little below it, where
// the fit started there); empty otherwise (a species held at the largest D
// a solute has, its ratio above that least, or one a start put far below it,
// at 0.05: a species near equilibrium by the first scans, of which the data
// see s/D alone).
std::string SpeciesAtTheLeastRatio(int k) {
  const ModelParams& mp = gModelParams;
  const double ratio = FrictionalRatioFromSD(mp.s[k], SpeciesDiffusion(mp.s[k], mp.massOrD[k]));
  if (!(ratio >= 0.5 * kLeastSpeciesFrictionalRatio) || ratio > 1.02 * kLeastSpeciesFrictionalRatio) return {};
  return SpeciesRatioText(k, ratio);
}

}  // namespace

// A Marquardt end every trial from which was rejected, where the check of
// the end found no way on: the misfit itself is asked, as the c(s) fits
// ask it (with the meniscus fitted the derivatives promise falls that no
// step gives at the minimum itself: four species fitted with three ended
// "stopped away" at the lowest rmsd of every method). Each fitted quantity
// is moved both ways by its standard error, the others following as the
// covariance ties them (at most kStalledMove of a value). Where every probe
// was computed and none lowers chi-square by a unit, the end is a minimum as
// far as the data tell and is told reached, as an end the steps reached
// themselves is: the same point is judged alike however the last steps
// went, its species below a sphere noted as any reached end's are
// (TellReachedEndBelowASphere). (Told "not reached" with that note, two
// species fitted to the bundled example's three stood where a second Fit
// by either method moved by less than a unit.) Asked after the check, the
// probes change nothing the fit went through; the lowest probe a unit or
// more below the end is left for the whole fit to go on from
// (ProbesLowerPoint).
void TellRejectedEndByTheMisfit(FitHost* host, int codeBefore) {
  FitEngineState& fs = gFitEngineState;
  const MarquardtResult& result = LastMarquardtResult();
  const int n = ParametersToFitVector(0, nullptr);
  if (n <= 0 || static_cast<int>(result.covariance.size()) != n) return;
  std::vector<float> end(static_cast<size_t>(n) + 1), probe(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  const double points = fs.rmsdPointCount, resolution = RmsdResolution();
  if (!(endRmsd > resolution)) return;
  const double sigma2 = static_cast<double>(endRmsd) * endRmsd;
  bool minimum = true, stopped = false;
  int probed = 0;
  // The lowest probe a unit or more below the end, which the fit goes on
  // from (ProbesLowerPoint).
  float lowest = endRmsd;
  std::vector<float> lowestAt;
  {
    QuietTrials quiet;
    const unsigned char redraw = gSimulationSwitches.redrawDuringSimulation;
    gSimulationSwitches.redrawDuringSimulation = 0;
    fs.fitRunning = 1;
    for (int j = 1; j <= n && minimum && !fs.stopRequested; ++j) {
      const std::vector<double>& column = result.covariance[static_cast<size_t>(j) - 1];
      const double cjj = column[static_cast<size_t>(j) - 1];
      if (!std::isfinite(cjj) || !(cjj > 0.0)) continue;
      std::vector<double> d(static_cast<size_t>(n) + 1, 0.0);
      double largest = 0.0;
      for (int k = 1; k <= n; ++k) {
        d[k] = column[static_cast<size_t>(k) - 1] * std::sqrt(sigma2 / cjj);
        if (!std::isfinite(d[k])) d[k] = 0.0;
        if (end[k] != 0.0f) largest = std::max(largest, std::fabs(d[k] / end[k]));
      }
      const double shrink = largest > kStalledMove ? kStalledMove / largest : 1.0;
      ++probed;
      for (double sign : {1.0, -1.0}) {
        for (int k = 1; k <= n; ++k) probe[k] = static_cast<float>(end[k] + sign * shrink * d[k]);
        const float y = SimplexSim(probe.data(), host);
        const bool fell = y < kRejectedTrial && ChiSquareFall(endRmsd, y, points, resolution) >= kStalledChiSquare;
        if (!(y < kRejectedTrial) || fell) minimum = false;
        if (fell && y < lowest) {
          lowest = y;
          lowestAt = probe;
        }
      }
    }
    stopped = fs.stopRequested != 0;
    fs.stopRequested = 0;
    {
      platform::InputHold hold;
      SimplexSim(end.data(), host);
    }
    fs.fitRunning = 0;
    gSimulationSwitches.redrawDuringSimulation = redraw;
  }
  if (!stopped && !lowestAt.empty()) ProbesLowerPoint() = LowerPointBesideTheEnd{end, lowestAt};
  // Without a covariance (the end's own point could not be computed again)
  // nothing was asked.
  if (stopped || !minimum || probed == 0) return;
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = codeBefore;
  RecordFitEnd(host, FitEndKind::Reached, "the fit reached its minimum");
}

namespace {

// Whether the data press species k beyond its least size (a frictional
// ratio of 0.2 at its s): with its s a fiftieth further from 0 at its size,
// or its size a twentieth smaller at its s, both beyond that floor and the
// others held, chi-square falls by a unit or more (sigma from `endRmsd`).
// Where neither falls, the others may be making up for the floor (the
// meniscus 0.008 cm short beside a species held there): from its size a
// twentieth beyond the floor, with the floor lowered by a quarter, a short
// simplex run over every quantity (kFollowEvaluations) that ends with the
// species beyond the floor, lower by what a pair moved together must
// show, presses it too. The point that showed it goes to `shown` (packed)
// with its rmsd. The model is left at the end again.
bool PressedBeyondTheLeastSize(int k, float endRmsd, FitHost* host, std::vector<float>* shown, float* shownRmsd) {
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  ModelParams& mp = gModelParams;
  const bool mass = fs.molarMassParameters != 0;
  const float s = pv.P[k + kSpeciesSlots], size = pv.P[k];
  const float beyond = mass ? 0.95f * size : size / 0.95f;
  const double points = fs.rmsdPointCount, resolution = RmsdResolution();
  const int n = ParametersToFitVector(0, nullptr);
  std::vector<float> end(static_cast<size_t>(n) + 1);
  PackFitVectorUnclamped(n, end.data());
  bool pressed = false;
  QuietTrials quiet;
  const unsigned char redraw = gSimulationSwitches.redrawDuringSimulation;
  gSimulationSwitches.redrawDuringSimulation = 0;
  for (int way = 0; way < 2 && !pressed; ++way) {
    pv.P[k + kSpeciesSlots] = mp.s[k] = way == 0 ? 1.02f * s : s;
    pv.P[k] = mp.massOrD[k] = way == 0 ? size : beyond;
    host->SimulateModel();
    const float y = CalcRmsd();
    pressed = std::isfinite(y) && ChiSquareFall(endRmsd, y, points, resolution) >= kStalledChiSquare;
    if (pressed && n > 0) {
      shown->assign(static_cast<size_t>(n) + 1, 0.0f);
      PackFitVectorUnclamped(n, shown->data());
      *shownRmsd = y;
    }
  }
  pv.P[k + kSpeciesSlots] = mp.s[k] = s;
  pv.P[k] = mp.massOrD[k] = size;
  if (!pressed && n > 0) {
    SpeciesFloorLowered lowered(k, kFloorPressFactor);
    pv.P[k] = beyond;
    std::vector<float> followed(end);
    PackFitVectorUnclamped(n, followed.data());
    pv.P[k] = size;
    fs.fitRunning = 1;
    const float y = FollowedPlacement(n, followed, host);
    SimplexSim(followed.data(), host);
    float low = 0.0f, high = 0.0f;
    const bool past = SpeciesFitLimits(k, pv.P[k + kSpeciesSlots], &low, &high) &&
                      (mass ? pv.P[k] < low : pv.P[k] > high);
    pressed = fs.stopRequested == 0 && past && ChiSquareFall(endRmsd, y, points, resolution) >= kPairMoveChiSquare;
    if (pressed) {
      *shown = followed;
      *shownRmsd = y;
    }
    fs.stopRequested = 0;
    fs.fitRunning = 0;
  }
  // The end is put back whatever was asked meanwhile.
  const unsigned char stop = fs.stopRequested;
  fs.stopRequested = 0;
  {
    platform::InputHold hold;
    SimplexSim(end.data(), host);
  }
  fs.stopRequested = stop;
  gSimulationSwitches.redrawDuringSimulation = redraw;
  return pressed;
}

}  // namespace

// A species the data press beyond its least size when a fit ends: they want
// it smaller than any molecule is (one species of 10.2 S at 10.7 kDa, a
// ratio of 0.17, fitted from half its s, stopped on that floor at 8.9 S,
// 1.8 times the noise away, where no vertex of the simplex leads on along
// it; from twice its s, 1.5 % above the lowest point on the floor). The end
// is named as Marquardt-Levenberg names steps beyond a range, not reached.
// An end told away from a minimum is asked the same (Marquardt-Levenberg's
// steps held at the floor, or every trial rejected there and the misfit's
// own probes, held there too, judging it a minimum): its note stays where
// nothing presses beyond the floor.
FloorPress FindEndHeldAtTheLeastSize(FitHost* host) {
  FloorPress found;
  const FitEndKind kind = LastFitEnd().kind;
  if (!host || (kind != FitEndKind::Reached && kind != FitEndKind::NotReached)) return found;
  const float endRmsd = CalcRmsd();
  if (!(endRmsd > RmsdResolution())) return found;
  for (int k = 1; k <= kSpeciesSlots; ++k) {
    if (!SpeciesAtItsLeastSize(k) || gModelParams.scaleFactor[k] == 0.0f) continue;
    std::vector<float> beyond;
    float beyondRmsd = kRejectedTrial;
    if (PressedBeyondTheLeastSize(k, endRmsd, host, &beyond, &beyondRmsd)) {
      found.held.push_back((gFitEngineState.molarMassParameters ? "M" : "D") + std::to_string(k));
      if (!beyond.empty() && beyondRmsd < found.lowest.rmsd)
        found.lowest = PointBeyondTheFloor{k, std::move(beyond), beyondRmsd};
    } else if (found.least.empty() && !SpeciesFlatBeforeTheFirstScan(k) &&
               !BoundaryNeverInTheFitRange(gModelParams.s[k]))
      found.least = SpeciesAtTheLeastRatio(k);
  }
  return found;
}

PointBeyondTheFloor TellEndHeldAtTheLeastSize(FitHost* host, const FloorPress* known) {
  const FitEndKind kind = LastFitEnd().kind;
  if (!host || (kind != FitEndKind::Reached && kind != FitEndKind::NotReached)) return {};
  const FloorPress found = known ? *known : FindEndHeldAtTheLeastSize(host);
  const std::vector<std::string>& held = found.held;
  const std::string& least = found.least;
  // Not pressed beyond, a species held at the least ratio is still where no
  // molecule is: data with one below it (9.7-10.8 S at 10-11 kDa, a ratio
  // of 0.16-0.18) left every fit there 1.02 to 2 times the noise of the
  // fit that starts beyond it, with no probe from the end falling. (A
  // species flat before the first scan, or whose boundary never reaches
  // the fit range, shows the data no size of its own.)
  if (held.empty() && !least.empty() && LastFitEnd().kind == FitEndKind::Reached) {
    if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
    RecordFitEnd(host, FitEndKind::NotReached,
                 "the fit ended at a minimum of the misfit within its ranges, where " + least +
                     ", the least a fit allows, which no molecule has: another start, or another number of species, "
                     "may fit the data better; the best parameters found are kept; a second Fit, or the simplex, "
                     "continues from there");
  }
  if (held.empty()) return found.lowest;
  std::string list;
  for (size_t i = 0; i < held.size(); ++i) list += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + held[i];
  ReportStoppedAwayFromMinimum(host, "its steps lead beyond the fit range of " + list + ", which is held at its limit");
  return found.lowest;
}

// A fit of discrete species that reached a minimum of the misfit where a
// species is smaller than a sphere of its mass (one species with its molar
// mass held at 20 kDa and s fitted to 4.54 S, a ratio of 0.58) found no
// molecule there: the data want another number of species, or another
// mass. The end stays reached (its point is the misfit's minimum, which a
// second Fit would not leave); its note says what the result is not.
void TellReachedEndBelowASphere(FitHost* host) {
  const FitEndRecord& end = LastFitEnd();
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  if (!sel.LammDiscreteModel || sel.AnySelfAssociationModel() || sel.AnyNonidealSpeciesModel() ||
      CurrentDataTypeFlags().dls || end.kind != FitEndKind::Reached || end.text != "the fit reached its minimum")
    return;
  const std::string sphere = SpeciesBelowASphere();
  if (sphere.empty()) return;
  RecordFitEnd(host, FitEndKind::Reached,
               "the fit reached its minimum, where " + sphere + ", below a sphere's (1), which no molecule has: "
               "another start, or another number of species, may fit the data better");
}
