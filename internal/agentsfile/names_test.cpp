/*
 * Tests the name-list helpers together with three helpers reached through manifest.h: the
 * ownership phrase used in skip notices, the first-instruction-per-trimmed-name filter and prompt
 * path normalization.
 */
#include "internal/agentsfile/names.h"

#include <gtest/gtest.h>

#include "internal/agentsfile/manifest.h"

namespace qen::agentsfile {
namespace {

using Names = std::vector<std::string>;

TEST(NamesTest, CleaningKeepsFirstOccurrencesOfTrimmedNames) {
  const Names in = {"b", " a", "", " \t", "a ", "B", "b", "\u00A0c"};
  // The expectation shows a leading no-break space trimmed like ASCII white space, and "B" kept
  // apart from "b".
  EXPECT_EQ(uniqueNamesPreserveOrder(in), (Names{"b", "a", "B", "c"}));
  // Byte order: upper case before lower case.
  EXPECT_EQ(sortedUniqueNames(in), (Names{"B", "a", "b", "c"}));
  EXPECT_EQ(sortedUniqueNames({}), Names{});
}

TEST(NamesTest, AddRemoveDiffJoin) {
  EXPECT_EQ(addName({"c", "a"}, "b"), (Names{"a", "b", "c"}));
  // Both elements clean to "a", and "a" itself is already present, so one name remains.
  EXPECT_EQ(addName({"a", " a"}, "a"), (Names{"a"}));
  EXPECT_EQ(addName({}, " p "), (Names{"p"}));
  EXPECT_EQ(removeName({"c", "a", "b", "a"}, "a"), (Names{"b", "c"}));
  // Only exact elements go; the remaining names are still cleaned.
  EXPECT_EQ(removeName({" a", "b"}, "a"), (Names{"a", "b"}));
  // The repeated "c" collapses to its first position, and " b" survives because only exact
  // elements of `after` are removed.
  EXPECT_EQ(diffNames({"c", "a", " b", "c", "d"}, {"a", "d"}), (Names{"c", "b"}));
  EXPECT_EQ(diffNames({"a"}, {" a"}), (Names{"a"}));
  EXPECT_EQ(joinNames({"p"}), "p");
  EXPECT_EQ(joinNames({"p", "q", "r"}), "p, q, r");
}

TEST(NamesTest, DescribeExistingOwnership) {
  struct Case {
    bool direct;
    Names profiles;
    std::string want;
  };
  const Case cases[] = {
      {true, {}, "directly"},
      {false, {"P"}, "by profile P"},
      {false, {"P", "Q"}, "by profiles P, Q"},
      {true, {"P"}, "directly and by profile P"},
      {true, {"P", "Q", "R"}, "directly and by profiles P, Q, R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(detail::describeExistingOwnership(c.direct, c.profiles), c.want);
  }
}

TEST(NamesTest, UniqueInstructionsByTrimmedName) {
  std::vector<model::Instruction> in;
  for (std::string name : {" a ", "", "a", "b", " "}) {
    in.emplace_back().TechnicalName = std::move(name);
  }
  const auto kept = detail::uniqueInstructionsByName(in);
  ASSERT_EQ(kept.size(), 2u);
  // The filter returns pointers into `in`: " a " at index 0 wins over "a", and the blank names at
  // indexes 1 and 4 are skipped.
  EXPECT_EQ(kept[0], in.data());
  EXPECT_EQ(kept[1], &in[3]);
}

TEST(NamesTest, NormalizePromptPath) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t", ""},
      {" .qen-prompts//review.md ", ".qen-prompts/review.md"},
      {"./a/./b/", "a/b"},
      {"a/x/../b", "a/b"},
      {"../a", "../a"},
      {"/abs//p.md", "/abs/p.md"},
      {".", "."},
      // Cleaning that uncovers white space is trimmed again, so the result is stable.
      {"x/../ a.md", "a.md"},
      {"x/../\ty/../ b.md", "b.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizePromptPath(c.in), c.want);
    // Feeding each expected output back in checks that normalization is idempotent.
    EXPECT_EQ(normalizePromptPath(c.want), c.want);
  }
}

}  // namespace
}  // namespace qen::agentsfile
