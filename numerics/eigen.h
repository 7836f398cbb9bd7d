#pragma once
// Eigenvalues of symmetric matrices by cyclic Jacobi rotations.
#include <vector>

// The eigenvalues (values[0..n-1], unsorted) and eigenvectors (the columns
// of vectors, n x n row major: vectors[i * n + k] is entry i of the k-th) of
// the symmetric a (n x n, row major), by the rotations of djacobi below.
// False where 50 sweeps leave the off-diagonal elements standing: the
// caller says what it does without them (the values are then the last
// sweep's).
bool SymmetricEigen(const std::vector<double>& a, int n, std::vector<double>& values, std::vector<double>& vectors);

// One-based, the same rotations:

// d[1..n] = eigenvalues, columns of v = eigenvectors of the symmetric a,
// nrot = rotations made. The elements of a above the diagonal are destroyed.
// More than 50 sweeps is fatal. The eigenvalues come out unsorted.
void jacobi(float** a, int n, float* d, float** v, int* nrot);
void djacobi(double** a, int n, double* d, double** v, int* nrot);

// d sorted descending; the columns of v move along.
void sort_select(float* d, float** v, int n);
void sort_select_d(double* d, double** v, int n);
