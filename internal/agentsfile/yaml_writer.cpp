#include "internal/agentsfile/yaml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>

#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

constexpr std::size_t kIndent = 4;
constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Plain texts that YAML 1.1 or 1.2 readers take for a boolean or a null.
bool isReservedWord(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "true", "false", "yes", "no", "on", "off", "y", "n", "null", "~", "=", "<<"};
  // Compared in ASCII lower case without building the lower-case text: this runs for every
  // scalar of a manifest.
  const auto lowerEquals = [](char textChar, char wordChar) {
    if (textChar >= 'A' && textChar <= 'Z') textChar = static_cast<char>(textChar - 'A' + 'a');
    return textChar == wordChar;
  };
  const auto sameIgnoringCase = [&](std::string_view word) {
    return word.size() == text.size() &&
           std::equal(text.begin(), text.end(), word.begin(), lowerEquals);
  };
  return std::any_of(kWords.begin(), kWords.end(), sameIgnoringCase);
}

// Numbers in any of their YAML forms (decimal, 0x1F, 0o7, 1e3, .5, +.inf, .nan, 1_000,
// dates) start with a digit, or with a sign or dot before a digit or dot; the others are the
// infinities and not-a-number in their three spellings, and a lone dot (a YAML 1.1 float).
bool looksNumeric(std::string_view text) {
  if (isDigit(text.front())) return true;
  if (text == ".") return true;
  std::string_view magnitude = text;
  if (magnitude.front() == '+' || magnitude.front() == '-') magnitude.remove_prefix(1);
  static constexpr std::array<std::string_view, 6> kSpecial = {".inf", ".Inf", ".INF",
                                                               ".nan", ".NaN", ".NAN"};
  if (std::find(kSpecial.begin(), kSpecial.end(), magnitude) != kSpecial.end()) return true;
  if (text.size() < 2) return false;
  const bool signOrDot = text[0] == '+' || text[0] == '-' || text[0] == '.';
  return signOrDot && (isDigit(text[1]) || text[1] == '.');
}

// Runes that may not stand unescaped in a YAML stream or that readers treat as line breaks
// or byte-order marks.
bool isEscapedRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return true;
  if (r >= 0x80 && r <= 0x9F) return true;
  if (r == 0x2028 || r == 0x2029 || r == 0xFEFF) return true;
  return (r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF);
}

bool hasUnsafeRune(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Printable ASCII, the usual byte, is one safe rune.
    if (const auto byte = static_cast<unsigned char>(text[pos]); byte >= 0x20 && byte < 0x7F) {
      ++pos;
      continue;
    }
    const DecodedRune r = DecodeRune(text, pos);
    if (!r.valid || isEscapedRune(r.rune)) return true;
    // Other white space than the ASCII space may be taken for a separator.
    if (r.rune >= 0x80 && IsSpaceRune(r.rune)) return true;
    pos += r.size;
  }
  return false;
}

std::string doubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = DecodeRune(text, pos);
    if (!r.valid) {
      // A byte that is no UTF-8 has no escape (\xHH would be the code point U+00HH); the
      // reader passes it through unchanged.
      out += text[pos];
      pos += 1;
      continue;
    }
    switch (r.rune) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      default:
        if (r.rune < 0x20 || r.rune == 0x7F) {
          out += fmt::format("\\x{:02X}", static_cast<unsigned>(r.rune));
        } else if (isEscapedRune(r.rune) && r.rune > 0xFFFF) {
          // \u takes exactly four digits: U+1FFFF as \u1FFFF would read back as U+1FFF "F".
          out += fmt::format("\\U{:08X}", static_cast<unsigned>(r.rune));
        } else if (isEscapedRune(r.rune)) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(r.rune));
        } else {
          out += text.substr(pos, r.size);
        }
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace

namespace detail {

bool needsQuotes(std::string_view text) {
  if (text.empty()) return true;
  // A word of ASCII letters, digits, '_', '-', '.' and '/' that starts with a letter or '_', as
  // nearly every name is, meets none of the rules below but the reserved words, which are all
  // letters and at most five of them.
  const auto wordStart = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto wordChar = [&](char c) {
    return wordStart(c) || isDigit(c) || c == '-' || c == '.' || c == '/';
  };
  if (wordStart(text.front()) && std::all_of(text.begin(), text.end(), wordChar)) {
    return text.size() <= 5 && isReservedWord(text);
  }
  // Text that starts and ends with a visible ASCII character has nothing to trim.
  const auto visible = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!(visible(text.front()) && visible(text.back())) && TrimSpace(text) != text) return true;
  if (kIndicators.find(text.front()) != std::string_view::npos) return true;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
      text.back() == ':') {
    return true;
  }
  return isReservedWord(text) || looksNumeric(text) || hasUnsafeRune(text);
}

}  // namespace detail

std::string YamlScalar(std::string_view text) {
  return detail::needsQuotes(text) ? doubleQuoted(text) : std::string(text);
}

namespace {

void appendScalar(std::string& out, std::string_view text) {
  if (detail::needsQuotes(text)) {
    out += doubleQuoted(text);
  } else {
    out += text;
  }
}

}  // namespace

void YamlWriter::startLine(std::size_t column) {
  if (dashPending_) {
    out_.append(column - 2, ' ');
    out_ += "- ";
    dashPending_ = false;
  } else {
    out_.append(column, ' ');
  }
}

void YamlWriter::Field(std::string_view key, std::string_view text) {
  assert(!levels_.back().sequence);
  startLine(levels_.back().column);
  out_ += key;
  out_ += ": ";
  appendScalar(out_, text);
  out_ += '\n';
}

void YamlWriter::IntField(std::string_view key, std::int64_t value) {
  assert(!levels_.back().sequence);
  startLine(levels_.back().column);
  out_ += fmt::format("{}: {}\n", key, value);
}

void YamlWriter::BoolField(std::string_view key, bool value) {
  assert(!levels_.back().sequence);
  startLine(levels_.back().column);
  out_ += key;
  out_ += value ? ": true\n" : ": false\n";
}

void YamlWriter::BeginSequence(std::string_view key) {
  assert(!levels_.back().sequence);
  const std::size_t column = levels_.back().column;
  startLine(column);
  out_ += key;
  out_ += ":\n";
  levels_.push_back({true, (column / kIndent + 1) * kIndent});
}

void YamlWriter::EndSequence() {
  assert(levels_.back().sequence);
  levels_.pop_back();
}

void YamlWriter::BeginItem() {
  assert(levels_.back().sequence);
  levels_.push_back({false, levels_.back().column + 2});
  dashPending_ = true;
}

void YamlWriter::EndItem() {
  assert(!levels_.back().sequence && levels_.size() > 1);
  if (dashPending_) {
    startLine(levels_.back().column);
    out_ += "{}\n";
  }
  levels_.pop_back();
}

void YamlWriter::Item(std::string_view text) {
  assert(levels_.back().sequence);
  out_.append(levels_.back().column, ' ');
  out_ += "- ";
  appendScalar(out_, text);
  out_ += '\n';
}

}  // namespace qen::agentsfile
