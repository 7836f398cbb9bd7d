#include "data/scan_load_steps.h"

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

using data_messages::Format;

namespace {

LoadedDataPaths& g_paths = CurrentDataPaths();

}  // namespace

namespace scan_load {

void SetDriveAndFolder(const std::string& dataFolder, bool severalFiles) {
  // With several files the string is the folder itself; a dummy name keeps
  // its last component from being taken for a file name.
  const platform::PathParts p =
      platform::SplitPath(severalFiles ? platform::Combine(dataFolder, "dummy") : dataFolder);
  g_paths.drive = p.drive;
  g_paths.folder = p.folder;
  const LoadTargets& t = CurrentLoadTargets();
  if (*t.useOtherFolder && !t.otherFolder->empty()) {
    const platform::PathParts o = platform::SplitPath(platform::Combine(*t.otherFolder, "dummy"));
    g_paths.drive = o.drive;
    g_paths.folder = o.folder;
  }
  g_paths.dataFolder = WithoutTrailingSep(g_paths.drive + g_paths.folder);
}

void StopRealtimeOnError() {
  RealtimeState& rt = CurrentRealtimeState();
  if (rt.running) rt.stopRequested = 1;
}

// The progress of a load, told to the user interface and drawn as the
// window's progress line.
void LoadProgress(double fraction) {
  platform::UI().Progress(fraction < 0 ? "" : "loading", fraction);
  if (const auto& line = CurrentLoadHooks().loadProgress) line(fraction);
}

void EndProgress() { LoadProgress(-1.0); }

float* CopyOf(const float* a, int n) {
  float* c = vector(1, std::max(n, 1));
  for (int k = 1; k <= n; ++k) c[k] = a ? a[k] : 0.0f;
  return c;
}

CVector* View(float* p, int n) {
  CVector* v = new CVector();
  v->Attach(p, n, 1);
  return v;
}

// Steps 10 and 11 of a load, after scan i was read.
void FinishScan(int i, const std::string& path) {
  ScanSet& s = CurrentScanSet();
  const DataTypeFlags& flags = CurrentDataTypeFlags();
  const LoadTargets& t = CurrentLoadTargets();
  const int n = s.points[i];
  const std::string status = Format("\n --> %s (%d data points)", path.c_str(), n);
  platform::UI().StatusText(status);
  CurrentLoadHooks().writeDiagnostics(status);
  if (flags.intensity) {
    *t.experimentalInitialDistribution = 0;
    *t.initialDistributionCompanion = 1;
    if (s.signals2[i]) std::swap(s.signals[i], s.signals2[i]);
  }
  ScanRecord& r = s.records[i];
  if (*t.timesFromW2t && !flags.electrophoresis && r.rpm != 0.0f) {
    const double omega = r.rpm * kOmegaPerRpm8;
    r.timeRead = r.w2t / (omega * omega);
  }
  AttachScanArraysAndViews(i);
  if (flags.intensity && s.signals2[i]) {
    s.signal2Vec[i] = View(s.signals2[i], n);
    s.signal2Curve[i] = new CCurve(s.radiusVec[i], s.signal2Vec[i]);
  }
}

bool ReadScan(int i, const std::string& path, float binWidth) {
  ScanSet& s = CurrentScanSet();
  std::uint8_t mark = 0;
  return ReadScanFile(platform::ToNative(path).c_str(), &s.records[i], &s.points[i], &s.radii[i],
                      &s.signals[i], &s.signals2[i], &mark, binWidth) == 1;
}

char TypeLetterOfExtension(const std::string& name) {
  const std::string ext = platform::SplitPath(name).extension;
  return ext.size() >= 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(ext[1]))) : 0;
}

// Interference files cannot be analysed together with other kinds.
bool RefuseMixedTypes() {
  ScanSet& s = CurrentScanSet();
  const char first = TypeLetterOfExtension(s.fileNames[1]);
  for (int i = 2; i <= s.count; ++i) {
    const char c = TypeLetterOfExtension(s.fileNames[i]);
    if (c != first && (c == 'I' || first == 'I')) {
      s.mixedTypes = 1;
      data_messages::Box("ERROR", "mixed data types");
      FreeScanData();
      return true;
    }
  }
  return false;
}

void SetSolutionTemperature() {
  const ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  *t.temperature = s.records[s.count].temperature + 273.15f;
  *t.RT = *t.temperature * 8.31451f * 1e7f;
}

void SetMeniscusBottomDefaults() {
  ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  if (*t.meniscus == 0.0f) {
    *t.meniscus = s.radii[1][1];
    *t.meniscusParameter = *t.meniscus;
  }
  if (*t.bottom == 0.0f) {
    *t.bottom = s.radii[1][s.points[1]];
    *t.bottomParameter = *t.bottom;
  }
  if (s.leftFitLimit == 0.0f) s.leftFitLimit = *t.meniscus + 0.005f;
  // Velocity runs keep clear of the pile at the bottom; equilibrium data
  // carry most of their information there (a limit 0.15 cm inside the last
  // radius cuts a 3 mm column in half and leaves the mass undetermined).
  // Equilibrium's limit is the one that keeps the point on bottom - 0.01,
  // which the float difference drops for about half of all bottoms.
  if (s.rightFitLimit == 0.0f)
    s.rightFitLimit = s.equilibriumMode ? RightLimitInsideTheGap(*t.bottom) : *t.bottom - 0.15f;
  *t.meniscusBottomLimitsFixed = 0;
}

// Time order of the scans; equal times keep their order.
void SortScansByTime() {
  ScanSet& s = CurrentScanSet();
  int i = 1;
  while (i < s.count) {
    if (s.records[s.order[i]].timeRead <= s.records[s.order[i + 1]].timeRead) {
      ++i;
    } else {
      std::swap(s.order[i], s.order[i + 1]);
      if (i > 1) --i;
    }
  }
}

void GridAndLimits() {
  ScanSet& s = CurrentScanSet();
  PrepareScanGrid();
  if (s.leftFitLimit != 0.0f) CheckLeftFitLimit();
  if (s.rightFitLimit != 0.0f) CheckRightFitLimit();
  KeepFitLimitsOnTheData();
}

// The noise switches that a load of interference (or equilibrium) data
// turned on: they belong to those data, not to the user's choice.
struct NoiseOfTheData {
  bool ti = false, ri = false;
};
NoiseOfTheData g_noiseOfTheData;

void NoiseSwitches(bool changeSwitches) {
  const LoadTargets& t = CurrentLoadTargets();
  const DataTypeFlags& flags = CurrentDataTypeFlags();
  LoadHooks& h = CurrentLoadHooks();
  if (changeSwitches) {
    NoiseOfTheData& byLoad = g_noiseOfTheData;
    if (flags.interference || *t.equilibriumModelMode) {
      byLoad.ti = byLoad.ti || !*t.tiNoiseFitted;
      byLoad.ri = byLoad.ri || !*t.riNoiseFitted;
      *t.tiNoiseFitted = 1;
      *t.riNoiseFitted = 1;
    } else {
      // Data that do not need them: what the earlier data switched on goes
      // off with them; what the user switched on stays.
      if (byLoad.ti) *t.tiNoiseFitted = 0;
      if (byLoad.ri) *t.riNoiseFitted = 0;
      byLoad = {};
    }
    *t.loadModelSwitch = 1;
    if (flags.electrophoresis) {
      if (*t.timesFromW2tPending) h.cancelTimesFromW2t();
      if (*t.timesFromW2t) h.restoreScanTimes();
    }
  }
  if (*t.tiNoiseFitted || *t.riNoiseFitted)
    h.createNoiseButtons();
  else
    h.removeNoiseButtons();
}

// The fluorescence corrections belong to fluorescence data (the tool box's
// data among them): data of another kind loaded after them start without
// them, as the noise switches above go with the data that turned them on.
// Corrections switched on for other data (after the question whether to
// proceed anyway) stay with data of that kind.
void CorrectionsFollowTheData() {
  const DataTypeFlags& flags = CurrentDataTypeFlags();
  FdsSignalParams& p = CurrentFdsSignalParams();
  const bool fluorescence = flags.fluorescence || flags.floToolsData;
  const bool before = p.ofFluorescenceData != 0;
  p.ofFluorescenceData = fluorescence ? 1 : 0;
  if (fluorescence || !before) return;
  SwitchOffFluorescenceCorrections(p);
  CurrentLoadHooks().checkCorrectionMenuItems();
}

// A file that is no scan: the user learns which and why.
void ReportUnreadable(const std::string& path, bool skipped) {
  if (*CurrentLoadTargets().serialFitRunning) return;
  // The path comes last: logs of unattended runs are read for "<path> -> OK".
  std::string text = ScanReadProblem();
  if (skipped) text += "\nThis file is skipped; the other files are loaded.";
  text += "\n" + path;
  platform::Tell("LOAD ERROR", text, platform::BoxIcon::Error);
}

bool ReadScanContent(const std::string& path, float binWidth, ScanContent& content) {
  const DataTypeFlags flags = CurrentDataTypeFlags();
  ScanRecord record{};
  int n = 0;
  float *radii = nullptr, *signals = nullptr, *third = nullptr;
  std::uint8_t mark = 0;
  const bool ok = ReadScanFile(platform::ToNative(path).c_str(), &record, &n, &radii, &signals, &third, &mark,
                               binWidth) == 1;
  CurrentDataTypeFlags() = flags;
  if (!ok) return false;
  content.time = record.time;
  content.radii.assign(radii + 1, radii + 1 + n);
  content.signals.assign(signals + 1, signals + 1 + n);
  free_vector(radii, 1, n);
  free_vector(signals, 1, n);
  free_vector(third, 1, n);
  return true;
}

bool ReadableScan(const std::string& path, float binWidth) {
  ScanContent content;
  return ReadScanContent(path, binWidth, content);
}

// Whether any of paths reads as a scan. The first file that reads ends the
// search; the others are read (and reported) by the load itself.
bool AnyReadableScan(const std::vector<std::string>& paths, float binWidth) {
  for (const std::string& path : paths)
    if (ReadableScan(path, binWidth)) return true;
  return false;
}

// No data are left after a failed load: no picture may show the old ones.
void ForgetPlots() {
  LoadHooks& h = CurrentLoadHooks();
  h.deletePlots();
  h.requestRepaint();
}

bool LoadScans(const std::vector<std::string>& paths, float binWidth, LoadKind kind) {
  ScanSet& s = CurrentScanSet();
  const LoadTargets& t = CurrentLoadTargets();
  LoadHooks& h = CurrentLoadHooks();
  RealtimeState& rt = CurrentRealtimeState();
  const int count = static_cast<int>(paths.size());

  AllocateScanTables(s, count);
  for (int i = 1; i <= count; ++i) {
    s.order[i] = i;
    s.points[i] = 0;
  }
  // Files that cannot be read as scans are reported and left out; the
  // others keep their order.
  int loaded = 0;
  for (int k = 1; k <= count; ++k) {
    LoadProgress(static_cast<double>(k) / count);
    const std::string& path = paths[static_cast<std::size_t>(k) - 1];
    const int i = loaded + 1;
    s.fileNames[i] = NameWithExtension(path);
    if (i == 1) SetAnalysisFileNames(s.fileNames[1], true, false);
    if (!ReadScan(i, path, binWidth)) {
      // The unattended run, a serial fit and the realtime update depend on
      // every file they name.
      const bool others = count > 1 && kind == LoadKind::Selection && !rt.running && !*t.automationRun &&
                          !*t.serialFitRunning;
      ReportUnreadable(path, others);
      if (others) continue;
      s.count = i;
      FreeScanData();
      StopRealtimeOnError();
      EndProgress();
      ForgetPlots();
      return false;
    }
    FinishScan(i, path);
    loaded = i;
  }
  if (loaded == 0) {
    FreeScanData();
    StopRealtimeOnError();
    EndProgress();
    ForgetPlots();
    return false;
  }
  if (loaded < count) {
    AllocateScanTables(s, loaded);
    for (int i = 1; i <= loaded; ++i) s.order[i] = i;
  }
  if (!CheckSpeedStepsForLoad(g_paths.drive, g_paths.folder)) {
    FreeScanData();
    EndProgress();
    return false;
  }
  if (RefuseMixedTypes()) {
    EndProgress();
    return false;
  }
  CurrentDataTypeFlags().dls = 0;
  SetAnalysisFileNames(s.fileNames[1], false, true);
  SetSolutionTemperature();
  FitLimitsFromEntries();
  SetMeniscusBottomDefaults();
  SortScansByTime();
  if (*t.equilibriumModelMode && CurrentDataTypeFlags().interference) {
    CurrentDataTypeFlags().interference = 0;
    CurrentDataTypeFlags().absorbance = 1;
  }
  const bool changeSwitches =
      !rt.running && !(kind == LoadKind::Reload && *t.automationRun);
  // (Before the grid: nonlinear detection transforms the scans as it is made.)
  if (changeSwitches) CorrectionsFollowTheData();
  GridAndLimits();
  // The ranges of meniscus and bottom keep clear of the fit limits as the
  // grid has settled them.
  h.setDefaultMeniscusBottomLimits();
  if (kind == LoadKind::Reload || changeSwitches) NoiseSwitches(changeSwitches);
  s.signalPerConcentration = CurrentDataTypeFlags().interference ? 3.3 : 1.0;
  if (kind != LoadKind::Reload && !rt.running) h.startZoomHistory();
  h.buildPlotCurves();
  return true;
}

void SwitchOffFluorescenceTimeCorrection() {
  const LoadTargets& t = CurrentLoadTargets();
  if (*t.scanTimeCorrection && CurrentDataTypeFlags().fluorescence) {
    *t.scanTimeCorrection = 0;
    ErrorBox("scan time correction for fluorescence data not yet implemented, switching off");
  }
}

float BinWidth() {
  const ScanSet& s = CurrentScanSet();
  return (s.radialResolution > 0.001f && !s.equilibriumMode) ? s.radialResolution : 0.0f;
}

}  // namespace scan_load

using namespace scan_load;

void AttachScanArraysAndViews(int i) {
  ScanSet& s = CurrentScanSet();
  const int n = s.points[i];
  s.model[i] = CopyOf(nullptr, n);
  s.model2[i] = CopyOf(nullptr, n);
  s.residuals[i] = CopyOf(s.signals[i], n);
  s.radiusVec[i] = View(s.radii[i], n);
  s.signalVec[i] = View(s.signals[i], n);
  s.modelVec[i] = View(s.model[i], n);
  s.residualVec[i] = View(s.residuals[i], n);
  s.dataCurve[i] = new CCurve(s.radiusVec[i], s.signalVec[i]);
  s.modelCurve[i] = new CCurve(s.radiusVec[i], s.modelVec[i]);
  s.residualCurve[i] = new CCurve(s.radiusVec[i], s.residualVec[i]);
}

void FreeScanData() {
  ScanSet& s = CurrentScanSet();
  LoadHooks& h = CurrentLoadHooks();
  h.freeNonlinearDetectionTables();
  h.deletePlots();
  h.deleteNonidealModel();
  FreeFitArrays(s.count);
  FreeScanSetArrays(s);
  s.count = 0;
  s.dataChanged = 1;
}
