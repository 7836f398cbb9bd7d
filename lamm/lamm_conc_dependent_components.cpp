// The components of the nonideal multiple-species model on the
// concentration-dependent path: their common factors at the total, and
// their Crank-Nicolson steps, alone or two side by side in vector lanes.
#include <algorithm>
#include <cmath>

#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "lamm/lamm_ideal.h"
#include "numerics/constants.h"
#include "platform/error_box.h"

using namespace conc_dependent_rows;

bool CConcDependentPath::ComponentFactors(int kind) {
  const std::vector<std::vector<double>>& from = kind == 1 ? old_ : trial_;
  double* fsAt = (kind == 1 ? fsOld_ : fsNew_).data();
  double* fdAt = (kind == 1 ? fdOld_ : fdNew_).data();
  const float s0 = static_cast<float>(L_.compS_[1]), D0 = static_cast<float>(L_.compD_[1]);
  mean_ = kind != 1;
  const int N = N_;
  // The total at each node, summed in the order of live_.
  double* __restrict total = total_.data();
  if (live_.size() == 1) {
    const double* __restrict c = from[static_cast<size_t>(live_[0])].data();
    int i = 1;
    for (; i < N; i += 2) Store2(total + i, 0.0 + Load2(c + i));
    for (; i <= N; ++i) total[i] = 0.0 + c[i];
  } else {
    for (int i = 1; i <= N; ++i) total[i] = 0;
    for (int k : live_) {
      const double* __restrict c = from[static_cast<size_t>(k)].data();
      for (int i = 1; i <= N; ++i) total[i] += c[i];
    }
  }
  bool ok = true;
  if (nonideal_.on && !nonideal_.hardSphere) {
    // The linear factors of NonidealityModel::Factors, node by node without
    // a branch; the rare node out of the float range then goes through
    // Factors' own way out.
    const double ks = nonideal_.ks, kd = nonideal_.kd;
    // A vector of nodes at a time, each lane's arithmetic and conversions
    // the scalar ones; the rest one by one.
    bool inRange = true;
    LinearFactors(total, ks, kd, fsAt, fdAt, 1, N, inRange);
    if (!inRange)
      for (int j = 1; j <= N; ++j) {
        const float df = static_cast<float>(fdAt[j]);
        if (!(df > 0 && df <= 3.4e38f)) ok = FactorsBeyondFloat(total[j], fsAt[j], fdAt[j]) && ok;
      }
  } else {
    for (int i = 1; i <= N; ++i) ok = Factors(total[i], s0, D0, fsAt[i], fdAt[i]) && ok;
  }
  // The largest fd only decides which components StepComponents solves
  // side by side: none while one is live.
  double most = 0;
  if (live_.size() > 1)
    for (int i = 1; i <= N; ++i) {
      const double fd = mean_ ? std::max(fdAt[i], fdOld_[i]) : fdAt[i];
      if (!(fd <= most)) most = fd;
    }
  fdMost_ = most;
  return ok;
}

void CConcDependentPath::StepComponents(const std::vector<std::vector<double>>& from,
                                        std::vector<std::vector<double>>& to, double dt) {
  dtStored_ = dt;
  // A D that may reach the cap of AssembleCrankNicolson (above its floor)
  // is left to it.
  auto alone = [&](int k) {
    // Component k's s and D at each node: its s0 and D0 times the factors,
    // or the mean of those at both ends of the step.
    const double s0 = L_.compS_[k], D0 = L_.compD_[k];
    const double *__restrict fsOld = fsOld_.data(), *__restrict fdOld = fdOld_.data();
    const double *__restrict fsNew = fsNew_.data(), *__restrict fdNew = fdNew_.data();
    double *__restrict s = sN.data(), *__restrict D = DN.data();
    if (nodesReady_) {
      // Formed already (TrialStep).
    } else if (mean_) {
      NodeValues<true>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, 1, N_);
    } else {
      NodeValues<false>(fsOld, fdOld, fsNew, fdNew, s0, D0, s, D, 1, N_);
    }
    if (!StepCrankNicolson(s, D, openBottom_, dt, from[k].data(), to[k].data())) to[k] = from[k];
  };
  bool capped = false;
  for (int k : live_) capped = capped || !(L_.compD_[k] * fdMost_ <= flatFloor_);
  const size_t n = live_.size();
  // Two components at a time in the lanes of a 128-bit vector; one left
  // over, or any where D may be capped, alone.
  for (size_t first = 0; first < n; first += 2) {
    if (capped || first + 1 == n) {
      alone(live_[first]);
      if (first + 1 < n) alone(live_[first + 1]);
      continue;
    }
    const int at = static_cast<int>(first);
    mean_ ? SolveComponentsTogether<Lanes2, 2, true>(at, from, to, dt)
          : SolveComponentsTogether<Lanes2, 2, false>(at, from, to, dt);
  }
}

// AssembleCrankNicolson and SolveCrankNicolson (from row 1) for the W
// live components from `first` on side by side, one in each lane of V, with the same operations
// in the same order (each lane's arithmetic is the scalar one's, so the
// results are the same to the bit): the sweeps are chains of dependent
// operations, which lanes and the processor overlap, and each row's bands
// are formed as the sweep reaches it instead of being stored.
template <typename V, int W, bool Mean>
void CConcDependentPath::SolveComponentsTogether(int first, const std::vector<std::vector<double>>& from,
                                                 std::vector<std::vector<double>>& to, double dt) {
  const int N = N_;
  const double w2 = SvedbergOmega2(L_.rotor_.rpm);
  const double h = 0.5 * dt;
  const double *__restrict alo = Alo_.data(), *__restrict adi = Adi_.data(), *__restrict aup = Aup_.data();
  const double *__restrict B0 = B_[0].data(), *__restrict B1 = B_[1].data(), *__restrict B2 = B_[2].data(),
                           *__restrict B3 = B_[3].data(), *__restrict B4 = B_[4].data(),
                           *__restrict B5 = B_[5].data(), *__restrict B6 = B_[6].data();
  const double *__restrict C0 = C_[0].data(), *__restrict C1 = C_[1].data(), *__restrict C2 = C_[2].data(),
                           *__restrict C3 = C_[3].data(), *__restrict C4 = C_[4].data(),
                           *__restrict C5 = C_[5].data(), *__restrict C6 = C_[6].data();
  const double *__restrict fsOld = fsOld_.data(), *__restrict fdOld = fdOld_.data();
  const double *__restrict fsNew = fsNew_.data(), *__restrict fdNew = fdNew_.data();
  const double* x[W];
  double* y[W];
  double* gam[W];
  V s0 = {}, D0 = {};
  for (int q = 0; q < W; ++q) {
    const size_t k = static_cast<size_t>(live_[static_cast<size_t>(first + q)]);
    x[q] = from[k].data();
    y[q] = to[k].data();
    gam[q] = gamK_[k].data();
    s0[q] = L_.compS_[k];
    D0[q] = L_.compD_[k];
  }
  // As StepComponents' alone.
  auto sAt = [&](int i) { return Mean ? 0.5 * (fsNew[i] * s0 + fsOld[i] * s0) : fsOld[i] * s0; };
  auto dAt = [&](int i) { return Mean ? 0.5 * (fdNew[i] * D0 + fdOld[i] * D0) : fdOld[i] * D0; };
  auto load = [&](int i) {
    V v;
    for (int q = 0; q < W; ++q) v[q] = x[q][i];
    return v;
  };
  // s, D and x at the nodes i - 1, i, i + 1 (s and D 0 beyond the ends).
  V sm = {}, si = sAt(1), sp, Dm = {}, Di = dAt(1), Dp;
  V xm = {}, xi = load(1), xp;
  const char* failed[W] = {};
  V th1 = {}, th2 = {}, piv = {}, lupPrev = {}, yv = {};
  const double* r = L_.r_;
  const V zero = {};
  for (int i = 1; i <= N; ++i) {
    const bool last = i == N;
    sp = last ? zero : sAt(i + 1);
    Dp = last ? zero : dAt(i + 1);
    xp = last ? zero : load(i + 1);
    V lo = w2 * (sm * C0[i] + si * C2[i]) - (Dm * B0[i] + Di * B2[i]);
    V di = w2 * (sm * C1[i] + si * C3[i] + sp * C5[i]) - (Dm * B1[i] + Di * B3[i] + Dp * B5[i]);
    const V up = w2 * (si * C4[i] + sp * C6[i]) - (Di * B4[i] + Dp * B6[i]);
    if (last && openBottom_) {
      // The outflow row of AssembleCrankNicolson, where s_N > 0.
      const double g = r[N] / (r[N] - r[N - 1]);
      for (int q = 0; q < W; ++q)
        if (si[q] > 0) {
          lo[q] += g * Di[q];
          di[q] -= g * Di[q] + r[N] * r[N] * si[q] * w2;
        }
    }
    const V llo = alo[i] - h * lo, rlo = alo[i] + h * lo;
    const V ldi = adi[i] - h * di, rdi = adi[i] + h * di;
    const V lup = last ? aup[N] + zero : aup[i] - h * up, rup = aup[i] + h * up;
    V rhs = rdi * xi;
    if (i > 1) rhs += rlo * xm;
    if (!last) rhs += rup * xp;
    V th;
    if (i == 1) {
      th = ldi;
      th2 = zero + 1.0;
    } else {
      th = ldi * th1 - (llo * lupPrev) * th2;
    }
    const V mag = th < 0 ? -th : th;
    // A zero or non-finite pivot: the component fails, its lane goes on
    // harmlessly.
    const auto bad = (th == 0) | !(mag <= 1.7976931348623157e308);
    bool any = false;
    for (int q = 0; q < W; ++q) any = any || bad[q] != 0;
    if (any)
      for (int q = 0; q < W; ++q)
        if (bad[q] != 0) {
          if (!failed[q]) failed[q] = i == 1 ? "Error 1 in tridag" : "Error 2 in tridag";
          th[q] = 1.0;
        }
    if (i == 1) {
      piv = 1.0 / th;
      yv = rhs * piv;
      th1 = th;
    } else {
      const V p = th1 / th;
      const V g = lupPrev * piv;
      for (int q = 0; q < W; ++q) gam[q][i] = g[q];
      yv = (rhs - llo * yv) * p;
      piv = p;
      th2 = th1;
      th1 = th;
      const V m = th < 0 ? -th : th;
      const auto far = (m > 0x1p+500) | (m < 0x1p-500);
      bool rescale = false;
      for (int q = 0; q < W; ++q) rescale = rescale || far[q] != 0;
      if (rescale)
        for (int q = 0; q < W; ++q)
          if (far[q] != 0) {
            const double scale = m[q] > 1 ? 0x1p-500 : 0x1p+500;
            th1[q] *= scale;
            th2[q] *= scale;
          }
    }
    for (int q = 0; q < W; ++q) y[q][i] = yv[q];
    lupPrev = lup;
    sm = si;
    si = sp;
    Dm = Di;
    Di = Dp;
    xm = xi;
    xi = xp;
  }
  for (int i = N - 1; i >= 1; --i) {
    V g, v;
    for (int q = 0; q < W; ++q) {
      g[q] = gam[q][i + 1];
      v[q] = y[q][i];
    }
    yv = v - g * yv;
    for (int q = 0; q < W; ++q) y[q][i] = yv[q];
  }
  for (int q = 0; q < W; ++q) {
    if (!failed[q]) continue;
    if (!L_.inWorker_) ErrorBox(failed[q]);
    L_.errTridag_ = 1;
    const size_t k = static_cast<size_t>(live_[static_cast<size_t>(first + q)]);
    to[k] = from[k];
  }
}

// The weighted sum of the live components at each node, from 0 in the
// order of live_.
void CConcDependentPath::SumComponents(const std::vector<std::vector<double>>& from, double* __restrict to) const {
  if (live_.empty()) {
    std::fill(to + 1, to + N_ + 1, 0.0);
    return;
  }
  for (size_t q = 0; q < live_.size(); ++q) {
    const int k = live_[q];
    const double w = L_.compWeight_[k];
    const double* __restrict v = from[static_cast<size_t>(k)].data();
    AddScaled(v, w, to, 1, N_ + 1, q == 0);
  }
}

bool CConcDependentPath::StepReadyingNext(std::vector<std::vector<double>>& to, double dt, double* sum, double* fs,
                                          double* fd, bool mean) {
  const size_t k = static_cast<size_t>(live_[0]);
  const double* v = to[k].data();
  const double ks = nonideal_.ks, kd = nonideal_.kd, s0 = L_.compS_[k], D0 = L_.compD_[k];
  const double *fsOld = mean ? fsOld_.data() : fs, *fdOld = mean ? fdOld_.data() : fd;
  double *sAt = sN.data(), *dAt = DN.data();
  bool inRange = true;
  solved_ = [=, &inRange](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) sum[i] = 0.0 + 1.0 * v[i];
    LinearFactors(v, ks, kd, fs, fd, lo, hi, inRange);
    if (mean)
      NodeValues<true>(fsOld, fdOld, fs, fd, s0, D0, sAt, dAt, lo, hi);
    else
      NodeValues<false>(fs, fd, fs, fd, s0, D0, sAt, dAt, lo, hi);
  };
  StepComponents(old_, to, dt);
  solved_ = nullptr;
  return inRange && !L_.errTridag_;
}
