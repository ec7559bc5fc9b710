/*
 * Checks RenderInstruction against a table of contents and names, and hasTopLevelHeadline on its
 * own. The cases pin down that trimming also removes Unicode spaces such as no-break and
 * ideographic space. The heading check accepts only "# " at the very start, after ASCII whitespace
 * alone.
 */
#include "internal/instructionformat/render.h"

#include <gtest/gtest.h>

namespace qen::instructionformat {
namespace {

// Builds an instruction with only the three fields that rendering reads.
model::Instruction instruction(std::string technical, std::string readable, std::string content) {
  model::Instruction i;
  i.TechnicalName = std::move(technical);
  i.ReadableName = std::move(readable);
  i.Content = std::move(content);
  return i;
}

TEST(RenderInstructionTest, AddsHeadingOnlyWhenContentLacksOne) {
  struct Case {
    const char* name;
    model::Instruction in;
    std::string want;
  };
  const Case cases[] = {
      {"own heading kept, trimmed", instruction("go", "Go", "\n \t# Other title\nBody\n\n"),
       "# Other title\nBody"},
      {"heading after CR LF", instruction("go", "Go", "\r\n# T\r\nx\r\n"), "# T\r\nx"},
      {"second-level heading", instruction("go", "Go rules", "## Sub\nx"),
       "# Go rules\n\n## Sub\nx"},
      {"number sign without space", instruction("go", "Go", "#tag\nx"), "# Go\n\n#tag\nx"},
      {"heading on a later line", instruction("go", "Go", "intro\n# Title\n"),
       "# Go\n\nintro\n# Title"},
      {"blank readable name", instruction(" go-rules ", " \u00A0", "Use gofmt."),
       "# go-rules\n\nUse gofmt."},
      {"readable name trimmed", instruction("go", "  Go rules\t", "x"), "# Go rules\n\nx"},
      {"empty content", instruction("go", "Go", ""), "# Go\n\n"},
      {"blank content", instruction("go", "Go", " \n\u3000\t"), "# Go\n\n"},
      {"unicode space trimmed", instruction("go", "Go", "\u2003# T\u00A0"), "# T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderInstruction(c.in), c.want);
  }
}

TEST(RenderInstructionTest, HasTopLevelHeadlineLooksOnlyAtTheStart) {
  EXPECT_TRUE(hasTopLevelHeadline("# x"));
  EXPECT_TRUE(hasTopLevelHeadline(" \t\r\n# "));
  EXPECT_FALSE(hasTopLevelHeadline("#"));
  // A tab after the number sign is not the required space.
  EXPECT_FALSE(hasTopLevelHeadline("#\tx"));
  // A vertical tab is not among the skipped bytes, so the heading is not at the start.
  EXPECT_FALSE(hasTopLevelHeadline("\v# x"));
  EXPECT_FALSE(hasTopLevelHeadline(""));
  EXPECT_FALSE(hasTopLevelHeadline("x\n# y"));
}

}  // namespace
}  // namespace qen::instructionformat
