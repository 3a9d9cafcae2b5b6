#include "component/table.h"

#include <gtest/gtest.h>

namespace regsecret::component {
namespace table_test {
namespace {

std::string table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  AppendTable(out, headers, rows);
  return out;
}

TEST(FormatHeaderTest, UnderscoresDotsTrimAndUpperCase) {
  struct Case {
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"name", "NAME"},
      {"pull_secret", "PULL SECRET"},
      {"a.b", "A B"},
      {"1.2", "1.2"},
      {"v1.2", "V1.2"},  // both neighbours digits
      {"1.x", "1 X"},    // right neighbour a letter
      {".5", ".5"},      // absent left neighbour
      {"x.", "X"},       // the dot becomes a space, then trimmed
      {"a_.1", "A .1"},  // left neighbour already turned into a space
      {"_lead_", "LEAD"},
      {"  ", " "},  // trims to nothing: one space
      {"___", " "},
      {"", ""},
      {"größe", "GRÖßE"},  // ß has no one-letter capital
      {"exit code", "EXIT CODE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.key + "'");
    EXPECT_EQ(c.want, FormatHeader(c.key));
  }
}

TEST(AppendTableTest, WideCharactersAndColourSequencesAlignColumns) {
  const std::string red = "\x1b[31mred\x1b[0m";
  EXPECT_EQ(
      "  NAME    X  \n"
      "  日本語  1  \n"
      "  " +
          red +
          "     2  \n"
          "  ab      3  \n",
      table({"NAME", "X"}, {{"日本語", "1"}, {red, "2"}, {"ab", "3"}}));
}

TEST(AppendTableTest, HeaderWidthIsMeasuredBeforeFormatting) {
  // "__x__" is five columns wide although it prints as "X".
  EXPECT_EQ(
      "  X      Y  \n"
      "  a      b  \n",
      table({"__x__", "y"}, {{"a", "b"}}));
}

TEST(AppendTableTest, MultiLineCellsAndHeaders) {
  EXPECT_EQ(
      "  FIRST   B  \n"
      "  HEADER     \n"
      "  x       1  \n"
      "  two     y  \n"
      "  lines      \n",
      table({"first\nheader", "b"}, {{"x", "1"}, {"two\nlines", "y"}}));
}

TEST(AppendTableTest, ShortRowsAndEmptyInputs) {
  EXPECT_EQ("", table({}, {{"a"}}));
  EXPECT_EQ("  A  B  \n", table({"a", "b"}, {}));
  EXPECT_EQ(
      "  A     B  \n"
      "  long  \n"
      "  x     y  \n",
      table({"a", "b"}, {{"long"}, {"x", "y"}}));
  // A row without cells has no lines at all.
  EXPECT_EQ("  A  \n", table({"a"}, {{}}));
  // Empty texts give empty columns.
  EXPECT_EQ("    B  \n    1  \n", table({"", "b"}, {{"", "1"}}));
}

}  // namespace
}  // namespace table_test
}  // namespace regsecret::component
