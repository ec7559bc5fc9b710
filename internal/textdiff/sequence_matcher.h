#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qen::textdiff {

// A run of equal lines: old lines [a, a + size) equal new lines [b, b + size).
struct Match {
  std::size_t a;
  std::size_t b;
  std::size_t size;

  friend bool operator==(const Match&, const Match&) = default;
};

// The runs of equal lines between `a` (old) and `b` (new), in ascending order, found by
// repeatedly taking the longest run of equal lines (earliest in `a`, then earliest in `b` on
// ties) and continuing on both sides of it; adjacent runs are merged. The result equals
// Python difflib's SequenceMatcher(None, a, b).get_matching_blocks() with autojunk on: when
// `b` has 200 or more lines, a line occurring in it more than b.size() / 100 + 1 times never
// starts a run, though a run may still grow over it. The list always ends with the
// sentinel {a.size(), b.size(), 0}.
//
// The longest-run search rescans a range for every run it takes, which costs lines times
// changes when the changes are many and evenly spread. Its work is therefore bounded: once
// the ranges scanned add up to more than the budget, each range still pending is matched
// with a minimal edit script instead (Myers' linear-space O(ND) method, after setting aside
// the lines that occur on one side only). Both give runs that turn `a` into `b`; ordinary
// inputs never reach the budget and get exactly the longest-run result.
std::vector<Match> MatchingBlocks(std::span<const std::string_view> a,
                                  std::span<const std::string_view> b);
std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b);

// The work the longest-run search may do: baseWork + workPerLine * (a.size() + b.size())
// lines scanned.
struct MatchBudget {
  std::size_t baseWork = std::size_t{1} << 16;
  std::size_t workPerLine = 32;
};
std::vector<Match> MatchingBlocks(std::span<const std::string_view> a,
                                  std::span<const std::string_view> b, const MatchBudget& budget);
std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b, const MatchBudget& budget);

// Views of the lines, for the overloads that take strings.
std::vector<std::string_view> LineViews(const std::vector<std::string>& lines);

namespace detail {
// MatchingBlocks with lines and ids numbered in 16, 32 or 64 bits, for the tests: the widths
// qen does not pick for ordinary lists, and counters small enough to run out.
std::vector<Match> MatchingBlocksWithIndexBits(std::span<const std::string_view> a,
                                               std::span<const std::string_view> b,
                                               const MatchBudget& budget, int bits);
}  // namespace detail

}  // namespace qen::textdiff
