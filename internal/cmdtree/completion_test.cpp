/*
 * Checks completion end to end through the sample command tree that RunSample runs: what the
 * hidden __complete command prints, including its closing directive line, flag value completion
 * that reaches only the commands below the group that declared the flag, and the text of each
 * shell's generated script. The last test sources the generated bash script into a real bash found
 * on PATH, working in a temporary directory with known files so that the file-name fallbacks can
 * be checked. It is skipped when no bash is found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/base/text.h"
#include "internal/cmdtree/test_run.h"

namespace qen::cmdtree {
namespace {

using testing::RunSample;

// One call to the complete command: the words passed after its name, and the exact text expected
// on standard output.
struct CallbackCase {
  std::string name;
  std::vector<std::string> words;  // after "__complete"
  std::string out;
};

TEST(CompletionTest, CallbackPrintsCandidatesAndDirective) {
  // The root listing in name order, each name followed by a tab and its first help line; the
  // hidden complete command is absent from it.
  const std::string rootCommands =
      "completion\tGenerate the autocompletion script for the specified shell\n"
      "help\tHelp about any command\n"
      "instruction\tManage individual instructions\n"
      "pr\tDiff local changes and create pull requests\n"
      "profile\tManage instruction profiles\n"
      "prompt\tManage prompts\n"
      "status\tShow AGENTS.md managed instruction status\n";
  // The last line of each expected output is the directive: 2 forbids file names, 0 lets the shell
  // fall back to them, and 1 tells it to offer nothing, as after an unknown flag. An empty word
  // list gives the same answer as one empty word, because both leave the typed word empty.
  const std::vector<CallbackCase> cases = {
      {"root subcommands", {""}, rootCommands + ":2\n"},
      {"no word at all", {}, rootCommands + ":2\n"},
      {"subcommands by prefix", {"instruction", "up"}, "update\tUpdate a instruction\n:2\n"},
      {"hidden command left out", {"de"}, ":2\n"},
      {"flags of a leaf",
       {"instruction", "install", "-"},
       "--agents-file\tPath to the AGENTS.md file\n"
       "--api-url\tBase URL of the Q.E.N. API\n"
       "--help\thelp for install\n"
       "-h\thelp for install\n:2\n"},
      {"long flags only after --",
       {"status", "--"},
       "--agents-file\tPath to the AGENTS.md file\n--help\thelp for status\n:2\n"},
      {"flags already given left out",
       {"instruction", "install", "--api-url", "u", "--a"},
       "--agents-file\tPath to the AGENTS.md file\n:2\n"},
      {"arguments from the completion function",
       {"instruction", "install", "c"},
       "code-style\ncommit-messages\n:2\n"},
      {"completion function after a flag before the words",
       {"--api-url=u", "instruction", "install", "co"},
       "code-style\ncommit-messages\n:2\n"},
      {"completion function sees the arguments", {"instruction", "install", "x", ""}, ":2\n"},
      {"no flags after a double dash", {"instruction", "install", "--", "-"}, ":2\n"},
      {"value of a text flag falls back to file names",
       {"instruction", "install", "--agents-file", ""},
       ":0\n"},
      {"inline value of a text flag", {"instruction", "install", "--agents-file=AG"}, ":0\n"},
      {"inline value of an unknown flag", {"instruction", "install", "--nope=AG"}, ":2\n"},
      {"leaf without completion function", {"status", ""}, ":0\n"},
      {"unknown flag typed before", {"status", "--nope", ""}, ":1\n"},
      {"help completes command names",
       {"help", "instruction", ""},
       "install\nremove\nupdate\n:2\n"},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs the whole program, so the words reach WriteCompletions after the same command
    // lookup that a real script's call goes through.
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const testing::Outcome got = RunSample(args);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.out, c.out);
  }
}

// A flag's own value completion reaches the commands below the group that set it, and only
// those; the other text flags still fall back to file names.
TEST(CompletionTest, FlagValuesFromTheCommandThatDeclaredThem) {
  // The --api-url values come from the group's own completion function and are filtered by the
  // typed prefix; in the inline case the "--api-url=" part is kept in front of each candidate.
  const std::vector<CallbackCase> cases = {
      {"separate word",
       {"instruction", "install", "--api-url", "https"},
       "https://a.test\nhttps://b.test\n:2\n"},
      {"before the subcommand",
       {"instruction", "--api-url", ""},
       "https://a.test\nhttps://b.test\nhttp://local.test\n:2\n"},
      {"inline value",
       {"instruction", "update", "--api-url=http:"},
       "--api-url=http://local.test\n:2\n"},
      {"nothing matches", {"instruction", "install", "--api-url", "ftp"}, ":2\n"},
      {"another group's flag of the same name", {"profile", "install", "--api-url", ""}, ":0\n"},
      {"another flag of the same group", {"instruction", "install", "--agents-file", ""}, ":0\n"},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const testing::Outcome got = RunSample(args);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(CompletionTest, ScriptsForEveryShellRegisterAndCallBack) {
  struct ScriptCase {
    std::string shell;
    std::string registration;
    std::string callback;
  };
  // Each script must contain its registration line and its call back into the program, with the
  // placeholders filled in for the program name and the complete command's name.
  const std::vector<ScriptCase> cases = {
      {"bash", "complete -F __qen_complete qen\n", R"("$program" __complete "${words[@]}")"},
      {"zsh", "compdef _qen qen\n", R"("${words[1]}" __complete "${request[@]}")"},
      {"fish", "complete -c qen -f -a '(__qen_complete)'\n",
       R"($program __complete $tokens "$current")"},
      {"powershell", "Register-ArgumentCompleter -CommandName 'qen' -Native",
       "$arguments = @('__complete')"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.shell);
    const testing::Outcome got = RunSample({"completion", c.shell});
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_NE(got.out.find(c.registration), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(c.callback), std::string::npos) << got.out;
  }
}

// A directory made with mkdtemp and removed, with all it contains, when the object is destroyed;
// path() is empty when creation failed, and copying is disabled so that only one object removes
// it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qen-cmdtree-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + "/" + name) << content;
  }

 private:
  std::string path_;
};

// Wraps text in single quotes for sh, closing and reopening the quote around each embedded quote,
// so it's becomes 'it'\''s'.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string(R"('\'')") : std::string(1, c);
  return quoted + "'";
}

// Searches each PATH entry for an executable named bash and treats an empty entry as the current
// directory; returns an empty string when PATH is unset or no entry has one.
std::string findBash() {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : Split(path == nullptr ? "" : path, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/bash";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs a command through the shell and returns all of its standard output, or an empty string when
// the pipe cannot be opened; the exit status is ignored.
std::string readAll(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// One bash run: the words bash would put in COMP_WORDS after the program, and the sorted replies
// expected in COMPREPLY.
struct BashCase {
  std::string name;
  std::vector<std::string> words;  // COMP_WORDS after the program, as bash splits them
  std::vector<std::string> replies;
};

// Loads the generated script into a real bash, fills in what bash gives a completion function
// for a partly typed line, calls the registered function and reads COMPREPLY back.
TEST(CompletionTest, BashScriptCompletesInARealShell) {
  const std::string bash = findBash();
  if (bash.empty()) GTEST_SKIP() << "bash is not on PATH";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The driver script stays outside the directory whose file names are completed.
  const std::string project = dir.path() + "/project";
  // File names are completed relative to this directory, which the driver changes into; the three
  // files give prefix matches to check.
  ASSERT_TRUE(std::filesystem::create_directory(project));
  dir.Write("project/AGENTS.md", "");
  dir.Write("project/AGENTS.local.md", "");
  dir.Write("project/notes.txt", "");
  const std::string demo = QEN_CMDTREE_DEMO;
  const std::string script = dir.path() + "/qen.bash";
  dir.Write("qen.bash", readAll(shellQuote(demo) + " completion bash"));

  // Words follow bash's own splitting, so "--agents-file=AG" appears as "--agents-file", "=",
  // "AG", which the script joins back together before calling the program.
  const std::vector<BashCase> cases = {
      {"root subcommands",
       {""},
       {"completion", "help", "instruction", "pr", "profile", "prompt", "status"}},
      {"subcommands by prefix", {"pr"}, {"pr", "profile", "prompt"}},
      {"nested subcommand", {"pr", "diff", "in"}, {"instruction"}},
      {"names from the completion function",
       {"instruction", "install", ""},
       {"code-style", "commit-messages", "testing"}},
      {"names after a flag and its value",
       {"instruction", "install", "--api-url", "u", "co"},
       {"code-style", "commit-messages"}},
      {"flag names", {"instruction", "install", "--a"}, {"--agents-file", "--api-url"}},
      {"file names for a flag value",
       {"instruction", "install", "--agents-file", "AG"},
       {"AGENTS.local.md", "AGENTS.md"}},
      {"file names after flag=",
       {"instruction", "install", "--agents-file", "=", "AG"},
       {"AGENTS.local.md", "AGENTS.md"}},
      {"file names right after =",
       {"instruction", "install", "--agents-file", "="},
       {"AGENTS.local.md", "AGENTS.md", "notes.txt"}},
      {"file names for a leaf without completion function", {"status", "no"}, {"notes.txt"}},
      {"help topics", {"help", "instruction", "re"}, {"remove"}},
      {"nothing after an unknown flag", {"status", "--nope", ""}, {}},
  };
  for (const BashCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The quoted program path becomes COMP_WORDS[0], the word the script runs to ask for
    // completions.
    std::string words = shellQuote(demo);
    for (const std::string& w : c.words) words += " " + shellQuote(w);
    // The driver sources the generated script, reads the function name that follows -F in the
    // output of complete -p, and fills the COMP_ variables as bash would with the cursor at the
    // end of the line. It then calls the function with the program, the current word and the
    // previous word, and prints COMPREPLY one entry per line.
    const std::string driver = "cd " + shellQuote(project) + " || exit 1\n" + "source <(" +
                               shellQuote(demo) + " completion bash) || exit 1\n" +
                               R"SH(read -r -a registration <<< "$(complete -p qen)"
fn=""
for (( i = 0; i < ${#registration[@]}; i++ )); do
  [[ ${registration[i]} == -F ]] && fn=${registration[i+1]}
done
[[ -n $fn ]] || { echo "no completion function registered"; exit 1; }
COMP_WORDS=()SH" + words + R"SH()
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" qen "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)SH";
    dir.Write("driver.sh", driver);
    const std::string out =
        readAll(shellQuote(bash) + " --norc --noprofile " + shellQuote(dir.path() + "/driver.sh"));
    std::vector<std::string> replies;
    // Empty lines are dropped, so an empty COMPREPLY compares equal to an empty list; sorting
    // removes any dependence on the order in which the program or compgen produced the names.
    for (const std::string& line : Split(out, '\n')) {
      if (!line.empty()) replies.push_back(line);
    }
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, c.replies) << out;
  }
}

}  // namespace
}  // namespace qen::cmdtree
