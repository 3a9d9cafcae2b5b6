#ifndef REGSECRET_KUBE_GROUP_VERSION_H_
#define REGSECRET_KUBE_GROUP_VERSION_H_

#include <string>

namespace regsecret::kube {

// An API group and version; the core group has the empty name and is
// written as the version alone ("v1"), the others as "group/version".
struct GroupVersion {
  std::string Group;
  std::string Version;

  std::string String() const { return Group.empty() ? Version : Group + "/" + Version; }
  bool operator==(const GroupVersion&) const = default;
  auto operator<=>(const GroupVersion&) const = default;
};

struct GroupVersionKind {
  std::string Group;
  std::string Version;
  std::string Kind;

  GroupVersion GroupVersionOf() const { return {Group, Version}; }
  bool operator==(const GroupVersionKind&) const = default;
  auto operator<=>(const GroupVersionKind&) const = default;
};

// A resource as addressed in paths: the lower-case plural ("secrets").
struct GroupVersionResource {
  std::string Group;
  std::string Version;
  std::string Resource;

  // "secrets" for the core group, "secretexports.export.zol.dev" otherwise:
  // the form the API server uses in its messages.
  std::string QualifiedResource() const {
    return Group.empty() ? Resource : Resource + "." + Group;
  }
  bool operator==(const GroupVersionResource&) const = default;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_GROUP_VERSION_H_
