#ifndef REGSECRET_KUBE_COREV1_SECRET_H_
#define REGSECRET_KUBE_COREV1_SECRET_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_string.h"
#include "kube/json.h"
#include "kube/object_meta.h"

namespace regsecret::kube::corev1 {

inline constexpr std::string_view kSecretTypeDockerConfigJson = "kubernetes.io/dockerconfigjson";
inline constexpr std::string_view kDockerConfigJsonKey = ".dockerconfigjson";

// A core v1 Secret. `Data` holds the raw bytes of each value (base64 only
// in the JSON form). Members the plugin does not model (immutable,
// stringData, ...) stay in UnknownFields, so a Secret read, changed and
// sent back keeps them. Copying is deep: a copy shares nothing.
struct Secret {
  std::string APIVersion;
  std::string Kind;
  kube::ObjectMeta ObjectMeta;
  std::map<std::string, SecretString> Data;
  std::string Type;
  Json UnknownFields;

  Secret DeepCopy() const { return *this; }
  bool operator==(const Secret&) const = default;
};

struct SecretList {
  std::string APIVersion;
  std::string Kind;
  kube::ListMeta ListMeta;
  std::vector<Secret> Items;
  Json UnknownFields;

  SecretList DeepCopy() const { return *this; }
  bool operator==(const SecretList&) const = default;
};

void DecodeFields(ObjectDecoder& decoder, Secret& out);
void EncodeFields(ObjectEncoder& encoder, const Secret& in);
void DecodeFields(ObjectDecoder& decoder, SecretList& out);
void EncodeFields(ObjectEncoder& encoder, const SecretList& in);

}  // namespace regsecret::kube::corev1

#endif  // REGSECRET_KUBE_COREV1_SECRET_H_
