/*
 * Fills a scheme with the core v1 kinds, first the four backed by record types, then the remaining
 * names, then the standard kinds; an error from a typed registration ends the work before the
 * names are added.
 */
#include "kube/corev1/register.h"

#include "kube/corev1/namespace.h"
#include "kube/corev1/secret.h"

namespace regsecret::kube::corev1 {
namespace {

template <typename T>
Result<void> add(Scheme& scheme, const char* kind) {
  return scheme.AddKnownType<T>({"", "v1", kind});
}

}  // namespace

Result<void> AddToScheme(Scheme& scheme) {
  // The braced list is built in full before the loop starts, so all four registrations run even
  // when the first fails; the loop only picks the first error to return.
  for (Result<void> r :
       {add<Secret>(scheme, "Secret"), add<SecretList>(scheme, "SecretList"),
        add<Namespace>(scheme, "Namespace"), add<NamespaceList>(scheme, "NamespaceList")}) {
    if (!r.ok()) return r;
  }
  // clang-format off
  scheme.AddKnownKinds(SchemeGroupVersion(), {
      "Binding", "ComponentStatus", "ComponentStatusList", "ConfigMap", "ConfigMapList",
      "Endpoints", "EndpointsList", "Event", "EventList", "LimitRange", "LimitRangeList", "List",
      "Node", "NodeList", "NodeProxyOptions", "PersistentVolume", "PersistentVolumeList",
      "PersistentVolumeClaim", "PersistentVolumeClaimList", "Pod", "PodList", "PodAttachOptions",
      "PodExecOptions", "PodLogOptions", "PodPortForwardOptions", "PodProxyOptions",
      "PodStatusResult", "PodTemplate", "PodTemplateList", "RangeAllocation",
      "ReplicationController", "ReplicationControllerList", "ResourceQuota", "ResourceQuotaList",
      "SerializedReference", "Service", "ServiceList", "ServiceAccount", "ServiceAccountList",
      "ServiceProxyOptions"});
  // clang-format on
  scheme.AddStandardKinds(SchemeGroupVersion());
  return {};
}

}  // namespace regsecret::kube::corev1
