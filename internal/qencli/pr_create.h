#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"
#include "internal/qencli/pr_snapshots.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

using ChangeType = std::string;

inline constexpr std::string_view kChangeCreate = "create";
inline constexpr std::string_view kChangeUpdate = "update";
inline constexpr std::string_view kChangeDelete = "delete";

// Proposes the local state of the command's resource: decides the change type, asks for a
// commit message and a version, and sends one pull-request request.
Status runPRCreateCommand(const Command& command, BufferedReader& in, const Terminal& out,
                          const std::string& token, APIClient& client, const std::string& tenantID,
                          const ProjectState& project);

// "create" when only the project has it, "delete" when the project no longer has meaningful
// content for an accepted resource, "update" otherwise.
Result<ChangeType> detectPullRequestChangeType(std::string_view resource,
                                               const LocalResourceState& local,
                                               const std::optional<model::PullRequest>& remote);

Result<model::CreatePullRequestInput> buildCreatePullRequestInput(
    std::string_view resource, std::string_view changeType, const LocalResourceState& local,
    const std::optional<model::PullRequest>& remote, std::string_view commitMessage,
    std::string_view proposedVersion);

// Asks until the answer is not blank; fails when the input ends first.
Result<std::string> promptRequiredText(BufferedReader& in, const Terminal& out,
                                       std::string_view label);
// A blank answer, or the end of input, takes the default shown in brackets.
Result<std::string> promptTextWithDefault(BufferedReader& in, const Terminal& out,
                                          std::string_view label, std::string_view defaultValue);

// The accepted version with its patch number bumped, or "1.0.0" when there is none.
Result<std::string> defaultProposedVersion(const std::optional<model::PullRequest>& remote);
// "MAJOR.MINOR.PATCH" of decimal integers (sign and leading zeros allowed) to the same version
// with PATCH + 1, written without leading zeros.
Result<std::string> normalizePatchBaseVersion(std::string_view version);

}  // namespace qen::qencli
