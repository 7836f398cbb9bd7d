#pragma once
// The road tests of Run and Fit: the window with the synthetic run or the
// bundled example's 36 scans loaded, and the rmsd over the fit limits.
#include <algorithm>
#include <array>
#include <functional>

#include "app/commands/model/model_commands.h"
#include "app/commands/run_fit/run_fit_commands.h"
#include "data/fit_output_files.h"
#include "data/scan_grid.h"
#include "distributions/conti_settings.h"
#include "fit/fit_engine_state.h"
#include "fit/fit_report.h"
#include "fit/fit_end.h"
#include "numerics/random.h"
#include "platform/frame_window.h"
#include "platform/paths.h"
#include "platform/scripted_ui.h"
#include "road_support.h"

class RoadRun : public RoadTest {
 protected:
  // The synthetic run loaded as the window's data.
  void Load(int scans = 4) { LoadRun(scans); }
  // The 36 scans of the bundled example, copied into the test's folder and
  // loaded as the window's data.
  void LoadTheExample() {
    namespace fs = std::filesystem;
    const fs::path example = fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs";
    std::vector<std::string> paths;
    for (int k = 1; k <= 36; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "%05d.RA1", k);
      fs::copy_file(example / name, dir_ / name);
      paths.push_back((dir_ / name).string());
    }
    Window();
    LoadAllData(PickedFiles(dir_, paths));
  }
  // Not a number where no point is fitted: no bound holds then.
  static double Rmsd() { return FitLimitRmsd(std::nan("")); }
};
