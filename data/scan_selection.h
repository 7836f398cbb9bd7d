#pragma once
// The files of an open-dialog selection: the folder and names it carries,
// and the program's own files beside the scans that a load leaves out.
#include <string>
#include <vector>

// An open-dialog selection: for several files the folder, then each name,
// every string NUL-terminated; for one file its full path.
std::string MakeSelection(const std::string& folder, const std::vector<std::string>& names);

// The program's own files that carry the scans' extension beside them
// ("list", "list_corr" and other "list_" names, "notes", "sdist", "~tmppars"
// and other "~" names, and the reports below): never loaded as scans.
bool IsProgramOwnFile(const std::string& path);
// The reports among them, which a command wrote on the user's request (the
// fit parameters of "Save Fit Data", the time-stamp report, the planning's
// settings): a load that leaves them out counts them with the fitted data.
bool IsProgramReportFile(const std::string& path);
// A file the program wrote from a fit (fitted data, residuals, the
// time-independent noise), told by its first line; such files carry the
// scans' extension and sit beside them, but are never scans.
bool IsProgramOutputFile(const std::string& path);
// The one line that says how many of them a load left out.
std::string OutputsLeftOutLine(int count);

// The full paths of a selection, in its order.
std::vector<std::string> SelectionPaths(const std::string& selection);

// A selection taken apart: its scans, and how many of the program's own
// files it held beside them.
struct ParsedSelection {
  std::string first;   // the first string: the folder, or the one file's path
  std::string folder;  // the folder of the files
  std::vector<std::string> names;
  bool several = false;
  int outputsLeftOut = 0;  // fitted data, residuals, noise or reports written by the program
};
ParsedSelection ParseSelection(const std::string& selection);
// Every every-th name, from the first.
std::vector<std::string> TakeEvery(const std::vector<std::string>& names, int every);
