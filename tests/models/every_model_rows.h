#pragma once
// The model ids with rows in each every-model test file, for the guard of
// every_model_equilibrium_test.cpp that every model has a row or a reason.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fit/fit_driver.h"
#include "fit/fit_end.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "fit/rmsd.h"
#include "tests/fit/fit_test_support.h"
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
