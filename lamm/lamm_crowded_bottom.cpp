// The bottom rule of a species crowded by a total concentration.
//
// An open bottom lets what arrives there leave the grid; it stands in for a
// pile too thin for the grid and too far from the fitted data to be seen.
// Crowding bounds the concentration a pile can reach (the hard-sphere
// factors stop it below full packing), so the pile grows in width instead
// and can reach into the fitted data, where an ideal species of the same s
// and D would stay a thin layer at the bottom.
//
// The plateau, sedimenting at s(c0), has carried the material that started
// in [b exp(-x), b], x = s(c0) w^2 t_last, to the bottom by the last scan:
// c0 b^2 (1 - exp(-2x)) / 2 per radian and cm of height. Kept beyond the
// right fit limit rR its mean concentration would be at least
//
//   cFill = c0 b^2 (1 - exp(-2x)) / (b^2 - rR^2).
//
// With the s and D of cFill (crowding lowers s/D, so the layer is flatter
// than the ideal one) the equilibrium-like layer of the back-diffusion test
// leaves more than its tolerance at rR, or cFill lies beyond packing: the
// pile reaches the fitted data, and the bottom stays closed.
#include <algorithm>
#include <cmath>

#include "data/scan_set.h"
#include "lamm/coefficients/association_models.h"
#include "lamm/lamm_ideal.h"
#include "numerics/constants.h"

bool CLammIdeal::IsCrowdedPileTooSteep(const NonidealityModel& crowding, double s0, double D0, double c0) const {
  if (!IsGradientTooSteep(s0, D0)) return false;
  // The linear law has no packing that bounds its pile: judged as ideal.
  if (!crowding.on || !crowding.hardSphere || !(c0 > 0) || scans_.scanCount < 1) return true;
  const float s0f = static_cast<float>(s0), D0f = static_cast<float>(D0);
  double fs = 1, fd = 1;
  if (!crowding.Factors(c0, s0f, D0f, fs, fd)) return true;
  const double b = bottom_, rR = std::max<double>(rightFitLimit_, meniscus_);
  if (!(rR < b)) return true;
  const ScanRecord& last = scans_.records[scans_.indexMap[scans_.scanCount]];
  const double w = RpmToOmega(last.rpm);
  const double x = fs * s0 * 1e-13 * w * w * ScanTime(scans_.scanCount);
  const double cFill = c0 * b * b * -std::expm1(-2 * x) / (b * b - rR * rR);
  if (!crowding.Factors(cFill, s0f, D0f, fs, fd) || !(fs > 0) || !(fd > 0)) return false;
  return IsGradientTooSteep(fs * s0, fd * D0);
}
