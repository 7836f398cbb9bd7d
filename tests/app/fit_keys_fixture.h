#pragma once
// The window of the fit-keys tests: the desktop's Qt frame with a c(s) or a
// one-species analysis run once, the fit methods, and keys and clicks typed
// into the window while a fit computes.
// The program's headers come first: Qt's keyword macros must not reach them.
#include "desktop_road_fixture.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "distributions/conti_fit_vector.h"
#include "distributions/conti_run.h"
#include "distributions/conti_settings.h"
#include "distributions/distribution_arrays.h"
#include "distributions/regularization_scaling.h"
#include "data/scan_set.h"
#include "fit/model_params.h"
#include "fit/rmsd.h"
#include "platform/fatal_error.h"
#include "fit/fit_driver.h"
#include "fit/fit_report.h"
#include "fit/fit_end.h"
#include "platform/input_events.h"
#include "platform/qt/frame_window.h"
#include "platform/qt/qt_user_interface.h"
#include "platform/scripted_ui.h"
#include "app/window/main_window_flags.h"
#include "plot/cwinplot.h"
#include "plot/plot_window_set.h"
#include "desktop_support.h"
#include "dls_set_file.h"
#include "tests/support/jumping_clock.h"

// The scan set has a member of that name.
#undef signals

enum class Method { Simplex, Marquardt, Annealing };

class FitKeys : public DesktopRoadTest {
 protected:
  void Shown() {
    Qt().Resize(1000, 700);
    Qt().Show();
  }
  // c(s) over 1..10 S with the frictional ratio fitted, run once.
  void ContinuousAnalysis() {
    Shown();
    RunContinuous(5, "30");
  }
  // One species at 4.6 S and D 5, s fitted, run once.
  void DiscreteAnalysis() {
    Shown();
    LoadRun(3);
    OneSpecies("4.6", "5.0", 1);
    if (HasFatalFailure()) return;
    Window().Dispatch(213);
    Drain();
  }
  static void Choose(Method m) {
    FitEngineState& fs = gFitEngineState;
    fs.useMarquardt = m == Method::Marquardt;
    fs.useAnnealing = m == Method::Annealing;
    fs.annealTemperature = m == Method::Annealing ? 0.5f : 0.0f;
    fs.annealStartTemperature = fs.annealTemperature;
    fs.annealFinalMarquardt = 0;
    fs.annealFinalSimplex = 0;
  }

  // A key as the user types it into the window.
  void Type(int qtKey, const char* text) {
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString::fromLatin1(text));
    QCoreApplication::sendEvent(&Qt(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString::fromLatin1(text));
    QCoreApplication::sendEvent(&Qt(), &release);
  }
  void Click() {
    const QPointF at(300, 300);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt().mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&Qt(), &press);
  }

  // From the `from`th evaluation on, each look at the event queue finds the
  // next of "a b space Escape", then clicks and more keys: the user goes on
  // typing while the fit ends and shows its result. Returns how many were sent.
  int TypeThroughTheFit(int from = 3) {
    int sent = 0;
    platform::SetEventPump([this, &sent, from] {
      if (gFitEngineState.evaluationsThisRun < from || sent >= 40) return;
      // The first four come together, typed faster than the fit looks.
      for (int burst = sent == 0 ? 4 : 1; burst > 0; --burst, ++sent) {
        switch (sent % 6) {
          case 0: Type(Qt::Key_A, "a"); break;
          case 1: Type(Qt::Key_B, "b"); break;
          case 2: Type(Qt::Key_Space, " "); break;
          case 3: Type(Qt::Key_Escape, "\x1b"); break;
          case 4: Click(); break;
          default: Type(Qt::Key_Return, "\r"); break;
        }
      }
    });
    ui_->lenient = true;
    Window().Dispatch(215);
    platform::SetEventPump({});
    Drain();
    return sent;
  }

  static double RmsdHere() { return FitLimitRmsd(0.0); }

  // What the data and residual plots draw of a model: every scan's model and
  // residuals, and the noise taken out.
  static std::vector<float> ModelCurves() {
    const ScanSet& s = CurrentScanSet();
    std::vector<float> v;
    for (int i = 1; i <= s.count; ++i) {
      v.insert(v.end(), s.model[i] + 1, s.model[i] + s.points[i] + 1);
      v.insert(v.end(), s.residuals[i] + 1, s.residuals[i] + s.points[i] + 1);
    }
    if (s.tiNoise) v.insert(v.end(), s.tiNoise + 1, s.tiNoise + s.gridLength + 1);
    if (s.riNoise) v.insert(v.end(), s.riNoise + 1, s.riNoise + s.count + 1);
    return v;
  }
};
