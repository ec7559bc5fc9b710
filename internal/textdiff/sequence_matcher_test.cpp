/*
 * Checks MatchingBlocks against fixed cases, against a plain textbook matcher used as an oracle,
 * against the length of a longest common subsequence, and by turning its blocks into a unified
 * diff that must apply back to the new list. Random inputs come from seeded mt19937 generators, so
 * a failing round repeats exactly. The budgets kEditScriptOnly and kLongestRunOnly force one
 * matcher or the other, so each can be tested alone or compared with the default. The index-width
 * test runs detail::MatchingBlocksWithIndexBits at 16, 32 and 64 bits and checks that it agrees
 * with the ordinary overloads.
 */
#include "internal/textdiff/sequence_matcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "internal/textdiff/patch.h"
#include "internal/textdiff/unified_diff.h"

namespace qen::textdiff {

// gtest finds this through argument-dependent lookup, so failure messages show a Match as {a, b,
// size} rather than raw bytes.
void PrintTo(const Match& m, std::ostream* os) {
  *os << "{" << m.a << ", " << m.b << ", " << m.size << "}";
}

namespace {

// Each character becomes a one-character line, so chars("xy12") gives four lines and test cases
// can be written as short strings.
std::vector<std::string> chars(const std::string& text) {
  std::vector<std::string> lines;
  for (const char c : text) lines.emplace_back(1, c);
  return lines;
}

// `length` distinct lines "u0", "u1", ..., with `line` at the given positions instead.
std::vector<std::string> uniqueWith(std::size_t length, const std::string& line,
                                    const std::set<std::size_t>& positions) {
  std::vector<std::string> lines;
  std::size_t next = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // `next` counts only the filler lines, so uniqueWith(5, "}", {1, 3}) gives "u0", "}", "u1",
    // "}", "u2".
    lines.push_back(positions.contains(i) ? line : fmt::format("u{}", next++));
  }
  return lines;
}

// The textbook form of the longest-run matcher (a fresh map per old line, plain recursion),
// kept as an oracle for the optimised one.
std::vector<Match> referenceBlocks(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  // Positions are pushed in ascending j, so each list is sorted, and the inner loop below relies
  // on that when it stops at bhi.
  std::map<std::string, std::vector<std::size_t>> b2j;
  for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
  // For a 250-line b the limit is 250 / 100 + 1 = 3, so a line occurring 4 times is dropped from
  // b2j but stays in b, where the extension loops can still compare it.
  if (b.size() >= 200) {
    for (auto it = b2j.begin(); it != b2j.end();) {
      it = it->second.size() > b.size() / 100 + 1 ? b2j.erase(it) : std::next(it);
    }
  }
  // j2len maps j to the length of the run ending at a[i - 1] and b[j]; each row builds a fresh map
  // from the previous one, so a run of length k at (i, j) extends the run at (i - 1, j - 1).
  auto longest = [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    std::size_t bi = alo, bj = blo, bk = 0;
    std::map<std::size_t, std::size_t> j2len;
    for (std::size_t i = alo; i < ahi; ++i) {
      std::map<std::size_t, std::size_t> next;
      const auto found = b2j.find(a[i]);
      if (found != b2j.end()) {
        for (const std::size_t j : found->second) {
          if (j < blo) continue;
          // The positions ascend, so once one reaches bhi none of the rest can be in range.
          if (j >= bhi) break;
          // The j > 0 check keeps j - 1 from wrapping around below zero.
          const auto prev = j > 0 ? j2len.find(j - 1) : j2len.end();
          const std::size_t k = next[j] = (prev == j2len.end() ? 0 : prev->second) + 1;
          // Strict > keeps the first best run; i and j both ascend, so ties go to the earliest in
          // a, then in b.
          if (k > bk) std::tie(bi, bj, bk) = std::make_tuple(i + 1 - k, j + 1 - k, k);
        }
      }
      j2len = std::move(next);
    }
    while (bi > alo && bj > blo && a[bi - 1] == b[bj - 1]) --bi, --bj, ++bk;
    while (bi + bk < ahi && bj + bk < bhi && a[bi + bk] == b[bj + bk]) ++bk;
    // The loops above grow the run backwards and then forwards over equal lines that b2j lacks,
    // staying inside the range.
    return Match{bi, bj, bk};
  };
  std::vector<Match> found;
  std::function<void(std::size_t, std::size_t, std::size_t, std::size_t)> walk =
      [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        const Match m = longest(alo, ahi, blo, bhi);
        if (m.size == 0) return;
        found.push_back(m);
        // A side is searched only when both lists have lines left there; otherwise no match can
        // exist in it.
        if (alo < m.a && blo < m.b) walk(alo, m.a, blo, m.b);
        if (m.a + m.size < ahi && m.b + m.size < bhi) walk(m.a + m.size, ahi, m.b + m.size, bhi);
      };
  walk(0, a.size(), 0, b.size());
  // Runs never cross, so ordering them by a orders them by b too.
  std::sort(found.begin(), found.end(), [](const Match& x, const Match& y) { return x.a < y.a; });
  std::vector<Match> blocks;
  // Runs that touch in both lists merge: {0, 0, 2} and {2, 2, 3} become {0, 0, 5}.
  for (const Match& m : found) {
    if (!blocks.empty() && blocks.back().a + blocks.back().size == m.a &&
        blocks.back().b + blocks.back().size == m.b) {
      blocks.back().size += m.size;
    } else {
      blocks.push_back(m);
    }
  }
  blocks.push_back(Match{a.size(), b.size(), 0});
  return blocks;
}

// In "earliest in the new list", "xy" occurs at b positions 0 and 3; the run at 0 is chosen.
TEST(MatchingBlocksTest, TakesTheLongestRunEarliestOnTies) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<Match> want;
  };
  const Case cases[] = {
      {"earliest in the old list", chars("xy12"), chars("12xy"), {{0, 2, 2}, {4, 4, 0}}},
      {"earliest in the new list", chars("xyp"), chars("xyqxy"), {{0, 0, 2}, {3, 5, 0}}},
      {"a longer later run beats an earlier one",
       chars("x123"),
       chars("123x"),
       {{1, 0, 3}, {4, 4, 0}}},
      {"runs on both sides of the longest",
       chars("abXcd"),
       chars("abYcd"),
       {{0, 0, 2}, {3, 3, 2}, {5, 5, 0}}},
      {"equal lists", chars("abc"), chars("abc"), {{0, 0, 3}, {3, 3, 0}}},
      {"nothing in common", chars("ab"), chars("cd"), {{2, 2, 0}}},
      {"empty old list", {}, chars("ab"), {{0, 2, 0}}},
      {"empty new list", chars("ab"), {}, {{2, 0, 0}}},
      {"both empty", {}, {}, {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchingBlocks(c.a, c.b), c.want);
  }
}

TEST(MatchingBlocksTest, PopularLinesOfLongNewListsDoNotAnchorRuns) {
  // "}" is popular in a new list of 200 or more lines once it occurs more than
  // length / 100 + 1 times.
  std::vector<std::string> grow = uniqueWith(200, "P", {194, 195, 196, 197, 198, 199});
  // "z" lands at index 200 and the extra "P" at 201, so the list has 202 lines and "P" occurs 7
  // times, above the limit of 202 / 100 + 1 = 3.
  grow.emplace_back("z");
  grow.emplace_back("P");
  struct Case {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<Match> want;
  };
  // With 200 lines the limit is 3: four "}" lines are popular and match nothing, three are not,
  // and 199 lines skip pruning entirely. The last case starts a run at the unique "z" and grows it
  // over the popular "P".
  const Case cases[] = {
      {"popular", {"}"}, uniqueWith(200, "}", {10, 20, 30, 40}), {{1, 200, 0}}},
      {"short new list", {"}"}, uniqueWith(199, "}", {10, 20, 30, 40}), {{0, 10, 1}, {1, 199, 0}}},
      {"not often enough", {"}"}, uniqueWith(200, "}", {10, 20, 30}), {{0, 10, 1}, {1, 200, 0}}},
      {"matched at the start of the range",
       {"}"},
       uniqueWith(200, "}", {0, 20, 30, 40}),
       {{0, 0, 1}, {1, 200, 0}}},
      {"a run grows over a popular line", {"z", "P"}, grow, {{0, 200, 2}, {2, 202, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchingBlocks(c.a, c.b), c.want);
  }
}

TEST(MatchingBlocksTest, AgreesWithTheTextbookMatcherOnRandomInputs) {
  std::mt19937 rng(20240531);
  auto randomLines = [&](std::size_t length, const std::string& alphabet) {
    std::vector<std::string> lines;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (std::size_t i = 0; i < length; ++i) lines.emplace_back(1, alphabet[pick(rng)]);
    return lines;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Short lists over a tiny alphabet are full of ties; long ones over a larger alphabet
    // cross the popularity threshold for some lines and not for others.
    const bool longLists = round % 4 == 0;
    const std::string alphabet = longLists ? "abcdefghijklmnopqrstuvwxyz0123456789" : "abc";
    std::uniform_int_distribution<std::size_t> length(longLists ? 190 : 0, longLists ? 260 : 12);
    const auto a = randomLines(length(rng), alphabet);
    const auto b = randomLines(length(rng), alphabet);
    // ASSERT stops at the first disagreeing round so the trace shows its number.
    ASSERT_EQ(MatchingBlocks(a, b), referenceBlocks(a, b));
  }
}

// Line i with i % 10 == 5 becomes "changed", 500 copies, so "changed" is popular and never starts
// a run. The blocks are 0..4 (5 lines), then nine lines between each pair of changes, then
// 4996..4999, then the sentinel: 1 + 499 + 1 + 1 = 502.
TEST(MatchingBlocksTest, GivesOneBlockPerUnchangedStretchOfALongInput) {
  std::vector<std::string> a;
  std::vector<std::string> b;
  for (std::size_t i = 0; i < 5000; ++i) {
    a.push_back(fmt::format("line {}\n", i));
    b.push_back(i % 10 == 5 ? "changed\n" : a.back());
  }
  const auto blocks = MatchingBlocks(a, b);
  ASSERT_EQ(blocks.size(), 502u);
  EXPECT_EQ(blocks[0], (Match{0, 0, 5}));
  for (std::size_t k = 1; k < 500; ++k) {
    ASSERT_EQ(blocks[k], (Match{10 * k - 4, 10 * k - 4, 9}));
  }
  EXPECT_EQ(blocks[500], (Match{4996, 4996, 4}));
  EXPECT_EQ(blocks[501], (Match{5000, 5000, 0}));
}

// The budget that sends every range to the edit-script matcher, and one no input reaches.
constexpr MatchBudget kEditScriptOnly{0, 0};
// 2^40 lines of scanning, with no share per line, is more than these tests ever scan.
constexpr MatchBudget kLongestRunOnly{std::size_t{1} << 40, 0};

// The sentinel adds 0, so the total is the number of matched lines.
std::size_t matchedLines(const std::vector<Match>& blocks) {
  std::size_t total = 0;
  for (const Match& m : blocks) total += m.size;
  return total;
}

// Classic (a + 1) by (b + 1) table; its memory grows with a.size() * b.size(), so it is used only
// on short lists.
std::size_t longestCommonSubsequence(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                         : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  return table[a.size()][b.size()];
}

// `a` with lines replaced, inserted and deleted at random.
std::vector<std::string> edited(const std::vector<std::string>& a, std::mt19937& rng,
                                const std::string& alphabet, int percent) {
  // With percent 30, a roll below 10 deletes the line, 10 to 19 replaces it, 20 to 29 inserts a
  // random line before it, and the rest keep it. New lines come from the same alphabet, so they
  // can equal old ones.
  std::uniform_int_distribution<int> roll(0, 99);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::string> b;
  for (const std::string& line : a) {
    const int r = roll(rng);
    auto randomLine = [&] { return std::string(1, alphabet[pick(rng)]) + "\n"; };
    if (r < percent / 3) continue;  // deleted
    if (r < 2 * percent / 3) {
      b.push_back(randomLine());  // replaced
      continue;
    }
    if (r < percent) b.push_back(randomLine());  // inserted before
    b.push_back(line);
  }
  return b;
}

// Each budget's blocks go through UnifiedDiff with 3 lines of context and back through
// ApplyUnifiedDiff; only the round trip is checked, not that budgets agree. MatchBudget{40, 0}
// runs out after a few scans, so one input uses both matchers.
TEST(MatchingBlocksTest, BothMatchersGiveDiffsThatApplyCleanly) {
  std::mt19937 rng(20261215);
  struct Budget {
    const char* name;
    MatchBudget budget;
  };
  const Budget budgets[] = {{"default", MatchBudget{}},
                            {"edit script only", kEditScriptOnly},
                            {"longest run only", kLongestRunOnly},
                            {"edit script after a few ranges", MatchBudget{40, 0}}};
  for (int round = 0; round < 150; ++round) {
    const std::string alphabet = round % 3 == 0 ? "ab" : "abcdefghijklmnopqrstuvwxyz";
    // Every fifth round allows up to 300 lines; the rest stay at 40 or fewer.
    std::uniform_int_distribution<std::size_t> length(0, round % 5 == 0 ? 300 : 40);
    std::vector<std::string> a;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (std::size_t i = length(rng); i > 0; --i)
      a.push_back(std::string(1, alphabet[pick(rng)]) + "\n");
    const auto b = round % 2 == 0 ? edited(a, rng, alphabet, 30) : edited(a, rng, alphabet, 90);
    for (const Budget& budget : budgets) {
      SCOPED_TRACE(fmt::format("round {}, {}", round, budget.name));
      const auto blocks = MatchingBlocks(a, b, budget.budget);
      const std::string diff = UnifiedDiff(a, b, blocks, UnifiedDiffOptions{"a", "b", 3});
      const auto applied = detail::ApplyUnifiedDiff(a, diff);
      ASSERT_TRUE(applied.ok()) << applied.error().Text() << "\n" << diff;
      ASSERT_EQ(*applied, b) << diff;
    }
  }
}

// The edit-script matcher must match exactly as many lines as a longest common subsequence, and
// each block must pair equal lines.
TEST(MatchingBlocksTest, EditScriptMatchesAsManyLinesAsPossible) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::string alphabet = round % 2 == 0 ? "abc" : "abcdefghij";
    std::uniform_int_distribution<std::size_t> length(0, 60);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (std::size_t i = length(rng); i > 0; --i) a.emplace_back(1, alphabet[pick(rng)]);
    for (std::size_t i = length(rng); i > 0; --i) b.emplace_back(1, alphabet[pick(rng)]);
    const auto blocks = MatchingBlocks(a, b, kEditScriptOnly);
    ASSERT_EQ(matchedLines(blocks), longestCommonSubsequence(a, b));
    for (const Match& m : blocks) {
      for (std::size_t k = 0; k < m.size; ++k) ASSERT_EQ(a[m.a + k], b[m.b + k]);
    }
  }
}

// 8000 distinct lines get 30 replacements, one insertion and ten deletions. The default budget,
// 65536 + 32 * (8000 + 7991) = 577248 lines, must leave the longest-run result unchanged.
TEST(MatchingBlocksTest, ScatteredChangesInALongInputKeepTheLongestRunResult) {
  std::mt19937 rng(42);
  std::vector<std::string> a;
  for (std::size_t i = 0; i < 8000; ++i) a.push_back(fmt::format("line {}\n", i));
  std::vector<std::string> b = a;
  std::uniform_int_distribution<std::size_t> where(0, b.size() - 1);
  for (int k = 0; k < 30; ++k) b[where(rng)] = fmt::format("changed {}\n", k);
  b.insert(b.begin() + 500, "inserted\n");
  b.erase(b.begin() + 6000, b.begin() + 6010);
  EXPECT_EQ(MatchingBlocks(a, b), MatchingBlocks(a, b, kLongestRunOnly));
}

// Each changed line is distinct, so the blocks are exactly the unchanged stretches: 0..2, then
// nine lines after each of the 1200 changes, ending with 11994..11999.
TEST(MatchingBlocksTest, EvenlySpreadChangesInALongInputStillDiffCorrectly) {
  std::vector<std::string> a;
  std::vector<std::string> b;
  for (std::size_t i = 0; i < 12000; ++i) {
    a.push_back(fmt::format("line {}\n", i));
    b.push_back(i % 10 == 3 ? fmt::format("changed {}\n", i) : a.back());
  }
  const auto blocks = MatchingBlocks(a, b);
  ASSERT_EQ(blocks.size(), 1202u);
  EXPECT_EQ(blocks.front(), (Match{0, 0, 3}));
  for (std::size_t k = 1; k < 1200; ++k) ASSERT_EQ(blocks[k], (Match{10 * k - 6, 10 * k - 6, 9}));
  EXPECT_EQ(blocks[1200], (Match{11994, 11994, 6}));
  EXPECT_EQ(blocks[1201], (Match{12000, 12000, 0}));
}

TEST(MatchingBlocksTest, EveryIndexWidthGivesTheSameBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
  };
  std::vector<Case> cases;
  std::mt19937 rng(1215);
  for (int round = 0; round < 40; ++round) {
    const std::string alphabet = round % 2 == 0 ? "ab" : "abcdefghij";
    std::uniform_int_distribution<std::size_t> length(0, round % 4 == 0 ? 400 : 30);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    Case c{"random", {}, {}};
    for (std::size_t i = length(rng); i > 0; --i) c.a.emplace_back(1, alphabet[pick(rng)]);
    for (std::size_t i = length(rng); i > 0; --i) c.b.emplace_back(1, alphabet[pick(rng)]);
    cases.push_back(std::move(c));
  }
  // Peeling 200 evenly spread changes one run at a time numbers far more rows than 16 bits
  // hold, so the cells are forgotten and numbered afresh many times.
  Case even{"evenly spread changes", {}, {}};
  // 200 changes, each a distinct line.
  for (std::size_t i = 0; i < 2000; ++i) {
    even.a.push_back(fmt::format("line {}\n", i));
    even.b.push_back(i % 10 == 3 ? fmt::format("changed {}\n", i) : even.a.back());
  }
  cases.push_back(std::move(even));

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::vector<std::string_view> a = LineViews(c.a);
    const std::vector<std::string_view> b = LineViews(c.b);
    // Every case is compared across the vector<string> and string_view overloads and all three
    // widths, under each budget.
    for (const MatchBudget& budget : {MatchBudget{}, kEditScriptOnly, kLongestRunOnly}) {
      const auto want = MatchingBlocks(c.a, c.b, budget);
      EXPECT_EQ(MatchingBlocks(a, b, budget), want);
      for (const int bits : {16, 32, 64}) {
        SCOPED_TRACE(fmt::format("{} {}, budget {}+{}/line, {} bits", c.name, k, budget.baseWork,
                                 budget.workPerLine, bits));
        ASSERT_EQ(detail::MatchingBlocksWithIndexBits(a, b, budget, bits), want);
      }
    }
  }
}

}  // namespace
}  // namespace qen::textdiff
