#pragma once
// The state one static-grid solve shares between its pieces: the set-up and
// assembly (static_grid_lamm.cpp), the linear systems of a step
// (static_grid_systems.cpp), the step and its error control
// (static_grid_step.cpp) and the early stops (static_grid_stops.cpp).
#include <cmath>
#include <optional>

#include "lamm/element_integrals.h"
#include "lamm/global/global_lamm_hooks.h"
#include "lamm/global/static_grid_lamm.h"
#include "lamm/lamm_grid_arrays.h"
#include "lamm/lamm_run_state.h"
#include "lamm/lamm_settings.h"
#include "numerics/constants.h"

namespace static_grid {

// From a measured start: the first step (s), the largest change of a node
// in a step, and the longest step as a share of the time since the start.
constexpr double kLayeredFirstStep = 0.1;
constexpr double kLayeredStartChange = 0.7;
constexpr double kLayeredStepAge = 0.5;

struct StaticGridState {
  int N = 0;
  int start = 1, end = 0;          // active region s_a..e_a
  double threshold = 0, cRef = 0;  // T = f_T c_ref
  double sw2 = 0;                  // driving rate (1/s), or velocity (cm/s)
  double plateau = 0, plateauTime = 0;
  int extension = 0, startCap = 0;
  bool startTruncation = false, endTruncation = false, openEnd = false;
  int assembled = 0, storedEnd = 0;
  double storedDt = 0;
  bool matricesChanged = true, rebuild = false;
  int reductions = 0;
  double dtMax = 1000;
  int steps = 0;
  int factorisations = 0;  // of the steps by the boundary rule
  // Rows heldFrom..heldTo (none while heldFrom is 0) hold the loading
  // untouched between the travelling boundary and the layer at the far end
  // (steps by the boundary rule from an even loading).
  int heldFrom = 0, heldTo = 0, heldStep = 0;
  long solvedRows = 0;  // rows solved by the steps of the boundary rule
  long eliminatedRows = 0;  // rows their systems eliminated from either end
  double heldValue = 0;
  bool geometry = false;
  ElementIntegralContext planar;
  double eHi = 1.0, eLo = 0.05, eTarget = 0.2;
  double boundaryDt = 0;  // last step of the boundary rule before output limits
  double loaded = 0;      // the solve's start: the boundary's age counts from it
  bool zone = false;
  bool layered = false;   // the start is no uniform loading
  double noiseFloor = 0;  // a measured start's noise (LammRunState::startNoise)
  double plan = 0;        // the next step's planned length from a measured start
  // The amount at the start and what has left the cell through an open
  // bottom since: their balance tells a solve that lost its loading.
  double amount0 = 0, outflow = 0;
  bool balanced = false;
};

struct DepletionStop {
  int node = 0;
  double threshold = 0;
  bool negative = false;  // the loading there, and so the threshold, below 0
  int activeStart = 1;
  bool stopped = false;
};

// Per thread: independent solves may run side by side, each on its own grid
// and run state.
extern thread_local StaticGridState gState;
extern thread_local DepletionStop gStop;

inline LammGrid& G() { return CurrentLammGrid(); }
inline LammRunState& RS() { return CurrentLammRunState(); }
inline bool Solvent() {
  const auto& h = CurrentStaticGridSolventHooks();
  return h.useInhomogeneousSolvent && h.useInhomogeneousSolvent();
}
inline bool Cosolute() {
  const auto& h = CurrentStaticGridSolventHooks();
  return h.sedimentingCosolute && h.sedimentingCosolute();
}
inline bool DynamicGradient() {
  const auto& h = CurrentStaticGridSolventHooks();
  return h.dynamicGradient && h.dynamicGradient();
}

inline bool Ramping() { return LammSettings().rampRotorSpeed && RS().accelerating; }

inline const GlobalLammHooks& Hooks() { return CurrentGlobalLammHooks(); }

inline double DrivingRate(double rpm, double s) {
  if (Hooks().electrophoresis()) return s * 1e-4;
  const double w = RpmToOmega(rpm);
  return w * w * s * 1e-13;
}

// The open end at node L: its flux is tS c_L + tD (c_L - c_(L-1)).
inline void OpenEndTerms(int L, double& tD, double& tS) {
  const double* r = G().Radius;
  const double D = RS().D;
  const auto& hooks = CurrentStaticGridSolventHooks();
  const bool solvent = Solvent();
  const double h = r[L] - r[L - 1];
  tD = solvent ? D * hooks.densgradEndTermD() : D * r[L] / h;
  tS = solvent ? gState.sw2 * hooks.densgradEndTermS() : r[L] * r[L] * gState.sw2;
}

inline int SolveStart() { return gState.start >= 4 ? gState.start - 1 : 1; }

// Set-up and assembly (static_grid_lamm.cpp).
void AssembleRow(int i, int L);
void ReassembleActiveEnd(int e);
void Reassemble();

// The linear systems (static_grid_systems.cpp).
// The right-hand side B x of a step: B's bands, x, and where it is kept.
struct StepRightHandSide {
  const double *sub, *diag, *super, *x;
  double* out;
};
bool TridagStaticGridLamm(const double* a, const double* b, const double* c, const StepRightHandSide& r, double* u,
                          int n, int lo);
void TridagStaticGridResolve(const double* a, const StepRightHandSide& r, double* u, int n, int lo);
void TridiagMatVecActiveStart(const double* a, const double* b, const double* c, const double* x, double* y,
                              int n);
void BuildStaticGridCNMatrices(double dt, int n);
void ForgetKeptSystems();
bool StepByKeptSystem(double dt, int e, int lo, const double* x, double* u);
void MoveHeldRows(int lo);

// The step and the active region (static_grid_step.cpp).
double StaticGridLammStep();
void AdvanceActiveStart();
void ExtendActiveEnd(double t);
// The end layer's step limit (lamm/end_layer_step.h) of the run's species.
double RunEndLayerStepLimit();

}  // namespace static_grid
