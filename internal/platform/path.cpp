/*
 * Lexical operations on "/"-separated path strings that never consult the file system. CleanPath
 * produces the normal form that JoinPath, DirPath and RelPath return; BasePath and IsAbsPath work
 * on the raw string. RelPath cleans both of its paths, walks their shared leading elements and
 * builds the answer from ".." steps followed by the rest of the target.
 */
#include "internal/platform/path.h"

#include <algorithm>
#include <vector>

namespace qen::platform {

// Builds a stack of kept elements. Example: "a/b/../../.." keeps a and b, the first ".." pops b,
// the second pops a, and the third finds nothing to pop in a relative path and is kept, giving
// "..".
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  // The condition uses <= so the element after the last separator is seen; pos = next + 1 then
  // steps past the end and ends the loop.
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view element = path.substr(pos, next - pos);
    pos = next + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." cancels the element before it unless that element is itself "..", so "../../a"
      // keeps both; at the root there is nothing above, and "/../a" becomes "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // An all-empty input gives "" rather than CleanPath's "."; otherwise ".", "x" joins to "./x" and
  // cleans to "x".
  return joined.empty() ? std::string() : CleanPath(joined);
}

std::string DirPath(std::string_view path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos) return ".";
  // The last separator is kept so that "/AGENTS.md" cleans to "/" rather than to an empty string.
  return CleanPath(path.substr(0, last + 1));
}

std::string BasePath(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t last = path.rfind('/');
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

bool IsAbsPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

Result<std::string> RelPath(std::string_view basePath, std::string_view targetPath) {
  const auto failure = [&] {
    return Error("Rel: can't make " + std::string(targetPath) + " relative to " +
                 std::string(basePath));
  };
  std::string base = CleanPath(basePath);
  const std::string target = CleanPath(targetPath);
  if (base == target) return std::string(".");
  // A base of "." becomes empty, so it shares no element with a relative target and the target is
  // returned whole.
  if (base == ".") base.clear();
  if (IsAbsPath(base) != IsAbsPath(target)) return failure();

  // Skip the leading elements the two paths share.
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  const std::size_t bl = base.size(), tl = target.size();
  // Compares one element at a time. For "a/b" and "a/c/d", "a" matches and "b" differs from "c".
  // The loop always breaks because identical cleaned paths already returned ".".
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    if (std::string_view(target).substr(t0, ti - t0) !=
        std::string_view(base).substr(b0, bi - b0)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A ".." left in base after the shared elements cannot be undone lexically, so ".." to "x"
  // fails.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return failure();
  if (b0 != bl) {
    // Elements of base are left: climb out of each before descending into target.
    const auto seps = static_cast<std::size_t>(
        std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(), '/'));
    std::string out = "..";
    for (std::size_t i = 0; i < seps; ++i) out += "/..";
    if (t0 != tl) {
      out += '/';
      out += target.substr(t0);
    }
    return out;
  }
  return target.substr(t0);
}

}  // namespace qen::platform
