/*
 * Checks ResolvePath against a small tree of directories and symbolic links built in a temporary
 * directory, covering relative, absolute, dangling and self-referring links and ".." handling, and
 * checks that IsWithinDir compares lexical prefixes. Each table-driven test uses SCOPED_TRACE so
 * that a failure names its case.
 */
#include "internal/platform/real_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "internal/fakes/temp_dir.h"

namespace qen::platform {
namespace {

TEST(RealPathTest, FollowsLinksLikeTheKernel) {
  const fakes::TempDir dir;
  // canonical follows any link in the temporary directory's own path, so the expected strings
  // match what ResolvePath returns after following those links too.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  ASSERT_EQ(mkdir((root + "/in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/in/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/out").c_str(), 0755), 0);
  // "in/up" is resolved relative to "in", so "in/up/f" becomes root/out/f.
  ASSERT_EQ(symlink("../out", (root + "/in/up").c_str()), 0);
  ASSERT_EQ(symlink(root.c_str(), (root + "/in/abs").c_str()), 0);
  ASSERT_EQ(symlink("sub", (root + "/in/rel").c_str()), 0);
  ASSERT_EQ(symlink((root + "/out/not-yet").c_str(), (root + "/in/dangling").c_str()), 0);
  // "loop" names itself, so following it never ends and ResolvePath must return an error.
  ASSERT_EQ(symlink("loop", (root + "/in/loop").c_str()), 0);

  struct Case {
    const char* name;
    std::string path;
    std::string want;  // empty: an error
  };
  // For "in/rel/../../out", rel leads to in/sub, the first ".." leaves that for in, the second
  // reaches root, and the result is root/out.
  const Case cases[] = {
      {"plain", root + "/in/sub", root + "/in/sub"},
      {"missing tail is lexical", root + "/in/none/../x", root + "/in/x"},
      {"link to a sibling", root + "/in/up/f", root + "/out/f"},
      {"dot-dot after a link leaves its target", root + "/in/rel/../../out", root + "/out"},
      {"absolute link", root + "/in/abs/in", root + "/in"},
      {"dangling link names its target", root + "/in/dangling", root + "/out/not-yet"},
      {"a link loop fails", root + "/in/loop", ""},
      {"dot-dot at the root stays there", "/../../", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ResolvePath(c.path);
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(RealPathTest, RelativePathsStartAtTheWorkingDirectory) {
  const fakes::TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  // The previous directory is restored before any assertion, so a failing check cannot leave the
  // process inside a directory that TempDir removes.
  const std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(root.c_str()), 0);
  // "a" does not exist, so the rest is taken lexically: "a/.." cancels out and the result is
  // root/b.
  auto got = ResolvePath("a/../b");
  ASSERT_EQ(chdir(previous.c_str()), 0);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, root + "/b");
}

TEST(RealPathTest, IsWithinDir) {
  struct Case {
    const char* dir;
    const char* path;
    bool want;
  };
  const Case cases[] = {
      {"/p", "/p", true}, {"/p", "/p/a", true}, {"/p", "/pa", false},
      {"/p", "/", false}, {"/", "/x", true},    {"/p/q", "/p", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.path);
    EXPECT_EQ(IsWithinDir(c.dir, c.path), c.want);
  }
}

}  // namespace
}  // namespace qen::platform
