/*
 * Compares literals with the exact text wanted and, for valid UTF-8, parses them with
 * nlohmann::json to see that the original comes back.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace regsecret {
namespace json_text_test {
namespace {

TEST(AppendJSONStringTest, EscapesControlsQuotesAndHTMLCharacters) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a&b<c>d", "\"a\\u0026b\\u003cc\\u003ed\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"é日\xf0\x9f\x98\x80", "\"é日\xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got;
    AppendJSONString(got, c.text);
    EXPECT_EQ(c.want, got);
    // The case with 0xff cannot read back as itself, because its two bad bytes have become two
    // U+FFFD characters.
    if (c.text.find('\xff') == std::string::npos) {
      EXPECT_EQ(c.text, nlohmann::json::parse(got).get<std::string>());
    }
  }
}

// One input is enough to show that JSONQuote adds nothing of its own to the shared escaping.
TEST(JSONQuoteTest, QuotesLikeAppend) { EXPECT_EQ("\"a\\u0026b\"", JSONQuote("a&b")); }

}  // namespace
}  // namespace json_text_test
}  // namespace regsecret
