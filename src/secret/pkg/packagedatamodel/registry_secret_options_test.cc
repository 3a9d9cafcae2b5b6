/*
 * Checks which spellings the three-state option accepts, how it prints, and that a refused or
 * empty text leaves it as it was.
 */
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

#include <gtest/gtest.h>

namespace regsecret::packagedatamodel {
namespace registry_secret_options_test {
namespace {

TEST(TypeBoolPtrTest, AcceptsOnlyTheFourSpellings) {
  struct Case {
    std::string text;
    bool ok;
    std::string want;  // String() after Set, starting from absent
  };
  // The refused texts still want "", since a failed Set must leave a fresh value absent. The empty
  // text succeeds with the same outcome.
  const Case cases[] = {
      {"True", true, "true"},  {"true", true, "true"}, {"false", true, "false"}, {"False", true, "false"},
      {"", true, ""},          {"TRUE", false, ""},    {"1", false, ""},         {"t", false, ""},
      {"yes", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TypeBoolPtr value;
    Result<void> r = value.Set(c.text);
    EXPECT_EQ(c.ok, r.ok());
    if (!r.ok()) {
      EXPECT_EQ("invalid argument '" + c.text + "'", r.error().message());
    }
    EXPECT_EQ(c.want, value.String());
  }
}

TEST(TypeBoolPtrTest, FailedOrEmptySetKeepsThePreviousValue) {
  TypeBoolPtr value;
  // Starts from false, not from absent, so that a reset to absent would be noticed.
  ASSERT_TRUE(value.Set("false").ok());
  EXPECT_FALSE(value.Set("TRUE").ok());
  EXPECT_TRUE(value.Set("").ok());
  EXPECT_EQ(std::optional<bool>(false), value.ExportToAllNamespaces);
  EXPECT_EQ("", value.Type());
}

}  // namespace
}  // namespace registry_secret_options_test
}  // namespace regsecret::packagedatamodel
