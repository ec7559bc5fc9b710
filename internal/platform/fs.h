#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

// File system access. Failures of system calls are Error::System values whose text reads
// "OPERATION PATH: reason" with the operating system's reason in lower case, and whose
// errno stays reachable (see IsNotExist).
namespace qen::platform {

// strerror in the lower-case style of the rest of the messages ("no such file or directory").
std::string SystemErrorText(int errnoValue);

// An Error::System for a failed call: "op path: reason".
Error SystemError(int errnoValue, std::string_view op, std::string_view path);

// True when the error, or one it wraps, says that a file does not exist (ENOENT).
bool IsNotExist(const Error& error);

// The whole content of a regular file (after links). A device, FIFO or socket fails with
// "open PATH: not a regular file" before anything is read or waited for.
Result<std::string> ReadFile(const std::string& path);
// The same reading, with the same errors, handing each piece to `piece` as it is read, so that
// a large file need not be held whole; `size` learns the file's size before the first piece.
Status ReadFilePieces(const std::string& path, const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& piece);

// The process's current working directory, absolute.
Result<std::string> WorkingDirectory();

struct FileInfo {
  bool isDirectory = false;
  bool isRegular = false;
  mode_t permissions = 0;  // the permission bits only
};
// The status of the file at path, following symbolic links.
Result<FileInfo> StatFile(const std::string& path);

// Creates the directory and every missing parent with the given permissions
// (subject to the umask, like mkdir -p).
Status MakeDirs(const std::string& path, mode_t mode);

Status RemoveFile(const std::string& path);

// Replaces the file at path with content as one step: the content goes to a new file in the
// same directory, is flushed to disk and then renamed over the target, so that a failure at
// any point leaves the old file as it was and no temporary file behind. An existing file keeps
// its permissions; a new one gets `newFileMode`. When path is a symbolic link the link stays
// and its target is replaced.
Status WriteFileAtomically(const std::string& path, std::string_view content, mode_t newFileMode);

// The path a chain of symbolic links at path finally names (the path itself when it is no
// link, or when the final target does not exist yet).
Result<std::string> ResolveSymlinks(const std::string& path);

}  // namespace qen::platform
