/*
 * Turns a path into an absolute one with every symbolic link followed, while still accepting a
 * path whose tail does not exist. A queue holds the elements still to visit; a relative path gets
 * the working directory's elements in front of its own. Each element is checked with lstat against
 * the prefix resolved so far, and a link's target elements go to the front of the queue, starting
 * again from the root when the target is absolute. After the first missing element the remaining
 * elements are joined lexically. IsWithinDir compares the resolved strings on element boundaries.
 */
#include "internal/platform/real_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>

#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::platform {

namespace {

// The kernel gives up after 40 links as well.
constexpr int kMaxLinks = 40;

// Empty elements from repeated, leading or trailing separators are dropped, and the rest go to the
// front in their order, so a link's target is visited before whatever followed the link.
void pushElements(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) elements.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), elements.begin(), elements.end());
}

// A working directory that does not fit the 4096-byte buffer makes getcwd fail, and that failure
// is returned.
Result<std::string> workingDirectory() {
  std::array<char, 4096> buf{};
  if (::getcwd(buf.data(), buf.size()) == nullptr) return SystemError(errno, "getcwd", ".");
  return std::string(buf.data());
}

}  // namespace

Result<std::string> ResolvePath(const std::string& path) {
  std::deque<std::string> pending;
  pushElements(pending, path);
  if (!IsAbsPath(path)) {
    auto cwd = workingDirectory();
    if (!cwd) return cwd.error();
    // Pushed after the path's own elements but to the front, so the working directory's elements
    // are visited first.
    pushElements(pending, *cwd);
  }
  // Holds no trailing separator, and "/" is added only when the result is returned.
  std::string resolved;  // "" stands for the root
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    const std::string element = std::move(pending.front());
    pending.pop_front();
    if (element == ".") continue;
    // Because the links before it are already resolved, ".." leads to the parent of a link's
    // target, not of the link itself; at the root, rfind finds 0 and the prefix stays empty.
    if (element == "..") {
      const std::size_t slash = resolved.rfind('/');
      resolved.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    std::string next = resolved;
    next += '/';
    next += element;
    // Nothing can exist below a missing element, so the rest is appended without lstat, though
    // ".." still removes an element.
    if (missing) {
      resolved = std::move(next);
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // Only ENOENT and ENOTDIR mean "missing"; any other lstat error, such as a denied
      // permission, fails the whole call.
      if (errno != ENOENT && errno != ENOTDIR) return SystemError(errno, "lstat", next);
      missing = true;
      resolved = std::move(next);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    // Links are counted across the whole resolution, so the 41st link met fails with ELOOP.
    if (++links > kMaxLinks) return SystemError(ELOOP, "open", path);
    // Sized from the link size lstat reported, with 4096 when it reports zero.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return SystemError(errno, "readlink", next);
    target.resize(static_cast<std::size_t>(n));
    // resolved still holds the link's directory here, so a relative target resolves from there,
    // while an absolute one restarts from the root.
    if (IsAbsPath(target)) resolved.clear();
    pushElements(pending, target);
  }
  return resolved.empty() ? std::string("/") : resolved;
}

// The prefix must end at an element boundary, so "/a/bc" is not within "/a/b"; a dir of "/"
// contains every absolute path.
bool IsWithinDir(std::string_view dir, std::string_view path) {
  if (dir == "/") return IsAbsPath(path);
  if (path.substr(0, dir.size()) != dir) return false;
  return path.size() == dir.size() || path[dir.size()] == '/';
}

}  // namespace qen::platform
