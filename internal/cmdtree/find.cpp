#include <algorithm>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// Whether a flag word without "=" takes the next word as its value while the command is
// being found. A flag the level does not know is assumed to take one.
bool takesNextWord(const std::vector<Flag>& flags, std::string_view word) {
  if (StartsWith(word, "--")) {
    const Flag* flag = FindFlag(flags, word.substr(2));
    return flag == nullptr || flag->kind == FlagKind::Text;
  }
  if (word.size() != 2) return false;
  if (word[1] == kHelpShorthand) {
    const Flag* flag = FindFlag(flags, kHelpFlagName);
    return flag == nullptr || flag->kind == FlagKind::Text;
  }
  return true;
}

}  // namespace

const Command* FindChild(const Command& command, std::string_view name) {
  for (const auto& child : command.Commands()) {
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

bool IsAvailable(const Command& command) {
  return !command.Hidden() && (command.Runnable() || HasAvailableSubcommands(command));
}

bool HasAvailableSubcommands(const Command& command) {
  const auto& children = command.Commands();
  return std::any_of(children.begin(), children.end(), [&](const auto& child) {
    // The root's help command is always listed but does not make a group of its own.
    if (command.Parent() == nullptr && child->Name() == kHelpCommandName) return false;
    return IsAvailable(*child);
  });
}

std::vector<const Command*> ListedSubcommands(const Command& command) {
  std::vector<const Command*> listed;
  for (const auto& child : command.Commands()) {
    if (IsAvailable(*child) || (!child->Hidden() && child->Name() == kHelpCommandName)) {
      listed.push_back(child.get());
    }
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return listed;
}

std::optional<std::size_t> FirstCommandWord(const std::vector<Flag>& flags,
                                            const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    // An empty word or a lone "-" is an argument, never a command name.
    if (word.empty() || word == "-") continue;
    if (word[0] != '-') return i;
    if (word.find('=') == std::string::npos && takesNextWord(flags, word)) ++i;
  }
  return std::nullopt;
}

FoundCommand FindCommand(const Command& root, std::vector<std::string> args) {
  const Command* current = &root;
  for (;;) {
    const std::optional<std::size_t> index = FirstCommandWord(AcceptedFlags(*current), args);
    if (!index) break;
    const Command* child = FindChild(*current, args[*index]);
    if (child == nullptr) break;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*index));
    current = child;
  }
  return {current, std::move(args)};
}

}  // namespace qen::cmdtree
