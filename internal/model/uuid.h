#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace qen::model {

// A 128-bit identifier. Parsed from the canonical 36-character form (either letter case),
// 32 bare hexadecimal digits, the canonical form behind "urn:uuid:" (prefix in any case), or
// the canonical form with one extra character at each end ("{...}"); always written in the
// canonical lower-case form.
class UUID {
 public:
  UUID() = default;
  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Result<UUID> Parse(std::string_view text);
  // A new random (version 4) identifier.
  static UUID Random();

  [[nodiscard]] std::string String() const;
  [[nodiscard]] bool IsZero() const;
  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const UUID&, const UUID&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace qen::model
