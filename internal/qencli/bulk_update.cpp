#include "internal/qencli/bulk_update.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "internal/qencli/managed.h"
#include "internal/qencli/project_preview.h"
#include "internal/qencli/project_write.h"

namespace qen::qencli {

namespace {

// One kind of resource as a bulk run sees it: which installed entries it refreshes itself.
struct BulkKind {
  std::string_view resource;
  std::vector<std::string> (*installed)(const agentsfile::Manifest& manifest);
};

std::vector<std::string> installedProfiles(const agentsfile::Manifest& manifest) {
  std::vector<std::string> names;
  for (const auto& profile : manifest.Profiles) names.push_back(profile.Name);
  return names;
}

// An instruction that a profile owns is refreshed by that profile (and `instruction update`
// refuses it), so only the ones the user alone owns are updated on their own.
std::vector<std::string> installedOwnInstructions(const agentsfile::Manifest& manifest) {
  std::vector<std::string> names;
  for (const auto& instruction : manifest.Instructions) {
    if (instruction.Profiles.empty()) names.push_back(instruction.Name);
  }
  return names;
}

std::vector<std::string> installedPrompts(const agentsfile::Manifest& manifest) {
  std::vector<std::string> names;
  for (auto& prompt : manifest.ListPrompts()) names.push_back(std::move(prompt.Name));
  return names;
}

// Profiles go first: a profile update can take an instruction over or let it go, and the
// instructions are listed only after that.
constexpr BulkKind kBulkKinds[] = {
    {kResourceProfile, installedProfiles},
    {kResourceInstruction, installedOwnInstructions},
    {kResourcePrompt, installedPrompts},
};

// The bytes each file has so far in the run: what is on disk until a rendering changes them.
class RenderedBytes {
 public:
  // Records the plan's bytes; true when any file differs from what was recorded before.
  Result<bool> advance(const ProjectWritePlan& plan) {
    bool changed = false;
    for (const auto& file : plan.files) {
      auto known = bytes_.find(file.path);
      if (known == bytes_.end()) {
        auto current = readCurrentBytes(file.path);
        if (!current) return current.error();
        known = bytes_.emplace(file.path, std::move(*current)).first;
      }
      if (known->second != file.content) {
        changed = true;
        known->second = file.content;
      }
    }
    return changed;
  }

 private:
  std::map<std::string, std::optional<std::string>> bytes_;
};

struct ResourceResult {
  std::string line;
  bool changed = false;
};

std::string countsLine(std::size_t updated, std::size_t unchanged) {
  return fmt::format("Updated {} {}, {} unchanged.", updated,
                     updated == 1 ? "resource" : "resources", unchanged);
}

}  // namespace

Status executeBulkUpdate(const Command& command, const Terminal& out, APIClient& client,
                         const std::string& tenantID, const std::string& token,
                         ProjectState& project) {
  // The loaded project rendered once is the baseline, so a manifest that merely renders
  // differently from its file does not count as a change of the first resource.
  RenderedBytes rendered;
  {
    auto baseline = planProjectWrite(project);
    if (!baseline) return baseline.error();
    if (auto s = rendered.advance(*baseline); !s) return s.error();
  }

  std::vector<std::string> notices;
  std::vector<ResourceResult> results;
  for (const auto& kind : kBulkKinds) {
    if (command.Resource != kResourceAll && command.Resource != kind.resource) continue;
    for (auto& name : kind.installed(project.Manifest)) {
      Command single = command;
      single.Resource = std::string(kind.resource);
      single.Name = std::move(name);
      single.All = false;
      auto more = applyManagedCommand(client, project, single, tenantID, token);
      if (!more) return more.error();
      notices.insert(notices.end(), more->begin(), more->end());
      auto plan = planProjectWrite(project);
      if (!plan) return plan.error();
      auto changed = rendered.advance(*plan);
      if (!changed) return changed.error();
      const std::string_view verb = *changed ? "Updated" : "Unchanged";
      results.push_back({managedCommandResultLine(project, single, verb), *changed});
    }
  }

  std::size_t updated = 0;
  for (const auto& result : results) updated += result.changed ? 1 : 0;
  // Nothing refreshed to other bytes: nothing to write, not even a manifest that would only
  // be rendered anew.
  ProjectWritePlan changedFiles;
  if (updated > 0) {
    auto plan = planProjectWrite(project);
    if (!plan) return plan.error();
    auto trimmed = dropUnchangedFiles(*plan);
    if (!trimmed) return trimmed.error();
    changedFiles = std::move(*trimmed);
  }
  if (command.DryRun) return writeDryRun(out, changedFiles, notices);
  if (auto s = commitProjectWrite(changedFiles); !s) return s;

  for (const auto& notice : notices) {
    if (auto s = writeStyledLine(out, Style::Warning, notice); !s) return s;
  }
  for (const auto& result : results) {
    if (auto s = writeStyledLine(out, result.changed ? Style::Success : Style::Muted, result.line);
        !s)
      return s;
  }
  return writeStyledLine(out, Style::Success, countsLine(updated, results.size() - updated));
}

}  // namespace qen::qencli
