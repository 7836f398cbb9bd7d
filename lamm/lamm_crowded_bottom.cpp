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
#include "lamm/global/closed_bottom_grid.h"
#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_ideal.h"
#include "numerics/constants.h"

namespace {
// The pile is resolved down to this share of the loading, as the ideal
// closed-bottom grid resolves its own: a tenth of the 1e-3 of the loading
// the model's accuracy is held to.
constexpr double kPileFloor = 1e-4;
// A grid that needs more nodes than its upper limit widens its pile's
// elements by this factor until it fits (or is even): fewer nodes a front
// width rather than none.
constexpr double kWiden = 1.25;
// The even part's elements lengthen by this factor where the pile's own do
// not fit beside them: the grid then holds at most 2 % fewer nodes than the
// pile would leave room for.
constexpr double kLengthen = 1.02;
}  // namespace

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

// The components' bottom. Open, it takes what reaches it; right for the
// ideal species' thin pile, but under s = s0 max(0, 1 - ks c) the pile rises
// to 1/ks and grows up the cell as a front (HoldComponentsPile): once
// ks c0 > 1/2 the plateau's flux falls with c and the open end's depletion
// travels up the cell (0.51 of the loading lost at ks c0 0.988), and below
// 1/2 the capped pile still grows into the fitted data over a run. Hence
// closed wherever the law caps the pile. Only where every loaded component
// sediments: a floating one piles at the meniscus, which is closed anyway,
// and leaves the bottom depleted, where the closed bottom's check against
// losses there measures the rounding of values near nothing against
// themselves (a run of s -50 S and ks c0 0.44 took 7 500 steps to 12 s and
// failed; open, 775 steps).
bool CLammIdeal::ComponentsPileCapped() const {
  if (!(concDependentSolver_ && tableModel_ && componentCount_ > 0)) return false;
  for (int k = 1; k <= componentCount_; ++k) {
    const size_t q = static_cast<size_t>(k);
    if (compConc_[q] > 0 && !(compS_[q] > 0)) return false;
  }
  const NonidealityModel law = NonidealityFromSettings(*this);
  return law.on && !law.hardSphere && law.ks > 0;
}

bool CLammIdeal::ComponentsFloat() const {
  if (!(concDependentSolver_ && tableModel_ && componentCount_ > 0)) return false;
  if (NonidealityFromSettings(*this).hardSphere) return false;
  for (int k = 1; k <= componentCount_; ++k) {
    const size_t q = static_cast<size_t>(k);
    if (compConc_[q] > 0 && compS_[q] < 0) return true;
  }
  return false;
}

// The components' pile at the end they move to: the meniscus where one
// floats, else the bottom. With s = s0 max(0, 1 - ks c) the plateau's flux
// s0 c (1 - ks c) w^2 r falls to nothing at c = 1/ks, so the pile at the
// closed end rises to 1/ks and then grows into the cell as a front between
// the plateau c0 and 1/ks, at the speed of the mass balance |s0| ks c0 w^2 r.
// In u = ks c the front travels steady as
//
//   D du/dr = |s0| w^2 r (u - ks c0) (1 - u),
//
// a logistic step of width D / (|s0| w^2 r (1 - ks c0)): the ideal pile's
// layer D / (|s0| w^2 r_end) at ks c0 -> 0, wider as the cap comes down to
// the plateau. Elements of that layer (a cell Peclet number of 1: see
// closed_bottom_grid.h), the front's width once the plateau has gone (its
// edge then rises from 0 to 1/ks), over the pile's reach at the last scan,
// from that end: the front's travel, at most up to where all of the loading
// stands at 1/ks, and its foot down to kPileFloor of the loading; beyond it
// growing by a fifth an element up to the even spacing. The thinnest layer
// of the live components piling at that end decides; without a cap (ks <= 0
// or the law off) the pile is the ideal one's, its foot alone.
void CLammIdeal::HoldComponentsPile() {
  const double m = meniscus_, b = bottom_, L = b - m;
  if (!(L > 0) || !(m > 0) || N_ < 2 || scans_.scanCount < 1) return;
  const NonidealityModel law = NonidealityFromSettings(*this);
  const bool floating = ComponentsFloat();
  const double end = floating ? m : b;
  double total = 0;
  for (int k = 1; k <= componentCount_; ++k) total += std::max(0.0, compConc_[static_cast<size_t>(k)]);
  const double capped = law.on && !law.hardSphere ? std::max(0.0, law.ks * total) : 0.0;  // ks c0
  double rpm = rotor_.finalRpm;
  for (int k = 1; k <= scans_.scanCount; ++k) rpm = std::max<double>(rpm, scans_.records[scans_.indexMap[k]].rpm);
  const double sw2 = SvedbergOmega2(rpm);
  double layer = HUGE_VAL, fastest = 0;
  for (int k = 1; k <= componentCount_; ++k) {
    const size_t q = static_cast<size_t>(k);
    const double s = floating ? -compS_[q] : compS_[q], D = compD_[q];
    if (!(compConc_[q] > 0) || !(s > 0) || !(D > 0)) continue;
    layer = std::min(layer, D / (s * sw2 * end));
    fastest = std::max(fastest, s);
  }
  int loaded = 0;
  for (int k = 1; k <= componentCount_; ++k) loaded += compConc_[static_cast<size_t>(k)] > 0;
  const double spacing = L / (N_ - 1);
  if (!(layer < spacing) || !std::isfinite(layer * sw2)) return;
  // The front moves r -> r exp(-+|s0| ks c0 w^2 t) from the end; all of the
  // loading at 1/ks fills ks c0 of the cell's r^2 from that end.
  const double x = fastest * sw2 * capped * ScanTime(scans_.scanCount), share = std::min(capped, 1.0);
  const double travel = floating ? m * std::expm1(x) : b * -std::expm1(-x);
  const double filled = floating ? std::sqrt(m * m + share * (b * b - m * m)) - m
                                 : b - std::sqrt(std::max(0.0, b * b - share * (b * b - m * m)));
  const int most = std::max(opt_.maxNodes, N_);
  ClosedBottomGrid grid;
  grid.spacing = spacing;
  grid.floating = floating;
  // The boundary from the other end keeps the even spacing.
  grid.sourceLayer = spacing;
  int count = 0;
  // A front of width l falls to kPileFloor of its height within this.
  const auto foot = [&](double l) { return l * std::log(std::max(L / (l * kPileFloor), 1.0)); };
  auto hold = [&](double pile) {
    grid.layerSpacing = pile;
    grid.pileExtent = std::min(L, std::min(travel, filled) + foot(pile));
    count = ClosedBottomNodes(m, b, grid, most, nullptr);
  };
  // The pile's elements widen while they still hold it without ringing (a
  // cell Peclet number up to 2, twice the layer); past that the rest of the
  // cell gives up nodes to the pile first, its elements lengthened
  // kLengthen at a time up to twice as long, and only then do the pile's
  // widen further. A component of D 3e-11 cm^2/s on 2 000 nodes (the upper
  // limit) had its pile's elements widened to the even spacing, a cell
  // Peclet number of 3 000, and its run reached 1e5 times the loading by
  // 600 s; on 1 000 and 1 500 nodes the pile took 68 and 66 nodes more.
  const double thinnest = layer;
  for (; layer < spacing && layer <= 2 * thinnest && count == 0; layer *= kWiden) hold(layer);
  for (double longer = spacing * kLengthen; count == 0 && longer < 2 * spacing; longer *= kLengthen) {
    grid.spacing = grid.sourceLayer = longer;
    hold(thinnest);
  }
  if (count == 0) grid.spacing = grid.sourceLayer = spacing;
  for (; layer < spacing && count == 0; layer *= kWiden) hold(layer);
  if (count < 2) return;
  layeredRadii_.assign(static_cast<size_t>(count) + 1, 0.0);
  ClosedBottomNodes(m, b, grid, most, layeredRadii_.data());
  // Before any scan one component's pile front travels between c0 and
  // 1/ks, a logistic step 1 / (1 - ks c0) times as wide as the one it comes
  // to rest as; a front that sharpens itself forgets its path within
  // 1/lambda (PersistenceWeights). So where it has passed by the first scan,
  // short of its foot there, elements of that wider front (a cell Peclet
  // number of 1) suffice; the grid elsewhere stays as chosen above, node for
  // node. Where it has passed is bounded below: the plateau that feeds it
  // dilutes at most as 2 s0 w^2 t, and the first scan's w^2 t leaves out any
  // offset. (Several components' fronts are left as they were.)
  double w2t1 = HUGE_VAL;
  for (int k = 1; k <= scans_.scanCount; ++k) w2t1 = std::min(w2t1, scans_.records[scans_.indexMap[k]].w2t);
  const double x1 = fastest * 1e-13 * w2t1 * capped * std::exp(-2 * fastest * 1e-13 * w2t1);
  const double passed = floating ? m * std::expm1(x1) : b * -std::expm1(-x1);
  if (loaded == 1 && capped < 1 && thinnest / (1 - capped) > grid.layerSpacing && passed > 0) {
    const double travelling = thinnest / (1 - capped);
    const double reach = std::min(passed - foot(travelling), filled - foot(grid.layerSpacing));
    count = WidenTowardsTheEnd(layeredRadii_.data(), count, floating, reach, std::min(grid.spacing, travelling));
  }
  layeredRadii_.resize(static_cast<size_t>(count) + 1);
  N_ = count;
  layered_ = true;
}
