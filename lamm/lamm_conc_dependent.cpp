// The concentration-dependent path's set-up, assembly, per-node models and
// run; its sweeps, the components' steps and the step control live in
// lamm_conc_dependent_{sweeps,components,steps}.cpp, the vector row bodies in
// lamm_conc_dependent_rows.{h,cpp}.
#include "lamm/lamm_conc_dependent.h"

#include <algorithm>
#include <cmath>

#include "lamm/fe_integrals.h"
#include "lamm/lamm_ideal.h"
#include "lamm/quiet_steps.h"
#include "numerics/constants.h"

namespace {
// Largest dc/c tolerance of a step while s and D follow c: the coefficients
// of a step are averaged from its ends only, and longer steps leave an
// associating boundary about 1e-3 of the loading behind. The components'
// linearised step takes none from its ends and is not capped: its runs take
// half the steps at the same accuracy against the ideal species.
constexpr double kConcDependentMaxDc = 0.5;
// A diffusion so fast that the cell is flat to this fraction of its
// concentration against sedimentation is taken as infinitely fast. Beyond
// it the Crank-Nicolson matrix, A - dt/2 K, holds the mass term A only to
// the rounding of K's entries (relative rounding times dt D / h^2): a
// nonideality kd c of 1e12 lost or made 2-10 % of the loading, 1e14 gave
// a negative profile, and the solver reported neither. Held at the cap the
// rounding stays below about 1e-7 of the loading per cm^2/s of D (measured
// on 500-4000 nodes), so the two errors are of one size, 1e-5.
constexpr double kFlatCellFraction = 1e-5;
// Without sedimentation the cap is the diffusion that crosses the cell in
// 100 ms, far below any scan's time.
constexpr double kCellCrossingRate = 10;  // 1/s

// The element integrals of AssembleNonidealMatrices on a grid of any
// spacing: A (int r phi_i phi_j), B (int r phi_i' phi_j' phi_k) and C
// (int r^2 phi_i' phi_j phi_k) of row i, summed over its two elements by
// three-point Gauss-Legendre, exact for their polynomials (degree 4 at most).
void GradedGridIntegrals(const double* x, int N, double* alo, double* adi, double* aup, std::vector<double>* B,
                         std::vector<double>* C) {
  const long double g = 0.7745966692414833770358530799564799L;  // sqrt(3/5)
  const long double nodes[3] = {-g, 0.0L, g}, weights[3] = {5.0L / 9, 8.0L / 9, 5.0L / 9};
  // The seven (j, k) patterns of B_ and C_ as offsets from i.
  const int pj[7] = {-1, 0, -1, 0, 1, 0, 1}, pk[7] = {-1, -1, 0, 0, 0, 1, 1};
  for (int i = 1; i <= N; ++i) {
    long double a[3] = {}, b[7] = {}, c[7] = {};
    // Element e spans x_e .. x_(e+1): the one left of node i, the one right of it.
    for (int e = i - 1; e <= i; ++e) {
      if (e < 1 || e + 1 > N) continue;
      const long double lo = x[e], hi = x[e + 1], h = hi - lo;
      for (int q = 0; q < 3; ++q) {
        const long double r = 0.5L * (lo + hi) + 0.5L * h * nodes[q], w = 0.5L * h * weights[q];
        // Hat j's value and slope at r in this element (0 off its ends).
        auto hat = [&](int j, long double& v, long double& d) {
          v = d = 0;
          if (j == e) v = (hi - r) / h, d = -1 / h;
          if (j == e + 1) v = (r - lo) / h, d = 1 / h;
        };
        long double vi, di;
        hat(i, vi, di);
        for (int o = -1; o <= 1; ++o) {
          long double vj, dj;
          hat(i + o, vj, dj);
          a[o + 1] += w * r * vi * vj;
        }
        for (int p = 0; p < 7; ++p) {
          long double vj, dj, vk, dk;
          hat(i + pj[p], vj, dj);
          hat(i + pk[p], vk, dk);
          b[p] += w * r * di * dj * vk;
          c[p] += w * r * r * di * vj * vk;
        }
      }
    }
    alo[i] = static_cast<double>(a[0]);
    adi[i] = static_cast<double>(a[1]);
    aup[i] = static_cast<double>(a[2]);
    for (int p = 0; p < 7; ++p) {
      B[p][static_cast<size_t>(i)] = static_cast<double>(b[p]);
      C[p][static_cast<size_t>(i)] = static_cast<double>(c[p]);
    }
  }
}

}  // namespace

bool ConcDependentSchemeValid(float scheme) {
  const float a = std::fabs(scheme);
  return a == 1.0f || a == 2.0f || a == 3.0f;
}

NonidealityModel NonidealityFromSettings(const CLammIdeal& L) {
  const ConcDependentModel& m = L.cdModel_;
  NonidealityModel n;
  n.on = m.nonideality;
  n.hardSphere = m.hardSphere;
  n.scale = m.scale > 0 ? m.scale : 1.0;
  if (m.hardSphere) {
    n.k = std::fabs(m.a);
    n.tau = std::fabs(m.b);
  } else {
    n.ks = (m.signA ? 1.0 : -1.0) * std::pow(10.0, m.a) / n.scale;
    n.kd = (m.signB ? 1.0 : -1.0) * std::pow(10.0, m.b) / n.scale;
  }
  n.vbar = static_cast<float>(L.conditions_.vbar);
  n.rho = static_cast<float>(L.conditions_.density);
  n.T = static_cast<float>(L.conditions_.temperature);
  n.eta = static_cast<float>(L.conditions_.viscosity);
  return n;
}

void CLammIdeal::SetConcDependentModel(const ConcDependentModel& model) {
  cdModel_ = model;
  concDependentSolver_ = true;
  concDependentModel_ = true;
  opt_.automaticGridSize = false;
  opt_.optimiseGrid = false;
}

void CLammIdeal::SolveConcDependent() {
  CConcDependentPath path(*this);
  path.Run();
}

// ------------------------------------------------------------ assembly

void CConcDependentPath::Allocate(int components) {
  N_ = L_.N_;
  const size_t n = static_cast<size_t>(N_) + 2;
  for (std::vector<double>* v : {&sN, &DN, &cOld, &cTrial, &Alo_, &Adi_, &Aup_, &DCapped_, &Llo_, &Ldi_, &Lup_,
                                  &Rlo_, &Rdi_, &Rup_, &rhs_, &gam_, &eta_, &fsOld_, &fdOld_, &fsNew_,
                                  &fdNew_, &total_})
    v->assign(n, 0.0);
  for (int p = 0; p < 7; ++p) {
    B_[p].assign(n, 0.0);
    C_[p].assign(n, 0.0);
  }
  nc_ = components;
  old_.assign(static_cast<size_t>(nc_) + 1, std::vector<double>(n, 0.0));
  trial_ = acc_ = gamK_ = old_;
  live_.clear();
}

void CConcDependentPath::AssembleNonidealMatrices() {
  const double* x = L_.r_;
  const double m = L_.meniscus_, b = L_.bottom_;
  h_ = (b - m) / (N_ - 1);
  // At sedimentation-diffusion equilibrium ln c rises by s w^2 (b^2 - m^2) / (2 D)
  // across the cell.
  flatPerSw2_ = (b * b - m * m) / (2 * kFlatCellFraction);
  flatFloor_ = (b - m) * (b - m) * kCellCrossingRate;
  // (Only the components' pile grid is graded here: every other model keeps
  // the integrals it had.)
  if (L_.NonUniformGrid() && nc_ > 0) {
    GradedGridIntegrals(x, N_, Alo_.data(), Adi_.data(), Aup_.data(), B_, C_);
    return;
  }
  for (int i = 1; i <= N_; ++i) {
    Alo_[i] = i > 1 ? static_cast<double>(FEIntegralA(x, N_, m, b, i, i - 1)) : 0.0;
    Adi_[i] = static_cast<double>(FEIntegralA(x, N_, m, b, i, i));
    Aup_[i] = i < N_ ? static_cast<double>(FEIntegralA(x, N_, m, b, i, i + 1)) : 0.0;
    const int pj[7] = {i - 1, i, i - 1, i, i + 1, i, i + 1};
    const int pk[7] = {i - 1, i - 1, i, i, i, i + 1, i + 1};
    for (int p = 0; p < 7; ++p) {
      B_[p][i] = static_cast<double>(FEIntegralB(x, N_, m, b, i, pj[p], pk[p]));
      C_[p][i] = static_cast<double>(FEIntegralC(x, N_, m, b, i, pj[p], pk[p]));
    }
  }
}

// The diffusion capped at each node for its own s at this speed: no cap
// lies below the floor, so a D that stays below it is taken as it is.
const double* CConcDependentPath::CappedDiffusion(const double* s, const double* D, double w2) {
  // "The largest D lies at or below the floor" as one test of every node,
  // which the compiler takes several nodes at a time (a NaN fails it, as it
  // did the largest); the floor is far above any molecule's D, so this is
  // all a step usually does here.
  const double floor = flatFloor_;
  bool above = false;
  for (int i = 1; i <= N_; ++i) above |= !(D[i] <= floor);
  if (!above) return D;
  const double flat = w2 * flatPerSw2_;
  for (int i = 0; i <= N_ + 1; ++i) DCapped_[i] = std::min(D[i], std::max(std::fabs(s[i]) * flat, floor));
  return DCapped_.data();
}

void CConcDependentPath::AssembleCrankNicolson(const double* s, const double* D, bool openBottom, double dt,
                                               int first) {
  dtStored_ = dt;
  const double w2 = SvedbergOmega2(L_.rotor_.rpm);
  D = CappedDiffusion(s, D, w2);
  const double *__restrict B0 = B_[0].data(), *__restrict B1 = B_[1].data(), *__restrict B2 = B_[2].data(),
                           *__restrict B3 = B_[3].data(), *__restrict B4 = B_[4].data(),
                           *__restrict B5 = B_[5].data(), *__restrict B6 = B_[6].data();
  const double *__restrict C0 = C_[0].data(), *__restrict C1 = C_[1].data(), *__restrict C2 = C_[2].data(),
                           *__restrict C3 = C_[3].data(), *__restrict C4 = C_[4].data(),
                           *__restrict C5 = C_[5].data(), *__restrict C6 = C_[6].data();
  const double *__restrict alo = Alo_.data(), *__restrict adi = Adi_.data(), *__restrict aup = Aup_.data();
  double *__restrict llo = Llo_.data(), *__restrict ldi = Ldi_.data(), *__restrict lup = Lup_.data();
  double *__restrict rlo = Rlo_.data(), *__restrict rdi = Rdi_.data(), *__restrict rup = Rup_.data();
  const double h = 0.5 * dt;
  // K and the Crank-Nicolson bands A -+ dt/2 K in one pass; K itself is not
  // kept. Rows before the solve's first are never read.
  for (int i = FirstSolvedRow(first); i <= N_; ++i) {
    const double sm = s[i - 1], si = s[i], sp = s[i + 1];
    const double Dm = D[i - 1], Di = D[i], Dp = D[i + 1];
    const double lo = w2 * (sm * C0[i] + si * C2[i]) - (Dm * B0[i] + Di * B2[i]);
    const double di = w2 * (sm * C1[i] + si * C3[i] + sp * C5[i]) - (Dm * B1[i] + Di * B3[i] + Dp * B5[i]);
    const double up = w2 * (si * C4[i] + sp * C6[i]) - (Di * B4[i] + Dp * B6[i]);
    llo[i] = alo[i] - h * lo;
    rlo[i] = alo[i] + h * lo;
    ldi[i] = adi[i] - h * di;
    rdi[i] = adi[i] + h * di;
    lup[i] = aup[i] - h * up;
    rup[i] = aup[i] + h * up;
  }
  // The ends: no column beyond them, and the outflow row.
  llo[1] = rlo[1] = alo[1];
  lup[N_] = rup[N_] = aup[N_];
  if (openBottom && s[N_] > 0) {
    // Open bottom: what arrives there leaves the grid instead of piling up.
    const int n = N_;
    const double* r = L_.r_;
    const double g = r[n] / (r[n] - r[n - 1]);
    double lo = w2 * (s[n - 1] * C0[n] + s[n] * C2[n]) - (D[n - 1] * B0[n] + D[n] * B2[n]);
    double di = w2 * (s[n - 1] * C1[n] + s[n] * C3[n] + s[n + 1] * C5[n]) -
                (D[n - 1] * B1[n] + D[n] * B3[n] + D[n + 1] * B5[n]);
    lo += g * D[n];
    di -= g * D[n] + r[n] * r[n] * s[n] * w2;
    llo[n] = alo[n] - h * lo;
    rlo[n] = alo[n] + h * lo;
    ldi[n] = adi[n] - h * di;
    rdi[n] = adi[n] + h * di;
  }
}

int CConcDependentPath::FirstSolvedRow(int first) { return first >= 4 ? first - 1 : 1; }

bool CConcDependentPath::SolveCrankNicolson(const double* x, double* out, int first) {
  const int f = FirstSolvedRow(first);
  for (int i = f; i <= N_; ++i) {
    double v = Rdi_[i] * x[i];
    if (i > f) v += Rlo_[i] * x[i - 1];
    if (i < N_) v += Rup_[i] * x[i + 1];
    rhs_[i] = v;
  }
  // Solved in rhs_, so that a failed solve leaves `out` as it was.
  if (!SweepInPlace(rhs_.data(), f)) return false;
  for (int i = 1; i < f; ++i) out[i] = 0;
  for (int i = f; i <= N_; ++i) out[i] = rhs_[i];
  return true;
}

// ------------------------------------------------------------ per-node models

bool CConcDependentPath::PrepareModel() {
  const ConcDependentModel& m = L_.cdModel_;
  nonideal_ = NonidealityFromSettings(L_);
  s1_ = m.s1;
  s2_ = m.s2;
  D1_ = m.D1;
  D2_ = m.D2;
  K_ = std::pow(10.0, m.logK);
  scheme_ = static_cast<int>(std::fabs(m.scheme));
  sedimenting_ = m.scheme > 0;
  if (nc_ > 0)
    model_ = Model::Components;
  else if (m.dimer)
    model_ = Model::Dimer;
  else if (m.trimer)
    model_ = Model::Trimer;
  else if (m.singleNonideal || !(m.tetramerOctamer || m.dimerTetramer))
    model_ = Model::Single;
  else
    model_ = Model::Table;
  if (model_ == Model::Table) {
    three_ = ThreeSpeciesScheme{m.tetramerOctamer, std::pow(10.0, m.logK2), std::pow(10.0, m.logK3),
                                m.s1, m.s2, m.s3, m.D1, m.D2, m.D3};
    if (!table_.Build(three_, m.monomerMin, m.monomerMax, m.tableRows, nonideal_)) return false;
  }
  if (nonideal_.on && !nonideal_.hardSphere && nonideal_.ks * L_.c_[1] > 1.0) return false;
  return true;
}

bool CConcDependentPath::FactorsBeyondFloat(double c, double fs, double& fd) const {
  // A repulsive kd c beyond the float range is a diffusion far beyond the
  // cap of the assembly, which takes it as it takes any such diffusion.
  const NonidealityModel& n = nonideal_;
  if (!n.on || n.hardSphere || !(n.kd > 0) || !(c >= 0) || !std::isfinite(fs)) return false;
  fd = c > 0 ? HUGE_VAL : 1.0;
  return true;
}

// s and D of the single nonideal species at concentration c.
bool CConcDependentPath::SingleValue(double c, double& s, double& D) const {
  double fs, fd;
  const bool ok = Factors(c, static_cast<float>(L_.s_), static_cast<float>(L_.D_), fs, fd);
  s = fs * L_.s_;
  D = fd * L_.D_;
  return ok;
}

// Weight averages of the association models (without nonideality).
void CConcDependentPath::AssociationValue(double c, double& s, double& D) {
  if (model_ == Model::Dimer)
    DimerAverages(c, K_, s1_, s2_, D1_, D2_, s, D);
  else if (model_ == Model::Trimer)
    TrimerAverages(c, K_, s1_, s2_, D1_, D2_, s, D);
  else
    table_.Lookup(c, s, D);
}

// kind 1: coefficients at c_old; kind 2: mean of the predictor values and
// the values at c_trial; kind 3: values at the mean concentration.
bool CConcDependentPath::NodeCoefficients(int kind) {
  if (model_ == Model::Components) return ComponentFactors(kind);
  bool ok = true;
  for (int i = 1; i <= N_; ++i) {
    const double co = cOld[i], ct = cTrial[i];
    double s, D;
    if (model_ == Model::Single) {
      if (kind == 1) {
        ok = SingleValue(co, s, D) && ok;
      } else if (kind == 2) {
        ok = SingleValue(ct, s, D) && ok;
        s = 0.5 * (s + sN[i]);
        D = 0.5 * (D + DN[i]);
      } else {
        ok = SingleValue(0.5 * (co + ct), s, D) && ok;
      }
    } else if (model_ == Model::Table) {
      AssociationValue(kind == 1 ? co : ct, s, D);
      if (kind == 2) {
        s = 0.5 * (s + sN[i]);
        D = 0.5 * (D + DN[i]);
      } else if (kind == 3) {
        double so, Do;
        AssociationValue(co, so, Do);
        s = 0.5 * (s + so);
        D = 0.5 * (D + Do);
      }
    } else {
      double cf = co;
      AssociationValue(co, s, D);
      if (kind != 1) {
        double st, Dt;
        AssociationValue(ct, st, Dt);
        s = 0.5 * (s + st);
        D = 0.5 * (D + Dt);
        cf = 0.5 * (co + ct);
      }
      double fs, fd;
      ok = Factors(cf, s1_, D1_, fs, fd) && ok;
      s *= fs;
      D *= fd;
    }
    sN[i] = s;
    DN[i] = D;
  }
  return ok;
}

// ------------------------------------------------------------ the run

void CConcDependentPath::Run() {
  if (L_.N_ < 2 || !L_.allocated_) return;
  const bool components = L_.tableModel_ && L_.componentCount_ > 0;
  Allocate(components ? L_.componentCount_ : 0);
  correctorReady_ = nodesReady_ = trialReady_ = false;
  solved_ = nullptr;
  AssembleNonidealMatrices();
  double* c = L_.c_;
  if (components) {
    double loading = 0;
    for (int k = 1; k <= nc_; ++k) loading += L_.compConc_[k] * L_.compWeight_[k];
    // Under a synthetic boundary each component has an overlay of its own.
    for (int k = 1; k <= nc_; ++k)
      for (int i = 1; i <= N_; ++i)
        acc_[k][i] = L_.syntheticBoundary_ ? L_.SyntheticBoundaryLoading(k, L_.r_[i])
                                           : L_.compConc_[k] * (loading > 0 ? c[i] / loading : 1.0);
    // A component loaded with nothing stays nothing at every step.
    for (int k = 1; k <= nc_; ++k)
      if (std::any_of(acc_[k].begin(), acc_[k].end(), [](double v) { return v != 0.0; })) live_.push_back(k);
  }
  L_.errNonConvergence_ = L_.errTridag_ = L_.errConcDependent_ = 0;
  if (!PrepareModel()) {
    L_.errConcDependent_ = 1;
    table_.Free();
    return;
  }
  linearised_ = LinearisedComponents();
  if (linearised_) {
    lin_.assign(4 * live_.size(), std::vector<double>(static_cast<size_t>(N_) + 2, 0.0));
    speed_.assign(live_.size(), std::vector<double>(static_cast<size_t>(N_) + 2, 0.0));
    elemG_.assign(live_.size(), std::vector<double>(static_cast<size_t>(N_) + 2, 0.0));
  }
  // The linearised step takes no coefficients from its ends: the user's
  // tolerance as it is.
  const double most = linearised_ ? L_.opt_.stepTolerance : kConcDependentMaxDc;
  const double cap = L_.opt_.stepTolerance > most ? most / L_.opt_.stepTolerance : 1.0;
  ctl_.Start(cap * L_.opt_.stepTolerance, cap * L_.opt_.stepLowerTolerance, cap * L_.opt_.stepTarget, L_.opt_.stepFactor,
             L_.opt_.blend);
  double cmax = 0;
  for (int i = 1; i <= N_; ++i) cmax = std::max(cmax, std::fabs(c[i]));
  trimThreshold_ = L_.opt_.truncationSetting * cmax;
  loading_ = cmax;
  runEnd_ = 0;
  for (int k = 1; k <= L_.scans_.scanCount; ++k) runEnd_ = std::max(runEnd_, L_.ScanTime(k));
  pastCount_ = 0;
  if (linearised_) past1_.assign(static_cast<size_t>(N_) + 2, 0.0), past2_ = past1_;
  openBottom_ = !(components && L_.ComponentsPileCapped()) && L_.IsCrowdedPileTooSteep(nonideal_, L_.s_, L_.D_, cmax);
  const bool wiener = L_.detection_.wiener;
  if (wiener) L_.AllocProfileBuffers(N_);
  for (int i = 1; i <= N_; ++i) cOld[i] = c[i];
  for (int k = 1; k <= nc_; ++k) old_[k] = acc_[k];
  if (!NodeCoefficients(1)) L_.errConcDependent_ = 1;
  ctl_.dtMax = L_.maxTimeGiven_ ? L_.maxTimeValue_ : 1000.0;
  plan_ = L_.dt_ > 0 ? L_.dt_ : 1.0;

  // The boundary stop: once the region beyond the observed one is depleted
  // nothing observable changes any more.
  int watch = N_;
  if (sedimenting_) {
    for (int i = 1; i <= N_; ++i)
      if (L_.r_[i] > L_.rightFitLimit_) {
        watch = i;
        break;
      }
  } else {
    watch = 1;
    for (int i = 1; i <= N_; ++i)
      if (L_.r_[i] <= L_.leftFitLimit_) watch = i;
  }
  const double watchThreshold = L_.watchFraction_ * c[watch];
  const bool watchOn = !L_.cdModel_.cleanUp && !L_.zone_.on && !L_.initialProfile_ && !L_.syntheticBoundary_;

  L_.endCondition_ = false;
  const double lastScanTime = L_.ScanTime(L_.scans_.scanCount);
  CQuietSteps quiet;
  while (L_.running_) {
    if (L_.errNonConvergence_ || L_.errTridag_ || L_.errConcDependent_) break;
    const double dtUsed = L_.dt_;
    double q = AdaptiveStep();
    if (L_.errNonConvergence_ || L_.errTridag_ || L_.errConcDependent_) break;
    if (wiener && L_.wienerRef_ && L_.t_ >= L_.nextScanTime_) {
      const double scale = nonideal_.scale;
      for (int i = 1; i <= N_; ++i) {
        double v = 0;
        if (components)
          for (int k = 1; k <= nc_; ++k) v += acc_[k][i];
        else
          v = c[i];
        L_.wienerRef_[i] = v / scale;
      }
    }
    L_.EachIterationOutput(q);
    q /= dtUsed;
    // Little change per second is not enough: a slow approach to equilibrium
    // must also have too little time left to move noticeably.
    const double remaining = std::max(0.0, lastScanTime - L_.t_);
    if (quiet.Count(IsQuietStep(dtUsed, q, L_.opt_.steadyTolerance, remaining))) {
      L_.endCondition_ = true;
      L_.running_ = false;
    }
    if (watchOn && L_.running_ && L_.s_ != 0 && c[watch] < watchThreshold) {
      L_.endCondition_ = true;
      L_.running_ = false;
    }
  }
  table_.Free();
  if (wiener) L_.FreeProfileBuffers();
}
