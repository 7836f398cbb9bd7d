#include "platform/worker_threads.h"

#include <algorithm>
#include <thread>

namespace platform {

int MaxWorkerThreads() {
  // Asked once: the system's answer is read from a file at every call (tens
  // of microseconds), and every job of a worker pool asks, several times a
  // Run on the Run's own thread.
  static const int most = [] {
    const unsigned hardware = std::thread::hardware_concurrency();
    return 4 * static_cast<int>(std::clamp(hardware, 1u, 1u << 16));
  }();
  return most;
}

int CapWorkerThreads(int requested) { return std::clamp(requested, 1, MaxWorkerThreads()); }

}  // namespace platform
