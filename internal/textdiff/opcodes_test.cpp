/*
 * Checks the edit script and its hunks. Fixed expectations cover each step kind and empty lists,
 * and a seeded random check confirms that every script covers both lists in order with Equal steps
 * that truly match. A table then checks hunk cuts at context 0, 3 and an unbounded context.
 * Strings become line lists with one character per line, so "abcde" stands for five lines.
 */
#include "internal/textdiff/opcodes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace qen::textdiff {

// gtest finds this through argument-dependent lookup and uses it to print Opcode values in failure
// messages.
void PrintTo(const Opcode& op, std::ostream* os) {
  *os << "{" << OpTagName(op.tag) << " " << op.i1 << ", " << op.i2 << ", " << op.j1 << ", " << op.j2
      << "}";
}

namespace {

// One-letter tags keep the expected scripts below readable as tables.
constexpr OpTag E = OpTag::Equal;
constexpr OpTag R = OpTag::Replace;
constexpr OpTag D = OpTag::Delete;
constexpr OpTag I = OpTag::Insert;

std::vector<std::string> chars(const std::string& text) {
  std::vector<std::string> lines;
  for (const char c : text) lines.emplace_back(1, c);
  return lines;
}

TEST(OpcodesTest, NamesEveryKindOfStep) {
  // Here a matches, b becomes X, c matches, d is dropped, e matches, and f is added after the last
  // match.
  EXPECT_EQ(Opcodes(chars("abcde"), chars("aXcef")), (std::vector<Opcode>{{E, 0, 1, 0, 1},
                                                                          {R, 1, 2, 1, 2},
                                                                          {E, 2, 3, 2, 3},
                                                                          {D, 3, 4, 3, 3},
                                                                          {E, 4, 5, 3, 4},
                                                                          {I, 5, 5, 4, 5}}));
  // Empty lists give only the sentinel block, which produces no step.
  EXPECT_EQ(Opcodes({}, {}), std::vector<Opcode>{});
  // With no old lines, the whole new list is one Insert at old position 0.
  EXPECT_EQ(Opcodes({}, chars("ab")), (std::vector<Opcode>{{I, 0, 0, 0, 2}}));
}

TEST(OpcodesTest, ApplyingThemToTheOldListGivesTheNewList) {
  // A fixed seed makes every round the same from run to run. Four letters over up to 15 lines make
  // repeated lines common.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> length(0, 15);
  std::uniform_int_distribution<int> letter(0, 3);
  auto randomLines = [&] {
    std::vector<std::string> lines(length(rng));
    for (auto& line : lines) line = std::string(1, static_cast<char>('a' + letter(rng)));
    return lines;
  };
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const auto a = randomLines();
    const auto b = randomLines();
    std::vector<std::string> rebuilt;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const Opcode& op : Opcodes(a, b)) {
      // Each step must begin where the previous one ended, on both sides.
      ASSERT_EQ(op.i1, i);
      ASSERT_EQ(op.j1, j);
      if (op.tag == OpTag::Equal) {
        ASSERT_EQ(op.i2 - op.i1, op.j2 - op.j1);
        for (std::size_t k = 0; k < op.i2 - op.i1; ++k) ASSERT_EQ(a[op.i1 + k], b[op.j1 + k]);
      }
      // Copying the new slice of every step must rebuild b, so the steps cover b in order with no
      // gap.
      rebuilt.insert(rebuilt.end(), b.begin() + static_cast<std::ptrdiff_t>(op.j1),
                     b.begin() + static_cast<std::ptrdiff_t>(op.j2));
      i = op.i2;
      j = op.j2;
    }
    // The old side must also be covered to its end.
    EXPECT_EQ(i, a.size());
    EXPECT_EQ(rebuilt, b);
  }
}

TEST(GroupedOpcodesTest, CutsTheScriptIntoHunksWithContext) {
  using Groups = std::vector<std::vector<Opcode>>;
  struct Case {
    const char* name;
    std::vector<Opcode> opcodes;
    std::size_t context;
    Groups want;
  };
  const Case cases[] = {
      {"no changes", {{E, 0, 10, 0, 10}}, 3, {}},
      {"empty script", {}, 3, {}},
      {"context trimmed at both ends",
       {{E, 0, 10, 0, 10}, {R, 10, 11, 10, 11}, {E, 11, 20, 11, 20}},
       3,
       {{{E, 7, 10, 7, 10}, {R, 10, 11, 10, 11}, {E, 11, 14, 11, 14}}}},
      {"six unchanged lines between changes share a hunk",
       {{D, 0, 1, 0, 0}, {E, 1, 7, 0, 6}, {I, 7, 7, 6, 7}},
       3,
       {{{D, 0, 1, 0, 0}, {E, 1, 7, 0, 6}, {I, 7, 7, 6, 7}}}},
      {"seven unchanged lines between changes split",
       {{D, 0, 1, 0, 0}, {E, 1, 8, 0, 7}, {I, 8, 8, 7, 8}},
       3,
       {{{D, 0, 1, 0, 0}, {E, 1, 4, 0, 3}}, {{E, 5, 8, 4, 7}, {I, 8, 8, 7, 8}}}},
      {"no context",
       {{E, 0, 2, 0, 2}, {R, 2, 3, 2, 3}, {E, 3, 4, 3, 4}, {D, 4, 5, 4, 4}},
       0,
       {{{E, 2, 2, 2, 2}, {R, 2, 3, 2, 3}, {E, 3, 3, 3, 3}}, {{E, 4, 4, 4, 4}, {D, 4, 5, 4, 4}}}},
      {"huge context keeps everything",
       {{E, 0, 2, 0, 2}, {R, 2, 3, 2, 3}, {E, 3, 9, 3, 9}},
       static_cast<std::size_t>(-1),
       {{{E, 0, 2, 0, 2}, {R, 2, 3, 2, 3}, {E, 3, 9, 3, 9}}}},
  };
  // The unbounded context keeps whole Equal steps when trimming, and it makes longerThanTwice
  // compare against a context whose double would not fit in size_t.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GroupedOpcodes(c.opcodes, c.context), c.want);
  }
}

}  // namespace
}  // namespace qen::textdiff
