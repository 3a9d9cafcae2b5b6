/*
 * Checks the encoder and decoder against fixed pairs, then the decoder alone on line breaks and
 * malformed text. The failure cases compare whole messages, so the reported offset is pinned down
 * too.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace regsecret {
namespace base64_test {
namespace {

TEST(Base64Test, RoundTripsEveryPaddingLength) {
  struct Case {
    std::string plain, encoded;
  };
  // The lengths leave zero, one and two bytes over. The last text needs an explicit length, since
  // it begins with a NUL.
  const Case cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"bob:pw", "Ym9iOnB3"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(c.encoded, Base64Encode(c.plain));
    Result<std::string> decoded = Base64Decode(c.encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(c.plain, *decoded);
  }
}

TEST(Base64Test, SkipsLineBreaks) {
  // The first break is skipped by the main loop, the last by the scan that follows the padding.
  Result<std::string> decoded = Base64Decode("Zm9v\r\nYg==\n");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ("foob", *decoded);
}

TEST(Base64Test, NamesTheOffendingByte) {
  struct Case {
    std::string text, want;
  };
  // A foreign byte or misplaced '=' names itself, a cut quantum its first character ("Zm9vZg"
  // gives 4), and a quantum cut after '=' the input's length ("Zg=" gives 3).
  const Case cases[] = {
      {"Zm9v!A==", "illegal base64 data at input byte 4"},
      {"Zm9", "illegal base64 data at input byte 0"},
      {"Zm9vY", "illegal base64 data at input byte 4"},
      {"=m9v", "illegal base64 data at input byte 0"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zg=a", "illegal base64 data at input byte 3"},
      {"abc!", "illegal base64 data at input byte 3"},
      {"Zm9vZg", "illegal base64 data at input byte 4"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v-", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(c.want, decoded.error().message());
  }
}

}  // namespace
}  // namespace base64_test
}  // namespace regsecret
