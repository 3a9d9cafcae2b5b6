#include "kube/quick_fields.h"

namespace regsecret::kube::quick {

using Kind = JsonReader::Kind;

bool String(JsonReader& in, std::string& out) {
  if (in.Peek() == Kind::kNull) {
    out.clear();
    return in.Null();
  }
  return in.String(out);
}

bool Int64(JsonReader& in, int64_t& out) {
  out = 0;
  if (in.Peek() == Kind::kNull) return in.Null();
  return in.Int64(out);
}

bool StringMap(JsonReader& in, std::map<std::string, std::string>& out) {
  out.clear();
  std::string value;
  return Object(in, [&](const std::string& key) {
    if (!String(in, value)) return false;
    out.insert_or_assign(key, value);
    return true;
  });
}

bool StringList(JsonReader& in, std::vector<std::string>& out) {
  out.clear();
  if (in.Peek() == Kind::kNull) return in.Null();
  if (!in.BeginArray()) return false;
  bool end = false;
  while (in.NextElement(end)) {
    if (end) return true;
    if (!String(in, out.emplace_back())) return false;
  }
  return false;
}

bool Meta(JsonReader& in, ObjectMeta& out) {
  out = ObjectMeta();
  Seen seen;
  return Object(in, [&](const std::string& key) {
    if (key == "name") return seen.First(0) && String(in, out.Name);
    if (key == "namespace") return seen.First(1) && String(in, out.Namespace);
    if (key == "uid") return seen.First(2) && String(in, out.UID);
    if (key == "resourceVersion") return seen.First(3) && String(in, out.ResourceVersion);
    if (key == "creationTimestamp") return seen.First(4) && String(in, out.CreationTimestamp);
    if (key == "generateName") return seen.First(5) && String(in, out.GenerateName);
    if (key == "generation") return seen.First(6) && Int64(in, out.Generation);
    if (key == "labels") return seen.First(7) && StringMap(in, out.Labels);
    if (key == "annotations") return seen.First(8) && StringMap(in, out.Annotations);
    return in.Skip();
  });
}

}  // namespace regsecret::kube::quick
