#include "kube/object_meta.h"

#include <gtest/gtest.h>

namespace regsecret::kube {
namespace object_meta_test {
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

// Found by fuzzing: years the nanosecond clock cannot hold overflowed it.
TEST(ParseTimestampTest, RefusesTimesTheClockCannotHold) {
  for (std::string text : {"0001-01-01T00:00:00Z", "1677-09-21T00:00:00Z", "2262-04-12T00:00:00Z",
                           "9999-12-31T23:59:59Z", "2262-04-11T23:59:59-23:59"}) {
    SCOPED_TRACE(text);
    Result<system_clock::time_point> parsed = ParseTimestamp(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ("invalid time stamp \"" + text +
                  "\": outside 1677-09-21 to 2262-04-11, the times the clock holds",
              parsed.error().message());
  }
  for (std::string text : {"1677-09-22T00:00:00Z", "2262-04-11T00:00:00Z"}) {
    EXPECT_TRUE(ParseTimestamp(text).ok()) << text;
  }
}

}  // namespace
}  // namespace object_meta_test
}  // namespace regsecret::kube
