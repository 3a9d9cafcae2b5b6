/*
 * Decodes one Secret in a single pass over its text, with a callback per object member that reads
 * into the record or skips, and returns false when something is refused.
 */
#include "kube/corev1/secret_item_decoder.h"

#include "base/base64.h"
#include "kube/json_reader.h"
#include "kube/quick_fields.h"

namespace regsecret::kube::corev1 {
namespace {

bool readData(JsonReader& in, std::map<std::string, SecretString>& out) {
  out.clear();
  std::string text;
  return quick::Object(in, [&](const std::string& key) {
    if (in.Peek() == JsonReader::Kind::kNull) {
      out[key];
      return in.Null();
    }
    if (!in.String(text)) return false;
    Result<std::string> bytes = Base64Decode(text);
    if (!bytes.ok()) return false;
    out.insert_or_assign(key, SecretString(std::move(bytes).value()));
    return true;
  });
}

}  // namespace

bool SecretItemDecoder::Decode(std::string_view json, Secret& out) {
  JsonReader in(json);
  quick::Seen seen;
  // A null passes where a nested object is expected, so the top level is checked here to take
  // objects only.
  if (in.Peek() != JsonReader::Kind::kObject) return false;
  const bool read = quick::Object(in, [&](const std::string& key) {
    // The numbers given to First must differ per member, since a number seen twice means a
    // repeated member.
    if (key == "metadata") return seen.First(0) && quick::Meta(in, out.ObjectMeta);
    if (key == "data") return seen.First(1) && readData(in, out.Data);
    if (key == "type") return seen.First(2) && quick::String(in, out.Type);
    if (key == "apiVersion") return seen.First(3) && quick::String(in, out.APIVersion);
    if (key == "kind") return seen.First(4) && quick::String(in, out.Kind);
    return in.Skip();
  });
  return read && in.AtEnd();
}

}  // namespace regsecret::kube::corev1
