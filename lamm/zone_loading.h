#pragma once
// The start profile of a sample layered as a lamella: the loading
// concentration c0 between the first node r_1 (the meniscus) and the edge
// r_1 + w, none beyond (inverse: the other way round). The profile is the
// hat-function interpolant c(r) = sum_i c_i phi_i(r) of the nodal values
//   c_i = c0 int_lamella phi_i(r) g(r) dr / int phi_i(r) g(r) dr,
// g(r) = r in a sector (1 in a cell of constant cross-section): nodes wholly
// inside take c0, nodes wholly outside 0, and the nodes of the element the
// edge cuts their share. Since sum_i phi_i = 1, the loaded amount
// int c(r) g(r) dr = sum_i c_i int phi_i g dr equals c0 int_lamella g dr,
// the lamella's own volume (c0 ((r_1 + w)^2 - r_1^2) / 2 per radian in a
// sector) on every grid, even or not. Radii and values are r[1..N], c[1..N].
void ZoneLamellaLoading(const double* r, int N, double c0, double width, bool inverse, bool planar,
                        double* c);
