/*
 * Checks the version format, the validation messages and the default hook. The version table calls
 * isValidVersion directly, while the ValidatePlugin tests compare the complete joined text, so the
 * order and wording of the messages are fixed here too.
 */
#include "plugin/descriptor.h"

#include <gtest/gtest.h>

namespace regsecret::plugin {
namespace descriptor_test {
namespace {

// Fills just the four fields that ValidatePlugin looks at, so a test can change one and know that
// it causes the result.
PluginDescriptor validDescriptor() {
  PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.Group = "Run";
  return d;
}

TEST(IsValidVersionTest, FollowsTheVersionRules) {
  struct Case {
    std::string version;
    bool valid;
  };
  // The valid rows show that one, two or three numbers are enough, but a suffix needs all three:
  // "v1.2" passes and "v1.2-rc" does not. Spaces are not trimmed, so " v1.2.3" fails at its first
  // character.
  const Case cases[] = {
      {"v1", true},
      {"v1.2", true},
      {"v3.6.3", true},
      {"v0.0.0", true},
      {"v10.20.30", true},
      {"v1.2.3-rc.1+build.007", true},
      {"v1.2.3-0.alpha-1", true},
      {"v1.2.3+build", true},
      {"v1.2.3+001", true},  // build identifiers may start with 0
      {"", false},
      {"v", false},
      {"1.2.3", false},
      {"V1.2.3", false},
      {"v1.2-rc", false},  // pre-release needs a patch number
      {"v1+build", false},
      {"v01.2.3", false},
      {"v1.02.3", false},
      {"v1.2.03", false},
      {"v1.2.3-01", false},  // numeric pre-release identifier with leading 0
      {"v1.2.3+", false},    // empty build part
      {"v1.2.3-", false},
      {"v1.2.3-rc..1", false},
      {"v1.2.3-rc_1", false},
      {"v1.2.3.4", false},
      {"v1..2", false},
      {"v1.2.", false},
      {"v1.x", false},
      {" v1.2.3", false},
      {"v1.2.3 ", false},
      {"dev", false},  // accepted by ValidatePlugin, but not a version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.version + "'");
    EXPECT_EQ(c.valid, isValidVersion(c.version));
  }
}

TEST(ValidatePluginTest, AcceptsValidVersionsAndDev) {
  for (const char* version : {"v1", "v1.2", "v3.6.3", "v1.2.3-rc.1+build.007", "dev"}) {
    SCOPED_TRACE(version);
    PluginDescriptor d = validDescriptor();
    d.Version = version;
    EXPECT_TRUE(ValidatePlugin(d).ok());
  }
}

// The version, description and group are all empty here, which would give four messages under any
// other non-empty name.
TEST(ValidatePluginTest, BuilderNeedsNothingElse) {
  PluginDescriptor d;
  d.Name = "builder";
  EXPECT_TRUE(ValidatePlugin(d).ok());
}

TEST(ValidatePluginTest, ReportsEachFailedRule) {
  struct Case {
    std::string name, version, description, group;
    std::string want;
  };
  // Messages come in the order name, version, description, group. An empty version gives two of
  // them, so the row with everything empty expects five. The name is quoted with escapes, which
  // turns a"b into "a\"b" in the text.
  const Case cases[] = {
      {"p", "3.6.3", "d", "Run", "plugin \"p\": version \"3.6.3\" is not a valid semantic version"},
      {"p", "v1.2.3", "", "Run", "plugin \"p\": description cannot be empty"},
      {"p", "v1.2.3", "d", "", "plugin \"p\": group cannot be empty"},
      {"", "v1.2.3", "d", "Run", "plugin name cannot be empty"},
      {"p", "", "d", "Run",
       "plugin \"p\": version cannot be empty; plugin \"p\": version \"\" is not a valid semantic "
       "version"},
      {"a\"b", "x", "d", "Run", "plugin \"a\\\"b\": version \"x\" is not a valid semantic version"},
      {"", "", "", "",
       "plugin name cannot be empty; plugin \"\": version cannot be empty; "
       "plugin \"\": version \"\" is not a valid semantic version; plugin \"\": description cannot "
       "be empty; "
       "plugin \"\": group cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Starts from an empty descriptor, not from validDescriptor, so each row states all four
    // checked fields itself.
    PluginDescriptor d;
    d.Name = c.name;
    d.Version = c.version;
    d.Description = c.description;
    d.Group = c.group;
    Result<void> r = ValidatePlugin(d);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(c.want, r.error().message());
  }
}

TEST(ApplyDefaultConfigTest, FillsOnlyAMissingHook) {
  PluginDescriptor d = validDescriptor();
  ApplyDefaultConfig(d);
  // The hook must be set before it is called, since calling an empty std::function throws.
  ASSERT_TRUE(d.PostInstallHook);
  EXPECT_TRUE(d.PostInstallHook().ok());
  EXPECT_EQ("registry-secret", d.Name);

  // A hook that returns an error can be told from the default, which succeeds; getting "hook
  // failed" back proves that the second call did not replace it.
  d.PostInstallHook = [] { return Result<void>(Error("hook failed")); };
  ApplyDefaultConfig(d);
  Result<void> r = d.PostInstallHook();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("hook failed", r.error().message());
}

}  // namespace
}  // namespace descriptor_test
}  // namespace regsecret::plugin
