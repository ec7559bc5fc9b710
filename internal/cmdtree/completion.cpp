// The answer to a completion script's call: the candidates for the word under the cursor.

#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

struct Candidate {
  std::string name;
  std::string description;
};

struct Completions {
  std::vector<Candidate> candidates;
  int directive = 0;
};

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// Flags not given yet whose names start with the typed word; "-" offers "-h" as well.
std::vector<Candidate> flagCandidates(const std::vector<Flag>& flags, const FlagValues& given,
                                      std::string_view typed) {
  std::vector<Flag> sorted = flags;
  SortByName(sorted);
  std::vector<Candidate> candidates;
  for (const Flag& flag : sorted) {
    if (given.Changed(flag.name)) continue;
    const std::string longName = "--" + flag.name;
    if (StartsWith(longName, typed)) candidates.push_back({longName, firstLine(flag.usage)});
    const std::string shortName = fmt::format("-{}", kHelpShorthand);
    if (IsHelpFlag(flag) && StartsWith(shortName, typed)) {
      candidates.push_back({shortName, firstLine(flag.usage)});
    }
  }
  return candidates;
}

// The value of a text flag: what the command offers for it, or else file names, the usual
// kind of value. `prefix` is typed before the value in the same word ("--tenant=").
Completions flagValue(const Invocation& inv, std::string_view flagName, std::string_view prefix,
                      std::string_view typed) {
  const CompletionFunc* completeValue = Runner::FlagCompletionOf(inv.command, flagName);
  if (completeValue == nullptr) return {};
  Completions result{{}, kDirectiveNoFileNames};
  for (std::string& value : (*completeValue)(inv, typed)) {
    if (StartsWith(value, typed)) result.candidates.push_back({std::string(prefix) + value, ""});
  }
  return result;
}

// A value typed right after its flag, as in "--agents-file=AG".
Completions inlineValue(const Invocation& inv, const std::vector<Flag>& flags,
                        std::string_view typed) {
  const std::size_t eq = typed.find('=');
  const std::string_view name = StartsWith(typed, "--") ? typed.substr(2, eq - 2) : "";
  const Flag* flag = FindFlag(flags, name);
  if (flag != nullptr && flag->kind == FlagKind::Text)
    return flagValue(inv, name, typed.substr(0, eq + 1), typed.substr(eq + 1));
  return {{}, kDirectiveNoFileNames};
}

Completions complete(const Command& root, const std::vector<std::string>& words,
                     const std::string& typed, Writer& out, Writer& err) {
  const FoundCommand found = FindCommand(root, words);
  const Command& command = *found.command;
  Result<ParsedFlags> parsed = ParseFlags(command, found.args, /*allowMissingValue=*/true);
  if (!parsed) return {{}, kDirectiveError};
  const Invocation flagInv{command, parsed->args, parsed->values, out, err};
  if (parsed->awaitingValue) return flagValue(flagInv, parsed->awaitingValue->name, "", typed);

  const std::vector<Flag> flags = AcceptedFlags(command);
  if (!parsed->flagsEnded && StartsWith(typed, "-")) {
    if (typed.find('=') != std::string::npos) return inlineValue(flagInv, flags, typed);
    return {flagCandidates(flags, parsed->values, typed), kDirectiveNoFileNames};
  }

  Completions result;
  // A subcommand name can only stand before the first argument.
  if (parsed->args.empty()) {
    for (const Command* child : ListedSubcommands(command)) {
      if (StartsWith(child->Name(), typed)) {
        result.candidates.push_back({child->Name(), firstLine(child->Short())});
      }
    }
  }
  const CompletionFunc& completeArgs = Runner::CompletionOf(command);
  if (completeArgs) {
    const Invocation inv{command, parsed->args, parsed->values, out, err};
    for (std::string& name : completeArgs(inv, typed)) {
      if (StartsWith(name, typed)) result.candidates.push_back({std::move(name), ""});
    }
  }
  if (completeArgs || HasAvailableSubcommands(command)) result.directive = kDirectiveNoFileNames;
  return result;
}

}  // namespace

Status WriteCompletions(const Command& root, std::vector<std::string> words, Writer& out,
                        Writer& err) {
  std::string typed;
  if (!words.empty()) {
    typed = std::move(words.back());
    words.pop_back();
  }
  const Completions result = complete(root, words, typed, out, err);
  std::string text;
  for (const Candidate& c : result.candidates) {
    text += c.name;
    if (!c.description.empty()) text += "\t" + c.description;
    text += '\n';
  }
  text += fmt::format(":{}\n", result.directive);
  return out.Write(text);
}

}  // namespace qen::cmdtree
