/*
 * Checks base64 encoding and decoding against fixed pairs, including the byte index named in
 * decoding errors.
 */
#include "kube/base64.h"

#include <gtest/gtest.h>

namespace regsecret::kube {
namespace {

// Covers tails of zero, one and two bytes, and a byte above 0x7f, which sign extension of char
// would garble. The explicit length 3 keeps the leading NUL from ending the string.
TEST(Base64Test, RoundTripsAllTailLengths) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"bob:pw", "Ym9iOnB3"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(encoded, Base64Encode(plain));
    Result<std::string> decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(plain, *decoded);
  }
}

TEST(Base64Test, SkipsLineBreaks) {
  Result<std::string> decoded = Base64Decode("Zm9v\nYmFy\r\n");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ("foobar", *decoded);
}

// "Z===" fails at its first '=', since one sextet cannot hold a byte, while "Zm9vZg" points at 4,
// where the unfinished quantum begins.
TEST(Base64Test, RejectsBadInputNamingTheByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc!", "illegal base64 data at input byte 3"},
      {"Zm9vZg", "illegal base64 data at input byte 4"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm9v-", "illegal base64 data at input byte 4"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    Result<std::string> decoded = Base64Decode(input);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(want, decoded.error().message());
  }
}

}  // namespace
}  // namespace regsecret::kube
