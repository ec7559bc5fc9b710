#include "internal/model/json_fast_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "internal/base/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qen::model::detail {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101U;
constexpr std::uint64_t kHighBits = 0x8080808080808080U;

// The high bit of each of the eight bytes that needs a look of its own inside a string: a
// backslash, a control byte or a byte of a multi-byte sequence. Quotes need no test: the
// string's end is found first, and a quote before it always follows a backslash. Above the
// first such byte a borrow may mark others too; the lowest mark is always exact.
std::uint64_t specialBytes(std::uint64_t word) {
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t special = ((backslash - kOnes) & ~backslash) |  // a backslash
                                ((word - kOnes * 0x20) & ~word) |     // a byte below 0x20
                                word;                                 // a byte from 0x80 up
  return special & kHighBits;
}

bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '\\'; }

// The position of the first byte from `at` on that is not plain text, or the end.
std::size_t skipPlain(std::string_view body, std::size_t at) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, the control bytes and those from 0x80 up are
  // exactly the ones below 0x20.
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (body.size() - at >= sizeof(__m128i)) {
    __m128i chunk{};
    std::memcpy(&chunk, body.data() + at, sizeof chunk);
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, backslash), _mm_cmplt_epi8(chunk, space));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)); mask != 0)
      return at + static_cast<std::size_t>(std::countr_zero(mask));
    at += sizeof chunk;
  }
#endif
  while (body.size() - at >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, body.data() + at, sizeof word);
    if (const std::uint64_t special = specialBytes(word); special != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return at + static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
      break;
    }
    at += sizeof word;
  }
  while (at < body.size() && isPlain(static_cast<unsigned char>(body[at]))) ++at;
  return at;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The largest count of decimal digits that always fits a 64-bit integer.
constexpr std::size_t kMaxExactDigits = 18;

class FastReader {
 public:
  explicit FastReader(std::string_view text) : text_(text) {}

  bool value(nlohmann::json& out, int depth) {
    skipSpace();
    if (pos_ == text_.size()) return false;
    switch (text_[pos_]) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }

  [[nodiscard]] bool atEnd() const { return pos_ == text_.size(); }

 private:
  bool next(char c) {
    skipSpace();
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool object(nlohmann::json& out, int depth) {
    if (depth >= kFastReaderMaxDepth) return false;
    ++pos_;
    out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    if (next('}')) return true;
    for (;;) {
      skipSpace();
      if (pos_ == text_.size() || text_[pos_] != '"') return false;
      std::string key;
      if (!string(key) || !next(':')) return false;
      nlohmann::json member;
      if (!value(member, depth + 1)) return false;
      // A repeated key keeps its last value.
      members.insert_or_assign(std::move(key), std::move(member));
      if (next('}')) return true;
      if (!next(',')) return false;
    }
  }

  bool array(nlohmann::json& out, int depth) {
    if (depth >= kFastReaderMaxDepth) return false;
    ++pos_;
    out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    if (next(']')) return true;
    for (;;) {
      items.emplace_back();
      if (!value(items.back(), depth + 1)) return false;
      if (next(']')) return true;
      if (!next(',')) return false;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The position of the quote that ends the string opened before `start`: the first one after
  // an even run of backslashes.
  [[nodiscard]] std::size_t closingQuote(std::size_t start) const {
    std::size_t from = start;
    for (;;) {
      const void* hit = std::memchr(text_.data() + from, '"', text_.size() - from);
      if (hit == nullptr) return std::string_view::npos;
      const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
      std::size_t backslashes = 0;
      while (quote - backslashes > from && text_[quote - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote;
      from = quote + 1;
    }
  }

  bool string(std::string& out) {
    const std::size_t start = pos_ + 1;
    const std::size_t close = closingQuote(start);
    if (close == std::string_view::npos) return false;
    // Decoding only shortens the text, so one reservation holds all of it.
    out.reserve(close - start);
    const std::string_view body = text_.substr(0, close);
    std::size_t run = start;
    std::size_t at = start;
    for (;;) {
      at = skipPlain(body, at);
      if (at == body.size()) break;
      const auto c = static_cast<unsigned char>(body[at]);
      if (c == '\\') {
        out.append(body.substr(run, at - run));
        if (!escape(body, at, out)) return false;
        run = at;
      } else if (c < 0x20) {
        return false;
      } else {
        const DecodedRune rune = DecodeRune(body, at);
        if (!rune.valid) return false;
        at += rune.size;
      }
    }
    out.append(body.substr(run, at - run));
    pos_ = close + 1;
    return true;
  }

  static bool hex4(std::string_view body, std::size_t at, char32_t& out) {
    if (body.size() - at < 4) return false;
    out = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hexValue(body[i]);
      if (digit < 0) return false;
      out = (out << 4) | static_cast<char32_t>(digit);
    }
    return true;
  }

  // Decodes the escape at `at` (a backslash) and moves past it.
  static bool escape(std::string_view body, std::size_t& at, std::string& out) {
    if (body.size() - at < 2) return false;
    const char kind = body[at + 1];
    at += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out += kind;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t rune = 0;
    if (!hex4(body, at, rune)) return false;
    at += 4;
    if (rune >= 0xDC00 && rune <= 0xDFFF) return false;
    if (rune >= 0xD800 && rune <= 0xDBFF) {
      char32_t low = 0;
      if (body.size() - at < 2 || body[at] != '\\' || body[at + 1] != 'u' ||
          !hex4(body, at + 2, low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      at += 6;
      rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendRune(out, rune);
    return true;
  }

  bool number(nlohmann::json& out) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    const std::size_t digitsStart = pos_;
    if (pos_ == text_.size() || !isDigit(text_[pos_])) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    }
    const std::size_t digitsEnd = pos_;
    bool isFloat = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
      isFloat = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
      isFloat = true;
    }
    if (!isFloat) {
      // Longer integers may not fit; the general parser decides what they become.
      if (digitsEnd - digitsStart > kMaxExactDigits) return false;
      std::uint64_t magnitude = 0;
      for (std::size_t i = digitsStart; i < digitsEnd; ++i)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[i] - '0');
      if (negative) {
        out = -static_cast<std::int64_t>(magnitude);
      } else {
        out = magnitude;
      }
      return true;
    }
    // Correctly rounded like the C library's strtod the general parser uses; out of range
    // (either way) is left to it.
    double number = 0;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, number);
    if (ec != std::errc() || end != text_.data() + pos_ || !std::isfinite(number)) return false;
    out = number;
    return true;
  }

  bool digits() {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return pos_ > from;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<nlohmann::json> ParseJSONFast(std::string_view text, bool wholeText) {
  // A byte-order mark is the general parser's business.
  if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) return std::nullopt;
  FastReader reader(text);
  nlohmann::json value;
  if (!reader.value(value, 0)) return std::nullopt;
  if (wholeText) {
    reader.skipSpace();
    if (!reader.atEnd()) return std::nullopt;
  }
  return value;
}

std::optional<nlohmann::json> ParseJSONGeneral(std::string_view text, bool wholeText) {
  nlohmann::json value;
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom(value, false);
  try {
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &dom,
                                   nlohmann::json::input_format_t::json, wholeText) ||
        dom.is_errored()) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return value;
}

bool SameJSON(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !SameJSON(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!SameJSON(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  }
  return a == b;
}

}  // namespace qen::model::detail
