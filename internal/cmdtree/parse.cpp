// The flags a command accepts and the parsing of its words against them, with the rules and
// messages of Go's pflag that users of such tools know.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// Adds only the flags whose name is not present yet, so the first declaration of a name wins.
// OwnFlags relies on this to let a local flag hide a persistent flag or the help switch of the
// same name. InheritedFlags relies on it to let a nearer ancestor hide a farther one.
void appendUnshadowed(std::vector<Flag>& flags, const std::vector<Flag>& more) {
  for (const Flag& flag : more) {
    if (FindFlag(flags, flag.name) == nullptr) flags.push_back(flag);
  }
}

// How a flag is named in an invalid-value message.
std::string displayName(const Flag& flag) {
  // Gives the help switch as "-h, --help" and any other flag as "--NAME".
  if (IsHelpFlag(flag)) return fmt::format("-{}, --{}", kHelpShorthand, flag.name);
  return "--" + flag.name;
}

// A byte as Go's %q prints it: a quoted character literal.
std::string quoteChar(char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string utf8;
  AppendRune(utf8, static_cast<char32_t>(static_cast<unsigned char>(c)));
  std::string quoted = Quote(utf8);
  quoted.front() = '\'';
  quoted.back() = '\'';
  return quoted;
}

// A switch value is normalised, so "--help=T" or "-h=1" is stored as "true". Text values,
// including empty ones, are stored as given. In the error text the bad value appears twice, and
// the flag name in its display form.
Status setValue(FlagValues& values, const Flag& flag, std::string value) {
  if (flag.kind == FlagKind::Switch) {
    std::optional<bool> b = ParseBool(value);
    if (!b) {
      return Error(fmt::format(
          "invalid argument {} for {} flag: strconv.ParseBool: parsing {}: invalid syntax",
          Quote(value), Quote(displayName(flag)), Quote(value)));
    }
    value = *b ? "true" : "false";
  }
  values.Set(flag.name, std::move(value));
  return {};
}

// Reads the words once, left to right. next_ is shared with longFlag, which may consume the
// following word as a value. The parser keeps references to the flags and words, so both must
// outlive Run; ParseFlags keeps them alive for that long. Every accepted flag is declared in the
// values before parsing starts.
class Parser {
 public:
  Parser(const std::vector<Flag>& flags, const std::vector<std::string>& words,
         bool allowMissingValue)
      : flags_(flags), words_(words), allowMissingValue_(allowMissingValue) {
    for (const Flag& flag : flags_) parsed_.values.Declare(flag);
  }

  // Run is rvalue-qualified because it moves the result out, so each Parser runs only once.
  Result<ParsedFlags> Run() && {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_++];
      // A lone "-" and any word not starting with '-' are positional arguments.
      if (word.size() < 2 || word[0] != '-') {
        parsed_.args.push_back(word);
        continue;
      }
      // After "--" every remaining word is an argument, even "-h" or "--x".
      if (word == "--") {
        parsed_.flagsEnded = true;
        parsed_.args.insert(parsed_.args.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_),
                            words_.end());
        break;
      }
      Status st = word[1] == '-' ? longFlag(word) : shorthands(word);
      if (!st.ok()) return st.error();
      // awaitingValue is set only when a text flag is the final word, so this merely ends the
      // loop.
      if (parsed_.awaitingValue) break;
    }
    return std::move(parsed_);
  }

 private:
  // "--name", "--name=value" or "--name value".
  Status longFlag(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(2);
    if (rest.front() == '-' || rest.front() == '=') {
      return Error(fmt::format("bad flag syntax: {}", word));
    }
    const std::size_t eq = rest.find('=');
    const std::string_view name = rest.substr(0, eq);
    const Flag* flag = FindFlag(flags_, name);
    if (flag == nullptr) return Error(fmt::format("unknown flag: --{}", name));
    if (eq != std::string_view::npos)
      return setValue(parsed_.values, *flag, std::string(rest.substr(eq + 1)));
    if (flag->kind == FlagKind::Switch) return setValue(parsed_.values, *flag, "true");
    if (next_ < words_.size()) return setValue(parsed_.values, *flag, words_[next_++]);
    // A text flag that ends the words is reported back when a missing value is allowed, and is an
    // error otherwise.
    if (allowMissingValue_) {
      parsed_.awaitingValue = *flag;
      return {};
    }
    return Error(fmt::format("flag needs an argument: {}", word));
  }

  // "-h", a run of one-letter switches, "-h=value".
  Status shorthands(const std::string& word) {
    std::string_view letters = std::string_view(word).substr(1);
    while (!letters.empty()) {
      const char c = letters.front();
      // -h resolves to the help flag among the accepted flags; if a command redefined "help" as a
      // text flag, IsHelpFlag rejects it and -h is unknown.
      const Flag* flag = c == kHelpShorthand ? FindFlag(flags_, kHelpFlagName) : nullptr;
      if (flag == nullptr || !IsHelpFlag(*flag)) {
        return Error(fmt::format("unknown shorthand flag: {} in -{}", quoteChar(c), letters));
      }
      std::string value = "true";
      if (letters.size() > 2 && letters[1] == '=') {
        value = std::string(letters.substr(2));
        letters = {};
      } else {
        letters.remove_prefix(1);
      }
      if (Status st = setValue(parsed_.values, *flag, std::move(value)); !st.ok()) return st;
    }
    return {};
  }

  // These references point into storage owned by the caller of ParseFlags.
  const std::vector<Flag>& flags_;
  const std::vector<std::string>& words_;
  const bool allowMissingValue_;
  // Index of the next word not yet consumed.
  std::size_t next_ = 0;
  ParsedFlags parsed_;
};

}  // namespace

// The default is empty, so the help listing never shows a default note for this switch.
Flag HelpFlag(const Command& command) {
  return Flag{std::string(kHelpFlagName), FlagKind::Switch, "", "help for " + command.Name()};
}

// Both the name and the kind must match, so a text flag named "help" is treated like any other
// flag.
bool IsHelpFlag(const Flag& flag) {
  return flag.name == kHelpFlagName && flag.kind == FlagKind::Switch;
}

// Order is local, then persistent, then help. With appendUnshadowed, a local flag wins over a
// persistent flag of the same name, and either wins over the help switch.
std::vector<Flag> OwnFlags(const Command& command) {
  std::vector<Flag> flags;
  appendUnshadowed(flags, command.LocalFlags());
  appendUnshadowed(flags, command.PersistentFlags());
  appendUnshadowed(flags, {HelpFlag(command)});
  return flags;
}

// Seeding with the command's own flags lets them hide same-named ancestor flags; only the part
// appended by the ancestor walk is returned, nearest ancestor first.
std::vector<Flag> InheritedFlags(const Command& command) {
  std::vector<Flag> seen = OwnFlags(command);
  const std::size_t own = seen.size();
  for (const Command* c = command.Parent(); c != nullptr; c = c->Parent()) {
    appendUnshadowed(seen, c->PersistentFlags());
  }
  return {seen.begin() + static_cast<std::ptrdiff_t>(own), seen.end()};
}

// The names in the result are all distinct, because InheritedFlags already excludes the own names
// and repeats.
std::vector<Flag> AcceptedFlags(const Command& command) {
  std::vector<Flag> flags = OwnFlags(command);
  std::vector<Flag> inherited = InheritedFlags(command);
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  return flags;
}

// Returns a pointer into flags, so it becomes invalid once that vector changes.
const Flag* FindFlag(const std::vector<Flag>& flags, std::string_view name) {
  auto it = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
  return it == flags.end() ? nullptr : &*it;
}

// The sort is stable, so flags with equal names keep their order.
void SortByName(std::vector<Flag>& flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag& a, const Flag& b) { return a.name < b.name; });
}

// Only exact matches count; "yes", "on" and " true" give nullopt.
std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

// The flag list is local, so it lives until Run returns and the Parser's reference to it stays
// valid.
Result<ParsedFlags> ParseFlags(const Command& command, const std::vector<std::string>& words,
                               bool allowMissingValue) {
  const std::vector<Flag> flags = AcceptedFlags(command);
  return Parser(flags, words, allowMissingValue).Run();
}

}  // namespace qen::cmdtree
