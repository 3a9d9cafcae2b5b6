/*
 * Checks that a Result holds either a value or an Error, that wrapping an Error changes its
 * message but not its kind, and that move-only and void results work.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace regsecret {
namespace result_test {
namespace {

Result<int> parsePositive(int v) {
  if (v <= 0) return Error("value must be positive", ErrorKind::kInvalid);
  return v;
}

TEST(ErrorTest, WrapPrefixesContextAndKeepsKind) {
  Error cause("secrets \"x\" not found", ErrorKind::kNotFound);
  // Each Wrap puts its context in front, so the one applied last, "update", comes first in the
  // message.
  Error wrapped = cause.Wrap("failed to get Secret").Wrap("update");
  EXPECT_EQ("update: failed to get Secret: secrets \"x\" not found", wrapped.message());
  EXPECT_TRUE(IsNotFound(wrapped));
  EXPECT_FALSE(IsNoMatch(wrapped));
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = parsePositive(3);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(3, *good);
  Result<int> bad = parsePositive(0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ("value must be positive", bad.error().message());
  EXPECT_EQ(ErrorKind::kInvalid, bad.error().kind());
}

TEST(ResultTest, CarriesMoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<std::string>> owned = std::make_unique<std::string>("x");
  ASSERT_TRUE(owned.ok());
  // A unique_ptr cannot be copied, so the Result is cast to an rvalue to let value() move the
  // string's owner out.
  std::unique_ptr<std::string> taken = std::move(owned).value();
  EXPECT_EQ("x", *taken);

  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = Error("aborted", ErrorKind::kAborted);
  EXPECT_EQ(ErrorKind::kAborted, failed.error().kind());
}

}  // namespace
}  // namespace result_test
}  // namespace regsecret
