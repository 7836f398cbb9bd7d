#pragma once
// The fixture of the per-species evaluation tests on the global grid arrays
// (species_simulation_*_test.cpp): scans at 50000 rpm, a fixed grid of 400
// nodes, and the measured start and buffer slot put back after each test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "data/rotor_speed_profile.h"
#include "data/load_hooks.h"
#include "data/scan_grid.h"
#include "fit/amplitudes.h"
#include "fit/fit_driver.h"
#include "fit/lamm_grid.h"
#include "fit/rmsd.h"
#include "lamm/global/global_lamm_hooks.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_run_state.h"
#include "fit/model_evaluation.h"
#include "fit/signal_shapes.h"
#include "fit/species_simulation.h"
#include "fit/fit_end.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit_test_support.h"
#include "lamm/lamm_settings.h"
#include "lamm/solver_display.h"
#include "tests/lamm/fv_reference.h"
#include "tests/support/data_state.h"
#include "tests/support/fit_outcomes.h"

namespace speciessim {

constexpr double kPi = 3.141592653589793;

using Host = fittest::ModelHost;

inline double Ti(double r) { return 0.02 * std::sin(7 * r); }
inline double Ri(int j) { return 0.01 * j - 0.03; }

// Scans at 50000 rpm with equal radii from 6.0 to 7.15 cm; scan j at
// 300 j seconds.
inline void LoadExperiment(int scans, int points) {
  fittest::LoadEvenScans(scans, points, 300.0, 300.0);
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
}

class SpeciesSimulation : public fittest::FitStateTest {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    fittest::FixedGrid(true, 400);
  }
  void TearDown() override {
    ScanSet& ss = CurrentScanSet();
    if (ss.initialData.points) {
      free_vector(ss.initialData.radii, 1, ss.initialData.points);
      free_vector(ss.initialData.signals, 1, ss.initialData.points);
      ss.initialData = InitialDataScan{};
    }
    FitStateTest::TearDown();
    CurrentModelEvaluationHooks().bufferSedimentationOn = [] { return false; };
    gFaxenApproximation = 0;
  }
  // The buffer slot (the last one) sends the discrete model down the
  // per-species branch; it contributes nothing here.
  static void BufferOn() {
    CurrentModelEvaluationHooks().bufferSedimentationOn = [] { return true; };
  }
};

}  // namespace speciessim
