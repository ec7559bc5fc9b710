/*
 * Implements the flag value store, the command tree's own state and the stock argument rules.
 * FlagValues keeps one entry per flag name in declaration order. Declare fills each entry with its
 * default and Set overwrites it during parsing. The getters check both the name and the kind
 * before returning a value. Commands own their children through unique pointers and keep a raw
 * pointer back to their parent, which CommandPath follows up to the root.
 */
#include "internal/cmdtree/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// Go's type names, as the kind-mismatch messages show them.
std::string_view kindName(FlagKind kind) { return kind == FlagKind::Switch ? "bool" : "string"; }

}  // namespace

const FlagValues::Value* FlagValues::find(std::string_view name) const {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const Value& v) { return v.flag.name == name; });
  // Names are unique because Declare skips repeats, so the first match is the only one.
  return it == values_.end() ? nullptr : &*it;
}

Result<std::string> FlagValues::GetString(std::string_view name) const {
  const Value* v = find(name);
  if (v == nullptr) return Error(fmt::format("flag accessed but not defined: {}", name));
  if (v->flag.kind != FlagKind::Text) {
    return Error(
        fmt::format("trying to get string value of flag of type {}", kindName(v->flag.kind)));
  }
  return v->value;
}

Result<bool> FlagValues::GetBool(std::string_view name) const {
  const Value* v = find(name);
  if (v == nullptr) return Error(fmt::format("flag accessed but not defined: {}", name));
  if (v->flag.kind != FlagKind::Switch) {
    return Error(
        fmt::format("trying to get bool value of flag of type {}", kindName(v->flag.kind)));
  }
  std::optional<bool> b = ParseBool(v->value);
  if (!b) {
    // The stored text is parsed on each read rather than when it is set, and a rejected text
    // yields a message in Go's strconv wording.
    return Error(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", Quote(v->value)));
  }
  return *b;
}

bool FlagValues::Changed(std::string_view name) const {
  const Value* v = find(name);
  return v != nullptr && v->changed;
}

void FlagValues::Declare(const Flag& flag) {
  // The first declaration of a name wins, and later ones are ignored even with another kind or
  // default.
  if (find(flag.name) != nullptr) return;
  std::string value = flag.defaultValue;
  // A switch without a default reads as false instead of failing to parse.
  if (flag.kind == FlagKind::Switch && value.empty()) value = "false";
  values_.push_back(Value{flag, std::move(value), false});
}

void FlagValues::Set(std::string_view name, std::string value) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const Value& v) { return v.flag.name == name; });
  // Unknown names are ignored, and a value equal to the default still counts as changed.
  if (it == values_.end()) return;
  it->value = std::move(value);
  it->changed = true;
}

Command::Command(std::string use, std::string shortText)
    : use_(std::move(use)), short_(std::move(shortText)) {}

Command::~Command() = default;

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // This must come before the move, after which child is null. The returned reference stays valid
  // as the vector grows because the child lives on the heap.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::SetRun(RunFunc run) { run_ = std::move(run); }
void Command::SetArgs(ArgsFunc rule) { args_ = std::move(rule); }
void Command::SetCompletion(CompletionFunc complete) { complete_ = std::move(complete); }

void Command::SetFlagCompletion(std::string flagName, CompletionFunc complete) {
  flagCompletions_.emplace_back(std::move(flagName), std::move(complete));
}
void Command::SetHidden(bool hidden) { hidden_ = hidden; }
void Command::SetLong(std::string longText) { long_ = std::move(longText); }
void Command::AddPersistentFlag(Flag flag) { persistentFlags_.push_back(std::move(flag)); }
void Command::AddLocalFlag(Flag flag) { localFlags_.push_back(std::move(flag)); }

// For a use without a space, find gives npos and substr keeps the whole text.
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

ArgsFunc ExactArgs(int n) {
  return [n](const Invocation& inv) -> Status {
    // A negative count rejects every argument list; ExactArgs(1) given a and b returns "accepts 1
    // arg(s), received 2".
    if (n < 0 || inv.args.size() != static_cast<std::size_t>(n)) {
      return Error(fmt::format("accepts {} arg(s), received {}", n, inv.args.size()));
    }
    return {};
  };
}

ArgsFunc NoArgs() {
  return [](const Invocation& inv) -> Status {
    if (!inv.args.empty()) {
      return Error(fmt::format("unknown command {} for {}", Quote(inv.args.front()),
                               Quote(inv.command.CommandPath())));
    }
    return {};
  };
}

ArgsFunc ArbitraryArgs() {
  return [](const Invocation&) -> Status { return {}; };
}

}  // namespace qen::cmdtree
