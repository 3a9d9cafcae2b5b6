/*
 * Pins down the YAML output at three levels: the order of mapping keys, the quoting style of a
 * single scalar, and the layout of a whole document. Expected text is compared literally, and much
 * of the output is also loaded with yaml-cpp, so a change must keep both the exact bytes and what
 * an independent reader makes of them. The scalar and document tests meet in one helper, which
 * turns keys and rows into an object list and encodes it.
 */
#include "component/yaml_encode.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <limits>

namespace regsecret::component {
namespace yaml_encode_test {
namespace {

// Cells pair with keys by position, so the second cell of a row belongs to the second key whatever
// order the encoder later writes them in.
std::string yamlOf(const std::vector<std::string>& keys, const std::vector<Row>& rows) {
  return EncodeYAML(ObjectList(keys, rows));
}

// In "a1" against "a01" the first difference is '1' against '0'. The digit runs there are "1" and
// "01", both worth 1, so the shorter run decides and "a1" comes first.
TEST(NaturalLessTest, OrdersKeysNaturally) {
  // Each list is in natural order.
  const std::vector<std::vector<std::string>> orders = {
      {"a", "b", "c"},
      {"a", "ab", "abc"},     // a prefix sorts first
      {"a2", "a10", "a100"},  // digit runs by value
      {"a19", "a100"},        // a zero inside a number is not leading
      {"a1", "a01", "a001"},  // equal values: shorter run first
      {"b", "b1", "ba"},      // after a digit a letter sorts first...
      {"1a", "1-"},           // ... before a non-letter
      {"a-", "a_", "aa"},     // otherwise non-letters before letters
      {"a-1", "a~"},          // non-letters: digit runs (value 1 vs 0)?
      {"B", "a"},             // letters by code point
      {"age", "exported", "name", "namespace", "registry"},
      {"item2", "item9", "item10", "item11"},
      {"x٣", "x10"},  // Arabic-Indic three counts as 3
      {"é", "ë"},
  };
  for (const auto& order : orders) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Covers the full square of pairs, the diagonal and the reversed pairs included. A key must
      // therefore not be less than itself, and swapping two keys must flip the answer, which is
      // what a sort needs from its comparison.
      for (std::size_t j = 0; j < order.size(); ++j) {
        SCOPED_TRACE("'" + order[i] + "' vs '" + order[j] + "'");
        EXPECT_EQ(i < j, NaturalLess(order[i], order[j]));
      }
    }
  }
}

// Each row gives a text and its exact scalar. The plain rows matter as much as the quoted ones:
// "0x", "+" and "1_a" look like the start of a number but are none, so quoting them would fail
// here too.
TEST(AppendYAMLStringTest, QuotesExactlyWhatAPlainScalarWouldMisread) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"alpha", "alpha"},
      {"5d", "5d"},
      {"https://registry.example.com:5000/x", "https://registry.example.com:5000/x"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"-x", "-x"},
      {"?x", "?x"},
      {"it's", "it's"},
      {"日本語", "日本語"},
      {"x\xf0\x9f\x98\x80", "x\xf0\x9f\x98\x80"},
      {"1.2.3", "1.2.3"},
      {"0x", "0x"},
      {"+", "+"},
      {"e3", "e3"},
      {"1_a", "1_a"},
      // Other types when plain.
      {"", "\"\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"Null", "\"Null\""},
      {"true", "\"true\""},
      {"FALSE", "\"FALSE\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"on", "\"on\""},
      {"OFF", "\"OFF\""},
      {"y", "\"y\""},
      {"N", "\"N\""},
      {"123", "\"123\""},
      {"-17", "\"-17\""},
      {"007", "\"007\""},
      {"08", "\"08\""},
      {"1_000", "\"1_000\""},
      {"0x1F", "\"0x1F\""},
      {"0o17", "\"0o17\""},
      {"0b101", "\"0b101\""},
      {"1.5", "\"1.5\""},
      {".5", "\".5\""},
      {"1.", "\"1.\""},
      {"+1e3", "\"+1e3\""},
      {"1E-7", "\"1E-7\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {".NaN", "\".NaN\""},
      {"1:20", "\"1:20\""},
      {"2001-12-14", "\"2001-12-14\""},
      {"2001-12-14t21:59:43.10-05:00", "\"2001-12-14t21:59:43.10-05:00\""},
      {"<<", "\"<<\""},
      // Indicators and blanks.
      {"- x", "'- x'"},
      {"-", "'-'"},
      {"a: b", "'a: b'"},
      {"a:", "'a:'"},
      {"#x", "'#x'"},
      {"a #b", "'a #b'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"? x", "'? x'"},
      {": x", "': x'"},
      {"[x]", "'[x]'"},
      {"{x}", "'{x}'"},
      {"*ref", "'*ref'"},
      {"&anchor", "'&anchor'"},
      {"!tag", "'!tag'"},
      {"|", "'|'"},
      {">", "'>'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {",x", "',x'"},
      {"'q'", "'''q'''"},
      {"\"q\"", "'\"q\"'"},
      {"---", "'---'"},
      {"...", "'...'"},
      {"--- x", "'--- x'"},
      // Line breaks and non-printable characters.
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {"bell\a", "\"bell\\a\""},
      {"esc\x1b[0m", "\"esc\\e[0m\""},
      {"nul" + std::string(1, '\0'), "\"nul\\0\""},
      {"\x7f", "\"\\x7F\""},
      {"\xef\xbb\xbf"
       "bom",
       "\"\\uFEFFbom\""},
      {"back\\slash\n", "\"back\\\\slash\\n\""},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // The encoder appends to its argument, so each row needs its own empty string.
    std::string got;
    AppendYAMLString(got, c.text);
    EXPECT_EQ(c.want, got);

    // Whatever the style, a YAML reader gets the text back.
    if (c.text.find('\xff') != std::string::npos) continue;
    // Puts the text where it is used in practice, as a mapping value inside a sequence item,
    // because a scalar that is fine alone can still break the structure around it, as "a: b"
    // would.
    std::string doc = yamlOf({"k"}, {{c.text}});
    YAML::Node node = YAML::Load(doc);
    ASSERT_TRUE(node.IsSequence()) << doc;
    EXPECT_EQ(c.text, node[0]["k"].as<std::string>()) << doc;
    // A plain scalar that reads as another type must be quoted.
    EXPECT_EQ(got == c.text, node[0]["k"].Tag() == "?") << doc;
  }
}

// Keys are sorted by their own text and quoted afterwards. "true" therefore stands between
// "nested" and "z", although its written form starts with a quote character, which would sort
// before the letters.
TEST(EncodeYAMLTest, QuotesKeysAndNestsSequencesFourColumnsPerLevel) {
  const std::vector<std::string> keys = {"list", "a: b", "true", "empty", "nested", "z"};
  const std::vector<Row> rows = {
      {Cell::List{"x", 2, nullptr}, 1.5, false, Cell::List{},
       Cell::List{Cell::List{"p", "q"}, Cell::List{}, "r"},
       std::numeric_limits<double>::infinity()},
  };
  const std::string doc = yamlOf(keys, rows);
  EXPECT_EQ(
      "- 'a: b': 1.5\n"
      "  empty: []\n"
      "  list:\n"
      "    - x\n"
      "    - 2\n"
      "    - null\n"
      "  nested:\n"
      "    - - p\n"
      "      - q\n"
      "    - []\n"
      "    - r\n"
      "  \"true\": false\n"
      "  z: .inf\n",
      doc);
  // Loading the document proves that "- - p" followed by "- q" two columns further in is one inner
  // list of two elements, not two elements of the outer list.
  YAML::Node node = YAML::Load(doc);
  EXPECT_EQ("q", node[0]["nested"][0][1].as<std::string>());
  EXPECT_EQ(0u, node[0]["nested"][1].size());
}

// The second row has one cell for two keys, and its object is written without "b" rather than with
// a null.
TEST(EncodeYAMLTest, ListValueOnTheFirstMemberStartsOnItsOwnLine) {
  EXPECT_EQ("- a:\n    - 1\n  b: x\n- a: []\n",
            yamlOf({"a", "b"}, {{Cell::List{1}, "x"}, {Cell(Cell::List{})}}));
}

}  // namespace
}  // namespace yaml_encode_test
}  // namespace regsecret::component
