/*
 * Forwards every call to the real file system. Mutating calls are counted by step(), while reads
 * are only checked by dead(). With failAt 3, the third mutating call fails with EIO. Without
 * crash, the fourth and later calls go through again; with crash, the third and every later call
 * fail, reads included. A failAt of 0 with crash fails everything from the start, and without
 * crash no call ever fails, because the count is compared after it is incremented and first
 * reaches 1.
 */
#include "internal/fakes/faulty_file_system.h"

#include <cerrno>

namespace qen::fakes {

std::optional<Error> FaultyFileSystem::dead() const {
  if (crash_ && steps_ >= failAt_) return Error::System(EIO, "input/output error");
  return std::nullopt;
}

std::optional<Error> FaultyFileSystem::step() {
  // Checking for death before counting freezes steps_ once the crash has happened.
  if (auto e = dead()) return e;
  ++steps_;
  if (steps_ == failAt_) return Error::System(EIO, "input/output error");
  return std::nullopt;
}

Result<std::optional<platform::FileStat>> FaultyFileSystem::Stat(const std::string& path) {
  if (auto e = dead()) return *e;
  return real_.Stat(path);
}

Result<std::string> FaultyFileSystem::ReadFile(const std::string& path) {
  if (auto e = dead()) return *e;
  return real_.ReadFile(path);
}

Status FaultyFileSystem::WriteNewFile(const std::string& path, std::string_view content,
                                      mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner) {
  // With crash set, every write whose step fails, the fatal one and any later one, first writes
  // the first half of the content (7 bytes give 3) and discards that write's status.
  if (auto e = step()) {
    // A crash half way through a write leaves part of the file behind.
    if (crash_) (void)real_.WriteNewFile(path, content.substr(0, content.size() / 2), mode, owner);
    return *e;
  }
  return real_.WriteNewFile(path, content, mode, owner);
}

Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  if (auto e = step()) return *e;
  return real_.Rename(from, to);
}

Status FaultyFileSystem::Remove(const std::string& path) {
  if (auto e = step()) return *e;
  return real_.Remove(path);
}

Status FaultyFileSystem::SyncDirectory(const std::string& dir) {
  if (auto e = step()) return *e;
  return real_.SyncDirectory(dir);
}

Status FaultyFileSystem::MakeDirs(const std::string& path, mode_t mode) {
  if (auto e = step()) return *e;
  return real_.MakeDirs(path, mode);
}

Result<std::vector<std::string>> FaultyFileSystem::ListDirectory(const std::string& dir) {
  if (auto e = dead()) return *e;
  return real_.ListDirectory(dir);
}

}  // namespace qen::fakes
