#include "kube/corev1/secret_item_decoder.h"

#include <simdjson.h>

#include <cstdint>

#include "base/base64.h"
#include "kube/list_item_splitter.h"

namespace regsecret::kube::corev1 {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

static_assert(ListItemSplitter::kPadding >= simdjson::SIMDJSON_PADDING,
              "the splitter's items must carry the padding the parser reads ahead into");

// Each modelled member once: a repeated one is left to the full decoder,
// which keeps the last in the place of the first.
class Seen {
 public:
  bool First(int member) {
    const uint32_t bit = uint32_t{1} << member;
    if (seen_ & bit) return false;
    seen_ |= bit;
    return true;
  }

 private:
  uint32_t seen_ = 0;
};

// A string member; null reads as empty, as the full decoder reads it.
bool readString(element value, std::string& out) {
  if (value.is_null()) {
    out.clear();
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

bool readStringMap(element value, std::map<std::string, std::string>& out) {
  out.clear();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  for (auto [key, entry] : members) {
    std::string_view text;
    if (entry.is_null()) {
      text = {};
    } else if (entry.get_string().get(text)) {
      return false;
    }
    out.insert_or_assign(std::string(key), std::string(text));
  }
  return true;
}

bool readData(element value, std::map<std::string, SecretString>& out) {
  out.clear();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  for (auto [key, entry] : members) {
    if (entry.is_null()) {
      out[std::string(key)];
      continue;
    }
    std::string_view text;
    if (entry.get_string().get(text)) return false;
    Result<std::string> bytes = Base64Decode(text);
    if (!bytes.ok()) return false;
    out.insert_or_assign(std::string(key), SecretString(std::move(bytes).value()));
  }
  return true;
}

bool readMeta(element value, ObjectMeta& out) {
  out = ObjectMeta();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  Seen seen;
  for (auto [key, entry] : members) {
    bool ok = true;
    if (key == "name") {
      ok = seen.First(0) && readString(entry, out.Name);
    } else if (key == "namespace") {
      ok = seen.First(1) && readString(entry, out.Namespace);
    } else if (key == "uid") {
      ok = seen.First(2) && readString(entry, out.UID);
    } else if (key == "resourceVersion") {
      ok = seen.First(3) && readString(entry, out.ResourceVersion);
    } else if (key == "creationTimestamp") {
      ok = seen.First(4) && readString(entry, out.CreationTimestamp);
    } else if (key == "generateName") {
      ok = seen.First(5) && readString(entry, out.GenerateName);
    } else if (key == "generation") {
      out.Generation = 0;
      ok = seen.First(6) && (entry.is_null() || !entry.get_int64().get(out.Generation));
    } else if (key == "labels") {
      ok = seen.First(7) && readStringMap(entry, out.Labels);
    } else if (key == "annotations") {
      ok = seen.First(8) && readStringMap(entry, out.Annotations);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

SecretItemDecoder::SecretItemDecoder() : parser_(std::make_unique<simdjson::dom::parser>()) {}

SecretItemDecoder::~SecretItemDecoder() = default;

bool SecretItemDecoder::Decode(std::string_view json, Secret& out) {
  element root;
  if (parser_->parse(json.data(), json.size(), false).get(root)) return false;
  object members;
  if (root.get_object().get(members)) return false;
  Seen seen;
  for (auto [key, value] : members) {
    bool ok = true;
    if (key == "metadata") {
      ok = seen.First(0) && readMeta(value, out.ObjectMeta);
    } else if (key == "data") {
      ok = seen.First(1) && readData(value, out.Data);
    } else if (key == "type") {
      ok = seen.First(2) && readString(value, out.Type);
    } else if (key == "apiVersion") {
      ok = seen.First(3) && readString(value, out.APIVersion);
    } else if (key == "kind") {
      ok = seen.First(4) && readString(value, out.Kind);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace regsecret::kube::corev1
