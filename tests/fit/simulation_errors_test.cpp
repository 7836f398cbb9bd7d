// What the simulation's errors tell the user and do, the low-speed phase's
// speed steps, and the general evaluation path without curves.
#include "discrete_species_fixture.h"

using namespace discretespecies;

namespace {

TEST(SimulationErrors, MessagesAndFlagsByCode) {
  fittest::ResetFitState();
  fittest::AnalyticHost host;
  LammSettings() = LammSolverSettings{};
  ReportSimulationError(&host, 0);
  ReportSimulationError(&host, 4);
  EXPECT_TRUE(host.boxes.empty());
  ReportSimulationError(&host, 3);
  EXPECT_EQ(LammSettings().singularMatrixError, 1);
  EXPECT_EQ(host.boxes.back(), "ERROR in simulation|singular tridiagonal matrix!");
  ReportSimulationError(&host, 7);
  EXPECT_EQ(LammSettings().nonidealityOutOfRange, 1);
  // A concentration-dependent solve tells each failure once: its code and
  // the flags the code's report raised are one failure.
  for (int code : {2, 3, 7}) {
    LammSettings() = LammSolverSettings{};
    host.boxes.clear();
    ReportConcDependentErrors(&host, code);
    EXPECT_EQ(host.boxes.size(), 1u) << code;
  }
  // During a fit the discretisation message comes once; the flag every time.
  host.boxes.clear();
  gFitEngineState.fitRunning = 1;
  for (int i = 0; i < 3; ++i) {
    LammSettings().discretizationError = 0;
    ReportSimulationError(&host, 2);
    EXPECT_EQ(LammSettings().discretizationError, 1);
  }
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "DISCRETIZATION ERROR|change grid size and readjust max dc/c");
  // Inside a Fit's evaluation it is a failure that rejects the trial, and
  // no box: each message is kept once, with its count, for the fit's end.
  host.boxes.clear();
  gSimulationSwitches.discretizationWarningShown = 0;
  {
    FitSolverBoxScope fit(nullptr);
    platform::ErrorBoxGate& gate = platform::CurrentErrorBoxGate();
    for (int code : {2, 2, 3}) {
      const long before = gate.failures;
      gate.counting = true;
      ++gate.evaluation;
      ReportSimulationError(&host, code);
      gate.counting = false;
      EXPECT_EQ(gate.failures, before + 1) << code;
    }
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    const HeldBoxNote note = HeldSolverBoxNote(5, 3);
    EXPECT_EQ(note.caption, "DISCRETIZATION ERROR");
    EXPECT_EQ(note.text,
              "change grid size and readjust max dc/c (2 times)\n\nsingular tridiagonal matrix!\n\n(3 of the "
              "fit's 5 model evaluations could not be computed; the fit rejected those trial steps)");
  }
  EXPECT_TRUE(HeldSolverBoxNote(5, 3).text.empty());
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  // A trial's parameters the solver refused, beside trials computed, is a
  // step beyond the model's domain: no note. A fit that computed nothing
  // names it.
  {
    FitSolverBoxScope fit(nullptr);
    platform::ErrorBoxGate& gate = platform::CurrentErrorBoxGate();
    gate.counting = true;
    ++gate.evaluation;
    ReportSimulationError(&host, 6);
    gate.counting = false;
    EXPECT_TRUE(HeldSolverBoxNote(5, 1).text.empty());
    EXPECT_EQ(HeldSolverBoxNote(1, 1).caption, "ERROR in simulation");
  }
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  gFitEngineState.fitRunning = 0;
  // A low-speed phase answered No at the first question ends there.
  host.boxes.clear();
  ReportSimulationError(&host, 5);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "ERROR|possible error: initial low-speed phase before full acceleration?");
  EXPECT_EQ(host.lammDialogs, 0);
  host.answers = {true, false};
  ReportSimulationError(&host, 5);
  EXPECT_EQ(host.lammDialogs, 1);
  LammSettings() = LammSolverSettings{};
  fittest::ResetFitState();
}

// The low-speed phase's timing correction is a speedsteps.txt beside the
// scans, which every later load reads. It is written only when a person
// asks for it, and a file already there only when the person says to
// replace it; a run without a person writes nothing and fails with a note.
TEST(SimulationErrors, ALowSpeedPhaseWritesSpeedStepsOnlyWhenAPersonSaysSo) {
  fittest::ResetFitState();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("low_speed_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path steps = dir / "speedsteps.txt";
  auto read = [&steps] {
    std::ifstream in(steps, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Scans at 50000 rpm whose w2t is below the time's: a slower start.
  fittest::LoadScansAtTimes({600, 900}, 50000, {6.1f, 6.2f});
  for (int j = 1; j <= 2; ++j) {
    ScanRecord& r = CurrentScanSet().records[j];
    r.w2t = 0.9 * r.time * std::pow(50000 * 0.10471975511965977, 2);
  }
  CurrentDataPaths().dataFolder = dir.string();
  const std::string kUserFile = "0\t50000\t200\n";
  struct Case {
    const char* name;
    bool userFile;
    std::uint8_t automation, serial;
    std::vector<bool> answers;  // low-speed phase? equilibrated? create? (replace?)
    bool written;
  } cases[] = {
      {"window, no file", false, 0, 0, {true, true, true}, true},
      {"window, the user's file kept", true, 0, 0, {true, true, true, false}, false},
      {"window, the user's file replaced", true, 0, 0, {true, true, true, true}, true},
      {"unattended run, no file", false, 1, 0, {true, true, true, true}, false},
      {"unattended run, the user's file", true, 1, 0, {true, true, true, true}, false},
      {"serial fit, the user's file", true, 0, 1, {true, true, true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(steps);
    if (c.userFile) std::ofstream(steps, std::ios::binary) << kUserFile;
    *CurrentLoadTargets().automationRun = c.automation;
    *CurrentLoadTargets().serialFitRunning = c.serial;
    fittest::AnalyticHost host;
    host.answers = c.answers;
    host.numbers = {3000, 280};
    CurrentSpeedProfile.Clear();
    ReportSimulationError(&host, 5);
    const bool nobody = c.automation || c.serial;
    if (nobody) {
      // Nothing asked: one message, captioned as a failed simulation.
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].rfind("ERROR in simulation|possible error: initial low-speed phase", 0), 0u);
      EXPECT_NE(host.boxes[0].find("no speedsteps.txt is written without a person"), std::string::npos);
    }
    EXPECT_EQ(fs::exists(steps), c.written || c.userFile);
    if (c.written) {
      // Two steps: 3000 rpm from the start, then the scans' speed.
      const std::string text = read();
      EXPECT_EQ(text.rfind("0.000000\t3000.000000\t280.000000\n", 0), 0u) << text;
      EXPECT_NE(text.find("\t50000.000000\t280.000000\n"), std::string::npos) << text;
      EXPECT_TRUE(CurrentSpeedProfile.Active());
    } else {
      EXPECT_EQ(read(), c.userFile ? kUserFile : "");
    }
    const bool asked = std::any_of(host.boxes.begin(), host.boxes.end(), [](const std::string& b) {
      return b.find("already exists - replace it") != std::string::npos;
    });
    EXPECT_EQ(asked, c.userFile && !nobody);
    EXPECT_EQ(host.lammDialogs, c.userFile && !nobody && !c.written ? 1 : 0);
  }
  *CurrentLoadTargets().automationRun = 0;
  *CurrentLoadTargets().serialFitRunning = 0;
  CurrentSpeedProfile.Clear();
  CurrentDataPaths().dataFolder.clear();
  fs::remove_all(dir);
  fittest::ClearScans();
  fittest::ResetFitState();
}

TEST(ModelEvaluationGeneralPath, WithoutCurvesOrGridTheModelsStayZero) {
  fittest::ResetFitState();
  fittest::LoadScans({{6.1f, 6.2f, 6.3f}, {6.1f, 6.2f, 6.3f}}, {{1, 2, 3}, {1, 2, 3}});
  CurrentDataTypeFlags() = DataTypeFlags{};
  CurrentDataTypeFlags().dls = 1;  // not the discrete driver's data
  gModelSelectorFlags.LammDiscreteModel = 1;
  gModelParams.included[1] = 1;
  gModelParams.concentrationsLinear = gModelParams.riNoiseFit = 1;
  gFitEngineState.fitTINoise = 1;
  CurrentScanSet().model[1][2] = 5.0f;
  fittest::AnalyticHost host;
  SimulateModel(&host);
  EXPECT_EQ(CurrentScanSet().model[1][2], 0.0f);
  EXPECT_EQ(gModelEvaluated, 1);
  CurrentDataTypeFlags() = DataTypeFlags{};
  fittest::ClearScans();
  fittest::ResetFitState();
}

}  // namespace
