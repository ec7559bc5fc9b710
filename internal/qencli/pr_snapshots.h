#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentsfile/document.h"
#include "internal/agentsfile/manifest.h"
#include "internal/base/result.h"
#include "internal/model/records.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/project_state.h"

// The local and the accepted snapshot of one resource, and their texts for comparison. The
// accepted snapshot is a model::PullRequest with only the resource fields filled; none means the
// service has no accepted version.
namespace qen::qencli {

struct LocalResourceState {
  std::string Name;  // as asked for, also when the resource is absent
  std::string ReadableName;
  // Exactly the record of the resource's type is set when Present.
  std::optional<model::InstructionPullRequestData> Instruction;
  std::optional<model::PromptPullRequestData> Prompt;
  std::optional<model::ProfilePullRequestData> Profile;
  bool Present = false;
};

// The two texts a diff compares.
struct RenderedResourceState {
  std::string Local;
  std::string Accepted;
};

// The resource as the project holds it: an instruction's block, a profile's block with the
// manifest's instruction list pinned to the versions the service accepted, a prompt's file.
// A resource the project does not have is absent, not an error.
Result<LocalResourceState> loadLocalResourceState(APIClient& client, const std::string& tenantID,
                                                  const std::string& token,
                                                  const ProjectState& project,
                                                  std::string_view resource,
                                                  const std::string& name);

// The accepted version at the service; none when the service answers 404.
Result<std::optional<model::PullRequest>> loadRemoteResourceState(APIClient& client,
                                                                  const std::string& tenantID,
                                                                  const std::string& token,
                                                                  std::string_view resource,
                                                                  const std::string& name);

Result<RenderedResourceState> renderResourceState(std::string_view resource,
                                                  const LocalResourceState& local,
                                                  const std::optional<model::PullRequest>& remote);

// The same texts as views, so that long ones are compared where they are: into the snapshots
// for instructions and prompts, into `rendered` for the texts built for profiles. They are
// valid as long as those are.
struct ResourceTexts {
  std::string_view Local;
  std::string_view Accepted;
};
Result<ResourceTexts> resourceTexts(std::string_view resource, const LocalResourceState& local,
                                    const std::optional<model::PullRequest>& remote,
                                    RenderedResourceState& rendered);

// The YAML-like text a profile is compared by: readable name, description and refs.
std::string renderProfilePullRequestState(
    std::string_view readableName, const std::optional<model::ProfilePullRequestData>& profile);

// One ref per name, in order, pinned with "=" to the listed instruction of that name (the last
// one when several share it).
Result<std::vector<model::ProfileInstructionRef>> localProfileInstructionRefs(
    const std::vector<std::string>& names, const std::vector<model::Instruction>& instructions);

// Whether the local snapshot has something to propose: non-blank text, or at least one ref.
bool hasMeaningfulLocalContent(std::string_view resource, const LocalResourceState& local);

// The text of the first level-one heading ("# "), trimmed; empty when there is none.
std::string readableNameFromMarkdown(std::string_view content);
// The text between the first level-one heading and the line "Included instructions:", trimmed.
std::string profileDescriptionFromMarkdown(std::string_view content);
// The first value that is not blank, trimmed; empty when all are blank.
std::string firstNonEmpty(std::initializer_list<std::string_view> values);
// Separators ("-", "_", ".") become spaces and every word starts with a capital letter.
std::string defaultReadableName(std::string_view name);

// The content of the first block with exactly that name.
std::optional<std::string_view> findManagedBlockContent(const agentsfile::Document& document,
                                                        std::string_view name);
const agentsfile::ManifestProfile* findManifestProfile(const agentsfile::Manifest& manifest,
                                                       std::string_view name);

}  // namespace qen::qencli
