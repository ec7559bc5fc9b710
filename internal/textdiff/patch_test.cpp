/*
 * Checks the detail ApplyUnifiedDiff reader in two ways. First, diffs that UnifiedDiff writes for
 * pairs of texts, at contexts 0, 1 and 3, must rebuild the new text exactly. Second, hand-written
 * bad diffs against the old text "a\nb\nc\n" must fail with the exact expected message. The
 * helpers cut texts into lines that keep their LF and join them back.
 */
#include "internal/textdiff/patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/textdiff/unified_diff.h"

namespace qen::textdiff::detail {
namespace {

// Cuts after every LF; each line keeps its LF.
std::vector<std::string> lines(const std::string& text) {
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

// Concatenating the lines restores the text, since each line keeps its LF.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

TEST(ApplyUnifiedDiffTest, GivesBackTheNewTextOfTheDiff) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
  };
  // Every nonempty text here ends in LF, as the reader requires of old lines. Lines shaped like
  // "@@", "---" or "+++", and lines holding a CR, check that line content is never read as diff
  // syntax.
  const Case cases[] = {
      {"equal texts", "a\nb\n", "a\nb\n"},
      {"from empty", "", "x\ny\n"},
      {"to empty", "x\ny\n", ""},
      {"change in the middle", "a\nb\nc\nd\ne\n", "a\nb\nC\nd\ne\n"},
      {"changes far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
       "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n15\n16\nend\n"},
      {"repeated lines", "x\nx\nx\ny\nx\n", "x\ny\nx\nx\nx\nx\n"},
      {"lines that look like diff syntax", "@@ -1 +1 @@\n--- a\n", "+++ b\n@@ -1 +1 @@\n"},
      {"blank lines and CR", "\n\r\n\n", "\r\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Context 0 gives hunks with no unchanged lines, while 1 and 3 let nearby changes share a
    // hunk.
    for (const std::size_t context : {0UL, 1UL, 3UL}) {
      SCOPED_TRACE(context);
      const std::vector<std::string> a = lines(c.a);
      const std::string diff = UnifiedDiff(a, lines(c.b), {"old", "new", context});
      const auto patched = ApplyUnifiedDiff(a, diff);
      // On failure, the error and the whole diff are printed together, so the case can be read at
      // once.
      ASSERT_TRUE(patched.ok()) << patched.error().Text() << "\n" << diff;
      EXPECT_EQ(join(*patched), c.b);
    }
  }
}

TEST(ApplyUnifiedDiffTest, RefusesDiffsThatDoNotFitTheOldText) {
  struct Case {
    const char* name;
    std::string diff;
    std::string wantError;
  };
  const std::string headers = "--- old\n+++ new\n";
  const Case cases[] = {
      {"no headers", "@@ -1 +1 @@\n-b\n+B\n", "patch: missing --- and +++ headers"},
      {"no hunks", headers, "patch: no hunks"},
      {"bad hunk header", headers + "@@ -1 +1\n-a\n+A\n", "patch: line 3: bad hunk header"},
      {"context differs", headers + "@@ -1,2 +1,2 @@\n x\n-b\n+B\n",
       "patch: line 4: does not match old line 1"},
      {"count too large", headers + "@@ -2,2 +2 @@\n-b\n+B\n",
       "patch: hunk before line 6: counts 1,1 do not match its range"},
      {"past the end", headers + "@@ -3,2 +3 @@\n-c\n+C\n",
       "patch: line 3: hunk out of order or past the end"},
      {"hunks out of order", headers + "@@ -3 +3 @@\n-c\n+C\n@@ -1 +1 @@\n-a\n+A\n",
       "patch: line 6: hunk out of order or past the end"},
      {"new range off", headers + "@@ -2 +3 @@\n-b\n+B\n",
       "patch: line 3: new range does not start at line 2"},
      {"not a hunk line", headers + "@@ -2 +2 @@\n-b\n*B\n", "patch: line 5: not a hunk line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case applies to the same three-line old text.
    const auto patched = ApplyUnifiedDiff(lines("a\nb\nc\n"), c.diff);
    ASSERT_FALSE(patched.ok());
    EXPECT_EQ(patched.error().Text(), c.wantError);
  }
}

}  // namespace
}  // namespace qen::textdiff::detail
