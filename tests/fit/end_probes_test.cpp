// The probes of a fit's end on misfits of closed form: chi-square a parabola
// along each entry, so what a tenth's move of an entry does is known.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "fit/fit_end.h"
#include "fit_test_support.h"

namespace {

using fittest::FitStateTest;

// rmsd^2 = r0^2 + q1 (v1 - m1)^2 + q2 (v2 - m2)^2.
struct Parabola {
  double r0 = 0.01, q1 = 0.0, m1 = 1.0, q2 = 0.0, m2 = 1.0;
  double RmsdSquared(double v1, double v2) const {
    return r0 * r0 + q1 * (v1 - m1) * (v1 - m1) + q2 * (v2 - m2) * (v2 - m2);
  }
};
Parabola gParabola;
int gEvaluations = 0;
// Above this value of entry 1 a range holds entry 2 at 1.2, as a fit's
// ranges hold a species' size where its s alone would take it faster than
// any solute, and writes that back into the trial.
double gHoldAbove = 1e30;

float ParabolaRmsd(float* v, FitHost*) {
  ++gEvaluations;
  if (v[1] > gHoldAbove) v[2] = 1.2f;
  return static_cast<float>(std::sqrt(gParabola.RmsdSquared(v[1], v[2])));
}

class EndProbes : public FitStateTest {};

// Entry 1 ends at 1.0 (a tenth: 0.1), entry 2 at 1.0 at its minimum, where a
// tenth raises chi-square by 5 units on either side. Over 10 000 points at an
// rmsd of about 0.01, q = 5e-6 makes a move of 0.1 from the minimum 5 units.
TEST_F(EndProbes, AFallOnEitherSideOfAnEntryIsFound) {
  struct Row {
    const char* name;
    double q1, m1;
    bool open;        // entry 1 left open: both sides within a unit
    int fallEntry;    // 0: no fall of a unit
    int evaluations;  // of both entries
    double holdAbove = 1e30;
  };
  const Row rows[] = {
      // The case that hid the fall: the first side probed rose by 12 units.
      {"rises on the upper side, falls by 2 units on the lower", 5e-6, 0.93, false, 1, 4},
      {"falls by 2 units on the upper side: the lower is not needed", 5e-6, 1.07, false, 1, 3},
      {"within half a unit on both sides", 5e-7, 1.0, true, 0, 4},
      {"rises by 5 units on both sides", 5e-6, 1.0, false, 0, 4},
      // The upper side comes back with entry 2 held at 1.2, 20 units up: a
      // move of two entries, which tells nothing of entry 1, whose lower
      // side is within half a unit.
      {"the upper side held in the other entry, the lower within half a unit", 5e-7, 1.0, true, 0, 4, 1.05},
  };
  const double points = 10000.0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gParabola = Parabola{0.01, r.q1, r.m1, 5e-6, 1.0};
    gHoldAbove = r.holdAbove;
    FitEndPoint end;
    end.value = {0.0f, 1.0f, 1.0f};
    end.start = end.value;
    end.points = points;
    end.rmsd = std::sqrt(gParabola.RmsdSquared(1.0, 1.0));
    gEvaluations = 0;
    FitEndFall fall;
    const std::vector<int> open = EntriesTheDataLeaveOpen(nullptr, ParabolaRmsd, end, &fall);
    EXPECT_EQ(open, r.open ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ(fall.entry, r.fallEntry);
    if (r.fallEntry) {
      // The fall of the side below the end's chi-square, in units of the
      // end's rmsd squared over the points.
      const double lower = r.m1 < 1.0 ? 0.9 : 1.1;
      const double units = points * (end.rmsd * end.rmsd - gParabola.RmsdSquared(lower, 1.0)) / (end.rmsd * end.rmsd);
      EXPECT_NEAR(fall.units, units, 1e-2 * units);
      EXPECT_GT(fall.units, 1.9);
    }
    EXPECT_EQ(gEvaluations, r.evaluations);
  }
  gHoldAbove = 1e30;
}

}  // namespace
