#include "fit/fit_end.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "data/scan_set.h"
#include "fit/fit_budget.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/nelder_mead.h"
#include "fit/serial_fit_settings.h"
#include "numerics/eigen.h"
#include "numerics/statistics.h"

namespace {
// How every end that names what the data do not determine begins, but the
// c(s) family's end without material.
const std::string kUndeterminedLead = "the data do not determine ";
const char* const kReachedText = "the fit reached its minimum";

// "a", "a and b", "a, b and c".
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t k = 0; k < names.size(); ++k)
    list += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return list;
}

std::string UndeterminedText(const std::vector<std::string>& names) {
  return kUndeterminedLead + NameList(names) + (names.size() == 1 ? ": moving it" : ": moving any of them") +
         " changes chi-square by less than the noise; the best parameters found are kept";
}
}  // namespace

double RmsdResolution() {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0.0;
  long count = 0;
  for (int s = 1; s <= ss.count && s < static_cast<int>(ss.signals.size()); ++s) {
    const float* signal = ss.signals[s];
    if (!signal || s >= static_cast<int>(ss.firstFitPoint.size()) || s >= static_cast<int>(ss.lastFitPoint.size()))
      continue;
    for (int k = ss.firstFitPoint[s]; k <= ss.lastFitPoint[s]; ++k) {
      sum += static_cast<double>(signal[k]) * signal[k];
      ++count;
    }
  }
  const double rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  constexpr double kSignalRoundings = 4.0, kSolutionRoundings = 25.0;
  return rms > 0.0 ? kSolutionRoundings * kSignalRoundings * FLT_EPSILON * rms : 1e-30;
}

double ChiSquareFall(double oldRmsd, double newRmsd, double points, double resolution) {
  const double sigma = newRmsd > resolution ? newRmsd : resolution;
  const double o = oldRmsd > resolution ? oldRmsd : resolution;
  const double n = newRmsd > resolution ? newRmsd : resolution;
  return points * (o * o - n * n) / (sigma * sigma);
}

bool FallWithinNoise(double noiseOnly, double fit, double points, double noiseParameters, int amplitudes,
                     int nonlinear, double resolution, double* chiSquareFall) {
  const double nu1 = static_cast<double>(amplitudes) + nonlinear;
  const double nu2 = points - noiseParameters - nu1;
  const double rounding = points * resolution * resolution;
  const double fall = noiseOnly - fit;
  if (chiSquareFall) *chiSquareFall = 0.0;
  // Nothing lowered beyond rounding: the noise terms take the data whole,
  // or no amplitude came out positive.
  if (!(fall > rounding)) return true;
  if (!(nu1 > 0.0) || !(nu2 > 0.0)) return false;
  // The species take up all the noise terms leave: an exact fit is material.
  if (!(fit > rounding)) return false;
  const double sigma2 = fit / nu2;
  if (chiSquareFall) *chiSquareFall = fall / sigma2;
  return FDistributionProbability((fall / nu1) / sigma2, nu1, nu2) > kNoMaterialProbability;
}

bool StalledSteps::Judge(double oldRmsd, double newRmsd, double points, double expected) {
  const double n = points > 1.0 ? points : 1.0;
  double fall = ChiSquareFall(oldRmsd, newRmsd, n, resolution_);
  if (expected >= 0.0) {
    const double sigma = newRmsd > resolution_ ? newRmsd : resolution_;
    fall = std::max(fall, expected / (sigma * sigma));
  }
  bool any = false;
  for (int j = 1; j <= n_; ++j) any = any || now_[static_cast<size_t>(j)];
  if (!(fall < kStalledChiSquare) || !any) {
    inRow_ = 0;
    for (char& m : moved_) m = 0;
    return false;
  }
  for (size_t j = 1; j <= static_cast<size_t>(n_); ++j) moved_[j] = moved_[j] || now_[j];
  return ++inRow_ >= 2;
}

bool StalledSteps::JudgeTogether(double newRmsd, double points) {
  const double fall = ChiSquareFall(anchorRmsd_, newRmsd, points > 1.0 ? points : 1.0, resolution_);
  bool any = false;
  for (int j = 1; j <= n_; ++j) any = any || now_[static_cast<size_t>(j)];
  if (!(fall < kStalledChiSquare)) {
    togetherInRow_ = 0;
    for (char& m : togetherMoved_) m = 0;
    anchored_ = false;
    return false;
  }
  if (!any) return false;
  for (size_t j = 1; j <= static_cast<size_t>(n_); ++j) togetherMoved_[j] = togetherMoved_[j] || now_[j];
  anchored_ = false;
  if (++togetherInRow_ < 2) return false;
  byTogether_ = inRow_ < 2;
  return true;
}

std::vector<int> StalledSteps::Moved() const {
  const std::vector<char>& moved = byTogether_ ? togetherMoved_ : moved_;
  std::vector<int> out;
  for (int j = 1; j <= n_; ++j)
    if (moved[j]) out.push_back(j);
  return out;
}

bool NamedInSignalUnits(const std::string& name) {
  if (name == "baseline" || name == "buffer signal") return true;
  return name.size() == 2 && name[0] == 'c' && name[1] >= '1' && name[1] <= '4';
}

double NoiseFromNeighbours(double* differences) {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0.0, count = 0.0;
  for (int s = 1; s <= ss.count; ++s) {
    const size_t u = static_cast<size_t>(s);
    if (u >= ss.signals.size() || u >= ss.firstFitPoint.size() || u >= ss.lastFitPoint.size() || !ss.signals[s])
      continue;
    const float* y = ss.signals[s];
    for (int k = std::max(1, ss.firstFitPoint[s]); k < ss.lastFitPoint[s]; ++k) {
      const double d = static_cast<double>(y[k + 1]) - y[k];
      sum += d * d;
      count += 1.0;
    }
  }
  *differences = count;
  return count > 0.0 ? sum / (2.0 * count) : 0.0;
}

double JudgingNoiseSquared(double rmsd) {
  // The end's rmsd overstates the noise where the model cannot follow the
  // data (a distribution whose s range lies beside the boundaries leaves a
  // misfit many times the noise, in units of which a quantity that shapes
  // the model would seem to change nothing). The neighbouring signals tell
  // the noise free of any model, and only ever too high: the smaller of the
  // two. Neither tells less than the rounding: over flat scans both are 0.
  const double resolution = RmsdResolution();
  double differences = 0.0;
  const double signals = NoiseFromNeighbours(&differences);
  double s2 = rmsd * rmsd;
  if (differences > 0.0) s2 = std::min(s2, signals);
  return std::max(s2, resolution * resolution);
}

std::vector<int> EntriesTheDataLeaveOpen(FitHost* host, float (*target)(float* v, FitHost* host),
                                         const FitEndPoint& end, FitEndFall* fall) {
  std::vector<int> open;
  if (fall) *fall = FitEndFall{};
  const int n = static_cast<int>(end.value.size()) - 1;
  const double resolution = RmsdResolution();
  if (n < 1 || !(end.points > 0.0) || !(end.rmsd >= 0.0) || !std::isfinite(end.rmsd)) return open;
  // sigma^2: the noise (JudgingNoiseSquared). An rmsd within the rounding
  // counts as the rounding itself: there the fit is exact, and a move that
  // keeps it within changes chi-square by nothing the fit can tell, while
  // one that leaves it rises by N (r^2 - floor^2) / floor^2 units.
  const double sigma2 = JudgingNoiseSquared(end.rmsd);
  const double methodSigma2 = JudgingNoiseSquared(end.methodEndRmsd);
  auto floored = [resolution](double r) { return std::max(r, resolution); };
  const double endRmsd = floored(end.rmsd), methodEndRmsd = floored(end.methodEndRmsd);
  const bool exactEnd = !(end.rmsd > resolution);
  std::vector<float> trial(end.value);
  for (int j = 1; j <= n; ++j) {
    const size_t u = static_cast<size_t>(j);
    const double value = end.value[u];
    const double start = u < end.start.size() ? std::fabs(end.start[u]) : 0.0;
    const double scale = std::max(std::fabs(value), start);
    double step = scale != 0.0 ? kStalledMove * scale : kStalledMove;
    if (u < end.signalUnits.size() && end.signalUnits[u]) step = std::max(step, end.rmsd);
    // Named when some side was computed and none changed chi-square by a
    // unit.
    int computed = 0;
    bool within = true, crossedZero = false, fell = false, heldAtLimit = false, tenthMove = false;
    // Of each side of the tenth (upper, lower): how far the entry moved and
    // by how much the method's chi-square rose there (NaN: not computed).
    double moved[2] = {0.0, 0.0}, rose[2] = {NAN, NAN};
    // The entry moved to `wanted`: the change of the data's chi-square and
    // of the method's, trial holding the point the model took; false where
    // the move tells nothing.
    double change = 0.0, methodChange = 0.0;
    auto measure = [&](float wanted) {
      trial = end.value;
      trial[u] = wanted;
      const float rmsd = target(trial.data(), host);
      // Not computed, or held where it stood: that side tells nothing. A
      // side a range holds short of the tenth still moves the entry as far
      // as the fit lets it (a molar mass of 2.2 kDa over featureless scans,
      // held at 5.6 kDa: its tenth of 69 kDa, 9.1 kDa, lies beyond, its
      // other side below 0), and the data leave it open when that changes
      // chi-square by less than a unit.
      if (trial[u] == end.value[u] || !(rmsd < kRejectedTrial)) {
        crossedZero = crossedZero || (wanted < 0.0f) != (value < 0.0);
        heldAtLimit = heldAtLimit || (tenthMove && trial[u] == end.value[u] && rmsd < kRejectedTrial);
        return false;
      }
      // A side at which the fit's ranges held another entry is no move of
      // this one: the point asked for lies where no species is (a tenth of
      // s1 = 0.0002 S at 1.7 Da gives D = 1.1e-3 cm^2/s and a frictional
      // ratio of 0.03, and M1 was held at 37 Da, 580 units up): the misfit
      // of the point held is that of two entries moved, and after the fit,
      // where no range holds, the entries asked for give another (1 unit
      // down). That side tells nothing.
      for (int q = 1; q <= n; ++q)
        if (q != j && trial[static_cast<size_t>(q)] != end.value[static_cast<size_t>(q)]) return false;
      // Held short of half the move: the entry stands at its range's end.
      heldAtLimit = heldAtLimit || (tenthMove && std::fabs(trial[u] - value) < 0.5 * std::fabs(wanted - value));
      const double r = floored(rmsd);
      change = end.points * (r * r - endRmsd * endRmsd) / sigma2;
      methodChange = change;
      if (end.methodRmsd && end.methodEndRmsd > resolution) {
        const double m = floored(end.methodRmsd());
        methodChange = end.methodPoints * (m * m - methodEndRmsd * methodEndRmsd) / methodSigma2;
      }
      return true;
    };
    // A fall of the method's chi-square at trial, by `units`, a tenth's
    // move or a shorter one.
    auto fellBy = [&](double units, bool tenth) {
      fell = true;
      const double ofATenth = tenth ? 1.0 : std::fabs(static_cast<double>(trial[u]) - value) / step;
      if (fall && units > fall->units) *fall = FitEndFall{j, units, ofATenth, trial, change < 0.0};
    };
    // A side of the tenth (tenth: 0 upper, 1 lower).
    auto side = [&](float wanted, int tenth) {
      tenthMove = true;
      const bool taken = measure(wanted);
      tenthMove = false;
      if (!taken) return;
      if (methodChange <= -kStalledChiSquare) fellBy(-methodChange, true);
      ++computed;
      moved[tenth] = std::fabs(static_cast<double>(trial[u]) - value);
      rose[tenth] = methodChange;
      within = within && std::fabs(change) < kStalledChiSquare;
    };
    // A shorter step that only looks for a fall. Its fall counts unless the
    // half step rose above the end: a fall whose way there climbs first is a
    // tooth of a jagged misfit, no valley going down. Along a line through a
    // smooth valley chi-square is convex in the move t, so its fall F(t)
    // below the end is concave with F(0) = 0, and F(h/2) >= F(h)/2, half a
    // unit or more. Where the non-negative solve changes its active set on
    // the way the misfit steps down and stays monotone, F(h/2) >= 0, though
    // below F(h)/2 (c(s), f/f0 at 1.7804: the step fell 9.8 units, its half
    // 1.0 before an 8-unit step down, and a second Fit fell 10.9). Each
    // evaluation carries an error e of its own (the rounding of the solution
    // and of the rmsd in float, N 1e-7 of chi-square, a tenth of a unit at a
    // million points); the measured F(h/2) errs by e(h/2) + e(0), at most
    // 2|e|, and the smooth valley's half a unit keeps every one whose
    // evaluations err by a quarter of a unit or less. A misfit jagged at
    // moves far shorter than the step (f/f0 of a nonideal c(s) whose
    // chi-square jumps by 10-90 units at moves of 4e-5 of f/f0) shows a fall
    // of a unit at one tooth and a rise at its neighbours: the half step
    // rose by 84 units where the step fell by 2.1, which a second Fit did
    // not lower. One evaluation more, only where the step fell.
    auto shorterSide = [&](double move) {
      if (!measure(static_cast<float>(value + move)) || methodChange > -kStalledChiSquare) return;
      const std::vector<float> whole(trial);
      const double wholeFall = -methodChange, wholeChange = change;
      if (!measure(static_cast<float>(value + 0.5 * move))) return;
      const double halfFall = -methodChange;
      if (!(halfFall >= 0.0)) return;
      if (halfFall >= wholeFall) {
        fellBy(halfFall, false);
        return;
      }
      trial = whole;
      change = wholeChange;
      fellBy(wholeFall, false);
    };
    // A side that rose by a unit settles the entry's name but not whether
    // the end is a minimum along it: the other side may fall (a minimum
    // between the end and that side). Only a fall found settles both.
    for (const int tenth : {0, 1}) {
      side(static_cast<float>(value + (tenth == 0 ? step : -step)), tenth);
      if (gFitEngineState.stopRequested) return {};
      if (fell) break;
    }
    // Both sides rose, yet a minimum may lie between them: a valley steeper
    // beyond its minimum than on the end's side, which the tenth steps over
    // (f/f0 ending at 1.708 from a start of 2.24, its minimum 4.9 units
    // lower at 1.56: the tenths to 1.484 and 1.932 rise by 4.0 and 19.9).
    // Where the end lies d from a minimum F units below it on a side of
    // curvature c (F = c d^2), the far side, a step h > d away along the
    // same branch, rises by c h (h + 2 d) = F (h/d)^2 + 2 F h/d > 3 F: the
    // far side's rise bounds the depth of a minimum that can hide on the
    // other side, and none a unit deep hides behind a side whose opposite
    // rose less than 3 units. Its rise g over the step h, taken as the
    // curvature c h^2 of the end's branch (too large by at most the factor
    // 1 + 2 d/h < 3), gives the step that raises chi-square by a unit
    // along it: h / sqrt(g) <= d. A shorter step that way falls by
    // F t (2 - t), t the step over d; with x = h/d > 1, t^2 = x / (F (x + 2))
    // and the fall is 2 sqrt(F x / (x + 2)) - x / (x + 2), least as x nears
    // 1, where it is a unit for F = 4/3. At most two shorter steps an
    // entry, and the half of each that fell.
    if (!fell && computed == 2) {
      const int first = rose[0] <= rose[1] ? 0 : 1;
      for (const int s : {first, 1 - first}) {
        const int o = 1 - s;
        if (!(rose[o] >= 3.0 * kStalledChiSquare)) continue;
        const double shorter = moved[o] * std::sqrt(kStalledChiSquare / rose[o]);
        shorterSide(s == 0 ? shorter : -shorter);
        if (gFitEngineState.stopRequested) return {};
        if (fell) break;
      }
    }
    // Neither side taken, one of them beyond 0, where the model has no
    // species: that side goes as far as the model takes it, to a tenth of
    // the value (a molar mass of 170 Da at the least size its s allows,
    // which a tenth of its start of 69 kDa takes below 0).
    if (computed == 0 && crossedZero && value != 0.0) {
      side(static_cast<float>(kStalledMove * value), 1);
      if (gFitEngineState.stopRequested) return {};
    }
    // At an exact fit an entry the fit pressed against its range's end is
    // bounded by the data on one side only: beyond the limit nothing fits
    // lower than the rounding, so the value told is the range's, not the
    // data's (D and log10(kd) at their caps over flat scans, where a tenth
    // back leaves the rounding: the data ask only that no boundary forms).
    if ((computed > 0 && within) || (exactEnd && heldAtLimit)) open.push_back(j);
  }
  return open;
}

std::vector<std::vector<double>> EndUncertaintyAxes(const std::vector<std::vector<double>>& covariance, int n,
                                                    double sigma2, const std::vector<double>& scale) {
  std::vector<std::vector<double>> axes;
  if (n < 1 || covariance.size() != static_cast<size_t>(n) || !(sigma2 > 0.0) || scale.size() <= static_cast<size_t>(n))
    return axes;
  std::vector<size_t> kept;  // zero-based entries with a variance
  for (size_t j = 0; j < covariance.size(); ++j) {
    if (covariance[j].size() != static_cast<size_t>(n)) return axes;
    if (std::isfinite(covariance[j][j]) && covariance[j][j] > 0.0) kept.push_back(j);
  }
  const int m = static_cast<int>(kept.size());
  if (m == 0) return axes;
  std::vector<double> sd(kept.size()), correlation(kept.size() * kept.size());
  for (size_t i = 0; i < kept.size(); ++i) sd[i] = std::sqrt(covariance[kept[i]][kept[i]]);
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t k = 0; k < kept.size(); ++k) {
      const double r = covariance[kept[i]][kept[k]] / (sd[i] * sd[k]);
      if (!std::isfinite(r)) return axes;
      correlation[i * kept.size() + k] = r;
    }
  std::vector<double> values, vectors;
  if (!SymmetricEigen(correlation, m, values, vectors)) return axes;
  // With R = S^-1 C S^-1 (S the standard errors) and R v = mu v, the move
  // S v sqrt(sigma^2 mu) raises the linearised chi-square, d^T C^-1 d /
  // sigma^2, by mu v^T R^-1 v = 1 unit.
  for (size_t a = 0; a < kept.size(); ++a) {
    if (!(values[a] > 0.0)) continue;
    std::vector<double> d(static_cast<size_t>(n) + 1, 0.0);
    const double length = std::sqrt(sigma2 * values[a]);
    double largest = 0.0;
    for (size_t i = 0; i < kept.size(); ++i) {
      const size_t u = kept[i] + 1;
      d[u] = sd[i] * vectors[i * kept.size() + a] * length;
      const double of = scale[u] != 0.0 ? std::fabs(scale[u]) : 1.0;
      largest = std::max(largest, std::fabs(d[u]) / of);
    }
    if (!std::isfinite(largest)) continue;
    if (largest > kStalledMove)
      for (double& x : d) x *= kStalledMove / largest;
    axes.push_back(std::move(d));
  }
  return axes;
}

namespace {

// An end no single entry's move lowers can lie in a valley along a
// combination of entries: the derivatives' short steps see the misfit's
// roughness there, not the slope of its floor (a 1-2-4 with M held, told
// reached where log Kb and s4 moved together by one standard error fell
// 1.8 units, and the valley's floor lay 5 units lower; a move of either
// alone, or along the covariance's columns, rose). So each axis of the
// end's uncertainty is moved by one standard error both ways (2 evaluations
// an axis); the lowest a unit or more below the end goes to `fall`, named
// by the entry the move took furthest in units of its scale. As for the
// shorter moves of the tenths, a fall counts only where half the move did
// not rise above the end (chi-square is convex along a line through a
// smooth valley, so half the move falls at least half as far): a misfit
// rough at the scale of the move shows a fall at one tooth and a rise
// beside it (an exponential decay rough at its derivative steps fell by a
// unit at one end of an axis, where no step of the fit's leads on). One
// evaluation more, only where the move fell.
void FallAlongTheAxes(FitHost* host, float (*target)(float* v, FitHost* host), const FitEndPoint& end,
                      FitEndFall* fall) {
  const double resolution = RmsdResolution();
  const double sigma2 = JudgingNoiseSquared(end.rmsd);
  const double endRmsd = std::max(end.rmsd, resolution);
  std::vector<float> trial;
  for (const std::vector<double>& axis : end.axes) {
    if (axis.size() != end.value.size()) continue;
    for (const double sign : {1.0, -1.0}) {
      trial = end.value;
      for (size_t k = 1; k < trial.size(); ++k) trial[k] = static_cast<float>(end.value[k] + sign * axis[k]);
      auto fallAt = [&](std::vector<float>& at) {
        const float rmsd = target(at.data(), host);
        if (!(rmsd < kRejectedTrial)) return -HUGE_VAL;
        const double r = std::max(static_cast<double>(rmsd), resolution);
        return end.points * (endRmsd * endRmsd - r * r) / sigma2;
      };
      const double units = fallAt(trial);
      if (gFitEngineState.stopRequested) return;
      if (!(units >= kStalledChiSquare) || !(units > fall->units)) continue;
      std::vector<float> half(end.value);
      for (size_t k = 1; k < half.size(); ++k) half[k] = static_cast<float>(end.value[k] + 0.5 * sign * axis[k]);
      const double halfUnits = fallAt(half);
      if (gFitEngineState.stopRequested) return;
      if (!(halfUnits >= 0.0)) continue;
      int entry = 0;
      double furthest = -1.0;
      for (size_t k = 1; k < trial.size(); ++k) {
        const double start = k < end.start.size() ? std::fabs(end.start[k]) : 0.0;
        double scale = std::max(std::fabs(static_cast<double>(end.value[k])), start);
        if (scale == 0.0) scale = 1.0;
        const double moved = std::fabs(static_cast<double>(trial[k]) - end.value[k]) / scale;
        if (moved > furthest) furthest = moved, entry = static_cast<int>(k);
      }
      *fall = FitEndFall{entry, units, 1.0, trial, true, true};
    }
  }
}

}  // namespace

bool TellWhatTheDataLeaveOpen(FitHost* host, float (*target)(float* v, FitHost* host), const FitEndPoint& end,
                              std::string (*name)(int k),
                              const std::function<void(const std::vector<float>& at)>& restore) {
  // The whole fit's time bound tells its end when the fit's scope closes,
  // after this: until then the record still says reached. A fit the bound
  // ended evaluates nothing more.
  // An end that names what the data leave open by a test of its own (steps
  // that stalled, the curvature, a species without a loading) named them
  // where that test looked, and only those it looked at: the annealing's
  // finishing pass named s1 over featureless scans where a tenth of it
  // changed chi-square by 30 000 units, and Marquardt-Levenberg named M1 and
  // s1 of two species where M2 and s2 changed it by less than one. The
  // probes judge it again, as they judge a reached end. The c(s) family's
  // end without material stands: its names follow from the F test.
  const FitEndRecord told = LastFitEnd();
  const bool namedByItsOwnTest = told.kind == FitEndKind::Undetermined && EndTheProbesJudge(told);
  if (!EndTheProbesJudge(told) || gFitEngineState.budgetSpent) return false;
  const int n = static_cast<int>(end.value.size()) - 1;
  if (n < 1 || !(end.rmsd >= 0.0) || !std::isfinite(end.rmsd) || !(end.points > 0.0)) return false;
  FitEndFall fall;
  const int codeBefore = gSerialFitSettings.errorCode;
  const std::vector<int> open = EntriesTheDataLeaveOpen(host, target, end, &fall);
  // An end about to be told reached (no entry open, no move of one lower):
  // along combinations of the entries too.
  if (open.empty() && fall.entry == 0 && !end.methodRmsd && !gFitEngineState.stopRequested &&
      end.rmsd > RmsdResolution())
    FallAlongTheAxes(host, target, end, &fall);
  const bool stopped = UserStopPending();
  gFitEngineState.stopRequested = 0;
  // A probe's point lower by a unit or more is what the fit found best: the
  // fit stands there, and a second Fit goes on from it. Where only the
  // method's own misfit fell (the c(s) family's common grid) the end stays,
  // as the data's chi-square, which the user sees, did not fall.
  const bool lower = !stopped && fall.entry > 0 && fall.dataFell && fall.at.size() == end.value.size();
  restore(lower ? fall.at : end.value);
  if (stopped) {
    // The test the user cut short tells nothing, a fall it found before the
    // key neither: the end point is the best the fit found.
    gSerialFitSettings.errorCode = codeBefore;
    TellStoppedAtTheEnd(host);
    return true;
  }
  if (fall.entry > 0) {
    char why[200];
    if (fall.alongAnAxis)
      std::snprintf(why, sizeof why,
                    "moving %s and the entries its uncertainty ties to it by one standard error lowers chi-square "
                    "by %.1f",
                    name(fall.entry).c_str(), fall.units);
    else if (fall.ofATenth == 1.0)
      std::snprintf(why, sizeof why, "moving %s by a tenth lowers chi-square by %.1f", name(fall.entry).c_str(),
                    fall.units);
    else
      std::snprintf(why, sizeof why, "moving %s by %.2g of a tenth lowers chi-square by %.1f",
                    name(fall.entry).c_str(), fall.ofATenth, fall.units);
    ReportStoppedAwayFromMinimum(host, why);
    return true;
  }
  if (open.empty()) {
    if (!namedByItsOwnTest) return false;
    // Every entry its test named is determined here, and no probe fell.
    RecordFitEnd(host, FitEndKind::Reached, "the fit reached its minimum");
    return true;
  }
  std::vector<std::string> names;
  for (int k : open) names.push_back(name(k));
  if (UndeterminedText(names) == told.text) return false;
  ReportUndetermined(host, names);
  return true;
}

bool EndTheProbesJudge(const FitEndRecord& end) {
  return end.kind == FitEndKind::Reached ||
         (end.kind == FitEndKind::Undetermined && end.text.rfind(kUndeterminedLead, 0) == 0);
}

bool UserStopPending() { return gFitEngineState.stopRequested && !FitStoppedByBudget(); }

void TellStoppedAtTheEnd(FitHost* host) {
  RecordFitEnd(host, FitEndKind::Stopped, "the fit was stopped: the best parameters found are kept");
  gSerialFitSettings.abortRequest = 1;
  if (host) host->RaiseRealtimeInterrupt();
}

std::string FitEndKindName(FitEndKind kind) {
  switch (kind) {
    case FitEndKind::Reached: return "reached";
    case FitEndKind::Limit: return "limit";
    case FitEndKind::Undetermined: return "undetermined";
    case FitEndKind::NotReached: return "not reached";
    case FitEndKind::Stopped: return "stopped";
    default: return "";
  }
}

std::string LimitEndText(const std::string& what) {
  return what + ": the best parameters found are kept; a second Fit continues from there";
}

FitEndRecord& LastFitEnd() {
  static FitEndRecord record;
  return record;
}

LowerPointBesideTheEnd& ProbesLowerPoint() {
  static LowerPointBesideTheEnd point;
  return point;
}

namespace {
// The step counters the last Fit ended at (minimiser runs, evaluations of
// its last run, all its evaluations); none before the first.
struct FitEndCounters {
  bool told = false;
  int runs = 0, thisRun = 0, total = 0;
};
FitEndCounters gFitEndCounters;
}  // namespace

void MarkFitEnded() {
  const FitEngineState& fs = gFitEngineState;
  gFitEndCounters = FitEndCounters{true, fs.minimiserRuns, fs.evaluationsThisRun, fs.evaluationsTotal};
}

std::string FitEndStatus() {
  const FitEngineState& fs = gFitEngineState;
  const FitEndRecord& end = LastFitEnd();
  const FitEndCounters& c = gFitEndCounters;
  if (!c.told || end.kind == FitEndKind::None || fs.fitScopeDepth > 0 || c.runs != fs.minimiserRuns ||
      c.thisRun != fs.evaluationsThisRun || c.total != fs.evaluationsTotal)
    return {};
  if (end.kind == FitEndKind::Reached && end.text == kReachedText) return "Fit ended: reached its minimum";
  return "Fit ended (" + FitEndKindName(end.kind) + "): " + end.text;
}

namespace {

int gFitEndNoteHolds = 0;
bool gFitEndRecordedInHold = false;

void ShowFitEnd(FitHost* host, const FitEndRecord& end) {
  if (end.kind == FitEndKind::None || end.kind == FitEndKind::Reached || end.kind == FitEndKind::Stopped) return;
  if (gSerialFitSettings.running || !host) return;
  host->MessageBox("", end.text);
}

}  // namespace

void RecordFitEnd(FitHost* host, FitEndKind kind, const std::string& text) {
  LastFitEnd() = FitEndRecord{kind, text};
  if (gFitEndNoteHolds > 0) {
    gFitEndRecordedInHold = true;
    return;
  }
  ShowFitEnd(host, LastFitEnd());
}

FitEndNoteHold::FitEndNoteHold(FitHost* host) : host_(host) {
  if (gFitEndNoteHolds++ == 0) gFitEndRecordedInHold = false;
}

FitEndNoteHold::~FitEndNoteHold() {
  if (--gFitEndNoteHolds != 0 || !gFitEndRecordedInHold) return;
  gFitEndRecordedInHold = false;
  ShowFitEnd(host_, LastFitEnd());
}

void ReportUndetermined(FitHost* host, const std::vector<std::string>& names) {
  if (names.empty()) return;
  RecordFitEnd(host, FitEndKind::Undetermined, UndeterminedText(names));
}

void ReportNoMaterial(FitHost* host, const std::vector<std::string>& names, double fall, int amplitudes) {
  if (names.empty()) return;
  char why[200];
  std::snprintf(why, sizeof why,
                "the data show no sedimenting material beyond the noise (the %d amplitudes of the distribution "
                "lower chi-square by %.1f, no more than they would fitting noise alone): ",
                amplitudes, fall);
  RecordFitEnd(host, FitEndKind::Undetermined,
               why + kUndeterminedLead + NameList(names) +
                   "; the best parameters found are kept");
}

void ReportTooFewPoints(FitHost* host, const std::vector<std::string>& names, double points, int amplitudes,
                        int quantities) {
  if (names.empty()) return;
  char why[240];
  std::snprintf(why, sizeof why,
                "the fit range holds no more points than quantities fitted to them (%.0f points inside the fit "
                "limits, %d quantities with the %d amplitudes of the distribution): ",
                points, quantities, amplitudes);
  RecordFitEnd(host, FitEndKind::Undetermined,
               why + kUndeterminedLead + NameList(names) + "; the best parameters found are kept");
}

void ReportIterationLimit(FitHost* host) {
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
  RecordFitEnd(host, FitEndKind::Limit,
               LimitEndText("the fit did not settle in " + std::to_string(gFitEngineState.mlMaxIterations) +
                            " Marquardt-Levenberg iterations"));
}

void ReportStoppedAwayFromMinimum(FitHost* host, const std::string& why) {
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
  RecordFitEnd(host, FitEndKind::NotReached,
               "the fit stopped away from a minimum: " + why +
                   "; the best parameters found are kept; a second Fit, or the simplex, continues from there");
}

void ReportMarquardtEnd(FitHost* host, bool undetermined, const std::vector<std::string>& names, bool shrunk,
                        bool done, const std::vector<std::string>& held) {
  if (undetermined)
    ReportUndetermined(host, names);
  else if (shrunk)
    ReportStoppedAwayFromMinimum(host, "every step from there was rejected (the model could not be computed "
                                       "along it, or was no lower)");
  else if (!done)
    ReportIterationLimit(host);
  else if (!held.empty())
    ReportStoppedAwayFromMinimum(host, "its steps lead beyond the fit range of " + NameList(held) +
                                           ", which is held at its limit");
}

void ReportRestartsExhausted(FitHost* host) {
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
  RecordFitEnd(host, FitEndKind::Limit,
               LimitEndText("the fit did not settle in " + std::to_string(kMaxNelderMeadRestarts) + " restarts"));
}

void ReportSimplexEvaluationsExhausted(FitHost* host) {
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
  RecordFitEnd(host, FitEndKind::Limit,
               LimitEndText("the fit did not settle in " + std::to_string(kMaxNelderMeadEvaluations) +
                            " simplex evaluations"));
}

void ReportAnnealingEnd(FitHost* host, bool interrupted) {
  if (interrupted)
    RecordFitEnd(host, FitEndKind::Stopped, "the fit was stopped: the best parameters found are kept");
  else
    RecordFitEnd(host, FitEndKind::Limit, LimitEndText("the annealing schedule ended the fit"));
}

void ReportFitBudgetSpent(FitHost* host) {
  if (gSerialFitSettings.running) gSerialFitSettings.errorCode = 10;
  const std::string minutes = std::to_string(static_cast<long long>(gFitEngineState.maxFitSeconds / 60.0));
  RecordFitEnd(host, FitEndKind::Limit, LimitEndText("the fit did not settle in " + minutes + " minutes"));
}
