#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"

// A small command-line framework: a tree of commands with inherited ("persistent") and local
// flags, argument rules, generated help, a "help" command, shell completion and suggestions
// for mistyped command names. It never prints errors or usage on its own: every failure is
// handed back to the caller of Execute.
namespace qen::cmdtree {

enum class FlagKind { Text, Switch };

struct Flag {
  std::string name;  // without the leading "--"
  FlagKind kind = FlagKind::Text;
  std::string defaultValue;  // a text flag shows a non-empty default in help
  std::string usage;
};

// The flag values one command sees after parsing: its own flags and those its ancestors
// declared as persistent, each with its default unless given on the command line.
class FlagValues {
 public:
  // Fails with "flag accessed but not defined: NAME" for a flag the command does not have,
  // and with "trying to get KIND value of flag of type OTHER" for the wrong kind.
  [[nodiscard]] Result<std::string> GetString(std::string_view name) const;
  [[nodiscard]] Result<bool> GetBool(std::string_view name) const;
  [[nodiscard]] bool Changed(std::string_view name) const;

  // Used by the framework while parsing.
  void Declare(const Flag& flag);
  void Set(std::string_view name, std::string value);

 private:
  struct Value {
    Flag flag;
    std::string value;
    bool changed = false;
  };
  [[nodiscard]] const Value* find(std::string_view name) const;
  std::vector<Value> values_;
};

class Command;

// What a run step, an argument rule and a completion function are given.
struct Invocation {
  const Command& command;
  const std::vector<std::string>& args;  // the positional arguments, flags removed
  const FlagValues& flags;
  Writer& out;
  Writer& err;
};

using RunFunc = std::function<Status(const Invocation&)>;
using ArgsFunc = std::function<Status(const Invocation&)>;
// Candidates for the word being completed; `inv.args` holds the complete words before it.
using CompletionFunc =
    std::function<std::vector<std::string>(const Invocation& inv, std::string_view toComplete)>;

class Command {
 public:
  // `use` is the command's name, optionally followed by its argument placeholders
  // ("install <technical-name>"); the first word is the name.
  Command(std::string use, std::string shortText);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // Registers a subcommand and returns it. Help lists subcommands sorted by name.
  Command& AddCommand(std::unique_ptr<Command> child);
  void SetRun(RunFunc run);
  // Without a rule a command accepts any arguments, except that the root fails with
  // "unknown command %q for %q" (plus suggestions) when its first argument names no subcommand.
  void SetArgs(ArgsFunc rule);
  void SetCompletion(CompletionFunc complete);
  // Candidates for the value of one of this command's flags, for this command and (for a
  // persistent flag) its descendants. Without one, a text flag's value completes as a file name.
  void SetFlagCompletion(std::string flagName, CompletionFunc complete);
  // A hidden command still runs when named, but help, suggestions and completion leave it out.
  void SetHidden(bool hidden);
  // The longer description help shows instead of the short text.
  void SetLong(std::string longText);
  // A persistent flag is inherited by every descendant.
  void AddPersistentFlag(Flag flag);
  void AddLocalFlag(Flag flag);

  [[nodiscard]] std::string Name() const;
  [[nodiscard]] const std::string& Use() const { return use_; }
  [[nodiscard]] const std::string& Short() const { return short_; }
  [[nodiscard]] const std::string& Long() const { return long_; }
  [[nodiscard]] bool Hidden() const { return hidden_; }
  [[nodiscard]] bool Runnable() const { return static_cast<bool>(run_); }
  [[nodiscard]] const std::vector<Flag>& PersistentFlags() const { return persistentFlags_; }
  [[nodiscard]] const std::vector<Flag>& LocalFlags() const { return localFlags_; }
  // The names from the root down, joined by spaces: "qen pr diff".
  [[nodiscard]] std::string CommandPath() const;
  [[nodiscard]] const Command* Parent() const { return parent_; }
  [[nodiscard]] const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }

 private:
  friend class Runner;
  std::string use_;
  std::string short_;
  std::string long_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  RunFunc run_;
  ArgsFunc args_;
  CompletionFunc complete_;
  std::vector<std::pair<std::string, CompletionFunc>> flagCompletions_;
  bool hidden_ = false;
  std::vector<Flag> persistentFlags_;
  std::vector<Flag> localFlags_;
};

// Argument rules, with the messages users know from other tools.
ArgsFunc ExactArgs(int n);  // "accepts %d arg(s), received %d"
ArgsFunc NoArgs();  // "unknown command %q for %q" with the first argument and the command path
ArgsFunc ArbitraryArgs();

// Parses args (the command line without the program name) against the tree under root,
// which must have a run step, and runs the one command they select. Before that it gives every
// command a "-h/--help" switch and the root the "help" and "completion" commands and the
// hidden command the completion scripts call back. Help asked for with -h, --help or "help"
// is written to out and gives success. Any other failure (flag parsing, an argument rule,
// the run step) is returned unchanged; nothing is printed for it.
Status Execute(Command& root, const std::vector<std::string>& args, Writer& out, Writer& err);

// The help text of a command, ending in a line feed.
std::string HelpText(const Command& command);
Status WriteHelp(const Command& command, Writer& out);

}  // namespace qen::cmdtree
