#ifndef REGSECRET_KUBE_CLIENT_H_
#define REGSECRET_KUBE_CLIENT_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "kube/json.h"
#include "kube/list_item_splitter.h"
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

// The record type of a list type's items.
template <typename L>
using ListItemOf = typename decltype(L::Items)::value_type;
// Takes one item of a list as it is read.
template <typename T>
using ItemVisitor = std::function<Result<void>(T&&)>;
// Fills an item straight from its JSON text and returns true, or returns
// false to have it decoded the usual way.
template <typename T>
using QuickItemDecoder = std::function<bool(std::string_view json, T& out)>;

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
  // The same request as List, read item by item: each item is decoded and
  // handed to `visit` as it arrives, so the answer is never held whole.
  // `quick`, when set, is tried first on each item. An item that does not
  // decode fails the read with the error List would give; an error of
  // `visit` stops the read and is returned as is. `list`, when set, receives
  // the list's own members (kind, metadata); its Items are left alone.
  template <typename L>
  Result<void> ListEach(const ListOptions& options, const ItemVisitor<ListItemOf<L>>& visit,
                        const QuickItemDecoder<ListItemOf<L>>& quick = nullptr, L* list = nullptr);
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

  // Send ahead (see ReadAhead) the read that Get or List (or ListEach) with
  // the same arguments will make, when the kind's resource is known without
  // asking the server; the call then takes that answer. Otherwise nothing.
  template <typename T>
  void ReadAheadGet(const ObjectKey& key);
  template <typename L>
  void ReadAheadList(const ListOptions& options = {});
  // The same for ListEach, whose answer is never held whole.
  template <typename L>
  void ReadAheadListEach(const ListOptions& options = {});
  // Sends ahead only what finding the kind's resource will read.
  template <typename T>
  void ReadAheadMapping();
  // Whether the kind's resource is known without asking (see ReadAhead*).
  template <typename T>
  bool KnowsMapping();
  // Finds the kind's resource now, as the first call for the kind would.
  template <typename T>
  Result<void> ResolveMapping();

 private:
  Result<RESTMapping> mappingFor(const Result<GroupVersionKind>& gvk);
  void readAhead(const Result<GroupVersionKind>& gvk, const std::string& ns,
                 const std::string& name, const std::string& query, bool streamed = false);
  Result<HttpRequest> newRequest(const std::string& method, const RESTMapping& mapping,
                                 const std::string& ns, const std::string& name,
                                 const std::string& query, const Json* body);
  // Sends one request and returns the decoded answer (null for an empty one).
  Result<Json> roundTrip(const std::string& method, const RESTMapping& mapping,
                         const std::string& ns, const std::string& name, const std::string& query,
                         const Json* body);
  // Sends a list request and hands each item's text to `on_item` as the
  // answer arrives; returns the rest of the answer, decoded (null for an
  // empty one).
  Result<Json> streamList(const RESTMapping& mapping, const ListOptions& options,
                          const ListItemSplitter::ItemHandler& on_item);
  static Result<Json> parseItem(std::string_view text, long index);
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

template <typename T>
void Client::ReadAheadGet(const ObjectKey& key) {
  readAhead(scheme_->KindFor<T>(), key.Namespace, key.Name, "");
}

template <typename L>
void Client::ReadAheadList(const ListOptions& options) {
  readAhead(scheme_->KindFor<L>(), options.Namespace, "", EncodeListQuery(options));
}

template <typename L>
void Client::ReadAheadListEach(const ListOptions& options) {
  readAhead(scheme_->KindFor<L>(), options.Namespace, "", EncodeListQuery(options), true);
}

template <typename T>
void Client::ReadAheadMapping() {
  Result<GroupVersionKind> gvk = scheme_->KindFor<T>();
  if (gvk.ok()) mapper_->KnownMappingFor(*gvk);
}

template <typename T>
bool Client::KnowsMapping() {
  Result<GroupVersionKind> gvk = scheme_->KindFor<T>();
  return gvk.ok() && mapper_->KnownMappingFor(*gvk).has_value();
}

template <typename T>
Result<void> Client::ResolveMapping() {
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<T>());
  if (!mapping.ok()) return mapping.error();
  return {};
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

template <typename L>
Result<void> Client::ListEach(const ListOptions& options, const ItemVisitor<ListItemOf<L>>& visit,
                              const QuickItemDecoder<ListItemOf<L>>& quick, L* list) {
  using Item = ListItemOf<L>;
  Result<RESTMapping> mapping = mappingFor(scheme_->KindFor<L>());
  if (!mapping.ok()) return mapping.error();
  const std::string& what = mapping->GVK.Kind;
  auto on_item = [&](std::string_view text, long index) -> Result<void> {
    Item item;
    if (!quick || !quick(text, item)) {
      item = Item();
      Result<Json> json = parseItem(text, index);
      if (!json.ok()) return json.error();
      if (auto r = DecodeElement(std::move(json).value(), item, what, "items", index); !r.ok())
        return r;
    }
    return visit(std::move(item));
  };
  Result<Json> rest = streamList(*mapping, options, on_item);
  if (!rest.ok()) return rest.error();
  // The list's own members are checked as List checks them.
  L members;
  if (auto r = decodeAnswer(std::move(rest).value(), members, mapping->GVK); !r.ok()) return r;
  if (list != nullptr) {
    members.Items = std::move(list->Items);
    *list = std::move(members);
  }
  return {};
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
