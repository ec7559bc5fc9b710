/*
 * Exercises the manifest's install, update and remove operations for instructions and prompts
 * against one parsed fixture. Each table test copies the parsed Manifest, runs an Operation on the
 * copy and compares the returned Status text word for word. Refusal cases also compare the copy
 * with the original, which shows that a refused call leaves the manifest as it was. Other tests
 * show three further things. A manifest that already breaks a rule is refused before any lookup.
 * Successful changes render sorted and cleaned. Problems with names that need trimming surface
 * only from the validation that runs after the change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/agentsfile/manifest.h"

namespace qen::agentsfile {
namespace {

// On a parse error this marks the test failed but still returns an empty Manifest, so the calling
// test keeps running and reports further mismatches instead of dereferencing a failed Result.
Manifest mustParse(std::string_view content) {
  Result<Manifest> m = ParseManifest(content);
  EXPECT_TRUE(m.ok()) << m.error().Text();
  return m.ok() ? *m : Manifest{};
}

// Like mustParse: a render error fails the test and yields an empty string, so the test can go on
// comparing.
std::string mustRender(const Manifest& m) {
  Result<std::string> text = m.Render();
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text : std::string();
}

// alpha direct; shared by profiles p and q and also direct; beta only in p; prompt review.
constexpr std::string_view kInstalled = R"(instructions:
  - name: alpha
    direct: true
  - name: shared
    direct: true
    profiles: [q, p]
  - name: beta
    profiles: [p]
profiles:
  - name: q
    instructions: [shared]
  - name: p
    instructions: [shared, beta]
prompts:
  - name: review
    path: .qen-prompts/review.md
  - name: other
    path: prompts/other.md
)";

using Operation = std::function<qen::Status(Manifest&)>;

// The fixture lists shared's profiles as [q, p], yet the messages read "p, q", so owners appear
// sorted once parsing has normalised them.
TEST(ManifestOperationsTest, RefusalsLeaveTheManifestUnchanged) {
  struct Case {
    const char* name;
    Operation op;
    std::string want;
  };
  // Instruction lookups compare names exactly, so "Alpha" and " alpha" count as missing rather
  // than matching alpha. Prompt paths are cleaned before comparing, so " ./prompts//other.md" and
  // "prompts/x/../other.md" both collide with prompts/other.md, and the message shows the cleaned
  // path.
  const Case cases[] = {
      {"install instruction named like a profile",
       [](Manifest& m) { return m.InstallInstruction("p"); },
       "could not install instruction p. A profile with the same name already exists in "
       ".qen-instructions.yaml"},
      {"install instruction of two profiles",
       [](Manifest& m) { return m.InstallInstruction("shared"); },
       "could not install instruction shared. The instruction is part of profile p, q"},
      {"install instruction of one profile",
       [](Manifest& m) { return m.InstallInstruction("beta"); },
       "could not install instruction beta. The instruction is part of profile p"},
      {"install instruction twice", [](Manifest& m) { return m.InstallInstruction("alpha"); },
       "could not install instruction alpha. The instruction is already installed directly"},
      {"update missing instruction", [](Manifest& m) { return m.UpdateInstruction("Alpha"); },
       "could not update instruction Alpha. The instruction does not exist in "
       ".qen-instructions.yaml"},
      {"update profile-owned instruction",
       [](Manifest& m) { return m.UpdateInstruction("shared"); },
       "could not update instruction shared. The instruction is part of profile p, q"},
      {"update a profile as instruction", [](Manifest& m) { return m.UpdateInstruction("p"); },
       "could not update instruction p. The instruction does not exist in .qen-instructions.yaml"},
      {"remove missing instruction", [](Manifest& m) { return m.RemoveInstruction(" alpha"); },
       "could not remove instruction  alpha. The instruction does not exist in "
       ".qen-instructions.yaml"},
      {"remove instruction that is direct and in a profile",
       [](Manifest& m) { return m.RemoveInstruction("shared"); },
       "could not remove instruction shared. The instruction is part of profile p, q"},
      {"install existing prompt", [](Manifest& m) { return m.InstallPrompt("review", "x.md"); },
       "could not install prompt review. The prompt already exists in .qen-instructions.yaml"},
      {"install prompt on a used path",
       [](Manifest& m) { return m.InstallPrompt("new", " ./prompts//other.md"); },
       "could not install prompt new. Prompt path prompts/other.md is already used by other"},
      {"update missing prompt", [](Manifest& m) { return m.UpdatePrompt("new", "new.md"); },
       "could not update prompt new. The prompt does not exist in .qen-instructions.yaml"},
      {"update prompt onto another prompt's path",
       [](Manifest& m) { return m.UpdatePrompt("review", "prompts/x/../other.md"); },
       "could not update prompt review. Prompt path prompts/other.md is already used by other"},
      {"remove missing prompt", [](Manifest& m) { return m.RemovePrompt("alpha"); },
       "could not remove prompt alpha. The prompt does not exist in .qen-instructions.yaml"},
  };
  // Parsed once; each case works on its own copy, so one case's change cannot leak into the next.
  const Manifest installed = mustParse(kInstalled);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = installed;
    const qen::Status s = c.op(m);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
    // Equality with the untouched original is what shows that a refusal made no partial change.
    EXPECT_EQ(m, installed);
  }
}

// The fixture is spoiled by an instruction that is neither direct nor owned. Every operation must
// report that rule's message instead of its own lookup error, even UpdateInstruction("x"), whose
// name does not exist.
TEST(ManifestOperationsTest, InvalidManifestRefusesEveryOperationBeforeLookups) {
  const Operation ops[] = {
      [](Manifest& m) { return m.InstallInstruction("alpha"); },
      [](Manifest& m) { return m.UpdateInstruction("x"); },
      [](Manifest& m) { return m.RemoveInstruction("x"); },
      [](Manifest& m) { return m.InstallPrompt("review", "r.md"); },
      [](Manifest& m) { return m.UpdatePrompt("x", "r.md"); },
      [](Manifest& m) { return m.RemovePrompt("x"); },
  };
  for (const Operation& op : ops) {
    // Re-parsed for each operation because an operation may alter the manifest it is given.
    Manifest m = mustParse(kInstalled);
    // Appended after parsing, which bypasses ParseManifest's validation, so only the operation
    // itself can catch the broken rule.
    m.Instructions.push_back({"orphan", false, {}});
    const qen::Status s = op(m);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(),
              "manifest instruction orphan must be direct or owned by at least one profile");
  }
}

// Starts from a one-instruction manifest and applies calls with padded names and unclean paths.
// The render must show trimmed names, cleaned paths and each list sorted by name (b before c, ask
// before zed), whatever order the calls came in.
TEST(ManifestOperationsTest, SuccessfulChanges) {
  Manifest m = mustParse("instructions:\n  - name: c\n    direct: true\n");
  ASSERT_TRUE(m.InstallInstruction(" b ").ok());
  // Name and path are stored trimmed and cleaned, as the render shows zed with
  // .qen-prompts/zed.md.
  ASSERT_TRUE(m.InstallPrompt(" zed ", " ./.qen-prompts//zed.md ").ok());
  ASSERT_TRUE(m.InstallPrompt("ask", ".qen-prompts/ask.md").ok());
  ASSERT_TRUE(m.UpdateInstruction("c").ok());
  // Its own stored path is no conflict; the entry is replaced in place.
  ASSERT_TRUE(m.UpdatePrompt("zed", ".qen-prompts/zed.md").ok());
  // Moving ask to a fresh path is accepted, and the doubled slash is collapsed to other/ask.md.
  ASSERT_TRUE(m.UpdatePrompt("ask", "other//ask.md").ok());
  EXPECT_EQ(mustRender(m), R"(version: 1
instructions:
    - name: b
      direct: true
    - name: c
      direct: true
prompts:
    - name: ask
      path: other/ask.md
    - name: zed
      path: .qen-prompts/zed.md
)");
  ASSERT_TRUE(m.RemoveInstruction("b").ok());
  ASSERT_TRUE(m.RemoveInstruction("c").ok());
  ASSERT_TRUE(m.RemovePrompt("zed").ok());
  // With every instruction removed, the instructions key is left out entirely, while the version
  // line is still written.
  EXPECT_EQ(mustRender(m), "version: 1\nprompts:\n    - name: ask\n      path: other/ask.md\n");
}

// On a direct instruction the update succeeds and the manifest stays equal to its parsed form.
TEST(ManifestOperationsTest, UpdatingADirectInstructionChangesNothing) {
  const Manifest installed = mustParse(kInstalled);
  Manifest m = installed;
  ASSERT_TRUE(m.UpdateInstruction("alpha").ok());
  EXPECT_EQ(m, installed);
}

// Lookups use the name exactly as given, so " alpha " and "p " pass the existence checks. Only the
// validation after the change trims names and then finds the duplicate, blank or clashing name,
// reporting it in validation's own words.
TEST(ManifestOperationsTest, ChangesThatBreakARuleFailTheFinalValidation) {
  struct Case {
    const char* name;
    Operation op;
    std::string want;
  };
  const Case cases[] = {
      {"spaces around an installed name",
       [](Manifest& m) { return m.InstallInstruction(" alpha "); },
       "duplicate manifest instruction alpha"},
      {"blank instruction name", [](Manifest& m) { return m.InstallInstruction(" "); },
       "manifest instruction name is required"},
      {"spaces around a profile name", [](Manifest& m) { return m.InstallInstruction("p "); },
       "manifest resource name p is used by both an instruction and a profile"},
      {"spaces around a prompt name",
       [](Manifest& m) { return m.InstallPrompt("review ", "n.md"); },
       "duplicate manifest prompt review"},
      {"blank prompt path", [](Manifest& m) { return m.InstallPrompt("new", " "); },
       "manifest prompt new path is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = mustParse(kInstalled);
    const qen::Status s = c.op(m);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace qen::agentsfile
