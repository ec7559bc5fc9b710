#pragma once

#include <optional>
#include <string_view>

#include "internal/agentsfile/manifest.h"
#include "internal/base/result.h"

// Two readers of the manifest text that agree on every document both can read: the event
// reader on libyaml, fast and small, fills the entries straight from the parser's events;
// the node reader on yaml-cpp builds a node tree first. ParseManifest uses the event reader
// and hands the text to the node reader only when libyaml cannot parse it, so that the
// message for a broken file stays the one users have always seen.
namespace qen::agentsfile::detail {

// The entries of the first document into `out` (which starts empty), with the node
// reader's rules and error texts; nullopt when libyaml refuses the text.
std::optional<qen::Status> DecodeManifestEvents(std::string_view text, Manifest& out);

// The same with yaml-cpp's node tree.
qen::Status DecodeManifestNodes(std::string_view text, Manifest& out);

}  // namespace qen::agentsfile::detail
