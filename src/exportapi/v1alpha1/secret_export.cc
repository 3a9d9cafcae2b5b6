/*
 * Holds the target-namespace logic of an export and the mapping between its structs and their JSON
 * members. Each struct has a decode and encode pair that must name the same members, and the
 * nested structs are reached through the decoder's and encoder's object calls. The order of the
 * encode calls is the order of members in the output. The presence argument settles what an empty
 * value becomes: left out, null, or written as it is.
 */
#include "exportapi/v1alpha1/secret_export.h"

namespace regsecret::exportapi::v1alpha1 {

using kube::Presence;

// Duplicates are kept: {"a"} with "a" in the single field gives {"a", "a"}. Empty list elements
// are kept as well, which lets validation report them.
std::vector<std::string> SecretExport::StaticToNamespaces() const {
  std::vector<std::string> namespaces = Spec.ToNamespaces;
  if (!Spec.ToNamespace.empty()) namespaces.push_back(Spec.ToNamespace);
  return namespaces;
}

// The two checks exclude each other, since the second loops over a list the first found empty.
// Targets {"a", ""} give one problem and {"", ""} give the same line twice. An empty single field
// is never reported by itself, because it counts as not set.
Result<void> SecretExport::Validate() const {
  std::vector<std::string> problems;
  std::vector<std::string> namespaces = StaticToNamespaces();
  if (namespaces.empty())
    problems.emplace_back("Expected to have at least one non-empty to namespace");
  for (const std::string& ns : namespaces) {
    if (ns.empty()) problems.emplace_back("Expected to namespace to be non-empty");
  }
  if (problems.empty()) return {};
  std::string message = "Validation errors:";
  for (const std::string& problem : problems) message += "\n- " + problem;
  return Error(message);
}

void DecodeFields(kube::ObjectDecoder& decoder, SecretExportSpec& out) {
  decoder.String("toNamespace", out.ToNamespace);
  decoder.StringList("toNamespaces", out.ToNamespaces);
}

// Both members disappear when empty, so an export with no targets encodes its spec as {}.
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportSpec& in) {
  encoder.String("toNamespace", in.ToNamespace);
  encoder.StringList("toNamespaces", in.ToNamespaces);
}

void DecodeFields(kube::ObjectDecoder& decoder, Condition& out) {
  decoder.String("type", out.Type);
  decoder.String("status", out.Status);
  decoder.String("reason", out.Reason);
  decoder.String("message", out.Message);
}

// Type and status are written even when empty, while reason and message are left out then.
void EncodeFields(kube::ObjectEncoder& encoder, const Condition& in) {
  encoder.String("type", in.Type, Presence::kAlways);
  encoder.String("status", in.Status, Presence::kAlways);
  encoder.String("reason", in.Reason);
  encoder.String("message", in.Message);
}

void DecodeFields(kube::ObjectDecoder& decoder, SecretExportStatus& out) {
  decoder.Int64("observedGeneration", out.ObservedGeneration);
  decoder.ObjectList("conditions", out.Conditions);
  decoder.String("friendlyDescription", out.FriendlyDescription);
  decoder.String("observedSecretResourceVersion", out.ObservedSecretResourceVersion);
}

// A status that was never filled still encodes as observedGeneration 0, conditions null and an
// empty friendlyDescription. Only the secret's resource version is dropped when empty.
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportStatus& in) {
  encoder.Int64("observedGeneration", in.ObservedGeneration, Presence::kAlways);
  encoder.ObjectList("conditions", in.Conditions, Presence::kNullWhenEmpty);
  encoder.String("friendlyDescription", in.FriendlyDescription, Presence::kAlways);
  encoder.String("observedSecretResourceVersion", in.ObservedSecretResourceVersion);
}

void DecodeFields(kube::ObjectDecoder& decoder, SecretExport& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ObjectMeta);
  decoder.Object("spec", out.Spec);
  decoder.Object("status", out.Status);
}

// Metadata, spec and status appear even for a default export, which encodes them as objects, while
// an empty apiVersion or kind is omitted.
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExport& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  encoder.Object("metadata", in.ObjectMeta, Presence::kAlways);
  encoder.Object("spec", in.Spec, Presence::kAlways);
  encoder.Object("status", in.Status, Presence::kAlways);
}

void DecodeFields(kube::ObjectDecoder& decoder, SecretExportList& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ListMeta);
  decoder.ObjectList("items", out.Items);
}

// Unlike a single export, an empty list drops its metadata but keeps its items, giving
// {"items":[]}.
void EncodeFields(kube::ObjectEncoder& encoder, const SecretExportList& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  encoder.Object("metadata", in.ListMeta, Presence::kOmitEmpty);
  encoder.ObjectList("items", in.Items, Presence::kAlways);
}

}  // namespace regsecret::exportapi::v1alpha1
