/*
 * Holds the namespace records as plain values and declares the field functions that move them to
 * and from JSON, with members not modelled here kept so that a round trip preserves them.
 */
#ifndef REGSECRET_KUBE_COREV1_NAMESPACE_H_
#define REGSECRET_KUBE_COREV1_NAMESPACE_H_

#include <string>
#include <vector>

#include "kube/json.h"
#include "kube/object_meta.h"

namespace regsecret::kube::corev1 {

// A core v1 Namespace. Only its metadata is modelled; spec and status stay
// in UnknownFields.
struct Namespace {
  std::string APIVersion;
  std::string Kind;
  // The kube:: prefix is needed because the member has the same name as its type.
  kube::ObjectMeta ObjectMeta;
  Json UnknownFields;

  Namespace DeepCopy() const { return *this; }
  bool operator==(const Namespace&) const = default;
};

struct NamespaceList {
  std::string APIVersion;
  std::string Kind;
  kube::ListMeta ListMeta;
  std::vector<Namespace> Items;
  Json UnknownFields;

  NamespaceList DeepCopy() const { return *this; }
  bool operator==(const NamespaceList&) const = default;
};

void DecodeFields(ObjectDecoder& decoder, Namespace& out);
void EncodeFields(ObjectEncoder& encoder, const Namespace& in);
void DecodeFields(ObjectDecoder& decoder, NamespaceList& out);
void EncodeFields(ObjectEncoder& encoder, const NamespaceList& in);

}  // namespace regsecret::kube::corev1

#endif  // REGSECRET_KUBE_COREV1_NAMESPACE_H_
