/*
 * Runs the built binary as a child process against a fake API service and temporary project and
 * home directories. Each test checks the exit status, standard output and standard error byte for
 * byte. BinaryTest registers one tenant, one user and instruction alpha, and gives every run an
 * environment holding only HOME, the API URL and TERM. ProjectWriteTest adds a stored login and a
 * file that answers the tenant question. Runs use piped output, background processes for
 * concurrency and kill timing, or a pseudo-terminal whose screen a callback answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"
#include "internal/platform/file_lock.h"
#include "internal/platform/fs.h"

#include "tests/e2e/process.h"

namespace qen::e2e {
namespace {

// The exact help screen, shared by the no-argument and --help runs; a change to any command or
// flag line fails both tests.
const std::string kRootHelp = R"(Manage AGENTS.md instructions from Q.E.N.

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
  update      Update every installed instruction, profile and prompt
  version     Print the version of qen

Flags:
  -h, --help      help for qen
      --version   Print the version of qen

Use "qen [command] --help" for more information about a command.
)";

class BinaryTest : public ::testing::Test {
 protected:
  // The fixture user's password ends in a space. The sign-in tests therefore pass only if the
  // binary keeps that space and drops just the line end.
  BinaryTest() {
    fakes::ClearProxyEnvironment();
    model::Tenant tenant;
    tenant.ID = *model::UUID::Parse("11111111-2222-4333-8444-555555555555");
    tenant.TechnicalName = "acme";
    tenant.ReadableName = "Acme Corp";
    service.AddTenant(tenant);
    service.AddUser("alice@example.com", "correct horse ", "token-1");
    model::Instruction alpha;
    alpha.TechnicalName = "alpha";
    alpha.ReadableName = "Alpha";
    alpha.Content = "Use tabs.";
    service.AddInstruction(tenant.ID, alpha);
  }

  ProcessOptions options(std::vector<std::string> args) const {
    ProcessOptions o;
    o.args = std::move(args);
    // The child gets only these three variables, because the environment is passed whole to
    // execve. With no PATH, the binary cannot depend on tools found through it.
    o.env = {{"HOME", home.path()}, {"QEN_API_URL", service.BaseURL()}, {"TERM", "xterm"}};
    o.workingDir = project.path();
    return o;
  }

  // No stdinFile is set, so standard input is /dev/null and any prompt reads end-of-file at once.
  ProcessResult run(std::vector<std::string> args) const {
    return runProcess(QEN_BINARY, options(std::move(args)));
  }

  // Every file goes into the project directory with mode 0644, written atomically so that a
  // concurrent reader never sees half a file.
  void write(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(platform::WriteFileAtomically(project.file(name), content, 0644).ok());
  }

  fakes::TempDir project;
  fakes::TempDir home;
  // Members are built in declaration order, so the service already exists when the constructor
  // body registers data in it.
  fakes::FakeService service;
};

// Without a command, the help goes to standard output while the reason goes to standard error, and
// the status is 1.
TEST_F(BinaryTest, NoArgumentsPrintsHelpAndFails) {
  const ProcessResult r = run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.err, "expected a command\n");
}

TEST_F(BinaryTest, HelpSucceedsAndPrintsOnlyHelp) {
  const ProcessResult r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.err, "");
}

TEST_F(BinaryTest, ErrorsAreOneLineOnStandardError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"status", "--bogus"}, "unknown flag: --bogus\n"},
      {{"instruction", "install"}, "accepts 1 arg(s), received 0\n"},
      {{"statu"}, "unknown command \"statu\" for \"qen\"\n\nDid you mean this?\n\tstatus\n\n"},
      {{"status"}, "AGENTS file AGENTS.md does not exist\n"},
  };
  // Each case pairs arguments with the exact standard error, and standard output must stay empty.
  // The last case fails only because the project has no AGENTS.md yet.
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(err);
    const ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

TEST_F(BinaryTest, TheErrorLineShowsControlsAndIsBounded) {
  write("AGENTS.md", "# Mine\n");
  // In the first case the entry is a YAML double-quoted string whose \e and \a become ESC and BEL.
  // The expected error shows them in caret form as ^[ and ^G, so no raw control byte reaches
  // standard error.
  const std::string prefix = "prompt file .qen-prompts/r.md for ";
  const struct {
    const char* name;
    std::string entry;  // the prompt name as written in the manifest
    std::string err;
  } cases[] = {
      {"title and bell", R"("x\e]0;t\a")",
       "prompt file .qen-prompts/r.md for x^[]0;t^G does not exist\n"},
      {"long name", std::string(3000, 'n'),
       prefix + std::string(2000 - prefix.size(), 'n') + "…\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The manifest is rewritten for each case and names a prompt file that is never created, which
    // forces the error.
    write(".qen-instructions.yaml",
          "version: 1\nprompts:\n    - name: " + c.entry + "\n      path: .qen-prompts/r.md\n");
    const ProcessResult r = run({"status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(BinaryTest, UnresolvableHomeFailsEveryCommand) {
  for (const auto& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"status"}}) {
    ProcessOptions o = options(args);
    // Even --help fails without HOME, so the binary resolves the home directory before it handles
    // any flag.
    o.env.erase("HOME");
    const ProcessResult r = runProcess(QEN_BINARY, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "resolve home directory: $HOME is not defined\n");
  }
}

TEST_F(BinaryTest, PasswordCannotBeReadFromAFile) {
  write("answers", "alice@example.com\n");
  ProcessOptions o = options({"instruction", "install", "alpha"});
  // With a regular file on standard input, the email is read but hiding the password needs a
  // terminal. The run therefore ends with the ENOTTY message.
  o.stdinFile = project.file("answers");
  const ProcessResult r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 1);
  // Both prompts sit on one line because input from a file is not echoed.
  EXPECT_EQ(r.out, "? Email: ? Password: ");
  EXPECT_EQ(r.err, "inappropriate ioctl for device\n");
}

// Standard output is a pipe, so the table uses box-drawing characters but no colour codes.
TEST_F(BinaryTest, StatusReportWithoutColoursWhenRedirected) {
  write("AGENTS.md", "# Mine\n\n<qen:alpha>\n# Alpha\n</qen:alpha>\n");
  write(".qen-instructions.yaml",
        "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n");
  const ProcessResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, R"(AGENTS status for AGENTS.md

Profiles
- none

Instructions
╭─────────────┬────────╮
│ Instruction │ Source │
├─────────────┼────────┤
│ alpha       │ direct │
╰─────────────┴────────╯

Prompts
- none
)");
}

// The interactive sign-in on a real terminal: the password is not echoed, the answers share
// one reader, and the login is stored only after the command succeeded.
TEST_F(BinaryTest, InteractiveSignInOnATerminalStoresTheLogin) {
  // The counter walks through the expected questions in order. Each answer is typed once, and
  // nullopt means there is nothing to type yet.
  int step = 0;
  const auto answer = [&step](const TerminalScreen& screen) -> std::optional<std::string> {
    const auto shown = [&](const char* text) {
      return screen.text.find(text) != std::string::npos;
    };
    // The comma expression advances the step and then returns the keys; "\r" is what the Enter key
    // sends on a terminal.
    if (step == 0 && shown("Email: ")) return ++step, "alice@example.com\r";
    // The password is typed once the program has switched echo off, as a person would.
    if (step == 1 && shown("Password: ") && !screen.echo) return ++step, "correct horse \r";
    // The range ends at 1 because the fake service holds a single tenant.
    if (step == 2 && shown("Tenant number [1-1]: ")) return ++step, "1\r";
    if (step == 3 && shown("[y/N]: ")) return ++step, "y\r";
    return std::nullopt;
  };
  const ProcessResult r =
      runOnTerminal(QEN_BINARY, options({"instruction", "install", "alpha"}), answer);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // A step of 4 proves that all four questions were asked and answered.
  EXPECT_EQ(step, 4) << r.out;
  // The pseudo-terminal output includes everything the terminal echoes, so the missing password
  // proves that echo was off.
  EXPECT_EQ(r.out.find("correct horse"), std::string::npos) << "the password must not be echoed";
  // Standard output is a terminal here, so the prompt carries the blue and reset escape codes.
  EXPECT_NE(r.out.find("\x1b[34m? \x1b[0mEmail: "), std::string::npos) << "colours on a console";
  EXPECT_NE(r.out.find("\x1b[32mInstalled instruction alpha in AGENTS.md.\x1b[0m"),
            std::string::npos)
      << r.out;

  auto stored = platform::ReadFile(home.file(".qen-cli/auth.json"));
  ASSERT_TRUE(stored.ok());
  // The login is stored as two-space indented JSON keyed by the API URL, holding the URL, the
  // email and the token.
  EXPECT_EQ(*stored, "{\n  \"entries\": {\n    \"" + service.BaseURL() +
                         "\": {\n      \"api_url\": \"" + service.BaseURL() +
                         "\",\n      \"email\": \"alice@example.com\",\n      \"token\": "
                         "\"token-1\"\n    }\n  }\n}\n");
  EXPECT_EQ(platform::StatFile(home.file(".qen-cli/auth.json"))->permissions, 0600u);
  EXPECT_EQ(platform::StatFile(home.file(".qen-cli"))->permissions, 0700u);

  // The next command runs with the stored login: no questions but the tenant.
  write("answers", "1\n");
  // This run's stdin is a file with one answer. It succeeds only because the stored token saves
  // the email and password questions.
  ProcessOptions o = options({"instruction", "update", "alpha"});
  o.stdinFile = project.file("answers");
  const ProcessResult next = runProcess(QEN_BINARY, o);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out.find("Email"), std::string::npos);
  EXPECT_NE(next.out.find("Updated instruction alpha in AGENTS.md.\n"), std::string::npos);
}

}  // namespace
}  // namespace qen::e2e

namespace qen::e2e {
namespace {

// The installed names reach a real bash through the generated completion script.
TEST_F(BinaryTest, BashCompletesInstalledNamesOffline) {
  // The test is skipped on hosts without bash.
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  // This manifest has no version key; completion reads only the names from it.
  write(".qen-instructions.yaml",
        "instructions:\n    - name: alpha\n      direct: true\n    - name: apex\n      direct: "
        "true\n");
  // The driver sources the generated script and extracts the function that "complete -p"
  // registered for the command. It sets the COMP_ variables as bash would for a Tab press after
  // "a". It then calls that function with the command, current word and previous word, and prints
  // one candidate per line.
  write("driver.sh", std::string("source <(\"$QEN\" completion bash) || exit 1\n") +
                         R"SH(fn=$(complete -p qen | sed -E 's/.*-F ([^ ]+).*/\1/')
COMP_WORDS=(qen instruction update a)
COMP_CWORD=3
COMP_LINE="qen instruction update a"
COMP_POINT=${#COMP_LINE}
"$fn" qen a update
printf '%s\n' "${COMPREPLY[@]}"
)SH");
  // --norc and --noprofile keep startup files from defining or overriding anything.
  ProcessOptions o = options({"--norc", "--noprofile", project.file("driver.sh")});
  o.env["QEN"] = QEN_BINARY;
  // The binary's own directory leads PATH, so the completion function finds the command by name.
  o.env["PATH"] =
      std::string(QEN_BINARY).substr(0, std::string(QEN_BINARY).rfind('/')) + ":/usr/bin:/bin";
  const ProcessResult r = runProcess("/bin/bash", o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "alpha\napex\n");
  // An empty request log shows the names came from the local manifest and not from the API.
  EXPECT_TRUE(service.Requests().empty());
}

}  // namespace
}  // namespace qen::e2e

namespace qen::e2e {
namespace {

// Runs that change the project, signed in through a stored login and answering the tenant
// question from a file.
class ProjectWriteTest : public BinaryTest {
 protected:
  // The stored login is compact JSON, unlike the indented form the binary writes, so the binary
  // must accept both layouts.
  ProjectWriteTest() {
    const std::string url = service.BaseURL();
    EXPECT_TRUE(platform::MakeDirs(home.file(".qen-cli"), 0700).ok());
    EXPECT_TRUE(platform::WriteFileAtomically(
                    home.file(".qen-cli/auth.json"),
                    "{\"entries\": {\"" + url + "\": {\"api_url\": \"" + url +
                        "\", \"email\": \"alice@example.com\", \"token\": \"token-1\"}}}\n",
                    0600)
                    .ok());
    // The tenant answer lives in its own directory, so the project listing in commitLeftovers
    // never sees it.
    EXPECT_TRUE(platform::WriteFileAtomically(answers.file("tenant"), "1\n", 0600).ok());
  }

  ProcessOptions installing(const std::string& name) const {
    ProcessOptions o = options({"instruction", "install", name});
    o.stdinFile = answers.file("tenant");
    return o;
  }

  // The names in the project directory that a commit leaves while it runs.
  std::vector<std::string> commitLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(project.path())) {
      const std::string name = e.path().filename().string();
      // rfind with position 0 tests for a prefix.
      if (name.rfind(".qen-commit-", 0) == 0) names.push_back(name);
    }
    return names;
  }

  fakes::TempDir answers;  // outside the project, so it never shows in a listing
};

// Several qen processes installing into one project at the same time: all installs land.
TEST_F(ProjectWriteTest, ConcurrentInstallsLoseNothing) {
  const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta"};
  for (const auto& name : names) {
    // alpha is already registered by the base fixture.
    if (name == "alpha") continue;
    model::Instruction i;
    i.TechnicalName = name;
    i.Content = "Rules for " + name + ".";
    service.AddInstruction(*model::UUID::Parse("11111111-2222-4333-8444-555555555555"), i);
  }
  constexpr int kTrials = 3;
  // Each trial starts with no AGENTS.md and no manifest, so every one of the four installs creates
  // or extends the same files.
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    std::filesystem::remove(project.file("AGENTS.md"));
    std::filesystem::remove(project.file(".qen-instructions.yaml"));
    std::vector<pid_t> pids;
    pids.reserve(names.size());
    // All four processes are started before any is waited on, so their runs overlap.
    for (const auto& name : names) pids.push_back(startProcess(QEN_BINARY, installing(name)));
    for (const pid_t pid : pids) EXPECT_EQ(waitProcess(pid), 0);
    const ProcessResult status = run({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    for (const auto& name : names) {
      EXPECT_NE(status.out.find("\u2502 " + name + " "), std::string::npos) << name << status.out;
    }
  }
}

// A run killed at any moment leaves a project that the next command accepts, old or new. One
// stopped by SIGTERM or SIGINT finishes a commit it has begun first and leaves nothing behind.
TEST_F(ProjectWriteTest, KilledRunLeavesTheOldOrTheNewProject) {
  const std::string before = "# Mine\n";
  const auto reset = [&] {
    write("AGENTS.md", before);
    std::filesystem::remove(project.file(".qen-instructions.yaml"));
  };
  reset();
  // A complete run gives the only new content a killed run may leave behind.
  ASSERT_EQ(runProcess(QEN_BINARY, installing("alpha")).exitCode, 0);
  const std::string after = *platform::ReadFile(project.file("AGENTS.md"));
  ASSERT_NE(after, before);

  // How long a whole run takes here, to spread the kills over it.
  reset();
  // A second full run is timed from a reset project so that it matches the state of the killed
  // runs.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runProcess(QEN_BINARY, installing("alpha")).exitCode, 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  const struct {
    const char* name;
    int signal;
  } signals[] = {{"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  constexpr int kTrials = 12;
  for (const auto& sig : signals) {
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE(::testing::Message() << sig.name << " trial " << trial);
      reset();
      const pid_t pid = startProcess(QEN_BINARY, installing("alpha"));
      // Trial k waits k/12 of a run before the signal, which spreads the kills from the very
      // start, where trial 0 waits nothing, to near the end.
      std::this_thread::sleep_for(runTime * trial / kTrials);
      kill(pid, sig.signal);
      waitProcess(pid);
      // SIGKILL cannot be caught, so only the other two signals must leave the directory clean
      // right away.
      if (sig.signal != SIGKILL) {
        EXPECT_EQ(commitLeftovers(), std::vector<std::string>{});
      }
      // After a SIGKILL, this next command must accept the project and also remove the commit
      // leftovers, as the check below requires.
      const ProcessResult status = run({"status"});
      EXPECT_EQ(status.exitCode, 0) << status.err;
      const std::string found = *platform::ReadFile(project.file("AGENTS.md"));
      EXPECT_TRUE(found == before || found == after) << found;
      EXPECT_EQ(commitLeftovers(), std::vector<std::string>{});
    }
  }
}

// A run that finds the project locked says so once on standard error, keeps standard output
// clean, and goes on when the lock is free.
TEST_F(ProjectWriteTest, WaitingForTheLockIsOneLineOnStandardError) {
  write("AGENTS.md", "# Mine\n");
  // The test process holds the exclusive lock itself, so the status run has to wait for it.
  auto held = platform::LockDirectory(project.path(), platform::LockMode::Exclusive, {});
  ASSERT_TRUE(held.ok());
  ProcessResult status;
  std::thread reader([&] { status = run({"status"}); });
  // After 1.5 seconds the waiting message has had time to appear; releasing the lock then lets the
  // run finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  held->release();
  reader.join();
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.err, "Waiting for another qen process to finish with AGENTS.md...\n");
  // The report must follow the wait, so standard output starts with its header and holds nothing
  // from the wait.
  EXPECT_EQ(status.out.rfind("AGENTS status for AGENTS.md\n", 0), 0U) << status.out;
}

// The CI gate without a terminal, standard input at its end: a token from the environment, the
// tenant from the environment, and the exit status telling whether anything differs.
TEST_F(BinaryTest, DriftCheckRunsUnattended) {
  // A text with its own heading: qen's block holds it unchanged, so nothing differs yet.
  model::Instruction beta;
  beta.TechnicalName = "beta";
  beta.Content = "# Beta\n\nUse tabs.";
  service.AddInstruction(*model::UUID::Parse("11111111-2222-4333-8444-555555555555"), beta);
  // Both the token and the tenant's technical name come from the environment, and standard input
  // is /dev/null, so no question can be answered.
  service.AddToken("ci-token");
  ProcessOptions o = options({"instruction", "install", "beta"});
  o.env["QEN_TOKEN"] = "ci-token";
  o.env["QEN_TENANT"] = "acme";
  ProcessResult r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Installed instruction beta in AGENTS.md.\n");

  // The same options, token included, are reused for the diff runs.
  o.args = {"pr", "diff", "all", "--exit-code"};
  r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No local changes for instructions, profiles, or prompts.\n");
  EXPECT_EQ(r.err, "");

  auto agents = platform::ReadFile(project.file("AGENTS.md"));
  ASSERT_TRUE(agents.ok());
  const std::size_t at = agents->find("Use tabs.");
  ASSERT_NE(at, std::string::npos) << *agents;
  // "Use tabs." is 9 characters long; replacing it is the only local change.
  write("AGENTS.md", agents->replace(at, 9, "Use spaces."));
  r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 1);
  // The diff headers name the accepted and the local copy of the resource, and --exit-code turns
  // the difference into status 1.
  EXPECT_EQ(r.out, R"(--- accepted/instruction/beta
+++ local/instruction/beta
@@ -1,4 +1,4 @@
 # Beta
 
-Use tabs.
+Use spaces.
 
)");
  EXPECT_EQ(r.err, "1 resource differs\n");

  // A token the service does not know is rejected with 401, and nothing is written to the login
  // file.
  o.env["QEN_TOKEN"] = "revoked";
  r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the Q.E.N. API rejected the token in QEN_TOKEN (401 Unauthorized)\n");
  EXPECT_FALSE(platform::StatFile(home.file(".qen-cli/auth.json")).ok()) << "nothing stored";
}

// A script signs in with the password on standard input; no terminal is needed.
TEST_F(BinaryTest, AuthLoginReadsThePasswordFromStandardInput) {
  // The line end is dropped but the trailing space stays part of the password.
  write("password", "correct horse \n");
  ProcessOptions o = options({"auth", "login", "--email", "alice@example.com", "--password-stdin"});
  o.stdinFile = project.file("password");
  ProcessResult r = runProcess(QEN_BINARY, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signed in to " + service.BaseURL() + " as alice@example.com; the login is stored.\n");
  EXPECT_EQ(platform::StatFile(home.file(".qen-cli/auth.json"))->permissions, 0600u);

  // auth token prints the token of the login just stored.
  r = run({"auth", "token"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "token-1\n");
}

TEST_F(BinaryTest, VersionFlagAndCommand) {
  const ProcessResult flag = run({"--version"});
  EXPECT_EQ(flag.exitCode, 0);
  EXPECT_EQ(flag.err, "");
  // The output must be a three-part dotted number, optionally followed by a lowercase hex suffix
  // in parentheses.
  EXPECT_TRUE(
      std::regex_match(flag.out, std::regex(R"(qen [0-9]+\.[0-9]+\.[0-9]+( \([0-9a-f]+\))?\n)")))
      << flag.out;
  EXPECT_EQ(run({"version"}).out, flag.out);
}

// no-color.org: NO_COLOR turns colours off on a terminal as well.
TEST_F(BinaryTest, NoColorOnATerminal) {
  write("AGENTS.md", "# Mine\n");
  // This callback never types anything; status needs no input and exits on its own.
  const auto never = [](const TerminalScreen&) -> std::optional<std::string> {
    return std::nullopt;
  };
  ProcessResult coloured = runOnTerminal(QEN_BINARY, options({"status"}), never);
  EXPECT_EQ(coloured.exitCode, 0) << coloured.out;
  // On a terminal the output holds at least one ESC byte, so colours are on.
  EXPECT_NE(coloured.out.find('\x1b'), std::string::npos) << coloured.out;

  ProcessOptions o = options({"status"});
  o.env["NO_COLOR"] = "1";
  const ProcessResult plain = runOnTerminal(QEN_BINARY, o, never);
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
}

// Ctrl-C at the hidden password prompt: the terminal gets its echo back, the line is ended and
// the exit status is 130. A shell around qen compares the terminal mode before and after.
TEST_F(BinaryTest, InterruptAtThePasswordPromptRestoresTheTerminal) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  bool typed = false;
  const auto answer = [&typed](const TerminalScreen& screen) -> std::optional<std::string> {
    if (!typed && screen.text.find("Password: ") != std::string::npos && !screen.echo) {
      typed = true;
      // Ctrl-C is typed only once the prompt is up and echo is off, which is when the terminal
      // mode has been changed and must be restored.
      return "\x03";
    }
    return std::nullopt;
  };
  // "trap : INT" keeps the shell alive through the interrupt so it can run stty -g again and
  // compare. "$0" is the binary, given as the argument after the script.
  ProcessOptions o =
      options({"-c",
               R"SH(trap : INT; before=$(stty -g); "$0" auth login --email alice@example.com; s=$?
after=$(stty -g); [ "$before" = "$after" ] && same=yes || same=no; echo "status=$s same=$same")SH",
               QEN_BINARY});
  // The short PATH still lets the shell find stty.
  o.env["PATH"] = "/usr/bin:/bin";
  const ProcessResult r = runOnTerminal("/bin/bash", o, answer);
  EXPECT_TRUE(typed) << r.out;
  // "\r\n" right after the prompt shows that the binary ended the line, and 130 is 128 plus
  // SIGINT's 2.
  EXPECT_NE(r.out.find("Password: \r\nstatus=130 same=yes"), std::string::npos) << r.out;
  EXPECT_FALSE(platform::StatFile(home.file(".qen-cli/auth.json")).ok());
}

}  // namespace
}  // namespace qen::e2e
