/*
 * Checks the text helpers at their edges: Unicode white space against the byte-order mark and
 * invalid bytes in trimming, splitting at mixed space runs, Quote's escapes, byte-by-byte handling
 * of malformed UTF-8, and Split's empty pieces.
 */
#include "internal/base/text.h"

#include <gtest/gtest.h>

namespace qen {
namespace {

TEST(TextTest, TrimSpaceUsesUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // An invalid leading byte stops trimming at the front, so the space behind it stays, and the
  // byte-order mark is kept because it is not space.
  const Case cases[] = {
      {"ascii", " \t\r\n x y \v\f", "x y"},
      {"no-break space", "\u00A0x\u00A0", "x"},
      {"ideographic and em spaces", "\u3000\u2003x\u2028", "x"},
      {"next line", "\u0085x", "x"},
      {"byte-order mark is not space", "\uFEFFx ", "\uFEFFx"},
      {"invalid byte stops trimming", "\xff x", "\xff x"},
      {"only space", " \u00A0 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

TEST(TextTest, FieldsSplitAtRunsOfSpace) {
  // The no-break space counts as space, so the mixed run between api and rules yields no empty
  // field.
  const auto f = Fields("  api \u00A0 rules\tx ");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "api");
  EXPECT_EQ(f[1], "rules");
  EXPECT_EQ(f[2], "x");
}

TEST(TextTest, QuoteEscapesLikePercentQ) {
  EXPECT_EQ(Quote("extra"), "\"extra\"");
  EXPECT_EQ(Quote("qen status"), "\"qen status\"");
  EXPECT_EQ(Quote("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
  EXPECT_EQ(Quote("\x01\x7f"), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("caf\u00e9 \u4e2d"), "\"caf\u00e9 \u4e2d\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\u00A0\u2028"), "\"\\u00a0\\u2028\"");
}

TEST(TextTest, DecodeRuneTreatsInvalidBytesOneByOne) {
  const std::string s = "\xe4\xb8";  // truncated three-byte sequence
  const auto r = DecodeRune(s, 0);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.size, 1u);
  // Backward decoding returns both bytes of é, but a lone continuation byte comes back as one
  // invalid byte.
  EXPECT_EQ(DecodeLastRune("a\u00e9").size, 2u);
  EXPECT_EQ(DecodeLastRune("a\xa9").size, 1u);
}

TEST(TextTest, SplitKeepsEmptyPieces) {
  EXPECT_EQ(Split("a..b", '.'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Split("", '.'), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace qen
