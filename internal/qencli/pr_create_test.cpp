/*
 * Exercises pr create end to end through RunHarness, which runs the command against a fake service
 * and captures its output, and tests the helpers from the header directly. PRCreateTest adds a
 * tenant and a stored login per test, then either runs a table of Proposals in order, each
 * building on the files and accepted records the previous one left, or checks single failure
 * paths. Each run answers the tenant question with "1", and only the text after that question and
 * the bodies of pull-request POSTs are compared.
 */
#include "internal/qencli/pr_create.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::Outcome;
using testing::RunHarness;

using testing::afterTenantQuestion;
using testing::block;

// The number fills the last group as zero-padded decimal, so uuid(50) ends in 000000000050, as the
// expected bodies show; Parse is assumed to succeed.
model::UUID uuid(int n) {
  return *model::UUID::Parse(fmt::format("00000000-0000-4000-8000-{:012d}", n));
}

class PRCreateTest : public ::testing::Test {
 protected:
  // One step of a scenario: setUp changes the project or the fake service, input answers the
  // tenant, commit message and version questions, and body is compared byte for byte with the
  // request's JSON.
  struct Proposal {
    const char* name;
    std::function<void()> setUp;
    std::string input;
    std::string questions;  // everything written between the tenant question and the success line
    std::string body;       // of the one pull-request request
  };

  // Each test gets a tenant and a stored login before any run.
  void SetUp() override {
    h.addTenant();
    h.storeLogin();
  }

  Outcome create(const std::string& resource, const std::string& name, const std::string& input) {
    return h.run({"pr", "create", resource, name}, input);
  }

  // Bodies of POSTs whose path ends in /pull-requests, in request order; other requests are
  // ignored.
  std::vector<std::string> pullRequestBodies() {
    std::vector<std::string> bodies;
    for (const auto& request : h.service().Requests()) {
      if (request.Method == "POST" && request.Path.ends_with("/pull-requests"))
        bodies.push_back(request.Body);
    }
    return bodies;
  }

  // Proposals run in the given order without resetting files or the fake service between them, so
  // each setUp builds on what the previous case left; reordering a table changes what its later
  // cases expect.
  void expectProposals(const std::string& resource, const std::string& name,
                       const std::vector<Proposal>& proposals) {
    for (const auto& p : proposals) {
      SCOPED_TRACE(p.name);
      p.setUp();
      // Cleared after setUp and before the run, so the single expected body belongs to this run
      // alone.
      h.service().ClearRequests();
      const Outcome o = create(resource, name, p.input);
      ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
      // The newest pull request in the fake service is the one this run created; its ID completes
      // the expected success line.
      const std::string id = h.service().PullRequests().back().ID.String();
      EXPECT_EQ(afterTenantQuestion(o),
                p.questions +
                    fmt::format("Created pull request {} (open) for {} {}.\n", id, resource, name));
      // Exactly one pull-request POST per run, compared as raw JSON text, so field order and null
      // versus [] matter.
      EXPECT_EQ(pullRequestBodies(), std::vector<std::string>{p.body});
    }
  }

  // Stores an accepted instruction in the fake service under the harness tenant; readable name and
  // tags default to empty.
  void acceptInstruction(const std::string& name, const std::string& content, int id,
                         const std::string& version, const std::string& readableName = "",
                         std::vector<std::string> tags = {}) {
    model::Instruction record;
    record.ID = uuid(id);
    record.TechnicalName = name;
    record.ReadableName = readableName;
    record.Content = content;
    record.Version = version;
    record.Tags = std::move(tags);
    h.service().AddInstruction(RunHarness::tenantID(), record);
  }

  // A profile "team" whose block lists instruction "alpha", with a manifest linking the two both
  // ways.
  void writeTeamProject() {
    h.writeFile("AGENTS.md",
                block("team", "# Team rules\n\nShared rules\n\nIncluded instructions:\n- `alpha`") +
                    block("alpha", "# Alpha"));
    h.writeFile(".qen-instructions.yaml",
                "version: 1\ninstructions:\n    - name: alpha\n      profiles:\n        - team\n"
                "profiles:\n    - name: team\n      instructions:\n        - alpha\n");
  }

  RunHarness h;
};

TEST_F(PRCreateTest, InstructionCreateUpdateDelete) {
  const std::vector<Proposal> proposals = {
      {"create: only local",
       [&] {
         // Only a local block and manifest entry exist, so this is a create with no resource_id;
         // the expected readable name "Style rules" matches the block's heading.
         h.writeFile("AGENTS.md", block("code-style", "# Style rules\n\nUse tabs."));
         h.writeFile(".qen-instructions.yaml",
                     "version: 1\ninstructions:\n    - name: code-style\n      direct: true\n");
       },
       "1\nAdd style\n\n", "? Commit message: ? Proposed version [1.0.0]: ",
       R"({"resource_type":"instruction","change_type":"create","technical_name":"code-style","readable_name":"Style rules","proposed_version":"1.0.0","commit_message":"Add style","instruction":{"content":"# Style rules\n\nUse tabs.","tags":[]}})"},
      {"update without local changes, version answered",
       [&] {
         // The accepted content differs from the local block only by a final line feed and still
         // yields an update; its readable name "Accepted" loses to the local one while its tags
         // are carried, and the answer "  2.0.0  " is expected as "2.0.0".
         acceptInstruction("code-style", "# Style rules\n\nUse tabs.\n", 1, "1.4.2", "Accepted",
                           {"style", "go"});
       },
       "1\nTweak\n  2.0.0  \n", "? Commit message: ? Proposed version [1.4.3]: ",
       R"({"resource_type":"instruction","change_type":"update","resource_id":"00000000-0000-4000-8000-000000000001","technical_name":"code-style","readable_name":"Style rules","proposed_version":"2.0.0","commit_message":"Tweak","instruction":{"content":"# Style rules\n\nUse tabs.","tags":["style","go"]}})"},
      {"delete: block emptied to white space, input ends at the version",
       [&] { h.writeFile("AGENTS.md", block("code-style", " \t ")); }, "1\nEmpty it\n",
       "? Commit message: ? Proposed version [1.4.3]: ",
       R"({"resource_type":"instruction","change_type":"delete","resource_id":"00000000-0000-4000-8000-000000000001","technical_name":"code-style","readable_name":"Code Style","proposed_version":"1.4.3","commit_message":"Empty it"})"},
      {"delete: removed locally takes the default readable name",
       [&] {
         // The resource is now gone from both files; like the emptied block before it, this
         // becomes a delete named "Code Style" from its technical name, and the default stays
         // 1.4.3 since the accepted record is still 1.4.2.
         h.writeFile("AGENTS.md", "intro\n");
         h.writeFile(".qen-instructions.yaml", "");
       },
       "1\nRemove\n\n", "? Commit message: ? Proposed version [1.4.3]: ",
       R"({"resource_type":"instruction","change_type":"delete","resource_id":"00000000-0000-4000-8000-000000000001","technical_name":"code-style","readable_name":"Code Style","proposed_version":"1.4.3","commit_message":"Remove"})"},
  };
  expectProposals("instruction", "code-style", proposals);
}

TEST_F(PRCreateTest, PromptCreateUpdateDelete) {
  const std::vector<Proposal> proposals = {
      {"create: no files (null), empty variables",
       [&] {
         // The prompt's content lives in the file named by its manifest path; the create body
         // expects files null, variables [] and templating off.
         h.writeFile("AGENTS.md", "");
         h.writeFile(
             ".qen-instructions.yaml",
             "version: 1\nprompts:\n    - name: review\n      path: .qen-prompts/review.md\n");
         // The directory is made only here and reused by later cases, so this case must stay
         // first.
         ASSERT_EQ(mkdir(".qen-prompts", 0755), 0);
         h.writeFile(".qen-prompts/review.md", "Review the diff.\n");
       },
       "1\nNew prompt\n\n", "? Commit message: ? Proposed version [1.0.0]: ",
       R"({"resource_type":"prompt","change_type":"create","technical_name":"review","readable_name":"Review","proposed_version":"1.0.0","commit_message":"New prompt","prompt":{"content":"Review the diff.\n","files":null,"templating_enabled":false,"variables":[]}})"},
      {"update: accepted files and variables carried, templating off",
       [&] {
         // The accepted prompt has templating on and its own readable name, yet the expected
         // update keeps templating off and the local name "Review" while carrying its files and
         // variables; 1.9.9 defaults to 1.9.10.
         model::Prompt accepted;
         accepted.ID = uuid(7);
         accepted.TechnicalName = "review";
         accepted.ReadableName = "Accepted review";
         accepted.Content = "Old text\n";
         accepted.Files = {{"checklist.md", "- tests"}};
         accepted.Variables = {{"lang", "Language", "Which language", "string", "en"}};
         accepted.TemplatingEnabled = true;
         accepted.Version = "1.9.9";
         h.service().AddPrompt(RunHarness::tenantID(), accepted);
       },
       "1\nUpdate\n\n", "? Commit message: ? Proposed version [1.9.10]: ",
       R"({"resource_type":"prompt","change_type":"update","resource_id":"00000000-0000-4000-8000-000000000007","technical_name":"review","readable_name":"Review","proposed_version":"1.9.10","commit_message":"Update","prompt":{"content":"Review the diff.\n","files":[{"name":"checklist.md","content":"- tests"}],"templating_enabled":false,"variables":[{"name":"lang","title":"Language","description":"Which language","type":"string","default_value":"en"}]}})"},
      {"delete: blank file", [&] { h.writeFile(".qen-prompts/review.md", " \n\n"); },
       "1\nRemove\n\n", "? Commit message: ? Proposed version [1.9.10]: ",
       R"({"resource_type":"prompt","change_type":"delete","resource_id":"00000000-0000-4000-8000-000000000007","technical_name":"review","readable_name":"Review","proposed_version":"1.9.10","commit_message":"Remove"})"},
  };
  expectProposals("prompt", "review", proposals);
}

TEST_F(PRCreateTest, ProfileCreateUpdateDelete) {
  const std::vector<Proposal> proposals = {
      {"create: refs pinned to the accepted instruction versions",
       [&] {
         // No profile is accepted yet, but the accepted "alpha" at 1.2.0 makes the expected ref
         // pin "=1.2.0" with its ID and readable name.
         writeTeamProject();
         acceptInstruction("alpha", "# Alpha", 1, "1.2.0", "Alpha");
       },
       "1\nNew team\n\n", "? Commit message: ? Proposed version [1.0.0]: ",
       R"({"resource_type":"profile","change_type":"create","technical_name":"team","readable_name":"Team rules","proposed_version":"1.0.0","commit_message":"New team","profile":{"description":"Shared rules","instruction_refs":[{"instruction_id":"00000000-0000-4000-8000-000000000001","instruction_technical_name":"alpha","instruction_readable_name":"Alpha","version_constraint":"=1.2.0"}]}})"},
      {"update",
       [&] {
         // The accepted ref has constraint "^1.0", but the expected body still sends the local
         // "=1.2.0" ref.
         model::InstructionProfile accepted;
         accepted.ID = uuid(50);
         accepted.TechnicalName = "team";
         accepted.ReadableName = "Accepted team";
         accepted.InstructionRefs = {{uuid(1), "alpha", "Alpha", "^1.0", "1.2.0"}};
         accepted.Version = "3.0.0";
         h.service().AddProfile(RunHarness::tenantID(), accepted);
       },
       "1\nUpdate team\n\n", "? Commit message: ? Proposed version [3.0.1]: ",
       R"({"resource_type":"profile","change_type":"update","resource_id":"00000000-0000-4000-8000-000000000050","technical_name":"team","readable_name":"Team rules","proposed_version":"3.0.1","commit_message":"Update team","profile":{"description":"Shared rules","instruction_refs":[{"instruction_id":"00000000-0000-4000-8000-000000000001","instruction_technical_name":"alpha","instruction_readable_name":"Alpha","version_constraint":"=1.2.0"}]}})"},
      {"delete: removed locally",
       [&] {
         // The manifest now lists "alpha" as direct with no profiles, so "team" is absent locally
         // and becomes a delete named "Team".
         h.writeFile("AGENTS.md", block("alpha", "# Alpha"));
         h.writeFile(".qen-instructions.yaml",
                     "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n");
       },
       "1\nDrop team\n\n", "? Commit message: ? Proposed version [3.0.1]: ",
       R"({"resource_type":"profile","change_type":"delete","resource_id":"00000000-0000-4000-8000-000000000050","technical_name":"team","readable_name":"Team","proposed_version":"3.0.1","commit_message":"Drop team"})"},
  };
  expectProposals("profile", "team", proposals);
}

TEST_F(PRCreateTest, NothingToProposeFailsBeforeAnyQuestion) {
  // A block of spaces gives "blank" no meaningful content; "ghost" is in neither the project nor
  // the service.
  h.writeFile("AGENTS.md", block("blank", "   "));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: blank\n      direct: true\n");
  struct Case {
    std::string resource;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"instruction", "ghost", "instruction ghost does not exist locally or remotely"},
      {"prompt", "ghost", "prompt ghost does not exist locally or remotely"},
      {"instruction", "blank", "local instruction blank has no content to propose"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const Outcome o = create(c.resource, c.name, "1\nmessage\n\n");
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.error().Text(), c.want);
    // Nothing follows the tenant question: each failure comes before the commit message is asked.
    EXPECT_EQ(afterTenantQuestion(o), "");
  }
  EXPECT_TRUE(pullRequestBodies().empty());
}

TEST_F(PRCreateTest, CommitMessageIsAskedUntilGiven) {
  h.writeFile("AGENTS.md", block("x", "# X"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: x\n      direct: true\n");
  struct Case {
    const char* name;
    std::string input;
    std::string questions;
    std::string error;  // empty: the pull request is created
    std::string message;
  };
  // In "1\n\n\n" the two empty lines and then the end of input each draw a warning, three in all,
  // before the error; an answer without a final line feed still counts.
  const Case cases[] = {
      {"empty and blank answers are asked again", "1\n\n \t \nFix it\n\n",
       "? Commit message: Commit message is required.\n? Commit message: Commit message is "
       "required.\n"
       "? Commit message: ? Proposed version [1.0.0]: ",
       "", "Fix it"},
      {"answer without a final line feed", "1\nFix it",
       "? Commit message: ? Proposed version [1.0.0]: ", "", "Fix it"},
      {"input ends at once", "1\n", "? Commit message: Commit message is required.\n",
       "commit message is required", ""},
      {"input ends after empty answers", "1\n\n\n",
       "? Commit message: Commit message is required.\n? Commit message: Commit message is "
       "required.\n"
       "? Commit message: Commit message is required.\n",
       "commit message is required", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.service().ClearRequests();
    const Outcome o = create("instruction", "x", c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
      const model::PullRequest created = h.service().PullRequests().back();
      EXPECT_EQ(created.CommitMessage, c.message);
      EXPECT_EQ(afterTenantQuestion(o),
                c.questions + fmt::format("Created pull request {} (open) for instruction x.\n",
                                          created.ID.String()));
    } else {
      ASSERT_FALSE(o.status.ok());
      EXPECT_EQ(o.status.error().Text(), c.error);
      EXPECT_EQ(afterTenantQuestion(o), c.questions);
      EXPECT_TRUE(pullRequestBodies().empty());
    }
  }
}

TEST_F(PRCreateTest, VersionAnswerIsTakenAsGiven) {
  h.writeFile("AGENTS.md", block("x", "# X"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: x\n      direct: true\n");
  // Any non-blank version answer is proposed after trimming, even text that is no version.
  const Outcome o = create("instruction", "x", "1\nFix\n  not a version \n");
  ASSERT_TRUE(o.status.ok()) << o.status.error().Text();
  EXPECT_EQ(h.service().PullRequests().back().ProposedVersion, "not a version");
}

TEST_F(PRCreateTest, UnbumpableAcceptedVersionFailsAfterTheCommitMessage) {
  h.writeFile("AGENTS.md", block("x", "# X"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: x\n      direct: true\n");
  // An accepted "2.0" has no patch to bump, so the run stops after the commit message and before
  // the version question.
  acceptInstruction("x", "# X", 1, "2.0");
  const Outcome o = create("instruction", "x", "1\nFix\n\n");
  ASSERT_FALSE(o.status.ok());
  EXPECT_EQ(o.status.error().Text(), "invalid semantic version: 2.0");
  EXPECT_EQ(afterTenantQuestion(o), "? Commit message: ");
  EXPECT_TRUE(pullRequestBodies().empty());
}

TEST_F(PRCreateTest, ServiceRefusalIsWrapped) {
  h.writeFile("AGENTS.md", block("x", "# X"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: x\n      direct: true\n");
  // The fake service refuses the create with 409; the request is still sent once, and the wrapped
  // service message becomes the error.
  h.service().SetFault(fakes::Endpoint::CreatePullRequest,
                       fakes::Fault::Error(409, "already proposed"));
  const Outcome o = create("instruction", "x", "1\nFix\n\n");
  ASSERT_FALSE(o.status.ok());
  EXPECT_EQ(o.status.error().Text(), "create pull request for instruction x: already proposed");
  EXPECT_EQ(pullRequestBodies().size(), 1U);
}

TEST(NormalizePatchBaseVersionTest, BumpsThePatchNumber) {
  struct Case {
    std::string in;
    std::string want;  // empty: invalid
  };
  // "-0" parses to 0 and prints as "0"; the largest int64 patch gets its successor beyond int64;
  // one past the int64 range in either direction is invalid.
  const Case cases[] = {
      {"1.4.2", "1.4.3"},
      {"01.02.09", "1.2.10"},
      {" 1.2.3\t", "1.2.4"},
      {"1.9.9", "1.9.10"},
      {"+1.-2.-1", "1.-2.0"},
      {"-0.0.-0", "0.0.1"},
      {"9223372036854775807.-9223372036854775808.9223372036854775807",
       "9223372036854775807.-9223372036854775808.9223372036854775808"},
      {"2.0", ""},
      {"1.2.3-beta", ""},
      {"1.2.3.4", ""},
      {"v1.2.3", ""},
      {"1..3", ""},
      {"1.2.", ""},
      {"1.2.+", ""},
      {"1.2.+-3", ""},
      {"1. 2.3", ""},
      {"1.2.9223372036854775808", ""},
      {"1.2.-9223372036854775809", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = normalizePatchBaseVersion(c.in);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << *got;
      // The message repeats the input exactly, white space included.
      EXPECT_EQ(got.error().Text(), "invalid semantic version: " + c.in);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(DefaultProposedVersionTest, StartsAtOneOrBumpsTheAcceptedVersion) {
  model::PullRequest accepted;
  EXPECT_EQ(*defaultProposedVersion(std::nullopt), "1.0.0");
  accepted.BaseVersion = "  ";
  EXPECT_EQ(*defaultProposedVersion(accepted), "1.0.0");
  accepted.BaseVersion = "1.9.9";
  EXPECT_EQ(*defaultProposedVersion(accepted), "1.9.10");
  // White space is trimmed for parsing but kept in the message, hence two spaces after the colon.
  accepted.BaseVersion = " 2.0 ";
  auto invalid = defaultProposedVersion(accepted);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().Text(), "invalid semantic version:  2.0 ");
}

// A present local instruction "x" with readable name "X" and the given content.
LocalResourceState localInstruction(std::string content) {
  LocalResourceState local;
  local.Name = "x";
  local.ReadableName = "X";
  local.Present = true;
  local.Instruction =
      model::InstructionPullRequestData{std::move(content), std::vector<std::string>()};
  return local;
}

TEST(DetectPullRequestChangeTypeTest, FromAcceptedSnapshotPresenceAndContent) {
  LocalResourceState absent;
  absent.Name = "x";
  // Default-constructed: only its presence matters for the change type.
  model::PullRequest accepted;
  struct Case {
    const char* name;
    LocalResourceState local;
    std::optional<model::PullRequest> remote;
    std::string want;  // a change type, or the failure
  };
  // " \n" and "\t" count as no content: with no snapshot that is an error, with one it is a
  // delete.
  const Case cases[] = {
      {"neither side", absent, std::nullopt, "instruction x does not exist locally or remotely"},
      {"new with content", localInstruction("text"), std::nullopt, "create"},
      {"new and blank", localInstruction(" \n"), std::nullopt,
       "local instruction x has no content to propose"},
      {"both with content", localInstruction("text"), accepted, "update"},
      {"blank locally", localInstruction("\t"), accepted, "delete"},
      {"removed locally", absent, accepted, "delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = detectPullRequestChangeType("instruction", c.local, c.remote);
    EXPECT_EQ(got.ok() ? *got : got.error().Text(), c.want);
  }
}

TEST(BuildCreatePullRequestInputTest, MissingRecordsAndReadableNameFallbacks) {
  LocalResourceState absent;
  absent.Name = "x";
  struct Case {
    std::string resource;
    std::string want;
  };
  const Case cases[] = {
      {"instruction", "local instruction x has no content"},
      {"prompt", "local prompt x has no content"},
      {"profile", "local profile x has no instruction refs"},
      {"all", "unsupported resource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    // Each resource is built as an update of an absent local side with no snapshot, so each stops
    // at its missing-record check, or for "all" at the resource check.
    auto got =
        buildCreatePullRequestInput(c.resource, "update", absent, std::nullopt, "m", "1.0.0");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.want);
  }

  // Only with a blank technical name does the accepted readable name show through.
  LocalResourceState unnamed;
  model::PullRequest accepted;
  // The surrounding spaces are expected gone in the result.
  accepted.ReadableName = " Accepted ";
  accepted.Instruction = model::InstructionPullRequestData{"text", std::vector<std::string>{"a"}};
  auto deletion =
      buildCreatePullRequestInput("instruction", "delete", unnamed, accepted, "m", "1.0.1");
  ASSERT_TRUE(deletion.ok()) << deletion.error().Text();
  EXPECT_EQ(deletion->ReadableName, "Accepted");
  // A delete carries no instruction data even though the snapshot has some.
  EXPECT_FALSE(deletion->Instruction);

  LocalResourceState headless = localInstruction("body");
  headless.ReadableName = "";
  headless.Name = "my-rules";
  auto created =
      buildCreatePullRequestInput("instruction", "create", headless, std::nullopt, "m", "1.0.0");
  ASSERT_TRUE(created.ok()) << created.error().Text();
  // The blank readable name is derived from "my-rules"; with no snapshot there is no ResourceID,
  // and tags are an empty list.
  EXPECT_EQ(created->ReadableName, "My Rules");
  EXPECT_FALSE(created->ResourceID);
  EXPECT_EQ(created->Instruction,
            (model::InstructionPullRequestData{"body", std::vector<std::string>()}));
}

}  // namespace
}  // namespace qen::qencli
