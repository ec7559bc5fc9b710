#include "internal/agentsfile/manifest_layout.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/text.h"

namespace qen::agentsfile::detail {
namespace {

// Characters that make a plain scalar something else when they come first.
constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

// The bytes of one non-ASCII rune at `pos` that libyaml takes as part of a one-line scalar,
// or 0: it must be UTF-8, printable in libyaml's sense, no line break (U+0085, U+2028,
// U+2029) and no byte-order mark, which libyaml skips at the start of a line.
std::size_t scalarRuneSize(std::string_view text, std::size_t pos) {
  const DecodedRune r = DecodeRune(text, pos);
  if (!r.valid || r.rune < 0xA0) return 0;
  if (r.rune == 0x2028 || r.rune == 0x2029 || r.rune == 0xFEFF) return 0;
  if (r.rune == 0xFFFE || r.rune == 0xFFFF) return 0;
  return r.size;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The plain spellings of null, which leave a field as it was.
bool isNullWord(std::string_view text) {
  return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

bool hexValue(std::string_view digits, char32_t& out) {
  char32_t value = 0;
  for (const char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  out = value;
  return true;
}

// A double-quoted scalar that closes at the end of the line, with the escapes the writer
// uses; any other escape is left to the general readers.
bool readQuoted(std::string_view value, std::string& out) {
  out.clear();
  std::size_t pos = 1;
  while (pos < value.size()) {
    const auto c = static_cast<unsigned char>(value[pos]);
    if (c == '"') return pos + 1 == value.size();
    if (c >= 0x80) {
      const std::size_t size = scalarRuneSize(value, pos);
      if (size == 0) return false;
      out.append(value.substr(pos, size));
      pos += size;
      continue;
    }
    if (isControl(c)) return false;
    if (c != '\\') {
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    if (pos + 1 >= value.size()) return false;
    const char escape = value[pos + 1];
    pos += 2;
    std::size_t digits = 0;
    switch (escape) {
      case '0':
        out += '\0';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return false;
    }
    if (digits == 0) continue;
    char32_t rune = 0;
    if (pos + digits > value.size() || !hexValue(value.substr(pos, digits), rune)) return false;
    if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) return false;
    AppendRune(out, rune);
    pos += digits;
  }
  return false;
}

// A text value: a plain scalar that reads as exactly its bytes, or a double-quoted one.
bool readText(std::string_view value, std::string& out) {
  if (value.empty()) return false;
  if (value.front() == '"') return readQuoted(value, out);
  if (value.front() == ' ' || kIndicators.find(value.front()) != std::string_view::npos) {
    return false;
  }
  // Trailing blanks are not part of a plain scalar, and a final colon makes it a key.
  if (value.back() == ' ' || value.back() == ':' || isNullWord(value)) return false;
  for (std::size_t pos = 0; pos < value.size();) {
    const auto c = static_cast<unsigned char>(value[pos]);
    if (c >= 0x80) {
      const std::size_t size = scalarRuneSize(value, pos);
      if (size == 0) return false;
      pos += size;
      continue;
    }
    if (isControl(c)) return false;
    // ": " starts a mapping value and " #" a comment; the first character is no '#'.
    if (c == ':' && value[pos + 1] == ' ') return false;
    if (c == '#' && value[pos - 1] == ' ') return false;
    ++pos;
  }
  out.assign(value);
  return true;
}

bool readBool(std::string_view value, bool& out) {
  if (value == "true" || value == "True" || value == "TRUE") {
    out = true;
    return true;
  }
  if (value == "false" || value == "False" || value == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

bool readInt(std::string_view value, std::int64_t& out) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  return ec == std::errc() && end == value.data() + value.size();
}

// "key: value" or "key:" with nothing after it (a list follows).
struct KeyLine {
  std::string_view key;
  std::string_view value;
  bool list = false;
};

bool splitKey(std::string_view rest, KeyLine& out) {
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  out.key = rest.substr(0, colon);
  const std::string_view after = rest.substr(colon + 1);
  out.list = after.empty();
  if (out.list) return true;
  if (after.front() != ' ') return false;
  out.value = after.substr(1);
  return true;
}

// Marks a key of a mapping as seen; false when it was seen before.
bool once(unsigned& seen, unsigned bit) {
  if ((seen & bit) != 0) return false;
  seen |= bit;
  return true;
}

class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text) : text_(text) { advance(); }

  bool Read(Manifest& out) {
    unsigned seen = 0;
    while (has_) {
      KeyLine k;
      if (!indentedBy(0) || !splitKey(line_, k)) return false;
      if (k.key == "version") {
        if (!once(seen, 1U) || k.list || !readInt(k.value, out.Version)) return false;
        advance();
      } else if (k.key == "instructions") {
        if (!once(seen, 2U) || !k.list) return false;
        advance();
        if (!readEntries(out.Instructions, &LayoutReader::instructionField)) return false;
      } else if (k.key == "profiles") {
        if (!once(seen, 4U) || !k.list) return false;
        advance();
        if (!readEntries(out.Profiles, &LayoutReader::profileField)) return false;
      } else if (k.key == "prompts") {
        if (!once(seen, 8U) || !k.list) return false;
        advance();
        if (!readEntries(out.Prompts, &LayoutReader::promptField)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t kEntryDash = 4;
  static constexpr std::size_t kEntryKey = 6;
  static constexpr std::size_t kNameDash = 8;

  // The next line, without its LF, becomes the current one.
  void advance() {
    has_ = next_ < text_.size();
    if (!has_) return;
    std::size_t end = text_.find('\n', next_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(next_, end - next_);
    next_ = end + 1;
  }

  // Exactly n spaces, then something else.
  [[nodiscard]] bool indentedBy(std::size_t n) const {
    return line_.size() > n && line_[n] != ' ' && line_.find_first_not_of(' ') == n;
  }

  // Exactly n spaces, a dash and one space, then something else.
  [[nodiscard]] bool startsItem(std::size_t n) const {
    return line_.size() > n + 2 && line_[n] == '-' && line_[n + 1] == ' ' && line_[n + 2] != ' ' &&
           line_.find_first_not_of(' ') == n;
  }

  // Mapping items at the entry column; each field reads its own lines.
  // The entries of the list that starts at the current line, at most: its lines that start
  // with the entry dash, up to the next line at column 0. Reserving them saves the copies and
  // the spare room of a growing list, a megabyte on a large project.
  [[nodiscard]] std::size_t entriesAhead() const {
    constexpr std::string_view kDash = "    - ";
    std::size_t count = 0;
    auto pos = static_cast<std::size_t>(line_.data() - text_.data());
    while (pos < text_.size() && text_[pos] == ' ') {
      if (text_.substr(pos, kDash.size()) == kDash) ++count;
      const std::size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    return count;
  }

  template <typename Entry, typename Field>
  bool readEntries(std::vector<Entry>& out, Field field) {
    if (!has_ || !startsItem(kEntryDash)) return false;
    out.reserve(entriesAhead());
    do {
      Entry& entry = out.emplace_back();
      unsigned seen = 0;
      if (!(this->*field)(entry, line_.substr(kEntryKey), seen)) return false;
      while (has_ && indentedBy(kEntryKey)) {
        if (!(this->*field)(entry, line_.substr(kEntryKey), seen)) return false;
      }
    } while (has_ && startsItem(kEntryDash));
    return true;
  }

  // Text items at the name column.
  bool readNames(std::vector<std::string>& out) {
    if (!has_ || !startsItem(kNameDash)) return false;
    do {
      if (!readText(line_.substr(kNameDash + 2), out.emplace_back())) return false;
      advance();
    } while (has_ && startsItem(kNameDash));
    return true;
  }

  bool textField(unsigned& seen, unsigned bit, const KeyLine& k, std::string& out) {
    if (!once(seen, bit) || k.list || !readText(k.value, out)) return false;
    advance();
    return true;
  }

  bool namesField(unsigned& seen, unsigned bit, const KeyLine& k, std::vector<std::string>& out) {
    if (!once(seen, bit) || !k.list) return false;
    advance();
    return readNames(out);
  }

  bool instructionField(ManifestInstruction& entry, std::string_view rest, unsigned& seen) {
    KeyLine k;
    if (!splitKey(rest, k)) return false;
    if (k.key == "name") return textField(seen, 1U, k, entry.Name);
    if (k.key == "direct") {
      if (!once(seen, 2U) || k.list || !readBool(k.value, entry.Direct)) return false;
      advance();
      return true;
    }
    if (k.key == "profiles") return namesField(seen, 4U, k, entry.Profiles);
    return false;
  }

  bool profileField(ManifestProfile& entry, std::string_view rest, unsigned& seen) {
    KeyLine k;
    if (!splitKey(rest, k)) return false;
    if (k.key == "name") return textField(seen, 1U, k, entry.Name);
    if (k.key == "instructions") return namesField(seen, 2U, k, entry.Instructions);
    return false;
  }

  bool promptField(ManifestPrompt& entry, std::string_view rest, unsigned& seen) {
    KeyLine k;
    if (!splitKey(rest, k)) return false;
    if (k.key == "name") return textField(seen, 1U, k, entry.Name);
    if (k.key == "path") return textField(seen, 2U, k, entry.Path);
    return false;
  }

  std::string_view text_;
  std::size_t next_ = 0;
  std::string_view line_;
  bool has_ = false;
};

}  // namespace

bool DecodeManifestLayout(std::string_view text, Manifest& out) {
  return LayoutReader(text).Read(out);
}

}  // namespace qen::agentsfile::detail
