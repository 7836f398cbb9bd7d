#include "fit/simplex_end_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/scan_set.h"
#include "fit/annealing.h"
#include "fit/association_end_placement.h"
#include "fit/dls_end_placement.h"
#include "fit/end_placements.h"
#include "fit/equilibrium_end_placement.h"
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
#include "fit/species_end_notes.h"
#include "fit/species_placement_tools.h"
#include "fit/species_placements.h"
#include "fit/species_slots.h"
#include "numerics/arrays.h"
#include "numerics/constants.h"
#include "numerics/random.h"
#include "platform/error_box.h"
#include "platform/input_events.h"

namespace {

// Discrete species of a sedimentation-velocity fit. With loadings solved as
// linear amplitudes a species can lose its loading to the solve while its s
// and size stay wherever the fit left them (one species alone too: with TI
// and RI noise fitted, a boundary that misses the data's gets none); with a
// loading held (a fit of the total and fractions), the held one can end on
// the boundary of another species, the others making up for it, where no
// step of s and size leads across.
bool SpeciesEndsArePlaced() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  if (!sel.LammDiscreteModel || sel.AnySelfAssociationModel() || sel.AnyNonidealSpeciesModel()) return false;
  if (!SpeciesFitRangesForCurrentFit().on) return false;
  const ModelEvaluationHooks& hooks = CurrentModelEvaluationHooks();
  if (hooks.bufferSedimentationOn && hooks.bufferSedimentationOn()) return false;
  int included = 0;
  for (int k = 1; k <= kSpeciesSlots; ++k) included += gModelParams.included[k] ? 1 : 0;
  return included > 0;
}

// A simplex that says it reached its minimum saw only its own vertices stop
// falling. In a narrow curved valley it shrinks across the valley and stops
// there, however its restarts are drawn: three species whose loadings and
// sizes trade, the TI and RI noise and the meniscus making up for each,
// 1 000 units of chi-square above the minimum; a monomer-dimer whose log K,
// s2 and loading trade, 400 units above, with log K 0.6 off. Every
// restart's vertices off the valley's narrow floor lie higher, and the
// restarts of a new fit's size (a percent of each value) confirm the end.
// Levenberg-Marquardt, stepping along the valley, reaches the minimum from
// that end in a few hundred evaluations. So a reached simplex end, of every
// model, is checked by a Marquardt run from it. Lower by a unit of
// chi-square or more (what a second Fit would find and the noise tells from
// none) the end was no minimum: Marquardt's end is kept where it reached
// one, and the simplex goes on from there where not, its end checked again
// (at most kMaxEndPlacements times: each check lowers chi-square by a unit
// at least). Otherwise the simplex's end stands as it was. A stop or the
// time bound during the check keeps the lower of the two. Returns the end
// of the fit's last run.
FitRunEnd CheckSimplexEndAlongTheValley(FitHost* host, FitRunEnd run, FitMethod method,
                                        const std::function<EndPlacement(FitHost*)>& place,
                                        const PointsToGoOnFrom* waysOut = nullptr) {
  FitEngineState& fs = gFitEngineState;
  for (int checks = 0; checks < kMaxEndPlacements; ++checks) {
    if (run.result != 1 || !SimplexChosen() || LastFitEnd().kind != FitEndKind::Reached || fs.stopRequested ||
        FitStoppedByBudget())
      return run;
    const int n = ParametersToFitVector(0, nullptr);
    const float endRmsd = CalcRmsd();
    // Nothing lies below an exact fit.
    if (n == 0 || !(endRmsd > RmsdResolution())) return run;
    std::vector<float> endPoint(static_cast<size_t>(n) + 1);
    PackFitVectorUnclamped(n, endPoint.data());
    const FitEndRecord endRecord = LastFitEnd();
    const MarquardtResult endResult = LastMarquardtResult();
    const int codeBefore = gSerialFitSettings.errorCode;
    FitRunEnd check;
    {
      // Its trials show no solver box, it writes no parameter listing and
      // moves no fit limit: the user asked for none of these. Its steps and
      // evaluations are the fit's.
      QuietTrials quiet;
      check = RunMarquardt(host, WithinTheFit());
    }
    const float checkedRmsd = CalcRmsd();
    const bool stopped = check.stoppedByTheUser;
    const bool cut = stopped || FitStoppedByBudget();
    const bool lower = cut ? checkedRmsd < endRmsd
                           : ChiSquareFall(endRmsd, checkedRmsd, fs.rmsdPointCount, RmsdResolution()) >= kStalledChiSquare;
    if (stopped) {
      RecordFitEnd(host, FitEndKind::Stopped, "the fit was stopped: the best parameters found are kept");
      host->RaiseRealtimeInterrupt();
      gSerialFitSettings.abortRequest = 1;
    }
    if (!lower) {
      {
        platform::InputHold hold;
        SimplexSim(endPoint.data(), host);
      }
      if (!stopped) LastFitEnd() = endRecord;
      RestoreMarquardtResult(endResult);
      gSerialFitSettings.errorCode = codeBefore;
      if (fs.saveBestDuringFit) host->TmpSaveBestParams(0);
      run.ranOutOfIterations = run.stoppedAfterRejectedTrials = false;
      return run;
    }
    if (cut || LastFitEnd().kind == FitEndKind::Reached) {
      check.result = run.result;
      return check;
    }
    gSerialFitSettings.errorCode = codeBefore;
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    run = FitWithEndPlacements(host, method, place, true, waysOut);
  }
  return run;
}

// The method whose ends MethodCheckedAlongTheValley checks.
thread_local FitMethod tMethodOfTheValleyCheck = nullptr;

// One whole fit by that method with its end checked along the valley.
FitRunEnd MethodCheckedAlongTheValley(FitHost* host) {
  const std::function<EndPlacement(FitHost*)> none = [](FitHost*) { return EndPlacement::None; };
  return CheckSimplexEndAlongTheValley(host, tMethodOfTheValleyCheck(host), tMethodOfTheValleyCheck, none);
}

}  // namespace

// Whether Fit runs the simplex: Levenberg-Marquardt runs instead where it is
// the method chosen, and as the annealing schedule's finishing pass where
// that pass is asked of it.
bool SimplexChosen() {
  const FitEngineState& fs = gFitEngineState;
  return !fs.useMarquardt && !(fs.useAnnealing && fs.annealFinalMarquardt && fs.annealTemperature == 0.0f);
}

int FitWithSpeciesEndChecks(FitHost* host, FitMethod method) {
  // A species driven into a corner (a DLS species without a say, an
  // equilibrium species cancelled by the baseline) is placed anew from there.
  const std::function<EndPlacement(FitHost*)> corner = DlsEndsArePlaced()           ? PlaceDlsSpeciesWithoutASay
                                                       : EquilibriumEndsArePlaced() ? PlaceCancelledEquilibriumSpecies
                                                                                    : nullptr;
  if (corner) {
    FitEndNoteHold told(host);
    return CheckSimplexEndAlongTheValley(host, FitWithEndPlacements(host, method, corner), method, corner).result;
  }
  if (AssociationEndsArePlaced()) {
    // The states of an association split anew between their valleys, from
    // an end each method's run reached or the valley check led to: the
    // check first, a step along the valley being the nearer way down.
    FitEndNoteHold told(host);
    const int codeBefore = gSerialFitSettings.errorCode;
    const FitMethod before = tMethodOfTheValleyCheck;
    tMethodOfTheValleyCheck = method;
    const FitRunEnd run = FitWithEndPlacements(host, MethodCheckedAlongTheValley, PlaceAssociationStates);
    tMethodOfTheValleyCheck = before;
    // An end every Marquardt step was rejected from, which the splits'
    // search left standing, is asked of the misfit as the species' ends
    // are: on the solver's rough floor the steps are rejected at the
    // minimum itself, and a second Fit would only search again.
    if (run.result == 1 && LastFitEnd().kind == FitEndKind::NotReached && run.stoppedAfterRejectedTrials)
      TellRejectedEndByTheMisfit(host, codeBefore);
    return run.result;
  }
  if (NonidealSingleSpeciesTermsArePlaced()) {
    // The single nonideal species' ks and kd placed anew from an end, as the
    // components' are, and from a corner where one lost its say.
    FitEndNoteHold told(host);
    PointsToGoOnFrom waysOut;
    const std::function<EndPlacement(FitHost*)> place = [&waysOut](FitHost* h) {
      return PlaceNonidealityAnew(h, &waysOut);
    };
    return CheckSimplexEndAlongTheValley(host, FitWithEndPlacements(host, method, place, false, &waysOut), method,
                                         place, &waysOut)
        .result;
  }
  if (!SpeciesEndsArePlaced()) {
    // No species to place: the end is checked along the valley alone.
    FitEndNoteHold told(host);
    const std::function<EndPlacement(FitHost*)> none = [](FitHost*) { return EndPlacement::None; };
    return CheckSimplexEndAlongTheValley(host, method(host), method, none).result;
  }
  // The simplex's restarts can run out beside a species standing in for a
  // baseline (0 S and 0 Da at a loading of thousands, the RI offsets making
  // up for it), the data's boundary unmodelled, each restart creeping on:
  // such an end is checked like any other.
  FitEndNoteHold told(host);
  const int codeBefore = gSerialFitSettings.errorCode;
  // An end already judged is not judged again: going on from it led back to
  // it (a share fitted again after the check held it), and the same check
  // would find the same point and send the fit round once more.
  std::set<std::vector<unsigned>> judged;
  // The lowest point of each way out of a misfit, where the placement goes
  // on from one (see FitWithEndPlacements).
  PointsToGoOnFrom waysOut;
  // The check of a species held at its least size goes before the
  // placements' short runs (PlaceSpeciesWithoutASay's `lowerFirst`), while
  // the fit may still go on from its point. What it found at an end is told
  // of that end, known by its bits, its kind and the times the floor was
  // lowered.
  int lowered = 0;
  FloorPress floorSeen;
  std::vector<unsigned> floorSeenAt;
  auto floorKey = [&lowered] {
    const int n = ParametersToFitVector(0, nullptr);
    std::vector<float> end(static_cast<size_t>(n) + 1);
    PackFitVectorUnclamped(n, end.data());
    std::vector<unsigned> key = PointKey(n, end.data());
    key.push_back(static_cast<unsigned>(lowered));
    key.push_back(static_cast<unsigned>(LastFitEnd().kind));
    return key;
  };
  auto floorSeenHere = [&] { return !floorSeenAt.empty() && floorSeenAt == floorKey(); };
  const std::function<bool(FitHost*)> floorFirst = [&](FitHost* h) {
    if (lowered >= kMaxEndPlacements) return false;
    floorSeen = FindEndHeldAtTheLeastSize(h);
    const bool cut = gFitEngineState.stopRequested || FitStoppedByBudget();
    floorSeenAt = cut ? std::vector<unsigned>() : floorKey();
    return !cut && floorSeen.lowest.k != 0;
  };
  const std::function<EndPlacement(FitHost*)> place = [&](FitHost* h) {
    const int n = ParametersToFitVector(0, nullptr);
    std::vector<float> end(static_cast<size_t>(n) + 1);
    PackFitVectorUnclamped(n, end.data());
    if (!judged.insert(PointKey(n, end.data())).second) return EndPlacement::Deferred;
    return PlaceSpeciesWithoutASay(h, LastFitEnd(), &waysOut, floorFirst);
  };
  auto fitAndCheck = [&] {
    const FitRunEnd run = FitWithEndPlacements(host, method, place, true, &waysOut);
    if (floorSeenHere() && floorSeen.lowest.k != 0) return run;
    return CheckSimplexEndAlongTheValley(host, run, method, place, &waysOut);
  };
  FitRunEnd run = fitAndCheck();
  // An end is no minimum while a point its checks evaluated lies a unit of
  // chi-square below it: where the data press a species beyond its least
  // size, the check's point beyond the floor is such a point, and the fit
  // goes on from it under the floor the check found it under (at most
  // kMaxEndPlacements times), never to an end above it. A second Fit from
  // there would go on too, its floor set a fiftieth below the ratio it
  // starts from. (One species of 9.7 S at 10 kDa, a ratio of 0.17: from a
  // start whose floor was 0.173, Marquardt-Levenberg stopped on that floor
  // 6 500 units above the minimum, which the check's own point beyond the
  // floor had found and a second Fit reached.)
  while (run.result == 1) {
    if (LastFitEnd().kind == FitEndKind::NotReached && run.stoppedAfterRejectedTrials)
      TellRejectedEndByTheMisfit(host, codeBefore);
    const PointBeyondTheFloor beyond = TellEndHeldAtTheLeastSize(host, floorSeenHere() ? &floorSeen : nullptr);
    if (beyond.k == 0 || lowered >= kMaxEndPlacements || gFitEngineState.stopRequested || FitStoppedByBudget()) break;
    LowerSpeciesFloorForThisFit(beyond.k, kFloorPressFactor);
    ++lowered;
    std::vector<float> from(beyond.at);
    {
      platform::InputHold inputs;
      SimplexSim(from.data(), host);
    }
    gSerialFitSettings.errorCode = codeBefore;
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    run = fitAndCheck();
    if (run.result == 1 && CalcRmsd() > beyond.rmsd) {
      platform::InputHold inputs;
      SimplexSim(from.data(), host);
    }
  }
  return run.result;
}
