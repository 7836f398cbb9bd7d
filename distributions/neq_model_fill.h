#pragma once
// The model of every scan from the amplitudes the normal equations were
// solved for (normal_equations.h), with the noise of the noise model.
#include "distributions/normal_equations.h"

// Fills, for the amplitudes in the block's solution, the model arrays of
// all scans (at their own radii), the model on the common grid, and the
// TI/RI noise of the scan set. Returns the baseline that belongs to the
// solution; the call without arguments also stores it as the model's
// baseline and P[15] (0 with TI or RI noise).
struct NoiseFill {
  float baseline = 0.0f;
};
NoiseFill CalculateppAFit();
NoiseFill CalculateppAFit(ScanSet& s, NoiseModel model);
// Time-course twin: baseline and model for the scans of the window.
NoiseFill FillModelBaselineScanRange();
