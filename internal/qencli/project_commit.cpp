/*
 * Replaces a set of files all or none, with a journal in a given directory as the record of what
 * is under way. commitFiles checks every target first, writes the journal as pending, stages each
 * new content in a temporary file beside its target, then rewrites the journal as decided and
 * hands it to completeCommit, which renames the temporaries over their targets and removes the
 * files marked for removal. writeJournal swaps the journal in whole, so recoverCommit later finds
 * it either pending, and throws the temporaries away, or decided, and repeats the steps. Each step
 * tolerates having already happened.
 */
#include "internal/qencli/project_commit.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <set>

#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::qencli {

namespace {

// Mode of a staged file whose target does not exist yet; a replaced file takes its target's
// permissions instead.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kPromptDirectoryMode = 0755;
constexpr std::string_view kJournalMagic = "qen-commit-journal 1";
constexpr std::string_view kStatePending = "pending";
constexpr std::string_view kStateDecided = "decided";
constexpr std::string_view kReplace = "replace";
constexpr std::string_view kRemove = "remove";
constexpr std::string_view kEnd = "end";

// One step of the commit: a staged temporary renamed over its target, or a removal.
struct Step {
  std::string temp;  // empty for a removal
  std::string target;
};

// While decided is false the staged files can still be thrown away; once true the renames must be
// carried out, by this run or the next.
struct Journal {
  bool decided = false;
  std::vector<Step> steps;
};

std::string journalPath(const std::string& dir) {
  return platform::JoinPath({dir, kCommitJournalName});
}

std::string journalTempPath(const std::string& dir) { return journalPath(dir) + ".new"; }

std::string tempName() {
  // Seeded once per process; the pid and 64 random bits printed as 16 hex digits keep names from
  // two processes or two calls apart.
  static std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{}{}-{:016x}.tmp", kCommitFilePrefix, ::getpid(), generator());
}

// Paths in the journal are relative to its directory where they can be, so that a later run
// from another working directory finds the same files.
std::string toJournal(const std::string& dir, const std::string& path) {
  if (platform::IsAbsPath(path)) return path;
  // When no relative form can be found, the path is stored as given.
  auto rel = platform::RelPath(dir, path);
  return rel ? *rel : path;
}

std::string fromJournal(const std::string& dir, const std::string& path) {
  if (platform::IsAbsPath(path)) return path;
  return platform::JoinPath({dir, path});
}

// NUL-separated fields: no path can contain one.
std::string encodeJournal(const std::string& dir, const Journal& journal) {
  std::string out;
  const auto field = [&out](std::string_view text) {
    out += text;
    out += '\0';
  };
  field(kJournalMagic);
  field(journal.decided ? kStateDecided : kStatePending);
  for (const auto& step : journal.steps) {
    if (step.temp.empty()) {
      field(kRemove);
    } else {
      field(kReplace);
      field(toJournal(dir, step.temp));
    }
    field(toJournal(dir, step.target));
  }
  field(kEnd);
  return out;
}

Result<Journal> decodeJournal(const std::string& dir, std::string_view text) {
  std::vector<std::string> fields;
  // Each NUL closes one field; bytes after the last NUL stay in text and make the journal count as
  // damaged.
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) break;
    fields.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  const auto corrupt = [&] {
    return Error(fmt::format("commit journal {} is damaged", journalPath(dir)));
  };
  // The shortest valid journal is magic, state and end, with no steps.
  if (!text.empty() || fields.size() < 3 || fields.front() != kJournalMagic ||
      fields.back() != kEnd) {
    return corrupt();
  }
  Journal journal;
  if (fields[1] == kStateDecided) {
    journal.decided = true;
  } else if (fields[1] != kStatePending) {
    return corrupt();
  }
  // Walks the step records between the state field and the end marker: "replace" takes a temporary
  // and a target, "remove" only a target. For magic, pending, replace, T, P, end (six fields), i
  // goes from 2 to 5 and the loop stops.
  for (std::size_t i = 2; i + 1 < fields.size();) {
    if (fields[i] == kReplace && i + 2 < fields.size()) {
      journal.steps.push_back({fromJournal(dir, fields[i + 1]), fromJournal(dir, fields[i + 2])});
      i += 3;
    } else if (fields[i] == kRemove) {
      journal.steps.push_back({"", fromJournal(dir, fields[i + 1])});
      i += 2;
    } else {
      return corrupt();
    }
  }
  return journal;
}

// Replaces the journal as one step, so it is always either the old or the new state.
Status writeJournal(platform::FileSystem& fs, const std::string& dir, const Journal& journal) {
  const std::string temp = journalTempPath(dir);
  if (auto s = fs.WriteNewFile(temp, encodeJournal(dir, journal), kNewFileMode, std::nullopt); !s)
    return s;
  // The journal path still holds the previous journal, or none, so only the temporary needs taking
  // back.
  if (auto s = fs.Rename(temp, journalPath(dir)); !s) {
    (void)fs.Remove(temp);
    return s;
  }
  // The sync makes the rename durable before any later step relies on it.
  return fs.SyncDirectory(dir);
}

// Only a missing file counts as gone; any other failure stays an error.
bool isNotExist(const Status& s) { return !s && s.error().FindErrno() == ENOENT; }

// Takes an undecided commit back: its temporary files and its journal go. Best effort: what
// stays behind is swept by the next run.
void discardCommit(platform::FileSystem& fs, const std::string& dir, const Journal& journal) {
  for (const auto& step : journal.steps) {
    if (!step.temp.empty()) (void)fs.Remove(step.temp);
  }
  (void)fs.Remove(journalPath(dir));
  (void)fs.SyncDirectory(dir);
}

// Carries out a decided commit; every step may already have happened before.
Status completeCommit(platform::FileSystem& fs, const std::string& dir, const Journal& journal) {
  // Directories are gathered in a set so each is synced once, after all renames and before the
  // journal goes away. Removing the journal last means an interruption anywhere before it leaves
  // the steps to be repeated.
  std::set<std::string> dirs;
  for (const auto& step : journal.steps) {
    dirs.insert(platform::DirPath(step.target));
    if (step.temp.empty()) {
      // A target already missing was removed by an earlier attempt.
      if (auto s = fs.Remove(step.target); !s && !isNotExist(s))
        return s.error().Wrap(fmt::format("remove {}", step.target));
      continue;
    }
    auto staged = fs.Stat(step.temp);
    if (!staged) return staged.error().Wrap(fmt::format("stat {}", step.temp));
    if (!staged->has_value()) continue;  // renamed before the interruption
    if (auto s = fs.Rename(step.temp, step.target); !s)
      return s.error().Wrap(fmt::format("write {}", step.target));
  }
  for (const auto& d : dirs) {
    if (auto s = fs.SyncDirectory(d); !s) return s.error().Wrap(fmt::format("sync {}", d));
  }
  if (auto s = fs.Remove(journalPath(dir)); !s && !isNotExist(s))
    return s.error().Wrap(fmt::format("remove {}", journalPath(dir)));
  (void)fs.SyncDirectory(dir);
  return {};
}

std::string writeContext(const FileWrite& file) {
  // Prompt files are named as such in error messages.
  return fmt::format("{} {}", file.role == FileWrite::Role::Prompt ? "write prompt file" : "write",
                     file.path);
}

}  // namespace

Status commitFiles(platform::FileSystem& fs, const std::string& journalDir,
                   const std::vector<FileWrite>& files) {
  // No files means no journal is written at all.
  if (files.empty()) return {};
  struct Staging {
    const FileWrite* file;
    Step step;
    mode_t mode = kNewFileMode;
    std::optional<std::pair<uid_t, gid_t>> owner;
  };
  std::vector<Staging> staging;
  Journal journal;
  // Everything that can be checked without changing anything comes first.
  for (const auto& file : files) {
    // Mode and owner start as for a new file and are overwritten from the target if it exists, so
    // a replacement keeps the old file's permissions, owner and group.
    Staging entry{&file, {}, kNewFileMode, std::nullopt};
    // A write without content is a removal, and the file has to exist: a missing one fails here,
    // before anything changes.
    if (!file.content) {
      auto info = fs.Stat(file.path);
      if (!info) return info.error().Wrap(fmt::format("remove prompt file {}", file.path));
      if (!info->has_value()) {
        return platform::SystemError(ENOENT, "remove", file.path)
            .Wrap(fmt::format("remove prompt file {}", file.path));
      }
      entry.step.target = file.path;
    } else {
      // Symlinks are resolved so the file they lead to is replaced and the link stays. The
      // temporary sits in the resolved target's directory so the rename stays within one
      // directory.
      auto target = platform::ResolveSymlinks(file.path);
      if (!target) return target.error().Wrap(writeContext(file));
      auto info = fs.Stat(*target);
      if (!info) return info.error().Wrap(writeContext(file));
      if (info->has_value()) {
        if (!(*info)->isRegular)
          return Error(fmt::format("{}: not a regular file", writeContext(file)));
        entry.mode = (*info)->permissions;
        entry.owner = std::make_pair((*info)->owner, (*info)->group);
      }
      entry.step.target = *target;
      entry.step.temp = platform::JoinPath({platform::DirPath(*target), tempName()});
    }
    // The journal gets the same steps as the staging list, in the same order.
    journal.steps.push_back(entry.step);
    staging.push_back(std::move(entry));
  }

  // The journal goes first, so that a run stopped while staging leaves nothing unaccounted for.
  // It sits beside AGENTS.md, the first file, and a failure to write it is reported as that.
  if (auto s = writeJournal(fs, journalDir, journal); !s) {
    (void)fs.Remove(journalTempPath(journalDir));
    (void)fs.Remove(journalPath(journalDir));
    return s.error().Wrap(writeContext(files.front()));
  }
  for (const auto& entry : staging) {
    if (!entry.file->content) continue;
    if (entry.file->role == FileWrite::Role::Prompt) {
      // A prompt's directory may not exist yet and must be there before its temporary can be
      // written into it.
      if (auto s = fs.MakeDirs(platform::DirPath(entry.file->path), kPromptDirectoryMode); !s) {
        // The journal is still pending, so taking back the staged files leaves the old project.
        discardCommit(fs, journalDir, journal);
        return s.error().Wrap(fmt::format("create prompt directory for {}", entry.file->path));
      }
    }
    if (auto s = fs.WriteNewFile(entry.step.temp, *entry.file->content, entry.mode, entry.owner);
        !s) {
      discardCommit(fs, journalDir, journal);
      return s.error().Wrap(writeContext(*entry.file));
    }
  }

  // Every new file is staged; from here the change goes ahead once this state is on disk.
  journal.decided = true;
  if (auto s = writeJournal(fs, journalDir, journal); !s) {
    // Whether the decision reached the disk is unknown when only the sync failed: the next run
    // acts on what the journal says.
    auto text = fs.ReadFile(journalPath(journalDir));
    // Rereads the journal to learn which state actually reached the disk.
    auto written = text ? decodeJournal(journalDir, *text) : Result<Journal>(text.error());
    // Still pending or unreadable: the commit is taken back and reported as failed. A decided
    // journal falls through to completion.
    if (!written || !written->decided) {
      journal.decided = false;
      discardCommit(fs, journalDir, journal);
      return s.error().Wrap(writeContext(files.front()));
    }
  }
  // A failure here leaves the decided journal in place for recoverCommit.
  if (auto s = completeCommit(fs, journalDir, journal); !s) {
    return s.error().Wrap(fmt::format(
        "the change to {} is incomplete and the next qen run completes it", files.front().path));
  }
  return {};
}

Result<bool> hasUnfinishedCommit(platform::FileSystem& fs, const std::string& journalDir) {
  // A leftover temporary journal counts as well, since recoverCommit has to clear it.
  for (const auto& path : {journalPath(journalDir), journalTempPath(journalDir)}) {
    auto info = fs.Stat(path);
    if (!info) return info.error().Wrap(fmt::format("stat {}", path));
    if (info->has_value()) return true;
  }
  return false;
}

Status recoverCommit(platform::FileSystem& fs, const std::string& journalDir) {
  // A journal that never replaced the previous one holds nothing that was decided.
  if (auto s = fs.Remove(journalTempPath(journalDir)); !s && !isNotExist(s))
    return s.error().Wrap(fmt::format("remove {}", journalTempPath(journalDir)));
  auto text = fs.ReadFile(journalPath(journalDir));
  if (!text) {
    // No journal means no commit was under way.
    if (platform::IsNotExist(text.error())) return {};
    return text.error().Wrap(fmt::format("read {}", journalPath(journalDir)));
  }
  auto journal = decodeJournal(journalDir, *text);
  // A damaged journal stops recovery with every file left as found.
  if (!journal) return journal.error();
  // Unlike discardCommit, failures to remove are reported, so the journal stays until its
  // temporaries are gone.
  if (!journal->decided) {
    for (const auto& step : journal->steps) {
      if (step.temp.empty()) continue;
      if (auto s = fs.Remove(step.temp); !s && !isNotExist(s))
        return s.error().Wrap(fmt::format("remove {}", step.temp));
    }
    if (auto s = fs.Remove(journalPath(journalDir)); !s && !isNotExist(s))
      return s.error().Wrap(fmt::format("remove {}", journalPath(journalDir)));
    (void)fs.SyncDirectory(journalDir);
    return {};
  }
  // Repeats every step; completeCommit skips the renames that already happened.
  if (auto s = completeCommit(fs, journalDir, *journal); !s)
    return s.error().Wrap("complete the interrupted change");
  return {};
}

}  // namespace qen::qencli
