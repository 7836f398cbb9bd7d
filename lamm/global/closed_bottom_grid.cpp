#include "lamm/global/closed_bottom_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The layers' elements as a share of their thickness: a cell Peclet number
// of 1 (see the header).
constexpr double kLayerPeclet = 1;
// The pile is resolved down to this share of the loading: a tenth of the
// 1e-3 of the loading the model's accuracy is held to.
constexpr double kPileFloor = 1e-4;
// No element longer than its neighbour by more than a fifth: Galerkin's
// error on a graded grid grows with the jump between neighbours.
constexpr double kGrowth = 0.2;
}  // namespace

ClosedBottomGrid ClosedBottomGridFor(double m, double b, double sw2, double D, double spacing,
                                     double pointsPerWidth) {
  ClosedBottomGrid g;
  g.spacing = spacing;
  const double L = b - m;
  const double k = std::fabs(sw2);
  if (!(L > 0) || !(m > 0) || !(k > 0) || !(D > 0) || !(spacing > 0) || !std::isfinite(k * D * spacing))
    return g;
  g.floating = sw2 < 0;
  const double l = D / (k * (g.floating ? m : b));
  if (!(kLayerPeclet * l < spacing)) return g;
  g.layerSpacing = kLayerPeclet * l;
  // All of the loading in the layer stands (b - m) / l times as high as
  // the loading.
  g.pileExtent = l * std::log(std::max(L / (l * kPileFloor), 1.0));
  g.sourceLayer = D / (k * (g.floating ? b : m));
  g.pointsPerWidth = std::max(1.0, pointsPerWidth);
  return g;
}

ClosedBottomGrid EndLayerGridFor(double m, double b, double layer, double layerSpacing, double spacing,
                                 bool atMeniscus) {
  ClosedBottomGrid g;
  g.spacing = spacing;
  const double L = b - m;
  if (!(L > 0) || !(m > 0) || !(layer > 0) || !(layerSpacing > 0) || !(layerSpacing < spacing) ||
      !std::isfinite(layer * spacing))
    return g;
  g.floating = atMeniscus;
  g.layerSpacing = layerSpacing;
  g.pileExtent = std::min(L, layer * std::log(std::max(L / (layer * kPileFloor), 1.0)));
  return g;
}

int ClosedBottomNodes(double m, double b, const ClosedBottomGrid& grid, int maxNodes, double* r) {
  const double L = b - m;
  if (!(L > 0) || !(m > 0) || !(grid.spacing > 0) || maxNodes < 2) return 0;
  // A pile too wide for its elements fails before a node is placed: within
  // the pile's extent E from the far end no element is longer than the
  // layer's (the rule below), the first node inside lies within one even
  // element of its edge, so the pile alone takes at least (E - spacing) /
  // layerSpacing elements. Beyond maxNodes (with a margin for the rounding)
  // the grid cannot hold it. A search for the pile's widths calls this some
  // twenty times a run, and most fail so; each walked some 2 000 nodes first.
  if (grid.layerSpacing > 0 &&
      (std::min(grid.pileExtent, L) - grid.spacing) / grid.layerSpacing > maxNodes + 3.0)
    return 0;
  const double hm = kLayerPeclet * grid.sourceLayer;
  // Distances from the end the species leaves.
  std::vector<double> x{0.0};
  double previous = grid.spacing;
  while (x.back() < L) {
    // One node beyond maxNodes may fall away at the end.
    if (static_cast<int>(x.size()) > maxNodes) return 0;
    const double d = x.back(), e = L - d;
    double h = grid.spacing;
    if (grid.layerSpacing > 0) {
      // The pile's elements hold at the element's far end: h <= h_layer +
      // growth (e - h - extent).
      h = std::min(h, std::max(grid.layerSpacing,
                               (grid.layerSpacing + kGrowth * (e - grid.pileExtent)) / (1 + kGrowth)));
      if (grid.sourceLayer > 0) {
        // The boundary arrives d from the meniscus at the age
        // ln(1 + d/m) / (s w^2), sqrt(D t) = sqrt(l_m m ln(1 + d/m)) wide;
        // d from the bottom, floating, at -ln(1 - d/b) / |s w^2|.
        const double width = grid.floating ? std::sqrt(grid.sourceLayer * b * -std::log1p(-d / b))
                                           : std::sqrt(grid.sourceLayer * m * std::log1p(d / m));
        h = std::min(h, std::max(hm, width / grid.pointsPerWidth));
      }
      h = std::min(h, (1 + kGrowth) * previous);
    }
    previous = h;
    x.push_back(d + h);
  }
  // The last element is cut at the far end; one shorter than half its
  // neighbour joins it.
  const size_t n = x.size();
  if (n > 2 && x[n - 1] - L > 0.5 * (x[n - 1] - x[n - 2])) x.pop_back();
  const int count = static_cast<int>(x.size());
  if (count > maxNodes) return 0;
  if (r) {
    const double scale = L / x.back();
    for (int i = 1; i <= count; ++i) {
      const double d = x[static_cast<size_t>(i - 1)] * scale;
      if (grid.floating) r[count + 1 - i] = b - d;
      else r[i] = m + d;
    }
    r[1] = m;
    r[count] = b;
  }
  return count;
}

int WidenTowardsTheEnd(double* r, int n, bool atMeniscus, double extent, double longest) {
  if (n < 3 || !(extent > 0) || !(longest > 0)) return n;
  // Distances from the pile's end, descending: node k at dist[k - 1].
  std::vector<double> dist(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k)
    dist[static_cast<size_t>(k - 1)] = atMeniscus ? r[n + 1 - k] - r[1] : r[n] - r[k];
  size_t kept = 1;  // the nodes outside the zone, and the first inside it
  while (kept < dist.size() && dist[kept - 1] > extent) ++kept;
  if (kept < 2 || kept >= dist.size()) return n;
  const double zone = dist[kept - 1];
  double previous = dist[kept - 2] - zone;
  if (!(previous > 0) || !(zone > 0)) return n;
  std::vector<double> steps;
  double covered = 0;
  while (covered < zone) {
    const double h = std::max(std::min(longest, (1 + kGrowth) * previous), previous);
    steps.push_back(h);
    covered += h;
    previous = h;
  }
  // Every element shrinks alike to end at the end: none grows by more than a
  // fifth, nor beyond `longest`.
  const int count = static_cast<int>(kept + steps.size());
  if (count >= n) return n;
  dist.resize(static_cast<size_t>(count));
  double d = zone;
  for (size_t q = 0; q < steps.size(); ++q) {
    d -= steps[q] * zone / covered;
    dist[kept + q] = q + 1 == steps.size() ? 0.0 : d;
  }
  const double end = atMeniscus ? r[1] : r[n];
  for (int k = 1; k <= count; ++k) {
    const double x = dist[static_cast<size_t>(k - 1)];
    if (atMeniscus) r[count + 1 - k] = end + x;
    else r[k] = end - x;
  }
  return count;
}
