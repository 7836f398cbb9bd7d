// Keys and clicks that reach the window while a fit computes: the first one
// stops the fit, and whatever follows, however fast, leaves the best state
// found and its model on the screen.
// The program's headers come first: Qt's keyword macros must not reach them.
#include "fit_keys_fixture.h"

namespace {

struct KeyRun {
  const char* name;
  Method method;
  bool continuous;
  // The evaluation of the fit from which on the keys come: at 1 the first,
  // within the curvature of a Levenberg-Marquardt start.
  int from = 3;
  // Another model of the c(s) family (its command), the meniscus fitted,
  // over four scans and run once.
  int model = 0;
};

class FitKeysTable : public FitKeys, public ::testing::WithParamInterface<KeyRun> {};

TEST_P(FitKeysTable, KeysThroughoutAFitLeaveTheBestStateAndItsModel) {
  const KeyRun& k = GetParam();
  if (k.model) {
    Shown();
    LoadRun(4);
    gFitEngineState.fitTINoise = 0;
    ui_->lenient = true;
    Window().Dispatch(k.model);
    forms_.Expect({"", {{405, "15"}, {406, "1"}, {407, "10"}, {428, "4"}}, {{434, 1}}});
    Window().Dispatch(212);
    Window().Dispatch(213);
    Drain();
  } else if (k.continuous)
    ContinuousAnalysis();
  else
    DiscreteAnalysis();
  Choose(k.method);
  const double before = RmsdHere();
  ASSERT_GT(before, 0.0);
  const int sent = TypeThroughTheFit(k.from);
  ASSERT_GE(sent, 4) << "the keys never reached the fit";
  EXPECT_FALSE(Window().FitBusy);
  // Recorded as it was told, and said so after the counters.
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Stopped) << LastFitEnd().text;
  EXPECT_NE(LastFitInfoLines().line[2].find("Fit ended (stopped): the fit was stopped: the best parameters found are kept"),
            std::string::npos)
      << LastFitInfoLines().line[2];
  // Shown is what is reported: the model on the screen is the one whose
  // rmsd the report gives, and it is no worse than the state before.
  const double after = RmsdHere();
  EXPECT_NEAR(ReportedRmsd(), after, 5e-6);
  EXPECT_LE(after, before * 1.0001);
  if (k.continuous) {
    const ContiSettings& cs = Conti();
    float largest = 0;
    for (int i = 1; i <= cs.gridSize; ++i) largest = std::max(largest, cs.distribution[i]);
    EXPECT_GT(largest, 0.0f);
  }
  // The keys after the first were taken by nobody: none waits for the next command.
  EXPECT_FALSE(platform::KeyDownPending());
  EXPECT_FALSE(platform::StopFlag().load());
  EXPECT_FALSE(platform::InputHeld());
  // The user learns that the fit was stopped and what it left, once.
  int told = 0;
  for (const auto& t : ui_->transcript)
    if (t.caption == "FIT" &&
        t.text.rfind("fit stopped by the user: the best fit found so far is kept (rmsd = ", 0) == 0) {
      ++told;
      EXPECT_NEAR(std::atof(t.text.c_str() + t.text.find("= ") + 2), after, 5e-6) << t.text;
      // The digits of the report's rmsd.
      const std::string& line = LastFitInfoLines().line[3];
      EXPECT_EQ(t.text.substr(t.text.find("= ") + 2, line.find(' ') - 5), line.substr(5, line.find(' ') - 5)) << line;
    }
  EXPECT_EQ(told, 1);
}

INSTANTIATE_TEST_SUITE_P(Fits, FitKeysTable,
                         ::testing::Values(KeyRun{"CsSimplex", Method::Simplex, true},
                                           KeyRun{"CsMarquardt", Method::Marquardt, true},
                                           KeyRun{"CsAnnealing", Method::Annealing, true},
                                           KeyRun{"DiscreteSimplex", Method::Simplex, false},
                                           KeyRun{"DiscreteMarquardt", Method::Marquardt, false},
                                           KeyRun{"DiscreteAnnealing", Method::Annealing, false},
                                           KeyRun{"CsSimplexFirst", Method::Simplex, true, 1},
                                           KeyRun{"CsMarquardtStart", Method::Marquardt, true, 1},
                                           KeyRun{"CsAnnealingFirst", Method::Annealing, true, 1},
                                           KeyRun{"DiscreteSimplexFirst", Method::Simplex, false, 1},
                                           KeyRun{"DiscreteMarquardtStart", Method::Marquardt, false, 1},
                                           KeyRun{"DiscreteAnnealingFirst", Method::Annealing, false, 1},
                                           KeyRun{"CsFf0MarquardtStart", Method::Marquardt, true, 1, 595},
                                           KeyRun{"CMMarquardtStart", Method::Marquardt, true, 1, 235},
                                           KeyRun{"LsgMarquardtStart", Method::Marquardt, true, 1, 288}),
                         [](const ::testing::TestParamInfo<KeyRun>& i) { return std::string(i.param.name); });

// Keys that a computation itself finds queued (no window between): the
// final evaluation of a stopped fit takes none of them.
TEST_F(FitKeys, QueuedKeysDoNotInterruptTheEvaluationThatEndsAStoppedFit) {
  ContinuousAnalysis();
  const double before = RmsdHere();
  int posted = 0;
  platform::SetEventPump([&] {
    if (gFitEngineState.evaluationsThisRun < 3 || posted >= 30) return;
    for (int burst = posted == 0 ? 4 : 1; burst > 0; --burst, ++posted) platform::PostKeyDown("ab \x1b"[posted % 4]);
  });
  ui_->lenient = true;
  Window().Dispatch(215);
  platform::SetEventPump({});
  Drain();
  ASSERT_GE(posted, 4);
  const double after = RmsdHere();
  EXPECT_NEAR(ReportedRmsd(), after, 5e-6);
  EXPECT_LE(after, before * 1.0001);
  const ContiSettings& cs = Conti();
  float largest = 0;
  for (int i = 1; i <= cs.gridSize; ++i) largest = std::max(largest, cs.distribution[i]);
  EXPECT_GT(largest, 0.0f);
}

// A key while Levenberg-Marquardt checks where a simplex fit ended stops
// the check: the fit keeps the lower of the two ends (the simplex's, as a
// fit that ran through gives it: its restarts draw their own steps), its
// model shown, and says once that it was stopped.
TEST_F(FitKeys, AKeyDuringTheCheckOfASimplexEndKeepsItsEnd) {
  DiscreteAnalysis();
  Choose(Method::Simplex);
  const std::vector<float> start(gModelParameterVector.P, gModelParameterVector.P + 13);
  ui_->lenient = true;
  Window().Dispatch(215);
  Drain();
  ASSERT_EQ(LastFitEnd().kind, FitEndKind::Reached) << LastFitEnd().text;
  // A reached end has no box: the progress line says it, and Show Last Fit
  // Info Again says it again.
  const std::string counted = LastFitInfoLines().line[2];
  EXPECT_NE(counted.find("     Fit ended: reached its minimum"), std::string::npos) << counted;
  Window().Dispatch(517);
  EXPECT_EQ(LastFitInfoLines().line[2], counted);
  const double unstopped = RmsdHere();
  std::copy(start.begin(), start.end(), gModelParameterVector.P);
  UnpackModelParameters();
  ui_->transcript.clear();
  gFitEngineState.mlLambda = 0.0;
  bool typed = false;
  platform::SetEventPump([&] {
    if (!typed && gFitEngineState.mlLambda > 0.0) {
      typed = true;
      Type(Qt::Key_X, "x");
    }
  });
  Window().Dispatch(215);
  platform::SetEventPump({});
  Drain();
  ASSERT_TRUE(typed) << "the check never ran";
  EXPECT_FALSE(Window().FitBusy);
  EXPECT_EQ(LastFitEnd().kind, FitEndKind::Stopped) << LastFitEnd().text;
  const double after = RmsdHere();
  EXPECT_NEAR(ReportedRmsd(), after, 5e-6);
  EXPECT_NEAR(after, unstopped, 1e-6 * unstopped);
  EXPECT_FALSE(platform::StopFlag().load());
  EXPECT_FALSE(platform::InputHeld());
  int told = 0;
  for (const auto& t : ui_->transcript)
    told += t.caption == "FIT" && t.text.rfind("fit stopped by the user: the best fit found so far is kept", 0) == 0;
  EXPECT_EQ(told, 1);
  // A Run's model is no fit's: its report tells no end.
  Window().Dispatch(213);
  Drain();
  EXPECT_EQ(LastFitInfoLines().line[2].find("Fit ended"), std::string::npos) << LastFitInfoLines().line[2];
}

// After the fit the keyboard is the user's again: a key stops the next fit.
TEST_F(FitKeys, TheNextFitStopsAtTheNextKey) {
  ContinuousAnalysis();
  TypeThroughTheFit();
  int evaluations = -1;
  platform::SetEventPump([&] {
    if (gFitEngineState.evaluationsThisRun >= 3 && evaluations < 0) {
      evaluations = gFitEngineState.evaluationsThisRun;
      Type(Qt::Key_X, "x");
    }
  });
  Window().Dispatch(215);
  platform::SetEventPump({});
  ASSERT_GT(evaluations, 0);
  // A stopped simplex ends within the evaluation it was in and the final one.
  EXPECT_LE(gFitEngineState.evaluationsThisRun, evaluations + 6);
}

// A key during the Lamm solutions of a c(s) Run stops it: a box says so,
// the distribution shown before comes back, and the progress text goes.
// While the box is up the data plot shows the data, not the profiles the
// solver drew across it (on one thread they filled it black).
TEST_F(FitKeys, AStoppedRunSaysSoAndShowsTheDistributionBefore) {
  ContinuousAnalysis();
  const ContiSettings& cs = Conti();
  ASSERT_GT(cs.gridSize, 2);
  const std::vector<float> before(cs.distribution + 1, cs.distribution + cs.gridSize + 1);
  const std::vector<float> curvesBefore = ModelCurves();
  // The picture as the Run begins (it has taken the report away), before
  // the solver draws; the key comes once it has drawn a while.
  QImage begun;
  bool drawnAtFirstLook = false;
  int typed = 0, drawn = 0;
  platform::SetEventPump([&] {
    if (begun.isNull()) {
      begun = Qt().Canvas().Image().copy();
      drawnAtFirstLook = WindowFlags().SolverCurvesOverData;
    }
    if (WindowFlags().SolverCurvesOverData) ++drawn;
    if (drawn > 10 && typed < 3) {
      ++typed;
      Type(Qt::Key_X, "x");
    }
  });
  // The desktop's own box, answered once it is up.
  platform::qt::QtUserInterface desktop;
  platform::ScopedUI scope(desktop);
  QString said;
  QImage underTheBox;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    said = box->text();
    underTheBox = Qt().Canvas().Image().copy();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);
  Window().Dispatch(213);
  platform::SetEventPump({});
  Drain();
  ASSERT_GT(drawn, 10) << "the Run drew no profile on this thread";
  EXPECT_EQ(said, "user interrupt");
  ASSERT_EQ(cs.gridSize, static_cast<int>(before.size()));
  for (int i = 1; i <= cs.gridSize; ++i) EXPECT_EQ(cs.distribution[i], before[static_cast<size_t>(i - 1)]) << i;
  // The model curves are those of that distribution.
  EXPECT_TRUE(ModelCurves() == curvesBefore) << "the data plot shows curves of another distribution";
  // The data plot as the Run found it: no ink where it was white (the
  // progress lines go too).
  ASSERT_FALSE(drawnAtFirstLook);
  ASSERT_FALSE(underTheBox.isNull());
  ASSERT_EQ(begun.size(), underTheBox.size());
  const CWINPlot& plot = *CurrentPlotWindows().dataPlot;
  const QRgb white = qRgb(255, 255, 255);
  // The plot's frame is in the window's 1400 x 1000 units.
  const double sx = underTheBox.width() / 1400.0, sy = underTheBox.height() / 1000.0;
  int changed = 0;
  for (int y = static_cast<int>(plot.plotTop * sy) + 1; y < static_cast<int>(plot.plotBottom * sy); ++y)
    for (int x = static_cast<int>(plot.plotLeft * sx) + 1; x < static_cast<int>(plot.plotRight * sx); ++x)
      changed += begun.pixel(x, y) == white && underTheBox.pixel(x, y) != white;
  EXPECT_EQ(changed, 0);
  // Left of the data plot, where "solving Lamm equations..." was written.
  const QImage shown = Qt().Grab().toImage();
  int ink = 0;
  for (int y = 18; y < 34; ++y)
    for (int x = 8; x < 60; ++x) ink += qGray(shown.pixel(x, y)) < 128;
  EXPECT_EQ(ink, 0);
}


// The 30-minute bounds in the window, the clock moved on by 31 minutes in
// the middle of the computation: a Run of either regularisation is stopped
// as by a key, says why in its own box (not "user interrupt") and shows the
// distribution from before, and the next Run is whole again; a Fit ends no
// worse than it started (at the best state it has seen: the fit tests tell
// that), with one box naming its limit.
TEST_F(FitKeys, TheTimeBoundsEndARunAsAKeyWouldAndAFitAtItsBestState) {
  ContinuousAnalysis();
  struct Row {
    const char* name;
    bool fit, maxEntropy;
    Method method;
    int moment;  // the poll of the Run, or the evaluation of the fit (from 1), it passes in
  };
  // The fit here has one entry (f/f0): Marquardt's start's curvature takes
  // the fit's first two evaluations and its first step the third.
  const Row rows[] = {{"Tikhonov Run, first poll", false, false, Method::Simplex, 1},
                      {"maximum entropy Run, a late poll", false, true, Method::Simplex, -1},
                      {"simplex fit", true, false, Method::Simplex, 2},
                      {"Marquardt fit", true, false, Method::Marquardt, 3},
                      {"Marquardt fit, the start's curvature", true, false, Method::Marquardt, 1}};
  const char* const kRunText = "the Run did not end in 30 minutes and was stopped: the distribution shown before it is kept";
  const char* const kFitText =
      "the fit did not settle in 30 minutes: the best parameters found are kept; a second Fit continues from there";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Conti().maxEntropy = row.maxEntropy;
    Choose(row.method);
    int polls = 0;
    platform::SetEventPump([&] { ++polls; });
    Window().Dispatch(213);
    Drain();
    const int whole = polls;
    const std::vector<float> before(Conti().distribution + 1, Conti().distribution + Conti().gridSize + 1);
    const std::vector<float> curvesBefore = ModelCurves();
    const double rmsdBefore = RmsdHere();
    teststate::JumpingClock clock;
    bool jumped = false;
    polls = 0;
    platform::SetEventPump([&] {
      ++polls;
      const FitEngineState& fs = gFitEngineState;
      // The fit's own count of finished evaluations: the progress line's
      // count starts again with every step of a minimiser, so it does not
      // tell how far into the fit the poll comes.
      const bool now = row.fit ? fs.fitRunning && fs.evaluationsTotal + 1 >= row.moment
                               : polls == (row.moment > 0 ? row.moment : whole * 9 / 10);
      if (now && !jumped) {
        jumped = true;
        clock.Jump(31 * 60);
      }
    });
    ui_->transcript.clear();
    ui_->lenient = true;
    Window().Dispatch(row.fit ? 215 : 213);
    platform::SetEventPump({});
    Drain();
    ASSERT_TRUE(jumped);
    int runBoxes = 0, fitBoxes = 0;
    for (const auto& t : ui_->transcript) {
      runBoxes += t.text == kRunText;
      fitBoxes += t.text == kFitText;
      EXPECT_NE(t.text, "user interrupt");
    }
    EXPECT_EQ(runBoxes, row.fit ? 0 : 1);
    EXPECT_EQ(fitBoxes, row.fit ? 1 : 0);
    if (row.fit) {
      EXPECT_EQ(LastFitEnd().kind, FitEndKind::Limit) << LastFitEnd().text;
    }
    EXPECT_FALSE(platform::StopDeadlinePassed());
    EXPECT_FALSE(platform::StopFlag().load());
    EXPECT_FALSE(Window().RunBusy);
    EXPECT_FALSE(Window().FitBusy);
    if (row.fit) {
      EXPECT_EQ(Conti().lastRunFailed, 0);
      const double after = RmsdHere();
      EXPECT_NEAR(ReportedRmsd(), after, 5e-6);
      EXPECT_LE(after, rmsdBefore * 1.0001) << "a worse state than the fit started from is kept";
    } else {
      EXPECT_EQ(Conti().lastRunFailed, 1);
      ASSERT_EQ(Conti().gridSize, static_cast<int>(before.size()));
      EXPECT_TRUE(std::equal(before.begin(), before.end(), Conti().distribution + 1))
          << "the distribution shown after the stop is not the one before";
      EXPECT_TRUE(ModelCurves() == curvesBefore) << "the model curves shown are not those of that distribution";
      // The next Run, within its time, is whole again and gives the same.
      Window().Dispatch(213);
      Drain();
      EXPECT_EQ(Conti().lastRunFailed, 0);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), Conti().distribution + 1));
    }
  }
  Conti().maxEntropy = 0;
}

// Ctrl+R typed during a Run is its stop, whether the toolkit delivers it at
// once or it still waits in the queue when the Run ends: no second Run
// starts after it, and the next Ctrl+R runs again.
TEST_F(FitKeys, KeysTypedDuringARunStartNoCommandAfterIt) {
  ContinuousAnalysis();
  // As the desktop session delivers what waits before the next question.
  platform::SetEventFlush([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
  int polls = 0;
  platform::SetEventPump([&] { ++polls; });
  Window().Dispatch(213);
  const int whole = polls;
  ASSERT_GT(whole, 2);
  struct Moment {
    int poll;
    bool delivered;  // the toolkit hands the key over at once
  };
  for (const Moment m : {Moment{1, true}, Moment{whole / 2, true}, Moment{whole, false}}) {
    SCOPED_TRACE(m.poll);
    polls = 0;
    platform::SetEventPump([this, &polls, m] {
      if (++polls != m.poll) return;
      QCoreApplication::postEvent(&Qt(), new QKeyEvent(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier));
      QCoreApplication::postEvent(&Qt(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier));
      if (m.delivered) QCoreApplication::processEvents();
    });
    Window().Dispatch(213);
    const int atEnd = polls;
    for (int k = 0; k < 4; ++k) {
      Drain();
      // A command the key had queued would be re-posted after 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(polls, atEnd) << "a Run started after the one the key stopped";
    EXPECT_FALSE(platform::StopFlag().load());
  }
  // The keyboard is the user's again: Ctrl+R now starts a Run.
  polls = 0;
  platform::SetEventPump([&] { ++polls; });
  Qt().DeliverKey(Qt::Key_R, Qt::ControlModifier);
  for (int k = 0; k < 4; ++k) {
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  platform::SetEventPump({});
  platform::SetEventFlush({});
  EXPECT_GT(polls, 2);
}

// A Run of each distribution model stopped by a key at several of its polls
// of the keyboard (the first, in its kernels, in its normal equations, in
// its regularisation and NNLS solves, late in it; and by its time bound),
// with Compute With Multiple Threads on and off, then run again: the distribution shown after the stop is the one from
// before, bit for bit, and the next Run equals the Run of a new program on
// the same entries.
struct StopCase {
  const char* name;
  int model;
  bool dls;
  std::vector<std::pair<int, std::string>> entries;
  // Polls after the last computation, where no stop is left to take (the
  // time course draws its last window's distribution).
  int pollsAfterResult = 0;
  // Options > Compute With Multiple Threads.
  bool threads = true;
};

class StoppedRuns : public FitKeys, public ::testing::WithParamInterface<StopCase> {
 protected:
  struct Shown {
    std::vector<float> s, c, map;
    bool operator==(const Shown&) const = default;
  };
  static Shown Now() {
    const ContiSettings& cs = Conti();
    Shown r;
    if (cs.sValues && cs.distribution)
      for (int i = 1; i <= cs.gridSize; ++i) {
        r.s.push_back(cs.sValues[i]);
        r.c.push_back(cs.distribution[i]);
      }
    if (TwoDimensionalModel() && cs.grid2DAmplitude)
      r.map.assign(cs.grid2DAmplitude + 1, cs.grid2DAmplitude + cs.grid2DSize + 1);
    return r;
  }
  void Analysis(const StopCase& c) {
    Shown();
    if (c.dls) {
      Window();
      Options().AlwaysLoadG2m1 = true;
      std::vector<std::string> paths;
      std::mt19937 gen(11);
      std::normal_distribution<double> noise(0.0, 1e-4);
      for (int k = 1; k <= 2; ++k) {
        const std::string path = (dir_ / ("set" + std::to_string(k) + ".dlsdat")).string();
        std::ofstream(path) << apptest::DlsSetText(k, 80, [&] { return noise(gen); });
        paths.push_back(path);
      }
      ui_->ExpectFiles("select files in set 1 to fit", Chosen(paths));
      Window().Dispatch(298);
    } else {
      LoadRun(4);
    }
    gFitEngineState.fitTINoise = 0;
    Conti().multipleThreads = c.threads;
    ui_->lenient = true;
    Window().Dispatch(c.model);
    forms_.Expect({"", c.entries, {}});
    Window().Dispatch(212);
  }
  // The stages of a Run, told by its timings (each is set once its stage
  // has ended), and the polls of the keyboard the Run made in each.
  enum Stage { kKernels, kNormalEquations, kRegularization, kStages };
  struct Polls {
    int in[kStages] = {0, 0, 0};
    int All() const { return in[kKernels] + in[kNormalEquations] + in[kRegularization]; }
  };
  struct Moment {
    Stage stage;
    int poll;  // of the stage, from 1
    bool operator<(const Moment& o) const { return stage != o.stage ? stage < o.stage : poll < o.poll; }
    bool operator==(const Moment& o) const = default;
  };
  // A Run with a key typed at the given poll of a stage (none: a whole Run),
  // or with the clock moved past the Run's time bound there.
  Polls RunStoppedAt(std::optional<Moment> at = std::nullopt, teststate::JumpingClock* clock = nullptr) {
    Polls p;
    platform::SetEventPump([&] {
      const ContiRunTimings& t = LastContiRunTimings();
      const Stage stage = t.normalEquations > 0 ? kRegularization : t.lamm > 0 ? kNormalEquations : kKernels;
      ++p.in[stage];
      if (!at || stage != at->stage || p.in[stage] != at->poll) return;
      if (clock)
        clock->Jump(31 * 60);
      else
        Type(Qt::Key_X, "x");
    });
    Window().Dispatch(213);
    platform::SetEventPump({});
    Drain();
    return p;
  }
  // The stop's own words: "user interrupt", or for a time course how many
  // of its windows it had computed.
  static bool SaidUserInterrupt(const std::vector<platform::TranscriptEntry>& t) {
    for (const auto& e : t)
      if (e.text == "user interrupt" || e.text.rfind("time course interrupted: ", 0) == 0) return true;
    return false;
  }
};

TEST_P(StoppedRuns, AStopShowsTheDistributionBeforeAndTheNextRunIsAsInANewProgram) {
  const StopCase& c = GetParam();
  Analysis(c);
  // The first Run computes every kernel; a Run after a whole one (which for
  // c(s,f/f0) on an unchanged grid takes the kernels computed before) polls
  // as the Runs below do.
  const Polls computing = RunStoppedAt();
  const Polls polls = RunStoppedAt();
  ASSERT_GT(polls.All(), 2) << "the Run never looked at the keyboard";
  ASSERT_EQ(Conti().lastRunFailed, 0);
  const Shown first = Now();
  ASSERT_FALSE(first.c.empty());
  // The first poll of each stage, the second of the kernels, and the
  // second, a middle and a late one of the regularisation and its NNLS
  // solves. With threads the kernels and the normal equations are polled
  // while their workers run (every 10 ms), so only their first polls are
  // sure to come again; on one thread the kernels are polled by species and
  // by scan, as often in every Run, and a middle and a late poll are taken
  // there too. The regularisation polls on this thread, as often in every Run.
  std::vector<Moment> moments;
  const int regularization = polls.in[kRegularization] - c.pollsAfterResult;
  const auto middleAndLate = [&](Stage stage, int count) {
    for (const int k : {(count + 1) / 2, std::max(1, count * 9 / 10)}) moments.push_back({stage, k});
  };
  if (polls.in[kKernels] > 0) moments.push_back({kKernels, 1});
  if (polls.in[kKernels] >= 4) moments.push_back({kKernels, 2});
  if (!c.threads && polls.in[kKernels] > 0) middleAndLate(kKernels, polls.in[kKernels]);
  if (polls.in[kNormalEquations] > 0) moments.push_back({kNormalEquations, 1});
  if (regularization > 0) {
    moments.push_back({kRegularization, 1});
    if (regularization >= 2) moments.push_back({kRegularization, 2});
    middleAndLate(kRegularization, regularization);
  }
  std::sort(moments.begin(), moments.end());
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
  ASSERT_GE(moments.size(), 2u);
  std::printf("%s: %d polls in the kernels, %d in the normal equations, %d in the regularisation (%d in the "
              "kernels when it computes them)\n",
              c.name, polls.in[kKernels], polls.in[kNormalEquations], polls.in[kRegularization],
              computing.in[kKernels]);
  std::vector<Shown> again;
  std::vector<std::string> when;
  for (const Moment m : moments) {
    when.push_back("stage " + std::to_string(m.stage) + ", poll " + std::to_string(m.poll));
    SCOPED_TRACE(when.back());
    ui_->transcript.clear();
    RunStoppedAt(m);
    ASSERT_TRUE(SaidUserInterrupt(ui_->transcript)) << "not stopped";
    EXPECT_EQ(Conti().lastRunFailed, 1);
    EXPECT_TRUE(Now() == first) << "the distribution shown after the stop is not the one before";
    EXPECT_FALSE(platform::QuitRequested());
    RunStoppedAt();
    EXPECT_EQ(Conti().lastRunFailed, 0);
    again.push_back(Now());
  }
  // Where a Run takes the kernels of the one before, a Run after a stopped
  // one computes them again: stopped in them too, the stop after a stop
  // leaves nothing the next Run takes as done.
  if (computing.in[kKernels] > polls.in[kKernels]) {
    when.push_back("in the kernels after a stop");
    SCOPED_TRACE(when.back());
    RunStoppedAt(moments.front());
    ui_->transcript.clear();
    RunStoppedAt(Moment{kKernels, 1});
    EXPECT_TRUE(SaidUserInterrupt(ui_->transcript));
    EXPECT_TRUE(Now() == first) << "the distribution shown after the stop is not the one before";
    RunStoppedAt();
    EXPECT_EQ(Conti().lastRunFailed, 0);
    again.push_back(Now());
  }
  // The Run's time bound passing at the first of these moments stops it as
  // the key did, in its own words.
  {
    when.push_back("at its time bound");
    SCOPED_TRACE(when.back());
    teststate::JumpingClock clock;
    ui_->transcript.clear();
    RunStoppedAt(moments.front(), &clock);
    int said = 0;
    for (const auto& e : ui_->transcript) {
      said += e.text == kRunTimeBoundText || e.text.rfind("time course interrupted: ", 0) == 0;
      EXPECT_NE(e.text, "user interrupt");
    }
    EXPECT_EQ(said, 1);
    EXPECT_EQ(Conti().lastRunFailed, 1);
    EXPECT_TRUE(Now() == first) << "the distribution shown after the stop is not the one before";
    EXPECT_FALSE(platform::StopDeadlinePassed());
    RunStoppedAt();
    EXPECT_EQ(Conti().lastRunFailed, 0);
    again.push_back(Now());
  }
  // The same entries in a new program.
  StartAgain();
  Analysis(c);
  RunStoppedAt();
  const Shown fresh = Now();
  EXPECT_TRUE(fresh == first);
  for (std::size_t k = 0; k < again.size(); ++k) EXPECT_TRUE(again[k] == fresh) << "after the stop at " << when[k];
}

INSTANTIATE_TEST_SUITE_P(
    EveryDistribution, StoppedRuns,
    ::testing::Values(StopCase{"cs", 275, false, {{405, "30"}, {406, "1"}, {407, "10"}}},
                      StopCase{"csff0", 595, false, {{405, "15"}, {406, "1"}, {407, "10"}, {428, "4"}}},
                      StopCase{"cM", 235, false, {{405, "30"}}},
                      StopCase{"IRh", 503, true, {{405, "30"}}},
                      StopCase{"ID", 502, true, {{405, "30"}}},
                      StopCase{"IRht", 522, true, {{405, "30"}}, 1},
                      StopCase{"csOneThread", 275, false, {{405, "30"}, {406, "1"}, {407, "10"}}, 0, false},
                      StopCase{"csff0OneThread", 595, false, {{405, "15"}, {406, "1"}, {407, "10"}, {428, "4"}}, 0, false},
                      StopCase{"cMOneThread", 235, false, {{405, "30"}}, 0, false},
                      StopCase{"IRhOneThread", 503, true, {{405, "30"}}, 0, false}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

}  // namespace
