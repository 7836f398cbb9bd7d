// Run and Fit along the main road, at the limits and from poor starts: the
// meniscus and bottom ranges keep clear of the fit limits, advice comes
// after the picture, and fits by Marquardt-Levenberg from the starts users
// enter end on a computed model at the minimum.
#include "road_run_fixture.h"

namespace {

// Calls back whenever a box is asked, to look at the window then.
class WatchingUI : public platform::ScriptedUserInterface {
 public:
  std::function<void()> onBox;
  int MessageBox(const std::string& caption, const std::string& text, platform::BoxButtons buttons,
                 platform::BoxIcon icon) override {
    if (onBox) onBox();
    return ScriptedUserInterface::MessageBox(caption, text, buttons, icon);
  }
};

TEST_F(RoadRun, MeniscusAndBottomLimitsKeepClearOfTheFitLimits) {
  Window();
  ScanSet& s = CurrentScanSet();
  FitEngineState& fs = gFitEngineState;
  gModelParams.meniscus = 5.9f;
  gModelParams.bottom = 7.2f;
  s.leftFitLimit = 5.91f;
  s.rightFitLimit = 7.1f;
  SetDefaultMeniscusBottomLimits();
  EXPECT_FLOAT_EQ(fs.meniscusMax, 5.909f);  // not 5.92, which lies beyond the left fit limit
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.88f);
  EXPECT_FLOAT_EQ(fs.bottomMin, 7.15f);
  EXPECT_FLOAT_EQ(fs.bottomMax, 7.25f);
  CurrentDataTypeFlags().fluorescence = 1;
  s.leftFitLimit = 6.2f;
  SetDefaultMeniscusBottomLimits();
  EXPECT_FLOAT_EQ(fs.meniscusMax, 6.0f);
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.8f);
  EXPECT_FLOAT_EQ(fs.bottomMin, 7.101f);  // 7.1 would touch the right fit limit
  EXPECT_FLOAT_EQ(fs.bottomMax, 7.3f);
  CurrentDataTypeFlags().fluorescence = 0;

  // The user's limits stand until an entry of 0 asks for the automatic ones.
  forms_.Expect({"set meniscus+limits",
                 {{989, "5.95"}, {988, "5.9"}, {987, "5.99"}, {979, "7.2"}, {978, "7.15"}, {977, "7.3"}},
                 {}});
  Window().Dispatch(240);
  EXPECT_EQ(UserFitLimitsSet(), 1);
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.9f);
  EXPECT_FLOAT_EQ(fs.bottomMax, 7.3f);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[13], 5.95f);
  SetDefaultMeniscusBottomLimits();
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.9f);
  forms_.Expect({"", {{988, "0"}}, {}});
  Window().Dispatch(240);
  EXPECT_EQ(UserFitLimitsSet(), 0);
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.93f);  // the defaults replace all four
  EXPECT_FLOAT_EQ(fs.bottomMax, 7.25f);
  // Cancel changes nothing.
  forms_.Expect({"", {{989, "6.5"}}, {}, false});
  Window().Dispatch(240);
  EXPECT_FLOAT_EQ(gModelParams.meniscus, 5.95f);
  EXPECT_TRUE(forms_.failures.empty()) << forms_.failures.front();
}

TEST_F(RoadRun, MeniscusRangesFollowTheFitLimitsOfTheLoadAndTheReportNamesALimitReached) {
  // A meniscus kept from before at 6.01: the load moves the left fit limit
  // to 6.02, and the meniscus range ends just before it.
  gModelParams.meniscus = 6.01f;
  CurrentScanSet().leftFitLimit = CurrentScanSet().rightFitLimit = 0;
  Load();
  const ScanSet& s = CurrentScanSet();
  const FitEngineState& fs = gFitEngineState;
  EXPECT_FLOAT_EQ(s.leftFitLimit, 6.02f);
  EXPECT_FLOAT_EQ(fs.meniscusMax, 6.019f);
  EXPECT_FLOAT_EQ(fs.meniscusMin, 5.99f);

  // A fitted meniscus that ends on its limit is named in the report.
  ModelParameterVector& v = gModelParameterVector;
  v.F[13] = 1;
  v.P[13] = fs.meniscusMax;
  FitInfoLines lines;
  ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
  EXPECT_NE(lines.line[7].find("  (at its upper fit limit 6.0190)  "), std::string::npos) << lines.line[7];
  v.P[13] = 6.0f;
  ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
  EXPECT_EQ(lines.line[7], "Meniscus = 6.000000  ");
  v.F[13] = 0;
  v.P[13] = fs.meniscusMin;
  ASSERT_TRUE(ComposeFitInfoLines(nullptr, lines));
  EXPECT_EQ(lines.line[7].find("fit limit"), std::string::npos);
}

TEST_F(RoadRun, AdviceBoxesComeAfterThePictureIsDrawn) {
  Load();
  OneSpecies("3.0", "5.0");  // the boundary is at 5 S: large residuals, advice follows
  Options().InfoWizardMessages = 1;
  auto& frame = dynamic_cast<platform::HeadlessFrameWindow&>(Window().Frame());
  WatchingUI watch;
  watch.lenient = true;
  std::vector<bool> paintPendingAtBox;
  watch.onBox = [&] { paintPendingAtBox.push_back(frame.invalid); };
  {
    platform::ScopedUI scope(watch);
    Window().Dispatch(213);  // Run
    ASSERT_FALSE(paintPendingAtBox.empty());
    Window().Dispatch(215);  // Fit
  }
  Options().InfoWizardMessages = 0;
  EXPECT_GE(paintPendingAtBox.size(), 2u);
  for (std::size_t k = 0; k < paintPendingAtBox.size(); ++k) EXPECT_FALSE(paintPendingAtBox[k]) << k;
}

}  // namespace

namespace {

// The example's scans (three species of 2.5, 5 and 8 S, f/f0 1.3), three
// discrete species fitted by Marquardt-Levenberg from 2.2, 5.4 and 7.6 S
// and 20, 100 and 600 kDa: some trial steps and derivative points are
// beyond what the solver can compute (a D of 1e8 cm^2/s and more, whose
// solution loses its loading: ten boxes "Error 2 in tridag" in that fit
// before). They are rejected, the fit says why once and ends at
// the three species (2.506, 4.977 and 7.964 S, rmsd 0.0222 with the
// example's time- and radially-invariant noise left in the data).
TEST_F(RoadRun, ExampleThreeSpeciesByMarquardtShowTheSolversBoxOnce) {
  LoadTheExample();
  ASSERT_EQ(CurrentScanSet().count, 36);
  gFitEngineState.molarMassParameters = 1;
  Window().Dispatch(198);
  ModelParams& mp = gModelParams;
  const float s[3] = {2.2f, 5.4f, 7.6f}, M[3] = {20000, 100000, 600000};
  for (int k = 1; k <= 3; ++k) {
    mp.included[k] = 1;
    mp.s[k] = s[k - 1];
    mp.massOrD[k] = M[k - 1];
    mp.concentration[k] = 0.3f;
    mp.sFit[k] = mp.massOrDFit[k] = 1;
  }
  mp.concentrationsLinear = 1;
  mp.meniscus = 6.02f;
  mp.bottom = 7.2f;
  PackModelParameters();
  CurrentScanSet().leftFitLimit = 6.05f;
  CurrentScanSet().rightFitLimit = 7.1f;
  Window().Dispatch(213);
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ui_->lenient = true;
  Window().Dispatch(215);
  ASSERT_LE(ui_->transcript.size(), 1u) << ui_->transcript[1].text;
  for (const auto& t : ui_->transcript) {
    EXPECT_EQ(t.text.rfind("the Lamm equation solution of s = ", 0), 0u) << t.text;
    EXPECT_NE(t.text.find("no solute diffuses that fast"), std::string::npos) << t.text;
  }
  const float* P = gModelParameterVector.P;
  EXPECT_NEAR(P[5], 2.5, 0.025);
  EXPECT_NEAR(P[6], 5.0, 0.05);
  EXPECT_NEAR(P[7], 8.0, 0.08);
  EXPECT_NEAR(Rmsd(), 0.0222, 2e-4);
  EXPECT_FALSE(platform::QuitRequested());
}

}  // namespace

namespace {

// Two species of 3 and 9 S (f/f0 1.3, half the loading each) generated at
// 45 000 rpm, fitted with linear loadings by Marquardt-Levenberg from 1.5 S,
// 15 kDa and 20 S, 600 kDa. The steps drive M2 below 0, which the model
// takes as 0: its D of some 1e9 cm2/s is beyond what the solver can
// compute, and the solutions it gave there (less than no material, or
// many times the loading) were accepted, until the fit ended on one that
// came out not a number: NaN loadings and rmsd. Those runs are failed now,
// and a fit ends on a point whose model can be computed again.
TEST_F(RoadRun, TwoSpeciesFromAPoorStartByMarquardtEndOnAComputedModel) {
  SeedGaussRandom(5);
  // M of a sphere of v-bar 0.73 at f/f0 1.3 in water at 20 degrees.
  GenerateTwoSpecies({true, "0.005", "45000", "600", "16", "0.003", "0.5", "35564", "3.0", "0.5", "184796", "9.0"});
  ASSERT_EQ(CurrentScanSet().count, 16);
  CurrentScanSet().rightFitLimit = 7.05f;
  CheckRightFitLimit();
  ModelParams& mp = gModelParams;
  mp.s[1] = 1.5f;
  mp.massOrD[1] = 15000;
  mp.s[2] = 20;
  mp.massOrD[2] = 600000;
  for (int k = 1; k <= 2; ++k) mp.sFit[k] = mp.massOrDFit[k] = 1;
  mp.concentrationsLinear = 1;
  PackModelParameters();
  Window().Dispatch(213);
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
  ui_->lenient = true;
  Window().Dispatch(215);
  const float fitted = Rmsd();
  for (float v : {mp.s[1], mp.s[2], mp.massOrD[1], mp.massOrD[2], mp.concentration[1], mp.concentration[2]})
    EXPECT_TRUE(std::isfinite(v)) << v;
  ASSERT_TRUE(std::isfinite(fitted));
  // Without those runs the steps find the two species the data were made of.
  EXPECT_NEAR(mp.s[1], 3.0, 0.03);
  EXPECT_NEAR(mp.s[2], 9.0, 0.09);
  EXPECT_NEAR(mp.massOrD[1], 35564, 1000);
  EXPECT_NEAR(mp.massOrD[2], 184796, 5000);
  EXPECT_NEAR(mp.concentration[1], 0.5, 0.01);
  EXPECT_NEAR(mp.concentration[2], 0.5, 0.01);
  EXPECT_NEAR(fitted, 0.003, 3e-4);
  // The model shown is the one the end parameters give.
  Window().Dispatch(213);
  EXPECT_NEAR(Rmsd(), fitted, 1e-6);
  EXPECT_FALSE(platform::QuitRequested());
}

}  // namespace

namespace {

// The example's scans (three species of 2.5, 5 and 8 S) with time- and
// radially-invariant noise fitted, meniscus 6.0201 held, fitted from 6.0457
// to 7.001 cm, every species' c, M and s ticked as the parameter dialog
// takes them (the loadings then solved as linear amplitudes), fitted by
// Marquardt-Levenberg from a new user's starts: three species from 2, 5.5
// and 9 S reach the minimum the simplex reaches (rmsd 0.00496), and two
// species from 3 and 7 S the two-species minimum (rmsd 0.01932). At most
// one box each. A species entered with molar mass 0 is none: Marquardt
// cannot start there and says so; the simplex leaves it, and a species left
// standing in for the baseline (0 S) is placed among the others. An end
// the end test finds short of the minimum stands at the lower point it
// found, and a second Fit reaches the minimum from there.
TEST_F(RoadRun, ExampleFromANewUsersStartsByMarquardtReachesTheMinimum) {
  LoadTheExample();
  ASSERT_EQ(CurrentScanSet().count, 36);
  gFitEngineState.molarMassParameters = 1;
  Window().Dispatch(198);
  struct Start {
    std::vector<std::array<float, 3>> species;  // c, M, s
    double minimum;
    std::array<float, 3> s;  // s at the minimum
    bool simplex = false;
  };
  const Start starts[] = {
      {{{0.9f, 20000, 2}, {0.5f, 80000, 5.5f}, {0.2f, 200000, 9}}, 0.00496, {2.50f, 5.00f, 8.00f}},
      {{{0.9f, 30000, 3}, {0.5f, 100000, 7}}, 0.01932, {}},
      // Starts drawn about the truth by seeds no one chose: each ends at the
      // minimum saying so, or away from it saying why.
      {{{0.599f, 50889, 1.73f}, {0.899f, 65768, 5.47f}, {0.216f, 233216, 15.23f}}, 0.00496, {2.50f, 5.00f, 8.00f}},
      {{{0.463f, 19244, 2.95f}, {0.371f, 79376, 6.19f}, {0.374f, 255555, 15.68f}}, 0.00496, {2.50f, 5.00f, 8.00f}},
      {{{0.435f, 13607, 3.40f}, {0.469f, 108277, 5.44f}, {0.344f, 219912, 7.20f}}, 0.00496, {2.50f, 5.00f, 8.00f}},
      {{{0.531f, 25994, 3.22f}, {0.524f, 65016, 6.51f}, {0.374f, 183800, 9.17f}}, 0.00496, {2.50f, 5.00f, 8.00f}},
      {{{0.534f, 0, 3.39f}, {0.946f, 33342, 2.99f}, {0.442f, 598736, 4.90f}}, 0, {}},
      {{{0.389f, 0, 2.17f}, {0.349f, 78170, 4.04f}, {0.736f, 159412, 14.63f}}, 0.00496, {2.50f, 5.00f, 8.00f}, true},
  };
  for (const Start& start : starts) {
    const int n = static_cast<int>(start.species.size());
    SCOPED_TRACE(n);
    ModelParams& mp = gModelParams;
    for (int k = 1; k <= 4; ++k) mp.included[k] = mp.sFit[k] = mp.massOrDFit[k] = mp.concentrationFit[k] = 0;
    for (int k = 1; k <= n; ++k) {
      mp.included[k] = 1;
      mp.concentration[k] = start.species[k - 1][0];
      mp.massOrD[k] = start.species[k - 1][1];
      mp.s[k] = start.species[k - 1][2];
      mp.sFit[k] = mp.massOrDFit[k] = mp.concentrationFit[k] = 1;
    }
    mp.riNoiseFit = 1;
    gFitEngineState.fitTINoise = 1;
    mp.meniscus = 6.0201f;
    mp.meniscusFit = 0;
    ComponentDefaultsContext dialog;
    CheckComponentDefaults(dialog);
    ASSERT_EQ(mp.concentrationsLinear, 1);
    PackModelParameters();
    CurrentScanSet().leftFitLimit = 6.0457f;
    CurrentScanSet().rightFitLimit = 7.001f;
    Window().Dispatch(213);
    gFitEngineState.useSimplex = start.simplex;
    gFitEngineState.useMarquardt = !start.simplex;
    ui_->lenient = true;
    ui_->transcript.clear();
    Window().Dispatch(215);
    EXPECT_LE(ui_->transcript.size(), 1u) << ui_->transcript.back().text;
    EXPECT_FALSE(platform::QuitRequested());
    if (start.minimum == 0) {
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::NotReached);
      EXPECT_NE(LastFitEnd().text.find("could not be computed at the starting values"), std::string::npos)
          << LastFitEnd().text;
      EXPECT_EQ(mp.massOrD[1], 0.0f);
      continue;
    }
    if (&start - starts >= 2 && Rmsd() > 1.01 * start.minimum) {
      EXPECT_NE(LastFitEnd().kind, FitEndKind::Reached) << Rmsd();
      EXPECT_NE(LastFitEnd().kind, FitEndKind::Undetermined) << LastFitEnd().text;
      continue;
    }
    EXPECT_LE(Rmsd(), 1.01 * start.minimum) << LastFitEnd().text;
    // The end test may find the end short of the minimum by a move of one
    // entry (the first seeded start: Marquardt's end lies 2.9 units of
    // chi-square above where a second Fit by the simplex goes, and moving M3
    // by 0.055 of a tenth lowers it by 2.2). The fit goes on from that
    // point; where the end test still finds one lower after its third run,
    // it stands there, says so, and a second Fit, as the note says, reaches
    // the minimum from there, within a unit (the kept point lay within 0.7
    // units of it).
    if (&start - starts >= 2 && LastFitEnd().kind == FitEndKind::NotReached &&
        LastFitEnd().text.find("lowers chi-square by") != std::string::npos) {
      const double first = Rmsd(), points = gFitEngineState.rmsdPointCount;
      gFitEngineState.useSimplex = true;
      gFitEngineState.useMarquardt = false;
      Window().Dispatch(215);
      // Within a unit either way: no higher, and no more than a unit lower.
      EXPECT_LT(points * std::fabs(Rmsd() * Rmsd() - first * first) / (first * first), 1.0) << Rmsd();
      EXPECT_LE(Rmsd(), 1.01 * start.minimum) << LastFitEnd().text;
    }
    EXPECT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
    // Two species for the data of three leave their s loosely determined:
    // only the three-species minimum has the truth's s to meet. At their
    // minimum one is more compact than a sphere of its mass, f/f0 =
    // M (1 - vbar rho) / (N_A 6 pi eta s R0) < 1 with R0 = (3 M vbar /
    // (4 pi N_A))^(1/3), and the reached end names it however Marquardt's
    // last steps there went (all rejected, or negligible).
    if (start.s[0] == 0) {
      const SolutionConditions& sc = gSolutionConditions;
      const double nA = 6.02214076e23, eta = 0.01002 * sc.viscosity;  // poise
      int below = 0;
      for (int k = n; k >= 1; --k) {
        const double M = mp.massOrD[k], s = mp.s[k] * 1e-13;
        const double r0 = std::cbrt(3.0 * M * sc.vbar / (4.0 * M_PI * nA));
        if (M * (1.0 - sc.vbarRho) / (nA * 6.0 * M_PI * eta * s * r0) < 1.0) below = k;
      }
      ASSERT_NE(below, 0);
      const std::string named = "s" + std::to_string(below) + " and M" + std::to_string(below) + " (";
      EXPECT_EQ(LastFitEnd().text.rfind("the fit reached its minimum, where " + named, 0), 0u) << LastFitEnd().text;
      EXPECT_NE(LastFitEnd().text.find(", below a sphere's (1), which no molecule has"), std::string::npos)
          << LastFitEnd().text;
      continue;
    }
    // The species may come out in another order than they went in.
    std::vector<float> found(gModelParameterVector.P + 5, gModelParameterVector.P + 5 + n);
    std::sort(found.begin(), found.end());
    for (int k = 1; k <= n; ++k) EXPECT_NEAR(found[k - 1], start.s[k - 1], 0.03) << k;
  }
}

}  // namespace
