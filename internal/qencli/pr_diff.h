#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"
#include "internal/qencli/pr_snapshots.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

// The executor of both pr commands: lists the tenants, has the user choose one, loads the
// project read-only and runs the diff or the pull-request creation. `differing`, when given,
// receives the number of resources a diff showed. The project is held under a shared lock
// while it is read; waitNotices, when given, hears of a wait for it.
Status executePRCommand(const Command& command, BufferedReader& in, const Terminal& out,
                        const std::string& token, APIClient& client,
                        std::size_t* differing = nullptr, Writer* waitNotices = nullptr);

// Prints the diffs of every target with local changes, all in one write at the end, and
// returns how many there were; a failure on any target prints nothing.
Result<std::size_t> runPRDiffCommand(const Command& command, const Terminal& out,
                                     const std::string& token, APIClient& client,
                                     const std::string& tenantID, const ProjectState& project);

struct DiffTarget {
  ResourceType Resource;
  std::string Name;
  friend bool operator==(const DiffTarget&, const DiffTarget&) = default;
};

std::vector<DiffTarget> diffTargetsForCommand(const ProjectState& project, const Command& command);
std::vector<DiffTarget> diffTargetsForResource(const ProjectState& project,
                                               std::string_view resource);
// The names the manifest records for the resource type, in manifest order.
std::vector<std::string> localNamesForResource(const ProjectState& project,
                                               std::string_view resource);

// The coloured diff of one resource, without a final line feed; Changed is off (and Entry
// empty) when the texts differ at most in a final line break.
struct ResourceDiff {
  std::string Entry;
  bool Changed = false;
};
Result<ResourceDiff> buildResourceDiff(const Terminal& terminal, std::string_view resource,
                                       std::string_view name, const LocalResourceState& local,
                                       const std::optional<model::PullRequest>& remote);
// The same from the two texts of the resource.
ResourceDiff diffResourceTexts(const Terminal& terminal, std::string_view resource,
                               std::string_view name, std::string_view accepted,
                               std::string_view local);

std::string ensureTrailingNewline(std::string_view text);
// Headers and context Muted, added lines Success, removed lines Error, each line made safe for
// a console; unchanged when standard output is not a console.
std::string colorizeUnifiedDiff(const Terminal& terminal, std::string_view diff);

std::string noLocalTargetsMessage(const Command& command);
std::string noDiffsMessage(const Command& command);
std::string pluralResource(std::string_view resource);

}  // namespace qen::qencli
