/*
 * Computes an ls-g*(s) distribution for each group of scans, either sliding windows or consecutive
 * blocks. It reduces each distribution to the s-values at equal shares of its area, then fits one
 * straight line of s against 1/sqrt(t) for each share, so the intercept is the extrapolation to
 * infinite time. The scans are modelled from those lines as radially diluted steps, and the lines
 * can then be refined one share at a time by a small simplex. All steps share the static run state
 * returned by Lsgs(). RunLsgs drives the whole sequence and finally writes the intercepts into the
 * grid's distribution.
 */
#include "distributions/analysis/lsgs_extrapolation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "distributions/analysis/boundary_integrals.h"
#include "distributions/analysis/extrapolation_plot.h"
#include "distributions/analysis/straight_line.h"
#include "distributions/conti_grid.h"
#include "distributions/conti_parameters.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/normal_equations.h"
#include "distributions/regularization_scaling.h"
#include "distributions/sharp_boundary.h"
#include "distributions/work_blocks.h"
#include "fit/amplitudes.h"
#include "fit/fit_engine_state.h"
#include "fit/lamm_scan_output.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/nelder_mead.h"
#include "fit/rmsd.h"
#include "numerics/band_average.h"
#include "numerics/ccurve.h"
#include "numerics/constants.h"
#include "numerics/random.h"
#include "numerics/statistics.h"
#include "platform/error_box.h"
#include "platform/input_events.h"
#include "platform/user_interface.h"

namespace {

constexpr const char* kCaption = "ls-g*(s) extrapolation";
// Tolerance handed to NelderMeadMinimize for each share's two-coordinate simplex.
constexpr float kSimplexTolerance = 0.0005f;
// Spread of the Gaussian deviate as a fraction of the coordinate itself, so 2.0 is moved with a
// spread of 0.02.
constexpr float kPerturbation = 0.01f;
constexpr float kRepeatThreshold = 0.001f;
// A refinement that keeps improving by more than the threshold stops here.
constexpr int kMostRepeats = 50;

// Does nothing when no distribution plot host exists; the text always starts at x = 10.
void Line(int y, const std::string& text) {
  if (DistributionPlotHost* h = GetDistributionPlotHost()) h->DrawText(10, y, text);
}

// The curves of the groups' distributions in the distribution plot; they
// stay there until the next run rebuilds the plot.
std::vector<std::unique_ptr<CCurve>>& GroupCurves() {
  // Created on first use and never deleted.
  static auto* curves = new std::vector<std::unique_ptr<CCurve>>();
  return *curves;
}

// The pointers stay owned by GroupCurves() and become dangling once it is cleared.
std::vector<CCurve*> GroupCurvePointers() {
  std::vector<CCurve*> p;
  for (auto& c : GroupCurves()) p.push_back(c.get());
  return p;
}

// The scans of a group enter the normal equations only while it is solved.
struct GroupScope {
  // The destructor sets both bounds back to 0, even when the enclosing block is left by an early
  // return.
  GroupScope(int p1, int p2) {
    NeqInputs().groupFirst = p1;
    NeqInputs().groupLast = p2;
  }
  ~GroupScope() { NeqInputs().groupFirst = NeqInputs().groupLast = 0; }
};

// The flag is sticky: once set, it stays set until a caller clears stopRequested.
bool PollStop() {
  FitEngineState& fs = gFitEngineState;
  if (KeyPressed()) fs.stopRequested = 1;
  if (platform::StopFlag().load()) fs.stopRequested = 1;
  return fs.stopRequested != 0;
}

// position counts in the sorted order, from 1; order maps it to the record index.
double ScanTime(const ScanSet& s, int position) { return s.records[s.order[position]].timeRead; }

void ShowLsgsStatus() {
  const FitEngineState& fs = gFitEngineState;
  const ScanSet& s = CurrentScanSet();
  char text[200];
  // The trailing spaces overwrite the end of a longer line drawn earlier at the same place.
  std::snprintf(text, sizeof text, "s%d, step #%d                          ", fs.minimiserRuns,
                fs.evaluationsThisRun);
  Line(30, text);
  std::snprintf(text, sizeof text, "rmsd=%f (n=%.0f,SSR=%f)", fs.currentRmsd, fs.rmsdPointCount,
                RmsdSquareSum());
  Line(50, text);
  std::snprintf(text, sizeof text, "loccload = %.3f", Lsgs().loadingSignal);
  Line(110, text);
  // Copies are made because RunsTestZ takes raw arrays of pointers and indices.
  std::vector<float*> data(s.signals), model(s.model);
  std::vector<int> order(s.order), first(s.firstFitPoint), last(s.lastFitPoint);
  std::snprintf(text, sizeof text, "Runs test Z (#stddev) = %.2f",
                RunsTestZ(data.data(), model.data(), 1, s.count, order.data(), first.data(), last.data()));
  Line(230, text);
}

void ShowSimplexStep() {
  FitEngineState& fs = gFitEngineState;
  char text[200];
  std::snprintf(text, sizeof text, "s%d, step #%d                                  ", fs.minimiserRuns,
                fs.evaluationsThisRun);
  // The count is raised after it is printed, so the line shows the previous step's number.
  ++fs.evaluationsThisRun;
  Line(30, text);
  std::snprintf(text, sizeof text, "rmsd=%f (n=%.0f,SSR=%f)", fs.currentRmsd, fs.rmsdPointCount,
                RmsdSquareSum());
  Line(50, text);
}

// The objective of a share's simplex. The two coordinates are written into refinement at
// currentFraction and fractions + currentFraction, and the model is rebuilt from all lines. A stop
// returns 1e10 so the minimiser takes this vertex as the worst.
float LsgsFractionRmsd(float* vertex, FitHost*) {
  LsgsRunState& st = Lsgs();
  if (PollStop()) return 1e10f;
  st.refinement[st.currentFraction] = vertex[1];
  st.refinement[st.fractions + st.currentFraction] = vertex[2];
  const float rmsd = LsgsExtrapolatedModel(st.Slopes(), st.Intercepts());
  ShowSimplexStep();
  return rmsd;
}

// Vertices 2 and 3 around vertex 1, each coordinate perturbed by 1 %.
void Perturb(float** p) {
  // Vertex 1 is left unchanged and serves as the centre.
  for (int v = 2; v <= 3; ++v)
    for (int c = 1; c <= 2; ++c) p[v][c] = p[1][c] + GaussRandom(kPerturbation * p[1][c]);
}

// Lowest misfit among vertices 1 to 3; on a tie the earlier vertex wins.
int Best(const float* y) {
  int best = 1;
  for (int v = 2; v <= 3; ++v)
    if (y[v] < y[best]) best = v;
  return best;
}

// Checks that need no computation; the message says what is missing.
bool Refuse(const ScanSet& s, int groups, int groupSize) {
  char text[240];
  // The last scan in time order supplies the rotor speed used for omega squared.
  const ScanRecord& last = s.records[s.order[s.count]];
  if (!(last.rpm > 0.0f)) {
    platform::Tell(kCaption, "the rotor speed of the last scan is 0: no s-values can be calculated");
    return true;
  }
  double tMin = 0, tMax = 0;
  for (int i = 1; i <= s.count; ++i) {
    const double t = ScanTime(s, i);
    if (!(t > 0.0)) {
      std::snprintf(text, sizeof text, "scan %d has the time %g s: every scan needs a positive time", i, t);
      platform::Tell(kCaption, text);
      return true;
    }
    tMin = i == 1 ? t : std::min(tMin, t);
    tMax = i == 1 ? t : std::max(tMax, t);
  }
  // Only the scan times need to differ; for 5 scans in consecutive groups of 2 there are 2 groups,
  // and scan 5 falls in none.
  if (groups < 2 || !(tMax > tMin)) {
    std::snprintf(text, sizeof text,
                  "the extrapolation needs at least two groups of %d scans taken at different times: "
                  "load more scans or take fewer scans per group",
                  groupSize);
    platform::Tell(kCaption, text);
    return true;
  }
  return false;
}

}  // namespace

LsgsRunState& Lsgs() {
  // Reset to a fresh state at the start of every RunLsgs.
  static LsgsRunState st;
  return st;
}

// Fills values[1..n] with the distribution of scans p1 to p2. Each s of the grid gets a
// sharp-boundary kernel at every scan's time. The normal equations are then built for this group
// only, and the solution is cut and rescaled into a density. Returns false on a stop or a failed
// build.
bool LsgsGroupDistribution(int p1, int p2, float* values) {
  if (PollStop()) return false;
  ScanSet& s = CurrentScanSet();
  LsgsRunState& st = Lsgs();
  const int n = st.gridPoints;
  SharpBoundaryState& sb = SharpBoundary();
  const double savedK = sb.k;
  for (int i = 1; i <= n; ++i) {
    // 1e-13 turns Svedberg into seconds; the shared k is restored after the loop.
    sb.k = st.omega2 * st.sGrid[i] * 1e-13;
    for (int p = p1; p <= p2; ++p)
      ContiShapeModelCurve(1.0f, ScanTime(s, p), s.grid, KernelRow(i, s.order[p]), s.gridLength);
  }
  sb.k = savedK;
  {
    GroupScope group(p1, p2);
    const ContiSettings& cs = Conti();
    // 0 means no worker threads; otherwise at least 1.
    const int threads = cs.multipleThreads ? std::max(1, static_cast<int>(cs.normalEquationThreads)) : 0;
    // Cleared first, so a stop raised during the build is seen on the next line.
    platform::StopFlag() = false;
    const bool built = BuildNormalEquations(s, ChooseNoiseModel(NeqInputs()), threads);
    if (platform::StopFlag().load()) gFitEngineState.stopRequested = 1;
    if (!built) return false;
    ScaleRegularization();
  }
  if (PollStop()) return false;
  // The s at which a boundary leaves the last grid radius by the group's first scan, ln(r_last /
  // meniscus) / (omega^2 t). Larger s-values are zeroed.
  const double sCut = std::log(s.grid[s.lastGridPoint] / gModelParams.meniscus) * 1e13 / (st.omega2 * ScanTime(s, p1));
  const double* x = NeqBlock().solution;
  // x is 1-based, as the grid is.
  for (int i = 1; i <= n; ++i) values[i] = st.sGrid[i] > sCut ? 0.0f : static_cast<float>(x[i]);
  double sum = 0.0, area = 0.0;
  for (int i = 1; i <= n; ++i) sum += values[i];
  // Rescaling by sum / area makes the trapezoid area equal the amplitude sum. With s = 1, 2 and
  // values 2, 2, the sum is 4 and the area 2, so the values become 4, 4 and the area becomes 4.
  for (int i = 1; i < n; ++i) area += (st.sGrid[i + 1] - st.sGrid[i]) * (values[i] + values[i + 1]) / 2.0;
  // A group without any amplitude keeps its zeros.
  if (area > 0.0)
    for (int i = 1; i <= n; ++i) values[i] = static_cast<float>(values[i] * sum / area);
  return true;
}

float LsgsFractionPositions(int k) {
  LsgsRunState& st = Lsgs();
  const int n = st.gridPoints;
  // Points one before group k's 0-based slice, so that values[1..n] are its points.
  const float* values = st.groupDistributions.data() + static_cast<size_t>(k - 1) * n - 1;
  const float* s = st.sGrid.data();
  const float total = IntegrateTrapezoid(s, values, s[1], s[n], n);
  // A group whose area is not positive is skipped by the line fits.
  st.groupUsable[k] = total > 0.0f;
  if (!st.groupUsable[k]) return 0.0f;
  for (int j = 1; j <= st.fractions; ++j)
    st.FractionS(k, j) = InverseCumulativeIntegral((j - 0.5f) * total / st.fractions, s, values, s[1], s[1], n);
  return total;
}

// Models every scan as N steps of L/N, one per share, at the radius the share's line predicts for
// the scan's time. The steps are accumulated into species 1's curve. The amplitudes are solved as
// a one-component discrete Lamm model, and the rmsd is returned.
float LsgsExtrapolatedModel(const float* slopes, const float* intercepts) {
  ScanSet& s = CurrentScanSet();
  LsgsRunState& st = Lsgs();
  ModelParams& mp = gModelParams;
  ModelSelectorFlags& f = gModelSelectorFlags;
  const int N = st.fractions;
  const int last = s.lastGridPoint;
  const double m = mp.meniscus, b = mp.bottom;
  const double L = st.loadingSignal;
  EnsureSpeciesCurves(1);
  // Every scan is modelled here, the first too, whatever start the last
  // evaluation simulated from.
  gFirstSimulatedScan = 1;
  std::vector<double> bump(static_cast<size_t>(s.gridLength) + 2);
  for (int j = 1; j <= s.count; ++j) {
    for (int p = 1; p <= s.points[j]; ++p) s.model[j][p] = 0.0f;
    float* curve = s.species[1].onGridPerScan[j];
    for (int r = 1; r <= s.gridLength; ++r) curve[r] = 0.0f;
    std::fill(bump.begin(), bump.end(), 0.0);
    const double t = s.records[j].timeRead;
    // A step of L/N, radially diluted, beyond each fraction's boundary,
    // seen at each grid point through a Gaussian window of its spacing
    // (numerics/band_average.h), so that the refinement's misfit moves
    // smoothly with the lines (averaged over the cells, it was a string of
    // local minima a fraction of a cell apart): as bumps of the step times
    // the rise of the share, which is 0 below the points the window reaches
    // past the boundary and 1 above them.
    for (int k = 1; k <= N; ++k) {
      // x is omega^2 t s at the s = slope / sqrt(t) + intercept of share k.
      const double x = st.omega2 * t * 1e-13 * (slopes[k] / std::sqrt(t) + intercepts[k]);
      // exp(-2x) is (meniscus / rb)^2, the radial dilution: for N = 2, L = 1 and x = 0.1 the
      // height is 0.5 e^-0.2, about 0.41.
      const double rb = m * std::exp(x), height = std::exp(-2.0 * x) * L / N;
      auto share = [&](int i) { return i < 1 ? 0.0 : SmoothShareOfBand(s.grid, s.gridLength, i, m, b, rb, HUGE_VAL); };
      // First grid index with a radius above rb; the loop below steps back to the first point the
      // window reaches.
      int i = static_cast<int>(std::upper_bound(s.grid + 1, s.grid + last + 1, rb) - s.grid);
      while (i > 1 && share(i - 1) > 0.0) --i;
      for (double below = 0.0; i <= last; ++i) {
        const double here = share(i);
        // The increments add up to height once the share reaches 1.
        bump[i] += height * (here - below);
        if (here == 1.0) break;
        below = here;
      }
    }
    double level = 0.0;
    // The running sum turns the increments into the step profile.
    for (int r = 1; r <= last; ++r) {
      level += bump[r];
      curve[r] = static_cast<float>(level);
    }
  }
  // Both flags are restored once the amplitudes have been solved.
  const unsigned char distribution = f.DistributionModel, discrete = f.LammDiscreteModel;
  f.DistributionModel = 0;
  f.LammDiscreteModel = 1;
  mp.included[1] = 1;
  for (int k = 2; k <= kComponentSlots; ++k) mp.included[k] = 0;
  // L serves as the starting concentration and the scale factor alike.
  mp.concentration[1] = mp.scaleFactor[1] = static_cast<float>(L);
  if (gFitEngineState.fitTINoise) {
    mp.riNoiseFit ? SolveAmplitudesTI() : SolveAmplitudesTIUpdate();
  } else if (!mp.baselineFit) {
    SolveAmplitudesWithOffsets2();
  } else {
    mp.riNoiseFit ? SolveAmplitudes() : SolveAmplitudesWithOffsets();
  }
  // The fitted amplitude becomes the loading used in the next evaluation's step heights.
  st.loadingSignal = mp.concentration[1];
  gModelParameterVector.P[9] = Conti().resolution;
  gModelParameterVector.P[11] = static_cast<float>(N);
  f.DistributionModel = distribution;
  f.LammDiscreteModel = discrete;
  return CalcRmsd();
}

// Two sweeps over all shares. Each share's pair is refined with every other line held fixed. A
// share repeats perturbation plus simplex until the relative change is at most kRepeatThreshold,
// kMostRepeats is passed, or a stop occurs.
bool LsgsFitBoundaryFractions() {
  LsgsRunState& st = Lsgs();
  FitEngineState& fs = gFitEngineState;
  fs.evaluationsThisRun = fs.evaluationsTotal = fs.minimiserRuns = 0;
  ShowLsgsStatus();
  float vertices[4][3] = {};
  // Index 0 is unused: the vertices and their coordinates run from 1, as NelderMeadMinimize takes
  // them.
  float* p[4] = {nullptr, vertices[1], vertices[2], vertices[3]};
  float y[4] = {};
  const int N = st.fractions;
  for (int sweep = 1; sweep <= 2; ++sweep) {
    for (int j = 1; j <= N; ++j) {
      st.currentFraction = j;
      p[1][1] = st.refinement[j];
      p[1][2] = st.refinement[N + j];
      float previous = 0.0f;
      for (int repeat = 0; repeat <= kMostRepeats; ++repeat) {
        if (repeat > 0 && fs.stopRequested) break;
        Perturb(p);
        for (int v = 3; v >= 1; --v) y[v] = LsgsFractionRmsd(p[v], nullptr);
        if (repeat == 0) {
          y[1] = LsgsFractionRmsd(p[1], nullptr);
          // A stop seen during the first evaluations is dropped, so the first repeat always runs
          // its minimiser.
          fs.stopRequested = 0;
        }
        int evaluations = 0;
        NelderMeadMinimize(nullptr, p, y, 2, kSimplexTolerance, LsgsFractionRmsd, &evaluations);
        ++fs.minimiserRuns;
        const int b = Best(y);
        if (b != 1) {
          // The best vertex is moved to vertex 1, the centre of the next perturbation.
          std::copy(p[b] + 1, p[b] + 3, p[1] + 1);
          y[1] = y[b];
        }
        st.refinement[j] = p[1][1];
        st.refinement[N + j] = p[1][2];
        if (repeat > 0) {
          // No relative change can be formed from a previous value of 0.
          if (!(previous > 0.0f)) break;
          const float change = std::fabs(y[1] - previous) / previous;
          previous = y[1];
          if (!(change > kRepeatThreshold)) break;
        } else {
          previous = y[1];
        }
      }
    }
  }
  fs.stopRequested = 0;
  st.currentFraction = N;
  // The scans are left showing the model of the final lines.
  LsgsExtrapolatedModel(st.Slopes(), st.Intercepts());
  ShowLsgsStatus();
  return true;
}

bool RunLsgs() {
  FitEngineState& fs = gFitEngineState;
  fs.stopRequested = 0;
  ScanSet& s = CurrentScanSet();
  ModelParams& mp = gModelParams;
  if (s.count < 1) return false;
  if (mp.meniscus == 0.0f || mp.bottom == 0.0f) {
    platform::Tell("", "set Meniscus and Bottom first");
    return false;
  }
  SetUnsetFitLimits(mp.meniscus, mp.bottom);
  UnpackModelParameters();
  const LsgExtrapolationSettings& x = LsgExtrapolation();
  LsgsRunState& st = Lsgs();
  st = LsgsRunState{};
  const int S = s.count;
  // A group holds at least 2 scans. With 10 scans and 3 per group there are 8 sliding groups (1-3
  // to 8-10) or 3 consecutive groups, and scan 10 is then unused.
  const int g = std::max(x.scansPerGStar, 2);
  const bool sliding = !x.consecutiveGroups;
  const int G = sliding ? S - g + 1 : S / g;
  if (Refuse(s, G, g)) return false;
  const double w = s.records[s.order[S]].rpm * kOmegaPerRpm;
  st.omega2 = w * w;

  if (!SetupContiGrid()) return false;
  ContiSettings& cs = Conti();
  const int n = cs.gridSize;
  // The trapezoid and the line fits need at least two grid points.
  if (!WorkBlock().lammSolutions || !NeqBlock().block || n < 2) return false;
  LoadNeqInputsFromModel();
  GroupCurves().clear();
  st.groups = G;
  st.groupSize = g;
  st.gridPoints = n;
  st.fractions = std::clamp(x.vhwResolution, 1, n);
  // n + 1 values are copied so that index 0 stays in place and s runs from 1.
  st.sGrid.assign(cs.sValues, cs.sValues + n + 1);
  // Each group has a 0-based slice of n values; the per-group vectors below are 1-based.
  st.groupDistributions.assign(static_cast<size_t>(G) * n, 0.0f);
  st.groupTimes.assign(static_cast<size_t>(G) + 1, 0.0f);
  st.groupUsable.assign(static_cast<size_t>(G) + 1, 0);
  st.fractionS.assign(static_cast<size_t>(G) * st.fractions, 0.0f);
  st.refinement.assign(2 * static_cast<size_t>(st.fractions) + 1, 0.0f);

  double loading = 0.0;
  std::vector<float> values(static_cast<size_t>(n) + 1);
  for (int k = 1; k <= G; ++k) {
    if (fs.stopRequested) return false;
    const int p1 = sliding ? k : (k - 1) * g + 1;
    const int p2 = p1 + g - 1;
    double t = 0.0;
    for (int p = p1; p <= p2; ++p) t += ScanTime(s, p);
    // A group is placed at the mean time of its scans.
    st.groupTimes[k] = static_cast<float>(t / g);
    char text[80];
    std::snprintf(text, sizeof text, "ls-g*(s) of scans %d to %d          ", p1, p2);
    Line(30, text);
    if (!LsgsGroupDistribution(p1, p2, values.data()) || fs.stopRequested) return false;
    st.groupsDone = k;
    std::copy(values.begin() + 1, values.end(), st.groupDistributions.begin() + static_cast<long>(k - 1) * n);
    GroupCurves().push_back(std::make_unique<CCurve>(st.sGrid.data(), values.data(), n, 1, 1));
    RestyleDistributionPlot(0, 0, GroupCurvePointers());
    RedrawDistributionPlot();
    // Unusable groups add 0, so the mean taken below over the usable groups is unaffected by them.
    loading += LsgsFractionPositions(k);
  }

  // The lines through the groups that have a distribution.
  std::vector<int> used;
  for (int k = 1; k <= G; ++k)
    if (st.groupUsable[k]) used.push_back(k);
  std::vector<float> gx(used.size() + 1), gy(used.size() + 1), times(used.size() + 1);
  std::vector<float> usedS;
  for (size_t u = 0; u < used.size(); ++u) {
    times[u + 1] = st.groupTimes[used[u]];
    // At x = 1/sqrt(t) = 0, infinite time, the line's value is its intercept.
    gx[u + 1] = 1.0f / std::sqrt(times[u + 1]);
  }
  bool distinct = false;
  // A line needs at least two different x values.
  for (size_t u = 1; u < used.size(); ++u) distinct = distinct || gx[u + 1] != gx[1];
  if (used.size() < 2 || !distinct) {
    platform::Tell(kCaption, "fewer than two groups of scans gave an ls-g*(s) distribution: nothing to extrapolate");
    return false;
  }
  st.loadingSignal = static_cast<float>(loading / used.size());
  for (int j = 1; j <= st.fractions; ++j) {
    for (size_t u = 0; u < used.size(); ++u) gy[u + 1] = st.FractionS(used[u], j);
    FitStraightLine(&st.Intercepts()[j], &st.Slopes()[j], gx.data(), gy.data(), static_cast<int>(used.size()));
  }

  // The grid is zeroed here and refilled below from the intercepts.
  for (int i = 1; i <= n; ++i) cs.sValues[i] = cs.distribution[i] = 0.0f;
  if (x.fitFractions)
    LsgsFitBoundaryFractions();
  else
    LsgsExtrapolatedModel(st.Slopes(), st.Intercepts());
  if (x.plotExtrapolation) {
    for (int k : used)
      for (int j = 1; j <= st.fractions; ++j) usedS.push_back(st.FractionS(k, j));
    ShowExtrapolationPlot(times.data(), usedS, static_cast<int>(used.size()), st.fractions, st.Intercepts(),
                          st.Slopes());
  }
  const int N = st.fractions;
  // A staircase: for N = 3 and L = 1, points 1 to 3 take intercepts 1 to 3 at heights 0.25, 0.5
  // and 0.75, and later points repeat the third.
  for (int j = 1; j <= n; ++j) {
    const int k = std::min(j, N);
    cs.sValues[j] = st.Intercepts()[k];
    cs.distribution[j] = k * st.loadingSignal / (N + 1);
  }
  // Work arrays and normal equations are released only when the run succeeds.
  FreeDistributionWorkArrays(WorkBlock().gridPoints);
  FreeNormalEquationBlock();
  cs.distributionShown = 1;
  RestyleDistributionPlot(6, 3, GroupCurvePointers());
  RedrawDistributionPlot();
  if (DistributionPlotHost* h = GetDistributionPlotHost()) h->RequestRepaint();
  return true;
}
