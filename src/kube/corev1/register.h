#ifndef REGSECRET_KUBE_COREV1_REGISTER_H_
#define REGSECRET_KUBE_COREV1_REGISTER_H_

#include "base/result.h"
#include "kube/group_version.h"
#include "kube/scheme.h"

namespace regsecret::kube::corev1 {

// The core group at version v1.
inline GroupVersion SchemeGroupVersion() { return {"", "v1"}; }

// Registers every kind of core v1: the record types the plugin has
// (Secret, Namespace and their lists) and the names of the others.
Result<void> AddToScheme(Scheme& scheme);

}  // namespace regsecret::kube::corev1

#endif  // REGSECRET_KUBE_COREV1_REGISTER_H_
