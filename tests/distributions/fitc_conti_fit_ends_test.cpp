// How a c(s) fit ends: on featureless data, at its time bound in the middle
// of an evaluation, with nothing floated, at a key press, and the Marquardt
// listing's errors in the model's units.
#include <gtest/gtest.h>

#include "conti_fit_fixture.h"

using namespace runtest;
using namespace contifit;

namespace {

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
  // A grid the fit refuses (a resolution of 1) tells no end of a fit that
  // took no step, by every method, also after a reached fit.
  Conti().fitFfValue = 1;
  PackModelParameters();
  for (int method = 0; method < 3; ++method) {
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    gFitEngineState.useMarquardt = method == 1;
    gFitEngineState.useAnnealing = method == 2;
    gFitEngineState.annealTemperature = method == 2 ? 0.5f : 0.0f;
    Conti().resolution = 1;
    ContiHost host;
    EXPECT_EQ(ContiFit(&host), 0) << method;
    EXPECT_EQ(LastFitEnd().kind, FitEndKind::None) << method;
    EXPECT_EQ(gFitEngineState.fitRunning, 0) << method;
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

}  // namespace
