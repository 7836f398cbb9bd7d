#pragma once
// One Levenberg-Marquardt step of the maximum-entropy regularisation
// (max_entropy.h) at alpha: the step d of (C + lambda diag C) d = g, C the
// normal matrix plus the entropy's curvature alpha / 2x on its diagonal and
// g the gradient of -Q/2, with the amplitudes that the step would push
// below 0 held at their bound. The new point x + s d is taken when it
// lowers Q (lambda then falls tenfold, else it rises tenfold). Works on
// MaxEnt() and the normal equations' block (NeqBlock()).
void MaxEntMarquardtStep(double alpha, double* x);
