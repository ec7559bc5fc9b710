#include "internal/qencli/project_write.h"

#include <fmt/format.h>

#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::qencli {

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kPromptDirectoryMode = 0755;

Status commitFile(const FileWrite& file) {
  if (!file.content) {
    if (auto s = platform::RemoveFile(file.path); !s)
      return s.error().Wrap(fmt::format("remove prompt file {}", file.path));
    return {};
  }
  if (file.role == FileWrite::Role::Prompt) {
    if (auto s = platform::MakeDirs(platform::DirPath(file.path), kPromptDirectoryMode); !s) {
      return s.error().Wrap(fmt::format("create prompt directory for {}", file.path));
    }
  }
  if (auto s = platform::WriteFileAtomically(file.path, *file.content, kNewFileMode); !s) {
    const char* what = file.role == FileWrite::Role::Prompt ? "write prompt file" : "write";
    return s.error().Wrap(fmt::format("{} {}", what, file.path));
  }
  return {};
}

}  // namespace

Result<ProjectWritePlan> planProjectWrite(const ProjectState& project) {
  auto manifest = project.Manifest.Render();
  if (!manifest) return manifest.error().Wrap(fmt::format("render {}", project.ManifestFile));
  ProjectWritePlan plan;
  plan.files.push_back({FileWrite::Role::Agents, project.AgentsFile, project.Document.Render()});
  plan.files.push_back({FileWrite::Role::Manifest, project.ManifestFile, std::move(*manifest)});
  for (const auto& path : project.PromptRemovals) {
    plan.files.push_back({FileWrite::Role::Prompt, path, std::nullopt});
  }
  for (const auto& [path, content] : project.PromptWrites) {
    plan.files.push_back({FileWrite::Role::Prompt, path, content});
  }
  return plan;
}

Status commitProjectWrite(const ProjectWritePlan& plan) {
  for (const auto& file : plan.files) {
    if (auto s = commitFile(file); !s) return s;
  }
  return {};
}

}  // namespace qen::qencli
