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

// The same band seen through a Gaussian window about the point, of standard
// deviation its cell's width h, cut at the column's ends and scaled to hold
// 1 within it: Phi((hi - x)/h) - Phi((lo - x)/h) over Phi((b - x)/h) -
// Phi((m - x)/h), lo and hi the band's ends within the column.
//
// Why not the cell: a misfit against data whose boundaries are broader than
// a cell sums (d_i - c share_i(x))^2 over the points; with the cell's
// share, linear in the boundary x within each cell, every cell the data's
// boundary crosses holds a parabola of its own, and the misfit is a string
// of local minima one cell apart, with a curvature of c^2/h^2 against the
// envelope's c^2/(h w) for boundaries w wide. Summed at points h apart, a
// smooth window's misfit differs from its integral over the radii, which
// does not depend on where the boundary lies among the points, by terms of
// its spectrum at 2 pi/h (Poisson's summation): the square of the step seen
// through a Gaussian of deviation sigma carries exp(-(2 pi sigma/h)^2/4),
// so sigma = h leaves exp(-pi^2) = 5e-5 of the ripple, and the misfit is
// smooth in every entry that moves a boundary. A point outside the column
// is sampled as it stands, as above.
double SmoothShareOfBand(const float* r, int n, int i, double m, double b, double from, double to);
