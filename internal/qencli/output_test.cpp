/*
 * Checks the output helpers by their exact bytes: styled lines with and without colours, bordered
 * tables at several terminal widths, display widths of escape sequences and of wide and invalid
 * characters, the rewriting of controls in outside text, and the bounded final error line. Each
 * test writes to a StringWriter, and terminalOf fixes the width so the table layout does not
 * depend on a real console.
 */
#include "internal/qencli/output.h"

#include <gtest/gtest.h>

namespace qen::qencli {
namespace {

Terminal terminalOf(Writer& out, bool colors, int width) {
  // Uses the three-argument constructor, so the console switch follows colors: a coloured terminal
  // here is also a console.
  return Terminal(out, colors, [width] { return width; });
}

// Two columns whose widest cells are 1 and 11 columns, 3 and 13 with padding 1.
void tenants(Table& t) {
  t.AddColumn("#");
  t.AddColumn("Tenant");
  t.AddRow({"1", "Acme (acme)"});
  t.AddRow({"2", "Beta"});
}

TEST(OutputTest, StyledLineOnlyWithColours) {
  StringWriter out;
  ASSERT_TRUE(writeStyledLine(terminalOf(out, true, 80), Style::Success, "Done.").ok());
  ASSERT_TRUE(writeStyledLine(terminalOf(out, true, 80), std::nullopt, "plain").ok());
  // Colours off drop the style, and the inner line feed is written as it is, since this terminal
  // is no console.
  ASSERT_TRUE(writeStyledLine(terminalOf(out, false, 80), Style::Warning, "a\nb").ok());
  EXPECT_EQ(out.str(), "\x1b[32mDone.\x1b[0m\nplain\na\nb\n");
}

TEST(OutputTest, WriteErrorIsReturned) {
  StringWriter out(2);
  // The failure from the writer built with 2 must come back from writeStyledLine rather than be
  // lost.
  EXPECT_FALSE(writeStyledLine(terminalOf(out, false, 80), Style::Info, "long").ok());
}

TEST(TableTest, PlainTableAtWidth80) {
  StringWriter out;
  // At width 80 the limit is 72; 3 + 13 plus three bars is 19, so no column is narrowed.
  EXPECT_EQ(renderTable(terminalOf(out, false, 80), tenants),
            "╭───┬─────────────╮\n"
            "│ # │ Tenant      │\n"
            "├───┼─────────────┤\n"
            "│ 1 │ Acme (acme) │\n"
            "│ 2 │ Beta        │\n"
            "╰───┴─────────────╯");
}

TEST(TableTest, ColouredBordersAndBoldHeaders) {
  StringWriter out;
  const std::string m = "\x1b[2m", b = "\x1b[1m", r = "\x1b[0m";
  const std::string bar = m + "│" + r;
  // Colours on make the header Bold and the borders Muted, but a body cell gets no style sequence
  // of its own.
  EXPECT_EQ(renderTable(terminalOf(out, true, 100),
                        [](Table& t) {
                          t.AddColumn("A");
                          t.AddRow({"x"});
                        }),
            m + "╭───╮" + r + "\n" +                //
                bar + b + " A " + r + bar + "\n" +  //
                m + "├───┤" + r + "\n" +            //
                bar + " x " + bar + "\n" +          //
                m + "╰───╯" + r);
}

TEST(TableTest, PaddingByTerminalWidth) {
  StringWriter out;
  const auto oneCell = [](Table& t) { t.AddColumn("H"); };
  // Width 40 is below 60 and 1000 is in the top band, both with padding 0; 130 gives padding 2, so
  // the column for H becomes 5 wide.
  EXPECT_EQ(renderTable(terminalOf(out, false, 40), oneCell), "╭─╮\n│H│\n├─┤\n╰─╯");
  EXPECT_EQ(renderTable(terminalOf(out, false, 130), oneCell),
            "╭─────╮\n│  H  │\n├─────┤\n╰─────╯");
  EXPECT_EQ(renderTable(terminalOf(out, false, 1000), oneCell), "╭─╮\n│H│\n├─┤\n╰─╯");
}

TEST(TableTest, NoColumnsRendersNothingAndExtraCellsAreDropped) {
  StringWriter out;
  EXPECT_EQ(renderTable(terminalOf(out, false, 80), [](Table&) {}), "");
  // The extra cell "hidden" is not drawn, and the empty row becomes one blank cell.
  EXPECT_EQ(renderTable(terminalOf(out, false, 80),
                        [](Table& t) {
                          t.AddColumn("A");
                          t.AddRow({"1", "hidden"});
                          t.AddRow({});
                        }),
            "╭───╮\n│ A │\n├───┤\n│ 1 │\n│   │\n╰───╯");
}

// At width 80 the table may be 72 wide: 8 + 102 + 3 = 113 is 41 too wide, so both columns
// lose 20 (the first down to the floor of 3) and the long cell is cut with "...".
TEST(TableTest, NarrowingCutsCellsInOnePass) {
  StringWriter out;
  const std::string long100(100, 'x');
  // Prompt and review are both 6 wide; once the first column is 3, padding 1 leaves room 1, too
  // little for dots, so only P and r are shown.
  const std::string got = renderTable(terminalOf(out, false, 80), [&](Table& t) {
    t.AddColumn("Prompt");
    t.AddColumn("Path");
    t.AddRow({"review", long100});
  });
  std::string rule;
  // The second column ends at 102 - 20 = 82; the total 3 + 82 + 3 = 88 stays above 72, as only one
  // pass runs.
  for (int i = 0; i < 82; ++i) rule += "─";
  const std::string want = "╭───┬" + rule + "╮\n" +                       //
                           "│ P │ Path" + std::string(77, ' ') + "│\n" +  //
                           "├───┼" + rule + "┤\n" +                       //
                           "│ r │ " + std::string(77, 'x') + "... │\n" +  //
                           "╰───┴" + rule + "╯";
  EXPECT_EQ(got, want);
}

TEST(TableTest, WideCharactersTakeTwoColumns) {
  StringWriter out;
  // 日本 takes 4 columns, as Name does, so both fit a column of 4 plus padding.
  EXPECT_EQ(renderTable(terminalOf(out, false, 80),
                        [](Table& t) {
                          t.AddColumn("Name");
                          t.AddRow({"日本"});
                        }),
            "╭──────╮\n│ Name │\n├──────┤\n│ 日本 │\n╰──────╯");
}

TEST(DisplayWidthTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t want;
  };
  // An unfinished escape sequence is measured as plain bytes, 4 columns, and each invalid byte
  // counts one.
  const Case cases[] = {
      {"ascii", "hello", 5},
      {"escape sequences count zero", "\x1b[1;32mok\x1b[0m", 2},
      {"incomplete escape counts", "\x1b[12", 4},
      {"hangul jamo", "\u1100", 2},
      {"cjk", "\u4e2d\u6587", 4},
      {"fullwidth", "\uFF21", 2},
      {"emoji", "\U0001F600", 2},
      {"rocket block", "\U0001F680", 2},
      {"supplementary ideograph", "\U00020000", 2},
      {"latin accent", "\u00e9", 1},
      {"invalid bytes count one each", "\xff\xfe", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayWidth(c.text), c.want);
  }
}

TEST(SafeTextTest, ControlsBecomeVisible) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The stray-bytes text is split into two literals so the hex escape \x9b does not swallow the 2
  // that follows.
  const Case cases[] = {
      {"plain text and UTF-8 stay", "Acme \u00e9\u65e5 ~", "Acme \u00e9\u65e5 ~"},
      {"tab, line feed and CR LF stay", "a\tb\nc\r\nd", "a\tb\nc\r\nd"},
      {"clear screen", "\x1b[2J\x1b[H", "^[[2J^[[H"},
      {"clipboard write", "\x1b]52;c;ZXZpbA==\x07", "^[]52;c;ZXZpbA==^G"},
      {"bare carriage returns", "safe\rEVIL\r", "safe^MEVIL^M"},
      {"other C0 and DEL", std::string("\0\x01\x1f\x7f", 4), "^@^A^_^?"},
      {"C1 controls as characters", "\u0085x\u009b2J", "<U+0085>x<U+009B>2J"},
      {"stray C1 bytes",
       "\x9b"
       "2J\x80",
       "<0x9B>2J<0x80>"},
      {"other invalid bytes stay", "\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes three ways: the function itself, a coloured terminal that is also a console,
    // and a terminal that is not a console, which must return the text byte for byte.
    EXPECT_EQ(makeControlsVisible(c.text), c.want);
    StringWriter out;
    EXPECT_EQ(terminalOf(out, true, 80).safe(c.text), c.want);
    EXPECT_EQ(Terminal(
                  out, false, [] { return 80; }, false)
                  .safe(c.text),
              c.text);
  }
}

TEST(SafeTextTest, ConsoleOutputShowsOutsideTextSafely) {
  StringWriter out;
  // A console with colours off: controls are still made visible, but nothing is styled.
  const Terminal console(
      out, false, [] { return 80; }, true);
  ASSERT_TRUE(writeStyledLine(console, std::nullopt, "Created \x1b]0;title\x07.").ok());
  ASSERT_TRUE(out.Write(renderTable(console,
                                    [](Table& t) {
                                      t.AddColumn("Tenant");
                                      t.AddRow({"Evil\x1b[2J"});
                                    }))
                  .ok());
  ASSERT_TRUE(out.Write(promptLabel(console, "Title [\x1b[8m]")).ok());
  // The prompt follows the bottom border on the same line, since renderTable ends without a line
  // feed; Evil^[[2J is 9 columns, 11 with padding.
  EXPECT_EQ(out.str(),
            "Created ^[]0;title^G.\n"
            "╭───────────╮\n"
            "│ Tenant    │\n"
            "├───────────┤\n"
            "│ Evil^[[2J │\n"
            "╰───────────╯"
            "? Title [^[[8m]: ");
}

TEST(SafeTextTest, FinalErrorLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the last case the text has 2002 characters but 2004 bytes, as each é is two bytes in UTF-8;
  // the cut falls after 2000 characters.
  const Case cases[] = {
      {"ordinary", "read AGENTS.md: is a directory", "read AGENTS.md: is a directory"},
      {"suggestions keep their lines", "unknown command\n\nDid you mean this?\n\tpr\n",
       "unknown command\n\nDid you mean this?\n\tpr\n"},
      {"controls from the service", "denied\x1b]52;c;eA==\x07\r", "denied^[]52;c;eA==^G^M"},
      {"at the bound", std::string(kMaxErrorTextLength, 'x'),
       std::string(kMaxErrorTextLength, 'x')},
      {"past the bound", std::string(kMaxErrorTextLength + 1, 'x'),
       std::string(kMaxErrorTextLength, 'x') + "…"},
      {"characters, not bytes", std::string(kMaxErrorTextLength, 'x') + "\u00e9\u00e9",
       std::string(kMaxErrorTextLength, 'x') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finalErrorLine(c.text), c.want);
  }
}

}  // namespace
}  // namespace qen::qencli
