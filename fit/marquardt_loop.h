#pragma once
// The iterations of a Marquardt-Levenberg run, one loop for the discrete
// fit (RunMarquardt) and the c(s) family's (MLContiFit). Parameters a are
// in normalised units, one-based, over the work arrays of fit/marquardt.h;
// each iteration is one mlmin: solve (alpha + lambda diag alpha) delta =
// beta, keep the trial when chi-square falls (lambda / 10), else reject it
// (lambda x 10, and on by tens while the float damping is still 1).
//
// A run ends
//  - by small change: two small changes in a row (a negligible step, or a
//    trial, taken or rejected at any damping, whose chi-square differs from
//    the accepted point's by less than mlSmallChange of it); a clear fall
//    between them starts the count again, a rejected trial with a larger
//    change neither counts nor breaks the row;
//  - by stalled steps: two accepted steps in a row that move an entry for
//    less than a unit of chi-square (StalledSteps);
//  - where every trial from the accepted point was rejected and the step at
//    the starting damping is not negligible (MarquardtAfterRejectedTrials:
//    longer derivative steps, quantities the data leave open, or no way on);
//  - at mlMaxIterations iterations, by a stop or by an error of the curvature.
// Before the first two, entries whose derivative steps hid in the model's
// rounding are resolved (MarquardtResolveRoundingColumns); where that adds a
// unit of chi-square to the fall the step expects, the run goes on, and
// keeps that way only where it ends a unit of chi-square lower.
//
// The two fits differ only where a MarquardtLoopRules field says so; the
// defaults are the discrete fit's.
#include <functional>
#include <vector>

#include "fit/fit_end.h"
#include "fit/fit_target.h"
#include "fit/marquardt.h"

class FitHost;

struct MarquardtLoopRules {
  // The model evaluation (SimplexSim when null; the c(s) fits pass their
  // own, which solves the distribution's amplitudes inside every call).
  FitTarget target = nullptr;
  // The iterations count on in fs.minimiserRuns (a run that checks another
  // method's end reports the fit's own counters).
  bool continuesCounters = false;
  // Whether a sum of squares is an exact fit. At an exact fit a rejected or
  // negligible step also ends the run (exactEndsWithoutFall).
  std::function<bool(double chisq)> exactFit;
  bool exactEndsWithoutFall = true;
  // Whether the misfit itself is asked (MarquardtProbeEnd) before an end by
  // small change is taken, and where every trial was rejected and longer
  // derivative steps found no way on.
  bool probesEnds = false;
  // Asked before each iteration: false ends the run (null: always true).
  std::function<bool()> goesOn;
  // Called just before each iteration's mlmin, and after it.
  std::function<void()> beforeStep, afterStep;
  // After a rejected trial: true ends the run there as reached (null: never).
  std::function<bool()> endsAtRejectedTrial;
  // Called at each small change that counts towards the end.
  std::function<void()> atSmallChange;
  // Each accepted point is added to it (the start first; null: none kept).
  std::vector<std::vector<double>>* trail = nullptr;
};

// How the iterations ended.
enum class MarquardtLoopEnd {
  Iterating,     // none of the ends below: stopped, an error, or out of iterations
  Reached,       // by small change, or at a point the probes or the rules call a minimum
  Stalled,       // steps that moved entries for almost no fall (StalledSteps)
  Open,          // every trial rejected where only quantities the data leave open move
  RejectedAway,  // every trial rejected, no way on found
};
struct MarquardtLoopResult {
  MarquardtLoopEnd end = MarquardtLoopEnd::Iterating;
  std::vector<int> open;  // the quantities of an Open end
  int iterations = 0;
};

// Normalises the start the work arrays hold in w.simulation (model units):
// every entry starts at 1 and is fitted, one whose value is 0 at 0 and
// unscaled; unit[j] is 1 or 0 accordingly.
void NormaliseMarquardtStart(double* a, float* unit, int n);

// A trial step from a (both normalised; chisq the sum of squares at a) that
// passes the end of a range the fit holds a concentration-dependent model's
// log10 ks or kd, s0 or D0 in is shortened along its own line to the first
// such end it meets, rather than cut there entry by entry: every fraction of
// a damped step lowers the linearised chi-square, a step with some entries
// cut need not (the others' moves were solved for the whole step). An entry
// already at its range's end is cut as before (and held there in the next
// solves). For the models' own target (SimplexSim), whose write-back gives
// the range ends; the ranges are read without evaluating the model. Only far
// above the noise, where chi-square lies N units of the noise or more above
// the N that noise alone leaves (as ExtendUndampedStep asks): at the noise
// the misfit is flat along what the data leave open, and shortened there
// too, a single species over featureless scans of three points ended
// "reached" with s and D the data do not fix. (Applied to every range, the
// discrete species' and the loadings' floors among them, it moved the ends
// of featureless discrete fits those floors shape.)
void ShortenStepToItsRange(const double* a, double* trial, int n, double chisq);

// The first curvature at a (mlmin with lambda < 0): sets *lambda, fs.mlError
// and fs.mlChiSquare; a point the model cannot compute ends with mlError.
void StartMarquardtCurvature(FitHost* host, double* a, int n, double* chisq, double* lambda, FitTarget target);

// The iterations from the accepted start a to one of the ends above.
MarquardtLoopResult IterateMarquardt(FitHost* host, double* a, const float* unit, int n, double* chisq,
                                     double* lambda, StalledSteps& stalled, const MarquardtLoopRules& rules);
