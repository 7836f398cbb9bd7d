#include "lamm/end_layer_step.h"

#include <cmath>

// The layer at the end a species moves to is l = D / v thick (v its drift
// there); drift and back-diffusion balance across it on the time scale
// tau = l^2 / D = D / v^2. The step controls measure the relative change of
// a node, which sees only the layer's slow rise, and let the steps grow to
// tau and beyond.
//
// The steps' error. Crank-Nicolson multiplies a mode that decays as
// exp(-t / tau) by R(x) = (1 - x/2) / (1 + x/2) = exp(-2 atanh(x/2)) a
// step, x = dt / tau: it decays too fast, by 2 atanh(x/2) / x - 1 = x^2/12
// + x^4/80 + ..., and R^n - exp(-n x) peaks near t = tau at x^2 / (12 e)
// of the mode's height (3.1e-4 at x = 0.1, 2.8e-3 at 0.3, 3.5e-2 at 1).
// The grid's error has the same form: linear elements of h take the layer
// exp(-y / l) down by 2 atanh(h / 2l) an element, steeper by (h / l)^2 / 12.
// The steps' error touches only the part of the layer still away from its
// balance with the flux arriving, the grid's the whole layer; how large
// that part is at the scans depends on the run, so the two coefficients are
// measured: the scans' worst miss in the fit range against the same run at
// steps of tau / 100 (the steps'), and that run's against finite volumes
// (the grid's). On -7.6 S at 44 000 rpm from a loading, the fit range 2.6
// layers from the meniscus, on the global arrays' graded grid: the steps'
// 6.2e-5 of the loading at x = 0.1, 2.4e-4 at 0.2 (C x^2, C = 6e-3: the
// x^2 / (12 e) of a mode a fifth of the loading high, 2 % of the layer at
// the fit range's end), 3.6e-4 at 0.3, 4.2e-4 at 0.5 and 1.1e-3 at 1 (there
// the change rule holds most steps shorter); the grid's G = 5.7e-4 (steps of
// 1 s or tau / 10, where the steps' part is 6e-5 at most). On the
// per-species solver's layered grid (5.0 and 8.7 S collecting at the
// bottom) C = 6e-4 to 1.3e-3, G = 5.3e-4.
// The share: the steps' part no larger than the grid's, C x^2 <= G, so that
// shorter steps could take off at most half of the miss while the grid's
// stays: x <= sqrt(5.7e-4 / 6e-3) = 0.31 on the worst row, kLayerStepShare
// 0.3. A fifth of the grid's would ask x <= 0.14: 2.5 times the steps (483
// -> 1 219 on that row) for a miss of 6.7e-4 -> at best 5.7e-4.
// The per-species solver meets the same condition without the limit: its
// layered grid's steps follow the boundary's travel and width, and their
// part stayed at 2.1e-4, below the grid's 5.3e-4, on those rows at x up to
// 1.3 (C x^2 <= G up to x = 0.6-0.9 there); limited to 0.3 tau they took
// twice the steps and met the finite volumes no closer (worst 5.3e-4 ->
// 4.8e-4, 4.65e-4 -> 4.83e-4), while 24 ends of the fit-end table moved (an
// rmsd by up to 1.2e-5, masses in their fifth digit).
double EndLayerStepLimit(double speed, double D, double gap, double element) {
  if (!(speed > 0) || !(D > 0)) return HUGE_VAL;
  const double layer = D / speed;
  if (!(gap < kLayersToTheFitRange * layer) || !(kLayerElements * element <= layer)) return HUGE_VAL;
  return kLayerStepShare * layer * layer / D;
}
