#pragma once

#include <string>
#include <vector>

#include "internal/agentsfile/manifest.h"
#include "internal/base/result.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"

namespace qen::qencli {

// `qen status`: what the manifest records, after all the checks of loading the project.
// Works offline and never writes to the project. waitNotices, when given, hears of a wait
// for the project lock.
Status runStatusCommand(const Command& command, const Terminal& out, Writer* waitNotices = nullptr);

Status writeStatusProfiles(const Terminal& out,
                           const std::vector<agentsfile::InstalledProfile>& profiles);
Status writeStatusInstructions(const Terminal& out,
                               const std::vector<agentsfile::InstalledInstruction>& instructions);
Status writeStatusPrompts(const Terminal& out,
                          const std::vector<agentsfile::InstalledPrompt>& prompts);
// The "Source" cell: "direct", "direct; profiles: a, b" or "profiles: a, b".
std::string describeInstructionStatus(const agentsfile::InstalledInstruction& instruction);

}  // namespace qen::qencli
