#ifndef REGSECRET_KUBE_RBACV1_REGISTER_H_
#define REGSECRET_KUBE_RBACV1_REGISTER_H_

#include "base/result.h"
#include "kube/group_version.h"
#include "kube/scheme.h"

namespace regsecret::kube::rbacv1 {

inline GroupVersion SchemeGroupVersion() { return {"rbac.authorization.k8s.io", "v1"}; }

// Registers the kinds of RBAC v1. The plugin sends none of them, so they
// have no record types.
Result<void> AddToScheme(Scheme& scheme);

}  // namespace regsecret::kube::rbacv1

#endif  // REGSECRET_KUBE_RBACV1_REGISTER_H_
