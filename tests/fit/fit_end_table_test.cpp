// The fit table: synthetic and featureless sets fitted by every method
// from poor starts, each end near the best or naming its limit.
#include "fit_end_table_sets.h"
#include "tests/support/fit_state.h"

using namespace discretespecies;

namespace {

// The set's data: its species' model (or its level, featureless) plus
// seeded noise, and with noise terms a TI profile and RI offsets, which the
// fits then float.
void DrawTheSetsData(const TableSet& set, bool featureless) {
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(set.seed);
  std::normal_distribution<float> noise(0.0f, set.noise);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p)
      ss.signals[j][p] = (featureless ? set.level : ss.model[j][p]) + (set.noise > 0.0f ? noise(engine) : 0.0f);
  if (set.noiseTerms) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const float phase = 3.0f * u(engine), amplitude = 0.02f + 0.02f * u(engine);
    std::vector<float> ti(static_cast<size_t>(ss.points[1]) + 1);
    for (int p = 1; p <= ss.points[1]; ++p) ti[p] = amplitude * std::sin(phase + 0.02f * p) + 0.02f * g(engine);
    for (int j = 1; j <= ss.count; ++j) {
      const float ri = 0.03f * u(engine);
      for (int p = 1; p <= ss.points[j] && p <= ss.points[1]; ++p) ss.signals[j][p] += ti[p] + ri;
    }
    gFitEngineState.fitTINoise = 1;
    gModelParams.riNoiseFit = 1;
  }
}

class FitEndTable : public DiscreteSpeciesTest, public testing::WithParamInterface<TableSet> {};

// A tenth of s_k that takes M_k out of the fit's ranges (a species faster
// than any solute, which the fit would hold at another M_k) is no point the
// fit has: refused here as the end's probes refuse it.
bool OutsideTheFitsRanges(const float* v, const std::vector<float>& end, const std::vector<std::string>& entry) {
  const auto at = [&](const std::string& name) {
    return static_cast<size_t>(std::find(entry.begin(), entry.end(), name) - entry.begin());
  };
  for (int k = 1; k <= 4; ++k) {
    const size_t m = at("M" + std::to_string(k)), sk = at("s" + std::to_string(k));
    float low = 0.0f, high = 0.0f;
    if (m < end.size() && sk < end.size() && v[sk] != end[sk] && SpeciesFitLimits(k, v[sk], &low, &high) &&
        (v[m] < low || v[m] > high))
      return true;
  }
  return false;
}

// Featureless scans: a species at s 0 is a flat level, so no end lies a
// unit of chi-square above the best level, the mean of the signals inside
// the fit limits (worked out here from the signals alone).
void ExpectNoEndAboveTheBestLevel(const TableSet& set, const std::vector<fitoutcomes::Outcome>& outcomes) {
  const ScanSet& ss = CurrentScanSet();
  double sum = 0.0, count = 0.0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p) {
      sum += ss.signals[j][p];
      count += 1.0;
    }
  const double mean = sum / count;
  double squares = 0.0;
  for (int j = 1; j <= ss.count; ++j)
    for (int p = ss.firstFitPoint[j]; p <= ss.lastFitPoint[j]; ++p)
      squares += (ss.signals[j][p] - mean) * (ss.signals[j][p] - mean);
  const double sigma2 = static_cast<double>(set.noise) * set.noise;
  std::printf("%s: the best level leaves rmsd %.6f over %.0f points\n", set.name.c_str(), std::sqrt(squares / count),
              count);
  for (const fitoutcomes::Outcome& o : outcomes)
    EXPECT_LT((count * o.rmsd * o.rmsd - squares) / sigma2, 1.0) << o.what << ": " << o.text;
}

// The end a fit left in the model fitted again by each method from there:
// none lowers chi-square (sigma the noise put in) by a unit. The model is
// then put back at the end.
void ExpectSecondFitsStay(const TableSet& set, ModelHost& host, const std::string& what) {
  ModelParams& mp = gModelParams;
  const ModelParams params = mp;
  const ModelParameterVector vector = gModelParameterVector;
  const double points = FitPointCount(), sigma2 = static_cast<double>(set.noise) * set.noise;
  const char* names[] = {"simplex", "marquardt", "annealing"};
  for (int method = 0; method < 3; ++method) {
    mp = params;
    gModelParameterVector = vector;
    SimulateModel(&host);
    const double before = CalcRmsd();
    teststate::ChooseFitMethod(gFitEngineState, method, 60, set.seed + 7 + method);
    FitCurrentModel(&host);
    const double after = CalcRmsd();
    std::printf("%s %s, fitted again by the %s: rmsd %.9f -> %.9f\n", set.name.c_str(), what.c_str(), names[method],
                before, after);
    EXPECT_LT(points * (before * before - after * after) / sigma2, 1.0) << what << ", again by the " << names[method];
  }
  mp = params;
  gModelParameterVector = vector;
  SimulateModel(&host);
}

TEST_P(FitEndTable, EveryFitEndsNearTheBestOrNamesItsLimit) {
  const TableSet& set = GetParam();
  if (!fitoutcomes::RowRunsUnderThisKernel(set.everyKernel))
    GTEST_SKIP() << "a row of the program's own vector kernel only";
  LoadExperiment(set.scans, set.points, set.first, set.interval);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags.LammDiscreteModel = 1;
  const bool featureless = set.level >= 0.0f;
  ModelHost host;
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 1;
  auto place = [&](float sFactor, float mFactor) {
    for (int k = 1; k <= 4; ++k) mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = 0;
    for (size_t k = 1; k <= set.species.size(); ++k) {
      mp.included[k] = 1;
      mp.s[k] = sFactor * set.species[k - 1].s;
      mp.massOrD[k] = mFactor * set.species[k - 1].M;
      mp.concentration[k] = set.species[k - 1].c;
    }
    PackModelParameters();
  };
  place(1.0f, 1.0f);
  mp.concentrationsLinear = 0;
  PackModelParameters();
  SimulateModel(&host);
  for (const TableSpecies& sp : set.species) std::printf("%s: %.3f S, %.0f Da, %.2f\n", set.name.c_str(), sp.s, sp.M, sp.c);
  DrawTheSetsData(set, featureless);
  using fitoutcomes::Outcome;
  std::vector<Outcome> outcomes;
  // The lowest rmsd found on the set, by the fits judged and by the others.
  float best = 1e30f;
  auto fitFrom = [&](float sFactor) {
    place(sFactor, 3.0f);
    mp.concentrationsLinear = set.held ? 0 : 1;
    for (int k = 1; k <= 4; ++k) mp.concentrationFit[k] = 0;
    for (size_t k = 1; k <= set.species.size(); ++k) {
      mp.sFit[k] = mp.massOrDFit[k] = 1;
      mp.concentrationFit[k] = set.held && static_cast<int>(k) != set.held;
    }
    if (set.meniscusFitted) {
      mp.meniscusFit = 1;
      gFitEngineState.meniscusMin = 5.95f;
      gFitEngineState.meniscusMax = 6.04f;
      mp.meniscus = sFactor == 1.0f ? 6.0f : 5.95f;
    }
    PackModelParameters();
  };
  for (float sf : set.sFactors)
    for (int method = 0; method < 3; ++method) {
      fitFrom(sf);
      FitEngineState& fs = gFitEngineState;
      teststate::ChooseFitMethod(fs, method, 60, set.seed + method);
      host.boxes.clear();
      host.evaluations = 0;
      const std::vector<float> start = PackedFitEntries();
      EXPECT_EQ(FitCurrentModel(&host), 1);
      const char* names[] = {"simplex", "marquardt", "annealing"};
      Outcome o{std::string(names[method]) + " from " + std::to_string(sf) + " s", CalcRmsd(), LastFitEnd().kind,
                LastFitEnd().text};
      std::printf("%s %s: rmsd %.6f, %d evaluations, %s\n", set.name.c_str(), o.what.c_str(), o.rmsd,
                  host.evaluations, o.text.c_str());
      EXPECT_TRUE(std::isfinite(o.rmsd)) << o.what;
      EXPECT_NE(o.end, FitEndKind::None) << o.what;
      // A held loading is the user's: the fit and its end check leave it.
      if (set.held) {
        EXPECT_EQ(mp.concentration[set.held], set.species[set.held - 1].c) << o.what;
        EXPECT_EQ(gModelParameterVector.P[8 + set.held], set.species[set.held - 1].c) << o.what;
      }
      // Over featureless scans the data may leave a quantity undetermined;
      // the end then names it.
      if (featureless && o.end == FitEndKind::Undetermined) {
        EXPECT_EQ(o.text.find("the data do not determine "), 0u) << o.what << ": " << o.text;
        const bool several = o.text.find(" and ") < o.text.find(':');
        EXPECT_NE(o.text.find(several ? ": moving any of them changes" : ": moving it changes"), std::string::npos)
            << o.what << ": " << o.text;
      } else
        EXPECT_NE(o.end, FitEndKind::Undetermined) << o.what << ": " << o.text;
      // An exact fit is a result, by every method: reached, or naming what
      // the data leave open there (over flat scans a species at s 0, whose
      // M no move changes beyond the rounding; the names follow the tenth
      // rule below).
      if (featureless && set.noise == 0.0f) {
        EXPECT_TRUE(o.end == FitEndKind::Reached || o.end == FitEndKind::Undetermined) << o.what << ": " << o.text;
      }
      // A species the linear solve left without a loading has no say in the
      // misfit: Marquardt-Levenberg, whose curvature sees nothing of its s
      // and size, and the simplex, whose restarts leave them out of their
      // test, name them rather than calling where they were left a minimum.
      if (featureless && set.noise > 0.0f && o.end == FitEndKind::Reached) {
        for (size_t k = 1; k <= set.species.size(); ++k) EXPECT_NE(mp.scaleFactor[k], 0.0f) << o.what << ": species " << k;
      }
      // Two species over featureless noise: Marquardt-Levenberg's curvature
      // sees what its end leaves open, and says so, also where every trial
      // from there was rejected (once "stopped away from a minimum").
      if (featureless && set.noise > 0.0f && set.species.size() > 1 && method == 1) {
        EXPECT_TRUE(o.end == FitEndKind::Undetermined || o.end == FitEndKind::Reached) << o.what << ": " << o.text;
      }
      // What an end names as not determined by the data is not: moving it by
      // a tenth changes chi-square by less than a unit or two of the noise.
      // An rmsd within the rounding of the model's single-precision solution
      // counts as that rounding, as the end's own judgement takes it: an
      // exact fit's end below it (the flat set's, at a third of it) would
      // read the solver's rounding as tens of units.
      if (o.end == FitEndKind::Undetermined) {
        const double floor = RmsdResolution();
        const double endRmsd = std::max<double>(o.rmsd, floor);
        const std::string names = o.text.substr(0, o.text.find(':'));
        const ScanSet& ss = CurrentScanSet();
        double points = 0;
        for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
        float* P = gModelParameterVector.P;
        for (size_t k = 1; k <= set.species.size(); ++k)
          for (int sValue = 0; sValue <= 1; ++sValue) {
            const std::string name = (sValue ? "s" : "M") + std::to_string(k);
            if (names.find(name) == std::string::npos) continue;
            float& value = sValue ? mp.s[k] : mp.massOrD[k];
            const size_t at = sValue ? 4 + k : k;
            const float kept = P[at];
            value = P[at] = 1.1f * kept;
            SimulateModel(&host);
            const double moved = std::max<double>(CalcRmsd(), floor);
            EXPECT_LT(points * (moved * moved - endRmsd * endRmsd) / (endRmsd * endRmsd), 2.0) << o.what << ": " << name;
            value = P[at] = kept;
          }
        SimulateModel(&host);
      }
      // Featureless scans: whatever basin a method ends in, what its end
      // names follows the one rule, judged here in units of the noise put
      // in (an exact fit's by the fit's own rounding of the signals).
      if (featureless) {
        const ModelParams params = mp;
        const ModelParameterVector vector = gModelParameterVector;
        const std::vector<float> end = PackedFitEntries();
        std::vector<std::string> entry(end.size());
        for (size_t k = 1; k < end.size(); ++k) entry[k] = FitVectorEntryName(static_cast<int>(k));
        const double sigma = set.noise > 0.0f ? set.noise : std::max<double>(o.rmsd, RmsdResolution());
        const size_t boxes = host.boxes.size();
        fitoutcomes::ExpectEndNamesFollowTheTenthRule(
            [&](float* v) { return OutsideTheFitsRanges(v, end, entry) ? 1e30f : SimplexSim(v, &host); }, end, start,
            entry, o.rmsd, FitPointCount(), sigma, o.rmsd <= RmsdResolution(), o);
        host.boxes.resize(boxes);
        mp = params;
        gModelParameterVector = vector;
        SimulateModel(&host);
      }
      // No fit leaves a value that is not finite in the model's entries.
      for (int k = 1; k <= kParameterSlots; ++k) EXPECT_TRUE(std::isfinite(gModelParameterVector.P[k])) << o.what << ": P" << k;
      for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(std::isfinite(mp.s[k]) && std::isfinite(mp.massOrD[k]) && std::isfinite(mp.concentration[k]))
            << o.what << ": species " << k;
      // The solvers' boxes once at most, beside the note of the fit's end.
      size_t notes = 0;
      for (const std::string& b : host.boxes) notes += b == "|" + o.text;
      EXPECT_LE(host.boxes.size() - notes, 1u) << o.what << ": " << testing::PrintToString(host.boxes);
      EXPECT_LE(notes, 1u) << o.what;
      if (set.fitTwice) ExpectSecondFitsStay(set, host, o.what);
      outcomes.push_back(o);
      best = std::min(best, o.rmsd);
    }
  if (set.sameNamesEveryMethod) {
    const Outcome* first = nullptr;
    for (const Outcome& o : outcomes) {
      if (o.end != FitEndKind::Undetermined) continue;
      if (!first) first = &o;
      EXPECT_EQ(o.text.substr(0, o.text.find(':')), first->text.substr(0, first->text.find(':')))
          << o.what << " and " << first->what;
    }
  }
  if (set.fromTruth) {
    fitFrom(1.0f);
    for (size_t k = 1; k <= set.species.size(); ++k) mp.massOrD[k] = set.species[k - 1].M;
    PackModelParameters();
    gFitEngineState.useSimplex = gFitEngineState.useAnnealing = 0;
    gFitEngineState.useMarquardt = 1;
    FitCurrentModel(&host);
    best = std::min(best, CalcRmsd());
  }
  // A flat or exact set's fits end exact to within the solver's own
  // rounding.
  fitoutcomes::ExpectNearTheBestOrANamedEnd(outcomes, set.noise == 0.0f ? std::max(1e-5f, 1.01f * best) : 1.01f * best);
  if (featureless && set.noise > 0.0f) ExpectNoEndAboveTheBestLevel(set, outcomes);
  if (set.everyFitReachesTheBest)
    for (const Outcome& o : outcomes) {
      EXPECT_EQ(o.end, FitEndKind::Reached) << o.what << ": " << o.text;
      EXPECT_LE(o.rmsd, 1.01f * best) << o.what << ": " << o.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FitEndTable,
    testing::ValuesIn([] {
      std::vector<TableSet> sets = {
          TableSet{"one species", {{4.0f, 57900.0f, 1.0f}}, 0.005f, 11},
          TableSet{"two species", {{3.0f, 35000.0f, 0.5f}, {8.0f, 180000.0f, 0.5f}}, 0.01f, 12},
          TableSet{"three species",
                   {{2.5f, 25000.0f, 0.4f}, {5.0f, 70000.0f, 0.4f}, {9.0f, 200000.0f, 0.3f}},
                   0.007f,
                   13},
          // Two species from poor starts at another seed and noise: the
          // simplex's restarts reach the noise from both.
          TableSet{"two species, noise 0.007", {{4.0f, 57900.0f, 0.5f}, {11.0f, 300000.0f, 0.5f}}, 0.007f, 22},
          // Featureless scans, fitted from the starts of species: every
          // value 0.5, pure noise (two species and one), 0.5 with noise, two scans 5 minutes and
          // 3 hours apart.
          FeaturelessSet("flat", {{5.0f, 23000.0f, 0.5f}}, 0.0f, 14, 1.0f, 0.5f),
          FeaturelessSet("pure noise", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f, 15, 1.0f, 0.0f),
          FeaturelessSet("one species, pure noise", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 19, 1.0f, 0.0f),
          // One species over noise about 0.5, no noise terms: the simplex
          // and Marquardt-Levenberg end at a level of 70-90 Da at s 0, where
          // 7 kDa more (a tenth of M1's start) change chi-square by 0.5-0.7,
          // and name M1; annealing ends where they change it by one unit
          // (it named s1 too, which a tenth moved by 250 000 units).
          FeaturelessSet("one species, noise about 0.5", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 23, 1.0f, 0.5f),
          FeaturelessSet("half with noise", {{5.0f, 8000.0f, 0.4f}, {10.0f, 23000.0f, 0.4f}, {18.0f, 67000.0f, 0.3f}},
                         0.01f, 16, 0.5f, 0.5f),
          FeaturelessSet("two scans minutes apart", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f, 17, 1.0f,
                         0.5f, 2, 600.0, 300.0),
          FeaturelessSet("two scans hours apart", {{5.0f, 23000.0f, 0.5f}}, 0.01f, 18, 1.0f, 0.5f, 2, 600.0, 10200.0),
          FeaturelessSet("two species, two scans hours apart", {{5.0f, 23000.0f, 0.5f}, {18.0f, 67000.0f, 0.5f}}, 0.01f,
                         20, 1.0f, 0.5f, 2, 600.0, 10200.0),
          // Small featureless sets: 4 scans of 80 radii flat about 0.5 and
          // pure noise, two scans hours apart, four scans at one time, and
          // 3 points a scan (one of them in the fit limits). On the first
          // three the methods end at different points, where s1 is open at
          // some and not at others (a step of a tenth of its start, 0.5 S,
          // changes chi-square by about a unit there).
          SmallFeaturelessSet("small, flat about 0.5", 0.01f, 31, 0.5f, 4, 80, 600.0, false),
          SmallFeaturelessSet("small, pure noise", 0.01f, 32, 0.0f, 4, 80, 600.0, false),
          SmallFeaturelessSet("small, two scans hours apart", 0.01f, 34, 0.5f, 2, 80, 10800.0, false),
          SmallFeaturelessSet("small, one time", 0.01f, 35, 0.5f, 4, 80, 0.0, true),
          SmallFeaturelessSet("small, 3 points a scan", 0.01f, 36, 0.5f, 4, 3, 600.0, true)};
      for (const TableSet& drawn : DrawnSets(20261209)) sets.push_back(drawn);
      // Two species that end displaced together from 2 x s by
      // Levenberg-Marquardt: one between the two boundaries, taking up
      // both, the other on its own beyond them, where moving either alone
      // gets nowhere. From 0.5 x s it ended so too (4.65 S across the
      // boundaries of 5.46 and 3.85 S, a small one at 7.5 S, 1 370 units
      // of chi-square above the minimum), a minimum of its own, which a
      // second Fit by any method kept; the fit from the split at the same
      // frictional ratio came back to it, the split at the species' own
      // size leads out.
      TableSet together = DrawnSets(9)[1];
      together.name = "drawn 2 of seed 9";
      together.everyFitReachesTheBest = true;
      sets.push_back(together);
      // Three species with the total held at the truth and the shares
      // fitted with s and M: from 2 x s the simplex called a point at 2.2
      // times the lowest rmsd its minimum.
      // Three species of 32 000 points whose slowest, from 2 x s by
      // Marquardt-Levenberg and by annealing, became a flat level of some
      // 30 Da, the next one sitting slower and smaller to make up for it:
      // "the data do not determine s3" 1.3 % above the minimum.
      TableSet flatSlowest{"three species, the slowest flattened",
                           {{1.22165465f, 10733.4346f, 0.265473008f},
                            {2.95767593f, 34613.3672f, 0.444054276f},
                            {9.58296204f, 231337.094f, 0.376257509f}},
                           0.0090338029f,
                           553379347u};
      flatSlowest.fromTruth = true;
      flatSlowest.sFactors = {2.0f};
      flatSlowest.scans = 25;
      flatSlowest.points = 1429;
      flatSlowest.first = 1184.0;
      flatSlowest.interval = 377.0;
      sets.push_back(flatSlowest);
      TableSet heldTotal = sets[2];
      heldTotal.name = "three species, the total held";
      heldTotal.held = 1;
      sets.push_back(heldTotal);
      // Two species, the second one's share held at the truth: from 2 x s
      // the simplex called a point 25 % above the lowest rmsd its minimum
      // (the other species at 60 S, out of the cell before the first scan)
      // and Levenberg-Marquardt one 16 % above (both species spread across
      // the one boundary, where one belongs at 14 times its molar mass).
      TableSet heldShare = DrawnSets(20261209)[1];
      heldShare.name = "drawn 2, share 2 held";
      heldShare.held = 2;
      sets.push_back(heldShare);
      // Three drawn species, the total on the first, the third one's share
      // held at the truth: from 2 x s Marquardt-Levenberg and annealing
      // called points 18 % above the lowest rmsd their minimum, the simplex
      // one 5 % above (the held share on the fastest boundary, beside the
      // first species, the slow heavy one's boundary taken up by the
      // second); no move of one or two species led down from there.
      TableSet heldThird{"three drawn species, share 3 held",
                         {{9.3670826f, 65425.9883f, 0.488202065f},
                          {2.07739592f, 35591.7539f, 0.340668291f},
                          {3.0063529f, 257107.047f, 0.155932784f}},
                         0.00611145934f,
                         1780u};
      heldThird.fromTruth = true;
      heldThird.sFactors = {2.0f, 0.5f};
      heldThird.held = 3;
      sets.push_back(heldThird);
      // Three drawn species of 25 000 points, the second one's share held at
      // the truth: from 2 x s annealing called a point 93 % above the lowest
      // rmsd its minimum. The fit with loadings free that judges that end
      // had a trap of its own: the second species a slope at 139 S and
      // 12 kDa (its boundary out of the fit range by the first scan, the
      // fastest of all), the first spread to 93 kDa across both boundaries
      // where 210 kDa belongs. Only the second placed beyond the first, at
      // first higher, leads out.
      TableSet heldSlope{"three drawn species, share 2 held on a slope",
                         {{3.30968833f, 209696.328f, 0.566516519f},
                          {4.08875275f, 12850.0078f, 0.186436459f},
                          {1.49057293f, 73581.3672f, 0.300744593f}},
                         0.00620216271f,
                         32342u};
      heldSlope.fromTruth = true;
      heldSlope.sFactors = {2.0f};
      heldSlope.points = 1400;
      heldSlope.held = 2;
      sets.push_back(heldSlope);
      // Two species of another draw (22 scans of 618 radii, 854 s apart):
      // from 2 x s Marquardt-Levenberg walked one species into a corner
      // where the other and the noise terms stand in for it, and crept
      // there until its 100 iterations ran out, ten times the noise away
      // (0.0526).
      sets.push_back(ReachingSet("two species, one walked into a corner",
                                 {{3.244f, 76970.0f, 0.905f}, {5.774f, 100779.0f, 0.494f}}, 0.0053f, 201972069u, 22,
                                 618, 1249.0, 854.0));
      // Two species of 38 000 points: from 0.5 x s Marquardt-Levenberg
      // walked the slower one to -0.70 S, its boundary floating up from the
      // bottom, the faster one between the two boundaries (2.38 S), and
      // called that its minimum at 2.2 times the noise.
      sets.push_back(ReachingSet("two species, one walked below 0 S",
                                 {{1.07667947f, 11240.79f, 1.07457268f}, {2.95184326f, 34749.5664f, 0.534881473f}},
                                 0.00783902034f, 239690u, 29, 1436, 1080.2114903926849, 320.74952647089958, {0.5f}));
      // Three species of 27 000 points: from 0.5 and 2 x s the simplex
      // merged the two slower ones at 1.41 S beside a spurious one at 0.2 S
      // of a small loading, and called that its minimum 2.5 % above it.
      sets.push_back(ReachingSet("three species, two merged beside a spurious third",
                                 {{1.11636257f, 10730.9492f, 2.14981198f},
                                  {1.75809133f, 22638.6699f, 0.241416201f},
                                  {7.4604454f, 144107.422f, 0.343018293f}},
                                 0.00961370207f, 131505u, 21, 1422, 1442.4334108829498, 420.86404860019684));
      // Three species of 22 000 points: from 0.5 x s the simplex and
      // Levenberg-Marquardt left all three slower than the fastest boundary
      // (0.7, 1.5 and 5.6 S), none small or floating, and called that their
      // minimum at eleven times the noise.
      sets.push_back(ReachingSet("three species, all slower than the fastest boundary",
                                 {{1.27526534f, 15630.6875f, 2.06812954f},
                                  {4.85116577f, 112504.789f, 0.363263994f},
                                  {10.800456f, 256600.969f, 0.253630251f}},
                                 0.00817547925f, 190997u, 19, 1256, 1172.0100939273834, 868.51269006729126, {0.5f}));
      // One species of 18 000 points, TI and RI noise fitted: from 0.5 and
      // 2 x s the boundary misses the data's, the solve gives it no loading,
      // and Marquardt-Levenberg and the simplex said "the data do not
      // determine M1 and s1" after a few evaluations, 23 times the noise away.
      TableSet alone = ReachingSet("one species without a loading, TI and RI noise",
                                   {{6.36752129f, 112669.078f, 0.925358117f}}, 0.00799308717f, 159654u, 27, 745,
                                   1350.1298546791077, 471.88376784324646);
      alone.noiseTerms = true;
      sets.push_back(alone);
      // Two species of 40 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg ended at 4.3 times the noise with one species
      // a flat level (0.011 S, 2 Da) of loading 125, and from 2 x s at 7.1
      // times with both floating (-31 and -17 S), each calling it its
      // minimum: no other species' place was where the data's slow
      // boundary is.
      TableSet flatLevel = ReachingSet("two species, one a flat level, TI and RI noise",
                                       {{1.24396753f, 13334.5996f, 0.949160576f}, {6.79712009f, 194168.078f, 0.321754217f}},
                                       0.00655215746f, 159682u, 29, 1500, 1447.099381685257, 340.57068228721619);
      flatLevel.noiseTerms = true;
      sets.push_back(flatLevel);
      // The same with the meniscus fitted from its lower limit: the simplex
      // left both species slow (1.12 and 1.51 S), the data's 6.8 S boundary
      // unmodelled, and called that its minimum at 7.6 times the noise.
      TableSet flatLevelMeniscus = flatLevel;
      flatLevelMeniscus.name = "two species, TI and RI noise, the meniscus fitted";
      flatLevelMeniscus.sFactors = {0.5f};
      flatLevelMeniscus.meniscusFitted = true;
      sets.push_back(flatLevelMeniscus);
      // Three species of 21 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg ended with one species floating (-0.41 S), one
      // spread across the two slower boundaries (2.3 S at 12 kDa, far
      // broader than any molecule of its s), and called that its minimum
      // at 6.9 times the noise. Split at its own frictional ratio, the broad
      // one gives two as broad.
      TableSet broad = ReachingSet("three species, one spread across two, TI and RI noise",
                                   {{1.64479482f, 18526.0664f, 2.12015581f},
                                    {3.4648807f, 66998.5703f, 0.248127818f},
                                    {7.09778738f, 138088.859f, 0.288613468f}},
                                   0.00604022481f, 84264u, 20, 1163, 838.20226192474365, 880.86093664169312, {0.5f});
      broad.noiseTerms = true;
      sets.push_back(broad);
      // Two species of 22 000 points, TI and RI noise fitted: from 0.5 x s
      // the simplex's 50 restarts ran out at 4.4 times the noise beside a
      // species of 0 S and 0 Da at a loading of 1 984 (the RI offsets
      // making up for it), the slow boundary unmodelled.
      TableSet level = ReachingSet("two species, one a level at the restart limit, TI and RI noise",
                                   {{1.67449391f, 23736.7695f, 1.22781777f}, {7.75392294f, 148019.016f, 0.576394081f}},
                                   0.00848666765f, 84272u, 23, 1048, 1005.2794486284256, 588.86906504631042, {0.5f});
      level.noiseTerms = true;
      sets.push_back(level);
      // Three species of 34 000 points, TI and RI noise and the meniscus
      // fitted: from 2 x s Marquardt-Levenberg ended with the slowest spread
      // flat (0.98 S at 804 Da, a frictional ratio of 0.3) beside the other
      // two, the meniscus 0.03 cm short, and called that its minimum at 6.5
      // times the noise. No move of a species from where it was, nor beside
      // the others, led down; the slowest placed anew where its boundary
      // is in view does.
      TableSet spreadSlowest = ReachingSet("three species, the slowest spread flat, meniscus fitted",
                                           {{1.47643054f, 18478.9414f, 1.50225127f},
                                            {5.46347427f, 110355.828f, 0.322871834f},
                                            {10.3318453f, 264958.5f, 0.317724735f}},
                                           0.00606665853f, 84270u, 26, 1439, 1242.4923241138458, 870.03840208053589,
                                           {2.0f});
      spreadSlowest.noiseTerms = true;
      spreadSlowest.meniscusFitted = true;
      sets.push_back(spreadSlowest);
      // Three species of 26 000 points, TI and RI noise fitted: from 0.5 x s
      // Marquardt-Levenberg parked one species as a level of 11 Da at
      // -0.40 S (a frictional ratio of 0.03) with a loading of 1 228, the RI
      // offsets making up for it, and one of 1 kDa at -5.7 S, and stopped
      // there at 9.2 times the noise, every step from there rejected.
      TableSet parked = ReachingSet("three species, one parked as a level of a few daltons, TI and RI noise",
                                    {{1.07394218f, 11228.6494f, 1.88069558f},
                                     {2.11581111f, 30680.7715f, 0.263009071f},
                                     {9.82385635f, 281419.031f, 0.268286973f}},
                                    0.00644458132f, 34834u, 29, 972, 1209.4166100025177, 428.95800769329071, {0.5f});
      parked.noiseTerms = true;
      sets.push_back(parked);
      // One species of 18 000 points, TI and RI noise and the meniscus
      // fitted: from 0.5 x s annealing left the species at -2.2 S and
      // 2 800 Da and the meniscus at its upper limit, 0.04 cm out, and called
      // that its minimum at 22 times the noise. With the meniscus held there,
      // the species placed at every s in view lay above that end.
      TableSet meniscusAtLimit = ReachingSet("one species, TI and RI noise, the meniscus pressed to its limit",
                                             {{9.28944969f, 184962.422f, 0.940136909f}}, 0.00745375827f, 34835u, 17,
                                             1182, 829.84457910060883, 493.4725821018219, {0.5f});
      meniscusAtLimit.noiseTerms = true;
      meniscusAtLimit.meniscusFitted = true;
      sets.push_back(meniscusAtLimit);
      // One species of 28 000 points, the meniscus fitted from its lower
      // limit: from 2 x s the simplex drew half its vertices onto that limit,
      // never left it, and called 4 times the noise its minimum (a step of
      // the meniscus by 0.001 cm lowers chi-square by 900).
      TableSet meniscusFromLimit = ReachingSet("one species, the meniscus fitted from its lower limit",
                                               {{3.75548911f, 73887.125f, 0.78937614f}}, 0.00869373605f, 62745u, 18,
                                               1694, 639.42770808935165, 835.82843542098999, {2.0f});
      meniscusFromLimit.meniscusFitted = true;
      sets.push_back(meniscusFromLimit);
      // Three slow species of 27 000 points, the meniscus fitted: from
      // 0.5 x s Marquardt-Levenberg left one species as a level at -0.71 S
      // (a loading of 0.015) beside the other two, one of them between the
      // two faster boundaries, and said "the data do not determine M3"
      // 100 units of chi-square above the minimum.
      TableSet level3 = ReachingSet("three slow species, one a small level, meniscus fitted",
                                    {{1.46837854f, 12432.5918f, 0.621843636f},
                                     {2.9027319f, 31961.2793f, 0.20877175f},
                                     {4.16054296f, 81168.7109f, 0.263697594f}},
                                    0.00887040235f, 4922u, 20, 1537, 1468.2715594768524, 301.07505773194134, {0.5f});
      level3.meniscusFitted = true;
      sets.push_back(level3);
      // Three slow species of 29 000 points, the meniscus fitted: from
      // 0.5 x s annealing left one species as a level at 0.04 S (a loading
      // of 0.013), one spread across the two slower boundaries, and said
      // "the data do not determine M1 and s1" 330 units above the minimum.
      TableSet level1{"three slow species, one a small level by annealing, meniscus fitted",
                      {{1.23472452f, 13079.252f, 0.954195619f},
                       {1.91697955f, 27695.1738f, 0.216988057f},
                       {3.09013653f, 56799.9023f, 0.176110893f}},
                      0.00749776f,
                      4943u};
      level1.fromTruth = true;
      level1.sFactors = {0.5f};
      level1.scans = 22;
      level1.points = 1491;
      level1.first = 771.71209752559662;
      level1.interval = 419.3868488073349;
      level1.meniscusFitted = true;
      sets.push_back(level1);
      // Three species of 32 000 points, TI and RI noise and the meniscus
      // fitted: from 0.5 x s the simplex merged the two of 10.6 and 11.2 S
      // (151 and 31 kDa) into one of 10.8 S and 77 kDa beside a spurious
      // one at 15.3 S with 6 % of the loading, the meniscus 0.005 cm short
      // to make up for it, and called that its minimum 9.7 % above it. Every
      // placement lay above that end until the others followed it.
      TableSet merged = ReachingSet("three species, two merged, TI and RI noise, meniscus fitted",
                                    {{10.607111f, 151523.719f, 2.01116252f},
                                     {11.183835f, 31169.1973f, 0.444365501f},
                                     {6.17698765f, 104302.008f, 0.213769972f}},
                                    0.0097936932f, 589962u, 23, 1517, 1332.5983464717865, 523.35623502731323, {0.5f});
      merged.noiseTerms = true;
      merged.meniscusFitted = true;
      sets.push_back(merged);
      // Three species of 22 000 points, two of them 3.4 and 3.9 S apart:
      // from 2 x s annealing merged those into one of 3.8 S beside a
      // spurious one of 10.9 S with 1 % of the loading next to the third,
      // and called that its minimum 1.6 % above it (600 units of
      // chi-square), the residuals short of a misfit. Later annealing ended
      // with 3.83 S for the close two beside the third split in two (9.21
      // and 9.71 S, 17 and 22 % of the loading), 711 units above, its
      // residuals white and no share small: every second Fit stayed there.
      // Each method ends at a minimum of its own, fitted again by every
      // method: the simplex and annealing where s1 is 4.04 S at 26 kDa, 0.3
      // units apart, Levenberg-Marquardt where it is 3.33 S at 16 kDa, 3
      // units lower; from the truth Levenberg-Marquardt ends 7.6 units lower
      // still, the two close ones apart (3.46 and 3.95 S), and the straight
      // way there from each end first rises (by 0.6 to 6 units).
      TableSet closeMerged = ReachingSet("three species, two close ones merged beside a spurious third",
                                         {{3.43971968f, 17287.5352f, 1.99853861f},
                                          {9.40845299f, 24294.625f, 0.390944093f},
                                          {3.94791603f, 24336.8418f, 0.460950255f}},
                                         0.00836563762f, 361469u, 23, 1070, 1076.4130532741547, 491.82373881340027,
                                         {2.0f});
      closeMerged.fitTwice = true;
      sets.push_back(closeMerged);
      // Two diffuse species of 19 000 points, 8.0 and 8.9 S at 20-24 kDa:
      // from 0.5 x s the simplex merged them into one of 8.4 S beside a
      // spurious one of 10.6 S with 5 % of the loading, and called that its
      // minimum 2 % above it.
      sets.push_back(ReachingSet("two diffuse species merged beside a spurious one",
                                 {{8.94421196f, 19511.5898f, 3.07117462f}, {8.03130341f, 23545.8711f, 0.44001168f}},
                                 0.00992290862f, 850372147u, 17, 1238, 950.1418714955048, 694.38716076211006));
      // Three diffuse species of 22 000 points, 2.7, 4.3 and 5.9 S at
      // 11-13 kDa: from 0.5 x s the simplex took them for two, of 3.0 and
      // 5.3 S, beside a spurious one of 9.2 S with 1 % of the loading, and
      // called that its minimum 2.6 % above it.
      // Its misfit was rough while the even grid's steps were accepted or
      // redone against thresholds: second differences along each s and M at
      // steps of 1e-6 of 0.5-1.4 units of the noise, second Fits falling
      // 1.1-33 units from ends told reached. With the steps planned from the
      // profile's change they are below 0.01 units, and every method
      // reaches the best (second Fits by the simplex and Marquardt fall at
      // most 0.004 units).
      TableSet diffuseThree = ReachingSet("three diffuse species taken for two beside a spurious one",
                                          {{2.6979754f, 11262.7695f, 2.39552402f},
                                           {5.9131012f, 13214.7725f, 0.336132824f},
                                           {4.27583885f, 12262.3994f, 0.440476924f}},
                                          0.00841978937f, 3888996644u, 19, 1140, 855.37606252450598,
                                          610.86072544480658, {0.5f});
      sets.push_back(diffuseThree);
      // One species of 10.2 S at 10.7 kDa, a frictional ratio of 0.17,
      // below the fit's least (0.2): from 0.5 x s the simplex stopped on
      // that floor at 8.9 S, 1.8 times the noise away, and called it its
      // minimum. Levenberg-Marquardt from 2 x s crept along that floor, which
      // moves with s, by 1e-3 S an iteration and ran out of its 100
      // iterations 1.5 % above the minimum, M cut by the floor at every step.
      sets.push_back(ReachingSet("one species below the least frictional ratio",
                                 {{10.1779442f, 10652.8184f, 0.229652643f}}, 0.00755518489f, 632226u, 17, 1064,
                                 1090.0969326496124, 802.231764793396));
      // Three species, two of them close and one of those below the floor
      // (10.8 S at 11 kDa, 0.16): from 0.5 x s the simplex merged the two
      // into one of 10.0 S held at the floor beside one of 11.4 S, and
      // called that its minimum 1.75 times the noise of the fit from the
      // truth, where no probe beyond the floor fell. Levenberg-Marquardt and
      // annealing crept along the floor the same way and ran out of their
      // 100 iterations at 1.77 times the simplex's rmsd.
      // Its ends are fitted again: while the static grid's next step was
      // planned from the last step's change alone, Crank-Nicolson's ringing
      // made the plan bistable and the misfit along s2 and M2 had isolated
      // dips of 0.06-1.5 units, in which the simplex ended and from which a
      // second fit fell 0.8-1.0 units.
      TableSet closeAtFloor = ReachingSet("three species, two close ones merged at the least frictional ratio",
                                          {{5.14506149f, 215055.297f, 3.91491604f},
                                           {10.7983446f, 11025.1699f, 0.235620588f},
                                           {10.3257513f, 17703.6465f, 0.450659305f}},
                                          0.00710906927f, 2113864746u, 24, 1218, 994.02595320386081,
                                          411.12661657192075, {0.5f});
      closeAtFloor.fitTwice = true;
      sets.push_back(closeAtFloor);
      // The same below the floor (9.7 S at 10 kDa, 0.17), TI and RI noise
      // and the meniscus fitted: from 2 x s the simplex stopped on the
      // floor at 9.5 S, the meniscus 0.008 cm short making up for it, and
      // called that its minimum 2 % above it. With the meniscus held no
      // probe beyond the floor fell. Marquardt-Levenberg stopped on the
      // floor its start set (0.173) 6 500 units above the minimum, which
      // lies at 0.170 and which the check's own point beyond the floor
      // found: every method now goes on from there and reaches it.
      TableSet belowFloorMeniscus = ReachingSet("one species below the least frictional ratio, meniscus fitted",
                                                {{9.69563198f, 10017.126f, 0.887177587f}}, 0.00731887855f, 414012u,
                                                25, 1072, 1155.205, 534.340, {2.0f});
      belowFloorMeniscus.noiseTerms = true;
      belowFloorMeniscus.meniscusFitted = true;
      sets.push_back(belowFloorMeniscus);
      // Three species of 7.3-11.5 S at 17-46 kDa, the slowest with 7 % of
      // the loading, TI and RI noise and the meniscus fitted: from 0.5 x s
      // the simplex lost the small one into the others, placed it at 4.3 S,
      // and called that its minimum 1.5 % above it. Its misfit was rough as
      // that of the three diffuse species above (second differences of 1.4-6.0 units at steps
      // of 1e-6; below 0.03 with the planned steps).
      TableSet minorLost = ReachingSet("three species, a small one lost beside the others, meniscus fitted",
                                       {{8.77753735f, 29470.7578f, 3.40876293f},
                                        {11.4721231f, 46165.8633f, 0.373645186f},
                                        {7.31346941f, 16840.1152f, 0.0670145676f}},
                                       0.00764276367f, 793500395u, 24, 1166, 741.19108896189437, 313.18797600766641,
                                       {0.5f});
      minorLost.noiseTerms = true;
      minorLost.meniscusFitted = true;
      minorLost.everyFitReachesTheBest = false;
      sets.push_back(minorLost);
      // Three species over pure noise, and the three species above without
      // noise (an exact fit, ended as one by every method).
      sets.push_back(FeaturelessSet("three species, pure noise",
                                    {{2.5f, 25000.0f, 0.4f}, {5.0f, 70000.0f, 0.4f}, {9.0f, 200000.0f, 0.3f}}, 0.01f,
                                    41, 1.0f, 0.0f));
      TableSet exactThree = sets[2];
      exactThree.name = "three species, exact";
      exactThree.noise = 0.0f;
      exactThree.sFactors = {0.5f};
      sets.push_back(exactThree);
      sets.push_back(FeaturelessSet("four species, two scans hours apart",
                                    {{2.0f, 20000.0f, 0.3f}, {5.0f, 23000.0f, 0.3f}, {9.0f, 200000.0f, 0.2f},
                                     {18.0f, 67000.0f, 0.2f}},
                                    0.01f, 42, 1.0f, 0.5f, 2, 600.0, 10200.0));
      // EveryKernel: the rows that run under every vector kernel. The kernels
      // differ only in rounding, so these are the rows where rounding decides
      // how a fit ends, one of each kind, the cheapest of it (seconds each,
      // where the table's heaviest rows take one to two minutes of CPU): an
      // exact fit (its end judged against the solver's rounding), featureless
      // noise in one scan set and two (ends judged by a unit of chi-square),
      // one species, drawn sets of one and two species, a species walked
      // across 0 S, the TI and RI noise solve, the fitted meniscus at its
      // limit, the least frictional ratio, and the small featureless sets
      // (a fraction of a second each).
      const std::vector<std::string> everyKernel = {"flat",
                                                    "one species, pure noise",
                                                    "pure noise",
                                                    "two scans hours apart",
                                                    "one species",
                                                    "drawn 1",
                                                    "drawn 3",
                                                    "two species, one walked below 0 S",
                                                    "one species without a loading, TI and RI noise",
                                                    "one species, TI and RI noise, the meniscus pressed to its limit",
                                                    "one species below the least frictional ratio",
                                                    "small, flat about 0.5",
                                                    "small, pure noise",
                                                    "small, two scans hours apart",
                                                    "small, one time",
                                                    "small, 3 points a scan"};
      size_t marked = 0;
      for (TableSet& set : sets)
        if (std::find(everyKernel.begin(), everyKernel.end(), set.name) != everyKernel.end()) {
          set.everyKernel = true;
          ++marked;
        }
      // A renamed row would silently leave the other kernels.
      if (marked != everyKernel.size()) {
        std::fprintf(stderr, "FitEndTable: %zu of the %zu rows named to run under every kernel exist\n", marked,
                     everyKernel.size());
        std::abort();
      }
      return sets;
    }()),
    NameOfRow<TableSet>);

}  // namespace
