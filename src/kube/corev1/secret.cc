/*
 * Converts Secret records and lists between structs and Kubernetes JSON, with base64 applied on
 * the way in and out so that the map holds raw bytes. A problem in the data member is reported
 * through the decoder, since the field functions return nothing.
 */
#include "kube/corev1/secret.h"

#include "base/base64.h"

namespace regsecret::kube::corev1 {
namespace {

// Stops at the first bad value, leaving the entries decoded before it in the map, so the record
// should not be used after a failure. Without a data member the map is left as it was.
void decodeData(ObjectDecoder& decoder, std::map<std::string, SecretString>& out) {
  std::optional<Json> data = decoder.Take("data");
  if (!data) return;
  if (!data->is_object()) return decoder.WrongType("data", *data, "map of base64 strings");
  out.clear();
  for (auto& [key, value] : data->get_ref<Json::object_t&>()) {
    if (value.is_null()) {
      // Indexing creates the entry, so a null value keeps its key with an empty secret and is
      // later encoded as an empty string.
      out[key];
      continue;
    }
    if (!value.is_string()) return decoder.WrongType("data", value, "map of base64 strings");
    Result<std::string> bytes = Base64Decode(value.get_ref<const std::string&>());
    if (!bytes.ok()) return decoder.Fail("data", "key \"" + key + "\": " + bytes.error().message());
    out.insert_or_assign(key, SecretString(std::move(bytes).value()));
  }
}

}  // namespace

void DecodeFields(ObjectDecoder& decoder, Secret& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ObjectMeta);
  decodeData(decoder, out.Data);
  decoder.String("type", out.Type);
}

void EncodeFields(ObjectEncoder& encoder, const Secret& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  encoder.Object("metadata", in.ObjectMeta, Presence::kAlways);
  if (in.Data.empty()) {
    encoder.Skip("data");
  } else {
    Json data = Json::object();
    for (const auto& [key, value] : in.Data) data[key] = Base64Encode(value.Reveal());
    encoder.Set("data", std::move(data));
  }
  encoder.String("type", in.Type);
}

void DecodeFields(ObjectDecoder& decoder, SecretList& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ListMeta);
  decoder.ObjectList("items", out.Items);
}

void EncodeFields(ObjectEncoder& encoder, const SecretList& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  encoder.Object("metadata", in.ListMeta, Presence::kOmitEmpty);
  encoder.ObjectList("items", in.Items, Presence::kAlways);
}

}  // namespace regsecret::kube::corev1
