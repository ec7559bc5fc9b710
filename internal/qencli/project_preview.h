#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/qencli/output.h"
#include "internal/qencli/project_write.h"

namespace qen::qencli {

// The bytes of the file as it is now; absent when it does not exist.
Result<std::optional<std::string>> readCurrentBytes(const std::string& path);

// The plan without the files whose new bytes equal the ones on disk (a removal of a file that
// is already gone included).
Result<ProjectWritePlan> dropUnchangedFiles(const ProjectWritePlan& plan);

// What a dry run prints for the plan: one unified diff per file whose bytes change, from its
// current bytes (a/PATH, or /dev/null for a new file) to the new ones (b/PATH, or /dev/null
// for a removal), coloured like `pr diff` and separated by blank lines. PATH is relative to
// workingDir where it can be. Empty when no file changes.
Result<std::string> renderWritePreview(const Terminal& terminal, const ProjectWritePlan& plan,
                                       std::string_view workingDir);

// The last line of every dry run.
inline constexpr std::string_view kDryRunNotice = "Dry run: nothing was written.";

// Prints a dry run: the preview of the plan, the notices as warnings, then kDryRunNotice.
Status writeDryRun(const Terminal& out, const ProjectWritePlan& plan,
                   const std::vector<std::string>& notices);

}  // namespace qen::qencli
