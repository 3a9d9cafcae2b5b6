#include "component/json_encode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace regsecret::component {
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
    if (c.text.find('\xff') == std::string::npos) {
      EXPECT_EQ(c.text, nlohmann::json::parse(got).get<std::string>());
    }
  }
}

TEST(EncodeJSONTest, SortsMembersByteWiseAndNestsLists) {
  const std::vector<std::string> keys = {"b", "a", "B", "_", "é"};
  const std::vector<Row> rows = {{1e21, Cell::List{Cell::List{1}, Cell::List{}}, 0.5, -3, "x"}};
  Result<std::string> json = EncodeJSON(ObjectList(keys, rows));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(
      "[\n"
      "  {\n"
      "    \"B\": 0.5,\n"
      "    \"_\": -3,\n"
      "    \"a\": [\n"
      "      [\n"
      "        1\n"
      "      ],\n"
      "      []\n"
      "    ],\n"
      "    \"b\": 1e+21,\n"
      "    \"é\": \"x\"\n"
      "  }\n"
      "]",
      *json);
  EXPECT_TRUE(nlohmann::json::accept(*json));
}

}  // namespace
}  // namespace regsecret::component
