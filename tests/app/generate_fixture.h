#pragma once
// The Generate menu's tests: the window with its generator's dialogs
// answered, a clean distribution state after each test, and what the
// generated scans hold.
#include "app/commands/generate/generate_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/commands/model/params_dialog.h"
#include "app/commands/run_fit/run_fit_commands.h"
#include "data/synthetic_data.h"
#include "distributions/distribution_arrays.h"
#include "fit/amplitudes.h"
#include "fit/fit_engine_state.h"
#include "fit/model_selector.h"
#include "distributions/conti_settings.h"
#include "numerics/cvector.h"
#include "plot/cwinplot.h"
#include "plot/distribution_plot.h"
#include "fit/model_params.h"
#include "data/scan_set.h"
#include "numerics/ccurve.h"
#include "distributions/direct_boundary.h"
#include "numerics/random.h"
#include "road_support.h"
#include "tests/support/file_text.h"

namespace fs = std::filesystem;

class Generate : public RoadTest {
 protected:
  void TearDown() override {
    window_.reset();
    FreeDistributionArrays();
    RoadTest::TearDown();
  }
  // "Non-Interacting Discrete Species" as the model to generate with.
  void DiscreteModel() {
    gFitEngineState.molarMassParameters = 0;
    Window().Dispatch(198);
  }
  // The answers of "Single" up to the parameter dialog.
  // (A distribution model is not asked for M and s.)
  void SingleAnswers(const char* dr, const char* scans, const char* noise, bool ramp, bool asksMAndS = true) {
    if (asksMAndS) ui_->ExpectBox("GENERATE DATA", "Fit with M and s instead D and s?", platform::IDNO);
    ui_->ExpectPrompt("GENERATE DATA", "density of points dr (cm)", dr)
        .ExpectPrompt("GENERATE DATA", "rotor speed (rpm)", "50000")
        .ExpectBox("GENERATE DATA", "simulate with rotor acceleration phase?", ramp ? platform::IDYES : platform::IDNO);
    if (ramp) ui_->ExpectPrompt("GENERATE DATA", "acceleration (rpm/sec)", "200");
    ui_->ExpectPrompt("GENERATE DATA", "time interval of scans (sec)", "300")
        .ExpectPrompt("GENERATE DATA", "number of simulated scans", scans)
        .ExpectPrompt("GENERATE DATA", "std of noise (OD)", noise);
  }
  // One species of 4 S, D 6e-7 cm^2/s and concentration 1, meniscus 6.2 cm.
  void OneSpeciesDialog(const char* s = "4.0", int sFit = 0) {
    forms_.Expect(
        OneSpeciesForm({.D = "6.0", .s = s, .meniscus = "6.2000", .bottom = "7.2000", .cFit = 0, .sFit = sFit}));
  }
  // "Single" of that species in the discrete model, 0.01 cm apart, saved as
  // `path` in the folder gen.
  void GenerateSingle(const char* scans, const char* noise, const std::string& path, bool ramp = false) {
    fs::create_directories(dir_ / "gen");
    DiscreteModel();
    SingleAnswers("0.01", scans, noise, ramp);
    OneSpeciesDialog();
    ui_->ExpectFiles("save generated data as", Chosen({path}));
    Window().Dispatch(214);
    ExpectNoFailures();
  }
  // The answers of "Series" of a species of s (S) in the discrete model,
  // saved as 0000x.ra0: the values of each list, the run-up, the scans'
  // interval and count, and the folder offset.
  struct SeriesLists {
    std::vector<const char*> dr, rpm;
    bool ramp;
    const char *interval, *scans;
    std::vector<const char*> noise, menisci, traces;
    const char* offset;
  };
  void SeriesAnswers(const SeriesLists& l, const char* s = "4.0") {
    DiscreteModel();
    OneSpeciesDialog(s);
    ui_->ExpectFiles("save generated data as", Chosen({(dir_ / "0000x.ra0").string()}));
    auto list = [&](const char* count, const char* value, const std::vector<const char*>& values) {
      ui_->ExpectPrompt("GENERATE DATA", count, std::to_string(values.size()));
      for (std::size_t i = 0; i < values.size(); ++i)
        ui_->ExpectPrompt("GENERATE DATA", std::to_string(i + 1) + " - " + value, values[i]);
    };
    list("# radial increments?", "density of points dr (cm)", l.dr);
    list("# rotor speeds?", "rotor speed (rpm)?", l.rpm);
    ui_->ExpectBox("GENERATE DATA", "simulate with rotor acceleration phase?", l.ramp ? platform::IDYES : platform::IDNO);
    if (l.ramp) ui_->ExpectPrompt("GENERATE DATA", "acceleration (rpm/sec)", "200");
    ui_->ExpectPrompt("GENERATE DATA", "time interval of scans (sec)", l.interval)
        .ExpectPrompt("GENERATE DATA", "number of simulated scans (0 for auto)", l.scans);
    list("# noise levels?", "noise level?", l.noise);
    list("# menisci?", "meniscus (cm)?", l.menisci);
    list("# trace concentrations?", "2nd species concentration (%)?", l.traces);
    ui_->ExpectPrompt("GENERATE DATA", "directory # offset", l.offset);
  }
  // The ls-g*(s) mode over a distribution of n points set by `fill`, its plot
  // built; then a g(s*) file of `rows` rows (s = s0 + 0.5 k, g = 0.1 k) made
  // the direct boundary model.
  void DirectBoundaryFrom(int n, const std::function<void(ContiSettings&)>& fill, int rows, double s0) {
    LoadRun(3);
    gModelParams.meniscus = 5.95f;
    gModelParams.bottom = 7.1f;
    gModelSelectorFlags.DistributionModel = gModelSelectorFlags.LsgStarModel = 1;
    InstallDistributionPlot();
    AllocDistributionArrays(n, 0, 0);
    fill(Conti());
    BuildDistributionPlot();
    ASSERT_TRUE(DistArrays().plotExists);
    const std::string file = (dir_ / "gs.txt").string();
    {
      std::ofstream out(file);
      for (int k = 1; k <= rows; ++k) out << s0 + 0.5 * k << " " << 0.1 * k << " 0 0 0 0\n";
    }
    ui_->ExpectBox("Make direct boundary model from g(s*)", "1) calculate g(s*) by dcdt")
        .ExpectFiles("select g*(s) ASCII file from dcdt analysis", Chosen({file}));
    ui_->lenient = true;
    Window().Dispatch(533);
  }
  std::string ScanPath() const { return (dir_ / "gen" / "0000x.ra0").string(); }
  // Mean model value over 6.75..6.85 cm of scan i: the plateau between the
  // boundary and the bottom.
  static double Plateau(int i) {
    const ScanSet& s = CurrentScanSet();
    double sum = 0;
    int n = 0;
    for (int k = 1; k <= s.points[i]; ++k)
      if (s.radii[i][k] > 6.745 && s.radii[i][k] < 6.855) {
        sum += s.model[i][k];
        ++n;
      }
    return n ? sum / n : 0.0;
  }
};
