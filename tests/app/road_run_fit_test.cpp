// Run and Fit along the main road: the models' dialogs and their
// templates, runs and fits of the discrete species and the distributions,
// the screening and review of a fit, saving fit data.
#include "road_run_fixture.h"

namespace {

TEST_F(RoadRun, DiscreteModelSelectionAndTheDlsRefusal) {
  gFitEngineState.molarMassParameters = 0;
  Window().Dispatch(198);
  EXPECT_EQ(gModelSelectorFlags.LammDiscreteModel, 1);
  EXPECT_TRUE(Window().IsMenuItemChecked(198));
  EXPECT_EQ(ChooseParamsTemplate(), 400);
  gFitEngineState.molarMassParameters = 1;
  EXPECT_EQ(ChooseParamsTemplate(), 306);

  // With the dls flag on, command 280 is answered by the queued error box and its selector flag
  // stays 0, so the earlier choice of 198 stays ticked.
  CurrentDataTypeFlags().dls = 1;
  // The box is queued before the dispatch that raises it; any box that was not queued ends up in
  // ui_->failures, which the last check requires to be empty.
  ui_->ExpectBox("ERROR", "this model is not implemented for DLS data");
  Window().Dispatch(280);  // "linear Lamm Equation"
  EXPECT_EQ(gModelSelectorFlags.LinearLammModel, 0);
  EXPECT_TRUE(Window().IsMenuItemChecked(198));
  // The discrete species themselves are allowed for light scattering.
  Window().Dispatch(282);
  EXPECT_EQ(gModelSelectorFlags.Model282, 1);
  // The streamed front() is evaluated only when the check fails, that is, only when failures holds
  // at least one entry.
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

// Command 281 prompts for the oil volume on every dispatch, not only the first, and each answer
// replaces the previous volume.
TEST_F(RoadRun, ExternalLoadingCellAsksForTheOilEachTime) {
  Window();
  for (const char* answer : {"0.02", "0.03"}) {
    ui_->ExpectPrompt("EXTERNAL LOADING GEOMETRY", "enter volume of oil used in run [ml]", std::string(answer));
    Window().Dispatch(281);
    // atof gives a double, so it is narrowed to float before it is compared with the stored float
    // volume.
    EXPECT_FLOAT_EQ(ExternalLoadingOilVolume(), static_cast<float>(std::atof(answer)));
  }
  // A negative volume is refused like a text that is no number.
  ui_->ExpectPrompt("EXTERNAL LOADING GEOMETRY", "enter volume of oil used in run [ml]", std::string("-0.005"));
  // Two prompts serve one dispatch: after "-0.005" is refused the command asks again and takes
  // "0.004".
  ui_->ExpectPrompt("EXTERNAL LOADING GEOMETRY", "enter volume of oil used in run [ml]", std::string("0.004"));
  Window().Dispatch(281);
  EXPECT_FLOAT_EQ(ExternalLoadingOilVolume(), 0.004f);
  // No answer (nullopt) sets the volume to 0, not back to the previous 0.004, yet the model stays
  // selected.
  ui_->ExpectPrompt("EXTERNAL LOADING GEOMETRY", "enter volume of oil used in run [ml]", std::nullopt);
  Window().Dispatch(281);
  EXPECT_EQ(ExternalLoadingOilVolume(), 0.0f);
  EXPECT_EQ(gModelSelectorFlags.ExternalLoadingCellModel, 1);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

// OneSpecies fills and accepts one parameter dialog, whose first two values land in s[1] and
// massOrD[1]; the second species stays out, since included[2] is 0.
TEST_F(RoadRun, ParameterDialogShowsTheTemplateAndWritesTheModelBack) {
  Load();
  OneSpecies("4.5", "6.0");
  ASSERT_EQ(forms_.seen.size(), 1u);
  const FormDialog& shown = forms_.seen[0];
  EXPECT_EQ(shown.caption, "noninteracting species model");
  EXPECT_EQ(shown.Find(405)->label, "c tot");
  EXPECT_EQ(shown.Find(406)->label, "D");
  EXPECT_EQ(shown.Find(407)->label, "s");
  EXPECT_EQ(shown.Find(455)->label, "Fit RI Noise");
  EXPECT_TRUE(shown.Find(455)->visible);
  EXPECT_EQ(shown.Find(450)->label, "c1 nonideal");
  EXPECT_FALSE(shown.Find(449)->visible);
  EXPECT_TRUE(shown.Find(427)->visible);
  EXPECT_FALSE(shown.Find(443)->visible);
  EXPECT_FLOAT_EQ(gModelParams.s[1], 4.5f);
  EXPECT_FLOAT_EQ(gModelParams.massOrD[1], 6.0f);
  EXPECT_FLOAT_EQ(gModelParams.meniscus, 5.95f);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[14], 7.18f);
  EXPECT_EQ(gModelParams.included[2], 0);

  // Cancel changes nothing; the next dialog shows the values as entered.
  forms_.Expect({"", {{407, "9"}}, {}, false});
  Window().Dispatch(212);
  EXPECT_FLOAT_EQ(gModelParams.s[1], 4.5f);
  // The next dialog, seen[1], shows the stored values formatted: s 4.5 with five decimals as
  // "4.50000" and meniscus 5.95 with four as "5.9500".
  EXPECT_EQ(forms_.seen[1].Find(407)->text, "4.50000");
  EXPECT_EQ(forms_.seen[1].Find(435)->text, "5.9500");

  // A text that is no number keeps the dialog open.
  ui_->ExpectBox("Input Error", "Invalid Entry in \"s\": \"fast\" is not a number.");
  forms_.Expect({"", {{407, "fast"}}, {}, true});
  forms_.Expect({"", {{407, "5.5"}}, {}, true});
  Window().Dispatch(212);
  EXPECT_EQ(forms_.canCloseRefusals, 1);
  EXPECT_FLOAT_EQ(gModelParams.s[1], 5.5f);

  // Non-ideality of component 1, asked after OK.
  const char* title = "NONIDEAL COMPONENT 1";
  // These questions come after the dialog closes with OK, in this order: ks, whether to fit it,
  // kd, whether to fit it, then the signal; the scripted answers must follow the same order.
  ui_->ExpectPrompt(title, "log10(ks/(mg/ml)):", std::string("-1.2"));
  ui_->ExpectBox(title, "fit ks?", platform::IDYES);
  ui_->ExpectPrompt(title, "log10(kd/(mg/ml)):", std::string("-2"));
  ui_->ExpectBox(title, "fit kd?", platform::IDNO);
  ui_->ExpectPrompt(title, "Signal per mg/ml:", std::string("2.5"));
  // Ticking control 450 ("c1 nonideal") is what makes the program ask the questions queued above.
  forms_.Expect({"", {}, {{450, 1}}, true});
  Window().Dispatch(212);
  // Slot 20 takes log10 ks, and its fit flag takes the Yes answer (1); slot 21 takes log10 kd with
  // the No answer (0); the signal per mg/ml goes to the scan set, not to the parameter vector.
  EXPECT_FLOAT_EQ(gModelParameterVector.P[20], -1.2f);
  EXPECT_EQ(gModelParameterVector.F[20], 1);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[21], -2.0f);
  EXPECT_EQ(gModelParameterVector.F[21], 0);
  EXPECT_DOUBLE_EQ(CurrentScanSet().signalPerConcentration, 2.5);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

// The Faxen command runs the species in the approximation (close to the
// Lamm solution, not the same) and leaves the next Run exact; with a model
// of no discrete species it says why it does nothing.
TEST_F(RoadRun, FaxenSimulationApproximatesTheSpeciesAndSaysWhenItCannot) {
  Load(3);
  OneSpecies("5.0", "5.0");
  const ScanSet& s = CurrentScanSet();
  // Each call copies points 1 to points[3] of the third scan's model curve afresh, skipping index
  // 0 as every loop here does, so the curve before and after a command can be compared.
  auto model = [&] { return std::vector<float>(s.model[3] + 1, s.model[3] + s.points[3] + 1); };
  Window().Dispatch(213);
  const std::vector<float> lamm = model();
  Window().Dispatch(530);
  const std::vector<float> faxen = model();
  // The largest absolute point difference must lie between 1e-4 and 0.05: not the Lamm solution
  // itself, but close to it.
  double largest = 0;
  for (size_t j = 0; j < lamm.size(); ++j) largest = std::max(largest, std::fabs(static_cast<double>(faxen[j] - lamm[j])));
  EXPECT_GT(largest, 1e-4);
  EXPECT_LT(largest, 0.05);
  // Command 213 after 530 must reproduce the first curve within 1e-6, so the approximation leaves
  // nothing behind for the next run.
  Window().Dispatch(213);
  const std::vector<float> again = model();
  for (size_t j = 0; j < lamm.size(); ++j) EXPECT_NEAR(again[j], lamm[j], 1e-6) << j;

  // The selector flags are reset to their defaults and only CSModel is set, so no discrete species
  // model is selected; AllConsumed then shows that the explaining box did appear.
  gModelSelectorFlags = ModelSelectorFlags{};
  gModelSelectorFlags.CSModel = 1;
  ui_->ExpectBox("FAXEN APPROXIMATION",
                 "the Faxen approximation simulates non-interacting species:\nchoose Model > Non-Interacting "
                 "Discrete Species first",
                 platform::IDOK);
  Window().Dispatch(530);
  EXPECT_TRUE(ui_->AllConsumed());
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

TEST_F(RoadRun, RunFillsTheModelAndFitRecoversTheSedimentationCoefficient) {
  Load(3);
  OneSpecies("5.0", "5.0");
  Window().Dispatch(213);
  const ScanSet& s = CurrentScanSet();
  double top = 0;
  // A highest value above 0.5 over the third scan shows that the run filled the model curve.
  for (int j = 1; j <= s.points[3]; ++j) top = std::max(top, static_cast<double>(s.model[3][j]));
  EXPECT_GT(top, 0.5);
  EXPECT_TRUE(WindowFlags().FitInfoPending);
  EXPECT_FALSE(Window().RunBusy);
  // The report is composed once the repaint that the run asked for is done.
  Headless(Window()).Update();
  EXPECT_FALSE(WindowFlags().FitInfoPending);
  // rfind from position 0 can only match at the start, so a result of 0 means the line begins with
  // the text; three loaded scans give 00001 to 00003.
  EXPECT_EQ(LastFitInfoLines().line[1].rfind("fitting files 00001.ra1 to 00003.ra1", 0), 0u)
      << LastFitInfoLines().line[1];

  // The model of s = 5 S becomes the data; a fit from 4.6 S finds 5 S again.
  for (int i = 1; i <= s.count; ++i)
    for (int j = 1; j <= s.points[i]; ++j) s.signals[i][j] = s.model[i][j];
  OneSpecies("4.6", "5.0", 1);
  Window().Dispatch(215);
  // Slot 5 holds the fitted s here and must come within 0.02 of the 5 S that produced the data.
  EXPECT_NEAR(gModelParameterVector.P[5], 5.0, 0.02);
  // Rmsd() gives NaN when no point is fitted, and NaN fails every comparison, so an empty fit
  // range fails this check too.
  EXPECT_LT(Rmsd(), 2e-3);
  EXPECT_NE(LastFitInfoLines().line[1], "");
  EXPECT_FALSE(Window().FitBusy);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

TEST_F(RoadRun, PlanarCellsRunAndFitTheirOwnSimulation) {
  Load(3);
  // Each of the four commands is chosen afresh, then run and fitted like the sector cell above;
  // SCOPED_TRACE names the command in any failure.
  for (const int command : {281, 280, 282, 291}) {
    SCOPED_TRACE(command);
    // choose dispatches the command itself, so for 281 the oil prompt must be queued on each call,
    // once before the run and once before the fit.
    auto choose = [&](const char* s, int sFit) {
      if (command == 281)
        ui_->ExpectPrompt("EXTERNAL LOADING GEOMETRY", "enter volume of oil used in run [ml]",
                          std::string("0.005"));
      Window().Dispatch(command);
      // Both calls enter the same c, D, meniscus and 7.1800, and differ only in the s text and in
      // check 404, which is set from sFit.
      forms_.Expect({"", {{405, "1.0"}, {406, "5.0"}, {407, s}, {435, "5.9500"}, {437, "7.1800"}, {433, "0"}},
                     {{401, 1}, {408, 0}, {415, 0}, {422, 0}, {402, 1}, {403, 0}, {404, sFit}, {431, 0},
                      {455, 0}, {432, 0}, {434, 0}, {436, 0}}});
      Window().Dispatch(212);
      // An ASSERT inside the lambda returns from the lambda only; the test goes on, and the later
      // checks report what followed.
      ASSERT_TRUE(forms_.failures.empty()) << forms_.failures.front();
    };
    // With molarMassParameters 0, command 198 uses template 400, as the first test shows.
    gFitEngineState.molarMassParameters = 0;
    Window().Dispatch(198);  // from the sector cell, so that the command chooses anew
    choose("5.0", 0);
    Window().Dispatch(213);
    ScanSet& s = CurrentScanSet();
    double top = 0;
    for (int j = 1; j <= s.points[3]; ++j) top = std::max(top, static_cast<double>(s.model[3][j]));
    EXPECT_GT(top, 0.4);  // electrophoresis has moved most of it past the last radius
    // The model of s = 5 S becomes the data; a fit from 4.6 S finds 5 S again.
    for (int i = 1; i <= s.count; ++i)
      for (int j = 1; j <= s.points[i]; ++j) s.signals[i][j] = s.model[i][j];
    choose("4.6", 1);
    Window().Dispatch(215);
    EXPECT_NEAR(gModelParameterVector.P[5], 5.0, 0.025);
    EXPECT_LT(Rmsd(), 2e-3);
    EXPECT_FALSE(Window().FitBusy);
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  }
}

// Both meniscus and bottom are fitted, so the fit compares its limits with the meniscus and bottom
// search ranges before it starts.
TEST_F(RoadRun, FitAsksAboutLimitsThatReachIntoTheMeniscusAndBottomRanges) {
  Load();
  OneSpecies("5.0", "5.0");
  ScanSet& s = CurrentScanSet();
  FitEngineState& fs = gFitEngineState;
  gModelParams.meniscusFit = 1;
  gModelParams.bottomFit = 1;
  // Left limit inside the meniscus range, right limit inside the bottom range.
  s.leftFitLimit = 6.000f;
  fs.meniscusMax = 6.050f;
  fs.bottomMin = s.rightFitLimit - 0.01f;
  const float bottomMin = fs.bottomMin;
  ui_->ExpectBox("PROBLEM WITH FITTING",
                 "Left fitting limit is at smaller radius than maximum potential meniscus value.\n"
                 "This could cause problems during the fit.\nFix by repositioning maximum meniscus",
                 platform::IDYES);
  ui_->ExpectBox("PROBLEM WITH FITTING",
                 "Right fitting limit is at higher radius than minimum potential bottom value.\n"
                 "This could cause problems during the fit.\nFix by repositioning minimum bottom?",
                 platform::IDNO);
  Window().Dispatch(215);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  // The Yes answer moves meniscusMax to 0.001 below the left limit: 6.000 − 0.001 = 5.999; the No
  // answer leaves bottomMin as it was.
  EXPECT_FLOAT_EQ(fs.meniscusMax, 5.999f);
  EXPECT_FLOAT_EQ(fs.bottomMin, bottomMin);
  EXPECT_FALSE(Window().FitBusy);

  // Equal limits ask nothing (the test is strict); without a fitted
  // meniscus nothing is asked either.
  fs.meniscusMax = s.leftFitLimit;
  gModelParams.bottomFit = 0;
  gModelParams.meniscusFit = 0;
  gModelParameterVector.F[5] = 0;
  Window().Dispatch(215);
  // No box was queued for this dispatch, so an empty failures list shows that nothing was asked.
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

// Each case sets a flat signal of 0.1, raises scan 2 in equal steps starting ten points into the
// fit range, and holds the top level to the end of the scan, so only the steps can trip the
// screen.
TEST_F(RoadRun, GradientScreeningStopsRunsOnFourSteepRisingIntervals) {
  Load();
  OneSpecies("5.0", "5.0");
  ScanSet& s = CurrentScanSet();
  auto reset = [&] {
    for (int i = 1; i <= s.count; ++i)
      for (int j = 1; j <= s.points[i]; ++j) s.signals[i][j] = 0.1f;
  };
  const int j0 = s.firstFitPoint[2] + 10;
  struct Case {
    float step;  // signal change per interval (radii 0.01 cm apart)
    int intervals;
    bool stopped;
  } cases[] = {{6.0f, 4, true}, {6.0f, 3, false}, {-6.0f, 4, false}, {4.0f, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " x " << c.intervals);
    reset();
    for (int k = 1; k <= c.intervals; ++k) s.signals[2][j0 + k] = s.signals[2][j0 + k - 1] + c.step;
    for (int k = j0 + c.intervals + 1; k <= s.points[2]; ++k) s.signals[2][k] = s.signals[2][j0 + c.intervals];
    ui_->transcript.clear();
    if (c.stopped) {
      char text[200];
      // The expected text is built from the same data the screen sees: the first interval's
      // gradient, for example 600.0/cm, and the radius at j0 to four decimals.
      std::snprintf(text, sizeof text, "max gradient exceeded:  grad = %.1f/cm at r ~ %.4fcm in scan 00002.ra1",
                    static_cast<double>((s.signals[2][j0 + 1] - s.signals[2][j0]) / (s.radii[2][j0 + 1] - s.radii[2][j0])),
                    static_cast<double>(s.radii[2][j0]));
      ui_->ExpectBox("ERROR", text);
    }
    // CheckExcessGradients returns true when the data pass and false when the run is stopped.
    EXPECT_EQ(CheckExcessGradients(), !c.stopped);
    EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  }
  // Fluorescence data are never screened.
  reset();
  for (int k = 1; k <= 4; ++k) s.signals[2][j0 + k] = s.signals[2][j0 + k - 1] + 6.0f;
  // The same four steps at 600/cm pass once the fluorescence flag is set, and no box is queued for
  // them.
  CurrentDataTypeFlags().fluorescence = 1;
  EXPECT_TRUE(CheckExcessGradients());
}

TEST_F(RoadRun, ResidualReviewAdvisesOnlyAboveTheThresholds) {
  Load();
  OneSpecies("5.0", "5.0");
  ScanSet& s = CurrentScanSet();
  // offset makes every residual equal to d by setting each model point to its signal plus d.
  auto offset = [&](float d) {
    for (int i = 1; i <= s.count; ++i)
      for (int j = 1; j <= s.points[i]; ++j) s.model[i][j] = s.signals[i][j] + d;
  };
  // A uniform residual of 0.021 brings the advice and 0.0199 does not, so the threshold lies
  // between the two.
  offset(0.021f);
  ui_->ExpectBox("Help Wizard", "Residuals seem larger than typically expected");
  CheckResidualSize();
  EXPECT_TRUE(ui_->AllConsumed());
  offset(0.0199f);
  CheckResidualSize();
  // Larger residuals near the meniscus than elsewhere give their own advice.
  offset(0.001f);
  // Only the first fitted point of each scan gets 0.011 in all, eleven times the residual
  // elsewhere.
  for (int i = 1; i <= s.count; ++i) s.model[i][s.firstFitPoint[i]] += 0.01f;
  ui_->ExpectBox("Help Wizard", "Residuals close to meniscus are significantly larger");
  CheckResidualSize();
  // A fitted meniscus at its bound.
  offset(0.001f);
  gModelParameterVector.F[13] = 1;
  // The fitted meniscus in slot 13 sitting exactly at meniscusMin brings the advice; 1e-4 above it
  // brings none.
  gModelParameterVector.P[13] = gFitEngineState.meniscusMin;
  ui_->ExpectBox("Help Wizard", "Meniscus estimate has reached max/min value.");
  CheckResidualSize();
  gModelParameterVector.P[13] = gFitEngineState.meniscusMin + 1e-4f;
  CheckResidualSize();
  ExpectScriptMet();
}

// Command 203 raises, in order, the box saying fit parameters cannot be saved, then three save
// dialogs; the last two get an empty result, so only fitted data are written.
TEST_F(RoadRun, SaveFitDataOffersThreeDialogsWithThePresetNames) {
  Load();
  OneSpecies("5.0", "5.0");
  Window().Dispatch(213);
  // One file is written per loaded scan: Load's four scans give f0001.ra1 to f0004.ra1.
  const std::string fits = (dir_ / "f0000x.rxx").string();
  platform::FileDialogResult chosen;
  chosen.accepted = true;
  chosen.paths = {fits};
  ui_->ExpectBox("SAVE PARAMETERS", "cannot save fit parameters of current model");
  ui_->ExpectFiles("save fitted data as", chosen);
  ui_->ExpectFiles("save residuals as", platform::FileDialogResult{});
  ui_->ExpectFiles("save some fit parameters as", platform::FileDialogResult{});
  Window().Dispatch(203);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  // The dialogs open beside the data, not wherever the program was started:
  // the fitted data under their bare name, the next two in the folder the
  // fitted data went to.
  std::vector<std::string> presets;
  // Each file-dialog entry in the transcript carries its preset name; they are collected in order.
  for (const platform::TranscriptEntry& e : ui_->transcript)
    if (e.kind == platform::InteractionKind::FileDialog) presets.push_back(e.text);
  const auto inData = [&](const char* name) { return platform::Combine(CurrentScanSet().dataFolder, name); };
  EXPECT_EQ(presets, (std::vector<std::string>{"f0000x.rxx", inData("r0000x.rxx"), inData("fitparams.rxx")}));
  ASSERT_EQ(ui_->fileRequests.size(), 3u);
  for (const platform::FileDialogRequest& r : ui_->fileRequests) {
    EXPECT_TRUE(r.save) << r.title;
    EXPECT_FALSE(r.multiSelect) << r.title;
    // equivalent compares folders as the file system resolves them, so two spellings of one folder
    // still match.
    EXPECT_TRUE(std::filesystem::equivalent(r.initialFolder, dir_)) << r.title;
  }
  EXPECT_EQ(std::filesystem::equivalent(CurrentScanSet().dataFolder, dir_), true);
  for (const char* name : {"f0001.ra1", "f0002.ra1", "f0003.ra1", "f0004.ra1"})
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "r0001.ra1"));
  // The names are kept for later: the chosen f0000x.rxx, and the residuals name with r in place of
  // f.
  EXPECT_EQ(DefaultFitDataName(), "f0000x.rxx");
  EXPECT_EQ(DefaultResidualsName(), "r0000x.rxx");
  EXPECT_FALSE(Window().DialogOpen);

  // Fitted data saved in another folder: the next two dialogs open there.
  const std::filesystem::path elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  chosen.paths = {(elsewhere / "f0000x.rxx").string()};
  ui_->transcript.clear();
  ui_->fileRequests.clear();
  ui_->ExpectBox("SAVE PARAMETERS", "cannot save fit parameters of current model");
  ui_->ExpectFiles("save fitted data as", chosen);
  ui_->ExpectFiles("save residuals as", platform::FileDialogResult{});
  ui_->ExpectFiles("save some fit parameters as", platform::FileDialogResult{});
  Window().Dispatch(203);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  ASSERT_EQ(ui_->fileRequests.size(), 3u);
  // Index 0 is the fitted data dialog itself; only the two dialogs after it must follow the folder
  // just chosen.
  for (std::size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(platform::SplitPath(ui_->fileRequests[k].presetName).folder, platform::SplitPath(chosen.paths[0]).folder)
        << ui_->fileRequests[k].title;
    EXPECT_EQ(ui_->fileRequests[k].initialFolder, platform::SplitPath(chosen.paths[0]).folder);
  }
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "f0001.ra1"));
}

// The final state is saved only while the final-state option is on; the file
// holds the last scan's model and reads back as a scan.
TEST_F(RoadRun, EquilibriumDataIsTheLastModelCurveAndOnlyWithTheFinalStateOption) {
  Load();
  OneSpecies("5.0", "5.0");
  Window().Dispatch(213);
  // With the option off, command 225 raises no dialog; no file dialog is queued, so one would be
  // recorded as a failure.
  LammSettings().OptionToggle223 = 0;
  Window().Dispatch(225);  // asks nothing
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();

  LammSettings().OptionToggle223 = 1;
  const std::string eq = (dir_ / "eq.ra1").string();
  platform::FileDialogResult chosen;
  chosen.accepted = true;
  chosen.paths = {eq};
  ui_->ExpectFiles("save equilibrium data as", chosen);
  Window().Dispatch(225);
  LammSettings().OptionToggle223 = 0;
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  ASSERT_TRUE(std::filesystem::exists(eq));
  std::ifstream in(eq);
  std::string description;
  // The file begins with a description line naming equilibrium and a header line, followed by
  // radius and value pairs.
  std::getline(in, description);
  EXPECT_NE(description.find("equilibrium"), std::string::npos) << description;
  const ScanSet& s = CurrentScanSet();
  // order maps positions to scan indices, so s.order[s.count] is the scan last in order, not
  // necessarily the one stored at index count.
  const int last = s.order[s.count];
  std::string header;
  std::getline(in, header);
  double r = 0, c = 0;
  in >> r >> c;
  EXPECT_NEAR(r, s.radii[last][1], 1e-4);
  EXPECT_NEAR(c, s.model[last][1], 1e-4);
  EXPECT_FALSE(Window().DialogOpen);
}

}  // namespace

namespace {

TEST_F(RoadRun, DistributionDialogsEditTheDistributionSettings) {
  Load();
  Window().Dispatch(514);  // "Continuous c(s) Conformational Change Model"
  ASSERT_EQ(gModelSelectorFlags.ConformationalChangeCSModel, 1);
  EXPECT_TRUE(Window().IsMenuItemChecked(514));
  EXPECT_FALSE(Window().IsMenuItemChecked(275));
  EXPECT_EQ(ChooseParamsTemplate(), 329);
  forms_.Expect({"Continuous c(s) with Conformational Change",
                 {{405, "60"}, {406, "0.5"}, {407, "12"}, {412, "150000"}, {414, "3"}, {428, "8"}, {419, "1.4"},
                  {421, "1.002"}, {426, "0.01100"}, {435, "5.9500"}, {437, "7.1800"}},
                 {{416, 1}, {417, 0}, {424, 1}}});
  Window().Dispatch(212);
  ASSERT_TRUE(forms_.failures.empty()) << forms_.failures.front();
  const FormDialog& shown = forms_.seen.at(0);
  EXPECT_EQ(shown.Find(412)->label, "Mw");
  EXPECT_EQ(shown.Find(424)->label, "log spaced s grid");
  const ContiSettings& cs = Conti();
  EXPECT_FLOAT_EQ(cs.resolution, 60);
  EXPECT_FLOAT_EQ(cs.sMin, 0.5f);
  EXPECT_FLOAT_EQ(cs.sMax, 12);
  EXPECT_FLOAT_EQ(cs.conformationM, 150000);
  EXPECT_FLOAT_EQ(cs.conformationSMin, 3);
  EXPECT_FLOAT_EQ(cs.conformationSMax, 8);
  EXPECT_FLOAT_EQ(cs.ffValue, 1.4f);
  EXPECT_EQ(cs.fitFfValue, 1);
  EXPECT_EQ(cs.logSpacedGrid, 1);
  // The viscosity is stored divided by 0.01002, so the entered 0.011 becomes about 1.0978.
  EXPECT_FLOAT_EQ(gSolutionConditions.density, 1.002f);
  EXPECT_NEAR(gSolutionConditions.viscosity, 0.011 / 0.01002, 1e-6);

  // A log grid cannot start at 0: the dialog says so and comes back.
  ui_->ExpectBox("", "smin = 0 is incompatible with log spacing of grid");
  forms_.Expect({"", {{406, "0"}}, {{424, 1}}});
  forms_.Expect({"", {{406, "0.2"}}, {}});
  Window().Dispatch(212);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
  EXPECT_EQ(forms_.seen.size(), 3u);
  EXPECT_EQ(cs.logSpacedGrid, 0);
  EXPECT_FLOAT_EQ(cs.sMin, 0.2f);
}

}  // namespace

namespace {

TEST_F(RoadRun, SelfAssociationAndNonidealModelsTakeTheirStartValues) {
  Window();
  // The command takes the monomer mass and its fit flag into slot 1 and derives the other species
  // from it: 4 × 25000 = 100000 in slot 2 and 8 × 25000 = 200000 in slot 12.
  gAssociationModelParams.monomer3 = 25000;
  gAssociationModelParams.monomer3Fit = 1;
  gFitEngineState.molarMassParameters = 0;
  Window().Dispatch(520);  // 1-4-8 self-association
  EXPECT_EQ(gModelSelectorFlags.MonomerTetramerOctamerModel, 1);
  EXPECT_EQ(gFitEngineState.molarMassParameters, 1);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[1], 25000);
  EXPECT_EQ(gModelParameterVector.F[1], 1);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[2], 100000);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[12], 200000);
  EXPECT_EQ(LammSettings().claverieAlgorithm, 1);
  EXPECT_EQ(ChooseParamsTemplate(), 330);

  // Non-ideal sedimentation refuses equilibrium data and leaves the model.
  CurrentScanSet().equilibriumMode = 1;
  // With equilibrium data, command 227 is refused and 520 stays selected; with velocity data the
  // same command is accepted.
  ui_->ExpectBox("ERROR", "this model is not implemented for equilibrium data");
  Window().Dispatch(227);
  EXPECT_EQ(gModelSelectorFlags.NonidealSingleSpeciesModel, 0);
  EXPECT_EQ(gModelSelectorFlags.MonomerTetramerOctamerModel, 1);
  CurrentScanSet().equilibriumMode = 0;
  // The logKs set here is carried into slot 10 by the next command, which also returns
  // molarMassParameters to 0.
  gAssociationModelParams.logKs = -1.5f;
  Window().Dispatch(227);
  EXPECT_EQ(gModelSelectorFlags.NonidealSingleSpeciesModel, 1);
  EXPECT_EQ(gModelSelectorFlags.MonomerTetramerOctamerModel, 0);
  EXPECT_FLOAT_EQ(gModelParameterVector.P[10], -1.5f);
  EXPECT_EQ(gFitEngineState.molarMassParameters, 0);
  EXPECT_TRUE(Window().IsMenuItemChecked(227));
  EXPECT_EQ(ChooseParamsTemplate(), 325);
  Window().Dispatch(1099);  // the hindered variant has no menu item of its own
  EXPECT_FALSE(Window().IsMenuItemChecked(227));
  // 1099 unticks 227 yet uses a template of its own, 1101.
  EXPECT_EQ(ChooseParamsTemplate(), 1101);
  EXPECT_TRUE(ui_->failures.empty()) << ui_->failures.front();
}

}  // namespace

namespace {

TEST_F(RoadRun, ZoneDistributionSwitchesRegularisationAndTheMobilityModelNeedsItsData) {
  Window();
  // Maximum entropy on and second derivative off make the command announce its switch to
  // Tikhonov-Phillips regularization.
  Conti().secondDerivative = 0;
  Conti().maxEntropy = 1;
  ui_->ExpectBox("ls-g(s)", "Please Note: Switching now to Tikhonov-Phillips Regularization");
  Window().Dispatch(511);  // "Analytical Zone Centrifugation c(s)"
  const ModelSelectorFlags& m = gModelSelectorFlags;
  EXPECT_EQ(m.ZoneCentrifugationCSModel, 1);
  EXPECT_EQ(m.ZoneCentrifugationModel, 1);
  EXPECT_EQ(m.CSModel, 1);
  EXPECT_FLOAT_EQ(Conti().sMin, 2);  // no scans: the model's own range
  EXPECT_FLOAT_EQ(Conti().sMax, 20);
  EXPECT_FLOAT_EQ(Conti().confidenceLevel, 0.99f);
  EXPECT_EQ(gModelParameterVector.F[23], 1);
  EXPECT_TRUE(Window().IsMenuItemChecked(511));
  EXPECT_TRUE(Window().IsMenuItemChecked(294));
  EXPECT_FALSE(Window().IsMenuItemChecked(295));
  EXPECT_EQ(LammSettings().movingHatAlgorithm, 1);
  EXPECT_EQ(ChooseParamsTemplate(), 326);
  // Selecting it again changes nothing and says nothing.
  Window().Dispatch(511);

  // No box was queued for the repeated 511, so ExpectScriptMet also confirms that it said nothing;
  // with no electrophoresis data loaded, 513 is refused and leaves its flag at 0.
  ui_->ExpectBox("ERROR", "need electrophoresis data for this model");
  Window().Dispatch(513);
  EXPECT_EQ(m.ElectrophoresisCVModel, 0);
  ExpectScriptMet();
}

}  // namespace
