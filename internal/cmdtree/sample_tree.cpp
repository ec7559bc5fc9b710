/*
 * Builds the sample command tree used by the tests: a runnable root, three resource groups, a pr
 * group with diff and create levels, a status command and a hidden debug command. Every run step
 * is echo, so a test can read how words were parsed from the output stream. The resource and pr
 * groups declare persistent api-url and agents-file flags, which their leaves inherit. Only the
 * instruction group gets argument completion and value completion for api-url, so completion tests
 * can contrast it with prompt and profile.
 */
#include "internal/cmdtree/sample_tree.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "internal/base/text.h"

namespace qen::cmdtree::sample {
namespace {

// GetString and GetBool fail for flags the command does not accept, and those flags are then left
// out. For example, status prints --agents-file but never --api-url or --all.
Status echo(const Invocation& inv) {
  std::string text = inv.command.CommandPath();
  for (const std::string& arg : inv.args) text += fmt::format(" {}", Quote(arg));
  for (const char* name : {"agents-file", "api-url"}) {
    if (auto value = inv.flags.GetString(name); value.ok()) {
      text += fmt::format(" --{}={}", name, Quote(*value));
    }
  }
  if (auto all = inv.flags.GetBool("all"); all.ok()) text += fmt::format(" --all={}", *all);
  return inv.out.Write(text + "\n");
}

// Turns the fixed lowercase action words into titles, such as "install" into "Install" in "Install
// a instruction".
std::string titleCase(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

Flag apiURLFlag() {
  return {"api-url", FlagKind::Text, kDefaultAPIURL, "Base URL of the Q.E.N. API"};
}
Flag agentsFileFlag() {
  return {"agents-file", FlagKind::Text, kDefaultAgentsFile, "Path to the AGENTS.md file"};
}

// Groups get a run step, so they count as runnable and their help shows a "[flags]" usage line.
std::unique_ptr<Command> newGroup(std::string use, std::string shortText) {
  auto group = std::make_unique<Command>(std::move(use), std::move(shortText));
  group->SetRun(echo);
  return group;
}

// Names are offered only while no argument has been typed yet, matching the leaves' ExactArgs(1)
// rule.
std::vector<std::string> instructionNames(const Invocation& inv, std::string_view) {
  if (!inv.args.empty()) return {};
  return {"code-style", "commit-messages", "testing"};
}

// Leaves are added as install, update, remove, while help lists them sorted by name.
std::unique_ptr<Command> newResourceGroup(const std::string& resource, std::string shortText) {
  auto group = newGroup(resource, std::move(shortText));
  group->AddPersistentFlag(apiURLFlag());
  group->AddPersistentFlag(agentsFileFlag());
  if (resource == "instruction") {
    group->SetFlagCompletion("api-url", [](const Invocation&, std::string_view) {
      return std::vector<std::string>{"https://a.test", "https://b.test", "http://local.test"};
    });
  }
  for (const char* action : {"install", "update", "remove"}) {
    auto leaf = std::make_unique<Command>(fmt::format("{} <technical-name>", action),
                                          fmt::format("{} a {}", titleCase(action), resource));
    leaf->SetArgs(ExactArgs(1));
    leaf->SetRun(echo);
    if (resource == "instruction") leaf->SetCompletion(instructionNames);
    group->AddCommand(std::move(leaf));
  }
  return group;
}

// With --all set, no name is allowed; without it, exactly one name is required. If the command has
// no all flag, the lookup error is returned.
Status diffArgs(const Invocation& inv) {
  auto all = inv.flags.GetBool("all");
  if (!all) return all.error();
  if (*all) {
    if (!inv.args.empty()) return Error("technical name argument cannot be used with --all");
    return {};
  }
  return ExactArgs(1)(inv);
}

// AddCommand returns a reference to the child it took ownership of, so diff, create and their
// leaves are configured through that reference after the move. Each diff leaf gets its own local
// --all switch; each create leaf requires one name.
std::unique_ptr<Command> newPRGroup() {
  auto pr = newGroup("pr", "Diff local changes and create pull requests");
  pr->AddPersistentFlag(apiURLFlag());
  pr->AddPersistentFlag(agentsFileFlag());
  auto& diff = pr->AddCommand(newGroup("diff", "Diff pull request resources"));
  auto& create = pr->AddCommand(newGroup("create", "Create pull request resources"));
  auto& all = diff.AddCommand(
      std::make_unique<Command>("all", "Show diffs for all locally available resources"));
  all.SetArgs(NoArgs());
  all.SetRun(echo);
  for (const char* resource : {"instruction", "profile", "prompt"}) {
    auto& d =
        diff.AddCommand(std::make_unique<Command>(fmt::format("{} [<technical-name>]", resource),
                                                  fmt::format("Show a diff for a {}", resource)));
    d.AddLocalFlag({"all", FlagKind::Switch, "",
                    fmt::format("Show diffs for all locally available {}s", resource)});
    d.SetArgs(diffArgs);
    d.SetRun(echo);
    auto& c = create.AddCommand(
        std::make_unique<Command>(fmt::format("{} <technical-name>", resource),
                                  fmt::format("Create a pull request for a {}", resource)));
    c.SetArgs(ExactArgs(1));
    c.SetRun(echo);
  }
  return pr;
}

}  // namespace

// debug is hidden, so help and suggestions leave it out, yet it keeps a run step.
std::unique_ptr<Command> NewTree() {
  auto root = newGroup("qen", "Manage AGENTS.md instructions from Q.E.N.");
  root->AddCommand(newResourceGroup("instruction", "Manage individual instructions"));
  root->AddCommand(newResourceGroup("prompt", "Manage prompts"));
  root->AddCommand(newResourceGroup("profile", "Manage instruction profiles"));
  root->AddCommand(newPRGroup());
  auto& status = root->AddCommand(
      std::make_unique<Command>("status", "Show AGENTS.md managed instruction status"));
  status.AddLocalFlag(agentsFileFlag());
  status.SetArgs(NoArgs());
  status.SetRun(echo);
  auto& debug = root->AddCommand(std::make_unique<Command>("debug", "Print internal details"));
  debug.SetHidden(true);
  debug.SetRun(echo);
  return root;
}

}  // namespace qen::cmdtree::sample
