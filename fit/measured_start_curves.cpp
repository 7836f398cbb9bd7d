#include "fit/measured_start_curves.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <type_traits>
#include <vector>

#include "data/rotor_speed_profile.h"
#include "data/scan_set.h"
#include "fit/amplitudes.h"
#include "fit/lamm_grid.h"
#include "fit/lamm_scan_output.h"
#include "fit/lamm_start_state.h"
#include "fit/model_evaluation_hooks.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/simulation_switches.h"
#include "lamm/global/global_solvent.h"
#include "lamm/lamm_grid_arrays.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "numerics/arrays.h"
#include "platform/input_events.h"

namespace {

// Per thread: a worker's solves are its own (the memory is opened on the
// thread that runs the fit).
thread_local int gDepth = 0;
struct Kept {
  std::string key;
  std::vector<float> curves;  // what the solve wrote, scan after scan (WrittenLength)
};
thread_local std::list<Kept> gKept;
thread_local size_t gKeptBytes = 0;
std::atomic<long> gTaken{0};

// A Marquardt pass over three species with two shares holds the start's
// three and the moved one; a few dozen leave room for the end checks'
// probes. The bytes bound large scan sets (100 scans of 2 000 points are
// 0.8 MB a species).
constexpr size_t kKeptSpecies = 32;
constexpr size_t kKeptBytes = size_t{64} << 20;

template <typename T>
void Put(std::string& key, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void PutArray(std::string& key, const void* from, size_t bytes) {
  if (from && bytes) key.append(static_cast<const char*>(from), bytes);
}

size_t Bytes(const Kept& m) { return m.curves.size() * sizeof(float) + m.key.size(); }

}  // namespace

MeasuredStartCurvesScope::MeasuredStartCurvesScope() { ++gDepth; }

MeasuredStartCurvesScope::~MeasuredStartCurvesScope() {
  if (--gDepth > 0) return;
  gKept.clear();
  gKeptBytes = 0;
}

std::string MeasuredStartSpeciesKey(int k, double s, double Dentry, double A, double share) {
  std::string key;
  const ScanSet& ss = CurrentScanSet();
  const LammSolverSettings& st = LammSettings();
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  const bool onGrid = CurvesOnCommonGrid();
  if (gDepth <= 0 || !ExperimentalInitialDistributionInUse() ||
      (onGrid && (ss.gridLength <= 0 || ss.speciesGridLength != ss.gridLength)) || !st.claverieAlgorithm ||
      st.movingHatAlgorithm || st.discretizationError || st.singularMatrixError || st.nonidealityOutOfRange ||
      sel.AnyPlanarGeometryModel() || sel.ConcDependentSolverSwitch || sel.ZoneCentrifugationModel ||
      CurrentSpeedProfile.Active() || CurrentSolventGradientSettings().UseInhomogeneousSolvent ||
      CurrentModelEvaluationHooks().bufferSedimentationOn())
    return key;
  const LammGrid& g = CurrentLammGrid();
  if (!g.GridAllocated || !g.Radius || CurrentLammRunState().gridOutput) return key;
  // The entries that move between evaluations first: a miss ends early.
  Put(key, k), Put(key, s), Put(key, Dentry), Put(key, A), Put(key, share);
  const ModelParams& mp = gModelParams;
  Put(key, mp.meniscus), Put(key, mp.bottom), Put(key, mp.startTime), Put(key, mp.startTimeFit);
  Put(key, gSolutionConditions);
  const LammRunState& rs = CurrentLammRunState();
  Put(key, rs.sStar), Put(key, rs.maxStepAccelerating), Put(key, rs.startNoise);
  static_assert(std::is_trivially_copyable_v<LammSolverSettings>);
  Put(key, st);
  Put(key, onGrid), Put(key, gFirstSimulatedScan), Put(key, ss.count), Put(key, ss.gridLength);
  PutArray(key, ss.points.data(), sizeof(ss.points[0]) * ss.points.size());
  Put(key, ss.leftFitLimit), Put(key, ss.rightFitLimit);
  PutArray(key, ss.grid ? ss.grid + 1 : nullptr, sizeof(float) * static_cast<size_t>(ss.gridLength));
  Put(key, g.AllocatedGridSize);
  PutArray(key, g.Radius + 1, sizeof(double) * static_cast<size_t>(g.AllocatedGridSize));
  return key;
}

namespace {

// The values a solve writes of its slot: its curves on the common grid,
// scan after scan; or, where it adds to the models directly, its share of
// each simulated scan (the work arrays), in time order.
size_t WrittenLength() {
  const ScanSet& ss = CurrentScanSet();
  size_t n = 0;
  if (CurvesOnCommonGrid()) return static_cast<size_t>(ss.gridLength) * static_cast<size_t>(ss.count);
  for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) n += static_cast<size_t>(ss.points[ss.order[pos]]);
  return n;
}

// Scan j's work array, made where missing (as the solve's output makes it).
float* Work(int j) {
  ScanSet& ss = CurrentScanSet();
  if (static_cast<int>(ss.work.size()) < ss.count + 1) ss.work.resize(static_cast<size_t>(ss.count) + 1, nullptr);
  if (!ss.work[j]) ss.work[j] = vector(1, ss.points[j]);
  return ss.work[j];
}

}  // namespace

bool TakeMeasuredStartCurves(const std::string& key, int k) {
  if (key.empty()) return false;
  const auto it = std::find_if(gKept.begin(), gKept.end(), [&key](const Kept& m) { return m.key == key; });
  if (it == gKept.end() || it->curves.size() != WrittenLength()) return false;
  gKept.splice(gKept.begin(), gKept, it);
  ScanSet& ss = CurrentScanSet();
  const float* from = it->curves.data();
  if (CurvesOnCommonGrid()) {
    EnsureSpeciesCurves(k);
    const size_t length = static_cast<size_t>(ss.gridLength);
    for (int j = 1; j <= ss.count; ++j, from += length) std::copy_n(from, length, ss.species[k].onGridPerScan[j] + 1);
  } else {
    // As the solve adds each scan's share to its model: the same sums in
    // the same order.
    for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
      const int j = ss.order[pos];
      float* work = Work(j);
      float* model = ss.model[j];
      for (int p = 1; p <= ss.points[j]; ++p, ++from) {
        work[p] = *from;
        model[p] += work[p];
      }
    }
  }
  // As the solve leaves them: no error, and its start's noise used up.
  LammSolverSettings& st = LammSettings();
  st.discretizationError = st.singularMatrixError = 0;
  CurrentLammRunState().startNoise = 0;
  gSimulationSwitches.constantSignal = 0;
  ++gTaken;
  return true;
}

void KeepMeasuredStartCurves(std::string key, int k) {
  const LammSolverSettings& st = LammSettings();
  if (key.empty() || platform::StopFlag().load() || st.discretizationError || st.singularMatrixError ||
      st.nonidealityOutOfRange || !st.claverieAlgorithm || st.movingHatAlgorithm)
    return;
  const ScanSet& ss = CurrentScanSet();
  Kept m{std::move(key), {}};
  m.curves.reserve(WrittenLength());
  if (CurvesOnCommonGrid()) {
    const std::vector<float*>& curves = ss.species[k].onGridPerScan;
    if (static_cast<int>(curves.size()) <= ss.count) return;
    for (int j = 1; j <= ss.count; ++j) {
      if (!curves[j]) return;
      m.curves.insert(m.curves.end(), curves[j] + 1, curves[j] + 1 + ss.gridLength);
    }
  } else {
    if (static_cast<int>(ss.work.size()) <= ss.count) return;
    for (int pos = gFirstSimulatedScan; pos <= ss.count; ++pos) {
      const int j = ss.order[pos];
      if (!ss.work[j]) return;
      m.curves.insert(m.curves.end(), ss.work[j] + 1, ss.work[j] + 1 + ss.points[j]);
    }
  }
  const size_t bytes = Bytes(m);
  if (bytes > kKeptBytes) return;
  while (!gKept.empty() && (gKept.size() >= kKeptSpecies || gKeptBytes + bytes > kKeptBytes)) {
    gKeptBytes -= Bytes(gKept.back());
    gKept.pop_back();
  }
  gKeptBytes += bytes;
  gKept.push_front(std::move(m));
}

long MeasuredStartCurvesTaken() { return gTaken; }
