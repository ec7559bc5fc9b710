/*
 * Table tests for CleanPath, JoinPath, DirPath, BasePath and RelPath, each case traced under
 * SCOPED_TRACE so a failure names its input.
 */
#include "internal/platform/path.h"

#include <gtest/gtest.h>

namespace qen::platform {
namespace {

TEST(PathTest, Clean) {
  // The cases cover an empty path, a ".." dropped at the root, leading ".." elements that are
  // kept, repeated separators, and a relative path that climbs past its start.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"AGENTS.md", "AGENTS.md"},
      {"docs/../AGENTS.md", "AGENTS.md"},
      {"a//b/./c/", "a/b/c"},
      {"../x/..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/", "/"},
      {"//a//", "/a"},
      {"a/b/../../..", ".."},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CleanPath(in), want);
  }
}

TEST(PathTest, JoinDirBase) {
  EXPECT_EQ(JoinPath({".", ".qen-instructions.yaml"}), ".qen-instructions.yaml");
  EXPECT_EQ(JoinPath({"docs", "", ".qen-prompts/x.md"}), "docs/.qen-prompts/x.md");
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(DirPath("AGENTS.md"), ".");
  EXPECT_EQ(DirPath("docs/AGENTS.md"), "docs");
  EXPECT_EQ(DirPath("/AGENTS.md"), "/");
  EXPECT_EQ(BasePath("a/b.md"), "b.md");
  EXPECT_EQ(BasePath("a/"), "a");
}

TEST(PathTest, Rel) {
  struct Case {
    const char* base;
    const char* target;
    const char* want;  // nullptr: cannot be formed
  };
  // The refused pairs mix an absolute path with a relative one, or give a base that begins with
  // "..".
  const Case cases[] = {
      {".", ".qen-prompts/x.md", ".qen-prompts/x.md"},
      {"docs", "docs/.qen-prompts/x.md", ".qen-prompts/x.md"},
      {"a/b", "a/c/d", "../c/d"},
      {"a", "a", "."},
      {"/x/y", "/x", ".."},
      {".", "/abs/x.md", nullptr},
      {"/abs", "rel", nullptr},
      {"..", "x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    auto got = RelPath(c.base, c.target);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace qen::platform
