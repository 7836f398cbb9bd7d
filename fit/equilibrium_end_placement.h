#pragma once
// Species of a discrete equilibrium model placed anew from an end where one
// of them has no say of its own: its level over the fit range, at the
// loading the solve gave it, exceeds the largest signal the data hold, so
// that the baseline (or another species) cancels it. Such a species is a
// slope in disguise: a curve of a few hundred daltons is nearly a line in
// r^2, and a loading of tens against a baseline of minus as much fits the
// slope another species should give. Its valley runs on towards 0 Da with
// the loading growing as the mass falls and no minimum in it: two species of
// 22 and 110 kDa at 8000, 12000 and 16000 rpm fitted by Marquardt from 0.7
// times the masses ended so at 133 Da with a loading of 30.3 against a
// baseline of -29.8, 21 units of chi-square above the minimum.
#include "fit/end_placements.h"

class FitHost;

// Whether the current fit is one whose ends are placed so: discrete species
// over equilibrium data with their loadings solved.
bool EquilibriumEndsArePlaced();
// Each species so cancelled placed across the buoyant masses whose curves
// the speeds show (a factor of 2 apart), the other fitted masses as they
// are, halved or doubled, the loadings solved at each: where the lowest lies
// a unit of chi-square or more below the end, the model is left there
// (Lower); else the fit goes on from it once and keeps the lower end
// (Apart). None where no species is cancelled.
EndPlacement PlaceCancelledEquilibriumSpecies(FitHost* host);
