/*
 * Converts 128-bit identifiers between 16 bytes and text. Parse chooses a form by length alone
 * (36, 32, 38 or 45 characters) and hands the digits, with or without the canonical hyphens, to
 * parseDigits, which fills the bytes two digits at a time. String writes them back as lower-case
 * 8-4-4-4-12 groups, and Random fills them from one shared 64-bit generator before fixing the
 * version and variant bits.
 */
#include "internal/model/uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "internal/base/text.h"

namespace qen::model {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error formatError() { return Error("invalid UUID format"); }

// Reads 32 hexadecimal digits, skipping the hyphens of the canonical form when `hyphens`.
Result<UUID> parseDigits(std::string_view text, bool hyphens) {
  if (hyphens && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) {
    return formatError();
  }
  std::array<std::uint8_t, 16> bytes{};
  std::size_t pos = 0;
  for (auto& byte : bytes) {
    // Steps over the hyphen at 8, 13, 18 and 23: after four bytes pos is 8 and becomes 9. Each
    // byte is high digit times 16 plus low, so "6b" gives 6*16+11 = 107.
    if (hyphens && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) ++pos;
    const int hi = hexValue(text[pos]);
    const int lo = hexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return formatError();
    byte = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return UUID(bytes);
}

}  // namespace

Result<UUID> UUID::Parse(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  switch (text.size()) {
    case 36:
      return parseDigits(text, true);
    case 32:
      return parseDigits(text, false);
    case 38:
      // Drops the first and last characters and reads the 36 between them as the canonical form.
      return parseDigits(text.substr(1, 36), true);
    case 45:
      if (ToLowerASCII(text.substr(0, kUrnPrefix.size())) != kUrnPrefix) {
        return Error("invalid urn prefix: " + Quote(text.substr(0, kUrnPrefix.size())));
      }
      return parseDigits(text.substr(kUrnPrefix.size()), true);
    default:
      return Error(fmt::format("invalid UUID length: {}", text.size()));
  }
}

UUID UUID::Random() {
  static std::mt19937_64 generator{std::random_device{}()};
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t value = generator();
    for (std::size_t j = 0; j < 8; ++j, value >>= 8)
      bytes[i + j] = static_cast<std::uint8_t>(value);
  }
  // Sets the high nibble of byte 6 to 4, which String prints at index 14; byte 8 gets 10 as its
  // top two bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3Fu) | 0x80u);  // RFC 4122 variant
  return UUID(bytes);
}

std::string UUID::String() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes_[i]);
  }
  return out;
}

bool UUID::IsZero() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace qen::model
