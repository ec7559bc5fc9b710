/*
 * Checks the exact diff text. It covers hunk ranges and prefixes for small edits, the empty result
 * for equal lists, and the number of unchanged lines at which the default context of 3 splits one
 * hunk into two. It also checks how a line that is common in a long new list stops anchoring
 * matches. Inputs are written as texts and cut into lines that keep their LF.
 */
#include "internal/textdiff/unified_diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen::textdiff {
namespace {

// Cuts after every LF; each line keeps its LF.
std::vector<std::string> lines(const std::string& text) {
  // A text without a final LF gives a last line without one, and an empty text gives no lines at
  // all.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return out;
}

std::string numbered(std::size_t from, std::size_t to) {
  std::string text;
  // Both ends are included: numbered(1, 3) is "l1\nl2\nl3\n".
  for (std::size_t i = from; i <= to; ++i) text += fmt::format("l{}\n", i);
  return text;
}

TEST(UnifiedDiffTest, WritesHunksWithRanges) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    std::size_t context;
    std::string want;
  };
  const Case cases[] = {
      {"one changed line", "a\nb\nc\n", "a\nB\nc\n", 3, R"(--- old
+++ new
@@ -1,3 +1,3 @@
 a
-b
+B
 c
)"},
      {"single-line ranges", "a\nb\nc\n", "a\nB\nc\n", 0, R"(--- old
+++ new
@@ -2 +2 @@
-b
+B
)"},
      {"insertion at the top", "", "x\n", 3, R"(--- old
+++ new
@@ -0,0 +1 @@
+x
)"},
      {"insertion in the middle", "a\nb\nc\n", "a\nb\nX\nY\nc\n", 0, R"(--- old
+++ new
@@ -2,0 +3,2 @@
+X
+Y
)"},
      {"deletion", "a\nb\nc\nd\n", "a\nd\n", 0, R"(--- old
+++ new
@@ -2,2 +1,0 @@
-b
-c
)"},
      {"empty new list", "a\nb\n", "", 3, R"(--- old
+++ new
@@ -1,2 +0,0 @@
-a
-b
)"},
      {"a replace shows all removed lines before the added ones", "a\nb\nc\nd\n", "a\nB\nC\nd\n", 3,
       R"(--- old
+++ new
@@ -1,4 +1,4 @@
 a
-b
-c
+B
+C
 d
)"},
      {"lines keep their own line end", "a\nb", "a\nc", 3,
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b+c"},
      // The last unchanged line is a single space: spelled out so no editor strips it.
      {"trailing empty line", "a\nb\nc\n\n", "a\nB\nc\n\n", 3,
       "--- old\n+++ new\n@@ -1,4 +1,4 @@\n a\n-b\n+B\n c\n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces fill fromFile, toFile and context, in that order.
    EXPECT_EQ(UnifiedDiff(lines(c.a), lines(c.b), {"old", "new", c.context}), c.want);
  }
}

TEST(UnifiedDiffTest, EqualListsGiveNothing) {
  EXPECT_EQ(UnifiedDiff({}, {}, {"old", "new"}), "");
  EXPECT_EQ(UnifiedDiff(lines("a\nb\n"), lines("a\nb\n"), {"old", "new"}), "");
}

TEST(UnifiedDiffTest, SplitsHunksAtMoreThanSixUnchangedLines) {
  const std::string old = numbered(1, 20);
  const std::string sixApart = numbered(1, 4) + "X\n" + numbered(6, 11) + "Y\n" + numbered(13, 20);
  const std::string sevenApart =
      numbered(1, 4) + "X\n" + numbered(6, 12) + "Y\n" + numbered(14, 20);
  EXPECT_EQ(UnifiedDiff(lines(old), lines(sixApart), {"a", "b"}), R"(--- a
+++ b
@@ -2,14 +2,14 @@
 l2
 l3
 l4
-l5
+X
 l6
 l7
 l8
 l9
 l10
 l11
-l12
+Y
 l13
 l14
 l15
)");
  EXPECT_EQ(UnifiedDiff(lines(old), lines(sevenApart), {"a", "b"}), R"(--- a
+++ b
@@ -2,7 +2,7 @@
 l2
 l3
 l4
-l5
+X
 l6
 l7
 l8
@@ -10,7 +10,7 @@
 l10
 l11
 l12
-l13
+Y
 l14
 l15
 l16
)");
}

TEST(UnifiedDiffTest, PopularLinesOfLongNewListsDoNotAnchorMatches) {
  // Every fifth line is blank; lines 103 and 105 around one blank line change. Once the new
  // list has 200 lines, the blank line is too common to be matched on its own.
  struct Case {
    const char* name;
    std::size_t length;
    std::string want;
  };
  const Case cases[] = {
      {"199 lines", 199, R"(--- old
+++ new
@@ -101,9 +101,9 @@
 line 100
 line 101
 line 102
-line 103
+changed 103
 
-line 105
+changed 105
 line 106
 line 107
 line 108
)"},
      {"200 lines", 200, R"(--- old
+++ new
@@ -101,9 +101,9 @@
 line 100
 line 101
 line 102
-line 103
-
-line 105
+changed 103
+
+changed 105
 line 106
 line 107
 line 108
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> old;
    for (std::size_t i = 0; i < c.length; ++i) {
      // Every index with i % 5 == 4 is blank, so index 104, between the changed 103 and 105, is
      // blank. Each line reads "line i" with its 0-based index, which is why the hunk starting at
      // index 100 is numbered 101.
      old.push_back(i % 5 == 4 ? "\n" : fmt::format("line {}\n", i));
    }
    std::vector<std::string> changed = old;
    changed[103] = "changed 103\n";
    changed[105] = "changed 105\n";
    // At 199 lines the blank line stays matched and splits the edit into two replaces. At 200
    // lines, all three lines come out as one replace.
    EXPECT_EQ(UnifiedDiff(old, changed, {"old", "new"}), c.want);
  }
}

}  // namespace
}  // namespace qen::textdiff
