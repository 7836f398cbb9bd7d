#pragma once
// The model ids with rows in each every-model test file, for the guard of
// every_model_equilibrium_test.cpp that every model has a row or a reason.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/model_selector.h"
#include "fit/rmsd.h"
#include "tests/fit/fit_test_support.h"
#include "tests/support/conc_dependent_fv.h"
#include "tests/support/fit_outcomes.h"

std::vector<int> VariantRowIds();
// The same for every_model_electrophoresis_test.cpp.
std::vector<int> ElectrophoresisRowIds();
// The same for every_model_dls_test.cpp.
std::vector<int> DlsRowIds();
// The same for every_model_equilibrium_test.cpp.
std::vector<int> EquilibriumRowIds();
// The same for every_model_table_test.cpp (its models and distributions).
std::vector<int> TableRowIds();

// The table's fits by method 0 (the simplex), 1 (Marquardt-Levenberg) or 2
// (annealing, a short schedule finished by Marquardt-Levenberg), seeded per
// method so that every run draws the same trials.
void ChooseTableFitMethod(FitEngineState& fs, int method, int annealIterations);

// A fit of a table's row by `method` (annealing of 60 iterations) from the
// entries set, the fitted ones ticked; the host's boxes and evaluations
// counted from it. How it ended, told as `what`, and its CPU seconds.
// `choose`, where given, sets the method's settings instead.
inline fitoutcomes::Outcome TableFit(fittest::ModelHost& host, int method, const std::string& what,
                                     double& cpuSeconds, const std::function<void()>& choose = {}) {
  UnpackModelParameters();
  PackModelParameters();
  if (choose)
    choose();
  else
    ChooseTableFitMethod(gFitEngineState, method, 60);
  host.boxes.clear();
  host.evaluations = 0;
  const std::clock_t cpu = std::clock();
  EXPECT_EQ(FitCurrentModel(&host), 1) << what;
  const fitoutcomes::Outcome end{what, CalcRmsd(), LastFitEnd().kind, LastFitEnd().text};
  cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  return end;
}

// The same fit again from where the last one ended: its rmsd.
inline float TableFitAgain(fittest::ModelHost& host, int method) {
  ChooseTableFitMethod(gFitEngineState, method, 60);
  EXPECT_EQ(FitCurrentModel(&host), 1);
  return CalcRmsd();
}

// The rms over the fit points of the Run's model less the independent data,
// given scan by scan at the scans' points.
double RmsFrom(const std::vector<std::vector<double>>& truth);

// Faults found at a reached end of the model table's fits (by fitting it
// twice, or by the misfit along the line to the best end) and not yet
// mended, by the fit's row, method and start as the table prints them:
// printed where the row would fail on that end's second fit or its
// standard deviations.
inline std::string SecondFitFault(const std::string& fit) {
  const std::map<std::string, std::string> faults = {};
  const auto at = faults.find(fit);
  return at == faults.end() ? std::string() : at->second;
}

// Two nonideal components sharing ks 0.1 and kd 10^-1.7 per signal unit
// (s_k = s0k max(0, 1 - ks c), D_k = D0k (1 + kd c), c the total): 4 S with
// 6e-7 cm^2/s and 9 S with 4e-7 cm^2/s, one signal unit each. The model's
// entries at the truth (component 2's ticks live in the model's record, from
// which a Pack reads those of slots 27-29), and the tests' finite-volume
// solution of the same at the scans' times and radii.
inline void TwoNonidealComponentsAtTheTruth() {
  gModelSelectorFlags.NonidealMultipleSpeciesModel = 1;
  gFitEngineState.molarMassParameters = 0;
  float* P = gModelParameterVector.P;
  P[1] = 6, P[5] = 4, P[9] = 1, P[10] = -1, P[11] = -1.7f;
  P[27] = 1, P[28] = 9, P[29] = 4, P[31] = 0;
  UnpackModelParameters();
  for (int j : {3, 4, 5}) gModelParams.nonidealTermFit[j] = 1;
}
inline std::vector<std::vector<double>> TwoNonidealComponentsProfiles(const std::vector<double>& times,
                                                                      const std::vector<double>& radii) {
  modeltest::ConcDependentFv fv;
  fv.componentCoefficients = [](int k, double c, double& s, double& D) {
    s = (k == 0 ? 4 : 9) * std::max(0.0, 1 - 0.1 * c);
    D = (k == 0 ? 6e-7 : 4e-7) * (1 + std::pow(10.0, -1.7) * c);
  };
  return fv.Total({1.0, 1.0}, times, radii);
}
