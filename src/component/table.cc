#include "component/table.h"

#include <algorithm>
#include <ostream>

#include "base/text.h"
#include "component/unicode.h"
#include "component/word_wrap.h"

namespace regsecret::component {
namespace {

// One header or cell laid out for its column. Most texts need no wrapping,
// so they are kept as a view of the caller's string with their width.
struct LaidOutCell {
  std::string_view text;  // the only line, when `wrapped` is empty
  int text_width = 0;     // display width of `text`
  std::vector<std::string> wrapped;
  int column_width = 0;  // what the cell asks of its column

  std::size_t height() const { return wrapped.empty() ? 1 : wrapped.size(); }
};

LaidOutCell layOut(std::string_view text) {
  LaidOutCell cell;
  if (text.find('\n') == std::string_view::npos) {
    int width = DisplayWidth(text);
    if (width <= kMaxColumnWidth) {
      cell.text = text;
      cell.text_width = width;
      cell.column_width = width;
      return cell;
    }
  }
  WrappedText wrapped = WrapText(text, kMaxColumnWidth);
  cell.wrapped = std::move(wrapped.lines);
  cell.column_width = wrapped.width;
  return cell;
}

void appendPadded(std::string& out, std::string_view text, int text_width, int width) {
  out += text;
  if (width > text_width) out.append(static_cast<std::size_t>(width - text_width), ' ');
}

// Line `line` of a cell, padded to the column width; blank past its end.
void appendCellLine(std::string& out, const LaidOutCell& cell, std::size_t line, int width,
                    bool header) {
  if (cell.wrapped.empty() && line == 0 && !header) {
    appendPadded(out, cell.text, cell.text_width, width);
    return;
  }
  std::string_view text;
  if (cell.wrapped.empty()) {
    text = line == 0 ? cell.text : std::string_view();
  } else if (line < cell.wrapped.size()) {
    text = cell.wrapped[line];
  }
  if (header) {
    std::string formatted = FormatHeader(text);
    appendPadded(out, formatted, DisplayWidth(formatted), width);
  } else {
    appendPadded(out, text, DisplayWidth(text), width);
  }
}

void appendLines(std::string& out, const std::vector<LaidOutCell>& cells,
                 const std::vector<int>& widths, bool header) {
  std::size_t height = 0;
  for (const LaidOutCell& cell : cells) height = std::max(height, cell.height());
  for (std::size_t line = 0; line < height; ++line) {
    out += "  ";
    for (std::size_t col = 0; col < cells.size(); ++col) {
      if (col > 0) out += "  ";
      appendCellLine(out, cells[col], line, widths[col], header);
    }
    out += "  \n";
  }
}

bool isDigitOrSpace(char32_t r) { return (r >= '0' && r <= '9') || r == ' '; }

}  // namespace

std::string FormatHeader(std::string_view key) {
  std::vector<char32_t> runes;
  runes.reserve(key.size());
  for (std::size_t pos = 0; pos < key.size();) runes.push_back(DecodeRune(key, pos));
  // Left to right and in place: a dot's left neighbour is judged after it
  // was itself rewritten, so "_." keeps the dot before a digit.
  for (std::size_t i = 0; i < runes.size(); ++i) {
    if (runes[i] == '_') {
      runes[i] = ' ';
    } else if (runes[i] == '.') {
      bool left_ok = i == 0 || isDigitOrSpace(runes[i - 1]);
      bool right_ok = i + 1 == runes.size() || isDigitOrSpace(runes[i + 1]);
      if (!left_ok || !right_ok) runes[i] = ' ';
    }
  }
  std::size_t begin = 0, end = runes.size();
  while (begin < end && text::IsUnicodeSpace(runes[begin])) ++begin;
  while (end > begin && text::IsUnicodeSpace(runes[end - 1])) --end;
  if (begin == end) return key.empty() ? "" : " ";
  std::string text;
  text.reserve(key.size());
  for (std::size_t i = begin; i < end; ++i) AppendRune(text, ToUpper(runes[i]));
  return text;
}

namespace {

// Lays the table out in two passes, the column widths first, then each row
// on its own, handing every finished piece to `emit`: only one row's layout
// is alive at a time, however long the table.
template <typename Emit>
void emitTable(const std::vector<std::string>& headers,
               const std::vector<std::vector<std::string>>& rows, Emit&& emit) {
  if (headers.empty()) return;
  std::vector<int> widths(headers.size(), 0);
  std::vector<LaidOutCell> cells;
  const auto layOutRow = [&cells](const std::vector<std::string>& texts, std::size_t columns) {
    cells.clear();
    for (std::size_t col = 0; col < columns; ++col) cells.push_back(layOut(texts[col]));
  };
  const auto measure = [&](const std::vector<std::string>& texts, std::size_t columns) {
    layOutRow(texts, columns);
    for (std::size_t col = 0; col < columns; ++col)
      widths[col] = std::max(widths[col], cells[col].column_width);
  };
  measure(headers, headers.size());
  for (const std::vector<std::string>& row : rows)
    measure(row, std::min(row.size(), headers.size()));

  std::string piece;
  layOutRow(headers, headers.size());
  appendLines(piece, cells, widths, true);
  emit(piece);
  for (const std::vector<std::string>& row : rows) {
    piece.clear();
    layOutRow(row, std::min(row.size(), headers.size()));
    appendLines(piece, cells, widths, false);
    emit(piece);
  }
}

}  // namespace

void AppendTable(std::string& out, const std::vector<std::string>& headers,
                 const std::vector<std::vector<std::string>>& rows) {
  emitTable(headers, rows, [&out](const std::string& piece) { out += piece; });
}

void WriteTable(std::ostream& out, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows) {
  emitTable(headers, rows, [&out](const std::string& piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
}

}  // namespace regsecret::component
