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

using namespace runtest;

namespace {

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

void UseMethod(const Method& m) {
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

TEST_F(ContiFitTest, EveryMethodRecoversMeniscusFrictionalRatioAndPeak) {
  const Method methods[] = {
      {"simplex", 1, 0, 0, 0, 0},
      {"marquardt", 0, 1, 0, 0, 0},
      {"annealing, then simplex", 0, 0, 1, 1, 0},
      {"annealing, then marquardt", 0, 0, 1, 0, 1},
  };
  // Starts of f/f0 below and far above the truth (1.25), and the meniscus on
  // its lower limit.
  struct Start {
    float meniscus, ff0;
  };
  const Start starts[] = {{6.012f, 1.4f}, {6.012f, 1.0f}, {6.012f, 2.5f}, {5.9f, 1.4f}, {5.9f, 2.5f}};
  for (const Start& st : starts)
  for (const Method& m : methods) {
    SCOPED_TRACE(testing::Message() << m.name << " from meniscus " << st.meniscus << ", f/f0 " << st.ff0);
    UseMethod(m);
    FitEngineState& fs = gFitEngineState;
    Float(st.meniscus, st.ff0);
    ContiHost host;
    EXPECT_EQ(ContiFit(&host), 1);
    // Reached: the data determine every quantity here.
    EXPECT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_NEAR(gModelParams.meniscus, e_.meniscus, 0.002);
    EXPECT_NEAR(Conti().ffValue, 1.25, 0.03 * 1.25);
    EXPECT_NEAR(Conti().sValues[PeakIndex()], trueS_, 0.02 * trueS_);
    // The parameter vector mirrors the fitted values.
    EXPECT_EQ(gModelParameterVector.P[13], gModelParams.meniscus);
    EXPECT_EQ(gModelParameterVector.P[11], Conti().ffValue);
    // The final, regularised solution fits to about the noise.
    EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005, 0.0005);
    EXPECT_EQ(fs.fitRunning, 0);
    EXPECT_EQ(Conti().finalEvaluation, 0);
    EXPECT_EQ(Conti().silent, 0);
    EXPECT_GT(host.saves, 0);  // plain c(s) keeps its best parameters
    EXPECT_GT(host.gridRebuilds, 0);
    if (m.annealing) {
      EXPECT_EQ(fs.annealTemperature, 0.5f);
    }
    // Settled well within the whole fit's budget.
    EXPECT_EQ(fs.budgetSpent, 0);
    EXPECT_LT(fs.fitEvaluations, 400);
  }
}

// The same at a user's size: 24 scans of 480 radii (some 10 000 points in
// the fit limits), f/f0 1.3, noise 0.01 and 0.005, fitted by every method
// from f/f0 1.0 and 2.5 and from the meniscus on its lower limit, and two
// sets drawn from a seed no one tuned to (two peaks, some 20 000 points)
// from f/f0 2.5 and the meniscus on either limit: each fit ends within 1 %
// of the lowest rmsd any of them reached on the set, or its end names the
// limit that stopped it; none says that the data, which determine f/f0 and
// the meniscus here, do not determine them. In units of chi-square above
// the best (sigma from its rmsd), none says it stopped away from a minimum
// within one, where it is one as far as the data tell, and none says it
// reached one more than kReachedUnits above.
class ContiFitAtUserSize : public ContiFitTest {
 protected:
  void SetUp() override {
    e_.scans = 24;
    e_.points = 480;
    ContiFitTest::SetUp();
  }
};

TEST_F(ContiFitAtUserSize, EveryFitEndsNearTheBestOrNamesItsLimit) {
  const Method methods[] = {
      {"simplex", 1, 0, 0, 0, 0},
      {"marquardt", 0, 1, 0, 0, 0},
      {"annealing, then marquardt", 0, 0, 1, 0, 1},
  };
  struct Start {
    float meniscus, ff0;
  };
  struct Set {
    const char* name;
    int scans, points;
    double interval;                           // s between scans
    float meniscus, meniscusMax, noise;        // cm, cm, signal units
    unsigned noiseSeed, fitSeed;
    std::vector<std::pair<int, float>> peaks;  // grid point of 1-10 S x 37, amplitude
    std::vector<Start> starts;
  };
  const std::vector<Start> usual = {{6.012f, 1.0f}, {6.012f, 2.5f}, {5.9f, 1.0f}};
  // The drawn sets' misfit is rough in f/f0 and the meniscus (the active set
  // of the non-negative solve changes), and misleads the derivatives. On the
  // first, after its annealing, Marquardt-Levenberg from 5.9 / 1.0 and
  // 6.04 / 2.5 had every trial rejected and said "stopped away from a
  // minimum" 0.1 and 0.2 units above the best; on the second it said
  // "reached" at f/f0 1.304, 41 and 55 units above the best at 1.3015, where
  // the linearised misfit saw the minimum 0.004 units away.
  const Set sets[] = {
      {"noise 0.01", 24, 480, 500.0, 6.0f, 6.1f, 0.01f, 21, 7, {{17, 3.0f}}, usual},
      {"noise 0.005", 24, 480, 500.0, 6.0f, 6.1f, 0.005f, 22, 7, {{17, 3.0f}}, usual},
      {"drawn, two peaks", 23, 1053, 627.36954689025879, 5.99932623f, 6.04f, 0.00625387719f, 131430, 131430,
       {{10, 2.04949427f}, {21, 0.33784458f}}, {{5.9f, 1.0f}, {6.04f, 2.5f}}},
      {"drawn, two peaks apart", 16, 1166, 687.38491535186768, 5.98623419f, 6.04f, 0.00675190287f, 131428, 131428,
       {{15, 2.95608234f}, {24, 1.41688371f}}, {{6.012f, 2.5f}, {6.04f, 2.5f}}},
  };
  // Measured at most 0.3 over every kernel.
  constexpr double kReachedUnits = 3.0;
  for (const Set& set : sets) {
    e_.scans = set.scans;
    e_.points = set.points;
    e_.interval = set.interval;
    e_.meniscus = set.meniscus;
    e_.Build();
    CurrentScanSet().dataFolder = folder_.string() + "/";
    gFitEngineState.meniscusMax = set.meniscusMax;
    Conti().ffValue = 1.3f;
    gModelParams.meniscus = e_.meniscus;
    PackModelParameters();
    ASSERT_TRUE(MakeSyntheticData(e_, set.peaks));
    e_.AddGaussianNoise(set.noise, set.noiseSeed);
    const ScanSet& ss = CurrentScanSet();
    const double points = static_cast<double>(ss.count) * (ss.lastGridPoint - ss.firstGridPoint + 1);
    ASSERT_GT(points, 10000);
    std::vector<fitoutcomes::Outcome> outcomes;
    float best = 1e30f;
    for (const Start& st : set.starts)
      for (const Method& m : methods) {
        const std::string what = std::string(set.name) + ", " + m.name + " from meniscus " +
                                 testing::PrintToString(st.meniscus) + ", f/f0 " + testing::PrintToString(st.ff0);
        SCOPED_TRACE(what);
        UseMethod(m);
        const FitEngineState& fs = gFitEngineState;
        SeedGaussRandom(set.fitSeed);
        Float(st.meniscus, st.ff0);
        ContiHost host;
        EXPECT_EQ(ContiFit(&host), 1);
        const fitoutcomes::Outcome o{what, fs.currentRmsd, LastFitEnd().kind, LastFitEnd().text};
        std::printf("%s: rmsd %.8f, f/f0 %.4f, meniscus %.4f, %d evaluations: %s\n", what.c_str(), o.rmsd,
                    Conti().ffValue, gModelParams.meniscus, fs.fitEvaluations, o.text.c_str());
        EXPECT_TRUE(std::isfinite(o.rmsd));
        EXPECT_NE(o.end, FitEndKind::Undetermined) << o.text;
        EXPECT_NE(o.end, FitEndKind::None);
        EXPECT_LE(host.messages.size(), 1u);
        outcomes.push_back(o);
        best = std::min(best, o.rmsd);
      }
    fitoutcomes::ExpectNearTheBestOrANamedEnd(outcomes, 1.01f * best);
    for (const fitoutcomes::Outcome& o : outcomes) {
      const double above = points * (static_cast<double>(o.rmsd) * o.rmsd - static_cast<double>(best) * best) /
                           (static_cast<double>(best) * best);
      std::printf("%s: %.2f units of chi-square above the best\n", o.what.c_str(), above);
      if (o.end == FitEndKind::NotReached) {
        EXPECT_GT(above, kStalledChiSquare) << o.what << ": " << o.text;
      }
      if (o.end == FitEndKind::Reached) {
        EXPECT_LT(above, kReachedUnits) << o.what << ": " << o.text;
      }
    }
  }
}

// ls-g*(s) has no diffusion: its kernels are steps on the radial grid, so
// chi-square in the meniscus is jagged at the grid's spacing while it falls
// steadily over hundredths of a centimetre. The simplex from starts drawn
// from seeds no one chose ends within 1 % of the lowest rmsd of a scan of
// the meniscus every 0.0002 cm, or names the limit that stopped it.
TEST_F(ContiFitAtUserSize, AnLsgFitOfTheMeniscusEndsNearTheLowestOfAScan) {
  const ModelSelectorFlags savedFlags = gModelSelectorFlags;
  Conti().ffValue = 1.3f;
  gModelParams.meniscus = e_.meniscus;
  PackModelParameters();
  ASSERT_TRUE(MakeSyntheticData(e_, {{17, 3.0f}}));
  e_.AddGaussianNoise(0.01f, 23);
  gModelSelectorFlags.LsgStarModel = 1;
  Conti().fitFfValue = 0;
  ContiHost host;
  auto start = [&](float meniscus) {
    gModelParams.meniscus = meniscus;
    gModelParams.meniscusFit = 1;
    PackModelParameters();
  };
  start(e_.meniscus);
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
  ASSERT_TRUE(SetupContiGrid());
  float lowest = 1e30f, lowestAt = 0.0f;
  for (int k = 0; k <= 300; ++k) {
    float v[2] = {0.0f, e_.meniscus - 0.03f + 0.0002f * static_cast<float>(k)};
    const float rmsd = ContiSimplexSim(v, &host);
    if (rmsd < lowest) lowest = rmsd, lowestAt = v[1];
  }
  std::printf("ls-g*(s): lowest rmsd of the scan %.6f at %.4f\n", lowest, lowestAt);
  for (unsigned seed : {31u, 32u, 33u, 34u})
    for (float meniscus : {e_.meniscus - 0.012f, e_.meniscus + 0.012f}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", meniscus " << meniscus);
      SeedGaussRandom(seed);
      start(meniscus);
      EXPECT_EQ(ContiFit(&host), 1);
      const FitEndRecord& end = LastFitEnd();
      std::printf("ls-g*(s), seed %u from %.4f: rmsd %.6f at %.4f, %d evaluations: %s\n", seed, meniscus,
                  gFitEngineState.currentRmsd, gModelParams.meniscus, gFitEngineState.fitEvaluations, end.text.c_str());
      if (end.kind != FitEndKind::Limit) {
        EXPECT_LE(gFitEngineState.currentRmsd, 1.01f * lowest) << end.text;
      }
    }
  gModelSelectorFlags = savedFlags;
}

// Boundaries broader than those of a sphere (data of f/f0 0.8): a fit
// takes no f/f0 below that of a sphere, 1, or below its start when it
// starts lower, and ends there, whichever method.
TEST_F(ContiFitTest, AFrictionalRatioStaysAtOrAboveThatOfASphereOrItsStart) {
  Conti().ffValue = 0.8f;
  ASSERT_TRUE(MakeSyntheticData(e_, {{17, 3.0f}}));
  e_.AddGaussianNoise(0.005f, 3);
  struct Row {
    const char* name;
    unsigned char marquardt;
    float start, floor;
  };
  const Row rows[] = {
      {"simplex from 1.2", 0, 1.2f, 1.0f},
      {"marquardt from 1.2", 1, 1.2f, 1.0f},
      {"simplex from 0.9", 0, 0.9f, 0.9f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FitEngineState& fs = gFitEngineState;
    fs.useSimplex = !r.marquardt;
    fs.useMarquardt = r.marquardt;
    Float(6.0f, r.start);
    ContiHost host;
    EXPECT_EQ(ContiFit(&host), 1);
    EXPECT_FLOAT_EQ(Conti().ffValue, r.floor) << LastFitEnd().text;
    EXPECT_EQ(ContiFrictionalRatioFloorInUse(), r.floor);
    EXPECT_EQ(gModelParameterVector.P[11], Conti().ffValue);
  }
}

// The best meniscus (6.0) lies outside the limits the fit may use. Every
// method ends pinned at the nearer limit within a bounded number of
// evaluations; a key press beyond the bound stops a fit that would run for
// ever, so that it fails here instead of hanging. The restarts used to judge
// the clamped model against the raw vertex beyond the limit and never settled.
TEST_F(ContiFitTest, AnOptimumBeyondAMeniscusLimitEndsAtTheLimitInBoundedEvaluations) {
  constexpr int kBound = 1500;
  struct Case {
    const char* name;
    float lower, upper, start;
    unsigned char marquardt, annealing;
  };
  const Case cases[] = {
      {"simplex, below the lower limit", 6.004f, 6.03f, 6.012f, 0, 0},
      {"simplex, above the upper limit", 5.97f, 5.996f, 5.985f, 0, 0},
      {"marquardt, below the lower limit", 6.004f, 6.03f, 6.012f, 1, 0},
      {"marquardt, above the upper limit", 5.97f, 5.996f, 5.985f, 1, 0},
      {"annealing and simplex, below the lower limit", 6.004f, 6.03f, 6.012f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitEngineState& fs = gFitEngineState;
    fs.meniscusMin = c.lower;
    fs.meniscusMax = c.upper;
    // A strict restart tolerance: the step from a clamped model to a raw
    // vertex beyond the limit always exceeds it.
    fs.maxRelativeChange = 1e-4f;
    fs.useSimplex = !c.marquardt;
    fs.useMarquardt = c.marquardt;
    fs.useAnnealing = c.annealing;
    fs.annealFinalSimplex = c.annealing;
    fs.annealFinalMarquardt = 0;
    fs.annealSteps = 3;
    fs.annealIterations = 20;
    fs.annealTemperature = fs.annealStartTemperature = 0.5f;
    Float(c.start, 1.4f);
    ContiHost host;
    host.drawing = true;
    host.keyAtEvaluation = kBound + 1;
    EXPECT_EQ(ContiFit(&host), 1);
    EXPECT_LE(host.evaluationsDrawn, kBound);
    const float nearer = c.lower > e_.meniscus ? c.lower : c.upper;
    EXPECT_FLOAT_EQ(gModelParams.meniscus, nearer);
    EXPECT_NEAR(Conti().ffValue, 1.25, 0.1 * 1.25);
    EXPECT_EQ(fs.stopRequested, 0);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    std::printf("%s: %d evaluations\n", c.name, host.evaluationsDrawn);
    while (platform::TakeKeyDown()) {
    }
  }
}

// The species lists solved, counted.
int gListsSolved = 0;
int CountedList(const LammListJob& job) {
  ++gListsSolved;
  return DefaultLammListSolver()(job);
}

// Every third list of species the solver could not compute: the fit goes
// on without asking anybody, and says it once at its end.
TEST_F(ContiFitTest, SolverFailuresOfItsEvaluationsAreToldOnceAtItsEnd) {
  platform::ScriptedUserInterface ui;
  ui.lenient = true;
  platform::ScopedUI scope(ui);
  ContiHost host;
  host.drawing = true;
  size_t during = 0;
  host.onText = [&](int) { during = std::max(during, host.messages.size() + ui.transcript.size()); };
  gListsSolved = 0;
  SetLammListSolver([](const LammListJob& job) {
    const int code = CountedList(job);
    return gListsSolved % 3 == 0 ? 3 : code;
  });
  EXPECT_EQ(ContiFit(&host), 1);
  SetLammListSolver(nullptr);
  EXPECT_EQ(during, 0u);
  EXPECT_TRUE(ui.transcript.empty()) << ui.transcript.front().text;
  ASSERT_FALSE(host.messages.empty());
  const std::string& note = host.messages.front();
  EXPECT_EQ(note.rfind("singular tridiagonal matrix! (", 0), 0u) << note;
  EXPECT_NE(note.find(" model evaluations could not be computed; the fit rejected those trial steps)"),
            std::string::npos)
      << note;
}

// Featureless scans (0.5 + noise of 0.01, every value 0.5, noise alone)
// give a fit nothing to settle on: meniscus, bottom, f/f0 and baseline
// float over a flat misfit, and a frictional ratio walked far up makes
// every evaluation slow. The distribution lowers chi-square no more than
// its amplitudes do by fitting noise, so every method, with either
// regularisation, ends at once, from its start, at a point within the
// limits whose misfit is about the noise, saying that the data show no
// material and do not determine any of the three (nothing in a series,
// which asks nothing), and passes no interruption on. A key press beyond
// the bound stops a fit that would run on, so that it fails here instead of
// hanging. A fit whose time bound has passed (0 s here) starts no
// evaluation, ends at its start and says that it did not settle.
TEST_F(ContiFitTest, AFitOnFeaturelessDataEndsAtOnceAtItsBestPointSayingItShowsNoMaterial) {
  constexpr int kBound = 1500;
  enum class Data { Noisy, Flat, NoiseAlone };
  struct Case {
    const char* name;
    unsigned char marquardt, annealing, finalSimplex, finalMarquardt, maxEntropy;
    bool serial, outOfTime;
    // Started from f/f0 at its ceiling (the limit of 100), where every
    // evaluation is slowest: the fit ends there as well, in few
    // evaluations, and the points Levenberg-Marquardt asks for twice (the
    // derivative taken outwards at the ceiling) are not solved again.
    bool atCeiling = false;
    Data data = Data::Noisy;
  };
  const Case cases[] = {
      {"simplex, Tikhonov", 0, 0, 0, 0, 0, false, false},
      {"simplex, maximum entropy", 0, 0, 0, 0, 1, false, false},
      {"marquardt, Tikhonov", 1, 0, 0, 0, 0, false, false},
      {"marquardt, maximum entropy", 1, 0, 0, 0, 1, false, false},
      {"annealing, then simplex", 0, 1, 1, 0, 0, false, false},
      {"annealing, then marquardt", 0, 1, 0, 1, 1, false, false},
      {"simplex in a series", 0, 0, 0, 0, 0, true, false},
      {"simplex, out of time", 0, 0, 0, 0, 0, false, true},
      {"marquardt, out of time", 1, 0, 0, 0, 1, false, true},
      {"marquardt from the f/f0 ceiling", 1, 0, 0, 0, 0, false, false, true},
      {"simplex from the f/f0 ceiling", 0, 0, 0, 0, 0, false, false, true},
      {"simplex, every value 0.5", 0, 0, 0, 0, 0, false, false, false, Data::Flat},
      {"marquardt, every value 0.5", 1, 0, 0, 0, 1, false, false, false, Data::Flat},
      {"annealing, every value 0.5", 0, 1, 0, 1, 0, false, false, false, Data::Flat},
      {"simplex, noise alone", 0, 0, 0, 0, 1, false, false, false, Data::NoiseAlone},
      {"marquardt, noise alone", 1, 0, 0, 0, 0, false, false, false, Data::NoiseAlone},
      {"annealing, noise alone", 0, 1, 1, 0, 0, false, false, false, Data::NoiseAlone},
  };
  const std::string tail = "the data do not determine f/f0, meniscus and bottom; the best parameters found are kept";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    ScanSet& scans = CurrentScanSet();
    for (int j = 1; j <= e_.scans; ++j)
      for (int i = 1; i <= e_.points; ++i)
        scans.signals[j][i] = scans.gridSignals[j][i] =
            (c.data == Data::NoiseAlone ? 0.0f : 0.5f) + (c.data == Data::Flat ? 0.0f : noise(random));
    FitEngineState& fs = gFitEngineState;
    fs.maxFitSeconds = c.outOfTime ? 0.0 : kMaxFitSeconds;
    UseMethod({c.name, !c.marquardt && !c.annealing, c.marquardt, c.annealing, c.finalSimplex, c.finalMarquardt});
    fs.bottomMin = 7.11f;
    fs.bottomMax = 7.6f;
    Conti().maxEntropy = c.maxEntropy;
    gSerialFitSettings = SerialFitSettings{};
    gSerialFitSettings.running = c.serial ? 1 : 0;
    gModelParams.bottom = 7.2f;
    gModelParams.bottomFit = 1;
    gModelParams.baseline = 0.0f;
    gModelParams.baselineFit = 1;
    Float(6.012f, c.atCeiling ? kMaxFrictionalRatio : 1.4f);
    ContiHost host;
    host.drawing = true;
    host.keyAtEvaluation = kBound + 1;
    gListsSolved = 0;
    LastFitEnd() = FitEndRecord{};
    SetLammListSolver(CountedList);
    EXPECT_EQ(ContiFit(&host), 1);
    SetLammListSolver(nullptr);
    EXPECT_LE(host.evaluationsDrawn, kBound);
    // Maximum entropy over a result that does not change with alpha (a
    // distribution of 0) ends its search without reaching the ratio, which
    // the fit's one message says at its end (its last 8 characters, the P
    // reached, aside); an exact fit is not regularised.
    std::string regularization;
    if (c.maxEntropy && c.data != Data::Flat && !c.serial) {
      const std::string& m = host.messages.empty() ? std::string() : host.messages.front();
      const std::string note = "; problem with regularization, caught at P = ";
      EXPECT_EQ(m.size() > note.size() + 8 ? m.substr(m.size() - note.size() - 8, note.size()) : m, note) << m;
      regularization = m.size() > note.size() + 8 ? m.substr(m.size() - note.size() - 8) : note;
    }
    // Tikhonov-Phillips over the same result: its search of alpha ends in a
    // few solves short of the ratio, and the message says so at its end.
    if (!c.maxEntropy && c.data != Data::Flat && !c.serial) {
      EXPECT_NE(Regularization().limitNote.find("the ratio hardly moves with alpha"), std::string::npos)
          << Regularization().limitNote;
      EXPECT_LE(Regularization().trials, 12);
      regularization = "; " + Regularization().limitNote;
    }
    std::printf("%s: %d evaluations (%d solved), f/f0 %g, meniscus %g, bottom %g: %s\n", c.name, host.evaluationsDrawn,
                gListsSolved,
                Conti().ffValue, gModelParams.meniscus, gModelParams.bottom,
                host.messages.empty() ? "" : host.messages.front().c_str());
    if (c.atCeiling) {
      EXPECT_EQ(Conti().ffValue, kMaxFrictionalRatio);
      EXPECT_LE(host.evaluationsDrawn, 20);
      if (c.marquardt) {
        EXPECT_LT(gListsSolved, host.evaluationsDrawn);
      }
    }
    if (c.outOfTime) {
      EXPECT_EQ(fs.fitEvaluations, 0);
      EXPECT_EQ(fs.budgetSpent, 2);
      EXPECT_EQ(host.messages,
                std::vector<std::string>{"the fit did not settle in 0 minutes: the best parameters found are kept; a second "
                                                   "Fit continues from there" + regularization});
      EXPECT_FLOAT_EQ(gModelParams.meniscus, 6.012f);
      EXPECT_FLOAT_EQ(Conti().ffValue, 1.4f);
    } else {
      EXPECT_EQ(fs.budgetSpent, 0);
      // The starting simplex (or the start and its derivatives) and the
      // evaluation of the result: nothing beyond.
      if (!c.atCeiling) {
        EXPECT_LE(host.evaluationsDrawn, 8);
      }
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::Undetermined);
      if (c.serial) {
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
      } else {
        ASSERT_EQ(host.messages.size(), 1u);
        const std::string& m = host.messages.front();
        EXPECT_EQ(m.rfind("the data show no sedimenting material beyond the noise (the 37 amplitudes of the "
                          "distribution lower chi-square by ",
                          0),
                  0u)
            << m;
        const std::string end = m.substr(0, m.size() - regularization.size());
        EXPECT_EQ(end.size() > tail.size() ? end.substr(end.size() - tail.size()) : end, tail);
        EXPECT_EQ(m.substr(end.size()), regularization);
        EXPECT_EQ(m, LastFitEnd().text);
      }
    }
    EXPECT_EQ(gSerialFitSettings.abortRequest, 0);
    EXPECT_EQ(host.realtimeInterrupts, 0);
    EXPECT_EQ(fs.stopRequested, 0);
    EXPECT_EQ(fs.fitRunning, 0);
    EXPECT_EQ(Conti().finalEvaluation, 0);
    // The result is evaluated at a point within the limits: its misfit is
    // about the noise, not the mark of a refused evaluation.
    EXPECT_TRUE(std::isfinite(Conti().ffValue));
    EXPECT_GE(gModelParams.meniscus, fs.meniscusMin);
    EXPECT_LE(gModelParams.meniscus, fs.meniscusMax);
    EXPECT_GE(gModelParams.bottom, fs.bottomMin);
    EXPECT_LE(gModelParams.bottom, fs.bottomMax);
    if (c.data == Data::Flat) {
      EXPECT_LT(fs.currentRmsd, 1e-5f);
    } else {
      EXPECT_GT(fs.currentRmsd, 0.008f);
      EXPECT_LT(fs.currentRmsd, 0.02f);
    }
    while (platform::TakeKeyDown()) {
    }
  }
  gModelParams.baselineFit = 0;
  gSerialFitSettings = SerialFitSettings{};
}

namespace {
// The clock jumps by 31 minutes as the kernels of a chosen evaluation are
// about to be solved, as on a solve that takes minutes.
teststate::JumpingClock* gClock = nullptr;
int gJumpAtList = 0;
bool gListCutShort = false;
int ListWhoseTimeRunsOut(const LammListJob& job) {
  if (++gListsSolved == gJumpAtList) gClock->Jump(31 * 60);
  const int code = DefaultLammListSolver()(job);
  if (gListsSolved == gJumpAtList) gListCutShort = platform::StopFlag().load();
  return code;
}
}  // namespace

// The time bound also ends the evaluation under way: the kernels' polls cut
// it short (it never counts as a misfit), and the fit ends as out of time,
// not as stopped by the user, at the best state it has seen: by the simplex,
// Marquardt-Levenberg or annealing, on one thread or three, early or later
// in the fit.
TEST_F(ContiFitTest, TheTimeBoundCutsShortTheEvaluationUnderWay) {
  struct Row {
    const char* name;
    unsigned char marquardt, annealing;
    int threads, jumpAt;
  };
  for (const Row row : {Row{"simplex", 0, 0, 1, 3}, Row{"simplex", 0, 0, 3, 3}, Row{"simplex", 0, 0, 1, 12},
                        Row{"marquardt", 1, 0, 1, 3}, Row{"marquardt", 1, 0, 3, 9}, Row{"annealing", 0, 1, 1, 7}}) {
    SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.threads) + " threads, list " +
                 std::to_string(row.jumpAt));
    teststate::JumpingClock clock;
    gClock = &clock;
    FitEngineState& fs = gFitEngineState;
    EXPECT_EQ(fs.maxFitSeconds, kMaxFitSeconds);
    fs.useSimplex = !row.marquardt && !row.annealing;
    fs.useMarquardt = row.marquardt;
    fs.useAnnealing = row.annealing;
    fs.annealFinalSimplex = 1;
    fs.annealFinalMarquardt = 0;
    fs.annealSteps = 3;
    fs.annealIterations = 20;
    fs.annealTemperature = fs.annealStartTemperature = row.annealing ? 0.5f : 0.0f;
    Conti().multipleThreads = row.threads > 1;
    LammListThreads() = row.threads;
    Float(6.012f, 1.4f);
    gListsSolved = 0;
    gJumpAtList = row.jumpAt;
    gListCutShort = false;
    SetLammListSolver(ListWhoseTimeRunsOut);
    ContiHost host;
    host.drawing = true;
    // Every evaluation of the fit that gave a misfit (unregularised, as the
    // fit's evaluations are): its rmsd, meniscus and f/f0.
    struct Seen {
      float rmsd, meniscus, ff;
    };
    std::vector<Seen> seen;
    host.onText = [&](int y) {
      if (y == 30 && fs.fitRunning) seen.push_back({fs.currentRmsd, gModelParams.meniscus, Conti().ffValue});
    };
    EXPECT_EQ(ContiFit(&host), 1);
    SetLammListSolver(nullptr);
    gClock = nullptr;
    EXPECT_TRUE(gListCutShort);
    EXPECT_EQ(fs.budgetSpent, 2);
    EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit);
    EXPECT_EQ(host.messages, std::vector<std::string>{"the fit did not settle in 30 minutes: the best parameters "
                                                      "found are kept; a second Fit continues from there"});
    EXPECT_EQ(host.realtimeInterrupts, 0);
    EXPECT_EQ(fs.stopRequested, 0);
    EXPECT_EQ(fs.fitRunning, 0);
    EXPECT_FALSE(platform::StopFlag().load());
    EXPECT_FALSE(platform::StopDeadlinePassed());
    // The result is the evaluation of the best point the fit had seen (its
    // derivatives' probes included), not of the cut one.
    EXPECT_GT(gListsSolved, row.jumpAt);
    ASSERT_GE(seen.size(), 2u);
    const Seen best = *std::min_element(seen.begin(), seen.end(),
                                        [](const Seen& a, const Seen& b) { return a.rmsd < b.rmsd; });
    EXPECT_FLOAT_EQ(gModelParams.meniscus, best.meniscus);
    EXPECT_FLOAT_EQ(Conti().ffValue, best.ff);
    EXPECT_LT(fs.currentRmsd, 0.05f);
    EXPECT_GE(gModelParams.meniscus, fs.meniscusMin);
    EXPECT_LE(gModelParams.meniscus, fs.meniscusMax);
  }
  Conti().multipleThreads = 0;
  LammListThreads() = 1;
}

TEST_F(ContiFitTest, NothingFloatedRunsNoOptimiserButShowsTheDistribution) {
  gModelParams.meniscus = e_.meniscus;
  gModelParams.meniscusFit = 0;
  Conti().ffValue = 1.25f;
  Conti().fitFfValue = 0;
  PackModelParameters();
  for (unsigned char marquardt : {0, 1}) {
    gFitEngineState.useMarquardt = marquardt;
    ContiHost host;
    EXPECT_EQ(ContiFit(&host), 1);
    EXPECT_EQ(gFitEngineState.evaluationsTotal, 1);
    EXPECT_EQ(Conti().sValues[PeakIndex()], static_cast<float>(trueS_));
    EXPECT_EQ(gFitEngineState.fitRunning, 0);
  }
}

// A key stops a fit at its best point, also one typed during the test of
// what the data leave open at its end: the fit is told stopped (not
// reached, its test not run) and shows the distribution of the end it
// would have reached.
TEST_F(ContiFitTest, KeyPressStopsTheFitAtItsBestPoint) {
  struct Case {
    const char* name;
    unsigned char marquardt, annealing;
    int result;
    bool inEndTest = false;
  };
  // Annealing with a finishing Marquardt-Levenberg pass: the pass is not run.
  for (Case c : {Case{"simplex", 0, 0, 1}, Case{"marquardt", 1, 0, 0}, Case{"annealing", 0, 1, 1},
                 Case{"simplex, in its end test", 0, 0, 1, true}, Case{"marquardt, in its end test", 1, 0, 1, true}}) {
    SCOPED_TRACE(c.name);
    gFitEngineState.useMarquardt = c.marquardt;
    gFitEngineState.useAnnealing = c.annealing;
    gFitEngineState.annealFinalMarquardt = 1;
    gFitEngineState.annealTemperature = gFitEngineState.annealStartTemperature = 0.5f;
    std::vector<float> reached;
    if (c.inEndTest) {
      SeedGaussRandom(5);
      Float(6.012f, 1.4f);
      ContiHost whole;
      whole.drawing = true;
      ASSERT_EQ(ContiFit(&whole), 1);
      ASSERT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
      reached.assign(Conti().distribution + 1, Conti().distribution + Conti().gridSize + 1);
      reached.push_back(gModelParams.meniscus);
      reached.push_back(Conti().ffValue);
      SeedGaussRandom(5);
    }
    Float(6.012f, 1.4f);
    ContiHost host;
    host.drawing = true;
    // The first evaluation that takes a key once the fit's own have ended
    // is the end test's (the fit's last is held against keys).
    bool typed = false;
    if (c.inEndTest)
      host.onText = [&typed](int y) {
        if (y != 30 || typed || gFitEngineState.fitRunning || platform::InputHeld()) return;
        typed = true;
        platform::PostKeyDown(' ');
      };
    else
      host.keyAtEvaluation = 6;
    gSerialFitSettings.abortRequest = 0;
    EXPECT_EQ(ContiFit(&host), c.result);
    if (c.inEndTest) {
      EXPECT_TRUE(typed);
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::Stopped) << LastFitEnd().text;
      EXPECT_EQ(LastFitEnd().text, "the fit was stopped: the best parameters found are kept");
      std::vector<float> shown(Conti().distribution + 1, Conti().distribution + Conti().gridSize + 1);
      shown.push_back(gModelParams.meniscus);
      shown.push_back(Conti().ffValue);
      EXPECT_EQ(shown, reached);
    } else {
      // Interrupted long before convergence: few evaluations.
      EXPECT_LT(gFitEngineState.evaluationsTotal, 12);
    }
    // The request is passed on to the serial fit and the real-time update,
    // and cleared.
    EXPECT_EQ(gSerialFitSettings.abortRequest, 1);
    EXPECT_GE(host.realtimeInterrupts, 1);
    EXPECT_EQ(gFitEngineState.stopRequested, 0);
    EXPECT_EQ(gFitEngineState.fitRunning, 0);
    // The model holds a point the fit visited, within the limits.
    EXPECT_GE(gModelParams.meniscus, 5.9f);
    EXPECT_LE(gModelParams.meniscus, 6.1f);
    EXPECT_GT(Conti().distribution[PeakIndex()], 0.0f);
  }
}

TEST_F(ContiFitTest, MarquardtListingGivesErrorsInModelUnits) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "fitc_marquardt_listing.txt").string();
  Conti().ffValue = 1.25f;
  Conti().fitFfValue = 0;
  gModelParams.meniscus = 6.004f;
  PackModelParameters();
  gFitEngineState.useMarquardt = 1;
  ContiHost host;
  host.listing = path;
  ASSERT_EQ(ContiFit(&host), 1);
  std::ifstream in(path);
  int index = 0;
  double value = 0, error = 0, c11 = 0;
  char colon = 0;
  in >> index >> colon >> value;
  in.ignore(2, '(');
  in >> error;
  in.ignore(10, '-');
  in >> c11;
  ASSERT_EQ(index, 1);
  EXPECT_NEAR(value, gModelParams.meniscus, 1e-5);
  EXPECT_NEAR(error * error, c11, 1e-3 * c11);
  // For unit weights the covariance is the inverse curvature of the sum of
  // squares: moving the meniscus by d raises it by d^2 / C11.
  const float m = gModelParams.meniscus;
  const double d = 3e-4;
  ASSERT_TRUE(SetupContiGrid());  // the finished fit released the kernels
  const double s0 = SumOfSquaresAt(m, &host);
  const double rise =
      (SumOfSquaresAt(static_cast<float>(m + d), &host) + SumOfSquaresAt(static_cast<float>(m - d), &host)) / 2 - s0;
  ASSERT_GT(rise, 0.0);
  EXPECT_NEAR(d * d / rise / c11, 1.0, 0.3);
  std::filesystem::remove(path);
}

// ---- the fit vector --------------------------------------------------------

class ContiFitVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Conti();
    savedFlags_ = gModelSelectorFlags;
    savedParams_ = gModelParams;
    savedEngine_ = gFitEngineState;
    savedSolution_ = gSolutionConditions;
    gModelSelectorFlags = ModelSelectorFlags{};
    gModelSelectorFlags.DistributionModel = 1;
    gModelSelectorFlags.CSModel = 1;
  }
  void TearDown() override {
    SetFitOptionProvider(nullptr);
    Conti() = savedSettings_;
    gModelSelectorFlags = savedFlags_;
    gModelParams = savedParams_;
    gFitEngineState = savedEngine_;
    gSolutionConditions = savedSolution_;
    PackModelParameters();
  }
  ContiSettings savedSettings_;
  ModelSelectorFlags savedFlags_;
  ModelParams savedParams_;
  FitEngineState savedEngine_;
  SolutionConditions savedSolution_;
};

TEST_F(ContiFitVectorTest, OrderLimitsMirrorsAndSpreads) {
  gModelSelectorFlags.CSWith1DiscreteComponent = 1;
  ContiSettings& cs = Conti();
  cs.ffValue = 1.3f;
  cs.fitFfValue = 1;
  cs.discreteS = 0.0f;  // a packed 0: no simplex spread
  cs.fitDiscreteS = 1;
  gModelParams.meniscus = 6.05f;
  gModelParams.meniscusFit = 1;
  gModelParams.bottom = 7.2f;
  gModelParams.bottomFit = 1;
  PackModelParameters();
  FitEngineState& fs = gFitEngineState;
  fs.meniscusMin = 5.9f;
  fs.meniscusMax = 6.1f;
  fs.bottomMin = 7.1f;
  fs.bottomMax = 7.3f;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 4);
  float p[5] = {};
  ContiParametersToFitVector(4, p);
  EXPECT_EQ(p[1], 1.3f);   // f/f0
  EXPECT_EQ(p[2], 0.0f);   // discrete s
  EXPECT_EQ(p[3], 6.05f);  // meniscus
  EXPECT_EQ(p[4], 7.2f);   // bottom
  EXPECT_EQ(ContiSimplexSpread(1), 0.1f);
  EXPECT_EQ(ContiSimplexSpread(2), 1.0f);
  EXPECT_EQ(ContiSimplexSpread(3), 0.01f);
  EXPECT_EQ(ContiSimplexSpread(4), 0.01f);

  // Unpacking: a negative f/f0 becomes 0 in the model and the vector (no
  // fit has set a floor; one that has holds it there), the meniscus and
  // bottom stay inside their limits.
  SetContiFrictionalRatioFloor(1.0f);
  float floored[5] = {0.0f, 0.5f, 0.0f, 6.0f, 7.2f};
  ContiFitVectorToParameters(floored);
  EXPECT_EQ(cs.ffValue, 1.0f);
  EXPECT_EQ(floored[1], 1.0f);
  SetContiFrictionalRatioFloor(0.0f);
  float q[5] = {0.0f, -0.2f, 4.5f, 6.5f, 7.0f};
  ContiFitVectorToParameters(q);
  EXPECT_EQ(cs.ffValue, 0.0f);
  EXPECT_EQ(q[1], 0.0f);
  EXPECT_EQ(cs.discreteS, 4.5f);
  EXPECT_EQ(gModelParameterVector.P[6], 4.5f);
  EXPECT_EQ(gModelParams.meniscus, 6.1f);
  EXPECT_EQ(gModelParameterVector.P[13], 6.1f);
  EXPECT_EQ(gModelParams.bottom, 7.1f);
  EXPECT_EQ(q[2], 4.5f);

  // Packing limit: a negative f/f0 goes in as 0.01, in the model as well.
  cs.ffValue = -1.0f;
  ContiParametersToFitVector(4, p);
  EXPECT_EQ(p[1], 0.01f);
  EXPECT_EQ(cs.ffValue, 0.01f);
  EXPECT_EQ(gModelParameterVector.P[11], 0.01f);
}

TEST_F(ContiFitVectorTest, DerivativeStepsFollowTheEntries) {
  gModelSelectorFlags.NonidealCSModel = 1;
  gModelParams.value20 = -2.0f;
  gModelParams.value20Fit = 1;
  gModelParams.meniscus = 6.0f;
  gModelParams.meniscusFit = 1;
  Conti().ffValue = 1.2f;
  Conti().fitFfValue = 1;
  PackModelParameters();
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 3);
  ASSERT_EQ(AllocMarquardtArrays(3), 1);
  ASSERT_EQ(ContiDerivativeSteps(), 3);
  const MarquardtWorkArrays& w = gFitEngineState.mlWork;
  EXPECT_DOUBLE_EQ(w.stepFactor[1], 1.001);  // f/f0
  EXPECT_DOUBLE_EQ(w.stepFactor[2], 1.001);  // log10 ks between -2.5 and -1.5
  EXPECT_DOUBLE_EQ(w.absoluteStep[2], 0.0005);
  EXPECT_DOUBLE_EQ(w.stepFactor[3], 1.0001);  // meniscus
  EXPECT_DOUBLE_EQ(w.absoluteStep[3], 0.001);
  EXPECT_EQ(ContiSimplexSpread(2), 0.2f);
  FreeMarquardtArrays();
}

// The floated vbar of the solution conditions carries the buffer's density
// into vbar x rho.
FitOptionEntries* gVbarOptions = nullptr;
void ProvideVbar(FitOptionEntries& entries) { entries = *gVbarOptions; }

TEST_F(ContiFitVectorTest, FloatedVbarUsesTheBufferDensity) {
  FitOptionEntries options;
  FitOptionEntry& e = options.entry[kFitOptionVbar];
  e.present = true;
  e.f = &gSolutionConditions.vbar;
  e.plainVbar = true;
  gVbarOptions = &options;
  SetFitOptionProvider(ProvideVbar);
  gSolutionConditions.density = 1.05f;
  gSolutionConditions.vbar = 0.73f;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
  float p[2] = {0.0f, 0.70f};
  ContiFitVectorToParameters(p);
  EXPECT_EQ(gSolutionConditions.vbar, 0.70f);
  EXPECT_FLOAT_EQ(gSolutionConditions.vbarRho, 0.70f * 1.05f);
  EXPECT_EQ(ComposeContiFitLines()[6], "vbar = 0.7000 (floating)");
  // The fixed-f/f0 model's own floating vbar alike.
  SetFitOptionProvider(nullptr);
  gModelSelectorFlags.FixFF0FloatingVbarCSModel = 1;
  gModelParameterVector.F[11] = 1;
  ASSERT_EQ(ContiParametersToFitVector(0, nullptr), 1);
  p[1] = 0.05f;
  ContiFitVectorToParameters(p);
  EXPECT_EQ(gSolutionConditions.vbar, 0.1f);
  EXPECT_FLOAT_EQ(gSolutionConditions.vbarRho, 0.1f * 1.05f);
  EXPECT_EQ(gModelParameterVector.P[11], 0.1f);
}

TEST(ContiRestarts, ConvergenceIsJudgedByMagnitudes) {
  struct Case {
    float q, p, r, y;
    bool converged;
  };
  const Case cases[] = {
      {1.0f, 1.005f, 1.0f, 1.0f, true},
      {1.0f, 1.02f, 1.0f, 1.0f, false},  // rmsd unchanged but a parameter moved by 2 %
      {1.0f, 1.0f, 1.0f, 1.02f, false},
      {-1.0f, -2.0f, 1.0f, 1.0f, false},  // a negative value that doubled did move
      {-1.0f, -1.005f, 1.0f, 1.0f, true},
      {0.0f, 0.005f, 1.0f, 1.0f, true},
      {0.0f, -0.5f, 1.0f, 1.0f, false},
  };
  for (const Case& c : cases) {
    const float q[2] = {0.0f, c.q}, p[2] = {0.0f, c.p};
    EXPECT_EQ(ContiRestartsConverged(q, p, 1, c.r, c.y, 0.01f), c.converged)
        << c.q << " -> " << c.p << ", rmsd " << c.r << " -> " << c.y;
  }
}

// ---- the progress block ----------------------------------------------------------

TEST_F(ContiFitVectorTest, ProgressLinesOfTheModels) {
  ContiSettings& cs = Conti();
  cs.ffValue = 1.25f;
  gSolutionConditions.vbar = 0.73f;
  gModelParameterVector.P[13] = 6.01f;
  gModelParameterVector.P[14] = 7.2f;
  gFitEngineState.currentRmsd = 0.0051f;
  gFitEngineState.minimiserRuns = 2;
  gFitEngineState.evaluationsThisRun = 7;
  gFitEngineState.useMarquardt = gFitEngineState.useAnnealing = 0;
  std::array<std::string, 8> l = ComposeContiFitLines();
  EXPECT_EQ(l[0], "s2, step #7        ");
  EXPECT_EQ(l[1], "rmsd=5.100000e-03             ");
  EXPECT_EQ(l[2], "frict ratio = 1.250000        ");
  EXPECT_EQ(l[3], "Bottom = 7.200000             ");
  EXPECT_EQ(l[4], "Meniscus = 6.010000           ");
  EXPECT_EQ(l[5], "");
  EXPECT_EQ(l[6], "vbar = 0.7300 (fix)");
  CurrentDataTypeFlags().dls = 1;
  l = ComposeContiFitLines();
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "");
  CurrentDataTypeFlags().dls = 0;
  gModelSelectorFlags.CSWith1DiscreteModel = 1;  // discrete component by s and D
  cs.discreteS = 1.5f;
  cs.discreteD = 6.0f;
  EXPECT_EQ(ComposeContiFitLines()[5], "discrete component s = 1.500, D = 6.000");
  gModelSelectorFlags.CSWith1DiscreteComponent = 1;  // by s and M
  cs.discreteM = 20000.0f;
  EXPECT_EQ(ComposeContiFitLines()[5], "discrete component s = 1.500, M = 20000.000");
  gModelSelectorFlags.BimodalFF0CSModel = 1;
  cs.secondFfSMin = 2.0f;
  cs.secondFfSMax = 4.0f;
  cs.secondFf = 2.5f;
  EXPECT_EQ(ComposeContiFitLines()[2],
            "frict ratio = 1.250000, except when s is within [2.00,4.00]: ff0 = 2.500000");
  gModelSelectorFlags.CSff0Model = 1;
  cs.ffMin = 1.0f;
  cs.ffMax = 2.0f;
  cs.ffResolution = 5.0f;
  EXPECT_EQ(ComposeContiFitLines()[2], "ff0 min = 1.000000, ff0 max = 2.000000, nff0 = 5        ");
  gFitEngineState.useAnnealing = 1;
  gFitEngineState.evaluationsTotal = 40;
  gFitEngineState.annealTemperature = 0.25f;
  EXPECT_EQ(ComposeContiFitLines()[0], "sim #40, SA step #2, step #7, T=0.250        ");
}

TEST_F(ContiFitVectorTest, ProgressLinesOfTheNonidealVariants) {
  ContiSettings& cs = Conti();
  cs.ffValue = 1.25f;
  cs.discreteS = 1.5f;
  cs.discreteM = 20000.0f;
  gModelSelectorFlags.NonidealCSModel = 1;
  gModelParameterVector.P[20] = 0.5f;
  gModelParameterVector.P[21] = 0.25f;
  struct Case {
    bool hardSphere, sticky;
    const char* model;
    const char* component;
  };
  const Case cases[] = {
      {false, false, "frict ratio = 1.250000, log10ks = 0.500000, log10kd = 0.250000        ",
       "discrete component s = 1.500, M = 20000.000, log(ks) = 0.500, log(kD) = 0.250"},
      {true, false, "frict ratio = 1.250000, volume correction factor = 0.500000                ",
       "discrete component s = 1.500, M = 20000.000, volume correction fact = 0.500"},
      {true, true, "frict ratio = 1.250000, volume correction factor = 0.500000, Baxter temperature = 0.250000        ",
       "discrete component s = 1.500, M = 20000.000, volume correction fact = 0.500, Baxter temperature = 0.250"},
  };
  const unsigned char sticky = StickyHardSphereFlag;
  for (const Case& c : cases) {
    gModelSelectorFlags.NonidealCSVariant = c.hardSphere;
    StickyHardSphereFlag = c.sticky;
    const std::array<std::string, 8> l = ComposeContiFitLines();
    EXPECT_EQ(l[2], c.model);
    EXPECT_EQ(l[5], c.component);
  }
  StickyHardSphereFlag = sticky;
}

TEST_F(ContiFitVectorTest, DistributionRefreshesOnlyOnImprovement) {
  ContiSettings& cs = Conti();
  std::vector<float> dist(5, -1.0f);
  cs.gridSize = 4;
  cs.distribution = dist.data();
  AllocNormalEquationBlock(4, 1, 1);
  for (int i = 1; i <= 4; ++i) NeqBlock().solution[i] = i;
  FitEngineState& fs = gFitEngineState;
  ContiHost host;
  // Worse than the best: the text is drawn, the distribution untouched.
  host.drawing = true;
  fs.currentRmsd = 0.02f;
  fs.startRmsd = fs.startRmsdCopy = 0.01f;
  DisplayBestContiParams(&host);
  EXPECT_EQ(dist[2], -1.0f);
  EXPECT_EQ(host.lines.size(), 8u);
  // Better, with drawing off: nothing is drawn but the distribution follows.
  host.drawing = false;
  host.lines.clear();
  fs.currentRmsd = 0.005f;
  DisplayBestContiParams(&host);
  EXPECT_EQ(dist[2], 2.0f);
  EXPECT_EQ(dist[4], 4.0f);
  EXPECT_EQ(fs.startRmsdCopy, 0.005f);
  EXPECT_TRUE(host.lines.empty());
  FreeNormalEquationBlock();
}

}  // namespace
