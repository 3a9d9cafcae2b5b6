#include "component/table.h"

#include <algorithm>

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

void AppendTable(std::string& out, const std::vector<std::string>& headers,
                 const std::vector<std::vector<std::string>>& rows) {
  if (headers.empty()) return;
  std::vector<int> widths(headers.size(), 0);
  const auto layOutRow = [&widths](const std::vector<std::string>& texts, std::size_t columns) {
    std::vector<LaidOutCell> cells;
    cells.reserve(columns);
    for (std::size_t col = 0; col < columns; ++col) {
      cells.push_back(layOut(texts[col]));
      widths[col] = std::max(widths[col], cells.back().column_width);
    }
    return cells;
  };
  std::vector<LaidOutCell> header = layOutRow(headers, headers.size());
  std::vector<std::vector<LaidOutCell>> body;
  body.reserve(rows.size());
  std::size_t text_size = 0;
  for (const std::vector<std::string>& row : rows) {
    body.push_back(layOutRow(row, std::min(row.size(), headers.size())));
    for (const std::string& text : row) text_size += text.size();
  }

  int line_width = 2;
  for (int w : widths) line_width += w + 2;
  out.reserve(out.size() + static_cast<std::size_t>(line_width + 1) * (rows.size() + 1) +
              text_size);
  appendLines(out, header, widths, true);
  for (const std::vector<LaidOutCell>& cells : body) appendLines(out, cells, widths, false);
}

}  // namespace regsecret::component
