#pragma once
// Where the search of fit/species_placements.cpp places species from an end,
// and why there: the factors of s and size it tries. Included by that file
// alone.

// A species with no say in the misfit makes the end a fit of fewer species
// than the model has: its s and size no longer change the misfit, and the
// minimiser, finding no slope along them, settles there (a species that
// started far off can lose its loading on the way, while another takes up
// the boundaries of two). Such a point is no minimum of the model asked
// for when the species, placed beside one that has its say, lowers
// chi-square. Nor is an end whose species, each moved a little from where
// it is (the others held, the loadings solved anew), lowers it: a species
// can settle in a valley of its own beside the truth's, where no step of
// the minimiser's size leads across. A species with a small share of the
// loadings may be one on its way out (near 0 S it stands in for a
// baseline), and at an end away from a minimum any species may be
// misplaced: they are placed beside the others too. Two species can also
// be displaced together, where no move of one alone gets out (one taking up
// the boundaries of two, or a species with little say beside one it pulls
// a little off): they are moved as a pair. Each placement is tried once;
// when the lowest lowers chi-square by at least one unit in noise terms the
// model is left there, otherwise at the end it was given.
constexpr double kMinorShare = 0.1;
// A move from where a species is: s and size by these factors.
constexpr float kNearSFactors[] = {0.8f, 1.0f, 1.25f};
// Beside another, more widely: where a species has no say, its own s and
// size tell nothing of where it belongs.
constexpr float kBesideSFactors[] = {1.0f / 3.0f, 0.5f, 0.8f, 1.0f, 1.25f, 2.0f, 3.0f};
constexpr float kSizeFactors[] = {1.0f / 3.0f, 1.0f, 3.0f};
// With loadings held, more widely: a species whose loading is bound to a
// share cannot trade it for another's, and can settle at a size far from
// its own (a sharp boundary where a twelfth of the molar mass belongs).
constexpr float kWideSizeFactors[] = {0.1f, 1.0f / 3.0f, 1.0f, 3.0f, 10.0f};
// A species placed beside another (at that one's size) with that one's s
// moved too, by these factors: a species with little say leaves the others
// a little off, making up for where it sits, and placed where it belongs
// it gets no loading until they move back.
constexpr float kFellowSFactors[] = {0.99f, 0.995f, 1.005f, 1.01f};
// Two species parted from where one that has its say is: the other at that
// one's s times `s` and that one at its s over `s`; the other's size that
// one's times `size`, that one's over `size`. A species that takes up the
// boundaries of two sits between them, and its fellow, moved alone, cannot
// take over either: each loses what the pair explains.
struct Split {
  float s, size;
};
constexpr Split kSplits[] = {{1.1f, 1.0f}, {1.25f, 1.0f}, {1.6f, 1.0f}, {1.0f, 1.6f}};
// Two species placed around one that has its say, one at its s times
// `slower`, the other at its s times `faster`. An end can hold one boundary
// for three, the other two standing in for baselines (a flat profile the
// noise terms take up, at a loading that runs away, and a boundary spread
// past the data): each placed alone beside the boundary lowers nothing, for
// the other still takes up what it would.
struct Around {
  float slower, faster;
};
constexpr Around kArounds[] = {{0.5f, 1.6f}, {0.5f, 2.0f}, {2.0f / 3.0f, 1.5f}, {1.0f / 3.0f, 3.0f}};
// A species with a held share moved: its size alone by kHeldSizeFactors;
// its s by kHeldSFactors with the size the same frictional ratio gives,
// times kExchangeSizeFactors. Where they come from: a held share can bind
// its species to a boundary far from its own (two species, the second's
// share held, ended 16 to 25 % above the minimum with one at 1/14 of the
// molar mass that belongs there), so its size is moved as widely as
// kWideSizeFactors reach, a decade either way, in the steps of about 3
// (sqrt 10) of kSizeFactors, leaving out 1 (no move); its s is moved as
// far as a start may lie from the truth (the tables start species at half
// and twice their s), at 1.5 and 2 either way, and at each the size
// stays with the frictional ratio or moves by one of those steps.
constexpr float kHeldSizeFactors[] = {0.1f, 1.0f / 3.0f, 3.0f, 10.0f};
constexpr float kHeldSFactors[] = {0.5f, 2.0f / 3.0f, 1.5f, 2.0f};
// Exchanged with another: at that one's s and size times
// kExchangeSizeFactors, that one at its s times kExchangeSFactors and the
// size the same frictional ratio gives, times kExchangeSizeFactors. The
// exchanged species takes the other's boundary, its size within one step
// of 3 of the other's (its own ratio need not hold there); the other
// takes the held one's place within 1.5 in s, evenly in log s (2/3 and 1.5,
// 0.8 and 1.25 are reciprocal), 1 included: the plain exchange of places.
constexpr float kExchangeSizeFactors[] = {1.0f / 3.0f, 1.0f, 3.0f};
constexpr float kExchangeSFactors[] = {2.0f / 3.0f, 0.8f, 1.0f, 1.25f, 1.5f};
// With loadings held, the trials solved under them (SolveUnderHeldLoadings),
// of each kind (one species moved, two together).
constexpr int kHeldSolvedTrials = 4;
// A species flat at the end of its size range placed slower than one that
// has its say (its s times `slower`), that one moved faster (times
// `faster`). An end can hold a slow species as a flat level, its boundary
// taken up by the next species, which sits slower and smaller than its own
// to make up for it: wherever the flat one is placed alone, that one is in
// its way, and both moved at once land in a valley that lies above the end
// but leads down to the minimum. From the lowest of these the fit goes on
// once, whether or not it lies lower, and keeps the lower of the two ends.
constexpr float kApartSlower[] = {1.0f / 3.0f, 0.5f, 2.0f / 3.0f};
constexpr float kApartFaster[] = {1.1f, 1.25f};
// The s factor by which the species with the largest share is parted from
// the end's smallest one, both at its size, to be followed: two close
// species merged into one (8.0 and 8.9 S at 20-24 kDa, taken for one of
// 8.4 S beside a spurious one of 10.6 S with 5 % of the loading). Their
// valley is narrow: parted by the splits above (1.1 and up) and followed,
// they settled beside it, and by 1.03 or 1.07 too.
constexpr float kCloseSplit = 1.05f;

// Out of a misfit a species splits another: the two at that one's s times
// and over these factors (see EndLeavesAMisfit).
constexpr float kMisfitSplitFactors[] = {1.1f, 1.25f, 1.6f, 2.0f};
