#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

// `qen instruction|profile|prompt install|update|remove NAME` once signed in: choose the
// tenant, load the project, change it in memory, write it back, report. The project is locked
// from the load to the end of the write; waitNotices, when given, hears of a wait for it.
Status executeCommand(const Command& command, BufferedReader& in, const Terminal& out,
                      const std::string& token, APIClient& client, Writer* waitNotices = nullptr);

// The change in memory; returns the notices to print. Every refusal happens here, before
// anything is written.
Result<std::vector<std::string>> applyManagedCommand(APIClient& client, ProjectState& project,
                                                     const Command& command,
                                                     const std::string& tenantID,
                                                     const std::string& token);

std::string managedCommandSuccessMessage(const ProjectState& project, const Command& command);
// The success line with another verb in front ("Unchanged instruction NAME in AGENTS.md.").
std::string managedCommandResultLine(const ProjectState& project, const Command& command,
                                     std::string_view verb);
// "Installed", "Updated", "Removed", or empty for anything else.
std::string verbForAction(std::string_view action);

}  // namespace qen::qencli
