/*
 * Holds ParseJSONFast to ParseJSONGeneral. Every table case must be either refused by the fast
 * reader or read to a value that SameJSON finds identical, types and zero signs included. The
 * other tests compare decoded values with literals, push long escaped strings and special bytes at
 * every offset through the chunked scans, and check that ParseJSON's messages are unchanged when
 * the fast reader gives up.
 */
#include "internal/model/json_fast_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/model/json_codec.h"

namespace qen::model::detail {
namespace {

// Opens and closes `depth` arrays, so nested(2) is "[[]]". With the bound of 256, the innermost of
// 256 arrays sits at depth 255 and is read, while 257 puts one at depth 256, which the reader
// refuses.
std::string nested(int depth) {
  const auto n = static_cast<std::size_t>(depth);
  return std::string(n, '[') + std::string(n, ']');
}

TEST(JSONFastReaderTest, ReadsWhatTheGeneralParserReadsOrLeavesItToIt) {
  struct Case {
    const char* name;
    std::string text;
    bool wholeText;
    // Without wholeText a valid prefix is enough. "01" is accepted as 0, with the "1" left unread,
    // while "[01]" is refused.
    bool accepted;  // whether the fast reader takes it; if so its value equals the general one
  };
  // Refused cases also cover text that is valid but outside the fast subset. "1234567890123456789"
  // has 19 digits, one past kMaxExactDigits, so it goes to the general parser although it fits in
  // 64 bits.
  const Case cases[] = {
      {"empty input", "", true, false},
      {"only spaces", " \t\r\n", false, false},
      {"plain object", R"( {"a": "b", "c": [1, -2, true, false, null], "d": {}} )", true, true},
      {"empty containers", R"([[], {}, ""])", true, true},
      {"every short escape", R"(["\"\\\/\b\f\n\r\t"])", true, true},
      {"escapes between runs", R"("line one\nline two\n\ttabbed\\end")", true, true},
      {"unicode escapes", R"("\u0041\u00e9\u20AC\u0000x")", true, true},
      {"surrogate pair", R"("\ud83d\ude00")", true, true},
      {"lone high surrogate", R"("\ud83d")", true, false},
      {"high surrogate then text", R"("\ud83dx")", true, false},
      {"high surrogate then a plain escape", R"("\ud83d\n")", true, false},
      {"lone low surrogate", R"("\ude00")", true, false},
      {"short unicode escape", R"("\u12")", true, false},
      {"bad hex digit", R"("\u12g4")", true, false},
      {"unknown escape", R"("\x")", true, false},
      {"raw control byte", "\"a\x01z\"", true, false},
      {"raw line feed", "\"a\nz\"", true, false},
      {"delete is plain", "\"a\x7Fz\"", true, true},
      {"UTF-8 text", "\"\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80\"", true, true},
      {"invalid UTF-8 in a string", "\"a\xFFz\"", true, false},
      {"overlong UTF-8", "\"\xC0\xAF\"", true, false},
      {"encoded surrogate", "\"\xED\xA0\x80\"", true, false},
      {"truncated UTF-8 before the quote", "\"\xE2\x82\"", true, false},
      {"unterminated string", R"(["abc)", true, false},
      {"escaped quote at the end", R"(["abc\"])", true, false},
      {"backslashes before the quote", R"(["a\\\\", "b\\\"c"])", true, true},
      {"byte-order mark", "\xEF\xBB\xBF{}", true, false},
      {"duplicate keys keep the last", R"({"a": 1, "b": 2, "a": [3]})", true, true},
      {"duplicate keys replace containers", R"({"a": {"x": 1}, "a": "s"})", true, true},
      {"trailing comma in an array", "[1,]", true, false},
      {"trailing comma in an object", R"({"a":1,})", true, false},
      {"missing colon", R"({"a" 1})", true, false},
      {"number key", "{1: 2}", true, false},
      {"small integers", "[0, -0, 7, -7, 123456789012345678, -123456789012345678]", true, true},
      {"integer past 18 digits", "1234567890123456789", true, false},
      {"past the unsigned range", "18446744073709551616", true, false},
      {"negative past 18 digits", "-9223372036854775808", true, false},
      {"fractions and exponents", "[0.5, -0.0, 1e3, 1E-3, 2.5e+10, 1.7976931348623157e308]", true,
       true},
      {"nearest double", "[0.1, 3.141592653589793238462643383279, 9007199254740993]", true, true},
      {"overflow", "1e400", true, false},
      {"underflow", "1e-400", true, false},
      {"leading zero", "[01]", true, false},
      {"leading plus", "+1", true, false},
      {"bare minus", "-", true, false},
      {"dot without digits", "1.", true, false},
      {"exponent without digits", "1e+", true, false},
      {"misspelled literal", "[tru]", true, false},
      {"literal cut short", "nul", true, false},
      {"text after the value, whole text", "{} {}", true, false},
      {"text after the value, first value", "{} {oops", false, true},
      {"number then text, first value", "12abc", false, true},
      {"literal then text, first value", "truex", false, true},
      {"leading zero, first value", "01", false, true},
      {"invalid UTF-8 after the first value", "[1] \xFF", false, true},
      {"nesting at the bound", nested(kFastReaderMaxDepth), true, true},
      {"nesting past the bound", nested(kFastReaderMaxDepth + 1), true, false},
  };
  // Only accepted texts are compared, because a refusal is fine whatever the general parser makes
  // of the text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fast = ParseJSONFast(c.text, c.wholeText);
    EXPECT_EQ(fast.has_value(), c.accepted);
    if (fast) {
      const auto want = ParseJSONGeneral(c.text, c.wholeText);
      // A text the fast reader accepts but the general parser refuses stops the whole test here,
      // since ASSERT returns from the test body.
      ASSERT_TRUE(want.has_value());
      EXPECT_TRUE(SameJSON(*fast, *want)) << fast->dump() << " against " << want->dump();
    }
  }
}

// Checks the values themselves, so agreement between the two parsers cannot hide a wrong result.
// SameJSON is type-exact: "-0" must become int64 0 and "18" must become uint64 18, as number()
// produces them.
TEST(JSONFastReaderTest, DecodedValues) {
  struct Case {
    const char* name;
    std::string text;
    nlohmann::json want;
  };
  const Case cases[] = {
      {"escapes", R"("a\"b\\c\/d\be\ff\ng\rh\ti")", "a\"b\\c/d\be\ff\ng\rh\ti"},
      {"unicode", R"("\u00e9\u20ac\ud83d\ude00")", "\u00e9\u20ac\U0001F600"},
      {"embedded NUL", R"("a\u0000b")", std::string("a\0b", 3)},
      {"minus zero integer", "-0", std::int64_t{0}},
      {"unsigned", "18", std::uint64_t{18}},
      {"the last duplicate", R"({"k":1,"k":2})", nlohmann::json::object({{"k", std::uint64_t{2}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fast = ParseJSONFast(c.text, true);
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(SameJSON(*fast, c.want)) << fast->dump();
  }
}

// A long text with an escape on every line, the shape of an instruction's content, is read in
// runs and comes out whole.
TEST(JSONFastReaderTest, LongStringsWithManyEscapes) {
  // content holds the decoded text and json holds its escaped form. The quote, backslash, tab and
  // newline become \", \\, \t and \n, while é stays raw UTF-8 in both.
  std::string content;
  std::string json = "{\"content\":\"";
  // Twenty thousand lines make one string long enough to cross many scan chunks and many appended
  // runs.
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + " \xC3\xA9 \"quoted\" \\ tab\t.";
    content += line + "\n";
    json += "line " + std::to_string(i) + " \xC3\xA9 \\\"quoted\\\" \\\\ tab\\t.\\n";
  }
  json += "\"}";
  const auto fast = ParseJSONFast(json, true);
  ASSERT_TRUE(fast.has_value());
  // Compared as whole strings, so a run dropped or repeated between two escapes shows up here.
  EXPECT_EQ((*fast)["content"].get_ref<const std::string&>(), content);
  EXPECT_TRUE(SameJSON(*fast, *ParseJSONGeneral(json, true)));
}

// Runs are checked several bytes at a time: a byte that ends a run is found at every offset
// of a word.
TEST(JSONFastReaderTest, FindsTheEndOfARunAtEveryOffset) {
  // accepted is the expected result for every offset and every tail length.
  const struct {
    const char* name;
    std::string_view inside;
    bool accepted;
  } kinds[] = {
      {"escape", "\\n", true},
      {"two-byte UTF-8", "\xC3\xA9", true},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", true},
      {"control byte", "\x1F", false},
      {"invalid UTF-8", "\xC3(", false},
  };
  for (const auto& kind : kinds) {
    // Offsets 0 to 39 put the special byte at every position of a 16-byte chunk and of an 8-byte
    // word.
    for (std::size_t offset = 0; offset < 40; ++offset) {
      // Text after the byte decides which width of check meets it.
      for (const std::size_t after : {std::size_t{0}, std::size_t{5}, std::size_t{40}}) {
        SCOPED_TRACE(fmt::format("{} at {}, {} after", kind.name, offset, after));
        // With no text after it, the byte lies near the closing quote and falls to the
        // byte-by-byte loop. Forty bytes after it leave room for whole chunks, so the wide checks
        // must find it.
        const std::string text = "\"" + std::string(offset, 'a') + std::string(kind.inside) +
                                 std::string(after, 'z') + "\"";
        const auto fast = ParseJSONFast(text, true);
        // ASSERT stops at the first offset that goes wrong, which keeps a systematic failure from
        // flooding the log.
        ASSERT_EQ(fast.has_value(), kind.accepted);
        if (fast) {
          EXPECT_TRUE(SameJSON(*fast, *ParseJSONGeneral(text, true)));
        }
      }
    }
  }
}

// Through the public entry points a text the fast reader leaves alone keeps today's message.
TEST(JSONFastReaderTest, FallbackKeepsMessages) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // Each of these texts is refused by ParseJSONFast, per the first table, so the expected message
  // comes from the general path behind ParseJSON.
  const Case cases[] = {
      {"lone surrogate", R"(["\ud800"])",
       "json: parse error at line 1, column 9: syntax error while parsing value - invalid "
       "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
       "'\"\\ud800\"'"},
      {"overflow", "[1e400]", "json: number overflow parsing '1e400'"},
      {"empty", "", "json: unexpected end of input"},
  };
  // ParseJSON is the public entry, and both readers are reached through it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = ParseJSON(std::string_view(c.text));
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().Text(), c.want);
  }
  // Invalid UTF-8 still reads as U+FFFD.
  auto cleaned = ParseJSON(std::string_view("[\"a\xFFz\"]"));
  // The fast reader refuses the byte 0xFF, so this text is read the general way, with the invalid
  // byte replaced by U+FFFD.
  ASSERT_TRUE(cleaned.ok());
  EXPECT_EQ((*cleaned)[0].get_ref<const std::string&>(), "a\uFFFDz");
}

}  // namespace
}  // namespace qen::model::detail
