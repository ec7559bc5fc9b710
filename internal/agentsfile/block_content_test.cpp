/*
 * Pins the exact text Document renders after UpsertProfile and UpsertInstruction, and checks that
 * this text parses back to the same segments. The table cases cover the profile title fallback,
 * description trimming and name deduplication. Other tests fix the separation between blocks, the
 * read-back of a whitespace-only instruction, the fact that a profile block holds only names, and
 * the fact that instructionTechnicalNames copies names untouched.
 */
#include "internal/agentsfile/block_content.h"

#include <gtest/gtest.h>

#include "internal/agentsfile/document.h"

namespace qen::agentsfile {
namespace {

model::Instruction instruction(std::string technical, std::string readable, std::string content) {
  model::Instruction i;
  i.TechnicalName = std::move(technical);
  i.ReadableName = std::move(readable);
  i.Content = std::move(content);
  return i;
}

model::InstructionProfile profile(std::string technical, std::string readable,
                                  std::string description,
                                  std::vector<model::Instruction> instructions) {
  model::InstructionProfile p;
  p.TechnicalName = std::move(technical);
  p.ReadableName = std::move(readable);
  p.Description = std::move(description);
  p.Instructions = std::move(instructions);
  return p;
}

TEST(BlockContentTest, ProfileBlockLayout) {
  struct Case {
    const char* name;
    model::InstructionProfile in;
    std::string want;
  };
  // A whitespace-only description trims to nothing, so the title runs straight into "Included
  // instructions:". Tags keep a spaced technical name while the title trims it. Trimming a
  // description removes only outer whitespace and leaves an inner CRLF. Blank names and repeats
  // disappear from the summary, and the first occurrence keeps its place.
  const Case cases[] = {
      {"readable name, description, two instructions",
       profile("team", "Team rules", "Shared rules",
               {instruction("alpha", "", ""), instruction("beta", "", "")}),
       R"(<qen:team>
# Team rules

Shared rules

Included instructions:
- `alpha`
- `beta`
</qen:team>)"},
      {"no description, no instructions", profile("team", "Team", " \n ", {}),
       "<qen:team>\n# Team\n\nIncluded instructions:\n</qen:team>"},
      {"blank readable name, multi-line description trimmed",
       profile(" team ", " ", "\n  line one\r\nline two \n", {}),
       "<qen: team >\n# team\n\nline one\r\nline two\n\nIncluded instructions:\n</qen: team >"},
      {"names trimmed, blanks and repeats dropped",
       profile("p", "P", "",
               {instruction("b", "", ""), instruction(" a ", "", ""), instruction("", "", ""),
                instruction("a", "", ""), instruction("b", "", "")}),
       "<qen:p>\n# P\n\nIncluded instructions:\n- `b`\n- `a`\n</qen:p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    doc.UpsertProfile(c.in);
    EXPECT_EQ(doc.Render(), c.want);
  }
}

TEST(BlockContentTest, InstructionBlockLayout) {
  Document doc;
  doc.UpsertInstruction(instruction("go", "Go rules", "\nUse gofmt.\n\nAlways.\n"));
  doc.UpsertInstruction(instruction("py", "", "# Python\n\nUse black."));
  // The expected text joins the two blocks with one blank line, the "\n\n" text upsertBlock adds
  // after a block. "go" gets a heading from its readable name and loses its outer line breaks.
  // "py", with no readable name, keeps its own heading.
  EXPECT_EQ(doc.Render(), R"(<qen:go>
# Go rules

Use gofmt.

Always.
</qen:go>

<qen:py>
# Python

Use black.
</qen:py>)");
}

TEST(BlockContentTest, ContentReadsBackAsUpserted) {
  const std::vector<model::Instruction> instructions = {
      instruction("plain", "Plain", "text"),
      instruction("crlf", "", "# T\r\n\r\nbody\r\n"),
      instruction("spaces", "S", "  indented\n  code  \n"),
  };
  Document doc;
  for (const auto& i : instructions) doc.UpsertInstruction(i);
  doc.UpsertProfile(profile("p", "P", "d", instructions));
  // Comparing Segments instead of text checks that the parse drops exactly the one line break
  // after each start tag and before each end tag. Every block's content and separating text must
  // come back as upserted.
  Result<Document> parsed = Document::Parse(doc.Render());
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->Segments, doc.Segments);
}

// The rendered block has three LF after the heading; the parse takes one as the break
// before the end tag.
TEST(BlockContentTest, BlankInstructionReadsBackAsHeadingAndTwoLineBreaks) {
  Document doc;
  doc.UpsertInstruction(instruction("x", "Name", " \n"));
  EXPECT_EQ(doc.Render(), "<qen:x>\n# Name\n\n\n</qen:x>");
  Result<Document> parsed = Document::Parse(doc.Render());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->Segments[0].Block->Content, "# Name\n\n");
}

TEST(BlockContentTest, ProfileAndInstructionBlocksAreIndependent) {
  const auto a1 = instruction("a", "A", "one");
  const auto a2 = instruction("a", "A", "two");
  Document doc;
  doc.UpsertProfile(profile("p", "P", "", {a1}));
  doc.UpsertInstruction(a1);
  const std::string before = doc.Render();

  // Re-upserting the profile with changed content renders nothing new, since the summary holds
  // only names. The instruction upsert replaces block "a" in place, after "p".
  doc.UpsertProfile(profile("p", "P", "", {a2}));
  EXPECT_EQ(doc.Render(), before);
  doc.UpsertInstruction(a2);
  EXPECT_EQ(
      doc.Render(),
      "<qen:p>\n# P\n\nIncluded instructions:\n- `a`\n</qen:p>\n\n<qen:a>\n# A\n\ntwo\n</qen:a>");
}

TEST(BlockContentTest, InstructionTechnicalNamesAreUnchanged) {
  // Spaces, empty names and repeats all survive here. Trimming and dropping happen only on the way
  // into a profile summary.
  EXPECT_EQ(instructionTechnicalNames(
                {instruction(" a ", "", ""), instruction("", "", ""), instruction(" a ", "", "")}),
            (std::vector<std::string>{" a ", "", " a "}));
}

}  // namespace
}  // namespace qen::agentsfile
