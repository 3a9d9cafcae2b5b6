/*
 * Parses one export from JSON text in a single forward pass, with one reader shared by nested
 * functions that each consume exactly one value. Every function returns false to refuse, and the
 * refusal travels up through the && chains and callbacks to the entry point. A member handler must
 * consume its value, by reading or skipping it, before the reader can go on to the next key.
 */
#include "exportapi/v1alpha1/secret_export_item_decoder.h"

#include "kube/json_reader.h"
#include "kube/quick_fields.h"

namespace regsecret::exportapi::v1alpha1 {
namespace {

namespace quick = kube::quick;
using kube::JsonReader;

// Resetting first makes a null spec equal an empty one. The numbers given to First are slots, one
// per member of this object and unique within it. A repeated member finds its slot taken and is
// refused before its value is read, so {"toNamespace":"a","toNamespace":"b"} fails.
bool readSpec(JsonReader& in, SecretExportSpec& out) {
  out = SecretExportSpec();
  quick::Seen seen;
  return quick::Object(in, [&](const std::string& key) {
    if (key == "toNamespace") return seen.First(0) && quick::String(in, out.ToNamespace);
    if (key == "toNamespaces") return seen.First(1) && quick::StringList(in, out.ToNamespaces);
    return in.Skip();
  });
}

bool readCondition(JsonReader& in, Condition& out) {
  out = Condition();
  quick::Seen seen;
  return quick::Object(in, [&](const std::string& key) {
    if (key == "type") return seen.First(0) && quick::String(in, out.Type);
    if (key == "status") return seen.First(1) && quick::String(in, out.Status);
    if (key == "reason") return seen.First(2) && quick::String(in, out.Reason);
    if (key == "message") return seen.First(3) && quick::String(in, out.Message);
    return in.Skip();
  });
}

// Null and [] both give an empty vector. Success is returned only from inside the loop, at the
// closing bracket; leaving the loop means the reader failed.
bool readConditions(JsonReader& in, std::vector<Condition>& out) {
  out.clear();
  if (in.Peek() == JsonReader::Kind::kNull) return in.Null();
  if (!in.BeginArray()) return false;
  bool end = false;
  while (in.NextElement(end)) {
    if (end) return true;
    const JsonReader::Kind kind = in.Peek();
    // A null element is accepted and stays in the list as a default Condition, so positions and
    // count match the full decoder.
    if (kind != JsonReader::Kind::kObject && kind != JsonReader::Kind::kNull) return false;
    if (!readCondition(in, out.emplace_back())) return false;
  }
  return false;
}

bool readStatus(JsonReader& in, SecretExportStatus& out) {
  out = SecretExportStatus();
  quick::Seen seen;
  return quick::Object(in, [&](const std::string& key) {
    if (key == "observedGeneration")
      return seen.First(0) && quick::Int64(in, out.ObservedGeneration);
    if (key == "conditions") return seen.First(1) && readConditions(in, out.Conditions);
    if (key == "friendlyDescription")
      return seen.First(2) && quick::String(in, out.FriendlyDescription);
    if (key == "observedSecretResourceVersion")
      return seen.First(3) && quick::String(in, out.ObservedSecretResourceVersion);
    return in.Skip();
  });
}

}  // namespace

bool SecretExportItemDecoder::Decode(std::string_view json, SecretExport& out) {
  JsonReader in(json);
  quick::Seen seen;
  // A top-level null has to be turned away here, because the object helper accepts null for nested
  // members such as spec.
  if (in.Peek() != JsonReader::Kind::kObject) return false;
  const bool read = quick::Object(in, [&](const std::string& key) {
    if (key == "metadata") return seen.First(0) && quick::Meta(in, out.ObjectMeta);
    if (key == "spec") return seen.First(1) && readSpec(in, out.Spec);
    if (key == "status") return seen.First(2) && readStatus(in, out.Status);
    if (key == "apiVersion") return seen.First(3) && quick::String(in, out.APIVersion);
    if (key == "kind") return seen.First(4) && quick::String(in, out.Kind);
    return in.Skip();
  });
  // Text left over after the closing brace also refuses the item.
  return read && in.AtEnd();
}

}  // namespace regsecret::exportapi::v1alpha1
