#include "kube/quick_fields.h"

namespace regsecret::kube::quick {

using simdjson::dom::array;
using simdjson::dom::object;

bool String(element value, std::string& out) {
  out.clear();
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

bool Int64(element value, int64_t& out) {
  out = 0;
  return value.is_null() || !value.get_int64().get(out);
}

bool StringMap(element value, std::map<std::string, std::string>& out) {
  out.clear();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  for (auto [key, entry] : members) {
    std::string_view text;
    if (!entry.is_null() && entry.get_string().get(text)) return false;
    out.insert_or_assign(std::string(key), std::string(text));
  }
  return true;
}

bool StringList(element value, std::vector<std::string>& out) {
  out.clear();
  if (value.is_null()) return true;
  array elements;
  if (value.get_array().get(elements)) return false;
  for (element entry : elements) {
    std::string_view text;
    if (!entry.is_null() && entry.get_string().get(text)) return false;
    out.emplace_back(text);
  }
  return true;
}

bool Meta(element value, ObjectMeta& out) {
  out = ObjectMeta();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  Seen seen;
  for (auto [key, entry] : members) {
    bool ok = true;
    if (key == "name") {
      ok = seen.First(0) && String(entry, out.Name);
    } else if (key == "namespace") {
      ok = seen.First(1) && String(entry, out.Namespace);
    } else if (key == "uid") {
      ok = seen.First(2) && String(entry, out.UID);
    } else if (key == "resourceVersion") {
      ok = seen.First(3) && String(entry, out.ResourceVersion);
    } else if (key == "creationTimestamp") {
      ok = seen.First(4) && String(entry, out.CreationTimestamp);
    } else if (key == "generateName") {
      ok = seen.First(5) && String(entry, out.GenerateName);
    } else if (key == "generation") {
      ok = seen.First(6) && Int64(entry, out.Generation);
    } else if (key == "labels") {
      ok = seen.First(7) && StringMap(entry, out.Labels);
    } else if (key == "annotations") {
      ok = seen.First(8) && StringMap(entry, out.Annotations);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace regsecret::kube::quick
