// Help in the layout users of Go command-line tools know: short text, usage lines, the
// subcommands, the command's own flags and the inherited ones.

#include <fmt/format.h>

#include <algorithm>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// Usage text starts this many columns after the longest flag column of its section.
constexpr std::size_t kFlagUsageGap = 3;

std::string_view trimTrailingSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune last = DecodeLastRune(text);
    if (!last.valid || !IsSpaceRune(last.rune)) break;
    text.remove_suffix(last.size);
  }
  return text;
}

std::string useLine(const Command& command) {
  std::string line = command.Use();
  if (command.Parent() != nullptr) line = command.Parent()->CommandPath() + " " + line;
  // Every command has flags, the help switch at least.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string flagLines(std::vector<Flag> flags) {
  SortByName(flags);
  std::vector<std::string> left;
  left.reserve(flags.size());
  std::size_t width = 0;
  for (const Flag& flag : flags) {
    std::string column = IsHelpFlag(flag) ? fmt::format("  -{}, --{}", kHelpShorthand, flag.name)
                                          : "      --" + flag.name;
    if (flag.kind == FlagKind::Text) column += " string";
    width = std::max(width, column.size());
    left.push_back(std::move(column));
  }
  std::string text;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const Flag& flag = flags[i];
    text += left[i];
    text.append(width - left[i].size() + kFlagUsageGap, ' ');
    text += flag.usage;
    if (flag.kind == FlagKind::Text && !flag.defaultValue.empty()) {
      text += fmt::format(" (default {})", Quote(flag.defaultValue));
    } else if (flag.kind == FlagKind::Switch && ParseBool(flag.defaultValue).value_or(false)) {
      text += " (default true)";
    }
    text += '\n';
  }
  return std::string(trimTrailingSpace(text));
}

// Names are padded to the longest one, but never to fewer than 11 columns, so short command
// lists line up like the help of other tools built the same way.
std::string commandLines(const std::vector<const Command*>& commands) {
  std::size_t width = 11;
  for (const Command* c : commands) width = std::max(width, c->Name().size());
  std::string text;
  for (const Command* c : commands) {
    text += fmt::format("\n  {:<{}} {}", c->Name(), width, c->Short());
  }
  return text;
}

std::string usageText(const Command& command) {
  const bool hasSubcommands = HasAvailableSubcommands(command);
  std::string text = "Usage:";
  if (command.Runnable()) text += "\n  " + useLine(command);
  if (hasSubcommands) {
    text += "\n  " + command.CommandPath() + " [command]";
    text += "\n\nAvailable Commands:" + commandLines(ListedSubcommands(command));
  }
  text += "\n\nFlags:\n" + flagLines(OwnFlags(command));
  if (std::vector<Flag> inherited = InheritedFlags(command); !inherited.empty()) {
    text += "\n\nGlobal Flags:\n" + flagLines(std::move(inherited));
  }
  if (hasSubcommands) {
    text += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                        command.CommandPath());
  }
  return text + "\n";
}

}  // namespace

std::string HelpText(const Command& command) {
  std::string text(trimTrailingSpace(command.Long().empty() ? command.Short() : command.Long()));
  if (!text.empty()) text += "\n\n";
  text += usageText(command);
  return text;
}

Status WriteHelp(const Command& command, Writer& out) { return out.Write(HelpText(command)); }

}  // namespace qen::cmdtree
