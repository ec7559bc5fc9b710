/*
 * Checks that the libyaml event reader and the yaml-cpp node reader give the same entries or the
 * same error text across a wide set of YAML forms. It also checks that texts libyaml refuses come
 * back as nullopt and that ParseManifest then reports the node reader's message, where one is
 * given. Finally, both readers must agree on a rendered manifest of 3000 instructions. Results are
 * compared as text built by outcome, so a mismatch shows which entry or message differs.
 */
#include "internal/agentsfile/manifest_events.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/agentsfile/manifest.h"

namespace qen::agentsfile {
namespace {

// What a reader made of a text: the entries, or the error text.
std::string outcome(const qen::Status& status, const Manifest& m) {
  // A failing status is reduced to its message alone, so two readers agree on an error only when
  // their texts match exactly, whatever either left in its Manifest.
  if (!status) return "error: " + status.error().Text();
  // One line per entry in list order, with the profile and instruction lists joined by '|'; for
  // example an instruction a that is direct and in profile p prints as 'instruction [a]
  // direct=true profiles=[p]'.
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

// The event reader says what the node reader says about every text libyaml can read.
TEST(ManifestEventsTest, AgreesWithTheNodeReader) {
  // Each case is a label for SCOPED_TRACE and a text that libyaml must accept; the expected result
  // is whatever the node reader makes of it.
  struct Case {
    const char* name;
    std::string in;
  };
  // The cases cover layout, document markers, line ends, scalar styles, tags, anchors and aliases,
  // unknown and repeated keys, null spellings and number edge cases; several are errors, which
  // must then match as messages.
  const Case cases[] = {
      {"block layout",
       "version: 1\ninstructions:\n- name: a\n  direct: true\n  profiles: [p]\n"
       "profiles:\n- name: p\n  instructions:\n  - a\nprompts:\n- {name: r, path: x.md}\n"},
      {"empty document", "---\n"},
      {"comments and document end", "# top\nversion: 1 # one\n...\n"},
      {"second document ignored", "version: 1\n---\nversion: 2\n"},
      {"second document broken", "version: 1\n---\n[\n"},
      {"CR LF line ends", "instructions:\r\n  - name: a\r\n    direct: true\r\n"},
      {"byte order mark", "\xEF\xBB\xBFinstructions: [{name: a, direct: true}]\n"},
      {"block scalars",
       "instructions:\n- name: |-\n    a\n  direct: true\n- name: >-\n    b\n    c\n"
       "  direct: true\n"},
      {"quoted scalars",
       "instructions:\n- name: \"a\\tb\"\n  direct: true\n- name: 'it''s'\n"
       "  direct: true\n"},
      {"explicit tags",
       "version: !!int 1\ninstructions:\n- name: !!str 7\n  direct: !!bool True\n"},
      {"string tag is no boolean", "instructions:\n- name: a\n  direct: !!str true\n"},
      {"non-specific tag is no integer", "version: ! 1\n"},
      {"anchor and alias",
       "instructions:\n- name: &n a\n  direct: true\nprofiles:\n- name: p\n"
       "  instructions: [*n]\n"},
      {"aliased list",
       "x: &l [a, b]\ninstructions:\n- name: a\n  profiles: *l\n- name: b\n"
       "  profiles: *l\nprofiles:\n- {name: a, instructions: [a, b]}\n"
       "- {name: b, instructions: [a, b]}\n"},
      {"aliased mapping", "x: &m {name: a, direct: true}\ninstructions: [*m]\n"},
      {"aliased mapping twice is one entry twice",
       "x: &m {name: a, direct: true}\n"
       "instructions: [*m, *m]\n"},
      {"alias as key", "x: &k name\ninstructions:\n- *k : a\n  direct: true\n"},
      {"alias key repeats a key", "x: &k name\ninstructions:\n- name: a\n  *k : b\n"},
      {"anchor redefined",
       "a: &x [p]\nb: &x [q]\ninstructions:\n- {name: i, profiles: *x}\n"
       "profiles:\n- {name: q, instructions: [i]}\n"},
      {"alias names the anchor before its redefinition",
       "a: &x [p]\nb: &y [*x]\nc: &x [q]\ninstructions:\n- {name: i, profiles: *y}\n"},
      {"undefined alias under an unknown key", "extra: [*nothing]\nversion: 1\n"},
      {"undefined alias after an error", "version: x\nextra: *nothing\n"},
      {"error after an error", "version: x\nversion: y\n"},
      {"unknown keys of every kind",
       "a: {b: [c, {d: e}]}\n? [k]\n: v\n? {k: v}\n: v\n~: x\n"
       "version: 1\n"},
      {"null key is skipped, twice", "~: a\nnull: b\nversion: 1\n"},
      {"duplicate key after a non-ASCII one", "\u00e4\u00e4: 1\nversion: 1\nversion: 1\n"},
      {"error after non-ASCII text", "x: \u00e4\u00e4\u00e4\nversion: [\u00e4]\n"},
      {"null spellings", "version: NULL\ninstructions: ~\nprofiles: Null\nprompts: null\n"},
      {"quoted null is text", "instructions:\n- name: 'null'\n  direct: true\n"},
      {"empty quoted name", "instructions:\n- name: ''\n  direct: true\n"},
      {"flow mapping in block", "prompts:\n- name: r\n  path: {a: b}\n"},
      {"sequence as root", "[a]\n"},
      {"scalar root", "just text\n"},
      {"boolean spellings",
       "instructions:\n- {name: a, direct: TRUE}\n- {name: b, direct: False}\n"
       "- {name: c, direct: true}\n"},
      {"integer with sign and zeros", "version: +0001\n"},
      {"integer out of range", "version: -99999999999999999999\n"},
      {"many keys in one mapping",
       [] {
         // Forty-one distinct keys, then k7 a second time, so duplicate detection must still match
         // the node reader in a mapping with many keys.
         std::string text = "version: 1\n";
         for (int k = 0; k < 40; ++k) text += fmt::format("k{}: v\n", k);
         return text + "k7: again\n";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each reader gets its own empty Manifest, as both declarations require.
    Manifest fromEvents;
    Manifest fromNodes;
    const auto events = detail::DecodeManifestEvents(c.in, fromEvents);
    // A nullopt here means the case belongs in the refusal test below, not that the readers
    // disagree.
    ASSERT_TRUE(events.has_value()) << "libyaml refused the text";
    EXPECT_EQ(outcome(*events, fromEvents),
              outcome(detail::DecodeManifestNodes(c.in, fromNodes), fromNodes));
  }
}

// Texts libyaml cannot read are left to the node reader, so their messages stay its own.
TEST(ManifestEventsTest, LeavesTextsLibyamlRefusesToTheNodeReader) {
  struct Case {
    const char* name;
    std::string in;
    // The exact message ParseManifest must report; an empty want only checks that the event reader
    // refuses the text.
    std::string want;
  };
  const Case cases[] = {
      {"unclosed flow sequence", "version: [1\n",
       "yaml: line 2, column 1: end of sequence flow not found"},
      {"bad indentation", "a:\n  - b\n c: d\n", "yaml: line 3, column 2: end of map not found"},
      {"alias inside its own anchor", "a: &x [*x]\nversion: 1\n", ""},
      {"tab indentation", "instructions:\n\t- name: a\n", ""},
      {"not UTF-8", "version: 1\nname: \xff\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m;
    // Refusal is nullopt, not an error status; an error status would mean libyaml read the text
    // and the event reader judged it.
    EXPECT_FALSE(detail::DecodeManifestEvents(c.in, m).has_value());
    if (c.want.empty()) continue;
    // ParseManifest falls back to the node reader for these texts, so its message must be the node
    // reader's, with line and column as in the unclosed flow sequence case.
    const Result<Manifest> parsed = ParseManifest(c.in);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().Text(), c.want);
  }
}

// Builds a manifest through its fields, renders it and reads the text back with both readers,
// which must both succeed and produce equal manifests.
TEST(ManifestEventsTest, AgreesWithTheNodeReaderOnALargeManifest) {
  Manifest m;
  // Ten profiles, team-0 to team-9, whose instruction lists are filled below.
  for (int p = 0; p < 10; ++p) m.Profiles.push_back({fmt::format("team-{}", p), {}});
  for (int i = 0; i < 3000; ++i) {
    const std::string name = fmt::format("rule-{:05}", i);
    // Every third instruction belongs to profile team-(i % 10) and is direct only when i is even:
    // i = 3 goes to team-3 with direct false, i = 6 to team-6 with direct true. The other two in
    // three are direct and in no profile.
    if (i % 3 == 0) {
      m.Instructions.push_back({name, i % 2 == 0, {fmt::format("team-{}", i % 10)}});
      // The profile lists the instruction as well, so both sides of the link agree.
      m.Profiles[static_cast<std::size_t>(i % 10)].Instructions.push_back(name);
    } else {
      m.Instructions.push_back({name, true, {}});
    }
  }
  m.Prompts.push_back({"review", ".qen-prompts/review.md"});
  // Render must succeed on this manifest, or there is no text to read.
  const Result<std::string> text = m.Render();
  ASSERT_TRUE(text.ok());
  Manifest fromEvents;
  Manifest fromNodes;
  const auto events = detail::DecodeManifestEvents(*text, fromEvents);
  ASSERT_TRUE(events.has_value());
  ASSERT_TRUE(events->ok()) << events->error().Text();
  ASSERT_TRUE(detail::DecodeManifestNodes(*text, fromNodes).ok());
  // Whole manifests are compared here rather than outcome text, and the count makes sure neither
  // reader dropped entries.
  EXPECT_EQ(fromEvents, fromNodes);
  EXPECT_EQ(fromEvents.Instructions.size(), 3000u);
}

}  // namespace
}  // namespace qen::agentsfile
