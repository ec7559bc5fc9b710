/*
 * Implements the file-system functions declared in fs.h on top of POSIX calls, turning each failed
 * call's errno into an Error::System through SystemError. ReadFile and ReadFilePieces share
 * readRegularFile, which checks the file type both before and after the open and then streams the
 * file in 64 KiB pieces. WriteFileAtomically first follows links with ResolveSymlinks, then writes
 * a uniquely named temporary file beside the target, syncs it and renames it over the target.
 * FileDescriptor closes any descriptor left open on an early return.
 */
#include "internal/platform/fs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "internal/platform/path.h"

namespace qen::platform {

std::string SystemErrorText(int errnoValue) {
  std::array<char, 256> buf{};
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnoValue, buf.data(), buf.size());
  std::string out = text != nullptr ? text : "unknown error";
  // Lowers only a leading capital that is not followed by another capital: "No such file or
  // directory" becomes "no such file or directory", while a text that opens with an acronym keeps
  // its case.
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z' &&
      !(out.size() > 1 && out[1] >= 'A' && out[1] <= 'Z')) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

Error SystemError(int errnoValue, std::string_view op, std::string_view path) {
  return Error::System(errnoValue, fmt::format("{} {}: {}", op, path, SystemErrorText(errnoValue)));
}

bool IsNotExist(const Error& error) {
  const auto e = error.FindErrno();
  return e && *e == ENOENT;
}

namespace {

// Owns one descriptor and closes it when destroyed; a negative value owns nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and reports the failure of close itself.
  int close() {
    const int rc = ::close(fd_);
    // Marks the descriptor closed so that the destructor does not close it a second time.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status writeAll(int fd, std::string_view data, const std::string& path) {
  // write may accept only part of the data; the loop continues from the first unwritten byte until
  // everything is written.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string randomSuffix() {
  // Seeded once per process, so successive calls return different suffixes; each is 16 hex digits
  // of one 64-bit draw.
  static std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{:016x}", generator());
}

// ReadFile's checks and reads; `size` learns the file's size before the first piece.
Status readRegularFile(const std::string& path, const std::function<void(std::size_t)>& size,
                       const std::function<void(std::string_view)>& piece) {
  // A device or a FIFO in place of a file must fail at once: /dev/zero never ends and a FIFO
  // blocks the open until a writer comes. Directories fail on read as they always did.
  const auto notRegular = [&] { return Error(fmt::format("open {}: not a regular file", path)); };
  struct stat st {};
  // A failed stat is ignored here so that the open below reports the real errno, such as ENOENT
  // for a missing file.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return notRegular();
  // O_NONBLOCK in case a FIFO was put there since; fstat tells what was opened.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return SystemError(errno, "open", path);
  // The file may have been replaced between the stat and the open, so the type is checked again on
  // what was actually opened.
  if (::fstat(fd.get(), &st) != 0) return SystemError(errno, "stat", path);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return notRegular();
  // Not called for an empty file, so `size` never hears zero.
  if (st.st_size > 0) size(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "read", path);
    }
    // A directory passes both type checks and fails here, because read returns an error for it.
    if (n == 0) return {};
    piece(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  std::string content;
  const Status read = readRegularFile(
      path, [&](std::size_t size) { content.reserve(size); },
      [&](std::string_view piece) { content.append(piece); });
  if (!read) return read.error();
  return content;
}

Status ReadFilePieces(const std::string& path, const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& piece) {
  return readRegularFile(path, size, piece);
}

Result<std::string> WorkingDirectory() {
  std::array<char, PATH_MAX> buf{};
  if (::getcwd(buf.data(), buf.size()) == nullptr) return SystemError(errno, "getcwd", ".");
  return std::string(buf.data());
}

Result<FileInfo> StatFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemError(errno, "stat", path);
  FileInfo info;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.permissions = st.st_mode & 07777;
  return info;
}

Status MakeDirs(const std::string& path, mode_t mode) {
  // Only paths that do not exist are created, parents first; an existing directory counts as
  // success, and anything else in the way fails with ENOTDIR.
  const std::string clean = CleanPath(path);
  struct stat st {};
  if (::stat(clean.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SystemError(ENOTDIR, "mkdir", clean);
  }
  const std::string parent = DirPath(clean);
  // DirPath returning its own input marks the top of the path, which ends the recursion.
  if (parent != clean) {
    if (auto s = MakeDirs(parent, mode); !s) return s;
  }
  // EEXIST is accepted because the directory may have been created after the stat above.
  if (::mkdir(clean.c_str(), mode) != 0 && errno != EEXIST)
    return SystemError(errno, "mkdir", clean);
  return {};
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return SystemError(errno, "remove", path);
  return {};
}

Result<std::string> ResolveSymlinks(const std::string& path) {
  std::string current = path;
  // The kernel gives up after 40 links as well.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return SystemError(errno, "lstat", current);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    // st_size is the length of the link text; when it is zero, 4096 bytes are used instead, plus
    // one spare byte.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return SystemError(errno, "readlink", current);
    target.resize(static_cast<std::size_t>(n));
    // A relative target is taken from the link's own directory: dir/AGENTS.md → "CLAUDE.md"
    // becomes dir/CLAUDE.md.
    current = IsAbsPath(target) ? target : JoinPath({DirPath(current), target});
  }
  return SystemError(ELOOP, "open", path);
}

Status WriteFileAtomically(const std::string& path, std::string_view content, mode_t newFileMode) {
  // Errors carry the bare reason: the caller names the file it was writing.
  const auto reason = [](int err) { return Error::System(err, SystemErrorText(err)); };
  // The rename must replace the final file and not the link, so the temporary file goes beside the
  // resolved target.
  auto target = ResolveSymlinks(path);
  if (!target) return target.error();
  mode_t mode = newFileMode;
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return reason(errno);
  }

  const std::string dir = DirPath(*target);
  const std::string tempPath =
      JoinPath({dir, fmt::format(".{}.{}.tmp", BasePath(*target), randomSuffix())});
  // O_EXCL ensures that an existing file is never opened; the file stays 0600 until fchmod sets
  // the real mode.
  FileDescriptor fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return reason(errno);

  auto fail = [&](int err) -> Status {
    ::unlink(tempPath.c_str());
    return reason(err);
  };
  // fchmod is not subject to the umask, so the mode chosen above applies exactly.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (auto s = writeAll(fd.get(), content, tempPath); !s)
    return fail(s.error().FindErrno().value_or(EIO));
  if (::fsync(fd.get()) != 0) return fail(errno);
  // A failing close can still report a write error, so its result is checked before the rename.
  if (fd.close() != 0) return fail(errno);
  if (::rename(tempPath.c_str(), target->c_str()) != 0) return fail(errno);
  // Make the rename itself durable; a failure here no longer risks the content.
  if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

}  // namespace qen::platform
