#include "fit/fit_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/scan_set.h"
#include "fit/annealing.h"
#include "fit/end_placements.h"
#include "fit/fit_budget.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_host.h"
#include "fit/fit_report.h"
#include "fit/fit_vector.h"
#include "fit/fit_target.h"
#include "fit/marquardt.h"
#include "fit/species_curve_memory.h"
#include "fit/model_evaluation_hooks.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/nelder_mead.h"
#include "fit/nonideal_species.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simulation_switches.h"
#include "fit/species_slots.h"
#include "fit/fit_end.h"
#include "fit/simplex_end_check.h"
#include "fit/simplex_restarts.h"
#include "fit/species_end_notes.h"
#include "numerics/arrays.h"
#include "numerics/constants.h"
#include "numerics/random.h"
#include "platform/error_box.h"
#include "platform/input_events.h"

namespace {
FitRunEnd FitByChosenMethod(FitHost* host);
}  // namespace

namespace {

// Nested FitCurrentModel calls (annealing's finishing pass is one).
int& FitDepth() {
  static int depth = 0;
  return depth;
}

class FitDepthScope {
 public:
  FitDepthScope() : outermost_(FitDepth()++ == 0) {}
  ~FitDepthScope() { --FitDepth(); }
  FitDepthScope(const FitDepthScope&) = delete;
  FitDepthScope& operator=(const FitDepthScope&) = delete;
  bool Outermost() const { return outermost_; }

 private:
  bool outermost_;
};

std::vector<float> PackedFitVector() {
  const int n = ParametersToFitVector(0, nullptr);
  std::vector<float> v(static_cast<size_t>(n) + 1, 0.0f);
  PackFitVectorUnclamped(n, v.data());
  return v;
}

// The model's curves and noise as an evaluation left them, to be put back
// to the last bit: an evaluation may start its solves from the previous
// ones, so that evaluating a point again can differ in the last bits.
class CurvesKept {
 public:
  CurvesKept() {
    const ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count; ++j) {
      const size_t u = static_cast<size_t>(j);
      const int length = u < ss.points.size() ? ss.points[u] + 1 : 0;
      model_.push_back(Copy(u < ss.model.size() ? ss.model[u] : nullptr, length));
      residuals_.push_back(Copy(u < ss.residuals.size() ? ss.residuals[u] : nullptr, length));
    }
    ti_ = Copy(ss.tiNoise, ss.gridLength + 1);
    ri_ = Copy(ss.riNoise, ss.count + 1);
  }
  void PutBack() const {
    ScanSet& ss = CurrentScanSet();
    for (int j = 1; j <= ss.count && static_cast<size_t>(j) <= model_.size(); ++j) {
      const size_t u = static_cast<size_t>(j);
      if (u < ss.model.size()) Paste(model_[u - 1], ss.model[u]);
      if (u < ss.residuals.size()) Paste(residuals_[u - 1], ss.residuals[u]);
    }
    Paste(ti_, ss.tiNoise);
    Paste(ri_, ss.riNoise);
  }

 private:
  static std::vector<float> Copy(const float* a, int length) {
    return a && length > 0 ? std::vector<float>(a, a + length) : std::vector<float>{};
  }
  static void Paste(const std::vector<float>& kept, float* a) {
    if (a && !kept.empty()) std::copy(kept.begin(), kept.end(), a);
  }
  std::vector<std::vector<float>> model_, residuals_;
  std::vector<float> ti_, ri_;
};

// Once, where the whole fit ended (every method and its finishing pass):
// which of the fitted quantities the data leave open there. The model, its
// curves and its entries are then those of the end again, bit for bit, or
// those of a lower point the probes found, which is returned (empty where
// the end stands).
std::vector<float> JudgeTheEnd(FitHost* host, const std::vector<float>& start) {
  FitEndPoint end;
  end.value = PackedFitVector();
  // Where the probes of an end every step was rejected from found a point
  // a unit lower, the fit stands there and goes on, as from the end test's
  // own lower point (the test judges no end away from a minimum). A second
  // Fit from that end only met the same rejected steps: a 1-2-4 with M held
  // stopped on the solver's rough floor 8 units of chi-square above the
  // truth's, and from its probe's point Marquardt-Levenberg reached 14 units
  // lower.
  const LowerPointBesideTheEnd beside = std::exchange(ProbesLowerPoint(), LowerPointBesideTheEnd{});
  if (!beside.at.empty() && beside.end == end.value && LastFitEnd().kind == FitEndKind::NotReached) {
    std::vector<float> at(beside.at);
    {
      platform::InputHold hold;
      SimplexSim(at.data(), host);
    }
    CalcRmsd();
    host->RequestRepaint();
    return at;
  }
  const int n = static_cast<int>(end.value.size()) - 1;
  if (n < 1 || start.size() != end.value.size()) return {};
  end.start = start;
  end.signalUnits.assign(end.value.size(), 0);
  for (int k = 1; k <= n; ++k) end.signalUnits[static_cast<size_t>(k)] = NamedInSignalUnits(FitVectorEntryName(k));
  end.rmsd = CalcRmsd();
  end.points = gFitEngineState.rmsdPointCount;
  // The curvature of the end: the last Marquardt-Levenberg run's, that of
  // the end itself or of the check of a simplex end beside it (its axes only
  // point the probes; what they find is the misfit's own).
  std::vector<double> scale(end.value.size(), 0.0);
  for (int k = 1; k <= n; ++k) {
    const size_t u = static_cast<size_t>(k);
    scale[u] = std::max(std::fabs(static_cast<double>(end.value[u])), std::fabs(static_cast<double>(start[u])));
  }
  end.axes = EndUncertaintyAxes(LastMarquardtResult().covariance, n, JudgingNoiseSquared(end.rmsd), scale);
  const ModelParams params = gModelParams;
  const ModelParameterVector vector = gModelParameterVector;
  const CurvesKept curves;
  std::vector<float> lower;
  TellWhatTheDataLeaveOpen(host, SimplexSim, end, FitVectorEntryName, [&](const std::vector<float>& point) {
    if (point != end.value) lower = point;
    std::vector<float> at(point);
    {
      platform::InputHold hold;
      SimplexSim(at.data(), host);
    }
    // A lower point a probe found stands as its evaluation left it.
    if (point == end.value) {
      gModelParams = params;
      gModelParameterVector = vector;
      curves.PutBack();
    }
    CalcRmsd();
    host->RequestRepaint();
  });
  return lower;
}

}  // namespace

int FitCurrentModel(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  // The end is told once, as judged last: the judgement of the end may
  // name other quantities than the method's own end named.
  FitEndNoteHold told(host);
  FitBudgetScope wholeFit(host);
  FitSolverBoxScope solverBoxes(host);
  SpeciesFitRangesScope physicalRanges;
  FitDepthScope depth;
  SpeciesCurveMemoryScope solvedCurves;
  const std::vector<float> start = depth.Outermost() ? PackedFitVector() : std::vector<float>{};
  if (depth.Outermost()) ProbesLowerPoint() = LowerPointBesideTheEnd{};
  auto fitByItsMethod = [&] {
    if (fs.useAnnealing && fs.annealTemperature > 0.0f) return SimulatedAnnealingFit(host, FitCurrentModel);
    if (gModelSelectorFlags.NonidealMultipleSpeciesModel) return FitNonidealComponents(host, FitByChosenMethod);
    return FitWithSpeciesEndChecks(host, FitByChosenMethod);
  };
  const int codeBefore = gSerialFitSettings.errorCode;
  int result = fitByItsMethod();
  if (depth.Outermost() && result == 1 && host) {
    // Stood at the probes' lower point, a Marquardt end of 12, 30 and 70 S
    // whose M2 moved by a tenth fell 3.2 units was left for a second Fit to
    // go on from.
    EndGoOn go;
    go.judge = [&] { return JudgeTheEnd(host, start); };
    go.fitAgain = fitByItsMethod;
    go.misfit = [] { return static_cast<double>(CalcRmsd()); };
    go.standAt = [&](const std::vector<float>& from) {
      std::vector<float> at(from);
      {
        platform::InputHold hold;
        SimplexSim(at.data(), host);
      }
      CalcRmsd();
    };
    result = GoOnFromTheProbesLowerPoint(go, result, codeBefore);
    TellReachedEndBelowASphere(host);
  }
  return result;
}

namespace {

constexpr int kLargestGrid = 2147483646;

void SetGrid(FitHost* host, long long size) {
  host->SetLammGridSize(size > kLargestGrid ? kLargestGrid : static_cast<int>(size));
}

// Threshold of a quantity whose previous value was 0.
FitRunEnd FitByChosenMethod(FitHost* host) {
  FitEngineState& fs = gFitEngineState;
  if (!SimplexChosen()) return RunMarquardt(host);

  fs.minimiserRuns = 0;
  fs.fitRunning = 1;
  gSimulationSwitches.discretizationWarningShown = 0;
  gSimulationSwitches.inhomogeneousWarningShown = 0;
  const unsigned char redraw = gSimulationSwitches.redrawDuringSimulation;
  gSimulationSwitches.redrawDuringSimulation = 0;
  auto leave = [&](int result) {
    fs.fitRunning = 0;
    gSimulationSwitches.redrawDuringSimulation = redraw;
    FitRunEnd end;
    end.result = result;
    return end;
  };
  if (!host) return leave(0);
  if (!CheckFitLimitsBeforeFit(host)) return leave(0);
  host->RequestRepaint();

  fs.stopRequested = 0;
  fs.evaluationsThisRun = 0;
  fs.evaluationsTotal = 0;

  const int gridSize = host->LammGridSize();
  if (fs.halveGridFirst) host->SetLammGridSize(gridSize / 2);

  ComposeFitInfoText(host);
  fs.startRmsd = fs.startRmsdCopy = fs.currentRmsd;

  const int n = ParametersToFitVector(0, nullptr);
  if (n == 0) {
    if (fs.halveGridFirst) host->SetLammGridSize(gridSize);
    return leave(1);
  }

  FloatMat simplex(1, n + 1, 1, n);
  FloatVec y(1, n + 1);
  float** p = simplex;
  const SimplexRestartsEnd restarts = MinimizeWithRestarts(
      host, n, p, y, fs.maxRelativeChange,
      [&] {
        if (fs.halveGridFirst) host->SetLammGridSize(gridSize);
      },
      [&] {
        if (fs.doubleGridPerRestart) SetGrid(host, 2LL * host->LammGridSize());
      },
      true);

  fs.fitRunning = 0;
  // A fit ended by its budget was not interrupted: a series goes on.
  if (fs.stopRequested && !FitStoppedByBudget()) {
    RecordFitEnd(host, FitEndKind::Stopped, "the fit was stopped: the best parameters found are kept");
    host->RaiseRealtimeInterrupt();
    gSerialFitSettings.abortRequest = 1;
  }
  fs.stopRequested = 0;
  {
    platform::InputHold hold;
    SimplexSim(p[restarts.best], host);
  }
  gSimulationSwitches.redrawDuringSimulation = redraw;
  if (fs.saveBestDuringFit) host->TmpSaveBestParams(0);
  host->RequestRepaint();
  DrawFitCurvesDuringFit(host);
  if (host->LammGridSize() >= kLargestGrid)
    host->MessageBox("", "gridsize reached upper limit!", platform::BoxIcon::Warning);
  FitRunEnd end;
  end.result = 1;
  end.ranOutOfRestarts = restarts.ranOutOfRestarts;
  return end;
}

}  // namespace
