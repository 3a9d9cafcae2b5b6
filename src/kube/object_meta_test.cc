#include "kube/object_meta.h"

#include <gtest/gtest.h>

namespace regsecret::kube {
namespace {

using std::chrono::system_clock;

TEST(ParseTimestampTest, ReadsServerTimeStamps) {
  const system_clock::time_point base = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1);
  struct Case {
    std::string text;
    system_clock::time_point want;
  };
  const Case cases[] = {
      {"2026-01-01T00:00:00Z", base},
      {"2026-01-01T01:02:03Z",
       base + std::chrono::hours(1) + std::chrono::minutes(2) + std::chrono::seconds(3)},
      {"2026-01-01T00:00:00.5Z", base + std::chrono::milliseconds(500)},
      {"2026-01-01T02:00:00+02:00", base},
      {"2025-12-31T23:30:00-00:30", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<system_clock::time_point> parsed = ParseTimestamp(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(c.want, *parsed);
  }
}

TEST(ParseTimestampTest, RejectsOtherForms) {
  for (std::string text :
       {"", "2026-01-01", "2026-01-01 00:00:00Z", "2026-02-30T00:00:00Z", "2026-01-01T00:00:00",
        "2026-01-01T00:00:00Zjunk", "2026-01-01T24:00:00Z"}) {
    SCOPED_TRACE(text);
    Result<system_clock::time_point> parsed = ParseTimestamp(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ("invalid time stamp \"" + text + "\": want RFC 3339", parsed.error().message());
  }
}

}  // namespace
}  // namespace regsecret::kube
