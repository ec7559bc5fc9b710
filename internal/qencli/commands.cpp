/*
 * Builds the qen command tree on top of cmdtree: a root with a --version switch, three managed
 * resource groups, a whole-project update, pr diff and create, status, auth and version. Each leaf
 * reads its flags and arguments into a Command record and hands it to one of the Runners it was
 * given; a group that is run without a subcommand only prints help and fails. The defaults of the
 * api-url, agents-file and tenant flags are read from the environment through envOr once, when the
 * tree is built, not when a command runs. The leaf closures hold their own copies of the runner
 * std::function they were given.
 */
#include "internal/qencli/commands.h"

#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/platform/path.h"
#include "internal/qencli/output.h"
#include "internal/qencli/project_state.h"
#include "internal/qencli/version.h"

namespace qen::qencli {

namespace {

using cmdtree::Invocation;

// The same constant names a flag both where it is added and where a leaf reads it, so the
// definition and the lookup cannot drift apart.
constexpr std::string_view kAPIURLFlag = "api-url";
constexpr std::string_view kAgentsFileFlag = "agents-file";
constexpr std::string_view kAllFlag = "all";
constexpr std::string_view kTenantFlag = "tenant";
constexpr std::string_view kExitCodeFlag = "exit-code";
constexpr std::string_view kEmailFlag = "email";
constexpr std::string_view kPasswordStdinFlag = "password-stdin";
constexpr std::string_view kVersionFlag = "version";
constexpr std::string_view kDryRunFlag = "dry-run";
constexpr std::string_view kJSONFlag = "json";

// A command that only groups others prints its help and fails when run on its own.
void setGroupRun(cmdtree::Command& group, std::string message) {
  // Help is written first; if writing it fails, that failure is returned instead of the group's
  // message.
  group.SetRun([message = std::move(message)](const Invocation& inv) -> Status {
    if (auto s = cmdtree::WriteHelp(inv.command, inv.out); !s) return s;
    return Error(message);
  });
}

// Names to install come from the service, which completion does not ask.
cmdtree::CompletionFunc completeNothing() {
  // Ignores the invocation and the typed prefix and always offers an empty list.
  return [](const Invocation&, std::string_view) { return std::vector<std::string>(); };
}

// Persistent, so every subcommand of the group accepts it; the default comes from a non-blank
// QEN_API_URL, else kDefaultAPIURL.
void addAPIURLFlag(cmdtree::Command& group, const platform::System& system) {
  const std::string apiURL = envOr(system, "QEN_API_URL", kDefaultAPIURL);
  group.AddPersistentFlag(
      {std::string(kAPIURLFlag), cmdtree::FlagKind::Text, apiURL, "Base URL of the Q.E.N. API"});
}

// QEN_TENANT unset or blank gives an empty default, which leaves Command::Tenant empty unless
// --tenant is passed.
void addProjectFlags(cmdtree::Command& group, const platform::System& system) {
  addAPIURLFlag(group, system);
  const std::string agentsFile = envOr(system, "QEN_AGENTS_FILE", kDefaultAgentsFile);
  group.AddPersistentFlag({std::string(kAgentsFileFlag), cmdtree::FlagKind::Text, agentsFile,
                           "Path to the AGENTS.md file"});
  group.AddPersistentFlag({std::string(kTenantFlag), cmdtree::FlagKind::Text,
                           envOr(system, "QEN_TENANT", ""),
                           "Tenant technical name or ID, instead of asking"});
  // The tenants are the service's to list, which completion does not ask.
  group.SetFlagCompletion(std::string(kTenantFlag), completeNothing());
}

// Surrounding white space is trimmed before the path is cleaned, so a padded value and a plain one
// yield the same path.
std::string cleanAgentsFile(std::string_view value) {
  return platform::CleanPath(TrimSpace(value));
}

// A failed flag lookup is returned unchanged and leaves command.APIURL as it was.
Status readAPIURLFlag(const Invocation& inv, Command& command) {
  auto apiURL = inv.flags.GetString(kAPIURLFlag);
  if (!apiURL) return apiURL.error();
  command.APIURL = std::string(TrimSpace(*apiURL));
  return {};
}

// Reads --api-url, --agents-file and --tenant into the record.
Status readProjectFlags(const Invocation& inv, Command& command) {
  // The api-url is stored first; agents-file and tenant are only stored once both have been read,
  // so a failed tenant lookup leaves AgentsFile unset too.
  if (auto s = readAPIURLFlag(inv, command); !s) return s;
  auto agentsFile = inv.flags.GetString(kAgentsFileFlag);
  if (!agentsFile) return agentsFile.error();
  auto tenant = inv.flags.GetString(kTenantFlag);
  if (!tenant) return tenant.error();
  command.AgentsFile = cleanAgentsFile(*agentsFile);
  command.Tenant = std::string(TrimSpace(*tenant));
  return {};
}

// Only the pr diff leaves call this; --exit-code is a persistent flag of the diff group, so both
// `pr diff all` and the per-resource diff leaves can read it.
Status readExitCodeFlag(const Invocation& inv, Command& command) {
  auto exitCode = inv.flags.GetBool(kExitCodeFlag);
  if (!exitCode) return exitCode.error();
  command.ExitCode = *exitCode;
  return {};
}

// Shared error values returned by the leaves after their own name check.
const Error kNameRequired("technical name argument is required");
const Error kNameWithAll("technical name argument cannot be used with --all");

// Local, so only the leaf it is added to accepts --dry-run.
void addDryRunFlag(cmdtree::Command& cmd) {
  cmd.AddLocalFlag({std::string(kDryRunFlag), cmdtree::FlagKind::Switch, "",
                    "Show the changes as diffs without writing anything"});
}

// With --all no name may follow; without it exactly one.
Status allOrExactlyOneName(const Invocation& inv) {
  // With `update --all foo` the result is kNameWithAll; with `update` alone, ExactArgs(1) rejects
  // the missing name; `update foo` passes.
  auto all = inv.flags.GetBool(kAllFlag);
  if (!all) return all.error();
  if (*all) {
    if (!inv.args.empty()) return kNameWithAll;
    return {};
  }
  return cmdtree::ExactArgs(1)(inv);
}

// Offers the technical names the project's manifest records for the resource, read offline;
// `directOnly` leaves out instructions that profiles own, which cannot be changed on their own.
// Anything that cannot be read simply offers nothing.
cmdtree::CompletionFunc completeInstalledNames(std::string resource, bool directOnly) {
  // Completion only fills the first position: once an argument is present, or the agents-file flag
  // cannot be read, nothing is offered.
  return [resource = std::move(resource), directOnly](
             const Invocation& inv, std::string_view) -> std::vector<std::string> {
    auto agentsFile = inv.flags.GetString(kAgentsFileFlag);
    if (!inv.args.empty() || !agentsFile) return {};
    // The manifest is located from the same cleaned agents-file path the run would use.
    auto manifest = loadManifestFile(manifestPathForAgents(cleanAgentsFile(*agentsFile)));
    // A read failure and a project without a manifest both end in an empty list.
    if (!manifest || !manifest->has_value()) return {};
    std::vector<std::string> names;
    const auto& m = **manifest;
    if (resource == kResourceInstruction) {
      for (const auto& i : m.Instructions) {
        // With directOnly an instruction is listed only if no profile holds it; without it every
        // recorded instruction is listed.
        if (!directOnly || i.Profiles.empty()) names.push_back(i.Name);
      }
    } else if (resource == kResourceProfile) {
      for (const auto& p : m.Profiles) names.push_back(p.Name);
    } else if (resource == kResourcePrompt) {
      for (const auto& p : m.Prompts) names.push_back(p.Name);
    }
    // A resource other than instruction, profile or prompt falls through all branches and yields
    // an empty list.
    return names;
  };
}

// Builds one install, update or remove leaf; only update takes an optional name together with
// --all, the other two need exactly one name.
std::unique_ptr<cmdtree::Command> newManagedActionCommand(const Runner& run,
                                                          const std::string& resource,
                                                          const std::string& action) {
  const bool update = action == kActionUpdate;
  // For resource "prompt" and action "update" this gives the use text "update [<technical-name>]"
  // and the short text "Update a prompt".
  auto cmd = std::make_unique<cmdtree::Command>(
      action + (update ? " [<technical-name>]" : " <technical-name>"),
      titleCase(action) + " a " + resource);
  if (update) {
    cmd->AddLocalFlag({std::string(kAllFlag), cmdtree::FlagKind::Switch, "",
                       "Update every installed " + resource});
    cmd->SetArgs(allOrExactlyOneName);
  } else {
    cmd->SetArgs(cmdtree::ExactArgs(1));
  }
  addDryRunFlag(*cmd);
  // Install completes nothing because names to install come from the service; update and remove
  // offer the directly installed names.
  cmd->SetCompletion(action == kActionInstall ? completeNothing()
                                              : completeInstalledNames(resource, true));
  // The closure holds copies of the runner, resource and action, so it does not depend on the
  // arguments of this function after it returns.
  cmd->SetRun([run, resource, action, update](const Invocation& inv) -> Status {
    Command command;
    command.Kind = kKindManaged;
    command.Resource = resource;
    command.Action = action;
    if (auto s = readProjectFlags(inv, command); !s) return s;
    if (update) {
      auto all = inv.flags.GetBool(kAllFlag);
      if (!all) return all.error();
      command.All = *all;
    }
    auto dryRun = inv.flags.GetBool(kDryRunFlag);
    if (!dryRun) return dryRun.error();
    command.DryRun = *dryRun;
    // firstArg gives an empty text when no argument was passed, as in the --all case.
    command.Name = std::string(TrimSpace(firstArg(inv.args)));
    // Also catches a blank argument such as "  ", which passes the argument-count check but trims
    // to nothing.
    if (!command.All && command.Name.empty()) return kNameRequired;
    return run(command);
  });
  return cmd;
}

// `qen update`: every installed profile, instruction and prompt in one run.
std::unique_ptr<cmdtree::Command> newUpdateEverythingCommand(const platform::System& system,
                                                             const Runner& run) {
  // The record always carries resource "all" with All set, and no names are accepted.
  auto cmd = std::make_unique<cmdtree::Command>(
      "update", "Update every installed instruction, profile and prompt");
  addProjectFlags(*cmd, system);
  addDryRunFlag(*cmd);
  cmd->SetArgs(cmdtree::NoArgs());
  cmd->SetRun([run](const Invocation& inv) -> Status {
    Command command;
    command.Kind = kKindManaged;
    command.Resource = kResourceAll;
    command.Action = kActionUpdate;
    command.All = true;
    if (auto s = readProjectFlags(inv, command); !s) return s;
    auto dryRun = inv.flags.GetBool(kDryRunFlag);
    if (!dryRun) return dryRun.error();
    command.DryRun = *dryRun;
    return run(command);
  });
  return cmd;
}

std::unique_ptr<cmdtree::Command> newManagedResourceCommand(const platform::System& system,
                                                            const Runners& runners,
                                                            const std::string& resource,
                                                            std::string shortText) {
  auto group = std::make_unique<cmdtree::Command>(resource, std::move(shortText));
  setGroupRun(*group, "expected an action");
  // The project flags are persistent on the group, so each of its three action leaves reads them
  // through readProjectFlags.
  addProjectFlags(*group, system);
  for (const char* action : {"install", "update", "remove"}) {
    // All three actions of every managed resource go to the same managed runner.
    group->AddCommand(newManagedActionCommand(runners.managed, resource, action));
  }
  return group;
}

std::unique_ptr<cmdtree::Command> newPRResourceCommand(const Runner& run,
                                                       const std::string& resource,
                                                       std::string_view kind) {
  // Diff takes --all and an optional name and reads --exit-code; create needs exactly one name.
  const bool diff = kind == kKindPRDiff;
  auto cmd = std::make_unique<cmdtree::Command>(
      resource + (diff ? " [<technical-name>]" : " <technical-name>"),
      (diff ? "Show a diff for a " : "Create a pull request for a ") + resource);
  if (diff) {
    cmd->AddLocalFlag({std::string(kAllFlag), cmdtree::FlagKind::Switch, "",
                       "Show diffs for all locally available " + resource + "s"});
    cmd->SetArgs(allOrExactlyOneName);
  } else {
    cmd->SetArgs(cmdtree::ExactArgs(1));
  }
  // Not directOnly: completion here also lists instructions that profiles hold.
  cmd->SetCompletion(completeInstalledNames(resource, false));
  // The kind is kept as a std::string so the closure owns its text instead of viewing the
  // caller's.
  cmd->SetRun([run, resource, kind = std::string(kind), diff](const Invocation& inv) -> Status {
    Command command;
    command.Kind = kind;
    command.Resource = resource;
    if (auto s = readProjectFlags(inv, command); !s) return s;
    if (diff) {
      auto all = inv.flags.GetBool(kAllFlag);
      if (!all) return all.error();
      command.All = *all;
      // Only the diff branch reads --exit-code, since the flag exists only under the diff group.
      if (auto s = readExitCodeFlag(inv, command); !s) return s;
    }
    command.Name = std::string(TrimSpace(firstArg(inv.args)));
    if (!command.All && command.Name.empty()) return kNameRequired;
    return run(command);
  });
  return cmd;
}

// `pr diff all` covers every resource type at once, so no name is accepted and All is set.
std::unique_ptr<cmdtree::Command> newPRAllCommand(const Runner& run) {
  auto cmd =
      std::make_unique<cmdtree::Command>("all", "Show diffs for all locally available resources");
  cmd->SetArgs(cmdtree::NoArgs());
  cmd->SetRun([run](const Invocation& inv) -> Status {
    Command command;
    command.Kind = kKindPRDiff;
    command.Resource = kResourceAll;
    command.All = true;
    if (auto s = readProjectFlags(inv, command); !s) return s;
    if (auto s = readExitCodeFlag(inv, command); !s) return s;
    return run(command);
  });
  return cmd;
}

std::unique_ptr<cmdtree::Command> newPRActionCommand(const Runner& run, const std::string& use,
                                                     std::string_view kind) {
  // For use "diff" the short text is "Diff pull request resources".
  auto group = std::make_unique<cmdtree::Command>(use, titleCase(use) + " pull request resources");
  setGroupRun(*group, "expected a resource");
  // Only the diff group gets --exit-code and the "all" leaf; create offers the three resource
  // leaves alone.
  if (kind == kKindPRDiff) {
    group->AddPersistentFlag({std::string(kExitCodeFlag), cmdtree::FlagKind::Switch, "",
                              "Exit with status 1 when any resource differs"});
    group->AddCommand(newPRAllCommand(run));
  }
  for (const char* resource : {"instruction", "profile", "prompt"}) {
    group->AddCommand(newPRResourceCommand(run, resource, kind));
  }
  return group;
}

std::unique_ptr<cmdtree::Command> newPRCommand(const platform::System& system, const Runner& run) {
  auto group =
      std::make_unique<cmdtree::Command>("pr", "Diff local changes and create pull requests");
  setGroupRun(*group, "expected a pr action");
  // Defined on pr, the project flags reach both the diff and the create leaves through
  // persistence.
  addProjectFlags(*group, system);
  group->AddCommand(newPRActionCommand(run, "diff", kKindPRDiff));
  group->AddCommand(newPRActionCommand(run, "create", kKindPRCreate));
  return group;
}

std::unique_ptr<cmdtree::Command> newStatusCommand(const platform::System& system,
                                                   const Runner& run) {
  auto cmd =
      std::make_unique<cmdtree::Command>("status", "Show AGENTS.md managed instruction status");
  // Status defines its own agents-file flag and no api-url or tenant flag, so its record leaves
  // APIURL and Tenant empty.
  cmd->AddLocalFlag({std::string(kAgentsFileFlag), cmdtree::FlagKind::Text,
                     envOr(system, "QEN_AGENTS_FILE", kDefaultAgentsFile),
                     "Path to the AGENTS.md file"});
  cmd->AddLocalFlag({std::string(kJSONFlag), cmdtree::FlagKind::Switch, "",
                     "Print the status as one JSON object"});
  cmd->SetArgs(cmdtree::NoArgs());
  // Both flags are read before the record is built, so a lookup failure returns before the runner
  // is called.
  cmd->SetRun([run](const Invocation& inv) -> Status {
    auto agentsFile = inv.flags.GetString(kAgentsFileFlag);
    if (!agentsFile) return agentsFile.error();
    auto json = inv.flags.GetBool(kJSONFlag);
    if (!json) return json.error();
    Command command;
    command.Kind = kKindStatus;
    command.AgentsFile = cleanAgentsFile(*agentsFile);
    command.JSON = *json;
    return run(command);
  });
  return cmd;
}

std::unique_ptr<cmdtree::Command> newAuthActionCommand(const Runner& run, std::string action,
                                                       std::string shortText) {
  // Every auth action takes no arguments and reads only --api-url, which the auth group defines as
  // persistent.
  auto cmd = std::make_unique<cmdtree::Command>(action, std::move(shortText));
  cmd->SetArgs(cmdtree::NoArgs());
  // Only login gets the --email and --password-stdin flags, and only login reads them in the run
  // closure.
  const bool login = action == kActionLogin;
  if (login) {
    cmd->AddLocalFlag({std::string(kEmailFlag), cmdtree::FlagKind::Text, "",
                       "E-mail address to sign in with, instead of asking"});
    cmd->AddLocalFlag({std::string(kPasswordStdinFlag), cmdtree::FlagKind::Switch, "",
                       "Read the password from standard input (needs --email)"});
    cmd->SetFlagCompletion(std::string(kEmailFlag), completeNothing());
  }
  cmd->SetRun([run, action = std::move(action), login](const Invocation& inv) -> Status {
    Command command;
    command.Kind = kKindAuth;
    command.Action = action;
    if (auto s = readAPIURLFlag(inv, command); !s) return s;
    if (login) {
      auto email = inv.flags.GetString(kEmailFlag);
      if (!email) return email.error();
      auto passwordStdin = inv.flags.GetBool(kPasswordStdinFlag);
      if (!passwordStdin) return passwordStdin.error();
      command.Email = std::string(TrimSpace(*email));
      command.PasswordStdin = *passwordStdin;
      // An e-mail that is blank after trimming counts as missing, so the check fails before the
      // runner is called.
      if (command.PasswordStdin && command.Email.empty())
        return Error("--password-stdin needs --email");
    }
    return run(command);
  });
  return cmd;
}

std::unique_ptr<cmdtree::Command> newAuthCommand(const platform::System& system,
                                                 const Runner& run) {
  auto group = std::make_unique<cmdtree::Command>("auth", "Sign in and out of the Q.E.N. API");
  setGroupRun(*group, "expected an auth action");
  addAPIURLFlag(*group, system);
  group->AddCommand(
      newAuthActionCommand(run, std::string(kActionLogin), "Sign in and store the login"));
  group->AddCommand(
      newAuthActionCommand(run, std::string(kActionLogout), "Forget the stored login"));
  group->AddCommand(newAuthActionCommand(run, std::string(kActionStatus),
                                         "Show the stored logins, without their tokens"));
  group->AddCommand(newAuthActionCommand(run, std::string(kActionToken),
                                         "Print the stored token, for use as QEN_TOKEN"));
  return group;
}

// Shared by the version subcommand and the root's --version switch, so both print the same line.
Status writeVersion(Writer& out) { return writeLine(out, versionText()); }

std::unique_ptr<cmdtree::Command> newVersionCommand() {
  auto cmd = std::make_unique<cmdtree::Command>("version", "Print the version of qen");
  cmd->SetArgs(cmdtree::NoArgs());
  cmd->SetRun([](const Invocation& inv) { return writeVersion(inv.out); });
  return cmd;
}

}  // namespace

// Each runner captures app by reference, so the Application must outlive these Runners and any
// tree built from them. The entries fill the fields in declaration order: managed, pr, status,
// auth.
Runners defaultRunners(Application& app) {
  return Runners{
      [&app](const Command& command) { return runManagedCommand(app, command); },
      [&app](const Command& command) { return runPRCommand(app, command); },
      [&app](const Command& command) { return runStatusCommand(command, app.out, &app.err); },
      [&app](const Command& command) { return runAuthCommand(app, command); },
  };
}

std::unique_ptr<cmdtree::Command> newRootCommand(const platform::System& system,
                                                 const Runners& runners) {
  auto root =
      std::make_unique<cmdtree::Command>("qen", "Manage AGENTS.md instructions from Q.E.N.");
  root->AddLocalFlag(
      {std::string(kVersionFlag), cmdtree::FlagKind::Switch, "", "Print the version of qen"});
  // With --version the root prints the version and succeeds; otherwise it writes help and fails
  // with "expected a command".
  root->SetRun([](const Invocation& inv) -> Status {
    auto version = inv.flags.GetBool(kVersionFlag);
    if (!version) return version.error();
    if (*version) return writeVersion(inv.out);
    if (auto s = cmdtree::WriteHelp(inv.command, inv.out); !s) return s;
    return Error("expected a command");
  });
  root->AddCommand(
      newManagedResourceCommand(system, runners, "instruction", "Manage individual instructions"));
  root->AddCommand(newManagedResourceCommand(system, runners, "prompt", "Manage prompts"));
  root->AddCommand(
      newManagedResourceCommand(system, runners, "profile", "Manage instruction profiles"));
  root->AddCommand(newUpdateEverythingCommand(system, runners.managed));
  root->AddCommand(newPRCommand(system, runners.pr));
  root->AddCommand(newStatusCommand(system, runners.status));
  root->AddCommand(newAuthCommand(system, runners.auth));
  root->AddCommand(newVersionCommand());
  return root;
}

// For QEN_TENANT set to "  t1 " the result is "t1"; when it is unset, empty or only spaces, the
// fallback is returned.
std::string envOr(const platform::System& system, std::string_view key, std::string_view fallback) {
  const auto value = system.Getenv(key);
  const std::string_view trimmed = value ? TrimSpace(*value) : std::string_view();
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// Only an ASCII lower-case first letter is changed: "install" becomes "Install", while "" and "9x"
// stay as they are.
std::string titleCase(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Returns a copy of the first argument, or an empty text when there are none.
std::string firstArg(const std::vector<std::string>& args) {
  return args.empty() ? std::string() : args.front();
}

}  // namespace qen::qencli
