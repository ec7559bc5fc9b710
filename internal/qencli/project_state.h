#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentsfile/document.h"
#include "internal/agentsfile/manifest.h"
#include "internal/base/result.h"

namespace qen::qencli {

inline constexpr std::string_view kManifestFileName = ".qen-instructions.yaml";
inline constexpr std::string_view kPromptDirectory = ".qen-prompts";

// One command's view of a project: AGENTS.md, the manifest beside it and the prompt files,
// plus the prompt file changes staged for the write-back. Prompt files are always named by
// their resolved path (relative to the working directory unless AgentsFile is absolute).
struct ProjectState {
  std::string AgentsFile;  // as the command received it
  std::string ManifestFile;
  agentsfile::Document Document;
  agentsfile::Manifest Manifest;
  std::map<std::string, std::string> PromptFiles;   // technical name -> resolved path
  std::map<std::string, std::string> PromptWrites;  // resolved path -> complete new content
  std::vector<std::string> PromptRemovals;          // resolved paths, in staging order

  [[nodiscard]] std::string projectDirectory() const;
  // An absolute stored path cleaned; a relative one joined to the project directory.
  [[nodiscard]] std::string promptAbsolutePath(std::string_view storedPath) const;
  // The stored path of the prompt with exactly that name.
  [[nodiscard]] std::optional<std::string> promptRelativePath(std::string_view name) const;
  // The path shown in a success line.
  [[nodiscard]] std::string displayPromptPath(std::string_view name) const;
  // The last staging for a path wins: a write cancels a removal and the reverse.
  void stagePromptWrite(const std::string& name, const std::string& path, std::string content);
  void stagePromptRemoval(const std::string& name, const std::string& path);
};

// Loads the project behind agentsFile with all its existence and consistency checks. With
// createIfMissing, a project without AGENTS.md and manifest loads as an empty one. Nothing is
// written while loading.
Result<ProjectState> loadProjectState(const std::string& agentsFile, bool createIfMissing);

// Writes the project back: AGENTS.md, the manifest, then the staged prompt removals and writes
// (planProjectWrite, then commitProjectWrite).
Status writeProjectState(const ProjectState& project);

std::string manifestPathForAgents(std::string_view agentsFile);
// `.qen-prompts/NAME.md` for the trimmed name.
std::string defaultPromptRelativePath(std::string_view name);

// Absent (std::nullopt) when the file does not exist.
Result<std::optional<agentsfile::Document>> loadDocumentFile(const std::string& path);
Result<std::optional<agentsfile::Manifest>> loadManifestFile(const std::string& path);
Status ensureProjectConsistency(const agentsfile::Document& document,
                                const agentsfile::Manifest& manifest, std::string_view agentsFile,
                                std::string_view manifestFile);
Result<std::map<std::string, std::string>> loadLocalPromptFiles(
    std::string_view projectDir, const agentsfile::Manifest& manifest);
void deletePromptRemoval(std::vector<std::string>& removals, std::string_view path);

}  // namespace qen::qencli
