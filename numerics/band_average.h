#pragma once
// What a data point shows of a band without diffusion, a profile that is
// constant from `from` to `to` (cm) and 0 outside: the point stands for
// the radii nearer to it than to its neighbours, its cell from the midpoint
// to the point before to the midpoint to the point after (the end points'
// cells reach as far outwards as inwards), within the column [m, b] that
// holds the solution, and shows the band averaged over that cell. The
// share of the cell inside the band is returned, 0..1.
//
// Sampling the band at the point instead makes a model a staircase in every
// entry that moves a boundary (meniscus, lamella width, start time, the
// grid's s or v): no slope between two radii and a jump at each, which no
// gradient method can fit. The share is continuous and piecewise linear in
// the boundaries, and the cells tile the column, so a profile keeps the
// band's amount. A point without a cell in the column (one point alone,
// radii out of order, a point beyond the meniscus or the bottom) is sampled
// as it stands. Radii r[1..n], 1 <= i <= n.
double CellShareOfBand(const float* r, int n, int i, double m, double b, double from, double to);
