#include "kube/rbacv1/register.h"

namespace regsecret::kube::rbacv1 {

Result<void> AddToScheme(Scheme& scheme) {
  scheme.AddKnownKinds(SchemeGroupVersion(),
                       {"Role", "RoleList", "RoleBinding", "RoleBindingList", "ClusterRole",
                        "ClusterRoleList", "ClusterRoleBinding", "ClusterRoleBindingList"});
  scheme.AddStandardKinds(SchemeGroupVersion());
  return {};
}

}  // namespace regsecret::kube::rbacv1
