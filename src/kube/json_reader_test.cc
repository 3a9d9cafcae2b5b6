/*
 * Holds the pull reader to the answers of ParseJson. One test feeds both the same texts,
 * hand-picked and altered, and compares only whether they are accepted; another compares decoded
 * strings; the last checks integers against its own table. Each text gets a new JsonReader,
 * because one that has refused its input cannot be used again.
 */
#include "kube/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kube/json.h"

namespace regsecret::kube {
namespace json_reader_test {
namespace {

// Both calls are needed: for "{} {}" Skip succeeds on the first object and only AtEnd refuses the
// rest.
bool readerAccepts(std::string_view text) {
  JsonReader reader(text);
  return reader.Skip() && reader.AtEnd();
}

// A list item as the API server writes it, with every kind of value.
const std::string kItem =
    "{\"metadata\":{\"name\":\"a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\",\"n\":[-0,1.5e+3,2E-2,0.25,"
    "-12],\"t\":true,\"f\":false,\"z\":null},\"data\":{\"k\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98"
    "\x80\"},\"e\":{},\"l\":[[],{}]}";

TEST(JsonReaderTest, AcceptsExactlyWhatTheParserAccepts) {
  std::vector<std::string> texts = {
      kItem,
      "[]",
      "{}",
      " {\"a\" : [ 1 , 2 ] } ",
      "\"x\"",
      "-0",
      "0",
      "1e5",
      "null",
      "true",
      // Refused by both.
      "",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "01",
      "1.",
      ".5",
      "1e",
      "-",
      "+1",
      "tru",
      "nul",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\x01\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"abc",
      "[1 2]",
      "{} {}",
      "[\"a\"]]",
      // Found by fuzzing: numbers too large for a double.
      "1e616",
      "-1.5E+400",
      "[0, 1e309]",
      std::string(309, '9'),
      // Still numbers.
      "1e-999",
      "1.7976931348623157e308",
      std::string(308, '9'),
  };
  // Every text one byte shorter than the item, and the item with one byte
  // changed to a quote, a backslash, a bracket or a byte that is not UTF-8.
  for (size_t i = 0; i < kItem.size(); ++i) {
    // Dropping a byte does not always break the text: -12 without its last digit is -1, still a
    // number.
    texts.push_back(kItem.substr(0, i) + kItem.substr(i + 1));
    for (char c : {'"', '\\', ']', '\xff'}) {
      std::string changed = kItem;
      changed[i] = c;
      texts.push_back(changed);
    }
  }
  // No outcome is written down for a text; the parser's answer is the expected one, so the groups
  // above only help the reader of the list.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseJson(text).ok(), readerAccepts(text));
  }
}

TEST(JsonReaderTest, ReadsStringsAsTheParserDoes) {
  const std::string texts[] = {"\"plain\"", "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
                               "\"\\u00e9\\u20ac\\ud83d\\ude00\"", "\"\xc3\xa9\xf0\x9f\x98\x80\"",
                               "\"\""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    JsonReader reader(text);
    std::string got;
    ASSERT_TRUE(reader.String(got));
    EXPECT_EQ(ParseJson(text)->get<std::string>(), got);
  }
}

TEST(JsonReaderTest, ReadsOnlyIntegersThatFitInt64) {
  struct Case {
    std::string text;
    bool ok;
    int64_t want;
  };
  // Each limit stands beside the first value past it. The range is not symmetric:
  // 9223372036854775808 is refused, but with a minus sign it is INT64_MIN and reads. 1.0 and 1e2
  // are whole numbers, yet refused for how they are written.
  const Case cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551616", false, 0},
      {"1.0", false, 0},
      {"1e2", false, 0},
      {"\"1\"", false, 0},
      {"null", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader(c.text);
    int64_t got = 0;
    EXPECT_EQ(c.ok, reader.Int64(got));
    // After a refused read nothing is asked of the output value.
    if (c.ok) {
      EXPECT_EQ(c.want, got);
    }
  }
}

}  // namespace
}  // namespace json_reader_test
}  // namespace regsecret::kube
