// The nonideal multiple-species models fitted on scans simulated by the
// program's own Lamm solver: a common ks, a whole component, and
// featureless scans.
#include <array>
#include <vector>

#include "discrete_species_fixture.h"

using namespace discretespecies;

namespace {

// The nonideal multiple-species model: two components sharing ks and kd
// (log10 -1 and -1.7 per mg/ml), simulated with noise, then ks fitted from
// log10 -1.5.
TEST_F(DiscreteSpeciesTest, NonidealComponentsFitRecoversTheirCommonKs) {
  LoadExperiment(10, 250);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  mp.s[1] = 4.0f;
  mp.massOrD[1] = 6.0f;
  mp.concentration[1] = 1.0f;
  mp.concentration[2] = -1.0f;  // log10 ks
  mp.concentration[3] = -1.7f;  // log10 kd
  mp.nonidealTerm[3] = 1.0f;    // second component: loading, s, D
  mp.nonidealTerm[4] = 9.0f;
  mp.nonidealTerm[5] = 4.0f;
  mp.nonidealTerm[7] = 0.0f;
  PackModelParameters();
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(893);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  // The plateau, computed apart: between the boundaries and the pile at the
  // bottom each component stays uniform, so dc_k/dt = -2 w^2 s_k (1 - ks c)
  // c_k, c the total (the sector's radial dilution at the common factor),
  // here integrated by RK4 in 1 s steps to each scan's time and held against
  // the model at 6.6 cm (beyond the faster boundary and short of the pile
  // up to the last scan). The pile at the bottom rises towards 1/ks = 10.
  const double w2 = std::pow(50000 * 2 * 3.141592653589793 / 60, 2);
  auto rate = [&](const std::array<double, 2>& c) {
    const double f = -2 * w2 * 1e-13 * (1 - 0.1 * (c[0] + c[1]));
    return std::array<double, 2>{f * 4 * c[0], f * 9 * c[1]};
  };
  std::array<double, 2> plateau = {1, 1};
  double t = 0;
  for (int j = 1; j <= ss.count; ++j) {
    const int order = ss.order[j];
    for (; t + 0.5 < ss.records[order].time; t += 1) {
      auto add = [](std::array<double, 2> c, const std::array<double, 2>& d, double h) {
        return std::array<double, 2>{c[0] + h * d[0], c[1] + h * d[1]};
      };
      const auto k1 = rate(plateau), k2 = rate(add(plateau, k1, 0.5)), k3 = rate(add(plateau, k2, 0.5)),
                 k4 = rate(add(plateau, k3, 1));
      for (int q = 0; q < 2; ++q) plateau[q] += (k1[q] + 2 * k2[q] + 2 * k3[q] + k4[q]) / 6;
    }
    int at = 1;
    for (int p = 1; p <= ss.points[order]; ++p)
      if (std::fabs(ss.radii[order][p] - 6.6f) < std::fabs(ss.radii[order][at] - 6.6f)) at = p;
    std::printf("scan %d, t %.0f: plateau %.6f, the model at %.3f cm %.6f\n", j, t, plateau[0] + plateau[1],
                ss.radii[order][at], ss.model[order][at]);
    EXPECT_NEAR(ss.model[order][at], plateau[0] + plateau[1], 1e-4) << j;  // measured within 1e-6
  }
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p] + noise(engine);

  mp.concentration[2] = -1.5f;
  mp.concentrationFit[2] = 1;
  PackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ASSERT_EQ(FitCurrentModel(&host), 1);
  EXPECT_NEAR(gModelParameterVector.P[10], -1.0f, 0.05f);
  EXPECT_NEAR(gFitEngineState.currentRmsd, 0.005f, 0.0003f);
  EXPECT_TRUE(host.boxes.empty());
}

// One nonideal component (loading 7, D 5.5, s 4, log10 ks -1.5, log10 kd
// -10) with noise of 0.01, every quantity fitted from log10 kd
// -1: D and kd trade along a narrow curved valley whose floor falls towards
// kd 0, and restarts of the size the runs shrank to settled on its slope
// (rmsd 0.0134) where a second Fit went on. The fit ends within 1 % of the
// rmsd a Fit from the truth reaches, or names the limit that stopped it;
// by the simplex and by Marquardt-Levenberg.
TEST_F(DiscreteSpeciesTest, ANonidealComponentFittedWhollyEndsAtTheNoise) {
  // Minutes of CPU: run under the processor's own kernel only; the other
  // kernels' Lamm steps are held to it by the solver tables and the fit
  // table's marked rows.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a test of the program's own vector kernel only";
  LoadExperiment(10, 300, 1200.0, 600.0);
  ModelHost host;
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  for (int k = 1; k <= 4; ++k) mp.included[k] = 0;
  // Loading, D, s, log10 ks and log10 kd.
  struct Component {
    float c, D, s, logKs, logKd;
  };
  const Component truth{7.0f, 5.5f, 4.0f, -1.5f, -10.0f};
  auto place = [&mp](const Component& at) {
    mp.s[1] = at.s;
    mp.massOrD[1] = at.D;
    mp.concentration[1] = at.c;
    mp.concentration[2] = at.logKs;
    mp.concentration[3] = at.logKd;
    mp.nonidealTerm[3] = 0.0f;  // no second component
    PackModelParameters();
  };
  place(truth);
  SimulateModel(&host);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p] + noise(engine);
  mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  FitEngineState& fs = gFitEngineState;
  fs.useSimplex = 0;
  fs.useMarquardt = 1;
  place(truth);
  ASSERT_EQ(FitCurrentModel(&host), 1);
  const float fromTruth = CalcRmsd();
  EXPECT_NEAR(fromTruth, 0.01f, 0.0005f);

  // Marquardt-Levenberg's derivatives over the solver's own time steps: at
  // the usual step they carry the error control's roughness (some units of
  // chi-square) and pointed nowhere, every trial was rejected at rmsd 0.0134,
  // "stopped away from a minimum". kd at -10 is no quantity the data
  // determine: an end may name it, and then moving it by a tenth changes
  // chi-square by less than a unit or two of the noise.
  double points = 0;
  for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  // From log10 kd -1, and from starts drawn within twice the truth (log10
  // ks -3 to -0.5, log10 kd -3 to -1) that once ended at 10 times the noise
  // saying "reached": ks pressed to log10 -10, where it has no effect, and
  // the boundary's sharpening taken up by a D of 1.7; or on the slope of
  // the valley where D and kd trade. A simplex from a drawn start settled
  // 100 units of chi-square above the floor (rmsd 0.01041) and called it
  // reached: the valley's check took derivatives over the solver's rough
  // chi-square and rejected every step. Another settled "reached" at 4 times
  // the noise with ks pressed to log10 -9.7 (s0 3.15, D 2.53): the trials
  // placing ks took D on factors 1.6 apart, all above the end.
  // A start above the range of log10 ks or kd (ks c at most 0.99, kd c at
  // most 1000, c the total loading) takes no step and says what to enter:
  // with ks c above 1 the model cannot be computed at all, and a second Fit
  // would stay where it is.
  // The closed bottom has a minimum of its own above ks c 1/2, where the
  // plateau's flux falls with c and the pile climbs the cell from the
  // bottom: Marquardt-Levenberg from ks c 0.85 ended "reached" there at rmsd
  // 1.15 (s 12.1, ks c 0.77), its residuals running together, where a
  // second Fit fell 0.00 units and along the straight line to the truth the
  // misfit rises to rmsd 3.6. Every placement of the terms from there lies
  // above it (rmsd 1.16 to 1.51), and Marquardt-Levenberg from the lowest
  // of those of ks c 0.35 or less reaches the floor.
  struct Row {
    const char* method;
    bool simplex, marquardt;
    Component start;
    const char* refused = nullptr;
  };
  const Component nearTruth{7.0f, 5.5f, 4.0f, -1.5f, -1.0f};
  std::vector<Row> rows{
       Row{"simplex", true, false, nearTruth}, Row{"Marquardt-Levenberg", false, true, nearTruth},
        Row{"Marquardt-Levenberg", false, true, {11.494f, 9.772f, 6.354f, -1.13f, -2.19f}},
        Row{"Marquardt-Levenberg", false, true, {5.999f, 3.124f, 2.147f, -1.89f, -2.38f}},
        Row{"simplex", true, false, {9.239f, 3.430f, 6.064f, -2.306f, -1.186f}},
        Row{"simplex", true, false, {7.252f, 4.318f, 2.504f, -0.951f, -1.791f}},
        Row{"Marquardt-Levenberg", false, true, {7.0f, 5.5f, 4.0f, 0.0f, -1.0f},
            "the fit stopped away from a minimum: the model could not be computed at the starting values, so no "
            "step was taken: log10(ks) = 0.000 puts ks c at 7 (c the components' total loading, 7 mg/ml), where s = "
            "s0 (1 - ks c) falls below 0 and the model cannot be computed; log10(ks) lies above its fit range -9.845 "
            "to -0.849 (ks c from 1e-09 to 0.99): enter a value within it"},
        Row{"simplex", true, false, {7.0f, 5.5f, 4.0f, -1.5f, 3.0f},
            "the fit stopped away from a minimum: no step was taken from the starting values: log10(kd) = 3.000 puts "
            "kd c at 7000 (c the components' total loading, 7 mg/ml); log10(kd) lies above its fit range -9.845 to "
            "2.155 (kd c from 1e-09 to 1000): enter a value within it"}};
  // Seeded starts within twice the truth: a simplex from one of them (the
  // fifth row's) settled "reached" at log10 kd -3.4, where steps of kd
  // alone rise, while Marquardt-Levenberg from there moved D with kd down to
  // kd c 1e-9, 3.3 units lower; the components' own valley check asked ten
  // units of such a fall.
  std::mt19937 draws(133);
  auto within = [&draws](float low, float high) { return std::uniform_real_distribution<float>(low, high)(draws); };
  // log10 ks below its range's end at the loading drawn (ks c 0.99).
  for (int k = 0; k < 2; ++k) {
    const float c = 7.0f * std::exp2(within(-1, 1)), D = 5.5f * std::exp2(within(-1, 1));
    const float s = 4.0f * std::exp2(within(-1, 1)), logKs = within(-3.0f, std::log10(0.9f / c));
    rows.push_back(Row{"simplex", true, false, {c, D, s, logKs, within(-3.0f, -1.0f)}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.method << " from D " << row.start.D << ", log10 ks " << row.start.logKs);
    fs.useSimplex = row.simplex;
    fs.useMarquardt = row.marquardt;
    SeedGaussRandom(1);
    place(row.start);
    host.boxes.clear();
    if (row.refused) {
      EXPECT_EQ(FitCurrentModel(&host), 0);
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::NotReached);
      EXPECT_EQ(LastFitEnd().text, row.refused);
      EXPECT_EQ(gModelParameterVector.P[10], row.start.logKs);
      EXPECT_EQ(gModelParameterVector.P[11], row.start.logKd);
      EXPECT_EQ(mp.concentration[2], row.start.logKs);
      continue;
    }
    ASSERT_EQ(FitCurrentModel(&host), 1);
    const float rmsd = CalcRmsd();
    const FitEndRecord end = LastFitEnd();
    std::printf("%s: rmsd %.6f (from the truth %.6f), log10 kd %.3f: %s\n", row.method, rmsd, fromTruth,
                gModelParameterVector.P[11], end.text.c_str());
    if (end.kind != FitEndKind::Limit) {
      EXPECT_LE(rmsd, 1.01f * fromTruth);
      if (end.kind == FitEndKind::Undetermined) {
        EXPECT_EQ(end.text,
                  "the data do not determine log10(kd): moving it changes chi-square by less than the noise; the best "
                  "parameters found are kept");
        float* P = gModelParameterVector.P;
        const float kd = P[11];
        P[11] = mp.concentration[3] = 1.1f * kd;
        SimulateModel(&host);
        const double moved = CalcRmsd();
        EXPECT_LT(points * (moved * moved - rmsd * rmsd) / (rmsd * rmsd), 2.0) << moved;
        P[11] = mp.concentration[3] = kd;
      } else {
        EXPECT_EQ(end.kind, FitEndKind::Reached) << end.text;
      }
    }
    EXPECT_NEAR(gModelParameterVector.P[5], 4.0f, 0.05f);
    // Where kd has no say it walked on (to log10 -40): held where kd c is
    // 1e-9, below the rounding of the solver's factors.
    const double loading = gModelParameterVector.P[9];
    EXPECT_GE(gModelParameterVector.P[11], static_cast<float>(std::log10(1e-9 / loading)));
    EXPECT_LE(gModelParameterVector.P[10], static_cast<float>(std::log10(0.99 / loading)));
    // The solver takes the magnitude of D, and so does the fit, within the
    // range of D the data resolve (here 0.0028 to 6000).
    float dLow = 0, dHigh = 0;
    ASSERT_TRUE(NonidealDiffusionLimits(1, &dLow, &dHigh));
    EXPECT_NEAR(dLow, 0.25 * std::pow(1.15 / 299, 2) / (2 * 6600.0) * 1e7, 1e-5);
    EXPECT_GE(gModelParameterVector.P[1], dLow);
    EXPECT_LE(gModelParameterVector.P[1], dHigh);
    // The solvers' boxes once at most, beside the note of the fit's end.
    size_t notes = 0;
    for (const std::string& b : host.boxes) notes += b == "|" + end.text;
    EXPECT_LE(host.boxes.size() - notes, 1u) << testing::PrintToString(host.boxes);
    // An end told reached, or on a plateau of what the data leave open, is
    // a minimum: a second Fit, by Marquardt-Levenberg, lowers chi-square by
    // less than a unit (sigma from its rmsd).
    if (end.kind == FitEndKind::Reached || end.kind == FitEndKind::Undetermined) {
      fs.useSimplex = 0;
      fs.useMarquardt = 1;
      ASSERT_EQ(FitCurrentModel(&host), 1);
      const double again = CalcRmsd();
      const double fall = points * (double{rmsd} * rmsd - again * again) / (again * again);
      std::printf("  a second Fit by Marquardt-Levenberg: rmsd %.7f, %.2f units lower: %s\n", again, fall,
                  LastFitEnd().text.c_str());
      EXPECT_LT(fall, 1.0) << end.text;
    }
  }
}

// Featureless scans fitted by the nonideal models (s0, D0, loading, log10
// ks and kd floated from 4 / 6 / 1 / -1 / -1.7), and by them and one
// discrete species over scans of 3 radii (one of them in the fit range), one
// solver thread: pure noise, every value 0.5, two scans hours apart, scans
// all taken at one time, the model's own scans without noise (an exact fit,
// told "reached" by every method; over flat scans, exact too, D is named).
// Every fit ends by
// itself, finite, never by the whole fit's time bound: s0 walked to 40 000 S
// (each evaluation then took seconds) where no range held it, and over scans
// of one point in the fit limits the discrete species' s and M walked to
// 4e34 S and 1e24 g/mol. s stays within its range, whose end is the s that
// carries a boundary across the widest column by the first scan, twice
// over. The CPU each fit took is printed.
struct FeaturelessRow {
  const char* name;
  int model;  // 227 single nonideal species, 893 nonideal components, 1 discrete species
  const char* method;
  float level, noise;  // a negative level: the start's own scans, fitted from 1.4 times its s and D
  int scans = 20, points = 600;
  double first = 1200.0, interval = 600.0;
  // The radii at the centres of `points` equal cells over 6.0-7.2 cm (the
  // benches' scans), not evenly from the meniscus.
  bool cellCentres = false;
};
class FeaturelessFits : public DiscreteSpeciesTest, public testing::WithParamInterface<FeaturelessRow> {};

// A row a test: the rows' minutes of CPU run side by side.
TEST_P(FeaturelessFits, EndByThemselvesFiniteWithinTheirRanges) {
  // Minutes of CPU: run under the processor's own kernel only; the other
  // kernels' Lamm steps are held to it by the solver tables and the fit
  // table's marked rows.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a test of the program's own vector kernel only";
  const FeaturelessRow& row = GetParam();
  const int threads = LammThreadCount();
  fittest::ResetFitState();
  LoadExperiment(row.scans, row.points, row.first, row.interval);
  if (row.cellCentres) {
    std::vector<double> times;
    for (int j = 1; j <= row.scans; ++j) times.push_back(row.first + row.interval * (j - 1));
    std::vector<float> radii;
    for (int i = 1; i <= row.points; ++i) radii.push_back(6.0f + 1.2f * (i - 0.5f) / row.points);
    fittest::LoadScansAtTimes(times, 50000, radii);
    const double omega = 50000 * 2 * 3.141592653589793 / 60;
    for (int j = 1; j <= row.scans; ++j) CurrentScanSet().records[j].w2t = omega * omega * CurrentScanSet().records[j].time;
    PrepareScanGrid();
    teststate::SetFitLimits(6.05f, 7.1f);
  }
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  LammThreadCount() = 1;
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(15);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = row.level + row.noise * noise(engine);
  ModelParams& mp = gModelParams;
  for (int k = 1; k <= 4; ++k) mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = mp.concentrationFit[k] = 0;
  if (row.model == 1) {
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.included[1] = 1;
    mp.s[1] = 5.0f;
    mp.massOrD[1] = 69000.0f;
    mp.concentration[1] = 0.5f;
    mp.concentrationsLinear = 1;
  } else {
    (row.model == 227 ? gModelSelectorFlags.NonidealSingleSpeciesModel
                      : gModelSelectorFlags.NonidealMultipleSpeciesModel) = 1;
    gFitEngineState.molarMassParameters = 0;
    mp.s[1] = 4.0f;
    mp.massOrD[1] = 6.0f;
    mp.concentration[1] = 1.0f;
    mp.concentration[2] = -1.0f;  // log10 ks
    mp.concentration[3] = -1.7f;  // log10 kd
    mp.nonidealTerm[3] = 0.0f;    // no second component
    mp.concentrationFit[1] = mp.concentrationFit[2] = mp.concentrationFit[3] = 1;
  }
  mp.sFit[1] = mp.massOrDFit[1] = 1;
  PackModelParameters();
  if (row.level < 0.0f) {
    ModelHost truth;
    SimulateModel(&truth);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p];
    mp.s[1] *= 1.4f;
    mp.massOrD[1] *= 1.4f;
    PackModelParameters();
  }
  FitEngineState& fs = gFitEngineState;
  fs.useSimplex = std::strcmp(row.method, "simplex") == 0;
  fs.useMarquardt = std::strcmp(row.method, "marquardt") == 0;
  fs.useAnnealing = std::strcmp(row.method, "annealing") == 0;
  SeedGaussRandom(15);
  ModelHost host;
  SimulateModel(&host);
  const std::clock_t start = std::clock();
  EXPECT_EQ(FitCurrentModel(&host), 1);
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const FitEndRecord end = LastFitEnd();
  std::printf("%s: %.1f s CPU, %d evaluations, rmsd %.6g, %s: %s\n", row.name, cpu, host.evaluations, CalcRmsd(),
              FitEndKindName(end.kind).c_str(), end.text.c_str());
  EXPECT_TRUE(std::isfinite(CalcRmsd()));
  EXPECT_NE(end.kind, FitEndKind::None);
  EXPECT_NE(end.kind, FitEndKind::Stopped) << end.text;
  EXPECT_EQ(end.text.find("minutes"), std::string::npos) << end.text;
  // Every start lies within the ranges: a fit that ended at the end of log10
  // ks's range (annealing, 3 points a scan) was told it took no step from a
  // start above it.
  EXPECT_EQ(end.text.find("no step was taken"), std::string::npos) << end.text;
  // Without noise every fit is exact, within the rounding: the model's own
  // scans reach it; over flat scans the fit is exact wherever no boundary
  // forms: s at 0, or D pressed to its cap or free there, and then named.
  if (row.noise == 0.0f && row.level < 0.0f) {
    EXPECT_EQ(end.kind, FitEndKind::Reached) << end.text;
  } else if (row.noise == 0.0f) {
    EXPECT_EQ(end.kind, FitEndKind::Undetermined) << end.text;
    EXPECT_LE(CalcRmsd(), 2e-5 * row.level);
    // Or no boundary forms because s is too small to leave the meniscus by
    // a hundredth of the way to the fit range (0.05 cm) before the last scan.
    const double omega = 50000 * 2 * 3.141592653589793 / 60;
    const double travel = std::fabs(gModelParameterVector.P[5]) * 1e-13 * omega * omega * 7.2 *
                          (row.first + row.interval * (row.scans - 1));
    if (travel >= 5e-4) {
      EXPECT_EQ(end.text.rfind(row.model == 227 ? "the data do not determine D" : "the data do not determine D1", 0),
                0u)
          << end.text;
    }
  }
  // Over featureless scans with noise the data determine no s or size:
  // every fit names what they leave open. (A Marquardt fit whose damping
  // climbed over the flat misfit ran to its iteration limit instead.)
  if (row.noise > 0.0f && row.level >= 0.0f) {
    EXPECT_EQ(end.kind, FitEndKind::Undetermined) << end.text;
  }
  const float* P = gModelParameterVector.P;
  for (int k : {1, 5, 9, 10, 11}) EXPECT_TRUE(std::isfinite(P[k])) << k;
  float low = 0.0f, high = 0.0f;
  if (row.model == 1)
    ASSERT_TRUE(SpeciesFitLimits(5, P[5], &low, &high));
  else
    ASSERT_TRUE(NonidealSLimits(5, &low, &high));
  EXPECT_GE(P[5], low);
  EXPECT_LE(P[5], high);
  const double w2t1 = ss.records[1].w2t;
  const double widest = std::log(fs.bottomMax / fs.meniscusMin);
  EXPECT_NEAR(high, std::max(100.0, 2.0 * widest / w2t1 * 1e13), 1e-3 * high);
  LammThreadCount() = threads;
}

INSTANTIATE_TEST_SUITE_P(
    Featureless, FeaturelessFits,
    testing::Values(
        FeaturelessRow{"single species, annealing, pure noise", 227, "annealing", 0.0f, 0.01f},
        FeaturelessRow{"components, annealing, pure noise", 893, "annealing", 0.0f, 0.01f},
        FeaturelessRow{"single species, simplex, flat", 227, "simplex", 0.5f, 0.0f},
        FeaturelessRow{"components, simplex, flat", 893, "simplex", 0.5f, 0.0f},
        FeaturelessRow{"single species, annealing, flat", 227, "annealing", 0.5f, 0.0f},
        FeaturelessRow{"single species, annealing, exact", 227, "annealing", -1.0f, 0.0f},
        // Exact within the rounding at D and log10(kd) at their caps: told
        // "not reached", steps leading beyond their range, before.
        FeaturelessRow{"single species, annealing, flat, cell centres", 227, "annealing", 0.5f, 0.0f, 20, 600, 1200.0,
                       600.0, true},
        FeaturelessRow{"single species, simplex, one time", 227, "simplex", 0.5f, 0.01f, 20, 600, 1200.0, 0.0},
        FeaturelessRow{"components, simplex, one time", 893, "simplex", 0.5f, 0.01f, 20, 600, 1200.0, 0.0},
        FeaturelessRow{"single species, annealing, two scans hours apart", 227, "annealing", 0.5f, 0.01f, 2, 600, 600.0,
                       10200.0},
        FeaturelessRow{"one species, annealing, 3 points a scan", 1, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"single species, annealing, 3 points a scan", 227, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"components, annealing, 3 points a scan", 893, "annealing", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"single species, marquardt, pure noise", 227, "marquardt", 0.0f, 0.01f},
        FeaturelessRow{"components, marquardt, pure noise", 893, "marquardt", 0.0f, 0.01f},
        FeaturelessRow{"components, marquardt, one time", 893, "marquardt", 0.5f, 0.01f, 20, 600, 1200.0, 0.0},
        FeaturelessRow{"single species, marquardt, 3 points a scan", 227, "marquardt", 0.5f, 0.01f, 20, 3},
        FeaturelessRow{"components, marquardt, 3 points a scan", 893, "marquardt", 0.5f, 0.01f, 20, 3}),
    NameOfRow<FeaturelessRow>);

}  // namespace
