#ifndef REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_H_
#define REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "kube/json.h"
#include "kube/object_meta.h"

namespace regsecret::exportapi::v1alpha1 {

using kube::Json;

// Where a SecretExport shares its secret: one namespace, a list of them, or
// "*" in either for every namespace.
struct SecretExportSpec {
  std::string ToNamespace;
  std::vector<std::string> ToNamespaces;
  Json UnknownFields;

  bool operator==(const SecretExportSpec&) const = default;
};

struct Condition {
  std::string Type;
  std::string Status;
  std::string Reason;
  std::string Message;
  Json UnknownFields;

  bool operator==(const Condition&) const = default;
};

// The status fields every resource of the export controller shares.
struct GenericStatus {
  int64_t ObservedGeneration = 0;
  std::vector<Condition> Conditions;
  std::string FriendlyDescription;

  bool operator==(const GenericStatus&) const = default;
};

// Written by the export controller; the plugin sends it zero-valued on
// create and never reads it. The GenericStatus fields are inline in JSON.
struct SecretExportStatus : GenericStatus {
  std::string ObservedSecretResourceVersion;
  Json UnknownFields;

  bool operator==(const SecretExportStatus&) const = default;
};

// The export controller's request to share the Secret of the same name and
// namespace with other namespaces. Members the plugin does not model stay in
// UnknownFields (at every level), so an export read and sent back keeps them.
// Copying is deep.
struct SecretExport {
  std::string APIVersion;
  std::string Kind;
  kube::ObjectMeta ObjectMeta;
  SecretExportSpec Spec;
  SecretExportStatus Status;
  Json UnknownFields;

  // The elements of ToNamespaces in order, then ToNamespace when it is set.
  std::vector<std::string> StaticToNamespaces() const;
  // Succeeds for an export with at least one target namespace and no empty
  // one; otherwise one error listing every problem.
  Result<void> Validate() const;

  SecretExport DeepCopy() const { return *this; }
  bool operator==(const SecretExport&) const = default;
};

struct SecretExportList {
  std::string APIVersion;
  std::string Kind;
  kube::ListMeta ListMeta;
  std::vector<SecretExport> Items;
  Json UnknownFields;

  SecretExportList DeepCopy() const { return *this; }
  bool operator==(const SecretExportList&) const = default;
};

void DecodeFields(kube::ObjectDecoder& decoder, SecretExportSpec& out);
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportSpec& in);
void DecodeFields(kube::ObjectDecoder& decoder, Condition& out);
void EncodeFields(kube::ObjectEncoder& encoder, const Condition& in);
void DecodeFields(kube::ObjectDecoder& decoder, SecretExportStatus& out);
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportStatus& in);
void DecodeFields(kube::ObjectDecoder& decoder, SecretExport& out);
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExport& in);
void DecodeFields(kube::ObjectDecoder& decoder, SecretExportList& out);
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportList& in);

}  // namespace regsecret::exportapi::v1alpha1

#endif  // REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_H_
