#include "fit/end_placements.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "data/scan_set.h"
#include "fit/fit_budget.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/marquardt.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/nelder_mead.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simplex_restarts.h"
#include "platform/input_events.h"

namespace {

// What a judged end's placements depend on, besides its point: the data
// (radii, signals, times of every scan, the fit limits and the scans the
// rmsd covers), the model there (its curves and rmsd, which every entry,
// option and solver setting goes into), the entries and ticks, the model
// chosen, the ranges a fit keeps species and cell ends in, and the form of
// the sizes. Hashed (64-bit FNV-1a over the values' bits: a change of any
// of them changes it but for a chance of 2^-64). The method is not among
// them: the end is judged alike for every method.
class EndContextHash {
 public:
  template <typename T>
  void Add(const T& x) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &x, sizeof(T));
    for (unsigned char b : bytes) h_ = (h_ ^ b) * 1099511628211ull;
  }
  template <typename T>
  void AddArray(const T* a, int from, int to) {
    for (int i = from; a && i <= to; ++i) Add(a[i]);
  }
  unsigned long long Value() const { return h_; }

 private:
  unsigned long long h_ = 14695981039346656037ull;
};

unsigned long long EndContext() {
  EndContextHash h;
  const ScanSet& ss = CurrentScanSet();
  h.Add(ss.count);
  h.Add(ss.leftFitLimit);
  h.Add(ss.rightFitLimit);
  for (int j = 1; j <= ss.count && j < static_cast<int>(ss.points.size()); ++j) {
    const int points = ss.points[static_cast<size_t>(j)];
    h.Add(points);
    if (j < static_cast<int>(ss.records.size())) {
      h.Add(ss.records[static_cast<size_t>(j)].time);
      h.Add(ss.records[static_cast<size_t>(j)].w2t);
      h.Add(ss.records[static_cast<size_t>(j)].rpm);
    }
    for (const std::vector<float*>* a : {&ss.radii, &ss.signals, &ss.model})
      if (j < static_cast<int>(a->size())) h.AddArray((*a)[static_cast<size_t>(j)], 1, points);
  }
  h.Add(gRmsdScanRange.rangeOn);
  h.Add(gRmsdScanRange.first);
  h.Add(gRmsdScanRange.last);
  h.Add(gRmsdScanRange.firstScanExcluded);
  h.Add(CalcRmsd());
  const FitEngineState& fs = gFitEngineState;
  h.Add(fs.rmsdPointCount);
  h.Add(fs.molarMassParameters);
  for (float limit : {fs.meniscusMin, fs.meniscusMax, fs.bottomMin, fs.bottomMax}) h.Add(limit);
  h.Add(fs.fitTINoise);
  h.Add(fs.skipFirstScan);
  const ModelParameterVector& pv = gModelParameterVector;
  h.AddArray(pv.P, 0, kParameterSlots);
  h.AddArray(pv.F, 0, kParameterSlots);
  const ModelParams& mp = gModelParams;
  h.AddArray(mp.included, 0, kComponentSlots);
  h.Add(mp.componentCount);
  h.Add(mp.concentrationsLinear);
  h.Add(mp.baselineLinear);
  h.Add(mp.riNoiseFit);
  h.Add(mp.experimentalInitialDistribution);
  h.Add(mp.cellLengthOption);
  h.Add(gModelSelectorFlags);
  const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
  h.Add(r.on);
  for (float x : {r.sMax, r.dMin, r.dMax, r.dFlat, r.sStill}) h.Add(x);
  h.AddArray(r.ff0Min, 0, 4);
  h.AddArray(r.ff0Max, 0, 4);
  h.Add(r.nonidealTerms);
  for (double x : {r.ksLoadMin, r.kdLoadMin, r.ksLoadMost, r.kdLoadMost}) h.Add(x);
  h.Add(r.nonidealD);
  h.Add(r.nonidealS);
  return h.Value();
}

// The last end whose placements found no point to go on to (none lower, or
// the fit from the point above came back above it): its point's bits and
// its context. The fit engine's own record of an end, never a value the
// user sees: it decides only whether a placement is repeated.
struct JudgedEnd {
  std::vector<unsigned> point;
  unsigned long long context = 0;
  // The rmsd of the end where the placements ran (an end that stands for
  // it keeps it).
  float rmsd = 0.0f;
};
JudgedEnd gJudgedEnd;

std::vector<unsigned> PointBits(const std::vector<float>& v) {
  std::vector<unsigned> bits(v.size());
  if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
  return bits;
}

// Whether the model now stands at the judged end, in its context: its
// point evaluated once more (an evaluation is a function of its vector and
// the data alone), which leaves the model there.
bool AtTheJudgedEnd(FitHost* host) {
  if (gJudgedEnd.point.empty()) return false;
  const int n = ParametersToFitVector(0, nullptr);
  std::vector<float> at(static_cast<size_t>(n) + 1);
  PackFitVectorUnclamped(n, at.data());
  if (PointBits(at) != gJudgedEnd.point) return false;
  {
    platform::InputHold inputs;
    SimplexSim(at.data(), host);
  }
  return !gFitEngineState.stopRequested && EndContext() == gJudgedEnd.context;
}

// The model stands at `end` (packed), from which the placements found no
// point to go on to: remembered as judged.
void RememberJudgedEnd(const std::vector<float>& end, float rmsd) {
  if (gFitEngineState.stopRequested || FitStoppedByBudget()) return;
  gJudgedEnd = JudgedEnd{PointBits(end), EndContext(), rmsd};
}

}  // namespace

FitRunEnd FitWithEndPlacements(FitHost* host, FitMethod method, const std::function<EndPlacement(FitHost*)>& place,
                               bool afterRestartLimit, const std::vector<std::vector<float>>* waysOut) {
  FitEngineState& fs = gFitEngineState;
  // The end told is the last fit's: an end from which the fit goes on is
  // not shown.
  FitEndNoteHold hold(host);
  // A Fit that starts at an end already judged (same data, entries, ticks
  // and settings, the same point to the bit), whose own run ends less than
  // a unit of chi-square from it, ends at that end as far as the noise
  // tells: its placements, which found nothing to go on to from there, are
  // not repeated (a second Fit of 12, 30 and 70 S from a measured start
  // spent 3 300 of its 3 600 evaluations, two minutes, finding nothing
  // again). The end is told as its method told it, as where they ran and
  // found nothing; every other check of it runs. Its end stands for the
  // judged one in turn, measured from the judged end's rmsd: Fits after
  // Fits never drift a unit from where the placements last ran.
  const bool fromAJudgedEnd = fs.fitEvaluations == 0 && AtTheJudgedEnd(host);
  const float judgedRmsd = gJudgedEnd.rmsd;
  FitRunEnd run = method(host);
  // The end the fit last went on from a point above (none yet).
  float apartTriedAt = kRejectedTrial;
  // Whether `to` lies a unit of chi-square or more below `from`: a fall the
  // noise tells from none. A smaller one leaves the fit where it was.
  auto lowerByAUnit = [&fs](float from, float to) {
    return ChiSquareFall(from, to, fs.rmsdPointCount, RmsdResolution()) >= kStalledChiSquare;
  };
  for (int placement = 0; run.result == 1 && placement < kMaxEndPlacements; ++placement) {
    const FitEndKind end = LastFitEnd().kind;
    // Marquardt's iterations can run out in a corner where a species has
    // lost its say (walked to s near 0 or beyond, its loading taken up by
    // the others and the noise terms), creeping along a valley there: a
    // point to place species from like any other end away from a minimum.
    // So, where the caller asks, can the simplex's restarts.
    const bool ranOut = end == FitEndKind::Limit &&
                        (run.ranOutOfIterations || (afterRestartLimit && run.ranOutOfRestarts));
    if ((end != FitEndKind::Reached && end != FitEndKind::NotReached && end != FitEndKind::Undetermined && !ranOut) ||
        fs.stopRequested || FitStoppedByBudget())
      break;
    const int nEnd = ParametersToFitVector(0, nullptr);
    std::vector<float> endPoint(static_cast<size_t>(nEnd) + 1);
    PackFitVectorUnclamped(nEnd, endPoint.data());
    const float endRmsd = CalcRmsd();
    const FitEndRecord endRecord = LastFitEnd();
    const bool endRejected = run.stoppedAfterRejectedTrials;
    const MarquardtResult endResult = LastMarquardtResult();
    if (placement == 0 && fromAJudgedEnd &&
        std::fabs(ChiSquareFall(judgedRmsd, endRmsd, fs.rmsdPointCount, RmsdResolution())) < kStalledChiSquare) {
      RememberJudgedEnd(endPoint, judgedRmsd);
      break;
    }
    EndPlacement placed = place(host);
    // Going on from a point above the end is tried once from each end, and
    // again only from an end a unit below the one it was tried from: the
    // valley that going on from a lower point leads to (a species walked
    // below 0 S again) can hold the end an earlier check would have gone on
    // from.
    if (placed == EndPlacement::Apart && !lowerByAUnit(apartTriedAt, endRmsd)) {
      platform::InputHold inputs;
      SimplexSim(endPoint.data(), host);
      placed = EndPlacement::None;
    }
    if (placed == EndPlacement::None) RememberJudgedEnd(endPoint, endRmsd);
    if (placed == EndPlacement::Stopped && !FitStoppedByBudget()) {
      RecordFitEnd(host, FitEndKind::Stopped, "the fit was stopped: the best parameters found are kept");
      host->RaiseRealtimeInterrupt();
      gSerialFitSettings.abortRequest = 1;
    }
    if (placed != EndPlacement::Lower && placed != EndPlacement::Apart) break;
    if (placed == EndPlacement::Apart) apartTriedAt = endRmsd;
    const int n = ParametersToFitVector(0, nullptr);
    std::vector<float> from(static_cast<size_t>(n) + 1);
    PackFitVectorUnclamped(n, from.data());
    const float fromRmsd = CalcRmsd();
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    {
      // From a point a unit below the end the simplex starts at its end
      // test (SimplexStartsAtItsEndTest): a point the placement's own
      // minimiser settled needs no coarse run to show it an end. From a
      // point above the end (Apart) the fit goes on as from a start.
      std::optional<SimplexStartsAtItsEndTest> atTheEndTest;
      if (placed == EndPlacement::Lower) atTheEndTest.emplace();
      run = method(host);
    }
    // The lowest point of all ways out can lie in the valley the end is in,
    // the fit from it coming back to the end (a species split off the one
    // beside it at the same frictional ratio, where the split at its own
    // size leads to the minimum): the fit goes on from the lowest point of
    // each other way out within reach in turn, one fit a way, until one
    // ends a unit of chi-square below the end.
    if (placed == EndPlacement::Apart && waysOut && !lowerByAUnit(endRmsd, CalcRmsd()))
      for (const std::vector<float>& way : *waysOut) {
        if (LastFitEnd().kind == FitEndKind::Stopped || fs.stopRequested || FitStoppedByBudget()) break;
        if (way == from || way.size() != from.size()) continue;
        {
          platform::InputHold inputs;
          std::vector<float> at(way);
          SimplexSim(at.data(), host);
        }
        LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
        run = method(host);
        if (lowerByAUnit(endRmsd, CalcRmsd())) break;
      }
    // Never an end worse than the point the fit went on from, nor, from a
    // point above the end, one less than a unit of chi-square below the end:
    // then that end stands, as told. (Each end the fit goes on to is checked
    // again, a search of seconds; from a measured start two species went on
    // so from falls of 0.9 and 0.1 units, a third of the fit's CPU.)
    if (placed == EndPlacement::Apart && !lowerByAUnit(endRmsd, CalcRmsd())) {
      platform::InputHold inputs;
      SimplexSim(endPoint.data(), host);
      // A stop or the budget during it is still told; its best is the end.
      if (LastFitEnd().kind != FitEndKind::Stopped && !FitStoppedByBudget()) {
        LastFitEnd() = endRecord;
        run.stoppedAfterRejectedTrials = endRejected;
        RestoreMarquardtResult(endResult);
        RememberJudgedEnd(endPoint, endRmsd);
      }
      break;
    }
    if (CalcRmsd() > fromRmsd) {
      platform::InputHold inputs;
      SimplexSim(from.data(), host);
    }
  }
  return run;
}

void KeepTheLowerPlacement(FitHost* host, int n, std::vector<float>& trial, float& lowest, std::vector<float>& best) {
  PackFitVectorUnclamped(n, trial.data());
  const float y = SimplexSim(trial.data(), host);
  if (y < lowest) {
    lowest = y;
    best = trial;
  }
}

EndPlacement SettleOnTheLowestPlacement(FitHost* host, double endRmsd, float lowest, std::vector<float>& best,
                                        std::vector<float>& end) {
  FitEngineState& fs = gFitEngineState;
  const bool stopped = fs.stopRequested != 0;
  const bool lower =
      !stopped && ChiSquareFall(endRmsd, lowest, fs.rmsdPointCount, RmsdResolution()) >= kStalledChiSquare;
  const bool apart = !stopped && !lower && lowest < kRejectedTrial;
  fs.stopRequested = 0;
  {
    platform::InputHold hold;
    SimplexSim(lower || apart ? best.data() : end.data(), host);
  }
  return stopped ? EndPlacement::Stopped : lower ? EndPlacement::Lower : apart ? EndPlacement::Apart : EndPlacement::None;
}

int GoOnFromTheProbesLowerPoint(const EndGoOn& go, int result, int codeBefore) {
  FitEngineState& fs = gFitEngineState;
  for (int run = 0;; ++run) {
    const std::vector<float> from = go.judge();
    if (from.empty() || run >= kMaxEndPlacements || fs.stopRequested || FitStoppedByBudget()) break;
    const double fromMisfit = go.misfit();
    const FitEndRecord told = LastFitEnd();
    gSerialFitSettings.errorCode = codeBefore;
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    result = go.fitAgain();
    if (result == 1 && go.misfit() <= fromMisfit) continue;
    go.standAt(from);
    if (result == 1 && !fs.stopRequested) LastFitEnd() = told;
    break;
  }
  return result;
}
