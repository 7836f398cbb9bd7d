/*
 * Tests share global analysis state, so Reset clears the scan data, file list, load targets,
 * hooks, speed profile, realtime state, flags and paths, and restores the scan-set switches. It
 * runs both when a test starts and when it ends. For the test's lifetime a scripted user interface
 * is installed through scoped_. Helpers write synthetic scans into the temporary folder under
 * five-digit numbered names. ExpectNoFailures turns the interface's recorded failures into test
 * failures.
 */
#pragma once
// Every loading test starts from an empty scan set, default switches and a
// scripted user interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/load_hooks.h"
#include "data/realtime_update.h"
#include "data/rotor_speed_profile.h"
#include "data/scan_loading.h"
#include "data/scan_set.h"
#include "platform/scripted_ui.h"
#include "tests/data/loading_test_support.h"

class LoadingTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so ui exists before scoped_ binds it, and scoped_ is
  // destroyed first.
  LoadingTest() : scoped_(ui) { Reset(); }
  ~LoadingTest() override { Reset(); }

  static void Reset() {
    FreeScanData();
    FreeInitialDataScan(CurrentScanSet());
    FreeFileNameList();
    ResetLoadTargets();
    ResetLoadHooks();
    CurrentSpeedProfile.Clear();
    CurrentRealtimeState() = RealtimeState{};
    ScanSet& s = CurrentScanSet();
    s.equilibriumMode = 0;
    s.oldFileNameConvention = 0;
    s.mixedTypes = 0;
    s.leftFitLimit = s.rightFitLimit = s.enteredLeftFitLimit = s.enteredRightFitLimit = 0;
    s.loadEvery = 1;
    s.radialResolution = 0.001f;
    s.initialData.polynomialOrder = 1;
    s.initialData.extrapolationDistance = 1.0f;
    CurrentDataTypeFlags() = DataTypeFlags{};
    CurrentDataPaths() = LoadedDataPaths{};
  }

  // Name(7) gives "00007.RA1"; numbers above 99999 print more digits.
  std::string Name(int number, const std::string& extension = ".RA1") const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%05d", number);
    return buffer + extension;
  }

  // Writes scans numbered 1..n with the given elapsed times.
  std::vector<std::string> WriteSeries(const std::vector<double>& times,
                                       const std::string& extension = ".RA1") {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < times.size(); ++k) {
      auto scan = loading_test::MakeScan(5.9f, 0.01f, 121, [&](float r) {
        // The 0.01 * k offset gives each scan of the series different signals.
        return 0.1 + 0.5 * (r - 5.9) + 0.01 * static_cast<double>(k);
      });
      scan.time = times[k];
      // Only the character after the dot is checked: ".IP1" makes an interference scan of type
      // 'P'.
      if (extension[1] == 'I' || extension[1] == 'i') scan.type = 'P';
      names.push_back(Name(static_cast<int>(k) + 1, extension));
      loading_test::WriteScan(dir / names.back(), scan);
    }
    return names;
  }

  // A radius typed in the files' decimals of 1e-3 cm, as the loader reads it.
  static float TypedRadius(int thousandths) {
    char text[16];
    // TypedRadius(6050) formats "6.050" and parses it back with strtof.
    std::snprintf(text, sizeof text, "%d.%03d", thousandths / 1000, thousandths % 1000);
    return std::strtof(text, nullptr);
  }
  static constexpr int kFirstRadius = 5600, kLastRadius = 7350;  // 1e-3 cm

  // Scans numbered from first on, every 1e-3 cm from 5.6 to 7.35 cm, 1000 s
  // apart.
  std::vector<std::string> WriteFineScans(int count, int first) {
    std::vector<std::string> names;
    // 7350 - 5600 + 1 = 1751 radii; all scans share these signals and differ only in time.
    auto scan = loading_test::MakeScan(5.6f, 0.001f, kLastRadius - kFirstRadius + 1, [](float r) { return r - 5.0f; });
    for (int k = 0; k < count; ++k) {
      scan.time = 1000.0 * (k + 1);
      names.push_back(Name(first + k));
      loading_test::WriteScan(dir / names.back(), scan);
    }
    return names;
  }

  void ExpectNoFailures() {
    for (const std::string& f : ui.failures) ADD_FAILURE() << f;
  }

  loading_test::TempFolder dir;
  platform::ScriptedUserInterface ui;

 private:
  platform::ScopedUI scoped_;
};
