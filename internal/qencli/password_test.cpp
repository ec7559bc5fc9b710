/*
 * Checks newPasswordPrompter: trailing line-break trimming over a table of typed lines, forwarding
 * of the descriptor, and errors passing through.
 */
#include "internal/qencli/password.h"

#include <gtest/gtest.h>

namespace qen::qencli {
namespace {

TEST(PasswordPrompterTest, StripsOnlyTrailingLineBreaks) {
  // Any run of carriage returns and line feeds at the end goes, as in "secret\n\r\n\r", but a line
  // feed inside, as in "a\nb\n", stays.
  const std::pair<std::string, std::string> cases[] = {
      {"secret", "secret"},   {"secret\r\n", "secret"}, {"secret\n\r\n\r", "secret"},
      {" pass \n", " pass "}, {"a\nb\n", "a\nb"},
  };
  for (const auto& testCase : cases) {
    const std::string& typed = testCase.first;
    const std::string& want = testCase.second;
    SCOPED_TRACE(typed);
    // Starting at -1 makes the check below fail if the reader is never called.
    int seenFd = -1;
    auto prompter = newPasswordPrompter(7, [&](int fd) -> Result<std::string> {
      seenFd = fd;
      return typed;
    });
    auto got = prompter();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want);
    EXPECT_EQ(seenFd, 7);
  }
}

TEST(PasswordPrompterTest, PassesReaderErrorUnchanged) {
  auto prompter = newPasswordPrompter(
      0, [](int) -> Result<std::string> { return Error("inappropriate ioctl for device"); });
  auto got = prompter();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "inappropriate ioctl for device");
}

}  // namespace
}  // namespace qen::qencli
