#pragma once
// The curves of the species a fit solved, kept while it runs. A fit moves
// one entry, and so one species (two for a share), in many of its
// evaluations (each Marquardt derivative, each trial of the end check; the
// annealing schedule holds a species at the end of its range while the
// others move): the species it leaves as they were come from memory
// instead of another solve of the same steps. Three species of 12-70 S from
// a measured start at 15 000 rpm: every derivative solved all three, 28 ms
// an evaluation, where the moved species alone is a third of that or less.
//
// One rule for every entry: its key holds every input of the solve, to the
// bit, so that what is taken is what the solve writes. Two kinds of solve
// are kept: the static grid's from a measured start (the fit's global
// arrays; MeasuredStartSpeciesKey) and a solver object's from a plain
// loading (CLammIdeal::PlainRunKey, the common grid's radii beside it). A
// plain run's loading alone stays out of its key: the equation is linear in
// it, and the annealing schedule, which alone opens those, takes a species
// solved at another loading (linear amplitudes) in proportion to it, as the
// solver writes it within its rounding. A failed or cut-short solve is not
// kept. Bounded: the kKeptSpecies species used last, at most kKeptBytes.
#include <cstddef>
#include <string>

class CLammIdeal;

// Open during a fit; nested scopes share the outermost's memory, let go
// when it closes. `plainRuns` opens the memory to plain runs as well (the
// annealing schedule, its finishing pass included); theirs is let go when
// the last scope that opened it closes.
class SpeciesCurveMemoryScope {
 public:
  explicit SpeciesCurveMemoryScope(bool plainRuns = false);
  ~SpeciesCurveMemoryScope();
  SpeciesCurveMemoryScope(const SpeciesCurveMemoryScope&) = delete;
  SpeciesCurveMemoryScope& operator=(const SpeciesCurveMemoryScope&) = delete;
  // A Marquardt pass over three species with two shares holds the start's
  // three and the moved one; a few dozen leave room for the end checks'
  // probes. The bytes bound large scan sets (100 scans of 2 000 points are
  // 0.8 MB a species).
  static constexpr int kKeptSpecies = 32;
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

 private:
  bool plainRuns_;
};

// Everything the static-grid solve of slot k from the measured start reads,
// given its s, D entry, amplitude and share of the start, taken once the
// grid and the algorithm for it are chosen; empty where the memory is not
// open or the solve is of another kind (kept out: the moving frame, planar
// cells, inhomogeneous solvents, speed profiles, the nonideal component).
std::string MeasuredStartSpeciesKey(int k, double s, double Dentry, double A, double share);
// The key of a loaded solver's plain run onto the common grid, its loading
// aside; empty where the memory is not open to plain runs or the run is
// not a plain one.
std::string PlainRunSpeciesKey(const CLammIdeal& solver);

// What slot k's measured-start solve wrote, from memory: its curves on the
// common grid, or its share of each simulated scan added to the scan's
// model as the solve adds it. True then, the solver's error flags as a
// solve without error leaves them.
bool TakeMeasuredStartCurves(const std::string& key, int k);
// Keeps what slot k's measured-start solve wrote under the key when the
// solve ended without error and was not cut short.
void KeepMeasuredStartCurves(std::string key, int k);

// Slot k's curves on the common grid at `loading` from a plain run kept
// under the key (at the loading it was solved at: bit for bit; at another:
// in proportion); true then, and whether that run took the static grid.
bool TakePlainRunCurves(const std::string& key, double loading, int k, bool* staticGrid);
// Keeps slot k's curves as a whole plain run solved at `loading` wrote them.
void KeepPlainRunCurves(std::string key, double loading, int k, bool staticGrid);

// Whether plain runs are kept (a scope opened them on this thread).
bool PlainRunCurvesKept();
// Species taken from memory since the program started (for the tests).
long SpeciesCurvesTaken();
