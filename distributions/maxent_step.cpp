#include "distributions/maxent_step.h"

#include <algorithm>
#include <cmath>

#include "distributions/conti_settings.h"
#include "distributions/max_entropy.h"
#include "distributions/maxent_cholesky.h"
#include "distributions/work_blocks.h"
#include "numerics/linear_solvers.h"
#include "numerics/triangular_solve.h"

namespace {

// Objective and entropy at x; curvature C and gradient g of Q/2 (g = -dQ/2dx).
struct Evaluation {
  double Q = 0.0, S = 0.0;
};

// The curvature is the normal matrix plus the entropy's diagonal, so only
// its diagonal is kept.
Evaluation MaxEntGradient(const NormalEquationBlock& b, double alpha, const double* x,
                          double* diagonal, double* gradient) {
  MaxEntState& me = MaxEnt();
  const int n = me.n;
  const bool suppress = Conti().suppressBaselineCorrelation != 0;
  const int from = me.leadingTerm ? 2 : 1;
  const double h = 0.5 * alpha;
  Evaluation e;
  double chi = b.sumSquaresData;
  NormalMatVec(b.normalMatrix, x, gradient, n);
  for (int i = 1; i <= n; ++i) {
    const double* Ai = b.normalMatrix[i];
    const double ax = gradient[i];
    chi += x[i] * ax - 2.0 * x[i] * b.rhs[i];
    gradient[i] = b.rhs[i] - ax;
    diagonal[i] = Ai[i];
  }
  double S = 0.0;
  for (int i = from; i <= n; ++i) {
    const double m = me.priorInUse ? me.prior[i] : me.amplitudeSum;
    double L = std::log(x[i] / m);
    if (i == 1 && suppress) L -= std::log(0.001);
    if (me.priorInUse) {
      gradient[i] -= h * L;
      S += x[i] - m - x[i] * L;
    } else {
      gradient[i] -= h * (1.0 + L);
      S -= x[i] * L;
    }
    diagonal[i] += h / x[i];
  }
  if (me.priorInUse && suppress && me.n >= 1) S += 0.999 * me.prior[1];
  e.S = S;
  e.Q = chi - alpha * S;
  return e;
}

// Holding variables at their bound in the step d of A d = g (A = L L' in
// l): with d0 the step with none held, E the unit columns of the held
// variables, W = A^-1 E and G = E' A^-1 E = R R',
//   d = d0 - W z,  z = G^-1 E' d0,
// is the solution of the system whose held rows and columns are removed.
// A hold thus costs a row of R instead of a new factorisation of A.
// The factorisation takes the candidates (below) last: with
// L = [L11 0; L21 L22], A^-1 on the candidates is (L22 L22')^-1, so that
// the rows of W there, which are all the holds read, cost solves with L22
// alone; W z is formed once at the end, by one solve with L.
// Which variable is held next depends on d only where a variable may be
// held (the candidates, at their bound or pinned), and there only through
// its sign. With Q = W R'^-1 and u = R^-1 E' d0,
//   d = d0 - Q u,
// where a hold adds one column to Q and one element to u, so the
// candidates' steps follow each hold at the cost of one column. The sign
// of such a step is taken from it where it is clear by a wide margin of
// the terms' size; elsewhere, and when some held variable's column lost
// much of its size to the others before (G ill-conditioned), d is formed
// there as d0 - W z. d is formed everywhere once at the end, as d0 - W z,
// so that the step is the same as with d formed in full after each hold.
constexpr double kSignMargin = 1e-8;      // of the sum of the terms' sizes
constexpr double kConditionedPivot = 1e-2;  // of the diagonal of G

// Whether variable i may be held in the step.
bool HoldCandidate(const double* x, int i) { return x[i] < 1e-14 || MaxEnt().pinned[i]; }

// The variables of the general step's system (all, or with `apart` those
// not flagged there) in its order, the candidates last, and each one's
// place in it; returns their number.
int OrderCandidatesLast(const double* x, int n, const int* apart) {
  MaxEntState& me = MaxEnt();
  int* order = me.stepOrder.data();
  int p = 0;
  for (int i = 1; i <= n; ++i)
    if (!(apart && apart[i]) && !HoldCandidate(x, i)) order[++p] = i;
  me.fixedCount = p;
  for (int i = 1; i <= n; ++i)
    if (!(apart && apart[i]) && HoldCandidate(x, i)) order[++p] = i;
  for (int q = 1; q <= p; ++q) me.stepPlace[order[q]] = q;
  return p;
}

// At the start: d0, the candidates of the system of m variables in
// ascending order (as the general step orders them) and their steps, and
// the rows of L22.
void BeginHolds(const double* d, double** l, int n, int m) {
  MaxEntState& me = MaxEnt();
  std::copy(d + 1, d + n + 1, me.freeStep.begin() + 1);
  std::fill(me.unitReady.begin() + 1, me.unitReady.begin() + n + 1, 0);
  int count = 0;
  for (int q = me.fixedCount + 1; q <= m; ++q) {
    const int i = me.stepOrder[q];
    me.candidates[count] = i;
    me.candidateStep[count] = d[i];
    me.candidateScale[count] = std::fabs(d[i]);
    ++count;
  }
  const int f = me.fixedCount;
  for (int j = 1; j <= count; ++j) me.candidateRows[j] = l[f + j] + f;
  me.candidateCount = count;
  me.firstFreeCandidate = 0;
  me.holdCount = 0;
  me.multipliersCurrent = true;
  me.holdsConditioned = true;
}

// z = G^-1 E' d0 from the forward half u, when the last hold changed it.
void HeldMultipliers(int n) {
  MaxEntState& me = MaxEnt();
  if (me.multipliersCurrent) return;
  const size_t stride = static_cast<size_t>(n) + 1;
  const double* Rt = me.heldFactorTransposed.data();
  const double* v = me.heldForward.data();
  double* z = me.heldMultipliers.data();
  for (int a = me.holdCount; a >= 1; --a) {
    const double* Rta = Rt + static_cast<size_t>(a) * stride;
    double s = v[a];
    for (int m = a + 1; m <= me.holdCount; ++m) s -= Rta[m] * z[m];
    z[a] = s / Rta[a];
  }
  me.multipliersCurrent = true;
}

// Whether candidate j's step d0 - W z is below 0.
bool CandidateStepNegative(int n, int j) {
  MaxEntState& me = MaxEnt();
  const double estimate = me.candidateStep[j];
  const double margin = kSignMargin * me.candidateScale[j];
  if (me.holdsConditioned && estimate >= margin) return false;
  if (me.holdsConditioned && estimate < -margin) return true;
  HeldMultipliers(n);
  const size_t stride = static_cast<size_t>(n) + 1;
  const double* z = me.heldMultipliers.data();
  double s = me.freeStep[me.candidates[j]];
  for (int a = 1; a <= me.holdCount; ++a)
    s -= z[a] * me.candidateColumns[static_cast<size_t>(a - 1) * stride + j];
  return s < 0.0;
}

// The first candidate that is free and that the step would push below its
// bound; 0 when there is none.
int FirstHoldingCandidate(int n) {
  const MaxEntState& me = MaxEnt();
  for (int j = 0; j < me.candidateCount; ++j) {
    const int i = me.candidates[j];
    if (me.freeFlags[i] && CandidateStepNegative(n, j)) return i;
  }
  return 0;
}

// Candidate i's row in L22 (1-based).
int CandidateRow(int i) {
  const MaxEntState& me = MaxEnt();
  return me.stepPlace[i] - me.fixedCount;
}

// The column of A^-1 on the candidates for variable k (stored by k, in the
// candidates' order), together with those of the other free candidates that
// the step now pushes below their bound (most of which are held next).
void PrepareUnitColumns(int n, int k) {
  MaxEntState& me = MaxEnt();
  const size_t stride = static_cast<size_t>(n) + 1;
  int* ks = me.unitBatch.data();
  double** ws = me.unitBatchColumns.data();
  int count = 0;
  auto add = [&](int i) {
    ks[count] = CandidateRow(i);
    ws[count] = me.unitColumns.data() + static_cast<size_t>(i) * stride;
    me.unitReady[i] = 1;
    ++count;
  };
  add(k);
  for (int j = 0; j < me.candidateCount; ++j) {
    const int i = me.candidates[j];
    if (i != k && me.freeFlags[i] && !me.unitReady[i] && me.candidateStep[j] < 0.0) add(i);
  }
  UnitColumns(me.candidateRows.data(), me.candidateCount, ks, count, ws);
}

// Holds variable k: a new row of R, a new element of u, a new column of Q
// and the candidates' steps.
// False, with the held set unchanged, when G is not safely positive
// definite.
bool HoldInStep(int n, int k, int& count) {
  MaxEntState& me = MaxEnt();
  const size_t stride = static_cast<size_t>(n) + 1;
  const int p = count + 1;
  const double* d0 = me.freeStep.data();
  int* order = me.heldOrder.data();
  if (!me.unitReady[k]) PrepareUnitColumns(n, k);
  // w on the candidates: candidate j (from 0) at w[j + 1].
  const double* w = me.unitColumns.data() + static_cast<size_t>(k) * stride;
  const double wk = w[CandidateRow(k)];
  // Row p of R by forward substitution, its columns taken in turn in
  // blocks of eight: each element still subtracts its terms in ascending
  // order, those of a block in one pass. R' is kept beside R so that its
  // columns lie contiguous.
  double* R = me.heldFactor.data();
  double* Rt = me.heldFactorTransposed.data();
  double* Rp = R + static_cast<size_t>(p) * stride;
  for (int q = 1; q < p; ++q) Rp[q] = w[CandidateRow(order[q])];
  constexpr int kBlock = 8;
  for (int m0 = 1; m0 < p; m0 += kBlock) {
    const int end = std::min(m0 + kBlock, p);
    const double* columns[kBlock];
    for (int m = m0; m < end; ++m) {
      const double* Rtm = Rt + static_cast<size_t>(m) * stride;
      columns[m - m0] = Rtm;
      const double r = Rp[m] / Rtm[m];
      Rp[m] = r;
      for (int q = m + 1; q < end; ++q) {
        const double t = r * Rtm[q];
        Rp[q] -= t;
      }
    }
    SubtractTerms(Rp, Rp, Rp + m0, columns, end - m0, end, p);
  }
  double sum = 0.0;
  for (int q = 1; q < p; ++q) sum += Rp[q] * Rp[q];
  const double pivot = wk - sum;
  if (!(pivot > 1e-12 * wk)) return false;
  Rp[p] = std::sqrt(pivot);
  for (int q = 1; q <= p; ++q) Rt[static_cast<size_t>(q) * stride + p] = Rp[q];
  order[p] = k;
  count = p;
  me.holdCount = p;
  me.multipliersCurrent = false;
  if (pivot < kConditionedPivot * wk) me.holdsConditioned = false;
  // u gains one element per hold, the others unchanged; z follows when
  // asked for.
  double* v = me.heldForward.data();
  {
    double s = d0[k];
    for (int m = 1; m < p; ++m) s -= Rp[m] * v[m];
    v[p] = s / Rp[p];
  }
  // W's and Q's new columns at the candidates, and their steps. A held
  // candidate's step is never asked for again, and holds only ever add, so
  // Q and the steps are followed from the first free candidate on.
  const int nc = me.candidateCount;
  const int* cand = me.candidates.data();
  int& from = me.firstFreeCandidate;
  while (from < nc && !me.freeFlags[cand[from]]) ++from;
  double* wc = me.candidateColumns.data() + static_cast<size_t>(p - 1) * stride;
  std::copy(w + 1, w + nc + 1, wc);
  double* qc = me.candidateOrthogonal.data() + static_cast<size_t>(p - 1) * stride;
  const double** terms = me.termColumns.data();
  for (int a = 1; a < p; ++a)
    terms[a - 1] = me.candidateOrthogonal.data() + static_cast<size_t>(a - 1) * stride;
  SubtractTerms(qc, wc, Rp + 1, terms, p - 1, from, nc);
  double* dc = me.candidateStep.data();
  double* scale = me.candidateScale.data();
  for (int j = from; j < nc; ++j) {
    qc[j] /= Rp[p];
    const double t = v[p] * qc[j];
    dc[j] -= t;
    scale[j] += std::fabs(t);
  }
  return true;
}

// The step with the p held variables: d0 - W z on the system's m variables
// (W z = A^-1 E z by one solve with L, in the system's order), 0 where held.
void FinishHolds(double** l, const int* factorHeld, int m, int p, double* d) {
  MaxEntState& me = MaxEnt();
  const int* order = me.heldOrder.data();
  const int* place = me.stepPlace.data();
  HeldMultipliers(me.n);
  const double* z = me.heldMultipliers.data();
  double* ez = me.orderedRhs.data();
  double* wz = me.orderedStep.data();
  std::fill(ez + 1, ez + m + 1, 0.0);
  for (int a = 1; a <= p; ++a) ez[place[order[a]]] = z[a];
  CholeskySubstitute(l, ez, wz, m, factorHeld);
  const double* d0 = me.freeStep.data();
  for (int q = 1; q <= m; ++q) {
    const int i = me.stepOrder[q];
    d[i] = d0[i] - wz[q];
  }
  for (int a = 1; a <= p; ++a) d[order[a]] = 0.0;
}

// Flags the variables at their bound whose entropy curvature decouples
// them from the others (StepWithDecoupledBounds, below); returns their number.
int MarkDecoupled(const double* diagonal, const double* x, int n) {
  MaxEntState& me = MaxEnt();
  const double f = 1.0 + me.lambda;
  const double limit = 1e8 * me.normalDiagonalMax;
  int* decoupled = me.decoupled.data();
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    decoupled[i] = x[i] < 1e-14 && diagonal[i] * f > limit;
    count += decoupled[i];
  }
  return count;
}

// The steps of the decoupled variables, each from its own row, given those
// of the m others (in stepOrder).
void DecoupledSteps(double** A, const double* diagonal, const double* g, double* d, int n, int m) {
  const MaxEntState& me = MaxEnt();
  const double f = 1.0 + me.lambda;
  const int* order = me.stepOrder.data();
  for (int i = 1; i <= n; ++i) {
    if (!me.decoupled[i]) continue;
    const double* Ai = A[i];
    double s = g[i];
    for (int q = 1; q <= m; ++q) s -= Ai[order[q]] * d[order[q]];
    d[i] = s / (diagonal[i] * f);
  }
}

// The Marquardt step d of (C + lambda diag C) d = g when variables sit at
// their bound (x < 1e-14): there the entropy curvature alpha / 2x exceeds
// 1e8 times the largest diagonal of the normal matrix, so by Cauchy-Schwarz
// their couplings to the other variables weigh less than 1e-8 of it. The
// others are solved as one system without them and each decoupled variable
// from its own row; those that the step would push below the bound are held
// at it. This gives the step the general treatment gives, up to those
// couplings, for one factorisation of the smaller system instead of one of
// the whole and a correction per held variable.
// Returns 1 when variables were held, 0 when none had to be, -1 when the step
// needs the general treatment (nothing decoupled, a failed factorisation,
// or a coupled variable to hold).
int StepWithDecoupledBounds(double** A, const double* diagonal, const double* g, const double* x,
                            double* d, int n) {
  MaxEntState& me = MaxEnt();
  const double f = 1.0 + me.lambda;
  int* index = me.apartIndex.data();
  const int* decoupled = me.decoupled.data();
  if (MarkDecoupled(diagonal, x, n) == 0) return -1;
  int m = 0;
  for (int i = 1; i <= n; ++i)
    if (!decoupled[i]) index[++m] = i;
  double** a = me.apartRows.data();
  double* rhs = me.apartRhs.data();
  double* sol = me.apartSolution.data();
  // The factorisation reads the lower triangle only. Below the diagonal it
  // holds elements of A alone, which stay from the step before when the
  // others are the same variables (in about half the steps of a Run).
  int* gathered = me.apartGatheredIndex.data();
  const bool same = m == me.apartGathered && std::equal(index + 1, index + m + 1, gathered + 1);
  for (int p = 1; p <= m; ++p) {
    const double* Ai = A[index[p]];
    double* row = a[p];
    if (!same)
      for (int q = 1; q < p; ++q) row[q] = Ai[index[q]];
    row[p] = diagonal[index[p]] * f;
    rhs[p] = g[index[p]];
  }
  if (!same) {
    std::copy(index + 1, index + m + 1, gathered + 1);
    me.apartGathered = m;
  }
  if (m > 0 && !CholeskySolveHeld(a, rhs, sol, m, me.apartFactorRows.data(), me.apartHeld.data()))
    return -1;
  for (int p = 1; p <= m; ++p) d[index[p]] = sol[p];
  // The decoupled ones, g_i - sum_p A_i,index(p) sol_p, summed in the order
  // of p. Where they are many (a quarter of all or more), for all i at once
  // along the (symmetric) matrix's rows, which lie contiguous in memory, the
  // solved ones' sums unused (a block of the sums kept in registers over all
  // rows, instead of one pass over the sums per row); where they are few,
  // one gather each.
  if (4 * (n - m) >= n) {
    double* r = me.work.data();
    const double** rows = me.termColumns.data();
    for (int p = 1; p <= m; ++p) rows[p - 1] = A[index[p]];
    SubtractTerms(r, g, sol + 1, rows, m, 1, n + 1);
    for (int i = 1; i <= n; ++i)
      if (decoupled[i]) d[i] = r[i] / (diagonal[i] * f);
  } else {
    for (int i = 1; i <= n; ++i) {
      if (!decoupled[i]) continue;
      const double* Ai = A[i];
      double s = g[i];
      for (int p = 1; p <= m; ++p) s -= Ai[index[p]] * sol[p];
      d[i] = s / (diagonal[i] * f);
    }
  }
  bool needBounds = me.pinnedSwitch;
  for (int i = 1; i <= n && !needBounds; ++i) needBounds = x[i] + d[i] <= 0.0;
  for (int i = 1; i <= n; ++i) me.freeFlags[i] = 1;
  if (!needBounds) return 0;
  for (int i = 1; i <= n; ++i) {
    if (!(d[i] < 0.0 && (x[i] < 1e-14 || me.pinned[i]))) continue;
    if (!decoupled[i]) {
      me.coupledHolds = true;
      return -1;
    }
    me.freeFlags[i] = 0;
    d[i] = 0.0;
  }
  return 1;
}

}  // namespace

void MaxEntMarquardtStep(double alpha, double* x) {
  MaxEntState& me = MaxEnt();
  NormalEquationBlock& b = NeqBlock();
  const int n = me.n;
  double** A = b.normalMatrix;
  double* diagonal = me.curvatureDiagonal.data();
  double* g = b.curvatureGradient;
  double** aug = b.augmentedMatrix;
  double* d = me.step.data();
  double* y = me.trial.data();
  // With lambda 0 the step is never taken: nothing to solve.
  if (me.lambda >= 1e70 || me.lambda == 0.0) {
    me.lambda = 0.0;
    return;
  }
  if (me.lambda < 0.0) {
    me.lambda = 0.001;
    const Evaluation e = MaxEntGradient(b, alpha, x, diagonal, g);
    me.objective = e.Q;
    me.entropy = e.S;
  }
  bool factored = false;
  // The general step's system of m variables lies in aug in the order of
  // stepOrder.
  int m = n;
  const int* order = me.stepOrder.data();
  const int* place = me.stepPlace.data();
  auto solve = [&] {
    double* rhs = me.orderedRhs.data();
    double* step = me.orderedStep.data();
    for (int p = 1; p <= m; ++p) rhs[p] = g[order[p]];
    factored = CholeskySolveHeld(aug, rhs, step, m, b.reducedMatrix, b.passiveSet);
    if (!factored) SolveNormalEquationsD(aug, rhs, m, step, me.work.data());
    for (int p = 1; p <= m; ++p) d[order[p]] = step[p];
  };
  // Once a coupled variable had to be held, the next steps nearly always
  // hold one again, for this alpha and the next ones: they take the general
  // treatment at once, in which the decoupled variables still stay out of
  // the system (and its holds) as in StepWithDecoupledBounds.
  int bounds = me.coupledHolds ? -1 : StepWithDecoupledBounds(A, diagonal, g, x, d, n);
  const bool general = bounds < 0;
  const bool apart = general && me.coupledHolds && MarkDecoupled(diagonal, x, n) > 0;
  if (general) {
    m = OrderCandidatesLast(x, n, apart ? me.decoupled.data() : nullptr);
    const bool inPlace = m == n && me.fixedCount == n;
    for (int p = 1; p <= m; ++p) {
      const int i = order[p];
      const double* Ai = A[i];
      double* row = aug[p];
      if (inPlace)
        std::copy(Ai + 1, Ai + n + 1, row + 1);
      else
        for (int q = 1; q <= m; ++q) row[q] = Ai[order[q]];
      row[p] = diagonal[i] * (1.0 + me.lambda);
    }
    for (int i = 1; i <= n; ++i) me.freeFlags[i] = 1;
    solve();
    if (apart) DecoupledSteps(A, diagonal, g, d, n, m);
    bool needBounds = me.pinnedSwitch;
    for (int i = 1; i <= n && !needBounds; ++i) needBounds = x[i] + d[i] <= 0.0;
    bounds = needBounds ? 1 : 0;
  }
  if (bounds && general) {
    // Hold variables at their bound while the step would push them below it.
    // Most steps hold dozens, one after the other; while the factor of the
    // free system serves, each hold updates the step through it.
    bool update = factored;
    int heldCount = 0;
    if (update) BeginHolds(d, b.reducedMatrix, n, m);
    for (;;) {
      int first = 0;
      if (update) {
        first = FirstHoldingCandidate(n);
      } else {
        for (int q = me.fixedCount + 1; q <= m && !first; ++q) {
          const int i = order[q];
          if (me.freeFlags[i] && d[i] < 0.0) first = i;
        }
      }
      if (!first) break;
      me.freeFlags[first] = 0;
      if (update && HoldInStep(n, first, heldCount)) continue;
      if (update) {
        // Solve the reduced system outright from here on.
        update = false;
        for (int q = 1; q <= m; ++q)
          if (!me.freeFlags[order[q]])
            for (int j = 1; j <= m; ++j) aug[q][j] = aug[j][q] = 0.0;
      } else {
        for (int j = 1; j <= m; ++j) aug[place[first]][j] = aug[j][place[first]] = 0.0;
      }
      solve();
    }
    if (update && heldCount > 0) FinishHolds(b.reducedMatrix, b.passiveSet, m, heldCount, d);
    if (apart) {
      // The decoupled ones follow the others' held step; those it would
      // push below their bound are held there.
      DecoupledSteps(A, diagonal, g, d, n, m);
      for (int i = 1; i <= n; ++i)
        if (me.decoupled[i] && d[i] < 0.0) {
          me.freeFlags[i] = 0;
          d[i] = 0.0;
        }
    }
  }
  if (bounds) {
    for (int i = 1; i <= n; ++i) y[i] = x[i] + d[i];
    double s = 1.0;
    for (int i = 1; i <= n; ++i) {
      if (y[i] > 0.0) continue;
      if (x[i] < 0.0) return;
      const double r = std::fabs(x[i] / d[i]);
      if (r < 0.01) {
        me.pinned[i] = 1;
        me.pinnedSwitch = true;
      }
      s = std::min(s, r);
    }
    if (s <= 0.01)
      s *= 0.9;
    else
      me.pinnedSwitch = false;
    for (int i = 1; i <= n; ++i) y[i] = x[i] + s * d[i];
    for (int i = 1; i <= n; ++i)
      if (y[i] < 0.0) {
        s = std::fabs(x[i] / d[i]);
        for (int q = 1; q <= n; ++q) y[q] = x[q] + s * d[q];
      }
  } else {
    for (int i = 1; i <= n; ++i) y[i] = x[i] + d[i];
  }
  for (int i = 1; i <= n; ++i)
    if (y[i] < 1e-20) y[i] = 1e-20;
  // The trial's curvature goes to the augmented matrix, its gradient to
  // the max-ent work row; taken over when the step is accepted.
  const Evaluation e = MaxEntGradient(b, alpha, y, me.trialDiagonal.data(), b.maxEntWork);
  if (e.Q >= me.objective) {
    me.lambda *= 10.0;
    return;
  }
  me.lambda *= 0.1;
  me.objective = e.Q;
  me.entropy = e.S;
  std::swap(me.curvatureDiagonal, me.trialDiagonal);
  for (int i = 1; i <= n; ++i) {
    g[i] = b.maxEntWork[i];
    x[i] = y[i];
  }
}
