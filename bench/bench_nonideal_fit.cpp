// Fits of the nonideal components (Nonideal Sedimentation > Multiple
// Species) on 10 scans of 1000 radii (6.0-7.2 cm, fitted 6.05-7.1 cm) at
// 50000 rpm, 1200 to 6600 s, simulated by the program's own solver plus
// seeded noise, by the simplex (with its restarts and the end checks of the
// model) and by Levenberg-Marquardt, one thread.
// One component: loading 7, D 5.5, s 4, log10 ks -1.5, log10 kd -10, noise
// 0.01; fitted from log10 kd -1 with the loading, D, s and both terms.
// Two components: loadings 1 and 1, D 6 and 4, s 4 and 9, log10 ks -1,
// log10 kd -1.7, noise 0.005; fitted from 1.2/5/3.7 and 0.8/4.5/9.5, log10 ks
// -1.5, kd -1, the 8 quantities together.
// The counters: CPU seconds of the fit, its evaluations, the CPU seconds of
// one evaluation, its rmsd and how it ended (1 reached, 2 a limit, 3
// undetermined, 4 not reached).
// Two components by Levenberg-Marquardt (one thread, machine at load 40):
// 68.4 s, 1 038 evaluations, ended at its 100 iterations at rmsd 0.0051056.
// Its damping fell to 1e-22, where float(1 + lambda) is 1 and every
// rejection re-evaluated the same undamped trial with its derivatives until
// lambda climbed back to 1e-7 (15 of them, 135 evaluations). Held at 1e-8
// it ended at the same limit at rmsd 0.0050540, 180 units of chi-square
// lower, and the c(s) fits ended as before; but the repeated trials are
// not repeated evaluations (the solver's state follows the evaluations
// before), so the paths of other fits moved too, and one discrete end
// ("three species, two close ones merged at the least frictional ratio",
// Marquardt from 0.5 x s) rose from rmsd 0.012363 to 0.012370, some 28
// units: not taken. The iterations go on a crawl along the valley where kd
// and D2 trade (50 accepted undamped steps, each lowering chi-square by
// 1-3 %) over derivatives the solver's roughness spoils: over steps ten
// times the fit's own it reached its minimum in 572 evaluations (28.7 s,
// rmsd 0.0050540), and one component reached rmsd 0.0101084 (the simplex
// 0.0101078) where the usual steps stop away from a minimum at 0.0101122;
// but those steps end a start of one component at 1.6 times the truth
// "stopped away" at 70 times the noise, so the fit keeps its own.
// Why the paths move: a loading solved as a linear amplitude is simulated
// at the loading the previous evaluation's solve left (and kept curves are
// rescaled to it), so the misfit of the same entries depends on the
// evaluations before it. Evaluated twice in a row, 20 of the first 60
// points of drawn 3's fits gave another rmsd the second time (7e-8 of it,
// once 3.8e-5); solved at unit loading, none did, on that row, on a
// meniscus fitted with TI and RI noise and on a measured start. Here (no
// linear loadings) the path does not depend on it: with rejected trials
// evaluated without their derivatives, two components end exactly as
// before (rmsd 0.0051056 at the limit) in 710 evaluations, 49.2 s. With the
// damping then formed in double they reach rmsd 0.0050539 in 448
// evaluations, 27.3 s (one component 0.0101092, not reached); as a float
// held at 2^-23, 0.0050540 in 537, 35.1 s. Not taken, as each moves other
// ends: unit loadings alone turn "small, flat about 0.5" by Marquardt into
// "stopped away" with M1 told held at 1.2 Da, where a tenth of its start
// moves chi-square by 0.35; the damping in double (with a floor or not)
// leaves "two diffuse species merged beside a spurious one" by Marquardt
// from 2 x s at rmsd 0.009921, "at a minimum of the misfit" (0.009902
// reached before), and the rough exponential decay of the minimiser tests
// stopped away at rmsd 0.308; the float floor fails that decay too.
// Measured again with unit loadings and rejected trials without
// derivatives (branch wt-unit-loadings-attempt; load 37): two components
// 710 evaluations, 44.8 s (58 ms each), the same end at the limit; one
// component 250 evaluations, 1.6 s, "not reached" at 0.0101122. Every row
// of the fit table then evaluates its start twice around another point to
// the same rmsd bit for bit, and "small, flat about 0.5" names M1 again once
// a held entry is judged by its move (landed). Still out: "three species, a
// small one lost beside the others, meniscus fitted" by Marquardt from
// 0.5 x s ends at its 100 iterations at rmsd 0.007451, the best (it reached
// in 2 449 evaluations before), where the row asks every fit to reach; and
// "half with noise" by Marquardt ends at 0.010024, the best level, 8.7
// units above 0.010020 (names changed, M1 M2 M3 s2 s3). The damping in
// double on top still fails the rows named above.
// With the concentration-dependent path's steps planned from the change of
// the steps before (its misfit smooth; lamm_conc_dependent_steps.cpp), load
// 16-30: two components by Marquardt reach their minimum at rmsd 0.0050539
// in 453 evaluations, 38.1 s (one evaluation at the start 58 ms, 53 ms
// before); one component by the simplex 1 739 evaluations, 15.0 s, and by
// Marquardt 187, 2.0 s, both "undetermined" (log10 kd) at rmsd 0.0101097
// (one evaluation 8.4 ms, 8.0 before). The two-component simplex was not
// rerun.
// With the bottom closed for sedimenting components (the pile capped at
// 1/ks; load 30-45): two components by Marquardt reach their minimum at
// rmsd 0.0050538 in 498 evaluations, 34.8 s, where the open bottom ended at
// its limit at rmsd 0.0650 after 262 evaluations, 284 s (77 ms for one at
// the start, 1.1 s on average); by the simplex at its limit at rmsd
// 0.0052340 after 4 841 evaluations, 251 s (52 ms each), where the open
// bottom reached 0.0050541 after 5 113, 323 s. One component by Marquardt
// "undetermined" at rmsd 0.0101106 (360 evaluations, 2.5 s; open 0.0101097,
// 187, 1.5 s), by the simplex reached at 0.0101111 (1 434, 8.7 s; open
// "undetermined" at 0.0101097, 1 739, 11.5 s).
// With the two components' linearised step written out for 2 x 2 blocks and
// its rows formed a vector at a time ahead of the elimination (the same
// bits: every evaluation's profile hashed alike under each kernel; load
// 4-7, old and new side by side): two components by the simplex 2 075
// evaluations, 98.7 -> 55.9 s (48.8 -> 30.7 ms for one), by Marquardt 348,
// 19.8 -> 11.6 s, both reached at rmsd 0.0050538 as before. What is left is
// the elimination itself: each row waits on three divisions of the row
// before.
// With the linearised step's node values formed a vector of nodes at a
// time and their speeds kept for the step's error (the same bits), and the
// two components' block elimination run from both ends at once (load 7-13,
// old and new one after the other): one evaluation at the start of two
// components 27.5 -> 18.5 ms (the best of four, side by side); two
// components by the simplex 2 091 evaluations, 68.1 -> 48.0 s, by
// Marquardt 364, 12.1 -> 11.1 s, both reached at rmsd 0.0050538 as before,
// in as many evaluations; one component by the simplex 1 162, 5.95 -> 5.09
// s, "undetermined" at 0.0101106 as before. Left: the elimination still a
// third of an evaluation, the rows formed ahead a sixth, the step's change
// (SmoothStepChange, a division a node) a tenth.
// With one component's rows, the raise of D where its speeds meet, the
// element diffusion beside it and the persistence weights formed a vector
// of nodes at a time (they had been scalar loops: two fifths of a one-
// component evaluation), the step's change and scans under the processor's
// kernel (the same bits: seeded runs of one and two components hashed alike
// under each kernel; load 3-8, old and new side by side): one component by
// the simplex 1 162 evaluations, 5.5 -> 3.4 s, by Marquardt 260, 1.29 ->
// 0.85 s; two components by the simplex 2 091, 52.1 -> 43.8 s, by Marquardt
// 355, 9.8 -> 8.3 s; every end and rmsd as before.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_experiment.h"
#include "bench_fit_outcome.h"
#include "bench_model_label.h"
#include "data/scan_set.h"
#include "fit/fit_driver.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/model_evaluation.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "fit/fit_end.h"
#include "lamm/lamm_settings.h"
#include "numerics/random.h"

namespace {

struct Component {
  float c, D, s;
};

// The model's components and terms (a second component of loading 0 is none).
void Place(const Component& one, const Component& two, float logKs, float logKd) {
  ModelParams& mp = gModelParams;
  mp.s[1] = one.s;
  mp.massOrD[1] = one.D;
  mp.concentration[1] = one.c;
  mp.concentration[2] = logKs;
  mp.concentration[3] = logKd;
  mp.nonidealTerm[3] = two.c;
  mp.nonidealTerm[4] = two.s;
  mp.nonidealTerm[5] = two.D;
  PackModelParameters();
}

void MakeData(int components, bench::CountingFitHost& host) {
  bench::MakeDiscreteModelScans(10, 1000, 1200.0, 600.0);
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  if (components == 1)
    Place({7.0f, 5.5f, 4.0f}, {0, 0, 0}, -1.5f, -10.0f);
  else
    Place({1.0f, 6.0f, 4.0f}, {1.0f, 4.0f, 9.0f}, -1.0f, -1.7f);
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(1);
  std::normal_distribution<float> noise(0.0f, components == 1 ? 0.01f : 0.005f);
  for (int j = 1; j <= ss.count; ++j)
    for (int i = 1; i <= ss.points[j]; ++i) ss.signals[j][i] = ss.gridSignals[j][i] = ss.model[j][i] + noise(engine);
}

void Start(int components, int method) {
  ModelParams& mp = gModelParams;
  gFitEngineState = FitEngineState{};
  gFitEngineState.molarMassParameters = 0;
  gFitEngineState.useSimplex = method == 0;
  gFitEngineState.useMarquardt = method == 1;
  mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  if (components == 1) {
    Place({7.0f, 5.5f, 4.0f}, {0, 0, 0}, -1.5f, -1.0f);
  } else {
    mp.nonidealTermFit[3] = mp.nonidealTermFit[4] = mp.nonidealTermFit[5] = 1;
    Place({1.2f, 5.0f, 3.7f}, {0.8f, 4.5f, 9.5f}, -1.5f, -1.0f);
  }
  SeedGaussRandom(1);
}

// Arguments: components (1, 2), method (0 simplex, 1 Marquardt).
void BM_NonidealComponentsFit(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const int method = static_cast<int>(state.range(1));
  double perEvaluation = 0.0;
  bench::FitOutcome outcome;
  for (auto _ : state) {
    bench::CountingFitHost host;
    MakeData(components, host);
    Start(components, method);
    // One evaluation at the start, timed alone.
    perEvaluation = bench::EvaluationCpu(host);
    outcome = bench::TimedFit(host);
    state.SetIterationTime(outcome.cpu);
    bench::FreeCommonGridScans();
  }
  bench::CountFitOutcome(state, outcome);
  state.counters["evaluation_seconds"] = perEvaluation;
}

// The single nonideal species (s 4, D 6, loading 1, log10 ks -1, log10 kd
// -1.7) over 20 scans of 600 radii, 1200 to 12600 s: its own scans without
// noise fitted by annealing from 1.4 times s and D, or flat scans of 0.5
// from the truth; s, D, the loading and both terms floated. An evaluation
// took 38 ms (load 30), 19-20 ms with the linear rule over a row of nodes
// by vector kernels and the moving frame's solve of bench_association_fit
// (the same bits). On these radii (cell centres, 6.0-7.2 cm) neither fit
// ends reached, where the same fits on 600 even radii 6.0-7.15 cm do
// (FeaturelessFits: 1 591 and 2 074 evaluations, 73.2 -> 42.1 s and 29.1 ->
// 16.9 s): the exact scans end "undetermined" at rmsd 2.5e-4 (31 times
// the model's rounding floor of 8.2e-6, 25 x 4 float epsilons of the
// signals' rms 0.69; once told 7 times) after 4 586
// evaluations, 82 s; the flat ones "not reached" at rmsd 5.3e-6, within
// the rounding, after 4 571, 12.7 s.
// Why (measured again, 4 592 and 4 571 evaluations): over the flat scans
// the finishing Marquardt pass ends exact (rmsd 5.28e-6, the floor 5.96e-6)
// at s -2.27, D 9375 and log10(kd) 3.30, D and kd at their caps, and called
// them pressed beyond their range; at an exact fit nothing lies lower
// beyond, so it is judged as any exact end, each rmsd counted at least the
// floor: "the data do not determine D, log10(ks) and log10(kd)" (65
// evaluations of the end test; a tenth back of D or kd leaves the
// rounding, 650 and 50 000 units of the floor, and a tenth of s down 870:
// the data ask only that no boundary form, s / D near 0). The exact scans
// end at D 6.126, s 4.012, log10(ks) -0.984 and log10(kd) -9.0, where kd c
// is 1e-9: the ideal-D limit, a plateau in log10(kd) 31 times the floor
// (8.2e-6; 10 500 points), where a tenth of kd changes chi-square by 0.0024
// units of the end's rmsd; a second Fit from there by Marquardt (24
// evaluations) or the simplex (435) stays on it (-0.04 units). The truth
// lies some 10 490 units of that rmsd lower. The end test's sigma there is
// the end's rmsd (the neighbouring signals say 2.5e-3): the residuals'
// own second differences put the noise at 3.1e-6, below the floor. Tried
// as sigma (the residuals' curvature, a sixth of their second differences'
// mean square, taken where five of its standard deviations, 1.374 /
// sqrt(M), below rmsd^2; never below the floor), and not taken: here the
// end became "not reached" by a move of D of 5.7e-6 of a tenth (4.6 units
// of the floor), a second Fit by Marquardt (26 evaluations) or annealing
// (1 035) fell 11.4 floor units (0.012 of the rmsd's) and named a move of
// log10(ks) of 3e-6 of a tenth: the rounding of a misfit 31 times the
// floor, some N eps r^2 / sigma^2 units, is itself units of the floor.
// Over the app's tables it turned "reached" ends into "not reached" the
// same way (a DLS species' D1 by 0.034 of a tenth, 1.4 units; a boundary
// series' s1 by 0.00025 of a tenth, 1.8 units), where sigma fell 15 to
// 125 times below the rmsd of fits to smooth scans (c(s) on the road sets,
// DLS, a boundary series).
// The same sigma floored at the misfit's own rounding (measured, not taken;
// side branch wt-sigma-floor5-curvature): the float rmsd moves the sum of
// squares S by up to 2 eps S between two evaluations, the float model
// values by up to 2 eps sum |d m| (d the residuals, m the model), so no
// change of S below 2 eps (S + sum |d m|) is the model's. Here that bound
// is 1.43e-7, a sigma of 3.8e-4 above the rmsd (2.54e-4): sigma stays the
// rmsd and the end "undetermined: log10(kd)", as before. Moves of 1e-7 of
// each entry's value moved S by up to 2.4e-9 (18 to 37 units of the
// floor, up to 16 float steps of the rmsd; 1.7 % of the bound), of 1e-6 by
// up to 0.8 of it; moves of log10(kd) by up to 0.09 moved S by exactly 0:
// at kd c 1e-9 the model does not see kd, so no sigma tells kd there, and
// the fault is the search ending on that plateau. A bound by independent
// roundings (five standard deviations, 2 eps S + 5 eps sqrt(2 / 3) sqrt(sum
// d^2 m^2): 8.0e-9 here, sigma 8.9e-5) also leaves the end "undetermined",
// but holds for no model whose stretches round alike (re-roundings of one
// misfit over ten scans moved S by 1.2 times it). Over every default-kernel
// test of the fit, models, distributions and app programs, sigma changed at
// the ends of 24 tests (the printed ends compared with main's) and two
// ends changed. The measured-start "3 + 9 S, linear, simplex":
// "reached" at 0.0187762 became "not reached: moving s2 by 0.0013 of a
// tenth lowers chi-square by 1.1" at 0.0187761, sigma 0.0049 (curvature;
// the data's noise 0.005, the neighbours 0.00528, the bound 0.00431): the
// probe's point lies 1.06 units of the data's noise lower (0.94 of the old
// sigma), where the table asks "reached" of every row. The saved
// equilibrium analysis (model 198, rmsd 2.154, sigma 0.063 -> 0.0257, the
// bound) reloads to another fit point. The DLS and boundary-series app
// tests the curvature alone turned "not reached" pass, sigma there 8 to 13
// times below the rmsd (the bound in the series).
void SingleSpecies(int exact, bench::CountingFitHost& host) {
  bench::MakeDiscreteModelScans(20, 600, 1200.0, 600.0);
  gModelSelectorFlags.NonidealSingleSpeciesModel = 1;
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 0;
  Place({1.0f, 6.0f, 4.0f}, {0, 0, 0}, -1.0f, -1.7f);
  mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  PackModelParameters();
  ScanSet& ss = CurrentScanSet();
  if (exact) {
    SimulateModel(&host);
    for (int j = 1; j <= ss.count; ++j)
      for (int i = 1; i <= ss.points[j]; ++i) ss.signals[j][i] = ss.gridSignals[j][i] = ss.model[j][i];
    mp.s[1] *= 1.4f;
    mp.massOrD[1] *= 1.4f;
    PackModelParameters();
  } else {
    for (int j = 1; j <= ss.count; ++j)
      for (int i = 1; i <= ss.points[j]; ++i) ss.signals[j][i] = ss.gridSignals[j][i] = 0.5f;
  }
  gFitEngineState.useAnnealing = 1;
  SeedGaussRandom(15);
}

// Arguments: 1 the exact scans, 0 the flat ones; 1 with the finishing
// Marquardt pass (the default), 0 the annealing schedule alone.
void BM_NonidealSingleSpeciesAnnealing(benchmark::State& state) {
  double perEvaluation = 0.0;
  bench::FitOutcome outcome;
  for (auto _ : state) {
    bench::CountingFitHost host;
    SingleSpecies(static_cast<int>(state.range(0)), host);
    gFitEngineState.annealFinalMarquardt = static_cast<unsigned char>(state.range(1));
    perEvaluation = bench::EvaluationCpu(host);
    outcome = bench::TimedFit(host);
    state.SetIterationTime(outcome.cpu);
    bench::FreeCommonGridScans();
  }
  bench::CountFitOutcome(state, outcome);
  state.counters["evaluation_seconds"] = perEvaluation;
}

// One evaluation of the single species at 1.4 times s and D over its own scans.
// Its steps (about 980 of the moving frame on 1000 nodes, two solves each)
// were four fifths of it, each row of a solve waiting on a division of the
// row before: 20.2 ms (the least of six runs, load 20). Solved from both
// ends, the rows formed a block ahead: 13.3-15.0 ms (23.5 before, load 50). The exact scans of
// FeaturelessFits (600 even radii) by the annealing schedule alone, without
// the finishing pass: 4 092 evaluations, 82.0 s of CPU before, 66.4 s
// after (load 20-50, old and new side by side; 61.8-63.9 s with the static
// twin solved from both ends as well), the same end (rmsd 4.93958e-06, the
// schedule's limit).
void BM_NonidealSingleSpeciesEvaluation(benchmark::State& state) {
  bench::CountingFitHost host;
  SingleSpecies(1, host);
  for (auto _ : state) state.SetIterationTime(bench::EvaluationCpu(host));
  state.SetLabel(bench::ModelLabel());
  bench::FreeCommonGridScans();
}

// Each fit once, in seconds of its own CPU time.
void OneTimedFit(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime(); }

}  // namespace

BENCHMARK(BM_NonidealComponentsFit)->ArgsProduct({{1, 2}, {0, 1}})->Apply(OneTimedFit);
BENCHMARK(BM_NonidealSingleSpeciesAnnealing)->ArgsProduct({{0, 1}, {1, 0}})->Apply(OneTimedFit);
BENCHMARK(BM_NonidealSingleSpeciesEvaluation)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
