/*
 * Checks the encoder's exact text for one row with nested and empty lists, then has a separate
 * JSON parser accept it.
 */
#include "component/json_encode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace regsecret::component {
namespace json_encode_test {
namespace {

TEST(EncodeJSONTest, SortsMembersByteWiseAndNestsLists) {
  // Byte order is "B" (0x42), "_" (0x5f), "a" (0x61), "b", and then "é", whose first UTF-8 byte is
  // above all ASCII.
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
}  // namespace json_encode_test
}  // namespace regsecret::component
