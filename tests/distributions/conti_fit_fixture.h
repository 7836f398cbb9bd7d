#pragma once
// The fixture of the c(s) fit tests (fitc_conti_fit_*_test.cpp): one species
// simulated by the run itself with noise, a recording window that counts
// saves and presses keys, the fit methods as the options choose them, and
// the species lists solved, counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "distributions/regularization_scaling.h"
#include "distributions/conti_fit.h"
#include "distributions/conti_fit_display.h"
#include "distributions/conti_fit_vector.h"
#include "distributions/conti_lamm_list.h"
#include "fit/fit_host.h"
#include "fit/fit_vector.h"
#include "fit/marquardt.h"
#include "fit/serial_fit_settings.h"
#include "fit/fit_end.h"
#include "lamm/coefficients/nonideal_coefficients.h"
#include "numerics/random.h"
#include "platform/input_events.h"
#include "platform/scripted_ui.h"
#include "run_test_support.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/jumping_clock.h"

namespace contifit {

using namespace runtest;

// The recording window that also counts saves, grid rebuilds and realtime
// interrupts, and presses a key at a given evaluation.
class ContiHost : public ContiWindowHost {
 public:
  void DrawText(int x, int y, const std::string& text) override {
    ContiWindowHost::DrawText(x, y, text);
    // A key pressed while the evaluation given is drawn.
    if (y == 30 && ++evaluationsDrawn == keyAtEvaluation) platform::PostKeyDown(' ');
    if (onText) onText(y);
  }
  void PlaySoundInfo() override {}
  void TmpSaveBestParams(int) override { ++saves; }
  void MakeRadialGrid() override { ++gridRebuilds; }
  void RaiseRealtimeInterrupt() override { ++realtimeInterrupts; }
  std::string MarquardtListingPath() const override { return listing; }

  int saves = 0, gridRebuilds = 0, realtimeInterrupts = 0;
  int evaluationsDrawn = 0, keyAtEvaluation = -1;
  std::string listing;
  std::function<void(int y)> onText;  // after each line of the fit's progress text
};

// Scans of one species (s = 5 S on a 0.25 S grid, f/f0 1.25, meniscus 6.0
// cm, plateau 3) simulated by the run itself, with Gaussian noise of 0.005;
// the fit starts from meniscus 6.012 and f/f0 1.4.
class ContiFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Conti();
    savedEngine_ = gFitEngineState;
    e_.interval = 500;
    e_.Build();
    // A folder of its own for the grid file: test processes run in parallel.
    folder_ = std::filesystem::temp_directory_path() / ("fitc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    CurrentScanSet().dataFolder = folder_.string() + "/";
    SetGrid(1.0f, 10.0f, 37);
    Conti().ffValue = 1.25f;
    Conti().maxEntropy = 0;
    Conti().confidenceLevel = 0.68f;
    ASSERT_TRUE(MakeSyntheticData(e_, {{17, 3.0f}}));
    trueS_ = Conti().sValues[17];
    e_.AddGaussianNoise(0.005f, 3);
    FitEngineState& fs = gFitEngineState;
    fs.meniscusMin = 5.9f;
    fs.meniscusMax = 6.1f;
    fs.useSimplex = 1;
    fs.useMarquardt = fs.useAnnealing = 0;
    fs.stopRequested = 0;
    gSerialFitSettings = SerialFitSettings{};
    SeedGaussRandom(5);
    Float(6.012f, 1.4f);
  }
  void TearDown() override {
    while (platform::TakeKeyDown()) {
    }
    platform::StopFlag() = false;
    Conti().finalEvaluation = 0;
    Conti().fitFfValue = 0;
    Conti().silent = 0;
    gModelParams.meniscusFit = gModelParams.bottomFit = 0;
    PackModelParameters();
    gFitEngineState = savedEngine_;
    gSerialFitSettings = SerialFitSettings{};
    Conti().maxEntropy = savedSettings_.maxEntropy;
    Conti().confidenceLevel = savedSettings_.confidenceLevel;
    Conti().ffValue = savedSettings_.ffValue;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void Float(float meniscus, float ff0) {
    gModelParams.meniscus = meniscus;
    gModelParams.meniscusFit = 1;
    Conti().ffValue = ff0;
    Conti().fitFfValue = 1;
    PackModelParameters();
  }
  static int PeakIndex() {
    const ContiSettings& cs = Conti();
    int k = 1;
    for (int i = 2; i <= cs.gridSize; ++i)
      if (cs.distribution[i] > cs.distribution[k]) k = i;
    return k;
  }
  // Sum of squared residuals of an unregularised evaluation at the meniscus m.
  static double SumOfSquaresAt(float m, ContiHost* host) {
    float v[2] = {0.0f, m};
    const float rmsd = ContiSimplexSim(v, host);
    const ScanSet& s = CurrentScanSet();
    return static_cast<double>(rmsd) * rmsd * (s.lastGridPoint - s.firstGridPoint + 1) * s.count;
  }

  Experiment e_{12, 160};
  std::filesystem::path folder_;
  double trueS_ = 0.0;
  ContiSettings savedSettings_;
  FitEngineState savedEngine_;
};

// A fit method as the fitting options choose it, annealing on a short
// schedule these small sets settle in.
struct Method {
  const char* name;
  unsigned char simplex, marquardt, annealing, finalSimplex, finalMarquardt;
};

inline void UseMethod(const Method& m) {
  FitEngineState& fs = gFitEngineState;
  fs.useSimplex = m.simplex;
  fs.useMarquardt = m.marquardt;
  fs.useAnnealing = m.annealing;
  fs.annealFinalSimplex = m.finalSimplex;
  fs.annealFinalMarquardt = m.finalMarquardt;
  fs.annealSteps = 3;
  fs.annealIterations = 20;
  fs.annealTemperature = fs.annealStartTemperature = 0.5f;
}

// The species lists solved, counted.
inline int gListsSolved = 0;
inline int CountedList(const LammListJob& job) {
  ++gListsSolved;
  return DefaultLammListSolver()(job);
}


}  // namespace contifit
