/*
 * Checks the kind registry from outside: what the three AddToScheme functions put into it, and how
 * it treats a kind that is bound twice. Each test starts from an empty Scheme, so no registration
 * carries over.
 */
#include "kube/scheme.h"

#include <gtest/gtest.h>

#include "exportapi/v1alpha1/register.h"
#include "exportapi/v1alpha1/secret_export.h"
#include "kube/corev1/register.h"
#include "kube/corev1/secret.h"
#include "kube/rbacv1/register.h"

namespace regsecret::kube {
namespace scheme_test {
namespace {

const std::string kGroup(exportapi::v1alpha1::kGroupName);

TEST(SchemeTest, HoldsTheKindsOfTheThreeGroups) {
  Scheme scheme;
  ASSERT_TRUE(corev1::AddToScheme(scheme).ok());
  ASSERT_TRUE(rbacv1::AddToScheme(scheme).ok());
  ASSERT_TRUE(exportapi::v1alpha1::AddToScheme(scheme).ok());

  // The core group is the empty string, so its kinds are looked up with "" and a bare version.
  EXPECT_EQ((GroupVersionKind{"", "v1", "SecretList"}), *scheme.KindFor<corev1::SecretList>());
  EXPECT_EQ((GroupVersionKind{kGroup, "v1alpha1", "SecretExport"}),
            *scheme.KindFor<exportapi::v1alpha1::SecretExport>());
  // Recognizes covers kinds whether or not a record type exists; Status and DeleteOptions are
  // among those AddStandardKinds adds.
  for (const GroupVersionKind& gvk : {GroupVersionKind{"", "v1", "ConfigMap"},
                                      {"rbac.authorization.k8s.io", "v1", "RoleBinding"},
                                      {kGroup, "v1alpha1", "SecretImportList"},
                                      {kGroup, "v1alpha1", "Status"},
                                      {kGroup, "v1alpha1", "DeleteOptions"}}) {
    EXPECT_TRUE(scheme.Recognizes(gvk)) << gvk.Kind;
  }
  // Group, version and kind must match together: an unknown kind fails, and so does Secret under
  // the core group with the wrong version.
  EXPECT_FALSE(scheme.Recognizes({kGroup, "v1alpha1", "Password"}));
  EXPECT_FALSE(scheme.Recognizes({"", "v1alpha1", "Secret"}));
}

TEST(SchemeTest, RefusesTwoTypesForOneKind) {
  Scheme scheme;
  ASSERT_TRUE(scheme.AddKnownType<corev1::Secret>({"", "v1", "Secret"}).ok());
  // Repeating the same pair is allowed; only a different type for the kind is an error.
  ASSERT_TRUE(scheme.AddKnownType<corev1::Secret>({"", "v1", "Secret"}).ok());
  Result<void> r = scheme.AddKnownType<corev1::SecretList>({"", "v1", "Secret"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      "double registration of different types for v1, Kind=Secret: new type "
      "regsecret::kube::corev1::SecretList",
      r.error().message());
}

}  // namespace
}  // namespace scheme_test
}  // namespace regsecret::kube
