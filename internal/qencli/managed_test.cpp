/*
 * Exercises executeCommand end to end through RunHarness. Each run has a stored login and one
 * tenant, answers the tenant prompt with "1", and checks the printed text and the exact bytes of
 * AGENTS.md, the manifest and prompt files. SetUp seeds the fake service with three instructions,
 * two profiles that share beta, and one prompt. succeeds and fails wrap a run and expect the
 * tenant table first. The tests cover fresh and existing files, the seams left when blocks are
 * removed, profile ownership and notices, refusals that leave files unchanged, subdirectory
 * projects, absolute prompt paths, and service data that cannot be stored.
 */
#include "internal/qencli/managed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

// The harness's record builders under the short names these tests read best with.
model::Instruction instruction(std::string name, std::string readable, std::string content) {
  return testing::makeInstruction(std::move(name), std::move(readable), std::move(content));
}
model::InstructionProfile profile(std::string name, std::string readable, std::string description,
                                  std::vector<model::Instruction> instructions) {
  return testing::makeProfile(std::move(name), std::move(readable), std::move(description),
                              std::move(instructions));
}
model::Prompt prompt(std::string name, std::string content) {
  return testing::makePrompt(std::move(name), std::move(content));
}

// The exact table and question shown for a single tenant; every run in this file prints it before
// anything else.
const std::string kTenantPrompt =
    "Select tenant\n╭───┬──────────────────╮\n│ # │ Tenant           │\n├───┼──────────────────┤\n"
    "│ 1 │ Acme Corp (acme) │\n╰───┴──────────────────╯\n? Tenant number [1-1]: ";

class ManagedTest : public ::testing::Test {
 protected:
  // The profiles carry their own copy of beta ("# Beta rules" only), which differs from the
  // standalone beta, so a profile install writes the profile's copy. Gamma has no readable name,
  // so its heading falls back to "gamma".
  void SetUp() override {
    h.addTenant();
    h.storeLogin();
    h.service().AddInstruction(RunHarness::tenantID(), instruction("alpha", "Alpha", "Use tabs."));
    h.service().AddInstruction(RunHarness::tenantID(),
                               instruction("beta", "Beta", "# Beta rules\n\nBe brief.\n"));
    h.service().AddInstruction(RunHarness::tenantID(), instruction("gamma", "", "Gamma text."));
    h.service().AddProfile(RunHarness::tenantID(),
                           profile("team", "Team rules", "Shared rules",
                                   {instruction("alpha", "Alpha", "Use tabs."),
                                    instruction("beta", "Beta", "# Beta rules")}));
    h.service().AddProfile(
        RunHarness::tenantID(),
        profile("ops", "Ops", "", {instruction("beta", "Beta", "# Beta rules")}));
    model::Prompt review = prompt("review", "# Review\n\nCheck everything.\n");
    h.service().AddPrompt(RunHarness::tenantID(), review);
  }

  // Runs the command with the tenant answer and expects success with this last line.
  void succeeds(const std::vector<std::string>& args, const std::string& lines) {
    // "1\n" on standard input picks the only tenant; lines is everything printed after the table,
    // notices included.
    const auto outcome = h.run(args, "1\n");
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    EXPECT_EQ(outcome.out, kTenantPrompt + lines);
  }

  void fails(const std::vector<std::string>& args, const std::string& error) {
    // Only the error text is checked; callers compare the files themselves.
    const auto outcome = h.run(args, "1\n");
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(), error);
  }

  // The fixture is rebuilt for each test, so every test starts from an empty project directory.
  RunHarness h;
};

TEST_F(ManagedTest, InstallIntoAnEmptyDirectoryCreatesBothFiles) {
  succeeds({"instruction", "install", "alpha"}, "Installed instruction alpha in AGENTS.md.\n");
  // The block ends without a trailing line feed, and the manifest is created with its version
  // line.
  EXPECT_EQ(h.readFile("AGENTS.md"), "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>");
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"),
            "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n");
}

// A prompt install still creates an empty AGENTS.md. Removal deletes the prompt file but keeps the
// .qen-prompts directory, and leaves a manifest with only the version line.
TEST_F(ManagedTest, PromptInstallCreatesPromptDirectoryAndEmptyAgentsFile) {
  succeeds({"prompt", "install", "review"}, "Installed prompt review in .qen-prompts/review.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"), "");
  EXPECT_EQ(h.readFile(".qen-prompts/review.md"), "# Review\n\nCheck everything.\n");
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"),
            "version: 1\nprompts:\n    - name: review\n      path: .qen-prompts/review.md\n");

  succeeds({"prompt", "update", "review"}, "Updated prompt review in .qen-prompts/review.md.\n");
  succeeds({"prompt", "remove", "review"}, "Removed prompt review from .qen-prompts/review.md.\n");
  EXPECT_FALSE(h.exists(".qen-prompts/review.md"));
  EXPECT_TRUE(h.exists(".qen-prompts"));
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"), "version: 1\n");
}

TEST_F(ManagedTest, UserTextIsKeptAndBlocksAreUpdatedAndRemovedWithTheirSeams) {
  // The CRLF user text must come back byte for byte; new blocks are appended after two line feeds.
  const std::string user = "# My project\r\n\r\nKeep this exactly.";
  h.writeFile("AGENTS.md", user);
  succeeds({"instruction", "install", "alpha"}, "Installed instruction alpha in AGENTS.md.\n");
  succeeds({"instruction", "install", "beta"}, "Installed instruction beta in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            user +
                "\n\n<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n<qen:beta>\n# Beta "
                "rules\n\nBe brief.\n</qen:beta>");

  // An update replaces the block in place; the text around it stays.
  h.writeFile("AGENTS.md", h.readFile("AGENTS.md") + "\n\nTrailing notes.\n");
  // Re-adding alpha replaces the service's copy, so the update picks up the new content.
  h.service().AddInstruction(RunHarness::tenantID(), instruction("alpha", "Alpha", "Use spaces."));
  succeeds({"instruction", "update", "alpha"}, "Updated instruction alpha in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            user +
                "\n\n<qen:alpha>\n# Alpha\n\nUse spaces.\n</qen:alpha>\n\n<qen:beta>\n# Beta "
                "rules\n\nBe brief.\n"
                "</qen:beta>\n\nTrailing notes.\n");

  // Removing joins the text around the block, dropping only one line feed at the seam.
  succeeds({"instruction", "remove", "beta"}, "Removed instruction beta in AGENTS.md.\n");
  // Worked seam: "\n\n" before beta plus "\n\n" after it is four line feeds, minus one leaves
  // three between alpha and the trailing notes.
  EXPECT_EQ(h.readFile("AGENTS.md"),
            user + "\n\n<qen:alpha>\n# Alpha\n\nUse spaces.\n</qen:alpha>\n\n\nTrailing notes.\n");
  succeeds({"instruction", "remove", "alpha"}, "Removed instruction alpha in AGENTS.md.\n");
  // Same rule again: two before alpha plus three after is five, minus one leaves four.
  EXPECT_EQ(h.readFile("AGENTS.md"), user + "\n\n\n\nTrailing notes.\n");
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"), "version: 1\n");
}

// With alpha installed directly, the team install skips it with a notice, writes the team block
// after alpha, and appends beta after team.
TEST_F(ManagedTest, ProfilesShareInstructionsWithNotices) {
  succeeds({"instruction", "install", "alpha"}, "Installed instruction alpha in AGENTS.md.\n");
  succeeds({"profile", "install", "team"},
           "Skipped instruction alpha for profile team. This instruction was already installed "
           "directly.\n"
           "Installed profile team in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n"
            "<qen:team>\n# Team rules\n\nShared rules\n\nIncluded instructions:\n- `alpha`\n- "
            "`beta`\n</qen:team>\n\n"
            "<qen:beta>\n# Beta rules\n</qen:beta>");
  // beta is already held by team, so ops skips it with a notice.
  succeeds({"profile", "install", "ops"},
           "Skipped instruction beta for profile ops. This instruction was already installed by "
           "profile team.\n"
           "Installed profile ops in AGENTS.md.\n");

  // Blocks that another owner still holds stay when a profile goes.
  fails({"instruction", "remove", "beta"},
        "could not remove instruction beta. The instruction is part of profile ops, team");
  // Removing team keeps beta, since ops still holds it, and joins the seam: two plus two line
  // feeds minus one leaves three after alpha. The manifest now names only ops as beta's owner.
  succeeds({"profile", "remove", "team"}, "Removed profile team in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n\n<qen:beta>\n# Beta "
            "rules\n</qen:beta>\n\n"
            "<qen:ops>\n# Ops\n\nIncluded instructions:\n- `beta`\n</qen:ops>");
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"),
            "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n    - name: beta\n  "
            "    profiles:\n"
            "        - ops\nprofiles:\n    - name: ops\n      instructions:\n        - beta\n");
  // With ops gone, beta has no owner left, so both the ops block and the beta block go, while the
  // direct alpha stays.
  succeeds({"profile", "remove", "ops"}, "Removed profile ops in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"), "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n\n\n");
}

// The updated team holds only gamma, so alpha and beta lose their only owner and their blocks are
// removed, while gamma is appended with its technical name as heading.
TEST_F(ManagedTest, ProfileUpdateRemovesBlocksWithoutOwner) {
  succeeds({"profile", "install", "team"}, "Installed profile team in AGENTS.md.\n");
  h.service().AddProfile(
      RunHarness::tenantID(),
      profile("team", "Team rules", "", {instruction("gamma", "", "Gamma text.")}));
  succeeds({"profile", "update", "team"}, "Updated profile team in AGENTS.md.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            "<qen:team>\n# Team rules\n\nIncluded instructions:\n- `gamma`\n</qen:team>\n\n\n\n"
            "<qen:gamma>\n# gamma\n\nGamma text.\n</qen:gamma>");
}

// The files after the team install are the baseline; each refused command must leave both files
// byte-identical. The not-found texts come from the fake service, because those refusals happen at
// the service read.
TEST_F(ManagedTest, RefusalsLeaveEveryFileUntouched) {
  succeeds({"profile", "install", "team"}, "Installed profile team in AGENTS.md.\n");
  const std::string agents = h.readFile("AGENTS.md");
  const std::string manifest = h.readFile(".qen-instructions.yaml");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"instruction", "install", "alpha"},
       "could not install instruction alpha. The instruction is part of profile team"},
      {{"instruction", "update", "beta"},
       "could not update instruction beta. The instruction is part of profile team"},
      {{"instruction", "install", "team"}, "read instruction team: instruction not found"},
      {{"profile", "install", "team"},
       "could not install profile team. The profile already exists in .qen-instructions.yaml"},
      {{"profile", "update", "ops"},
       "could not update profile ops. The profile does not exist in .qen-instructions.yaml"},
      {{"profile", "remove", "ops"},
       "could not remove profile ops. The profile does not exist in .qen-instructions.yaml"},
      {{"prompt", "update", "review"},
       "could not update prompt review. The prompt does not exist in .qen-instructions.yaml"},
      {{"prompt", "update", "missing"}, "read prompt missing: not found"},
      {{"prompt", "remove", "review"},
       "could not remove prompt review. The prompt does not exist in .qen-instructions.yaml"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    fails(args, error);
    EXPECT_EQ(h.readFile("AGENTS.md"), agents);
    EXPECT_EQ(h.readFile(".qen-instructions.yaml"), manifest);
  }
}

// Only the tenant list is requested: the project load fails after the tenant is chosen and before
// any resource is read, and no AGENTS.md is created.
TEST_F(ManagedTest, UpdateOrRemoveWithoutAProjectFailsAfterTheTenantIsChosen) {
  const auto outcome = h.run({"instruction", "update", "alpha"}, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), "AGENTS file AGENTS.md does not exist");
  EXPECT_EQ(outcome.out, kTenantPrompt);
  for (const auto& request : h.service().Requests()) EXPECT_EQ(request.Path, "/api/v1/tenants");
  EXPECT_FALSE(h.exists("AGENTS.md"));
}

// The prompt path is stored relative to the docs project, so the message shows
// ".qen-prompts/review.md". The second agents-file spelling is cleaned to "docs/AGENTS.md", so
// both installs share one manifest in docs.
TEST_F(ManagedTest, ProjectInASubdirectory) {
  ASSERT_EQ(mkdir("docs", 0755), 0);
  succeeds({"prompt", "install", "review", "--agents-file", "docs/AGENTS.md"},
           "Installed prompt review in .qen-prompts/review.md.\n");
  EXPECT_EQ(h.readFile("docs/.qen-prompts/review.md"), "# Review\n\nCheck everything.\n");
  succeeds({"instruction", "install", "alpha", "--agents-file", "./docs/../docs/AGENTS.md"},
           "Installed instruction alpha in docs/AGENTS.md.\n");
  EXPECT_EQ(h.readFile("docs/.qen-instructions.yaml"),
            "version: 1\ninstructions:\n    - name: alpha\n      direct: true\nprompts:\n    - "
            "name: review\n"
            "      path: .qen-prompts/review.md\n");
}

// The manifest has no version line and an absolute prompt path outside .qen-prompts; update writes
// to that stored path and names it in the message, and remove deletes that file.
TEST_F(ManagedTest, PromptWithAbsoluteStoredPath) {
  h.writeFile("AGENTS.md", "");
  h.writeFile("elsewhere.md", "old");
  h.writeFile(".qen-instructions.yaml",
              "prompts:\n    - name: review\n      path: " + h.projectDir() + "/elsewhere.md\n");
  succeeds({"prompt", "update", "review"},
           "Updated prompt review in " + h.projectDir() + "/elsewhere.md.\n");
  EXPECT_EQ(h.readFile("elsewhere.md"), "# Review\n\nCheck everything.\n");
  succeeds({"prompt", "remove", "review"}, "Removed prompt review from .qen-prompts/review.md.\n");
  EXPECT_FALSE(h.exists("elsewhere.md"));
}

// The service's answers are outside input: names become block tags and file names, and a
// block's content is read back only up to its own end tag.
TEST_F(ManagedTest, UnsafeServiceDataIsRefusedBeforeAnythingIsWritten) {
  // A prompt named "../../escape" would follow the default layout to
  // ".qen-prompts/../../escape.md", which lands one level above the project as "../escape.md". The
  // last check confirms nothing was written there.
  h.writeFile("AGENTS.md", "# Mine\n");
  h.service().AddPrompt(RunHarness::tenantID(), prompt("../../escape", "x"));
  h.service().AddInstruction(RunHarness::tenantID(), instruction("two words", "", "x"));
  h.service().AddInstruction(RunHarness::tenantID(),
                             instruction("closer", "", "a\n</qen:closer>\nb"));
  h.service().AddProfile(
      RunHarness::tenantID(),
      profile("bad-member", "", "", {instruction("ok", "", "x"), instruction(" spaced", "", "x")}));
  h.service().AddProfile(RunHarness::tenantID(), profile("desc", "", "</qen:desc>", {}));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"prompt", "install", "../../escape"},
       "prompt technical name \"../../escape\" cannot be used as a file name"},
      {{"instruction", "install", "two words"},
       "instruction technical name \"two words\" cannot be used as a managed block name: only "
       "letters, digits, "
       "\".\", \"_\" and \"-\" are allowed"},
      {{"instruction", "install", "closer"},
       "instruction closer cannot be stored: its content contains its own end tag </qen:closer>"},
      {{"profile", "install", "bad-member"},
       "instruction technical name \" spaced\" cannot be used as a managed block name: only "
       "letters, digits, "
       "\".\", \"_\" and \"-\" are allowed"},
      {{"profile", "install", "desc"},
       "profile desc cannot be stored: its content contains its own end tag </qen:desc>"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    fails(args, error);
    // Every refusal leaves the user's file as it was and never creates a manifest, since the
    // checks run before any write.
    EXPECT_EQ(h.readFile("AGENTS.md"), "# Mine\n");
    EXPECT_FALSE(h.exists(".qen-instructions.yaml"));
  }
  EXPECT_FALSE(h.exists("../escape.md"));
}

// Any action outside the three managed ones gives an empty verb.
TEST(ManagedMessagesTest, VerbsAndUnsupportedCommands) {
  EXPECT_EQ(verbForAction("install"), "Installed");
  EXPECT_EQ(verbForAction("update"), "Updated");
  EXPECT_EQ(verbForAction("remove"), "Removed");
  EXPECT_EQ(verbForAction("other"), "");
}

}  // namespace
}  // namespace qen::qencli
