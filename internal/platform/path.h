#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/base/result.h"

// Lexical path operations: they never touch the file system and never resolve links.
namespace qen::platform {

// Collapses repeated separators, drops "." elements, resolves ".." against the element
// before it where there is one (and drops it at the root), removes a trailing separator.
// An empty result is ".".
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// Everything before the last separator, cleaned; "." when there is no separator.
std::string DirPath(std::string_view path);

// The last element of the path; "." for an empty path, "/" for the root.
std::string BasePath(std::string_view path);

bool IsAbsPath(std::string_view path);

// The lexical path that leads from directory `base` to `target`. It cannot be formed when
// one of the two is absolute and the other is not, or when `base` climbs out with "..".
Result<std::string> RelPath(std::string_view base, std::string_view target);

}  // namespace qen::platform
