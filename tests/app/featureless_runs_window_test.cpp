// Runs and fits over featureless scans (a level with or without noise):
// an exact fit is a result of every regularisation, the fits end by
// themselves, and a fit's end is said over the picture of that end.
// The program's headers come first: Qt's keyword macros must not reach them.
#include "fit_keys_fixture.h"

namespace {

// Scans of a featureless cell written as files: every value `level` plus
// normal noise of `noise` (seeded), `scans` scans from 1200 s, `apart`
// seconds apart.
class FeaturelessRuns : public FitKeys {
 protected:
  // The key that stops a fit running on, so that it fails instead of
  // hanging: once, after 500 evaluations of one Fit, six times the most a
  // row here takes (87, twenty scans by Marquardt-Levenberg). Counted in
  // evaluations, not in calls of the pump: a wait for the workers pumps
  // every 10 ms, so on a busy machine the same count of calls came earlier
  // in the fit and its end changed with the load.
  static void PressAfterManyEvaluations(bool& pressed) {
    if (pressed || gFitEngineState.fitEvaluations < 500) return;
    pressed = true;
    platform::PostKeyDown(' ');
  }
  std::vector<std::string> WriteFlat(double level, double noise, int scans, double apart, unsigned seed) {
    std::vector<std::string> paths;
    std::mt19937 gen(seed);
    std::normal_distribution<double> n01(0.0, 1.0);
    const double omega = 50000 * M_PI / 30.0;
    for (int k = 1; k <= scans; ++k) {
      const double t = 1200.0 + apart * (k - 1);
      char name[32];
      std::snprintf(name, sizeof name, "%05d.ra1", k);
      const std::string path = (dir_ / name).string();
      std::string text = "featureless cell\n";
      char line[160];
      std::snprintf(line, sizeof line, "R 1 20.0 50000 %ld %1.4e 280 1\n", static_cast<long>(t), omega * omega * t);
      text += line;
      for (int j = 0; j < 120; ++j) {
        std::snprintf(line, sizeof line, "   %1.4f  %1.5e   %1.5e \n", 5.95 + 0.01 * j, level + noise * n01(gen), 0.0);
        text += line;
      }
      std::ofstream(path) << text;
      paths.push_back(path);
    }
    return paths;
  }
  // The model chosen with its entries and the TI noise fitted, then Run.
  void RunOn(const std::vector<std::string>& paths, int model, const std::vector<std::pair<int, std::string>>& entries,
             bool maxEntropy) {
    Shown();
    ASSERT_TRUE(LoadAllData(PickedFiles(std::filesystem::path(paths.front()).parent_path(), paths)));
    ui_->lenient = true;
    Window().Dispatch(model);
    forms_.Expect({"", entries, {{431, 1}}});
    Window().Dispatch(212);
    Conti().maxEntropy = maxEntropy;
    ui_->transcript.clear();
    Window().Dispatch(213);
    Drain();
  }
};

// An exact fit (every value 0.5, which the TI noise takes whole: chi^2 = 0)
// is a result of every regularisation: rmsd 0, a finite distribution, no
// box, and the program goes on.
TEST_F(FeaturelessRuns, AnExactFitIsAResultOfEveryRegularization) {
  struct Row {
    int model;
    bool maxEntropy;
    std::vector<std::pair<int, std::string>> entries;
  };
  for (const Row& row : {Row{275, true, {{405, "30"}}}, Row{275, false, {{405, "30"}}},
                         Row{595, false, {{405, "15"}, {428, "4"}}}}) {
    SCOPED_TRACE(row.model * 10 + row.maxEntropy);
    StartAgain();
    RunOn(WriteFlat(0.5, 0.0, 4, 600, 1), row.model, row.entries, row.maxEntropy);
    for (const auto& shown : ui_->transcript) ADD_FAILURE() << shown.caption << ": " << shown.text;
    EXPECT_FALSE(platform::QuitRequested());
    EXPECT_EQ(Conti().lastRunFailed, 0);
    EXPECT_LT(CalcRmsd(), 1e-6f);
    const ContiSettings& cs = Conti();
    for (int i = 1; i <= cs.gridSize; ++i) EXPECT_TRUE(std::isfinite(cs.distribution[i])) << i;
  }
}


// The example's scans with every value replaced by `level` + N(0, noise):
// the first `scans` of them, their headers (times) kept.
std::vector<std::string> FeaturelessExample(const std::filesystem::path& folder, int scans, double level,
                                            double noise, unsigned seed) {
  std::filesystem::create_directories(folder);
  std::mt19937 gen(seed);
  std::normal_distribution<double> n01(0.0, 1.0);
  std::vector<std::string> paths;
  for (int k = 1; k <= scans; ++k) {
    char file[16];
    std::snprintf(file, sizeof file, "%05d.RA1", k);
    std::ifstream in(std::filesystem::path(TARNEL_SOURCE_DIR) / "examples/cofs" / file);
    std::string line, text;
    for (int n = 0; std::getline(in, line); ++n) {
      if (n < 2) {
        text += line + "\n";
        continue;
      }
      double r = 0;
      if (std::sscanf(line.c_str(), "%lf", &r) != 1) continue;
      char row[80];
      std::snprintf(row, sizeof row, "   %1.4f  %1.5e   %1.5e \n", r, level + noise * n01(gen), 0.0);
      text += row;
    }
    const std::string path = (folder / file).string();
    std::ofstream(path) << text;
    paths.push_back(path);
  }
  return paths;
}

// Featureless scans (0.5 + N(0, 0.01), pure noise, two scans) through the
// Runs of c(s) and c(s,f/f0) at their defaults on one thread end by
// themselves, finite, and say what they did. (The draw of seed 3 made the
// active set of NNLS cycle for hours under the regularisation of c(s,f/f0).)
TEST_F(FeaturelessRuns, FeaturelessExampleScansEndByThemselves) {
  struct Row {
    const char* name;
    int model;
    int scans;
    double level;
    unsigned seed;
    bool maxEntropy;
    std::vector<std::pair<int, std::string>> entries = {};
    // The search of alpha must end short of its ratio, and say so.
    bool shortOfTheRatio = false;
  };
  for (const Row& row : {Row{"cs-maxent", 275, 36, 0.5, 7, true}, Row{"cs-tikhonov", 275, 36, 0.5, 7, false, {}, true},
                         Row{"cs-noise", 275, 36, 0.0, 5, false, {}, true}, Row{"csff0-7", 595, 36, 0.5, 7, false, {}, true},
                         Row{"csff0-3", 595, 36, 0.5, 3, false, {}, true}, Row{"csff0-two", 595, 2, 0.5, 3, false, {}, true}}) {
    SCOPED_TRACE(row.name);
    StartAgain();
    Conti().multipleThreads = 0;
    RunOn(FeaturelessExample(dir_ / row.name, row.scans, row.level, 0.01, row.seed), row.model, row.entries, row.maxEntropy);
    const int trials = Regularization().trials;
    // Each trial solves the whole system again: once the ratio no longer
    // moves with alpha, a few more show that it cannot reach its target.
    if (row.shortOfTheRatio) {
      EXPECT_FALSE(Regularization().limitNote.empty());
      EXPECT_LE(trials, 12);
    }
    EXPECT_FALSE(platform::QuitRequested());
    const ContiSettings& cs = Conti();
    ASSERT_GT(cs.gridSize, 0);
    for (int i = 1; i <= cs.gridSize; ++i) EXPECT_TRUE(std::isfinite(cs.distribution[i])) << i;
    const float rmsd = CalcRmsd();
    EXPECT_TRUE(std::isfinite(rmsd) && rmsd < 0.02f) << rmsd;
    // A regularisation that did not reach its ratio says so, in its own
    // words or in the error box of the limit that ended it.
    const RegularizationState& reg = Regularization();
    if (!reg.limitNote.empty()) {
      bool said = false;
      for (const auto& shown : ui_->transcript)
        said = said || shown.text == reg.limitNote || (!reg.limitBox.empty() && shown.text == reg.limitBox);
      EXPECT_TRUE(said) << reg.limitNote;
    }
  }
}

// Featureless scans through a Fit of c(s) with f/f0, meniscus, bottom and
// baseline floated, and of c(s,f/f0) with meniscus, bottom and baseline,
// by the simplex, Marquardt-Levenberg and annealing on one thread: flat
// (every value 0.5, an exact fit), pure noise, 0.5 + noise, and two scans
// minutes or hours apart. Nothing in them settles f/f0, the meniscus or the
// bottom: the distribution lowers chi-square no more than its amplitudes
// fit noise, and every fit ends by itself from its start on the quantities
// the data do not determine, all of them named (never the time bound,
// never a stop), says so in one box, and leaves a finite result with f/f0
// within its ceiling. A key pressed after many evaluations would stop a fit
// that runs on, so that it fails here instead of hanging. With maximum
// entropy the search of alpha over a distribution that does not change with
// it (0 or flat) ends short of its ratio: that is said in the same one box.
TEST_F(FeaturelessRuns, FeaturelessFitsEndByThemselves) {
  struct Row {
    const char* name;
    int model;
    Method method;
    double level, noise;
    int scans;
    double apart;
    bool maxEntropy = false;
    bool example = false;  // the example's first `scans` scans, every value replaced
    bool twice = false;    // fitted again from its end by the same method
  };
  const Row rows[] = {
      {"cs simplex flat", 275, Method::Simplex, 0.5, 0.0, 4, 600},
      {"cs simplex noise", 275, Method::Simplex, 0.0, 0.01, 4, 600},
      {"cs simplex 0.5 + noise", 275, Method::Simplex, 0.5, 0.01, 4, 600},
      {"cs simplex two scans minutes apart", 275, Method::Simplex, 0.5, 0.01, 2, 300},
      {"cs simplex two scans hours apart", 275, Method::Simplex, 0.5, 0.01, 2, 3 * 3600},
      {"cs marquardt flat", 275, Method::Marquardt, 0.5, 0.0, 4, 600},
      {"cs marquardt noise", 275, Method::Marquardt, 0.0, 0.01, 4, 600},
      {"cs marquardt 0.5 + noise", 275, Method::Marquardt, 0.5, 0.01, 4, 600},
      {"cs marquardt two scans minutes apart", 275, Method::Marquardt, 0.5, 0.01, 2, 300},
      {"cs marquardt two scans hours apart", 275, Method::Marquardt, 0.5, 0.01, 2, 3 * 3600},
      {"csff0 simplex flat", 595, Method::Simplex, 0.5, 0.0, 4, 600},
      {"csff0 simplex 0.5 + noise", 595, Method::Simplex, 0.5, 0.01, 4, 600},
      {"csff0 marquardt noise", 595, Method::Marquardt, 0.0, 0.01, 4, 600},
      {"csff0 marquardt two scans hours apart", 595, Method::Marquardt, 0.5, 0.01, 2, 3 * 3600},
      {"cs annealing flat", 275, Method::Annealing, 0.5, 0.0, 4, 600},
      {"cs annealing 0.5 + noise", 275, Method::Annealing, 0.5, 0.01, 4, 600},
      {"cs annealing two scans hours apart", 275, Method::Annealing, 0.5, 0.01, 2, 3 * 3600},
      {"csff0 simplex two scans hours apart", 595, Method::Simplex, 0.5, 0.01, 2, 3 * 3600},
      {"csff0 annealing noise", 595, Method::Annealing, 0.0, 0.01, 4, 600},
      {"cs simplex maxent example 0.5 + noise", 275, Method::Simplex, 0.5, 0.01, 36, 300, true, true},
      {"cs simplex maxent flat", 275, Method::Simplex, 0.5, 0.0, 4, 600, true},
      {"cs simplex maxent two scans hours apart", 275, Method::Simplex, 0.5, 0.01, 2, 3 * 3600, true},
      {"cs marquardt maxent 0.5 + noise", 275, Method::Marquardt, 0.5, 0.01, 4, 600, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAgain();
    Conti().multipleThreads = 0;
    const std::vector<std::pair<int, std::string>> entries =
        row.model == 275 ? std::vector<std::pair<int, std::string>>{{405, "15"}, {406, "1"}, {407, "10"}, {435, "5.9000"}, {437, "7.2000"}}
                         : std::vector<std::pair<int, std::string>>{{405, "10"}, {406, "1"}, {407, "10"}, {428, "3"}, {435, "5.9000"}, {437, "7.2000"}};
    Shown();
    const std::filesystem::path folder = row.example ? dir_ / row.name : dir_;
    ASSERT_TRUE(LoadAllData(PickedFiles(folder, row.example ? FeaturelessExample(folder, row.scans, row.level, row.noise, 7)
                                                            : WriteFlat(row.level, row.noise, row.scans, row.apart, 7))));
    ui_->lenient = true;
    Window().Dispatch(row.model);
    std::vector<std::pair<int, int>> checks{{431, 1}, {432, 1}, {434, 1}, {436, 1}};
    if (row.model == 275) checks.push_back({416, 1});
    forms_.Expect({"", entries, checks});
    Window().Dispatch(212);
    Conti().maxEntropy = row.maxEntropy;
    Window().Dispatch(213);
    Drain();
    FitEngineState& fs = gFitEngineState;
    fs.meniscusMin = 5.8f;
    fs.meniscusMax = 5.95f;
    fs.bottomMin = 7.14f;
    fs.bottomMax = 7.6f;
    Choose(row.method);
    bool pressed = false;
    platform::SetEventPump([&pressed] { PressAfterManyEvaluations(pressed); });
    ui_->transcript.clear();
    const auto start = std::clock();
    Window().Dispatch(215);
    platform::SetEventPump({});
    Drain();
    std::printf("%s: %.1f s CPU, %s: %s\n", row.name, double(std::clock() - start) / CLOCKS_PER_SEC,
                FitEndKindName(LastFitEnd().kind).c_str(), LastFitEnd().text.c_str());
    EXPECT_FALSE(platform::QuitRequested());
    const FitEndKind end = LastFitEnd().kind;
    EXPECT_EQ(end, FitEndKind::Undetermined) << FitEndKindName(end) << ": " << LastFitEnd().text;
    const std::string named = row.model == 275 ? "the data do not determine f/f0, meniscus and bottom; "
                                               : "the data do not determine meniscus and bottom; ";
    EXPECT_EQ(LastFitEnd().text.rfind("the data show no sedimenting material beyond the noise (the ", 0), 0u)
        << LastFitEnd().text;
    EXPECT_NE(LastFitEnd().text.find(named), std::string::npos) << LastFitEnd().text;
    // One box in the end's own words, which say what the regularisation of
    // the result had to say.
    int boxes = 0;
    for (const auto& shown : ui_->transcript) boxes += shown.text == LastFitEnd().text;
    EXPECT_EQ(boxes, 1);
    if (!row.maxEntropy && !Regularization().limitNote.empty()) {
      EXPECT_NE(LastFitEnd().text.find(Regularization().limitNote), std::string::npos) << LastFitEnd().text;
    }
    // No other box: a solve that fails inside a trial rejects the trial.
    for (const auto& shown : ui_->transcript)
      if (shown.kind == platform::InteractionKind::MessageBox) {
        EXPECT_EQ(shown.text, LastFitEnd().text);
      }
    const ContiSettings& cs = Conti();
    for (int i = 1; i <= cs.gridSize; ++i) EXPECT_TRUE(std::isfinite(cs.distribution[i])) << i;
    EXPECT_TRUE(std::isfinite(CalcRmsd()));
    if (row.model == 275) {
      EXPECT_TRUE(cs.ffValue > 0.0f && cs.ffValue <= ContiFrictionalRatioCeilingInUse()) << cs.ffValue;
    }
    EXPECT_GE(gModelParams.meniscus, fs.meniscusMin);
    EXPECT_LE(gModelParams.meniscus, fs.meniscusMax);
  }
}

// Pure noise about 0.5 (N(0, 0.01)) through a Fit of c(s) with f/f0 and
// the meniscus floated and no noise terms, by the simplex and by
// Marquardt-Levenberg on one thread: the level is material, f/f0 has no
// say in it, and both methods end alike, finite, f/f0 within its ceiling.
// The end is shown as the fit left it: a Run of the end's parameters
// gives the same distribution, curves and rmsd to the bit.
TEST_F(FeaturelessRuns, PureNoiseAboutALevelWithoutNoiseTermsEndsAlikeByEveryMethod) {
  struct Row {
    const char* name;
    int scans;
    unsigned seed;
    bool example = false;  // the example's first `scans` scans, every value replaced
    bool twice = false;    // fitted again from its end by the same method
  };
  // The example's 36 scans took the simplex 86 s of CPU, ending reached at
  // f/f0 100 where Marquardt-Levenberg named f/f0 undetermined.
  for (const Row& row : {Row{"six scans", 6, 7}, Row{"twenty scans", 20, 8}, Row{"the example's twenty scans", 20, 9, true, true},
                         Row{"the example's 36 scans", 36, 10, true}}) {
    std::vector<std::string> ends;
    for (Method method : {Method::Simplex, Method::Marquardt}) {
      SCOPED_TRACE(std::string(row.name) + (method == Method::Simplex ? " simplex" : " marquardt"));
      StartAgain();
      Conti().multipleThreads = 0;
      Shown();
      const std::filesystem::path folder = row.example ? dir_ / "example" : dir_;
      ASSERT_TRUE(LoadAllData(PickedFiles(folder, row.example ? FeaturelessExample(folder, row.scans, 0.5, 0.01, row.seed)
                                                              : WriteFlat(0.5, 0.01, row.scans, 600, row.seed))));
      ui_->lenient = true;
      Window().Dispatch(275);
      forms_.Expect({"", {{405, "15"}, {406, "1"}, {407, "10"}, {435, "5.9000"}}, {{431, 0}, {455, 0}, {432, 0}, {416, 1}, {434, 1}}});
      Window().Dispatch(212);
      Window().Dispatch(213);
      Drain();
      FitEngineState& fs = gFitEngineState;
      fs.meniscusMin = 5.8f;
      fs.meniscusMax = 5.95f;
      Choose(method);
      bool pressed = false;
      platform::SetEventPump([&pressed] { PressAfterManyEvaluations(pressed); });
      const auto start = std::clock();
      // An end away from a minimum says that a second Fit continues from
      // there: so it does, once more at most.
      for (int fit = 1; fit <= 3; ++fit) {
        Window().Dispatch(215);
        Drain();
        std::printf("%s, fit %d: %.1f s CPU, %s: %s\n", row.name, fit, double(std::clock() - start) / CLOCKS_PER_SEC,
                    FitEndKindName(LastFitEnd().kind).c_str(), LastFitEnd().text.c_str());
        if (LastFitEnd().kind != FitEndKind::NotReached) break;
        EXPECT_LT(fit, 3) << LastFitEnd().text;
      }
      // The simplex's end check found a tenth of f/f0 1.1 units lower here:
      // the fit goes on from there by itself, and a second Fit from its end
      // lowers chi-square (the data's points, sigma the noise put in) by
      // less than a unit.
      if (row.twice) {
        const ScanSet& ss = CurrentScanSet();
        double points = 0.0;
        for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
        const double before = CalcRmsd();
        const std::string told = LastFitEnd().text;
        Window().Dispatch(215);
        Drain();
        const double after = CalcRmsd();
        std::printf("%s, fitted again: rmsd %.7f -> %.7f, %s\n", row.name, before, after, LastFitEnd().text.c_str());
        EXPECT_LT(points * (before * before - after * after) / (0.01 * 0.01), 1.0) << told;
      }
      platform::SetEventPump({});
      const ContiSettings& cs = Conti();
      EXPECT_NE(LastFitEnd().kind, FitEndKind::Stopped) << LastFitEnd().text;
      EXPECT_NE(LastFitEnd().kind, FitEndKind::Limit) << LastFitEnd().text;
      ends.push_back(FitEndKindName(LastFitEnd().kind) + ": " + LastFitEnd().text.substr(0, LastFitEnd().text.find(':')));
      for (int i = 1; i <= cs.gridSize; ++i) EXPECT_TRUE(std::isfinite(cs.distribution[i])) << i;
      EXPECT_TRUE(std::isfinite(CalcRmsd()));
      EXPECT_TRUE(cs.ffValue > 0.0f && cs.ffValue <= ContiFrictionalRatioCeilingInUse()) << cs.ffValue;
      EXPECT_GE(gModelParams.meniscus, fs.meniscusMin);
      EXPECT_LE(gModelParams.meniscus, fs.meniscusMax);
      // The level of 0.5 is the distribution's whole amplitude.
      EXPECT_NEAR(cs.totalAmplitude, 0.5, 0.02);
      const std::vector<float> curves = ModelCurves();
      const std::vector<float> distribution(cs.distribution + 1, cs.distribution + cs.gridSize + 1);
      const float rmsd = gFitEngineState.currentRmsd, total = cs.totalAmplitude;
      Window().Dispatch(213);
      Drain();
      EXPECT_TRUE(ModelCurves() == curves);
      EXPECT_TRUE(std::vector<float>(cs.distribution + 1, cs.distribution + cs.gridSize + 1) == distribution);
      EXPECT_EQ(gFitEngineState.currentRmsd, rmsd);
      EXPECT_EQ(cs.totalAmplitude, total);
    }
    EXPECT_EQ(ends[0], ends[1]);
  }
}

// The window's pixels when a box without caption (a fit's end) comes.
class PictureAtBox : public platform::ScriptedUserInterface {
 public:
  explicit PictureAtBox(TXLAWindow& w) : w_(w) {}
  int MessageBox(const std::string& caption, const std::string& text, platform::BoxButtons buttons,
                 platform::BoxIcon icon) override {
    if (caption.empty() && w_.Frame().Surface()) {
      busy = w_.FitBusy;
      pixels = w_.Frame().Surface()->CopyPixels(0, 0, 1000, 700);
    }
    return ScriptedUserInterface::MessageBox(caption, text, buttons, icon);
  }
  bool busy = true;
  platform::Bitmap pixels;

 private:
  TXLAWindow& w_;
};

// Featureless scans with f/f0 and the meniscus fitted end their fit by
// themselves with one box that says how, and that box stands over the
// picture of the end (the best model's curves, one report): over the
// picture of the start, with the end's report written beside the start's,
// the user read of kept parameters that the window did not show.
TEST_F(FeaturelessRuns, AFitsEndIsSaidOverThePictureOfThatEnd) {
  const std::vector<std::string> paths = FeaturelessExample(dir_ / "two", 2, 0.5, 0.01, 11);
  Shown();
  ASSERT_TRUE(LoadAllData(PickedFiles(dir_ / "two", paths)));
  ui_->lenient = true;
  Window().Dispatch(275);
  forms_.Expect({"", {{405, "30"}}, {{431, 0}, {416, 1}, {434, 1}}});
  Window().Dispatch(212);
  Window().Dispatch(213);
  Drain();
  for (Method method : {Method::Simplex, Method::Marquardt}) {
    SCOPED_TRACE(method == Method::Simplex ? "simplex" : "marquardt");
    scope_.reset();
    auto watch = std::make_unique<PictureAtBox>(Window());
    PictureAtBox& at = *watch;
    ui_ = std::move(watch);
    ui_->lenient = true;
    scope_ = std::make_unique<platform::ScopedUI>(*ui_);
    Choose(method);
    Window().Dispatch(215);
    Drain();
    // (Here the simplex ends saying that the data do not determine f/f0,
    // Marquardt at its minimum, in silence.)
    int ends = 0;
    for (const auto& t : ui_->transcript) ends += t.caption.empty();
    EXPECT_EQ(ends, LastFitEnd().kind == FitEndKind::Reached ? 0 : 1);
    if (ends == 0) continue;
    EXPECT_FALSE(at.busy);
    Window().Frame().Invalidate(true);
    Drain();
    EXPECT_TRUE(Window().Frame().Surface()->CopyPixels(0, 0, 1000, 700) == at.pixels);
  }
}

}  // namespace
