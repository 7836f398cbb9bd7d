// The discrete species' s and size held where the solver's work is bounded
// during a fit, and fits that end inside those ranges.
#include "discrete_species_fixture.h"

using namespace discretespecies;

namespace {

// Twenty velocity scans of 600 points, 1200 s apart, set up for discrete
// species at 20 degrees (v-bar x density 0.73).
void LoadDiscreteVelocitySet() {
  LoadExperiment(20, 600, 1200.0, 600.0);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags.LammDiscreteModel = 1;
}

constexpr double kMassFactor = 8.31451e7 * 293.15 * 1e-6 / 0.27;  // D (1e-7 cm^2/s) x M / s

// The molar mass of a particle of frictional ratio ff0 at |s| (S), vbar
// 0.73 in water at 20 degrees: s (1 - vbar rho) ... = M / (N_A ff0 6 pi
// eta R0), R0 = (3 M vbar / (4 pi N_A))^(1/3), solved for M.
double MassAtRatio(double s, double ff0) {
  const double nA = 6.02214e23, pi = 3.14159265358979;
  return std::pow(std::fabs(s) * 1e-13 * nA * ff0 * 6.0 * pi * 0.01002 * std::cbrt(3.0 * 0.73 / (4.0 * pi * nA)) / 0.27,
                  1.5);
}

// The two species' sizes and s as a fit's evaluation takes them (the
// vector [1..4]: size 1, size 2, s 1, s 2).
std::vector<float> UnpackedSizesAndS(float size1, float size2, float s1, float s2) {
  std::vector<float> v = {0.0f, size1, size2, s1, s2};
  UnpackFitVectorForEvaluation(v.data());
  return v;
}

// A molar mass of 0 is no species: it stays for the target to reject
// the trial, which shortens the step. In the annealing schedule the
// trial is not solved, and the loadings the next solve starts from
// stay as they were; elsewhere it is solved and still rejected (molar
// masses, in a fit of ranges `r`).
void ExpectMasslessTrialsRejectedAndFarSpeciesSolved(const SpeciesFitRanges& r) {
  EXPECT_EQ(UnpackedSizesAndS(0.0f, -5.0f, 2.0f, 9.0f)[1], 0.0f);
  EXPECT_EQ(gModelParameterVector.P[2], 0.0f);
  ModelHost host;
  const float c1 = gModelParameterVector.P[9], c2 = gModelParameterVector.P[10];
  {
    UnsolvedMasslessTrialsScope annealing;
    for (float size : {0.0f, -5.0f}) {
      std::vector<float> v = {0.0f, 20000.0f, size, 2.0f, 9.0f};
      EXPECT_EQ(SimplexSim(v.data(), &host), kRejectedTrial) << size;
      EXPECT_EQ(host.evaluations, 0) << size;
      EXPECT_EQ(gModelParameterVector.P[9], c1) << size;
      EXPECT_EQ(gModelParameterVector.P[10], c2) << size;
    }
    std::vector<float> v = {0.0f, 20000.0f, 200000.0f, 2.0f, 9.0f};
    EXPECT_LT(SimplexSim(v.data(), &host), kRejectedTrial);
    EXPECT_EQ(host.evaluations, 1);
  }
  std::vector<float> v = {0.0f, 20000.0f, 0.0f, 2.0f, 9.0f};
  EXPECT_EQ(SimplexSim(v.data(), &host), kRejectedTrial);
  EXPECT_EQ(host.evaluations, 2);
  // Species 2 floated to the end of its range before the first scan:
  // with its D at the floor it has left the fit range, and in the
  // annealing schedule it is not solved; just past crossing the cell,
  // with its D at the ceiling its s allows (a particle of frictional
  // ratio 0.2), the schedule solves its layer at the meniscus on the
  // static grid.
  // Having crossed the cell, it is solved on the static grid outside
  // the schedule too.
  // Near s = 0 its D at the floor, that of frictional ratio 100
  // (9e-9 cm^2/s at 0.05 S), spreads both ends into the fit range: it
  // is solved on the static grid (a plateau in closed form where a
  // species starts beyond that ratio, below).
  // Either way the rmsd is the solved one's.
  enum class Taken { Gone, Layer, Plateau, Solved };
  struct Far {
    float size, s;
    Taken taken;
  };
  for (const Far f : {Far{1e12f, -1e5f, Taken::Gone}, Far{1.0f, -0.51f * r.sMax, Taken::Layer},
                      Far{1e12f, 0.05f, Taken::Solved}, Far{1e12f, -0.05f, Taken::Solved}}) {
    SCOPED_TRACE(testing::Message() << "size " << f.size << " s " << f.s);
    std::vector<float> far = {0.0f, 20000.0f, f.size, 2.0f, f.s};
    const float solved = SimplexSim(far.data(), &host);
    const unsigned char staticGrid = gSimulationSwitches.staticGridSolverRan;
    const long unsolved = UnsolvedEmptySpeciesCount(), plateau = PlateauSpeciesCount();
    float annealed = 0;
    {
      OutlyingSpeciesScope annealing;
      far = {0.0f, 20000.0f, f.size, 2.0f, f.s};
      annealed = SimplexSim(far.data(), &host);
    }
    EXPECT_EQ(UnsolvedEmptySpeciesCount() - unsolved, f.taken == Taken::Gone ? 1 : 0);
    EXPECT_EQ(PlateauSpeciesCount() - plateau, f.taken == Taken::Plateau ? 1 : 0);
    if (f.taken != Taken::Plateau) {
      EXPECT_EQ(staticGrid, 1);
    }
    if (f.taken == Taken::Layer) {
      EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
    }
    EXPECT_NEAR(annealed, solved, (f.taken == Taken::Layer ? 1e-5f : 1e-6f) * solved);
  }
}

// A species solved again with the settings of a solve before (the
// other species moved, or the point asked again) is taken from the
// fit's memory: the model is the one solving gives, bit for bit,
// whatever was solved in between, and no longer once the fit ends.
// The species' curves on the common grid (here for the TI noise).
void ExpectRememberedSolvesAreTheSolvedOnes(int mass) {
  ModelParams& mp = gModelParams;
  const ScanSet& ss = CurrentScanSet();
  gFitEngineState.fitTINoise = 1;
  ModelHost host;
  const std::vector<float> a = {0.0f, mass ? 20000.0f : 5.0f, mass ? 200000.0f : 2.0f, 2.0f, 9.0f};
  std::vector<float> b = a;
  b[3] = 3.0f;
  auto evaluate = [&](std::vector<float> v) {
    const float rmsd = SimplexSim(v.data(), &host);
    std::vector<float> model;
    for (int j = 1; j <= ss.count; ++j) model.insert(model.end(), ss.model[j] + 1, ss.model[j] + 1 + ss.points[j]);
    return std::make_pair(rmsd, model);
  };
  const auto solvedA = evaluate(a), solvedB = evaluate(b);
  const long before = SpeciesCurvesTaken();
  {
    SpeciesCurveMemoryScope fit(true);
    EXPECT_EQ(evaluate(a), solvedA);
    EXPECT_EQ(SpeciesCurvesTaken() - before, 0);
    EXPECT_EQ(evaluate(b), solvedB);  // species 2 as in a
    EXPECT_EQ(SpeciesCurvesTaken() - before, 1);
    EXPECT_EQ(evaluate(a), solvedA);
    EXPECT_EQ(evaluate(b), solvedB);
    EXPECT_EQ(SpeciesCurvesTaken() - before, 5);
    // What the schedule solves otherwise (species 1 by the end
    // layers' rules too) is not the solve it remembers.
    if (mass) {
      std::vector<float> layer = a;
      layer[2] = 1.0f;
      layer[4] = -1e5f;
      evaluate(layer);
      EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
      EXPECT_EQ(SpeciesCurvesTaken() - before, 6);
      OutlyingSpeciesScope annealing;
      evaluate(layer);
      EXPECT_EQ(gSimulationSwitches.staticGridSolverRan, 1);
      EXPECT_EQ(SpeciesCurvesTaken() - before, 6);
    }
  }
  const long during = SpeciesCurvesTaken() - before;
  EXPECT_EQ(evaluate(a), solvedA);
  EXPECT_EQ(SpeciesCurvesTaken() - before, during);
  EXPECT_EQ(host.evaluations, mass ? 9 : 7);
  // With the loadings solved as linear amplitudes, each species is
  // solved at the loading the evaluation before left: species 1, not
  // moved from b to a, is taken from memory in proportion to its
  // loading, the model the solved one's within rounding. (The data:
  // a's model.)
  evaluate(a);
  std::vector<std::vector<float>> data;
  for (int j = 1; j <= ss.count; ++j) {
    data.emplace_back(ss.signals[j], ss.signals[j] + ss.points[j] + 1);
    std::copy_n(ss.model[j] + 1, ss.points[j], ss.signals[j] + 1);
  }
  mp.concentrationsLinear = 1;
  evaluate(b);
  const auto linearA = evaluate(a);
  {
    SpeciesCurveMemoryScope fit(true);
    evaluate(b);
    const long atB = SpeciesCurvesTaken();
    const auto takenA = evaluate(a);
    EXPECT_EQ(SpeciesCurvesTaken() - atB, 1);
    ASSERT_EQ(takenA.second.size(), linearA.second.size());
    float largest = 0, worst = 0;
    for (size_t i = 0; i < linearA.second.size(); ++i) {
      largest = std::max(largest, std::fabs(linearA.second[i]));
      worst = std::max(worst, std::fabs(takenA.second[i] - linearA.second[i]));
    }
    EXPECT_LE(worst, 1e-6f * largest);
    EXPECT_NEAR(takenA.first, linearA.first, 1e-6f * largest);
  }
  mp.concentrationsLinear = 0;
  for (int j = 1; j <= ss.count; ++j) std::copy(data[j - 1].begin(), data[j - 1].end(), ss.signals[j]);
  gFitEngineState.fitTINoise = 0;
}

// A start outside the ranges widens them: a fit never moves a value the user set.
void ExpectStartsOutsideTheRangesWidenThem(int mass) {
  ModelParams& mp = gModelParams;
  mp.s[2] = 300.0f;
  PackModelParameters();
  EXPECT_EQ(SpeciesFitRangesForCurrentFit().sMax, 300.0f);
  // So does a species smaller than frictional ratio 0.2 at its s, or
  // larger than ratio 100: it starts, and stays, where the user put it,
  // at its own ratio.
  struct Start {
    float s;
    double ratio;
  };
  for (const Start start : {Start{9.0f, 0.15}, Start{-3.0f, 0.15}, Start{9.0f, 400.0}, Start{-3.0f, 400.0}}) {
    const float sValue = start.s;
    SCOPED_TRACE(testing::Message() << "s " << sValue << " ratio " << start.ratio);
    const bool small = start.ratio < 1.0;
    auto size = [&](double ff0) {
      const double m = MassAtRatio(sValue, ff0);
      return static_cast<float>(mass ? m : kMassFactor * std::fabs(sValue) / m);
    };
    mp.s[2] = sValue;
    mp.massOrD[2] = size(start.ratio);
    PackModelParameters();
    const SpeciesFitRanges widened = SpeciesFitRangesForCurrentFit();
    EXPECT_NEAR(widened.ff0Min[2], small ? 0.98 * start.ratio : 0.2, 1e-4);
    EXPECT_NEAR(widened.ff0Max[2], small ? 100.0 : 1.02 * start.ratio, 1e-4 * start.ratio);
    EXPECT_EQ(widened.ff0Min[1], 0.2f);
    EXPECT_EQ(widened.ff0Max[1], 100.0f);
    SpeciesFitRangesScope fit;
    EXPECT_EQ(UnpackedSizesAndS(mp.massOrD[1], mp.massOrD[2], mp.s[1], sValue)[2], mp.massOrD[2]);
    EXPECT_FALSE(SpeciesAtItsLeastSize(2));
    // Beyond that ratio it is held there.
    const double held = mass ? MassAtRatio(sValue, small ? 0.98 * 0.15 : 1.02 * 400.0) : size(small ? 0.98 * 0.15 : 1.02 * 400.0);
    const float beyond = (mass == small ? 0.5f : 2.0f) * mp.massOrD[2];
    EXPECT_NEAR(UnpackedSizesAndS(mp.massOrD[1], beyond, mp.s[1], sValue)[2], held, 2e-4 * held);
    EXPECT_EQ(SpeciesAtItsLeastSize(2), small);
  }
  // Near s = 0, started far beyond ratio 100 (a molar mass of 1e12 at
  // 0.05 S), a species' D is so small that neither end of the cell
  // reaches the fit range, and the annealing schedule writes its plateau
  // in closed form: the rmsd is the solved one's.
  if (mass) {
    ModelHost host;
    for (const float sValue : {0.05f, -0.05f}) {
      SCOPED_TRACE(testing::Message() << "plateau at s " << sValue);
      mp.s[2] = sValue;
      mp.massOrD[2] = 1e12f;
      PackModelParameters();
      SpeciesFitRangesScope fit;
      std::vector<float> far = {0.0f, 20000.0f, 1e12f, 2.0f, sValue};
      const float solved = SimplexSim(far.data(), &host);
      const long plateau = PlateauSpeciesCount();
      float annealed = 0;
      {
        OutlyingSpeciesScope annealing;
        far = {0.0f, 20000.0f, 1e12f, 2.0f, sValue};
        annealed = SimplexSim(far.data(), &host);
      }
      EXPECT_EQ(PlateauSpeciesCount() - plateau, 1);
      EXPECT_NEAR(annealed, solved, 1e-6f * solved);
    }
  }
}

// During a fit the species' s and size stay where the solver's work is
// bounded: |s| up to twice the s that crosses the whole column by the first
// scan, D down to a boundary of half a radial spacing by the last scan (for
// a molar mass, the D it implies at its s). Values inside are taken as they
// are; outside a fit nothing is held; the report names a value that ended
// on a limit.
TEST_F(DiscreteSpeciesTest, SpeciesStayInTheirPhysicalRangesDuringAFit) {
  LoadDiscreteVelocitySet();
  ModelParams& mp = gModelParams;
  const ScanSet& ss = CurrentScanSet();
  const FitEngineState& fs = gFitEngineState;
  const double w2t1 = ss.records[1].w2t, tLast = ss.records[20].time;
  const double dr = (ss.radii[1][ss.lastFitPoint[1]] - ss.radii[1][ss.firstFitPoint[1]]) /
                    (ss.lastFitPoint[1] - ss.firstFitPoint[1]);
  const double sCross = std::log(fs.bottomMax / fs.meniscusMin) / w2t1 * 1e13;
  for (int mass = 0; mass <= 1; ++mass) {
    fittest::SetTwoSpecies(2.0f, mass ? 20000.0f : 5.0f, 9.0f, mass ? 200000.0f : 2.0f, 1.0f, 0.3f);
    gFitEngineState.molarMassParameters = static_cast<unsigned char>(mass);
    mp.sFit[1] = mp.sFit[2] = mp.massOrDFit[1] = mp.massOrDFit[2] = 1;
    PackModelParameters();
    const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
    ASSERT_TRUE(r.on);
    EXPECT_NEAR(r.sMax, 2.0 * sCross, 1e-4 * sCross);
    EXPECT_GE(r.sMax, 40.0f);  // flotation and sedimentation to 40 S at least
    EXPECT_NEAR(r.dMin, dr * dr / (8.0 * tLast) * 1e7, 1e-3 * r.dMin);
    // A boundary spread over the whole column by the first scan (1200 s):
    // here faster than any solute's 1e-4 cm^2/s.
    const double column = fs.bottomMax - fs.meniscusMin;
    EXPECT_NEAR(r.dMax, column * column / (2.0 * 1200.0) * 1e7, 1e-4 * r.dMax);
    EXPECT_GT(r.dMax, kFastestSoluteD);
    const int n = ParametersToFitVector(0, nullptr);
    ASSERT_EQ(n, 4);  // size 1, size 2, s 1, s 2
    const float dWide = mass ? 1.0f : 1e6f, mLarge = mass ? 1e12f : 1e-9f;
    {
      SpeciesFitRangesScope fit;
      {
        SpeciesFitRangesScope inner;  // a finishing pass keeps the fit's ranges
      }
      // Inside: taken as they are, to -40 and 40 S (f/f0 0.6 and 1.3).
      const float size1 = mass ? static_cast<float>(MassAtRatio(40.0, 0.6)) : 5.0f, size2 = mass ? 2e6f : 2.0f;
      std::vector<float> v = UnpackedSizesAndS(size1, size2, 40.0f, -40.0f);
      EXPECT_EQ(v, (std::vector<float>{0.0f, size1, size2, 40.0f, -40.0f}));
      // Beyond: s at its ends, the size where its D is at an end: the
      // smallest, a particle of frictional ratio 0.2 at that |s|, the
      // largest one of ratio 100.
      v = UnpackedSizesAndS(dWide, mLarge, 36033.0f, -1e5f);
      EXPECT_EQ(v[3], r.sMax);
      EXPECT_EQ(v[4], -r.sMax);
      EXPECT_EQ(gModelParameterVector.P[5], r.sMax);
      EXPECT_FLOAT_EQ(r.ff0Min[1], 0.2f);
      EXPECT_FLOAT_EQ(r.ff0Min[2], 0.2f);
      EXPECT_FLOAT_EQ(r.ff0Max[1], 100.0f);
      EXPECT_FLOAT_EQ(r.ff0Max[2], 100.0f);
      const double least = MassAtRatio(r.sMax, 0.2), most = MassAtRatio(r.sMax, 100.0);
      EXPECT_GT(kMassFactor * r.sMax / most, 4.0 * r.dMin);
      if (mass) {
        EXPECT_NEAR(v[1], least, 1e-4 * least);
        EXPECT_NEAR(v[2], most, 2e-4 * most);
      } else {
        EXPECT_NEAR(v[1], kMassFactor * r.sMax / least, 1e-4 * v[1]);
        EXPECT_NEAR(v[2], kMassFactor * r.sMax / most, 2e-4 * v[2]);
      }
      EXPECT_EQ(gModelParameterVector.P[1], v[1]);
      EXPECT_EQ(gModelParameterVector.P[2], v[2]);
      FitInfoLines lines;
      ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
      const std::string& sizes = lines.line[4];
      char atLimit[96];
      std::snprintf(atLimit, sizeof atLimit,
                    mass ? "M = %.3f (at its lower fit limit %.5g) | " : "D*10e7 = %.3f (at its upper fit limit %.5g) | ",
                    static_cast<double>(v[1]), static_cast<double>(v[1]));
      EXPECT_EQ(sizes.find(atLimit), 0u) << sizes << " / " << atLimit;
      std::snprintf(atLimit, sizeof atLimit, mass ? "| %.3f (at its upper fit limit %.5g) | " : "| %.3f (at its lower fit limit %.5g) | ",
                    static_cast<double>(v[2]), static_cast<double>(v[2]));
      EXPECT_NE(sizes.find(atLimit), std::string::npos) << sizes << " / " << atLimit;
      // Sedimenting or floating, from 0.02 S to the end of the range, no
      // size below that of frictional ratio 0.2 at its |s|: a level of a
      // few daltons at 0.02-2 S, or a few hundred daltons at 30-50 S, is
      // no particle. At s 0 no size is too small.
      for (const float sValue : {0.019f, -0.395f, 2.23f, -2.23f, 37.0f, -r.sMax}) {
        SCOPED_TRACE(testing::Message() << "s " << sValue);
        const double atHalf = MassAtRatio(sValue, 0.2);
        v = UnpackedSizesAndS(mass ? 1.0f : 1e6f, mass ? static_cast<float>(MassAtRatio(sValue, 0.21)) : 1.0f, sValue, sValue);
        EXPECT_NEAR(mass ? v[1] : kMassFactor * std::fabs(sValue) / v[1], atHalf, 2e-4 * atHalf);
        EXPECT_TRUE(SpeciesAtItsLeastSize(1));
        EXPECT_NEAR(mass ? v[2] : kMassFactor * std::fabs(sValue) / v[2], mass ? MassAtRatio(sValue, 0.21) : kMassFactor * std::fabs(sValue), 2e-4 * atHalf);
        EXPECT_FALSE(SpeciesAtItsLeastSize(2));
      }
      // Nor any size beyond that of frictional ratio 100 (at 150 its D
      // steepened the boundaries past the grid, each evaluation 20-70 times
      // slower); one of 95 is taken as it is.
      // Slower than a boundary that moves a radial spacing by the last
      // scan a species is a level whatever its size: none is held there.
      EXPECT_NEAR(r.sStill, std::log1p(dr / fs.meniscusMin) / ss.records[20].w2t * 1e13, 1e-4 * r.sStill);
      for (const float sValue : {0.019f, -0.395f, 2.23f, -2.23f, 37.0f, -r.sMax, 0.9f * r.sStill, -0.9f * r.sStill}) {
        SCOPED_TRACE(testing::Message() << "s " << sValue << " at the largest ratio");
        auto size = [&](double ff0) {
          const double m = MassAtRatio(sValue, ff0);
          return static_cast<float>(mass ? m : kMassFactor * std::fabs(sValue) / m);
        };
        v = UnpackedSizesAndS(size(150.0), size(95.0), sValue, sValue);
        const double most = MassAtRatio(sValue, 100.0);
        if (std::fabs(sValue) >= r.sStill)
          EXPECT_NEAR(mass ? v[1] : kMassFactor * std::fabs(sValue) / v[1], most, 2e-4 * most);
        else
          EXPECT_EQ(v[1], size(150.0));
        EXPECT_EQ(v[2], size(95.0));
      }
      v = UnpackedSizesAndS(mass ? 1.0f : 1e6f, 2.0f, 0.0f, 9.0f);
      EXPECT_EQ(v[1], mass ? 1.0f : r.dMax);
      EXPECT_NE(lines.line[5].find("(at its upper fit limit"), std::string::npos) << lines.line[5];
      EXPECT_NE(lines.line[5].find("(at its lower fit limit"), std::string::npos) << lines.line[5];
      if (mass) ExpectMasslessTrialsRejectedAndFarSpeciesSolved(r);
      ASSERT_NO_FATAL_FAILURE(ExpectRememberedSolvesAreTheSolvedOnes(mass));
    }
    // Outside a fit nothing is held.
    EXPECT_EQ(UnpackedSizesAndS(5.0f, 5.0f, 500.0f, 2.0f)[3], 500.0f);
    ExpectStartsOutsideTheRangesWidenThem(mass);
  }
  // Light scattering and equilibrium data have no such ranges.
  CurrentDataTypeFlags().dls = 1;
  EXPECT_FALSE(SpeciesFitRangesForCurrentFit().on);
  CurrentDataTypeFlags().dls = 0;
  CurrentScanSet().equilibriumMode = 1;
  EXPECT_FALSE(SpeciesFitRangesForCurrentFit().on);
  CurrentScanSet().equilibriumMode = 0;
}

// A species faster than the fastest D of the range (here 3e-3 cm^2/s, three
// times the D that spreads over the whole column by the first scan), at
// equilibrium before the first scan, so that the data see only s/D: fitted
// from a D of 1e-5 cm^2/s (or the molar mass of that D) by the simplex and
// by Marquardt-Levenberg, each ends at the noise, reached, with one s/D (the
// truth's within its noise) and D within its range (a D held at its upper
// limit named so in the report): the range cuts no fit of such a species.
TEST_F(DiscreteSpeciesTest, ASpeciesFasterThanItsRangeEndsWithinIt) {
  LoadDiscreteVelocitySet();
  ModelHost host;
  ModelParams& mp = gModelParams;
  fittest::SetOneSpecies(3.0f, 30000.0f, 1.0f);
  SimulateModel(&host);
  AddNoiseToModel(7);
  const float atTruth = CalcRmsd();
  const double kMassFactor = 8.31451e7 * 293.15 * 1e-6 / 0.27;
  double ratio = 0;
  for (int mass = 0; mass <= 1; ++mass)
    for (int method = 0; method < 2; ++method) {
      SCOPED_TRACE(std::string(mass ? "M" : "D") + (method ? " marquardt" : " simplex"));
      fittest::SetOneSpecies(3.0f, 1000.0f, 1.0f);
      gFitEngineState.molarMassParameters = static_cast<unsigned char>(mass);
      if (mass) mp.massOrD[1] = static_cast<float>(kMassFactor * 3.0 / 1000.0);
      mp.concentrationsLinear = 1;
      mp.sFit[1] = mp.massOrDFit[1] = 1;
      PackModelParameters();
      const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
      ASSERT_TRUE(r.on);
      ASSERT_LT(r.dMax, 30000.0f);
      gFitEngineState.useSimplex = method == 0;
      gFitEngineState.useMarquardt = method == 1;
      host.boxes.clear();
      EXPECT_EQ(FitCurrentModel(&host), 1);
      EXPECT_LE(CalcRmsd(), atTruth * 1.001f);
      const float* P = gModelParameterVector.P;
      const double D = SpeciesDiffusion(P[5], P[1]) * 1e7;
      EXPECT_LE(D, r.dMax * (1.0 + 1e-5));
      EXPECT_NEAR(P[5] / D, 1e-4, 0.15e-4) << P[5] << " " << D;
      if (ratio == 0) ratio = P[5] / D;
      EXPECT_NEAR(P[5] / D, ratio, 0.02 * ratio) << P[5] << " " << D;
      EXPECT_TRUE(LastFitEnd().kind == FitEndKind::Reached || LastFitEnd().kind == FitEndKind::Undetermined)
          << LastFitEnd().text;
      EXPECT_LE(host.boxes.size() - (LastFitEnd().kind == FitEndKind::Undetermined), 1u);
      FitInfoLines lines;
      ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
      float low = 0, high = 0;
      ASSERT_TRUE(SpeciesFitLimits(1, P[5], &low, &high));
      const bool atLimit = P[1] == (mass ? low : high);
      // The limit follows the end's s (only s/D is seen), so its number is not
      // fixed here.
      EXPECT_EQ(lines.line[4].find(mass ? "(at its lower fit limit" : "(at its upper fit limit") != std::string::npos,
                atLimit)
          << lines.line[4];
    }
}

// One species of 4 S fitted as three by Marquardt-Levenberg: the third,
// with no loading the data want, floated to -1331 S without its range, each
// evaluation slower than the last (the fit took 85 s). Held at its range,
// it ends at the noise in a fifth of that and names how it ended.
TEST_F(DiscreteSpeciesTest, ASpeciesTheDataDoNotNeedStaysInItsRangeByMarquardt) {
  LoadDiscreteVelocitySet();
  ModelHost host;
  ModelParams& mp = gModelParams;
  gFitEngineState.molarMassParameters = 1;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  mp.included[1] = 1;
  mp.s[1] = 4;
  mp.massOrD[1] = 57900;
  mp.concentration[1] = 1;
  PackModelParameters();
  SimulateModel(&host);
  AddNoiseToModel(7);
  const float atTruth = CalcRmsd();
  const float s[3] = {3, 9, 20}, M[3] = {150000, 300000, 20000}, c[3] = {0.6f, 0.3f, 0.1f};
  for (int k = 1; k <= 3; ++k) {
    mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = 1;
    mp.s[k] = s[k - 1];
    mp.massOrD[k] = M[k - 1];
    mp.concentration[k] = c[k - 1];
  }
  mp.concentrationsLinear = 1;
  PackModelParameters();
  const SpeciesFitRanges r = SpeciesFitRangesForCurrentFit();
  ASSERT_TRUE(r.on);
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  EXPECT_EQ(FitCurrentModel(&host), 1);
  const float rmsd = CalcRmsd();
  EXPECT_LE(rmsd, atTruth);
  float* P = gModelParameterVector.P;
  for (int k = 5; k <= 7; ++k) EXPECT_LE(std::fabs(P[k]), r.sMax) << k;
  EXPECT_NEAR(P[5], 4.0f, 0.02f);
  // Every trial from its end was rejected (once "the fit stopped away from
  // a minimum", at the noise): the species without loading are what the
  // data do not determine. An end that says so names only theirs, and
  // moving each one named by a tenth changes chi-square by less than a unit
  // or two of the noise.
  const FitEndRecord end = LastFitEnd();
  EXPECT_NE(end.kind, FitEndKind::NotReached) << end.text;
  if (end.kind == FitEndKind::Undetermined) {
    const std::string names = end.text.substr(0, end.text.find(':'));
    EXPECT_EQ(names.find("M1"), std::string::npos) << end.text;
    EXPECT_EQ(names.find("s1"), std::string::npos) << end.text;
    const ScanSet& ss = CurrentScanSet();
    double points = 0;
    for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
    for (int k = 2; k <= 3; ++k)
      for (int sValue = 0; sValue <= 1; ++sValue) {
        const std::string name = (sValue ? "s" : "M") + std::to_string(k);
        if (names.find(name) == std::string::npos) continue;
        float& value = sValue ? mp.s[k] : mp.massOrD[k];
        const float kept = P[sValue ? 4 + k : k];
        value = P[sValue ? 4 + k : k] = 1.1f * kept;
        SimulateModel(&host);
        const double moved = CalcRmsd();
        EXPECT_LT(points * (moved * moved - rmsd * rmsd) / (rmsd * rmsd), 2.0) << name;
        value = P[sValue ? 4 + k : k] = kept;
      }
  }
}

}  // namespace
