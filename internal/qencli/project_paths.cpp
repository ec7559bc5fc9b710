#include "internal/qencli/project_paths.h"

#include <fmt/format.h>

#include "internal/platform/path.h"
#include "internal/platform/real_path.h"

namespace qen::qencli {

namespace {

// Refuses the file at path, named `what` in messages, unless it is a place inside the project
// directory once links are followed (the project directory itself is no such place).
Status checkInside(std::string_view projectDir, const std::string& path, std::string_view what) {
  auto root = platform::ResolvePath(std::string(projectDir));
  if (!root) return root.error().Wrap(fmt::format("resolve project directory {}", projectDir));
  auto target = platform::ResolvePath(path);
  if (!target) return target.error().Wrap(fmt::format("resolve {}", what));
  if (*target != *root && platform::IsWithinDir(*root, *target)) return {};
  return Error(fmt::format("{} lies outside the project directory", what));
}

}  // namespace

Result<std::string> confinedPromptPath(std::string_view projectDir, std::string_view name,
                                       std::string_view storedPath) {
  const std::string path = platform::IsAbsPath(storedPath)
                               ? platform::CleanPath(storedPath)
                               : platform::JoinPath({projectDir, storedPath});
  if (auto s = checkInside(projectDir, path, fmt::format("prompt file {} for {}", path, name)); !s)
    return s.error();
  return path;
}

Status checkManifestInsideProject(std::string_view projectDir, const std::string& manifestFile) {
  return checkInside(projectDir, manifestFile, fmt::format("manifest file {}", manifestFile));
}

}  // namespace qen::qencli
