/*
 * Tests the sign-in and tenant prompts of signin.h at two levels. Small helpers drive
 * promptTenantSelection, chooseTenant, promptPersistLogin and promptCredentials over a
 * StringReader, write to a Terminal backed by a StringWriter, and compare both the Result and
 * every byte written. The SignInFlowTest fixture then runs whole commands through RunHarness. It
 * checks which token reaches the service in the Authorization header, what the user sees, and what
 * ends up in the login store under the harness home. Each helper builds its own reader and writer,
 * so no case sees input buffered by another.
 */
#include "internal/qencli/signin.h"

#include <gtest/gtest.h>

#include "internal/platform/fs.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

// Sets only the two names; the ID keeps its default, so matching by ID works only where a test
// sets it.
model::Tenant tenant(std::string technical, std::string readable) {
  model::Tenant t;
  t.TechnicalName = std::move(technical);
  t.ReadableName = std::move(readable);
  return t;
}

// The default list for select; its labels render as "A (a)", "B (b)" and "C (c)".
const std::vector<model::Tenant> kThreeTenants = {tenant("a", "A"), tenant("b", "B"),
                                                  tenant("c", "C")};

// The prompt's result together with everything the prompt wrote to the terminal.
struct Selection {
  Result<model::Tenant> tenant;
  std::string out;
};

// Runs promptTenantSelection once over the given input text; the width callback fixes the terminal
// at 80 columns, so the rendered table is stable for exact comparison.
Selection select(const std::string& input,
                 const std::vector<model::Tenant>& tenants = kThreeTenants) {
  StringReader source(input);
  BufferedReader in(source);
  StringWriter out;
  const Terminal terminal(out, false, [] { return 80; });
  auto chosen = promptTenantSelection(in, terminal, tenants);
  return {std::move(chosen), out.str()};
}

TEST(TenantSelectionTest, AnswersThatChooseTheSecondTenant) {
  // Each answer names tenant 2: leading zeros, a plus sign, surrounding blanks, a CR before the LF
  // and a missing final newline are all accepted.
  for (const char* answer : {"2\n", "02\n", "+2\n", "  2 \r\n", "2"}) {
    SCOPED_TRACE(answer);
    const Selection s = select(answer);
    ASSERT_TRUE(s.tenant.ok()) << s.tenant.error().Text();
    EXPECT_EQ(s.tenant->TechnicalName, "b");
  }
}

TEST(TenantSelectionTest, TableAndReAsking) {
  // Six answers are rejected in turn: 0 and 4 fall outside 1-3, then a negative number, a word, a
  // fraction and a number too large. An empty line gets its own hint, and 3 finally chooses c. The
  // table is printed once, before the first question only.
  const Selection s = select("0\n4\n-1\nword\n1.5\n99999999999999999999\n\n3\n");
  ASSERT_TRUE(s.tenant.ok());
  EXPECT_EQ(s.tenant->TechnicalName, "c");
  const std::string invalid =
      "Invalid tenant selection. Please choose one of the listed numbers.\n";
  const std::string prompt = "? Tenant number [1-3]: ";
  std::string want =
      "Select tenant\n╭───┬────────╮\n│ # │ Tenant │\n├───┼────────┤\n│ 1 │ A (a)  │\n"
      "│ 2 │ B (b)  │\n│ 3 │ C (c)  │\n╰───┴────────╯\n";
  // Six rejections, one each for 0, 4, -1, word, 1.5 and the overlong number.
  for (int i = 0; i < 6; ++i) want += prompt + invalid;
  want += prompt + "Please enter a tenant number.\n" + prompt;
  EXPECT_EQ(s.out, want);
}

TEST(TenantSelectionTest, EndOfInputRules) {
  // At end of input the error depends on what was last read. Nothing, or only an empty line, means
  // the selection is required. An unterminated invalid answer means invalid, since no further line
  // can follow it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "tenant selection is required"},
      {"\n", "tenant selection is required"},
      {"5", "invalid tenant selection"},
      // The line feed after 5 means the input has not ended yet: asked again, then nothing.
      {"5\n", "tenant selection is required"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    const Selection s = select(input);
    ASSERT_FALSE(s.tenant.ok());
    EXPECT_EQ(s.tenant.error().Text(), want);
  }
  // With no tenants the call fails at once; it neither prints the table nor reads the waiting
  // answer.
  const Selection none = select("1\n", {});
  ASSERT_FALSE(none.tenant.ok());
  EXPECT_EQ(none.tenant.error().Text(), "no accessible tenants available for this account");
  EXPECT_EQ(none.out, "");
}

TEST(TenantSelectionTest, OneTenantMustStillBeChosen) {
  // A single tenant still gets the table and a question with range [1-1]. Its label is just "acme"
  // because both names are equal.
  const Selection s = select("1\n", {tenant("acme", "acme")});
  ASSERT_TRUE(s.tenant.ok());
  EXPECT_EQ(s.out,
            "Select tenant\n╭───┬────────╮\n│ # │ Tenant │\n├───┼────────┤\n│ 1 │ acme   "
            "│\n╰───┴────────╯\n"
            "? Tenant number [1-1]: ");
}

TEST(TenantSelectionTest, Labels) {
  // Both names are trimmed. The readable name comes first, with the technical name in parentheses.
  // The parentheses are dropped when the names match after trimming or when one of them is blank.
  EXPECT_EQ(formatTenantLabel(tenant("acme", "Acme Corp")), "Acme Corp (acme)");
  EXPECT_EQ(formatTenantLabel(tenant(" acme ", " acme ")), "acme");
  EXPECT_EQ(formatTenantLabel(tenant("acme", "  ")), "acme");
  EXPECT_EQ(formatTenantLabel(tenant("", "Acme")), "Acme");
  EXPECT_EQ(formatTenantLabel(tenant("", "")), "");
}

TEST(TenantChoiceTest, ValueChoosesWithoutAQuestion) {
  // The blanks around the technical name show two things: the value is compared with the trimmed
  // name, while the chosen record keeps its spelling " acme ".
  model::Tenant acme = tenant(" acme ", "Acme Corp");
  acme.ID = *model::UUID::Parse("11111111-2222-4333-8444-555555555555");
  model::Tenant beta = tenant("beta", "Beta");
  beta.ID = *model::UUID::Parse("aaaaaaaa-2222-4333-8444-555555555555");
  const std::vector<model::Tenant> tenants = {acme, beta};
  const struct {
    const char* name;
    const char* value;
    const char* want;  // technical name chosen, or the error
    bool chosen;
  } cases[] = {
      {"technical name", "beta", "beta", true},
      {"technical name trimmed in the record", "acme", " acme ", true},
      {"ID", "aaaaaaaa-2222-4333-8444-555555555555", "beta", true},
      {"ID in upper case", "AAAAAAAA-2222-4333-8444-555555555555", "beta", true},
      {"readable name is not a match", "Beta",
       R"(tenant "Beta" not found; available tenants: acme, beta)", false},
      {"number is not a match", "1", R"(tenant "1" not found; available tenants: acme, beta)",
       false},
  };
  // Every case gets the input "1\n", which would choose the first tenant if a question were asked.
  // Empty output therefore proves no question was asked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReader source("1\n");
    BufferedReader in(source);
    StringWriter out;
    const Terminal terminal(out, false, [] { return 80; });
    auto chosen = chooseTenant(tenants, in, terminal, c.value);
    EXPECT_EQ(out.str(), "") << "neither the table nor the question";
    ASSERT_EQ(chosen.ok(), c.chosen);
    EXPECT_EQ(c.chosen ? chosen->TechnicalName : chosen.error().Text(), c.want);
  }

  StringReader source("1\n");
  BufferedReader in(source);
  StringWriter out;
  const Terminal terminal(out, false, [] { return 80; });
  // An empty tenant list gets its own message rather than an empty "available tenants" list.
  auto none = chooseTenant({}, in, terminal, "acme");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(),
            R"(tenant "acme" not found: this account has no accessible tenants)");
  // The earlier call left "1\n" unread, so the empty value falls back to the question, which reads
  // it and picks acme. The first 14 bytes of output are the heading line.
  auto asked = chooseTenant(tenants, in, terminal, "");
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(asked->TechnicalName, " acme ");
  EXPECT_EQ(out.str().substr(0, 14), "Select tenant\n");
}

// Runs promptPersistLogin once over input; out, when given, receives the terminal text.
Result<bool> persist(const std::string& input, std::string* out = nullptr) {
  StringReader source(input);
  BufferedReader in(source);
  StringWriter writer;
  const Terminal terminal(writer, false, [] { return 80; });
  auto answer = promptPersistLogin(in, terminal);
  if (out != nullptr) *out = writer.str();
  return answer;
}

TEST(PersistLoginTest, Answers) {
  // Yes answers ignore case and surrounding blanks, and need no final newline.
  for (const char* yes : {"y\n", "Y\n", " yes \n", "YES"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(*persist(yes));
  }
  // An empty line, end of input, and any spelling of no all give false.
  for (const char* no : {"\n", "", "n\n", "No\n", " NO"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(*persist(no));
  }
  std::string out;
  // An unrecognised answer followed by more input gets a hint and the question again. The same
  // answer at end of input fails, as checked next.
  EXPECT_TRUE(*persist("maybe\nyes\n", &out));
  EXPECT_EQ(out,
            "? Store login for future commands [y/N]: Please enter y or n.\n"
            "? Store login for future commands [y/N]: ");
  auto failed = persist("maybe", &out);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "invalid yes/no selection");
}

// The prompter lambda records whether it was called and returns the given result. When it never
// ran, out ends with a marker, so a test can see that the flow stopped at the email.
Result<Credentials> credentials(const std::string& input, Result<std::string> password,
                                std::string* out) {
  StringReader source(input);
  BufferedReader in(source);
  StringWriter writer;
  const Terminal terminal(writer, false, [] { return 80; });
  bool asked = false;
  auto result = promptCredentials(in, terminal, [&]() -> Result<std::string> {
    asked = true;
    return password;
  });
  *out = writer.str() + (asked ? "" : "[password not asked]");
  return result;
}

TEST(CredentialsTest, EmailAndPassword) {
  std::string out;
  // The email is trimmed, but the password keeps its blanks. The "\n" after the password prompt
  // comes after the hidden entry.
  auto c = credentials(" alice@example.com \n", std::string(" s3cret "), &out);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->email, "alice@example.com");
  EXPECT_EQ(c->password, " s3cret ");
  EXPECT_EQ(out, "? Email: ? Password: \n");

  // A missing email stops the flow before the password is asked. A blank password is rejected
  // after the prompter ran. A prompter error is passed on unchanged, and the prompt line is then
  // left without its newline.
  const struct {
    const char* name;
    std::string input;
    Result<std::string> password;
    const char* error;
    const char* out;
  } failures[] = {
      {"no email", "\n", std::string("x"), "email is required", "? Email: [password not asked]"},
      {"input ended", "", std::string("x"), "email is required", "? Email: [password not asked]"},
      {"blank password", "a@b\n", std::string(" \t"), "password is required",
       "? Email: ? Password: \n"},
      {"no console", "a@b\n", Error("inappropriate ioctl for device"),
       "inappropriate ioctl for device", "? Email: ? Password: "},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    auto failed = credentials(f.input, f.password, &out);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().Text(), f.error);
    EXPECT_EQ(out, f.out);
  }
}

// The sign-in flows, through whole commands against the fake service.
class SignInFlowTest : public ::testing::Test {
 protected:
  // Every flow has one tenant, shown as "Acme Corp (acme)" in kTenantPrompt. It also has a user
  // whose sign-in yields fresh-token, and an AGENTS.md with no managed blocks.
  void SetUp() override {
    h.addTenant();
    h.service().AddUser("alice@example.com", "s3cret", "fresh-token");
    h.writeFile("AGENTS.md", "# Mine\n");
  }

  [[nodiscard]] std::string storeFile() const {
    auto content = platform::ReadFile(h.homeDir() + "/.qen-cli/auth.json");
    return content ? *content : "<none>";
  }

  // `qen instruction remove nope` fails after the tenant was chosen: enough to see sign-in.
  const std::vector<std::string> kRemove{"instruction", "remove", "nope"};
  // The error the remove command ends with once it has run for a tenant.
  const std::string kRefusal =
      "could not remove instruction nope. The instruction does not exist in .qen-instructions.yaml";
  // The table and question shown when the tenant is chosen interactively.
  const std::string kTenantPrompt =
      "Select tenant\n╭───┬──────────────────╮\n│ # │ Tenant           "
      "│\n├───┼──────────────────┤\n"
      "│ 1 │ Acme Corp (acme) │\n╰───┴──────────────────╯\n? Tenant number [1-1]: ";
  RunHarness h;
};

TEST_F(SignInFlowTest, StoredTokenIsUsedWithoutQuestions) {
  // A stored login means no sign-in. The single request carries the stored token.
  h.storeLogin("kept-token");
  const auto outcome = h.run(kRemove, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), kRefusal);
  EXPECT_EQ(outcome.out, kTenantPrompt);
  const auto requests = h.service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer kept-token");
}

// The revoked stored token makes the first attempt fail with 401. The flow then prints the notice,
// signs in and runs the command again. After it succeeds, the "y" answer stores fresh-token keyed
// by the service URL. The input supplies, in order, the email, tenant 1 and y.
TEST_F(SignInFlowTest, RejectedStoredTokenIsClearedAndSignInRunsTheCommandAgain) {
  h.writeFile(".qen-instructions.yaml", "version: 1\n");
  h.storeLogin("old-token");
  h.service().RevokeToken("old-token");
  h.service().AddInstruction(RunHarness::tenantID(), [] {
    model::Instruction i;
    i.TechnicalName = "style";
    i.Content = "# Style\n\nBe kind.";
    return i;
  }());
  const auto outcome =
      h.run({"instruction", "install", "style"}, "alice@example.com\n1\ny\n", {"s3cret"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out,
            "Stored login expired or was rejected. Please sign in again.\n"
            "? Email: ? Password: \n" +
                kTenantPrompt +
                "Installed instruction style in AGENTS.md.\n"
                "? Store login for future commands [y/N]: ");
  EXPECT_EQ(storeFile(), "{\n  \"entries\": {\n    \"" + h.service().BaseURL() +
                             "\": {\n      \"api_url\": \"" + h.service().BaseURL() +
                             "\",\n      \"email\": \"alice@example.com\",\n      \"token\": "
                             "\"fresh-token\"\n    }\n  }\n}\n");
}

// A 500 is not a rejection: there is no sign-in and no output, and the stored token stays.
TEST_F(SignInFlowTest, OtherFailuresKeepTheStoredLogin) {
  h.storeLogin("kept-token");
  h.service().SetFault(fakes::Endpoint::ListTenants,
                       fakes::Fault::Error(500, "database unavailable"));
  const auto outcome = h.run(kRemove, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), "list accessible tenants: database unavailable");
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(storeFile().find("kept-token"), std::string::npos);
}

// With no stored login a sign-in happens, but the command then fails. The store question is never
// asked and no store file appears.
TEST_F(SignInFlowTest, FailedCommandAfterSignInOffersNothing) {
  const auto outcome = h.run(kRemove, "alice@example.com\n1\n", {"s3cret"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), kRefusal);
  EXPECT_EQ(outcome.out, "? Email: ? Password: \n" + kTenantPrompt);
  EXPECT_EQ(storeFile(), "<none>");
}

// A wrong password ends the run with the sign-in error, wrapped, before the command runs. The
// second run gets no password, so the prompter's console error becomes the run's error.
TEST_F(SignInFlowTest, WrongPasswordAndMissingConsole) {
  auto outcome = h.run(kRemove, "alice@example.com\n", {"wrong"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(),
            "authenticate against Q.E.N. API: invalid email or password");

  outcome = h.run(kRemove, "alice@example.com\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), "inappropriate ioctl for device");
}

// The empty line after the tenant number answers the store question with its default, no.
TEST_F(SignInFlowTest, DecliningKeepsNothing) {
  h.writeFile(".qen-instructions.yaml", "version: 1\n");
  h.service().AddInstruction(RunHarness::tenantID(), [] {
    model::Instruction i;
    i.TechnicalName = "style";
    return i;
  }());
  const auto outcome =
      h.run({"instruction", "install", "style"}, "alice@example.com\n1\n\n", {"s3cret"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(storeFile(), "<none>");
}

// A store that is not valid JSON fails the run with a parse error naming the file, before any
// output or question.
TEST_F(SignInFlowTest, UnreadableStoreFailsBeforeAnyQuestion) {
  ASSERT_TRUE(platform::MakeDirs(h.homeDir() + "/.qen-cli", 0700).ok());
  ASSERT_TRUE(platform::WriteFileAtomically(h.homeDir() + "/.qen-cli/auth.json", "{", 0600).ok());
  const auto outcome = h.run(kRemove, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(
      outcome.status.error().Text().rfind("parse " + h.homeDir() + "/.qen-cli/auth.json: ", 0), 0u)
      << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, "");
}

// Differences found by --exit-code fail the run only after the sign-in offered to keep the
// login, so a user who signs in for a drift check is asked as after any other command.
TEST_F(SignInFlowTest, DriftCheckAfterSignInStillOffersToStoreTheLogin) {
  // The local block "new" differs from the accepted "old". With --tenant acme there is no tenant
  // question, so the input is only the email and y. The diff is printed and the store question
  // answered; the login is stored and only then does the run fail with exit code 1.
  model::Instruction x;
  x.TechnicalName = "x";
  x.Content = "old";
  h.service().AddInstruction(RunHarness::tenantID(), x);
  h.writeFile("AGENTS.md", testing::block("x", "new"));
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: x\n      direct: true\n");
  const auto outcome = h.run({"pr", "diff", "all", "--exit-code", "--tenant", "acme"},
                             "alice@example.com\ny\n", {"s3cret"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), "1 resource differs");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out,
            "? Email: ? Password: \n"
            "--- accepted/instruction/x\n+++ local/instruction/x\n@@ -1,2 +1,2 @@\n-old\n+new\n \n"
            "? Store login for future commands [y/N]: ");
  EXPECT_NE(storeFile().find("fresh-token"), std::string::npos);
}

// The tenant can come from --tenant or from QEN_TENANT, either by technical name or by ID. The
// flag wins over an environment value ("nope") that would otherwise fail. Empty output shows that
// no table was printed.
TEST_F(SignInFlowTest, TenantFromFlagOrEnvironmentAsksNothing) {
  h.storeLogin("kept-token");
  const struct {
    const char* name;
    std::vector<std::string> extraArgs;
    const char* env;
  } cases[] = {
      {"flag", {"--tenant", "acme"}, nullptr},
      {"environment", {}, "acme"},
      {"flag over the environment", {"--tenant=11111111-2222-4333-8444-555555555555"}, "nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The harness is shared by all cases, so the previous case's value is removed first.
    h.system().env.erase("QEN_TENANT");
    if (c.env != nullptr) h.system().env["QEN_TENANT"] = c.env;
    std::vector<std::string> args = kRemove;
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto outcome = h.run(args);
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(), kRefusal) << "the command ran for the tenant";
    EXPECT_EQ(outcome.out, "");
  }
}

// An unknown tenant fails right after the tenant list is fetched, before the manifest is created.
TEST_F(SignInFlowTest, UnknownTenantFailsBeforeTheProjectIsTouched) {
  h.storeLogin("kept-token");
  h.system().env["QEN_TENANT"] = "nope";
  const auto outcome = h.run({"instruction", "install", "style"}, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), R"(tenant "nope" not found; available tenants: acme)");
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(h.exists(".qen-instructions.yaml"));
  EXPECT_EQ(h.service().Requests().size(), 1u) << "only the tenant list";
}

// QEN_TOKEN is trimmed and takes the place of the stored login, so " ci-token\n" is sent as
// "ci-token". The store is left byte for byte as before.
TEST_F(SignInFlowTest, TokenFromTheEnvironmentIsUsedAloneAndNothingIsStored) {
  h.storeLogin("kept-token");
  const std::string before = storeFile();
  h.service().AddToken("ci-token");
  h.system().env["QEN_TOKEN"] = " ci-token\n";
  const auto outcome = h.run(kRemove, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), kRefusal);
  EXPECT_EQ(outcome.out, kTenantPrompt);
  const auto requests = h.service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer ci-token");
  EXPECT_EQ(storeFile(), before);
}

// A rejected QEN_TOKEN ends the run with its own message. There are no prompts, even though
// sign-in input is supplied, and the store is unchanged whether or not a login was stored.
TEST_F(SignInFlowTest, RejectedEnvironmentTokenFailsWithoutSignInOrStoreChange) {
  const struct {
    const char* name;
    bool storedLogin;
  } cases[] = {{"with a stored login", true}, {"without one", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.storedLogin) h.storeLogin("kept-token");
    const std::string before = storeFile();
    h.system().env["QEN_TOKEN"] = "revoked";
    const auto outcome = h.run(kRemove, "alice@example.com\n1\ny\n", {"s3cret"});
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(),
              "the Q.E.N. API rejected the token in QEN_TOKEN (401 Unauthorized)");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(storeFile(), before);
  }
}

// A QEN_TOKEN of only blanks counts as unset, so the stored token is used.
TEST_F(SignInFlowTest, BlankEnvironmentTokenCountsAsUnset) {
  h.storeLogin("kept-token");
  h.system().env["QEN_TOKEN"] = " \t ";
  const auto outcome = h.run(kRemove, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), kRefusal);
  EXPECT_EQ(h.service().Requests().at(0).Header("Authorization"), "Bearer kept-token");
}

}  // namespace
}  // namespace qen::qencli
