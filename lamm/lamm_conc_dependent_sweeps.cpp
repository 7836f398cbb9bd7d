// The Crank-Nicolson step of the concentration-dependent path: its rows
// formed a vector at a time and the tridiagonal system solved by Thomas
// sweeps, from the top alone or from both ends at once.
#include <algorithm>
#include <cmath>

#include "lamm/lamm_conc_dependent.h"
#include "lamm/lamm_conc_dependent_rows.h"
#include "lamm/lamm_ideal.h"
#include "numerics/constants.h"
#include "platform/error_box.h"

using namespace conc_dependent_rows;

namespace {

// Nodes handed on at a time beside the back substitution: enough for the
// vector units to work beside its chains, few enough to stay in the
// processor's window.
constexpr int kRowsPerBlock = 32;
// Fewer rows than this are eliminated from the top alone: from both ends the
// middle row m = N/2 needs a row above it (N >= 4), and below 8 rows the two
// chains are too short to gain from running side by side.
constexpr int kBothEndsRows = 8;

}  // namespace

bool CConcDependentPath::StepCrankNicolson(const double* s, const double* D, bool openBottom, double dt,
                                           const double* x, double* out) {
  dtStored_ = dt;
  const int N = N_;
  const double w2 = SvedbergOmega2(L_.rotor_.rpm);
  // The cap of AssembleCrankNicolson, decided by the same largest D: while
  // every D is a number no greater than the floor, that largest lies below
  // it too.
  const double floor = flatFloor_;
  const Lanes2 zero = {}, below = zero + floor;
  Lanes2 within = zero + 1.0;  // 1 in a lane whose D have all been below the floor
  int k = 1;
  for (; k < N; k += 2) within = Load2(D + k) <= below ? within : zero;
  bool beyond = !(within[0] == 1.0 && within[1] == 1.0);
  for (; k <= N; ++k) beyond = beyond || !(D[k] <= floor);
  if (beyond) D = CappedDiffusion(s, D, w2);
  const double *__restrict B0 = B_[0].data(), *__restrict B1 = B_[1].data(), *__restrict B2 = B_[2].data(),
                           *__restrict B3 = B_[3].data(), *__restrict B4 = B_[4].data(),
                           *__restrict B5 = B_[5].data(), *__restrict B6 = B_[6].data();
  const double *__restrict C0 = C_[0].data(), *__restrict C1 = C_[1].data(), *__restrict C2 = C_[2].data(),
                           *__restrict C3 = C_[3].data(), *__restrict C4 = C_[4].data(),
                           *__restrict C5 = C_[5].data(), *__restrict C6 = C_[6].data();
  const double *__restrict alo = Alo_.data(), *__restrict adi = Adi_.data(), *__restrict aup = Aup_.data();
  double *__restrict llo = Llo_.data(), *__restrict ldi = Ldi_.data(), *__restrict lup = Lup_.data();
  // The rhs goes into out, which the sweeps then solve in place.
  double* __restrict rhs = out;
  const double h = 0.5 * dt;
  // The left bands and rhs = (A + dt/2 K) x, row by row as AssembleCrankNicolson
  // and SolveCrankNicolson form them; the first and the last row apart, where
  // the sum of rhs has a term less.
  {
    const int i = 1;
    const double lo = w2 * (s[0] * C0[i] + s[1] * C2[i]) - (D[0] * B0[i] + D[1] * B2[i]);
    const double di = w2 * (s[0] * C1[i] + s[1] * C3[i] + s[2] * C5[i]) - (D[0] * B1[i] + D[1] * B3[i] + D[2] * B5[i]);
    const double up = w2 * (s[1] * C4[i] + s[2] * C6[i]) - (D[1] * B4[i] + D[2] * B6[i]);
    llo[i] = alo[i] - h * lo;
    ldi[i] = adi[i] - h * di;
    lup[i] = aup[i] - h * up;
    rhs[i] = (adi[i] + h * di) * x[i] + (aup[i] + h * up) * x[i + 1];
  }
  auto last = [&] {
    const int i = N;
    double lo = w2 * (s[i - 1] * C0[i] + s[i] * C2[i]) - (D[i - 1] * B0[i] + D[i] * B2[i]);
    double di = w2 * (s[i - 1] * C1[i] + s[i] * C3[i] + s[i + 1] * C5[i]) -
                (D[i - 1] * B1[i] + D[i] * B3[i] + D[i + 1] * B5[i]);
    if (openBottom && s[N] > 0) {
      // The outflow row.
      const double* r = L_.r_;
      const double g = r[N] / (r[N] - r[N - 1]);
      lo += g * D[N];
      di -= g * D[N] + r[N] * r[N] * s[N] * w2;
    }
    llo[i] = alo[i] - h * lo;
    ldi[i] = adi[i] - h * di;
    rhs[i] = (adi[i] + h * di) * x[i] + (alo[i] + h * lo) * x[i - 1];
  };
  const StepRows rows{{B0, B1, B2, B3, B4, B5, B6}, {C0, C1, C2, C3, C4, C5, C6}, alo, adi, aup, s, D, x, llo, ldi,
                      lup, rhs, w2, h};
  // (The last few rows one at a time, by the same body.)
  if (N >= 2) StepRowsBody<double>(rows, FormStepRows(rows, 2, N), N);
  last();
  if (N >= kBothEndsRows) return SweepFromBothEnds(out);
  if (!SweepInPlace(out, 1)) return false;
  if (solved_) solved_(1, N);
  return true;
}

// The Thomas elimination from both ends at once: rows 1..m-1 downwards by
// the continuants of SweepForward, rows N..m+1 upwards by their mirror
// image, the middle row m from both neighbours. The two chains of dependent
// operations are independent, so the processor runs them side by side: the
// step takes some 15 % less time than from the top alone. The solution
// differs from that one in rounding only (both lie within 5e-9 of the
// largest value from a solve in extended precision, over the 290 000 solves
// of a featureless nonideal fit), and a zero or infinite pivot fails the
// solve as it does there.
bool CConcDependentPath::SweepFromBothEnds(double* y) {
  const int N = N_, m = N / 2;
  const double *__restrict llo = Llo_.data(), *__restrict ldi = Ldi_.data(), *__restrict lup = Lup_.data();
  double *__restrict gam = gam_.data(), *__restrict eta = eta_.data();
  // From the top: th the continuants, p = th_(i-1) / th_i the reciprocal
  // pivots, gam_i = lup_(i-1) p_(i-1), and v the eliminated right-hand side.
  double th2 = 1.0, th1 = ldi[1];
  // From the bottom: ph, q and w the same, eta_j = llo_j q_j.
  double ph2 = 1.0, ph1 = ldi[N];
  if (th1 == 0 || !std::isfinite(th1)) return TridagFailure("Error 1 in tridag");
  if (ph1 == 0 || !std::isfinite(ph1)) return TridagFailure("Error 2 in tridag");
  double piv = 1.0 / th1, v = y[1] * piv;
  double q = 1.0 / ph1, w = y[N] * q;
  y[1] = v;
  y[N] = w;
  for (int i = 2, j = N - 1; i < m; ++i, --j) {
    const double th = ldi[i] * th1 - (llo[i] * lup[i - 1]) * th2;
    const double ph = ldi[j] * ph1 - (lup[j] * llo[j + 1]) * ph2;
    if (th == 0 || !std::isfinite(th) || ph == 0 || !std::isfinite(ph)) return TridagFailure("Error 2 in tridag");
    const double p = th1 / th, r = ph1 / ph;
    gam[i] = lup[i - 1] * piv;
    eta[j + 1] = llo[j + 1] * q;
    v = (y[i] - llo[i] * v) * p;
    w = (y[j] - lup[j] * w) * r;
    y[i] = v;
    y[j] = w;
    piv = p, q = r;
    th2 = th1, th1 = th;
    ph2 = ph1, ph1 = ph;
    RescaleContinuants(std::fabs(th), th1, th2);
    RescaleContinuants(std::fabs(ph), ph1, ph2);
  }
  // The bottom's last one or two rows (one more for an odd count).
  for (int j = N - m + 1; j > m; --j) {
    const double ph = ldi[j] * ph1 - (lup[j] * llo[j + 1]) * ph2;
    if (ph == 0 || !std::isfinite(ph)) return TridagFailure("Error 2 in tridag");
    const double r = ph1 / ph;
    eta[j + 1] = llo[j + 1] * q;
    w = (y[j] - lup[j] * w) * r;
    y[j] = w;
    q = r;
    ph2 = ph1, ph1 = ph;
    RescaleContinuants(std::fabs(ph), ph1, ph2);
  }
  eta[m + 1] = llo[m + 1] * q;
  gam[m] = lup[m - 1] * piv;
  // The middle row with x_(m-1) = v - gam_m x_m and x_(m+1) = w - eta_(m+1) x_m.
  const double dm = ldi[m] - llo[m] * gam[m] - lup[m] * eta[m + 1];
  if (dm == 0 || !std::isfinite(dm)) return TridagFailure("Error 2 in tridag");
  double u = (y[m] - llo[m] * v - lup[m] * w) / dm;
  y[m] = u;
  // Back outwards from the middle, both chains side by side, each block of
  // nodes handed on as it is final.
  double d = u;
  for (int hi = m - 1, lo2 = m + 1; hi >= 1 || lo2 <= N;) {
    const int lo = std::max(1, hi - kRowsPerBlock + 1), hi2 = std::min(N, lo2 + kRowsPerBlock - 1);
    int i = hi, j = lo2;
    for (; i >= lo && j <= hi2; --i, ++j) {
      u = y[i] - gam[i + 1] * u;
      d = y[j] - eta[j] * d;
      y[i] = u;
      y[j] = d;
    }
    for (; i >= lo; --i) y[i] = u = y[i] - gam[i + 1] * u;
    for (; j <= hi2; ++j) y[j] = d = y[j] - eta[j] * d;
    if (solved_) {
      if (hi >= lo) solved_(lo, hi);
      if (hi2 >= lo2) solved_(lo2, hi2);
    }
    hi = lo - 1;
    lo2 = hi2 + 1;
  }
  if (solved_) solved_(m, m);
  return true;
}

bool CConcDependentPath::TridagFailure(const char* text) {
  if (!L_.inWorker_) ErrorBox(text);
  L_.errTridag_ = 1;
  return false;
}

// Thomas elimination with the pivots p_i = theta_i / theta_(i-1) of the
// continuants theta_i = d_i theta_(i-1) - l_i u_(i-1) theta_(i-2): the
// recurrence needs no division, so the divisions for 1/p_i leave the
// critical path. theta is rescaled by powers of two, which the ratios do
// not see.
bool CConcDependentPath::SweepFirstRow(double* y, int f, SweepState& st) {
  st.th2 = 1.0;
  st.th1 = Ldi_[f];
  if (st.th1 == 0 || !std::isfinite(st.th1)) return TridagFailure("Error 1 in tridag");
  st.piv = 1.0 / st.th1;
  st.v = y[f] * st.piv;
  y[f] = st.v;
  return true;
}

bool CConcDependentPath::SweepForward(double* __restrict y, int from, int to, SweepState& st) {
  const double *__restrict llo = Llo_.data(), *__restrict ldi = Ldi_.data(), *__restrict lup = Lup_.data();
  double* __restrict gam = gam_.data();
  double th2 = st.th2, th1 = st.th1, piv = st.piv, v = st.v;  // kept in registers along the rows
  for (int i = from; i <= to; ++i) {
    const double th = ldi[i] * th1 - (llo[i] * lup[i - 1]) * th2;
    if (th == 0 || !std::isfinite(th)) return TridagFailure("Error 2 in tridag");
    const double p = th1 / th;
    gam[i] = lup[i - 1] * piv;
    v = (y[i] - llo[i] * v) * p;
    y[i] = v;
    piv = p;
    th2 = th1;
    th1 = th;
    RescaleContinuants(std::fabs(th), th1, th2);
  }
  st = {th1, th2, piv, v};
  return true;
}

void CConcDependentPath::SweepBack(double* __restrict y, int f, double v) {
  const double* __restrict gam = gam_.data();
  for (int i = N_ - 1; i >= f; --i) {
    v = y[i] - gam[i + 1] * v;
    y[i] = v;
  }
}

bool CConcDependentPath::SweepInPlace(double* y, int f) {
  SweepState st;
  if (!SweepFirstRow(y, f, st) || !SweepForward(y, f + 1, N_, st)) return false;
  SweepBack(y, f, st.v);
  return true;
}
