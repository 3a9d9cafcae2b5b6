/*
 * Maps the namespace records to and from Kubernetes JSON; each decode and encode pair must use the
 * same member names, or a value read would not be written back under its own name.
 */
#include "kube/corev1/namespace.h"

namespace regsecret::kube::corev1 {

void DecodeFields(ObjectDecoder& decoder, Namespace& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ObjectMeta);
}

void EncodeFields(ObjectEncoder& encoder, const Namespace& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  encoder.Object("metadata", in.ObjectMeta, Presence::kAlways);
}

void DecodeFields(ObjectDecoder& decoder, NamespaceList& out) {
  decoder.String("apiVersion", out.APIVersion);
  decoder.String("kind", out.Kind);
  decoder.Object("metadata", out.ListMeta);
  decoder.ObjectList("items", out.Items);
}

void EncodeFields(ObjectEncoder& encoder, const NamespaceList& in) {
  encoder.String("apiVersion", in.APIVersion);
  encoder.String("kind", in.Kind);
  // Empty list metadata is left out, unlike the metadata of a single Namespace, which is written
  // even when empty.
  encoder.Object("metadata", in.ListMeta, Presence::kOmitEmpty);
  encoder.ObjectList("items", in.Items, Presence::kAlways);
}

}  // namespace regsecret::kube::corev1
