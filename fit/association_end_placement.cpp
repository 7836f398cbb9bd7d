#include "fit/association_end_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "data/scan_set.h"
#include "fit/association_end_placement_curvature.h"
#include "fit/end_placements.h"
#include "fit/fit_budget.h"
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
// ones in every combination (one of them possibly not at all).
// The rung, half a decade: at a given total concentration c a state's
// weight fraction depends on K c^(n-1) alone (n-mer from monomers; a
// tetramer from dimers likewise as a dimer of them), and changes by at
// most 0.40 per decade of K for a dimer (0.31 a trimer, 0.26 a tetramer
// from monomers). Every split then lies within a quarter decade of a rung,
// its weight fractions within 0.10 of that rung's at every concentration:
// the states' s solved there differ by that share of their spread at most.
// The reach, three decades either way: a state formed by g monomers more
// than the one it takes the mass from takes it over at a concentration
// that moves 1/g decade per decade of K, and the data see concentrations
// over log10(loading / noise) decades (1.85 for a loading of 0.35 at noise
// 0.005, 2.3 for 1 at 0.005). Three decades sweep that whole window for a
// dimer or the first step of a 1-2-4 up to loading / noise 1 000; for g of
// 2 to 4 (a 1-2-4's tetramer, a 1-4-8's states) 1.5 to 0.75 decades of
// takeover either way, past the valleys of the false ends seen: 0.6
// decades off the minimum's at g 1 (log K 0.99 against 0.38 in a
// monomer-dimer), 1.2 at g 2 (log Kb -0.94 against 1.50 in a
// monomer-dimer-tetramer). The whole window for them
// (g log10(loading / noise) decades) takes a 1-4-8's ladder from 169
// splits to 700-1 100; rungs widened by g instead lost a 1-2-4's minimum
// (its end 2 units above the one a second Fit reached).
constexpr double kCoarseMoves[] = {-3.0, -2.5, -2.0, -1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
// The directions whose lowest split is followed: the valley the end lies in
// is one of them (its own direction's lowest split lies nearest the end) and
// the minimum's, where it is elsewhere, came the lowest or the next (ends
// 111 and 18 units above the minimum, of a monomer-dimer-tetramer, fell
// from the first or second direction followed; their lowest splits lay
// within a unit of chi-square of each other). Not where one constant's
// state holds little of the mass: its moves alone change the model least,
// and their splits come lowest on both its sides, while the minimum lies
// on a side of the other constant, whose splits move most of the mass and
// lie thousands of units above the end. (A 1-2-4 by Marquardt ended at
// log Ka 0.004, the tetramer at 5 % of the loading and its s below the
// dimer's, 324 units above the minimum at log Ka 0.28: the two lowest
// directions moved log Kb alone and came back to the end, while the lowest
// split with log Ka up, 8 100 units above the end, led to the minimum.)
// So where the two lowest lead nowhere a unit below the end, the lowest
// split on each side of each floated constant not among them is followed
// as they are: at most two a constant more, and only in a search that
// would otherwise have found nothing.
constexpr size_t kFollowedDirections = 2;
// The iterations each is followed by before the lower is followed on: a
// count measured, not derived, that ranks the two: at six, the direction
// that led to the minimum lay 6 to 30 units below the other (its split 20
// units above an end 111 units above the minimum lay 9 units above it
// then, and fell 110 units below it on). Only the ranking rests on it:
// whether the lower is followed on at all is decided in units of
// chi-square, by the floor its curvature promises (below).
constexpr int kShortFollowIterations = 6;
// The fresh runs that confirm a long follow's end. Each that goes on fell a
// unit of chi-square or more, so the bound cuts only a walk still falling:
// on the 1-2-4 self-association from 0.7 one fell 23 units and the next
// stood; ten leave that walk many times its length, each run within its
// own iteration limit.
constexpr int kConfirmingRuns = 10;
// Concentrations at which the weight-average s is kept: evenly over the
// range from 0 to the loading, the range the boundary spans.
constexpr int kKeptConcentrations = 16;
// The weight given to an s staying at the end's value, against the squared
// weight fractions summed over the concentrations: a state that holds less
// than a few percent of the mass anywhere has an s the average does not
// tell, which then stays where it was rather than running off.
constexpr double kSRidge = 1e-3;

// The log10 K of state i from which its constant's moves start. An end can
// drive a state out of the data (a tetramer whose constant fell four
// decades, its s then anywhere, the dimer's s grown to stand in for it):
// the moves around such an end only shift the state about where the data
// do not see it, and the split that holds the minimum lies beyond their
// reach. A state is out of the data where the signal it holds at the
// highest concentration they show, w_i(loading) times the loading, is
// below `seen`: the noise's sd over the square root of the points, where
// its whole signal at every point changes chi-square by less than a unit.
// (A state holding the sd itself there, a quarter decade below it, is in
// the data: a 1-2-4 by annealing ended so, and its moves from the end's
// constant reach the minimum.) Its moves
// then start from the least constant at which it holds that much, and go
// up only: at that constant and below it the state is as good as absent,
// every split there the end's own corner, whose flat floor would come
// lowest in each direction and hide the valleys where the state has a say
// (a monomer-dimer-tetramer whose tetramer had fallen four decades: the
// two directions followed were both that corner's, within half a unit of
// the end). The least constant (the state's weight fraction rises with
// its own constant, the others held) is found by
// bisection in log10 K up to 12 decades above the end's (the reach of the
// moves, three decades, four times over: a state not seen even there is
// left where the end has it); else from the end's own.
double LeastSeenLogK(const std::vector<State>& states, const PerState& KEnd, int i, double loading, double seen,
                     double logKEnd) {
  auto held = [&](double logK) {
    PerState K = KEnd;
    K[static_cast<size_t>(i)] = std::pow(10.0, logK);
    return WeightFractions(states, K, loading)[static_cast<size_t>(i)] * loading;
  };
  constexpr double kReach = 12.0;
  if (!(seen > 0.0) || !(held(logKEnd) < seen) || !(held(logKEnd + kReach) >= seen)) return logKEnd;
  double below = logKEnd, above = logKEnd + kReach;
  // 40 halvings: 12 decades to 1e-11 of a decade, far below a rung.
  for (int step = 0; step < 40; ++step) {
    const double mid = 0.5 * (below + above);
    (held(mid) < seen ? below : above) = mid;
  }
  return above;
}

// The moves are those of each state's constant of formation from the state
// below it: a tetramer's from two dimers, K4 / K2^2 (c4 = (K4 / K2^2) c2^2),
// an octamer's from two tetramers. So a move of the dimer's constant alone
// shifts the monomer-dimer balance and leaves the dimers' own tetramer
// balance as it was: the tetramer's log10 K moves with it, by the ratio of
// the degrees times its move (returned here, from the constants written
// into P so far). The directions and sides are those of these moves too.
// On the constants themselves, moved and sided apart, an end of a 1-2-4 by
// Marquardt at log Ka 3.62, log Kb 6.78 (the monomer hardly seen, a 21 S
// tetramer) lay 140 units of chi-square above the minimum near log Ka
// 0.35, log Kb 1.5, and was told reached: the minimum's split lay 3.3
// decades of Ka and 5.3 of Kb away, beyond the reach of three, though only
// 1.3 decades of the dimers' own constant. Its moves of Ka alone, the
// tetramer from dimers held, run along the end's own valley and came lowest
// on both sides (2 and 15 units above the end), and led back to it; the
// minimum lies on the side where the dimers' constant rises, followed now
// as a side of its own.
double FormedFromTheStateBelow(const std::vector<State>& states, const float* saved, const float* P, int i) {
  if (i < 1) return 0.0;
  const State &below = states[static_cast<size_t>(i) - 1], &st = states[static_cast<size_t>(i)];
  if (!below.kSlot) return 0.0;
  const double ratio = static_cast<double>(st.degree) / below.degree;
  return ratio * (static_cast<double>(P[below.kSlot]) - static_cast<double>(saved[below.kSlot]));
}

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
// states follows from their s and mass). Each floated s keeps the sign the
// end gave its state, or where `travel` is not 0, takes the sign of the
// boundary's travel (see SearchBothSigns). False where the split cannot
// hold the end's average (an s solved to the other sign, or none).
bool WriteSplit(const std::vector<State>& states, const PerState& K, const std::vector<double>& c,
                const std::vector<double>& sEnd, const std::vector<double>& degreeEnd, const float* saved, float* P,
                const int* F, double travel) {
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
    if (!std::isfinite(b[a]) || !(b[a] * (travel != 0.0 ? travel : saved[slot]) > 0.0)) return false;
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
    // D being |D1 s_n / (n s1)|) the monomer's D1 / |s1| rises with it.
    P[1] = gFitEngineState.molarMassParameters ? static_cast<float>(saved[1] / ratio)
                                              : static_cast<float>(saved[1] * ratio * std::fabs(P[5] / saved[5]));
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

namespace {

// The loading over whose concentrations the splits keep the end's averages,
// or 0 where the model as it stands gives no split to search (no loading,
// or a monomer s of 0, by whose ratio to the end's the monomer's D is
// scaled).
double LoadingOfTheSplits() {
  const ModelParameterVector& pv = gModelParameterVector;
  if (ParametersToFitVector(0, nullptr) == 0 || AssociationStates().empty()) return 0.0;
  const double loading = gModelParams.experimentalInitialDistribution ? LargestSignal() : pv.P[11];
  return loading > 0.0 && pv.P[5] != 0.0f ? loading : 0.0;
}

// The boundary's travel (the end's weight-average s summed over the kept
// concentrations) where a floated state's own s is against it, else 0.
double TravelAgainstAState(const std::vector<State>& states, const std::vector<double>& sEnd, const float* saved,
                           const int* F) {
  double travel = 0.0;
  for (double s : sEnd) travel += s;
  for (const State& st : states)
    if (F[st.sSlot] && !(saved[st.sSlot] * travel > 0.0)) return travel;
  return 0.0;
}

// Of the directions `order` (lowest split first; a direction's digit in
// base 3, the first floated constant's the highest, is 0 where that
// state's constant of formation moved down, 2 up), the lowest on each side of each of the
// `constants` floated, where it is not among the kFollowedDirections lowest
// of all.
std::vector<size_t> TheOtherSides(const std::vector<size_t>& order, size_t constants, size_t directions) {
  std::vector<size_t> sides;
  for (size_t q = 0, place = directions / 3; q < constants; ++q, place /= 3)
    for (size_t side : {size_t{0}, size_t{2}})
      for (size_t k = 0; k < order.size(); ++k)
        if (order[k] / place % 3 == side) {
          if (k >= kFollowedDirections && std::find(sides.begin(), sides.end(), order[k]) == sides.end())
            sides.push_back(order[k]);
          break;
        }
  return sides;
}

// One search from the end the model holds, where LoadingOfTheSplits gives
// one (see PlaceAssociationStates), the model left at the lower point found
// or at the end. `confirmed` tells whether that lower point is the long
// follow's end, from which a fresh Levenberg-Marquardt run fell less than a
// unit of chi-square. With `againstTheTravel`, the splits give every s the
// sign of the boundary's travel, and only an end with a floated s of the
// other sign is searched (else None at once).
EndPlacement SearchTheSplits(FitHost* host, double loading, bool& confirmed, bool againstTheTravel) {
  confirmed = false;
  FitEngineState& fs = gFitEngineState;
  ModelParameterVector& pv = gModelParameterVector;
  const std::vector<State> states = AssociationStates();
  const int n = ParametersToFitVector(0, nullptr);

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
  const double travel = againstTheTravel ? TravelAgainstAState(states, sEnd, saved, pv.F) : 0.0;
  if (againstTheTravel && travel == 0.0) return EndPlacement::None;

  std::vector<int> moved;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].kSlot && pv.F[states[i].kSlot]) moved.push_back(static_cast<int>(i));
  // The log10 K each constant's moves start from: the end's, or where the
  // end drove its state out of what the data see, the least at which the
  // data see it again (see LeastSeenLogK). A state's signal is at most its
  // weight concentration at the loading at each of the N points, so below
  // sigma / sqrt(N) there it changes chi-square by less than a unit.
  const double seen = std::sqrt(JudgingNoiseSquared(CalcRmsd()) / std::max(1.0f, fs.rmsdPointCount));
  PerState ladderFrom{};
  for (int i : moved)
    ladderFrom[static_cast<size_t>(i)] =
        LeastSeenLogK(states, KEnd, i, loading, seen, static_cast<double>(saved[states[i].kSlot]));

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
    bool backIntoTheCorner = false;
    for (int digits = combination, q = 0; q < static_cast<int>(moved.size()); ++q, digits /= kMoves) {
      const int i = moved[static_cast<size_t>(q)];
      const float logKEnd = saved[states[i].kSlot];
      const double move = kCoarseMoves[digits % kMoves];
      if (ladderFrom[static_cast<size_t>(i)] != logKEnd && !(move > 0.0)) backIntoTheCorner = true;
      const float logK = static_cast<float>(ladderFrom[static_cast<size_t>(i)] + move +
                                            FormedFromTheStateBelow(states, saved, pv.P, i));
      direction = 3 * direction + (move < 0.0 ? 0 : move > 0.0 ? 2 : 1);
      pv.P[states[i].kSlot] = logK;
      K[i] = std::pow(10.0, static_cast<double>(logK));
    }
    if (backIntoTheCorner || direction == (directions - 1) / 2 || !WriteSplit(states, K, c, sEnd, degreeEnd, saved, pv.P, pv.F, travel))
      continue;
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
  std::vector<size_t> sides = TheOtherSides(order, moved.size(), static_cast<size_t>(directions));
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
  const MarquardtOptions options = WithinTheFit();
  // The lowest split of each of those directions followed by the other
  // quantities (the loading, the noise terms, what the kept averages only
  // approximate) in kShortFollowIterations Levenberg-Marquardt iterations:
  // a split whose valley holds the minimum can lie hundreds of units above
  // the end until they move, along a valley a short simplex run does not
  // follow.
  bool bestConfirmed = false;
  // The two lowest directions first; the other sides only where they led
  // nowhere a unit below the end.
  for (const std::vector<size_t>* followedDirections : {&order, &sides}) {
    if (fs.stopRequested || unitBelow(lowest)) break;
    std::vector<float> shortEnd;
    float shortLowest = kRejectedTrial;
    for (size_t d : *followedDirections) {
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
    //
    // Followed only where that can lead below the end: from a point already a
    // unit below it, or where the floor the misfit's curvature promises there
    // (its chi-square less the fall of the Gauss-Newton step over the
    // resolved curvature) lies below the end. The promise is a linearised
    // misfit's, good to about a unit here: from short follows that came back
    // into the end's own valley it put that valley's floor 0.6 to 0.9 units
    // above the end (1-2-4 and monomer-dimer rows), where the valleys that
    // led lower promised 46 units below it. So only a floor promised above
    // the end, which no follow reaches a unit below, is left: the long follow
    // is the placement's largest cost (120 to 650 evaluations).
    bool promising = !shortEnd.empty();
    if (promising && !fs.stopRequested && !unitBelow(shortLowest)) {
      std::vector<double> at(shortEnd.begin(), shortEnd.end());
      ResolvedCurvature promise;
      if (ResolveCurvature(host, n, at, shortLowest, promise))
        promising = ChiSquareFall(endRmsd, shortLowest, points, resolution) + promise.predictedFall > 0.0;
    }
    if (!fs.stopRequested && promising) {
      {
        platform::InputHold hold;
        SimplexSim(shortEnd.data(), host);
      }
      fs.fitRunning = 0;
      if (RunMarquardt(host, options).stoppedByTheUser) fs.stopRequested = 1;
      // The follow's end is confirmed by a run from it with the damping and
      // derivative steps of a start, and goes on while that run falls a
      // unit of chi-square: along this curved valley the straight steps leave
      // the floor, the damping climbs and two small trials end the run, where
      // a fresh run went 23 units lower.
      bool stood = false;
      for (int confirming = 0; confirming < kConfirmingRuns && !fs.stopRequested && !FitStoppedByBudget();
           ++confirming) {
        const float from = CalcRmsd();
        if (RunMarquardt(host, options).stoppedByTheUser) fs.stopRequested = 1;
        stood = ChiSquareFall(from, CalcRmsd(), points, resolution) < kStalledChiSquare;
        if (stood) break;
      }
      stood = stood && !fs.stopRequested && !FitStoppedByBudget();
      fs.fitRunning = 1;
      const float y = CalcRmsd();
      if (y < lowest) {
        bestConfirmed = stood;
        lowest = y;
        best.assign(static_cast<size_t>(n) + 1, 0.0f);
        PackFitVectorUnclamped(n, best.data());
      }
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
  const EndPlacement placed = SettleOnTheLowestPlacement(host, endRmsd, lower ? lowest : kRejectedTrial, best, end);
  confirmed = placed == EndPlacement::Lower && bestConfirmed;
  return placed;
}

// One search from the end (see SearchTheSplits), the splits keeping the
// sign the end gave each state; where that finds nothing lower and the end
// has a floated s against the boundary's travel, once more with every s of
// the travel's sign. The states of one association share the sign of their
// buoyant mass (the n-mer's n times the monomer's), and the data show which
// way the boundary moves: annealing left a monomer-dimer's monomer at -17.4
// S and D 51 beside a dimer holding all but a few per cent of the mass,
// 1 600 units of chi-square above the least, where every split of the
// monomer's own sign lay in that valley and the minimum's split has every s
// of the travel's sign. The end's own signs first: from a 1-2-4 end with
// the tetramer at -0.7 S and a few per cent of the mass, they led to the
// minimum, where the travel's sign first led into a valley of a fast dimer
// 26 units above it, which no search left.
EndPlacement SearchBothSigns(FitHost* host, double loading, bool& confirmed) {
  const EndPlacement placed = SearchTheSplits(host, loading, confirmed, false);
  return placed == EndPlacement::None ? SearchTheSplits(host, loading, confirmed, true) : placed;
}

// The point a search found nothing a unit below and the placement handed on
// as a lower one (see PlaceAssociationStates): its rmsd, and the Fit it was
// found in (its start on the program's clock and the evaluations it had
// made then). A rmsd of 0: none.
struct SearchedInVain {
  float rmsd = 0.0f;
  double fitStart = 0.0;
  int fitEvaluations = 0;
};
thread_local SearchedInVain tSearchedInVain;

}  // namespace

EndPlacement PlaceAssociationStates(FitHost* host) {
  const FitEngineState& fs = gFitEngineState;
  const int n = ParametersToFitVector(0, nullptr);
  // The method's run from a point handed on after a search from it found
  // nothing lower ends no higher than it (the fit never goes on to a worse
  // point); less than a unit of chi-square below it, in the same Fit, the
  // end is that point as the noise tells it, and the search would be made
  // again from where it was made: the end stands. Taken by this call
  // whatever it finds, so a later end is searched from as ever.
  const SearchedInVain searched = tSearchedInVain;
  tSearchedInVain = SearchedInVain{};
  if (!(LoadingOfTheSplits() > 0.0)) return EndPlacement::None;
  if (searched.rmsd > 0.0f && searched.fitStart == fs.fitStartSeconds &&
      fs.fitEvaluations >= searched.fitEvaluations && CalcRmsd() <= searched.rmsd &&
      ChiSquareFall(searched.rmsd, CalcRmsd(), fs.rmsdPointCount, RmsdResolution()) < kStalledChiSquare)
    return SettleOnTheValleyFloor(host, n);
  bool confirmed = false;
  EndPlacement placed = SearchBothSigns(host, LoadingOfTheSplits(), confirmed);
  // A lower point that is a confirmed Levenberg-Marquardt end (the long
  // follow's) is searched from again at once, before the method's run from
  // it: from such points the simplex's end test (two confirming restarts,
  // 320 to 490 evaluations) fell 0.00 to 0.09 units of chi-square in the
  // 1-2-4 rows, where the search from there found 3.4 units (the simplex
  // from 1.4, whose follow had stalled on the rough floor). So the method's
  // run and its end test come once, from the last of a chain of lower
  // points, and the search is not made again from where it last found
  // nothing. Each search that goes on lowers chi-square by a unit, and their
  // count is bounded as the fit's placements are.
  for (int again = 0; placed == EndPlacement::Lower && confirmed && again < kMaxEndPlacements; ++again) {
    const double loading = LoadingOfTheSplits();
    if (!(loading > 0.0)) break;
    const float atRmsd = CalcRmsd();
    const EndPlacement next = SearchBothSigns(host, loading, confirmed);
    if (next == EndPlacement::None) {
      tSearchedInVain = SearchedInVain{atRmsd, fs.fitStartSeconds, fs.fitEvaluations};
      break;
    }
    placed = next;
  }
  // An end that stands is settled on its valley's floor.
  return placed == EndPlacement::None ? SettleOnTheValleyFloor(host, n) : placed;
}
