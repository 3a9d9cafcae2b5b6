/*
 * Tests the export types through their JSON form and their namespace logic. Encoding is compared
 * as literal text, which fixes member order and the treatment of empty values. Decoding goes from
 * text to a JSON tree to the struct, and back again in the round trips, where unknown members must
 * survive. Failures are checked by their full message, so the wording and the field paths are part
 * of what is tested.
 */
#include "exportapi/v1alpha1/secret_export.h"

#include <gtest/gtest.h>

#include "exportapi/v1alpha1/register.h"

namespace regsecret::exportapi::v1alpha1 {
namespace secret_export_test {
namespace {

// The list comes first and the single namespace second, the order in which they are later joined.
// Leaving out the second means it is not set.
SecretExport exportTo(std::vector<std::string> to_namespaces, std::string to_namespace = "") {
  SecretExport secret_export;
  secret_export.Spec.ToNamespaces = std::move(to_namespaces);
  secret_export.Spec.ToNamespace = std::move(to_namespace);
  return secret_export;
}

// The expected text takes its group from the build constant, so the test holds for whichever group
// the plugin was built with. The unset toNamespace is missing from the spec, while the untouched
// status is still sent.
TEST(SecretExportTest, EncodesNewExportWithZeroStatus) {
  SecretExport secret_export = exportTo({"*"});
  secret_export.APIVersion = SchemeGroupVersion().String();
  secret_export.Kind = "SecretExport";
  secret_export.ObjectMeta.Name = "x";
  secret_export.ObjectMeta.Namespace = "ns1";
  EXPECT_EQ(R"({"apiVersion":")" + std::string(kGroupName) +
                R"(/v1alpha1","kind":"SecretExport","metadata":{"name":"x","namespace":"ns1"},)"
                R"("spec":{"toNamespaces":["*"]},)"
                R"("status":{"observedGeneration":0,"conditions":null,"friendlyDescription":""}})",
            kube::Encode(secret_export).dump());
}

// The least an export can encode to: apiVersion and kind vanish, and the three sections stay.
TEST(SecretExportTest, EncodesEmptyExportWithAllRequiredMembers) {
  EXPECT_EQ(
      R"({"metadata":{},"spec":{},"status":{"observedGeneration":0,"conditions":null,"friendlyDescription":""}})",
      kube::Encode(SecretExport{}).dump());
}

// The stored text carries an unknown member at three depths: "extra" at the top, "future" in the
// spec and "lastTransitionTime" in a condition. Losing one would mean that an update deletes data
// another client wrote.
TEST(SecretExportTest, RoundTripsStoredExportKeepingUnknownMembers) {
  const std::string stored =
      R"({"apiVersion":"g/v1alpha1","kind":"SecretExport",)"
      R"("metadata":{"name":"x","namespace":"default","resourceVersion":"4700","generation":2,"uid":"u",)"
      R"("creationTimestamp":"2026-01-01T00:00:00Z"},)"
      R"("spec":{"toNamespace":"a","toNamespaces":["b"],"future":true},)"
      R"("status":{"observedGeneration":2,"conditions":[{"type":"ReconcileSucceeded","status":"True",)"
      R"("lastTransitionTime":"2026-01-01T00:00:00Z"}],"friendlyDescription":"Reconcile succeeded",)"
      R"("observedSecretResourceVersion":"101"},"extra":{"k":1}})";
  Result<kube::Json> json = kube::ParseJson(stored);
  ASSERT_TRUE(json.ok());
  SecretExport secret_export;
  Result<void> r = kube::Decode(std::move(json).value(), secret_export, "SecretExport");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(2, secret_export.ObjectMeta.Generation);
  EXPECT_EQ("a", secret_export.Spec.ToNamespace);
  EXPECT_EQ(std::vector<std::string>{"b"}, secret_export.Spec.ToNamespaces);
  EXPECT_EQ(2, secret_export.Status.ObservedGeneration);
  ASSERT_EQ(1u, secret_export.Status.Conditions.size());
  EXPECT_EQ("True", secret_export.Status.Conditions[0].Status);
  EXPECT_EQ("101", secret_export.Status.ObservedSecretResourceVersion);
  // Both sides are parsed into nlohmann::json, which sorts object members, so this compares
  // content and ignores order. Unknown members may come back in another place than they were read
  // from.
  EXPECT_EQ(nlohmann::json::parse(stored),
            nlohmann::json::parse(kube::Encode(secret_export).dump()));

  // The update the plugin makes: every namespace, nothing else touched.
  SecretExport changed = secret_export.DeepCopy();
  // Both fields have to be set. With "a" left in the single field, the update would name a
  // namespace besides the "*".
  changed.Spec.ToNamespace.clear();
  changed.Spec.ToNamespaces = {"*"};
  // ordered_json keeps members as they were written, which lets the next check see that the
  // unknown "future" follows the modelled member.
  kube::Json sent = nlohmann::ordered_json::parse(kube::Encode(changed).dump());
  EXPECT_EQ(R"({"toNamespaces":["*"],"future":true})", sent["spec"].dump());
  // The API server uses the resource version to detect that an object changed since it was read,
  // so the update has to send back the one it got.
  EXPECT_EQ("4700", sent["metadata"]["resourceVersion"]);
  // The original still holds "b", which shows that the copy shares no list with it.
  EXPECT_EQ(std::vector<std::string>{"b"}, secret_export.Spec.ToNamespaces);
}

// The path in a message counts list elements from zero: the first condition is fine and the second
// has the bad type, so the error names conditions[1].type. A wrong type at the top has no path,
// and the message ends after the type name. The number 1.5 is refused for an integer member rather
// than rounded.
TEST(SecretExportTest, RejectsMembersOfTheWrongType) {
  struct Case {
    std::string json, want;
  };
  const Case cases[] = {
      {R"({"spec":{"toNamespaces":"*"}})",
       "json: cannot unmarshal string into SecretExport field spec.toNamespaces of type list of "
       "strings"},
      {R"({"metadata":{"name":7}})",
       "json: cannot unmarshal number into SecretExport field metadata.name of type string"},
      {R"({"status":{"conditions":[{"type":"A"},{"type":false}]}})",
       "json: cannot unmarshal bool into SecretExport field status.conditions[1].type of type "
       "string"},
      {R"({"status":{"observedGeneration":1.5}})",
       "json: cannot unmarshal number into SecretExport field status.observedGeneration of type "
       "int64"},
      {R"(["x"])", "json: cannot unmarshal array into SecretExport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<kube::Json> json = kube::ParseJson(c.json);
    // These texts are well-formed JSON, so the failure must come from decoding, not from parsing.
    ASSERT_TRUE(json.ok());
    SecretExport secret_export;
    Result<void> r = kube::Decode(std::move(json).value(), secret_export, "SecretExport");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(c.want, r.error().message());
  }
}

// The same namespace in both fields is listed twice; nothing removes duplicates.
TEST(SecretExportTest, StaticToNamespacesListsBothFieldsInOrder) {
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}),
            exportTo({"a", "b"}, "c").StaticToNamespaces());
  EXPECT_EQ((std::vector<std::string>{"a", "a"}), exportTo({"a"}, "a").StaticToNamespaces());
  EXPECT_TRUE(exportTo({}).StaticToNamespaces().empty());
}

// An empty list and a list of empty names are different problems. Two empty names give two
// identical lines, one for each bad element.
TEST(SecretExportTest, ValidateListsEveryProblem) {
  struct Case {
    SecretExport secret_export;
    std::string want;
  };
  const Case cases[] = {
      {exportTo({}), "Validation errors:\n- Expected to have at least one non-empty to namespace"},
      {exportTo({"a", ""}), "Validation errors:\n- Expected to namespace to be non-empty"},
      {exportTo({"", ""}),
       "Validation errors:\n- Expected to namespace to be non-empty\n- Expected to namespace to be "
       "non-empty"},
  };
  for (const Case& c : cases) {
    Result<void> r = c.secret_export.Validate();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(c.want, r.error().message());
  }
  // Either field alone is enough to be valid, with "*" passing as an ordinary non-empty name.
  EXPECT_TRUE(exportTo({"*"}).Validate().ok());
  EXPECT_TRUE(exportTo({}, "*").Validate().ok());
}

// The answer does not come back byte for byte: the empty "continue" is dropped from the metadata,
// and the item gains a status. Hence the expected text is spelled out instead of reusing the
// input.
TEST(SecretExportListTest, RoundTripsListAnswer) {
  const std::string text =
      R"({"apiVersion":"g/v1alpha1","kind":"SecretExportList","metadata":{"continue":"","resourceVersion":"4712"},)"
      R"("items":[{"apiVersion":"g/v1alpha1","kind":"SecretExport","metadata":{"name":"x","namespace":"default"},)"
      R"("spec":{"toNamespaces":["*"]}}]})";
  Result<kube::Json> json = kube::ParseJson(text);
  ASSERT_TRUE(json.ok());
  SecretExportList list;
  ASSERT_TRUE(kube::Decode(std::move(json).value(), list, "SecretExportList").ok());
  ASSERT_EQ(1u, list.Items.size());
  EXPECT_EQ(std::vector<std::string>{"*"}, list.Items[0].Spec.ToNamespaces);
  // An item read without status gains the zero status when written.
  EXPECT_EQ(
      R"({"apiVersion":"g/v1alpha1","kind":"SecretExportList","metadata":{"resourceVersion":"4712"},)"
      R"("items":[{"apiVersion":"g/v1alpha1","kind":"SecretExport","metadata":{"name":"x","namespace":"default"},)"
      R"("spec":{"toNamespaces":["*"]},"status":{"observedGeneration":0,"conditions":null,"friendlyDescription":""}}]})",
      kube::Encode(list).dump());
  // With no metadata to write, the list still shows its items as an empty array rather than null.
  EXPECT_EQ(R"({"items":[]})", kube::Encode(SecretExportList{}).dump());
}

}  // namespace
}  // namespace secret_export_test
}  // namespace regsecret::exportapi::v1alpha1
