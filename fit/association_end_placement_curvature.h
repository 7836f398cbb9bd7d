#pragma once
// The misfit's curvature at a self-association's end, read over steps the
// data resolve, and an end that stands settled on its valley's floor by it
// (see fit/association_end_placement_curvature.cpp).
#include <vector>

#include "fit/end_placements.h"

class FitHost;

using CurvatureMatrix = std::vector<std::vector<double>>;

// The curvature read at a point: the covariance (unit weight, model units),
// the Gauss-Newton step to the floor and the fall it predicts (units of
// chi-square at sigma `rmsd`).
struct ResolvedCurvature {
  CurvatureMatrix covariance;
  std::vector<double> step;
  double predictedFall = 0.0;
  CurvatureMatrix directions;  // the principal directions (columns) last read along
  std::vector<double> sd;      // and their sd
};

// The curvature at `at` (n entries, from 1) resolved at the data's own
// resolution, from the directions and sd `out` holds where it holds them,
// else from the axes: false where a pass could not be read.
bool ResolveCurvature(FitHost* host, int n, const std::vector<double>& at, double rmsd, ResolvedCurvature& out);

// From an end that stands: Gauss-Newton steps down its valley's floor over
// the resolved curvature, the model left at the lowest point reached, and
// the covariance of the Marquardt-Levenberg result (where the end has one)
// the one resolved there; Stopped after a stop, else None.
EndPlacement SettleOnTheValleyFloor(FitHost* host, int n);
