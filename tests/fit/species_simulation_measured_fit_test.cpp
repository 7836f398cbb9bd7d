// Fits of one, two and three species from a measured first scan against
// finite-volume data with seeded noise (and TI and RI noise): each ends at
// its minimum, below the misfit of the true values, within its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "fit/species_curve_memory.h"
#include "species_simulation_fixture.h"

using namespace speciessim;

namespace {

// Every row here is water at 20 C with a protein's vbar.
void UseWaterAt20C() {
  gSolutionConditions.temperature = 293.15f;
  gSolutionConditions.vbar = 0.73f;
  gSolutionConditions.density = 0.99823f;
  gSolutionConditions.vbarRho = 0.73f * 0.99823f;
  gSolutionConditions.viscosity = 1.0f;
}

// Fits of s and M from a measured first scan: the data finite volumes from a
// loading with noise of 0.005 (the first scan one of them), the fit limits
// 0.03-0.05 cm inside the meniscus and 0.1 cm before the bottom, from s 10 %
// above and M 15 % below the truth. The amplitude is algebraic, so the
// first scan, which is data and not model, must not count: its model stayed
// its data only while the amplitudes were not solved (the rmsd was 0.27).
// The start is the first scan as the evaluation captures it, or, where the
// fit limits were set afterwards, with its ends extrapolated from them. A
// slow species' pile-up is gone from an extrapolated start: 2 S then end at
// M -8.6 % (rmsd 1.2 times the noise) and 1 S at s +6 %, M -24 %, from the
// start as captured within 0.5 %.
// Rows with TI and RI noise add a profile and per-scan offsets to the later
// scans; the first, the start, holds none (as after the noise was taken out
// of the data: noise in the start is carried forward as concentration). At
// the true values the residuals are then the test's own draws less what the
// noise terms take of them (their mean over the simulated scans at each
// radius for TI, over each scan's fit range for RI): the rmsd is that, and
// the TI profile found is the one added plus the draws' mean, to within the
// model's departure from the finite volumes (below 1e-3 of the loading from
// an extrapolated start). The first scan counted as a simulated scan with
// nothing in it gave an rmsd of 0.13 (TI) and 0.044 (TI and RI), a TI
// profile 0.5 off and M +3300 %.
TEST_F(SpeciesSimulation, FitsFromAMeasuredStart) {
  constexpr double m = 6.0, b = 7.2, noise = 0.005;
  constexpr int later = 8, points = 400;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  UseWaterAt20C();
  const double RT = 8.31451e7 * 293.15, buoyancy = 1 - 0.73 * 0.99823;
  struct Case {
    const char* name;
    double s, M, rpm;
    double travel;  // of the boundary across the column at the first scan
    double left;    // fit limit from the meniscus (cm)
    bool extrapolated;
    int cells = 2400;  // of the data
    bool ti = false, ri = false;
    double tiTolerance = 1e-3;
  };
  const Case cases[] = {
      {"1 S", 1, 10000, 60000, 0.3, 0.05, false},
      {"2 S", 2, 17170, 60000, 0.2, 0.03, false},
      {"5 S", 5, 100000, 50000, 0.2, 0.05, true},
      {"12 S", 12, 300000, 50000, 0.2, 0.05, true},
      {"30 S", 30, 1000000, 50000, 0.2, 0.05, true, 6000},
      {"5 S, TI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, true, false},
      {"5 S, RI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, false, true},
      {"5 S, TI and RI noise", 5, 100000, 50000, 0.2, 0.05, true, 2400, true, true},
      // The start as captured keeps the pile-up, and the model from it rises
      // above the finite volumes towards the right fit limit, by 3.3e-3 in
      // the last scan: the TI profile takes the scans' mean of that.
      {"2 S, TI and RI noise", 2, 17170, 60000, 0.2, 0.03, false, 2400, true, true, 3e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double w2 = std::pow(c.rpm * 2 * kPi / 60, 2);
    auto travelTime = [&](double f) { return std::log(1 + f * (b - m) / m) / (c.s * 1e-13 * w2); };
    const double t0 = std::round(travelTime(c.travel)), tEnd = travelTime(std::min(c.travel + 0.5, 1.0));
    const double interval = std::round((tEnd - t0) / later);
    std::vector<double> times{t0};
    for (int k = 1; k <= later; ++k) times.push_back(t0 + interval * k);
    lammtest::FvLamm f;
    f.rpm = c.rpm, f.m = m, f.b = b, f.cells = c.cells, f.s = c.s, f.D = c.s * 1e-13 * RT / (buoyancy * c.M);
    f.dt = tEnd / 8000;
    f.Start(1.0);
    fittest::ResetFitState();
    LammSettings() = LammSolverSettings{};
    LammSettings().experimentalInitialDistribution = 1;
    fittest::LoadScansAtTimes(times, c.rpm, radii);
    PrepareScanGrid();
    teststate::SetFitLimits(static_cast<float>(m + c.left), static_cast<float>(b - 0.1));
    ScanSet& ss = CurrentScanSet();
    std::mt19937 gen(11);
    std::normal_distribution<double> draw(0.0, noise);
    std::vector<std::vector<double>> drawn(ss.count + 1, std::vector<double>(points + 1));
    for (int j = 1; j <= ss.count; ++j) {
      f.AdvanceTo(times[j - 1]);
      for (int p = 1; p <= points; ++p) {
        drawn[j][p] = draw(gen);
        const double systematic = j == 1 ? 0.0 : (c.ti ? Ti(radii[p - 1]) : 0.0) + (c.ri ? Ri(j) : 0.0);
        ss.signals[j][p] = static_cast<float>(f.At(radii[p - 1]) + drawn[j][p] + systematic);
      }
    }
    ModelParams& mp = gModelParams;
    gModelSelectorFlags.LammDiscreteModel = 1;
    gFitEngineState.molarMassParameters = 1;
    mp.componentCount = 1;
    mp.included[1] = 1;
    mp.s[1] = static_cast<float>(c.s);
    mp.massOrD[1] = static_cast<float>(c.M);
    mp.sFit[1] = mp.massOrDFit[1] = 1;
    mp.concentration[1] = 1.0f;
    mp.concentrationsLinear = 1;
    mp.riNoiseFit = c.ri;
    gFitEngineState.fitTINoise = c.ti;
    PackModelParameters();
    Host host;
    SimulateModel(&host);
    if (c.extrapolated) {
      LoadTargets& targets = CurrentLoadTargets();
      *targets.meniscus = static_cast<float>(m);
      *targets.bottom = static_cast<float>(b);
      *targets.experimentalInitialDistribution = 1;
      *targets.baseline = 0;
      MakeLeftExtrapolation();
      MakeRightExtrapolation();
      ResetLoadTargets();
    }
    if (c.ti || c.ri) {
      // The noise terms at the true values against the draws.
      SimulateModel(&host);
      ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
      ASSERT_EQ(ss.gridLength, points);  // the scans' radii are the common grid
      const int first = ss.firstGridPoint, last = ss.lastGridPoint, n = last - first + 1;
      std::vector<double> mean(points + 1, 0.0), scanMean(ss.count + 1, 0.0);
      for (int j = 2; j <= ss.count; ++j)
        for (int p = first; p <= last; ++p) {
          if (c.ti) mean[p] += drawn[j][p] / (ss.count - 1);
          if (c.ri) scanMean[j] += drawn[j][p] / n;
        }
      double meanOfMeans = 0, sum = 0, tiMean = 0, profileMean = 0;
      for (int p = first; p <= last; ++p) {
        meanOfMeans += mean[p] / n;
        tiMean += ss.tiNoise[p] / n;
        profileMean += Ti(radii[p - 1]) / n;
      }
      for (int j = 2; j <= ss.count; ++j)
        for (int p = first; p <= last; ++p) {
          const double e = drawn[j][p] - mean[p] - scanMean[j] + (c.ri ? meanOfMeans : 0.0);
          sum += e * e;
        }
      // The first scan's points count, with the model equal to the data.
      const double expected = std::sqrt(sum / (ss.count * n));
      EXPECT_NEAR(CalcRmsd(), expected, 0.02 * expected);
      double worst = 0;
      for (int p = first; p <= last && c.ti; ++p) {
        double added = Ti(radii[p - 1]) + mean[p], found = ss.tiNoise[p];
        // RI offsets take the profile's level with them.
        if (c.ri) added -= profileMean + meanOfMeans, found -= tiMean;
        worst = std::max(worst, std::fabs(found - added));
      }
      EXPECT_LT(worst, c.tiTolerance);
    }
    mp.s[1] = static_cast<float>(c.s * 1.1);
    mp.massOrD[1] = static_cast<float>(c.M * 0.85);
    PackModelParameters();
    gFitEngineState.useSimplex = 0;
    gFitEngineState.useMarquardt = 1;
    ASSERT_EQ(FitCurrentModel(&host), 1);
    const float* P = gModelParameterVector.P;
    EXPECT_NEAR(P[5], c.s, 0.01 * c.s);
    EXPECT_NEAR(P[1], c.M, 0.05 * c.M);
    SimulateModel(&host);
    EXPECT_LT(CalcRmsd(), 1.1 * noise);
    // Over the scans simulated from the start alone: the noise drawn, less
    // the little the noise terms take of it.
    gRmsdScanRange.firstScanExcluded = 1;
    EXPECT_NEAR(CalcRmsd(), noise, 0.1 * noise);
    gRmsdScanRange.firstScanExcluded = 0;
    TearDown();
  }
}

// The scans of the fits from a measured first scan: 20 of 700 radii from
// the meniscus to the bottom, noise 0.005, in water at 20 C.
constexpr double kMeniscus = 5.95, kBottom = 7.15, kFirstScanNoise = 0.005;
constexpr int kFirstScanScans = 20, kFirstScanPoints = 700;
// The rotor's acceleration (rpm/s) up to the speed of a row.
constexpr double kRamp = 200;

struct MeasuredSpecies {
  double s, M, share;
};
struct MeasuredRow {
  std::string name;
  std::vector<MeasuredSpecies> species;
  bool held;    // the total held at 1, the shares fitted; else loadings linear
  bool simplex;  // else Marquardt-Levenberg
  bool baseline = false;  // solved as a linear term
  double rpm = 55000;
  double travel = 0.1;  // of the fastest boundary at the first scan
  double sStart = 0.92, mStart = 0.9;  // the fit's start, of the truth
  // The three-species rows take a minute each: they run under the
  // program's own vector kernel only, where the others run under each.
  bool everyKernel = true;
  unsigned noiseSeed = 20261210;
  // A row of the seeded table: its end is reached, and a second Fit from
  // it, by the same method and by the other, lowers chi-square by less
  // than a unit of the noise.
  bool secondFits = false;
  // An end may name a quantity the data do not determine to a tenth of its
  // value; second Fits from it, by the same method and the other, then show
  // it to be the minimum (as above).
  bool mayLeaveOpen = false;
};

std::vector<MeasuredRow> MeasuredFirstScanRows() {
  const std::vector<MeasuredSpecies> pair{{2, 22000, 0.6}, {6, 128500, 0.4}};
  const std::vector<MeasuredSpecies> pair39{{3, 36000, 0.6}, {9, 190000, 0.4}};
  const std::vector<MeasuredSpecies> three{{2, 22000, 0.4}, {5, 90000, 0.35}, {10, 250000, 0.25}};
  const std::vector<MeasuredSpecies> slow{{1.5, 12600, 0.4}, {4, 54800, 0.35}, {9, 184800, 0.25}};
  const std::vector<MeasuredSpecies> middle{{3, 35600, 0.4}, {7, 126800, 0.35}, {15, 397700, 0.25}};
  const std::vector<MeasuredSpecies> large{{12, 284500, 0.4}, {30, 1124800, 0.35}, {70, 4008900, 0.25}};
  // The other kinds of 2 + 6 S and 2 + 5 + 10 S are the seeded table's,
  // from starts nobody tuned (their fixed rows here, on the start scan's 700
  // nodes a species, cost 36 s of CPU and told nothing more).
  std::vector<MeasuredRow> rows{
      {"2 + 6 S, held, Marquardt", pair, true, false},
      {"2 + 6 S, linear, Marquardt, linear baseline", pair, false, false, true},
      {"3 + 9 S, held, Marquardt", pair39, true, false},
      {"3 + 9 S, linear, simplex", pair39, false, true},
      {"2 + 5 + 10 S, linear, simplex", three, false, true},
      // Three species at the speeds of their sizes, from 0.8 s and 1.25 M
      // (M from s at f/f0 1.3).
      {"1.5 + 4 + 9 S at 60 000 rpm, held, Marquardt", slow, true, false, false, 60000, 0.08, 0.8, 1.25, false},
      {"3 + 7 + 15 S at 40 000 rpm, linear, Marquardt", middle, false, false, false, 40000, 0.15, 0.8, 1.25, false},
      {"12 + 30 + 70 S at 15 000 rpm, held, Marquardt", large, true, false, false, 15000, 0.25, 0.8, 1.25, false},
  };
  // M2 of 30 S at 15 000 rpm moves chi-square by 3-12 units of the noise over
  // a fifth of its value, less than one over a tenth on some paths: the fit
  // may name it undetermined at the same minimum it reaches otherwise.
  rows.back().mayLeaveOpen = true;
  return rows;
}

// The seeded table: two and three species, the shares held or every loading
// linear, by either method, from s and M drawn within 0.85-1.15 and
// 0.8-1.25 of the truth, the first scan at 8-20 % of the fastest boundary's
// travel, and noise of its own seed. Before the steps from a measured start
// were planned, the misfit jumped by 1-2 units of chi-square between
// points 1e-6 of s apart, and these fits stopped on the slope of the s/M
// valleys, "not reached" or "stopped away", a unit or two above the end a
// second Fit found.
std::vector<MeasuredRow> SeededMeasuredFirstScanRows() {
  const std::vector<MeasuredSpecies> pair{{2, 22000, 0.6}, {6, 128500, 0.4}};
  const std::vector<MeasuredSpecies> three{{2, 22000, 0.4}, {5, 90000, 0.35}, {10, 250000, 0.25}};
  std::mt19937 gen(133);
  std::uniform_real_distribution<double> sDraw(0.85, 1.15), mDraw(0.8, 1.25), travelDraw(0.08, 0.2);
  std::vector<MeasuredRow> rows;
  const struct {
    bool threeSpecies, held, simplex;
  } kinds[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, true}};
  for (const auto& k : kinds) {
    MeasuredRow row{"", k.threeSpecies ? three : pair, k.held, k.simplex};
    row.travel = travelDraw(gen);
    row.sStart = sDraw(gen);
    row.mStart = mDraw(gen);
    row.noiseSeed = static_cast<unsigned>(gen());
    row.everyKernel = !k.threeSpecies;
    row.secondFits = true;
    char name[160];
    std::snprintf(name, sizeof name, "seeded: %s, %s, %s, travel %.3f, from %.3f s, %.3f M",
                  k.threeSpecies ? "2 + 5 + 10 S" : "2 + 6 S", k.held ? "held" : "linear",
                  k.simplex ? "simplex" : "Marquardt", row.travel, row.sStart, row.mStart);
    row.name = name;
    rows.push_back(row);
  }
  return rows;
}

// Loads the row's scans: finite volumes of each species through the ramp
// plus seeded noise, the first scan at `travel` of the fastest boundary's,
// the last at 0.9. Returns what the model from a measured start is: every
// species starts from its share of the whole first profile (not from its
// own boundary), by finite volumes from the noise-free first profile.
// The discrete model of a row's species in M-and-s form over its cell.
ModelParams& DiscreteModelOf(const MeasuredRow& row) {
  ModelParams& mp = gModelParams;
  gModelSelectorFlags.LammDiscreteModel = 1;
  gFitEngineState.molarMassParameters = 1;
  mp.meniscus = static_cast<float>(kMeniscus);
  mp.bottom = static_cast<float>(kBottom);
  mp.componentCount = static_cast<int>(row.species.size());
  return mp;
}

std::vector<std::vector<double>> LoadMeasuredFirstScans(const MeasuredRow& row) {
  constexpr double m = kMeniscus, b = kBottom;
  constexpr int scans = kFirstScanScans, points = kFirstScanPoints;
  std::vector<float> radii;
  for (int i = 0; i < points; ++i) radii.push_back(static_cast<float>(m + (b - m) * i / (points - 1)));
  const double RT = 8.31451e7 * 293.15, buoyancy = 1 - 0.73 * 0.99823;
  const double rpm = row.rpm, w2 = std::pow(rpm * 2 * kPi / 60, 2);
  double fastest = 0;
  for (const MeasuredSpecies& sp : row.species) fastest = std::max(fastest, sp.s);
  auto travelTime = [&](double f) { return std::log(1 + f * (b - m) / m) / (fastest * 1e-13 * w2); };
  const double t0 = std::round(travelTime(row.travel)), tEnd = travelTime(0.9);
  std::vector<double> times;
  for (int k = 0; k < scans; ++k) times.push_back(t0 + std::round((tEnd - t0) / (scans - 1)) * k);
  std::vector<lammtest::FvLamm> fv(row.species.size());
  for (size_t k = 0; k < fv.size(); ++k) {
    lammtest::FvLamm& f = fv[k];
    f.rpm = rpm, f.m = m, f.b = b, f.cells = 2400, f.s = row.species[k].s;
    f.D = f.s * 1e-13 * RT / (buoyancy * row.species[k].M);
    f.dt = times.back() / 8000;
    f.rampRate = kRamp;
    f.Start(row.species[k].share);
  }
  fittest::ResetFitState();
  LammSettings() = LammSolverSettings{};
  LammSettings().experimentalInitialDistribution = 1;
  fittest::LoadScansAtTimes(times, rpm, radii);
  for (int j = 1; j <= CurrentScanSet().count; ++j) {
    CurrentScanSet().records[j].acceleration = kRamp;
    CurrentScanSet().records[j].accelerationTime = rpm / kRamp;
  }
  PrepareScanGrid();
  teststate::SetFitLimits(5.98f, 7.05f);
  ScanSet& ss = CurrentScanSet();
  std::mt19937 gen(row.noiseSeed);
  std::normal_distribution<double> draw(0.0, kFirstScanNoise);
  std::vector<lammtest::FvLamm> split;
  std::vector<std::vector<double>> fromSplit(ss.count + 1, std::vector<double>(points + 1, 0.0));
  for (int j = 1; j <= ss.count; ++j) {
    for (lammtest::FvLamm& f : fv) f.AdvanceTo(times[j - 1]);
    if (j == 1) {
      std::vector<double> whole(fv[0].cells, 0.0);
      for (const lammtest::FvLamm& f : fv)
        for (int i = 0; i < f.cells; ++i) whole[i] += f.c[i];
      for (size_t k = 0; k < fv.size(); ++k) {
        split.push_back(fv[k]);
        split.back().rampRate = 0;  // after the ramp
        for (int i = 0; i < fv[k].cells; ++i) split.back().c[i] = row.species[k].share * whole[i];
      }
    }
    for (lammtest::FvLamm& f : split) f.AdvanceTo(times[j - 1]);
    for (int p = 1; p <= points; ++p) {
      double c = draw(gen);
      for (lammtest::FvLamm& f : fv) c += f.At(radii[p - 1]);
      ss.signals[j][p] = static_cast<float>(c);
      for (const lammtest::FvLamm& f : split) fromSplit[j][p] += f.At(radii[p - 1]);
    }
  }
  return fromSplit;
}

// The lowest misfit any evaluation of the fit reached, and the lowest
// of the fit's own misfit: the end checks of held shares also evaluate
// with every loading solved linearly, a misfit of fewer constraints.
struct LowestHost : Host {
  float lowest = HUGE_VALF, lowestOwn = HUGE_VALF;
  bool held = false;
  void SimulateModel() override {
    Host::SimulateModel();
    lowest = std::min(lowest, CalcRmsd());
    if ((gModelParams.concentrationsLinear == 0) == held) lowestOwn = std::min(lowestOwn, CalcRmsd());
  }
};

// At the true values, shares held, the model is that split start
// carried on: the solve, its clock from the first scan after the ramp
// and the first scan's projection onto the grid agree with finite
// volumes within 4.6e-4 (rms over the fit range of the worst scan, the
// second: the first scan's noise the grid keeps), while the
// split itself stands 0.02-0.05 off the data (boundaries that a
// tenth of the faster one's travel already parted): the fits' ends
// at 3-4 times the noise are the model's.
void ExpectTheTruthCarriesTheSplitStartOn(const MeasuredRow& row, const std::vector<std::vector<double>>& fromSplit,
                                          LowestHost& host) {
  ModelParams& mp = gModelParams;
  const ScanSet& ss = CurrentScanSet();
  for (size_t k = 1; k <= row.species.size(); ++k) {
    const MeasuredSpecies& sp = row.species[k - 1];
    mp.included[k] = 1;
    mp.s[k] = static_cast<float>(sp.s);
    mp.massOrD[k] = static_cast<float>(sp.M);
    mp.concentration[k] = k == 1 ? 1.0f : static_cast<float>(sp.share);
  }
  mp.concentrationsLinear = 0;
  PackModelParameters();
  SimulateModel(&host);
  ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
  double worst = 0;
  for (int j = 2; j <= ss.count; ++j) {
    double sum = 0;
    int n = 0;
    for (int p = 1; p <= kFirstScanPoints; ++p) {
      if (ss.radii[j][p] < ss.leftFitLimit || ss.radii[j][p] > ss.rightFitLimit) continue;
      sum += std::pow(ss.model[j][p] - fromSplit[j][p], 2);
      ++n;
    }
    worst = std::max(worst, std::sqrt(sum / n));
  }
  std::printf("%s: the measured start carried on, %.2e from finite volumes\n", row.name.c_str(), worst);
  EXPECT_LT(worst, 1e-3);
}

// Two and three species from a measured first scan, taken at a tenth of the
// faster boundary's travel, as a user fits them: the total held at 1 and the
// shares fitted with s and M (or every loading solved linearly), from s at
// 0.92 and M at 0.9 of the truth; three species at 60 000, 40 000 and 15 000
// rpm from 0.8 s and 1.25 M, their first scan at 8-25 % of the fastest
// boundary's travel. The scans are finite-volume solutions plus
// seeded noise. A fit ends reached, below the misfit
// of the true values (the model's own, as checked first), in a bounded
// number of evaluations and of CPU (from a measured start the
// static grid once halved its steps towards 1e-15 s at every evaluation:
// 1 873 s for 2 + 6 S without an end where 0.7 s had done). Its end
// evaluated again after another point gives the same bits (the split by
// loadings an earlier linear solve left made two misfits of one vector).
// Each row is a test of its own: together they take eight minutes of CPU,
// and as one test under a load of three times the cores they passed the
// heavy tests' half-hour bound.
std::vector<MeasuredRow> AllMeasuredFirstScanRows() {
  std::vector<MeasuredRow> rows = MeasuredFirstScanRows();
  for (const MeasuredRow& row : SeededMeasuredFirstScanRows()) rows.push_back(row);
  return rows;
}

class MeasuredFirstScanFit : public SpeciesSimulation, public ::testing::WithParamInterface<size_t> {};

TEST_P(MeasuredFirstScanFit, EndsAtItsMinimum) {
  UseWaterAt20C();
  const std::vector<MeasuredRow> rows = AllMeasuredFirstScanRows();
  ASSERT_LT(GetParam(), rows.size());
  {
    const MeasuredRow& row = rows[GetParam()];
    if (!fitoutcomes::RowRunsUnderThisKernel(row.everyKernel)) GTEST_SKIP() << "runs under the program's own kernel";
    SCOPED_TRACE(row.name);
    const std::vector<std::vector<double>> fromSplit = LoadMeasuredFirstScans(row);
    ScanSet& ss = CurrentScanSet();
    ModelParams& mp = DiscreteModelOf(row);
    LowestHost host;
    ASSERT_NO_FATAL_FAILURE(ExpectTheTruthCarriesTheSplitStartOn(row, fromSplit, host));
    const float atTruth = CalcRmsd();
    for (size_t k = 1; k <= row.species.size(); ++k) {
      const MeasuredSpecies& sp = row.species[k - 1];
      mp.included[k] = 1;
      mp.s[k] = static_cast<float>(row.sStart * sp.s);
      mp.massOrD[k] = static_cast<float>(row.mStart * sp.M);
      mp.sFit[k] = mp.massOrDFit[k] = 1;
      // The first slot holds the total, the others their shares.
      mp.concentration[k] = k == 1 ? 1.0f : static_cast<float>(sp.share - 0.05);
      mp.concentrationFit[k] = row.held && k > 1;
    }
    mp.concentrationsLinear = row.held ? 0 : 1;
    mp.baselineLinear = row.baseline;
    PackModelParameters();
    gFitEngineState.useSimplex = row.simplex;
    gFitEngineState.useMarquardt = !row.simplex;
    host.evaluations = 0;
    SimulateModel(&host);
    const float atStart = CalcRmsd();
    const int entries = ParametersToFitVector(0, nullptr);
    std::vector<float> startVector(static_cast<size_t>(entries) + 1);
    PackFitVectorUnclamped(entries, startVector.data());
    host.lowest = host.lowestOwn = HUGE_VALF;
    host.held = row.held;
    const std::clock_t start = std::clock();
    EXPECT_EQ(FitCurrentModel(&host), 1);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const FitEndRecord end = LastFitEnd();
    const float rmsd = CalcRmsd();
    std::printf("%s: rmsd %.7f (lowest evaluated %.7f, own %.7f), %d evaluations, %.2f s CPU, %s\n", row.name.c_str(), rmsd,
                host.lowest, host.lowestOwn, host.evaluations, cpu, end.text.c_str());
    // Every end is reached, a minimum where a species is smaller than a
    // sphere of its s included (the end names it: the split start is no
    // model of these data, and three species' minimum can lie there, a
    // second species of 5.6 S and 36 kDa at 40 000 rpm). While the misfit
    // jumped by 1-3.5 units of chi-square between points 1e-6 of s apart
    // (the static grid's error control from a measured start), 2 + 6 S,
    // held, Marquardt and both 2 + 5 + 10 S rows stopped away from a
    // minimum, a probe's point 3.4-4.9 units of the noise lower, and second
    // Fits crawled along their s/M valley a unit or two each; 3 + 7 + 15 S
    // ended "at a minimum of the misfit" where every step was rejected.
    const bool leftOpen = row.mayLeaveOpen && end.kind == FitEndKind::Undetermined;
    if (!leftOpen) {
      EXPECT_EQ(end.kind, FitEndKind::Reached) << end.text;
    }
    EXPECT_TRUE(std::isfinite(rmsd));
    EXPECT_LT(rmsd, atStart);
    EXPECT_LT(rmsd, atTruth);
    // Within 1 % of the lowest misfit any of its evaluations reached, and
    // within a unit of chi-square of the lowest of its own.
    EXPECT_LE(rmsd, 1.01f * host.lowest);
    EXPECT_LT(ChiSquareFall(rmsd, host.lowestOwn, gFitEngineState.rmsdPointCount, RmsdResolution()), 1.0);
    if (row.held) {
      EXPECT_EQ(mp.concentration[1], 1.0f);
    }
    // 500-8 600 evaluations of 7-25 ms each (the slowest at 15 000 rpm); the
    // bound lies below the 14 700 the end checks spent when they went on from
    // points far above the end, and far below the half hour of a solve
    // that stood still. CPU is printed, not asserted.
    EXPECT_LT(host.evaluations, 12000);
    // An evaluation is a function of its vector and the data alone: the end
    // evaluated again after the start gives the bits it gave before it, its
    // loadings with them (a minimiser takes no other function).
    std::vector<float> endVector(startVector.size());
    PackFitVectorUnclamped(entries, endVector.data());
    auto evaluate = [&](const std::vector<float>& v) {
      std::vector<float> at(v);
      const float r = SimplexSim(at.data(), &host);
      std::vector<float> bits{r};
      for (int j = 1; j <= ss.count; ++j) bits.insert(bits.end(), &ss.model[j][1], &ss.model[j][1] + ss.points[j]);
      for (size_t k = 1; k <= row.species.size(); ++k) bits.push_back(mp.concentration[k]);
      bits.push_back(mp.baseline);
      return bits;
    };
    const std::vector<float> once = evaluate(endVector);
    evaluate(startVector);
    EXPECT_TRUE(once == evaluate(endVector));
    // Inside a fit the species a moved entry leaves as they were come from
    // memory (a Marquardt derivative moves one): each entry moved alone
    // gives the bits solved afresh, the loadings with them, held shares
    // (added to the models as solved) and linear loadings (curves) alike.
    std::vector<std::vector<float>> movedAlone(static_cast<size_t>(entries) + 1);
    for (int j = 1; j <= entries; ++j) {
      std::vector<float> moved(endVector);
      moved[static_cast<size_t>(j)] *= 1.001f;
      movedAlone[static_cast<size_t>(j)] = evaluate(moved);
    }
    {
      SpeciesCurveMemoryScope memory;
      const long taken = SpeciesCurvesTaken();
      EXPECT_TRUE(once == evaluate(endVector));
      for (int j = 1; j <= entries; ++j) {
        std::vector<float> moved(endVector);
        moved[static_cast<size_t>(j)] *= 1.001f;
        EXPECT_TRUE(movedAlone[static_cast<size_t>(j)] == evaluate(moved)) << FitVectorEntryName(j);
        EXPECT_TRUE(once == evaluate(endVector)) << FitVectorEntryName(j);
      }
      // Each moved s or M leaves every other species to memory.
      EXPECT_GE(SpeciesCurvesTaken() - taken, static_cast<long>(row.species.size()) * entries / 2);
    }
    if (row.secondFits || leftOpen) {
      for (const bool simplex : {row.simplex, !row.simplex}) {
        std::vector<float> at(endVector);
        FitVectorToParameters(at.data());
        PackModelParameters();
        gFitEngineState.useSimplex = simplex;
        gFitEngineState.useMarquardt = !simplex;
        FitCurrentModel(&host);
        const double fall = ChiSquareFall(rmsd, CalcRmsd(), gFitEngineState.rmsdPointCount, RmsdResolution());
        std::printf("  a second Fit by %s: rmsd %.7f, %.2f units lower, %s\n", simplex ? "the simplex" : "Marquardt",
                    CalcRmsd(), fall, LastFitEnd().text.c_str());
        EXPECT_LT(fall, 1.0) << (simplex ? "simplex" : "Marquardt");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MeasuredFirstScanFit, ::testing::Range<size_t>(0, AllMeasuredFirstScanRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = AllMeasuredFirstScanRows()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return std::to_string(info.param) + "_" + name;
                         });

// The misfit from a measured first scan is smooth in every s and M: the
// largest second difference of chi-square (sigma from the rmsd, over the
// fit's points) along lines of points a relative step apart stays within
// the float rounding of the model and the rmsd (at these 12 000-13 000
// points 0.002-0.005 units along M; along s, whose moves shift every
// boundary point by more than its rounding, up to 0.017). At the truth and
// the start of the table's three-species rows, 21 points 1e-6 and 1e-5
// apart along every entry: while the error control accepted or redid the
// steps at thresholds of the solution it was 1.6-3.5 units along s and M of
// the fastest species and 0.3-1.3 along the second's, and the fits settled
// on the slope of their valleys. Along the faster species' s and M of the
// seeded 2 + 6 S set, 201 points 1e-4 apart: while the static grid's count
// of nodes followed each species' s and D, the misfit jumped where the
// count changed, by 0.039 units along M2 and 0.046 along s2.
TEST_F(SpeciesSimulation, TheMisfitFromAMeasuredFirstScanIsSmoothInEverySAndM) {
  UseWaterAt20C();
  const std::vector<MeasuredRow> seeded = SeededMeasuredFirstScanRows();
  ASSERT_EQ(seeded[3].name.rfind("seeded: 2 + 6 S, held, simplex", 0), 0u);
  const MeasuredRow three = MeasuredFirstScanRows()[4];
  const struct Line {
    MeasuredRow row;
    double from;          // of the truth, s (M: 1 at the truth, else 0.9)
    double step;          // relative, between neighbouring points
    int points;           // centred on the start
    std::vector<std::string> entries;  // every one where empty
    double bound;         // units of chi-square
  } lines[] = {
      {three, 1.0, 1e-6, 21, {}, 0.05},
      {three, 1.0, 1e-5, 21, {}, 0.05},
      {three, 0.92, 1e-6, 21, {}, 0.05},
      {three, 0.92, 1e-5, 21, {}, 0.05},
      {seeded[3], 1.0, 1e-4, 201, {"s2", "M2"}, 0.025},
  };
  ASSERT_EQ(lines[0].row.name, "2 + 5 + 10 S, linear, simplex");
  Host host;
  std::string loaded;
  for (const Line& line : lines) {
    const MeasuredRow& row = line.row;
    if (row.name != loaded) {
      if (!loaded.empty()) TearDown();
      LoadMeasuredFirstScans(row);
      loaded = row.name;
    }
    ModelParams& mp = DiscreteModelOf(row);
    mp.concentrationsLinear = 1;
    for (size_t k = 1; k <= row.species.size(); ++k) {
      mp.included[k] = 1;
      mp.s[k] = static_cast<float>(line.from * row.species[k - 1].s);
      mp.massOrD[k] = static_cast<float>((line.from == 1.0 ? 1.0 : 0.9) * row.species[k - 1].M);
      mp.sFit[k] = mp.massOrDFit[k] = 1;
      mp.concentration[k] = 1.0f;
    }
    PackModelParameters();
    const int entries = ParametersToFitVector(0, nullptr);
    std::vector<float> at(static_cast<size_t>(entries) + 1);
    PackFitVectorUnclamped(entries, at.data());
    std::vector<float> v(at);
    const double r0 = SimplexSim(v.data(), &host);
    ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
    const double points = gFitEngineState.rmsdPointCount;
    for (int j = 1; j <= entries; ++j) {
      const std::string name = FitVectorEntryName(j);
      if (!line.entries.empty() && std::find(line.entries.begin(), line.entries.end(), name) == line.entries.end())
        continue;
      std::vector<double> chi;
      for (int i = -line.points / 2; i <= line.points / 2; ++i) {
        v = at;
        v[j] = static_cast<float>(at[j] * (1 + line.step * i));
        const double r = SimplexSim(v.data(), &host);
        chi.push_back(points * (r * r - r0 * r0) / (r0 * r0));
      }
      double worst = 0;
      for (size_t i = 1; i + 1 < chi.size(); ++i)
        worst = std::max(worst, std::fabs(chi[i + 1] - 2 * chi[i] + chi[i - 1]));
      std::printf("%s, %s from %.2f, steps %.0e: largest second difference %.4f units\n", row.name.c_str(),
                  name.c_str(), line.from, line.step, worst);
      SCOPED_TRACE(row.name + ", " + name + " at " + std::to_string(line.from) + ", steps " +
                   std::to_string(line.step));
      EXPECT_LT(worst, line.bound);
    }
  }
}

}  // namespace
