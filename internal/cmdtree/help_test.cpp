/*
 * Checks the exact help text the framework prints, running fresh sample trees through RunSample or
 * Execute. The constants hold whole expected outputs for the root, a group, two leaves, a command
 * with a local text flag and a command without a run step. The table test reaches each of them by
 * several spellings of a help request and expects nothing on the error stream and no returned
 * error. The other tests cover the help of the built-in help and bash commands, a second Execute
 * on one tree, a command built by hand and a writer that fails.
 */
#include <gtest/gtest.h>

#include "internal/cmdtree/command.h"
#include "internal/cmdtree/test_run.h"

namespace qen::cmdtree {
namespace {

using testing::RunSample;

// The hidden debug command is absent, while the built-in completion and help commands are listed.
// Names pad to at least 11 columns, so "instruction" (11 letters) is followed by one space and
// "help" by eight. The flag column "  -h, --help" is 12 wide, and usage starts 3 columns later.
// The root is runnable, so it gets a "[flags]" usage line.
constexpr const char* kRootHelp = R"(Manage AGENTS.md instructions from Q.E.N.

Usage:
  qen [flags]
  qen [command]

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  instruction Manage individual instructions
  pr          Diff local changes and create pull requests
  profile     Manage instruction profiles
  prompt      Manage prompts
  status      Show AGENTS.md managed instruction status

Flags:
  -h, --help   help for qen

Use "qen [command] --help" for more information about a command.
)";

// The group's persistent flags count as its own, so they appear under Flags, sorted by name
// together with the help switch. No Global Flags section appears because the root declares no
// persistent flags. The widest left column, "      --agents-file string", is 26 wide, so every
// usage here starts at column 29, and text defaults are printed quoted.
constexpr const char* kGroupHelp = R"(Manage individual instructions

Usage:
  qen instruction [flags]
  qen instruction [command]

Available Commands:
  install     Install a instruction
  remove      Remove a instruction
  update      Update a instruction

Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
      --api-url string       Base URL of the Q.E.N. API (default "https://api.example")
  -h, --help                 help for instruction

Use "qen instruction [command] --help" for more information about a command.
)";

// The usage line is the parent path "qen instruction" followed by the Use text, plus " [flags]"
// because the Use text lacks it. The group's persistent flags move to Global Flags, and each
// section is padded on its own, so Flags aligns at column 15 and Global Flags at column 29.
constexpr const char* kLeafHelp = R"(Install a instruction

Usage:
  qen instruction install <technical-name> [flags]

Flags:
  -h, --help   help for install

Global Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
      --api-url string       Base URL of the Q.E.N. API (default "https://api.example")
)";

// The local --all switch has an empty default, so it gets no default note; only a switch whose
// default parses as true shows "(default true)". The column widths are 11 for "      --all" and 12
// for the help switch, so --all is followed by four spaces.
constexpr const char* kDiffLeafHelp = R"(Show a diff for a instruction

Usage:
  qen pr diff instruction [<technical-name>] [flags]

Flags:
      --all    Show diffs for all locally available instructions
  -h, --help   help for instruction

Global Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
      --api-url string       Base URL of the Q.E.N. API (default "https://api.example")
)";

// The agents-file flag is local to this command, and no ancestor declares persistent flags, so
// there is a single Flags section.
constexpr const char* kStatusHelp = R"(Show AGENTS.md managed instruction status

Usage:
  qen status [flags]

Flags:
      --agents-file string   Path to the AGENTS.md file (default "AGENTS.md")
  -h, --help                 help for status
)";

// The command has no run step, so the usage lists only the "[command]" line and no "[flags]" line.
// The description is the Long text, which is used instead of Short whenever it is non-empty.
constexpr const char* kCompletionHelp =
    R"(Generate a script that lets a shell complete the commands, flags and arguments of qen.
The help of each shell's command tells how to load the script.

Usage:
  qen completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "qen completion [command] --help" for more information about a command.
)";

// One row of the table: a label for failure traces, the words after the program name, and the
// exact text expected on the output stream.
struct HelpCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
};

// The rows show that help wins over every other check. Extra arguments that would break
// ExactArgs(1) or NoArgs are ignored, and so are words after a help topic or below a command
// without a run step. An unknown help topic still succeeds, printing a line that names the words
// and then the root help.
TEST(HelpTest, IsWrittenOnRequestInTheStandardLayout) {
  const std::vector<HelpCase> cases = {
      {"root by --help", {"--help"}, kRootHelp},
      {"root by -h", {"-h"}, kRootHelp},
      {"root by help", {"help"}, kRootHelp},
      {"root by --help=true", {"--help=true"}, kRootHelp},
      {"group by help", {"help", "instruction"}, kGroupHelp},
      {"group by --help before its name", {"--help", "instruction"}, kGroupHelp},
      {"leaf by -h", {"instruction", "install", "-h"}, kLeafHelp},
      {"leaf by --help between the words", {"instruction", "--help", "install"}, kLeafHelp},
      {"leaf by help", {"help", "instruction", "install"}, kLeafHelp},
      {"help before the argument rule", {"instruction", "install", "a", "b", "--help"}, kLeafHelp},
      {"help with words after the topic", {"help", "instruction", "install", "extra"}, kLeafHelp},
      {"leaf with a local switch", {"pr", "diff", "instruction", "-h"}, kDiffLeafHelp},
      {"leaf with a local text flag", {"status", "--help"}, kStatusHelp},
      {"help before NoArgs", {"status", "extra", "-h"}, kStatusHelp},
      {"command without run step", {"completion"}, kCompletionHelp},
      {"command without run step ignores words", {"completion", "nope"}, kCompletionHelp},
      {"unknown help topic",
       {"help", "nope", "x"},
       std::string("Unknown help topic [\"nope\" \"x\"]\n") + kRootHelp},
      {"unknown word below a group", {"help", "instruction", "nope"}, kGroupHelp},
  };
  for (const HelpCase& c : cases) {
    // The assertions are shared by all rows, so the trace label is the only thing that tells which
    // case failed.
    SCOPED_TRACE(c.name);
    const testing::Outcome got = RunSample(c.args);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
  }
}

// Built-in commands have their own Long text. The bash text keeps its tab-indented line as
// written, because only trailing space is trimmed.
TEST(HelpTest, HelpCommandAndShellCommandsHaveTheirOwnHelp) {
  const testing::Outcome help = RunSample({"help", "help"});
  EXPECT_EQ(help.out, R"(Help shows the help of any command.
Type qen help followed by the command's words, as in "qen help COMMAND SUBCOMMAND".

Usage:
  qen help [command] [flags]

Flags:
  -h, --help   help for help
)");
  const testing::Outcome bash = RunSample({"completion", "bash", "--help"});
  EXPECT_EQ(bash.out, R"(Generate the autocompletion script for the bash shell.

To load completions into the current shell:

	source <(qen completion bash)

To load them into every new shell, add that line to ~/.bashrc.

Usage:
  qen completion bash [flags]

Flags:
  -h, --help   help for bash
)");
}

// Execute adds the built-in commands to the tree it is given. After two runs the root help must
// still equal kRootHelp, with "completion" and "help" each listed once.
TEST(HelpTest, RepeatedExecuteAddsTheBuiltInCommandsOnce) {
  auto root = sample::NewTree();
  StringWriter out;
  StringWriter err;
  ASSERT_TRUE(Execute(*root, {"status"}, out, err).ok());
  ASSERT_TRUE(Execute(*root, {"status"}, out, err).ok());
  EXPECT_EQ(HelpText(*root), kRootHelp);
}

// The trailing "  \n" of the short text is trimmed before the blank line. The switch default
// "true" produces "(default true)". "help" sorts before "on". With no parent, no subcommands and
// no ancestors there is no path prefix, no command list, no Global Flags and no closing hint.
TEST(HelpTest, WithoutSubcommandsOrInheritedFlagsOnlyTheUsageAndFlags) {
  Command tool("tool <file>", "A tool.  \n");
  tool.SetRun([](const Invocation&) { return Status(); });
  tool.AddLocalFlag({"on", FlagKind::Switch, "true", "Switch it"});
  EXPECT_EQ(HelpText(tool), R"(A tool.

Usage:
  tool <file> [flags]

Flags:
  -h, --help   help for tool
      --on     Switch it (default true)
)");
}

// With the output writer constructed from 10, the test expects Execute to pass the write failure
// back as its result.
TEST(HelpTest, FailureToWriteIsReturned) {
  auto root = sample::NewTree();
  StringWriter out(10);
  StringWriter err;
  EXPECT_FALSE(Execute(*root, {"--help"}, out, err).ok());
}

}  // namespace
}  // namespace qen::cmdtree
