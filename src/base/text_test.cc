#include "base/text.h"

#include <gtest/gtest.h>

namespace regsecret::text {
namespace {

TEST(TextTest, TrimRightSpaceRemovesEveryUnicodeSpace) {
  EXPECT_EQ("word", TrimRightSpace("word  \t\n"));
  EXPECT_EQ("  word", TrimRightSpace("  word\u00a0\u3000\r\n"));
  EXPECT_EQ("", TrimRightSpace(" \t"));
  EXPECT_EQ("ℹ", TrimRightSpace("ℹ\u2029"));
}

TEST(TextTest, FieldsSplitsAtRunsOfSpace) {
  EXPECT_EQ((std::vector<std::string>{"registry", "add"}), Fields("  registry   add "));
  EXPECT_TRUE(Fields(" \t ").empty());
}

TEST(TextTest, CountsCodePoints) {
  EXPECT_EQ(3u, RuneCount("ℹx✖"));
  EXPECT_EQ(2u, RuneCount("\xff" "a"));
}

}  // namespace
}  // namespace regsecret::text
