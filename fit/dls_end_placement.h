#pragma once
// Species of a discrete DLS model placed anew from an end that left one
// of them without a say: the data do not tell its decay, within a unit of
// chi-square, from one the lag times cannot resolve (decayed by the first
// lag time, or a constant over them). A radius held at the least the lag
// times see, a share too small to tell from the noise, and a species that
// decays only where the others have long decayed are such. Such an end is a
// corner the fit was driven into, not a radius the data leave open:
// annealing from shares of 0.5 left 2.5 + 40 nm as one decay of 4.7 nm at
// 18.6 times the noise, its second radius at the floor.
#include "fit/end_placements.h"

class FitHost;

// The cumulants' variance left where the data do not tell it from its
// bound 0 is such a corner too: the third moment makes up for the spread.
// Whether the current fit is one whose ends are placed so: the discrete
// model of Stokes radii, or the cumulants, over DLS sets.
bool DlsEndsArePlaced();
// Each species without a say placed across the radii the lag times see, a
// factor of 2 apart, at shares of a quarter, a half and three quarters, the
// other fitted radii as they are, halved or doubled: where the lowest lies
// a unit of chi-square or more below the end, the model is left there
// (Lower); else the fit goes on from it once and keeps the lower end
// (Apart). None where no species is without a say. Of the cumulants: the
// variance placed off its bound at polydispersities 1/1024 to 1, a factor
// of 4 apart, the third moment kept and at 0, settled alike.
EndPlacement PlaceDlsSpeciesWithoutASay(FitHost* host);
