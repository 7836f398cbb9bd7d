#include "fit/association_end_placement_curvature.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/scan_set.h"
#include "fit/fit_budget.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/marquardt.h"
#include "fit/rmsd.h"
#include "fit/species_placement_tools.h"
#include "numerics/eigen.h"
#include "platform/input_events.h"

namespace {

// The misfit's curvature at an end read over steps the data resolve.
//
// The solver's grid and time steps follow the parameters, so the model
// carries a roughness of its own: on the 1-2-4 rows (1 008 points, noise
// 0.005 of the loading) chi-square wanders by 0.3 units over a hundredth
// of a decade of log K, some 2.4e-5 of the loading a point. Over the fit's
// derivative steps (5e-4 of a value: 5e-5 of a decade at log K -0.1) that
// roughness is a slope of its own, and along the valley where the
// association constants and the states' s trade, whose true slope and
// curvature are near 0, it is nearly all the derivatives see: there the
// curvature came out nearly 200 times too large (sd of log K2 0.0066 where
// the misfit rises a unit 0.09 away), and Marquardt-Levenberg's steps,
// solved from it, crept along the floor and stopped a unit above it. The
// curvature is read instead by central differences along its own
// principal directions, each over a step of that direction's sd: there the
// model moves by a unit of chi-square each way, the roughness's squares
// over the points sum to about 0.02 of a unit, and the model's own
// curvature along the step cancels between its two sides.
//
// The passes: the first over the axes at ten times the fit's derivative
// steps (the roughness still overstating the valley's curvature, its
// directions already the valley's), the next along the directions found,
// each over its sd, until a pass leaves every sd within a quarter of the
// one the pass before gave its direction (a curvature read over an sd is
// good to a few per cent; the first pass's sd along the valley was a third
// of the last's).
constexpr int kResolvedPasses = 3;
constexpr double kFirstPassStep = 10.0;
constexpr double kSettledSdChange = 0.25;
// Gauss-Newton steps down the floor from an end at most: each lowers
// chi-square by what the resolved curvature predicts, and where that
// prediction falls below a tenth of a unit the end lies within a tenth of
// a unit of the floor the curvature sees.
constexpr int kFloorSteps = 4;
constexpr double kFloorPredictedFall = 0.1;

// The model over the fit limits after an evaluation at v (n entries), with
// the values the evaluation took; empty where it could not be computed or
// took a value other than asked (a limit).
std::vector<double> ModelOverTheFitLimits(FitHost* host, int n, const std::vector<double>& at, float* rmsd) {
  std::vector<float> v(static_cast<size_t>(n) + 1), taken(v);
  for (int j = 1; j <= n; ++j) v[static_cast<size_t>(j)] = static_cast<float>(at[static_cast<size_t>(j)]);
  *rmsd = SimplexSim(v.data(), host);
  if (!(*rmsd < kRejectedTrial)) return {};
  PackFitVectorUnclamped(n, taken.data());
  for (int j = 1; j <= n; ++j)
    if (taken[static_cast<size_t>(j)] != v[static_cast<size_t>(j)]) return {};
  const ScanSet& ss = CurrentScanSet();
  std::vector<double> model;
  for (int s = 1; s <= ss.count; ++s)
    for (int k = ss.firstFitPoint[s]; k <= ss.lastFitPoint[s]; ++k) model.push_back(ss.model[s][k]);
  return model;
}

using Matrix = CurvatureMatrix;

// The eigenvalues (into `values`) and eigenvectors (the columns of V) of the
// symmetric matrix A; false where the rotations did not converge, which
// ends a reading of the curvature like a point that could not be computed.
bool PrincipalAxes(const Matrix& A, std::vector<double>& values, Matrix& V) {
  const size_t n = A.size();
  std::vector<double> packed, vectors;
  for (const std::vector<double>& row : A) packed.insert(packed.end(), row.begin(), row.end());
  if (!SymmetricEigen(packed, static_cast<int>(n), values, vectors)) return false;
  V.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) V[i][k] = vectors[i * n + k];
  return true;
}

// The curvature read at `at` along the directions (columns of U) over the
// steps given (see ResolvedCurvature). False where a point could not be
// computed or met a limit.
bool ReadCurvature(FitHost* host, int n, const std::vector<double>& at, const Matrix& U,
                   const std::vector<double>& steps, double rmsd, ResolvedCurvature& out) {
  const size_t m = static_cast<size_t>(n);
  std::vector<std::vector<double>> J(m);
  float y = 0.0f;
  for (size_t k = 0; k < m && !gFitEngineState.stopRequested; ++k) {
    std::vector<double> plus(at), minus(at);
    for (size_t j = 0; j < m; ++j) {
      plus[j + 1] += steps[k] * U[j][k];
      minus[j + 1] -= steps[k] * U[j][k];
    }
    const std::vector<double> up = ModelOverTheFitLimits(host, n, plus, &y);
    const std::vector<double> down = ModelOverTheFitLimits(host, n, minus, &y);
    if (up.empty() || up.size() != down.size()) return false;
    for (size_t p = 0; p < up.size(); ++p) J[k].push_back((up[p] - down[p]) / (2.0 * steps[k]));
  }
  if (gFitEngineState.stopRequested) return false;
  const std::vector<double> model = ModelOverTheFitLimits(host, n, at, &y);
  if (model.size() != J[0].size()) return false;
  std::vector<double> residual;
  const ScanSet& ss = CurrentScanSet();
  for (int s = 1; s <= ss.count; ++s)
    for (int k = ss.firstFitPoint[s]; k <= ss.lastFitPoint[s]; ++k) residual.push_back(ss.signals[s][k]);
  for (size_t p = 0; p < residual.size(); ++p) residual[p] -= model[p];
  // B = J^T J and g = J^T r in the directions' coordinates; B's inverse by
  // its own eigenvectors, where a direction the data leave without a
  // curvature ends the reading.
  Matrix B(m, std::vector<double>(m, 0.0));
  std::vector<double> g(m, 0.0);
  for (size_t a = 0; a < m; ++a) {
    for (size_t b = 0; b <= a; ++b) {
      double sum = 0.0;
      for (size_t p = 0; p < residual.size(); ++p) sum += J[a][p] * J[b][p];
      B[a][b] = B[b][a] = sum;
    }
    for (size_t p = 0; p < residual.size(); ++p) g[a] += J[a][p] * residual[p];
  }
  std::vector<double> lambda;
  Matrix W;
  if (!PrincipalAxes(B, lambda, W)) return false;
  Matrix inverse(m, std::vector<double>(m, 0.0));
  for (size_t e = 0; e < m; ++e) {
    if (!(lambda[e] > 0.0) || !std::isfinite(lambda[e])) return false;
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) inverse[a][b] += W[a][e] * W[b][e] / lambda[e];
  }
  std::vector<double> yStep(m, 0.0);
  for (size_t a = 0; a < m; ++a)
    for (size_t b = 0; b < m; ++b) yStep[a] += inverse[a][b] * g[b];
  out.predictedFall = 0.0;
  for (size_t a = 0; a < m; ++a) out.predictedFall += g[a] * yStep[a] / (rmsd * rmsd);
  // Back to the model's entries: C = U B^-1 U^T, the step U y.
  out.covariance.assign(m, std::vector<double>(m, 0.0));
  out.step.assign(m, 0.0);
  for (size_t i = 0; i < m; ++i) {
    for (size_t a = 0; a < m; ++a) out.step[i] += U[i][a] * yStep[a];
    for (size_t j = 0; j < m; ++j)
      for (size_t a = 0; a < m; ++a)
        for (size_t b = 0; b < m; ++b) out.covariance[i][j] += U[i][a] * inverse[a][b] * U[j][b];
  }
  return true;
}

}  // namespace

// The curvature at `at` resolved by the passes above, from the directions
// and sd `out` holds where it holds them (a point next to the one they were
// read at), else from the axes: false where a pass could not be read.
bool ResolveCurvature(FitHost* host, int n, const std::vector<double>& at, double rmsd, ResolvedCurvature& out) {
  const size_t m = static_cast<size_t>(n);
  Matrix U = out.directions;
  std::vector<double> steps = out.sd;
  Matrix previous;
  if (U.size() != m || steps.size() != m) {
    std::vector<double> factor(m + 1), absolute(m + 1);
    FitVectorDerivativeSteps(n, factor.data(), absolute.data());
    U.assign(m, std::vector<double>(m, 0.0));
    steps.assign(m, 0.0);
    for (size_t j = 0; j < m; ++j) {
      U[j][j] = 1.0;
      const double h = (factor[j + 1] - 1.0) * std::fabs(at[j + 1]);
      steps[j] = kFirstPassStep * (h > 0.0 ? h : absolute[j + 1]);
    }
  }
  for (int pass = 0; pass < kResolvedPasses; ++pass) {
    if (!ReadCurvature(host, n, at, U, steps, rmsd, out)) return false;
    // The principal directions of the covariance and their sd: the next
    // pass's directions and steps, settled where the pass before gave each
    // direction an sd within a quarter of it.
    std::vector<double> variance;
    if (!PrincipalAxes(out.covariance, variance, U)) return false;
    bool settled = !previous.empty();
    for (size_t k = 0; k < m; ++k) {
      steps[k] = rmsd * std::sqrt(std::max(variance[k], 0.0));
      if (!(steps[k] > 0.0) || !std::isfinite(steps[k])) return false;
      double before = 0.0;
      for (size_t i = 0; settled && i < m; ++i)
        for (size_t j = 0; j < m; ++j) before += U[i][k] * previous[i][j] * U[j][k];
      if (settled && !(std::fabs(steps[k] / (rmsd * std::sqrt(std::max(before, 0.0))) - 1.0) <= kSettledSdChange))
        settled = false;
    }
    out.directions = U;
    out.sd = steps;
    if (settled) break;
    previous = out.covariance;
  }
  return true;
}

// From an end that stands: Gauss-Newton steps down its valley's floor over
// the resolved curvature, the model left at the lowest point reached, and
// the covariance of the Marquardt-Levenberg result (where the end has one)
// the one resolved there. A stop ends the steps at the lowest point so far.
EndPlacement SettleOnTheValleyFloor(FitHost* host, int n) {
  FitEngineState& fs = gFitEngineState;
  std::vector<float> packed(static_cast<size_t>(n) + 1);
  PackFitVectorUnclamped(n, packed.data());
  std::vector<double> at(packed.begin(), packed.end());
  double atRmsd = CalcRmsd();
  ResolvedCurvature curvature;
  bool read;
  {
    QuietTrials quiet;
    fs.fitRunning = 1;
    read = ResolveCurvature(host, n, at, atRmsd, curvature);
    for (int step = 0; read && step < kFloorSteps && curvature.predictedFall >= kFloorPredictedFall; ++step) {
      std::vector<double> trial(at);
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) trial[j + 1] += curvature.step[j];
      float y = kRejectedTrial;
      if (ModelOverTheFitLimits(host, n, trial, &y).empty() || !(y < atRmsd)) break;
      at = trial;
      atRmsd = y;
      read = ResolveCurvature(host, n, at, atRmsd, curvature);
    }
    fs.fitRunning = 0;
  }
  const bool stopped = fs.stopRequested != 0;
  fs.stopRequested = 0;
  for (int j = 1; j <= n; ++j) packed[static_cast<size_t>(j)] = static_cast<float>(at[static_cast<size_t>(j)]);
  {
    platform::InputHold hold;
    SimplexSim(packed.data(), host);
  }
  MarquardtResult result = LastMarquardtResult();
  if (!stopped && read && result.error.size() == static_cast<size_t>(n)) {
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
      result.value[j] = at[j + 1];
      result.error[j] = std::sqrt(curvature.covariance[j][j]);
    }
    result.covariance = curvature.covariance;
    RestoreMarquardtResult(result);
    // The user's own Marquardt-Levenberg fit (or annealing's finishing
    // pass) wrote its listing at its end: written again with this end's.
    if (fs.useMarquardt || (fs.useAnnealing && fs.annealFinalMarquardt))
      WriteMarquardtListing(host->MarquardtListingPath(), result);
  }
  return stopped ? EndPlacement::Stopped : EndPlacement::None;
}
