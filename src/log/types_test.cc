/*
 * Checks the indicator lookup against a table of known kinds and near misses in case, length and
 * spacing.
 */
#include "log/types.h"

#include <gtest/gtest.h>

namespace regsecret::log {
namespace types_test {
namespace {

TEST(GetLogTypeIndicatorTest, KnownKindsExactlyAndNothingElse) {
  struct Case {
    std::string kind;
    std::string want;
  };
  const Case cases[] = {
      {"INFO", "[i] "}, {"WARN", "[!] "}, {"ERROR", "[x] "}, {"SUCCESS", "[ok] "}, {"OUTPUT", ""},
      {"", ""},         {"success", ""},  {"WARNING", ""},   {"INFO ", ""},        {"Info", ""},
  };
  for (const Case& c : cases) {
    // The quotes make a trailing space, as in 'INFO ', visible in a failure message.
    SCOPED_TRACE("kind '" + c.kind + "'");
    EXPECT_EQ(c.want, GetLogTypeIndicator(c.kind));
  }
}

}  // namespace
}  // namespace types_test
}  // namespace regsecret::log
