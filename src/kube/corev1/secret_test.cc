/*
 * Checks the JSON form of the Secret and Namespace records: what a new Secret encodes to, what a
 * stored one decodes to, and that members not modelled survive a change and a round trip. Input
 * goes through ParseJson and Decode into a record, and output is compared as the text dumped from
 * Encode.
 */
#include "kube/corev1/secret.h"

#include <gtest/gtest.h>

#include "kube/corev1/namespace.h"

namespace regsecret::kube::corev1 {
namespace secret_test {
namespace {

constexpr char kPayload[] = R"({"auths":{"r.example":{"username":"u","password":"p"}}})";
// The base64 form of kPayload as a literal, which keeps the tests independent of the encoder they
// check: 55 bytes give 19 groups of four, 76 characters, the last two being padding.
constexpr char kPayloadBase64[] =
    "eyJhdXRocyI6eyJyLmV4YW1wbGUiOnsidXNlcm5hbWUiOiJ1IiwicGFzc3dvcmQiOiJwIn19fQ==";

// A Secret as the API server returns it, with members the plugin does not model.
constexpr char kStoredSecret[] = R"({"kind":"Secret","apiVersion":"v1",
  "metadata":{"name":"x","namespace":"default","uid":"0b9d","resourceVersion":"101",
    "creationTimestamp":"2026-01-01T00:00:00Z","labels":{"team":"a"},"annotations":{"note":"keep"},
    "managedFields":[{"manager":"kubectl","operation":"Update"}],"finalizers":["f"]},
  "immutable":false,
  "data":{".dockerconfigjson":"eyJhdXRocyI6eyJvbGQuZXhhbXBsZSI6eyJ1c2VybmFtZSI6ImEiLCJwYXNzd29yZCI6ImIifX19","other":"b3RoZXI="},
  "type":"kubernetes.io/dockerconfigjson"})";

// Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and so do not
// compile in a function that returns a Secret.
Secret decodeSecret(const std::string& text) {
  Result<Json> json = ParseJson(text);
  EXPECT_TRUE(json.ok());
  Secret secret;
  Result<void> r = Decode(std::move(json).value(), secret, "Secret");
  EXPECT_TRUE(r.ok()) << r.error().message();
  return secret;
}

// Compares JSON texts regardless of member order.
void expectSameJson(const std::string& want, const std::string& got) {
  EXPECT_EQ(nlohmann::json::parse(want), nlohmann::json::parse(got)) << got;
}

TEST(SecretTest, EncodesNewRegistrySecretWithExactlyItsFields) {
  Secret secret;
  secret.APIVersion = "v1";
  secret.Kind = "Secret";
  secret.ObjectMeta.Name = "x";
  secret.ObjectMeta.Namespace = "ns1";
  secret.Type = std::string(kSecretTypeDockerConfigJson);
  secret.Data[std::string(kDockerConfigJsonKey)] = SecretString(kPayload);
  // Compared as exact text, so member order counts too, and an unset field such as uid or labels
  // must not appear.
  EXPECT_EQ(
      std::string(
          R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"x","namespace":"ns1"},)") +
          R"("data":{".dockerconfigjson":")" + kPayloadBase64 +
          R"("},"type":"kubernetes.io/dockerconfigjson"})",
      Encode(secret).dump());
}

TEST(SecretTest, DecodesStoredSecret) {
  Secret secret = decodeSecret(kStoredSecret);
  EXPECT_EQ("v1", secret.APIVersion);
  EXPECT_EQ("Secret", secret.Kind);
  EXPECT_EQ("x", secret.ObjectMeta.Name);
  EXPECT_EQ("default", secret.ObjectMeta.Namespace);
  EXPECT_EQ("101", secret.ObjectMeta.ResourceVersion);
  EXPECT_EQ("2026-01-01T00:00:00Z", secret.ObjectMeta.CreationTimestamp);
  EXPECT_EQ((std::map<std::string, std::string>{{"team", "a"}}), secret.ObjectMeta.Labels);
  EXPECT_EQ(R"({"auths":{"old.example":{"username":"a","password":"b"}}})",
            secret.Data.at(".dockerconfigjson").Reveal());
  EXPECT_EQ("other", secret.Data.at("other").Reveal());
  EXPECT_EQ("kubernetes.io/dockerconfigjson", secret.Type);
}

TEST(SecretTest, SendsBackEverythingReadWithOnlyTheChangedValueReplaced) {
  Secret secret = decodeSecret(kStoredSecret);
  Secret changed = secret.DeepCopy();
  changed.Data[".dockerconfigjson"] = SecretString(kPayload);

  std::string want = kStoredSecret;
  // Only the old payload is cut out: find locates it by its first characters, and the length comes
  // from the full old base64 text, so that literal must stay equal to the one in kStoredSecret.
  want.replace(want.find("eyJhdXRocyI6eyJvbGQ"),
               std::string_view(
                   "eyJhdXRocyI6eyJvbGQuZXhhbXBsZSI6eyJ1c2VybmFtZSI6ImEiLCJwYXNzd29yZCI6ImIifX19")
                   .size(),
               kPayloadBase64);
  expectSameJson(want, Encode(changed).dump());
  // The copy shares nothing with what was read.
  EXPECT_EQ(R"({"auths":{"old.example":{"username":"a","password":"b"}}})",
            secret.Data.at(".dockerconfigjson").Reveal());
  // The map and the JSON tree are changed in the copy to show that neither is shared with the
  // source, whose finalizers still hold the single entry f.
  changed.ObjectMeta.Labels["team"] = "b";
  changed.ObjectMeta.UnknownFields["finalizers"].push_back("g");
  EXPECT_EQ("a", secret.ObjectMeta.Labels.at("team"));
  EXPECT_EQ(1u, secret.ObjectMeta.UnknownFields.at("finalizers").size());
}

TEST(SecretTest, RejectsDataThatIsNotBase64) {
  Result<Json> json = ParseJson(R"({"metadata":{"name":"x"},"data":{"k":"not base64!"}})");
  ASSERT_TRUE(json.ok());
  Secret secret;
  Result<void> r = Decode(std::move(json).value(), secret, "Secret");
  ASSERT_FALSE(r.ok());
  // Byte 3 is the space after "not", counting from zero. The key comes from the data decoder and
  // the type name from the argument given to Decode.
  EXPECT_EQ("json: cannot decode Secret field data: key \"k\": illegal base64 data at input byte 3",
            r.error().message());
}

TEST(SecretTest, DecodesListWhoseItemsCarryNoTypeFields) {
  Result<Json> json = ParseJson(
      std::string(
          R"({"kind":"SecretList","apiVersion":"v1","metadata":{"resourceVersion":"4711"},"items":[)") +
      R"({"metadata":{"name":"a","namespace":"n1"},"data":{".dockerconfigjson":")" +
      kPayloadBase64 +
      R"("},"type":"kubernetes.io/dockerconfigjson"},{"metadata":{"name":"b","namespace":"n2"}}]})");
  ASSERT_TRUE(json.ok());
  SecretList list;
  ASSERT_TRUE(Decode(std::move(json).value(), list, "SecretList").ok());
  EXPECT_EQ("4711", list.ListMeta.ResourceVersion);
  ASSERT_EQ(2u, list.Items.size());
  EXPECT_EQ("a", list.Items[0].ObjectMeta.Name);
  EXPECT_EQ(kPayload, list.Items[0].Data.at(".dockerconfigjson").Reveal());
  EXPECT_EQ("n2", list.Items[1].ObjectMeta.Namespace);
  // The second item has no data member, which must give an empty map and no error.
  EXPECT_TRUE(list.Items[1].Data.empty());

  SecretList empty;
  empty.APIVersion = "v1";
  empty.Kind = "SecretList";
  // Empty list metadata is left out, but items is written as an empty array.
  EXPECT_EQ(R"({"apiVersion":"v1","kind":"SecretList","items":[]})", Encode(empty).dump());
}

TEST(NamespaceTest, KeepsSpecAndStatusWhenRoundTripped) {
  // The item has no apiVersion or kind, so the comparison also fails if the encoder writes empty
  // ones. Its spec and status must come back from UnknownFields.
  const std::string text =
      R"({"kind":"NamespaceList","apiVersion":"v1","metadata":{"resourceVersion":"9"},"items":[{"metadata":{"name":"default","uid":"u"},"spec":{"finalizers":["kubernetes"]},"status":{"phase":"Active"}}]})";
  Result<Json> json = ParseJson(text);
  ASSERT_TRUE(json.ok());
  NamespaceList list;
  ASSERT_TRUE(Decode(std::move(json).value(), list, "NamespaceList").ok());
  ASSERT_EQ(1u, list.Items.size());
  EXPECT_EQ("default", list.Items[0].ObjectMeta.Name);
  expectSameJson(text, Encode(list).dump());
}

}  // namespace
}  // namespace secret_test
}  // namespace regsecret::kube::corev1
