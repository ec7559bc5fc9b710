/*
 * Turns text bound for the command line into what a terminal should show: style sequences around
 * text when colours are on, controls in outside text rewritten as visible characters on a console,
 * error text bounded in length, and bordered tables sized to the console width. Terminal supplies
 * the colour and console switches and the width. writeStyledLine and promptLabel apply safe before
 * styled, so only the outside text is rewritten and the added sequences still act. renderTable
 * makes its safe copies first, measures each cell with displayWidth, which skips escape sequences
 * and counts wide characters as two columns, and lays the cells out with appendCell.
 */
#include "internal/qencli/output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "internal/base/text.h"

namespace qen::qencli {

std::string_view styleSequence(Style style) {
  switch (style) {
    case Style::Info:
      return "\x1b[34m";
    case Style::Success:
      return "\x1b[32m";
    case Style::Warning:
      return "\x1b[33m";
    case Style::Error:
      return "\x1b[31m";
    case Style::Muted:
      return "\x1b[2m";
    case Style::Bold:
      return "\x1b[1m";
  }
  // Reached only for a value outside the enumerators; styled then wraps the text in nothing but
  // the reset.
  return "";
}

std::string Terminal::styled(std::optional<Style> style, std::string_view text) const {
  // Without a style, or with colours off, no reset is appended either, so uncoloured output gets
  // no escape bytes from here.
  if (!style || !colors_) return std::string(text);
  std::string out(styleSequence(*style));
  out += text;
  out += kResetSequence;
  return out;
}

std::string Terminal::safe(std::string_view text) const {
  // Off a console the bytes pass through unchanged, invalid UTF-8 included.
  if (!console_) return std::string(text);
  return makeControlsVisible(text);
}

std::string makeControlsVisible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A byte below 0x80 is a whole character, so it is handled on its own without decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      // A carriage return counts as part of a line ending only when a line feed follows it; a lone
      // or final one is shown as ^M.
      const bool crlf = byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
      if ((byte < 0x20 && byte != '\t' && byte != '\n' && !crlf) || byte == 0x7f) {
        out += '^';
        // Flipping bit 0x40 gives caret notation: ESC 0x1B becomes '[' (0x5B), NUL becomes '@' and
        // DEL 0x7F becomes '?' (0x3F).
        out += static_cast<char>(byte ^ 0x40);
      } else {
        out += static_cast<char>(byte);
      }
      ++pos;
      continue;
    }
    const DecodedRune r = DecodeRune(text, pos);
    // Decoded code points U+0080 to U+009F are C1 controls and are shown by number, so U+009B
    // becomes <U+009B>.
    if (r.valid && r.rune >= 0x80 && r.rune <= 0x9f) {
      out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(r.rune));
    } else if (!r.valid && byte <= 0x9f) {
      out += fmt::format("<0x{:02X}>", byte);
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

std::string finalErrorLine(std::string_view text) {
  // Controls are made visible before counting, so the bound applies to the shown text: an ESC
  // counts as two characters, ^ and [.
  std::string visible = makeControlsVisible(text);
  std::size_t pos = 0;
  // Steps over at most kMaxErrorTextLength characters, not bytes; for text of exactly that many,
  // pos reaches the end and nothing is cut.
  for (std::size_t count = 0; pos < visible.size() && count < kMaxErrorTextLength; ++count) {
    pos += DecodeRune(visible, pos).size;
  }
  if (pos < visible.size()) {
    visible.resize(pos);
    visible += "…";
  }
  return visible;
}

Status writeString(Writer& out, std::string_view text) { return out.Write(text); }

Status writeLine(Writer& out, std::string_view text) {
  std::string line(text);
  // Appending to a copy lets the text and its line feed reach the writer in one Write call.
  line += '\n';
  return out.Write(line);
}

Status writeStyledLine(const Terminal& terminal, std::optional<Style> style,
                       std::string_view text) {
  // Safe runs before styled, so the added style and reset sequences are not themselves turned into
  // caret notation.
  return writeLine(terminal.out(), terminal.styled(style, terminal.safe(text)));
}

std::string promptLabel(const Terminal& terminal, std::string_view label) {
  std::string text = terminal.styled(Style::Info, "? ");
  // The label is made safe but not styled; only the marker carries the Info colour.
  text += terminal.safe(label);
  text += ": ";
  return text;
}

namespace {

// ESC "[" digits and semicolons, then one letter: the length of such a sequence at pos, or 0.
std::size_t escapeSequenceLength(std::string_view text, std::size_t pos) {
  // The caller must keep pos inside the text. An unfinished sequence such as ESC [ 1 2 returns 0,
  // so its bytes are then counted as ordinary characters.
  if (text[pos] != '\x1b' || pos + 1 >= text.size() || text[pos + 1] != '[') return 0;
  std::size_t i = pos + 2;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
  if (i < text.size() &&
      ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) {
    // The length covers ESC, '[', the parameters and the final letter: ESC [ 1 ; 3 2 m gives 7.
    return i + 1 - pos;
  }
  return 0;
}

std::size_t runeWidth(char32_t r) {
  struct Range {
    char32_t first, last;
  };
  // Code point ranges counted as two columns; anything outside them is one column.
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x2FDF},   {0x2FF0, 0x4DBF},   {0x4E00, 0xA4CF},
      {0xAC00, 0xD7AF},   {0xF900, 0xFAFF},   {0xFE10, 0xFE1F},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFFEF},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F9FF}, {0x20000, 0x2A6DF},
      {0x2A700, 0x2EBEF},
  };
  for (const auto& range : kWide) {
    if (r >= range.first && r <= range.last) return 2;
  }
  return 1;
}

// Calls visit(piece, width) for every escape sequence (width 0) and character of the text.
template <typename Visit>
void forEachCell(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t esc = escapeSequenceLength(text, pos); esc > 0) {
      visit(text.substr(pos, esc), std::size_t{0});
      pos += esc;
      continue;
    }
    const DecodedRune r = DecodeRune(text, pos);
    // An invalid byte has no code point to look up and counts as one column.
    visit(text.substr(pos, r.size), r.valid ? runeWidth(r.rune) : std::size_t{1});
    pos += r.size;
  }
}

// The first `columns` display columns of the text, without its escape sequences.
std::string cutToWidth(std::string_view text, std::size_t columns) {
  std::string out;
  std::size_t used = 0;
  bool full = false;
  forEachCell(text, [&](std::string_view piece, std::size_t width) {
    // Once a piece does not fit, all later pieces are dropped too, even narrower ones, so the
    // result is a prefix of the text: at 3 columns, 日本 gives 日.
    if (full || width == 0) return;
    if (used + width > columns) {
      full = true;
      return;
    }
    out += piece;
    used += width;
  });
  return out;
}

struct Layout {
  std::size_t padding;
  std::size_t maxWidth;
};

// Picks the cell padding and the widest a table may be; a negative width counts as 0. At 80
// columns, 95% is 76 and 80 - 8 is 72, so padding 1 and at most 72.
Layout layoutFor(int terminalWidth) {
  const auto w = static_cast<std::size_t>(std::max(terminalWidth, 0));
  const std::size_t base = w * 95 / 100;
  // Subtraction that stops at 0, so a narrow terminal gives a maximum of 0 instead of wrapping
  // around.
  const auto minus = [w](std::size_t n) { return w > n ? w - n : 0; };
  if (w < 60 || w >= 1000) return {0, std::min(base, minus(2))};
  if (w < 80) return {1, std::min(base, minus(4))};
  if (w < 120) return {1, std::min(base, minus(8))};
  if (w < 160) return {2, std::min(base, minus(12))};
  return {2, std::min({base, minus(16), std::size_t{120}})};
}

// The cell padded to its column's width, cut with "..." when it does not fit.
void appendCell(std::string& out, std::string_view text, std::size_t width, std::size_t padding) {
  // Room for text inside the padding, 0 when padding takes the whole width. Only the left padding
  // is written here; the right comes from the final fill to width.
  const std::size_t space = width > 2 * padding ? width - 2 * padding : 0;
  out.append(padding, ' ');
  std::size_t used = padding;
  if (const std::size_t textWidth = displayWidth(text); textWidth > space) {
    // With more than two columns of room the text leaves space for "...". At width 82 and padding
    // 1, a 100-column text gets room 80: 77 characters, "...", then one space of fill.
    const std::string shown =
        space > 2 ? cutToWidth(text, space - 3) + "..." : cutToWidth(text, space);
    out += shown;
    used += displayWidth(shown);
  } else {
    out += text;
    used += textWidth;
  }
  if (used < width) out.append(width - used, ' ');
}

std::string borderLine(const std::vector<std::size_t>& widths, std::string_view left,
                       std::string_view middle, std::string_view right) {
  std::string line(left);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += middle;
    // One box-drawing character per column, so borders line up with cells although each character
    // is three bytes in UTF-8.
    for (std::size_t k = 0; k < widths[i]; ++k) line += "─";
  }
  line += right;
  return line;
}

// Held for the whole of renderTable, build call included, so concurrent calls render one at a
// time.
std::mutex tableRenderMu;

}  // namespace

std::size_t displayWidth(std::string_view text) {
  // Plain ASCII without escape sequences, the usual cell, is one column per byte.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1b'; })) {
    return text.size();
  }
  std::size_t width = 0;
  forEachCell(text, [&](std::string_view, std::size_t w) { width += w; });
  return width;
}

std::string renderTable(const Terminal& terminal, const std::function<void(Table&)>& build) {
  const std::lock_guard<std::mutex> lock(tableRenderMu);
  Table built;
  build(built);
  // Off a console every cell is shown as it is, so only a console needs safe copies.
  Table safeCopy;
  if (terminal.console()) {
    for (const auto& header : built.headers()) safeCopy.AddColumn(terminal.safe(header));
    for (const auto& row : built.rows()) {
      std::vector<std::string> cells;
      cells.reserve(row.size());
      for (const auto& cell : row) cells.push_back(terminal.safe(cell));
      safeCopy.AddRow(std::move(cells));
    }
  }
  // Widths are measured on what is printed, so on a console a cell holding ESC counts ^[ as two
  // columns.
  const Table& table = terminal.console() ? safeCopy : built;
  const auto& headers = table.headers();
  // No columns means no table, whatever rows were added: the result is the empty string.
  if (headers.empty()) return "";

  const Layout layout = layoutFor(terminal.width());
  std::vector<std::size_t> widths;
  widths.reserve(headers.size());
  for (const auto& h : headers) widths.push_back(displayWidth(h));
  for (const auto& row : table.rows()) {
    // Cells beyond the header count are ignored here and when drawn; a short row gets blank cells.
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  // Starts with the bars: n columns take n + 1 vertical bars.
  std::size_t total = widths.size() + 1;
  for (auto& w : widths) {
    w += 2 * layout.padding;
    total += w;
  }
  // One narrowing pass; a column already 3 wide or narrower keeps its width.
  if (total > layout.maxWidth) {
    // Each column loses the same share of the excess, rounded down, so the table can stay wider
    // than maxWidth; no column is cut below 3.
    const std::size_t cut = (total - layout.maxWidth) / widths.size();
    for (auto& w : widths) {
      if (w > 3) w = std::max(w - std::min(cut, w), std::size_t{3});
    }
  }

  const std::string bar = terminal.styled(Style::Muted, "│");
  std::string out;
  const auto appendRow = [&](const std::vector<std::string>& cells,
                             std::optional<Style> cellStyle) {
    // The cell style is opened and reset around each cell separately, so the bars between cells
    // keep their Muted style.
    const bool styled = cellStyle && terminal.colors();
    out += bar;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const std::string_view text =
          i < cells.size() ? std::string_view(cells[i]) : std::string_view();
      if (styled) out += styleSequence(*cellStyle);
      appendCell(out, text, widths[i], layout.padding);
      if (styled) out += kResetSequence;
      out += bar;
    }
  };

  std::size_t lineSize = bar.size() * (widths.size() + 1) + 1;
  for (const std::size_t w : widths) lineSize += w;
  out.reserve(lineSize * (table.rows().size() + 4));
  out += terminal.styled(Style::Muted, borderLine(widths, "╭", "┬", "╮"));
  out += '\n';
  appendRow(headers, Style::Bold);
  out += '\n';
  out += terminal.styled(Style::Muted, borderLine(widths, "├", "┼", "┤"));
  for (const auto& row : table.rows()) {
    out += '\n';
    appendRow(row, std::nullopt);
  }
  out += '\n';
  // No line feed follows the bottom border; the caller decides how the table ends.
  out += terminal.styled(Style::Muted, borderLine(widths, "╰", "┴", "╯"));
  return out;
}

}  // namespace qen::qencli
