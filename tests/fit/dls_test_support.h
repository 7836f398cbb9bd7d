#pragma once
// DLS sets in the scan set without files: x = log10 tau, y as given, one
// header record per set (n 1.333, 90 degrees, 633 nm, 20 degC unless set).
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "fit_test_support.h"

namespace dlstest {

inline DlsHeaderRecord Record(double time = 0.0, bool field = true) {
  DlsHeaderRecord r;
  r.temperature = 20.0f;
  r.time = time;
  r.refractiveIndex = 1.333f;
  r.viscosity = 0.01002f;
  r.angle = 90.0f;
  r.wavelength = 633e-9f;
  r.fieldFlag = field ? 1 : 0;
  return r;
}

// n lag times log-spaced from tau0 to tau1 (s), as log10 values.
inline std::vector<float> LogLags(int n, double tau0, double tau1) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] =
        static_cast<float>(std::log10(tau0) + (std::log10(tau1) - std::log10(tau0)) * i / (n - 1));
  return x;
}

// Sets with the given lag times and values; records[i] belongs to set i + 1.
inline void LoadSets(const std::vector<std::vector<float>>& x, const std::vector<std::vector<float>>& y,
                     const std::vector<DlsHeaderRecord>& records) {
  fittest::LoadScans(x, y);
  ScanSet& ss = CurrentScanSet();
  CurrentDataTypeFlags().dls = 1;
  CurrentDataTypeFlags().absorbance = 0;
  ss.dlsRecords.assign(records.size() + 1, DlsHeaderRecord{});
  for (size_t i = 0; i < records.size(); ++i) {
    ss.dlsRecords[i + 1] = records[i];
    ss.dlsRecords[i + 1].points = static_cast<int>(x[i].size());
    ss.records[i + 1].time = ss.records[i + 1].timeRead = records[i].time;
    ss.records[i + 1].temperature = records[i].temperature;
  }
  ss.leftFitLimit = x[0].front();
  ss.rightFitLimit = x[0].back();
  gModelParams.meniscus = ss.leftFitLimit;
  gModelParams.bottom = ss.rightFitLimit;
  PrepareScanGrid();
  ss.firstGridPoint = 1;
  ss.lastGridPoint = ss.gridLength;
}

// Square roots of the diagonal of sigma^2 A^-1 for a symmetric positive
// definite 5 x 5 A, by Gauss-Jordan elimination.
inline std::array<double, 5> InverseDiagonalRoots(const double (&A)[5][5], double sigma) {
  double m[5][10] = {};
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 5; ++k) m[i][k] = A[i][k];
    m[i][5 + i] = 1;
  }
  for (int c = 0; c < 5; ++c) {
    int pivot = c;
    for (int i = c + 1; i < 5; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    for (int k = 0; k < 10; ++k) std::swap(m[c][k], m[pivot][k]);
    const double d = m[c][c];
    for (int k = 0; k < 10; ++k) m[c][k] /= d;
    for (int i = 0; i < 5; ++i) {
      if (i == c) continue;
      const double f = m[i][c];
      for (int k = 0; k < 10; ++k) m[i][k] -= f * m[c][k];
    }
  }
  std::array<double, 5> sd{};
  for (int i = 0; i < 5; ++i) sd[static_cast<size_t>(i)] = sigma * std::sqrt(m[i][5 + i]);
  return sd;
}

inline void Unload() {
  fittest::ClearScans();
  CurrentScanSet().dlsRecords.clear();
  CurrentDataTypeFlags().dls = 0;
}

}  // namespace dlstest
