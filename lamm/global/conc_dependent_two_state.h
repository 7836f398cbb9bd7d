#pragma once
// The two-state association rules at nodes 1..N of c, the same to the bit
// as DimerAverages and TrimerAverages at max(c, floor) node by node;
// averaged: the mean of those values and the s and D held.

struct TwoStateNodesIn {
  double K;
  float s1, s2, D1, D2;
  double floor;  // ConcDependentSpecies::floor (0 or more)
};

void TwoStateNodes(bool trimer, const TwoStateNodesIn& in, const double* c, double* s, double* D, int N,
                   bool averaged);
