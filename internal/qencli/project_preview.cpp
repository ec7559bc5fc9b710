#include "internal/qencli/project_preview.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"
#include "internal/qencli/pr_diff.h"
#include "internal/textdiff/unified_diff.h"

namespace qen::qencli {

namespace {

constexpr std::size_t kDiffContext = 3;
constexpr std::string_view kNoFile = "/dev/null";
constexpr std::string_view kNoFinalLineFeed = "\\ No newline at end of file\n";

// The file's lines, each with its LF. A last line without one carries the marker line that
// `patch` reads as "no line feed here", so applying the diff gives back the exact bytes.
std::vector<std::string> fileLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(fmt::format("{}\n{}", text.substr(start), kNoFinalLineFeed));
      break;
    }
    lines.emplace_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// The path as the user would type it from the working directory: plan paths are relative to
// it already unless the project was named by an absolute path.
std::string displayPath(const std::string& path, std::string_view workingDir) {
  if (!platform::IsAbsPath(path) || workingDir.empty()) return path;
  auto relative = platform::RelPath(workingDir, path);
  if (!relative || StartsWith(*relative, "..")) return path;
  return *relative;
}

}  // namespace

Result<std::optional<std::string>> readCurrentBytes(const std::string& path) {
  auto bytes = platform::ReadFile(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (platform::IsNotExist(bytes.error())) return std::optional<std::string>();
  return bytes.error();
}

Result<ProjectWritePlan> dropUnchangedFiles(const ProjectWritePlan& plan) {
  ProjectWritePlan changed;
  for (const auto& file : plan.files) {
    auto current = readCurrentBytes(file.path);
    if (!current) return current.error();
    if (*current != file.content) changed.files.push_back(file);
  }
  return changed;
}

Result<std::string> renderWritePreview(const Terminal& terminal, const ProjectWritePlan& plan,
                                       std::string_view workingDir) {
  std::vector<std::string> entries;
  for (const auto& file : plan.files) {
    auto current = readCurrentBytes(file.path);
    if (!current) return current.error();
    if (*current == file.content) continue;
    const std::string path = displayPath(file.path, workingDir);
    const textdiff::UnifiedDiffOptions options{
        current->has_value() ? "a/" + path : std::string(kNoFile),
        file.content ? "b/" + path : std::string(kNoFile), kDiffContext};
    const std::string diff = textdiff::UnifiedDiff(fileLines(current->value_or("")),
                                                   fileLines(file.content.value_or("")), options);
    // A new or removed empty file has no lines to show.
    if (diff.empty()) continue;
    entries.push_back(colorizeUnifiedDiff(terminal, TrimRightChars(diff, "\n")));
  }
  return Join(entries, "\n\n");
}

Status writeDryRun(const Terminal& out, const ProjectWritePlan& plan,
                   const std::vector<std::string>& notices) {
  // Without a working directory the paths are shown as the plan names them.
  auto cwd = platform::WorkingDirectory();
  const std::string workingDir = cwd ? *cwd : std::string();
  auto preview = renderWritePreview(out, plan, workingDir);
  if (!preview) return preview.error();
  if (!preview->empty()) {
    if (auto s = writeString(out.out(), *preview + "\n"); !s) return s;
  }
  for (const auto& notice : notices) {
    if (auto s = writeStyledLine(out, Style::Warning, notice); !s) return s;
  }
  return writeStyledLine(out, Style::Info, kDryRunNotice);
}

}  // namespace qen::qencli
