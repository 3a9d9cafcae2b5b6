#ifndef REGSECRET_KUBE_CLIENT_H_
#define REGSECRET_KUBE_CLIENT_H_

#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "kube/json.h"
#include "kube/rest_mapper.h"
#include "kube/scheme.h"
#include "kube/transport.h"

namespace regsecret::kube {

// Which objects a list returns.
struct ListOptions {
  std::string Namespace;      // empty: every namespace
  std::string FieldSelector;  // e.g. "type=kubernetes.io/dockerconfigjson"
  std::string LabelSelector;
};

struct ObjectKey {
  std::string Namespace;  // empty for cluster-scoped kinds
  std::string Name;
};

// A generic cluster client: get, list, create, update and delete of the
// record types registered in its scheme, in JSON. The record's kind gives,
// through the REST mapper, the resource and whether it is namespaced; a type
// missing from the scheme, or a kind the server does not serve (no-match),
// fails before any request for the object. Lists ask for every item in one
// answer. Calls have no deadline and are not retried; rate limiting is the
// transport's job. Errors of the API server come back as in api_errors.h.
// Safe across threads when the transport and mapper are.
class Client {
 public:
  Client(std::shared_ptr<const Scheme> scheme, std::shared_ptr<RESTMapper> mapper,
         std::shared_ptr<Transport> transport);

  // Reads one object into `out`; `out` is left unchanged on failure.
  template <typename T>
  Result<void> Get(const ObjectKey& key, T& out);
  // Reads a collection (all items) into `out`.
  template <typename L>
  Result<void> List(L& out, const ListOptions& options = {});
  // Creates `object` in its namespace and refreshes it from the answer.
  template <typename T>
  Result<void> Create(T& object);
  // Replaces the stored object with `object` as a whole, carrying the
  // resourceVersion it was read with, and refreshes it from the answer.
  template <typename T>
  Result<void> Update(T& object);
  // Deletes the object of this namespace and name; nothing else of `object`
  // is sent (no body, no delete options).
  template <typename T>
  Result<void> Delete(const T& object);

 private:
  Result<RESTMapping> mappingFor(const Result<GroupVersionKind>& gvk);
  // Sends one request and returns the decoded answer (null for an empty one).
  Result<Json> roundTrip(const std::string& method, const RESTMapping& mapping,
                         const std::string& ns, const std::string& name, const std::string& query,
                         const Json* body);
  static Json withTypeMeta(Json object, const GroupVersionKind& gvk);
  static Result<void> checkName(const std::string& name);
  template <typename T>
  static Result<void> decodeAnswer(Json&& answer, T& out, const GroupVersionKind& gvk);

  std::shared_ptr<const Scheme> scheme_;
  std::shared_ptr<RESTMapper> mapper_;
  std::shared_ptr<Transport> transport_;
};

// "fieldSelector=...&labelSelector=..." with the values escaped; empty
// options are left out.
std::string EncodeListQuery(const ListOptions& options);

// --- template members ---

template <typename T>
Result<void> Client::decodeAnswer(Json&& answer, T& out, const GroupVersionKind& gvk) {
  T decoded;
  if (auto r = Decode(std::move(answer), decoded, gvk.Kind); !r.ok()) return r;
  out = std::move(decoded);
  return {};
}

template <typename T>
Result<void> Client::Get(const ObjectKey& key, T& out) {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<T>());
  if (!mapping.ok()) return mapping.error();
  if (auto r = checkName(key.Name); !r.ok()) return r;
  Result<Json> answer = roundTrip("GET", *mapping, key.Namespace, key.Name, "", nullptr);
  if (!answer.ok()) return answer.error();
  return decodeAnswer(std::move(answer).value(), out, mapping->GVK);
}

template <typename L>
Result<void> Client::List(L& out, const ListOptions& options) {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<L>());
  if (!mapping.ok()) return mapping.error();
  Result<Json> answer =
      roundTrip("GET", *mapping, options.Namespace, "", EncodeListQuery(options), nullptr);
  if (!answer.ok()) return answer.error();
  return decodeAnswer(std::move(answer).value(), out, mapping->GVK);
}

template <typename T>
Result<void> Client::Create(T& object) {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<T>());
  if (!mapping.ok()) return mapping.error();
  Json body = withTypeMeta(Encode(object), mapping->GVK);
  Result<Json> answer = roundTrip("POST", *mapping, object.ObjectMeta.Namespace, "", "", &body);
  if (!answer.ok()) return answer.error();
  return decodeAnswer(std::move(answer).value(), object, mapping->GVK);
}

template <typename T>
Result<void> Client::Update(T& object) {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<T>());
  if (!mapping.ok()) return mapping.error();
  if (auto r = checkName(object.ObjectMeta.Name); !r.ok()) return r;
  Json body = withTypeMeta(Encode(object), mapping->GVK);
  Result<Json> answer =
      roundTrip("PUT", *mapping, object.ObjectMeta.Namespace, object.ObjectMeta.Name, "", &body);
  if (!answer.ok()) return answer.error();
  return decodeAnswer(std::move(answer).value(), object, mapping->GVK);
}

template <typename T>
Result<void> Client::Delete(const T& object) {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<T>());
  if (!mapping.ok()) return mapping.error();
  if (auto r = checkName(object.ObjectMeta.Name); !r.ok()) return r;
  Result<Json> answer = roundTrip("DELETE", *mapping, object.ObjectMeta.Namespace,
                                  object.ObjectMeta.Name, "", nullptr);
  if (!answer.ok()) return answer.error();
  return {};
}

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_CLIENT_H_
