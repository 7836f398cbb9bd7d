// Rapid self-association on 30 scans of 300 radii (6.0-7.2 cm, fitted
// 6.05-7.1 cm) at 50000 rpm, 600 to 12200 s: monomer-dimer (D1 6.3, log K
// 0.35, s 4.2 and 6.6 S, loading 0.35), monomer-trimer (the same with s3
// 8 S) and monomer-dimer-tetramer by molar mass (60 180 Da, log Ka 0.35,
// log Kb 1.5, s 4.2, 6.6 and 10 S), drawn by the program's own Run plus
// seeded noise of 0.005. The two-state models solve on the moving frame at
// this speed, the three states on the static grid.
// BM_AssociationEvaluation: one Run at the truth, in seconds of CPU.
// BM_AssociationSimplexFit: the simplex from 1.4 times every floated
// quantity (log K 0.5 higher), one thread; counters as in
// bench_nonideal_fit (CPU seconds, evaluations, rmsd, how it ended).
// One evaluation spent (perf, before): monomer-dimer (1000 nodes, 1020
// moving-frame steps) 40 % in the two tridiagonal solves of each step, 19 %
// assembling both matrices row by row, 26 % in the node-by-node dimer
// rule; monomer-trimer 43 % in its Newton roots; 1-2-4 (static twin, 1000
// nodes, 492 steps) 34 % solves, 24 % the table's lookup, 22 % assembly.
// With the assembly and the two-state rules taken by vector kernels and
// the lookup by halving from its last row (the same bits under every
// kernel), CPU at load 20-40, before ->
// after: evaluation 52-60 -> 33-36 ms (monomer-dimer), 95-105 -> 54-57 ms
// (monomer-trimer), 26-28 -> 20-23 ms (1-2-4); the simplex fits, ending at
// the same rmsd after the same evaluations, 88.9 -> 56.5 s (1 485
// evaluations), 143.0 -> 78.1 s (1 299) and 68.8 -> 48.9 s (2 605).
// Then (perf): the solves half of each evaluation and more, the trimer's
// roots a third. Taken, each the same bits under every kernel (the label
// of BM_AssociationEvaluation hashes them): the trimer's roots 32 nodes a
// block, so that four vectors of Newton steps are in flight; the rows of
// both matrices and the right-hand side formed inside Thomas' forward
// sweep, whose chain of divisions leaves the processor the time, and the
// last value of each sweep carried in a register, not read back; the
// moving frame's end rows kept by the time into the frame; the table's
// lookup of neighbouring nodes without a search. Interleaved at load
// 24-35, before -> after: evaluation 32.0-32.5 -> 19.8-20.9 ms
// (monomer-dimer), 51.0-51.9 -> 27.1-27.7 ms (monomer-trimer), 18.4-18.5 ->
// 11.0-11.6 ms (1-2-4); the simplex fits, at the same rmsd after the same
// evaluations, 57.6 -> 37.3 s, 86.8 -> 44.9 s and 52.4 -> 29.4 s. Of the
// 1 485, 1 299 and 2 605 evaluations, the first within a unit of the best
// is the 1 135th, 877th and 2 486th. Left: Thomas' chain itself, two
// divisions a row (an elimination from both ends halves it, but moves the
// models' last bits, and with them the ends of fits that walk far).
// Then (perf, 1-2-4): Thomas' chain 60 % of an evaluation, the table's
// lookups 31 % (985 passes of 1 000 nodes an evaluation: 69 % of the nodes
// between the rows of the node before, 12 % the next rows, 12 % searched,
// 6 % beyond the ends), the rest the step control. Taken, the same bits
// (the label's hash, and every association fit's printed end): a run of
// nodes between the same rows takes the rows' differences once, and a
// search starts from bins of the concentration's bits. Interleaved at load
// 28-32, before -> after, best of five: evaluation 13.1 -> 12.5 ms; lookups
// 31 -> 26 % of it. Then the corrector's lookups in the prediction's back
// substitution, whose chain (a product and a difference a row) leaves the
// processor idle: 12.0 -> 11.4 ms (11.8 without). Tried and dropped: the
// lookups in the forward sweeps (12.3 -> 18 ms: their divisions and
// branches held up Thomas' chain), a lookup without branches (13.4 ms),
// the interpolation two nodes at once (13.9 ms) and the rows' integrals
// side by side (12.3 ms: the chain, not memory, bounds the sweep).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_experiment.h"
#include "bench_fit_outcome.h"
#include "bench_model_label.h"
#include "data/scan_set.h"
#include "fit/fit_engine_state.h"
#include "fit/model_evaluation.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "lamm/lamm_settings.h"
#include "numerics/random.h"

namespace {

enum Model { kDimer = 0, kTrimer = 1, kDimerTetramer = 2 };

void Entries(int model) {
  gModelSelectorFlags = ModelSelectorFlags{};
  (model == kDimer ? gModelSelectorFlags.MonomerDimerModel
   : model == kTrimer ? gModelSelectorFlags.MonomerTrimerModel
                      : gModelSelectorFlags.MonomerDimerTetramerModel) = 1;
  gFitEngineState = FitEngineState{};
  gFitEngineState.molarMassParameters = model == kDimerTetramer ? 1 : 0;
  gModelParameterVector = ModelParameterVector{};
  float* P = gModelParameterVector.P;
  P[1] = model == kDimerTetramer ? 60180.0f : 6.3f;
  P[3] = 0.35f;
  P[5] = 4.2f;
  P[6] = model == kTrimer ? 8.0f : 6.6f;
  P[11] = 0.35f;
  if (model == kDimerTetramer) {
    P[7] = 1.5f;
    P[8] = 10.0f;
  }
  P[13] = 6.0f;
  P[14] = 7.2f;
  UnpackModelParameters();
}

void MakeData(int model, bench::CountingFitHost& host) {
  bench::MakeDiscreteModelScans(30, 300, 600.0, 400.0);
  Entries(model);
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(5);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  for (int j = 1; j <= ss.count; ++j)
    for (int i = 1; i <= ss.points[j]; ++i) ss.signals[j][i] = ss.gridSignals[j][i] = ss.model[j][i] + noise(engine);
}

void Start(int model) {
  Entries(model);
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  for (int k : {1, 3, 5, 6, 11}) F[k] = 1;
  if (model == kDimerTetramer) F[7] = F[8] = 1;
  for (int k = 1; k <= 11; ++k)
    if (F[k]) P[k] = (k == 3 || k == 7) ? P[k] + 0.5f : 1.4f * P[k];
  UnpackModelParameters();
  gFitEngineState.useSimplex = 1;
  gFitEngineState.useMarquardt = gFitEngineState.useAnnealing = 0;
  SeedGaussRandom(5);
}

// Argument: the model (0 monomer-dimer, 1 monomer-trimer, 2 1-2-4).
void BM_AssociationEvaluation(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  bench::CountingFitHost host;
  MakeData(model, host);
  for (auto _ : state) state.SetIterationTime(bench::EvaluationCpu(host));
  state.SetLabel(bench::ModelLabel());
  bench::FreeCommonGridScans();
}

// One Run of the monomer-dimer on its data at entries a fit's draws reach
// (D1 in 1e-7 cm^2/s, log K, s1, s2 in S, loading): 0 an unseen monomer of
// 280 S beside the dimer (6.3, 13, 280, 6.6, 0.35); 1 a dimer of 140 S, a
// third of a percent of the loading (3.147, -1.876, 10.55, 139.9, 0.2246);
// 2 a monomer alone at 247 S, D 3.9e-5, piled at the bottom (391.7, -6,
// 247.4, 6.6, 93.35). Measured on 30 scans of 500 radii 300 s apart: the
// frame ran at (s1 + s2)/2 and never stopped at equilibrium, 0.10, 0.14 and
// 0.57 s (4 700, 8 000 and 34 600 steps); at the middle of the s of the
// concentrations held, with the equilibrium test over its period ends,
// 0.021, 0.020 and 0.25 s (960, 1 170 and 14 800 steps). Here, at load 15,
// 22, 21 and 60 ms.
void BM_AssociationDrawEvaluation(benchmark::State& state) {
  static const float kDraws[3][5] = {
      {6.3f, 13, 280, 6.6f, 0.35f}, {3.147f, -1.876f, 10.55f, 139.9f, 0.2246f}, {391.7f, -6, 247.4f, 6.6f, 93.35f}};
  const float* d = kDraws[state.range(0)];
  bench::CountingFitHost host;
  MakeData(kDimer, host);
  float* P = gModelParameterVector.P;
  P[1] = d[0], P[3] = d[1], P[5] = d[2], P[6] = d[3], P[11] = d[4];
  UnpackModelParameters();
  for (auto _ : state) state.SetIterationTime(bench::EvaluationCpu(host));
  state.SetLabel(bench::ModelLabel());
  bench::FreeCommonGridScans();
}

// A host that keeps the rmsd of every evaluation.
class TracingFitHost : public bench::CountingFitHost {
 public:
  std::vector<float> rmsd;
  void SimulateModel() override {
    CountingFitHost::SimulateModel();
    rmsd.push_back(CalcRmsd());
  }
};

// The first evaluation within a unit of chi-square (sigma the best rmsd) of
// the best one: the evaluations after it gain less than a unit (the
// simplex's last contractions, its restarts and the end's checks).
long EvaluationsToTheBest(const std::vector<float>& rmsd) {
  const ScanSet& ss = CurrentScanSet();
  double points = 0;
  for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  const double best = *std::min_element(rmsd.begin(), rmsd.end());
  for (std::size_t e = 0; e < rmsd.size(); ++e)
    if (points * (static_cast<double>(rmsd[e]) * rmsd[e] - best * best) <= best * best) return static_cast<long>(e) + 1;
  return static_cast<long>(rmsd.size());
}

void BM_AssociationSimplexFit(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  bench::FitOutcome outcome;
  long toTheBest = 0;
  for (auto _ : state) {
    TracingFitHost host;
    MakeData(model, host);
    Start(model);
    host.rmsd.clear();
    outcome = bench::TimedFit(host);
    state.SetIterationTime(outcome.cpu);
    toTheBest = EvaluationsToTheBest(host.rmsd);
    bench::FreeCommonGridScans();
  }
  bench::CountFitOutcome(state, outcome);
  state.counters["evaluations_to_the_best"] = static_cast<double>(toTheBest);
}

}  // namespace

BENCHMARK(BM_AssociationEvaluation)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AssociationDrawEvaluation)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AssociationSimplexFit)->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
