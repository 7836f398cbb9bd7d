#pragma once
// The curves of species solved by the static grid from a measured start,
// kept during one fit. A Marquardt derivative moves one entry, and so one
// species (two for a share): the species it leaves as they were come from
// memory instead of another solve of the same steps from the same start.
// Three species of 12-70 S at 15 000 rpm: every derivative solved all
// three, 28 ms an evaluation, where the moved species alone is a third of
// that or less. A species is taken from memory only where every input of
// its solve is the same to the bit, so the curves are the solve's own.
#include <string>

// Open during a fit (nested fits share the outermost's memory); the memory
// is let go when the outermost closes.
class MeasuredStartCurvesScope {
 public:
  MeasuredStartCurvesScope();
  ~MeasuredStartCurvesScope();
  MeasuredStartCurvesScope(const MeasuredStartCurvesScope&) = delete;
  MeasuredStartCurvesScope& operator=(const MeasuredStartCurvesScope&) = delete;
};

// Everything the static-grid solve of slot k from the measured start reads,
// given its s, D entry, amplitude and share of the start, taken once the
// grid and the algorithm for it are chosen; empty where the memory is not
// open or the solve is of another kind (kept out: the moving frame, planar
// cells, inhomogeneous solvents, speed profiles, the nonideal component).
std::string MeasuredStartSpeciesKey(int k, double s, double Dentry, double A, double share);

// What slot k's solve wrote, from memory: its curves on the common grid,
// or its share of each simulated scan added to the scan's model as the
// solve adds it. True then, the solver's error flags as a solve without
// error leaves them.
bool TakeMeasuredStartCurves(const std::string& key, int k);

// Keeps what slot k's solve wrote under the key when the solve ended
// without error and was not cut short; the oldest let go beyond a few
// dozen species.
void KeepMeasuredStartCurves(std::string key, int k);

// Species taken from memory since the program started (for the tests).
long MeasuredStartCurvesTaken();
