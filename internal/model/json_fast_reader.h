#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qen::model::detail {

// The deepest nesting the fast reader descends into; deeper texts are left to the general
// parser, which keeps its own stack on the heap.
inline constexpr int kFastReaderMaxDepth = 256;

// Reads the common shape of a service reply straight from the text: strings are scanned in
// runs and appended whole, large ones reserved once. It accepts a subset of what nlohmann's
// parser accepts and builds the same value for it; for anything else (any error, bytes that
// are not UTF-8, a byte-order mark, numbers it cannot convert exactly, deep nesting) it returns
// nothing and the caller parses the text the general way, so errors keep their messages.
// Without `wholeText` the first value is taken and whatever follows it is left unread.
std::optional<nlohmann::json> ParseJSONFast(std::string_view text, bool wholeText);

// For the tests and the fuzzer, which hold the fast reader to the general parser:
// nlohmann's own reading of the text (without the U+FFFD cleaning in front of it), or nothing
// where it refuses the text.
std::optional<nlohmann::json> ParseJSONGeneral(std::string_view text, bool wholeText);
// Equal values of the same types all the way down, the sign of a zero included: 1, 1u and 1.0
// compare equal otherwise.
bool SameJSON(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace qen::model::detail
