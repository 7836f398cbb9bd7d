#pragma once
// The linear nonideality s = s0/(1 + ks c), D = D0 (1 + kd c) at nodes 1..N
// of c, the same to the bit as CConcDependentCoefficients::Value node by
// node; averaged: the mean of those values and the s and D held. False
// where a node's 1 + ks c or 1 + kd c is not above 0 (every node is then
// written all the same).

struct LinearNonidealIn {
  double ks, kd, s0, D0;
  double floor;  // below it a concentration takes the factors at it (ConcDependentSpecies::floor)
};

bool LinearNonidealNodes(const LinearNonidealIn& in, const double* c, double* s, double* D, int N, bool averaged);
