#pragma once
// A fit that goes on from its ends: a method's whole fit, its end checked
// by a placement of the caller's, and the fit run again from a lower point
// that placement found. Below the drivers of every model (the discrete
// species, the nonideal components), which pass their method and their
// placement in.
#include <functional>
#include <vector>

#include "fit/fit_end.h"

class FitHost;

// How a check of where a fit ended came out: nothing lower, a point lower by
// the check's own margin (the model left there), a point not lower from
// which the fit goes on once and keeps the lower end (the model left there),
// or a stop.
// Deferred: no placement was tried (the end was judged earlier in the same
// fit, whatever came of it then), so nothing is known of it here.
// LowerElsewhere: the search gave way to a check of the caller's that found
// a point a unit lower (the model left at the end); the caller goes on from it.
enum class EndPlacement { None, Lower, Apart, Stopped, Deferred, LowerElsewhere };
// Ends a search that tried whole placements from `end` (packed) and left the
// model's values as they were: the lowest placement `best`, at rmsd
// `lowest`, is lower where it lowers chi-square by a unit; not lower, it
// still lies where the minimiser finds the species their places, and the fit
// goes on from it once and keeps the lower end (Apart). The model is left at
// the point the fit goes on from, else at the end; a stop is told as such.
EndPlacement SettleOnTheLowestPlacement(FitHost* host, double endRmsd, float lowest, std::vector<float>& best,
                                        std::vector<float>& end);
// Evaluates the placement the model's values now hold (packed into
// `trial`, n entries) and keeps it in `best` where it is the lowest so far.
void KeepTheLowerPlacement(FitHost* host, int n, std::vector<float>& trial, float& lowest, std::vector<float>& best);
// Runs `method`; from an end that is reached, away from a minimum or names
// undetermined quantities, `place` checks for a lower point, and the fit
// goes on from one by `method` again, at most kMaxEndPlacements times, never
// to an end worse than the point it went on from (nor, from an Apart point,
// than the end). The end told is the last run's, or the end's that stands.
// With `afterRestartLimit` an end at the simplex's restart limit is checked
// too (a model whose restarts can creep along a valley until they run out).
// `waysOut`, where the placement fills it beside an Apart point: the lowest
// point of each way out, lowest first; where the fit from the Apart point
// comes back to the end, it goes on from each other of them in turn until
// one ends a unit of chi-square below the end.
// Each run from a placement starts a unit of chi-square or more below the
// end, so the bound cuts only a chain still falling: a 1-2-4
// self-association fitted by Marquardt from 0.7 walked its curved valley in
// six placements, 1 to 110 units each, and a seventh found nothing lower;
// cut at three it said "reached" 27 units above the minimum. Twelve leaves
// that chain twice its length.
constexpr int kMaxEndPlacements = 12;
// One whole fit by a method, from the model's current values.
using FitMethod = FitRunEnd (*)(FitHost* host);
FitRunEnd FitWithEndPlacements(FitHost* host, FitMethod method, const std::function<EndPlacement(FitHost*)>& place,
                               bool afterRestartLimit = false,
                               const std::vector<std::vector<float>>* waysOut = nullptr);

// Where a whole fit ended, of every model: `judge` judges the end (the
// probes of TellWhatTheDataLeaveOpen) and returns the lower point it stood
// the model at, empty where the end stands. An end is no minimum while a
// point its checks evaluated lies a unit of chi-square below it: the fit
// goes on from there by `fitAgain` (its own method, from the model's
// values; 1 when it ran to an end), at most kMaxEndPlacements times, each
// from a point a unit lower at least, and never to an end whose `misfit`
// lies above the point it went on from: there `standAt` puts the model back
// at that point, and the end told of it stands. `codeBefore`: the serial
// fit's error code before the whole fit, which a run again starts from.
// Returns the last run's result.
struct EndGoOn {
  std::function<std::vector<float>()> judge;
  std::function<int()> fitAgain;
  std::function<double()> misfit;
  std::function<void(const std::vector<float>& at)> standAt;
};
int GoOnFromTheProbesLowerPoint(const EndGoOn& go, int result, int codeBefore);
