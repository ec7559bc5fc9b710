/*
 * Runs a command line against a command tree after giving the root three built-in children it
 * lacks: help, completion with one child per shell, and a hidden complete command that the
 * completion scripts call. Execute finds the target command from the words and hands the complete
 * command its words unparsed. Otherwise it rejects a mistyped first word at the root and parses
 * flags. It then shows help for --help or for a command that cannot run, and in all other cases
 * checks the argument rule before running the command.
 */
#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// Found at the root without an argument rule, a first word that names no subcommand is a
// mistyped command rather than an argument.
std::optional<Error> unknownCommand(const Command& root, const FoundCommand& found) {
  // This applies only when the lookup stopped at the root and the root has no argument rule; a
  // root that has a rule takes any word as an argument.
  if (found.command != &root || Runner::ArgsOf(root)) return std::nullopt;
  const std::optional<std::size_t> index = FirstCommandWord(AcceptedFlags(root), found.args);
  if (!index) return std::nullopt;
  const std::string& word = found.args[*index];
  // The message names the word and the root's path, followed by whatever SuggestionsText adds for
  // that word.
  return Error(fmt::format("unknown command {} for {}{}", Quote(word), Quote(root.CommandPath()),
                           SuggestionsText(root, word)));
}

// The names of the listed subcommands of the command the words lead to.
std::vector<std::string> subcommandNames(const Command& root,
                                         const std::vector<std::string>& words) {
  // Words are matched strictly as child names, one level per word, so a flag or any unknown word
  // yields no names at all.
  const Command* command = &root;
  for (const std::string& word : words) {
    command = FindChild(*command, word);
    if (command == nullptr) return {};
  }
  std::vector<std::string> names;
  for (const Command* child : ListedSubcommands(*command)) names.push_back(child->Name());
  return names;
}

std::unique_ptr<Command> newHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>(std::string(kHelpCommandName) + " [command]",
                                        "Help about any command");
  help->SetLong(fmt::format(
      "Help shows the help of any command.\n"
      "Type {0} help followed by the command's words, as in \"{0} help COMMAND SUBCOMMAND\".",
      root.Name()));
  // The help run resolves its arguments as a command line of their own, so "help instruction
  // install" shows that leaf's help; root is captured by reference, and this command is added
  // under root.
  help->SetRun([&root](const Invocation& inv) -> Status {
    const FoundCommand found = FindCommand(root, inv.args);
    if (unknownCommand(root, found)) {
      std::vector<std::string> quoted;
      quoted.reserve(inv.args.size());
      for (const std::string& arg : inv.args) quoted.push_back(Quote(arg));
      // An unknown topic prints its message and the root help to standard output and returns the
      // status of that write, not an error.
      return inv.out.Write(
          fmt::format("Unknown help topic [{}]\n{}", Join(quoted, " "), HelpText(root)));
    }
    return WriteHelp(*found.command, inv.out);
  });
  // Offers every listed subcommand below the words typed so far and ignores the typed word; the
  // completion code keeps only the names that start with it.
  help->SetCompletion(
      [&root](const Invocation& inv, std::string_view) { return subcommandNames(root, inv.args); });
  return help;
}

// One shell: its name, the builder of its script, and a fmt pattern for loading instructions in
// which {0} is the program name.
struct Shell {
  std::string_view name;
  std::string (*script)(std::string_view program);
  std::string_view loading;
};

std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  const std::string program = root.Name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  completion->SetLong(fmt::format(
      "Generate a script that lets a shell complete the commands, flags and arguments of {}.\n"
      "The help of each shell's command tells how to load the script.",
      program));
  const Shell shells[] = {
      {"bash", BashCompletionScript,
       "To load completions into the current shell:\n\n"
       "\tsource <({0} completion bash)\n\n"
       "To load them into every new shell, add that line to ~/.bashrc."},
      {"zsh", ZshCompletionScript,
       "To load completions into the current shell:\n\n"
       "\tsource <({0} completion zsh)\n\n"
       "To load them into every new shell, save the output as \"_{0}\" in a directory of\n"
       "$fpath, and make sure ~/.zshrc runs \"autoload -U compinit; compinit\"."},
      {"fish", FishCompletionScript,
       "To load completions into the current shell:\n\n"
       "\t{0} completion fish | source\n\n"
       "To load them into every new shell, save the output as\n"
       "~/.config/fish/completions/{0}.fish."},
      {"powershell", PowerShellCompletionScript,
       "To load completions into the current shell:\n\n"
       "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
       "To load them into every new shell, add that line to your PowerShell profile."},
  };
  for (const Shell& shell : shells) {
    auto command = std::make_unique<Command>(
        std::string(shell.name),
        fmt::format("Generate the autocompletion script for {}", shell.name));
    // fmt::runtime is needed because the loading pattern is a runtime value rather than a
    // compile-time format string.
    command->SetLong(fmt::format("Generate the autocompletion script for the {} shell.\n\n{}",
                                 shell.name, fmt::format(fmt::runtime(shell.loading), program)));
    command->SetArgs(NoArgs());
    // The lambda copies the builder pointer and the program name, so it does not depend on the
    // shells array, which ends with this function.
    command->SetRun([script = shell.script, program](const Invocation& inv) {
      return inv.out.Write(script(program));
    });
    completion->AddCommand(std::move(command));
  }
  return completion;
}

std::unique_ptr<Command> newCompleteCommand(const Command& root) {
  auto complete = std::make_unique<Command>(std::string(kCompleteCommandName) + " [words]",
                                            "Print the completions for a command line");
  // Being hidden keeps it out of listings and subcommand completion; the scripts still reach it by
  // name.
  complete->SetHidden(true);
  complete->SetRun([&root](const Invocation& inv) {
    return WriteCompletions(root, inv.args, inv.out, inv.err);
  });
  return complete;
}

void addBuiltins(Command& root) {
  // Each built-in is added only when the root has no child of that name, so a root may supply its
  // own and repeated Execute calls add nothing twice.
  if (FindChild(root, kHelpCommandName) == nullptr) root.AddCommand(newHelpCommand(root));
  if (FindChild(root, "completion") == nullptr) root.AddCommand(newCompletionCommand(root));
  if (FindChild(root, kCompleteCommandName) == nullptr) root.AddCommand(newCompleteCommand(root));
}

}  // namespace

Status Execute(Command& root, const std::vector<std::string>& args, Writer& out, Writer& err) {
  addBuiltins(root);
  const FoundCommand found = FindCommand(root, args);
  const Command& command = *found.command;

  // The completion scripts hand over raw command lines, flags and all.
  if (&command == FindChild(root, kCompleteCommandName)) {
    // The words are the half-typed line being completed, so they get an empty flag set; parsing
    // them here would fail on unknown flags or missing values.
    const FlagValues none;
    return Runner::RunOf(command)(Invocation{command, found.args, none, out, err});
  }
  if (std::optional<Error> unknown = unknownCommand(root, found)) return *unknown;

  Result<ParsedFlags> parsed = ParseFlags(command, found.args);
  if (!parsed) return parsed.error();
  // When the command has no help flag, GetBool fails, and only runnability decides whether help is
  // shown.
  Result<bool> help = parsed->values.GetBool(kHelpFlagName);
  if ((help.ok() && *help) || !command.Runnable()) return WriteHelp(command, out);

  const Invocation inv{command, parsed->args, parsed->values, out, err};
  if (const ArgsFunc& rule = Runner::ArgsOf(command)) {
    if (Status st = rule(inv); !st.ok()) return st;
  }
  return Runner::RunOf(command)(inv);
}

}  // namespace qen::cmdtree
