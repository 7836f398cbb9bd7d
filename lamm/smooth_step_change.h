#pragma once
// The change of a profile over a step, continuous in both profiles: the
// measure step plans are made from, so that the steps, and a misfit made of
// the solution, follow a model's entries continuously.

// The largest of |cNew_i - cOld_i| / q_i over nodes 1..N, q_i the largest of
// cOld at i and its neighbours and a floor: 1e-4 of the largest new value,
// the deepest negative value of either profile (with `wiggles`), or
// leastFloor where that is larger (a measured start's noise).
// With `weight`, each node's change is multiplied by weight[j] (nodes 1..N),
// and `plain`, when given, receives the largest change without the weights
// (the call without them) from the same pass.
double SmoothStepChange(const double* cNew, const double* cOld, int N, double leastFloor = 0.0, bool wiggles = true,
                        const double* weight = nullptr, double* plain = nullptr);

// The plan of a run's steps. Each step moves the planned length
// towards the one that would change the profile by the aim at the rate just
// measured, by the factor (aim / plan)^kPlanGain, that factor held within
// [kPlanLeast, kPlanMost] first: a disturbance of the plan decays by 15 % a
// step (e-fold over about six). Straight at the aim (gain 1) the change
// measured alternates from step to step (Crank-Nicolson's stiff modes swing
// with period two) and the plan follows it: the misfit along s of one
// nonideal component kept teeth of 2-3 units of chi-square; at gain 0.3 it
// still showed 3 units at one aim; at 0.15 none at the aims tried
// (0.075-0.15). The plan then grows by at most 2^0.15 = 1.11 a step (1 s to 100 s in 44
// steps) and falls by at most 0.1^0.15 = 0.71; a faster change meets the
// safety net.
// The next planned length after a step of dt that changed the profile by
// err, aiming at a change of sqrt(lower target), at most dtMax.
double NextPlannedLength(double plan, double err, double dt, double lower, double target, double dtMax);
