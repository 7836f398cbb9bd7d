/*
 * Gives names to the 34 per-node reacting arrays of LammGrid, and turns a per-node array into the
 * amount it holds in the cell. A binding must succeed before any name is read.
 */
#include "models/reacting/hetero_association_state.h"

#include "fit/lamm_grid.h"
#include "lamm/element_integrals.h"
#include "numerics/constants.h"

bool BindHeteroAssociationArrays(HeteroAssociationArrays& out) {
  LammGrid& g = CurrentLammGrid();
  // Only the first and last array slots are checked, as a sign that the reacting arrays were
  // allocated.
  if (!g.GridAllocated || !g.ReactingArrays[0] || !g.ReactingArrays[33]) return false;
  double** r = g.ReactingArrays;
  double** named[] = {&out.cA,    &out.cB,    &out.cAOld,  &out.cBOld,  &out.cAOlder, &out.cBOlder, &out.fluxA,
                      &out.fluxB, &out.cATmp, &out.cBTmp,  &out.cAB,    &out.avg,     &out.rate,    &out.SASub,
                      &out.SADiag, &out.SASup, &out.SBSub, &out.SBDiag, &out.SBSup, &out.SABSub, &out.SABDiag,
                      &out.SABSup, &out.cABOld, &out.totalA, &out.totalB, &out.dcdA, &out.dcdB,
                      &out.elim[0], &out.elim[1], &out.elim[2], &out.elim[3], &out.lastStepA, &out.lastStepB,
                      &out.spare};
  // The list of names must be as long as ReactingArrays, or the build fails.
  static_assert(sizeof named / sizeof named[0] == sizeof LammGrid{}.ReactingArrays / sizeof(double*));
  int k = 0;
  // Each name takes the slot at its place in the list.
  for (double** p : named) *p = r[k++];
  return true;
}

double HeteroAssociationSectorAmount(const double* values) {
  const LammGrid& g = CurrentLammGrid();
  const int N = g.AllocatedGridSize;
  const double* xi = g.FrameRadius ? g.FrameRadius : g.Radius;
  double sum = 0;
  // Each node's value is weighted by its element integral over nodes 1 to N.
  for (int i = 1; i <= N; ++i) sum += values[i] * CalcElementIntegral1(xi, N, i);
  return kSectorFactor * sum;
}
