/*
 * These tests pin, character for character, what the output writer puts on its stream as a table,
 * a list table, JSON or YAML. Most of them go through one helper that builds a writer over a
 * string stream, marks dynamic keys, adds the rows and renders once, so even a changed trailing
 * blank fails a comparison. Tests about state between calls, such as rendering twice or changing a
 * row after adding it, drive the writer or its plain record directly. The last test covers how a
 * single cell turns into text.
 */
#include "component/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace regsecret::component {
namespace output_test {
namespace {

// Renders the rows in one format and returns what reached the stream.
std::string render(const OutputType& format, const std::vector<std::string>& keys,
                   const std::vector<Row>& rows, const std::vector<std::string>& dynamic = {},
                   std::vector<OutputWriterOption> options = {}) {
  // Declared before the writer, which writes to it on Render, so the stream is destroyed after the
  // writer.
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, format, std::move(options), keys);
  if (!dynamic.empty()) writer->MarkDynamicKeys(dynamic);
  for (const Row& row : rows) writer->AddRow(row);
  writer->Render();
  return out.str();
}

const std::vector<Row> kNameStatusRows = {{"alpha", "ok"}, {"beta", "failed"}};

// "alpha" makes the first column 5 wide and the header makes the second 6, so each line is 2 + 5 +
// 2 + 6 + 2 = 17 characters, trailing blanks included.
TEST(OutputWriterTest, TableGolden) {
  EXPECT_EQ(
      "  NAME   STATUS  \n"
      "  alpha  ok      \n"
      "  beta   failed  \n",
      render("table", {"NAME", "STATUS"}, kNameStatusRows));
}

// The layout is turned on its side: one line per key, with that column's cells joined by ", ".
// Values start 13 characters after the indent: "STATUS:" is 7 characters and gets 6 blanks.
TEST(OutputWriterTest, ListTableGolden) {
  EXPECT_EQ(
      "  NAME:        alpha, beta\n"
      "  STATUS:      ok, failed\n",
      render("listtable", {"NAME", "STATUS"}, kNameStatusRows));
}

// Keys are lower-cased with spaces turned into underscores, and members come out sorted by the
// converted name, so exit_code precedes name despite the key order. JSON ends without a line feed,
// YAML with one.
TEST(OutputWriterTest, JSONAndYAMLGolden) {
  const std::vector<std::string> keys = {"Name", "Exit Code"};
  const std::vector<Row> rows = {{"alpha", 3}};
  EXPECT_EQ(
      "[\n"
      "  {\n"
      "    \"exit_code\": 3,\n"
      "    \"name\": \"alpha\"\n"
      "  }\n"
      "]",
      render("json", keys, rows));
  EXPECT_EQ(
      "- exit_code: 3\n"
      "  name: alpha\n",
      render("yaml", keys, rows));
}

// Format names match exactly, case included; anything else falls back to the table without an
// error.
TEST(OutputWriterTest, UnknownOrMiscasedFormatsRenderTable) {
  const std::string table = render("table", {"NAME", "STATUS"}, kNameStatusRows);
  for (const char* format : {"JSON", "", "Yaml", "list-table", "text"}) {
    SCOPED_TRACE(std::string("format '") + format + "'");
    EXPECT_EQ(table, render(format, {"NAME", "STATUS"}, kNameStatusRows));
  }
}

TEST(OutputWriterTest, NoRowsInEveryFormat) {
  const std::vector<std::string> keys = {"NAME", "AGE"};
  EXPECT_EQ("  NAME  AGE  \n", render("table", keys, {}));
  EXPECT_EQ("[]", render("json", keys, {}));
  EXPECT_EQ("[]\n", render("yaml", keys, {}));
  EXPECT_EQ(
      "  NAME:        \n"
      "  AGE:         \n",
      render("listtable", keys, {}));
}

// With no keys the two table forms print nothing, but JSON and YAML still emit one empty object
// per row.
TEST(OutputWriterTest, NoKeysInEveryFormat) {
  const std::vector<Row> rows = {{"a", "b"}};
  EXPECT_EQ("", render("table", {}, rows));
  EXPECT_EQ("", render("listtable", {}, rows));
  EXPECT_EQ("[\n  {}\n]", render("json", {}, rows));
  EXPECT_EQ("- {}\n", render("yaml", {}, rows));
}

TEST(OutputWriterTest, CellsBeyondTheKeysAppearInNoFormat) {
  const std::vector<std::string> keys = {"NAME"};
  const std::vector<Row> rows = {{"alpha", "extra"}};
  EXPECT_EQ("  NAME   \n  alpha  \n", render("table", keys, rows));
  EXPECT_EQ("  NAME:        alpha\n", render("listtable", keys, rows));
  EXPECT_EQ("[\n  {\n    \"name\": \"alpha\"\n  }\n]", render("json", keys, rows));
  EXPECT_EQ("- name: alpha\n", render("yaml", keys, rows));
}

// A missing cell is not the same as an empty one: JSON and YAML omit the member, and the table row
// stops after its last cell. The list table joins only the cells that exist, so a value's position
// there does not tell which row it came from.
TEST(OutputWriterTest, ShortRowsLeaveMembersOutAndPrintOnlyTheirCells) {
  const std::vector<std::string> keys = {"NAME", "REGISTRY", "AGE"};
  const std::vector<Row> rows = {{"alpha", "r.io", "5d"}, {"beta"}};
  EXPECT_EQ(
      "  NAME   REGISTRY  AGE  \n"
      "  alpha  r.io      5d   \n"
      "  beta   \n",
      render("table", keys, rows));
  EXPECT_EQ(
      "  NAME:        alpha, beta\n"
      "  REGISTRY:    r.io\n"
      "  AGE:         5d\n",
      render("listtable", keys, rows));
  EXPECT_EQ(
      "[\n"
      "  {\n"
      "    \"age\": \"5d\",\n"
      "    \"name\": \"alpha\",\n"
      "    \"registry\": \"r.io\"\n"
      "  },\n"
      "  {\n"
      "    \"name\": \"beta\"\n"
      "  }\n"
      "]",
      render("json", keys, rows));
  EXPECT_EQ(
      "- age: 5d\n"
      "  name: alpha\n"
      "  registry: r.io\n"
      "- name: beta\n",
      render("yaml", keys, rows));
}

TEST(OutputWriterTest, DynamicColumnDroppedFromTableOnlyWhenAllCellsAreEmptyStrings) {
  const std::vector<std::string> keys = {"NAME", "NAMESPACE", "AGE"};
  const std::vector<std::string> dynamic = {"NAMESPACE"};
  const std::vector<Row> empty_column = {{"a", "", "1d"}, {"b", "", "2d"}};
  EXPECT_EQ(
      "  NAME  AGE  \n"
      "  a     1d   \n"
      "  b     2d   \n",
      render("table", keys, empty_column, dynamic));
  // Other formats ignore dynamic keys.
  EXPECT_EQ(
      "  NAME:         a, b\n"
      "  NAMESPACE:    , \n"
      "  AGE:          1d, 2d\n",
      render("listtable", keys, empty_column, dynamic));
  EXPECT_EQ("- age: 1d\n  name: a\n  namespace: \"\"\n- age: 2d\n  name: b\n  namespace: \"\"\n",
            render("yaml", keys, empty_column, dynamic));
  // An empty string stays a real member here, unlike the missing cells of a short row.
  EXPECT_NE(std::string::npos,
            render("json", keys, empty_column, dynamic).find("\"namespace\": \"\""));

  // One filled cell, an integer 0 or a null keeps the column.
  for (const Cell& filled : {Cell("ns"), Cell(0), Cell(nullptr)}) {
    SCOPED_TRACE(filled.Text());
    std::string table = render("table", keys, {{"a", "", "1d"}, {"b", filled, "2d"}}, dynamic);
    EXPECT_NE(std::string::npos, table.find("NAMESPACE")) << table;
  }
  // A missing cell counts as empty; with no rows every dynamic column goes.
  EXPECT_EQ("  NAME  AGE  \n", render("table", keys, {}, dynamic));
  EXPECT_EQ("  NAME  \n  a     \n", render("table", {"NAME", "NAMESPACE"}, {{"a"}}, dynamic));
}

// After the second call only B is dynamic. A therefore stays although its one cell is empty,
// leaving a blank row of 2 + 1 + 2 characters.
TEST(OutputWriterTest, DynamicKeysAreReplacedNotMerged) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "table", {}, {"A", "B"});
  writer->MarkDynamicKeys({"A"});
  writer->MarkDynamicKeys({"B"});
  writer->AddRow({"", ""});
  writer->Render();
  EXPECT_EQ("  A  \n     \n", out.str());
}

TEST(OutputWriterTest, LongCellWrapsWithinItsColumnAndOtherCellsGetBlankLines) {
  // 20 words, 100 characters: the best break keeps 16 words (79 columns).
  std::string long_text;
  for (int i = 0; i < 19; ++i) long_text += "wxyz ";
  long_text += "wxyza";
  ASSERT_EQ(100u, long_text.size());
  std::string first_line;
  for (int i = 0; i < 16; ++i) first_line += i ? " wxyz" : "wxyz";
  // The column is the full 80 wide although its longest line has 79 characters, so "TEXT" needs 76
  // blanks, the first line one, and the remaining four words (20 characters) 60.
  const std::string pad80 = std::string(80 - 4, ' ');
  EXPECT_EQ("  ID  TEXT" + pad80 + "  \n" + "  1   " + first_line + " " + "  \n" +
                "      wxyz wxyz wxyz wxyza" + std::string(80 - 20, ' ') + "  \n",
            render("table", {"ID", "TEXT"}, {{1, long_text}}));
}

// Underscores and dots are replaced one for one, so these headers keep the length their columns
// were measured with.
TEST(OutputWriterTest, HeaderUnderscoresAndDotsBecomeSpaces) {
  EXPECT_EQ("  PULL SECRET  V1.2  A B  \n", render("table", {"pull_secret", "v1.2", "a.b"}, {}));
}

TEST(OutputWriterTest, JSONEscapesHTMLCharactersAndKeepsCellTypes) {
  const std::vector<Row> rows = {
      {"a & b <c>", 7, true, nullptr, 1.5, Cell::List{"x", 2}, Cell::List{}}};
  EXPECT_EQ(
      "[\n"
      "  {\n"
      "    \"b\": 7,\n"
      "    \"c\": true,\n"
      "    \"d\": null,\n"
      "    \"e\": 1.5,\n"
      "    \"f\": [\n"
      "      \"x\",\n"
      "      2\n"
      "    ],\n"
      "    \"g\": [],\n"
      "    \"s\": \"a \\u0026 b \\u003cc\\u003e\"\n"
      "  }\n"
      "]",
      render("json", {"s", "b", "c", "d", "e", "f", "g"}, rows));
}

// The first row of the first case is valid, yet none of it reaches the stream: a bad number
// anywhere, even inside a list, replaces the whole document with the error text.
TEST(OutputWriterTest, JSONWritesOnlyTheEncoderErrorForNonFiniteNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ("json: unsupported value: NaN", render("json", {"a", "b"}, {{"ok", 1}, {"x", nan}}));
  EXPECT_EQ("json: unsupported value: +Inf", render("json", {"a"}, {{inf}}));
  EXPECT_EQ("json: unsupported value: -Inf", render("json", {"a"}, {{Cell::List{-inf}}}));
  // YAML and the tables have a form for them.
  EXPECT_EQ("- a: .nan\n  b: -.inf\n", render("yaml", {"a", "b"}, {{nan, -inf}}));
  EXPECT_EQ("  A    B     \n  NaN  -Inf  \n", render("table", {"a", "b"}, {{nan, -inf}}));
}

// The first two keys both convert to exit_code, and an object holds that name once, so the cell of
// the later column, 2, wins over 1.
TEST(OutputWriterTest, KeysThatConvertAlikeKeepTheLaterCell) {
  const std::vector<std::string> keys = {"Exit Code", "exit_code", "NAME"};
  EXPECT_EQ("[\n  {\n    \"exit_code\": 2,\n    \"name\": \"n\"\n  }\n]",
            render("json", keys, {{1, 2, "n"}}));
  // When the row stops before the later key, the earlier cell stands.
  EXPECT_EQ("- exit_code: 1\n", render("yaml", keys, {{1}}));
}

TEST(OutputWriterTest, KeyConversionLowerCasesUnicode) {
  EXPECT_EQ("- grösse_ä: 1\n  πλοίο: 2\n", render("yaml", {"GRÖSSE Ä", "ΠΛΟΊΟ"}, {{1, 2}}));
}

TEST(OutputWriterTest, RenderingConvertsKeysAndFiltersColumnsInPlace) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "json", {}, {"Exit Code"});
  writer->AddRow({3});
  writer->Render();
  // The keys were already converted by the first call. Converting "exit_code" again leaves it
  // unchanged, so a second render appends the same text.
  writer->Render();
  const std::string once = "[\n  {\n    \"exit_code\": 3\n  }\n]";
  EXPECT_EQ(once + once, out.str());

  // Using the record directly exposes what rendering leaves behind. Its format is not set, which
  // also gives a table.
  outputwriter record;
  std::ostringstream table_out;
  record.out = &table_out;
  record.keys = {"NAME", "NS"};
  record.dynamicKeys = {"NS"};
  AddRowTo(record, {"a", "", "extra"});
  RenderTo(record);
  EXPECT_EQ(std::vector<std::string>{"NAME"}, record.keys);
  ASSERT_EQ(1u, record.values.size());
  // Of three cells one is left: the empty NS cell went with its dropped column, and "extra" had no
  // key. Keys and cells must shrink together, or the second render would pair them wrongly.
  EXPECT_EQ(1u, record.values[0].size());
  RenderTo(record);
  EXPECT_EQ("  NAME  \n  a     \n  NAME  \n  a     \n", table_out.str());
}

// Options override the format argument and the last one wins: "table" becomes json, then yaml.
// Stringified cells reach YAML as strings, so 3 and true are quoted to keep them from being read
// as a number and a boolean.
TEST(OutputWriterTest, OptionsApplyInOrderAndStringifyCells) {
  OutputWriterOption stringify = [](outputwriter& w) { w.autoStringifyFields = true; };
  OutputWriterOption to_yaml = [](outputwriter& w) { w.outputFormat = "yaml"; };
  OutputWriterOption to_json = [](outputwriter& w) { w.outputFormat = "json"; };
  EXPECT_EQ("- a: \"3\"\n  b: \"true\"\n  c: <nil>\n  d: '[x 1.5]'\n",
            render("table", {"a", "b", "c", "d"}, {{3, true, nullptr, Cell::List{"x", 1.5}}}, {},
                   {stringify, to_json, to_yaml}));
}

TEST(OutputWriterTest, AddRowStoresACopy) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "listtable", {}, {"K"});
  Row row = {"before"};
  writer->AddRow(row);
  row[0] = "after";
  // Replacing the keys after a row was added only relabels it, because cells are tied to keys by
  // position.
  writer->SetKeys({"KEY"});
  writer->Render();
  EXPECT_EQ("  KEY:         before\n", out.str());
}

// Both values must line up. Padding by bytes would put the 2 one column too far left.
TEST(OutputWriterTest, ListTablePadsLabelsInCharactersToLongestKeyPlusTwo) {
  // "LONGEST_KEY" is 11 bytes, so labels are padded to 13; "é" counts as one
  // character although it is two bytes.
  EXPECT_EQ(
      "  LONGEST_KEY:    1\n"
      "  é:              2\n",
      render("listtable", {"LONGEST_KEY", "é"}, {{1, 2}}));
}

TEST(CellTest, TextIsTheDefaultFormattingForm) {
  struct Case {
    Cell cell;
    std::string want;
  };
  // The large negative integer lies just past 2^53 in magnitude, where a double cannot hold it
  // exactly, so a detour through floating point would change its last digit. A default-built cell
  // reads the same as a null one, and nested lists keep their own brackets.
  const Case cases[] = {
      {Cell("text"), "text"},
      {Cell(""), ""},
      {Cell(42), "42"},
      {Cell(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {Cell(true), "true"},
      {Cell(false), "false"},
      {Cell(nullptr), "<nil>"},
      {Cell(), "<nil>"},
      {Cell(1e6), "1e+06"},
      {Cell(123456.7), "123456.7"},
      {Cell(Cell::List{"a", 1, Cell::List{true, nullptr}, Cell::List{}}), "[a 1 [true <nil>] []]"},
      {Cell(Cell::List{}), "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, c.cell.Text());
  }
}

}  // namespace
}  // namespace output_test
}  // namespace regsecret::component
