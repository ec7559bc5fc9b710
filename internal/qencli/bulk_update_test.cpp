/*
 * Tests for executeBulkUpdate, driven through the RunHarness against its fake service. Each test
 * starts from a project that has instruction alpha, profile team (alpha and beta), instruction
 * gamma and prompt review installed. It then changes what the service serves and runs an update
 * command, feeding "1\n" as the answer to the tenant question that afterTenantQuestion cuts from
 * the output. Each test checks the per-resource report, the file contents and the modification
 * times. ageFiles pins every file to the same old second, so any write shows up as a changed
 * mtime.
 */
#include "internal/qencli/bulk_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::afterTenantQuestion;
using testing::makeInstruction;
using testing::makeProfile;
using testing::makePrompt;
using testing::RunHarness;

// These are the only files that mtimes, contents and ageFiles look at; a file left out of this
// list is never checked for being written.
const std::vector<std::string> kFiles = {"AGENTS.md", ".qen-instructions.yaml",
                                         ".qen-prompts/review.md"};

// A project with a profile that shares an instruction installed directly, an instruction of
// its own and a prompt, all from the fake service.
class BulkUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tenant and the stored login let each later h.run reach the tenant question instead of
    // failing at login.
    h.addTenant();
    h.storeLogin();
    serve(makeInstruction("alpha", "Alpha", "Use tabs."));
    serve(makeInstruction("gamma", "", "Gamma text."));
    serveTeam("# Beta rules");
    h.service().AddPrompt(RunHarness::tenantID(), makePrompt("review", "# Review\n"));
    // The order matters: alpha is installed directly before team also brings it in, and gamma
    // comes after team. The expected AGENTS.md block order alpha, team, beta, gamma follows from
    // this.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"instruction", "install", "alpha"},
                                               {"profile", "install", "team"},
                                               {"instruction", "install", "gamma"},
                                               {"prompt", "install", "review"}}) {
      // An ASSERT failing here ends SetUp, and gtest then skips the test body, so no test runs on
      // a half-installed project.
      const auto outcome = h.run(args, "1\n");
      ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    }
    // This runs after every install so that all watched files start from the same known mtime.
    ageFiles();
  }

  void serve(model::Instruction instruction) {
    h.service().AddInstruction(RunHarness::tenantID(), std::move(instruction));
  }
  // Team always carries alpha with the same text as the direct install, so only beta's content can
  // differ between versions of the profile.
  void serveTeam(const std::string& betaContent) {
    h.service().AddProfile(RunHarness::tenantID(),
                           makeProfile("team", "Team rules", "",
                                       {makeInstruction("alpha", "Alpha", "Use tabs."),
                                        makeInstruction("beta", "Beta", betaContent)}));
  }
  // New versions of every kind on the service.
  void changeEverything() {
    // Alpha is left as it was, so a run that touches AGENTS.md does it because of beta or gamma,
    // not alpha.
    serveTeam("# Beta rules v2");
    serve(makeInstruction("gamma", "", "Gamma v2."));
    h.service().AddPrompt(RunHarness::tenantID(), makePrompt("review", "# Review\n\nTwice.\n"));
  }

  // Puts every project file's modification time far in the past, so a rewrite shows.
  void ageFiles() const {
    // Both the access time and the modification time are set to 1000000000 seconds. The tests
    // compare against that exact number. ASSERT_EQ here only returns from this helper.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& file : kFiles) ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  }
  // EXPECT_EQ is used rather than ASSERT_EQ because gtest's ASSERT macros need a void function,
  // and this one returns the map.
  [[nodiscard]] static std::map<std::string, long> mtimes() {
    std::map<std::string, long> times;
    for (const auto& file : kFiles) {
      struct stat st {};
      EXPECT_EQ(stat(file.c_str(), &st), 0);
      // Only whole seconds are kept, which is enough because any write lands far after the aged
      // second.
      times[file] = st.st_mtim.tv_sec;
    }
    return times;
  }
  [[nodiscard]] std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const auto& file : kFiles) files[file] = h.readFile(file);
    return files;
  }

  RunHarness h;
};

// Only gamma and the prompt change on the service. Team's alpha and beta stay the same, so the
// profile is reported unchanged. The manifest's bytes come out identical, so its mtime must stay
// at the aged value.
TEST_F(BulkUpdateTest, UpdateEverythingWritesOnlyTheFilesThatChange) {
  const auto before = contents();
  serve(makeInstruction("gamma", "", "Gamma v2."));
  h.service().AddPrompt(RunHarness::tenantID(), makePrompt("review", "# Review\n\nTwice.\n"));

  const auto outcome = h.run({"update"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  // Profiles are reported first, then direct instructions, then prompts. The summary counts 2
  // updated and 1 unchanged across the three.
  EXPECT_EQ(afterTenantQuestion(outcome),
            "Unchanged profile team in AGENTS.md.\n"
            "Updated instruction gamma in AGENTS.md.\n"
            "Updated prompt review in .qen-prompts/review.md.\n"
            "Updated 2 resources, 1 unchanged.\n");
  EXPECT_EQ(
      h.readFile("AGENTS.md"),
      "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n"
      "<qen:team>\n# Team rules\n\nIncluded instructions:\n- `alpha`\n- `beta`\n</qen:team>\n\n"
      "<qen:beta>\n# Beta rules\n</qen:beta>\n\n"
      "<qen:gamma>\n# gamma\n\nGamma v2.\n</qen:gamma>");
  EXPECT_EQ(h.readFile(".qen-prompts/review.md"), "# Review\n\nTwice.\n");
  // The manifest's bytes are the same, so it is not rewritten.
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"), before.at(".qen-instructions.yaml"));
  const auto times = mtimes();
  EXPECT_EQ(times.at(".qen-instructions.yaml"), 1000000000);
  EXPECT_NE(times.at("AGENTS.md"), 1000000000);
  EXPECT_NE(times.at(".qen-prompts/review.md"), 1000000000);

  // Run again: nothing changes, nothing is written.
  ageFiles();
  const auto again = h.run({"update"}, "1\n");
  ASSERT_TRUE(again.status.ok()) << again.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(again),
            "Unchanged profile team in AGENTS.md.\n"
            "Unchanged instruction gamma in AGENTS.md.\n"
            "Unchanged prompt review in .qen-prompts/review.md.\n"
            "Updated 0 resources, 3 unchanged.\n");
  for (const auto& [file, time] : mtimes()) {
    SCOPED_TRACE(file);
    EXPECT_EQ(time, 1000000000);
  }
}

// The three cases run one after another on the same project, so each sees the updates of the ones
// before. Each is expected to change exactly one file. Alpha never appears in the instruction
// report because it belongs to team.
TEST_F(BulkUpdateTest, AllOnOneKindUpdatesOnlyThatKind) {
  changeEverything();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string changedFile;
  };
  const Case cases[] = {
      // alpha belongs to team as well, so team refreshes it, not `instruction update --all`.
      {"instructions",
       {"instruction", "update", "--all"},
       "Updated instruction gamma in AGENTS.md.\nUpdated 1 resource, 0 unchanged.\n",
       "AGENTS.md"},
      {"prompts",
       {"prompt", "update", "--all"},
       "Updated prompt review in .qen-prompts/review.md.\nUpdated 1 resource, 0 unchanged.\n",
       ".qen-prompts/review.md"},
      {"profiles",
       {"profile", "update", "--all"},
       "Updated profile team in AGENTS.md.\nUpdated 1 resource, 0 unchanged.\n",
       "AGENTS.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-aging before each case means a file written by an earlier case is not mistaken for one
    // written by this case.
    ageFiles();
    const auto before = contents();
    const auto outcome = h.run(c.args, "1\n");
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    EXPECT_EQ(afterTenantQuestion(outcome), c.out);
    for (const auto& [file, time] : mtimes()) {
      SCOPED_TRACE(file);
      // A file's mtime must have moved exactly when it is the case's changed file. The manifest is
      // never that file, so no --all run here may rewrite it.
      EXPECT_EQ(time != 1000000000, file == c.changedFile);
      if (file != c.changedFile) {
        EXPECT_EQ(h.readFile(file), before.at(file));
      }
    }
  }
  // After all three cases, beta carries v2 through team and gamma carries v2 directly, while alpha
  // keeps its original text.
  EXPECT_EQ(
      h.readFile("AGENTS.md"),
      "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n"
      "<qen:team>\n# Team rules\n\nIncluded instructions:\n- `alpha`\n- `beta`\n</qen:team>\n\n"
      "<qen:beta>\n# Beta rules v2\n</qen:beta>\n\n"
      "<qen:gamma>\n# gamma\n\nGamma v2.\n</qen:gamma>");
}

// In the first case, the gamma read fails after team's read. In the second, ReadPrompt lists the
// prompts, so the ListPrompts fault hits the last resource. The expected texts show the failure
// wrapped with the kind and name of the resource being read.
TEST_F(BulkUpdateTest, AFailureHalfwayWritesNothing) {
  changeEverything();
  const auto before = contents();
  struct Case {
    const char* name;
    fakes::Endpoint endpoint;
    std::string error;
  };
  const Case cases[] = {
      {"after the profile", fakes::Endpoint::ReadInstruction, "read instruction gamma: boom"},
      {"at the last resource", fakes::Endpoint::ListPrompts, "read prompt review: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are cleared between cases so that each run fails at exactly one endpoint.
    h.service().ClearFaults();
    h.service().SetFault(c.endpoint, fakes::Fault::Error(500, "boom"));
    const auto outcome = h.run({"update"}, "1\n");
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(), c.error);
    // Nothing at all is printed after the tenant question, so no per-resource line appears before
    // every resource has been fetched.
    EXPECT_EQ(afterTenantQuestion(outcome), "");
    EXPECT_EQ(contents(), before);
    for (const auto& [file, time] : mtimes()) {
      SCOPED_TRACE(file);
      EXPECT_EQ(time, 1000000000);
    }
  }
}

// With nothing changed, a dry run prints only the footer. After gamma changes, an instruction dry
// run prints a unified diff of AGENTS.md alone. It ends with the no-newline marker because the
// file's last line, </qen:gamma>, has no line break.
TEST_F(BulkUpdateTest, DryRunShowsOnlyTheFilesThatWouldChange) {
  auto outcome = h.run({"update", "--dry-run"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome), "Dry run: nothing was written.\n");

  serve(makeInstruction("gamma", "", "Gamma v2."));
  const auto before = contents();
  outcome = h.run({"instruction", "update", "--all", "--dry-run"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome),
            "--- a/AGENTS.md\n+++ b/AGENTS.md\n@@ -19,5 +19,5 @@\n <qen:gamma>\n # gamma\n \n"
            "-Gamma text.\n+Gamma v2.\n </qen:gamma>\n\\ No newline at end of file\n"
            "Dry run: nothing was written.\n");
  // The dry run leaves the contents and mtimes exactly as they were before it.
  EXPECT_EQ(contents(), before);
  for (const auto& [file, time] : mtimes()) {
    SCOPED_TRACE(file);
    EXPECT_EQ(time, 1000000000);
  }
}

// The instructions to update on their own are listed after the profiles: one that a profile
// has just taken over is refreshed by it, not refused as "part of profile".
TEST_F(BulkUpdateTest, AProfileThatTakesAnInstructionOverRefreshesIt) {
  // Team now lists gamma with different text, while gamma is still installed directly from SetUp.
  h.service().AddProfile(RunHarness::tenantID(),
                         makeProfile("team", "Team rules", "",
                                     {makeInstruction("alpha", "Alpha", "Use tabs."),
                                      makeInstruction("gamma", "", "Gamma from team.")}));
  // Both the dry run and the real run must print the skip line. SCOPED_TRACE(args.size()) tells
  // them apart as 2 or 1 arguments.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"update", "--dry-run"}, {"update"}}) {
    SCOPED_TRACE(args.size());
    const auto outcome = h.run(args, "1\n");
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    const std::string out = afterTenantQuestion(outcome);
    EXPECT_TRUE(out.find("Skipped instruction gamma for profile team. This instruction was already "
                         "installed directly.\n") != std::string::npos)
        << out;
  }
  // After the real update, gamma is no longer reported as an instruction of its own. Only team and
  // the prompt remain, both unchanged, and AGENTS.md holds team's gamma text with beta's block
  // gone.
  const auto outcome = h.run({"update"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome),
            "Unchanged profile team in AGENTS.md.\n"
            "Unchanged prompt review in .qen-prompts/review.md.\n"
            "Updated 0 resources, 2 unchanged.\n");
  EXPECT_EQ(h.readFile("AGENTS.md"),
            "<qen:alpha>\n# Alpha\n\nUse tabs.\n</qen:alpha>\n\n"
            "<qen:team>\n# Team rules\n\nIncluded instructions:\n- `alpha`\n- "
            "`gamma`\n</qen:team>\n\n\n"
            "<qen:gamma>\n# gamma\n\nGamma from team.\n</qen:gamma>");
}

// A single named update, unlike the bulk path, rewrites the manifest too, even though its content
// does not change here.
TEST_F(BulkUpdateTest, ASingleUpdateStillRewritesBothFiles) {
  const auto outcome = h.run({"instruction", "update", "gamma"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome), "Updated instruction gamma in AGENTS.md.\n");
  const auto times = mtimes();
  EXPECT_NE(times.at("AGENTS.md"), 1000000000);
  EXPECT_NE(times.at(".qen-instructions.yaml"), 1000000000);
}

}  // namespace
}  // namespace qen::qencli
