#include "internal/qencli/project_paths.h"

#include <fmt/format.h>

#include "internal/platform/path.h"
#include "internal/platform/real_path.h"

namespace qen::qencli {

Result<std::string> confinedPromptPath(std::string_view projectDir, std::string_view name,
                                       std::string_view storedPath) {
  const std::string path = platform::IsAbsPath(storedPath)
                               ? platform::CleanPath(storedPath)
                               : platform::JoinPath({projectDir, storedPath});
  auto root = platform::ResolvePath(std::string(projectDir));
  if (!root) return root.error().Wrap(fmt::format("resolve project directory {}", projectDir));
  auto target = platform::ResolvePath(path);
  if (!target) return target.error().Wrap(fmt::format("resolve prompt file {} for {}", path, name));
  // The file itself must be a place inside the project, not the project directory.
  if (*target == *root || !platform::IsWithinDir(*root, *target)) {
    return Error(
        fmt::format("prompt file {} for {} lies outside the project directory", path, name));
  }
  return path;
}

}  // namespace qen::qencli
