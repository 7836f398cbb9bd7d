#pragma once
// The model ids with rows in every_model_variants_test.cpp, for the guard
// of every_model_table_test.cpp that every model has a row or a reason.
#include <vector>

#include "fit/fit_engine_state.h"

std::vector<int> VariantRowIds();
// The same for every_model_electrophoresis_test.cpp.
std::vector<int> ElectrophoresisRowIds();
// The same for every_model_dls_test.cpp.
std::vector<int> DlsRowIds();
// The same for every_model_equilibrium_test.cpp.
std::vector<int> EquilibriumRowIds();

// The table's fits by method 0 (the simplex), 1 (Marquardt-Levenberg) or 2
// (annealing, a short schedule finished by Marquardt-Levenberg), seeded per
// method so that every run draws the same trials.
void ChooseTableFitMethod(FitEngineState& fs, int method, int annealIterations);

// The rms over the fit points of the Run's model less the independent data,
// given scan by scan at the scans' points.
double RmsFrom(const std::vector<std::vector<double>>& truth);
