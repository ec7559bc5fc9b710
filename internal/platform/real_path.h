#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace qen::platform {

// The absolute path that `path` finally names, the way the kernel would walk it: relative paths
// start at the working directory, every symbolic link on the way is followed (also one whose
// target does not exist yet), and ".." steps back from where a link led. From the first element
// that does not exist on, the rest is taken lexically.
Result<std::string> ResolvePath(const std::string& path);

// Whether `path` is `dir` or lies below it; both are compared lexically, as given.
bool IsWithinDir(std::string_view dir, std::string_view path);

}  // namespace qen::platform
