/*
 * Holds the quick Secret decoder against the full one. Accepted texts are decoded both ways and
 * the records compared whole; refused texts need only a false result, since the record is then
 * unspecified.
 */
#include "kube/corev1/secret_item_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace regsecret::kube::corev1 {
namespace secret_item_decoder_test {
namespace {

// The full decoder's reading of `json`, without the members the quick one drops.
Result<Secret> fullDecode(const std::string& json) {
  Result<Json> parsed = ParseJson(json);
  if (!parsed.ok()) return parsed.error();
  Secret secret;
  if (auto r = Decode(std::move(parsed).value(), secret, "Secret"); !r.ok()) return r.error();
  // The quick decoder drops unmodelled members, so they are cleared here as well; otherwise the
  // whole-record comparison would fail on immutable and managedFields.
  secret.UnknownFields = Json();
  secret.ObjectMeta.UnknownFields = Json();
  return secret;
}

bool quickDecode(SecretItemDecoder& decoder, const std::string& json, Secret& out) {
  return decoder.Decode(json, out);
}

// An item as the API server writes it.
const std::string kServerItem =
    R"({"metadata":{"name":"creds","namespace":"team-a","uid":"6c9a1f0e-0000-4000-8000-000000000001",)"
    R"("resourceVersion":"1001","generation":3,"creationTimestamp":"2026-01-02T03:04:05Z",)"
    R"("labels":{"app":"registry"},"annotations":{"note":"a \"quoted\" value"},)"
    R"("managedFields":[{"manager":"kubectl-create","operation":"Update","apiVersion":"v1",)"
    R"("time":"2026-01-02T03:04:05Z","fieldsType":"FieldsV1","fieldsV1":{"f:data":{".":{},)"
    R"("f:.dockerconfigjson":{}},"f:type":{}}}]},)"
    R"("data":{".dockerconfigjson":"eyJhdXRocyI6e319","empty":null},"immutable":true,)"
    R"("type":"kubernetes.io/dockerconfigjson","apiVersion":"v1","kind":"Secret"})";

TEST(SecretItemDecoderTest, ReadsWhatTheFullDecoderReads) {
  // Null members, an empty data value and a repeated label are all accepted. The label a comes as
  // null and then as 1, and both decoders must settle on the same value.
  const std::string cases[] = {
      kServerItem,
      R"({})",
      R"({"metadata":null,"data":null,"type":null})",
      R"({"metadata":{"name":null,"labels":null,"generation":null},"data":{}})",
      R"({"metadata":{"labels":{"a":null,"b":"2","a":"1"}},"data":{"k":""}})",
  };
  SecretItemDecoder decoder;
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    Result<Secret> want = fullDecode(json);
    // A case the full decoder rejects would prove nothing, so it ends the test here.
    ASSERT_TRUE(want.ok()) << want.error().message();
    Secret got;
    ASSERT_TRUE(quickDecode(decoder, json, got));
    EXPECT_EQ(*want, got);
  }
  Secret server;
  ASSERT_TRUE(quickDecode(decoder, kServerItem, server));
  EXPECT_EQ("creds", server.ObjectMeta.Name);
  EXPECT_EQ("2026-01-02T03:04:05Z", server.ObjectMeta.CreationTimestamp);
  // The 16 base64 characters in the item decode to these 12 bytes.
  EXPECT_EQ("{\"auths\":{}}", server.Data.at(".dockerconfigjson").Reveal());
  EXPECT_TRUE(server.ObjectMeta.UnknownFields.is_null());  // managedFields dropped
}

TEST(SecretItemDecoderTest, RefusesWhatItDoesNotModelExactly) {
  // Among the refused texts are 18446744073709551615, which is above the signed 64-bit limit of
  // 9223372036854775807, a member given twice, an object left unclosed, text after the end, and
  // the byte ff, which is not valid UTF-8.
  const std::string cases[] = {
      R"({"metadata":{"name":5}})",
      R"({"metadata":{"generation":1.5}})",
      R"({"metadata":{"generation":18446744073709551615}})",
      R"({"metadata":{"labels":{"a":1}}})",
      R"({"metadata":[]})",
      R"({"data":{"k":"not base64!"}})",
      R"({"data":{"k":7}})",
      R"({"type":true})",
      R"({"metadata":{"name":"a"},"metadata":{"namespace":"b"}})",
      R"({"metadata":{"name":"a","name":"b"}})",
      R"([])",
      R"("text")",
      R"({"metadata":{"name":"a"})",
      R"({"metadata":{"name":"a"}} x)",
      "{\"type\":\"\xff\"}",
  };
  SecretItemDecoder decoder;
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    Secret out;
    EXPECT_FALSE(quickDecode(decoder, json, out));
  }
}

}  // namespace
}  // namespace secret_item_decoder_test
}  // namespace regsecret::kube::corev1
