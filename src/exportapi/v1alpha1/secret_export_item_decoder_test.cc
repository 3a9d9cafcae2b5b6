/*
 * Checks the quick decoder against the full one. For accepted texts both decode the same JSON and
 * the results must be equal; for the others the quick one must refuse, whatever the full one would
 * do. The full result is first stripped of unknown members, since the quick decoder drops these
 * and the equality operator compares them.
 */
#include "exportapi/v1alpha1/secret_export_item_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace regsecret::exportapi::v1alpha1 {
namespace secret_export_item_decoder_test {
namespace {

// The full decoder's reading of `json`, without the members the quick one drops.
Result<SecretExport> fullDecode(const std::string& json) {
  Result<kube::Json> parsed = kube::ParseJson(json);
  if (!parsed.ok()) return parsed.error();
  SecretExport out;
  if (auto r = kube::Decode(std::move(parsed).value(), out, "SecretExport"); !r.ok())
    return r.error();
  // Unknown members are collected separately at every level, so each level needs clearing. With
  // the server item these hold "extra" in the spec, managedFields in the metadata and
  // lastTransitionTime in the first condition; one left in place would make the comparison fail.
  out.UnknownFields = kube::Json();
  out.ObjectMeta.UnknownFields = kube::Json();
  out.Spec.UnknownFields = kube::Json();
  out.Status.UnknownFields = kube::Json();
  for (Condition& condition : out.Status.Conditions) condition.UnknownFields = kube::Json();
  return out;
}

bool quickDecode(SecretExportItemDecoder& decoder, const std::string& json, SecretExport& out) {
  return decoder.Decode(json, out);
}

// An item as the API server writes it, the export controller's status included.
const std::string kServerItem =
    R"({"apiVersion":"export.zol.dev/v1alpha1","kind":"SecretExport","metadata":{"name":"creds",)"
    R"("namespace":"team-a","uid":"u-1","resourceVersion":"7","generation":2,)"
    R"("creationTimestamp":"2026-01-02T03:04:05Z","managedFields":[{"manager":"m",)"
    R"("fieldsV1":{"f:spec":{}}}]},"spec":{"toNamespaces":["web","*"],"extra":1},)"
    R"("status":{"conditions":[{"type":"ReconcileSucceeded","status":"True","lastTransitionTime":"x"},null],)"
    R"("observedGeneration":2,"observedSecretResourceVersion":"5","friendlyDescription":"ok"}})";

// Besides a full server item, the cases try null in each kind of place: a whole section, a list, a
// list element and a number. Each must read as the full decoder reads it.
TEST(SecretExportItemDecoderTest, ReadsWhatTheFullDecoderReads) {
  const std::string cases[] = {
      kServerItem,
      R"({})",
      R"({"metadata":null,"spec":null,"status":null})",
      R"({"spec":{"toNamespace":"*","toNamespaces":null},"status":{"conditions":[]}})",
      R"({"spec":{"toNamespaces":["a",null]},"status":{"conditions":null,"observedGeneration":null}})",
  };
  // One decoder serves all cases in turn, so anything it carried over from an earlier item would
  // show up as a difference.
  SecretExportItemDecoder decoder;
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    Result<SecretExport> want = fullDecode(json);
    ASSERT_TRUE(want.ok()) << want.error().message();
    SecretExport got;
    ASSERT_TRUE(quickDecode(decoder, json, got));
    EXPECT_EQ(*want, got);
  }
}

// Covers wrong types at several depths, repeated members, a truncated text and a bare null. A
// repeated member is refused even when both values agree, as with the two equal "kind" members.
TEST(SecretExportItemDecoderTest, RefusesWhatItDoesNotModelExactly) {
  const std::string cases[] = {
      R"({"spec":{"toNamespaces":"*"}})",
      R"({"spec":{"toNamespaces":[1]}})",
      R"({"spec":[]})",
      R"({"status":{"conditions":[1]}})",
      R"({"status":{"conditions":{}}})",
      R"({"status":{"observedGeneration":"1"}})",
      R"({"metadata":{"labels":[]}})",
      R"({"spec":{"toNamespace":"a","toNamespace":"b"}})",
      R"({"kind":"SecretExport","kind":"SecretExport"})",
      R"({"spec":{})",
      R"(null)",
  };
  SecretExportItemDecoder decoder;
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    // Fresh for each case, because a refused text may leave it half filled.
    SecretExport out;
    EXPECT_FALSE(quickDecode(decoder, json, out));
  }
}

}  // namespace
}  // namespace secret_export_item_decoder_test
}  // namespace regsecret::exportapi::v1alpha1
