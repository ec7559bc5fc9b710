/*
 * Tests Manifest::validate, its normalising helpers and the read-only views and lookups. validate
 * normalises the manifest in place: it trims names, sorts entries, drops blank and repeated
 * owners, cleans prompt paths and turns version 0 into 1. It then checks rules in a fixed order:
 * version, instruction names, profile names, prompt names and paths, and finally the
 * cross-references between instructions and profiles. The first broken rule gives the message.
 * isNormalized is checked against normalize so that a manifest already in shape can be judged
 * without copying it. The small builders keep the tables short.
 */
#include "internal/agentsfile/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qen::agentsfile {
namespace {

using Names = std::vector<std::string>;

// direct makes an instruction with no owning profiles; owned lists its profiles and is not direct
// unless asked.
ManifestInstruction direct(std::string name) { return {std::move(name), true, {}}; }
ManifestInstruction owned(std::string name, Names profiles, bool isDirect = false) {
  return {std::move(name), isDirect, std::move(profiles)};
}

// Version keeps its default, so cases differ only in the lists passed in.
Manifest manifest(std::vector<ManifestInstruction> instructions,
                  std::vector<ManifestProfile> profiles = {},
                  std::vector<ManifestPrompt> prompts = {}) {
  Manifest m;
  m.Instructions = std::move(instructions);
  m.Profiles = std::move(profiles);
  m.Prompts = std::move(prompts);
  return m;
}

// Each row carries a fault that an earlier check must catch before any other fault in the same
// row, which pins the check order. For example, negative has version -1 and a blank instruction
// name, and the version message wins.
TEST(ManifestTest, ValidationMessagesInOrder) {
  struct Case {
    const char* name;
    Manifest in;
    std::string want;
  };
  Manifest version2;
  version2.Version = 2;
  Manifest negative = manifest({{"", false, {}}});
  negative.Version = -1;
  // The "instructions checked in sorted order" row puts b before a, yet a is reported, so sorting
  // happens before ownership is checked. "only a blank profile name" shows that blank owners are
  // dropped before owners are counted.
  const Case cases[] = {
      {"version 2", version2, "unsupported manifest version 2"},
      {"negative version before anything else", negative, "unsupported manifest version -1"},
      {"blank instruction name", manifest({direct(" \t")}),
       "manifest instruction name is required"},
      {"duplicate after trimming", manifest({direct("a"), direct(" a")}),
       "duplicate manifest instruction a"},
      {"no owner", manifest({owned("a", {})}),
       "manifest instruction a must be direct or owned by at least one profile"},
      {"only a blank profile name", manifest({owned("a", {" "})}),
       "manifest instruction a must be direct or owned by at least one profile"},
      {"instructions checked in sorted order", manifest({owned("b", {}), owned("a", {})}),
       "manifest instruction a must be direct or owned by at least one profile"},
      {"instructions before profiles", manifest({owned("z", {})}, {{"", {}}}),
       "manifest instruction z must be direct or owned by at least one profile"},
      {"blank profile name", manifest({}, {{" ", {}}}), "manifest profile name is required"},
      {"duplicate profile", manifest({}, {{"p", {}}, {"p ", {}}}), "duplicate manifest profile p"},
      {"instruction and profile share a name", manifest({direct("x")}, {{"x", {}}}),
       "manifest resource name x is used by both an instruction and a profile"},
      {"profiles before prompts", manifest({}, {{"", {}}}, {{"", ""}}),
       "manifest profile name is required"},
      {"blank prompt name", manifest({}, {}, {{" ", "p.md"}}), "manifest prompt name is required"},
      {"blank prompt path", manifest({}, {}, {{"r", " "}}), "manifest prompt r path is required"},
      {"duplicate prompt", manifest({}, {}, {{"r", "a.md"}, {"r", "b.md"}}),
       "duplicate manifest prompt r"},
      {"prompt paths equal once cleaned", manifest({}, {}, {{"r2", "./p/x.md"}, {"r1", "p//x.md"}}),
       "manifest prompt path p/x.md is used by both r1 and r2"},
      {"prompts before ownership", manifest({owned("a", {"q"})}, {}, {{"r", ""}}),
       "manifest prompt r path is required"},
      {"unknown profile", manifest({owned("a", {"q"})}),
       "manifest instruction a references unknown profile q"},
      {"missing from profile", manifest({owned("a", {"p"})}, {{"p", {}}}),
       "manifest instruction a is missing from profile p"},
      {"instruction direction first", manifest({owned("a", {"p"}), direct("b")}, {{"p", {"b"}}}),
       "manifest instruction a is missing from profile p"},
      {"unknown instruction", manifest({}, {{"p", {"z"}}}),
       "manifest profile p references unknown instruction z"},
      {"missing ownership", manifest({direct("a")}, {{"p", {"a"}}}),
       "manifest profile p is missing ownership in instruction a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = c.in;
    // Runs on a mutable copy because validate normalises the manifest as it checks.
    const qen::Status s = m.validate();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
  }
}

// Normalisation finishes before the first failing check. Owners are trimmed, deduplicated and
// sorted to {p, q]. The profile's blank and repeated entries vanish while first-seen order b, a
// stays. Instructions are sorted a before b, the path becomes x/y.md and version 0 becomes 1. All
// of this happens even though q is an unknown profile.
TEST(ManifestTest, ValidateNormalisesEvenWhenALaterCheckFails) {
  Manifest m = manifest({owned(" b ", {"q", " p", "q", ""}, true), owned("a", {"p"})},
                        {{" p", {" b", "a", "b", " "}}}, {{"r", " ./x//y.md "}});
  m.Version = 0;
  const qen::Status s = m.validate();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "manifest instruction b references unknown profile q");
  EXPECT_EQ(m, manifest({owned("a", {"p"}), owned("b", {"p", "q"}, true)}, {{"p", {"b", "a"}}},
                        {{"r", "x/y.md"}}));
  EXPECT_EQ(m.Version, 1);
}

// Validation runs after every load and change, so a manifest already in shape is only looked
// at; each row says whether normalize would change it, and normalize must agree.
TEST(ManifestTest, IsNormalizedExactlyWhenNormalizeChangesNothing) {
  struct Case {
    const char* name;
    Manifest in;
    bool want;
  };
  // version0 carries a valid instruction, so its version is the only thing out of shape.
  Manifest version0 = manifest({direct("a")});
  version0.Version = 0;
  // Profile instruction lists and equal instruction names keep their order. A blank instruction
  // name is left in place for validate to reject, so it counts as normalised.
  const Case cases[] = {
      {"empty", NewManifest(), true},
      {"in shape",
       manifest({owned("a", {"p", "q"}, true), owned("b", {"p"})}, {{"p", {"b", "a"}}},
                {{"r", "x/y.md"}}),
       true},
      {"version 0", version0, false},
      {"instructions out of order", manifest({direct("b"), direct("a")}), false},
      {"equal instruction names keep their order", manifest({direct("a"), direct("a")}), true},
      {"instruction name with a space", manifest({direct("a ")}), false},
      {"blank instruction name is left for the rules", manifest({direct("")}), true},
      {"owners out of order", manifest({owned("a", {"q", "p"})}), false},
      {"owner named twice", manifest({owned("a", {"p", "p"})}), false},
      {"blank owner", manifest({owned("a", {"", "p"})}), false},
      {"owner with a space", manifest({owned("a", {" p"})}), false},
      {"profile instructions keep their order", manifest({}, {{"p", {"b", "a"}}}), true},
      {"profile instruction named twice", manifest({}, {{"p", {"a", "b", "a"}}}), false},
      {"profile instruction with a tab", manifest({}, {{"p", {"a\t"}}}), false},
      {"profiles out of order", manifest({}, {{"q", {}}, {"p", {}}}), false},
      {"profile name with a space", manifest({}, {{" p", {}}}), false},
      {"prompt path not clean", manifest({}, {}, {{"r", "./x.md"}}), false},
      {"prompts out of order", manifest({}, {}, {{"s", "a.md"}, {"r", "b.md"}}), false},
      {"prompt name with a space", manifest({}, {}, {{"r ", "a.md"}}), false},
  };
  // Three checks per row: the predicate matches the expectation, normalising a copy changes it
  // exactly when the predicate says no, and the result then counts as normalised.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.isNormalized(), c.want);
    // clone gives an independent copy, so normalising it leaves the table's const row untouched.
    Manifest normalized = c.in.clone();
    normalized.normalize();
    EXPECT_EQ(normalized == c.in, c.want);
    EXPECT_TRUE(normalized.isNormalized());
  }
}

// Ownership is checked on long lists, whose profiles name their instructions in any order; each
// row changes a consistent manifest of forty instructions (i00..i39, every third owned by p,
// i10..i14 also by q) and names the error that must come out, or none.
TEST(ManifestTest, OwnershipOnLongLists) {
  // Zero-padded names i00..i39 sort in numeric order, so the built instruction list is already
  // sorted.
  const auto name = [](int i) { return fmt::format("i{:02}", i); };
  const auto build = [&] {
    Manifest m;
    ManifestProfile p{"p", {}};
    ManifestProfile q{"q", {}};
    // Every instruction is direct. i % 3 == 0 adds owner p (i00, i03, ..., i39) and 10..14 add q,
    // and each is recorded on both sides so the built manifest is consistent; i12, for instance,
    // ends with owners p, q.
    for (int i = 0; i < 40; ++i) {
      ManifestInstruction instruction = direct(name(i));
      if (i % 3 == 0) {
        instruction.Profiles.emplace_back("p");
        p.Instructions.push_back(name(i));
      }
      if (i >= 10 && i < 15) {
        instruction.Profiles.emplace_back("q");
        q.Instructions.push_back(name(i));
      }
      m.Instructions.push_back(std::move(instruction));
    }
    m.Profiles = {p, q};
    return m;
  };
  // Returns a reference into the manifest so that cases can edit a profile's list in place; it
  // assumes the profile exists.
  const auto profile = [](Manifest& m, std::string_view n) -> Names& {
    return m.findProfile(n)->Instructions;
  };
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    std::string want;  // empty: valid
  };
  // Reversing or swapping entries in p's list still passes, so the ownership check does not depend
  // on the order in which a profile names its instructions.
  const Case cases[] = {
      {"as built", [](Manifest&) {}, ""},
      {"profile lists in descending order",
       [&](Manifest& m) { std::reverse(profile(m, "p").begin(), profile(m, "p").end()); }, ""},
      {"profile lists in no order",
       [&](Manifest& m) { std::swap(profile(m, "p")[2], profile(m, "p")[9]); }, ""},
      {"only the first and the last instruction",
       [&](Manifest& m) {
         // Strips p from every owner list, then gives it back only to i00 and i39, so the profile
         // list must match exactly those two.
         for (auto& instruction : m.Instructions) {
           auto& owners = instruction.Profiles;
           owners.erase(std::remove(owners.begin(), owners.end(), "p"), owners.end());
         }
         m.Instructions.front().Profiles = {"p"};
         m.Instructions.back().Profiles = {"p"};
         profile(m, "p") = {name(0), name(39)};
       },
       ""},
      {"an owner the profile does not list",
       [&](Manifest& m) { m.Instructions[7].Profiles = {"q"}; },
       "manifest instruction i07 is missing from profile q"},
      {"a listed name between two instructions",
       [&](Manifest& m) { profile(m, "p").insert(profile(m, "p").begin() + 2, "i03x"); },
       "manifest profile p references unknown instruction i03x"},
      {"a listed name after the last instruction",
       [&](Manifest& m) { profile(m, "q").emplace_back("z"); },
       "manifest profile q references unknown instruction z"},
      {"a listed direct instruction", [&](Manifest& m) { profile(m, "q").push_back(name(20)); },
       "manifest profile q is missing ownership in instruction i20"},
      {"one owner moved to another instruction",
       [&](Manifest& m) {
         // i03 loses owner p while p still lists it, and i04 claims p, which does not list it. The
         // expected message names i04, so the instruction-side fault is reported before the
         // profile-side one.
         m.Instructions[3].Profiles.clear();
         m.Instructions[4].Profiles = {"p"};
       },
       "manifest instruction i04 is missing from profile p"},
      {"a listed instruction owned by the other profile",
       [&](Manifest& m) {
         // p now lists i11, which only q owns, and i13 swaps its owner q for p. The message names
         // i13's instruction-side fault ahead of the profile-side faults for i11 and i13.
         profile(m, "p").push_back(name(11));
         m.Instructions[13].Profiles = {"p"};
       },
       "manifest instruction i13 is missing from profile p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = build();
    c.change(m);
    const qen::Status s = m.validate();
    // Mapping success to an empty string lets valid and invalid rows share one comparison.
    EXPECT_EQ(s.ok() ? "" : s.error().Text(), c.want);
  }
}

// A prompt named like an instruction or profile and an absolute prompt path are both accepted.
// Profiles listed out of order pass because validate sorts them.
TEST(ManifestTest, ValidManifestsPass) {
  Manifest m =
      manifest({owned("a", {"p"}, true), owned("b", {"p", "q"})}, {{"q", {"b"}}, {"p", {"b", "a"}}},
               // a prompt may share its name with an instruction or a profile
               {{"a", "a.md"}, {"p", "/abs/p.md"}});
  EXPECT_TRUE(m.validate().ok());
  EXPECT_TRUE(NewManifest().clone().validate().ok());
}

// ManagedBlockNames gives instruction and profile names together in sorted order, leaving out
// prompts. Status normalises m itself, so Instructions[1] becomes b, and returns a copy. Editing
// the returned list afterwards leaves m's owners unchanged.
TEST(ManifestTest, StatusListsAndLookups) {
  Manifest m = manifest({owned("b", {"c"}, true), direct("a")}, {{"c", {"b"}}},
                        {{"z", "z.md"}, {"y", ".qen-prompts/y.md"}});
  EXPECT_EQ(m.ManagedBlockNames(), (Names{"a", "b", "c"}));

  Result<ManifestStatus> status = m.Status();
  ASSERT_TRUE(status.ok()) << status.error().Text();
  const ManifestStatus want{{{"c", {"b"}}},
                            {{"a", true, {}}, {"b", true, {"c"}}},
                            {{"y", ".qen-prompts/y.md"}, {"z", "z.md"}}};
  EXPECT_EQ(*status, want);
  status->Instructions[1].Profiles.emplace_back("x");
  EXPECT_EQ(m.Instructions[1].Profiles, Names{"c"});
  EXPECT_EQ(m.ListPrompts(), want.Prompts);

  ASSERT_NE(m.findInstruction("b"), nullptr);
  EXPECT_EQ(m.findInstruction("b")->Profiles, Names{"c"});
  EXPECT_EQ(m.findInstruction(" b"), nullptr);
  EXPECT_EQ(m.findInstruction("c"), nullptr);
  EXPECT_NE(m.findProfile("c"), nullptr);
  EXPECT_NE(m.findPrompt("z"), nullptr);
  EXPECT_EQ(m.findPrompt("Z"), nullptr);
  const Manifest& constant = m;
  // Through a const reference, the given path is cleaned of its leading space, ./ and doubled
  // slash before comparing, while a different path such as y.md finds nothing.
  ASSERT_NE(constant.findPromptByPath(" ./.qen-prompts//y.md"), nullptr);
  EXPECT_EQ(constant.findPromptByPath(" ./.qen-prompts//y.md")->Name, "y");
  EXPECT_EQ(constant.findPromptByPath("y.md"), nullptr);

  // Status validates first and returns the broken rule's message instead of a view.
  Manifest broken = manifest({owned("a", {})});
  Result<ManifestStatus> refused = broken.Status();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "manifest instruction a must be direct or owned by at least one profile");
}

// The clone's nested vectors are separate from the original's. NewManifest equals a default
// Manifest, whose version is kManifestVersion.
TEST(ManifestTest, CloneIsIndependent) {
  Manifest m = manifest({owned("a", {"p"})}, {{"p", {"a"}}});
  Manifest copy = m.clone();
  copy.Instructions[0].Profiles.emplace_back("q");
  copy.Profiles[0].Instructions.clear();
  EXPECT_EQ(m.Instructions[0].Profiles, Names{"p"});
  EXPECT_EQ(m.Profiles[0].Instructions, Names{"a"});
  EXPECT_EQ(NewManifest(), Manifest{});
  EXPECT_EQ(NewManifest().Version, kManifestVersion);
}

}  // namespace
}  // namespace qen::agentsfile
