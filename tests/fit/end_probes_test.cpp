// The probes of a fit's end on misfits of closed form: chi-square a parabola
// along each entry, so what a tenth's move of an entry does is known.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>
#include "fit/fit_end.h"
#include "fit_test_support.h"

namespace {

using fittest::FitStateTest;

// rmsd^2 = r0^2 + q1 (v1 - m1)^2 + q2 (v2 - m2)^2, entry 1's valley
// `below` times steeper below its minimum than above it, and lower by
// `tooth` inside (toothFrom, toothTo) of entry 1: a jagged misfit's one
// tooth.
struct Parabola {
  double r0 = 0.01, q1 = 0.0, m1 = 1.0, q2 = 0.0, m2 = 1.0, below = 1.0;
  double tooth = 0.0, toothFrom = 0.0, toothTo = 0.0;
  double RmsdSquared(double v1, double v2) const {
    const double q = v1 < m1 ? q1 * below : q1;
    const double dip = v1 > toothFrom && v1 < toothTo ? tooth : 0.0;
    return r0 * r0 + q * (v1 - m1) * (v1 - m1) + q2 * (v2 - m2) * (v2 - m2) - dip;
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

// An end with both entries at 1.0 over the given points, at the parabola's
// rmsd there; the evaluations counted from it.
FitEndPoint EndAtOne(double points) {
  FitEndPoint end;
  end.value = {0.0f, 1.0f, 1.0f};
  end.start = end.value;
  end.points = points;
  end.rmsd = std::sqrt(gParabola.RmsdSquared(1.0, 1.0));
  gEvaluations = 0;
  return end;
}

// Entry 1 ends at 1.0 (a tenth: 0.1), entry 2 at 1.0 at its minimum, where a
// tenth raises chi-square by 5 units on either side. Over 10 000 points at an
// rmsd of about 0.01, q = 5e-6 makes a move of 0.1 from the minimum 5 units.
// Each entry both of whose tenths rose by 3 units or more is moved once more
// each way, by a tenth over the root of the other side's rise (entry 2: by
// 0.045, a unit up); where that step falls, half of it is evaluated too.
TEST_F(EndProbes, AFallOnEitherSideOfAnEntryIsFound) {
  struct Row {
    const char* name;
    double q1, m1;
    bool open;        // entry 1 left open: both sides within a unit
    int fallEntry;    // 0: no fall of a unit
    int evaluations;  // of both entries
    double holdAbove = 1e30;
    double below = 1.0;
    double tooth = 0.0;  // units of chi-square, about the shorter step above
    double toothFrom = 1.04, toothTo = 1.05;
  };
  const Row rows[] = {
      // The case that hid the fall: the first side probed rose by 12 units.
      {"rises on the upper side, falls by 2 units on the lower", 5e-6, 0.93, false, 1, 6},
      {"falls by 2 units on the upper side: the lower is not needed", 5e-6, 1.07, false, 1, 5},
      {"within half a unit on both sides", 5e-7, 1.0, true, 0, 6},
      {"rises by 5 units on both sides", 5e-6, 1.0, false, 0, 8},
      // 3 units above a minimum at 0.95, twenty times steeper below it than
      // above: the tenths rise by 57 units (0.9) and 24 (1.1) and step over
      // it. The upper side's rise puts the shorter step below at 0.98, 2
      // units down; the shorter step above, tried first, rises.
      {"steep below a minimum 3 units down, shallow above: the tenths step over it", 1.2e-5, 0.95, false, 1,
       9, 1e30, 20.0},
      // The same valley with the end at its minimum: the shorter steps rise.
      {"steep below, shallow above, the end at the minimum", 1.2e-5, 1.0, false, 0, 8, 1e30, 20.0},
      // The upper side comes back with entry 2 held at 1.2, 20 units up: a
      // move of two entries, which tells nothing of entry 1, whose lower
      // side is within half a unit.
      {"the upper side held in the other entry, the lower within half a unit", 5e-7, 1.0, true, 0, 6, 1.05},
      // The end at the minimum of a misfit with a tooth 3 units deep where
      // the shorter step above lands (1.0447, a unit up the valley): 2
      // units down there, 0.25 up at half the step. A tooth, no valley.
      {"a tooth at the shorter step, the half step up", 5e-6, 1.0, false, 0, 9, 1e30, 1.0, 3.0},
      // The same tooth 0.6 units deep: 0.4 up at the step, no fall to test.
      {"a shallow tooth at the shorter step", 5e-6, 1.0, false, 0, 8, 1e30, 1.0, 0.6},
      // The end 0.2 units above a shallow minimum at 1.02, the misfit 3 units
      // lower from 1.03 to 1.09 (a solve's active set changed): the tenths
      // rise by 3.0 and 7.0, the shorter step above (1.0378) falls by 3.04,
      // and its half (1.0189) by 0.2, less than half of it but no rise: a
      // way down, no tooth.
      {"a step down beyond the half step, the half step down", 5e-6, 1.02, false, 1, 8, 1e30, 1.0, 3.0, 1.03,
       1.09},
  };
  const double points = 10000.0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gParabola = Parabola{0.01, r.q1, r.m1, 5e-6, 1.0, r.below, r.tooth * 1e-4 / points, r.toothFrom, r.toothTo};
    gHoldAbove = r.holdAbove;
    FitEndPoint end = EndAtOne(points);
    FitEndFall fall;
    const std::vector<int> open = EntriesTheDataLeaveOpen(nullptr, ParabolaRmsd, end, &fall);
    EXPECT_EQ(open, r.open ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ(fall.entry, r.fallEntry);
    // Chi-square in units of the end's rmsd squared over the points.
    auto units = [&](double v1) {
      return points * (end.rmsd * end.rmsd - gParabola.RmsdSquared(v1, 1.0)) / (end.rmsd * end.rmsd);
    };
    if (r.fallEntry && r.below == 1.0 && r.tooth == 0.0) {
      // The fall of the tenth that lies toward the minimum.
      const double toward = units(r.m1 < 1.0 ? 0.9 : 1.1);
      EXPECT_NEAR(fall.units, toward, 1e-2 * toward);
      EXPECT_GT(fall.units, 1.9);
      EXPECT_EQ(fall.ofATenth, 1.0);
    } else if (r.fallEntry) {
      // Found at a shorter step toward the minimum: a unit or more, and no
      // more than the whole depth of the minimum and the step below the end.
      EXPECT_GE(fall.units, 1.0);
      EXPECT_LE(fall.units, (units(r.m1) + r.tooth) * 1.0001);
      EXPECT_GT(fall.ofATenth, 0.0);
      EXPECT_LT(fall.ofATenth, 1.0);
    }
    // The point that fell, as the model took it: the fit stands there.
    if (r.fallEntry) {
      ASSERT_EQ(fall.at.size(), end.value.size());
      EXPECT_NEAR(units(fall.at[1]), fall.units, 1e-3 * fall.units);
      EXPECT_EQ(fall.at[2], 1.0f);
      EXPECT_TRUE(fall.dataFell);
    }
    EXPECT_EQ(gEvaluations, r.evaluations);
  }
  gHoldAbove = 1e30;
}

// A reached end told again: where a probe lay a unit or more lower, the fit
// stands at that point (a value the user sees is never worse than one the
// fit evaluated), told away from a minimum; else at the end point, as told.
TEST_F(EndProbes, AReachedEndStandsAtALowerPointAProbeFound) {
  struct Row {
    const char* name;
    double m1, below;
    float standsAt;  // entry 1 where the fit stands after the test
    FitEndKind kind;
  };
  const Row rows[] = {
      {"a tenth below falls by 2 units", 0.93, 1.0, 0.9f, FitEndKind::NotReached},
      // 3 units above a minimum at 1.05, twenty times steeper above it: the
      // tenths rise by 57 and 24 units, the shorter step above, by a tenth
      // over the root of 24, falls by 1.95.
      {"the shorter step above falls", 1.05, 1.0 / 20.0, 1.0f + 0.1f / std::sqrt(24.0f), FitEndKind::NotReached},
      {"at the minimum", 1.0, 1.0, 1.0f, FitEndKind::Reached},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gParabola = Parabola{0.01, r.below == 1.0 ? 5e-6 : 1.2e-5 * 20.0, r.m1, 5e-6, 1.0, r.below};
    FitEndPoint end = EndAtOne(10000.0);
    LastFitEnd() = FitEndRecord{FitEndKind::Reached, "the fit reached its minimum"};
    std::vector<float> stands;
    TellWhatTheDataLeaveOpen(nullptr, ParabolaRmsd, end, [](int) { return std::string("v"); },
                             [&](const std::vector<float>& at) { stands = at; });
    EXPECT_EQ(LastFitEnd().kind, r.kind) << LastFitEnd().text;
    ASSERT_EQ(stands.size(), 3u);
    EXPECT_NEAR(stands[1], r.standsAt, 1e-5);
    EXPECT_EQ(stands[2], 1.0f);
    if (r.kind == FitEndKind::NotReached) {
      EXPECT_LT(gParabola.RmsdSquared(stands[1], 1.0), gParabola.RmsdSquared(1.0, 1.0));
    }
  }
  LastFitEnd() = FitEndRecord{};
}

// Seeded valleys: entry 1's minimum F units below the end (F from 4/3 to
// 20), d = h / x from it (x from 1 to 5: the tenth h steps past it), on
// either side, the valley k times steeper beyond its minimum than on the
// end's side (k from 1 to 100). Where the far side's rise c h (h + 2d)
// gives the step h / sqrt of it, the shorter step toward the minimum falls
// by 2 sqrt(F x / (x + 2)) - x / (x + 2), a unit or more for F >= 4/3 at
// any x: a fall of a unit or more, and no more than F, is found. With the
// end at the minimum of the same valleys, none.
TEST_F(EndProbes, AMinimumTheTenthStepsOverIsFoundInSeededValleys) {
  std::mt19937 random(133);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double points = 10000.0, r0 = 0.01, h = 0.1;
  for (int row = 0; row < 200; ++row) {
    const double F = 4.0 / 3.0 + (20.0 - 4.0 / 3.0) * unit(random);
    const double x = 1.0 + 4.0 * unit(random), k = std::pow(100.0, unit(random));
    const bool below = unit(random) < 0.5, atTheMinimum = row % 4 == 3;
    const double d = atTheMinimum ? 0.0 : h / x;
    // The end's branch: F units at d, sigma the end's rmsd.
    const double c = atTheMinimum ? F * r0 * r0 / ((points - F) * h * h) : F * r0 * r0 / ((points - F) * d * d);
    // Entry 1's minimum below the end: the end's branch above it, of
    // curvature c, and k c below.
    gParabola = below ? Parabola{r0, c, 1.0 - d, 5e-6, 1.0, k} : Parabola{r0, c * k, 1.0 + d, 5e-6, 1.0, 1.0 / k};
    char trace[160];
    std::snprintf(trace, sizeof trace, "row %d: F %.3g x %.3g k %.3g, minimum %s%s", row, F, x, k,
                  below ? "below" : "above", atTheMinimum ? ", the end at it" : "");
    SCOPED_TRACE(trace);
    FitEndPoint end = EndAtOne(points);
    FitEndFall fall;
    EntriesTheDataLeaveOpen(nullptr, ParabolaRmsd, end, &fall);
    EXPECT_LE(gEvaluations, 9);
    if (atTheMinimum) {
      EXPECT_EQ(fall.entry, 0);
      continue;
    }
    EXPECT_EQ(fall.entry, 1);
    EXPECT_GE(fall.units, 1.0);
    EXPECT_LE(fall.units, F * 1.0001);
  }
}

}  // namespace
