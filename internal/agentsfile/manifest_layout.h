#pragma once

#include <string_view>

#include "internal/agentsfile/manifest.h"

// A third reader of the manifest text, for the one layout that Manifest::Render writes: keys
// at columns 0, 6 and 8 under dashes at columns 4 and 8, plain or double-quoted one-line
// scalars, LF line ends. It reads such a text line by line without a YAML parser and declines
// everything else (comments, flow style, other indentation, unknown or repeated keys, nulls,
// anything libyaml would refuse), so that the general readers keep deciding every text it is
// not sure of.
namespace qen::agentsfile::detail {

// Fills `out` (which starts empty) with the entries and returns true when the text has the
// written layout and reads exactly as the event reader reads it; false leaves `out` in an
// unspecified state.
bool DecodeManifestLayout(std::string_view text, Manifest& out);

}  // namespace qen::agentsfile::detail
