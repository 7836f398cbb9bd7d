// The start of a fit whose discrete species the amplitudes leave out.
#include <cmath>
#include <vector>

#include "distributions/conti_fit.h"
#include "distributions/conti_fit_vector.h"
#include "distributions/conti_fit_work.h"
#include "distributions/conti_settings.h"
#include "distributions/normal_equations.h"
#include "distributions/work_blocks.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"

namespace conti_fit_work {

// A discrete species the non-negative amplitudes leave at zero (the grid's
// own species near it fit the data better) adds nothing to the model: its s
// and size have no slope there, so no method can move it, and its entries
// would read as undetermined whatever the data hold. Such a species is tried
// at a quarter to four times its s in steps of sqrt(2) (eight evaluations),
// its size, where the fit floats it, following a sphere's of its shape (D as
// s^-1/2, M as s^3/2); a size the fit holds stays as entered, since the fit
// may not change it and the entry would no longer say what the model used.
// The fit starts from the lowest trial when it lowers chi-square by a unit
// in noise terms, else from the values it was given.
void StartSilentDiscreteWhereItTakesAShare(FitHost* host) {
  const int n = ContiParametersToFitVector(0, nullptr);
  if (n < 1 || conti_fit_vector::EntryPositions().discreteS == 0 || FS().stopRequested) return;
  std::vector<float> p(static_cast<size_t>(n) + 1);
  ContiParametersToFitVector(n, p.data());
  const float start = ContiSimplexSim(p.data(), host);
  const NormalEquationBlock& b = NeqBlock();
  if (!(start < 1e9f) || !b.solution || b.gridPoints < 1 || b.solution[1] > 0.0) return;
  ContiSettings& cs = Conti();
  const float s0 = cs.discreteS, D0 = cs.discreteD, M0 = cs.discreteM;
  float best = start, bestS = s0, bestD = D0, bestM = M0;
  for (int k = -4; k <= 4 && !FS().stopRequested; ++k) {
    if (k == 0) continue;
    const double ratio = std::pow(2.0, 0.5 * k);
    cs.discreteS = static_cast<float>(s0 * ratio);
    if (cs.fitDiscreteD) cs.discreteD = static_cast<float>(D0 / std::sqrt(ratio));
    if (cs.fitDiscreteM) cs.discreteM = static_cast<float>(M0 * std::pow(ratio, 1.5));
    ContiParametersToFitVector(n, p.data());
    const float value = ContiSimplexSim(p.data(), host);
    if (value < best) {
      best = value;
      bestS = cs.discreteS;
      bestD = cs.discreteD;
      bestM = cs.discreteM;
    }
  }
  const bool moved = ChiSquareFall(start, best, gFittedPoints, RmsdResolution()) >= kStalledChiSquare;
  cs.discreteS = moved ? bestS : s0;
  cs.discreteD = moved ? bestD : D0;
  cs.discreteM = moved ? bestM : M0;
  ContiParametersToFitVector(n, p.data());
  ContiFitVectorToParameters(p.data(), host);
}

}  // namespace conti_fit_work
