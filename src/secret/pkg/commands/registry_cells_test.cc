/*
 * Pins down the exact cell texts and the edges where they change. The age tests go through both
 * entrances: ageText with plain durations for the range limits, and ageSince with time stamps for
 * parsing, future times and spans too long for a nanosecond count. The registry tests wrap raw
 * JSON in a Secret through withPayload and check the shown host as well as the errors. The export
 * tests cover the two namespace fields separately and together.
 */
#include "secret/pkg/commands/registry_cells.h"

#include <gtest/gtest.h>

#include "kube/object_meta.h"

namespace regsecret::commands {
namespace registry_cells_test {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(AgeTextTest, EachRangeHasItsForm) {
  const hours day(24);
  struct Case {
    nanoseconds elapsed;
    std::string want;
  };
  // The values sit in pairs on both sides of a limit, such as 119 s and 120 s, or 729 and 730
  // days, so moving a limit by one unit breaks a case. Round values such as 120 s also show that a
  // zero rest is left out: "2m", not "2m0s".
  const Case cases[] = {
      {-seconds(3), "<invalid>"},
      {-seconds(2), "<invalid>"},
      {-milliseconds(1999), "0s"},  // whole seconds, truncated toward zero: -1
      {-seconds(1), "0s"},
      {-milliseconds(500), "0s"},
      {seconds(0), "0s"},
      {seconds(59), "59s"},
      {seconds(119), "119s"},
      {seconds(120), "2m"},
      {seconds(150), "2m30s"},
      {seconds(599), "9m59s"},
      {seconds(600), "10m"},
      {minutes(179), "179m"},
      {minutes(180), "3h"},
      {hours(3) + minutes(5), "3h5m"},
      {hours(7) + minutes(59), "7h59m"},
      {hours(8), "8h"},
      {hours(30), "30h"},
      {hours(47), "47h"},
      {hours(48), "2d"},
      {3 * day + hours(4), "3d4h"},
      {hours(191), "7d23h"},
      {hours(192), "8d"},
      {30 * day, "30d"},
      {729 * day, "729d"},
      {730 * day, "2y"},
      {800 * day, "2y70d"},
      {2919 * day, "7y364d"},
      {2920 * day, "8y"},
      {3000 * day, "8y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, ageText(c.elapsed));
  }
}

TEST(AgeTextTest, CreationTimeStampsAreReadAsTheServerWritesThem) {
  auto now = kube::ParseTimestamp("2026-12-15T12:00:00Z").value();
  // From the 12th at 08:00 to the 15th at 12:00 is 76 hours, which lies between 48 and 192 and so
  // shows days with the remaining hours.
  EXPECT_EQ("3d4h", ageSince("2026-12-12T08:00:00Z", now));
  // One second ahead of now is still tolerated as "0s"; the next line shows that two seconds are
  // not.
  EXPECT_EQ("0s", ageSince("2026-12-15T12:00:01Z", now));
  EXPECT_EQ("<invalid>", ageSince("2026-12-15T12:00:02Z", now));
  EXPECT_EQ("<unknown>", ageSince("", now));
  EXPECT_EQ("<unknown>", ageSince("yesterday", now));
}

// Found by fuzzing: times the clock cannot hold, or that lie more than 292
// years apart, overflowed the nanosecond count.
TEST(AgeTextTest, TimesFarApartOrOutsideTheClockDoNotOverflow) {
  auto now = kube::ParseTimestamp("2026-12-15T12:00:00Z").value();
  EXPECT_EQ("<unknown>", ageSince("0001-01-01T00:00:00Z", now));
  EXPECT_EQ("<unknown>", ageSince("9999-12-31T23:59:59Z", now));
  // By the calendar this is 346 years and 348 days. The 84 leap days in between are counted as
  // ordinary days, 348 + 84 = 432 passes 365, and so the cell says 347.
  EXPECT_EQ("347y", ageSince("1680-01-01T00:00:00Z", now));
  // Both dates fit a 64-bit nanosecond clock, but the distance between them does not, so this
  // reaches the whole-seconds branch of ageSince.
  auto late = kube::ParseTimestamp("2262-01-01T00:00:00Z").value();
  EXPECT_EQ("582y", ageSince("1680-01-01T00:00:00Z", late));
  // The same span reversed: it must stay negative and not wrap around into a believable age.
  EXPECT_EQ("<invalid>",
            ageSince("2262-01-01T00:00:00Z", kube::ParseTimestamp("1680-01-01T00:00:00Z").value()));
}

// The key has to be the one getRegistryValue looks up; with another one, each payload would be
// treated as missing.
kube::corev1::Secret withPayload(const std::string& payload) {
  kube::corev1::Secret secret;
  secret.Data[".dockerconfigjson"] = SecretString(payload);
  return secret;
}

TEST(GetRegistryValueTest, ShowsOneHostAndCountsTheOthers) {
  struct Case {
    std::string payload;
    std::string want;
  };
  // The last two cases show that valid JSON without a registry is no error: the cell is just
  // empty. The one before them has an unnamed server, which is skipped as the host but still
  // counted.
  const Case cases[] = {
      {R"({"auths":{"reg.example:5000":{"username":"u","password":"p"}}})", "reg.example:5000"},
      {R"({"auths":{"a.example":{},"b.example":{}}})", "a.example, +1"},
      {R"({"auths":{"a.example":{},"b.example":{},"c.example":{}}})", "a.example, +2"},
      {R"({"auths":{"":{},"b.example":{}}})", "b.example, +1"},
      {R"({"auths":{}})", ""},
      {R"({"other":1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    Result<std::string> value = getRegistryValue(withPayload(c.payload));
    // Has to be an ASSERT, since the value is dereferenced next and a failed result holds none.
    ASSERT_TRUE(value.ok()) << value.error().message();
    EXPECT_EQ(c.want, *value);
  }
}

TEST(GetRegistryValueTest, FailsOnPayloadsThatAreNotJsonWithoutQuotingThem) {
  // The word in the malformed payload plays the password: the error message may reach the user, so
  // it must not repeat any of the payload.
  for (const std::string& payload : {std::string("not json hunter2"), std::string()}) {
    SCOPED_TRACE(payload);
    Result<std::string> value = getRegistryValue(withPayload(payload));
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(std::string::npos, value.error().message().find("hunter2"));
  }
  EXPECT_FALSE(getRegistryValue(kube::corev1::Secret()).ok());  // no payload at all
}

TEST(ExportsToAllNamespacesTest, StarInEitherFieldMeansAll) {
  struct Case {
    std::string to_namespace;
    std::vector<std::string> to_namespaces;
    bool want;
  };
  // "**" and "* " are there because the match is exact: neither a pattern nor a star with a
  // trailing space counts as all namespaces.
  const Case cases[] = {
      {"", {"*"}, true},   {"*", {}, true}, {"", {"a", "*"}, true}, {"", {"a"}, false},
      {"a", {"b"}, false}, {"", {}, false}, {"**", {}, false},      {"", {"* "}, false},
  };
  for (const Case& c : cases) {
    exportapi::v1alpha1::SecretExport e;
    e.Spec.ToNamespace = c.to_namespace;
    e.Spec.ToNamespaces = c.to_namespaces;
    EXPECT_EQ(c.want, exportsToAllNamespaces(e))
        << "'" << c.to_namespace << "' " << c.to_namespaces.size();
  }
}

}  // namespace
}  // namespace registry_cells_test
}  // namespace regsecret::commands
