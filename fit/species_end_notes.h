#pragma once
// What is told of a discrete-species fit's end once its checks are done:
// a Marquardt end every trial from which was rejected asked of the misfit
// itself, and a species held at, or pressed beyond, its least size.
#include <string>
#include <vector>

#include "fit/fit_target.h"

class FitHost;

// A Marquardt end every trial from which was rejected: reached where no
// probe along the directions of uncertainty falls by a unit of chi-square;
// codeBefore is the serial fit's error code before the fit.
void TellRejectedEndByTheMisfit(FitHost* host, int codeBefore);
// The factor by which the check of an end held at a species' least
// frictional ratio lowers that floor to ask whether the data press the
// species beyond it: its first probe, a twentieth less molar mass, lies
// 3 % below the floor in ratio (M goes as the ratio^(3/2)), and a quarter
// leaves the run that follows the others from there eight times that room.
constexpr float kFloorPressFactor = 0.75f;
// The lowest point beyond a species' least size that the check of an end
// held there found lower (species k; none: k 0), packed, with its rmsd; it
// lies within the floor lowered by kFloorPressFactor.
struct PointBeyondTheFloor {
  int k = 0;
  std::vector<float> at;
  float rmsd = kRejectedTrial;
};
// What the check of an end at a species' least size found: the lowest
// point beyond the floor, the species pressed beyond it ("M2"), and the
// first held at the least ratio without a press (its description).
struct FloorPress {
  PointBeyondTheFloor lowest;
  std::vector<std::string> held;
  std::string least;
};
// That check, where the end is one it judges (reached or away from a
// minimum, above the signals' resolution); nothing is told, and the model
// is left at the end.
FloorPress FindEndHeldAtTheLeastSize(FitHost* host);
// A reached end, or one away from a minimum, with a species the data press
// beyond its least size is told so (a reached one also where a species is
// held at the least frictional ratio); returns the lowest point beyond the
// floor that showed the press. `known`: what the check found at this very
// end already, which is then not asked again.
PointBeyondTheFloor TellEndHeldAtTheLeastSize(FitHost* host, const FloorPress* known = nullptr);
// A reached end where a fitted species with a loading is more compact than
// a sphere of its mass (a frictional ratio below 1) keeps its kind, a
// minimum of the misfit, and its note says that no molecule is there.
void TellReachedEndBelowASphere(FitHost* host);
