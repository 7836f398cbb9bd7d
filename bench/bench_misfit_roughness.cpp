// How smooth the misfit of the concentration-dependent and reacting models is
// along one entry: 101 points 1e-5 apart (relative, in the entry or in K)
// about the truth of their own seeded scans, in units of chi-square (sigma^2
// the mean square at the centre, times the fitted points). The counter
// `second` is the largest second difference along the line, `first` the
// largest first difference (the slope a derivative by differences sees).
// A smooth valley has second differences of a hundredth of a unit or less;
// teeth of units mislead Marquardt's derivatives and the simplex's ends.
// The scans: the nonideal components of bench_nonideal_fit (one and two
// components), its single species (20 scans of 600 radii, noise 0.005 here)
// and the self-association of bench_association_fit (monomer-dimer, 1-2-4).
// Measured (largest second difference along s, log10 ks, log10 kd; same on
// a second run, the same point again gives the same misfit to the bit):
// single species 0.081, 0.0039, 0.0016; one component 15.0, 7.8, - (kd
// 1e-10 moves nothing); two components 0.67, 1.18, 0.72 (both with the
// error-controlled steps that came before; now below); monomer-dimer
// along log K 0.0013, s1 0.0024; 1-2-4 along log Ka 0.38, log Kb 0.33.
// The components' teeth came from the step control of their
// concentration-dependent path (trial steps accepted or halved at a
// threshold of the step's error, so the step sequence jumped where a trial
// crossed it; nodes counted in the error only above 1e-4 of the largest).
// Steps planned as the mean-field species' (growing by a tenth of the
// elapsed time, held where the boundary moves half a node spacing) took
// them to 0.37 and 0.048 (one component; 0.37 is the float rounding of s,
// 1.2 % of a step, times first differences of 12) and 0.035, 0.015 (two),
// at four and 1.4 times the CPU of an evaluation. Now each step's length is
// planned from the change of the steps before, by a gain of 0.15 towards
// the length that changes the profile by 0.087, with a change measured
// continuously in the profiles (lamm_conc_dependent_steps.cpp): one
// component 0.376, 0.052, 0 (first differences 12.2, 1.04); two components
// 0.037, 0.016, 0.0028, identical under every kernel; no step is redone on
// these lines. CPU of a line of 103 evaluations, the old rule and the new
// one run in turn (load 16-30): one component along s 0.559 / 0.609 s and
// 0.508 / 0.568 s (1.1 times), two along log ks 4.85 / 5.06 s and 4.73 /
// 5.10 s (1.04-1.08 times). bench_nonideal_fit: one component by the
// simplex 1 739 evaluations, 15.0 s, "undetermined" at rmsd 0.0101097
// (before: 2 638, 20.1 s, "reached" at 0.0101078 on the old misfit); by
// Marquardt 187 evaluations, 2.0 s, "undetermined" at 0.0101097 (before:
// 390, 3.6 s, stopped away from a minimum at 0.0101122); one evaluation
// 8.4 ms (7.97 ms before). The single species (its own planned steps) and
// the reacting models here do not take that path; every line gives the
// same figures under each kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_experiment.h"
#include "bench_fit_outcome.h"
#include "data/scan_set.h"
#include "fit/fit_engine_state.h"
#include "fit/model_evaluation.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_settings.h"

namespace {

// The sum of squared residuals over the fitted points, in double.
double SquareSum() {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0;
  for (int j = 1; j <= ss.count; ++j)
    for (int i = ss.firstFitPoint[j]; i <= ss.lastFitPoint[j]; ++i) {
      const double r = static_cast<double>(ss.signals[j][i]) - ss.model[j][i];
      sum += r * r;
    }
  return sum;
}

long FittedPoints() {
  const ScanSet& ss = CurrentScanSet();
  long n = 0;
  for (int j = 1; j <= ss.count; ++j) n += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  return n;
}

void AddNoise(float sigma, unsigned seed) {
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (int j = 1; j <= ss.count; ++j)
    for (int i = 1; i <= ss.points[j]; ++i) ss.signals[j][i] = ss.gridSignals[j][i] = ss.model[j][i] + noise(engine);
}

// The entry of the parameter vector `k` moved over the line: by a factor
// 1 + 1e-5 i, or (a log10 entry) by log10(1 + 1e-5 i).
void Line(benchmark::State& state, int k, bool logarithmic) {
  bench::CountingFitHost host;
  float* P = gModelParameterVector.P;
  const float centre = P[k];
  std::vector<double> chi2;
  auto misfit = [&](int i) {
    const double step = 1e-5 * i;
    P[k] = static_cast<float>(logarithmic ? centre + std::log10(1 + step) : centre * (1 + step));
    UnpackModelParameters();
    SimulateModel(&host);
    return SquareSum();
  };
  const double atCentre = misfit(0);
  const double unit = atCentre / FittedPoints();
  for (int i = -50; i <= 50; ++i) chi2.push_back(misfit(i) / unit);
  double second = 0, first = 0;
  for (size_t i = 1; i < chi2.size(); ++i) first = std::max(first, std::fabs(chi2[i] - chi2[i - 1]));
  for (size_t i = 2; i < chi2.size(); ++i)
    second = std::max(second, std::fabs(chi2[i] - 2 * chi2[i - 1] + chi2[i - 2]));
  state.counters["second"] = second;
  state.counters["first"] = first;
  state.counters["repeat"] = misfit(0) / unit - chi2[50];
  P[k] = centre;
  UnpackModelParameters();
}

// Arguments: components (0 the single species, 1, 2), the entry (P index).
void BM_NonidealLine(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  bench::CountingFitHost host;
  if (components == 0) {
    bench::MakeDiscreteModelScans(20, 600, 1200.0, 600.0);
    gModelSelectorFlags.NonidealSingleSpeciesModel = 1;
  } else {
    bench::MakeDiscreteModelScans(10, 1000, 1200.0, 600.0);
    gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  }
  gFitEngineState.molarMassParameters = 0;
  ModelParams& mp = gModelParams;
  if (components == 1) {
    mp.s[1] = 4.0f;
    mp.massOrD[1] = 5.5f;
    mp.concentration[1] = 7.0f;
    mp.concentration[2] = -1.5f;
    mp.concentration[3] = -10.0f;
  } else {
    mp.s[1] = 4.0f;
    mp.massOrD[1] = 6.0f;
    mp.concentration[1] = 1.0f;
    mp.concentration[2] = -1.0f;
    mp.concentration[3] = -1.7f;
  }
  if (components == 2) {
    mp.nonidealTerm[3] = 1.0f;
    mp.nonidealTerm[4] = 9.0f;
    mp.nonidealTerm[5] = 4.0f;
  }
  PackModelParameters();
  SimulateModel(&host);
  AddNoise(components == 1 ? 0.01f : 0.005f, 1);
  for (auto _ : state) Line(state, k, k == 10 || k == 11);
  bench::FreeCommonGridScans();
}

// Arguments: the model (0 monomer-dimer, 2 1-2-4), the entry (P index).
void BM_AssociationLine(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  bench::CountingFitHost host;
  bench::MakeDiscreteModelScans(30, 300, 600.0, 400.0);
  (model == 0 ? gModelSelectorFlags.MonomerDimerModel : gModelSelectorFlags.MonomerDimerTetramerModel) = 1;
  gFitEngineState.molarMassParameters = model == 2 ? 1 : 0;
  gModelParameterVector = ModelParameterVector{};
  float* P = gModelParameterVector.P;
  P[1] = model == 2 ? 60180.0f : 6.3f;
  P[3] = 0.35f;
  P[5] = 4.2f;
  P[6] = 6.6f;
  P[11] = 0.35f;
  if (model == 2) {
    P[7] = 1.5f;
    P[8] = 10.0f;
  }
  P[13] = 6.0f;
  P[14] = 7.2f;
  UnpackModelParameters();
  SimulateModel(&host);
  AddNoise(0.005f, 5);
  for (auto _ : state) Line(state, k, k == 3 || k == 7);
  bench::FreeCommonGridScans();
}

}  // namespace

// Entries: 5 s, 10 log10 ks, 11 log10 kd (of the first component).
BENCHMARK(BM_NonidealLine)->ArgsProduct({{0, 1, 2}, {5, 10, 11}})->Iterations(1)->Unit(benchmark::kSecond);
// Entries: 3 log10 K (Ka), 5 s1, 7 log10 Kb.
BENCHMARK(BM_AssociationLine)->Args({0, 3})->Args({0, 5})->Args({2, 3})->Args({2, 7})->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK_MAIN();
