/*
 * Builds REST requests for Kubernetes objects, sends them and turns the answers into JSON or
 * errors. The mapping of a kind gives newRequest the path; roundTrip then sends the request and
 * parses the whole answer, while streamList feeds the answer piece by piece to a splitter that
 * hands out the list items. readAhead builds its GET with the same newRequest and starts it early.
 * Both reading paths treat a non-2xx code, or a failure Status in a 2xx answer, as an error.
 */
#include "kube/client.h"

#include <vector>

#include "kube/api_errors.h"
#include "kube/read_ahead.h"

namespace regsecret::kube {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Writes one byte as %XX, so '/' (0x2F) becomes %2F. The unsigned type keeps both indexes within 0
// to 15; a negative char would read outside kHex.
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Escapes a query value the way URL query strings are usually encoded:
// unreserved characters stay, a space becomes '+', the rest is %XX.
std::string queryEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// Escapes one path segment; the few sub-delimiters allowed in paths stay.
std::string pathEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == '=' || c == ':' || c == '@') {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// Names and namespaces become path segments: "." and ".." would change the
// path, and '/' or '%' would split or garble it.
std::vector<std::string> pathSegmentProblems(std::string_view name) {
  std::vector<std::string> problems;
  if (name == ".") problems.emplace_back("may not be '.'");
  if (name == "..") problems.emplace_back("may not be '..'");
  if (name.find('/') != std::string_view::npos) problems.emplace_back("may not contain '/'");
  if (name.find('%') != std::string_view::npos) problems.emplace_back("may not contain '%'");
  return problems;
}

// Reports all problems at once: "a/%" as a resource name gives invalid resource name "a/%": [may
// not contain '/' may not contain '%']. An empty value passes, which newRequest needs for lists
// and for requests without a namespace.
Result<void> checkSegment(std::string_view what, std::string_view value) {
  std::vector<std::string> problems = pathSegmentProblems(value);
  if (problems.empty()) return {};
  std::string list;
  for (const std::string& problem : problems) list += (list.empty() ? "" : " ") + problem;
  return Error("invalid " + std::string(what) + " \"" + std::string(value) + "\": [" + list + "]");
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

constexpr char kDecodeFailure[] = "unable to decode the answer of the API server";

}  // namespace

// Values are escaped here, and newRequest appends the query as it stands. Field selector a=b with
// label selector c=d gives fieldSelector=a%3Db&labelSelector=c%3Dd. Empty selectors are left out;
// with neither set the query is empty and newRequest adds no '?'.
std::string EncodeListQuery(const ListOptions& options) {
  std::string query;
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    query += (query.empty() ? "" : "&") + std::string(key) + "=" + queryEscape(value);
  };
  add("fieldSelector", options.FieldSelector);
  add("labelSelector", options.LabelSelector);
  return query;
}

Client::Client(std::shared_ptr<const Scheme> scheme, std::shared_ptr<RESTMapper> mapper,
               std::shared_ptr<Transport> transport)
    : scheme_(std::move(scheme)), mapper_(std::move(mapper)), transport_(std::move(transport)) {}

// Takes the kind lookup as a Result, so that a failed lookup comes back as its own error and the
// mapper is not asked.
Result<RESTMapping> Client::mappingFor(const Result<GroupVersionKind>& gvk) {
  if (!gvk.ok()) return gvk.error();
  return mapper_->RESTMappingFor(*gvk);
}

Result<void> Client::checkName(const std::string& name) {
  if (name.empty()) return Error("resource name may not be empty");
  return {};
}

Json Client::withTypeMeta(Json object, const GroupVersionKind& gvk) {
  // The kind registry, not the record, says what is sent.
  Json out = Json::object();
  out["apiVersion"] = gvk.GroupVersionOf().String();
  out["kind"] = gvk.Kind;
  // get_ref throws on anything but a JSON object, so callers must pass one. The record's own
  // apiVersion and kind are skipped, or they would overwrite the two set above.
  for (auto& [key, value] : object.get_ref<Json::object_t&>()) {
    if (key != "apiVersion" && key != "kind") out[key] = std::move(value);
  }
  return out;
}

// Best effort: with a failed kind lookup, a mapping not yet known or a request that cannot be
// built, nothing is started and the caller is not told.
void Client::readAhead(const Result<GroupVersionKind>& gvk, const std::string& ns,
                       const std::string& name, const std::string& query, bool streamed) {
  if (!gvk.ok() || (!name.empty() && !checkName(name).ok())) return;
  std::optional<RESTMapping> mapping = mapper_->KnownMappingFor(*gvk);
  if (!mapping) return;
  Result<HttpRequest> request = newRequest("GET", *mapping, ns, name, query, nullptr);
  if (!request.ok()) return;
  if (streamed) {
    ProcessReadAhead().StartStreamed(transport_, *request);
  } else {
    ProcessReadAhead().Start(transport_, *request);
  }
}

Result<HttpRequest> Client::newRequest(const std::string& method, const RESTMapping& mapping,
                                       const std::string& ns, const std::string& name,
                                       const std::string& query, const Json* body) {
  // A GET without namespace and name passes and lists across all namespaces, as in
  // /api/v1/secrets. POST is tested first so that a create gets its own message even when a name
  // is given.
  if (mapping.Namespaced && ns.empty()) {
    if (method == "POST") return Error("an empty namespace may not be set during creation");
    if (!name.empty())
      return Error("an empty namespace may not be set when a resource name is provided");
  }
  if (auto r = checkSegment("namespace", ns); !r.ok()) return r.error();
  if (auto r = checkSegment("resource name", name); !r.ok()) return r.error();

  const GroupVersionResource& resource = mapping.Resource;
  HttpRequest request;
  request.method = method;
  request.path = resource.Group.empty() ? "/api/" + resource.Version
                                        : "/apis/" + resource.Group + "/" + resource.Version;
  // Secret x of the core group in namespace a gets /api/v1/namespaces/a/secrets/x. For a kind that
  // is not namespaced, ns is still checked above but stays out of the path.
  if (mapping.Namespaced && !ns.empty()) request.path += "/namespaces/" + pathEscape(ns);
  request.path += "/" + resource.Resource;
  if (!name.empty()) request.path += "/" + pathEscape(name);
  if (!query.empty()) request.path += "?" + query;
  request.headers.emplace_back("Accept", "application/json");
  if (body != nullptr) {
    Result<std::string> text = DumpJson(*body);
    if (!text.ok()) return text.error();
    request.body = std::move(text).value();
    request.headers.emplace_back("Content-Type", "application/json");
  }
  return request;
}

Result<Json> Client::roundTrip(const std::string& method, const RESTMapping& mapping,
                               const std::string& ns, const std::string& name,
                               const std::string& query, const Json* body) {
  Result<HttpRequest> request = newRequest(method, mapping, ns, name, query, body);
  if (!request.ok()) return request.error();
  Result<HttpResponse> response = transport_->Do(*request);
  if (!response.ok()) return response.error();
  // Comes before parsing because the body of a failed answer may be plain text, which
  // ErrorFromResponse can use and ParseJson would reject.
  if (!isSuccess(response->status)) {
    return ErrorFromResponse(*response, {method, mapping.Resource.QualifiedResource(), name});
  }
  // An empty successful answer is a null Json, not an error, so callers have to expect null.
  if (response->body.empty()) return Json();
  Result<Json> answer = ParseJson(response->body);
  response->body.clear();
  response->body.shrink_to_fit();  // the parsed form is all that is kept
  if (!answer.ok()) {
    // A delete answers with a Status or the deleted object; its content is
    // not needed.
    if (method == "DELETE") return Json();
    return answer.error().Wrap(kDecodeFailure);
  }
  // A DELETE gets here too when its answer parses: unreadable content is ignored there, but a
  // failure Status is not.
  if (std::optional<Error> status = ErrorFromStatus(*answer, response->status)) return *status;
  return answer;
}

// Items reach on_item while the answer is still being read, so some may already have been handled
// when an error comes back. The returned Json is what the splitter kept of the answer, or null if
// that is empty.
Result<Json> Client::streamList(const RESTMapping& mapping, const ListOptions& options,
                                const ListItemSplitter::ItemHandler& on_item) {
  Result<HttpRequest> request =
      newRequest("GET", mapping, options.Namespace, "", EncodeListQuery(options), nullptr);
  if (!request.ok()) return request.error();
  // Errors of the items (their decoding, the visitor) go back as they are;
  // only the splitter's own are about the answer as a whole.
  bool item_failed = false;
  ListItemSplitter splitter([&](std::string_view text, long index) -> Result<void> {
    Result<void> r = on_item(text, index);
    item_failed = !r.ok();
    return r;
  });
  Result<HttpResponse> response =
      transport_->DoStreaming(*request, [&](std::string_view piece) -> Result<void> {
        Result<void> r = splitter.Feed(piece);
        if (!r.ok() && !item_failed) return r.error().Wrap(kDecodeFailure);
        return r;
      });
  if (!response.ok()) return response.error();
  if (!isSuccess(response->status)) {
    // The empty name limits a made-up text to the collection, as in " (get secrets)".
    return ErrorFromResponse(*response, {"GET", mapping.Resource.QualifiedResource(), ""});
  }
  if (splitter.empty()) return Json();
  Result<Json> rest = ParseJson(splitter.TakeRest());
  if (!rest.ok()) return rest.error().Wrap(kDecodeFailure);
  if (std::optional<Error> status = ErrorFromStatus(*rest, response->status)) return *status;
  return rest;
}

// Adds the position to a parse error: index 3 is reported with "unable to decode the answer of the
// API server: items[3]".
Result<Json> Client::parseItem(std::string_view text, long index) {
  Result<Json> json = ParseJson(text);
  if (!json.ok()) {
    return json.error().Wrap(std::string(kDecodeFailure) + ": items[" + std::to_string(index) +
                             "]");
  }
  return json;
}

}  // namespace regsecret::kube
