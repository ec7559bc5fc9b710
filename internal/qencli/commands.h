#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cmdtree/command.h"
#include "internal/platform/system.h"
#include "internal/qencli/application.h"
#include "internal/qencli/command.h"

namespace qen::qencli {

// Used when neither --api-url nor QEN_API_URL gives one.
inline constexpr std::string_view kDefaultAPIURL = "https://api.qen-cli.dev";
inline constexpr std::string_view kDefaultAgentsFile = "AGENTS.md";

using Runner = std::function<Status(const Command&)>;

// Where the leaves hand their resolved command line.
struct Runners {
  Runner managed;
  Runner pr;
  Runner status;
  Runner auth;
};
// runManagedCommand, runPRCommand, runStatusCommand and runAuthCommand for this application.
Runners defaultRunners(Application& app);

// The whole command tree: instruction, prompt, profile, pr, status, auth and version under "qen".
std::unique_ptr<cmdtree::Command> newRootCommand(const platform::System& system,
                                                 const Runners& runners);

// The environment variable with white space removed at both ends, or the fallback when that
// is empty (unset, empty or blank).
std::string envOr(const platform::System& system, std::string_view key, std::string_view fallback);
// The text with its first character in upper case.
std::string titleCase(std::string_view text);
std::string firstArg(const std::vector<std::string>& args);

// The runners the leaves hand their command to.
Status runManagedCommand(Application& app, const Command& command);
Status runPRCommand(Application& app, const Command& command);
Status runStatusCommand(const Command& command, const Terminal& out, Writer* waitNotices = nullptr);
Status runAuthCommand(Application& app, const Command& command);

}  // namespace qen::qencli
