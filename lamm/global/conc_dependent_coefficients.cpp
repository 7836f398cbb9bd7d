#include "lamm/global/conc_dependent_coefficients.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lamm/coefficients/nonideal_coefficients.h"
#include "lamm/global/conc_dependent_two_state.h"
#include "lamm/global/linear_nonideal_nodes.h"
#include "numerics/cvector.h"

ConcDependentSpecies& CurrentConcDependentSpecies() {
  static ConcDependentSpecies species;
  return species;
}

// ------------------------------------------------------------ cosolute

CosoluteCoefficients& CurrentCosoluteCoefficients() {
  static CosoluteCoefficients coefficients;
  return coefficients;
}

namespace {
void ReadSeries(const std::string& path, std::vector<double>& out) {
  out.clear();
  if (path.empty()) return;
  CVector v;
  if (!v.ReadFromFile(path.c_str()) || v.Count() == 0) return;
  out.assign(v.Count() + 1, 0.0);
  for (unsigned k = 0; k < v.Count(); ++k) out[k + 1] = v[k];
}
}  // namespace

void ResetCosoluteGradient() {
  CosoluteCoefficients& cc = CurrentCosoluteCoefficients();
  cc.s.clear();
  cc.D.clear();
  if (cc.csClAt25C) return;
  ReadSeries(cc.dPath, cc.D);
  ReadSeries(cc.sPath, cc.s);
}

// ------------------------------------------------------------ evaluation

// A two-state rule changes from the monomer's s and D to the n-mer's about
// c = K^(-1/(n-1)); at a large K that lies far below anything a scan shows,
// among the nodes behind the boundary that hold only rounding and the
// Crank-Nicolson ripple about 0. There a monomer no scan can see (a
// millionth of the loading at log K 13) gave those nodes its s, and through
// them the frame's speed (SimulateNonidealMovingFrameLamm): at s1 280 S
// beside a dimer of 6.6 S 4 700 steps of a frame at 143 S, and a ripple 200
// loadings high; with the floor 960 steps at 6.7 S, within 4e-3 of the
// loading of a reference on 9600 cells that resolves the dimer's D 7e-9 no
// better. Below the floor s and D are those at the floor. What lies below
// it carries at most a millionth of the loading's signal, a thousandth of
// the finest noise scans show (a thousandth of the loading), so that even
// 10^6 points of it move chi-square by under a unit: 10^6 (10^-6/10^-3)^2.
double TwoStateFloor(double top) {
  constexpr double kFloorOfTheLoading = 1e-6;
  return kFloorOfTheLoading * top;
}

// A start below 0 everywhere (a fit's trial loading over scans about 0) is
// no undershoot: its law stands as written, out of range at its pole.
double NonidealFloor(double top) {
  return top > 0 ? 0.0 : -std::numeric_limits<double>::infinity();
}

double HighestConcentration(const double* c, int N) {
  double top = 0;
  for (int i = 1; i <= N; ++i) top = std::max(top, c[i]);
  return top;
}

int CConcDependentCoefficients::Setup(const ConcDependentSpecies& sp) {
  sp_ = sp;
  linear = cosolute = false;
  ks = kd = 0;
  dimerKs_ = 0;
  table_.Free();
  if (!(sp.scheme == 1.0f || sp.scheme == 2.0f || sp.scheme == 3.0f)) return 4;
  K_ = std::pow(10.0, static_cast<double>(sp.logK));
  using Kind = ConcDependentSpecies::Kind;
  switch (sp.kind) {
    case Kind::Dimer:
      if (sp.dimerNonideal) dimerKs_ = std::pow(10.0, static_cast<double>(sp.logKs));
      break;
    case Kind::Trimer:
      break;
    case Kind::Nonideal:
      if (sp.polynomialSD || sp.csClSD) {
        cosolute = true;
        CurrentCosoluteCoefficients().csClAt25C = sp.csClSD != 0;
        ResetCosoluteGradient();
      } else if (sp.hardSphere) {
        ks = std::fabs(sp.logKs);
        kd = std::fabs(sp.logKd);
        hard_ = NonidealityModel{};
        hard_.on = hard_.hardSphere = true;
        hard_.k = static_cast<float>(ks);
        hard_.tau = static_cast<float>(kd);
        hard_.scale = sp.scale > 0 ? sp.scale : 1.0;
        hard_.vbar = sp.vbar;
        hard_.rho = sp.density;
        hard_.T = sp.temperature;
        hard_.eta = sp.viscosity;
      } else {
        linear = true;
        const double scale = sp.scale > 0 ? sp.scale : 1.0;
        ks = static_cast<float>(std::pow(10.0, static_cast<double>(sp.logKs)) / scale);
        kd = static_cast<float>(std::pow(10.0, static_cast<double>(sp.logKd)) / scale);
        if (!sp.repulsive) {
          ks = -ks;
          kd = -kd;
        }
      }
      break;
    case Kind::DimerTetramer:
    case Kind::TetramerOctamer: {
      three_ = ThreeSpeciesScheme{};
      three_.tetramerOctamer = sp.kind == Kind::TetramerOctamer;
      three_.K2 = std::pow(10.0, static_cast<double>(sp.logKa));
      three_.K3 = std::pow(10.0, static_cast<double>(sp.logKb));
      three_.s1 = static_cast<float>(sp.s3[1]);
      three_.s2 = static_cast<float>(sp.s3[2]);
      three_.s3 = static_cast<float>(sp.s3[3]);
      three_.D1 = static_cast<float>(sp.D3[1]);
      three_.D2 = static_cast<float>(sp.D3[2]);
      three_.D3 = static_cast<float>(sp.D3[3]);
      table_.Build(three_, 1e-5, 100.0, 1000, NonidealityModel{});
      break;
    }
  }
  return 0;
}

bool CConcDependentCoefficients::AssociationValue(double c, double& s, double& D) {
  using Kind = ConcDependentSpecies::Kind;
  const float s1 = static_cast<float>(sp_.s1), s2 = static_cast<float>(sp_.s2);
  const float D1 = static_cast<float>(sp_.D1), D2 = static_cast<float>(sp_.D2);
  switch (sp_.kind) {
    case Kind::Dimer:
      DimerAverages(std::fmax(c, sp_.floor), K_, s1, s2, D1, D2, s, D);
      return true;
    case Kind::Trimer: {
      // Cardano's formula divides by K^3: a constant so small that K^3
      // underflows is a monomer alone, one so large that it overflows a trimer.
      const double K3 = K_ * K_ * K_;
      if (!(K3 > std::numeric_limits<double>::min())) {
        s = sp_.s1;
        D = sp_.D1;
      } else if (!std::isfinite(K3)) {
        s = sp_.s2;
        D = sp_.D2;
      } else {
        TrimerAverages(std::fmax(c, sp_.floor), K_, s1, s2, D1, D2, s, D);
      }
      return true;
    }
    case Kind::DimerTetramer:
    case Kind::TetramerOctamer:
      table_.Lookup(c, s, D);
      return true;
    case Kind::Nonideal:
      break;
  }
  if (cosolute) {
    const CosoluteCoefficients& cc = CurrentCosoluteCoefficients();
    if (cc.csClAt25C) {
      s = CsClSedimentationCoefficient25C(c);
      D = CsClDiffusionCoefficient25C(c);
    } else if (cc.sLength() > 0 && cc.dLength() > 0) {
      s = EvalPolynomial(cc.s.data(), cc.sLength(), c);
      D = EvalPolynomial(cc.D.data(), cc.dLength(), c);
    } else {
      s = sp_.s1;
      D = sp_.D1;
    }
    return std::isfinite(s) && std::isfinite(D);
  }
  if (linear) {
    // Below the floor (0 where the start holds material) a concentration is
    // a solve's undershoot, not a state of the solution: it takes the
    // factors of the floor, as the hard spheres' law and the associations'
    // floor do. Taken as it stood it put the pole of s0/(1 + ks c) at an
    // undershoot of 1/ks: with ks 200 per unit of signal, a meniscus that
    // rang by 1 % of a 0.5 loading failed the run as out of range.
    if (c < sp_.floor) c = sp_.floor;
    const float fs = static_cast<float>(ks * c + 1.0), fd = static_cast<float>(kd * c + 1.0);
    // 1 + ks c <= 0 is the pole of s0/(1 + ks c); 1 + kd c <= 0 a negative D.
    if (!(fs > 0) || !(fd > 0)) return false;
    s = static_cast<float>(sp_.s1 / fs);
    D = static_cast<float>(fd * sp_.D1);
    return true;
  }
  double fs, fd;
  if (!hard_.HardSphereFactors(c, static_cast<float>(sp_.s1), static_cast<float>(sp_.D1), fs, fd))
    return false;
  s = sp_.s1 * fs;
  D = sp_.D1 * fd;
  return true;
}

double CConcDependentCoefficients::DimerNonidealDivisor(double c) const {
  return dimerKs_ != 0 ? dimerKs_ * (c < 0 ? 0.0 : c) + 1.0 : 1.0;
}

bool CConcDependentCoefficients::Value(double c, double& s, double& D) {
  if (!AssociationValue(c, s, D)) return false;
  if (dimerKs_ == 0) return true;
  const double d = DimerNonidealDivisor(c);
  if (!(d > 0)) return false;
  s /= d;
  return true;
}

// The two-state associations node by node without the dispatch of Value:
// the same arithmetic, at every node of both half-steps.
struct CConcDependentCoefficients::TwoStateRule {
  bool trimer;
  double K;
  float s1, s2, D1, D2;
  double floor;
};

bool CConcDependentCoefficients::TwoState(TwoStateRule& rule) const {
  using Kind = ConcDependentSpecies::Kind;
  if (dimerKs_ != 0 || (sp_.kind != Kind::Dimer && sp_.kind != Kind::Trimer)) return false;
  rule.trimer = sp_.kind == Kind::Trimer;
  if (rule.trimer) {
    // The constants whose cube under- or overflows take Value's own path.
    const double K3 = K_ * K_ * K_;
    if (!(K3 > std::numeric_limits<double>::min()) || !std::isfinite(K3)) return false;
  }
  rule.K = K_;
  rule.s1 = static_cast<float>(sp_.s1), rule.s2 = static_cast<float>(sp_.s2);
  rule.D1 = static_cast<float>(sp_.D1), rule.D2 = static_cast<float>(sp_.D2);
  rule.floor = sp_.floor;
  return true;
}

bool CConcDependentCoefficients::LinearAlone() const {
  return sp_.kind == ConcDependentSpecies::Kind::Nonideal && linear && !cosolute && dimerKs_ == 0;
}

bool CConcDependentCoefficients::ThreeStates() const {
  using Kind = ConcDependentSpecies::Kind;
  return sp_.kind == Kind::DimerTetramer || sp_.kind == Kind::TetramerOctamer;
}

bool CConcDependentCoefficients::HardSphereAlone() const {
  return sp_.kind == ConcDependentSpecies::Kind::Nonideal && hard_.hardSphere && !linear && !cosolute &&
         dimerKs_ == 0 && !StickyHardSphereFlag;
}

bool CConcDependentCoefficients::Plain(const double* c, double* s, double* D, int N) {
  if (LinearAlone()) return LinearNonidealNodes({ks, kd, sp_.s1, sp_.D1, sp_.floor}, c, s, D, N, false);
  if (HardSphereAlone())
    return hard_.HardSphereNodes(c, static_cast<float>(sp_.s1), static_cast<float>(sp_.D1), sp_.s1, sp_.D1, s, D,
                                 N, false);
  TwoStateRule rule;
  if (TwoState(rule)) {
    TwoStateNodes(rule.trimer, {rule.K, rule.s1, rule.s2, rule.D1, rule.D2, rule.floor}, c, s, D, N, false);
    return true;
  }
  if (ThreeStates()) {
    table_.LookupNodes(c, s, D, N, false);
    return true;
  }
  for (int i = 1; i <= N; ++i)
    if (!Value(c[i], s[i], D[i])) return false;
  return true;
}

bool CConcDependentCoefficients::Averaged(const double* c0, const double* c1, double* s,
                                          double* D, int N) {
  if (LinearAlone()) return LinearNonidealNodes({ks, kd, sp_.s1, sp_.D1, sp_.floor}, c1, s, D, N, true);
  if (HardSphereAlone())
    return hard_.HardSphereNodes(c1, static_cast<float>(sp_.s1), static_cast<float>(sp_.D1), sp_.s1, sp_.D1, s, D,
                                 N, true);
  TwoStateRule rule;
  if (TwoState(rule)) {
    TwoStateNodes(rule.trimer, {rule.K, rule.s1, rule.s2, rule.D1, rule.D2, rule.floor}, c1, s, D, N, true);
    return true;
  }
  if (ThreeStates()) {
    table_.LookupNodes(c1, s, D, N, true);
    return true;
  }
  for (int i = 1; i <= N; ++i) {
    double sv, Dv;
    if (dimerKs_ == 0) {
      if (!Value(c1[i], sv, Dv)) return false;
      s[i] = (s[i] + sv) / 2;
      D[i] = (D[i] + Dv) / 2;
      continue;
    }
    double s0, D0;
    AssociationValue(c0[i], s0, D0);
    AssociationValue(c1[i], sv, Dv);
    const double d = DimerNonidealDivisor((c0[i] + c1[i]) / 2);
    if (!(d > 0)) return false;
    s[i] = (s0 + sv) / 2 / d;
    D[i] = (D[i] + Dv) / 2;
  }
  return true;
}

bool CConcDependentCoefficients::Midpoint(const double* c0, const double* c1, double* s,
                                          double* D, int N) {
  for (int i = 1; i <= N; ++i) {
    double s0, D0, sv, Dv;
    if (!AssociationValue(c0[i], s0, D0) || !AssociationValue(c1[i], sv, Dv)) return false;
    const double d = DimerNonidealDivisor(c1[i]);
    if (!(d > 0)) return false;
    s[i] = (s0 + sv) / 2 / d;
    D[i] = (D0 + Dv) / 2;
  }
  return true;
}

