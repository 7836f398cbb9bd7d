#pragma once

// The label of an evaluation's model: a hash of the bits of every scan's
// model, so that two builds or kernels can be seen to give the same model
// to the bit.

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/scan_set.h"

namespace bench {

inline std::string ModelLabel() {
  const ScanSet& ss = CurrentScanSet();
  std::uint64_t h = 1469598103934665603ull;
  for (int j = 1; j <= ss.count; ++j) {
    const auto* c = reinterpret_cast<const unsigned char*>(ss.model[j] + 1);
    for (std::size_t i = 0; i < sizeof(float) * static_cast<std::size_t>(ss.points[j]); ++i)
      h = (h ^ c[i]) * 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof text, "model %016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace bench
