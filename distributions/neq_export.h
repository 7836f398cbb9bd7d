#pragma once
// The normal equations (normal_equations.h) and the distribution written
// out as text files, for Export Matrices.
#include <string>

// Writes grid.txt, dim.txt, npoints.txt, ngrid.txt, sumsquaredata.txt,
// vector.txt and matrix.txt into `folder`; false after "Attention: could
// not open %s".
bool ExportNormalEquationMatrices(const std::string& folder, const float* grid, int n,
                                  const float* grid2 = nullptr);
// Distribution values as "%e \n" lines; the run writes them, with Export
// Matrices on, beside the matrices under this name.
bool DumpDistributionValues(const std::string& path, const float* values, int n);
inline constexpr const char* kDistributionValuesFile = "distribution.txt";
