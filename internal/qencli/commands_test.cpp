/*
 * Tests the command tree that newRootCommand builds. Each test runs an argument list through
 * cmdtree::Execute with stub runners, then checks which runner was called, the Command it got, the
 * error text or the help printed. runTree wires four recording runners, so a test names the runner
 * it expects. The managed and pr helpers build the Command a parse should produce, with the
 * default API URL and agents file filled in. A FakeSystem supplies environment variables, so tests
 * can check how QEN_API_URL, QEN_AGENTS_FILE and QEN_TENANT sit beneath flags. The completion test
 * instead runs the full harness against a manifest written on disk.
 */
#include "internal/qencli/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "internal/platform/system.h"
#include "internal/qencli/run_harness.h"
#include "internal/qencli/version.h"

namespace qen::qencli {

// Googletest finds this overload by argument-dependent lookup when it prints a Command in a failed
// EXPECT_EQ, so a mismatch shows the listed fields one by one instead of raw bytes.
void PrintTo(const Command& c, std::ostream* os) {
  *os << "{" << c.Kind << " " << c.Resource << " " << c.Action << " name=" << c.Name
      << " all=" << c.All << " api=" << c.APIURL << " agents=" << c.AgentsFile
      << " tenant=" << c.Tenant << " exit-code=" << c.ExitCode << " email=" << c.Email
      << " password-stdin=" << c.PasswordStdin << "}";
}

namespace {

// Runs a command line against the tree with runners that only record what they were handed.
struct TreeRun {
  // What Execute returned; failures carry their whole message in the error text, which the tests
  // compare exactly.
  Status status;
  // The Command the runner received, left empty when parsing failed or a command that reaches no
  // runner (help, version) ran.
  std::optional<Command> handed;
  // Name of the runner that fired, one of the four strings given to record below.
  std::string runner;
  // Everything written to the tree's standard output writer, which is where help and usage text
  // land.
  std::string out;
};

// A fresh tree is built for every call, so flag values parsed in one case cannot carry into the
// next. The system is passed at build time, which is why environment defaults show in help text.
TreeRun runTree(const std::vector<std::string>& args, const platform::FakeSystem& system = {}) {
  TreeRun result;
  // Each runner captures result by reference; this is sound because the tree and its runners are
  // destroyed when runTree returns, while result is still alive.
  const auto record = [&result](const char* name) {
    return [&result, name](const Command& c) -> Status {
      result.handed = c;
      result.runner = name;
      return {};
    };
  };
  // Runners is filled by position, so the order here decides which runner the managed, pr, status
  // and auth parts of the tree call.
  const Runners runners{record("managed"), record("pr"), record("status"), record("auth")};
  auto root = newRootCommand(system, runners);
  StringWriter out, err;
  // The argument list starts after the program name.
  result.status = cmdtree::Execute(*root, args, out, err);
  result.out = out.str();
  // The error writer must stay empty on every run, failing ones included, because errors travel in
  // the returned Status instead of being printed.
  EXPECT_EQ(err.str(), "");
  return result;
}

// Fields are positional in the order PrintTo shows them: kind, resource, action, name, all, API
// URL, agents file, tenant, exit code, email, password-stdin. The values are what a managed
// command parses to with no flags and no environment.
Command managed(std::string resource, std::string action, std::string name) {
  return Command{"managed",
                 std::move(resource),
                 std::move(action),
                 std::move(name),
                 false,
                 std::string(kDefaultAPIURL),
                 "AGENTS.md",
                 "",
                 false,
                 "",
                 false};
}

// For pr commands the subcommand lives in kind ("pr-diff" or "pr-create"), so action stays empty.
Command pr(std::string kind, std::string resource, std::string name, bool all) {
  return Command{std::move(kind),
                 std::move(resource),
                 "",
                 std::move(name),
                 all,
                 std::string(kDefaultAPIURL),
                 "AGENTS.md",
                 "",
                 false,
                 "",
                 false};
}

TEST(CommandTreeTest, LeavesResolveTheirCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* runner;
    Command want;
  };
  // Both flag cases below must yield this value, so the API URL is trimmed and "./docs//AGENTS.md"
  // and "docs/x/../AGENTS.md" both clean to "docs/AGENTS.md".
  Command withFlags = managed("instruction", "install", "coding-style");
  withFlags.APIURL = "https://qen.test/";
  withFlags.AgentsFile = "docs/AGENTS.md";
  // status takes no --api-url flag, so its API URL stays empty, but it still gets the default
  // agents file.
  Command status{"status", "", "", "", false, "", "AGENTS.md", "", false, "", false};
  Command emptyAgentsFile = managed("prompt", "remove", "review");
  // An empty --agents-file value is cleaned to "." rather than falling back to the default.
  emptyAgentsFile.AgentsFile = ".";
  // "pr diff all" is a command of its own: its resource is "all" with All set and no name, while
  // "--all" keeps the named resource.
  const Case cases[] = {
      {"install",
       {"instruction", "install", "coding-style"},
       "managed",
       managed("instruction", "install", "coding-style")},
      {"name trimmed",
       {"profile", "update", "  team\t"},
       "managed",
       managed("profile", "update", "team")},
      {"flags after the words, both forms",
       {"instruction", "install", "coding-style", "--api-url", "  https://qen.test/ ",
        "--agents-file=./docs//AGENTS.md"},
       "managed",
       withFlags},
      {"flags between the words",
       {"instruction", "--agents-file", "docs/x/../AGENTS.md", "install",
        "--api-url=https://qen.test/", "coding-style"},
       "managed",
       withFlags},
      {"empty agents file becomes dot",
       {"prompt", "remove", "review", "--agents-file="},
       "managed",
       emptyAgentsFile},
      {"pr diff one",
       {"pr", "diff", "instruction", "x"},
       "pr",
       pr("pr-diff", "instruction", "x", false)},
      {"pr diff --all", {"pr", "diff", "prompt", "--all"}, "pr", pr("pr-diff", "prompt", "", true)},
      {"pr diff all", {"pr", "diff", "all"}, "pr", pr("pr-diff", "all", "", true)},
      {"pr create",
       {"pr", "create", "profile", "team"},
       "pr",
       pr("pr-create", "profile", "team", false)},
      {"status", {"status"}, "status", status},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TreeRun run = runTree(c.args);
    // The error text is streamed so a failed parse shows why before the remaining checks are
    // skipped.
    ASSERT_TRUE(run.status.ok()) << run.status.error().Text();
    EXPECT_EQ(run.runner, c.runner);
    // Asserted before the dereference below, which would otherwise touch an empty optional.
    ASSERT_TRUE(run.handed.has_value());
    EXPECT_EQ(*run.handed, c.want);
  }
}

// Each error case must also leave handed empty, which shows that argument and flag checks finish
// before any runner is called. --all exists only on pr diff, and a near miss such as "statu" gets
// a suggestion appended to the error.
TEST(CommandTreeTest, ArgumentAndFlagErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"instruction", "install"}, "accepts 1 arg(s), received 0"},
      {{"instruction", "install", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"instruction", "install", "   "}, "technical name argument is required"},
      {{"pr", "diff", "instruction"}, "accepts 1 arg(s), received 0"},
      {{"pr", "diff", "instruction", "--all", "x"},
       "technical name argument cannot be used with --all"},
      {{"pr", "create", "instruction", "x", "--all"}, "unknown flag: --all"},
      {{"pr", "diff", "all", "x"}, "unknown command \"x\" for \"qen pr diff all\""},
      {{"status", "extra"}, "unknown command \"extra\" for \"qen status\""},
      {{"status", "--api-url", "https://x"}, "unknown flag: --api-url"},
      {{"instruction", "install", "x", "--api-url"}, "flag needs an argument: --api-url"},
      {{"bogus"}, "unknown command \"bogus\" for \"qen\""},
      {{"statu"}, "unknown command \"statu\" for \"qen\"\n\nDid you mean this?\n\tstatus\n"},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(want);
    const TreeRun run = runTree(args);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().Text(), want);
    EXPECT_FALSE(run.handed.has_value());
  }
}

// A group given no action, or an unknown word as in "profile nonsense", prints its usage to
// standard output and then fails with a short error instead of "unknown command".
TEST(CommandTreeTest, GroupsPrintHelpThenFail) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "expected a command"},
      {{"instruction"}, "expected an action"},
      {{"profile", "nonsense"}, "expected an action"},
      {{"pr"}, "expected a pr action"},
      {{"pr", "diff"}, "expected a resource"},
      {{"pr", "create"}, "expected a resource"},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(want);
    const TreeRun run = runTree(args);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().Text(), want);
    EXPECT_NE(run.out.find("Usage:"), std::string::npos);
  }
}

// Environment values are trimmed, and a blank QEN_AGENTS_FILE counts as unset, so the default
// "AGENTS.md" stays.
TEST(CommandTreeTest, EnvironmentSuppliesDefaults) {
  platform::FakeSystem system;
  system.env["QEN_API_URL"] = "  https://env.test  ";
  system.env["QEN_AGENTS_FILE"] = " \t ";
  TreeRun run = runTree({"prompt", "install", "review"}, system);
  ASSERT_TRUE(run.handed.has_value());
  EXPECT_EQ(run.handed->APIURL, "https://env.test");
  EXPECT_EQ(run.handed->AgentsFile, "AGENTS.md");

  // The status command reads the same agents-file variable.
  system.env["QEN_AGENTS_FILE"] = "docs/AGENTS.md";
  run = runTree({"status"}, system);
  EXPECT_EQ(run.handed->AgentsFile, "docs/AGENTS.md");
  // A flag wins over the environment.
  run = runTree({"prompt", "install", "review", "--api-url", "https://flag.test"}, system);
  EXPECT_EQ(run.handed->APIURL, "https://flag.test");

  // The help text shows the environment value as the default, because defaults are read from the
  // system when the tree is built.
  run = runTree({"status", "--help"}, system);
  EXPECT_NE(run.out.find("(default \"docs/AGENTS.md\")"), std::string::npos) << run.out;
}

// The root lists only --help and --version; the API, tenant and agents-file flags belong to the
// groups, as the profile help below shows them under its own Flags.
TEST(CommandTreeTest, RootHelp) {
  const TreeRun run = runTree({"--help"});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, R"(Manage AGENTS.md instructions from Q.E.N.

Usage:
  qen [flags]
  qen [command]

Available Commands:
  auth        Sign in and out of the Q.E.N. API
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  instruction Manage individual instructions
  pr          Diff local changes and create pull requests
  profile     Manage instruction profiles
  prompt      Manage prompts
  status      Show AGENTS.md managed instruction status
  version     Print the version of qen

Flags:
  -h, --help      help for qen
      --version   Print the version of qen

Use "qen [command] --help" for more information about a command.
)");
}

// A leaf under pr shows the group flags under Global Flags, inherited from above, plus
// --exit-code, which only the pr diff forms take.
TEST(CommandTreeTest, LeafAndGroupHelp) {
  TreeRun run = runTree({"help", "pr", "diff", "instruction"});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, R"(Show a diff for a instruction

Usage:
  qen pr diff instruction [<technical-name>] [flags]

Flags:
      --all    Show diffs for all locally available instructions
  -h, --help   help for instruction

Global Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
      --api-url string       Base URL of the Q.E.N. API (default "https://api.qen-cli.dev")
      --exit-code            Exit with status 1 when any resource differs
      --tenant string        Tenant technical name or ID, instead of asking
)");

  // Both "help X" and "X -h" forms are covered, and both succeed.
  run = runTree({"profile", "-h"});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, R"(Manage instruction profiles

Usage:
  qen profile [flags]
  qen profile [command]

Available Commands:
  install     Install a profile
  remove      Remove a profile
  update      Update a profile

Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
      --api-url string       Base URL of the Q.E.N. API (default "https://api.qen-cli.dev")
  -h, --help                 help for profile
      --tenant string        Tenant technical name or ID, instead of asking

Use "qen profile [command] --help" for more information about a command.
)");
}

// The flags and commands for unattended runs: --tenant and QEN_TENANT on every group that
// talks to the service, --exit-code on every form of pr diff, and the auth group.
TEST(CommandTreeTest, UnattendedFlagsAndAuthCommands) {
  // The env map uses a transparent comparator so it matches the type of FakeSystem's env and can
  // be assigned to it below.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string, std::less<>> env;
    const char* runner;
    Command want;
  };
  // Takes the base Command by value, applies the change and returns the copy, so each expected
  // value is built inline from managed or pr.
  const auto with = [](Command c, auto change) {
    change(c);
    return c;
  };
  // Auth commands leave the agents file and tenant empty: of the shared flags only --api-url
  // reaches them, as the auth help test shows.
  const auto auth = [](std::string action) {
    Command c;
    c.Kind = "auth";
    c.Action = std::move(action);
    c.APIURL = std::string(kDefaultAPIURL);
    return c;
  };
  const Case cases[] = {
      {"tenant flag, trimmed",
       {"instruction", "install", "x", "--tenant", " acme "},
       {},
       "managed",
       with(managed("instruction", "install", "x"), [](Command& c) { c.Tenant = "acme"; })},
      {"tenant from the environment",
       {"profile", "remove", "team"},
       {{"QEN_TENANT", " acme\t"}},
       "managed",
       with(managed("profile", "remove", "team"), [](Command& c) { c.Tenant = "acme"; })},
      {"flag over the environment",
       {"prompt", "update", "r", "--tenant=beta"},
       {{"QEN_TENANT", "acme"}},
       "managed",
       with(managed("prompt", "update", "r"), [](Command& c) { c.Tenant = "beta"; })},
      {"blank environment counts as unset",
       {"instruction", "remove", "x"},
       {{"QEN_TENANT", "  "}},
       "managed",
       managed("instruction", "remove", "x")},
      {"pr diff all --exit-code",
       {"pr", "diff", "all", "--exit-code", "--tenant", "acme"},
       {},
       "pr",
       with(pr("pr-diff", "all", "", true),
            [](Command& c) {
              c.ExitCode = true;
              c.Tenant = "acme";
            })},
      {"--exit-code before the resource",
       {"pr", "diff", "--exit-code", "instruction", "x"},
       {},
       "pr",
       with(pr("pr-diff", "instruction", "x", false), [](Command& c) { c.ExitCode = true; })},
      {"pr diff --all --exit-code",
       {"pr", "diff", "prompt", "--all", "--exit-code"},
       {},
       "pr",
       with(pr("pr-diff", "prompt", "", true), [](Command& c) { c.ExitCode = true; })},
      {"pr create takes a tenant",
       {"pr", "create", "profile", "team", "--tenant", "acme"},
       {{"QEN_TENANT", "other"}},
       "pr",
       with(pr("pr-create", "profile", "team", false), [](Command& c) { c.Tenant = "acme"; })},
      {"auth login asks", {"auth", "login"}, {}, "auth", auth("login")},
      {"auth login for scripts",
       {"auth", "login", "--email", " ci@example.com ", "--password-stdin", "--api-url",
        "https://qen.test"},
       {},
       "auth",
       with(auth("login"),
            [](Command& c) {
              // The e-mail is trimmed like the other text flags.
              c.Email = "ci@example.com";
              c.PasswordStdin = true;
              c.APIURL = "https://qen.test";
            })},
      {"auth logout", {"auth", "logout"}, {}, "auth", auth("logout")},
      {"auth status", {"auth", "status"}, {}, "auth", auth("status")},
      {"auth token from the environment's URL",
       {"auth", "token"},
       {{"QEN_API_URL", "https://env.test"}},
       "auth",
       with(auth("token"), [](Command& c) { c.APIURL = "https://env.test"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new FakeSystem per case keeps one case's environment from leaking into the next.
    platform::FakeSystem system;
    system.env = c.env;
    const TreeRun run = runTree(c.args, system);
    ASSERT_TRUE(run.status.ok()) << run.status.error().Text();
    EXPECT_EQ(run.runner, c.runner);
    ASSERT_TRUE(run.handed.has_value());
    EXPECT_EQ(*run.handed, c.want);
  }
}

// --password-stdin is refused without a non-blank e-mail; the blank case shows the e-mail is
// trimmed before that check. Each leaf also refuses the flags that belong to other groups.
TEST(CommandTreeTest, UnattendedFlagErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"auth", "login", "--password-stdin"}, "--password-stdin needs --email"},
      {{"auth", "login", "--email", "  ", "--password-stdin"}, "--password-stdin needs --email"},
      {{"auth", "token", "extra"}, "unknown command \"extra\" for \"qen auth token\""},
      {{"auth", "status", "--tenant", "acme"}, "unknown flag: --tenant"},
      {{"auth", "logout", "--email", "a@b"}, "unknown flag: --email"},
      {{"pr", "create", "instruction", "x", "--exit-code"}, "unknown flag: --exit-code"},
      {{"status", "--tenant", "acme"}, "unknown flag: --tenant"},
      {{"instruction", "install", "x", "--exit-code"}, "unknown flag: --exit-code"},
      {{"version", "now"}, "unknown command \"now\" for \"qen version\""},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(want);
    const TreeRun run = runTree(args);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().Text(), want);
    EXPECT_FALSE(run.handed.has_value());
  }
  // The auth group alone behaves like the other groups: usage printed, then an error.
  const TreeRun group = runTree({"auth"});
  ASSERT_FALSE(group.status.ok());
  EXPECT_EQ(group.status.error().Text(), "expected an auth action");
  EXPECT_NE(group.out.find("Usage:"), std::string::npos);
}

// The --version flag is handled by the tree itself and reaches no runner; the version command must
// print the same line.
TEST(CommandTreeTest, VersionFlagAndCommandPrintTheSameLine) {
  const TreeRun flag = runTree({"--version"});
  ASSERT_TRUE(flag.status.ok()) << flag.status.error().Text();
  EXPECT_EQ(flag.out, versionText() + "\n");
  EXPECT_FALSE(flag.handed.has_value());
  const TreeRun command = runTree({"version"});
  ASSERT_TRUE(command.status.ok()) << command.status.error().Text();
  EXPECT_EQ(command.out, flag.out);
}

// login inherits only --api-url, not tenant or agents file, and describes --password-stdin as
// needing --email.
TEST(CommandTreeTest, AuthHelp) {
  const TreeRun run = runTree({"auth", "login", "--help"});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, R"(Sign in and store the login

Usage:
  qen auth login [flags]

Flags:
      --email string     E-mail address to sign in with, instead of asking
  -h, --help             help for login
      --password-stdin   Read the password from standard input (needs --email)

Global Flags:
      --api-url string   Base URL of the Q.E.N. API (default "https://api.qen-cli.dev")
)");
}

// titleCase upper-cases the first letter and leaves an empty string empty; firstArg gives an empty
// string for no arguments.
TEST(CommandTreeTest, SmallHelpers) {
  EXPECT_EQ(titleCase("install"), "Install");
  EXPECT_EQ(titleCase(""), "");
  EXPECT_EQ(firstArg({}), "");
  EXPECT_EQ(firstArg({"a", "b"}), "a");
}

}  // namespace
}  // namespace qen::qencli

namespace qen::qencli {
namespace {

// Completion offers the names the manifest records, read offline without signing in.
TEST(CommandTreeTest, CompletesInstalledTechnicalNames) {
  // The manifest has alpha installed directly, beta only through profile team, and prompt review,
  // so the cases can tell direct and profile-owned instructions apart.
  testing::RunHarness h;
  h.writeFile(".qen-instructions.yaml",
              "instructions:\n    - name: alpha\n      direct: true\n    - name: beta\n      "
              "profiles: [team]\n"
              "profiles:\n    - name: team\n      instructions: [beta]\n"
              "prompts:\n    - name: review\n      path: r.md\n");
  // Each expected output is the candidates, one per line, then a directive line. Instruction
  // update and remove offer only alpha, since beta belongs to a profile; pr diff offers both.
  // Install offers nothing from the local manifest, and nothing comes after the single name. A
  // manifest-less --agents-file target gives no names at all.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"__complete", "instruction", "update", ""}, "alpha\n:2\n"},
      {{"__complete", "instruction", "remove", "b"}, ":2\n"},
      {{"__complete", "profile", "update", ""}, "team\n:2\n"},
      {{"__complete", "prompt", "remove", "r"}, "review\n:2\n"},
      {{"__complete", "pr", "diff", "instruction", ""}, "alpha\nbeta\n:2\n"},
      {{"__complete", "instruction", "install", ""}, ":2\n"},
      {{"__complete", "instruction", "update", "alpha", ""}, ":2\n"},
      {{"__complete", "profile", "update", "--agents-file", "elsewhere/AGENTS.md", ""}, ":2\n"},
      // Tenants and e-mail addresses are not known offline: nothing, and no file names.
      {{"__complete", "instruction", "install", "--tenant", ""}, ":2\n"},
      {{"__complete", "pr", "diff", "all", "--tenant="}, ":2\n"},
      {{"__complete", "auth", "login", "--email", ""}, ":2\n"},
      // Other text flags still complete file names.
      {{"__complete", "pr", "diff", "all", "--agents-file", ""}, ":0\n"},
      {{"__complete", "auth", ""},
       "login\tSign in and store the login\n"
       "logout\tForget the stored login\n"
       "status\tShow the stored logins, without their tokens\n"
       "token\tPrint the stored token, for use as QEN_TOKEN\n:2\n"},
      {{"__complete", "pr", "diff", "all", "--e"},
       "--exit-code\tExit with status 1 when any resource differs\n:2\n"},
      {{"__complete", "auth", "login", "--p"},
       "--password-stdin\tRead the password from standard input (needs --email)\n:2\n"},
      {{"__complete", "--v"}, "--version\tPrint the version of qen\n:2\n"},
      {{"__complete", "v"}, "version\tPrint the version of qen\n:2\n"},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto outcome = h.run(args);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
    EXPECT_EQ(outcome.out, want);
  }
  // Completion must not send any request to the service, so it works without signing in.
  EXPECT_TRUE(h.service().Requests().empty());
}

}  // namespace
}  // namespace qen::qencli
