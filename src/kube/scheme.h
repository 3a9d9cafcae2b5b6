#ifndef REGSECRET_KUBE_SCHEME_H_
#define REGSECRET_KUBE_SCHEME_H_

#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "base/result.h"
#include "kube/group_version.h"

namespace regsecret::kube {

// The kind registry of a cluster client: which record types it can send and
// receive, and under which group, version and kind. A call on a record type
// that is not registered fails before any request is made.
// Filled once when a client is built, then only read: safe to share.
class Scheme {
 public:
  // Binds the record type T to `gvk`.
  template <typename T>
  Result<void> AddKnownType(const GroupVersionKind& gvk) {
    return addType(typeid(T), gvk);
  }
  // Kinds the group version serves that the plugin has no record type for.
  void AddKnownKinds(const GroupVersion& gv, std::initializer_list<std::string_view> kinds);
  // The API server's Status, the option kinds and the watch event, which
  // every group version carries.
  void AddStandardKinds(const GroupVersion& gv);

  // The group, version and kind of a registered record type.
  template <typename T>
  Result<GroupVersionKind> KindFor() const {
    return kindFor(typeid(T));
  }
  bool Recognizes(const GroupVersionKind& gvk) const { return kinds_.contains(gvk); }

 private:
  Result<void> addType(const std::type_info& type, const GroupVersionKind& gvk);
  Result<GroupVersionKind> kindFor(const std::type_info& type) const;

  std::map<std::type_index, GroupVersionKind> types_;
  std::set<GroupVersionKind> kinds_;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_SCHEME_H_
