#pragma once
// The dense symmetric solves of the maximum-entropy Marquardt step, one copy
// for each vector kernel (numerics/vector_kernel.h). Matrices are arrays of
// row pointers, 1-based, n x n; only the lower triangle is read. Every sum
// is formed in the same order under every kernel and any number of workers,
// so that the regularised amplitudes do not depend on either.

// out = A x, each row summed as one dot product in four interleaved partial
// sums.
void NormalMatVec(double** A, const double* x, double* out, int n);

// Solves a x = g by the Cholesky factor a = L L' built in l; a row of a
// that vanishes stands for a variable held at its bound, whose unknown is 0
// (flagged 1 in held on return). False when the factorisation meets a
// non-positive pivot. Large systems are factored by the workers of the
// normal equations (ContiSettings::normalEquationThreads).
bool CholeskySolveHeld(double** a, const double* g, double* x, int n, double** l, int* held);

// Solves L L' x = g with the factor CholeskySolveHeld left in l; x is 0
// where held is set.
void CholeskySubstitute(double** l, const double* g, double* x, int n, const int* held);

// The columns w_c = A^-1 e_{ks[c]} (c < count) from the factor A = L L' in
// l, each into ws[c][1..n].
void UnitColumns(double** l, int n, const int* ks, int count, double* const* ws);
