// Rapid self-association fitted by the simplex (and by Marquardt-Levenberg
// and annealing from the same starts): a reached end is where a second Fit
// stays.
#include "discrete_species_fixture.h"
#include "tests/support/fit_state.h"

using namespace discretespecies;

namespace {

// Rapid self-association, monomer-dimer (D1 6.3, log K 0.35, s 4.2 and 6.6 S,
// loading 0.35) and monomer-dimer-tetramer (by M: 60 180 Da, log Ka 0.35,
// log Kb 1.5, s4 10 S), 30 scans at 50 000 rpm with noise 0.005; every
// quantity floated from `factor` times its truth, log K 0.5 off. The data
// are an independent finite-volume solution of the weight-average transport
// (the model's own Runs differ from it by at most 5e-4), or, where a row
// says so, the model's own Run. The CPU of each fit is printed.
struct AssociationSet {
  std::string name;
  bool tetramer;
  float factor;
  unsigned seed;             // of the noise, and of the simplex unless
  unsigned simplexSeed = 0;  // this one is given
  int method = 0;            // 0 the simplex, 1 Marquardt-Levenberg, 2 annealing with its Marquardt pass
  // Where given, a 1-2-4's truth (M, log Ka, log Kb, s1, s2, s4, loading)
  // and the start of log Ka, s1, s2, log Kb, s4 and the loading, M held
  // unless a seventh entry starts it (a monomer-dimer's start: D1, log K,
  // s1, s2 and the loading); else the
  // truth above, every quantity floated from `factor` times it.
  std::vector<float> truth = {};
  std::vector<float> start = {};
  int points = 300;          // radii a scan
  double interval = 400.0;   // s between scans
  // The data are the model's own Run at the truth plus the noise, drawn in
  // double: the truth's chi-square is then the noise's own.
  bool ownRun = false;
};

class AssociationFitEnds : public DiscreteSpeciesTest, public testing::WithParamInterface<AssociationSet> {};

// The simplex's restarts shrink across the narrow valley where log K, the
// oligomer's s and the loading trade, and once said "reached" there 100 to
// 300 units of chi-square above the truth's: the next Fit went 8 units
// lower (1-2-4 from 1.4), or stayed (monomer-dimer and 1-2-4 from 0.7, 280
// and 130 units above). A reached end is where a second Fit stays (within a
// unit of chi-square), and no higher than the truth's chi-square (the
// least-squares minimum lies at or below it) by more than a unit.
TEST_P(AssociationFitEnds, AReachedSimplexEndIsWhereASecondFitStays) {
  // Minutes of CPU a row: the program's own vector kernel only.
  if (!fitoutcomes::RowRunsUnderThisKernel(false)) GTEST_SKIP() << "a row of the program's own vector kernel only";
  const AssociationSet& set = GetParam();
  LoadExperiment(30, set.points, 600.0, set.interval);
  gSolutionConditions.vbarRho = 0.73f;
  gSolutionConditions.temperature = 293.15f;
  gModelSelectorFlags = ModelSelectorFlags{};
  (set.tetramer ? gModelSelectorFlags.MonomerDimerTetramerModel : gModelSelectorFlags.MonomerDimerModel) = 1;
  gFitEngineState.molarMassParameters = set.tetramer ? 1 : 0;
  float* P = gModelParameterVector.P;
  int* F = gModelParameterVector.F;
  for (int k = 1; k <= kParameterSlots; ++k) F[k] = 0;
  P[1] = set.tetramer ? 60180.0f : 6.3f;
  P[3] = 0.35f;
  P[5] = 4.2f;
  P[6] = 6.6f;
  P[11] = 0.35f;
  if (set.tetramer) {
    P[7] = 1.5f;
    P[8] = 10.0f;
  }
  if (!set.truth.empty()) {
    const int slots[] = {1, 3, 7, 5, 6, 8, 11};
    for (size_t i = 0; i < std::size(slots); ++i) P[slots[i]] = set.truth[i];
  }
  P[13] = 6.0f;
  P[14] = 7.2f;
  UnpackModelParameters();
  ModelHost host;
  if (!set.ownRun) {
    const double RT = 8.31451e7 * 293.15, buoyancy = 1.0 - 0.73;
    const double s1 = P[5], s2 = P[6], s4 = P[8], Ka = std::pow(10.0, P[3]), Kb = std::pow(10.0, P[7]);
    const double D1 = set.tetramer ? s1 * 1e-13 * RT / (buoyancy * P[1]) : P[1] * 1e-7;
    const double D2 = set.tetramer ? s2 * 1e-13 * RT / (buoyancy * 2 * P[1]) : D1 * s2 / s1 / 2;
    const double D4 = s4 * 1e-13 * RT / (buoyancy * 4 * P[1]);
    auto sAndD = [&](double c) -> std::pair<double, double> {
      c = std::max(c, 0.0);
      if (!set.tetramer) {
        const double x = 0.5 * (std::sqrt(1.0 + 4.0 * Ka * c) - 1.0);  // dimer over monomer
        return {(s1 + x * s2) / (1 + x), (D1 + 2 * x * D2) / (1 + 2 * x)};
      }
      // The monomer x of c = x + Ka x^2 + Kb x^4 by Newton's steps from
      // x = c, above the root of this convex rise: they fall onto it.
      double x = c;
      for (int it = 0; it < 100; ++it) {
        const double step = (x + Ka * x * x + Kb * x * x * x * x - c) / (1 + 2 * Ka * x + 4 * Kb * x * x * x);
        x -= step;
        if (std::fabs(step) <= 1e-15 * x) break;
      }
      const double a = Ka * x, q = Kb * x * x * x;
      return {(s1 + a * s2 + q * s4) / (1 + a + q), (D1 + 2 * a * D2 + 4 * q * D4) / (1 + 2 * a + 4 * q)};
    };
    ScanSet& ss = CurrentScanSet();
    std::vector<double> times, radii(ss.radii[1] + 1, ss.radii[1] + 1 + ss.points[1]);
    for (int j = 1; j <= ss.count; ++j) times.push_back(ss.records[j].time);
    const auto profiles = FiniteVolumeRapidAssociation(sAndD, P[11], 6.0, 7.2, 50000.0, times, radii);
    std::mt19937 engine(set.seed);
    std::normal_distribution<float> noise(0.0f, 0.005f);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p)
        ss.signals[j][p] = static_cast<float>(profiles[j - 1][p - 1]) + noise(engine);
  }
  if (set.ownRun) {
    SimulateModel(&host);
    ScanSet& ss = CurrentScanSet();
    std::mt19937 engine(set.seed);
    std::normal_distribution<double> noise(0.0, 0.005);
    for (int j = 1; j <= ss.count; ++j)
      for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = static_cast<float>(ss.model[j][p] + noise(engine));
  }
  SimulateModel(&host);
  const float atTruth = CalcRmsd();
  std::vector<int> floated = {1, 3, 5, 6, 11};
  if (set.tetramer) floated.insert(floated.end(), {7, 8});
  if (!set.start.empty() && set.tetramer) floated = {3, 5, 6, 7, 8, 11};
  if (set.start.size() > floated.size()) floated.push_back(1);
  for (size_t i = 0; i < floated.size(); ++i) {
    const int k = floated[i];
    F[k] = 1;
    P[k] = !set.start.empty()      ? set.start[i]
           : (k == 3 || k == 7) ? P[k] + (set.factor > 1.0f ? 0.5f : -0.5f)
                                : set.factor * P[k];
  }
  UnpackModelParameters();
  auto chooseMethod = [&] {
    if (set.method != 0) {
      teststate::ChooseFitMethod(gFitEngineState, set.method, 60, set.seed);
      return;
    }
    gFitEngineState.useSimplex = 1;
    gFitEngineState.useMarquardt = gFitEngineState.useAnnealing = 0;
  };
  chooseMethod();
  SeedGaussRandom(set.simplexSeed ? set.simplexSeed : set.seed);
  const double points = FitPointCount();
  auto chi = [&](double rmsd) { return points * rmsd * rmsd / (0.005 * 0.005); };
  float rmsd[2] = {0, 0};
  FitEndRecord end[2];
  for (int fit = 0; fit < 2; ++fit) {
    if (fit > 0 && set.method != 0) chooseMethod();
    host.evaluations = 0;
    const std::clock_t cpu = std::clock();
    ASSERT_EQ(FitCurrentModel(&host), 1);
    rmsd[fit] = CalcRmsd();
    end[fit] = LastFitEnd();
    std::string values;
    for (int k : floated) values += " P[" + std::to_string(k) + "] " + std::to_string(P[k]);
    std::printf("%s, fit %d: rmsd %.6f (%+.1f units of chi-square from the truth's),%s, %d evaluations, %.1f s CPU, %s\n",
                set.name.c_str(), fit + 1, rmsd[fit], chi(rmsd[fit]) - chi(atTruth), values.c_str(), host.evaluations,
                static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, end[fit].text.c_str());
  }
  // Whatever it is told, the end lies at the minimum: the least-squares
  // minimum lies at or below the truth's chi-square.
  EXPECT_LE(chi(rmsd[0]) - chi(atTruth), 1.0) << end[0].text;
  if (end[0].kind == FitEndKind::Reached) {
    EXPECT_LE(chi(rmsd[0]) - chi(rmsd[1]), 1.0) << end[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, AssociationFitEnds,
                         testing::Values(AssociationSet{"monomer-dimer from 1.4", false, 1.4f, 5},
                                         AssociationSet{"monomer-dimer from 0.7", false, 0.7f, 13},
                                         AssociationSet{"1-2-4 from 1.4", true, 1.4f, 7},
                                         AssociationSet{"1-2-4 from 0.7", true, 0.7f, 8},
                                         // The same data and start, the simplex drawn otherwise: its end in
                                         // the valley of another split of the mass between the states, 111
                                         // units above the truth's, was told reached.
                                         AssociationSet{"1-2-4 from 1.4, simplex 3", true, 1.4f, 7, 3},
                                         // The same data and starts by the other methods, their ends
                                         // placed between the states' valleys as the simplex's are.
                                         AssociationSet{"1-2-4 from 1.4 by Marquardt", true, 1.4f, 7, 0, 1},
                                         AssociationSet{"1-2-4 from 0.7 by Marquardt", true, 0.7f, 8, 0, 1},
                                         AssociationSet{"1-2-4 from 0.7 by annealing", true, 0.7f, 8, 0, 2},
                                         AssociationSet{"1-2-4 from 1.4 by annealing", true, 1.4f, 7, 0, 2},
                                         // The data of "1-2-4 from 1.4", M floated as well (a seventh entry),
                                         // from an end Marquardt-Levenberg once reached there on another
                                         // path: the tetramer 21 S, log Ka 3.6 and log Kb 6.8 where the
                                         // minimum has 0.35 and 1.5. Told reached 140 units above the
                                         // truth's chi-square, a second Fit staying.
                                         AssociationSet{"1-2-4 from a far split by Marquardt", true, 1.0f, 7, 0, 1, {},
                                                        {3.619842f, 2.040884f, 4.173313f, 6.781847f, 21.410105f,
                                                         0.350324f, 44486.953125f}},
                                         // M held, the tetramer a few per cent of the mass: from this start
                                         // Marquardt-Levenberg ended with log Ka 0.004 and s4 below s2,
                                         // where the splits lowest in chi-square moved log Kb alone.
                                         AssociationSet{"1-2-4 at M held by Marquardt", true, 1.0f, 11, 0, 1,
                                                        {50000, 0.3f, -0.2f, 3.5f, 5.4f, 8.5f, 1},
                                                        {0.3778f, 2.734f, 3.622f, -0.1412f, 9.099f, 1.228f}, 500, 300.0},
                                         // The same truth, the data the model's own Run with noise, s2 and s4
                                         // started above their truths: Marquardt-Levenberg stopped in the
                                         // right valley on the solver's rough floor, every step rejected,
                                         // 8 units above the truth's chi-square, where a probe by a standard
                                         // error lay a unit lower; a second Fit stayed.
                                         AssociationSet{"1-2-4 at M held by Marquardt from above", true, 1.0f, 11, 0, 1,
                                                        {50000, 0.3f, -0.2f, 3.5f, 5.4f, 8.5f, 1},
                                                        {0.191685513f, 3.56821346f, 7.86507797f, -0.196489915f,
                                                         11.4452534f, 0.885296941f},
                                                        500, 300.0, true},
                                         // The same truth on the finite-volume data, from where Marquardt-
                                         // Levenberg once stopped on that path: told reached 2.6 units above
                                         // the truth's chi-square, a second Fit staying, in a valley of log Kb
                                         // and s4 together whose floor lies 5 units lower (from the truth it
                                         // ends 2.3 units below). Moves of one entry, or along the
                                         // covariance's columns, rose; one along an axis of the uncertainty
                                         // fell 1.8 units.
                                         AssociationSet{"1-2-4 at M held by Marquardt from a stalled end", true, 1.0f,
                                                        11, 0, 1, {50000, 0.3f, -0.2f, 3.5f, 5.4f, 8.5f, 1},
                                                        {0.309317f, 3.486796f, 5.411870f, -0.301737f, 9.322660f,
                                                         1.000096f},
                                                        500, 300.0},
                                         // The monomer floating (s1 -17.4 S, D1 51) under a dimer holding
                                         // all but a few per cent of the mass (log K 4.41): annealing from
                                         // a drawn start ended there told reached, 1 600 units above the
                                         // truth's chi-square, and Marquardt-Levenberg from it stayed.
                                         AssociationSet{"monomer-dimer from a floating monomer by Marquardt", false,
                                                        1.0f, 11, 0, 1, {},
                                                        {51.027f, 4.4099f, -17.419f, 5.2216f, 0.35014f}, 500, 300.0,
                                                        true}),
                         NameOfRow<AssociationSet>);

}  // namespace
