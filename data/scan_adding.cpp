// Adding scans to the loaded set ("Add More Files") and the extra scan of
// the measured initial distribution.
#include <algorithm>
#include <string>
#include <vector>

#include "numerics/constants.h"
#include "data/data_messages.h"
#include "data/load_hooks.h"
#include "data/scan_file.h"
#include "data/scan_grid.h"
#include "data/scan_load_steps.h"
#include "data/scan_loading.h"
#include "data/scan_set.h"
#include "data/speed_steps_at_load.h"
#include "numerics/arrays.h"
#include "platform/error_box.h"
#include "platform/paths.h"

using data_messages::Format;
using namespace scan_load;

namespace {

LoadedDataPaths& g_paths = CurrentDataPaths();

// The file at path is one of the scans loaded or one named before it in the
// same selection (entry k).
bool LoadedAlready(const std::string& path, const ParsedSelection& sel, std::size_t k) {
  const ScanSet& s = CurrentScanSet();
  for (int i = 1; i <= s.count; ++i)
    if (platform::SameFile(path, ScanFilePath(i))) return true;
  for (std::size_t j = 0; j < k; ++j)
    if (platform::SameFile(path, platform::Combine(sel.folder, sel.names[j]))) return true;
  return false;
}

// The loaded scan (its number) whose time, radii and signals equal the
// content read, 0 for none: a copy of a loaded file in another folder is
// the same scan, and counted twice it would weigh twice in every Run and Fit.
int LoadedScanEqualTo(const ScanContent& c) {
  const ScanSet& s = CurrentScanSet();
  for (int i = 1; i <= s.count; ++i) {
    const int n = s.points[i];
    if (s.records[i].time != c.time || n != static_cast<int>(c.radii.size())) continue;
    if (std::equal(c.radii.begin(), c.radii.end(), s.radii[i] + 1) &&
        std::equal(c.signals.begin(), c.signals.end(), s.signals[i] + 1))
      return i;
  }
  return 0;
}

}  // namespace

bool AddMoreFiles(const std::string& selection) {
  ScanSet& s = CurrentScanSet();
  if (s.count <= 0) return LoadAllData(selection);
  const LoadTargets& t = CurrentLoadTargets();
  LoadHooks& h = CurrentLoadHooks();
  const ParsedSelection sel = ParseSelection(selection);
  if (sel.outputsLeftOut > 0 && !*t.serialFitRunning) platform::Tell("LOAD", OutputsLeftOutLine(sel.outputsLeftOut));
  const int added = static_cast<int>(sel.names.size());
  if (added == 0) return false;
  if (s.count + added > kMaxScanCount) {
    data_messages::Box("LOAD ERROR", "too many scans selected");
    return false;
  }
  const float binWidth = BinWidth();
  // A file that cannot be added is said before anything changes: the scans
  // loaded stay as they are. A scan loaded already would count twice in
  // every Run and Fit.
  const std::string twice = "a scan counts once in every Run and Fit.\nNothing was added; the data loaded before are kept.";
  std::vector<ScanContent> selected(sel.names.size());
  for (std::size_t k = 0; k < sel.names.size(); ++k) {
    const std::string path = platform::Combine(sel.folder, sel.names[k]);
    if (LoadedAlready(path, sel, k)) {
      if (!*t.serialFitRunning) platform::Tell("LOAD ERROR", path + "\nis loaded already: " + twice, platform::BoxIcon::Error);
      return false;
    }
    if (!ReadScanContent(path, binWidth, selected[k])) {
      if (!*t.serialFitRunning)
        platform::Tell("LOAD ERROR", ScanReadProblem() + "\nNothing was added; the data loaded before are kept.\n" + path,
                       platform::BoxIcon::Error);
      return false;
    }
    const ScanContent& c = selected[k];
    std::string copyOf;
    if (const int i = LoadedScanEqualTo(c)) copyOf = s.fileNames[i];
    for (std::size_t j = 0; j < k && copyOf.empty(); ++j)
      if (selected[j].time == c.time && selected[j].radii == c.radii && selected[j].signals == c.signals)
        copyOf = sel.names[j];
    if (!copyOf.empty()) {
      if (!*t.serialFitRunning)
        platform::Tell("LOAD ERROR", path + "\nholds the time and signals of " + copyOf + ", a copy of that scan: " + twice,
                       platform::BoxIcon::Error);
      return false;
    }
  }
  FreeFitArrays(s.count);
  h.deleteNonidealModel();
  const int old = s.count;
  GrowScanTables(s, old + added);
  bool failed = false, warned = false;
  for (int k = 1; k <= added; ++k) {
    const int i = old + k;
    s.order[i] = i;
    const std::string path = platform::Combine(sel.folder, sel.names[k - 1]);
    s.fileNames[i] = sel.names[k - 1];
    LoadProgress(static_cast<double>(k) / added);
    if (!ReadScan(i, path, binWidth)) {
      ReportUnreadable(path, false);
      failed = true;
      break;
    }
    FinishScan(i, path);
    if (*t.checkTimeStamps && !s.equilibriumMode && !warned &&
        s.records[i].timeStampMarked != s.records[1].timeStampMarked) {
      data_messages::Box("LOAD ERROR",
                         Format("%s\n time stamp correction discrepancy with previous data!",
                                path.c_str()));
      warned = true;
    }
  }
  EndProgress();
  if (failed) {
    FreeScanData();
    return false;
  }
  CheckSpeedStepsForLoad(g_paths.drive, g_paths.folder, true);
  SetAnalysisFileNames(s.fileNames[1], false, true);
  SetSolutionTemperature();
  // Scans added later keep their place in time.
  for (int i = 1; i <= s.count; ++i) s.order[i] = i;
  SortScansByTime();
  FitLimitsFromEntries();
  GridAndLimits();
  h.setPlotAxisTitles();
  h.clearComputedFlag();
  h.redrawDataPlot(false);
  h.requestRepaint();
  return true;
}

int LoadInitialDataScans(const std::string& path) {
  ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  if (s.count <= 0) {
    platform::Tell("", "please load data files first");
    return 0;
  }
  FreeInitialDataScan(s);
  InitialDataScan& d = s.initialData;
  int points = 0;
  float *radii = nullptr, *signals = nullptr, *third = nullptr;
  std::uint8_t mark = 0;
  if (ReadScanFile(platform::ToNative(path).c_str(), &d.record, &points, &radii, &signals, &third,
                   &mark, BinWidth()) != 1) {
    data_messages::Box("LOAD ERROR", path);
    d.points = 0;
    return 0;
  }
  d.points = points;
  d.radii = radii;
  d.signals = signals;
  d.third = third;
  if (*t.checkTimeStamps && d.record.timeStampMarked != s.records[1].timeStampMarked) {
    data_messages::Box(
        "LOAD ERROR",
        Format("%s\n time stamp correction discrepancy with previous data!", path.c_str()));
  }
  if (*t.timesFromW2t && d.record.rpm != 0.0f) {
    const double omega = kOmegaPerRpm * d.record.rpm;
    d.record.timeRead = d.record.w2t / (omega * omega);
  }
  const int earliest = s.order[1];
  if (d.record.timeRead == s.records[earliest].timeRead) {
    d.equalsFirstScan = 1;
    // The earliest scan's model starts as the measured initial distribution.
    const int n = std::min(d.points, s.points[earliest]);
    for (int k = 1; k <= n; ++k) s.model[earliest][k] = d.signals[k];
  } else {
    d.equalsFirstScan = 0;
  }
  if (s.leftFitLimit != 0.0f) CheckLeftFitLimit();
  if (s.rightFitLimit != 0.0f) CheckRightFitLimit();
  return 1;
}
