#pragma once
// The fixture of the discrete-species tests (discrete_species_*_test.cpp,
// fit_end_table_test.cpp, association_fit_ends_test.cpp): scans simulated
// by the program's own Lamm solver at 50000 rpm, noise, and a two-species
// fit by Marquardt-Levenberg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "data/file_name_list.h"
#include "data/fluorescence_corrections.h"
#include "data/load_hooks.h"
#include "data/rotor_speed_profile.h"
#include "data/scan_grid.h"
#include "fit/amplitudes.h"
#include "fit/conc_dependent_evaluation.h"
#include "fit/error_surface.h"
#include "fit/fit_driver.h"
#include "fit/fit_report.h"
#include "fit/fit_target.h"
#include "fit/fit_vector.h"
#include "fit/fluorescence_options.h"
#include "fit/marquardt.h"
#include "fit/model_evaluation.h"
#include "fit/species_curve_memory.h"
#include "fit/rmsd.h"
#include "fit/simulation_errors.h"
#include "fit/simulation_switches.h"
#include "fit/species_slots.h"
#include "fit/fit_end.h"
#include "fit_test_support.h"
#include "tests/support/data_state.h"
#include "tests/support/fit_outcomes.h"
#include "tests/support/finite_volume_lamm.h"
#include "lamm/lamm_settings.h"
#include "lamm/lamm_threads.h"
#include "numerics/random.h"
#include "numerics/statistics.h"
#include "platform/error_box.h"

namespace discretespecies {

using fittest::ModelHost;

// Scans at 50000 rpm, meniscus 6.0 cm, bottom 7.2 cm, equal radii (the
// common grid is the radii of the first scan), from `first` seconds every
// `interval` seconds.
inline void LoadExperiment(int scans, int points, double first = 600.0, double interval = 240.0) {
  fittest::ClearScans();
  FreeScanGridArrays(CurrentScanSet());
  CurrentDataTypeFlags() = DataTypeFlags{};
  LammSettings() = LammSolverSettings{};
  fittest::LoadEvenScans(scans, points, first, interval);
  ScanSet& ss = CurrentScanSet();
  const double omega = 50000 * 2 * 3.141592653589793 / 60;
  for (int j = 1; j <= scans; ++j) ss.records[j].w2t = omega * omega * ss.records[j].time;
  LammSettings().rampRotorSpeed = 0;  // constant speed from t = 0
  PrepareScanGrid();
  teststate::SetFitLimits(6.05f, 7.1f);
  gModelParams.meniscus = 6.0f;
  gModelParams.bottom = 7.2f;
}

// The data become the model plus seeded noise of sigma 0.005.
inline void AddNoiseToModel(unsigned seed) {
  ScanSet& ss = CurrentScanSet();
  std::mt19937 engine(seed);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  for (int j = 1; j <= ss.count; ++j)
    for (int p = 1; p <= ss.points[j]; ++p) ss.signals[j][p] = ss.model[j][p] + noise(engine);
}

// A fit of both species' s by Marquardt-Levenberg from s1 and s2, the
// amplitudes linear, D held at 6 and 4.
inline void StartSFitByMarquardt(float s1, float s2, float total, float fraction2) {
  fittest::SetTwoSpecies(s1, 6.0f, s2, 4.0f, total, fraction2);
  gModelParams.concentrationsLinear = 1;
  gModelParams.sFit[1] = gModelParams.sFit[2] = 1;
  PackModelParameters();
  gFitEngineState.useSimplex = 0;
  gFitEngineState.useMarquardt = 1;
}

using DiscreteSpeciesTest = fittest::FitStateTest;

// A table's row named in the test's name by its own name, every character
// gtest does not take in a name made '_'.
template <class Row>
inline std::string NameOfRow(const testing::TestParamInfo<Row>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// The points inside the fit limits, over which the rmsd is taken.
inline double FitPointCount() {
  const ScanSet& ss = CurrentScanSet();
  double points = 0;
  for (int j = 1; j <= ss.count; ++j) points += ss.lastFitPoint[j] - ss.firstFitPoint[j] + 1;
  return points;
}

}  // namespace discretespecies
