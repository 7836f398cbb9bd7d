#include "fit/association_end_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "data/scan_set.h"
#include "fit/end_placements.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/marquardt.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/species_placement_tools.h"
#include "platform/input_events.h"

namespace {

// A state of the association: its degree n (the monomers it holds), the
// slot of its log10 K (0 for the monomer: K 1) and the slot of its s. Its
// weight concentration is K x^n at monomer concentration x.
struct State {
  int degree, kSlot, sSlot;
};

std::vector<State> AssociationStates() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  if (sel.MonomerDimerModel) return {{1, 0, 5}, {2, 3, 6}};
  if (sel.MonomerTrimerModel) return {{1, 0, 5}, {3, 3, 6}};
  if (sel.MonomerDimerTetramerModel) return {{1, 0, 5}, {2, 3, 6}, {4, 7, 8}};
  if (sel.MonomerTetramerOctamerModel) return {{1, 0, 5}, {4, 3, 6}, {8, 7, 8}};
  return {};
}

constexpr int kMostStates = 3;
using PerState = std::array<double, kMostStates>;

// The weight fractions of the states at total concentration c > 0: the
// monomer x of c = sum K x^n by Newton's steps from x = c, which lies above
// the root of this convex rise, so that the steps fall onto it.
PerState WeightFractions(const std::vector<State>& states, const PerState& K, double c) {
  double x = c;
  for (int step = 0; step < 200; ++step) {
    double f = -c, df = 0.0;
    for (size_t i = 0; i < states.size(); ++i) {
      const double n = states[i].degree;
      f += K[i] * std::pow(x, n);
      df += n * K[i] * std::pow(x, n - 1.0);
    }
    const double dx = f / df;
    x -= dx;
    if (!(std::fabs(dx) > 1e-14 * x)) break;
  }
  PerState w{};
  for (size_t i = 0; i < states.size(); ++i) w[i] = K[i] * std::pow(x, states[i].degree) / c;
  return w;
}

// The decades by which each floated constant is moved, the three-state
// ones in every combination (one of them possibly not at all): half a
// decade apart over three either way. The splits whose valleys held ends
// lay half a decade to two and a half from the minimum's (log K 0.99
// against 0.38 in a monomer-dimer; log Kb -0.94 against 1.50 in a
// monomer-dimer-tetramer).
constexpr double kCoarseMoves[] = {-3.0, -2.5, -2.0, -1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
// The directions whose lowest split is followed: the valley the end lies in
// is one of them (its own direction's lowest split lies nearest the end) and
// the minimum's, where it is elsewhere, came the lowest or the next (ends
// 111 and 18 units above the minimum, of a monomer-dimer-tetramer, fell
// from the first or second direction followed; their lowest splits lay
// within a unit of chi-square of each other).
constexpr size_t kFollowedDirections = 2;
// The iterations each is followed by before the lower is followed to its
// end: at six, the direction that led to the minimum lay 6 to 30 units
// below the other (its split 20 units above an end 111 units above the
// minimum lay 9 units above it then, and fell 110 units below it on).
constexpr int kShortFollowIterations = 6;
// Concentrations at which the weight-average s is kept: evenly over the
// range from 0 to the loading, the range the boundary spans.
constexpr int kKeptConcentrations = 16;
// The weight given to an s staying at the end's value, against the squared
// weight fractions summed over the concentrations: a state that holds less
// than a few percent of the mass anywhere has an s the average does not
// tell, which then stays where it was rather than running off.
constexpr double kSRidge = 1e-3;

// The largest signal within the fit limits: the concentration range of an
// experimental initial distribution.
double LargestSignal() {
  const ScanSet& ss = CurrentScanSet();
  double largest = 0.0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = std::max(ss.firstFitPoint[j], 1); p <= std::min(ss.lastFitPoint[j], ss.points[j]); ++p)
      largest = std::max(largest, static_cast<double>(ss.signals[j][p]));
  return largest;
}

// Solves the small symmetric system A x = b (m <= 3) by elimination with
// pivoting; false where it is singular.
bool SolveSmall(int m, double A[kMostStates][kMostStates], double* b) {
  for (int col = 0; col < m; ++col) {
    int pivot = col;
    for (int r = col + 1; r < m; ++r)
      if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
    if (!(std::fabs(A[pivot][col]) > 1e-300)) return false;
    std::swap(A[pivot], A[col]);
    std::swap(b[pivot], b[col]);
    for (int r = col + 1; r < m; ++r) {
      const double f = A[r][col] / A[col][col];
      for (int c = col; c < m; ++c) A[r][c] -= f * A[col][c];
      b[r] -= f * b[col];
    }
  }
  for (int r = m - 1; r >= 0; --r) {
    for (int c = r + 1; c < m; ++c) b[r] -= A[r][c] * b[c];
    b[r] /= A[r][r];
  }
  return true;
}

// Writes into P the split at constants K: the floated s of the states solved
// so that the weight-average s at the concentrations c stays `sEnd` there,
// and a floated monomer size so that the weight-average degree's geometric
// mean over them, times the monomer's mass, stays the end's (D of the
// states follows from their s and mass). False where the split cannot hold
// the end's average (an s solved to the other sign, or none).
bool WriteSplit(const std::vector<State>& states, const PerState& K, const std::vector<double>& c,
                const std::vector<double>& sEnd, const std::vector<double>& degreeEnd, const float* saved, float* P,
                const int* F) {
  const size_t m = states.size();
  std::vector<PerState> w;
  for (double cj : c) w.push_back(WeightFractions(states, K, cj));
  int free[kMostStates];
  int nFree = 0;
  for (size_t i = 0; i < m; ++i)
    if (F[states[i].sSlot]) free[nFree++] = static_cast<int>(i);
  double A[kMostStates][kMostStates] = {};
  double b[kMostStates] = {};
  for (size_t j = 0; j < c.size(); ++j) {
    double held = sEnd[j];
    for (size_t i = 0; i < m; ++i)
      if (!F[states[i].sSlot]) held -= w[j][i] * saved[states[i].sSlot];
    for (int a = 0; a < nFree; ++a) {
      b[a] += w[j][free[a]] * held;
      for (int q = 0; q < nFree; ++q) A[a][q] += w[j][free[a]] * w[j][free[q]];
    }
  }
  for (int a = 0; a < nFree; ++a) {
    A[a][a] += kSRidge;
    b[a] += kSRidge * saved[states[free[a]].sSlot];
  }
  if (!SolveSmall(nFree, A, b)) return false;
  for (int a = 0; a < nFree; ++a) {
    const int slot = states[free[a]].sSlot;
    if (!std::isfinite(b[a]) || !(b[a] * saved[slot] > 0.0)) return false;
    P[slot] = static_cast<float>(b[a]);
  }
  if (F[1]) {
    // The geometric mean over c of the weight-average degree's ratio, new
    // to end.
    double logRatio = 0.0;
    for (size_t j = 0; j < c.size(); ++j) {
      double degree = 0.0;
      for (size_t i = 0; i < m; ++i) degree += w[j][i] * states[i].degree;
      logRatio += std::log(degree / degreeEnd[j]);
    }
    const double ratio = std::exp(logRatio / static_cast<double>(c.size()));
    // By mass the monomer's M falls as the degree rises; by D (the states'
    // D being D1 s_n / (n s1)) the monomer's D1 / s1 rises with it.
    P[1] = gFitEngineState.molarMassParameters ? static_cast<float>(saved[1] / ratio)
                                              : static_cast<float>(saved[1] * ratio * P[5] / saved[5]);
    if (!(P[1] > 0.0f) || !std::isfinite(P[1])) return false;
  }
  return true;
}

}  // namespace

bool AssociationEndsArePlaced() {
  const ModelSelectorFlags& sel = gModelSelectorFlags;
  if (!sel.AnySelfAssociationModel() || CurrentScanSet().equilibriumMode) return false;
  const int* F = gModelParameterVector.F;
  for (const State& st : AssociationStates())
    if (st.kSlot && F[st.kSlot]) return true;
  return false;
}

EndPlacement PlaceAssociationStates(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const std::vector<State> states = AssociationStates();
  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0 || states.empty()) return EndPlacement::None;
  const double loading = gModelParams.experimentalInitialDistribution ? LargestSignal() : pv.P[11];
  if (!(loading > 0.0) || !(pv.P[5] > 0.0f)) return EndPlacement::None;

  float saved[kParameterSlots + 1];
  std::copy(pv.P, pv.P + kParameterSlots + 1, saved);
  PerState KEnd{};
  for (size_t i = 0; i < states.size(); ++i)
    KEnd[i] = states[i].kSlot ? std::pow(10.0, static_cast<double>(saved[states[i].kSlot])) : 1.0;
  std::vector<double> c, sEnd, degreeEnd;
  for (int j = 0; j < kKeptConcentrations; ++j) {
    c.push_back(loading * (j + 0.5) / kKeptConcentrations);
    const PerState w = WeightFractions(states, KEnd, c.back());
    double s = 0.0, degree = 0.0;
    for (size_t i = 0; i < states.size(); ++i) {
      s += w[i] * saved[states[i].sSlot];
      degree += w[i] * states[i].degree;
    }
    sEnd.push_back(s);
    degreeEnd.push_back(degree);
  }

  std::vector<int> moved;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].kSlot && pv.F[states[i].kSlot]) moved.push_back(static_cast<int>(i));

  std::vector<float> end(static_cast<size_t>(n) + 1), trial(end), best(end);
  PackFitVectorUnclamped(n, end.data());
  const float endRmsd = CalcRmsd();
  float lowest = kRejectedTrial;
  QuietTrials quiet;
  fs.fitRunning = 1;
  // Every combination of the moves for the floated constants; the lowest
  // point of each direction (the signs of the moves) kept apart.
  constexpr int kMoves = static_cast<int>(std::size(kCoarseMoves));
  int combinations = 1, directions = 1;
  for (size_t q = 0; q < moved.size(); ++q) combinations *= kMoves, directions *= 3;
  std::vector<float> lowestOf(static_cast<size_t>(directions), kRejectedTrial);
  std::vector<std::vector<float>> bestOf(static_cast<size_t>(directions));
  for (int combination = 0; combination < combinations && !fs.stopRequested; ++combination) {
    std::copy(saved, saved + kParameterSlots + 1, pv.P);
    PerState K = KEnd;
    int direction = 0;
    for (int digits = combination, q = 0; q < static_cast<int>(moved.size()); ++q, digits /= kMoves) {
      const int i = moved[static_cast<size_t>(q)];
      const double move = kCoarseMoves[digits % kMoves];
      direction = 3 * direction + (move < 0.0 ? 0 : move > 0.0 ? 2 : 1);
      pv.P[states[i].kSlot] = static_cast<float>(saved[states[i].kSlot] + move);
      K[i] = std::pow(10.0, static_cast<double>(pv.P[states[i].kSlot]));
    }
    if (direction == (directions - 1) / 2 || !WriteSplit(states, K, c, sEnd, degreeEnd, saved, pv.P, pv.F)) continue;
    KeepTheLowerPlacement(host, n, trial, lowestOf[static_cast<size_t>(direction)],
                          bestOf[static_cast<size_t>(direction)]);
    // A split a unit below the end as it stands is gone on from at once.
    if (ChiSquareFall(endRmsd, lowestOf[static_cast<size_t>(direction)], fs.rmsdPointCount, RmsdResolution()) >=
        kStalledChiSquare)
      break;
  }
  const double points = fs.rmsdPointCount, resolution = RmsdResolution();
  auto unitBelow = [&](float y) { return ChiSquareFall(endRmsd, y, points, resolution) >= kStalledChiSquare; };
  std::vector<size_t> order;
  for (size_t d = 0; d < lowestOf.size(); ++d)
    if (lowestOf[d] < kRejectedTrial) order.push_back(d);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lowestOf[a] < lowestOf[b]; });
  if (order.size() > kFollowedDirections) order.resize(kFollowedDirections);
  if (!order.empty() && unitBelow(lowestOf[order[0]])) {
    lowest = lowestOf[order[0]];
    best = bestOf[order[0]];
    order.clear();
  }
  // The follows write no listing and move no fit limit, and their ends are
  // no end of the fit's: the records they leave are put back.
  const FitEndRecord record = LastFitEnd();
  const MarquardtResult result = LastMarquardtResult();
  const int code = gSerialFitSettings.errorCode;
  MarquardtOptions options;
  options.writesListing = false;
  options.continuesCounters = true;
  options.checksFitLimits = false;
  // The lowest split of each of those directions followed by the other
  // quantities (the loading, the noise terms, what the kept averages only
  // approximate) in kShortFollowIterations Levenberg-Marquardt iterations:
  // a split whose valley holds the minimum can lie hundreds of units above
  // the end until they move, along a valley a short simplex run does not
  // follow.
  std::vector<float> shortEnd;
  float shortLowest = kRejectedTrial;
  for (size_t d : order) {
    if (fs.stopRequested) break;
    std::vector<float> followed(bestOf[d]);
    {
      platform::InputHold hold;
      SimplexSim(followed.data(), host);
    }
    const int iterations = fs.mlMaxIterations;
    fs.mlMaxIterations = std::min(iterations, kShortFollowIterations);
    fs.fitRunning = 0;
    // The run clears the stop it ends at: the placement still ends at it.
    if (RunMarquardt(host, options).stoppedByTheUser) fs.stopRequested = 1;
    fs.fitRunning = 1;
    fs.mlMaxIterations = iterations;
    const float y = CalcRmsd();
    if (y < shortLowest) {
      shortLowest = y;
      shortEnd.assign(static_cast<size_t>(n) + 1, 0.0f);
      PackFitVectorUnclamped(n, shortEnd.data());
    }
  }
  // The lower of them followed on to the Marquardt run's own end, from
  // which the fit goes on where it lies a unit below the end. Not ended
  // there: in these valleys Marquardt's steps can shrink to small changes
  // on the way down (one such "minimum", 110 units below a simplex's end,
  // lay 5 units above the one the simplex went on to from it).
  if (!fs.stopRequested && !shortEnd.empty()) {
    {
      platform::InputHold hold;
      SimplexSim(shortEnd.data(), host);
    }
    fs.fitRunning = 0;
    if (RunMarquardt(host, options).stoppedByTheUser) fs.stopRequested = 1;
    fs.fitRunning = 1;
    const float y = CalcRmsd();
    if (y < lowest) {
      lowest = y;
      best.assign(static_cast<size_t>(n) + 1, 0.0f);
      PackFitVectorUnclamped(n, best.data());
    }
  }
  LastFitEnd() = record;
  RestoreMarquardtResult(result);
  gSerialFitSettings.errorCode = code;
  fs.fitRunning = 0;
  std::copy(saved, saved + kParameterSlots + 1, pv.P);
  // Only a point a unit below the end is gone on from: the end stands
  // otherwise.
  const bool lower = ChiSquareFall(endRmsd, lowest, points, resolution) >= kStalledChiSquare;
  return SettleOnTheLowestPlacement(host, endRmsd, lower ? lowest : kRejectedTrial, best, end);
}
