#pragma once
// The records of the reacting system A + B <-> AB (hetero_association.h):
// the model's values and the coefficients of a run in one state record
// (fit/hetero_association_record.h), the names of its per-node arrays inside
// LammGrid, and the amount a per-node array holds in the cell.
#include "fit/hetero_association_record.h"

// Names of the per-node arrays (1..N) inside LammGrid::ReactingArrays.
// cA, cB, cAB hold the free A, free B and complex of the committed state
// (cAB = K cA cB to the step's tolerance, taken from the mass-action root of
// the totals, so that a free concentration far below rounding of its total
// never multiplies K); cABOld is the complex at the step's start.
struct HeteroAssociationArrays {
  double *cA, *cB, *cAOld, *cBOld, *cAOlder, *cBOlder;
  double *fluxA, *fluxB, *cATmp, *cBTmp, *cAB, *avg, *rate;
  double *SASub, *SADiag, *SASup, *SBSub, *SBDiag, *SBSup;
  double *SABSub, *SABDiag, *SABSup;  // transport of the complex, halved
  double* cABOld;
  double *totalA, *totalB;      // the step's Newton iterate: a + c, b + c
  double *dcdA, *dcdB;          // derivatives of the complex by the totals
  double* elim[4];              // block elimination: the 2x2 factors of the rows
  double *lastStepA, *lastStepB;  // change of the totals over the last step
  double* spare;
};
// False when the grid holds no reacting arrays.
bool BindHeteroAssociationArrays(HeteroAssociationArrays& out);

// Amount (signal x cm^3) of a per-node array in a 2-degree sector of 1.2 cm.
double HeteroAssociationSectorAmount(const double* values);
