#include "lamm/coefficients/association_models.h"

#include <algorithm>
#include <cmath>

#include "lamm/coefficients/nonideal_coefficients.h"

bool NonidealityModel::HardSphereFactors(double c, float s0, float D0, double& fs, double& fd) const {
  const float x = static_cast<float>(c / scale);
  if (x < 0) {
    fs = fd = 1.0;
    return true;
  }
  // phi is proportional to the concentration: the species' mass and
  // frictional ratio are worked out once, not at every node and step.
  if (phiPerUnit_ < 0 || s0 != refS0_ || D0 != refD0_) {
    phiPerUnit_ = VolumeFractionFromSD(1.0f, k, s0, D0, vbar, rho, T, eta);
    refS0_ = s0;
    refD0_ = D0;
  }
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
  remembered_ = 1;
  return ok;
}

inline void CAssociationTable::LookupAt(double c, double& s, double& D) {
  const int n = Rows();
  if (n < 1) {
    s = D = 0;
    return;
  }
  if (c <= c_[1]) {
    s = s_[1];
    D = D_[1];
    return;
  }
  // The first row at or above c (the rows rise with the monomer), found
  // from the row of the last lookup: neighbouring nodes lie close in c, and
  // a fall to the meniscus' depletion costs a few halvings, not a walk up
  // from row 1.
  const double* row = c_.data();
  const int r = std::clamp(remembered_, 1, n);
  int lo = 1, hi = n + 1;
  if (row[r] < c) {
    int step = 1;
    lo = r + 1;
    while (r + step <= n && row[r + step] < c) {
      lo = r + step + 1;
      step *= 2;
    }
    hi = std::min(r + step, n + 1);
  } else {
    int step = 1;
    hi = r;
    while (r - step >= 1 && !(row[r - step] < c)) {
      hi = r - step;
      step *= 2;
    }
    lo = r - step >= 1 ? r - step + 1 : 1;
  }
  const int j = static_cast<int>(std::lower_bound(row + lo, row + hi, c) - row);
  if (j > n) {
    s = s_[n];
    D = D_[n];
    return;
  }
  remembered_ = j;
  if (c == c_[j]) {
    s = s_[j];
    D = D_[j];
    return;
  }
  const double w = (c - c_[j - 1]) / (c_[j] - c_[j - 1]);
  s = s_[j - 1] + w * (s_[j] - s_[j - 1]);
  D = D_[j - 1] + w * (D_[j] - D_[j - 1]);
}

void CAssociationTable::Lookup(double c, double& s, double& D) { LookupAt(c, s, D); }

// Neighbouring nodes mostly fall between the same two rows, or the next
// two: those are tried first, in the loop, with LookupAt's arithmetic, and
// only the others search (the same row, as the rows rise).
void CAssociationTable::LookupNodes(const double* c, double* s, double* D, int N, bool averaged) {
  const int n = Rows();
  const double *row = c_.data(), *sr = s_.data(), *Dr = D_.data();
  for (int i = 1; i <= N; ++i) {
    const double x = c[i];
    const int r = remembered_;
    const bool here = r >= 2 && r <= n && row[r - 1] < x && !(row[r] < x);
    const bool next = !here && r >= 1 && r < n && row[r] < x && !(row[r + 1] < x);
    double sv, Dv;
    if (!here && !next) {
      LookupAt(x, sv, Dv);
    } else {
      const int j = here ? r : r + 1;
      remembered_ = j;
      if (x == row[j]) {
        sv = sr[j];
        Dv = Dr[j];
      } else {
        const double w = (x - row[j - 1]) / (row[j] - row[j - 1]);
        sv = sr[j - 1] + w * (sr[j] - sr[j - 1]);
        Dv = Dr[j - 1] + w * (Dr[j] - Dr[j - 1]);
      }
    }
    s[i] = averaged ? (s[i] + sv) / 2 : sv;
    D[i] = averaged ? (D[i] + Dv) / 2 : Dv;
  }
}

void CAssociationTable::Free() {
  x_.clear();
  c_.clear();
  s_.clear();
  D_.clear();
  remembered_ = 1;
}
