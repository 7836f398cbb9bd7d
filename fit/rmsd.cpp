/*
 * Measures how well the model of the current scan set fits its signals, over each scan's fit
 * points. CalcRmsd and ResidualsRunTogether walk the same scans, chosen by RmsdScanSpan and mapped
 * through the set's order where it reaches. CalcRmsd leaves its rmsd and point count in the fit
 * engine state, so RmsdSquareSum is current only after a CalcRmsd. The fit-limit counts take every
 * scan, whatever the span.
 */
#include "fit/rmsd.h"

#include <algorithm>
#include <cmath>

#include "data/scan_set.h"
#include "fit/fit_engine_state.h"

// Read by RmsdScanSpan: with rangeOn, its first and last bound the scans; otherwise
// firstScanExcluded alone can drop scan 1.
RmsdScanRange gRmsdScanRange;

// Positions are 1-based and clamped to the set: with rangeOn, first 0 and last 12 on 10 scans give
// 1..10. A first above last leaves the loops with no scan.
void RmsdScanSpan(int& first, int& last) {
  const ScanSet& ss = CurrentScanSet();
  first = 1;
  last = ss.count;
  if (gRmsdScanRange.rangeOn) {
    first = gRmsdScanRange.first < 1 ? 1 : gRmsdScanRange.first;
    last = gRmsdScanRange.last > ss.count ? ss.count : gRmsdScanRange.last;
  } else if (gRmsdScanRange.firstScanExcluded) {
    first = 2;
  }
}

float CalcRmsd() {
  const ScanSet& ss = CurrentScanSet();
  FitEngineState& fs = gFitEngineState;
  // Both arrays are indexed up to count, so either one shorter than count+1 returns 0 and leaves
  // fs as it was.
  if (ss.count < 1 || static_cast<int>(ss.signals.size()) <= ss.count ||
      static_cast<int>(ss.model.size()) <= ss.count)
    return 0.0f;
  int first = 1, last = ss.count;
  RmsdScanSpan(first, last);
  double sum = 0.0;
  long count = 0;
  for (int pos = first; pos <= last; ++pos) {
    // Position pos names scan order[pos] where the order reaches it, else scan pos itself.
    const int scan = static_cast<int>(ss.order.size()) > pos ? ss.order[pos] : pos;
    const float* signal = ss.signals[scan];
    const float* model = ss.model[scan];
    if (!signal || !model) continue;
    for (int k = ss.firstFitPoint[scan]; k <= ss.lastFitPoint[scan]; ++k) {
      const float d = signal[k] - model[k];
      sum += static_cast<double>(d) * d;
      ++count;
    }
  }
  // With no point counted, because every scan was skipped, the rmsd is 0.
  const float rmsd = count > 0 ? static_cast<float>(std::sqrt(sum / static_cast<double>(count))) : 0.0f;
  fs.currentRmsd = rmsd;
  fs.rmsdPointCount = static_cast<float>(count);
  return rmsd;
}

bool ResidualsRunTogether(double standardErrors) {
  const ScanSet& ss = CurrentScanSet();
  if (ss.count < 1 || static_cast<int>(ss.signals.size()) <= ss.count ||
      static_cast<int>(ss.model.size()) <= ss.count)
    return false;
  int first = 1, last = ss.count;
  RmsdScanSpan(first, last);
  double squares = 0.0, steps = 0.0;
  long differences = 0;
  for (int pos = first; pos <= last; ++pos) {
    const int scan = static_cast<int>(ss.order.size()) > pos ? ss.order[pos] : pos;
    const float* signal = ss.signals[scan];
    const float* model = ss.model[scan];
    if (!signal || !model) continue;
    double before = 0.0;
    for (int k = ss.firstFitPoint[scan]; k <= ss.lastFitPoint[scan]; ++k) {
      const double d = static_cast<double>(signal[k]) - model[k];
      squares += d * d;
      // Differences stay within a scan, because each scan's first point starts anew, so no step
      // spans two scans.
      if (k > ss.firstFitPoint[scan]) {
        steps += (d - before) * (d - before);
        ++differences;
      }
      before = d;
    }
  }
  if (differences < 2 || !(squares > 0.0)) return false;
  const double ratio = steps / squares;
  // Independent residuals give a ratio near 2, with a spread of about 2/sqrt(n). For example,
  // 10000 differences and standardErrors 3 give a threshold of 2 - 6/100 = 1.94.
  return ratio < 2.0 - standardErrors * 2.0 / std::sqrt(static_cast<double>(differences));
}

// Rebuilds the squared-residual sum as rmsd² times the point count that CalcRmsd last stored.
double RmsdSquareSum() {
  const FitEngineState& fs = gFitEngineState;
  const double rmsd = fs.currentRmsd;
  return rmsd * rmsd * static_cast<double>(fs.rmsdPointCount);
}

namespace {

// The points inside the fit limits and, when asked, the sums over their
// signals (a chain of 10^5 additions on a Run's own thread, which the count
// alone does not need).
FittedData InsideTheFitLimits(bool sums) {
  const ScanSet& ss = CurrentScanSet();
  FittedData d;
  if (static_cast<int>(ss.firstFitPoint.size()) <= ss.count || static_cast<int>(ss.lastFitPoint.size()) <= ss.count ||
      static_cast<int>(ss.signals.size()) <= ss.count)
    return d;
  for (int scan = 1; scan <= ss.count; ++scan) {
    const float* signal = ss.signals[scan];
    if (ss.lastFitPoint[scan] < ss.firstFitPoint[scan]) continue;
    // A scan is counted even where its signal is null: only the sums need the signal.
    d.points += ss.lastFitPoint[scan] - ss.firstFitPoint[scan] + 1;
    if (!signal || !sums) continue;
    for (int k = ss.firstFitPoint[scan]; k <= ss.lastFitPoint[scan]; ++k) {
      const double v = signal[k];
      d.squares += v * v;
      d.largest = std::max(d.largest, std::fabs(v));
    }
  }
  return d;
}

}  // namespace

FittedData FittedDataInsideTheFitLimits() { return InsideTheFitLimits(true); }

long PointsInsideTheFitLimits() { return InsideTheFitLimits(false).points; }
