#include "lamm/coefficients/nonideal_coefficients.h"

#include <cmath>
#include <limits>
#include <vector>

#include "numerics/constants.h"

unsigned char StickyHardSphereFlag = 0;

namespace {
constexpr float kAvogadro = 6.02214e23f;
constexpr float kWaterViscosity = 0.001002f;  // Pa s, 20 degC
constexpr double kGasConstant = 8.31451 * 1e7;  // erg / (mol K)
constexpr double kExponent = 4.27, kLinear = 2.28, kAttraction = 0.89, kCurve = 0.43,
                 kCurveExponent = 1.85;
constexpr double kOutOfRange = -1.0;

bool Sticky() { return StickyHardSphereFlag != 0; }

// D/D0 = fs / S(0); at phi = 1 both vanish and the ratio tends to 0.
double DiffusionFromS(double fs, double structure) {
  if (!IsUsableConcentrationFactor(fs) || !std::isfinite(structure) || structure <= 0)
    return kOutOfRange;
  const double fd = fs / structure;
  return IsUsableConcentrationFactor(fd) ? fd : kOutOfRange;
}
}  // namespace

bool IsUsableConcentrationFactor(double factor) { return std::isfinite(factor) && factor >= 0; }

double HydrodynamicVolumeFraction(float c, float k, float ff0, float vbar) {
  const double f = ff0;
  return 0.001 * c * k * f * f * f * vbar;
}

double HardSphereSedimentationFactor(float phi) {
  if (phi <= 0 || phi > 1) return 1.0;
  return std::pow(1.0 - phi, kExponent) / (1.0 + kLinear * phi);
}

double StickySphereAttractionTerm(float phi, float tau) {
  if (!Sticky() || tau <= 0 || phi <= 0 || phi > 1) return 0.0;
  const double x = static_cast<double>(phi) / tau;
  const double den = std::pow(1.0 + kCurve * std::pow(x, kCurveExponent), 1.0 / kCurveExponent);
  if (den == 0) return 0.0;
  return x / den;
}

double StickySphereSedimentationFactor(float phi, float tau) {
  if (phi > 1 || tau <= 0) return kOutOfRange;
  if (phi <= 0) return 1.0;
  return std::pow(1.0 - phi, kExponent) /
         (1.0 + kLinear * phi - kAttraction * StickySphereAttractionTerm(phi, tau));
}

double HardSphereStructureFactor(float phi) {
  if (phi <= 0 || phi > 1) return 1.0;
  const double q = (1.0 - phi) * (1.0 - phi) / (1.0 + 2.0 * phi);
  return q * q;
}

double BaxterStickinessRoot(float phi, float tau) {
  if (!Sticky() || phi <= 0 || phi > 1 || tau <= 0) return 0.0;
  if (phi == 1) return std::nan("");
  const double p = phi;
  const double a = p / 12.0;
  const double b = tau + p / (1.0 - p);
  const double c = (1.0 + p / 2.0) / ((1.0 - p) * (1.0 - p));
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0) return std::nan("");
  // The smaller root, in the form without cancellation.
  return 2.0 * c / (b + std::sqrt(disc));
}

double StickySphereStructureFactor(float phi, float tau) {
  if (phi <= 0 || phi > 1 || tau <= 0) return 1.0;
  const double lambda = BaxterStickinessRoot(phi, tau);
  if (!std::isfinite(lambda)) return std::nan("");
  const double q = (1.0 - phi) * (1.0 - phi);
  const double d = 1.0 + 2.0 * phi - lambda * phi * (1.0 - phi);
  if (d == 0) return std::nan("");
  return (q / d) * (q / d);
}

double HardSphereDiffusionFactor(float phi) {
  return HardSphereDiffusionFactorFromS(phi, HardSphereSedimentationFactor(phi));
}

double HardSphereDiffusionFactorFromS(float phi, double fs) {
  if (phi > 1) return kOutOfRange;
  if (phi <= 0) return 1.0;
  if (phi == 1) return 0.0;
  return DiffusionFromS(fs, HardSphereStructureFactor(phi));
}

// A solver takes the factors at every node of every step, and their
// powers are most of a hindered species' evaluation: one power a node, none
// where a node's phi is the one before (a plateau's nodes share theirs),
// and the quotients in a pass of their own, which the compiler takes
// several nodes at a time. The arithmetic is the two functions' above.
// (No products fused into sums, as in the functions, whatever the target;
// without trapping maths the selects may take every quotient, which only
// the floating-point exception flags could tell.)
__attribute__((optimize("O3", "fp-contract=off", "no-trapping-math"))) void HardSphereFactorNodes(
    const double* phi, double* fs, double* fd, int N) {
  bool known = false;
  double last = 0;
  double lastPower = 1.0;
  for (int i = 1; i <= N; ++i) {
    const double p = phi[i];
    if (p <= 0 || p > 1) {
      fs[i] = 1.0;
      continue;
    }
    if (!known || p != last) {
      lastPower = std::pow(1.0 - p, kExponent);
      last = p;
      known = true;
    }
    fs[i] = lastPower;
  }
  // Every quotient taken and every test a select, so that the loop has no
  // branch; "finite and not negative" is 0 <= x <= the largest double,
  // which no NaN passes. Later selects win, as the earlier tests of the
  // functions do.
  constexpr double kLargest = std::numeric_limits<double>::max();
  for (int i = 1; i <= N; ++i) {
    const double p = phi[i];
    const double quotient = fs[i] / (1.0 + kLinear * p);
    const double s = p <= 0 ? 1.0 : p > 1 ? 1.0 : quotient;  // a NaN phi lies inside, as there
    const double q = (1.0 - p) * (1.0 - p) / (1.0 + 2.0 * p);
    const double structure = q * q;
    const double ratio = s / structure;
    // DiffusionFromS's tests.
    double d = ratio >= 0 ? ratio : kOutOfRange;
    d = ratio <= kLargest ? d : kOutOfRange;
    d = s >= 0 ? d : kOutOfRange;
    d = s <= kLargest ? d : kOutOfRange;
    d = structure > 0 ? d : kOutOfRange;
    d = structure <= kLargest ? d : kOutOfRange;
    d = p == 1 ? 0.0 : d;
    d = p <= 0 ? 1.0 : d;
    d = p > 1 ? kOutOfRange : d;
    fs[i] = s;
    fd[i] = d;
  }
}

namespace {
// The table of HardSphereFactorsTabulated: nodes phi_j = j / kTablePerUnit
// up to kTabledPhi, each with both factors and their slopes in phi.
constexpr int kTablePerUnit = 4096;
constexpr double kTabledPhi = 0.9;
constexpr int kTableNodes = static_cast<int>(kTabledPhi * kTablePerUnit) + 1;

struct HardSphereTable {
  // Per node: fs, dfs/dphi, fd, dfd/dphi.
  std::vector<double> v;
  HardSphereTable() : v(4 * static_cast<size_t>(kTableNodes + 1)) {
    for (int j = 0; j <= kTableNodes; ++j) {
      const double p = static_cast<double>(j) / kTablePerUnit;
      const double u = 1.0 - p, den = 1.0 + kLinear * p;
      const double fs = std::pow(u, kExponent) / den;
      const double dfs = -kExponent * std::pow(u, kExponent - 1.0) / den - kLinear * fs / den;
      // fd = fs / q^2, q = (1 - phi)^2 / (1 + 2 phi), dq/dphi = -2 (1 - phi)(2 + phi) / (1 + 2 phi)^2.
      const double q = u * u / (1.0 + 2.0 * p);
      const double dq = -2.0 * u * (2.0 + p) / ((1.0 + 2.0 * p) * (1.0 + 2.0 * p));
      const double fd = fs / (q * q);
      const double dfd = dfs / (q * q) - 2.0 * fs * dq / (q * q * q);
      double* row = &v[4 * static_cast<size_t>(j)];
      row[0] = fs, row[1] = dfs, row[2] = fd, row[3] = dfd;
    }
  }
};
}  // namespace

// The pieces are cubic Hermite ones, whose error is h^4 max|f''''| / 384 at
// h = 1/4096, 9e-18 times the fourth derivative: that of fs is largest at
// phi 0 (about 3e3, from the 1 + 2.28 phi below it), that of fd grows as
// (1 - phi)^-3.73 toward kTabledPhi. Over every 98th float below 0.9 the
// table lay within 3e-14 of fs (5e-12 near 0.9, where fs itself is 2e-5)
// and 1e-13 of fd, relative: far below what the solver's own linear
// reading between nodes up to 1 % apart in phi leaves (3e-5). Beyond
// kTabledPhi, where the slopes grow without bound, the functions are taken
// themselves.
bool HardSphereFactorsTabulated(float phi, double& fs, double& fd) {
  if (!(phi > 0) || !(phi < kTabledPhi) || Sticky()) return false;
  static const HardSphereTable table;
  const double x = static_cast<double>(phi) * kTablePerUnit;
  const int j = static_cast<int>(x);
  const double t = x - j, h = 1.0 / kTablePerUnit;
  const double t2 = t * t, t3 = t2 * t;
  const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
  const double* a = &table.v[4 * static_cast<size_t>(j)];
  const double* b = a + 4;
  fs = h00 * a[0] + h * (h10 * a[1] + h11 * b[1]) + h01 * b[0];
  fd = h00 * a[2] + h * (h10 * a[3] + h11 * b[3]) + h01 * b[2];
  return true;
}

double StickySphereDiffusionFactor(float phi, float tau) {
  return StickySphereDiffusionFactorFromS(phi, tau, StickySphereSedimentationFactor(phi, tau));
}

double StickySphereDiffusionFactorFromS(float phi, float tau, double fs) {
  if (phi > 1 || tau <= 0) return kOutOfRange;
  if (phi <= 0) return 1.0;
  if (phi == 1) return 0.0;
  return DiffusionFromS(fs, StickySphereStructureFactor(phi, tau));
}

double HardSphereCorrectionFactor(float tau) {
  if (Sticky() && tau > 0) return 1.0 - 1.0 / (4.0 * tau);
  return 1.0;
}

float MassFromSD(float s, float D, float T, float vbarRho) {
  if (T > 200) T -= 273.15f;
  if (D <= 0) return 0.0f;
  return static_cast<float>(1e-13 * s * ((T + 273.15) * kGasConstant) / ((1.0 - vbarRho) * D));
}

float MolarMassFromSAndD(float s, float D, float vbarRho, float T) {
  if (D > 0.1f) D *= 1e-7f;
  return MassFromSD(s, D, T, vbarRho);
}

double SphereRadiusOfMass(float M, float vbar) {
  if (M == 0 || vbar == 0) return 0.0;
  const double V = static_cast<double>(M) / kAvogadro * vbar * 1e-6;  // m^3
  if (V <= 0) return 0.0;
  return std::exp(std::log(3.0 * V / (4.0 * kPiF)) * 0.333333333333333);
}

double SphereFrictionOfMass(float M, float vbar, float eta) {
  if (M <= 0 || vbar <= 0) return 0.0;
  return 6.0 * kPiF * kWaterViscosity * eta * SphereRadiusOfMass(M, vbar) * 1000.0;
}

double FrictionOfMassAndS(float M, float s, float vbar, float rho) {
  if (s == 0) return 0.0;
  return (1.0 - static_cast<double>(vbar) * rho) * M / kAvogadro / (1e-13 * s);
}

float FrictionalRatioFromMassAndS(float M, float s, float vbar, float rho, float eta) {
  if (M == 0 || vbar == 0) return 0.0f;
  const double f0 = SphereFrictionOfMass(M, vbar, eta);
  if (!(f0 > 0)) return 0.0f;  // no sphere (eta = 0 or negative mass)
  return static_cast<float>(FrictionOfMassAndS(M, s, vbar, rho) / f0);
}

float FrictionalRatioFromSD(float s0, float D0, float vbar, float rho, float T, float eta) {
  const float M = MolarMassFromSAndD(s0, D0, vbar * rho, T);
  return FrictionalRatioFromMassAndS(M, s0, vbar, rho, eta);
}

double VolumeFractionFromSD(float c, float k, float s0, float D0, float vbar, float rho, float T,
                            float eta) {
  if (c < 0) return 1.0;
  return HydrodynamicVolumeFraction(c, k, FrictionalRatioFromSD(s0, D0, vbar, rho, T, eta), vbar);
}

double ConcentrationFactorS(float c, float k, float tau, float s0, float D0, float vbar,
                            float rho, float T, float eta) {
  if (c < 0) return 1.0;
  const float phi = static_cast<float>(VolumeFractionFromSD(c, k, s0, D0, vbar, rho, T, eta));
  return Sticky() ? StickySphereSedimentationFactor(phi, tau) : HardSphereSedimentationFactor(phi);
}

double ConcentrationFactorD(float c, float k, float tau, float s0, float D0, float vbar,
                            float rho, float T, float eta) {
  if (c < 0) return 1.0;
  const float phi = static_cast<float>(VolumeFractionFromSD(c, k, s0, D0, vbar, rho, T, eta));
  return Sticky() ? StickySphereDiffusionFactor(phi, tau) : HardSphereDiffusionFactor(phi);
}

double ConcentrationFactorsSD(float c, float k, float tau, float s0, float D0, float vbar,
                              float rho, float T, float eta, double* sOut, double* dOut) {
  return ConcentrationFactorsAtRatio(c, k, tau, s0, D0, FrictionalRatioFromSD(s0, D0, vbar, rho, T, eta),
                                     vbar, sOut, dOut);
}

double ConcentrationFactorsAtRatio(float c, float k, float tau, float s0, float D0, float ff0, float vbar,
                                   double* sOut, double* dOut) {
  if (c < 0) return 1.0;
  const double phiD = HydrodynamicVolumeFraction(c, k, ff0, vbar);
  const float phi = static_cast<float>(phiD);
  double fs, fd;
  if (Sticky()) {
    fs = StickySphereSedimentationFactor(phi, tau);
    fd = StickySphereDiffusionFactorFromS(phi, tau, fs);
  } else {
    fs = HardSphereSedimentationFactor(phi);
    fd = HardSphereDiffusionFactorFromS(phi, fs);
  }
  *sOut = s0 * fs;
  *dOut = D0 * fd;
  return phiD;
}

double ConcentrationFactorSSimple(float c, float k, float tau, float ff0, float vbar) {
  if (c < 0) return 1.0;
  const float phi = static_cast<float>(HydrodynamicVolumeFraction(c, k, ff0, vbar));
  return Sticky() ? StickySphereSedimentationFactor(phi, tau) : HardSphereSedimentationFactor(phi);
}

double ConcentrationFactorDSimple(float c, float k, float tau, float ff0, float vbar) {
  if (c < 0) return 1.0;
  const float phi = static_cast<float>(HydrodynamicVolumeFraction(c, k, ff0, vbar));
  return Sticky() ? StickySphereDiffusionFactor(phi, tau) : HardSphereDiffusionFactor(phi);
}

float ConcentrationFactorSDifference(float c, float k, float tau, float ff0, float vbar) {
  return static_cast<float>(ConcentrationFactorSSimple(c, k, tau, ff0, vbar) -
                            ConcentrationFactorSSimple(c + 1, k, tau, ff0, vbar));
}

float ConcentrationFactorDDifference(float c, float k, float tau, float ff0, float vbar) {
  return static_cast<float>(ConcentrationFactorDSimple(c + 1, k, tau, ff0, vbar) -
                            ConcentrationFactorDSimple(c, k, tau, ff0, vbar));
}
