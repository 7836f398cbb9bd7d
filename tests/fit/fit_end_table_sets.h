#pragma once
// The fit table's sets (fit_end_table_test.cpp): the species, noise and
// scans of each row, and the fits' starts.
#include "discrete_species_fixture.h"

namespace discretespecies {

// Synthetic sets of 1 to 3 species (M and s, loadings algebraic), 12 000
// points, noise 0.005 and 0.01, each fitted from s at 0.5 and 2 times the
// truth with M at 3 times, by the simplex, Marquardt-Levenberg and annealing
// (with its finishing pass): every fit ends within 1 % of the lowest rmsd any
// of them reached on its set, or its end names the limit that stopped it or
// says it stopped away from a minimum; none of these sets, whose data
// determine every quantity, ends with "the data do not determine". Beside
// them, sets drawn from a fixed seed that no one chose (DrawnSets) and a
// set of another seed, fitted the same way; their best is the lowest of
// those fits and of a Marquardt-Levenberg Fit from the truth.
// Featureless sets through 1 to 3 species end by themselves too, finite, at
// the noise (a flat set exact, which every method reaches), each end one of the named ones: "the data
// do not determine" there names what they leave open, and no fit shows
// more than one box of the solvers.
struct TableSpecies {
  float s, M, c;
};
struct TableSet {
  std::string name;
  std::vector<TableSpecies> species;
  float noise;
  unsigned seed;
  std::vector<float> sFactors = {0.5f, 2.0f};
  bool fromTruth = false;  // a Fit from the truth takes part in the best
  int scans = 20, points = 600;  // 20 x 600 radii: some 11 000 points in the fit limits
  // Featureless scans: every value `level` plus the noise (the species are
  // the fit's starts alone); a negative level: the species' own scans.
  float level = -1.0f;
  double first = 1200.0, interval = 600.0;  // the first scan's time and the scans' spacing (s)
  // The species whose loading is held at the truth while the others' are
  // fitted with s and M (a fit of the total and fractions); 0: every
  // loading solved linearly.
  int held = 0;
  // Every fit of the set reaches its best: none ends at a limit either
  // (a second Fit, or the fit's own check of its end, gets there at once).
  bool everyFitReachesTheBest = false;
  // TI and RI noise in the data (a jagged TI profile on a slow wave and RI
  // offsets of up to 0.03 a scan, drawn after the noise) and fitted.
  bool noiseTerms = false;
  // The meniscus (truth 6.0) fitted between 5.95 and 6.04, the fits started
  // at its lower limit, the Fit from the truth at 6.0.
  bool meniscusFitted = false;
  // Runs under every vector kernel, not only the program's own (see
  // EveryKernel below).
  bool everyKernel = false;
  // The ends that name what the data leave open name the same quantities,
  // whichever method ended there.
  bool sameNamesEveryMethod = false;
  // Every end is fitted again from where it stands by each method, which
  // lowers chi-square (sigma the noise put in) by less than a unit there.
  bool fitTwice = false;
};

// A drawn set every fit of which reaches the best (a Fit from the truth
// taking part in it): `scans` scans of `points` radii from `first` s,
// `interval` s apart.
inline TableSet ReachingSet(const char* name, std::vector<TableSpecies> species, float noise, unsigned seed,
                            int scans, int points, double first, double interval, std::vector<float> sFactors = {0.5f, 2.0f}) {
  TableSet set{name, std::move(species), noise, seed, std::move(sFactors)};
  set.scans = scans;
  set.points = points;
  set.first = first;
  set.interval = interval;
  set.fromTruth = true;
  set.everyFitReachesTheBest = true;
  return set;
}

// The fit's entries as they stand, [1..n].
inline std::vector<float> PackedFitEntries() {
  std::vector<float> v(static_cast<size_t>(ParametersToFitVector(0, nullptr)) + 1, 0.0f);
  PackFitVectorUnclamped(static_cast<int>(v.size()) - 1, v.data());
  return v;
}

// A featureless set of `scans` scans from `first` s, `interval` s apart.
inline TableSet FeaturelessSet(const char* name, std::vector<TableSpecies> starts, float noise, unsigned seed,
                               float sFactor, float level, int scans = 20, double first = 1200.0, double interval = 600.0) {
  TableSet set{name, std::move(starts), noise, seed, {sFactor}};
  set.level = level;
  set.scans = scans;
  set.first = first;
  set.interval = interval;
  return set;
}

// A small featureless set (one species started at 5 S, 23 kDa) of `scans`
// scans of `points` radii, `interval` s apart; with `sameNames` the ends
// that name what the data leave open name the same, whichever method.
inline TableSet SmallFeaturelessSet(const char* name, float noise, unsigned seed, float level, int scans,
                                    int points, double interval, bool sameNames) {
  TableSet set = FeaturelessSet(name, {{5.0f, 23000.0f, 0.5f}}, noise, seed, 1.0f, level, scans, 1200.0, interval);
  set.points = points;
  set.sameNamesEveryMethod = sameNames;
  return set;
}

// One or two species in turn, s 1-10 S, M 10-300 kDa (evenly in log M),
// loadings 0.3-1, noise 0.005-0.01, 20 scans of a user's size (some 10 500
// points in the fit limits, the last some 25 000).
inline std::vector<TableSet> DrawnSets(unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<TableSet> sets;
  constexpr int kSets = 6;
  for (int k = 1; k <= kSets; ++k) {
    TableSet set;
    set.name = "drawn " + std::to_string(k);
    const int count = 1 + (k + 1) % 2;
    for (int j = 0; j < count; ++j) {
      const float sValue = 1.0f + 9.0f * unit(engine);
      const float mass = 10000.0f * std::pow(30.0f, unit(engine));
      set.species.push_back({sValue, mass, 0.3f + 0.7f * unit(engine)});
    }
    set.noise = 0.005f + 0.005f * unit(engine);
    set.seed = 100u + static_cast<unsigned>(k);
    set.fromTruth = true;
    set.sFactors = {2.0f, 0.5f};
    set.points = k == kSets ? 1400 : 600;
    sets.push_back(set);
  }
  return sets;
}

}  // namespace discretespecies
