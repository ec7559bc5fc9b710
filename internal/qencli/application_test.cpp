/*
 * Runs the whole program through RunHarness and Run. Checks that the console flag and NO_COLOR
 * together choose colours, that an interrupted password prompt ends with 130 and empty error
 * output, and which arguments give exit 0 or 1.
 */
#include "internal/qencli/application.h"

#include <gtest/gtest.h>

#include "internal/platform/terminal.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

// no-color.org: a non-empty NO_COLOR turns colours off on a console; nothing else changes.
TEST(ApplicationTest, NoColorTurnsColoursOffOnAConsole) {
  RunHarness h;
  // With a stored login, "auth status" prints a table, which gives styled output whose colouring
  // can be checked.
  h.storeLogin();
  const struct {
    const char* name;
    bool console;
    const char* noColor;  // nullptr: unset
    bool colours;
  } cases[] = {
      {"console", true, nullptr, true},          {"console, NO_COLOR empty", true, "", true},
      {"console, NO_COLOR=1", true, "1", false}, {"console, NO_COLOR blank", true, " ", false},
      {"no console", false, nullptr, false},
  };
  std::string plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.system().console = c.console;
    // NO_COLOR is erased each round so that a value from an earlier case cannot leak into a case
    // that wants it unset.
    h.system().env.erase("NO_COLOR");
    if (c.noColor != nullptr) h.system().env["NO_COLOR"] = c.noColor;
    const auto outcome = h.run({"auth", "status"});
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    // ANSI colour sequences start with the ESC byte, so its presence is the test for colour.
    EXPECT_EQ(outcome.out.find('\x1b') != std::string::npos, c.colours) << outcome.out;
    // The first uncoloured output becomes the reference; every later uncoloured case, including
    // the one without a console, must match it byte for byte.
    if (!c.colours && plain.empty()) plain = outcome.out;
    if (!c.colours) {
      EXPECT_EQ(outcome.out, plain) << "the same bytes as without a console";
    }
  }
}

// An interrupted password read ends the run with 130 and nothing more to report.
TEST(ApplicationTest, InterruptExitsWith130) {
  RunHarness h;
  StringReader in("");
  StringWriter out;
  StringWriter err;
  const PasswordPrompter interrupted = []() -> Result<std::string> {
    // The error is wrapped the way a real prompt's error would be, to show that the cause is still
    // found through the wrap.
    return platform::InterruptError().Wrap("read password");
  };
  const RunResult result = qencli::Run({"auth", "login", "--email", "alice@example.com"}, in, out,
                                       err, interrupted, h.system());
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_TRUE(result.status.ok());
  // The prompt was written before the prompter failed, and no line break follows it.
  EXPECT_EQ(out.str(), "? Password: ");
  // An interrupt leaves the status empty, so nothing reaches standard error.
  EXPECT_EQ(err.str(), "");
}

TEST(ApplicationTest, ExitCodes) {
  RunHarness h;
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {"success", {"status", "--help"}, 0},
      {"failure", {"bogus"}, 1},
      {"version", {"--version"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "bogus" is not a command and exits with 1; "--help" and "--version" succeed with 0.
    EXPECT_EQ(h.run(c.args).exitCode, c.exitCode);
  }
}

}  // namespace
}  // namespace qen::qencli
