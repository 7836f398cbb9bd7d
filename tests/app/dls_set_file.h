#pragma once
// The text of a DLS set file as the window tests write it: the head line
// of set k (30 k s, 1000 counts, water, 633 nm) and `points` lag times
// 1e-7 .. 1e-1 s holding g(2)-1 as given, 0.5 exp(-2e4 tau) + noise() at
// 20 degC and 90 degrees unless said otherwise.
#include <cmath>
#include <cstdio>
#include <string>

namespace apptest {

template <class G2m1>
std::string DlsSetTextOf(int k, int points, double celsius, double angle, G2m1 g2m1) {
  std::string text = "start set\n";
  char line[160];
  std::snprintf(line, sizeof line, "A %f %d %.2f %f %f %f %e\n", celsius, 30 * k, 1000.0, 1.333, 0.01002, angle, 6.33e-7);
  text += line;
  for (int p = 0; p < points; ++p) {
    const double tau = std::pow(10.0, -7.0 + 6.0 * p / (points - 1));
    std::snprintf(line, sizeof line, "   %1.5e  %1.5e \n", tau, g2m1(tau));
    text += line;
  }
  return text;
}

template <class Noise>
std::string DlsSetText(int k, int points, Noise noise) {
  return DlsSetTextOf(k, points, 20.0, 90.0, [&](double tau) { return 0.5 * std::exp(-2e4 * tau) + noise(); });
}

}  // namespace apptest
