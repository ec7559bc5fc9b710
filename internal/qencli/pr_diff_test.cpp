/*
 * Tests pr diff end to end through RunHarness, which runs the command against a fake service
 * holding accepted instructions, profiles and prompts, and a working directory holding AGENTS.md
 * and the manifest. Helpers build manifests, numbered texts and UUIDs. PRDiffTest adds a tenant
 * and a stored login in SetUp, so each run only asks for the tenant number, which diff() answers.
 * The expected outputs check the hunk layout, the extra final line, entry order and separation,
 * the --exit-code count, the no-target and no-change messages, and escaping on a console. The last
 * tests call colorizeUnifiedDiff, buildResourceDiff and the helpers directly.
 */
#include "internal/qencli/pr_diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::Outcome;
using testing::RunHarness;

using testing::afterTenantQuestion;
using testing::block;

// Example: {"x"} gives a version 1 manifest listing x as a direct instruction, the form used by
// the single-instruction tests.
std::string directInstructionsManifest(const std::vector<std::string>& names) {
  std::string text = "version: 1\ninstructions:\n";
  for (const auto& name : names) text += fmt::format("    - name: {}\n      direct: true\n", name);
  return text;
}

// "l1\n" ... "lN\n", with the lines named in `changed` upper-cased.
std::string numbered(int count, const std::vector<int>& changed = {}) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    // Example: numbered(3, {2}) gives "l1\nL2\nl3\n".
    const bool upper = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += fmt::format("{}{}\n", upper ? "L" : "l", i);
  }
  return text;
}

model::UUID uuid(int n) {
  // uuid(50) puts 000000000050 in the last group; the parse result is dereferenced, so n must fit
  // in 12 digits.
  return *model::UUID::Parse(fmt::format("00000000-0000-4000-8000-{:012d}", n));
}

class PRDiffTest : public ::testing::Test {
 protected:
  // A tenant and a stored login let each run skip the sign-in and go straight to the tenant
  // question.
  void SetUp() override {
    h.addTenant();
    h.storeLogin();
  }

  void acceptInstruction(const std::string& name, const std::string& content, int id = 1,
                         const std::string& version = "1.0.0") {
    // Each call adds a record under the harness tenant; tests with several instructions pass
    // distinct ids.
    model::Instruction record;
    record.ID = uuid(id);
    record.TechnicalName = name;
    record.Content = content;
    record.Version = version;
    h.service().AddInstruction(RunHarness::tenantID(), record);
  }

  void acceptPrompt(const std::string& name, const std::string& content) {
    // Every prompt gets id 90, so each test adds at most one prompt.
    model::Prompt record;
    record.ID = uuid(90);
    record.TechnicalName = name;
    record.Content = content;
    record.Version = "1.0.0";
    h.service().AddPrompt(RunHarness::tenantID(), record);
  }

  // The project of the profile tests: profile team with instruction alpha, and the service's
  // versions of both (alpha 1.2.0 pinned with "^1.0" at the service).
  void profileProject(std::string_view extraBlocks = "", std::string_view extraManifest = "") {
    // The alpha block matches the service's "# Alpha", so within this project only the team
    // profile can differ.
    h.writeFile("AGENTS.md",
                block("team", "# Team rules\n\nShared rules\n\nIncluded instructions:\n- `alpha`") +
                    block("alpha", "# Alpha") + std::string(extraBlocks));
    // extraManifest is inserted after alpha's entry, inside the instructions list, so extra
    // entries must be indented as list items.
    h.writeFile(".qen-instructions.yaml",
                fmt::format("version: 1\ninstructions:\n    - name: alpha\n"
                            "      profiles:\n        - team\n{}"
                            "profiles:\n    - name: team\n      instructions:\n"
                            "        - alpha\n",
                            extraManifest));
    acceptInstruction("alpha", "# Alpha", 1, "1.2.0");
    model::InstructionProfile team;
    team.ID = uuid(50);
    team.TechnicalName = "team";
    team.ReadableName = "Team rules";
    team.Description = "Shared rules";
    // The service pins alpha with "^1.0", while the local rendering pins the accepted version as
    // "=1.2.0"; this is the one line the profile tests expect to differ.
    team.InstructionRefs = {{uuid(1), "alpha", "Alpha", "^1.0", "1.2.0"}};
    team.Version = "3.0.0";
    h.service().AddProfile(RunHarness::tenantID(), team);
  }

  Outcome diff(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"pr", "diff"};
    full.insert(full.end(), args.begin(), args.end());
    // "1\n" answers the tenant number question with the only tenant.
    return h.run(full, "1\n");
  }

  RunHarness h;
};

TEST_F(PRDiffTest, OneChangedLine) {
  acceptInstruction("x", "a\nb\nc\n");
  // The block has no final LF and the accepted text has one; both split into four lines, so only
  // b/B differs, and the extra empty line is the last context line.
  h.writeFile("AGENTS.md", block("x", "a\nB\nc"));
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x"}));
  const Outcome o = diff({"instruction", "x"});
  ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(o), R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,4 +1,4 @@
 a
-b
+B
 c
 
)");
  // The harness terminal is not a console here, so the entry is uncoloured.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << "no colours when output is not a console";
}

TEST_F(PRDiffTest, HunksAreSplitByMoreThanSixUnchangedLines) {
  struct Case {
    const char* name;
    std::vector<int> changed;
    std::string want;
  };
  const Case cases[] = {
      {"seven lines apart: two hunks", {2, 10}, R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,5 +1,5 @@
 l1
-l2
+L2
 l3
 l4
 l5
@@ -7,7 +7,7 @@
 l7
 l8
 l9
-l10
+L10
 l11
 l12
 l13
)"},
      {"six lines apart: one hunk", {2, 9}, R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,12 +1,12 @@
 l1
-l2
+L2
 l3
 l4
 l5
 l6
 l7
 l8
-l9
+L9
 l10
 l11
 l12
)"},
  };
  acceptInstruction("x", numbered(20));
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.writeFile("AGENTS.md", block("x", numbered(20, c.changed)));
    const Outcome o = diff({"instruction", "x"});
    ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
    EXPECT_EQ(afterTenantQuestion(o), c.want);
  }
}

TEST_F(PRDiffTest, EmptyLinesAndFinalLineBreaks) {
  struct Case {
    const char* name;
    std::string accepted;
    std::string blockContent;
    std::string want;
  };
  // Traced through the splitting: "a\n" gives "a\n","\n" and "a\n\n" gives "a\n","\n","\n", so one
  // empty line is added; "a\nb\n\n" gives four lines and "a\nb" three; "# X\n\nbody" and its
  // LF-ended form split alike, so the empty diff ends in the no-changes message; "a\nb" and "a\nc"
  // give three lines each.
  const Case cases[] = {
      {"local gains a final empty line", "a\n", "a\n\n", R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,2 +1,3 @@
 a
 
+
)"},
      {"accepted ends with two line feeds", "a\nb\n\n", "a\nb", R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,4 +1,3 @@
 a
 b
 
-
)"},
      {"only the final line break differs", "# X\n\nbody\n", "# X\n\nbody",
       "No local changes for instruction x.\n"},
      {"last line changed, neither text ends in a line break", "a\nb", "a\nc",
       "--- accepted/instruction/x\n+++ local/instruction/x\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n \n"},
  };
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case stores x at the service with the case's text before writing the block and running.
    acceptInstruction("x", c.accepted);
    h.writeFile("AGENTS.md", block("x", c.blockContent));
    const Outcome o = diff({"instruction", "x"});
    ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
    EXPECT_EQ(afterTenantQuestion(o), c.want);
  }
}

TEST_F(PRDiffTest, ResourceOnOneSideOnly) {
  h.writeFile("AGENTS.md", block("x", "# X\nline"));
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x"}));
  acceptInstruction("remote-only", "a\nb\n", 2);

  // The accepted text of a resource the service does not know is "\n", so the extra empty line
  // of both texts leaves one removed empty line.
  const Outcome onlyLocal = diff({"instruction", "x"});
  ASSERT_TRUE(onlyLocal.status.ok()) << onlyLocal.status.error().Text();
  // The local side "# X\nline" splits into three lines against the two "\n" lines of the empty
  // accepted side, hence -1,2 +1,3.
  EXPECT_EQ(afterTenantQuestion(onlyLocal), R"(--- accepted/instruction/x
+++ local/instruction/x
@@ -1,2 +1,3 @@
+# X
+line
 
-
)");

  // Without a local block the local text is empty; its two "\n" lines are set against
  // "a\n","b\n","\n", hence -1,3 +1,2.
  const Outcome onlyRemote = diff({"instruction", "remote-only"});
  ASSERT_TRUE(onlyRemote.status.ok()) << onlyRemote.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(onlyRemote), R"(--- accepted/instruction/remote-only
+++ local/instruction/remote-only
@@ -1,3 +1,2 @@
-a
-b
 
+
)");

  // Neither side has text, so the texts are equal and the message names the instruction.
  const Outcome neither = diff({"instruction", "ghost"});
  ASSERT_TRUE(neither.status.ok()) << neither.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(neither), "No local changes for instruction ghost.\n");

  // The expected output shows that a profile missing on both sides still renders a local
  // readable_name line, so it differs from the empty accepted side.
  const Outcome ghostProfile = diff({"profile", "ghost_name"});
  ASSERT_TRUE(ghostProfile.status.ok()) << ghostProfile.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(ghostProfile), R"(--- accepted/profile/ghost_name
+++ local/profile/ghost_name
@@ -1,2 +1,2 @@
+readable_name: Ghost Name
 
-
)");
}

TEST_F(PRDiffTest, ProfileComparesRefsPinnedToAcceptedVersions) {
  profileProject();
  const Outcome o = diff({"profile", "team"});
  ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(o), R"(--- accepted/profile/team
+++ local/profile/team
@@ -3,5 +3,5 @@
   Shared rules
 instruction_refs:
   - technical_name: alpha
-    version_constraint: ^1.0
+    version_constraint: =1.2.0
 
)");
}

TEST_F(PRDiffTest, AllPrintsChangedResourcesInTypeOrderSeparatedByOneEmptyLine) {
  // beta differs from the service's "old" and delta matches it, so delta is left out of the
  // output.
  profileProject(block("beta", "new") + block("delta", "same"),
                 "    - name: beta\n      direct: true\n    - name: delta\n      direct: true\n");
  acceptInstruction("beta", "old\n", 2);
  acceptInstruction("delta", "same\n", 3);
  // The prompts section is appended after the manifest that profileProject wrote, pointing at a
  // file under .qen-prompts.
  h.writeFile(".qen-instructions.yaml",
              h.readFile(".qen-instructions.yaml") +
                  "prompts:\n    - name: review\n      path: .qen-prompts/review.md\n");
  // The directory must exist before the prompt file can be written.
  ASSERT_EQ(mkdir(".qen-prompts", 0755), 0);
  h.writeFile(".qen-prompts/review.md", "Review\n");
  acceptPrompt("review", "review\n");

  const Outcome o = diff({"all"});
  ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
  // Entries come in type order: instruction, profile, prompt. Each is followed by one empty line,
  // and the last ends with the single final LF.
  EXPECT_EQ(afterTenantQuestion(o), R"(--- accepted/instruction/beta
+++ local/instruction/beta
@@ -1,2 +1,2 @@
-old
+new
 

--- accepted/profile/team
+++ local/profile/team
@@ -3,5 +3,5 @@
   Shared rules
 instruction_refs:
   - technical_name: alpha
-    version_constraint: ^1.0
+    version_constraint: =1.2.0
 

--- accepted/prompt/review
+++ local/prompt/review
@@ -1,2 +1,2 @@
-review
+Review
 
)");

  // With --all only instructions are compared: alpha, beta and delta, of which only beta differs.
  const Outcome instructions = diff({"instruction", "--all"});
  ASSERT_TRUE(instructions.status.ok()) << instructions.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(instructions), R"(--- accepted/instruction/beta
+++ local/instruction/beta
@@ -1,2 +1,2 @@
-old
+new
 
)");
}

// The CI gate: the same output as without --exit-code, the count as the final error line.
TEST_F(PRDiffTest, ExitCodeFailsWhenResourcesDiffer) {
  // x stays unchanged in every layout below; y and z differ once their blocks say "new".
  acceptInstruction("x", "same\n", 1);
  acceptInstruction("y", "old\n", 2);
  acceptInstruction("z", "old\n", 3);
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x", "y", "z"}));
  const std::string yChanged = block("x", "same") + block("y", "new") + block("z", "old");
  const std::string bothChanged = block("x", "same") + block("y", "new") + block("z", "new");
  const std::string unchanged = block("x", "same") + block("y", "old") + block("z", "old");
  const struct {
    const char* name;
    std::string agents;
    std::vector<std::string> args;
    const char* error;  // nullptr: success
  } cases[] = {
      {"one differs", yChanged, {"all"}, "1 resource differs"},
      {"two differ", bothChanged, {"instruction", "--all"}, "2 resources differ"},
      {"the one asked for differs", bothChanged, {"instruction", "z"}, "1 resource differs"},
      {"the one asked for is unchanged", bothChanged, {"instruction", "x"}, nullptr},
      {"nothing differs", unchanged, {"all"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.writeFile("AGENTS.md", c.agents);
    // --tenant acme picks the tenant without the question, so standard output holds only the
    // patch.
    std::vector<std::string> plain = {"pr", "diff", "--tenant", "acme"};
    plain.insert(plain.end(), c.args.begin(), c.args.end());
    const Outcome without = h.run(plain);
    ASSERT_TRUE(without.status.ok()) << without.status.error().Text();
    EXPECT_EQ(without.exitCode, 0);
    std::vector<std::string> gated = plain;
    gated.emplace_back("--exit-code");
    const Outcome with = h.run(gated);
    // The output is the same with and without --exit-code; only the status and the exit code
    // change.
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.out.find("Tenant"), std::string::npos) << "no tenant table in a patch";
    if (c.error == nullptr) {
      EXPECT_TRUE(with.status.ok()) << with.status.error().Text();
      EXPECT_EQ(with.exitCode, 0);
    } else {
      ASSERT_FALSE(with.status.ok());
      EXPECT_EQ(with.status.error().Text(), c.error);
      // A failing status gives exit code 1, and the count is its text.
      EXPECT_EQ(with.exitCode, 1);
    }
  }
  h.writeFile("AGENTS.md", yChanged);
  // A final check that the gated output is exactly the patch, ending in one LF.
  const Outcome patch = h.run({"pr", "diff", "all", "--exit-code", "--tenant", "acme"});
  EXPECT_EQ(patch.out, R"(--- accepted/instruction/y
+++ local/instruction/y
@@ -1,2 +1,2 @@
-old
+new
 
)");
}

TEST_F(PRDiffTest, NoTargetAndNoChangeMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool installed;
    std::string want;
  };
  // In the second case the manifest is installed but lists no prompts, which still gives the
  // no-targets message for prompts.
  const Case cases[] = {
      {"all, nothing installed",
       {"all"},
       false,
       "No local instructions, profiles, or prompts are available.\n"},
      {"one type, nothing of it installed",
       {"prompt", "--all"},
       true,
       "No local prompts are available.\n"},
      {"all, unchanged",
       {"all"},
       true,
       "No local changes for instructions, profiles, or prompts.\n"},
      {"one type, unchanged",
       {"instruction", "--all"},
       true,
       "No local changes for instructions.\n"},
      {"one resource, unchanged",
       {"instruction", "same"},
       true,
       "No local changes for instruction same.\n"},
  };
  acceptInstruction("same", "# Same\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block matches the accepted "# Same\n" except for the final LF, so the installed cases
    // report no changes.
    h.writeFile("AGENTS.md", c.installed ? "intro\n" + block("same", "# Same") : "intro\n");
    // An empty manifest lists nothing, which leads to the no-targets messages.
    h.writeFile(".qen-instructions.yaml", c.installed ? directInstructionsManifest({"same"}) : "");
    const Outcome o = diff(c.args);
    ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
    EXPECT_EQ(afterTenantQuestion(o), c.want);
  }
}

TEST_F(PRDiffTest, AFailureOnALaterTargetPrintsNothing) {
  // Targets: a, b, gone (instructions), team (profile), review (prompt); team fails because
  // the service does not have its instruction gone.
  h.writeFile("AGENTS.md", block("a", "A") + block("b", "B") + block("gone", "# Gone") +
                               block("team", "# Team\n\nIncluded instructions:\n- `gone`"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: a\n      direct: true\n    - name: b\n      "
              "direct: true\n"
              "    - name: gone\n      profiles:\n        - team\nprofiles:\n    - name: team\n    "
              "  instructions:\n"
              "        - gone\nprompts:\n    - name: review\n      path: review.md\n");
  h.writeFile("review.md", "text");
  acceptInstruction("a", "a\n", 1);
  acceptInstruction("b", "b\n", 2);

  // a and b differ and come before team, yet the failure on team leaves standard output empty
  // after the question, since the diffs are written in one piece only once every target has
  // succeeded.
  const Outcome o = diff({"all"});
  ASSERT_FALSE(o.status.ok());
  EXPECT_EQ(o.status.error().Text(),
            "profile references local instruction gone, but no accepted remote instruction exists "
            "with that name");
  EXPECT_EQ(afterTenantQuestion(o), "");
}

TEST_F(PRDiffTest, TenantIsChosenBeforeTheProjectIsLoaded) {
  // AGENTS.md does not exist: the tenant table and question are printed first, then the project
  // load fails.
  const Outcome o = diff({"instruction", "x"});
  ASSERT_FALSE(o.status.ok());
  EXPECT_EQ(o.status.error().Text(), "AGENTS file AGENTS.md does not exist");
  EXPECT_EQ(o.out, R"(Select tenant
╭───┬──────────────────╮
│ # │ Tenant           │
├───┼──────────────────┤
│ 1 │ Acme Corp (acme) │
╰───┴──────────────────╯
? Tenant number [1-1]: )");
  // The failed run creates neither file.
  EXPECT_FALSE(h.exists("AGENTS.md"));
  EXPECT_FALSE(h.exists(".qen-instructions.yaml"));

  // When the tenant listing fails, the error is wrapped with "list accessible tenants" and nothing
  // is printed, not even the question.
  h.service().SetFault(fakes::Endpoint::ListTenants,
                       fakes::Fault::Error(500, "tenants unavailable"));
  const Outcome listing = diff({"instruction", "x"});
  ASSERT_FALSE(listing.status.ok());
  EXPECT_EQ(listing.status.error().Text(), "list accessible tenants: tenants unavailable");
  EXPECT_EQ(listing.out, "");
}

TEST_F(PRDiffTest, ExecutorRefusesOtherKinds) {
  h.writeFile("AGENTS.md", "");
  auto client = NewClient(h.service().BaseURL());
  StringReader input("1\n");
  BufferedReader in(input);
  StringWriter written;
  // A terminal over a string writer that is neither coloured nor a console, 80 columns wide.
  const Terminal out(written, false, [] { return 80; });
  Command command;
  command.Kind = "managed";
  command.Resource = "instruction";
  command.Name = "x";
  command.AgentsFile = "AGENTS.md";
  // Calls the executor directly with a kind it does not handle; the tenant question still appears
  // before the refusal.
  const Status s = executePRCommand(command, in, out, "stored-token", *client);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "unsupported pr command");
  EXPECT_TRUE(written.str().ends_with("? Tenant number [1-1]: ")) << written.str();
}

TEST(OutsideTextTest, EscapesShowOnAConsoleAndStayExactInAFile) {
  // A hostile service: a tenant name and instruction text that would clear the screen and write
  // the clipboard; the local block holds a bare carriage return.
  RunHarness h;
  model::Tenant tenant;
  tenant.ID = RunHarness::tenantID();
  tenant.TechnicalName = "acme";
  tenant.ReadableName = "Acme\x1b[2J";
  h.service().AddTenant(tenant);
  h.storeLogin();
  model::Instruction record;
  record.ID = uuid(1);
  record.TechnicalName = "x";
  record.Content = "a\x1b]52;c;ZXZpbA==\x07\n";
  record.Version = "1.0.0";
  h.service().AddInstruction(RunHarness::tenantID(), record);
  h.writeFile("AGENTS.md", block("x", "a\rb"));
  h.writeFile(".qen-instructions.yaml", directInstructionsManifest({"x"}));

  // Written to a file, the tenant name and both diff sides keep their bytes exactly.
  const Outcome file = h.run({"pr", "diff", "instruction", "x"}, "1\n");
  ASSERT_TRUE(file.status.ok()) << file.status.error().Text();
  EXPECT_NE(file.out.find("│ 1 │ Acme\x1b[2J (acme) │"), std::string::npos) << file.out;
  EXPECT_EQ(afterTenantQuestion(file),
            "--- accepted/instruction/x\n+++ local/instruction/x\n@@ -1,2 +1,2 @@\n"
            "-a\x1b]52;c;ZXZpbA==\x07\n+a\rb\n \n");

  // The same run on a console: control bytes appear in caret form such as ^[, ^G and ^M, and each
  // diff line is wrapped in its style's sequences.
  h.system().console = true;
  const Outcome console = h.run({"pr", "diff", "instruction", "x"}, "1\n");
  ASSERT_TRUE(console.status.ok()) << console.status.error().Text();
  EXPECT_NE(console.out.find(" 1 \x1b[2m│\x1b[0m Acme^[[2J (acme) \x1b[2m│"), std::string::npos)
      << console.out;
  const std::string question = "Tenant number [1-1]: ";
  EXPECT_EQ(console.out.substr(console.out.find(question) + question.size()),
            "\x1b[2m--- accepted/instruction/x\x1b[0m\n"
            "\x1b[2m+++ local/instruction/x\x1b[0m\n"
            "\x1b[2m@@ -1,2 +1,2 @@\x1b[0m\n"
            "\x1b[31m-a^[]52;c;ZXZpbA==^G\x1b[0m\n"
            "\x1b[32m+a^Mb\x1b[0m\n"
            "\x1b[2m \x1b[0m\n");
  // Only style sequences remain as raw escapes; none from the service's text survives.
  EXPECT_EQ(console.out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(console.out.find("\x1b[2J"), std::string::npos);
}

TEST(ColorizeUnifiedDiffTest, StylesEachLineByItsStart) {
  StringWriter sink;
  const Terminal colors(sink, true, [] { return 80; });
  const Terminal plain(sink, false, [] { return 80; });
  // The input mixes headers, context, one removed and one added line, two lines that start like
  // headers, and an empty context line, and it ends in an LF.
  const std::string diff = "--- a\n+++ b\n@@ -1 +1 @@\n same\n-gone\n+new\n---x\n+++y\n \n";
  EXPECT_EQ(colorizeUnifiedDiff(colors, diff),
            "\x1b[2m--- a\x1b[0m\n"
            "\x1b[2m+++ b\x1b[0m\n"
            "\x1b[2m@@ -1 +1 @@\x1b[0m\n"
            "\x1b[2m same\x1b[0m\n"
            "\x1b[31m-gone\x1b[0m\n"
            "\x1b[32m+new\x1b[0m\n"
            "\x1b[2m---x\x1b[0m\n"  // a removed line "--x" looks like a header
            "\x1b[2m+++y\x1b[0m\n"  // an added line "++y" too
            "\x1b[2m \x1b[0m\n"
            "\x1b[2m\x1b[0m");
  // The plain terminal gets the diff back unchanged.
  EXPECT_EQ(colorizeUnifiedDiff(plain, diff), diff);
}

TEST(BuildResourceDiffTest, ColouredEntryWithoutFinalLineFeed) {
  StringWriter sink;
  const Terminal colors(sink, true, [] { return 80; });
  LocalResourceState local;
  local.Name = "x";
  local.Present = true;
  // The local text has no final LF and the accepted text has one, so both split into four lines.
  local.Instruction = model::InstructionPullRequestData{"a\nB\nc", std::vector<std::string>()};
  model::PullRequest accepted;
  accepted.Instruction = model::InstructionPullRequestData{"a\nb\nc\n", std::vector<std::string>()};

  auto entry = buildResourceDiff(colors, "instruction", "x", local, accepted);
  ASSERT_TRUE(entry.ok()) << entry.error().Text();
  EXPECT_TRUE(entry->Changed);
  // The entry ends in the styled empty context line, with no LF after it.
  EXPECT_EQ(entry->Entry,
            "\x1b[2m--- accepted/instruction/x\x1b[0m\n"
            "\x1b[2m+++ local/instruction/x\x1b[0m\n"
            "\x1b[2m@@ -1,4 +1,4 @@\x1b[0m\n"
            "\x1b[2m a\x1b[0m\n"
            "\x1b[31m-b\x1b[0m\n"
            "\x1b[32m+B\x1b[0m\n"
            "\x1b[2m c\x1b[0m\n"
            "\x1b[2m \x1b[0m");

  // Now the texts differ only in the final LF, which gives no entry.
  local.Instruction->Content = "a\nb\nc";
  auto unchanged = buildResourceDiff(colors, "instruction", "x", local, accepted);
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged->Changed);
  EXPECT_EQ(unchanged->Entry, "");

  // An unknown resource type fails inside buildResourceDiff before any diff is made.
  auto unsupported = buildResourceDiff(colors, "all", "x", local, accepted);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().Text(), "unsupported resource");
}

TEST(DiffHelpersTest, TrailingNewlineAndPlurals) {
  EXPECT_EQ(ensureTrailingNewline(""), "\n");
  EXPECT_EQ(ensureTrailingNewline("a"), "a\n");
  EXPECT_EQ(ensureTrailingNewline("a\n"), "a\n");
  // Only LF counts as a line end, so a trailing CR still gets an LF appended.
  EXPECT_EQ(ensureTrailingNewline("a\r"), "a\r\n");
  EXPECT_EQ(pluralResource("instruction"), "instructions");
  EXPECT_EQ(pluralResource("profile"), "profiles");
  EXPECT_EQ(pluralResource("prompt"), "prompts");
  // "all" is not one of the three types, so it stays as it is.
  EXPECT_EQ(pluralResource("all"), "all");
}

}  // namespace
}  // namespace qen::qencli
