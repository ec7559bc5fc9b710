/*
 * Checks the prompt line's form with and without colour, how answers are trimmed and flagged at
 * end of input, and that a read error passes through unchanged.
 */
#include "internal/qencli/prompt.h"

#include <gtest/gtest.h>

namespace qen::qencli {
namespace {

TEST(PromptTest, PromptLineWithAndWithoutColours) {
  StringWriter out;
  const Terminal plain(out, false, [] { return 80; });
  EXPECT_EQ(promptLabel(plain, "Email"), "? Email: ");
  const Terminal colored(out, true, [] { return 80; });
  EXPECT_EQ(promptLabel(colored, "Email"), "\x1b[34m? \x1b[0mEmail: ");
}

TEST(PromptTest, AnswersAreTrimmedAndEndOfInputIsReported) {
  // The CR LF and the line holding only a no-break space both trim away, and "last" has no line
  // feed, so it comes back with ended set.
  StringReader input("  alice@example.com \r\n\u00A0\nlast");
  BufferedReader in(input);
  StringWriter out;
  const Terminal terminal(out, false, [] { return 80; });

  auto first = ask(terminal, in, "Email");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->text, "alice@example.com");
  EXPECT_FALSE(first->ended);
  auto second = readAnswer(in);
  EXPECT_EQ(second->text, "");
  EXPECT_FALSE(second->ended);
  auto third = readAnswer(in);
  EXPECT_EQ(third->text, "last");
  EXPECT_TRUE(third->ended);
  // Reading past the end still succeeds, with empty text and ended set, rather than failing.
  auto fourth = readAnswer(in);
  EXPECT_EQ(fourth->text, "");
  EXPECT_TRUE(fourth->ended);
  // Only ask writes; readAnswer adds nothing to the output.
  EXPECT_EQ(out.str(), "? Email: ");
}

TEST(PromptTest, ReadErrorEndsThePrompt) {
  StringReader input("", Error("read /dev/stdin: input/output error"));
  BufferedReader in(input);
  auto answer = readAnswer(in);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Text(), "read /dev/stdin: input/output error");
}

}  // namespace
}  // namespace qen::qencli
