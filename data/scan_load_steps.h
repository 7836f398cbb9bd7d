#pragma once
// The steps that every load of scans shares (loading a selection, a list,
// adding files): reading a scan and attaching its arrays, the progress line,
// the error reports, and the settling of the set once read (order, grid,
// fit limits, noise switches, corrections). The namespace scan_load is
// internal to the loaders; the two functions before it are for everyone.
#include <string>
#include <vector>

// Model, second model and residual arrays of the read scan i (the residuals
// start as the signals) and the views and curves over its arrays.
void AttachScanArraysAndViews(int i);
// The scan set emptied, with the plots, the nonideal model and the fit's
// arrays that belong to it.
void FreeScanData();

namespace scan_load {

// Sets the drive and folder of the loaded data from the selection's first string.
void SetDriveAndFolder(const std::string& dataFolder, bool severalFiles);
void StopRealtimeOnError();
// The progress of a load, told to the user interface and drawn as the
// window's progress line; EndProgress clears it.
void LoadProgress(double fraction);
void EndProgress();
// Steps 10 and 11 of a load, after scan i was read.
void FinishScan(int i, const std::string& path);
bool ReadScan(int i, const std::string& path, float binWidth);
// Time order of the scans; equal times keep their order.
void SortScansByTime();
void SetSolutionTemperature();
void GridAndLimits();
void NoiseSwitches(bool changeSwitches);

// Steps 5 to 22 common to all loaders once the names are known. paths are
// full paths [0..count-1].
enum class LoadKind { Selection, Listed, Reload };
bool LoadScans(const std::vector<std::string>& paths, float binWidth, LoadKind kind);

// A file that is no scan: the user learns which and why.
void ReportUnreadable(const std::string& path, bool skipped);
// A scan as its file reads: what tells a copy of a loaded scan from another
// scan of the same run.
struct ScanContent {
  long time = 0;
  std::vector<float> radii, signals;
};
// Whether path reads as a scan, tried on copies so that the loaded set and
// the type flags stay as they are (ScanReadProblem says why not).
bool ReadScanContent(const std::string& path, float binWidth, ScanContent& content);
bool ReadableScan(const std::string& path, float binWidth);
// Whether any of paths reads as a scan.
bool AnyReadableScan(const std::vector<std::string>& paths, float binWidth);

void SwitchOffFluorescenceTimeCorrection();
// The radial bin width the scans are read with (0: none).
float BinWidth();

}  // namespace scan_load
