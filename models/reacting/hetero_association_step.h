#pragma once
// The finite-element core of the reacting system A + B <-> AB (see
// hetero_association.h for the equations). Hat functions phi_1..phi_N on the
// node radii; free A, free B and the complex c are nodal values, each
// transported with its own coefficients, and local equilibrium c = K a b
// holds at every node. The unknowns of a step are the totals
// T_A = a + c and T_B = b + c, which only transport changes:
//
//   M dT_A/dt + S_A a + S_AB c = 0,   M dT_B/dt + S_B b + S_AB c = 0
//
//   M_ij   = int phi_i phi_j r dr                                    (halved)
//   S_X,ij = D_X int phi_i' phi_j' r dr - w^2 s_X int phi_i' phi_j r^2 dr   (halved)
//
// (D_X raised on an element where the cell Peclet number |s_X| w^2 r h / D_X
// would exceed 2, so that no off-diagonal entry turns against diffusion's;
// untouched where the cells resolve the transport.)
// with (a, b, c) the mass-action split of (T_A, T_B) at each node. A step is
// Crank-Nicolson in the totals, its nonlinear system solved by Newton's
// method (2x2 blocks per node, block-tridiagonal; once the change is small,
// chord passes on the last factors), started from the last step's change,
// until no total moves by more than 1e-8 of the loading totals; an update
// that carries a total across zero, the split's kink, stops it there.
// Without binding this is the ideal solver for each species; with
// tight binding the deficient component is all complex and the complex
// sediments as one ideal species: the coupling adds nothing to transport.
// The columns of M are the node weights and those of each S sum to zero,
// so the amounts of A and B are kept to rounding.
// The flux of a species over a step is half its free transport residual,
// M (x - x0)/dt + S (x + x0)/2 with the halved matrices; both equal minus
// half the rate of binding, so their difference measures the step's balance.
// A tridiagonal matrix is three arrays over rows 1..N: sub[i] = (i, i-1),
// diag[i] = (i, i), sup[i] = (i, i+1).

struct Tridiagonal {
  double* sub;
  double* diag;
  double* sup;
};

// A block-tridiagonal matrix of 2x2 blocks: for each of sub, diag and sup
// the entries (A,A), (A,B), (B,A), (B,B) of the blocks, one array each.
struct BlockTridiagonal {
  double* sub[4];
  double* diag[4];
  double* sup[4];
};

// M, S_A, S_B and S_AB on the current radii; then all are halved.
void AssembleHeteroAssociationMatrices();
void HalveHeteroAssociationMatrices();
// out = S (x + y)/2 + M (x - y)/h; 0 when h = 0.
void ComputeHeteroAssociationFlux(double* out, const double* x, const double* y, double h, Tridiagonal S);
// The mass-action split of the totals tA, tB at K: the complex, the two
// free concentrations and the derivatives of the complex by each total. A
// negative total binds nothing (its free part carries it).
struct ComplexSplit {
  double c, a, b, dcdA, dcdB;
};
ComplexSplit SplitHeteroAssociationTotals(double tA, double tB, double K);
// Solves J x = (rA, rB) in place by block elimination with the grid's
// work arrays; false (the singular-matrix flag set, "Error 1 in tridag" or
// "Error 2 in tridag" shown, r as it was) when a pivot block is singular or
// not finite. The step eliminates the same way row by row as it forms its
// Jacobian.
bool SolveHeteroAssociationBlocks(const BlockTridiagonal& J, double* rA, double* rB, int N);
// One coupled step of length dt = the run state's current step. Returns the
// largest change of a total by the first Newton update over the nodes
// SetHeteroAssociationMissNodes names (every node by default): the miss of the
// start extrapolated from the last step, about dt (dt + dtPrev)/2 times the
// totals' second time derivative (dt times the first on a run's first step).
// On a singular matrix, or when Newton's method has not settled after 12
// iterations (the discretisation flag), the state of the step start stays
// and 0 is returned.
double HeteroAssociationStep();
// The nodes (first..last; 0, 0 for every node) whose change by the first
// Newton update HeteroAssociationStep returns as its miss.
void SetHeteroAssociationMissNodes(int first, int last);
