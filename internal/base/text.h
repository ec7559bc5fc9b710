#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

// A code point decoded from UTF-8. An invalid or truncated sequence decodes as U+FFFD
// with a length of one byte, so every byte of a text is visited exactly once.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
  bool valid;
};
DecodedRune DecodeRune(std::string_view text, std::size_t pos);
DecodedRune DecodeLastRune(std::string_view text);
void AppendRune(std::string& out, char32_t rune);

// White space in the Unicode sense: the ASCII spaces, U+0085, U+00A0 and the space
// separators of category Z. A byte-order mark is not white space.
bool IsSpaceRune(char32_t rune);

// The text without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);
// The text split at runs of Unicode white space, without empty pieces.
std::vector<std::string_view> Fields(std::string_view text);
// The text without any trailing characters from `chars`.
std::string_view TrimRightChars(std::string_view text, std::string_view chars);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
std::string ToLowerASCII(std::string_view text);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
// Splits at every separator; n separators give n + 1 pieces.
std::vector<std::string> Split(std::string_view text, char separator);

// The text in double quotes with backslash escapes, as a Go-style %q prints it:
// printable characters stay, others become \n, \t, \xHH, \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view text);

}  // namespace qen
