// A whole c(s) run: grid (0.5-15 S), one Lamm solution per grid point, the
// normal equations of the TI+RI noise model and maximum entropy at P = 0.68,
// on 50 scans x 500 points and 100 scans x 1000 points, with 1 and 8
// threads, the grid species on the c(s) list's own workers (pool 0) or on
// the Lamm solver's persistent pool (pool 1). Counters give the split: Lamm solutions, normal equations,
// regularised solve (seconds per run). The DLS I(Rh) run (100 grid points,
// 20 sets x 200 lag times, one core; lamm_s is the kernels) and a time
// course of 30 windows of the same sets. The c(M) of equilibrium data:
// its Boltzmann kernels alone (100 grid points, 9 scans x 500 points) and
// the whole run on them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench_experiment.h"
#include "data/scan_set.h"
#include "distributions/conti_context.h"
#include "distributions/conti_grid.h"
#include "distributions/conti_lamm_list.h"
#include "distributions/conti_lamm_pool.h"
#include "distributions/conti_run.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/dls_time_course.h"
#include "distributions/work_blocks.h"
#include "lamm/lamm_nonideal.h"
#include "lamm/lamm_threads.h"
#include "models/nonideal/mean_field/conti_nonid.h"
#include "models/nonideal/mean_field/mean_field.h"
#include "fit/fit_engine_state.h"
#include "fit/rmsd.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "lamm/lamm_settings.h"
#include "models/equilibrium_curves/equilibrium_curves.h"
#include "numerics/arrays.h"
#include "platform/automatic_ui.h"
#include "platform/paths.h"
#include "platform/scripted_ui.h"

namespace {

// m scans of r points every 120 s from 300 s: two species, TI and RI
// offsets and noise, on the c(s) grid of 100 points.
void MakeExperiment(int m, int r) {
  bench::MakeTwoSpeciesCsExperiment(m, r, 100, [](int j) { return 300 + 120.0 * (j - 1); });
}

// The label of a Run's result: a hash of the bits of its distribution and
// of its rmsd, and the rmsd, so that two builds or thread counts can be
// seen to give the same result to the bit.
std::string ResultLabel() {
  const ContiSettings& cs = Conti();
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* p, size_t bytes) {
    const auto* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ c[i]) * 1099511628211ull;
  };
  if (cs.distribution) add(cs.distribution + 1, sizeof(float) * static_cast<size_t>(cs.gridSize));
  const float rmsd = CalcRmsd();
  add(&rmsd, sizeof rmsd);
  char text[64];
  std::snprintf(text, sizeof text, "result %016llx rmsd %.6g", static_cast<unsigned long long>(h),
                static_cast<double>(rmsd));
  return text;
}

// The c(s) Run of the grid's resolution on scans x points with the threads
// given; maximum entropy or Tikhonov-Phillips regularisation.
void ContiRunBody(benchmark::State& state, bool maxEntropy) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  bench::PrepareTwoSpeciesContiRuns(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                    static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                                    state.range(4) != 0, maxEntropy);
  bench::TimeContiRuns(state, [] { LammSettings() = LammSolverSettings{}; });
  state.SetLabel(ResultLabel());
  bench::EndTwoSpeciesContiRuns();
}

void BM_ContiRun(benchmark::State& state) { ContiRunBody(state, true); }

// The Run of 100 x 1000 on one thread is the unit of the unattended Run of
// 400 x 1000 (bench_serial_fit, side_by_side.sh row 4): four of these
// against the whole program. On an 8-core virtual machine (AVX-512), least
// of 5 with the two builds taking turns (a load of about 20 on the machine):
//   kernel block in 4 KiB pages:  unattended 2.64 CPU s, 100 172 faults;
//                                 4 x 100 0.355 CPU s, 19.5 faults per Run;
//                                 ratio 7.4
//   kernel block in large pages:  unattended 2.13 CPU s, 55 784 faults;
//                                 4 x 100 0.376 CPU s, 19.5 faults per Run;
//                                 ratio 5.7
// Most faults left are the packed design of the normal equations (182 MB at
// 400 scans, in 4 KiB pages); in large pages what fresh memory costs is the
// system zeroing it (about 0.6 GB/s there), the kernel block's 186 MB too.
// Later, in large pages, that zeroing was 27 % of the unattended Run's CPU
// (perf, load about 50 on 8 cores), all of it the kernel block's pages as
// the solvers first write each scan (CCellProfilePlan::Write). 39 000 of
// the block's 40 000 rows (grid points x scans) are written; the others are
// scans a species never reaches (its boundary gone past the data). Rows
// handed out on their first write, those scans sharing one row of zeros,
// left that 2.5 % untouched and changed nothing measurable: 9.2 CPU s
// against 9.2 over eight interleaved pairs of the whole program. A profile
// that names the zeroing in ApplyDetectionCorrections (the clearing of
// scans never reached) names the write that touched a large page first.
// Later still: at the end of the unattended 400-scan Run no row is left
// unreached (then 73 of its 100 species failed on the trimmed grid and were
// made again, and the retries reached every scan; since the cut start's
// check no longer fails a depleted start, none fails, and the scans after
// an early stop get its last profile), so the block is written whole,
// each page first by the write that fills it; the failed attempts no longer
// clear their unreached scans first. The block is mapped from a large-page
// boundary (from malloc, the parts of its first and last large pages were
// faulted 4 KiB at a time), and the dfr file no longer copies the scans:
// 7 995 -> 6 977 faults (least of 15, side by side, ROWS=4
// bench/side_by_side.sh). What stays is the system zeroing the block's
// 186 MB once, 22-30 % of that Run's samples on this virtual machine; the
// Run's CPU and its ratio to four of these (bench_serial_fit FourContiRuns)
// moved within the machine's noise over three runs (README).
// Profiled again later (perf, 2 000 samples a second with call stacks,
// load about 45 on 8 cores): 26.6 % of the unattended 400-scan Run's
// samples are the system zeroing fresh large pages, every one of them
// under the first write of a kernel row (CCellProfilePlan::Write; the
// part a profile names memset is that write's zeros above the meniscus);
// no other write meets a fresh page of the block first and nothing clears
// it in user space (the clearing of unreached scans in
// ApplyDetectionCorrections no longer runs there). Each page is touched
// once by the program; what the system does before that touch is the
// price of 186 MB it had not given the process yet, 0.35-0.4 of the Run's
// 1.4 CPU s. bench_serial_fit FourContiRuns: Run 1.43 CPU s against four
// c(s) Runs of 0.117, ratio 3.05. Below 2.5 needs a smaller block: the
// rows outside the fit range hold the model the result files give over
// the whole scan, so it means kernels made in the order the normal
// equations take them (the solvers in step, the model's kernels made
// again), not attempted.
// Looked for again later (perf with call stacks, 1 000 and 4 000 samples a
// second, load about 20): 49 % of the unattended 400-scan Run's samples are
// the system zeroing fresh large pages, 43 % under the segments of a kernel
// row's first write and 6 % under its zeros above the meniscus, both parts
// of the one write that fills the row; no block of that Run is cleared in
// user space before it is written. Of its other 5 200 faults (4 KiB pages, perf)
// reading the 400 scans takes 2 160, the window's canvas 620, the means
// and chunk products of the normal equations 630 (each written whole at its
// first touch of calloc'ed memory), the maximum-entropy work 130.
// Is every float of the block needed at once? A sentinel written over it
// before the Run is gone from every float of every row (the first, r = 0,
// aside) after the Run of the example, of these benchmarks and of the
// 400-scan set, and the results are those of the zeroed block. The block
// is made species by species, each species over all its scans in time
// order, and used grid point by grid point over every species: the scan
// and radial means of the noise need all scans of a kernel before the
// first centred value, each chunk of the normal equations every kernel,
// and the model after the solve every kernel at every grid point. Made in
// the order it is used, the 100 solvers would have to advance in step and
// the kernels be made twice (the model needs them after the amplitudes are
// known). A fit's evaluations keep one block (the example's unattended fit
// maps it once and reuses it, cleared, twice) and within a Run it is
// zeroed once: by the system when fresh, by ClearOnWorkers (work_blocks.cpp) when kept.
// What a fresh page costs on that virtual machine, taken apart later (a
// small program mapping 186 MB in large pages and writing each page once):
// 0.07-2.4 s a GB in a new process, by what the system hands it, and 0.06
// s a GB when the same process maps the same size again after unmapping
// it. The system there hands memory free for about 2 s back to its host,
// and a page the host must supply again is the dear one: the zeroing a
// profile shows is the first touch of such a page. The unattended 400-scan
// Run started right after another process had used and freed 600 MB took
// 0.18-0.46 s of system time (0.80-1.33 CPU s, ten runs), started 2-4 s
// after it 0.31-0.75 (0.89-1.63); perf puts the zeroing at 1.6 % of the
// first kind's samples against 26 % of the second's. How the pages are
// asked for does not change it: the block written page by page or
// populated at once (MADV_POPULATE_WRITE) gave 1.23-1.80 against
// 1.15-1.75 CPU s over eight pairs of such Runs, and small pages cost about
// twice what large ones do. Of the block's 46.4 million values in use
// (100 x 400 x 1160) 19.1 % are exact zeros, each before the first nonzero
// value of its row (above the meniscus and where a fast species has left);
// no row ends in zeros, so rows kept from their first nonzero value would
// save a fifth of the block at most. Made in the order the normal
// equations take it, the block would be a window of a few scans, but each
// kernel would be solved three times (for its means, which every centred
// value needs, for the product, and for the model once the amplitudes are
// known) and the Lamm solutions are 15-20 % of the Run's samples (0.15-0.2
// s): more than the block's pages cost where they come from the host, and
// a loss wherever fresh memory costs its zeroing. Not attempted.
// What made those pages the dear kind was asking for large ones: a 2 MiB
// page can only come from a free 2 MiB block, and those are what that
// machine's system reports to its host once free for 2 s (reporting order
// 9), while small pages come first from the free pieces below 2 MiB (6 of
// its 20 free GB, /proc/buddyinfo), which the host still backs. Left to
// small pages, the 400-scan Run started 3 s after the program before it
// took 0.11-0.17 s of system time against 0.61-0.64 and 0.68-0.69 CPU s
// against 1.17-1.20 (52 350 faults against 7 150; five alternating pairs,
// load 8-14); bench_serial_fit FourContiRuns: 1.23 -> 0.69 CPU s, ratio
// 4.04 -> 2.30, and right after 512 MB were used and freed in large pages,
// the one case large pages win, 0.62 -> 0.69. The Runs here, their block
// kept, take 1.01 times the CPU in small pages (the address translation);
// the results are the same to the bit. A small program writing 186 MB once,
// page by page, started 3 s after the one before, gives the same apart
// from the Run: 0.52-0.56 s of system time in large pages against
// 0.05-0.07 in small ones (47 700 faults), five alternating pairs.
// After the cut start's check was mended a Run on one thread fell from
// 0.076-0.092 to 0.056-0.068 CPU s at resolution 100 and 0.181-0.211 to
// 0.146-0.165 at 200, the Lamm part's wall time (least of 5) from 0.141 to
// 0.065 s and 0.48 to 0.31 s (five interleaved pairs, load 53-56); the
// results moved by 1.6e-6 and 7e-6
// of the distribution's peak, the rmsd not in its sixth digit (hashes per
// kernel: generic 4b0729d89a085ae5 / 4cfc895ce509ec51, avx2
// ce0e8d3f980a9943 / ca371c168ca82d9f, avx512 2d7a86bdf452fe78 /
// 7b4b827433eb62a7 at resolution 100 / 200, the same on 1 and 8 threads
// and both pools).
//
// The wall time on 8 threads over that on one, at resolution 200 on
// 100 x 1000: on a machine loaded with other work (load 20-40 on 8 cores)
// the benchmark at real-time priority (chrt -f 5) has the processors to
// itself, and then gives the 8-thread figures of a quiet machine (34.5-37
// ms on the Lamm pool before the changes below, 34.1 measured quiet); one
// thread still shares the memory with the other work (164-177 ms, 154
// quiet). Medians of 5, the two builds taking turns (ms; the result hash
// 1043f13c36ae574b throughout):
//                       wall   lamm_s  neq_s  reg_s  main_cpu_s
//   8 threads, pool 1   36.6   17.8    9.4    6.3    9.7    before
//                       31.6   13.8    8.5    6.0    8.6    after
//   8 threads, pool 0   31.4   12.6    9.3    6.4    10.0   before
//                       31.0   13.6    8.6    5.9    8.4    after
// (another such run: pool 1 34.5 -> 32.6). Pool 1's workers had stored
// their solvers' time at every step (780 steps of 0.57 us per species)
// into slots sharing a cache line; the chunk blocks of the normal
// equations were added in a pass of their own (0.8 ms); every worker's
// end woke the waiting thread; the regularisation's gradient summed one
// row at a time. With one thread at 154 ms that is 0.20-0.21 of one
// thread on a quiet machine; the serial part left is the regularisation
// (6 ms, 104 Cholesky factorisations of 125 rows on average), setting up
// the grid (0.4-0.9 ms, a quarter of it reading the memory figures of
// /proc), clearing the kept kernel block (1-1.3 ms) and the scans'
// models (1.3 ms).
// Later, at a load of 60-70 on the same machine, six alternating pairs of
// the Run at resolution 200 on 100 x 1000 on 8 threads: main_cpu_s 11.3-14.5
// ms (median 14.0) -> 10.0-13.7 (12.9), CPU 0.169-0.194 -> 0.159-0.182 s,
// page faults 436-467 -> 52-57 a Run, the hashes unchanged under every
// kernel. The normal equations' block (3.4 MB here) had come from the heap
// at every Run, zeroed or faulted in on the Run's thread, and went back at
// its end; it is now kept for the next Run of its shape and cleared, as the
// kernel block is. Of that thread's CPU (perf, 15 Runs) the maximum-entropy
// solve is over half, most of it the Cholesky factorisations of its steps
// (CholeskySolveHeld, one after the other: each step's system depends on
// the step before); clearing the kept block, the memory figures of /proc
// and the grid's masses are 2-3 % each. One thread's CPU, least of six
// pairs, 0.164 -> 0.142 s (faults 425 -> 49): taken as the one-thread wall
// time of a quiet machine, 8 threads are bound at (0.0113 + 0.152 / 8) /
// 0.164 = 0.185 of it before and (0.0100 + 0.132 / 8) / 0.142 = 0.187 after.
// Later, the Run's own thread taken apart again (perf, 40 Runs at
// resolution 200 on 100 x 1000 on 8 threads, 4 000 samples a second, load
// about 20): of its 12.2 ms of samples a Run the maximum-entropy solve is
// 9.4, 6.5 of them the Cholesky factorisations (the blocks' columns 4.2 ms,
// the rows within a block 1.1, the rows after the last whole block 1.0).
// Each element there is formed in one fixed order, which fixes the
// result's bits: the rows after the last block cannot go through the
// blocks' kernel (their products are fused where the blocks' are
// multiplied and added apart), and below 320 rows sharing the factorisation
// among the workers costs more than it saves (maxent_cholesky.cpp). Three
// things the thread did that the Run does not need are gone: it zeroed the
// kept normal-equation block alone (3.4 MB, 0.37 ms; now on the workers,
// as the kernel block is), asked the system for the processor count at
// every worker-pool job (a file read each, 0.13 ms a Run), and summed the
// squares of every signal inside the fit limits to count the points (0.2
// ms). Side by side (bench/side_by_side.sh, medians of interleaved
// rounds): main_cpu_s 9.60 -> 9.12 ms (9 rounds, load 24-28 on 8 cores)
// and 9.90 -> 9.20 ms (15 rounds, load 31-36), the hashes above unchanged
// under every kernel. What is left besides the solve: the
// hand-over of the normal equations and of the scans' models to the
// workers (0.5 ms), the memory figures read from the system (0.19 ms; the
// storage held is 0.8 MB short of what the same analysis is judged to take,
// so it is asked again), the grid's masses (0.14 ms, long double powers).
// Taking one thread's 0.142 s above as a quiet machine's, 8 threads are
// bound at (0.0091 + (0.142 - 0.0091) / 8) / 0.142 = 0.18 of it.
// Measured later with the Runs at real-time priority (RT=1
// bench/side_by_side.sh; load 11-13 on 8 cores, medians of 5 for each of two
// copies of one build): 8 threads 33.5 ms, one thread 194 ms, 0.172-0.174 of
// it (least 0.164). The Run's own thread by phase (its CPU clock around each,
// Runs after the first on the grid, load about 15): grid and work blocks 0.85 ms (the memory
// figures 0.2, the grid and its masses 0.28, taking the two kept blocks 0.35,
// whose clearing the workers do: the kernel block's 76 MB in 1.1-1.35 ms of
// wall time), the Lamm solutions 0.55 (most of it the first species, solved
// there alone before the workers start, so that a refusal of the shared
// settings is told once), its share of the normal equations 0.45, the end of the Run 0.35 and
// the regularisation 7.3. That is 336 Marquardt steps, 300 of them the
// system without the decoupled variables at their bound: 101 Cholesky
// factorisations a Run of 125 rows on average (240 of 64-127 rows, 48 of
// 128-191, 15 of 192-200), about 50 us each, 5 ms in all, one after the
// other (each step's system needs the step before). Below 320 rows sharing
// a factorisation among the workers was measured to lose (maxent_cholesky.cpp).
// Of a factorisation's time on AVX-512 (perf), 61 % is the blocks' columns,
// 15 % the rows after the last whole block, 14 % finishing the blocks and 8 %
// the substitutions; of the blocks' columns 43 % is the products' loop and
// the rest the finishing of each element (its lane sums, tail, subtraction
// and division, which fix its bits). The eight divisions of a column as one
// of a 512-bit register (the same bits) were slower: 52-79 against 59-80 us
// at 125 rows over three interleaved pairs. Nor did finishing a block two of
// its rows at a time, so that each row's group of four is loaded once for
// both (the same bits under every kernel at 20 sizes from 9 to 317 rows):
// 51-72 against 70-74 us at 125 rows with AVX-512, 60-81 against 60-91
// with AVX2 (four interleaved pairs each).
BENCHMARK(BM_ContiRun)
    ->ArgNames({"res", "scans", "points", "threads", "pool"})
    ->Args({100, 50, 500, 1, 0})
    ->Args({100, 50, 500, 8, 0})
    ->Args({100, 50, 500, 8, 1})
    ->Args({200, 50, 500, 1, 0})
    ->Args({200, 50, 500, 8, 0})
    ->Args({200, 50, 500, 8, 1})
    ->Args({100, 100, 1000, 1, 0})
    ->Args({100, 100, 1000, 8, 0})
    ->Args({100, 100, 1000, 8, 1})
    ->Args({200, 100, 1000, 1, 0})
    ->Args({200, 100, 1000, 8, 0})
    ->Args({200, 100, 1000, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// ls-g*(s) on the same scans: every grid species without diffusion, each
// point seeing its step through a Gaussian window (numerics/band_average.h).
void BM_LsgRun(benchmark::State& state) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  bench::PrepareTwoSpeciesContiRuns(100, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1,
                                    false, true);
  const ModelSelectorFlags saved = gModelSelectorFlags;
  gModelSelectorFlags.CSModel = 0;
  gModelSelectorFlags.LsgStarModel = 1;
  bench::TimeContiRuns(state, [] { LammSettings() = LammSolverSettings{}; });
  state.SetLabel(ResultLabel());
  gModelSelectorFlags = saved;
  bench::EndTwoSpeciesContiRuns();
}
BENCHMARK(BM_LsgRun)
    ->ArgNames({"scans", "points"})
    ->Args({50, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same Run regularised by Tikhonov-Phillips. main_cpu_s at 8 threads is
// the Run's serial part; the wall time on 8 threads over that on 1 is at
// least main_cpu_s over the wall time on one.
void BM_ContiRunTikhonov(benchmark::State& state) { ContiRunBody(state, false); }
BENCHMARK(BM_ContiRunTikhonov)
    ->ArgNames({"res", "scans", "points", "threads", "pool"})
    ->Args({200, 100, 1000, 1, 0})
    ->Args({200, 100, 1000, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// m DLS sets every `interval` s of 200 lag times 1e-7 .. 1 s (log10 on the
// grid) holding g(1) of a 0.3 / 0.7 mixture of 2 and 20 nm with noise 1e-4;
// I(Rh) from 1 to 50 nm on 100 points, second-derivative regularisation.
void MakeDlsSets(int m, double interval) {
  bench::MakeCommonGridScans(m, 200, -7.0f, 0.0f, -7.0f, 0.0f, 0.0f, [=](int j) { return interval * (j - 1); });
  ScanSet& s = CurrentScanSet();
  s.dlsRecords.assign(static_cast<size_t>(m) + 1, DlsHeaderRecord{});
  std::mt19937 gen(5);
  std::normal_distribution<double> noise(0.0, 1e-4);
  const double q2 = 3.50141e14;
  auto d = [](double nm) { return 1.38065e-23 * 293.15 * 1e4 / (6 * M_PI * 0.001002 * nm * 1e-9); };
  for (int j = 1; j <= m; ++j) {
    DlsHeaderRecord& r = s.dlsRecords[static_cast<size_t>(j)];
    r.temperature = 20.0f;
    r.time = s.records[j].time;
    r.refractiveIndex = 1.333f;
    r.viscosity = 0.01002f;
    r.angle = 90.0f;
    r.wavelength = 633e-9f;
    r.points = 200;
    r.fieldFlag = 1;
    for (int i = 1; i <= 200; ++i) {
      const double tau = std::pow(10.0, static_cast<double>(s.grid[i]));
      const double g1 = 0.3 * std::exp(-1e-4 * d(2) * q2 * tau) + 0.7 * std::exp(-1e-4 * d(20) * q2 * tau);
      s.signals[j][i] = s.gridSignals[j][i] = static_cast<float>(g1 + noise(gen));
    }
  }
  CurrentDataTypeFlags().dls = 1;
  gModelParams.meniscus = -7.0f;
  gModelParams.bottom = 0.0f;
  gModelParams.baselineFit = 1;
  gModelParams.riNoiseFit = 0;
  gFitEngineState.fitTINoise = 0;
  PackModelParameters();
  gSolutionConditions.temperature = 293.15f;
  gSolutionConditions.viscosity = 1.0f;
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.DistributionModel = 1;
  ContiSettings& cs = Conti();
  cs.sMin = 1.0f;
  cs.sMax = 50.0f;
  cs.resolution = 100;
  cs.logSpacedGrid = cs.gridFromFile = 0;
  cs.maxEntropy = 0;
  cs.confidenceLevel = 0.68f;
  cs.multipleThreads = 0;
  cs.timeCourseWindowMinutes = 1.0f;
  ContiContext().infoMessages = false;
}

void FreeDlsSets() {
  bench::FreeCommonGridScans();
  CurrentScanSet().dlsRecords.clear();
  CurrentDataTypeFlags().dls = 0;
  gModelSelectorFlags = ModelSelectorFlags{};
}

void BM_DlsIRhRun(benchmark::State& state) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  MakeDlsSets(20, 30.0);
  gModelSelectorFlags.DlsIRhModel = 1;
  bench::TimeContiRuns(state, [] {});
  FreeDlsSets();
}
BENCHMARK(BM_DlsIRhRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// 61 sets every 30 s in windows of 1 min: 30 windows of 2 to 4 sets.
void BM_DlsTimeCourse(benchmark::State& state) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  MakeDlsSets(61, 30.0);
  gModelSelectorFlags.DlsIRhTimeCourseModel = 1;
  CurrentScanSet().dataFolder = platform::SystemTempFolder();
  for (auto _ : state) RunContiSedAndShow();
  state.counters["windows"] = Conti().timeCourseWindowCount;
  FreeDlsSets();
}
BENCHMARK(BM_DlsTimeCourse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);



// 9 equilibrium scans (10000, 15000 and 20000 rpm, three each) of r
// points from 6.9 to 7.2 cm holding 50 kDa at 0.4 OD with noise 0.005;
// c(M) from 10 to 200 kDa on 100 points.
void MakeEquilibriumScans(int r) {
  bench::MakeCommonGridScans(9, r, 6.9f, 7.2f, 6.9f, 7.2f, 10000.0f, [](int j) { return 86400.0 * j; });
  ScanSet& s = CurrentScanSet();
  s.equilibriumMode = 1;
  gModelParams.meniscus = 6.9f;
  gModelParams.bottom = 7.2f;
  PackModelParameters();
  std::mt19937 gen(7);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  for (int j = 1; j <= 9; ++j) {
    s.records[j].rpm = 10000.0f + 5000.0f * ((j - 1) / 3);
    BoltzmannCurve(13573.0, 0.4, EquilibriumSigma(s.records[j].rpm, 20), 6.9, 7.2, s.grid, s.signals[j], r);
    for (int i = 1; i <= r; ++i) s.gridSignals[j][i] = s.signals[j][i] += noise(gen);
  }
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.DistributionModel = 1;
  ContiSettings& cs = Conti();
  cs.sMin = 10000.0f;
  cs.sMax = 200000.0f;
  cs.resolution = 100;
  cs.ffValue = 1.2f;
  cs.logSpacedGrid = cs.gridFromFile = 0;
  cs.maxEntropy = 0;
  cs.confidenceLevel = 0.68f;
  ContiContext().infoMessages = false;
  InstallEquilibriumCurveHooks();
}

void FreeEquilibriumScans() {
  FreeDistributionWorkArrays(WorkBlock().gridPoints);
  CurrentScanSet().equilibriumMode = 0;
  bench::FreeCommonGridScans();
  ContiHooks().equilibriumKernels = nullptr;
}

void BM_EquilibriumCofMKernels(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  MakeEquilibriumScans(r);
  AllocDistributionWorkArrays(100, 9, r);
  for (auto _ : state)
    for (int k = 1; k <= 100; ++k) ContiHooks().equilibriumKernels(k, 0.2715 * (10000.0 + 1900.0 * (k - 1)));
  state.counters["exp_per_s"] =
      benchmark::Counter(100.0 * 9 * r * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  FreeEquilibriumScans();
}
BENCHMARK(BM_EquilibriumCofMKernels)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EquilibriumCofMRun(benchmark::State& state) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  LammSettings() = LammSolverSettings{};
  MakeEquilibriumScans(500);
  gModelParams.baselineFit = 1;
  PackModelParameters();
  Conti().sMin = 10000.0f;
  Conti().sMax = 200000.0f;
  gModelParameterVector.P[1] = 10000.0f;
  gModelParameterVector.P[5] = 200000.0f;
  gModelParameterVector.P[9] = 100.0f;
  gModelParameterVector.P[2] = 0.68f;
  bench::TimeContiRuns(state, [] {});
  gModelParams.baselineFit = 0;
  FreeEquilibriumScans();
}
BENCHMARK(BM_EquilibriumCofMRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The mean field of the nonideal c(s) without its Lamm solutions: the data
// table of 10 scans x 1200 points, and the field of 100 species x 22 frames
// x 100 radii summed and regridded onto 500 solver nodes.
void BM_NonidealMeanFieldPieces(benchmark::State& state) {
  const int scans = 10, points = 1200, species = 100;
  std::vector<double> times(scans + 1);
  std::vector<float> grid(points + 1);
  std::vector<std::vector<float>> signals(scans + 1, std::vector<float>(points + 1));
  std::vector<const float*> rows(scans + 1);
  for (int i = 1; i <= points; ++i) grid[i] = 6.0f + 1.2f * (i - 1) / (points - 1);
  for (int j = 1; j <= scans; ++j) {
    times[j] = 125.0 * j;
    const double rb = 6.0 * std::exp(1.370778e-5 * times[j]);
    for (int i = 1; i <= points; ++i) signals[j][i] = static_cast<float>(0.5 * std::erfc((rb - grid[i]) / 0.01));
    rows[j] = signals[j].data();
  }
  ExtrapolationInput in;
  in.scans = scans;
  in.times = times.data();
  in.signals = rows.data();
  in.grid = grid.data();
  in.first = 1;
  in.last = points;
  in.meniscus = 6.0;
  in.bottom = 7.2;
  in.lammGridPoints = 1000;
  CContiNonid o(500, 100);
  o.BuildFrameTimes(times[scans], nullptr);
  o.AllocProfileStore(species, 6.0, 7.2);
  for (int k = 1; k <= species; ++k)
    for (int f = 1; f <= o.frameCount; ++f)
      for (int i = 1; i <= 100; ++i) o.ProfileStore()[k][f][i] = static_cast<float>(1e-3 * k * f * i);
  std::vector<double> amplitudes(species + 1, 0.01);
  for (auto _ : state) {
    benchmark::DoNotOptimize(o.ExtrapolateFromData(in));
    o.ComputeCtotFromFit(1, species, amplitudes.data(), 6.0, 7.2);
  }
  state.counters["frames"] = o.frameCount;
}
BENCHMARK(BM_NonidealMeanFieldPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole nonideal c(s) runs (ks = 0.01, kd = 0.005 ml/mg) on 20 scans x 500
// points, 50 grid species on 500 nodes, with the threads given: the first
// "best fit" run and a run that reuses its field, each in units of the
// species batches it ran.
void BM_NonidealRunPerBatch(benchmark::State& state) {
  platform::AutomaticUserInterface ui;
  platform::ScopedUI scope(ui);
  const int threads = static_cast<int>(state.range(0));
  LammSettings() = LammSolverSettings{};
  MakeExperiment(20, 500);
  InstallMeanFieldHooks();
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.DistributionModel = 1;
  gModelSelectorFlags.NonidealCSModel = 1;
  gAssociationModelParams.logKs = -2.0f;
  gAssociationModelParams.logKd = -2.3f;
  PackModelParameters();
  ContiSettings& cs = Conti();
  cs.resolution = 50;
  cs.maxEntropy = 0;
  cs.confidenceLevel = 0.68f;
  cs.multipleThreads = threads > 1;
  cs.normalEquationThreads = threads;
  LammListThreads() = threads;
  MeanField() = MeanFieldSettings{};
  double batchSeconds = 0;
  int batches = 0;
  SetNonidealBatchRunner([&](const CLammNonIdeal& p, int n, const double* s, const double* D, const double* vbar) {
    const auto t0 = std::chrono::steady_clock::now();
    LammThreadCount() = threads;
    const ScanSet& sc = CurrentScanSet();
    const int code = CLRunMTList(&p, n, s, D, vbar, WorkBlock().lammSolutions, sc.grid, sc.gridLength, nullptr,
                                 nullptr);
    batchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++batches;
    return code;
  });
  // One run: its time over the mean time of its batches, and its batch count.
  auto timed = [&](double& perBatch, double& count) {
    LammSettings() = LammSolverSettings{};
    batchSeconds = 0;
    batches = 0;
    const auto t0 = std::chrono::steady_clock::now();
    RunContiSed();
    const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    perBatch += batches > 0 ? run / (batchSeconds / batches) : 0.0;
    count += batches;
  };
  double first = 0, firstBatches = 0, reuse = 0, reuseBatches = 0;
  for (auto _ : state) {
    DeleteNonidealModel();
    timed(first, firstBatches);
    timed(reuse, reuseBatches);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_run_batches"] = firstBatches / n;
  state.counters["first_run_per_batch"] = first / n;
  state.counters["reuse_run_batches"] = reuseBatches / n;
  state.counters["reuse_run_per_batch"] = reuse / n;
  SetNonidealBatchRunner(nullptr);
  DeleteNonidealModel();
  gModelSelectorFlags = ModelSelectorFlags{};
  bench::FreeCommonGridScans();
}
BENCHMARK(BM_NonidealRunPerBatch)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
