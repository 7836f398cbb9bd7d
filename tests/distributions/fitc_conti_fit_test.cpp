// Fits of the c(s) model's meniscus and frictional ratio by every method:
// each recovers the truth or ends near the best naming its limit, keeps f/f0
// at or above a sphere's, stops at a meniscus limit, and tells the solver's
// failures once.
#include <gtest/gtest.h>

#include "conti_fit_fixture.h"

using namespace runtest;
using namespace contifit;

namespace {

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
    float ff0 = 1.3f;                          // the truth
    // The methods of `methods` that fit the set (bit k: methods[k]).
    unsigned methodBits = 7;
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
      // Drawn with f/f0 1.225 and its start drawn too. Marquardt-Levenberg's
      // rejected trials lengthened its derivative steps a hundredfold (f/f0
      // by a tenth), its fresh start at the end took them over and saw no
      // way down the narrow valley of f/f0 and the meniscus: "reached" where
      // a second Fit fell 1.34 units. Annealing's short schedule ended on a
      // stair of the misfit 9.5 units above, where a second Fit stayed: not
      // fitted here. The stairs (5-6 units every 5e-4 of f/f0) came from one
      // grid species' layered grid, whose nodes all shifted where its count
      // of boundary widths rounded to the next integer or its walk took one
      // more step to the bottom. Both ends here sat on a stair's low edge
      // (5-6 units lower, against the truth's point, than the smooth grid
      // puts them); on grids 2-8 times finer the old ends and the new lie
      // within 1.3 units of each other, the valley that flat.
      {"drawn, a narrow valley", 28, 713, 302.51983642578125, 5.9929533f, 6.1f, 0.00898201019f, 906, 13,
       {{30, 0.468143225f}, {23, 2.20127249f}}, {{6.00191498f, 1.28805399f}}, 1.2250576f, 3},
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
    Conti().ffValue = set.ff0;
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
      for (size_t k = 0; k < std::size(methods); ++k) {
        if (!(set.methodBits >> k & 1u)) continue;
        const Method& m = methods[k];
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
        // A reached end is one a second Fit (Marquardt-Levenberg's, which
        // goes downhill from where it starts) lowers by less than a unit of
        // chi-square, sigma the end's rmsd.
        if (o.end == FitEndKind::Reached) {
          UseMethod(methods[1]);
          EXPECT_EQ(ContiFit(&host), 1);
          const double first = o.rmsd, again = fs.currentRmsd;
          best = std::min(best, fs.currentRmsd);
          EXPECT_LT(points * (first * first - again * again) / (first * first), kStalledChiSquare)
              << what << ": " << o.text;
        }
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

// ls-g*(s) has no diffusion: its kernels are steps, each seen through a
// Gaussian window of the radial grid's spacing, so chi-square moves
// smoothly with the meniscus. Sampled at the points it was jagged at the
// grid's spacing; averaged over each point's cell, it was a string of
// local minima a cell apart (each cell the data's boundary crosses holds a
// parabola of its own), and Marquardt-Levenberg from 6.012, whose
// derivatives saw a curvature some 30 times the misfit's, ran to its 100
// iterations at 5.9984, 0.2 % above the others (and from 5.970 and 6.030
// too; the scan below then finds 3 local minima). On one species and on
// two drawn from a seed, the scan of the meniscus every 0.0002 cm has one
// valley; the simplex from starts drawn from seeds no one chose,
// Marquardt-Levenberg and annealing, from 0.012 and 0.03 cm on either side
// of the truth, each reach the minimum within 1 % of the scan's lowest
// rmsd; fitted again by the same method from its end, none falls by more
// than a unit of chi-square (sigma the scan's lowest rmsd: the misfit is
// the model's, 3.6-7.5 times the noise).
TEST_F(ContiFitAtUserSize, AnLsgFitOfTheMeniscusEndsNearTheLowestOfAScan) {
  const ModelSelectorFlags savedFlags = gModelSelectorFlags;
  // The set: one species at grid point 17, or two drawn from the seed.
  for (const unsigned set : {0u, 134u}) {
    SCOPED_TRACE(testing::Message() << "set " << set);
    gModelSelectorFlags = savedFlags;
    Conti().ffValue = 1.3f;
    gModelParams.meniscus = e_.meniscus;
    gModelParams.meniscusFit = 0;
    PackModelParameters();
    std::vector<std::pair<int, float>> peaks = {{17, 3.0f}};
    if (set != 0) {
      std::mt19937 draw(set);
      std::uniform_int_distribution<int> point(8, 30);
      std::uniform_real_distribution<float> amplitude(0.5f, 2.0f);
      peaks = {{point(draw), amplitude(draw)}, {point(draw), amplitude(draw)}};
      std::printf("ls-g*(s), set %u: peaks at grid points %d (%.3f) and %d (%.3f)\n", set, peaks[0].first,
                  peaks[0].second, peaks[1].first, peaks[1].second);
    }
    ASSERT_TRUE(MakeSyntheticData(e_, peaks));
    e_.AddGaussianNoise(0.01f, set != 0 ? set : 23);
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
    std::vector<float> scan;
    for (int k = 0; k <= 300; ++k) {
      float v[2] = {0.0f, e_.meniscus - 0.03f + 0.0002f * static_cast<float>(k)};
      scan.push_back(ContiSimplexSim(v, &host));
      if (scan.back() < lowest) lowest = scan.back(), lowestAt = v[1];
    }
    // One valley: no point of the scan below both its neighbours but its floor.
    int minima = 0;
    for (size_t k = 1; k + 1 < scan.size(); ++k) minima += scan[k] < scan[k - 1] && scan[k] < scan[k + 1] ? 1 : 0;
    std::printf("ls-g*(s): lowest rmsd of the scan %.6f at %.4f, %d local minima\n", lowest, lowestAt, minima);
    EXPECT_EQ(minima, 1);
    const ScanSet& ss = CurrentScanSet();
    const double points = static_cast<double>(ss.lastGridPoint - ss.firstGridPoint + 1) * ss.count;
    struct Row {
      Method method;
      unsigned seed;  // of the simplex's and annealing's draws
    };
    const Row rows[] = {{{"simplex", 1, 0, 0, 0, 0}, 31},  {{"simplex", 1, 0, 0, 0, 0}, 32},
                        {{"simplex", 1, 0, 0, 0, 0}, 33},  {{"simplex", 1, 0, 0, 0, 0}, 34},
                        {{"marquardt", 0, 1, 0, 0, 0}, 0}, {{"annealing", 0, 0, 1, 1, 0}, 35}};
    for (const Row& row : rows)
      for (float offset : {-0.03f, -0.012f, 0.012f, 0.03f}) {
        const float meniscus = e_.meniscus + offset;
        const std::string what = "ls-g*(s), set " + std::to_string(set) + ", " + row.method.name + " seed " +
                                 std::to_string(row.seed) + " from " + std::to_string(meniscus);
        SCOPED_TRACE(what);
        UseMethod(row.method);
        SeedGaussRandom(row.seed);
        start(meniscus);
        EXPECT_EQ(ContiFit(&host), 1);
        const FitEndRecord& end = LastFitEnd();
        const fitoutcomes::Outcome o{what, gFitEngineState.currentRmsd, end.kind, end.text};
        std::printf("%s: rmsd %.6f at %.4f, %d evaluations: %s\n", what.c_str(), o.rmsd, gModelParams.meniscus,
                    gFitEngineState.fitEvaluations, end.text.c_str());
        EXPECT_EQ(o.end, FitEndKind::Reached) << o.text;
        EXPECT_LE(o.rmsd, 1.01f * lowest) << o.text;
        fitoutcomes::ExpectASecondFitKeepsAReachedEnd(
            o,
            [&] {
              UseMethod(row.method);
              EXPECT_EQ(ContiFit(&host), 1);
              return gFitEngineState.currentRmsd;
            },
            points, lowest);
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

}  // namespace
