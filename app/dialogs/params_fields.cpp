#include "app/dialogs/params_fields.h"

#include <cstdio>
#include <cstdlib>

int EditForSlot(int slot) {
  for (const auto& e : kSlotOfEdit)
    if (e[1] == slot) return e[0];
  return 0;
}

int SlotForEdit(int edit) {
  for (const auto& e : kSlotOfEdit)
    if (e[0] == edit) return e[1];
  return 0;
}

std::string FormatField(const char* format, double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  // A small negative value shown as "-0.00000" would be refused by the
  // dialog's own number check (a text that reads as 0 must begin with 0):
  // it is shown without its sign, and OK without an edit keeps the value.
  if (n >= 0 && n <= 14) return buffer[0] == '-' && std::strtod(buffer + 1, nullptr) == 0.0 ? buffer + 1 : buffer;
  // A cut text would read back as another number: use a form that fits.
  for (int digits = 8; digits >= 1; --digits) {
    const int m = std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (m >= 0 && m <= 14) return buffer;
  }
  return "0";
}
