#pragma once
// An independent solution of the Lamm equation whose coefficients depend on
// the local total concentration (rapid self-association, nonideality), for
// the model tests. Nothing of the program's solvers or coefficient formulas
// is used.
//
//   d(r c)/dt = -d(r J)/dr,  J = s(c) w^2 r c - D(c) dc/dr,  zero flux at m and b
//
// or, in a cell of constant cross-section (planar), dc/dt = -dJ/dr.
// s in S, D in cm^2/s, radii in cm, times in s, the rotor at constant rpm
// from t = 0, uniform loading c0. Finite volumes on even cells,
// Scharfetter-Gummel fluxes with s and D at the face's mean concentration;
// a step solves the linear system with the coefficients of c^n (predictor),
// then again from c^n with those of (c^n + c*)/2 (corrector), so that the
// lag of the coefficients costs no order. Implicit Euler steps of a tenth
// of dt for the first 2 dt (the loading's step at the meniscus would ring
// under Crank-Nicolson), Crank-Nicolson afterwards.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/finite_volume_lamm.h"

namespace modeltest {

struct ConcDependentFv {
  double m = 6.0, b = 7.2, rpm = 50000;
  int cells = 2400;
  double dt = 1.0;
  bool planar = false;
  // The loading: c0 from the meniscus to m + lamella, 0 beyond (0: c0 everywhere).
  double lamella = 0;
  // s (S) and D (cm^2/s) at total concentration c.
  std::function<void(double c, double& s, double& D)> coefficients;
  // Components instead (`componentCoefficients` set): component k's s and D
  // at total concentration c, each transported down its own gradient.
  std::function<void(int k, double c, double& s, double& D)> componentCoefficients;

  // Profiles at `times` (ascending), read at `radii` by linear interpolation
  // between cell centres.
  std::vector<std::vector<double>> Profiles(double c0, const std::vector<double>& times,
                                            const std::vector<double>& radii) const {
    ConcDependentFv one = *this;
    one.componentCoefficients = [this](int, double c, double& s, double& D) { coefficients(c, s, D); };
    return one.Total({c0}, times, radii);
  }

  // The total of components loaded at c0[k] (componentCoefficients).
  std::vector<std::vector<double>> Total(const std::vector<double>& c0, const std::vector<double>& times,
                                         const std::vector<double>& radii) const {
    const int n = cells, nk = static_cast<int>(c0.size());
    const double h = (b - m) / n, w2 = std::pow(rpm * 2 * 3.141592653589793 / 60, 2);
    std::vector<double> x(n), total(n), mid(n), lo(n), di(n), up(n), rhs(n), gam(n);
    std::vector<std::vector<double>> c(nk), star(nk), kl(nk, std::vector<double>(n)), kr = kl;
    for (int k = 0; k < nk; ++k) c[k].assign(n, c0[k]), star[k].resize(n);
    for (int i = 0; i < n; ++i) {
      x[i] = m + (i + 0.5) * h;
      if (lamella > 0 && x[i] > m + lamella)
        for (int k = 0; k < nk; ++k) c[k][i] = 0;
    }
    // The cross-section's weight at a radius.
    auto weight = [&](double r) { return planar ? 1.0 : r; };
    auto bern = [](double z) { return std::fabs(z) < 1e-8 ? 1.0 - 0.5 * z : z / std::expm1(z); };
    auto sum = [&](const std::vector<std::vector<double>>& v, std::vector<double>& to) {
      for (int i = 0; i < n; ++i) {
        to[i] = 0;
        for (int k = 0; k < nk; ++k) to[i] += v[k][i];
      }
    };
    // Face i (between cells i and i+1): w J = kl_i c_i - kr_i c_{i+1}, w the
    // cross-section's weight (r, or 1 when planar).
    auto faces = [&](const std::vector<double>& at) {
      for (int k = 0; k < nk; ++k)
        for (int i = 0; i + 1 < n; ++i) {
          double s, D;
          componentCoefficients(k, 0.5 * (at[i] + at[i + 1]), s, D);
          const double rf = m + (i + 1) * h, wf = weight(rf);
          if (D <= 0) {  // pure transport: upwind
            const double v = s * 1e-13 * w2 * rf * wf;
            kl[k][i] = std::max(v, 0.0);
            kr[k][i] = std::max(-v, 0.0);
            continue;
          }
          const double pe = s * 1e-13 * w2 * rf * h / D;
          kl[k][i] = wf * D / h * bern(-pe);
          kr[k][i] = wf * D / h * bern(pe);
        }
    };
    // (A c)_i = [(wJ)_{i-1/2} - (wJ)_{i+1/2}] / (w(x_i) h)
    auto apply = [&](const std::vector<double>& l, const std::vector<double>& r, const std::vector<double>& v,
                     int i) {
      double f = 0;
      if (i > 0) f += l[i - 1] * v[i - 1] - r[i - 1] * v[i];
      if (i + 1 < n) f -= l[i] * v[i] - r[i] * v[i + 1];
      return f / (weight(x[i]) * h);
    };
    auto solve = [&](int k, const std::vector<double>& from, double step, double theta, std::vector<double>& to) {
      const std::vector<double>&l = kl[k], &r = kr[k];
      for (int i = 0; i < n; ++i) {
        rhs[i] = from[i] + (1 - theta) * step * apply(l, r, from, i);
        const double a = theta * step / (weight(x[i]) * h);
        lo[i] = i > 0 ? -a * l[i - 1] : 0.0;
        up[i] = i + 1 < n ? -a * r[i] : 0.0;
        di[i] = 1 + a * ((i > 0 ? r[i - 1] : 0.0) + (i + 1 < n ? l[i] : 0.0));
      }
      double bet = di[0];
      to[0] = rhs[0] / bet;
      for (int i = 1; i < n; ++i) {
        gam[i] = up[i - 1] / bet;
        bet = di[i] - lo[i] * gam[i];
        to[i] = (rhs[i] - lo[i] * to[i - 1]) / bet;
      }
      for (int i = n - 2; i >= 0; --i) to[i] -= gam[i + 1] * to[i + 1];
    };
    std::vector<std::vector<double>> out;
    double t = 0;
    for (double target : times) {
      while (t < target - 1e-9) {
        const bool start = t < 2 * dt;
        const double step = std::min(start ? 0.1 * dt : dt, target - t), theta = start ? 1.0 : 0.5;
        sum(c, total);
        faces(total);
        for (int k = 0; k < nk; ++k) solve(k, c[k], step, theta, star[k]);
        sum(star, mid);
        for (int i = 0; i < n; ++i) mid[i] = 0.5 * (total[i] + mid[i]);
        faces(mid);
        for (int k = 0; k < nk; ++k) solve(k, c[k], step, theta, star[k]);
        c.swap(star);
        t += step;
      }
      sum(c, total);
      out.push_back(FvReadAtRadii(total, x[0], h, radii));
    }
    return out;
  }
};

// Rapid self-association of a monomer into n-mers of sizes a (and b):
// weight concentrations c1 = x, c_a = Ka x^a, c_b = Kb x^b. The total's
// transport has s = sum s_i c_i / c and, since each species diffuses down
// its own gradient dc_i/dr = (dc_i/dc) dc/dr, D = sum D_i dc_i/dx / (dc/dx).
// x from c by bisection on the monotone total (60 halvings: double precision).
struct MassAction {
  int a = 2, b = 0;  // b = 0: two states
  double Ka = 0, Kb = 0;
  double s[3] = {}, D[3] = {};  // monomer, a-mer, b-mer

  double Total(double x) const { return x + Ka * std::pow(x, a) + (b ? Kb * std::pow(x, b) : 0.0); }
  void operator()(double c, double& sw, double& Dw) const {
    c = std::max(c, 1e-12);
    double lo = 0, hi = c;
    for (int k = 0; k < 60; ++k) {
      const double x = 0.5 * (lo + hi);
      (Total(x) < c ? lo : hi) = x;
    }
    const double x = 0.5 * (lo + hi);
    const double ca = Ka * std::pow(x, a), cb = b ? Kb * std::pow(x, b) : 0.0;
    const double ga = a * ca / x, gb = b ? b * cb / x : 0.0;  // dc_i/dx
    const double total = x + ca + cb;
    sw = (s[0] * x + s[1] * ca + s[2] * cb) / total;
    Dw = (D[0] + D[1] * ga + D[2] * gb) / (1 + ga + gb);
  }
};

// Hard spheres at the volume fraction phi = phiPerSignal c of the total c:
// s = s0 (1 - phi)^4.27 / (1 + 2.28 phi), D = D0 (s / s0) / S(0) with the
// structure factor S(0) = (1 - phi)^4 / (1 + 2 phi)^2; phi held below
// 0.999, where s and D vanish in the rounding anyway.
inline std::function<void(double, double&, double&)> HardSpheres(double s0, double D0, double phiPerSignal) {
  return [=](double c, double& s, double& D) {
    const double phi = std::min(c * phiPerSignal, 0.999);
    const double fs = std::pow(1 - phi, 4.27) / (1 + 2.28 * phi);
    s = s0 * fs;
    D = D0 * fs * std::pow((1 + 2 * phi) / ((1 - phi) * (1 - phi)), 2);
  };
}

// A law of s and D tabulated at `n` + 1 even concentrations from 0 to cMax
// and interpolated linearly (a law that solves the mass action at every
// face and step would cost minutes); above cMax the law itself.
// n = 30000 at cMax = 1.5 loadings: a step of 5e-5 loadings, so that the
// interpolation's error (step^2 / 8 times the curvature of s(c) and D(c))
// matters only below some 1e-4 of the loading, where no signal is seen.
inline std::function<void(double, double&, double&)> Tabulated(std::function<void(double, double&, double&)> law,
                                                               double cMax, int n = 30000) {
  std::vector<double> s(n + 1), D(n + 1);
  for (int k = 0; k <= n; ++k) law(cMax * k / n, s[k], D[k]);
  return [=](double c, double& sc, double& Dc) {
    if (c >= cMax) return law(c, sc, Dc);
    const double q = std::max(c, 0.0) / cMax * n;
    const int k = static_cast<int>(q);
    sc = s[k] + (q - k) * (s[k + 1] - s[k]);
    Dc = D[k] + (q - k) * (D[k + 1] - D[k]);
  };
}

// An independent solution of the reacting system for the tests: finite
// volumes on an even grid, Scharfetter-Gummel fluxes of free A, free B and
// the complex, the totals advanced by Heun's method within the explicit
// bound, local equilibrium by the textbook root in every cell; second order
// in the cell width. Nothing of the program's solver is used.
struct CoupledFv {
  double m = 6.0, b = 7.2, rpm = 48000, K = 10;
  double s[3] = {3.6, 5.0, 7.4}, D[3] = {7e-7, 6.1e-7, 5.4e-7};  // A, B, AB
  int cells = 1500;
  double t = 0;
  std::vector<double> x, V, TA, TB, fa[3], fg[3];

  void Start(double a0, double b0) {
    const double h = (b - m) / cells, w2 = std::pow(rpm * M_PI / 30, 2);
    x.resize(cells), V.resize(cells);
    for (int i = 0; i < cells; ++i) {
      x[i] = m + (i + 0.5) * h;
      V[i] = 0.5 * (std::pow(m + (i + 1) * h, 2) - std::pow(m + i * h, 2));
    }
    TA.assign(cells, a0), TB.assign(cells, b0);
    auto bern = [](double z) { return std::fabs(z) < 1e-8 ? 1 - 0.5 * z : z / std::expm1(z); };
    for (int k = 0; k < 3; ++k) {
      fa[k].assign(cells, 0), fg[k].assign(cells, 0);
      for (int i = 0; i + 1 < cells; ++i) {
        const double r = m + (i + 1) * h, pe = s[k] * 1e-13 * w2 * r * h / D[k];
        fa[k][i] = r * D[k] / h * bern(-pe);  // r J = fa c_i - fg c_{i+1}
        fg[k][i] = r * D[k] / h * bern(pe);
      }
    }
  }
  double Complex(double a, double bb) const {
    const double S = a + bb + 1 / K;
    return 2 * a * bb / (S + std::sqrt(std::max(0.0, S * S - 4 * a * bb)));
  }
  void Rates(const std::vector<double>& A, const std::vector<double>& B, std::vector<double>& dA,
             std::vector<double>& dB) const {
    std::vector<double> c[3];
    for (auto& v : c) v.resize(cells);
    for (int i = 0; i < cells; ++i) {
      c[2][i] = Complex(A[i], B[i]);
      c[0][i] = A[i] - c[2][i], c[1][i] = B[i] - c[2][i];
    }
    dA.assign(cells, 0), dB.assign(cells, 0);
    for (int i = 0; i + 1 < cells; ++i) {
      double F[3];
      for (int k = 0; k < 3; ++k) F[k] = fa[k][i] * c[k][i] - fg[k][i] * c[k][i + 1];
      dA[i] -= (F[0] + F[2]) / V[i], dA[i + 1] += (F[0] + F[2]) / V[i + 1];
      dB[i] -= (F[1] + F[2]) / V[i], dB[i + 1] += (F[1] + F[2]) / V[i + 1];
    }
  }
  void AdvanceTo(double T) {
    const double h = (b - m) / cells;
    const double bound = 0.4 * h * h / *std::max_element(D, D + 3);
    std::vector<double> k1A, k1B, k2A, k2B, A(cells), B(cells);
    while (t < T - 1e-9) {
      const double dt = std::min(bound, T - t);
      Rates(TA, TB, k1A, k1B);
      for (int i = 0; i < cells; ++i) A[i] = TA[i] + dt * k1A[i], B[i] = TB[i] + dt * k1B[i];
      Rates(A, B, k2A, k2B);
      for (int i = 0; i < cells; ++i) TA[i] += 0.5 * dt * (k1A[i] + k2A[i]), TB[i] += 0.5 * dt * (k1B[i] + k2B[i]);
      t += dt;
    }
  }
  // Signal a + b + 2c = TA + TB with unit extinctions, linear between centres.
  double At(double r) const {
    const double h = (b - m) / cells;
    const int i = std::clamp(static_cast<int>(std::floor((r - m) / h - 0.5)), 0, cells - 2);
    const double f = (r - x[i]) / h;
    return (1 - f) * (TA[i] + TB[i]) + f * (TA[i + 1] + TB[i + 1]);
  }
  // The signal at `times` and `radii` from loadings a0 and b0, extrapolated
  // from `cells` / 2 and `cells` cells (the error's second order removed).
  std::vector<std::vector<double>> Extrapolated(double a0, double b0, const std::vector<double>& times,
                                                const std::vector<double>& radii) const {
    std::vector<std::vector<double>> sum(times.size(), std::vector<double>(radii.size(), 0.0));
    for (const auto& [n, weight] : {std::pair{cells / 2, -1.0 / 3}, std::pair{cells, 4.0 / 3}}) {
      CoupledFv f = *this;
      f.cells = n;
      f.Start(a0, b0);
      for (size_t j = 0; j < times.size(); ++j) {
        f.AdvanceTo(times[j]);
        for (size_t p = 0; p < radii.size(); ++p) sum[j][p] += weight * f.At(radii[p]);
      }
    }
    return sum;
  }
};

}  // namespace modeltest
