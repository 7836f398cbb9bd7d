#pragma once
// The kernels of a c(s) Run (conti_run.h): for each grid point its species
// (s in S, D in cm^2/s, M in Da) under the chosen model, and from it the
// Lamm solutions of the sedimentation models, the c(v) and ls-g*(v)
// kernels of electrophoresis, the g(1) kernels of DLS or the Boltzmann
// curves of equilibrium data, into the work block's kernel cube.
#include <string>

// Computes the kernels of grid points 1..n; maxS (S) is the largest s the
// earliest scan can show (MaximumSCheckApplies), equilibrium whether the
// data are sedimentation equilibrium. False when the Run ends there: its
// message has been told, or it was stopped (ContiRunStopped() is then set
// and the kernels are gone).
bool ComputeContiKernels(int n, double maxS, bool equilibrium);

// Set when the Run under way was stopped by the user (or its time bound):
// whichever way it leaves, it leaves as a stopped Run.
bool& ContiRunStopped();

// A line of the Run's progress at height y of the distribution plot, when
// the plot is drawn.
void ContiRunText(int y, const std::string& t);
