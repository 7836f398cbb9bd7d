#pragma once
// The longest step of a static grid where the fit range sees the layer a
// species collects in at the end it moves to (the global arrays' static
// grid from a loading; why the per-species solver needs none is said in
// end_layer_step.cpp).

// How near the fit range must come to that end, in layers, to see the layer
// (the grid's rule, EndLayer in the fit's species simulation).
constexpr double kLayersToTheFitRange = 10;
// Elements a layer at least for the limit to apply (the graded grid gives
// 50): the grid's error in the layer goes as (h / l)^2, 5.7e-4 of the
// loading at 50 on the -7.6 S row below, so at fewer than 10 it is 25 times
// that or more and the steps' share does not count.
constexpr double kLayerElements = 10;
// The longest step as a share of the layer's relaxation time; derived in
// end_layer_step.cpp.
constexpr double kLayerStepShare = 0.3;

// For a species drifting at `speed` (|s| w^2 r at the end it moves to,
// cm/s) with diffusion D (cm^2/s), its fit range `gap` cm from that end and
// the end element `element` cm long: kLayerStepShare times the layer's
// relaxation time, or HUGE_VAL where the fit range does not see the layer or
// the elements do not resolve it.
double EndLayerStepLimit(double speed, double D, double gap, double element);
