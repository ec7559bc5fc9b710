#pragma once

// What the files of this folder share: the flags a command accepts, finding the command a
// command line selects, flag parsing and the lists help, suggestions and completion show.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/cmdtree/command.h"

namespace qen::cmdtree {

inline constexpr std::string_view kHelpFlagName = "help";
inline constexpr char kHelpShorthand = 'h';
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kCompleteCommandName = "__complete";

// Reads the steps of a Command, which only the framework calls.
class Runner {
 public:
  static const RunFunc& RunOf(const Command& command) { return command.run_; }
  static const ArgsFunc& ArgsOf(const Command& command) { return command.args_; }
  static const CompletionFunc& CompletionOf(const Command& command) { return command.complete_; }
  // The completion of the flag's value set on the command or the nearest ancestor, or null.
  static const CompletionFunc* FlagCompletionOf(const Command& command, std::string_view flagName) {
    for (const Command* c = &command; c != nullptr; c = c->parent_) {
      for (const auto& [name, complete] : c->flagCompletions_) {
        if (name == flagName) return &complete;
      }
    }
    return nullptr;
  }
};

// The switch every command gets: "-h, --help", usage "help for NAME".
Flag HelpFlag(const Command& command);
bool IsHelpFlag(const Flag& flag);
// The command's own local and persistent flags and the help switch.
std::vector<Flag> OwnFlags(const Command& command);
// The persistent flags of the ancestors, nearest first, without those the command declares
// itself under the same name.
std::vector<Flag> InheritedFlags(const Command& command);
// OwnFlags followed by InheritedFlags.
std::vector<Flag> AcceptedFlags(const Command& command);
const Flag* FindFlag(const std::vector<Flag>& flags, std::string_view name);
void SortByName(std::vector<Flag>& flags);

// Go's strconv.ParseBool: 1, t, T, TRUE, true, True and their false counterparts.
std::optional<bool> ParseBool(std::string_view text);

const Command* FindChild(const Command& command, std::string_view name);
// Not hidden, and either runnable or with such subcommands of its own.
bool IsAvailable(const Command& command);
bool HasAvailableSubcommands(const Command& command);
// The subcommands help and completion list, sorted by name: the available ones and "help".
std::vector<const Command*> ListedSubcommands(const Command& command);

struct FoundCommand {
  const Command* command = nullptr;
  std::vector<std::string> args;  // the words left after the command names were taken out
};
// Walks down from root: at each level the first word that is neither a flag nor a flag's
// value names the next subcommand, or the walk stops.
FoundCommand FindCommand(const Command& root, std::vector<std::string> args);
// The index of that first word; flags takes the flags of the level being looked at.
std::optional<std::size_t> FirstCommandWord(const std::vector<Flag>& flags,
                                            const std::vector<std::string>& words);

struct ParsedFlags {
  FlagValues values;
  std::vector<std::string> args;  // the positional arguments
  bool flagsEnded = false;        // "--" was among the words
  // With allowMissingValue: the text flag at the very end that still waits for its value.
  std::optional<Flag> awaitingValue;
};
Result<ParsedFlags> ParseFlags(const Command& command, const std::vector<std::string>& words,
                               bool allowMissingValue = false);

// "\n\nDid you mean this?\n\tNAME\n..." for the root's subcommands close to word, or "".
std::string SuggestionsText(const Command& root, std::string_view word);

// Answers a completion script: words are what was typed after the program name, the last
// one being the word under completion. Writes one candidate a line ("NAME" or
// "NAME\tDESCRIPTION") and then ":DIRECTIVE", a sum of the kDirective bits.
inline constexpr int kDirectiveError = 1;        // offer nothing
inline constexpr int kDirectiveNoFileNames = 2;  // never fall back to file names
Status WriteCompletions(const Command& root, std::vector<std::string> words, Writer& out,
                        Writer& err);

// Completion scripts for a program; they call back "PROGRAM __complete WORDS...".
std::string BashCompletionScript(std::string_view program);
std::string ZshCompletionScript(std::string_view program);
std::string FishCompletionScript(std::string_view program);
std::string PowerShellCompletionScript(std::string_view program);

namespace detail {
std::size_t LevenshteinDistance(std::string_view a, std::string_view b);
}  // namespace detail

}  // namespace qen::cmdtree
