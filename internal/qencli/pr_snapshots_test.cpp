/*
 * Checks the snapshot helpers. Table-driven cases pin down the markdown readers, name formatting
 * and profile rendering. A fixture pairs a hand-built project with a fake service behind a real
 * client, so that loading local and accepted snapshots and their failures can be tested, along
 * with the views resourceTexts hands out. The fixture's document holds three blocks: an
 * instruction with a heading, one without, and a profile. Its manifest lists the profile's
 * instructions, and each test adds the service records it needs before calling local or remote.
 */
#include "internal/qencli/pr_snapshots.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"

namespace qen::qencli {
namespace {

// Dereferences the parse result unchecked, so every UUID literal in these tests must be well
// formed.
model::UUID uuid(std::string_view text) { return *model::UUID::Parse(text); }

// The readable name is "Readable " plus the technical name, which the expected refs below repeat.
model::Instruction instruction(std::string name, std::string version, std::string_view id) {
  model::Instruction record;
  record.ID = uuid(id);
  record.TechnicalName = std::move(name);
  record.ReadableName = "Readable " + record.TechnicalName;
  record.Version = std::move(version);
  return record;
}

model::ProfileInstructionRef ref(std::string technicalName, std::string constraint,
                                 std::string_view id = "00000000-0000-4000-8000-000000000001") {
  model::ProfileInstructionRef r;
  r.InstructionID = uuid(id);
  r.InstructionTechnicalName = std::move(technicalName);
  r.VersionConstraint = std::move(constraint);
  return r;
}

TEST(ReadableNameFromMarkdownTest, TakesTheFirstLevelOneHeading) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  // A fenced code block gets no special treatment, and a leading byte-order mark stops the line
  // from starting with "# ", while no-break spaces are trimmed like other white space.
  const Case cases[] = {
      {"plain heading", "# Title\nbody", "Title"},
      {"spaces around", "   #   Title   ", "Title"},
      {"later line, first wins", "intro\n# First\n# Second", "First"},
      {"inside a code fence", "```\n# Fenced\n```", "Fenced"},
      {"no space after the sign", "#Title\n##  Sub\n#", ""},
      {"only a sign and a space", "# \nx", ""},
      {"CR stays with the line and is trimmed", "# Title\r\n", "Title"},
      {"behind a byte-order mark", "\xEF\xBB\xBF# Title", ""},
      {"no-break space counts as white space", "\xC2\xA0# Title\xC2\xA0", "Title"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readableNameFromMarkdown(c.content), c.want);
  }
}

TEST(ProfileDescriptionFromMarkdownTest, ReadsBetweenHeadingAndInstructionList) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  // In the first case the description runs from the empty line after the heading up to the marker,
  // and trimming drops the empty lines at both ends; a lower-case marker is ordinary text, and a
  // heading on the last line leaves nothing after it.
  const Case cases[] = {
      {"written summary", "# Team\n\nShared rules\nfor everyone\n\nIncluded instructions:\n- `a`",
       "Shared rules\nfor everyone"},
      {"no description", "# Team\n\nIncluded instructions:\n- `a`", ""},
      {"no heading: from the first line", "Shared\n\nIncluded instructions:", "Shared"},
      {"no marker: up to the end", "# Team\n\nShared\n\n", "Shared"},
      {"marker with spaces around still ends it",
       "# Team\nShared\n  Included instructions:  \nrest", "Shared"},
      {"marker in lower case does not", "# Team\nShared\nincluded instructions:\nrest",
       "Shared\nincluded instructions:\nrest"},
      {"marker before the heading is ignored", "Included instructions:\n# Team\nShared", "Shared"},
      {"inner empty lines stay", "# T\n\na\n\n\nb\nIncluded instructions:", "a\n\n\nb"},
      {"heading on the last line", "# Team", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profileDescriptionFromMarkdown(c.content), c.want);
  }
}

TEST(DefaultReadableNameTest, CapitalisesWordsBetweenSeparators) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Only the first rune of each word changes: "MyRules" keeps its inner capital, a digit has no
  // capital, and a rune without a single capital or an invalid byte is copied as it is.
  const Case cases[] = {
      {"separators", "code-style_guide.final", "Code Style Guide Final"},
      {"doubled separators and spaces", "  api--rules ", "Api Rules"},
      {"rest of a word unchanged", "MyRules", "MyRules"},
      {"blank", " \t ", ""},
      {"only separators", "-", ""},
      {"digits stay", "2fa-setup", "2fa Setup"},
      {"Latin-1", "\xC3\xA9t\xC3\xA9-\xC3\xBF", "\xC3\x89t\xC3\xA9 \xC5\xB8"},  // été-ÿ -> Été Ÿ
      {"sharp s has no single capital",
       "\xC3\x9F"
       "a",
       "\xC3\x9F"
       "a"},                                                                   // ßa
      {"Greek", "\xCE\xB1\xCE\xB2-\xCF\x82", "\xCE\x91\xCE\xB2 \xCE\xA3"},     // αβ-ς -> Αβ Σ
      {"Cyrillic", "\xD0\xB4\xD0\xB0_\xD1\x91", "\xD0\x94\xD0\xB0 \xD0\x81"},  // да_ё -> Да Ё
      {"invalid byte kept",
       "\xFF"
       "ab-cd",
       "\xFF"
       "ab Cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defaultReadableName(c.in), c.want);
  }
}

TEST(FirstNonEmptyTest, FirstNonBlankValueTrimmed) {
  // Blank values are skipped and the winner comes back trimmed; an empty list gives an empty
  // string.
  EXPECT_EQ(firstNonEmpty({"", "  ", " b ", "c"}), "b");
  EXPECT_EQ(firstNonEmpty({" ", ""}), "");
  EXPECT_EQ(firstNonEmpty({}), "");
}

// The cases cover the full layout, the name-only form for an absent profile, the empty forms of
// description and ref list, and the fallback for a blank technical name.
TEST(RenderProfilePullRequestStateTest, LaysOutNameDescriptionAndRefs) {
  struct Case {
    const char* name;
    std::string readableName;
    std::optional<model::ProfilePullRequestData> profile;
    std::string want;
  };
  // In the ID case the name "  " trims to nothing, so the ID is shown, in lower case although it
  // was parsed from upper-case text; the constraint " =1 " keeps its spaces, which gives two
  // spaces after the colon.
  const Case cases[] = {
      {"two-line description and two refs", "Team rules",
       model::ProfilePullRequestData{"Shared rules\nfor everyone",
                                     std::vector{ref("alpha", "=1.2.0"), ref("beta", "^2.0")}},
       R"(readable_name: Team rules
description: |
  Shared rules
  for everyone
instruction_refs:
  - technical_name: alpha
    version_constraint: =1.2.0
  - technical_name: beta
    version_constraint: ^2.0)"},
      {"absent profile: the name line only", "  Team  ", std::nullopt, "readable_name: Team"},
      {"empty description, no refs", "",
       model::ProfilePullRequestData{" \n ", std::vector<model::ProfileInstructionRef>()},
       "readable_name: \ndescription: \"\"\ninstruction_refs:\n  []"},
      {"absent ref list", "T", model::ProfilePullRequestData{"", std::nullopt},
       "readable_name: T\ndescription: \"\"\ninstruction_refs:\n  []"},
      {"inner empty lines, trimmed edges", "T",
       model::ProfilePullRequestData{"\n a\n\nb \n", std::vector<model::ProfileInstructionRef>()},
       "readable_name: T\ndescription: |\n  a\n  \n  b\ninstruction_refs:\n  []"},
      {"ref without technical name shows its ID; constraint untrimmed", "T",
       model::ProfilePullRequestData{
           "", std::vector{ref("  ", " =1 ", "ABCDEF00-0000-4000-8000-000000000002"),
                           ref(" gamma ", "")}},
       "readable_name: T\ndescription: \"\"\ninstruction_refs:\n"
       "  - technical_name: abcdef00-0000-4000-8000-000000000002\n    version_constraint:  =1 \n"
       "  - technical_name: gamma\n    version_constraint: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderProfilePullRequestState(c.readableName, c.profile), c.want);
  }
}

TEST(LocalProfileInstructionRefsTest, PinsEachNameToTheListedVersion) {
  // "beta" is listed twice, and the later 2.1.0 entry wins with its ID; the refs follow the order
  // of the names asked for, not the order of the listing.
  const std::vector<model::Instruction> listed = {
      instruction("beta", "2.0.0", "00000000-0000-4000-8000-0000000000b1"),
      instruction("alpha", "1.2.0", "00000000-0000-4000-8000-0000000000a1"),
      instruction("beta", "2.1.0", "00000000-0000-4000-8000-0000000000b2"),
  };
  auto refs = localProfileInstructionRefs({"beta", "alpha"}, listed);
  ASSERT_TRUE(refs.ok()) << refs.error().Text();
  model::ProfileInstructionRef beta{uuid("00000000-0000-4000-8000-0000000000b2"), "beta",
                                    "Readable beta", "=2.1.0", ""};
  model::ProfileInstructionRef alpha{uuid("00000000-0000-4000-8000-0000000000a1"), "alpha",
                                     "Readable alpha", "=1.2.0", ""};
  EXPECT_EQ(*refs, (std::vector{beta, alpha}));

  // No names give no refs and no error.
  auto none = localProfileInstructionRefs({}, listed);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // The lookup is case-sensitive, so "Beta" fails even though "beta" is listed, and the error
  // names that entry.
  auto missing = localProfileInstructionRefs({"alpha", "Beta"}, listed);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(),
            "profile references local instruction Beta, but no accepted remote instruction exists "
            "with that name");
}

TEST(HasMeaningfulLocalContentTest, NonBlankTextOrAtLeastOneRef) {
  LocalResourceState blankInstruction;
  blankInstruction.Instruction =
      model::InstructionPullRequestData{" \n\t", std::vector<std::string>()};
  LocalResourceState instructionText;
  instructionText.Instruction = model::InstructionPullRequestData{"x", std::vector<std::string>()};
  LocalResourceState promptText;
  promptText.Prompt = model::PromptPullRequestData{"x", std::nullopt, false, std::nullopt};
  // A description without refs is not enough to propose a profile.
  LocalResourceState profileWithoutRefs;
  profileWithoutRefs.Profile =
      model::ProfilePullRequestData{"a description", std::vector<model::ProfileInstructionRef>()};
  LocalResourceState profileWithRef;
  profileWithRef.Profile = model::ProfilePullRequestData{"", std::vector{ref("a", "=1")}};

  struct Case {
    const char* name;
    std::string resource;
    // Held by reference; the snapshots declared above outlive the loop.
    const LocalResourceState& local;
    bool want;
  };
  // Only the field that matches the resource is read, so an instruction record asked about as a
  // prompt counts as nothing, and an unknown resource is false.
  const Case cases[] = {
      {"blank instruction", "instruction", blankInstruction, false},
      {"instruction text", "instruction", instructionText, true},
      {"instruction record asked as prompt", "prompt", instructionText, false},
      {"prompt text", "prompt", promptText, true},
      {"profile without refs", "profile", profileWithoutRefs, false},
      {"profile with a ref", "profile", profileWithRef, true},
      {"other resource", "all", instructionText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasMeaningfulLocalContent(c.resource, c.local), c.want);
  }
}

// A project built by hand and the fake service behind a real client.
class SnapshotTest : public ::testing::Test {
 protected:
  // Parsed with uuid() in SetUp, so it must stay a well-formed UUID.
  const std::string tenant = "11111111-2222-4333-8444-555555555555";
  const std::string token = "token";

  // Each test gets a fresh fake service with one token and one tenant, and a real client pointed
  // at the fake's base URL, so loading runs through the client code.
  void SetUp() override {
    fakes::ClearProxyEnvironment();
    service_ = std::make_unique<fakes::FakeService>();
    service_->AddToken(token);
    model::Tenant t;
    t.ID = uuid(tenant);
    t.TechnicalName = "acme";
    service_->AddTenant(t);
    client_ = NewClient(service_->BaseURL());

    project.AgentsFile = "AGENTS.md";
    project.ManifestFile = ".qen-instructions.yaml";
    // The team block lists `zeta`, but the refs come from the manifest entry below, so that list
    // plays no part; plain-rules has no heading, so its readable name must be derived.
    auto document = agentsfile::Document::Parse(
        "intro\n<qen:alpha>\n# Alpha rules\n\nBe brief.\n</qen:alpha>\n<qen:plain-rules>\nno "
        "heading\n</qen:plain-rules>\n"
        "<qen:team>\n# Team\n\nShared\n\nIncluded instructions:\n- `zeta`\n</qen:team>\n");
    ASSERT_TRUE(document.ok()) << document.error().Text();
    project.Document = *document;
    // The manifest order, alpha then plain-rules, decides the order of the rendered refs.
    project.Manifest.Profiles.push_back({"team", {"alpha", "plain-rules"}});
  }

  fakes::FakeService& service() { return *service_; }
  APIClient& client() { return *client_; }

  // Fix tenant, token and project, so each test names only the resource and the name.
  Result<LocalResourceState> local(std::string_view resource, const std::string& name) {
    return loadLocalResourceState(client(), tenant, token, project, resource, name);
  }
  Result<std::optional<model::PullRequest>> remote(std::string_view resource,
                                                   const std::string& name) {
    return loadRemoteResourceState(client(), tenant, token, resource, name);
  }

  ProjectState project;
  // Scratch directory for the prompt files that the prompt test writes.
  fakes::TempDir dir;

 private:
  std::unique_ptr<fakes::FakeService> service_;
  std::unique_ptr<APIClient> client_;
};

TEST_F(SnapshotTest, LocalInstructionIsItsBlock) {
  auto alpha = local("instruction", "alpha");
  ASSERT_TRUE(alpha.ok()) << alpha.error().Text();
  EXPECT_TRUE(alpha->Present);
  EXPECT_EQ(alpha->Name, "alpha");
  EXPECT_EQ(alpha->ReadableName, "Alpha rules");
  ASSERT_TRUE(alpha->Instruction);
  // The block content is what the parsed document gives, without the tag lines or the final LF.
  EXPECT_EQ(*alpha->Instruction, (model::InstructionPullRequestData{"# Alpha rules\n\nBe brief.",
                                                                    std::vector<std::string>()}));
  EXPECT_FALSE(alpha->Prompt);
  EXPECT_FALSE(alpha->Profile);

  auto plain = local("instruction", "plain-rules");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->ReadableName, "Plain Rules");

  // An absent name is not an error: Present stays false, but the derived readable name is still
  // filled in.
  auto absent = local("instruction", "gone.rules");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->Present);
  EXPECT_EQ(absent->Name, "gone.rules");
  EXPECT_EQ(absent->ReadableName, "Gone Rules");
  EXPECT_FALSE(absent->Instruction);
  EXPECT_TRUE(service().Requests().empty()) << "a local instruction needs no service call";
}

TEST_F(SnapshotTest, LocalProfileTakesTheManifestListPinnedToAcceptedVersions) {
  // The instructions are added in the opposite order to the manifest, and the rendered refs still
  // follow the manifest.
  service().AddInstruction(
      uuid(tenant), instruction("plain-rules", "3.0.1", "00000000-0000-4000-8000-000000000003"));
  service().AddInstruction(uuid(tenant),
                           instruction("alpha", "1.0.0", "00000000-0000-4000-8000-000000000004"));
  auto team = local("profile", "team");
  ASSERT_TRUE(team.ok()) << team.error().Text();
  EXPECT_TRUE(team->Present);
  EXPECT_EQ(team->ReadableName, "Team");
  ASSERT_TRUE(team->Profile);
  // The text between the heading and the "Included instructions:" line, trimmed.
  EXPECT_EQ(team->Profile->Description, "Shared");
  EXPECT_EQ(renderProfilePullRequestState(team->ReadableName, team->Profile), R"(readable_name: Team
description: |
  Shared
instruction_refs:
  - technical_name: alpha
    version_constraint: =1.0.0
  - technical_name: plain-rules
    version_constraint: =3.0.1)");

  // A profile without a block is absent, and neither the manifest nor the service is consulted.
  auto absent = local("profile", "other");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->Present);
  EXPECT_EQ(absent->ReadableName, "Other");
}

TEST_F(SnapshotTest, LocalProfileFailures) {
  service().AddInstruction(uuid(tenant),
                           instruction("alpha", "1.0.0", "00000000-0000-4000-8000-000000000004"));
  // Only alpha is accepted, so plain-rules cannot be pinned, and its error comes back without a
  // profile prefix.
  auto missingInstruction = local("profile", "team");
  ASSERT_FALSE(missingInstruction.ok());
  EXPECT_EQ(missingInstruction.error().Text(),
            "profile references local instruction plain-rules, but no accepted remote instruction "
            "exists with that "
            "name");

  // A listing failure, by contrast, is wrapped with the profile name.
  service().SetFault(fakes::Endpoint::ListInstructions, fakes::Fault::Error(500, "database down"));
  auto listing = local("profile", "team");
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().Text(), "list instructions for profile team: database down");

  // The fault is still set, yet the manifest error is reported, which shows that the manifest is
  // checked before the listing call.
  project.Manifest.Profiles.clear();
  auto unrecorded = local("profile", "team");
  ASSERT_FALSE(unrecorded.ok());
  EXPECT_EQ(unrecorded.error().Text(), "profile team is missing from .qen-instructions.yaml");
}

TEST_F(SnapshotTest, LocalPromptIsTheWholeFileByteForByte) {
  // The leading byte-order mark keeps the heading from being recognised, so the readable name
  // falls back to the one derived from "code-review"; the CRLF line ends must survive unchanged
  // too.
  const std::string text = "\xEF\xBB\xBF# Hidden by the mark\r\n\r\nbody\r\n";
  ASSERT_TRUE(platform::WriteFileAtomically(dir.file("review.md"), text, 0600).ok());
  project.PromptFiles["code-review"] = dir.file("review.md");
  auto prompt = local("prompt", "code-review");
  ASSERT_TRUE(prompt.ok()) << prompt.error().Text();
  EXPECT_TRUE(prompt->Present);
  EXPECT_EQ(prompt->ReadableName, "Code Review");
  EXPECT_EQ(*prompt->Prompt,
            (model::PromptPullRequestData{text, std::vector<model::PromptFile>(), false,
                                          std::vector<model::PromptVariable>()}));

  // The file exists but is registered under another name only; an unregistered name is absent, not
  // an error.
  auto unrecorded = local("prompt", "review");
  ASSERT_TRUE(unrecorded.ok());
  EXPECT_FALSE(unrecorded->Present);

  // Registered but never written, so reading fails and the error starts with the path.
  project.PromptFiles["gone"] = dir.file("gone.md");
  auto unreadable = local("prompt", "gone");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(
      StartsWith(unreadable.error().Text(), "read prompt file " + dir.file("gone.md") + ": "))
      << unreadable.error().Text();
}

TEST_F(SnapshotTest, UnsupportedResource) {
  auto localSnapshot = local("all", "x");
  ASSERT_FALSE(localSnapshot.ok());
  EXPECT_EQ(localSnapshot.error().Text(), "unsupported resource");
  auto remoteSnapshot = remote("all", "x");
  ASSERT_FALSE(remoteSnapshot.ok());
  EXPECT_EQ(remoteSnapshot.error().Text(), "unsupported resource");
  // The unsupported branch is reached before any request is made.
  EXPECT_TRUE(service().Requests().empty());
  auto rendered = renderResourceState("all", LocalResourceState{}, std::nullopt);
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(rendered.error().Text(), "unsupported resource");
}

TEST_F(SnapshotTest, AcceptedSnapshotsCopyTheServiceRecords) {
  model::Instruction alpha = instruction("alpha", "1.4.2", "00000000-0000-4000-8000-000000000004");
  // The leading spaces and the trailing LF survive into the snapshot, since accepted content is
  // not trimmed.
  alpha.Content = "  # Alpha\n";
  alpha.Tags = {"style", "go"};
  service().AddInstruction(uuid(tenant), alpha);

  model::InstructionProfile team;
  team.ID = uuid("00000000-0000-4000-8000-000000000005");
  team.TechnicalName = "team";
  team.ReadableName = "Team rules";
  team.Description = "Shared";
  team.Version = "2.0.0";
  team.InstructionRefs = {ref("alpha", "^1.0", "00000000-0000-4000-8000-000000000004")};
  // The ref's Version is set on the service side and must come back unchanged as part of the ref
  // list.
  team.InstructionRefs[0].Version = "1.4.2";
  service().AddProfile(uuid(tenant), team);

  model::Prompt bare;
  bare.ID = uuid("00000000-0000-4000-8000-000000000006");
  bare.TechnicalName = "bare";
  bare.Content = "text";
  // Templating is enabled on the service, yet both prompt snapshots carry false.
  bare.TemplatingEnabled = true;
  bare.Version = "0.1.0";
  model::Prompt rich = bare;
  rich.ID = uuid("00000000-0000-4000-8000-000000000007");
  rich.TechnicalName = "rich";
  rich.Files = {{"a.txt", "A"}};
  rich.Variables = {{"lang", "Language", "Which", "string", "en"}};
  service().AddPrompt(uuid(tenant), bare);
  service().AddPrompt(uuid(tenant), rich);

  auto instructionSnapshot = remote("instruction", "alpha");
  ASSERT_TRUE(instructionSnapshot.ok()) << instructionSnapshot.error().Text();
  model::PullRequest want;
  want.ResourceType = "instruction";
  want.ResourceID = alpha.ID;
  want.TechnicalName = "alpha";
  want.ReadableName = "Readable alpha";
  want.BaseVersion = "1.4.2";
  want.Instruction =
      model::InstructionPullRequestData{"  # Alpha\n", std::vector<std::string>{"style", "go"}};
  EXPECT_EQ(*instructionSnapshot, want);

  auto profileSnapshot = remote("profile", "team");
  ASSERT_TRUE(profileSnapshot.ok()) << profileSnapshot.error().Text();
  ASSERT_TRUE(profileSnapshot->has_value());
  EXPECT_EQ((*profileSnapshot)->ResourceID, team.ID);
  EXPECT_EQ((*profileSnapshot)->BaseVersion, "2.0.0");
  EXPECT_EQ((*profileSnapshot)->Profile,
            (model::ProfilePullRequestData{"Shared", team.InstructionRefs}));

  // bare has no files, so Files is none, while its empty variable list stays an engaged empty
  // vector; its readable name stays empty because no name is derived for accepted snapshots.
  auto bareSnapshot = remote("prompt", "bare");
  ASSERT_TRUE(bareSnapshot.ok()) << bareSnapshot.error().Text();
  ASSERT_TRUE(bareSnapshot->has_value());
  EXPECT_EQ((*bareSnapshot)->ReadableName, "");
  EXPECT_EQ((*bareSnapshot)->Prompt,
            (model::PromptPullRequestData{"text", std::nullopt, false,
                                          std::vector<model::PromptVariable>()}));
  auto richSnapshot = remote("prompt", "rich");
  ASSERT_TRUE(richSnapshot.ok()) << richSnapshot.error().Text();
  ASSERT_TRUE(richSnapshot->has_value());
  EXPECT_EQ((*richSnapshot)->Prompt,
            (model::PromptPullRequestData{"text", rich.Files, false, rich.Variables}));
}

TEST_F(SnapshotTest, NotFoundMeansNoAcceptedSnapshotOtherFailuresAreWrapped) {
  // No record named ghost exists, so each read gets a 404 and yields an empty optional.
  for (const std::string resource : {"instruction", "profile", "prompt"}) {
    SCOPED_TRACE(resource);
    auto none = remote(resource, "ghost");
    ASSERT_TRUE(none.ok()) << none.error().Text();
    EXPECT_FALSE(none->has_value());
  }
  struct Case {
    std::string resource;
    fakes::Endpoint endpoint;
    int status;
  };
  // A 403 is not a not-found, so it fails like a 500; the prompt case puts its fault on the
  // listing endpoint, and the test expects that fault to fail a prompt read.
  const Case cases[] = {
      {"instruction", fakes::Endpoint::ReadInstruction, 403},
      {"profile", fakes::Endpoint::ReadProfile, 500},
      {"prompt", fakes::Endpoint::ListPrompts, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    service().SetFault(c.endpoint, fakes::Fault::Error(c.status, "refused"));
    auto failed = remote(c.resource, "ghost");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().Text(), "read remote " + c.resource + " ghost: refused");
    // The wrapped error still carries the service status.
    EXPECT_EQ(failed.error().FindApiStatus(), c.status);
  }
}

TEST(RenderResourceStateTest, InstructionAndPromptTextsAsTheyAre) {
  LocalResourceState local;
  local.Instruction = model::InstructionPullRequestData{"local\r\n", std::vector<std::string>()};
  model::PullRequest accepted;
  accepted.ReadableName = "ignored";
  accepted.Instruction =
      model::InstructionPullRequestData{" accepted ", std::vector<std::string>()};

  // Texts are taken untrimmed, and the accepted readable name plays no part for instructions.
  auto both = renderResourceState("instruction", local, accepted);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->Local, "local\r\n");
  EXPECT_EQ(both->Accepted, " accepted ");

  // Only the Prompt fields are read for a prompt, and neither side has one, so both texts are
  // empty.
  auto promptView = renderResourceState("prompt", local, accepted);
  ASSERT_TRUE(promptView.ok());
  EXPECT_EQ(promptView->Local, "");
  EXPECT_EQ(promptView->Accepted, "");

  LocalResourceState absentProfile;
  absentProfile.ReadableName = "Ghost";
  // An absent local profile renders its name line only, and with no accepted snapshot the accepted
  // text is empty.
  auto profile = renderResourceState("profile", absentProfile, std::nullopt);
  ASSERT_TRUE(profile.ok());
  EXPECT_EQ(profile->Local, "readable_name: Ghost");
  EXPECT_EQ(profile->Accepted, "");
}

TEST(ResourceTextsTest, ViewTheSnapshotsOrTheRenderedProfile) {
  LocalResourceState local;
  local.Instruction = model::InstructionPullRequestData{"local\n", std::vector<std::string>()};
  local.Prompt = model::PromptPullRequestData{"prompt\n", std::nullopt, false, std::nullopt};
  local.ReadableName = "Team";
  // accepted has an Instruction and a readable name, but no Prompt or Profile.
  std::optional<model::PullRequest> accepted(std::in_place);
  accepted->ReadableName = "Old team";
  accepted->Instruction = model::InstructionPullRequestData{"accepted\n", std::nullopt};

  RenderedResourceState rendered;
  auto instruction = resourceTexts("instruction", local, accepted, rendered);
  ASSERT_TRUE(instruction.ok());
  // Data pointers are compared to show that the views refer into the snapshots, not into copies.
  EXPECT_EQ(instruction->Local.data(), local.Instruction->Content.data());
  EXPECT_EQ(instruction->Accepted.data(), accepted->Instruction->Content.data());

  auto prompt = resourceTexts("prompt", local, accepted, rendered);
  ASSERT_TRUE(prompt.ok());
  EXPECT_EQ(prompt->Local.data(), local.Prompt->Content.data());
  EXPECT_EQ(prompt->Accepted, "");

  // For profiles the views point into `rendered`; accepted has no Profile, so only its name line
  // appears.
  auto profile = resourceTexts("profile", local, accepted, rendered);
  ASSERT_TRUE(profile.ok());
  EXPECT_EQ(profile->Local, "readable_name: Team");
  EXPECT_EQ(profile->Local.data(), rendered.Local.data());
  EXPECT_EQ(profile->Accepted, "readable_name: Old team");
  EXPECT_EQ(profile->Accepted.data(), rendered.Accepted.data());

  // The same `rendered` is reused across calls, and the unsupported resource fails without
  // touching it.
  auto unsupported = resourceTexts("all", local, accepted, rendered);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().Text(), "unsupported resource");
}

}  // namespace
}  // namespace qen::qencli
