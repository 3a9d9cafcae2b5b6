/*
 * Keeps two tables in step: record types mapped to their group, version and kind, and the set of
 * kinds that are recognized. The typed calls of the class end in addType and kindFor, which work
 * on std::type_info, while kinds without a record type go straight into the set. Registration has
 * to come before lookup, since a type that was not added gives an error.
 */
#include "kube/scheme.h"

#include <cstdlib>
#include <memory>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace regsecret::kube {
namespace {

std::string typeName(const std::type_info& type) {
#if defined(__GNUC__)
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so std::free has to release it.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && name) return name.get();
#endif
  return type.name();
}

}  // namespace

Result<void> Scheme::addType(const std::type_info& type, const GroupVersionKind& gvk) {
  // The check runs before either table is touched, so a refused call changes nothing. Only types_
  // is searched: a kind added by name alone can still be bound to a type later.
  for (const auto& [known_type, known_gvk] : types_) {
    if (known_gvk == gvk && known_type != std::type_index(type)) {
      return Error("double registration of different types for " + gvk.GroupVersionOf().String() +
                   ", Kind=" + gvk.Kind + ": new type " + typeName(type));
    }
  }
  // The same type under a second kind replaces its entry here, while kinds_ goes on recognizing
  // the first one.
  types_.insert_or_assign(std::type_index(type), gvk);
  kinds_.insert(gvk);
  return {};
}

void Scheme::AddKnownKinds(const GroupVersion& gv, std::initializer_list<std::string_view> kinds) {
  for (std::string_view kind : kinds) kinds_.insert({gv.Group, gv.Version, std::string(kind)});
}

void Scheme::AddStandardKinds(const GroupVersion& gv) {
  AddKnownKinds(gv, {"Status", "WatchEvent", "ListOptions", "GetOptions", "DeleteOptions",
                     "CreateOptions", "UpdateOptions", "PatchOptions"});
}

Result<GroupVersionKind> Scheme::kindFor(const std::type_info& type) const {
  auto it = types_.find(std::type_index(type));
  if (it == types_.end())
    return Error("no kind is registered for the type " + typeName(type) + " in the scheme");
  return it->second;
}

}  // namespace regsecret::kube
