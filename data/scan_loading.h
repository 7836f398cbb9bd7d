#pragma once
// Filling and emptying the program-wide scan set: loading the files the user
// picked or a list file, adding files, the extra initial-data scan, and the
// "list" files that save and restore a set of scans.
#include <string>
#include <vector>

#include "data/file_name_list.h"
#include "data/scan_load_steps.h"
#include "data/scan_selection.h"

// The most scans one set holds.
constexpr int kMaxScanCount = 1000;

// Each returns true when the set was loaded.
bool LoadAllData(const std::string& selection);
bool LoadListedScans();
bool ReloadListedScans();
bool AddMoreFiles(const std::string& selection);
// Takes one scan out of the loaded set in memory: the other scans keep every
// change made to them since loading. The grid, the plots and the file list
// are made again for the remaining scans (DLS data are loaded again from
// their files without it). False (nothing changed) for a scan number out of
// range or when it is the only scan.
bool RemoveLoadedScan(int scan);
int LoadInitialDataScans(const std::string& path);

// Reads a list file into the file-name list; false (and reason naming the
// file, when given) when it cannot be read or names nothing, and the scans
// loaded stay as they were then.
bool LoadFileNameList(const std::string& path, std::string* reason = nullptr);

bool WriteDistributionFile(const float* values, int n);
// One-based array of the values in the distribution file, or null.
float* ReadFloatListFromFile(int* countOut);

// Path of a loaded scan: the data folder joined with its file name.
std::string ScanFilePath(int i);
