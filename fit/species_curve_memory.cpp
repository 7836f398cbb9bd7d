#include "fit/species_curve_memory.h"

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
#include "lamm/lamm_ideal.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "numerics/arrays.h"
#include "platform/input_events.h"

namespace {

// Per thread: a worker's solves are its own (the memory is opened on the
// thread that runs the fit).
thread_local int gDepth = 0, gPlainDepth = 0;
struct Kept {
  std::string key;
  std::vector<float> curves;  // what the solve wrote, scan after scan (WrittenLength)
  bool plainRun = false;
  double loading = 1.0;  // a plain run's loading (the others': in the key)
  bool staticGrid = false;
};
thread_local std::list<Kept> gKept;
thread_local size_t gKeptBytes = 0;
std::atomic<long> gTaken{0};

// The two kinds' keys begin apart, so that no key of one is a key of the other.
constexpr char kMeasuredStartTag = 'm', kPlainRunTag = 'p';

template <typename T>
void Put(std::string& key, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void PutArray(std::string& key, const void* from, size_t bytes) {
  if (from && bytes) key.append(static_cast<const char*>(from), bytes);
}

size_t Bytes(const Kept& m) { return m.curves.size() * sizeof(float) + m.key.size(); }

void LetGo(bool plainRunsOnly) {
  for (auto it = gKept.begin(); it != gKept.end();) {
    if (plainRunsOnly && !it->plainRun) {
      ++it;
      continue;
    }
    gKeptBytes -= Bytes(*it);
    it = gKept.erase(it);
  }
}

}  // namespace

SpeciesCurveMemoryScope::SpeciesCurveMemoryScope(bool plainRuns) : plainRuns_(plainRuns) {
  ++gDepth;
  if (plainRuns_) ++gPlainDepth;
}

SpeciesCurveMemoryScope::~SpeciesCurveMemoryScope() {
  if (plainRuns_ && --gPlainDepth == 0) LetGo(true);
  if (--gDepth == 0) LetGo(false);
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
  Put(key, kMeasuredStartTag), Put(key, k), Put(key, s), Put(key, Dentry), Put(key, A), Put(key, share);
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

bool PlainRunCurvesKept() { return gPlainDepth > 0; }

std::string PlainRunSpeciesKey(const CLammIdeal& solver) {
  std::string key;
  if (gPlainDepth <= 0) return key;
  const std::string run = solver.PlainRunKey(false);
  if (run.empty()) return key;
  // The solver's key names the common grid's array; its radii by value.
  const ScanSet& ss = CurrentScanSet();
  Put(key, kPlainRunTag);
  key += run;
  PutArray(key, ss.grid ? ss.grid + 1 : nullptr, sizeof(float) * static_cast<size_t>(std::max(ss.gridLength, 0)));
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

// The entry kept under the key, made the one used last; null when none.
const Kept* Find(const std::string& key) {
  if (key.empty()) return nullptr;
  const auto it = std::find_if(gKept.begin(), gKept.end(), [&key](const Kept& m) { return m.key == key; });
  if (it == gKept.end() || it->curves.size() != WrittenLength()) return nullptr;
  gKept.splice(gKept.begin(), gKept, it);
  ++gTaken;
  return &gKept.front();
}

// Slot k's curves on the common grid from the entry, at `loading`.
void WriteCurves(const Kept& m, double loading, int k) {
  ScanSet& ss = CurrentScanSet();
  EnsureSpeciesCurves(k);
  const std::vector<float*>& curves = ss.species[k].onGridPerScan;
  const size_t length = static_cast<size_t>(ss.gridLength);
  const bool same = loading == m.loading;
  const float f = static_cast<float>(loading / m.loading);
  const float* from = m.curves.data();
  for (int j = 1; j <= ss.count; ++j, from += length) {
    if (same)
      std::copy_n(from, length, curves[j] + 1);
    else
      for (size_t i = 0; i < length; ++i) curves[j][i + 1] = from[i] * f;
  }
}

// Slot k's share of each simulated scan added to the scan's model as the
// solve adds it: the same sums in the same order.
void AddToModels(const Kept& m) {
  ScanSet& ss = CurrentScanSet();
  const float* from = m.curves.data();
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

// Keeps what slot k's solve wrote (WrittenLength values), the oldest let go
// beyond the bounds; nothing where a scan's values are missing.
void Keep(Kept m, int k) {
  const ScanSet& ss = CurrentScanSet();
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
  if (bytes > SpeciesCurveMemoryScope::kKeptBytes) return;
  while (!gKept.empty() && (gKept.size() >= static_cast<size_t>(SpeciesCurveMemoryScope::kKeptSpecies) ||
                            gKeptBytes + bytes > SpeciesCurveMemoryScope::kKeptBytes)) {
    gKeptBytes -= Bytes(gKept.back());
    gKept.pop_back();
  }
  gKeptBytes += bytes;
  gKept.push_front(std::move(m));
}

}  // namespace

bool TakeMeasuredStartCurves(const std::string& key, int k) {
  const Kept* m = Find(key);
  if (!m) return false;
  if (CurvesOnCommonGrid())
    WriteCurves(*m, m->loading, k);
  else
    AddToModels(*m);
  // As the solve leaves them: no error, and its start's noise used up.
  LammSolverSettings& st = LammSettings();
  st.discretizationError = st.singularMatrixError = 0;
  CurrentLammRunState().startNoise = 0;
  gSimulationSwitches.constantSignal = 0;
  return true;
}

void KeepMeasuredStartCurves(std::string key, int k) {
  const LammSolverSettings& st = LammSettings();
  if (key.empty() || platform::StopFlag().load() || st.discretizationError || st.singularMatrixError ||
      st.nonidealityOutOfRange || !st.claverieAlgorithm || st.movingHatAlgorithm)
    return;
  Keep(Kept{std::move(key), {}, false, 1.0, true}, k);
}

bool TakePlainRunCurves(const std::string& key, double loading, int k, bool* staticGrid) {
  if (!CurvesOnCommonGrid()) return false;
  const Kept* m = Find(key);
  if (!m) return false;
  WriteCurves(*m, loading, k);
  *staticGrid = m->staticGrid;
  return true;
}

void KeepPlainRunCurves(std::string key, double loading, int k, bool staticGrid) {
  if (key.empty() || !CurvesOnCommonGrid()) return;
  Keep(Kept{std::move(key), {}, true, loading, staticGrid}, k);
}

long SpeciesCurvesTaken() { return gTaken; }
