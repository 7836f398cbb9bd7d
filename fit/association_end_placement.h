#pragma once
// The states of a rapid self-association placed anew from a fit's end.
//
// The data of a rapid self-association show the weight-average s (and D) of
// the states as a function of the local concentration over the range the
// boundary spans. Many splits of the mass between the states give nearly
// the same average: an association constant larger by half a decade with
// the oligomer's s smaller. A minimiser that walked into one such split can
// end there, in a valley of its own: a monomer-dimer-tetramer fitted by the
// simplex from 1.4 times its truth ended 106 units of chi-square above the
// minimum, with chi-square rising by 7 957 units on the straight line to the
// truth; second Fits from it with starting simplices up to 30 times wider
// fell less than half a unit. No end test sees such an end: the other
// splits are searched instead.
#include "fit/end_placements.h"

class FitHost;

// Whether the current fit is one whose ends are placed so: a rapid
// self-association over sedimentation-velocity data, an association
// constant floated.
bool AssociationEndsArePlaced();
// Each floated association constant moved by half decades from the end,
// over three either way (the three-state ones together, every
// combination), the floated s of the states solved at each so that the
// weight-average s over the loading's concentrations stays the end's (a
// linear least-squares problem; each of the sign the end gave its state,
// or where that finds nothing lower at an end with a state against the
// boundary's travel, of the travel's sign), and the floated monomer size
// so that the weight-average mass does; the lowest split of each of the two lowest
// directions of the moves followed by a few Levenberg-Marquardt
// iterations (where those lead nowhere a unit below the end, the lowest on
// each side of each constant as well), and the lower of them on to that
// run's end where that can
// lead below the end (it lies a unit below already, or the floor its
// resolved curvature promises lies below the end). Where a point a
// unit of chi-square or more below the end was found (a split at once, or
// the follow's end), the model is left there (Lower) and the fit goes on
// from it; else the end stands (None), settled by Gauss-Newton steps on
// its valley's floor over the curvature read at the data's own resolution
// (central differences over each principal direction's sd), whose
// covariance the end's Marquardt-Levenberg result then carries. A lower
// point that is the follow's confirmed end is searched from again at once,
// the model left at the last of such a chain; where the search from it
// found nothing lower, the end the fit's method reaches from it less than a
// unit below it, in the same Fit, stands without another search.
EndPlacement PlaceAssociationStates(FitHost* host);
