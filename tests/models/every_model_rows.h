#pragma once
// The model ids with rows in every_model_variants_test.cpp, for the guard
// of every_model_table_test.cpp that every model has a row or a reason.
#include <vector>

std::vector<int> VariantRowIds();
