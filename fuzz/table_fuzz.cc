// The table, the list table and word wrapping, with arbitrary UTF-8.
// Properties: a table of full rows has lines of one display width, each
// opening with two spaces and closing with two spaces; a wrapped line is
// within the limit unless it is one word too wide for it; wrapping loses
// nothing (the lines joined with spaces give the text back); a list table
// has one line per key when no text breaks lines.

#include <fuzzer/FuzzedDataProvider.h>

#include <sstream>
#include <string>
#include <vector>

#include "component/output.h"
#include "component/table.h"
#include "component/unicode.h"
#include "component/word_wrap.h"
#include "fuzz/fuzz_support.h"

using namespace regsecret;
using namespace regsecret::component;

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ' ';
    out += lines[i];
  }
  return out;
}

void checkWrap(const std::string& text, int limit) {
  const std::vector<std::string> lines = WrapWords(text, limit);
  fuzz::Check(join(lines) == text, "wrapping keeps every word", text);
  for (const std::string& line : lines) {
    fuzz::Check(DisplayWidth(line) <= limit || line.find(' ') == std::string::npos,
                "a wrapped line fits unless it is one word", line);
  }
  std::string flat = text;
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  const WrappedText wrapped = WrapText(text, limit);
  fuzz::Check(join(wrapped.lines) == flat, "a wrapped text keeps every word", text);
  for (const std::string& line : wrapped.lines) {
    fuzz::Check(DisplayWidth(line) <= wrapped.width, "the width asked covers every line", line);
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = fuzz::Split(text, '\n');
  fuzz::Check(out.back().empty(), "the output ends with a line end", text);
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int limit = in.ConsumeIntegralInRange<int>(1, 100);
  std::vector<std::string> headers(in.ConsumeIntegralInRange<size_t>(0, 4));
  for (std::string& header : headers) header = in.ConsumeRandomLengthString(24);
  const bool full_rows = in.ConsumeBool();
  std::vector<std::vector<std::string>> rows(in.ConsumeIntegralInRange<size_t>(0, 4));
  for (auto& row : rows) {
    row.resize(full_rows ? headers.size() : in.ConsumeIntegralInRange<size_t>(0, headers.size()));
    for (std::string& cell : row) cell = in.ConsumeRandomLengthString(200);
  }
  checkWrap(in.ConsumeRemainingBytesAsString(), limit);

  std::string table;
  AppendTable(table, headers, rows);
  std::ostringstream streamed;
  WriteTable(streamed, headers, rows);
  fuzz::Check(streamed.str() == table, "the streamed table is the same table");
  // Headers are the program's own words. Widths are compared only for
  // headers without control characters: a colour sequence is upper-cased
  // into another one ("\x1b[31m" into "\x1b[31M"), and one whose
  // formatted form is wider than the text the column was measured by: a
  // header of zero-width blanks ("\r", U+2029) prints as one space.
  bool header_reshaped = false;
  for (const std::string& h : headers) {
    for (char c : h)
      header_reshaped = header_reshaped || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    for (const std::string& piece : fuzz::Split(h, ' ')) {
      header_reshaped =
          header_reshaped || DisplayWidth(FormatHeader(piece)) > DisplayWidth(piece);
    }
  }
  if (headers.empty()) {
    fuzz::Check(table.empty(), "no headers, no table", table);
  } else {
    int width = -1;
    std::string widths;
    for (const std::string& line : lines(table)) widths += std::to_string(DisplayWidth(line)) + " ";
    for (const std::string& line : lines(table)) {
      fuzz::Check(line.starts_with("  ") && line.ends_with("  "),
                  "a line opens and closes with two spaces", line);
      if (!full_rows || header_reshaped) continue;
      if (width < 0) width = DisplayWidth(line);
      fuzz::Check(DisplayWidth(line) == width, "the lines of a table are equally wide",
                  "display widths " + widths + "\n" + table);
    }
  }

  // The same rows through the writer, as a list table.
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "listtable", {}, headers);
  bool breaks = false;
  for (const std::string& h : headers) breaks = breaks || h.find('\n') != std::string::npos;
  for (const auto& row : rows) {
    Row cells;
    for (const std::string& text : row) {
      cells.emplace_back(text);
      breaks = breaks || text.find('\n') != std::string::npos;
    }
    writer->AddRow(std::move(cells));
  }
  writer->Render();
  if (!breaks) {
    fuzz::Check(lines(out.str()).size() == headers.size() || headers.empty(),
                "a list table has one line per key", out.str());
  }
  return 0;
}
