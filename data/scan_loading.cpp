/*
 * Fills the program-wide scan set from an open-dialog selection or from the file-name list, and
 * trims it by one scan. LoadAllData and LoadListed each resolve full paths, set the shared data
 * paths, free the old set and hand the paths to LoadScans, then run the plot and model hooks.
 * LoadFileNameList fills the list that LoadListed reads, and a time-stamp correction rewrites that
 * list and reloads it. The list and the data paths are held as references to program-wide state
 * shared by every function here, and the distribution file is read and written through those
 * paths.
 */
#include "data/scan_loading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sstream>

#include "numerics/constants.h"
#include "data/data_messages.h"
#include "data/file_name_list.h"
#include "data/fluorescence_corrections.h"
#include "data/list_file_text.h"
#include "data/load_hooks.h"
#include "data/realtime_state.h"
#include "data/rotor_speed_profile.h"
#include "data/scan_file.h"
#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "data/speed_steps_at_load.h"
#include "data/time_stamps.h"
#include "numerics/arrays.h"
#include "numerics/ccurve.h"
#include "numerics/cvector.h"
#include "platform/error_box.h"
#include "platform/diagnostics.h"
#include "platform/paths.h"
#include "data/scan_load_steps.h"

using data_messages::Format;
using namespace scan_load;

namespace {

// Bound once at start-up; every load below reads and rewrites the current list and paths through
// these references.
FileNameList& g_list = CurrentFileNameList();
LoadedDataPaths& g_paths = CurrentDataPaths();

// The time-stamp check after a load, reloading corrected copies.
void TimeStampCheckAndReload() {
  // The reload goes through LoadListed as a Reload, which reads the rewritten list again.
  if (*CurrentLoadTargets().checkTimeStamps && CheckScanTimeStamps()) ReloadListedScans();
}

}  // namespace

std::string ScanFilePath(int i) {
  const ScanSet& s = CurrentScanSet();
  return platform::Combine(g_paths.dataFolder, s.fileNames[i]);
}

// Every refusal (a declined mode switch, too many or no names, no readable file) returns false
// before the old set is freed, so the data loaded before stay.
bool LoadAllData(const std::string& selection) {
  ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  LoadHooks& h = CurrentLoadHooks();
  RealtimeState& rt = CurrentRealtimeState();
  h.writeDiagnostics("\nEnter LoadAllData");
  // (Before the question of the equilibrium mode changes the kind.)
  if (!rt.running) h.newDataAboutToLoad();
  LoadProgress(0.0);
  s.dataChanged = 1;
  float binWidth = BinWidth();
  const ParsedSelection sel = ParseSelection(selection);
  *t.meniscusWarningGiven = 0;
  // The mode a failed load leaves as it found it.
  struct ModeGuard {
    std::uint8_t& mode;
    std::uint8_t before;
    bool keep = false;
    ~ModeGuard() {
      if (!keep) mode = before;
    }
  } mode{s.equilibriumMode, s.equilibriumMode};
  const bool interactive = !rt.running && !*t.automationRun && !*t.serialFitRunning;
  if (sel.outputsLeftOut > 0 && interactive) platform::Tell("LOAD", OutputsLeftOutLine(sel.outputsLeftOut));
  if (!s.equilibriumMode && sel.names.size() == 1) {
    // One file that is no scan at all is said as such: the question of the
    // equilibrium mode is for one scan.
    const std::string path = sel.several ? platform::Combine(sel.folder, sel.names[0]) : sel.first;
    if (!ReadableScan(path, binWidth)) {
      std::string text = ScanReadProblem() + "\nThe file is not a scan file: nothing was loaded.";
      if (s.count > 0) text += "\nThe data loaded before are kept.";
      // The path comes last, as in every load error.
      text += "\n" + path;
      platform::Tell("LOAD ERROR", text, platform::BoxIcon::Error);
      EndProgress();
      return false;
    }
    data_messages::Box("ERROR", "only one file selected");
    // Enter keeps the mode: a switch the user did not choose changes the analysis.
    if (platform::UI().MessageBox("LOAD ERROR", "switch to Equilibrium Data Mode?",
                                  platform::BoxButtons::YesNoDefaultNo,
                                  platform::BoxIcon::Question) != platform::IDYES) {
      EndProgress();
      return false;
    }
    s.equilibriumMode = 1;
    // Equilibrium scans are read with no radial bin width.
    binWidth = 0.0f;
  }
  // A selection that cannot be loaded leaves the loaded set as it is.
  std::vector<std::string> names = TakeEvery(sel.names, s.loadEvery);
  if (static_cast<int>(names.size()) > kMaxScanCount) {
    data_messages::Box("LOAD ERROR", "too many scans selected");
    StopRealtimeOnError();
    EndProgress();
    return false;
  }
  if (names.empty()) {
    EndProgress();
    return false;
  }
  // SetDriveAndFolder overwrites the shared paths before the readability test; a failed test puts
  // these back.
  const LoadedDataPaths pathsBefore = g_paths;
  SetDriveAndFolder(sel.first, sel.several);
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(g_paths.drive + g_paths.folder + n);
  // Interactive loads only: the unattended run, a serial fit and the
  // realtime update report the file they miss as they always did.
  if (!rt.running && !*t.automationRun && !*t.serialFitRunning && !AnyReadableScan(paths, binWidth)) {
    g_paths = pathsBefore;
    std::string text = ScanReadProblem();
    text += paths.size() == 1 ? "\nThe file cannot be loaded: nothing was loaded."
                              : "\nNone of the selected files can be loaded: nothing was loaded.";
    if (s.count > 0) text += "\nThe data loaded before are kept.";
    // The problem is that of the last file tried; the path comes last, as in every load error.
    text += "\n" + paths.back();
    platform::Tell("LOAD ERROR", text, platform::BoxIcon::Error);
    EndProgress();
    return false;
  }
  // The old set is freed only once the new paths are known to hold a scan.
  if (s.count > 0) {
    h.deleteNonidealModel();
    FreeScanData();
    // For light-scattering data the meniscus and bottom are cleared with the old set.
    if (CurrentDataTypeFlags().dls) *t.meniscus = *t.bottom = 0.0f;
  }
  if (!LoadScans(paths, binWidth, LoadKind::Selection)) return false;
  // From here the mode the load chose stays.
  mode.keep = true;
  s.dataFolder = g_paths.dataFolder;
  if (!rt.running) h.newDataLoaded();

  bool restored = false;
  // A restored analysis gets the extra arrays and a model run, so its deviation can be shown at
  // once.
  if (!rt.running) restored = h.offerRestorePreviousAnalysis();
  if (!restored) {
    if (!(rt.running && rt.testMode)) {
      h.setPlotAxisTitles();
      h.clearComputedFlag();
      h.redrawDataPlot(false);
      if (!*t.serialFitRunning) h.requestRepaint();
    }
  } else {
    h.setPlotAxisTitles();
    h.clearComputedFlag();
    AllocExtraScanArrays();
    h.runModel();
    const std::string text = Format("mean dev = %f  ", h.calcRmsd());
    h.redrawDataPlot(false);
    h.requestRepaint();
    if (platform::DiagnosticsState().DiagnosticsOn) h.drawText(text, 10, 50);
  }
  if (!rt.running && !*t.serialFitRunning && !*t.approachToEquilibriumTest)
    h.checkTemperatureFluctuations(1.0);
  EndProgress();
  // The list of the loaded files is what a time-stamp correction rewrites.
  if (*t.checkTimeStamps && CheckScanTimeStamps()) ReloadListedScans();
  SwitchOffFluorescenceTimeCorrection();
  return true;
}

namespace {

// Shared by LoadListedScans and ReloadListedScans; a reload or a running realtime update skips the
// new-data hooks. Unlike LoadAllData, the old set is freed before the list is checked, so an empty
// list returns false with nothing loaded.
bool LoadListed(LoadKind kind) {
  ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  LoadHooks& h = CurrentLoadHooks();
  h.writeDiagnostics("\nEnter LoadAllData");
  LoadProgress(0.0);
  s.dataChanged = 1;
  const float binWidth = BinWidth();
  // (A reload reads the same list again.)
  const bool newSet = kind != LoadKind::Reload && !CurrentRealtimeState().running;
  if (newSet) h.newDataAboutToLoad();
  if (s.count > 0) {
    h.deleteNonidealModel();
    FreeScanData();
  }
  if (g_list.count <= 0) {
    EndProgress();
    return false;
  }
  // Copy: a time-stamp correction rewrites the list while it is loaded.
  const std::vector<std::string> paths(g_list.names.begin() + 1,
                                       g_list.names.begin() + 1 + g_list.count);
  // Drive, folder and data folder all come from the first listed path.
  const platform::PathParts first = platform::SplitPath(paths[0]);
  g_paths.drive = first.drive;
  g_paths.folder = first.folder;
  g_paths.dataFolder = WithoutTrailingSep(first.drive + first.folder);
  if (!LoadScans(paths, binWidth, kind)) return false;
  s.dataFolder = g_paths.dataFolder;
  if (newSet) h.newDataLoaded();

  const std::string title = "SEDIMENTATION ANALYSIS -> " + paths[0] + "...";
  if (kind == LoadKind::Listed) {
    h.setPlotAxisTitles();
    h.clearComputedFlag();
    // Outside multi-speed raw mode the model is run from the tools; otherwise the data are only
    // redrawn and the window titled.
    if (!*t.multiSpeedRawDataMode) {
      AllocExtraScanArrays();
      h.runModelFromTools();
    } else {
      h.redrawDataPlot(true);
      h.setWindowTitle(title);
    }
    EndProgress();
    TimeStampCheckAndReload();
  } else {
    h.setPlotAxisTitles();
    h.clearComputedFlag();
    h.redrawDataPlot(false);
    h.requestRepaint();
    EndProgress();
    TimeStampCheckAndReload();
    // Titled after the time-stamp check, which may have rewritten the list's first name.
    if (g_list.count > 0) h.setWindowTitle("SEDIMENTATION ANALYSIS -> " + g_list.names[1] + "...");
  }
  SwitchOffFluorescenceTimeCorrection();
  return true;
}

}  // namespace

bool LoadListedScans() { return LoadListed(LoadKind::Listed); }
bool ReloadListedScans() { return LoadListed(LoadKind::Reload); }

bool RemoveLoadedScan(int scan) {
  ScanSet& s = CurrentScanSet();
  // Scan numbers run from 1 to count, and a set of one scan is never emptied this way.
  if (scan < 1 || scan > s.count || s.count < 2) return false;
  // Light-scattering sets carry headers per loaded set, not per scan: they
  // are read again from their files.
  if (CurrentDataTypeFlags().dls) {
    // The rebuilt list is read in full by LoadListedScans.
    BuildTmpFileList(scan);
    return LoadListedScans();
  }
  LoadHooks& h = CurrentLoadHooks();
  // The tables and fit arrays are freed while count is still the old one; RemoveScanFromTables
  // lowers it after.
  h.freeNonlinearDetectionTables();
  h.deletePlots();
  h.deleteNonidealModel();
  FreeFitArrays(s.count);
  RemoveScanFromTables(s, scan);
  s.dataChanged = 1;
  // Limits, grid and extra arrays are made again for the remaining scans, in this order.
  FitLimitsFromEntries();
  GridAndLimits();
  AllocExtraScanArrays();
  NoiseSwitches(false);
  h.buildPlotCurves();
  // The list names what is loaded, so that a later reload takes the same scans.
  BuildTmpFileList(0);
  h.setPlotAxisTitles();
  h.clearComputedFlag();
  h.redrawDataPlot(true);
  h.requestRepaint();
  return true;
}

bool LoadFileNameList(const std::string& path, std::string* reason) {
  std::string text;
  // Reading is capped at the table-file limit; the read error's text becomes the reason.
  if (const platform::FileReadError e =
          platform::ReadWholeFile(platform::ToNative(path), text, platform::kTableFileLimit);
      e != platform::FileReadError::None) {
    if (reason) *reason = platform::FileReadErrorText(path, e, platform::kTableFileLimit);
    return false;
  }

  ScanSet& s = CurrentScanSet();
  const ListFileText list = ParseListFileText(text);
  if (list.folder.empty()) {
    if (reason) *reason = path + " names no scan files";
    return false;
  }
  const int every = list.every;
  const std::string& folder = list.folder;
  const std::vector<std::string>& names = list.names;
  const std::vector<std::string> taken = TakeEvery(names, every);
  // As in LoadAllData the limit counts the names left after thinning.
  if (static_cast<int>(taken.size()) > kMaxScanCount) {
    data_messages::Box("LOAD ERROR", "too many scans selected");
    if (reason) *reason = "too many scans selected in " + path;
    return false;
  }
  // The old set is freed only after the list is parsed and within the limit.
  if (s.count > 0) {
    CurrentLoadHooks().deleteNonidealModel();
    FreeScanData();
  }
  // Kept so a later selection load thins its names the same way.
  s.loadEvery = every;
  FreeFileNameList();
  // Slot 0 holds an empty string so that names run from 1 to count, as LoadListed expects.
  g_list.names.assign(1, std::string());
  for (const std::string& n : taken) g_list.names.push_back(platform::Combine(folder, n));
  g_list.count = static_cast<int>(taken.size());
  // No scans are loaded yet; LoadListedScans reads them from this list.
  s.count = 0;
  return g_list.count > 0;
}

bool WriteDistributionFile(const float* values, int n) {
  return WriteArrayRangeToFile(platform::ToNative(g_paths.distributionFile).c_str(), values, n, 1);
}

// The array is one-based. When it holds no value it is freed and null is returned with count 0.
// Otherwise the caller receives it with count values and frees it with free_vector over 1..count.
float* ReadFloatListFromFile(int* countOut) {
  int nh = 0;
  float* a = ReadFileToArray(platform::ToNative(g_paths.distributionFile).c_str(), &nh, 1);
  if (!a || nh < 1) {
    if (a) free_vector(a, 1, std::max(nh, 1));
    if (countOut) *countOut = 0;
    return nullptr;
  }
  if (countOut) *countOut = nh;
  return a;
}
