/*
 * Checks the payload writer and reader against literal JSON and literal error messages. The write
 * tests pin the exact bytes, so a change of member order, spacing or escaping shows up. The read
 * tests use payloads that the quick pass can take as well as ones that need the full parse, and
 * expect the same rules of both.
 */
#include "secret/pkg/packagedatamodel/docker_config_json.h"

#include <gtest/gtest.h>

namespace regsecret::packagedatamodel {
namespace docker_config_json_test {
namespace {

std::string marshal(const DockerConfigJSON& config) {
  Result<SecretString> payload = MarshalDockerConfigJSON(config);
  // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a failure the empty text is returned, so the value of a failed result is not touched.
  EXPECT_TRUE(payload.ok());
  return payload.ok() ? payload->Reveal() : "";
}

TEST(DockerConfigJSONTest, WritesCompactPayloadInFixedOrder) {
  struct Case {
    std::string server, username, password, want;
  };
  // An empty username or password must leave its member out, not write "". The last case shows
  // that the quote and the backslash are escaped while <, & and > stay as they are.
  const Case cases[] = {
      {"r.example", "u", "p", R"({"auths":{"r.example":{"username":"u","password":"p"}}})"},
      {"my-registry.example:5000/team", "tiger", "pass 1234",
       R"({"auths":{"my-registry.example:5000/team":{"username":"tiger","password":"pass 1234"}}})"},
      {"r.example", "u", "", R"({"auths":{"r.example":{"username":"u"}}})"},
      {"r.example", "", "p", R"({"auths":{"r.example":{"password":"p"}}})"},
      {"r.example", "u", "p\"<&>\\",
       R"({"auths":{"r.example":{"username":"u","password":"p\"<&>\\"}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    DockerConfigJSON config;
    config.Auths[c.server] = {c.username, SecretString(c.password)};
    EXPECT_EQ(c.want, marshal(config));
  }
}

TEST(DockerConfigJSONTest, FailsOnTextThatIsNotUTF8) {
  DockerConfigJSON config;
  // The byte 0xff occurs in no valid UTF-8 text.
  config.Auths["r.example"] = {"u", SecretString("\xff")};
  EXPECT_FALSE(MarshalDockerConfigJSON(config).ok());
}

TEST(DockerConfigJSONTest, ReadsPayloadIgnoringUnknownMembers) {
  Result<DockerConfigJSON> config = UnmarshalDockerConfigJSON(
      R"({"auths":{"a.example":{"username":"u","password":"p","auth":"dTpw","email":"e@x"},"b.example":{}},"credsStore":"x"})");
  ASSERT_TRUE(config.ok()) << config.error().message();
  ASSERT_EQ(2u, config->Auths.size());
  EXPECT_EQ("u", config->Auths.at("a.example").Username);
  EXPECT_EQ("p", config->Auths.at("a.example").Password.Reveal());
  // An entry without members still counts as a server, with blank credentials.
  EXPECT_EQ(DockerConfigEntry{}, config->Auths.at("b.example"));
  EXPECT_TRUE(UnmarshalDockerConfigJSON("{}")->Auths.empty());
}

TEST(DockerConfigJSONTest, RepeatedMembersReadAsTheLastOne) {
  Result<DockerConfigJSON> config = UnmarshalDockerConfigJSON(
      R"({"auths":{"r":{"username":"old","password":"p"},"r":{"username":"new"}},)"
      R"("auths2":1,"x":{"username":"u","username":"v"}})");
  ASSERT_TRUE(config.ok()) << config.error().message();
  ASSERT_EQ(1u, config->Auths.size());
  // The second "r" replaces the first as a whole: were the two merged, the password "p" would
  // survive. The members auths2 and x lie outside auths and add no server.
  EXPECT_EQ((DockerConfigEntry{"new", SecretString()}), config->Auths.at("r"));
  Result<DockerConfigJSON> twice = UnmarshalDockerConfigJSON(
      R"({"auths":{"r":{"username":"u","username":"v","password":null}}})");
  ASSERT_TRUE(twice.ok()) << twice.error().message();
  // Here the repeat is inside one entry, and a null password reads like a missing one.
  EXPECT_EQ((DockerConfigEntry{"v", SecretString()}), twice->Auths.at("r"));
}

TEST(DockerConfigJSONTest, ReadingFailsWithoutQuotingThePayload) {
  struct Case {
    std::string payload, want;
  };
  // The unfinished payload has 34 characters, so its end is reported at column 35. None of the
  // expected messages contains hunter2 or another value from the payload.
  const Case cases[] = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; "
       "expected '[', '{', or a literal"},
      {R"({"auths":{"r":{"password":"hunter2)",
       "parse error at line 1, column 35: syntax error while parsing value - "
       "invalid string: missing closing quote"},
      {R"({"auths":[]})",
       "json: cannot unmarshal array into DockerConfigJSON.auths of type map of DockerConfigEntry"},
      {R"({"auths":{"r":{"password":12}}})",
       "json: cannot unmarshal number into DockerConfigEntry.password of type string"},
      {R"("x")", "json: cannot unmarshal string into DockerConfigJSON of type object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    Result<DockerConfigJSON> config = UnmarshalDockerConfigJSON(c.payload);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(c.want, config.error().message());
  }
}

}  // namespace
}  // namespace docker_config_json_test
}  // namespace regsecret::packagedatamodel
