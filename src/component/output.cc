/*
 * Gathers rows in an outputwriter record and renders it as JSON, YAML, a list table or a table.
 * NewOutputWriterWithOptions fills a record, lets the options change it and moves it into a writer
 * whose methods work on that record, adding through AddRowTo and rendering through RenderTo.
 * Rendering can change the record: JSON and YAML convert its keys in place, and the table form
 * drops columns from keys and rows, so later calls work on the changed data.
 */
#include "component/output.h"

#include <algorithm>
#include <utility>

#include "base/float_format.h"
#include "component/json_encode.h"
#include "component/output_objects.h"
#include "component/table.h"
#include "component/unicode.h"
#include "component/yaml_encode.h"

namespace regsecret::component {
namespace {

// Strings inside a list are neither quoted nor escaped, so {"a b", "c"} prints as "[a b c]", the
// same as a list of three.
void appendText(std::string& out, const Cell& cell) {
  const Cell::Value& v = cell.value();
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out += "<nil>";
  } else if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&v)) {
    out += FormatFloat(*d);
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    out += *s;
  } else {
    // std::get throws for anything but a list, so a type added to Cell::Value needs its own branch
    // above.
    const Cell::List& list = std::get<Cell::List>(v);
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ' ';
      appendText(out, list[i]);
    }
    out += ']';
  }
}

void write(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// JSON and YAML name their members after the converted keys, which then
// replace the writer's keys.
ObjectList dataStruct(outputwriter& w) {
  for (std::string& key : w.keys) key = ConvertKey(key);
  // The result refers to w.values instead of copying it, so the rows must stay untouched until the
  // encoder is done.
  return ObjectList(w.keys, w.values);
}

// WriteJSON writes nothing when it fails, so the error message stands in the stream in place of
// the document, not after a part of it.
void renderJSON(outputwriter& w) {
  if (Result<void> r = WriteJSON(*w.out, dataStruct(w)); !r.ok())
    write(*w.out, r.error().message());
}

void renderYAML(outputwriter& w) { write(*w.out, EncodeYAML(dataStruct(w))); }

// Turns the table on its side: one line per key, holding that column's values from all rows joined
// by ", ".
void renderListTable(const outputwriter& w) {
  std::size_t longest = 0;
  for (const std::string& key : w.keys) longest = std::max(longest, key.size());
  // The label is padded in characters although its width is counted in bytes.
  const std::size_t label_width = std::max<std::size_t>(10, longest + 2);
  std::string out;
  for (std::size_t pos = 0; pos < w.keys.size(); ++pos) {
    out += "  ";
    out += w.keys[pos];
    out += ':';
    // The one added is for the colon. With keys "NAME" and "AGE" the width is 10, so "NAME:" gets
    // five spaces, then the three fixed ones. The guard below keeps the unsigned subtraction from
    // wrapping.
    std::size_t label_runes = RuneCount(w.keys[pos]) + 1;
    if (label_runes < label_width) out.append(label_width - label_runes, ' ');
    out += "   ";
    bool first = true;
    for (const Row& row : w.values) {
      // A row too short for this column adds neither a value nor a comma, which is why `first` is
      // tracked apart from the row index.
      if (pos >= row.size()) continue;
      if (!first) out += ", ";
      first = false;
      appendText(out, row[pos]);
    }
    out += '\n';
  }
  write(*w.out, out);
}

// Just the empty string counts: null, zero or an empty list keeps a dynamic column in place.
bool isEmptyText(const Cell& cell) {
  const std::string* s = std::get_if<std::string>(&cell.value());
  return s != nullptr && s->empty();
}

// Drops each dynamic column whose cells are all empty strings (a missing
// cell counts as empty, so with no rows every dynamic column goes), along
// with cells past the last key. The result replaces keys and rows.
void filterDynamicColumns(outputwriter& w) {
  // Original positions in ascending order. Keys A, B, C with B dynamic and empty throughout give
  // {0, 2}.
  std::vector<std::size_t> kept;
  for (std::size_t pos = 0; pos < w.keys.size(); ++pos) {
    const bool dynamic =
        std::find(w.dynamicKeys.begin(), w.dynamicKeys.end(), w.keys[pos]) != w.dynamicKeys.end();
    const bool all_empty = std::all_of(w.values.begin(), w.values.end(), [pos](const Row& row) {
      return pos >= row.size() || isEmptyText(row[pos]);
    });
    if (!dynamic || !all_empty) kept.push_back(pos);
  }
  // Keeping every key is not enough to stop here, because a row longer than the keys still has to
  // be cut.
  const bool unchanged = kept.size() == w.keys.size() &&
                         std::all_of(w.values.begin(), w.values.end(),
                                     [&w](const Row& row) { return row.size() <= w.keys.size(); });
  if (unchanged) return;
  std::vector<std::string> keys;
  keys.reserve(kept.size());
  for (std::size_t pos : kept) keys.push_back(std::move(w.keys[pos]));
  for (Row& row : w.values) {
    Row filtered;
    filtered.reserve(kept.size());
    for (std::size_t pos : kept) {
      // Cells missing from a short row are at its end and `kept` ascends, so skipping them leaves
      // the remaining cells under their own keys.
      if (pos < row.size()) filtered.push_back(std::move(row[pos]));
    }
    row = std::move(filtered);
  }
  w.keys = std::move(keys);
}

void renderTable(outputwriter& w) {
  // Must come before the texts are built, since it changes both the rows read below and the keys
  // used as headers.
  filterDynamicColumns(w);
  std::vector<std::vector<std::string>> texts;
  texts.reserve(w.values.size());
  for (const Row& row : w.values) {
    std::vector<std::string> line;
    line.reserve(row.size());
    for (const Cell& cell : row) line.push_back(cell.Text());
    texts.push_back(std::move(line));
  }
  WriteTable(*w.out, w.keys, texts);
}

// The writer behind NewOutputWriterWithOptions: owns its record and forwards
// to the operations on it, which the spinner writer shares.
class OutputWriterImpl final : public OutputWriter {
 public:
  explicit OutputWriterImpl(outputwriter record) : record_(std::move(record)) {}

  void AddRow(Row cells) override { AddRowTo(record_, std::move(cells)); }
  void MarkDynamicKeys(std::vector<std::string> keys) override {
    record_.dynamicKeys = std::move(keys);
  }
  void Render() override { RenderTo(record_); }
  void SetKeys(std::vector<std::string> keys) override { record_.keys = std::move(keys); }

 private:
  outputwriter record_;
};

}  // namespace

std::string Cell::Text() const {
  if (const std::string* s = std::get_if<std::string>(&value_)) return *s;
  std::string out;
  appendText(out, *this);
  return out;
}

std::unique_ptr<OutputWriter> NewOutputWriterWithOptions(std::ostream& out,
                                                         OutputType output_format,
                                                         std::vector<OutputWriterOption> options,
                                                         std::vector<std::string> keys) {
  outputwriter record;
  // The record keeps a plain pointer, so the stream must outlive the writer.
  record.out = &out;
  record.outputFormat = std::move(output_format);
  record.keys = std::move(keys);
  // Options run after the arguments are stored and in the order given, so they can replace the
  // format or keys, and the later of two conflicting options wins.
  for (const OutputWriterOption& option : options) option(record);
  return std::make_unique<OutputWriterImpl>(std::move(record));
}

void AddRowTo(outputwriter& writer, Row cells) {
  // The flag is read as each row is added. A stringified 3 is stored as "3", so JSON then shows it
  // in quotes.
  if (writer.autoStringifyFields) {
    for (Cell& cell : cells) cell = Cell(cell.Text());
  }
  writer.values.push_back(std::move(cells));
}

void RenderTo(outputwriter& writer) {
  if (writer.out == nullptr) return;
  if (writer.outputFormat == "json") {
    renderJSON(writer);
  } else if (writer.outputFormat == "yaml") {
    renderYAML(writer);
  } else if (writer.outputFormat == "listtable") {
    renderListTable(writer);
  } else {
    renderTable(writer);
  }
}

}  // namespace regsecret::component
