#pragma once
// The fixture of the minimiser tests (minimiser_*_test.cpp): the fit state
// put back after each test with the random draws seeded, and Rosenbrock's
// valley (plain, shifted, and with its minimum beside a still quantity) as
// the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/fluorescence_corrections.h"
#include "fit/annealing.h"
#include "fit/fit_budget.h"
#include "fit/fit_target.h"
#include "fit/fluorescence_options.h"
#include "fit/fit_driver.h"
#include "fit/marquardt.h"
#include "fit/fit_end.h"
#include "fit/nelder_mead.h"
#include "fit/rmsd.h"
#include "fit/serial_fit_settings.h"
#include "fit/simulation_errors.h"
#include "fit_test_support.h"
#include "lamm/lamm_outcome.h"
#include "numerics/random.h"
#include "platform/clock.h"
#include "platform/error_box.h"
#include "platform/scripted_ui.h"
#include "tests/support/jumping_clock.h"

namespace minimisertest {

using fittest::AnalyticHost;

class MinimiserTest : public fittest::FitStateTest {
 protected:
  void SetUp() override {
    FitStateTest::SetUp();
    SeedGaussRandom(12345);
  }
};

// Rosenbrock as residuals r1 = 10 (y - x^2), r2 = 1 - x with x = P[5],
// y = P[6]; a third residual of 1 shifts the minimum rmsd away from 0.
inline void SetUpRosenbrock(AnalyticHost& host, bool shifted) {
  host.model = [](const float* P, float x, int) -> float {
    if (x == 1.0f) return 10.0f * (P[6] - P[5] * P[5]);
    if (x == 2.0f) return P[5];
    return 0.0f;
  };
  fittest::LoadScans({{1.0f, 2.0f, 3.0f}}, {{0.0f, 1.0f, shifted ? 1.0f : 0.0f}});
  gModelParameterVector.P[5] = -1.2f;
  gModelParameterVector.P[6] = 1.0f;
  gModelParameterVector.F[5] = gModelParameterVector.F[6] = 1;
}

// The Rosenbrock residuals without the shift beside `still` residuals of 0
// that no parameter moves: the rmsd's scale falls with their number, the
// valley stays where it is.
inline void SetUpRosenbrockBeside(AnalyticHost& host, int still) {
  SetUpRosenbrock(host, false);
  std::vector<float> x{1.0f, 2.0f}, y{0.0f, 1.0f};
  for (int i = 0; i < still; ++i) {
    x.push_back(3.0f);
    y.push_back(0.0f);
  }
  fittest::LoadScans({x}, {y});
}

// 1 + Rosenbrock: the minimum value is 1, not 0.
inline float ShiftedRosenbrock(float* v, FitHost*) {
  const float a = v[2] - v[1] * v[1], b = 1.0f - v[1];
  return 1.0f + 100.0f * a * a + b * b;
}

// The points the recording target has evaluated.
inline EvaluatedPoints* gSeen = nullptr;

inline float RecordedShiftedRosenbrock(float* v, FitHost* host) {
  const float value = ShiftedRosenbrock(v, host);
  if (gSeen) gSeen->Add(v, value);
  return value;
}

// The simplex around the valley's usual start (-1.2, 1), evaluated.
inline void StartRosenbrockSimplex(float** simplex, float* y, FitTarget target, FitHost* host) {
  const float start[3][2] = {{-1.2f, 1.0f}, {-1.0f, 1.0f}, {-1.2f, 1.2f}};
  for (int i = 1; i <= 3; ++i) {
    simplex[i][1] = start[i - 1][0];
    simplex[i][2] = start[i - 1][1];
    y[i] = target(simplex[i], host);
  }
}

}  // namespace minimisertest
