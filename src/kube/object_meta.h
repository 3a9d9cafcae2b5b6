#ifndef REGSECRET_KUBE_OBJECT_META_H_
#define REGSECRET_KUBE_OBJECT_META_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kube/json.h"

namespace regsecret::kube {

// The `metadata` of every Kubernetes object. The fields the plugin reads or
// sets are modelled; every other member (managedFields, ownerReferences,
// finalizers, ...) stays in UnknownFields and is sent back as it came.
struct ObjectMeta {
  std::string Name;
  std::string GenerateName;
  std::string Namespace;
  std::string UID;
  std::string ResourceVersion;
  int64_t Generation = 0;
  std::string CreationTimestamp;  // RFC 3339 as the server wrote it; empty for a new object
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
  Json UnknownFields;

  bool operator==(const ObjectMeta&) const = default;
};

// The `metadata` of a list answer.
struct ListMeta {
  std::string ResourceVersion;
  std::string Continue;
  Json UnknownFields;

  bool operator==(const ListMeta&) const = default;
};

void DecodeFields(ObjectDecoder& decoder, ObjectMeta& out);
void EncodeFields(ObjectEncoder& encoder, const ObjectMeta& in);
void DecodeFields(ObjectDecoder& decoder, ListMeta& out);
void EncodeFields(ObjectEncoder& encoder, const ListMeta& in);

// Reads an RFC 3339 time stamp as the API server writes them
// ("2026-01-01T00:00:00Z", also with fractions and a numeric offset).
Result<std::chrono::system_clock::time_point> ParseTimestamp(std::string_view text);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_OBJECT_META_H_
