#pragma once
// When the maximum-entropy iteration at one alpha may end (max_entropy.h).
// The amplitudes near 0 sit where the entropy's curvature alpha / 2x is
// huge, so the Marquardt step moves them by tiny amounts even where Q would
// fall much further if they grew; at 1e-16 its gain is below the rounding
// of Q, the step is rejected and the iterations stop there. The objective's
// change per step, or its relative change, then says nothing about how far
// the minimum still is (up to hundreds of chi-square units).
// What may still be gained is measured along each amplitude alone, by the
// exact fall of Q when that amplitude takes its own best value with the
// others fixed (Q is convex along it), in chi-square units of the noise.

// The sum over the amplitudes of those falls at x (1-based, n = MaxEnt().n),
// with the gradient of -Q/2 at x in the normal equations' block, divided by
// sigma^2 = chi0 / nu of the unregularised solution. With move, each
// amplitude in turn takes its best value given those before (one sweep of
// coordinate descent, which only lowers Q); the gradient is then stale.
double MaxEntAmplitudeFalls(double* x, bool move);

// The iteration at one alpha ends only where the amplitudes alone could
// lower Q by no more than this many chi-square units: a tenth of the
// tolerance t nu to which the search over alpha takes chi2 (the .cpp).
double MaxEntFallLimit();
