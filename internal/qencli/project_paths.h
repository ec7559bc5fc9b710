#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace qen::qencli {

// The path of the prompt file that the manifest entry `name` records as `storedPath`, for the
// project whose AGENTS.md lies in `projectDir`: an absolute stored path cleaned, a relative one
// joined to the project directory. A cloned project is outside input, so the path is refused
// unless it lies inside the project directory once symbolic links are followed (a prompt file,
// or `.qen-prompts`, may be a link only to a place inside the project).
Result<std::string> confinedPromptPath(std::string_view projectDir, std::string_view name,
                                       std::string_view storedPath);

// The manifest beside AGENTS.md, which a cloned project may make a link: it is read and
// replaced through the link, so the link must lead to a place inside the project directory.
Status checkManifestInsideProject(std::string_view projectDir, const std::string& manifestFile);

}  // namespace qen::qencli
