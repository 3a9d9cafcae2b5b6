/*
 * Pins the exact text of both formatters, chiefly on either side of the points where they change
 * notation. Results are compared as strings, so sign, digit count and exponent padding all matter.
 */
#include "base/float_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace regsecret {
namespace float_format_test {
namespace {

TEST(FormatFloatTest, ShortestRoundTripWithExponentOutsideMinus4To5) {
  struct Case {
    double value;
    std::string want;
  };
  // 0.0001 and 999999 are still plain, while 0.00001 and 1e6 have crossed into exponent notation.
  // Negative zero keeps its sign. 0.30000000000000004 needs 17 digits to read back, 1.0 / 3.0 only
  // 16.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123, "0.000123"},
      {0.0000123, "1.23e-05"},
      {100000.0, "100000"},
      {123456.7, "123456.7"},
      {999999.0, "999999"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {1e-100, "1e-100"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FormatFloat(c.value));
  }
}

TEST(FormatFloatJSONTest, PlainBetween1eMinus6And1e21) {
  struct Case {
    double value;
    std::string want;
  };
  // Both limits are tested exactly: 0.000001 stays plain and 1e21 does not. Exponents are not
  // padded here, so "1e-7" has one digit. NaN and infinity are left out, as JSON has no number for
  // them.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {1e6, "1000000"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FormatFloatJSON(c.value));
  }
}

}  // namespace
}  // namespace float_format_test
}  // namespace regsecret
