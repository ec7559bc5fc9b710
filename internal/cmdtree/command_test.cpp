/*
 * Runs the sample command tree through RunSample, plus a few small hand-built trees, to pin down
 * how Execute parses words and flags, which failures it returns, and that it prints none of them.
 * The success cases compare a single output line, which the expected strings show as the command
 * path, each quoted positional argument and every flag value. The failure cases require empty out
 * and err streams and the exact error text. Separate tests cover FlagValues directly and the
 * naming of nested commands.
 */
#include "internal/cmdtree/command.h"

#include <gtest/gtest.h>

#include "internal/base/text.h"
#include "internal/cmdtree/test_run.h"

namespace qen::cmdtree {
namespace {

using testing::RunSample;

// One success case: the words after the program name and the line expected on standard output,
// without its final line feed.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
};

TEST(ExecuteTest, FindsTheCommandAndParsesItsFlags) {
  // The flag part of the expected line when neither text flag is given, appended to the cases that
  // set neither.
  const std::string defaults = R"( --agents-file="AGENTS.md" --api-url="https://api.example")";
  // Flags may come before, between or after the command names. A text flag takes the next word
  // even if that word names a subcommand or starts with a dash. "--" ends both flags and command
  // names. A switch accepts "=false" and other spellings that ParseBool takes, and --help=false
  // runs the command instead of showing help.
  const std::vector<RunCase> cases = {
      {"flags after the words",
       {"instruction", "install", "x", "--api-url", "https://u"},
       R"(qen instruction install "x" --agents-file="AGENTS.md" --api-url="https://u")"},
      {"flag with = before the words",
       {"--api-url=https://u", "instruction", "install", "x"},
       R"(qen instruction install "x" --agents-file="AGENTS.md" --api-url="https://u")"},
      {"unknown flag before the words takes the next word",
       {"--agents-file", "a.md", "instruction", "install", "x"},
       R"(qen instruction install "x" --agents-file="a.md" --api-url="https://api.example")"},
      {"flag between the words takes a command name as its value",
       {"instruction", "--api-url", "install", "install", "x"},
       R"(qen instruction install "x" --agents-file="AGENTS.md" --api-url="install")"},
      {"text flag takes a value beginning with a dash",
       {"instruction", "install", "x", "--api-url", "-v"},
       R"(qen instruction install "x" --agents-file="AGENTS.md" --api-url="-v")"},
      {"empty value after =", {"status", "--agents-file="}, R"(qen status --agents-file="")"},
      {"double dash ends the flags",
       {"instruction", "install", "--", "--api-url"},
       R"(qen instruction install "--api-url")" + defaults},
      {"double dash ends the command names",
       {"instruction", "--", "install"},
       R"(qen instruction "install")" + defaults},
      {"lone dash is an argument",
       {"instruction", "install", "-"},
       R"(qen instruction install "-")" + defaults},
      {"switch alone",
       {"pr", "diff", "instruction", "--all"},
       "qen pr diff instruction" + defaults + " --all=true"},
      {"switch set false",
       {"pr", "diff", "instruction", "--all=false", "x"},
       R"(qen pr diff instruction "x")" + defaults + " --all=false"},
      {"switch with Go spelling",
       {"pr", "diff", "instruction", "--all=T"},
       "qen pr diff instruction" + defaults + " --all=true"},
      {"help switch set false runs the command",
       {"status", "--help=false"},
       R"(qen status --agents-file="AGENTS.md")"},
      {"group accepts words that name no subcommand",
       {"instruction", "nope"},
       R"(qen instruction "nope")" + defaults},
      {"hidden command runs when named", {"debug"}, "qen debug"},
      {"root without words", {}, "qen"},
  };
  // Each case must succeed, print exactly one line and leave standard error empty.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Outcome got = RunSample(c.args);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.out, c.out + "\n");
    EXPECT_EQ(got.err, "");
  }
}

// One failure case, with the exact error text Execute must return.
struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  std::string error;
};

TEST(ExecuteTest, ReturnsFailuresWithoutPrintingThem) {
  // Flag errors come before help and argument rules. A combined shorthand reports its rest from
  // the unknown letter on, so -hx names -x but -xh names -xh. Unknown root words get suggestions
  // by prefix or by closeness ignoring case, sorted and one per tab-indented line. Help and hidden
  // commands are never suggested, and the word is quoted with escapes.
  const std::vector<ErrorCase> cases = {
      {"unknown flag", {"status", "--api-url", "x"}, "unknown flag: --api-url"},
      {"unknown flag with value",
       {"instruction", "install", "x", "--nope=3"},
       "unknown flag: --nope"},
      {"switch only under diff",
       {"pr", "create", "instruction", "x", "--all"},
       "unknown flag: --all"},
      {"unknown shorthand", {"status", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {"unknown shorthand after help", {"status", "-hx"}, "unknown shorthand flag: 'x' in -x"},
      {"unknown shorthand before help", {"status", "-xh"}, "unknown shorthand flag: 'x' in -xh"},
      {"missing value",
       {"instruction", "install", "x", "--api-url"},
       "flag needs an argument: --api-url"},
      {"bad switch value",
       {"pr", "diff", "instruction", "--all=v"},
       R"(invalid argument "v" for "--all" flag: strconv.ParseBool: parsing "v": invalid syntax)"},
      {"bad help value",
       {"status", "-h=v"},
       R"(invalid argument "v" for "-h, --help" flag: strconv.ParseBool: parsing "v": invalid syntax)"},
      {"bad flag syntax", {"status", "---x"}, "bad flag syntax: ---x"},
      {"flag error comes before help", {"status", "--nope", "--help"}, "unknown flag: --nope"},
      {"flag error comes before the argument rule",
       {"instruction", "install", "--nope"},
       "unknown flag: --nope"},
      {"exact args, none", {"instruction", "install"}, "accepts 1 arg(s), received 0"},
      {"exact args, two", {"prompt", "remove", "a", "b"}, "accepts 1 arg(s), received 2"},
      {"no args", {"status", "extra"}, R"(unknown command "extra" for "qen status")"},
      {"no args, nested",
       {"pr", "diff", "all", "x y"},
       R"(unknown command "x y" for "qen pr diff all")"},
      {"custom rule sees the switch",
       {"pr", "diff", "instruction", "--all", "x"},
       "technical name argument cannot be used with --all"},
      {"shell command takes no args",
       {"completion", "bash", "extra"},
       R"(unknown command "extra" for "qen completion bash")"},
      {"unknown command without suggestion", {"instal"}, R"(unknown command "instal" for "qen")"},
      {"unknown command with prefix suggestion",
       {"instr"},
       "unknown command \"instr\" for \"qen\"\n\nDid you mean this?\n\tinstruction\n"},
      {"several suggestions sorted",
       {"pro"},
       "unknown command \"pro\" for \"qen\"\n\nDid you mean this?\n\tpr\n\tprofile\n\tprompt\n"},
      {"suggestion by distance ignoring case",
       {"STATSU"},
       "unknown command \"STATSU\" for \"qen\"\n\nDid you mean this?\n\tstatus\n"},
      {"help and hidden commands are not suggested", {"hlp"}, R"(unknown command "hlp" for "qen")"},
      {"hidden command is not suggested", {"debu"}, R"(unknown command "debu" for "qen")"},
      {"unknown command is found before help",
       {"nope", "--help"},
       R"(unknown command "nope" for "qen")"},
      {"unknown command after a flag", {"--help", "nope"}, R"(unknown command "nope" for "qen")"},
      {"unknown command quoted", {"a\"b\n"}, R"(unknown command "a\"b\n" for "qen")"},
  };
  // A failure may write nothing to either stream; the caller alone decides how to show it.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Outcome got = RunSample(c.args);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
  }
}

TEST(ExecuteTest, ReturnsTheRunStepFailureUnchanged) {
  Command root("tool", "A tool");
  root.SetRun([](const Invocation& inv) -> Status {
    // The run step writes before failing, so the test can check that output already written is
    // kept.
    if (Status st = inv.out.Write("partial\n"); !st.ok()) return st;
    return Error("boom").Wrap("context");
  });
  StringWriter out;
  StringWriter err;
  const Status st = Execute(root, {}, out, err);
  ASSERT_FALSE(st.ok());
  // The wrapped error arrives with its context prefix intact, not reworded.
  EXPECT_EQ(st.error().Text(), "context: boom");
  EXPECT_EQ(out.str(), "partial\n");
  EXPECT_EQ(err.str(), "");
}

TEST(ExecuteTest, RootWithArgumentRuleTakesUnknownWords) {
  Command root("tool", "A tool");
  // Setting any argument rule on the root turns off the unknown-command check, so unknown words
  // reach the run step as arguments.
  root.SetArgs(ArbitraryArgs());
  root.SetRun([](const Invocation& inv) { return inv.out.Write(Join(inv.args, ",")); });
  StringWriter out;
  StringWriter err;
  ASSERT_TRUE(Execute(root, {"nope", "x"}, out, err).ok());
  EXPECT_EQ(out.str(), "nope,x");
}

TEST(FlagValuesTest, ReadsValuesWithTheirKinds) {
  FlagValues values;
  values.Declare({"api-url", FlagKind::Text, "https://d", "usage"});
  values.Declare({"all", FlagKind::Switch, "", "usage"});
  // A second declaration of the same name is ignored, so the first default stays.
  values.Declare({"api-url", FlagKind::Text, "ignored", "a second declaration"});
  EXPECT_EQ(values.GetString("api-url").value(), "https://d");
  // The switch was declared with an empty default, which Declare turns into false.
  EXPECT_FALSE(values.GetBool("all").value());
  EXPECT_FALSE(values.Changed("api-url"));

  // Setting values marks them changed, which Changed then reports; an undeclared name is never
  // changed.
  values.Set("api-url", "https://x");
  values.Set("all", "true");
  EXPECT_EQ(values.GetString("api-url").value(), "https://x");
  EXPECT_TRUE(values.GetBool("all").value());
  EXPECT_TRUE(values.Changed("all"));
  EXPECT_FALSE(values.Changed("nope"));

  // Unknown names and wrong kinds fail with the messages GetString and GetBool build.
  EXPECT_EQ(values.GetString("nope").error().Text(), "flag accessed but not defined: nope");
  EXPECT_EQ(values.GetBool("nope").error().Text(), "flag accessed but not defined: nope");
  EXPECT_EQ(values.GetString("all").error().Text(),
            "trying to get string value of flag of type bool");
  EXPECT_EQ(values.GetBool("api-url").error().Text(),
            "trying to get bool value of flag of type string");
}

TEST(CommandTest, NamesAndPaths) {
  Command root("qen", "root");
  Command& pr = root.AddCommand(std::make_unique<Command>("pr", "pr"));
  // The placeholders after the first word of use are not part of the name, and the path joins the
  // names from the root down.
  Command& diff = pr.AddCommand(std::make_unique<Command>("diff <a> [b]", "diff"));
  EXPECT_EQ(diff.Name(), "diff");
  EXPECT_EQ(diff.CommandPath(), "qen pr diff");
  EXPECT_EQ(diff.Parent(), &pr);
}

}  // namespace
}  // namespace qen::cmdtree
