#pragma once
// Weight-average sedimentation and diffusion coefficients of rapidly
// self-associating systems and of nonideal species, as functions of the
// local total concentration c (signal or mg/ml units).
//
//   monomer-dimer:  c = x + K x^2,  m = K x = (sqrt(4 K c + 1) - 1)/2,
//                   s = (m s2 + s1)/(m + 1),  D = (2m D2 + D1)/(2m + 1)
//   monomer-trimer: c = t + K t^3,  u = K t^2,
//                   s = (u s2 + s1)/(u + 1),  D = (3u D2 + D1)/(3u + 1)
//   three species:  c(x) = x + K2 x^a + K3 x^b with (a, b) = (4, 8) or (2, 4),
//                   s and D the weight averages over the three states.
// s in S, D in cm^2/s, K in 1/(concentration unit)^(n-1).
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Nonideality of the total concentration: linear s = s0 (1 - ks c),
// D = D0 (1 + kd c), or the hard-sphere factors (k, tau) of the reference
// species, with c divided by the concentration scale first.
struct NonidealityModel {
  bool on = false, hardSphere = false;
  double ks = 0, kd = 0;  // linear: per concentration unit (scale already applied)
  float k = 0, tau = 0;   // hard spheres: volume correction, Baxter stickiness
  double scale = 1.0;
  float vbar = 0.73f, rho = 1.0f, T = 20.0f, eta = 1.0f;  // solvent of the factors

  // fs = s(c)/s0, fd = D(c)/D0 at total concentration c. The linear s factor
  // stops at 0 (no flotation from crowding). False when a factor is out of
  // range (1 + kd c <= 0, hard-sphere factors marked -1 or not finite).
  bool Factors(double c, float s0, float D0, double& fs, double& fd) const {
    if (!on) {
      fs = fd = 1.0;
      return true;
    }
    if (hardSphere) return HardSphereFactors(c, s0, D0, fs, fd);
    const float s = static_cast<float>(1.0 - ks * c);
    const float d = static_cast<float>(kd * c + 1.0);
    fs = s > 0 ? s : 0.0;
    fd = d;
    return d > 0 && d <= 3.4e38f;  // also false for a value that is not a number
  }
  bool HardSphereFactors(double c, float s0, float D0, double& fs, double& fd) const;
  // The hard spheres without stickiness at nodes 1..N: s = s1 fs and
  // D = D1 fd of HardSphereFactors at c[i], or (averaged) their means with
  // the stored s and D; false when a node's factors are out of range.
  bool HardSphereNodes(const double* c, float s0, float D0, double s1, double D1, double* s, double* D, int N,
                       bool averaged) const;

 private:
  // Volume fraction per unit of c / scale for the reference species last used.
  mutable float refS0_ = 0, refD0_ = 0;
  mutable double phiPerUnit_ = -1;
  void ReferenceSpecies(float s0, float D0) const;
  // Volume fractions and factors of HardSphereNodes' nodes.
  mutable std::vector<double> phi_, fs_, fd_;
};

// Real root t of K t^3 + t = x by Newton's steps.
double AssociationCubicRoot(double x, double K);
// Its pieces for x > 0 and K > 0, shared with the solvers that take many
// roots side by side: the start, one step from t, and whether the step
// taken (t the new value) ends the steps; at most kCubicRootMaxSteps.
constexpr int kCubicRootMaxSteps = 60;
inline double CubicRootStart(double x, double K) { return K * x * x <= 1.0 ? x : std::cbrt(x / K); }
inline double CubicRootStep(double t, double x, double K) {
  return ((K * t * t + 1.0) * t - x) / (3.0 * K * t * t + 1.0);
}
inline bool CubicRootSettled(double step, double t) { return !(std::fabs(step) > 1e-15 * t); }

// Weight-average s and gradient-weighted D at total c. Inline: the solvers
// call them at every node of every step.
inline void DimerAverages(double c, double K, float s1, float s2, float D1, float D2, double& s,
                          double& D) {
  const float arg = static_cast<float>(4.0 * K * c + 1.0);
  const double m = (std::sqrt(static_cast<double>(arg)) - 1.0) / 2.0;
  s = static_cast<float>((m * s2 + s1) / (m + 1.0));
  D = static_cast<float>((2.0 * m * D2 + D1) / (2.0 * m + 1.0));
}

inline void TrimerAverages(double c, double K, float s1, float s2, float D1, float D2, double& s,
                           double& D) {
  const double t = AssociationCubicRoot(c, K);
  const double u = K * t * t;
  s = (u * s2 + s1) / (u + 1.0);
  D = (3.0 * u * D2 + D1) / (3.0 * u + 1.0);
}

struct ThreeSpeciesScheme {
  bool tetramerOctamer = true;  // else monomer-dimer-tetramer
  double K2 = 0, K3 = 0;
  float s1 = 0, s2 = 0, s3 = 0, D1 = 0, D2 = 0, D3 = 0;
};
double AssociationTotalFromMonomer(const ThreeSpeciesScheme& p, double x);
double AssociationWeightedS(const ThreeSpeciesScheme& p, double x);
double AssociationWeightedD(const ThreeSpeciesScheme& p, double x);

// Table of (x, c(x), s(x), D(x)) on a geometric monomer grid, looked up by
// total concentration with linear interpolation.
class CAssociationTable {
 public:
  // False when a row's nonideality factor is out of range.
  bool Build(const ThreeSpeciesScheme& p, double xMin, double xMax, int rows,
             const NonidealityModel& nonideal);
  void Lookup(double c, double& s, double& D);
  // Lookup at nodes 1..N of c; averaged: the mean of the values found and
  // those s and D hold.
  void LookupNodes(const double* c, double* s, double* D, int N, bool averaged);
  // Lookup's values at c: those of the first row at or above c (the rows
  // rise with the monomer), interpolated from the row below; each end row's
  // beyond the ends.
  void Value(double c, double& s, double& D) const;
  // Value's values at c, the row tried first r (then the rows on either
  // side; r is left at the row found): for nodes taken one by one in order.
  __attribute__((always_inline)) inline void ValueNear(double c, int& r, double& s, double& D) const {
    const double* row = c_.data();
    const int n = Rows();
    int j;
    if (r >= 2 && row[r - 1] < c && !(row[r] < c)) {
      j = r;
    } else if (r >= 3 && row[r - 2] < c && !(row[r - 1] < c)) {
      j = r - 1;
    } else if (r >= 1 && r < n && row[r] < c && !(row[r + 1] < c)) {
      j = r + 1;
    } else {
      if (!(c > row[1] && c <= row[n])) {
        Value(c, s, D);
        return;
      }
      j = RowAbove(c);
    }
    r = j;
    if (c == row[j]) {
      s = s_[j];
      D = D_[j];
      return;
    }
    const double w = (c - row[j - 1]) / (row[j] - row[j - 1]);
    s = s_[j - 1] + w * (s_[j] - s_[j - 1]);
    D = D_[j - 1] + w * (D_[j] - D_[j - 1]);
  }
  int Rows() const { return static_cast<int>(x_.size()) - 1; }
  void Free();

 private:
  void BuildIndex();
  template <bool kAveraged>
  void LookupRuns(const double* c, double* s, double* D, int N) const;
  // The first row at or above c, for c_[1] < c <= c_[n].
  int RowAbove(double c) const {
    int j = binRow_[(std::bit_cast<std::uint64_t>(c) >> (52 - binBits_)) - binOffset_];
    while (c_[j] < c) ++j;
    return j;
  }
  std::vector<double> x_, c_, s_, D_;  // 1-based; c_ ends with +inf past row n
  // The rows below the bins of c: bin k holds the doubles whose exponent
  // and leading `binBits_` bits of mantissa, less those of c_[1], are k; its
  // entry is the first row at or above the bin's least double. Bins narrower
  // than the closest two rows hold at most one row each.
  std::vector<int> binRow_;
  int binBits_ = 0;
  std::uint64_t binOffset_ = 0;
};
