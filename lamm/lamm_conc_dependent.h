#pragma once
// The concentration-dependent path of CLammIdeal: the Lamm equation
//
//   dc/dt = (1/r) d/dr [ r D(c) dc/dr - s(c) w^2 r^2 c ],   zero flux at m and b,
//
// with s (S) and D (cm^2/s) interpolated linearly between the nodes of a
// uniform grid (hat functions phi), so that the Galerkin system reads
//
//   A dc/dt = K c,   A_ij = int r phi_i phi_j dr,
//   K_ij = sum_k [ s_k w^2 1e-13 int r^2 phi_i' phi_j phi_k dr
//                  - D_k int r phi_i' phi_j' phi_k dr ],
//
// advanced by Crank-Nicolson, (A - dt/2 K) c_new = (A + dt/2 K) c_old, with
// a predictor whose coefficients come from the step start and an optional
// corrector, and a step length planned from the changes of the steps
// before. The components under the linear law take the step linearised in
// their flux instead (lamm_conc_dependent_linearised.cpp). r in cm, t in s,
// rotor speed in rpm.
// The object lives for one run and owns the path's work arrays; the solver
// object keeps c, r and the scan output.
#include <functional>
#include <vector>

#include "lamm/coefficients/association_models.h"

class CLammIdeal;
struct LinearisedRow;

// Step-length control of the concentration-dependent solvers (s): a step
// whose error measure exceeds tol is redone shorter, one below tolLow lets
// the next grow; both aim at target, by the weight w (1: straight at it) and
// the growth factor g, never more than 10 times the step nor dtMax, never
// below a tenth of it. CConcDependentPath plans its steps instead
// (PlanNextStep) and takes only the tolerances, dtMax and the count of
// forced steps from here.
struct ConcStepControl {
  double tol = 1, tolLow = 0.05, target = 0.2, dtMax = 1000, g = 2, w = 1;
  int forced = 0;  // steps forced to the floor, and undershoots

  void Start(double tolerance, double lower, double aim, double growth, double weight);
  // The length to try after rejecting a step of dt.
  double Shrink(double err, double dt);
  // The length of the next step after accepting one of dt.
  double Grow(double err, double dt) const;
  // A trial value below the trim threshold: the rest of the run keeps half
  // the tolerances; returns an error measure that rejects the step.
  double Undershoot();
};

// Largest relative change |c_new - c_old| / c_old over nodes first..N, where
// nodes below 1e-4 of the largest new value are measured against a loaded
// neighbour. `undershoot` is set when a new value of nodes first..N-1 lies
// below -trim; the change returned then means nothing.
double RelativeStepChange(const double* cNew, const double* cOld, int first, int N, double trim,
                          bool& undershoot);

// The nonideality of a solver's settings: ks = +-10^a / scale and
// kd = +-10^b / scale, or k = |a| and tau = |b| for hard spheres, with the
// solver's solvent.
NonidealityModel NonidealityFromSettings(const CLammIdeal& L);

class CConcDependentPath {
 public:
  explicit CConcDependentPath(CLammIdeal& owner) : L_(owner) {}

  // Work arrays for the owner's N nodes and `components` component vectors.
  void Allocate(int components);
  // The mass bands and the element integrals of the owner's uniform grid.
  void AssembleNonidealMatrices();
  // D, or the capped copy of it where some node's D lies above the floor.
  const double* CappedDiffusion(const double* s, const double* D, double w2);
  // The Crank-Nicolson bands A -+ dt/2 K of the K for per-node s and D at
  // the owner's current rotor speed; `openBottom` adds the outflow row at
  // the bottom (s_N > 0). Only the rows SolveCrankNicolson(.., first) reads.
  void AssembleCrankNicolson(const double* s, const double* D, bool openBottom, double dt, int first = 1);
  // rhs = (A + dt/2 K) x, then (A - dt/2 K) out = rhs, on the rows from
  // FirstSolvedRow(first) (rows before it stay 0). False, out untouched, on
  // a zero pivot.
  bool SolveCrankNicolson(const double* x, double* out, int first);
  // first - 1, or 1 for first below 4.
  static int FirstSolvedRow(int first);
  // The sweeps over rows f..N of the left bands, y holding the right-hand
  // side on entry and the solution on return; false on a zero pivot (y then
  // partly solved).
  bool SweepInPlace(double* y, int f);
  // The Thomas sweeps in parts: the first row, rows from..to of the forward
  // elimination, and the back substitution from row N down to f.
  struct SweepState {
    double th1 = 0, th2 = 1, piv = 0, v = 0;
  };
  bool SweepFirstRow(double* y, int f, SweepState& st);
  bool SweepForward(double* y, int from, int to, SweepState& st);
  void SweepBack(double* y, int f, double v);
  // The sweeps of StepCrankNicolson from both ends, y holding the
  // right-hand side on entry and the solution on return (solved_ told of
  // every node); false on a zero pivot.
  bool SweepFromBothEnds(double* y);
  bool TridagFailure(const char* text);
  void SumComponents(const std::vector<std::vector<double>>& from, double* to) const;
  // StepComponents (from old_ into `to`) for one component of weight 1 with
  // linear factors, the next solve's work formed beside its back
  // substitution, node by node as they are final: the sum of the solution
  // into `sum`, its factors into fs and fd, and the next solve's node values
  // in sN and DN (the mean with the step's start factors when `mean`). False
  // when a factor lies beyond the float range or the solve failed: the next
  // solve then forms its own.
  bool StepReadyingNext(std::vector<std::vector<double>>& to, double dt, double* sum, double* fs, double* fd,
                        bool mean);
  // AssembleCrankNicolson and then SolveCrankNicolson from row 1, up to
  // rounding: the left bands and the rhs formed in one pass, a vector of
  // rows at a time, the right bands not kept, the system solved from both
  // ends straight into `out`. False on a zero pivot, `out` then partly
  // overwritten.
  bool StepCrankNicolson(const double* s, const double* D, bool openBottom, double dt, const double* x,
                         double* out);

  // The whole run of CLammIdeal::SolveConcDependent.
  void Run();

  // Per-node coefficient vectors (1-based; entries 0 and N + 1 stay 0).
  std::vector<double> sN, DN;
  std::vector<double> cOld, cTrial;

 private:
  enum class Model { Components, Dimer, Trimer, Single, Table };
  bool PrepareModel();
  bool NodeCoefficients(int kind);
  // The components' common factors fs, fd of s and D (s_k = fs s0_k,
  // D_k = fd D0_k) at the total of the old vectors (kind 1), or else at the
  // total of the trial vectors, the step then taking the mean of each
  // component's s and D there and at the predictor's.
  bool ComponentFactors(int kind);
  // One Crank-Nicolson step of dt from the live components' `from` vectors
  // to their `to` vectors under the factors; a component whose solve fails
  // keeps its `from` vector.
  void StepComponents(const std::vector<std::vector<double>>& from, std::vector<std::vector<double>>& to,
                      double dt);
  // The components' step with the flux linearised about its start
  // (lamm_conc_dependent_linearised.cpp), from old_ into trial_: taken
  // under the linear law with the default schemes.
  bool LinearisedComponents() const;
  void StepLinearised(double dt);
  void LinearisedNodeValues(int q, double w2);
  void LinearisedRowOf(int q, int i, double w2, const double* c, LinearisedRow& row) const;
  // Row i of component q's element diffusion (elemG_): dK_i c.
  double ElementDiffusionOf(int q, int i, const double* c) const;
  void ElementDiffusionRows(int q, int from, int end, const double* c, double dt, double h, double* lo, double* di,
                            double* up, double* y) const;
  bool StepLinearisedOne(double dt, double w2, double h);
  bool StepLinearisedBlocks(double dt, double w2, double h);
  bool StepLinearisedTwo(double dt, double w2, double h);
  template <typename V, int W, bool Mean>
  void SolveComponentsTogether(int first, const std::vector<std::vector<double>>& from, std::vector<std::vector<double>>& to,
                               double dt);
  // The nonideality's factors at total concentration c (NonidealityModel::Factors).
  bool Factors(double c, float s0, float D0, double& fs, double& fd) const {
    return nonideal_.Factors(c, s0, D0, fs, fd) || FactorsBeyondFloat(c, fs, fd);
  }
  // fd of a repulsive kd c beyond the float range, where Factors refused it.
  bool FactorsBeyondFloat(double c, double fs, double& fd) const;
  bool SingleValue(double c, double& s, double& D) const;
  void AssociationValue(double c, double& s, double& D);
  double AdaptiveStep();
  void TrialStep(double dt);
  void Corrector();
  void AcceptStep();
  // The step's change (SmoothStepChange of the sum and of each component,
  // the linearised components' nodes weighted by PersistenceWeights, and a
  // loss at the bottom weighted); sets undershoot_.
  double StepError();
  bool UndershootTheGridResolves(double below) const;
  // The next step's planned length from the change err of a step of dt.
  void PlanNextStep(double err, double dt);
  // The linearised components' trial step's local error, in the plan's
  // units of change (lamm_conc_dependent_steps.cpp); a negative value while
  // too few steps are in hand. Remember keeps the accepted start.
  double LocalErrorAsChange() const;
  void RememberStart();
  // The linearised components' weights of each node's change where their
  // front sharpens itself (persist_; false, and none, where none does).
  bool PersistenceWeights();
  void CutAtNextScan();
  void CleanUpNegatives();
  void CleanUpLayeredStart(double* c);
  void MeniscusCorrection();
  bool Diverged() const;

  CLammIdeal& L_;
  int N_ = 0;
  double h_ = 0;
  // Mass bands, left and right Crank-Nicolson bands, rhs, multipliers.
  std::vector<double> Alo_, Adi_, Aup_, Llo_, Ldi_, Lup_, Rlo_, Rdi_, Rup_;
  std::vector<double> DCapped_;  // D at the nodes, capped, where any needs it
  std::vector<double> rhs_, gam_, eta_;
  // Element integrals of row i for the index pairs (j, k) of the seven
  // patterns (i-1,i-1), (i,i-1), (i-1,i), (i,i), (i+1,i), (i,i+1), (i+1,i+1).
  std::vector<double> B_[7], C_[7];
  // The largest D a node is given (cm^2/s): its |s| w^2 (S, 1/s^2, 1e-13
  // included) times flatPerSw2_, at least flatFloor_. A faster diffusion
  // leaves the cell as flat as infinitely fast diffusion does, within the
  // solver's accuracy.
  double flatPerSw2_ = 0, flatFloor_ = 0;

  Model model_ = Model::Single;
  NonidealityModel nonideal_;
  double K_ = 0;
  ThreeSpeciesScheme three_;
  CAssociationTable table_;
  float s1_ = 0, s2_ = 0, D1_ = 0, D2_ = 0;
  double dtStored_ = 0;
  int scheme_ = 2;
  bool sedimenting_ = true, openBottom_ = false;

  // Components: old, trial and accepted vectors; the components that hold
  // anything (one loaded with nothing stays nothing and is not solved).
  int nc_ = 0;
  std::vector<std::vector<double>> old_, trial_, acc_;
  std::vector<int> live_;
  // Their factors per node at the old vectors and at the trial vectors,
  // whether the step takes the mean of both, and the largest fd it uses.
  std::vector<double> fsOld_, fdOld_, fsNew_, fdNew_, total_;
  bool mean_ = false;
  // Nodes lo..hi of the solution in hand are final (StepCrankNicolson's back
  // substitution, when set).
  std::function<void(int, int)> solved_;
  // The corrector's factors and mean node values are formed (TrialStep);
  // the node values stand in sN and DN while StepComponents runs.
  bool correctorReady_ = false, nodesReady_ = false;
  // The next trial's factors and node values are formed (Corrector), of the
  // values the next step starts from.
  bool trialReady_ = false;
  double fdMost_ = 0;
  // Each component's ratios of the elimination (gam of SolveCrankNicolson).
  std::vector<std::vector<double>> gamK_;
  // The linearised step: whether it is taken, each live component's s, D
  // and their derivatives by the total at the nodes (four vectors a
  // component), and the block elimination's X_i and z_i.
  bool linearised_ = false;
  std::vector<std::vector<double>> lin_;
  // Each live component's diffusion added on element [r_e, r_e+1] where the
  // front's elements need it (LinearisedNodeValues), as what it adds to the
  // element's off-diagonal entries of K; 0 elsewhere.
  std::vector<std::vector<double>> elemG_;
  // Each live component's characteristic speed w^2 r (s + c ds/dc) at the
  // nodes (cm/s), of the trial step's node values.
  std::vector<std::vector<double>> speed_;
  std::vector<double> blockX_, blockZ_;
  // The two components' rows between the ends (StepLinearisedTwo).
  std::vector<double> blockRows_;

  // c is the one live component itself, of weight 1, as the last corrector
  // left it: the sum of the step then measures that component too.
  bool cIsTheComponent_ = false;

  ConcStepControl ctl_;
  double trimThreshold_ = 0;
  // The planned length of the next step (s), before the scans' and the
  // rotor's limits cut it; and whether the last trial undershot.
  double plan_ = 1;
  bool undershoot_ = false;
  // The two accepted profiles before the step's start (the sum, as cOld),
  // the lengths of the steps from them, how many are in hand, the speed
  // they were taken at, and the loading the error is measured in.
  std::vector<double> past1_, past2_;
  double pastDt1_ = 0, pastDt2_ = 0, pastRpm_ = 0, loading_ = 0;
  int pastCount_ = 0;
  // The time of the run's last scan, and the step change's node weights
  // (PersistenceWeights).
  double runEnd_ = 0;
  std::vector<double> persist_;
  // The last trial's change without the weights (StepError).
  double change_ = 0;
};
