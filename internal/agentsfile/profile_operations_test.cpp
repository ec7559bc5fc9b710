/*
 * Tests the profile operations of Manifest end to end: a worked install, update and remove
 * sequence checked against rendered YAML, the wording and order of skip notices, release of
 * dropped and orphaned instructions, refusals that leave the manifest equal to its prior state,
 * validation on both sides of a change and behaviour with very large profiles. Manifests come from
 * parsed YAML or NewManifest, and profiles from a helper that builds instructions from names.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/agentsfile/manifest.h"

namespace qen::agentsfile {
namespace {

using Names = std::vector<std::string>;

// A parse failure is recorded as a non-fatal expectation and an empty Manifest is returned, so the
// test goes on and fails on its later checks.
Manifest mustParse(std::string_view content) {
  Result<Manifest> m = ParseManifest(content);
  EXPECT_TRUE(m.ok()) << m.error().Text();
  return m.ok() ? *m : Manifest{};
}

std::string mustRender(const Manifest& m) {
  Result<std::string> text = m.Render();
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text : std::string();
}

// Each instruction's content is derived from its name.
model::InstructionProfile profile(std::string name, const Names& instructions) {
  model::InstructionProfile p;
  p.TechnicalName = std::move(name);
  for (const std::string& i : instructions) {
    model::Instruction instruction;
    instruction.TechnicalName = i;
    instruction.Content = "content of " + i;
    p.Instructions.push_back(instruction);
  }
  return p;
}

TEST(ProfileOperationsTest, WorkedSequence) {
  Manifest m = NewManifest();
  // With "a" installed directly first, installing P over {"a", "b"} skips "a" with a notice but
  // still adds P as its second owner.
  ASSERT_TRUE(m.InstallInstruction("a").ok());

  Result<Names> notices = m.InstallProfile(profile("P", {"a", "b"}));
  ASSERT_TRUE(notices.ok()) << notices.error().Text();
  EXPECT_EQ(*notices,
            Names{"Skipped instruction a for profile P. This instruction was already installed "
                  "directly."});
  EXPECT_EQ(mustRender(m), R"(version: 1
instructions:
    - name: a
      direct: true
      profiles:
        - P
    - name: b
      profiles:
        - P
profiles:
    - name: P
      instructions:
        - a
        - b
)");
  // While P owns "a", each instruction operation on it is refused, with the verb carried into the
  // message.
  for (const auto& [verb, op] :
       std::vector<std::pair<std::string, std::function<qen::Status(Manifest&)>>>{
           {"install", [](Manifest& x) { return x.InstallInstruction("a"); }},
           {"update", [](Manifest& x) { return x.UpdateInstruction("a"); }},
           {"remove", [](Manifest& x) { return x.RemoveInstruction("a"); }}}) {
    const qen::Status refused = op(m);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Text(),
              "could not " + verb + " instruction a. The instruction is part of profile P");
  }

  Result<ProfileSync> updated = m.UpdateProfile(profile("P", {"b", "c"}));
  ASSERT_TRUE(updated.ok()) << updated.error().Text();
  // Dropping "a" only takes P off it because it is direct, "b" stays and "c" is new, so there are
  // no notices and nothing is removed.
  EXPECT_EQ(*updated, ProfileSync{});
  EXPECT_EQ(mustRender(m), R"(version: 1
instructions:
    - name: a
      direct: true
    - name: b
      profiles:
        - P
    - name: c
      profiles:
        - P
profiles:
    - name: P
      instructions:
        - b
        - c
)");

  Result<Names> removed = m.RemoveProfile("P");
  ASSERT_TRUE(removed.ok()) << removed.error().Text();
  // Neither "b" nor "c" has another owner, so both are deleted and returned in profile order; the
  // empty profiles section does not appear in the rendered text.
  EXPECT_EQ(*removed, (Names{"b", "c"}));
  EXPECT_EQ(mustRender(m), "version: 1\ninstructions:\n    - name: a\n      direct: true\n");
}

TEST(ProfileOperationsTest, NoticesNameTheOwnersBeforeTheTakeOver) {
  Manifest m = mustParse(R"(instructions:
  - {name: d, direct: true}
  - {name: one, profiles: [Q]}
  - {name: three, direct: true, profiles: [R, Q]}
profiles:
  - {name: Q, instructions: [one, three]}
  - {name: R, instructions: [three]}
)");
  // S lists "three" twice; the repeat gives no second notice and is left out of the stored list.
  Result<Names> notices = m.InstallProfile(profile("S", {"three", "new", "one", "d", "three"}));
  ASSERT_TRUE(notices.ok()) << notices.error().Text();
  // Notices follow S's first occurrences and name the owners before S joined; "three" reads Q, R
  // although the YAML lists R, Q.
  EXPECT_EQ(*notices, (Names{
                          "Skipped instruction three for profile S. This instruction was already "
                          "installed directly and by profiles Q, R.",
                          "Skipped instruction one for profile S. This instruction was already "
                          "installed by profile Q.",
                          "Skipped instruction d for profile S. This instruction was already "
                          "installed directly.",
                      }));
  ASSERT_NE(m.findProfile("S"), nullptr);
  EXPECT_EQ(m.findProfile("S")->Instructions, (Names{"three", "new", "one", "d"}));
  // After S joins, the owner list is sorted.
  EXPECT_EQ(m.findInstruction("three")->Profiles, (Names{"Q", "R", "S"}));
  EXPECT_EQ(m.findInstruction("new")->Profiles, Names{"S"});
  EXPECT_FALSE(m.findInstruction("new")->Direct);

  // Updating with the same list takes nothing over again and releases nothing.
  Result<ProfileSync> again = m.UpdateProfile(profile("S", {"three", "new", "one", "d"}));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, ProfileSync{});
}

TEST(ProfileOperationsTest, UpdateReleasesDroppedInstructions) {
  Manifest m = mustParse(R"(instructions:
  - {name: mine, profiles: [P]}
  - {name: shared, profiles: [P, Q]}
  - {name: direct, direct: true, profiles: [P]}
  - {name: kept, profiles: [P]}
profiles:
  - {name: P, instructions: [mine, shared, direct, kept]}
  - {name: Q, instructions: [shared]}
)");
  // Tracing the release: "mine", "shared" and "direct" leave P; "shared" keeps Q and "direct"
  // keeps its flag, so only "mine" is deleted.
  Result<ProfileSync> updated = m.UpdateProfile(profile("P", {"kept"}));
  ASSERT_TRUE(updated.ok()) << updated.error().Text();
  EXPECT_EQ(updated->Notices, Names{});
  EXPECT_EQ(updated->Removed, Names{"mine"});
  EXPECT_EQ(m.findInstruction("mine"), nullptr);
  EXPECT_EQ(m.findInstruction("shared")->Profiles, Names{"Q"});
  EXPECT_EQ(m.findInstruction("direct")->Profiles, Names{});
  EXPECT_TRUE(m.findInstruction("direct")->Direct);

  // Removing Q then orphans "shared".
  Result<Names> removed = m.RemoveProfile("Q");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, Names{"shared"});
}

TEST(ProfileOperationsTest, RemoveReturnsOnlyUnownedInstructionsInProfileOrder) {
  Manifest m = mustParse(R"(instructions:
  - {name: z, profiles: [P]}
  - {name: y, profiles: [P]}
  - {name: x, profiles: [P, Q]}
  - {name: w, direct: true, profiles: [P]}
profiles:
  - {name: P, instructions: [z, x, w, y]}
  - {name: Q, instructions: [x]}
)");
  Result<Names> removed = m.RemoveProfile("P");
  ASSERT_TRUE(removed.ok()) << removed.error().Text();
  // x keeps Q and w is direct, so only z and y are returned.
  EXPECT_EQ(*removed, (Names{"z", "y"}));
  // What remains is profile Q and instructions w and x, listed sorted.
  EXPECT_EQ(m.ManagedBlockNames(), (Names{"Q", "w", "x"}));
}

TEST(ProfileOperationsTest, Refusals) {
  constexpr std::string_view installed = R"(instructions:
  - {name: a, direct: true}
  - {name: b, profiles: [P]}
profiles:
  - {name: P, instructions: [b]}
)";
  struct Case {
    const char* name;
    std::function<Status(Manifest&)> op;
    std::string want;
  };
  // The adapters turn each operation's Result into a Status so all cases fit one table.
  const auto install = [](const model::InstructionProfile& p) {
    return [p](Manifest& m) -> Status {
      Result<Names> r = m.InstallProfile(p);
      return r.ok() ? Status{} : Status{r.error()};
    };
  };
  const auto update = [](const model::InstructionProfile& p) {
    return [p](Manifest& m) -> Status {
      Result<ProfileSync> r = m.UpdateProfile(p);
      return r.ok() ? Status{} : Status{r.error()};
    };
  };
  const auto remove = [](const std::string& name) {
    return [name](Manifest& m) -> Status {
      Result<Names> r = m.RemoveProfile(name);
      return r.ok() ? Status{} : Status{r.error()};
    };
  };
  // Each refusal is raised before any edit; the " P" case shows the profile lookup is exact and
  // quotes the name untrimmed, hence the double space.
  const Case cases[] = {
      {"install under an instruction's name", install(profile("a", {})),
       "could not install profile a. An instruction with the same name already exists in "
       ".qen-instructions.yaml"},
      {"install twice", install(profile("P", {})),
       "could not install profile P. The profile already exists in .qen-instructions.yaml"},
      {"update missing", update(profile("Q", {})),
       "could not update profile Q. The profile does not exist in .qen-instructions.yaml"},
      {"update is exact", update(profile(" P", {})),
       "could not update profile  P. The profile does not exist in .qen-instructions.yaml"},
      {"remove missing", remove("a"),
       "could not remove profile a. The profile does not exist in .qen-instructions.yaml"},
  };
  const Manifest before = mustParse(installed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from its own copy, and the final check proves the refused call left it
    // unchanged.
    Manifest m = before;
    const Status s = c.op(m);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
    EXPECT_EQ(m, before);
  }
}

TEST(ProfileOperationsTest, ValidationBeforeAndAfterTheChange) {
  Manifest invalid = mustParse("instructions:\n  - {name: a, direct: true}\n");
  // An unsupported version set after parsing fails the first validation, so all three operations
  // are refused.
  invalid.Version = 3;
  Result<Names> refused = invalid.InstallProfile(profile("P", {}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "unsupported manifest version 3");
  ASSERT_FALSE(invalid.RemoveProfile("P").ok());
  ASSERT_FALSE(invalid.UpdateProfile(profile("P", {})).ok());

  // The exact lookup misses " a", the appended entry is trimmed by validation and collides.
  Manifest m = mustParse("instructions:\n  - {name: a, direct: true}\n");
  Result<Names> duplicate = m.InstallProfile(profile("P", {" a", "b"}));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().Text(), "duplicate manifest instruction a");

  Manifest blank = NewManifest();
  // A blank profile name is stored trimmed to empty, which the closing validation rejects.
  Result<Names> blankName = blank.InstallProfile(profile(" ", {}));
  ASSERT_FALSE(blankName.ok());
  EXPECT_EQ(blankName.error().Text(), "manifest profile name is required");
}

TEST(ProfileOperationsTest, ScalesLinearlyWithLargeProfiles) {
  // Not a timing test: a profile of 20,000 instructions over a manifest of 20,000 entries
  // finishes at once only when every lookup is a hash or binary search.
  Manifest m = NewManifest();
  Names names;
  for (int i = 0; i < 20000; ++i) {
    names.push_back(fmt::format("i{}", i));
    // The direct d entries share no name with the profile, so they only enlarge the manifest the
    // lookups search.
    m.Instructions.push_back({fmt::format("d{}", i), true, {}});
  }
  Result<Names> notices = m.InstallProfile(profile("P", names));
  ASSERT_TRUE(notices.ok()) << notices.error().Text();
  EXPECT_TRUE(notices->empty());
  Names half(names.begin(), names.begin() + 10000);
  Result<ProfileSync> updated = m.UpdateProfile(profile("P", half));
  ASSERT_TRUE(updated.ok());
  // The dropped half had no other owner, so every one of those entries is deleted.
  EXPECT_EQ(updated->Removed.size(), 10000u);
  Result<Names> removed = m.RemoveProfile("P");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->size(), 10000u);
  // Only the 20,000 direct entries remain.
  EXPECT_EQ(m.Instructions.size(), 20000u);
}

}  // namespace
}  // namespace qen::agentsfile
