#pragma once
// The static grid of a cell whose bottom stays closed (every cell but the
// sector and the electrophoresis column): a sedimenting species piles up at
// the bottom as
//
//   c(b - d) ~ P exp(-d / l),   l = D / (s w^2 b)   (cm; s w^2 in 1/s, D in cm^2/s),
//
// a layer whose thickness does not grow with time while its height P does,
// up to all of the loading over l; a floating one (s < 0) the same way at
// the meniscus, l = D / (|s| w^2 m). Galerkin elements longer than 2 l (a
// cell Peclet number |s| w^2 r h / D above 2) ring under it; at the end
// the species leaves, the layer it leaves behind, D / (|s| w^2 r) there,
// undershoots below zero the same way. So the elements are l long under
// the pile, over its extent (where it falls below 1e-4 of the loading),
// and grow by at most a fifth an element beyond it; from the end the
// species leaves they follow the boundary's width sqrt(D t) at the age t
// it arrives with, `pointsPerWidth` to a width, from that end's layer
// thickness up to `spacing`.
//
// Cell Peclet number 1: Galerkin's node-to-node ratio of the layer,
// (1 + Pe/2) / (1 - Pe/2) = 3, within a tenth of the true e^Pe.

struct ClosedBottomGrid {
  double spacing = 0;        // cm: the longest element
  double layerSpacing = 0;   // cm: the elements under the pile; 0: an even grid
  double pileExtent = 0;     // cm from the end the species piles up at
  double sourceLayer = 0;    // cm: D / (|s| w^2 r) at the end the species leaves; 0: no boundary to follow
  double pointsPerWidth = 1;
  bool floating = false;     // s < 0: the pile at the meniscus, the boundary from the bottom
};

// The grid for a species of s w^2 (1/s; negative for a floating species)
// and D (cm^2/s) in a cell from m to b (cm) whose elements are at most
// `spacing` long. An even grid (layerSpacing 0) where that spacing
// resolves the pile already or an entry is not finite or nonzero.
ClosedBottomGrid ClosedBottomGridFor(double m, double b, double sw2, double D, double spacing,
                                     double pointsPerWidth);

// The static grid of the sector cell for a species whose fit range sees the
// layer `layer` (cm) thick it collects in at the bottom (at the meniscus
// when atMeniscus): elements `layerSpacing` long over the layer's extent
// (as the pile's above), growing by at most a fifth an element beyond it,
// and `spacing` long over the rest of the cell, where the boundary passes.
// An even grid (layerSpacing 0) unless layerSpacing < spacing and every
// entry is finite and positive.
ClosedBottomGrid EndLayerGridFor(double m, double b, double layer, double layerSpacing, double spacing,
                                 bool atMeniscus);

// Radii r[1..n] (m first, b last) of that grid; returns n, or 0 when more
// than maxNodes would be needed. r may be null to count only.
int ClosedBottomNodes(double m, double b, const ClosedBottomGrid& grid, int maxNodes, double* r);

// Radii r[1..n] (ascending, m to b) whose elements within `extent` (cm) of
// the end a pile stands at (the meniscus when atMeniscus) are lengthened
// towards `longest`, by at most a fifth an element from the last one kept,
// and shortened alike to reach that end exactly; every node further away
// stays where it was. Returns the new count (never more than n).
int WidenTowardsTheEnd(double* r, int n, bool atMeniscus, double extent, double longest);
