#include <cstdint>

#include "data/scan_set.h"
#include "lamm/global/static_grid_state.h"

// The early stops of a static-grid solve: the species has left the fit range
// (the depletion test), or the profile stands still; the scans not yet
// delivered then get the final profile.
namespace {
constexpr double kDepletionFraction = 1e-4;
}  // namespace

using namespace static_grid;

void SetupDepletionStopTest() {
  const LammGrid& g = G();
  const ScanSet& ss = CurrentScanSet();
  const int N = g.AllocatedGridSize;
  const double s = RS().s;
  gStop = DepletionStop{};
  if (!g.GridAllocated || N < 3 || s == 0) return;
  const double* r = g.Radius;
  int node = 0;
  if (s > 0) {
    // Beyond the last node, or before the first, the fit range holds no node to watch.
    if (ss.rightFitLimit < r[1] || ss.rightFitLimit >= r[N]) return;
    node = 1;
    while (node <= N && r[node] <= ss.rightFitLimit) ++node;
  } else {
    if (ss.leftFitLimit < r[1] || ss.leftFitLimit >= r[N]) return;
    node = N;
    while (node >= 1 && r[node] > ss.leftFitLimit) --node;
  }
  if (node < 1 || node > N) return;
  const double c = g.Concentration[node];
  // Nothing there yet: a threshold of 0 would stop at the first undershoot.
  // A negative loading (the nonideal models take the signal's sign as it
  // is) depletes towards 0 from below: without its own test a fit that
  // walked the loading negative ran every such solve to the last scan, at
  // a second each.
  if (!(c != 0)) return;
  gStop.node = node;
  gStop.threshold = kDepletionFraction * c;
  gStop.negative = c < 0;
}

bool IsDepletionStopReached() {
  if (gStop.node == 0 || Solvent() || Hooks().zoneCentrifugation()) return false;
  const double c = G().Concentration[gStop.node];
  const bool depleted = gStop.negative ? c > gStop.threshold : c < gStop.threshold;
  if (depleted || (RS().s > 0 && gStop.activeStart > gStop.node)) gStop.stopped = true;
  return gStop.stopped;
}

bool CellIsEmpty(const double* c, int n) {
  for (int i = 1; i <= n; ++i)
    if (c[i] != 0) return false;
  return n >= 1;
}

void StopAndDeliverRemainingScans() {
  LammRunState& rs = RS();
  const ScanSet& ss = CurrentScanSet();
  if (!rs.running) return;  // the last scan is out already, or the user stopped
  LammSolverSettings& set = LammSettings();
  // The profile no longer changes: every scan gets it whole, no slices.
  const std::uint8_t slices = set.simulateTimeResolution;
  set.simulateTimeResolution = 0;
  rs.profilePending = 0;
  const std::uint8_t after = rs.continueAfterLastScan;
  rs.continueAfterLastScan = 0;
  while (rs.scanCounter >= 1 && rs.scanCounter <= ss.count && rs.running) {
    const int before = rs.scanCounter;
    rs.nextScanTime = rs.t;
    Hooks().stepDone(0.0);
    if (before == ss.count || rs.scanCounter == before) break;
  }
  rs.continueAfterLastScan = after;
  set.simulateTimeResolution = slices;
  rs.running = 0;
}
