#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/platform/file_system.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

// One file a command changes: its complete new bytes, or its removal.
struct FileWrite {
  enum class Role { Agents, Manifest, Prompt };
  Role role = Role::Agents;
  std::string path;                    // as named in messages; prompt paths resolved
  std::optional<std::string> content;  // absent: the file is removed
  friend bool operator==(const FileWrite&, const FileWrite&) = default;
};

// Everything a command writes, rendered before the first file is touched. The same plan is
// committed, previewed as diffs, or trimmed to the files whose bytes change.
struct ProjectWritePlan {
  // In write order: AGENTS.md, the manifest, prompt removals, prompt writes.
  std::vector<FileWrite> files;
};

// Renders the document and the manifest and lists the staged prompt file changes. Both
// rendered files are read back first; one that would not give back what is in memory fails.
Result<ProjectWritePlan> planProjectWrite(const ProjectState& project);

// Carries the plan out as one unit (all files or none, see commitFiles), with the journal in
// the directory of the plan's first file, AGENTS.md. Interrupts wait until it is complete.
Status commitProjectWrite(const ProjectWritePlan& plan);
Status commitProjectWrite(const ProjectWritePlan& plan, platform::FileSystem& fs);

}  // namespace qen::qencli
