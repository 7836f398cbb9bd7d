/*
 * Writes the normal-equation block's grid, sizes, right-hand side and matrix, or plain
 * distribution values, as text files read from 1-based arrays. Each file is opened by
 * OpenForWriting, filled with fprintf and finished by Close. An open or commit that fails is
 * reported in an error box and ends the export at that file, and the files already committed stay.
 */
#include "distributions/neq_export.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "data/scan_set.h"
#include "distributions/work_blocks.h"
#include "platform/error_box.h"
#include "platform/paths.h"

namespace {

// Each file whole under a temporary name, renamed into place by Close.
FILE* OpenForWriting(std::unique_ptr<platform::CheckedOutputFile>& file, const std::string& path) {
  file = std::make_unique<platform::CheckedOutputFile>(path);
  FILE* f = file->get();
  if (!f) {
    const std::string text = "\n\aAttention: could not open " + path;
    ErrorBox(text.c_str(), false);
  }
  return f;
}

// A write that failed after the open (a full disk, a file-size limit) is
// said once, here; the earlier file stays.
bool Close(std::unique_ptr<platform::CheckedOutputFile>& file) {
  const bool ok = file && file->Commit();
  if (file && !ok) {
    const std::string text = "\n\aAttention: could not write " + file->Path();
    ErrorBox(text.c_str(), false);
  }
  // The holder is emptied in every case, so ExportNormalEquationMatrices can pass the same one to
  // OpenForWriting for each of its seven files.
  file.reset();
  return ok;
}

}  // namespace

bool ExportNormalEquationMatrices(const std::string& folder, const float* grid, int n,
                                  const float* grid2) {
  const NormalEquationBlock& b = NeqBlock();
  const ScanSet& s = CurrentScanSet();
  // The vector and matrix have the block's size; more rows are not there.
  if (!grid || n < 1 || n > b.gridPoints || !b.rhs || !b.normalMatrix) return false;
  auto path = [&](const char* name) { return platform::Combine(folder, name); };
  std::unique_ptr<platform::CheckedOutputFile> file;
  FILE* f = OpenForWriting(file, path("grid.txt"));
  if (!f) return false;
  // Entries 1..n, one per line; with grid2, a second column holds grid2's value at the same index,
  // and dim.txt then says 2.
  for (int i = 1; i <= n; ++i) {
    if (grid2)
      std::fprintf(f, "%e %e\n", grid[i], grid2[i]);
    else
      std::fprintf(f, "%e\n", grid[i]);
  }
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("dim.txt")))) return false;
  std::fprintf(f, "%d \n", grid2 ? 2 : 1);
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("npoints.txt")))) return false;
  // Scans times the grid points from first to last, written with %f; max(0, ...) turns a range
  // with last below first into 0. For example, 3 scans over grid points 10..59 give 3 × 50 = 150.
  std::fprintf(f, "%f \n",
               static_cast<double>(s.count) * std::max(0, s.lastGridPoint - s.firstGridPoint + 1));
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("ngrid.txt")))) return false;
  std::fprintf(f, "%d \n", n);
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("sumsquaredata.txt")))) return false;
  std::fprintf(f, "%e \n", b.sumSquaresData);
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("vector.txt")))) return false;
  for (int i = 1; i <= n; ++i) std::fprintf(f, "%e \n", b.rhs[i]);
  if (!Close(file)) return false;
  if (!(f = OpenForWriting(file, path("matrix.txt")))) return false;
  // n lines of n values, line i holding normalMatrix[i][1..n]; only the leading n × n part of the
  // block is written.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) std::fprintf(f, "%e ", b.normalMatrix[i][j]);
    std::fprintf(f, "\n");
  }
  if (!Close(file)) return false;
  return true;
}

bool DumpDistributionValues(const std::string& path, const float* values, int n) {
  std::unique_ptr<platform::CheckedOutputFile> file;
  FILE* f = OpenForWriting(file, path);
  if (!f) return false;
  for (int i = 1; i <= n; ++i) std::fprintf(f, "%e \n", values[i]);
  if (!Close(file)) return false;
  return true;
}
