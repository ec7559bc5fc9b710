#include "internal/qencli/project_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "internal/base/text.h"
#include "internal/platform/file_system.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"
#include "internal/qencli/project_commit.h"
#include "internal/qencli/project_paths.h"
#include "internal/qencli/project_write.h"

namespace qen::qencli {

namespace {

// Reads a project file: absent when it does not exist, parsed otherwise.
// The text read goes to keptText when given.
template <typename T, typename ParseFn>
Result<std::optional<T>> loadProjectFile(const std::string& path, ParseFn parse,
                                         std::string* keptText = nullptr) {
  auto content = platform::ReadFile(path);
  if (!content) {
    if (platform::IsNotExist(content.error())) return std::optional<T>();
    return content.error().Wrap(fmt::format("read {}", path));
  }
  auto parsed = parse(*content);
  if (!parsed) return parsed.error().Wrap(fmt::format("parse {}", path));
  if (keptText != nullptr) *keptText = std::move(*content);
  return std::optional<T>(std::move(*parsed));
}

}  // namespace

std::string manifestPathForAgents(std::string_view agentsFile) {
  return platform::JoinPath({platform::DirPath(agentsFile), kManifestFileName});
}

std::string defaultPromptRelativePath(std::string_view name) {
  return platform::JoinPath({kPromptDirectory, std::string(TrimSpace(name)) + ".md"});
}

Result<std::optional<agentsfile::Document>> loadDocumentFile(const std::string& path) {
  // Read in pieces, as loadProjectFile reads the whole file: AGENTS.md is the large file of a
  // project, and its text and its segments should not be in memory side by side.
  agentsfile::DocumentReader reader;
  if (Status read = platform::ReadFilePieces(
          path, [&](std::size_t size) { reader.ExpectSize(size); },
          [&](std::string_view piece) { reader.Add(piece); });
      !read) {
    if (platform::IsNotExist(read.error())) return std::optional<agentsfile::Document>();
    return read.error().Wrap(fmt::format("read {}", path));
  }
  auto parsed = reader.Finish();
  if (!parsed) return parsed.error().Wrap(fmt::format("parse {}", path));
  return std::optional<agentsfile::Document>(std::move(*parsed));
}

Result<std::optional<agentsfile::Manifest>> loadManifestFile(const std::string& path) {
  return loadProjectFile<agentsfile::Manifest>(path, agentsfile::ParseManifest);
}

Status ensureProjectConsistency(const agentsfile::Document& document,
                                const agentsfile::Manifest& manifest, std::string_view agentsFile,
                                std::string_view manifestFile) {
  // Views only: a large project holds tens of thousands of names.
  std::vector<std::string_view> inDocument;
  for (const agentsfile::Block* block : document.Blocks()) inDocument.emplace_back(block->Name);
  std::vector<std::string_view> inManifest;
  inManifest.reserve(manifest.Instructions.size() + manifest.Profiles.size());
  for (const auto& instruction : manifest.Instructions) inManifest.emplace_back(instruction.Name);
  for (const auto& profile : manifest.Profiles) inManifest.emplace_back(profile.Name);
  // The names are reported in the order of Manifest::ManagedBlockNames. A valid manifest
  // holds both lists sorted, so merging them is enough.
  const auto profilesBegin =
      inManifest.begin() + static_cast<std::ptrdiff_t>(manifest.Instructions.size());
  if (std::is_sorted(inManifest.begin(), profilesBegin) &&
      std::is_sorted(profilesBegin, inManifest.end())) {
    std::inplace_merge(inManifest.begin(), profilesBegin, inManifest.end());
  } else {
    std::sort(inManifest.begin(), inManifest.end());
  }
  // The usual case, the same names on both sides, needs no hashing.
  std::vector<std::string_view> sortedDocument = inDocument;
  if (!std::is_sorted(sortedDocument.begin(), sortedDocument.end())) {
    std::sort(sortedDocument.begin(), sortedDocument.end());
  }
  if (sortedDocument == inManifest) return {};
  const std::unordered_set<std::string_view> documentSet(inDocument.begin(), inDocument.end());
  const std::unordered_set<std::string_view> manifestSet(inManifest.begin(), inManifest.end());
  for (const auto& name : inDocument) {
    if (!manifestSet.contains(name)) {
      return Error(fmt::format(
          "AGENTS file {} contains QEN-managed section {} that is missing from manifest {}",
          agentsFile, name, manifestFile));
    }
  }
  for (const auto& name : inManifest) {
    if (!documentSet.contains(name)) {
      return Error(fmt::format(
          "manifest file {} references managed section {} that is missing from AGENTS file {}",
          manifestFile, name, agentsFile));
    }
  }
  return {};
}

Result<std::map<std::string, std::string>> loadLocalPromptFiles(
    std::string_view projectDir, const agentsfile::Manifest& manifest) {
  std::map<std::string, std::string> files;
  for (const auto& prompt : manifest.ListPrompts()) {
    auto confined = confinedPromptPath(projectDir, prompt.Name, prompt.Path);
    if (!confined) return confined.error();
    const std::string& path = *confined;
    auto info = platform::StatFile(path);
    if (!info) {
      if (platform::IsNotExist(info.error())) {
        return Error(fmt::format("prompt file {} for {} does not exist", path, prompt.Name));
      }
      return info.error().Wrap(fmt::format("stat prompt file {} for {}", path, prompt.Name));
    }
    if (info->isDirectory)
      return Error(fmt::format("prompt file {} for {} is a directory", path, prompt.Name));
    if (!info->isRegular)
      return Error(fmt::format("prompt file {} for {} is not a regular file", path, prompt.Name));
    files[prompt.Name] = path;
  }
  return files;
}

namespace {

Result<platform::DirectoryLock> lockProject(const std::string& agentsFile, platform::LockMode mode,
                                            const ProjectAccess& access) {
  platform::LockWait wait;
  wait.subject = agentsFile;
  wait.noticeAfter = access.NoticeAfter;
  wait.giveUpAfter = access.GiveUpAfter;
  if (access.WaitNotices != nullptr) {
    wait.onWaiting = [&agentsFile, &access] {
      // Only a notice: a failure to show it must not stop the command.
      (void)access.WaitNotices->Write(
          fmt::format("Waiting for another qen process to finish with {}...\n", agentsFile));
    };
  }
  return platform::LockDirectory(platform::DirPath(agentsFile), mode, wait);
}

// Takes the project directory as access says, with any unfinished change of an earlier run
// completed or taken back first (which needs the exclusive lock, if only for a moment).
Result<platform::DirectoryLock> lockAndRecover(const std::string& agentsFile,
                                               const ProjectAccess& access) {
  const std::string dir = platform::DirPath(agentsFile);
  auto lock = lockProject(agentsFile, access.Mode, access);
  if (!lock) return lock.error();
  platform::FileSystem& fs = platform::RealFileSystem();
  auto unfinished = hasUnfinishedCommit(fs, dir);
  if (!unfinished) return unfinished.error();
  if (!*unfinished) return lock;
  if (access.Mode == platform::LockMode::Shared) {
    lock->release();
    lock = lockProject(agentsFile, platform::LockMode::Exclusive, access);
    if (!lock) return lock.error();
  }
  if (auto s = recoverCommit(fs, dir); !s) return s.error();
  if (access.Mode == platform::LockMode::Shared) {
    lock->release();
    return lockProject(agentsFile, platform::LockMode::Shared, access);
  }
  return lock;
}

}  // namespace

Result<ProjectState> loadProjectState(const std::string& agentsFile, bool createIfMissing,
                                      const ProjectAccess& access) {
  ProjectState state;
  state.AgentsFile = agentsFile;
  state.ManifestFile = manifestPathForAgents(agentsFile);
  auto lock = lockAndRecover(agentsFile, access);
  if (!lock) return lock.error();
  state.Lock = std::make_shared<platform::DirectoryLock>(std::move(*lock));

  auto document = loadDocumentFile(agentsFile);
  if (!document) return document.error();
  if (auto s = checkManifestInsideProject(state.projectDirectory(), state.ManifestFile); !s)
    return s.error();
  const bool writer = access.Mode == platform::LockMode::Exclusive;
  std::string manifestText;
  auto manifest = loadProjectFile<agentsfile::Manifest>(
      state.ManifestFile, agentsfile::ParseManifest, writer ? &manifestText : nullptr);
  if (!manifest) return manifest.error();
  if (writer && manifest->has_value()) {
    state.ManifestAsLoaded = std::make_shared<const LoadedManifest>(
        LoadedManifest{std::move(manifestText), (*manifest)->clone()});
  }

  if (document->has_value()) {
    state.Document = std::move(**document);
    if (manifest->has_value()) {
      state.Manifest = std::move(**manifest);
    } else if (state.Document.ManagedBlockCount() == 0) {
      state.Manifest = agentsfile::NewManifest();
    } else {
      return Error(fmt::format(
          "manifest file {} does not exist but AGENTS file {} contains QEN-managed sections",
          state.ManifestFile, agentsFile));
    }
  } else if (manifest->has_value()) {
    return Error(fmt::format("manifest file {} exists but AGENTS file {} does not exist",
                             state.ManifestFile, agentsFile));
  } else if (createIfMissing) {
    state.Manifest = agentsfile::NewManifest();
    return state;
  } else {
    return Error(fmt::format("AGENTS file {} does not exist", agentsFile));
  }

  if (auto s =
          ensureProjectConsistency(state.Document, state.Manifest, agentsFile, state.ManifestFile);
      !s) {
    return s.error();
  }
  auto prompts = loadLocalPromptFiles(state.projectDirectory(), state.Manifest);
  if (!prompts) return prompts.error();
  state.PromptFiles = std::move(*prompts);
  return state;
}

std::string ProjectState::projectDirectory() const { return platform::DirPath(AgentsFile); }

std::string ProjectState::promptAbsolutePath(std::string_view storedPath) const {
  if (platform::IsAbsPath(storedPath)) return platform::CleanPath(storedPath);
  return platform::JoinPath({projectDirectory(), storedPath});
}

std::optional<std::string> ProjectState::promptRelativePath(std::string_view name) const {
  for (const auto& prompt : Manifest.ListPrompts()) {
    if (prompt.Name == name) return prompt.Path;
  }
  return std::nullopt;
}

std::string ProjectState::displayPromptPath(std::string_view name) const {
  if (const auto* prompt = Manifest.findPrompt(name)) return prompt->Path;
  for (const auto& removal : PromptRemovals) {
    if (auto rel = platform::RelPath(projectDirectory(), removal)) return platform::CleanPath(*rel);
  }
  return defaultPromptRelativePath(name);
}

void deletePromptRemoval(std::vector<std::string>& removals, std::string_view path) {
  std::erase(removals, path);
}

void ProjectState::stagePromptWrite(const std::string& name, const std::string& path,
                                    std::string content) {
  deletePromptRemoval(PromptRemovals, path);
  PromptFiles[name] = path;
  PromptWrites[path] = std::move(content);
}

void ProjectState::stagePromptRemoval(const std::string& name, const std::string& path) {
  PromptFiles.erase(name);
  PromptWrites.erase(path);
  if (std::find(PromptRemovals.begin(), PromptRemovals.end(), path) == PromptRemovals.end()) {
    PromptRemovals.push_back(path);
  }
}

Status writeProjectState(const ProjectState& project) {
  auto plan = planProjectWrite(project);
  if (!plan) return plan.error();
  return commitProjectWrite(*plan);
}

}  // namespace qen::qencli
