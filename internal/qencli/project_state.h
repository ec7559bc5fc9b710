#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentsfile/document.h"
#include "internal/agentsfile/manifest.h"
#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/platform/file_lock.h"

namespace qen::qencli {

inline constexpr std::string_view kManifestFileName = ".qen-instructions.yaml";
inline constexpr std::string_view kPromptDirectory = ".qen-prompts";

// The manifest file as a writer loaded it: its text and what that text read as (validated,
// and so normalised).
struct LoadedManifest {
  std::string Text;
  agentsfile::Manifest Manifest;
};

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
  // Held from the load to the end of the write-back; shared so the state stays copyable.
  std::shared_ptr<platform::DirectoryLock> Lock;
  // Kept for a writer only: a manifest written back unchanged, as the same text, is known to
  // read back as itself without reading it a second time.
  std::shared_ptr<const LoadedManifest> ManifestAsLoaded;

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

// How a command holds the project while it works with it.
struct ProjectAccess {
  // Exclusive for commands that write the project back, shared for those that only read it.
  platform::LockMode Mode = platform::LockMode::Shared;
  // Where the one line goes that says this run waits for another one; none when null.
  Writer* WaitNotices = nullptr;
  std::chrono::milliseconds NoticeAfter{500};
  std::chrono::milliseconds GiveUpAfter{60000};
};

// Loads the project behind agentsFile with all its existence and consistency checks. With
// createIfMissing, a project without AGENTS.md and manifest loads as an empty one. First the
// project directory is locked as access says and a change that an earlier run left unfinished
// is completed or taken back (briefly under the exclusive lock for a reader); the returned
// state holds the lock. Nothing of the project itself is written while loading.
Result<ProjectState> loadProjectState(const std::string& agentsFile, bool createIfMissing,
                                      const ProjectAccess& access = {});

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
