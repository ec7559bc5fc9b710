/*
 * Checks the line reader against the event reader. Texts in the written layout must be accepted
 * and must give exactly the expected entries and the same Manifest the event reader gives. Every
 * other listed shape must be declined. A manifest built through the install operations must read
 * back equal after Render. Declining is the reader's only way to fail, so the second test checks
 * just the false result.
 */
#include "internal/agentsfile/manifest_layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/manifest_events.h"

namespace qen::agentsfile {
namespace {

// Same text form as the event tests: one line per entry, lists joined by '|', so an expected
// result can be written out as a string.
std::string entries(const Manifest& m) {
  std::string out = fmt::format("version {}\n", m.Version);
  for (const auto& i : m.Instructions) {
    out += fmt::format("instruction [{}] direct={} profiles=[{}]\n", i.Name, i.Direct,
                       fmt::join(i.Profiles, "|"));
  }
  for (const auto& p : m.Profiles) {
    out += fmt::format("profile [{}] instructions=[{}]\n", p.Name, fmt::join(p.Instructions, "|"));
  }
  for (const auto& p : m.Prompts) out += fmt::format("prompt [{}] path=[{}]\n", p.Name, p.Path);
  return out;
}

// What the line reader takes, it reads exactly as the event reader does.
TEST(ManifestLayoutTest, ReadsTheWrittenLayoutAsTheEventReaderDoes) {
  struct Case {
    const char* name;
    std::string in;
    // The entries text both readers must produce for the case.
    std::string want;
  };
  // The cases keep to dashes at column 4, fields at column 6 and name dashes at column 8, with one
  // space after each colon. Within that they vary key order, a missing final LF or version,
  // leading zeros, and plain text that looks like numbers or booleans or contains ':', '#' or '-'.
  // They also cover non-ASCII text and double-quoted escapes.
  const Case cases[] = {
      {"every section",
       "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n    - name: beta\n"
       "      profiles:\n        - team\nprofiles:\n    - name: team\n      instructions:\n"
       "        - beta\nprompts:\n    - name: review\n      path: .qen-prompts/review.md\n",
       "version 1\ninstruction [alpha] direct=true profiles=[]\n"
       "instruction [beta] direct=false profiles=[team]\nprofile [team] instructions=[beta]\n"
       "prompt [review] path=[.qen-prompts/review.md]\n"},
      {"no final line break", "version: 1\ninstructions:\n    - name: a\n      direct: true",
       "version 1\ninstruction [a] direct=true profiles=[]\n"},
      {"no version", "prompts:\n    - name: r\n      path: r.md\n",
       "version 0\nprompt [r] path=[r.md]\n"},
      {"version with a leading zero", "version: 01\n", "version 1\n"},
      {"keys in another order",
       "prompts:\n    - path: r.md\n      name: r\ninstructions:\n    - profiles:\n        - p\n"
       "      direct: True\n      name: a\nversion: 1\n",
       "version 1\ninstruction [a] direct=true profiles=[p]\nprompt [r] path=[r.md]\n"},
      {"plain names that look like other types",
       "instructions:\n    - name: 123\n      direct: FALSE\n    - name: yes\n"
       "      profiles:\n        - 1.5\n        - off\n",
       "version 0\ninstruction [123] direct=false profiles=[]\n"
       "instruction [yes] direct=false profiles=[1.5|off]\n"},
      {"colon, hash and dash inside plain text",
       "prompts:\n    - name: a:b#c - d\n      path: x/y.md\n",
       "version 0\nprompt [a:b#c - d] path=[x/y.md]\n"},
      {"non-ASCII plain text", "prompts:\n    - name: gr\u00fc\u00dfe \u4e16\n      path: p.md\n",
       "version 0\nprompt [gr\u00fc\u00dfe \u4e16] path=[p.md]\n"},
      {"double-quoted texts",
       "instructions:\n    - name: \"null\"\n      direct: true\n    - name: \"\"\n"
       "      direct: true\n    - name: \" a: #b \"\n      profiles:\n        - \"-p\"\n",
       "version 0\ninstruction [null] direct=true profiles=[]\ninstruction [] direct=true "
       "profiles=[]\ninstruction [ a: #b ] direct=false profiles=[-p]\n"},
      {"double-quoted escapes",
       "prompts:\n    - name: \"q\\\"b\\\\s\\tt\\nn\\rr\\x7F\\u00E9\\u2028\\U0001F600\"\n"
       "      path: \"\\x01\"\n",
       "version 0\nprompt [q\"b\\s\tt\nn\rr\x7F\u00e9\u2028\U0001F600] path=[\x01]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest fromLines;
    // Version is set to 0 on both sides so a text without a version, as in 'no version', prints
    // version 0 whatever the default, and both manifests start alike.
    fromLines.Version = 0;
    // An assertion rather than an expectation: every case here is meant to be in the written
    // layout, so a decline ends the case.
    ASSERT_TRUE(detail::DecodeManifestLayout(c.in, fromLines));
    EXPECT_EQ(entries(fromLines), c.want);
    Manifest fromEvents;
    fromEvents.Version = 0;
    const auto events = detail::DecodeManifestEvents(c.in, fromEvents);
    // The event reader must both accept the text and succeed; then the whole manifests must be
    // equal, not just their printed form.
    ASSERT_TRUE(events.has_value() && *events);
    EXPECT_EQ(fromLines, fromEvents);
  }
}

// Everything else goes to the YAML readers, which keep their results and messages.
TEST(ManifestLayoutTest, DeclinesAnythingElse) {
  struct Case {
    const char* name;
    std::string in;
  };
  // Each case leaves the written layout in one way: a repeated key, a value spelled otherwise,
  // wrong columns, comments, flow style, other scalar styles, bad escapes, CR LF, a byte-order
  // mark, bad or line-breaking runes, a document marker, unknown keys or blank lines.
  const Case cases[] = {
      {"duplicate top-level key", "version: 1\nversion: 1\n"},
      {"duplicate field", "instructions:\n    - name: a\n      name: b\n"},
      {"boolean spelled yes", "instructions:\n    - name: a\n      direct: yes\n"},
      {"version with a sign", "version: +1\n"},
      {"version out of range", "version: 99999999999999999999\n"},
      {"version as text", "version: one\n"},
      {"plain null name", "instructions:\n    - name: null\n      direct: true\n"},
      {"tilde name", "instructions:\n    - name: ~\n      direct: true\n"},
      {"name without a value", "instructions:\n    - name:\n      direct: true\n"},
      {"trailing space", "instructions:\n    - name: a \n      direct: true\n"},
      {"two spaces before the value", "instructions:\n    - name:  a\n      direct: true\n"},
      {"empty flow list", "instructions:\n    - name: a\n      profiles: []\n"},
      {"flow mapping item", "instructions:\n    - {name: a, direct: true}\n"},
      {"list header without items", "instructions:\nversion: 1\n"},
      {"dashes at column 2", "instructions:\n  - name: a\n    direct: true\n"},
      {"dashes at the key's column", "instructions:\n- name: a\n  direct: true\n"},
      {"field at a wrong column", "instructions:\n    - name: a\n       direct: true\n"},
      {"names at a wrong column", "instructions:\n    - name: a\n      profiles:\n      - p\n"},
      {"plain text continued on the next line",
       "instructions:\n    - name: a\n        b\n      direct: true\n"},
      {"name list item continued",
       "profiles:\n    - name: p\n      instructions:\n        - a\n"
       "          - b\n"},
      {"comment line", "# mine\nversion: 1\n"},
      {"trailing comment", "version: 1 # one\n"},
      {"comment after text", "prompts:\n    - name: a #b\n      path: p\n"},
      {"colon space in text", "prompts:\n    - name: a: b\n      path: p\n"},
      {"final colon", "prompts:\n    - name: a:\n      path: p\n"},
      {"indicator first", "prompts:\n    - name: &a x\n      path: p\n"},
      {"alias", "prompts:\n    - name: *a\n      path: p\n"},
      {"single-quoted text", "prompts:\n    - name: 'a'\n      path: p\n"},
      {"unknown escape", "prompts:\n    - name: \"\\e\"\n      path: p\n"},
      {"surrogate escape", "prompts:\n    - name: \"\\uD800\"\n      path: p\n"},
      {"unclosed quote", "prompts:\n    - name: \"a\n      path: p\n"},
      {"text after the closing quote", "prompts:\n    - name: \"a\" b\n      path: p\n"},
      {"tab", "prompts:\n    - name: a\tb\n      path: p\n"},
      {"CR LF", "version: 1\r\n"},
      {"byte order mark", "\xEF\xBB\xBFversion: 1\n"},
      {"invalid UTF-8", "prompts:\n    - name: a\xFF\n      path: p\n"},
      {"next line rune", "prompts:\n    - name: a\xC2\x85z\n      path: p\n"},
      {"document marker", "---\nversion: 1\n"},
      {"unknown key", "version: 1\nextra: x\n"},
      {"unknown field", "instructions:\n    - name: a\n      direct: true\n      note: x\n"},
      {"blank line", "version: 1\n\ninstructions:\n    - name: a\n      direct: true\n"},
      {"blank last line", "version: 1\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What m holds after a decline is unspecified, so only the result is checked.
    Manifest m;
    EXPECT_FALSE(detail::DecodeManifestLayout(c.in, m));
  }
}

// The writer's own texts, quoted ones included, are what the line reader is for.
TEST(ManifestLayoutTest, ReadsWhatRenderWrites) {
  // The names include 'true', which looks like a boolean, and 'a # b: c', which holds the ' #' and
  // ': ' that end a plain scalar, and the path has a non-ASCII letter; the line reader must still
  // accept what Render writes for all of them.
  Manifest m;
  ASSERT_TRUE(m.InstallInstruction("alpha"));
  ASSERT_TRUE(m.InstallInstruction("true"));
  ASSERT_TRUE(m.InstallInstruction("a # b: c"));
  ASSERT_TRUE(m.InstallPrompt("review", "prompts/r\u00e9view.md"));
  const auto text = m.Render();
  ASSERT_TRUE(text);
  Manifest read;
  // Both m and read start default-constructed, so the comparison covers every field Render writes
  // and the line reader fills.
  ASSERT_TRUE(detail::DecodeManifestLayout(*text, read));
  EXPECT_EQ(read, m);
}

}  // namespace
}  // namespace qen::agentsfile
