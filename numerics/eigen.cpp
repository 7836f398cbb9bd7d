/*
 * Eigenvalues and eigenvectors of symmetric matrices by cyclic Jacobi rotations, in float and
 * double, on one-based arrays, plus a sort that orders eigenvalues descending with their vectors.
 * SymmetricEigen copies a zero-based row-major matrix into one-based work arrays, runs the double
 * template and copies values and columns back. jacobi and djacobi run the same template and report
 * non-convergence through nrfail. Work maps each element type to its vector owner.
 */
#include "numerics/eigen.h"

#include <cmath>
#include <utility>

#include "numerics/arrays.h"

namespace {

template <typename T>
struct Work;
template <>
struct Work<float> {
  using Vec = FloatVec;
};
template <>
struct Work<double> {
  using Vec = DoubleVec;
};

// Rotates the pair (g, h) = (a[i][j], a[k][l]) by phi. With tau = s/(1 + c), g - s(h + g tau)
// equals c g - s h and h + s(g - h tau) equals s g + c h, written as small corrections to the old
// values.
template <typename T>
void Rotate(T** a, int i, int j, int k, int l, T s, T tau) {
  const T g = a[i][j];
  const T h = a[k][l];
  a[i][j] = g - s * (h + g * tau);
  a[k][l] = h + s * (g - h * tau);
}

// Cyclic Jacobi: each rotation zeroes a[p][q] with t = tan(phi) from
// theta = (a_qq - a_pp) / (2 a_pq), t = sign(theta) / (|theta| + sqrt(1 + theta^2)).
// False where 50 sweeps leave an off-diagonal element standing.
template <typename T>
bool Jacobi(T** a, int n, T* d, T** v, int* nrot) {
  // b holds the diagonal as of the last sweep's end and z sums the shifts t a_pq made during the
  // sweep. At each sweep's end b absorbs z, so d is rebuilt from b instead of drifting by repeated
  // updates.
  typename Work<T>::Vec b(1, n), z(1, n);
  for (int ip = 1; ip <= n; ++ip) {
    for (int iq = 1; iq <= n; ++iq) v[ip][iq] = 0;
    v[ip][ip] = 1;
  }
  for (int ip = 1; ip <= n; ++ip) {
    b[ip] = d[ip] = a[ip][ip];
    z[ip] = 0;
  }
  *nrot = 0;
  for (int sweep = 1; sweep <= 50; ++sweep) {
    T sm = 0;
    for (int ip = 1; ip < n; ++ip)
      for (int iq = ip + 1; iq <= n; ++iq) sm += std::fabs(a[ip][iq]);
    // Only an exact zero ends the sweeps; the zeroing below is what drives small elements there.
    if (sm == 0) return true;
    // In the first three sweeps only elements above 0.2 sm/n^2 are rotated; from the fourth on,
    // every nonzero one is.
    const T tresh = sweep < 4 ? T(0.2) * sm / T(n * n) : T(0);
    for (int ip = 1; ip < n; ++ip) {
      for (int iq = ip + 1; iq <= n; ++iq) {
        const T g = 100 * std::fabs(a[ip][iq]);
        // After four sweeps, an element whose 100-fold adds nothing in T to either diagonal entry
        // is set to zero without a rotation.
        if (sweep > 4 && T(std::fabs(d[ip]) + g) == T(std::fabs(d[ip])) &&
            T(std::fabs(d[iq]) + g) == T(std::fabs(d[iq]))) {
          a[ip][iq] = 0;
        } else if (std::fabs(a[ip][iq]) > tresh) {
          T h = d[iq] - d[ip];
          T t;
          // When h dwarfs a_pq, theta is huge and t is about 1/(2 theta) = a_pq/h, which this
          // takes directly so theta^2 cannot overflow.
          if (T(std::fabs(h) + g) == T(std::fabs(h))) {
            t = a[ip][iq] / h;
          } else {
            const T theta = T(0.5) * h / a[ip][iq];
            t = T(1) / (std::fabs(theta) + std::sqrt(T(1) + theta * theta));
            if (theta < 0) t = -t;
          }
          const T c = T(1) / std::sqrt(1 + t * t);
          const T s = t * c;
          const T tau = s / (T(1) + c);
          // h is reused as t a_pq, the amount by which d_p falls and d_q rises.
          h = t * a[ip][iq];
          z[ip] -= h;
          z[iq] += h;
          d[ip] -= h;
          d[iq] += h;
          a[ip][iq] = 0;
          // Only the upper triangle is kept, so the three loops split j by its place relative to
          // ip and iq to address each element on its stored side.
          for (int j = 1; j < ip; ++j) Rotate(a, j, ip, j, iq, s, tau);
          for (int j = ip + 1; j < iq; ++j) Rotate(a, ip, j, j, iq, s, tau);
          for (int j = iq + 1; j <= n; ++j) Rotate(a, ip, j, iq, j, s, tau);
          // v accumulates the rotations, so its columns become the eigenvectors.
          for (int j = 1; j <= n; ++j) Rotate(v, j, ip, j, iq, s, tau);
          ++(*nrot);
        }
      }
    }
    for (int ip = 1; ip <= n; ++ip) {
      b[ip] += z[ip];
      d[ip] = b[ip];
      z[ip] = 0;
    }
  }
  return false;
}

// Selection sort: each pass finds the largest of d[i..n] and swaps it, with its column of v, into
// place i.
template <typename T>
void SortDescending(T* d, T** v, int n) {
  for (int i = 1; i < n; ++i) {
    int k = i;
    T p = d[i];
    for (int j = i + 1; j <= n; ++j)
      if (d[j] >= p) {  // the last of equal largest values wins
        k = j;
        p = d[j];
      }
    if (k != i) {
      std::swap(d[k], d[i]);
      for (int j = 1; j <= n; ++j) std::swap(v[j][i], v[j][k]);
    }
  }
}

}  // namespace

// n <= 0 returns true with empty outputs; vectors[(i - 1) n + k - 1] takes v[i][k], entry i of the
// k-th eigenvector.
bool SymmetricEigen(const std::vector<double>& a, int n, std::vector<double>& values, std::vector<double>& vectors) {
  values.assign(static_cast<size_t>(n), 0.0);
  vectors.assign(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
  if (n <= 0) return true;
  DoubleMat work(1, n, 1, n), v(1, n, 1, n);
  DoubleVec d(1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) work[i][j] = a[static_cast<size_t>((i - 1) * n + j - 1)];
  int rotations = 0;
  const bool converged = Jacobi<double>(work, n, d, v, &rotations);
  for (int i = 1; i <= n; ++i) {
    values[static_cast<size_t>(i - 1)] = d[i];
    for (int k = 1; k <= n; ++k) vectors[static_cast<size_t>((i - 1) * n + k - 1)] = v[i][k];
  }
  return converged;
}
void jacobi(float** a, int n, float* d, float** v, int* nrot) {
  if (!Jacobi<float>(a, n, d, v, nrot)) nrfail("Too many iterations in routine jacobi");
}
void djacobi(double** a, int n, double* d, double** v, int* nrot) {
  if (!Jacobi<double>(a, n, d, v, nrot)) nrfail("Too many iterations in routine djacobi");
}
void sort_select(float* d, float** v, int n) { SortDescending<float>(d, v, n); }
void sort_select_d(double* d, double** v, int n) { SortDescending<double>(d, v, n); }
