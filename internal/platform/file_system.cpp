/*
 * Provides the FileSystem used outside tests, each operation a thin layer over POSIX calls that
 * turns errno into an Error. WriteNewFile creates, fills, syncs and closes a file that must not
 * already exist, and removes it again on any failure. Rename and SyncDirectory let a caller move
 * such a file into place.
 */
#include "internal/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/platform/fs.h"

namespace qen::platform {

namespace {

Error reason(int err) { return Error::System(err, SystemErrorText(err)); }

class realFileSystem final : public FileSystem {
 public:
  Result<std::optional<FileStat>> Stat(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // A file on the path where a directory should be means nothing exists there either.
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileStat>();
      return reason(errno);
    }
    // The mode keeps the permission bits together with set-user-ID, set-group-ID and sticky, and
    // drops the file type bits.
    return std::optional<FileStat>(FileStat{S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                                            st.st_mode & 07777, st.st_uid, st.st_gid});
  }

  Result<std::string> ReadFile(const std::string& path) override {
    return platform::ReadFile(path);
  }

  Status WriteNewFile(const std::string& path, std::string_view content, mode_t mode,
                      std::optional<std::pair<uid_t, gid_t>> owner) override {
    // O_EXCL makes this fail if the path exists; 0600 keeps the file private until fchmod sets the
    // requested mode, which, unlike the open mode, the umask does not narrow.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return reason(errno);
    // Closes and removes the file, so a failed write leaves nothing behind.
    const auto fail = [&](int err) -> Status {
      ::close(fd);
      ::unlink(path.c_str());
      return reason(err);
    };
    // Replacing a file must not hand it to whoever runs qen (root, for one); a process that
    // may not give files away keeps its own.
    if (owner && ::fchown(fd, owner->first, owner->second) != 0 && errno != EPERM)
      return fail(errno);
    if (::fchmod(fd, mode) != 0) return fail(errno);
    while (!content.empty()) {
      const ssize_t n = ::write(fd, content.data(), content.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      content.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flushes the content to storage before success is reported; a failure here also removes the
    // file.
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(path.c_str());
      return reason(err);
    }
    return {};
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return reason(errno);
    return {};
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return reason(errno);
    return {};
  }

  Status SyncDirectory(const std::string& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return reason(errno);
    const int rc = ::fsync(fd);
    // Reads errno before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory at all; that is no reason to fail.
    if (rc != 0 && err != EINVAL && err != EROFS) return reason(err);
    return {};
  }

  Status MakeDirs(const std::string& path, mode_t mode) override {
    auto s = platform::MakeDirs(path, mode);
    // Keeps only the errno from the error, EIO when it carries none, so the result has the same
    // shape as the other methods.
    if (!s) return reason(s.error().FindErrno().value_or(EIO));
    return {};
  }

  Result<std::vector<std::string>> ListDirectory(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return reason(errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; clearing errno first lets the code tell
    // the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      // Names come back in readdir order, without the self and parent entries.
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return reason(err);
    return names;
  }
};

}  // namespace

// One static instance serves every caller.
FileSystem& RealFileSystem() {
  static realFileSystem fs;
  return fs;
}

}  // namespace qen::platform
