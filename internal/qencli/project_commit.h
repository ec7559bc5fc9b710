#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/platform/file_system.h"
#include "internal/qencli/project_write.h"

namespace qen::qencli {

// Every hidden file of a commit starts with this, so they are easy to recognise and sweep.
inline constexpr std::string_view kCommitFilePrefix = ".qen-commit-";
// The journal of a commit that is under way, in the project directory.
inline constexpr std::string_view kCommitJournalName = ".qen-commit-journal";

// Replaces all the files or none. Every new file is written and synced beside the file it
// replaces first, so a full disk or a read-only directory fails before anything changes; a
// journal in journalDir then records the decision to replace, so that a run stopped half way
// is completed by recoverCommit. A failure after that decision leaves the journal for the next
// run and says so.
Status commitFiles(platform::FileSystem& fs, const std::string& journalDir,
                   const std::vector<FileWrite>& files);

// Whether a commit left a journal behind in journalDir.
Result<bool> hasUnfinishedCommit(platform::FileSystem& fs, const std::string& journalDir);

// Completes a decided commit that was interrupted, or removes the temporary files of one that
// was not decided yet. Nothing to do is no error. Call it under the exclusive project lock.
Status recoverCommit(platform::FileSystem& fs, const std::string& journalDir);

}  // namespace qen::qencli
