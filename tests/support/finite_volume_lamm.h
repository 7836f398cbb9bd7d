#pragma once
// Independent references for the Lamm equation, solved by finite volumes
// rather than finite elements: one species from unit loading (the approach
// to sedimentation equilibrium), and a rapidly self-associating component.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

// Cell values c (centres x0, x0 + h, ...) read at radii by linear
// interpolation, held at the end cells.
inline std::vector<double> FvReadAtRadii(const std::vector<double>& c, double x0, double h,
                                         const std::vector<double>& radii) {
  const int n = static_cast<int>(c.size());
  std::vector<double> profile;
  for (double r : radii) {
    const double q = std::clamp((r - x0) / h, 0.0, n - 1.000001);
    const int i = static_cast<int>(q);
    profile.push_back(c[i] + (q - i) * (c[i + 1] - c[i]));
  }
  return profile;
}

// One theta step of dc/dt = A c over dt, A tridiagonal (aL, aD, aU): from
// `from` into `to` (which may be `from`), solved by the Thomas algorithm in
// the work rows lo, di, up, rhs, gam.
struct FvTridiagonalStep {
  std::vector<double> lo, di, up, rhs, gam;
  explicit FvTridiagonalStep(int n) : lo(n), di(n), up(n), rhs(n), gam(n) {}
  void operator()(const std::vector<double>& aL, const std::vector<double>& aD, const std::vector<double>& aU,
                  const std::vector<double>& from, std::vector<double>& to, double dt, double theta) {
    const int n = static_cast<int>(from.size());
    for (int i = 0; i < n; ++i) {
      double ac = aD[i] * from[i];
      if (i > 0) ac += aL[i] * from[i - 1];
      if (i + 1 < n) ac += aU[i] * from[i + 1];
      rhs[i] = from[i] + (1 - theta) * dt * ac;
      lo[i] = -theta * dt * aL[i];
      di[i] = 1 - theta * dt * aD[i];
      up[i] = -theta * dt * aU[i];
    }
    double bet = di[0];
    to[0] = rhs[0] / bet;
    for (int i = 1; i < n; ++i) {
      gam[i] = up[i - 1] / bet;
      bet = di[i] - lo[i] * gam[i];
      to[i] = (rhs[i] - lo[i] * to[i - 1]) / bet;
    }
    for (int i = n - 2; i >= 0; --i) to[i] -= gam[i + 1] * to[i + 1];
  }
};

// An independent solution: 1500 cells of equal width, Scharfetter-Gummel
// fluxes (exact at equilibrium for the face radius), the rotor speed
// rpmAt(t) with its kinks. Profiles at times[k] are read at radii by linear
// interpolation between cell centres.
inline std::vector<std::vector<double>> FiniteVolumeApproach(double s, double D, double m, double b,
                                                      const std::function<double(double)>& rpmAt,
                                                      const std::vector<double>& kinks,
                                                      const std::vector<double>& times,
                                                      const std::vector<double>& radii) {
  const int n = 1500;
  const double h = (b - m) / n;
  std::vector<double> x(n), c(n, 1.0);
  FvTridiagonalStep implicitStep(n);
  for (int i = 0; i < n; ++i) x[i] = m + (i + 0.5) * h;
  auto bern = [](double z) { return std::fabs(z) < 1e-8 ? 1.0 - 0.5 * z : z / std::expm1(z); };
  // A c for face speeds at rotor speed v: (A c)_i = (r J)_{i-1/2} - (r J)_{i+1/2}, over x_i h.
  auto assemble = [&](double v, std::vector<double>& aL, std::vector<double>& aD, std::vector<double>& aU) {
    const double w2 = std::pow(v * M_PI / 30.0, 2);
    std::fill(aL.begin(), aL.end(), 0.0);
    std::fill(aD.begin(), aD.end(), 0.0);
    std::fill(aU.begin(), aU.end(), 0.0);
    for (int i = 0; i + 1 < n; ++i) {
      const double rf = m + (i + 1) * h, pe = s * 1e-13 * w2 * rf * h / D;
      const double kl = rf * D / h * bern(-pe), kr = rf * D / h * bern(pe);  // rJ = kl cL - kr cR
      aD[i] -= kl / (x[i] * h);
      aU[i] += kr / (x[i] * h);
      aL[i + 1] += kl / (x[i + 1] * h);
      aD[i + 1] -= kr / (x[i + 1] * h);
    }
  };
  std::vector<double> aL(n), aD(n), aU(n);
  double assembled = -1;
  auto step = [&](double t, double dt, double theta) {
    const double v = rpmAt(t + 0.5 * dt);
    if (v != assembled) assemble(v, aL, aD, aU);
    assembled = v;
    implicitStep(aL, aD, aU, c, c, dt, theta);
  };
  std::vector<std::vector<double>> out;
  double t = 0;
  // Implicit 1 s steps from every kink of the speed course for 120 s,
  // Crank-Nicolson steps of up to 60 s elsewhere, none across a kink.
  auto nearKink = [&](double time) {
    for (double k : kinks)
      if (time >= k && time < k + 120) return true;
    return false;
  };
  for (double target : times) {
    while (t < target - 1e-9) {
      const bool fine = nearKink(t);
      double dt = std::min(fine ? 1.0 : 60.0, target - t);
      for (double k : kinks)
        if (k > t && k < t + dt) dt = k - t;
      step(t, dt, fine ? 1.0 : 0.5);
      t += dt;
    }
    out.push_back(FvReadAtRadii(c, x[0], h, radii));
  }
  return out;
}


// An independent solution of one rapidly equilibrating component: s and D
// the weight- and gradient-average of the local total concentration c
// (sAndD(c) returns both, s in S, D in cm^2/s), uniform loading c0 at
// constant rotor speed from t = 0. 1500 cells of equal width with the
// Scharfetter-Gummel fluxes above, their s and D taken at the face's mean
// concentration; each step predicts with the coefficients at its start
// and corrects with those at its middle (second order in time), implicit
// 1 s steps for the first 120 s (the meniscus's jump), Crank-Nicolson
// steps of 5 s after.
inline std::vector<std::vector<double>> FiniteVolumeRapidAssociation(
    const std::function<std::pair<double, double>(double)>& sAndD, double c0, double m, double b, double rpm,
    const std::vector<double>& times, const std::vector<double>& radii) {
  const int n = 1500;
  const double h = (b - m) / n, w2 = std::pow(rpm * M_PI / 30.0, 2);
  std::vector<double> x(n), c(n, c0), mid(n), aL(n), aD(n), aU(n);
  for (int i = 0; i < n; ++i) x[i] = m + (i + 0.5) * h;
  auto bern = [](double z) { return std::fabs(z) < 1e-8 ? 1.0 - 0.5 * z : z / std::expm1(z); };
  auto assemble = [&](const std::vector<double>& at) {
    std::fill(aL.begin(), aL.end(), 0.0);
    std::fill(aD.begin(), aD.end(), 0.0);
    std::fill(aU.begin(), aU.end(), 0.0);
    for (int i = 0; i + 1 < n; ++i) {
      const auto [s, D] = sAndD(0.5 * (at[i] + at[i + 1]));
      const double rf = m + (i + 1) * h, pe = s * 1e-13 * w2 * rf * h / D;
      const double kl = rf * D / h * bern(-pe), kr = rf * D / h * bern(pe);
      aD[i] -= kl / (x[i] * h);
      aU[i] += kr / (x[i] * h);
      aL[i + 1] += kl / (x[i + 1] * h);
      aD[i + 1] -= kr / (x[i + 1] * h);
    }
  };
  // From `from` over dt with the coefficients assembled last, into `to`.
  FvTridiagonalStep implicitStep(n);
  auto solve = [&](const std::vector<double>& from, std::vector<double>& to, double dt, double theta) {
    implicitStep(aL, aD, aU, from, to, dt, theta);
  };
  std::vector<double> predicted(n);
  std::vector<std::vector<double>> out;
  double t = 0;
  for (double target : times) {
    while (t < target - 1e-9) {
      const bool start = t < 120.0;
      const double dt = std::min(start ? 1.0 : 5.0, target - t), theta = start ? 1.0 : 0.5;
      assemble(c);
      solve(c, predicted, dt, theta);
      for (int i = 0; i < n; ++i) mid[i] = 0.5 * (c[i] + predicted[i]);
      assemble(mid);
      solve(c, c, dt, theta);
      t += dt;
    }
    out.push_back(FvReadAtRadii(c, x[0], h, radii));
  }
  return out;
}
