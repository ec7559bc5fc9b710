/*
 * Tests the YAML reading and writing of manifests and the quoting done by YamlScalar. Rendering is
 * checked against exact text. Parsing is checked against expected Manifests and exact error
 * messages with line and column. Round trips through a list of awkward texts show that whatever
 * the writer emits, the reader reads back unchanged. Further tables pin down which plain scalars
 * get quoted so that other YAML readers see names as strings, and one test bounds how far aliases
 * can multiply the parsing work.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/yaml_reader.h"
#include "internal/agentsfile/yaml_writer.h"
#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

using Names = std::vector<std::string>;

// A parse error marks the test failed but still returns an empty Manifest so comparisons can
// continue.
Manifest mustParse(std::string_view content) {
  Result<Manifest> m = ParseManifest(content);
  EXPECT_TRUE(m.ok()) << m.error().Text();
  return m.ok() ? *m : Manifest{};
}

// A render error marks the test failed and yields an empty string.
std::string mustRender(const Manifest& m) {
  Result<std::string> text = m.Render();
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text : std::string();
}

// The exact text Render produces: items indented four spaces, nested list items two more, and
// sections ordered version, instructions, profiles, prompts.
constexpr std::string_view kExample = R"(version: 1
instructions:
    - name: alpha
      direct: true
    - name: beta
      profiles:
        - team
profiles:
    - name: team
      instructions:
        - beta
prompts:
    - name: review
      path: .qen-prompts/review.md
)";

// Entries are added out of order: beta before alpha, and sections filled in reverse. Render sorts
// a copy and leaves m unchanged, and parsing the expected text and the rendered text gives equal
// manifests.
TEST(ManifestYamlTest, RenderWritesTheDocumentedLayout) {
  Manifest m;
  m.Prompts.push_back({"review", ".qen-prompts/review.md"});
  m.Profiles.push_back({"team", {"beta"}});
  m.Instructions.push_back({"beta", false, {"team"}});
  m.Instructions.push_back({"alpha", true, {}});
  const Manifest before = m;
  EXPECT_EQ(mustRender(m), kExample);
  EXPECT_EQ(m, before);  // sorted and validated on a copy only
  EXPECT_EQ(mustParse(kExample), mustParse(mustRender(m)));
}

// Direct and owned fields both appear when set. Owner lists are sorted to p, q while profile lists
// keep b, a, and an empty profile writes only its name. With nothing installed, only the version
// line is written.
TEST(ManifestYamlTest, RenderLayoutOfTheOptionalFields) {
  struct Case {
    const char* name;
    Manifest in;
    std::string want;
  };
  Manifest both;
  both.Instructions = {{"a", true, {"q", "p"}}, {"b", false, {"p"}}};
  both.Profiles = {{"p", {"b", "a"}}, {"q", {"a"}}, {"r", {}}};
  const Case cases[] = {
      {"nothing installed", NewManifest(), "version: 1\n"},
      {"direct and owned, profile order kept, empty profile", both, R"(version: 1
instructions:
    - name: a
      direct: true
      profiles:
        - p
        - q
    - name: b
      profiles:
        - p
profiles:
    - name: p
      instructions:
        - b
        - a
    - name: q
      instructions:
        - a
    - name: r
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mustRender(c.in), c.want);
  }
  // Render validates first, so an unowned instruction that is not direct yields the validation
  // message instead of text.
  Manifest invalid;
  invalid.Instructions.push_back({"a", false, {}});
  ASSERT_FALSE(invalid.Render().ok());
  EXPECT_EQ(invalid.Render().error().Text(),
            "manifest instruction a must be direct or owned by at least one profile");
}

// Version 0, +1 and null all read as 1. Unknown keys, flow style and complex keys are skipped.
// Null or blank list items are dropped, null direct reads as false, a null list reads as empty,
// and names are trimmed.
TEST(ManifestYamlTest, ParseAcceptedDocuments) {
  Manifest alpha;
  alpha.Instructions = {{"a", true, {}}};
  Manifest owned;
  owned.Instructions = {{"a", false, {"p"}}};
  owned.Profiles = {{"p", {"a"}}};
  struct Case {
    const char* name;
    std::string in;
    Manifest want;
  };
  const Case cases[] = {
      {"empty", "", NewManifest()},
      {"white space only", " \n\t\r\n\u00A0", NewManifest()},
      {"comment only", "# nothing here\n", NewManifest()},
      {"version only", "version: 1\n", NewManifest()},
      {"version 0 counts as 1", "version: 0\n", NewManifest()},
      {"signed version", "version: +1\n", NewManifest()},
      {"null version", "version: ~\ninstructions:\n", NewManifest()},
      {"no version", "instructions:\n  - name: a\n    direct: true\n", alpha},
      {"flow style, unknown keys skipped",
       "extra: {x: [1, 2]}\ninstructions: [{name: a, direct: True, note: x, ? [k] : v}]\n", alpha},
      {"null and blank names in lists dropped",
       "instructions:\n- name: a\n  profiles: [~, ' ', p]\nprofiles:\n- name: p\n  "
       "instructions: [a, ~]\n",
       owned},
      {"null direct is false, null list is empty",
       "instructions:\n- name: a\n  direct: null\n  profiles: [p]\nprofiles:\n- name: p\n  "
       "instructions: [a]\nprompts:\n",
       owned},
      {"normalised", "instructions:\n  - name: ' a '\n    direct: true\n    profiles:\n", alpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mustParse(c.in), c.want);
  }
}

// Errors from the YAML layer carry a "yaml: line L, column C:" prefix. Scalars are strict: version
// accepts only decimal integers and direct only true or false. A quoted value is text even when it
// looks like a number or a boolean, and duplicate keys are refused at any level.
TEST(ManifestYamlTest, ParseErrors) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"version 2", "version: 2\n", "unsupported manifest version 2"},
      {"negative version", "version: -4\n", "unsupported manifest version -4"},
      {"validation runs", "instructions:\n  - name: a\n",
       "manifest instruction a must be direct or owned by at least one profile"},
      {"null name", "instructions:\n  - name:\n    direct: true\n",
       "manifest instruction name is required"},
      {"syntax error", "version: [1\n", "yaml: line 2, column 1: end of sequence flow not found"},
      {"bad indentation", "a:\n  - b\n c: d\n", "yaml: line 3, column 2: end of map not found"},
      {"duplicate top-level key", "version: 1\nversion: 1\n",
       "yaml: line 2, column 1: mapping key \"version\" already defined at line 1"},
      {"duplicate item key", "instructions:\n  - name: a\n    name: b\n",
       "yaml: line 3, column 5: mapping key \"name\" already defined at line 2"},
      {"decimal version only", "version: 0x1\n",
       "yaml: line 1, column 10: expected a decimal integer, found \"0x1\""},
      {"fractional version", "version: 1.0\n",
       "yaml: line 1, column 10: expected a decimal integer, found \"1.0\""},
      {"quoted version is text", "version: '1'\n",
       "yaml: line 1, column 10: expected a decimal integer, found \"1\""},
      {"version out of range", "version: 99999999999999999999\n",
       "yaml: line 1, column 10: integer \"99999999999999999999\" is out of range"},
      {"version as a list", "version: [1]\n",
       "yaml: line 1, column 10: expected a decimal integer, found a sequence"},
      {"yes is no boolean", "instructions:\n  - name: a\n    direct: yes\n",
       "yaml: line 3, column 13: expected true or false, found \"yes\""},
      {"quoted boolean is text", "instructions:\n  - name: a\n    direct: \"true\"\n",
       "yaml: line 3, column 13: expected true or false, found \"true\""},
      {"number is no boolean", "instructions:\n  - name: a\n    direct: 1\n",
       "yaml: line 3, column 13: expected true or false, found \"1\""},
      {"root is a text", "hello\n", "yaml: line 1, column 1: expected a mapping, found a scalar"},
      {"root is a list", "- a\n", "yaml: line 1, column 1: expected a mapping, found a sequence"},
      {"entries not a list", "instructions: a\n",
       "yaml: line 1, column 15: expected a sequence, found a scalar"},
      {"entry not a mapping", "prompts:\n  - a\n",
       "yaml: line 2, column 5: expected a mapping, found a scalar"},
      {"name not a text", "profiles:\n  - name: [a]\n",
       "yaml: line 2, column 11: expected a text, found a sequence"},
      {"list item not a text", "profiles:\n  - name: p\n    instructions: [{a: b}]\n",
       "yaml: line 3, column 20: expected a text, found a mapping"},
      {"undefined alias", "version: *x\n",
       "yaml: line 1, column 10: the referenced anchor is not defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Manifest> m = ParseManifest(c.in);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().Text(), c.want);
  }
}

// A 2000-item list referenced by alias from 2000 entries would expand to 4,000,000 items, and the
// reader refuses it with an aliasing error instead. Only the message's start and end are fixed,
// because the reported position depends on where the limit trips.
TEST(ManifestYamlTest, AliasesCannotMultiplyTheWork) {
  std::string content = "big: &big [";
  for (int i = 0; i < 2000; ++i) content += "p, ";
  content += "p]\ninstructions:\n";
  for (int i = 0; i < 2000; ++i) content += "  - {name: a, profiles: *big}\n";
  Result<Manifest> m = ParseManifest(content);
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(StartsWith(m.error().Text(), "yaml: line ")) << m.error().Text();
  EXPECT_TRUE(EndsWith(m.error().Text(), ": document contains excessive aliasing"));
}

// Texts that YAML can misread: scalars that other readers resolve to booleans, nulls, numbers or
// dates; indicator and quoting characters; control and line-break characters; non-ASCII text; raw
// bytes; and an embedded NUL. Kept in a function-local static so that both round-trip tests share
// one list.
const std::vector<std::string>& awkwardTexts() {
  static const std::vector<std::string> texts = {"true",
                                                 "True",
                                                 "FALSE",
                                                 "yes",
                                                 "No",
                                                 "on",
                                                 "OFF",
                                                 "y",
                                                 "N",
                                                 "null",
                                                 "Null",
                                                 "~",
                                                 "=",
                                                 "<<",
                                                 "1",
                                                 "-1",
                                                 "+1",
                                                 "007",
                                                 "0x1F",
                                                 "0o7",
                                                 "1e3",
                                                 "1_000",
                                                 ".5",
                                                 "-.5",
                                                 ".inf",
                                                 "-.Inf",
                                                 "+.inf",
                                                 ".NaN",
                                                 "2001-12-14",
                                                 "12:30",
                                                 "",
                                                 " lead",
                                                 "trail ",
                                                 "\tx",
                                                 "a: b",
                                                 "a:",
                                                 "a:b",
                                                 "#x",
                                                 "a #b",
                                                 "a#b",
                                                 "- x",
                                                 "-",
                                                 "-x",
                                                 "?",
                                                 "? x",
                                                 ":",
                                                 ":x",
                                                 ",",
                                                 "[a]",
                                                 "{a}",
                                                 "a,b[c]{d}",
                                                 "&a",
                                                 "*a",
                                                 "!a",
                                                 "!!str",
                                                 "|",
                                                 ">",
                                                 "'q'",
                                                 "\"q\"",
                                                 "%x",
                                                 "@x",
                                                 "`x`",
                                                 "---",
                                                 "...",
                                                 "back\\slash",
                                                 "quote\"inside",
                                                 "it's",
                                                 "caf\u00e9",
                                                 "\u4e2d\u6587",
                                                 "\U0001F600",
                                                 "\x01",
                                                 "a\x7f",
                                                 "a\tb",
                                                 "a\rb",
                                                 "a\nb",
                                                 "\r\n",
                                                 std::string("a\0b", 3),
                                                 "\u0085",
                                                 "x\u2028y",
                                                 "\uFEFFx",
                                                 "\u00A0x",
                                                 "x\u00A0",
                                                 "a\u00A0b",
                                                 "\xff\xfe",
                                                 "a\xc3",
                                                 "\xe4\xb8",
                                                 "\x1b[0m",
                                                 ".qen-prompts/review.md",
                                                 "plain text"};
  return texts;
}

// Every text, written by the writer and read by the reader, is the same text again, as a
// mapping value and as a list item.
TEST(ManifestYamlTest, WrittenTextsReadBackUnchanged) {
  // Each text goes through both Field and Item, because a mapping value and a list item are
  // written by different calls.
  for (const std::string& text : awkwardTexts()) {
    SCOPED_TRACE(Quote(text));
    YamlWriter writer;
    writer.Field("v", text);
    writer.BeginSequence("l");
    writer.Item(text);
    writer.EndSequence();
    std::string value;
    std::vector<std::string> items;
    // Decodes with the node reader directly rather than ParseManifest, so texts that would not
    // pass as manifest names are still checked.
    const qen::Status read =
        YamlDecoder::Decode(writer.Text(), [&](YamlDecoder& yaml, const YAML::Node& root) {
          return yaml.Map(root, [&](std::string_view key, const YAML::Node& node) {
            return key == "v" ? yaml.Text(node, value) : yaml.TextList(node, items);
          });
        });
    // On failure, printing the written text shows how the writer encoded it.
    ASSERT_TRUE(read.ok()) << read.error().Text() << "\n" << writer.Text();
    EXPECT_EQ(value, text) << writer.Text();
    EXPECT_EQ(items, Names{text}) << writer.Text();
  }
}

// Every distinct trimmed awkward text becomes a direct instruction owned by one profile, plus a
// prompt under dir/, so names and paths go through the whole render and parse path. The profile's
// own name holds a colon and a hash.
TEST(ManifestYamlTest, ManifestOfAwkwardNamesRoundTrips) {
  Manifest m;
  const std::string profile = "p: #1";
  m.Profiles.push_back({profile, {}});
  std::set<std::string> seen = {profile};
  for (const std::string& text : awkwardTexts()) {
    // Trimmed because validation trims names. Blank texts and texts that trim to a name already
    // used are skipped, which keeps the manifest free of duplicate names.
    const std::string name(TrimSpace(text));
    if (name.empty() || !seen.insert(name).second) continue;
    m.Instructions.push_back({name, true, {profile}});
    m.Profiles[0].Instructions.push_back(name);
    m.Prompts.push_back({name, "dir/" + name});
  }
  ASSERT_TRUE(m.validate().ok());
  const std::string text = mustRender(m);
  // Parsing the rendered text must give back the same manifest.
  EXPECT_EQ(mustParse(text), m) << text;
}

TEST(ManifestYamlTest, QuotingStyle) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"alpha", "alpha"},
      {".qen-prompts/review.md", ".qen-prompts/review.md"},
      {"caf\u00e9", "caf\u00e9"},
      {"a:b", "a:b"},
      {"true", R"("true")"},
      {"", R"("")"},
      {"1e3", R"("1e3")"},
      {" a", R"(" a")"},
      {R"(a "b" \)", R"(a "b" \)"},
      {R"("b" \)", R"("\"b\" \\")"},
      {"a\tb\r\n", R"("a\tb\r\n")"},
      {"\x01\x7f", R"("\x01\x7F")"},
      {"\u2028\uFEFF", R"("\u2028\uFEFF")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(YamlScalar(c.in), c.want);
  }
}

// Plain scalars that a YAML 1.1 reader or one of the 1.2 core schema resolves to something
// other than a string are quoted, so other tools read the manifest's names as names.
TEST(ManifestYamlTest, ScalarsOtherReadersResolveAreQuoted) {
  const struct {
    const char* name;
    std::string in;
    bool quoted;
  } cases[] = {
      {"infinity", ".inf", true},
      {"negative infinity, mixed case", "-.Inf", true},
      {"positive infinity, upper case", "+.INF", true},
      {"not a number", ".NaN", true},
      {"not a number, upper case", ".NAN", true},
      {"lone dot", ".", true},
      {"1.1 boolean yes", "Yes", true},
      {"1.1 boolean n", "n", true},
      {"1.1 boolean OFF", "OFF", true},
      {"1.2 boolean", "True", true},
      {"null word", "NULL", true},
      {"null tilde", "~", true},
      {"octal, 1.1", "017", true},
      {"octal, 1.2", "0o17", true},
      {"hexadecimal", "0x1F", true},
      {"binary", "0b101", true},
      {"sexagesimal", "190:20:30", true},
      {"underscored int", "1_000", true},
      {"signed int", "-1", true},
      {"float without leading digit", ".5", true},
      {"date", "2001-12-14", true},
      {"timestamp", "2001-12-14t21:59:43.10-05:00", true},
      {"merge key", "<<", true},
      {"value key", "=", true},
      {"word starting like infinity", ".infinity", false},
      {"bare nan", "nan", false},
      {"dotted name", ".qen-prompts", false},
      {"word starting like a boolean", "yesterday", false},
      {"1.1 boolean, capitalised", "No", true},
      {"1.1 boolean y, upper case", "Y", true},
      {"word of every plain kind of character", "_a-1.b/Z", false},
      {"word ending in a colon", "a-b:", true},
      {"word after a dash", "-a", true},
      {"word with a space", "a b", false},
      {"word with a colon inside", "a:b", false},
  };
  // Quoted texts come back only wrapped in double quotes, since none of them needs escaping. Near
  // misses such as .infinity, nan and yesterday stay plain, while a trailing colon or a leading
  // dash forces quotes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(YamlScalar(c.in), c.quoted ? "\"" + c.in + "\"" : c.in);
  }
}

// Found by fuzzing: \u takes four hex digits, so U+1FFFF written as \u1FFFF read back as
// U+1FFF followed by "F", and the prompt's recorded path changed.
TEST(ManifestYamlTest, CharactersAboveTheBasicPlaneEscapeWithEightDigits) {
  // A code point just past the basic plane and U+10FFFE both use the eight-digit \U form. The
  // round trip then checks that a prompt's name and path containing such a character survive
  // unchanged.
  EXPECT_EQ(YamlScalar("a\U0001FFFF"), R"("a\U0001FFFF")");
  EXPECT_EQ(YamlScalar("\U0010FFFE"), R"("\U0010FFFE")");
  Manifest m;
  m.Prompts.push_back({"p\U0001FFFF", ".qen-prompts/p\U0001FFFF.md"});
  ASSERT_TRUE(m.validate().ok());
  EXPECT_EQ(mustParse(mustRender(m)), m);
}

}  // namespace
}  // namespace qen::agentsfile
