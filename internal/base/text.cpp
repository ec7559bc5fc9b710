/*
 * Decodes, encodes and classifies UTF-8 code points and builds the string helpers on top of them:
 * trimming, splitting, joining, prefix tests and quoting. Every decoder reports a malformed byte
 * as an invalid rune of size one, so the scanning loops in TrimSpace, Fields and Quote advance at
 * least one byte per step and visit each byte. Quote combines the decoder, the printable test and
 * AppendRune to copy each character or replace it with an escape.
 */
#include "internal/base/text.h"

#include <fmt/format.h>

namespace qen {

DecodedRune DecodeRune(std::string_view text, std::size_t pos) {
  // Returning the replacement character with size one lets callers step past a single bad byte and
  // try the next byte as a new start.
  constexpr DecodedRune kInvalid{U'\uFFFD', 1, false};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t size = 0;
  char32_t rune = 0;
  char32_t min = 0;
  // Each lead byte fixes the length, the payload bits it carries and the smallest code point that
  // length may encode. 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only
  // values past U+10FFFF, so they fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07u, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (pos + size > text.size()) return kInvalid;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char b = byte(pos + i);
    // Each following byte must have the form 10xxxxxx and adds its low six bits: E4 B8 AD gives
    // 0x4, then 0x138, then 0x4E2D.
    if ((b & 0xC0u) != 0x80u) return kInvalid;
    rune = (rune << 6) | (b & 0x3Fu);
  }
  // Rejects overlong forms such as E0 80 80, which decodes to 0 and is below the three-byte
  // minimum of 0x800, as well as values past U+10FFFF and UTF-16 surrogates.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return kInvalid;
  return {rune, size, true};
}

DecodedRune DecodeLastRune(std::string_view text) {
  // A UTF-8 sequence is at most four bytes long; try the longest valid one that ends here.
  const std::size_t n = text.size();
  // Continuation bytes at the end are skipped until the first byte that could lead a sequence, and
  // that byte must decode to exactly the bytes up to the end. For "a" C3 A9, C3 at size 2 decodes
  // to two bytes and is returned; for "a" A9, 'a' decodes to one byte, not two, so the loop stops.
  for (std::size_t size = 1; size <= 4 && size <= n; ++size) {
    const std::size_t start = n - size;
    if ((static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) continue;
    const DecodedRune r = DecodeRune(text, start);
    if (r.valid && r.size == size) return r;
    break;
  }
  return {U'\uFFFD', 1, false};
}

// Encodes the value as given, without range or surrogate checks. For U+00E9: 0xC0 | (0xE9 >> 6) =
// 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return r >= U'\u2000' && r <= U'\u200A';
  }
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedRune r = DecodeRune(text, begin);
    if (!r.valid || !IsSpaceRune(r.rune)) break;
    begin += r.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Decoding only the part after begin keeps the backward scan out of runes the forward loop
    // already removed, so end never passes begin.
    const DecodedRune r = DecodeLastRune(text.substr(begin, end - begin));
    if (!r.valid || !IsSpaceRune(r.rune)) break;
    end -= r.size;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const DecodedRune r = DecodeRune(text, pos);
    const bool space = r.valid && IsSpaceRune(r.rune);
    if (space && start != std::string_view::npos) {
      fields.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += r.size;
  }
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
  return fields;
}

std::string_view TrimRightChars(std::string_view text, std::string_view chars) {
  // chars is a set of bytes, not a suffix; npos means every byte is in the set or the text is
  // empty, giving an empty view.
  const std::size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size check must come first, or the subtraction would wrap and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // The text after the last separator is always a piece, so an empty text yields one empty piece
    // and a trailing separator a trailing empty one.
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

// Printable in the sense of a quoted text: letters, marks, numbers, punctuation, symbols and
// the ASCII space. Controls, format characters and the other spaces are escaped.
bool isPrintableRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;
  if (r != U' ' && IsSpaceRune(r)) return false;
  if (r == 0xAD || (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E)) return false;
  if ((r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // Matches any code point whose low sixteen bits are FFFE or FFFF, the last two noncharacters of
  // every plane.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune r = DecodeRune(text, pos);
    // A byte that starts no valid sequence becomes its own \xHH escape, and the bytes after it are
    // decoded afresh.
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      pos += 1;
      continue;
    }
    pos += r.size;
    switch (r.rune) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\a':
        out += "\\a";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintableRune(r.rune)) {
      AppendRune(out, r.rune);
    } else if (r.rune < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.rune));
    } else if (r.rune < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.rune));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(r.rune));
    }
  }
  out += '"';
  return out;
}

}  // namespace qen
