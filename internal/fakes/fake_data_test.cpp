/*
 * Tests the data-directory loader: the name-based UUID function against fixed strings, a full load
 * of the directory named by QEN_SAMPLE_DATA_DIR, a hand-built directory that touches every field
 * and skip rule, and a table of malformed directories checked against their exact one-line error
 * text. The hand-built tests write their files into a fresh TempDir through writeFiles, call
 * LoadServiceData on it and compare the result with records built in the test. The expected
 * records use detail::NameBasedUUID for every ID the files do not give, so they follow the
 * loader's own derivation.
 */
#include "internal/fakes/fake_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::fakes {
namespace {

using Files = std::map<std::string, std::optional<std::string>>;

// Writes the files (a missing value: no file) below the directory.
void writeFiles(const std::string& dir, const Files& files) {
  // The map is walked in key order. A failed ASSERT here returns only from this helper, not from
  // the test, so the later load then reports the files that were not written.
  for (const auto& [name, content] : files) {
    // A nullopt entry writes nothing, which is how a case in the table below drops a file of the
    // base set.
    if (!content) continue;
    const std::string path = platform::JoinPath({dir, name});
    // Creates every missing parent first, such as tenants/acme/prompts/ask/files/sub, since the
    // streams below do not create directories.
    ASSERT_TRUE(platform::MakeDirs(platform::DirPath(path), 0755));
    // Binary mode keeps "\r\n" exactly as written, which the CRLF instruction in ReadsEveryField
    // relies on.
    std::ofstream(path, std::ios::binary) << *content;
  }
}

// Builds the model::UUID of a literal for the expected records below.
model::UUID uuid(std::string_view text) { return *model::UUID::Parse(text); }

// The fixed strings pin both the namespace and the "kind:tenant/name" form of the name, so a
// change to either shows up here as a different string.
TEST(NameBasedUUIDTest, IsVersionFiveInTheDataNamespace) {
  EXPECT_EQ(detail::NameBasedUUID("instruction:acme/code-style").String(),
            "5078b623-cddf-53b1-a21b-8a814b63575e");
  EXPECT_EQ(detail::NameBasedUUID("tenant:acme").String(), "7c67246e-f21f-5c40-904d-34e6a954102a");
}

TEST(LoadServiceDataTest, ShippedSampleLoadsCompletely) {
  auto data = LoadServiceData(QEN_SAMPLE_DATA_DIR);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->Account.Email, "demo@example.com");
  EXPECT_FALSE(data->Account.Password.empty());
  ASSERT_EQ(data->Tenants.size(), 2u);
  // Tenants come in ascending order of technical name, so acme precedes globex.
  const ServiceTenant& acme = data->Tenants[0];
  const ServiceTenant& globex = data->Tenants[1];
  EXPECT_EQ(acme.Tenant.TechnicalName, "acme");
  EXPECT_EQ(acme.Tenant.ReadableName, "Acme Corp");
  EXPECT_EQ(acme.Tenant.ID, detail::NameBasedUUID("tenant:acme"));
  EXPECT_EQ(globex.Tenant.TechnicalName, "globex");
  // These counts follow the sample files; adding or removing one there changes them.
  EXPECT_EQ(acme.Instructions.size(), 12u);
  EXPECT_EQ(globex.Instructions.size(), 3u);
  ASSERT_EQ(acme.Profiles.size(), 2u);
  EXPECT_TRUE(globex.Profiles.empty());
  ASSERT_EQ(acme.Prompts.size(), 2u);

  std::map<std::string, const model::Instruction*> instructions;
  bool withHeading = false;
  bool withoutHeading = false;
  for (const auto& instruction : acme.Instructions) {
    instructions[instruction.TechnicalName] = &instruction;
    EXPECT_EQ(instruction.TenantID, acme.Tenant.ID);
    EXPECT_FALSE(instruction.ReadableName.empty()) << instruction.TechnicalName;
    EXPECT_FALSE(instruction.Version.empty()) << instruction.TechnicalName;
    EXPECT_FALSE(instruction.Tags.empty()) << instruction.TechnicalName;
    (instruction.Content.rfind("# ", 0) == 0 ? withHeading : withoutHeading) = true;
  }
  // The sample holds instructions that begin with a "# " heading and ones that do not, so both
  // body forms are loaded.
  EXPECT_TRUE(withHeading);
  EXPECT_TRUE(withoutHeading);
  EXPECT_EQ(instructions.at("code-style")->ID,
            detail::NameBasedUUID("instruction:acme/code-style"));

  // Each profile lists its members as complete records, the same as the tenant's.
  std::map<std::string, std::set<std::string>> members;
  for (const auto& profile : acme.Profiles) {
    // InstructionRefs and Instructions run in parallel, index i of each describing one member; the
    // ASSERT keeps the loop below from indexing past the shorter one.
    ASSERT_EQ(profile.Instructions.size(), profile.InstructionRefs.size()) << profile.TechnicalName;
    for (std::size_t i = 0; i < profile.Instructions.size(); ++i) {
      const model::Instruction& member = profile.Instructions[i];
      const model::ProfileInstructionRef& ref = profile.InstructionRefs[i];
      // A member is a full copy of the tenant's record, not just a name that points to it.
      EXPECT_EQ(member, *instructions.at(member.TechnicalName));
      EXPECT_EQ(ref.InstructionID, member.ID);
      EXPECT_EQ(ref.InstructionTechnicalName, member.TechnicalName);
      EXPECT_EQ(ref.InstructionReadableName, member.ReadableName);
      // A ref whose entry gives no constraint gets "=" plus the instruction's version, as style
      // shows in ReadsEveryField with "=1.0.0".
      EXPECT_EQ(ref.VersionConstraint, "=" + member.Version);
      EXPECT_EQ(ref.Version, member.Version);
      members[profile.TechnicalName].insert(member.TechnicalName);
    }
  }
  // code-style belongs to both profiles, so one instruction can be a member of several profiles.
  EXPECT_EQ(members["backend-team"].count("code-style"), 1u);
  EXPECT_EQ(members["frontend-team"].count("code-style"), 1u);

  for (const auto& prompt : acme.Prompts) {
    EXPECT_FALSE(prompt.Files.empty()) << prompt.TechnicalName;
    EXPECT_FALSE(prompt.Variables.empty()) << prompt.TechnicalName;
    EXPECT_TRUE(prompt.TemplatingEnabled) << prompt.TechnicalName;
  }
  // Prompts are ordered by technical name, and checklist.md is the first file of review-pr.
  EXPECT_EQ(acme.Prompts[0].TechnicalName, "review-pr");
  EXPECT_EQ(acme.Prompts[0].Files[0].Name, "checklist.md");
  EXPECT_EQ(acme.Prompts[1].TechnicalName, "write-release-notes");
}

TEST(LoadServiceDataTest, ReadsEveryField) {
  const TempDir dir;
  // The inputs reach each skip rule (README.md at the top, .draft.md, style.md~, a .hidden
  // directory under files/), CRLF front matter, a body holding its own "---" line, a block scalar,
  // both forms of profile entry and a tenant with nothing but tenant.yaml.
  writeFiles(dir.path(),
             {
                 {"account.yaml", "email: dev@example.com\npassword: ' secret '\n"},
                 {"README.md", "not read\n"},
                 {"tenants/acme/tenant.yaml",
                  "readable_name: Acme\nid: 11111111-2222-4333-8444-555555555555\n"},
                 {"tenants/acme/instructions/style.md",
                  "---\r\nreadable_name: Style\r\nversion: 1.0.0\r\ntags: [a, b]\r\n---\r\n\r\n"
                  "Body\r\n"},
                 {"tenants/acme/instructions/beta.md",
                  "---\nreadable_name: Beta\nversion: 2.1.0\n"
                  "id: AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\n---\n\n\n# Beta\n\n---\ntext\n"},
                 {"tenants/acme/instructions/.draft.md", "not read\n"},
                 {"tenants/acme/instructions/style.md~", "not read\n"},
                 {"tenants/acme/profiles/team.yaml",
                  "readable_name: Team\ndescription: |\n  Two\n  lines\nversion: 3.0.0\n"
                  "instructions:\n  - style\n  - name: beta\n    version_constraint: ^2\n"},
                 {"tenants/acme/prompts/ask/prompt.md",
                  "---\nreadable_name: Ask\nversion: 0.1.0\nvariables:\n"
                  "  - name: topic\n    title: Topic\n    description: What to ask about\n"
                  "    type: string\n    default_value: tests\n  - name: bare\n---\n"
                  "Ask about {{topic}}.\n"},
                 {"tenants/acme/prompts/ask/files/one.txt", "1\n"},
                 {"tenants/acme/prompts/ask/files/sub/two.txt", "2\n"},
                 {"tenants/acme/prompts/ask/files/.hidden/three.txt", "3\n"},
                 {"tenants/empty/tenant.yaml", "readable_name: Empty\n"},
             });

  auto data = LoadServiceData(dir.path());
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->Account.Email, "dev@example.com");
  // The YAML quotes keep the leading and trailing spaces of the password.
  EXPECT_EQ(data->Account.Password, " secret ");
  ASSERT_EQ(data->Tenants.size(), 2u);
  const ServiceTenant& acme = data->Tenants[0];
  const model::UUID acmeID = uuid("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(acme.Tenant, (model::Tenant{acmeID, "acme", "Acme", {}, {}}));

  // The id is written in upper case and still equals this lower-case literal. The body "\n\n#
  // Beta\n\n---\ntext\n" after the closing line loses its leading blank lines, while its later
  // "---" stays, since only the first "---" after line one closes the front matter.
  const model::Instruction beta{uuid("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"),
                                acmeID,
                                "beta",
                                "Beta",
                                "# Beta\n\n---\ntext\n",
                                {},
                                "2.1.0",
                                {},
                                {}};
  // From "\r\n\r\nBody\r\n" after the closing line, the blank line is dropped but the body keeps
  // its "\r\n".
  const model::Instruction style{detail::NameBasedUUID("instruction:acme/style"),
                                 acmeID,
                                 "style",
                                 "Style",
                                 "Body\r\n",
                                 {"a", "b"},
                                 "1.0.0",
                                 {},
                                 {}};
  // beta precedes style because instructions are sorted by technical name, not by reading order.
  EXPECT_EQ(acme.Instructions, (std::vector<model::Instruction>{beta, style}));

  ASSERT_EQ(acme.Profiles.size(), 1u);
  const model::InstructionProfile& team = acme.Profiles[0];
  EXPECT_EQ(team.ID, detail::NameBasedUUID("profile:acme/team"));
  EXPECT_EQ(team.TenantID, acmeID);
  EXPECT_EQ(team.ReadableName, "Team");
  // The "|" block scalar keeps the line break between the lines and the final one.
  EXPECT_EQ(team.Description, "Two\nlines\n");
  EXPECT_EQ(team.Version, "3.0.0");
  // Refs keep the order of the profile file (style, then beta), unlike the sorted tenant list. The
  // "^2" constraint is kept as given, while Version is the member's actual version.
  EXPECT_EQ(team.InstructionRefs, (std::vector<model::ProfileInstructionRef>{
                                      {style.ID, "style", "Style", "=1.0.0", "1.0.0"},
                                      {beta.ID, "beta", "Beta", "^2", "2.1.0"},
                                  }));
  EXPECT_EQ(team.Instructions, (std::vector<model::Instruction>{style, beta}));

  ASSERT_EQ(acme.Prompts.size(), 1u);
  const model::Prompt& ask = acme.Prompts[0];
  EXPECT_EQ(ask.ID, detail::NameBasedUUID("prompt:acme/ask"));
  EXPECT_EQ(ask.TenantID, acmeID);
  EXPECT_EQ(ask.TechnicalName, "ask");
  EXPECT_EQ(ask.ReadableName, "Ask");
  EXPECT_EQ(ask.Version, "0.1.0");
  EXPECT_EQ(ask.Content, "Ask about {{topic}}.\n");
  // ask's front matter has no templating_enabled, yet it comes out true.
  EXPECT_TRUE(ask.TemplatingEnabled);
  // Files are named by their path below files/, with "/" between parts; .hidden/three.txt is
  // skipped along with its directory.
  EXPECT_EQ(ask.Files,
            (std::vector<model::PromptFile>{{"one.txt", "1\n"}, {"sub/two.txt", "2\n"}}));
  // A variable that gives only a name gets empty strings for every other field.
  EXPECT_EQ(ask.Variables, (std::vector<model::PromptVariable>{
                               {"topic", "Topic", "What to ask about", "string", "tests"},
                               {"bare", "", "", "", ""},
                           }));

  const ServiceTenant& empty = data->Tenants[1];
  // A tenant.yaml without an id gets the ID derived from "tenant:empty".
  EXPECT_EQ(empty.Tenant.ID, detail::NameBasedUUID("tenant:empty"));
  EXPECT_TRUE(empty.Instructions.empty() && empty.Profiles.empty() && empty.Prompts.empty());

  // A second load of the same directory must give equal prompts, so file order and derived IDs do
  // not vary from one read to the next.
  auto again = LoadServiceData(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Tenants[0].Prompts, data->Tenants[0].Prompts);
}

TEST(LoadServiceDataTest, MalformedFilesNameTheFileAndTheProblem) {
  // The base is a minimal valid directory; each case below changes it in one way, so its error is
  // the only one.
  const Files base = {
      {"account.yaml", "email: dev@example.com\npassword: pw\n"},
      {"tenants/acme/tenant.yaml", "readable_name: Acme\n"},
      {"tenants/acme/instructions/style.md", "---\nreadable_name: Style\nversion: 1.0.0\n---\nx\n"},
  };
  struct Case {
    std::string name;
    Files files;       // over the base; a missing value removes a base file
    std::string want;  // "DIR" stands for the data directory
  };
  const std::vector<Case> cases = {
      {"no account",
       {{"account.yaml", std::nullopt}},
       "open DIR/account.yaml: no such file or directory"},
      {"account without password",
       {{"account.yaml", "email: dev@example.com\n"}},
       "DIR/account.yaml: \"password\" is required"},
      {"not YAML",
       {{"account.yaml", "email: [a\n"}},
       "DIR/account.yaml: yaml: line 2, column 1: end of sequence flow not found"},
      {"no tenants",
       {{"tenants/acme/tenant.yaml", std::nullopt},
        {"tenants/acme/instructions/style.md", std::nullopt},
        {"tenants/.keep", ""}},
       "DIR/tenants: no tenant directories"},
      {"unknown key",
       {{"tenants/acme/tenant.yaml", "readble_name: Acme\n"}},
       "DIR/tenants/acme/tenant.yaml: unknown key \"readble_name\""},
      {"tenant without name",
       {{"tenants/acme/tenant.yaml", "id: ''\n"}},
       "DIR/tenants/acme/tenant.yaml: \"readable_name\" is required"},
      {"invalid id",
       {{"tenants/acme/tenant.yaml", "readable_name: Acme\nid: 12-34\n"}},
       "DIR/tenants/acme/tenant.yaml: id \"12-34\": invalid UUID length: 5"},
      {"same id twice",
       {{"tenants/beta/tenant.yaml",
         "readable_name: Beta\nid: 7c67246e-f21f-5c40-904d-34e6a954102a\n"}},
       "DIR/tenants/beta/tenant.yaml: id 7c67246e-f21f-5c40-904d-34e6a954102a is already used by "
       "DIR/tenants/acme/tenant.yaml"},
      {"stray file in a tenant",
       {{"tenants/acme/notes.txt", ""}},
       "DIR/tenants/acme/notes.txt: unexpected entry: a tenant directory holds tenant.yaml, "
       "instructions/, profiles/ and prompts/"},
      {"no front matter",
       {{"tenants/acme/instructions/style.md", "# Style\n"}},
       "DIR/tenants/acme/instructions/style.md: the file must begin with a front matter line "
       "\"---\""},
      {"unclosed front matter",
       {{"tenants/acme/instructions/style.md", "---\nreadable_name: Style\n"}},
       "DIR/tenants/acme/instructions/style.md: the front matter has no closing line \"---\""},
      {"no version",
       {{"tenants/acme/instructions/style.md", "---\nreadable_name: Style\n---\nx\n"}},
       "DIR/tenants/acme/instructions/style.md: \"version\" is required"},
      {"tags not a list, at the file's own line",
       {{"tenants/acme/instructions/style.md",
         "---\nreadable_name: Style\nversion: 1.0.0\ntags: style\n---\nx\n"}},
       "DIR/tenants/acme/instructions/style.md: yaml: line 4, column 7: expected a sequence, found "
       "a scalar"},
      {"not a Markdown file",
       {{"tenants/acme/instructions/style.txt", "x\n"}},
       "DIR/tenants/acme/instructions/style.txt: not an instruction: expected a file NAME.md"},
      {"bad technical name",
       {{"tenants/acme/instructions/code style.md",
         "---\nreadable_name: Style\nversion: 1.0.0\n---\nx\n"}},
       "DIR/tenants/acme/instructions/code style.md: technical name \"code style\" may hold only "
       "letters, digits, \".\", \"_\" and \"-\""},
      {"profile with an unknown instruction",
       {{"tenants/acme/profiles/team.yaml",
         "readable_name: Team\nversion: 1.0.0\ninstructions: [style, tests]\n"}},
       "DIR/tenants/acme/profiles/team.yaml: unknown instruction \"tests\": tenant acme has no "
       "instructions/tests.md"},
      {"profile listing an instruction twice",
       {{"tenants/acme/profiles/team.yaml",
         "readable_name: Team\nversion: 1.0.0\ninstructions: [style, {name: style}]\n"}},
       "DIR/tenants/acme/profiles/team.yaml: instruction \"style\" is listed twice"},
      {"prompt without prompt.md",
       {{"tenants/acme/prompts/ask/files/a.txt", "a\n"}},
       "open DIR/tenants/acme/prompts/ask/prompt.md: no such file or directory"},
      {"prompt as a file",
       {{"tenants/acme/prompts/ask.md", "x\n"}},
       "DIR/tenants/acme/prompts/ask.md: not a prompt: expected a directory NAME with prompt.md"},
      {"variable without a name",
       {{"tenants/acme/prompts/ask/prompt.md",
         "---\nreadable_name: Ask\nversion: 1.0.0\nvariables:\n  - title: Topic\n---\nx\n"}},
       "DIR/tenants/acme/prompts/ask/prompt.md: a variable has no \"name\""},
      {"templating not a boolean",
       {{"tenants/acme/prompts/ask/prompt.md",
         "---\nreadable_name: Ask\nversion: 1.0.0\ntemplating_enabled: yes\n---\nx\n"}},
       "DIR/tenants/acme/prompts/ask/prompt.md: yaml: line 4, column 21: expected true or false, "
       "found \"yes\""},
  };
  // Each case gets its own TempDir, so no files carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    Files files = base;
    // Assignment replaces a base file or adds a new one; a nullopt value makes writeFiles skip the
    // base file entirely.
    for (const auto& [name, content] : c.files) files[name] = content;
    writeFiles(dir.path(), files);
    auto data = LoadServiceData(dir.path());
    ASSERT_FALSE(data);
    std::string want = c.want;
    // Every "DIR" is replaced, and the search resumes after the inserted path, so a temp path that
    // itself holds "DIR" is not replaced again.
    for (std::size_t at = want.find("DIR"); at != std::string::npos; at = want.find("DIR", at)) {
      want.replace(at, 3, dir.path());
      at += dir.path().size();
    }
    EXPECT_EQ(data.error().Text(), want);
  }
}

}  // namespace
}  // namespace qen::fakes
