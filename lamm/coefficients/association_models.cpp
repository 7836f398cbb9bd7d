#include "lamm/coefficients/association_models.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "lamm/coefficients/nonideal_coefficients.h"

bool NonidealityModel::HardSphereFactors(double c, float s0, float D0, double& fs, double& fd) const {
  const float x = static_cast<float>(c / scale);
  if (x < 0) {
    fs = fd = 1.0;
    return true;
  }
  ReferenceSpecies(s0, D0);
  const float phi = static_cast<float>(phiPerUnit_ * x);
  if (StickyHardSphereFlag) {
    fs = StickySphereSedimentationFactor(phi, tau);
    fd = StickySphereDiffusionFactorFromS(phi, tau, fs);
  } else {
    fs = HardSphereSedimentationFactor(phi);
    fd = HardSphereDiffusionFactorFromS(phi, fs);
  }
  return IsUsableConcentrationFactor(fs) && IsUsableConcentrationFactor(fd);
}

void NonidealityModel::ReferenceSpecies(float s0, float D0) const {
  // phi is proportional to the concentration: the species' mass and
  // frictional ratio are worked out once, not at every node and step.
  if (phiPerUnit_ < 0 || s0 != refS0_ || D0 != refD0_) {
    phiPerUnit_ = VolumeFractionFromSD(1.0f, k, s0, D0, vbar, rho, T, eta);
    refS0_ = s0;
    refD0_ = D0;
  }
}

// (Vectorised where it can be, with no products fused into sums.)
__attribute__((optimize("O3", "fp-contract=off"))) bool NonidealityModel::HardSphereNodes(
    const double* c, float s0, float D0, double s1, double D1, double* s, double* D, int N, bool averaged) const {
  ReferenceSpecies(s0, D0);
  const std::size_t n = static_cast<std::size_t>(N) + 1;
  if (phi_.size() < n) phi_.resize(n), fs_.resize(n), fd_.resize(n);
  for (int i = 1; i <= N; ++i) {
    const float x = static_cast<float>(c[i] / scale);
    // Below 0 both factors are 1, as at phi 0.
    phi_[i] = x < 0 ? 0.0f : static_cast<float>(phiPerUnit_ * x);
  }
  HardSphereFactorNodes(phi_.data(), fs_.data(), fd_.data(), N);
  bool usable = true;
  for (int i = 1; i <= N; ++i) {
    const double fs = fs_[i], fd = fd_[i];
    // IsUsableConcentrationFactor of both, without its call.
    usable = usable && std::isfinite(fs) && fs >= 0 && std::isfinite(fd) && fd >= 0;
    const double sv = s1 * fs, Dv = D1 * fd;
    s[i] = averaged ? (s[i] + sv) / 2 : sv;
    D[i] = averaged ? (D[i] + Dv) / 2 : Dv;
  }
  return usable;
}

double AssociationCubicRoot(double x, double K) {
  if (x == 0) return 0.0;
  if (!(K > 0)) return x;
  // The root is odd in x.
  if (x < 0) return -AssociationCubicRoot(-x, K);
  // x and cbrt(x / K) both lie above the root of f(t) = K t^3 + t - x, each
  // leaving out one of its positive terms, and the lower of them is x where
  // K x^2 <= 1. f is increasing and convex above 0, so Newton's steps from
  // there fall onto the root without overshooting it: at most 6 steps to a
  // relative 1e-15 from K x^2 = 1, where the start lies 47 % above it, over
  // K from 1e-6 to 1e6 and x from 1e-12 to 1e12, where Cardano's formula
  // took two cube roots and a square root (half of a trimer's model
  // evaluation) and then Newton's steps to restore the digits its
  // difference of cube roots loses. kCubicRootMaxSteps only bounds the loop.
  double t = CubicRootStart(x, K);
  for (int it = 0; it < kCubicRootMaxSteps; ++it) {
    const double step = CubicRootStep(t, x, K);
    t -= step;
    if (CubicRootSettled(step, t)) break;
  }
  return t;
}

double AssociationTotalFromMonomer(const ThreeSpeciesScheme& p, double x) {
  if (p.tetramerOctamer) {
    const double x4 = x * x * x * x;
    return x + p.K2 * x4 + p.K3 * x4 * x4;
  }
  const double x2 = x * x;
  return x + p.K2 * x2 + p.K3 * x2 * x2;
}

double AssociationWeightedS(const ThreeSpeciesScheme& p, double x) {
  double a, b;  // weight fractions of the two oligomers relative to the monomer
  if (p.tetramerOctamer) {
    const double x3 = x * x * x;
    a = p.K2 * x3;
    b = p.K3 * x3 * x3 * x;
  } else {
    a = p.K2 * x;
    b = p.K3 * x * x * x;
  }
  return (b * p.s3 + a * p.s2 + p.s1) / (b + a + 1.0);
}

double AssociationWeightedD(const ThreeSpeciesScheme& p, double x) {
  float a, b, na, nb;
  if (p.tetramerOctamer) {
    const double x3 = x * x * x;
    a = static_cast<float>(p.K2 * x3);
    b = static_cast<float>(p.K3 * x3 * x3 * x);
    na = 4.0f;
    nb = 8.0f;
  } else {
    a = static_cast<float>(p.K2 * x);
    b = static_cast<float>(p.K3 * x * x * x);
    na = 2.0f;
    nb = 4.0f;
  }
  return (nb * b * p.D3 + na * a * p.D2 + p.D1) / (nb * b + na * a + 1.0f);
}

bool CAssociationTable::Build(const ThreeSpeciesScheme& p, double xMin, double xMax, int rows,
                              const NonidealityModel& nonideal) {
  Free();
  if (rows < 2 || !(xMin > 0) || !(xMax > xMin)) return false;
  x_.assign(rows + 1, 0.0);
  c_ = s_ = D_ = x_;
  const double q = std::pow(xMax / xMin, 1.0 / (rows - 1));
  bool ok = true;
  for (int j = 1; j <= rows; ++j) {
    const double x = j == 1 ? xMin : q * x_[j - 1];
    x_[j] = x;
    c_[j] = AssociationTotalFromMonomer(p, x);
    s_[j] = AssociationWeightedS(p, x);
    D_[j] = AssociationWeightedD(p, x);
    if (j > 1 && nonideal.on) {
      double fs, fd;
      ok = nonideal.Factors(c_[j], static_cast<float>(s_[1]), static_cast<float>(D_[1]), fs, fd) &&
           ok;
      s_[j] *= fs;
      D_[j] *= fd;
    }
  }
  c_.push_back(HUGE_VAL);
  BuildIndex();
  return ok;
}

// The bins' width: the least number of mantissa bits whose bins (a relative
// width of 2^-bits at most) are narrower than the closest two rows (1.6 %
// apart in c on the solvers' tables: 6 bits), so that a lookup steps past
// one row at most. Where that would take more than kMaxBins bins (256 KB of
// them) from c_[1] to c_[n], or more than kMaxBinBits bits (rows closer
// than 0.1 %), the bins are wider and the lookup's last loop steps on over
// the rows a bin holds, bounded by the +inf past row n.
void CAssociationTable::BuildIndex() {
  constexpr int kMaxBinBits = 10;
  constexpr std::uint64_t kMaxBins = 1u << 16;
  const int n = Rows();
  double closest = HUGE_VAL;
  for (int j = 1; j < n; ++j) closest = std::min(closest, c_[j + 1] / c_[j]);
  int bits = 0;
  while (bits < kMaxBinBits && !(1.0 + std::ldexp(1.0, -bits) <= closest)) ++bits;
  auto key = [&](double c, int b) { return std::bit_cast<std::uint64_t>(c) >> (52 - b); };
  while (bits > 0 && key(c_[n], bits) - key(c_[1], bits) >= kMaxBins) --bits;
  binBits_ = bits;
  binOffset_ = key(c_[1], bits);
  const std::uint64_t bins = key(c_[n], bits) - binOffset_ + 1;
  binRow_.assign(bins, 1);
  int j = 1;
  for (std::uint64_t k = 0; k < bins; ++k) {
    const double least = std::bit_cast<double>((k + binOffset_) << (52 - bits));
    while (j <= n && c_[j] < least) ++j;
    binRow_[k] = j;
  }
}

void CAssociationTable::Value(double c, double& s, double& D) const {
  const int n = Rows();
  if (n < 2) {  // no table (its Build was refused)
    s = D = 0;
    return;
  }
  if (c <= c_[1] || c > c_[n]) {
    const int end = c <= c_[1] ? 1 : n;
    s = s_[end];
    D = D_[end];
    return;
  }
  if (c != c) {  // not a number: no row, and the interpolation's values
    s = D = c;
    return;
  }
  const int j = RowAbove(c);
  if (c == c_[j]) {
    s = s_[j];
    D = D_[j];
    return;
  }
  const double w = (c - c_[j - 1]) / (c_[j] - c_[j - 1]);
  s = s_[j - 1] + w * (s_[j] - s_[j - 1]);
  D = D_[j - 1] + w * (D_[j] - D_[j - 1]);
}

void CAssociationTable::Lookup(double c, double& s, double& D) { Value(c, s, D); }

// Neighbouring nodes mostly fall between the same two rows (the plateau,
// the region beyond the meniscus' depletion), or the next two: a run of
// nodes between the same rows takes the rows' differences once, and a node
// outside them tries the next two before it looks for its row (the same
// row whichever way it is found, and the same operations on it).
template <bool kAveraged>
void CAssociationTable::LookupRuns(const double* c, double* s, double* D, int N) const {
  const int n = Rows();
  const double *row = c_.data(), *sr = s_.data(), *Dr = D_.data();
  auto put = [&](int i, double sv, double Dv) {
    s[i] = kAveraged ? (s[i] + sv) / 2 : sv;
    D[i] = kAveraged ? (D[i] + Dv) / 2 : Dv;
  };
  int r = 1;  // the row of the last run
  int i = 1;
  while (i <= N) {
    double x = c[i];
    const bool next = r < n && row[r] < x && !(row[r + 1] < x);
    if (!next && !(x > row[1] && x <= row[n])) {
      double sv, Dv;
      Value(x, sv, Dv);  // at or beyond an end, or not a number
      put(i++, sv, Dv);
      continue;
    }
    const int j = next ? r + 1 : RowAbove(x);
    r = j;
    const double lo = row[j - 1], hi = row[j], width = hi - lo;
    const double s0 = sr[j - 1], ds = sr[j] - s0, D0 = Dr[j - 1], dD = Dr[j] - D0;
    do {
      if (x == hi) {
        put(i, sr[j], Dr[j]);
      } else {
        const double w = (x - lo) / width;
        put(i, s0 + w * ds, D0 + w * dD);
      }
      if (++i > N) break;
      x = c[i];
    } while (lo < x && !(hi < x));
  }
}

void CAssociationTable::LookupNodes(const double* c, double* s, double* D, int N, bool averaged) {
  if (averaged)
    LookupRuns<true>(c, s, D, N);
  else
    LookupRuns<false>(c, s, D, N);
}

void CAssociationTable::Free() {
  x_.clear();
  c_.clear();
  s_.clear();
  D_.clear();
  binRow_.clear();
}
