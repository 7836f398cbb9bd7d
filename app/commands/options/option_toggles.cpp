// The Options commands that switch a preference, tick their menu item and
// store the preference line on request.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/window/parameter_preferences.h"
#include "app/window/program_options.h"
#include "app/window/shell_services.h"
#include "app/window/thread_counts.h"
#include "app/window/txla_window.h"
#include "data/scan_set.h"
#include "distributions/conti_settings.h"
#include "fit/fit_engine_state.h"
#include "platform/error_box.h"
#include "platform/frame_window.h"
#include "platform/sounds.h"
#include "platform/user_interface.h"

namespace {

// The answer sets the switch rather than flipping it: Yes turns it on and No turns it off. The
// menu tick follows the switch, and the sound plays whether or not the setting is saved. The
// preference entry written is line - 1, so a caller passing 20 writes entry 19.
template <typename Switch>
void ToggleWithPreference(TXLAWindow& w, const char* question, Switch& sw, int command, int line) {
  // Casting the yes/no answer to Switch lets this one template serve switches of different types.
  sw = static_cast<Switch>(platform::AskYes("SET PREFERENCE", question));
  w.CheckMenuItem(command, sw);
  if (platform::AskYes("SET PREFERENCE", "save as default setting?"))
    SetParameterPreference(w, line - 1, sw ? 1 : 0);
  CallService(Services().playSoundOk);
}

// Kind 1 is max entropy, 2 is second derivative and 3 shows both. If the chosen kind is already
// on, the command does nothing: nothing is reselected and no save question is asked.
void ChooseRegularization(TXLAWindow& w, int kind) {
  const bool on = kind == 1 ? Conti().maxEntropy : kind == 2 ? Conti().secondDerivative : Conti().showBothRegularizations;
  if (on) return;
  SelectRegularization(w, kind);
  if (platform::AskYes("SET PREFERENCE", "save new regularization as default setting?"))
    SetParameterPreference(w, 9, kind);
}

// For methods 1-3 exactly one of the three flags ends up set.
void ChooseFitMethod(TXLAWindow& w, int method) {
  gFitEngineState.useSimplex = method == 1;
  gFitEngineState.useAnnealing = method == 2;
  gFitEngineState.useMarquardt = method == 3;
  // All three ticks are cleared before the chosen one is set, so only one fit method stays ticked.
  w.CheckMenuItem(cmd::SimplexAlgorithm, false);
  w.CheckMenuItem(cmd::SimulatedAnnealing, false);
  w.CheckMenuItem(cmd::MarquardtLevenberg, false);
  w.CheckMenuItem(method == 1 ? cmd::SimplexAlgorithm
                  : method == 2 ? cmd::SimulatedAnnealing
                                : cmd::MarquardtLevenberg,
                  true);
  // Preference entry 12 holds the method number: 1, 2 or 3.
  if (platform::AskYes("SET PREFERENCE", "save as default setting?"))
    SetParameterPreference(w, 12, method);
}

}  // namespace

void TXLAWindow::CmErrorPropagationToSw() {
  ToggleWithPreference(*this,
                       "Calculate Error Propagation from Residuals to Sw in Integration Range?",
                       Options().ErrorPropagationToSw, cmd::ErrorPropagationToSw, 20);
}

void TXLAWindow::CmSuppressBaselineCorrelation() {
  ToggleWithPreference(*this, "Suppress Baseline Correlation in Max Ent?",
                       Conti().suppressBaselineCorrelation, cmd::SuppressBaselineCorrelation, 14);
}

void TXLAWindow::CmAlwaysLoadG2m1() {
  ToggleWithPreference(*this,
                       "calculate with DLS data as g(2)-1 intensity autocorrelation function?",
                       Options().AlwaysLoadG2m1, cmd::AlwaysLoadG2m1, 17);
}

void TXLAWindow::CmSound() {
  ToggleWithPreference(*this, "Play Sounds?", SoundState.soundsOn, cmd::Sound, 7);
}

// This command flips the option without asking a question. The axis titles are then reset and a
// repaint is requested, so the plots pick up the new scan colouring.
void TXLAWindow::CmScanColorTemperatureFromTime() {
  ProgramOptions& o = Options();
  o.ScanColorFromTime = !o.ScanColorFromTime;
  CheckMenuItem(609, o.ScanColorFromTime);
  if (platform::AskYes("SET PREFERENCE", "save as default setting?"))
    SetParameterPreference(*this, 7, o.ScanColorFromTime ? 1 : 0);
  CallService(Services().playSoundOk);
  CallService(Services().setPlotAxisTitles);
  platform::RequestRepaint();
}

void TXLAWindow::CmPlaySoundBeer() { CallService(Services().playSoundBeer); }

void TXLAWindow::CmCheckElapsedTimeAgainstTimestamp() {
  ProgramOptions& o = Options();
  // The timestamp check runs only when more than one scan is loaded and the service exists. The
  // scans are reloaded and simulated only when that check returns true.
  const int scans = Services().loadedScanCount ? Services().loadedScanCount() : 0;
  if (scans > 1 && Services().checkScanTimeStamps && Services().checkScanTimeStamps(*this))
    CallService(Services().loadListedScansAndSimulate, *this);
  if (platform::AskYes("SET PREFERENCE", "Always Check Timestamps Automatically?")) {
    o.TimeStampCheck = true;
    SetParameterPreference(*this, 17, 1);
    CheckMenuItem(cmd::CheckElapsedTime, true);
    // If the tolerance prompt is cancelled, the check stays on and the old tolerance is kept.
    float tolerance = 0;
    if (InputFloat(&tolerance, static_cast<float>(o.TimeStampTolerance), true,
                   "threshold for correction factor", "SET PREFERENCE")) {
      o.TimeStampTolerance = tolerance;
      SetParameterPreference(*this, 18, ToleranceLine(o.TimeStampTolerance));
    }
  } else {
    o.TimeStampCheck = false;
    SetParameterPreference(*this, 17, 0);
    CheckMenuItem(cmd::CheckElapsedTime, false);
  }
}

void TXLAWindow::CmMultipleThreads() {
  ProgramOptions& o = Options();
  if (platform::AskYes("SET PREFERENCE", "Use Multiple Threads?")) {
    Conti().multipleThreads = true;
    int n = 0;
    // Cancelling the first count switches multiple threads off again. Cancelling the Lamm count
    // sets the Lamm solver to one thread.
    if (InputCount(&n, Conti().normalEquationThreads, "number of threads", nullptr))
      Conti().normalEquationThreads = WholeCount(n);
    else
      Conti().multipleThreads = false;
    int lamm = 0;
    if (InputCount(&lamm, o.LammThreadCount, "number of threads for Lamm equations", nullptr))
      SetLammEquationThreads(WholeCount(lamm));
    else
      SetLammEquationThreads(1);
  } else {
    Conti().normalEquationThreads = 1;
    SetLammEquationThreads(1);
    Conti().multipleThreads = false;
  }
  CheckMenuItem(cmd::MultipleThreads, Conti().multipleThreads);
  if (platform::AskYes("SET PREFERENCE", "save as default setting?")) {
    // Entry 11 carries both the switch and the count: 0 means off, otherwise the count is stored.
    // For example, four threads are saved as 4.
    SetParameterPreference(*this, 11, Conti().multipleThreads ? Conti().normalEquationThreads : 0);
    SetParameterPreference(*this, 14, o.LammThreadCount);
  }
  CallService(Services().playSoundOk);
}

void TXLAWindow::CmShowBothRegularizations() { ChooseRegularization(*this, 3); }
void TXLAWindow::CmRegularization2ndDerivative() { ChooseRegularization(*this, 2); }
void TXLAWindow::CmRegularizationMaxEnt() { ChooseRegularization(*this, 1); }

void TXLAWindow::CmChangeFitUpdatingPreferences() {
  ProgramOptions& o = Options();
  o.FitRedrawDataPlot = platform::AskYes("UPDATE DURING FIT", "data and fit plot?");
  o.FitRedrawResidualsPlot = platform::AskYes("UPDATE DURING FIT", "residuals plot?");
  o.FitRedrawResidualsBitmap = platform::AskYes("UPDATE DURING FIT", "residuals bitmap?");
  o.FitRedrawDistributionPlot = platform::AskYes("UPDATE DURING FIT", "distribution plot?");
  // The interval is asked for only when at least one plot updates during the fit. A cancel, zero
  // or negative answer keeps the old interval.
  if (o.FitRedrawDataPlot || o.FitRedrawResidualsPlot || o.FitRedrawResidualsBitmap ||
      o.FitRedrawDistributionPlot) {
    float interval = 0;
    if (InputFloat(&interval, o.FitUpdateInterval, true, "max updating interval (sec)",
                   "UPDATE DURING FIT") &&
        interval > 0)
      o.FitUpdateInterval = interval;
  }
  CallService(Services().playSoundOk);
  // All preferences are saved here without a question.
  SaveParameterPreferences(*this);
}

void TXLAWindow::CmSimplexAlgorithm() { ChooseFitMethod(*this, 1); }
void TXLAWindow::CmMarquardtLevenberg() { ChooseFitMethod(*this, 3); }

void TXLAWindow::CmSimulatedAnnealing() {
  // A Cancel at any question ends the command: the method and the answers
  // given before it stay as they were.
  FitEngineState& f = gFitEngineState;
  float start = 0, steps = 0, iterations = 0, final = 0;
  // The current final step is encoded as 1 for Marquardt, 2 for simplex and 0 for none. Marquardt
  // wins if both flags are set.
  const float finalMethod = f.annealFinalMarquardt ? 1.0f : f.annealFinalSimplex ? 2.0f : 0.0f;
  if (!InputFloat(&start, f.annealStartTemperature, true, "starting 'temperature' (rel increase glob.chisq)", nullptr) ||
      !InputFloat(&steps, static_cast<float>(f.annealSteps), true, "# of temperature steps", nullptr) ||
      !InputFloat(&iterations, static_cast<float>(f.annealIterations), true, "# of iterations per temperature",
                  nullptr) ||
      !InputFloat(&final, finalMethod, true, "final ML (1), Simplex (2), or none (0)", "Fit With Simulated Annealing"))
    return;
  // The running temperature is reset to the new start value, so the next fit begins hot.
  f.annealStartTemperature = f.annealTemperature = start;
  f.annealSteps = WholeCount(steps, 1.0e9);
  f.annealIterations = WholeCount(iterations, 1.0e9);
  // Any answer other than 1 or 2 clears both flags, so the fit ends with no final method.
  f.annealFinalMarquardt = final == 1.0f;
  f.annealFinalSimplex = final == 2.0f;
  // This selects annealing and then asks whether to save 2 as the default fit method.
  ChooseFitMethod(*this, 2);
}
