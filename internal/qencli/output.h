#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"

namespace qen::qencli {

enum class Style { Info, Success, Warning, Error, Muted, Bold };

inline constexpr std::string_view kResetSequence = "\x1b[0m";
std::string_view styleSequence(Style style);

// Text from outside (the service, project files) as it may reach a console: the controls a
// terminal would act on are shown instead. C0 controls and DEL in caret notation ("^[" for ESC,
// "^M" for a carriage return, "^?" for DEL), C1 controls as "<U+009B>", and a stray byte
// 0x80-0x9F that is not part of a UTF-8 character as "<0x9B>". Tab and line feed stay, and so
// does a carriage return right before a line feed.
std::string makeControlsVisible(std::string_view text);

// The error text as the last line of a failed run on standard error: controls made visible
// (line feeds stay, so that suggestions keep their lines) and at most kMaxErrorTextLength
// characters, the rest replaced by "…".
inline constexpr std::size_t kMaxErrorTextLength = 2000;
std::string finalErrorLine(std::string_view text);

// Standard output of one run: the writer, the colour switch and the console fact decided once at
// start from whether standard output is a console, and the console width, measured afresh for
// each table.
class Terminal {
 public:
  Terminal(Writer& out, bool colors, std::function<int()> measureWidth)
      : Terminal(out, colors, std::move(measureWidth), colors) {}
  Terminal(Writer& out, bool colors, std::function<int()> measureWidth, bool console)
      : out_(out), colors_(colors), console_(console), measureWidth_(std::move(measureWidth)) {}

  [[nodiscard]] Writer& out() const { return out_; }
  [[nodiscard]] bool colors() const { return colors_; }
  [[nodiscard]] bool console() const { return console_; }
  [[nodiscard]] int width() const { return measureWidth_(); }

  // The text in the style when colours are on; the text alone otherwise.
  [[nodiscard]] std::string styled(std::optional<Style> style, std::string_view text) const;
  // Outside text with its controls made visible on a console; unchanged otherwise, so that
  // output written to a file keeps its exact bytes.
  [[nodiscard]] std::string safe(std::string_view text) const;

 private:
  Writer& out_;
  bool colors_;
  bool console_;
  std::function<int()> measureWidth_;
};

Status writeString(Writer& out, std::string_view text);
Status writeLine(Writer& out, std::string_view text);

// The styled text and one line feed, the text made safe for a console. Line feeds inside the
// text are written as they are, so only the first line carries the style sequence and only the
// last the reset.
Status writeStyledLine(const Terminal& terminal, std::optional<Style> style, std::string_view text);

// The text of a prompt line: the marker "? " in the Info style, the (safe) label and ": ".
std::string promptLabel(const Terminal& terminal, std::string_view label);

// A bordered table being built: columns with their headers, then rows of cells.
class Table {
 public:
  void AddColumn(std::string header) { headers_.push_back(std::move(header)); }
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

  [[nodiscard]] const std::vector<std::string>& headers() const { return headers_; }
  [[nodiscard]] const std::vector<std::vector<std::string>>& rows() const { return rows_; }

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// Builds a table with `build` and renders it with rounded borders for the terminal's width,
// without a final line feed. Borders are Muted and headers Bold when colours are on; the cells
// are made safe for a console.
std::string renderTable(const Terminal& terminal, const std::function<void(Table&)>& build);

// Columns a text takes on a terminal: escape sequences count 0, East Asian wide characters
// and emoji 2, everything else (and each invalid byte) 1.
std::size_t displayWidth(std::string_view text);

}  // namespace qen::qencli
