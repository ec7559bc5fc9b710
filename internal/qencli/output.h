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

// Standard output of one run: the writer, the colour switch decided once at start from
// whether standard output is a console, and the console width, measured afresh for each table.
class Terminal {
 public:
  Terminal(Writer& out, bool colors, std::function<int()> measureWidth)
      : out_(out), colors_(colors), measureWidth_(std::move(measureWidth)) {}

  [[nodiscard]] Writer& out() const { return out_; }
  [[nodiscard]] bool colors() const { return colors_; }
  [[nodiscard]] int width() const { return measureWidth_(); }

  // The text in the style when colours are on; the text alone otherwise.
  [[nodiscard]] std::string styled(std::optional<Style> style, std::string_view text) const;

 private:
  Writer& out_;
  bool colors_;
  std::function<int()> measureWidth_;
};

Status writeString(Writer& out, std::string_view text);
Status writeLine(Writer& out, std::string_view text);

// The styled text and one line feed. Line feeds inside the text are written as they are, so
// only the first line carries the style sequence and only the last the reset.
Status writeStyledLine(const Terminal& terminal, std::optional<Style> style, std::string_view text);

// The text of a prompt line: the marker "? " in the Info style, the label and ": ".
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
// without a final line feed. Borders are Muted and headers Bold when colours are on.
std::string renderTable(const Terminal& terminal, const std::function<void(Table&)>& build);

// Columns a text takes on a terminal: escape sequences count 0, East Asian wide characters
// and emoji 2, everything else (and each invalid byte) 1.
std::size_t displayWidth(std::string_view text);

}  // namespace qen::qencli
