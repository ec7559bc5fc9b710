/*
 * Drives the auth commands through RunHarness against a fake service that holds one user, then
 * reads the store file under the harness's home directory to check what was written. Cases cover
 * the three ways login obtains the password, failures that must store nothing, logout of one URL
 * among several, the offline status table, and printing a token.
 */
#include <gtest/gtest.h>

#include "internal/platform/fs.h"
#include "internal/qencli/auth_store.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

class AuthCommandsTest : public ::testing::Test {
 protected:
  // Every test starts with alice registered. "fresh-token" is what the service hands out on
  // sign-in, which is why storedAlice expects it.
  void SetUp() override { h.service().AddUser("alice@example.com", "s3cret", "fresh-token"); }

  [[nodiscard]] std::string storeFile() const {
    auto content = platform::ReadFile(h.homeDir() + "/.qen-cli/auth.json");
    return content ? *content : "<none>";
  }

  [[nodiscard]] std::string url() { return h.service().BaseURL(); }

  // These are the exact bytes the store writes for alice: entries keyed by URL, two-space
  // indentation and a trailing newline.
  [[nodiscard]] std::string storedAlice() {
    return "{\n  \"entries\": {\n    \"" + url() + "\": {\n      \"api_url\": \"" + url() +
           "\",\n      \"email\": \"alice@example.com\",\n      \"token\": \"fresh-token\"\n    "
           "}\n  }\n}\n";
  }

  RunHarness h;
};

TEST_F(AuthCommandsTest, LoginStoresWithoutAskingWhetherTo) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> passwords;
    std::string out;  // before the success line
  } cases[] = {
      {"asks e-mail and password",
       {"auth", "login"},
       "alice@example.com\n",
       {"s3cret"},
       "? Email: ? Password: \n"},
      {"e-mail given: asks the password",
       {"auth", "login", "--email", "alice@example.com"},
       "",
       {"s3cret"},
       "? Password: \n"},
      {"password from standard input, CR LF removed",
       {"auth", "login", "--email=alice@example.com", "--password-stdin"},
       "s3cret\r\nrest\n",
       {},
       ""},
      {"password from standard input without a line feed",
       {"auth", "login", "--password-stdin", "--email", "alice@example.com"},
       "s3cret",
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::RemoveFile(h.homeDir() + "/.qen-cli/auth.json");
    // input feeds standard input, and passwords are the answers the harness's prompter gives.
    const auto outcome = h.run(c.args, c.input, c.passwords);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    EXPECT_EQ(outcome.out,
              c.out + "Signed in to " + url() + " as alice@example.com; the login is stored.\n");
    EXPECT_EQ(storeFile(), storedAlice());
  }
}

TEST_F(AuthCommandsTest, LoginFailuresStoreNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> passwords;
    const char* error;
  } cases[] = {
      {"wrong password",
       {"auth", "login", "--email", "alice@example.com", "--password-stdin"},
       "wrong\n",
       {},
       "authenticate against Q.E.N. API: invalid email or password"},
      {"standard input empty",
       {"auth", "login", "--email", "alice@example.com", "--password-stdin"},
       "",
       {},
       "password is required"},
      {"blank first line",
       {"auth", "login", "--email", "alice@example.com", "--password-stdin"},
       " \nsecond\n",
       {},
       "password is required"},
      {"no console for the password",
       {"auth", "login", "--email", "alice@example.com"},
       "",
       {},
       "inappropriate ioctl for device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case expects the text ReadPassword gives when its descriptor is not a terminal.
    const auto outcome = h.run(c.args, c.input, c.passwords);
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(), c.error);
    // Every login failure ends with exit code 1.
    EXPECT_EQ(outcome.exitCode, 1);
    // A failure writes no file at all, not even an empty store.
    EXPECT_EQ(storeFile(), "<none>");
  }
}

TEST_F(AuthCommandsTest, LogoutForgetsOnlyTheBaseURLsLogin) {
  // Opened with the same System as the runs, this store works on the file the runs use.
  auto store = NewFileAuthStore("", h.system());
  ASSERT_TRUE(store.ok());
  // bob's login, stored under another URL, must survive the logout.
  ASSERT_TRUE((*store)->Save({"https://other.test", "bob@example.com", "other-token"}).ok());
  h.storeLogin("kept-token");

  // Without --api-url, logout acts on the service's URL, where storeLogin put the login.
  auto outcome = h.run({"auth", "logout"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, "Removed the stored login for " + url() + ".\n");
  // Only the other entry remains, and the file is rewritten to hold it.
  EXPECT_EQ(storeFile(),
            "{\n  \"entries\": {\n    \"https://other.test\": {\n      \"api_url\": "
            "\"https://other.test\",\n      \"email\": \"bob@example.com\",\n      \"token\": "
            "\"other-token\"\n    }\n  }\n}\n");

  // A second logout finds nothing, prints a notice and still succeeds.
  outcome = h.run({"auth", "logout"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, "No stored login for " + url() + ".\n");
}

TEST_F(AuthCommandsTest, StatusListsURLsAndEmailsOffline) {
  auto outcome = h.run({"auth", "status"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, "No stored logins.\n");

  auto store = NewFileAuthStore("", h.system());
  ASSERT_TRUE(store.ok());
  // The logins are saved out of order and b has a trailing slash; the table lists a before b and
  // shows b without the slash.
  ASSERT_TRUE((*store)->Save({"https://b.test/", "bob@example.com", "secret-b"}).ok());
  ASSERT_TRUE((*store)->Save({"https://a.test", "ann@example.com", "secret-a"}).ok());
  outcome = h.run({"auth", "status"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out,
            "╭────────────────┬─────────────────╮\n"
            "│ API URL        │ Email           │\n"
            "├────────────────┼─────────────────┤\n"
            "│ https://a.test │ ann@example.com │\n"
            "│ https://b.test │ bob@example.com │\n"
            "╰────────────────┴─────────────────╯\n");
  // status reads only the store and never contacts the service.
  EXPECT_TRUE(h.service().Requests().empty());
}

TEST_F(AuthCommandsTest, TokenPrintsTheStoredTokenForTheBaseURL) {
  auto outcome = h.run({"auth", "token"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(),
            "no stored login for " + url() + ": sign in with qen auth login");
  EXPECT_EQ(outcome.out, "");

  h.storeLogin("kept-token");
  // The extra "//" is normalized away, so the login stored for url() is found.
  outcome = h.run({"auth", "token", "--api-url", url() + "//"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, "kept-token\n");
  // Printing the token does not contact the service either.
  EXPECT_TRUE(h.service().Requests().empty());
}

}  // namespace
}  // namespace qen::qencli
