#pragma once
// The lines of a saved analysis: where the fluorescence corrections and the
// model in use are written, and what each line may hold, checked before a
// reload changes anything.
#include <cstdint>
#include <string>
#include <vector>

// The model in use when the file was written (its command id): the switches
// of the lines before name only some models, and a reload that cannot choose
// the one saved says so.
constexpr int kModelInUseLine = 208;

// Lines 154-187, the fluorescence signal corrections (173 belongs to the
// Lamm settings). Switches are 'S', values 'V'; the D of the depletion is
// kept in units of 1e-7 cm^2/s.
struct FdsLine {
  int line;
  char kind;
  std::uint8_t* flag;
  float* value;
};

std::vector<FdsLine> FdsLines();

// The model a file's switches (fromSwitches) chose, or the one its model-in-
// use line names where the switches cannot name it.
int ModelNamedInUse(const std::vector<float>& v, int fromSwitches);
// A model's name as the user reads it, quoted.
std::string ModelNameOf(int key);
// Why the values v[1..] cannot be restored, naming the line ("" when they can).
std::string RefusedValue(const std::vector<float>& v);
