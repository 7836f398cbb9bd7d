#include "data/scan_selection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "data/data_messages.h"
#include "data/file_name_list.h"
#include "data/scan_set.h"
#include "platform/paths.h"

using data_messages::Format;

ParsedSelection ParseSelection(const std::string& selection) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < selection.size()) {
    const std::size_t end = selection.find('\0', start);
    const std::string part =
        selection.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) break;
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ParsedSelection p;
  if (parts.empty()) return p;
  p.first = p.folder = parts[0];
  if (parts.size() == 1) {
    p.names.push_back(NameWithExtension(parts[0]));
    p.folder = WithoutTrailingSep(FolderOf(parts[0]));
  } else {
    p.several = true;
    // A whole folder selected takes in the program's own files beside the
    // scans; they are never scans.
    std::vector<std::string> outputs;
    int reports = 0;
    for (auto it = parts.begin() + 1; it != parts.end(); ++it) {
      if (IsProgramReportFile(*it)) {
        ++reports;
        continue;
      }
      if (IsProgramOwnFile(*it)) continue;
      if (IsProgramOutputFile(platform::Combine(p.folder, *it)))
        outputs.push_back(*it);
      else
        p.names.push_back(*it);
    }
    // Fitted data chosen on their own are what the user asked to load (a
    // saved fit as synthetic data); beside scans they came with a select-all.
    if (p.names.empty())
      p.names = outputs;
    else
      p.outputsLeftOut = static_cast<int>(outputs.size());
    p.outputsLeftOut += reports;
  }
  return p;
}

std::vector<std::string> TakeEvery(const std::vector<std::string>& names, int every) {
  std::vector<std::string> taken;
  every = std::max(every, 1);
  for (std::size_t k = 0; k < names.size(); k += static_cast<std::size_t>(every))
    taken.push_back(names[k]);
  return taken;
}

bool IsProgramReportFile(const std::string& path) {
  std::string stem = platform::SplitPath(path).name;
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem == "fitparams" || stem == "timestampanalysis" || stem == "simparams";
}

bool IsProgramOwnFile(const std::string& path) {
  std::string stem = platform::SplitPath(path).name;
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The list of a load, the saved analysis, the notes and the s grid, all
  // named with the scans' extension, and the reports; "~" starts every saved
  // analysis name. "list_<first>-<last>" are the serial fits' lists of
  // numbered sets.
  return stem == "list" || stem.rfind("list_", 0) == 0 || stem == "notes" || stem == "sdist" ||
         (!stem.empty() && stem[0] == '~') || IsProgramReportFile(path);
}

bool IsProgramOutputFile(const std::string& path) {
  // Only a regular file is opened: a pipe would wait for a writer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::ToNative(path), ec)) return false;
  std::ifstream in(platform::ToNative(path), std::ios::binary);
  char head[160] = {};
  in.read(head, sizeof head - 1);
  std::string_view line(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  line = line.substr(0, line.find_first_of("\r\n"));
  // Marks such as the time-stamp mark "[T OK]" may come first.
  for (int k = 0; k < 4; ++k) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() != '[') break;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) break;
    line.remove_prefix(close + 1);
  }
  for (const char* opening : {"fitted to ", "residuals to ", "time-independent noise"})
    if (line.rfind(opening, 0) == 0) return true;
  return false;
}

std::string OutputsLeftOutLine(int count) {
  return count == 1 ? "1 file written by this program (fitted data, residuals, noise or reports) was left out"
                    : Format("%d files written by this program (fitted data, residuals, noise or reports) were left out",
                             count);
}

std::string MakeSelection(const std::string& folder, const std::vector<std::string>& names) {
  if (names.size() == 1) return platform::Combine(folder, names[0]) + '\0';
  std::string out = folder + '\0';
  for (const std::string& n : names) out += n + '\0';
  return out + '\0';
}

std::vector<std::string> SelectionPaths(const std::string& selection) {
  const ParsedSelection sel = ParseSelection(selection);
  std::vector<std::string> paths;
  if (!sel.several) {
    if (!sel.first.empty()) paths.push_back(sel.first);
    return paths;
  }
  for (const std::string& n : sel.names) paths.push_back(platform::Combine(sel.folder, n));
  return paths;
}
