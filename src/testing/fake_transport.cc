/*
 * Plays back canned answers and records the requests it is asked. The text "METHOD path" serves as
 * the key for registering an answer, for finding it and for listing requests. Do records and
 * answers under one mutex, and DoStreaming builds on Do, then passes the body on in pieces. The
 * free functions build common answers, and ServeDiscovery registers a matching set of discovery
 * documents; it has to run before the client under test asks for them, or the client gets the 404.
 */
#include "testing/fake_transport.h"

#include "exportapi/v1alpha1/register.h"
#include "kube/json.h"

namespace regsecret::testing {
namespace {

// The path includes its query, so "GET /api" and "GET /api?timeout=32s" are different keys.
std::string key(const std::string& method, const std::string& path) { return method + " " + path; }

}  // namespace

void FakeTransport::On(const std::string& method, const std::string& path,
                       kube::HttpResponse response) {
  std::lock_guard<std::mutex> lock(mu_);
  // Answers and failures share one map, so On also replaces an earlier FailOn for the same key,
  // and the other way round. A plain insert would keep the old entry.
  answers_.insert_or_assign(key(method, path), std::move(response));
}

void FakeTransport::FailOn(const std::string& method, const std::string& path, Error error) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.insert_or_assign(key(method, path), std::move(error));
}

Result<kube::HttpResponse> FakeTransport::Do(const kube::HttpRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded before the lookup, so requests that end in the 404 or in a failure are listed too.
  requests_.push_back(request);
  auto it = answers_.find(key(request.method, request.path));
  if (it == answers_.end()) return TextResponse(404, "404 page not found\n");
  // Returns a copy; the entry stays and answers the same request again.
  return it->second;
}

void FakeTransport::SetChunkSize(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  chunk_size_ = bytes;
}

Result<kube::HttpResponse> FakeTransport::DoStreaming(const kube::HttpRequest& request,
                                                      const kube::BodySink& sink) {
  // Do locks mu_ itself and the mutex is not recursive, so it must not be held here. Failures and
  // answers outside 200 to 299 go back with their body, and the sink is not called.
  Result<kube::HttpResponse> response = Do(request);
  if (!response.ok() || response->status < 200 || response->status > 299) return response;
  size_t chunk_size = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    chunk_size = chunk_size_;
  }
  // No lock is held from here on, so the sink may use this transport itself. The pieces it gets
  // are views into this local string and end with this call. The clear is needed because a
  // moved-from string has no promised content.
  const std::string body = std::move(response->body);
  response->body.clear();
  // A body of 10 bytes with a chunk size of 4 gives pieces at 0, 4 and 8, the last of 2 bytes. An
  // empty body can make the step 0, but then the loop does not run at all.
  const size_t step = chunk_size == 0 ? body.size() : chunk_size;
  for (size_t at = 0; at < body.size(); at += step) {
    // An error from the sink stops the delivery and takes the place of the answer.
    if (Result<void> r = sink(std::string_view(body).substr(at, step)); !r.ok()) return r.error();
  }
  return response;
}

std::vector<kube::HttpRequest> FakeTransport::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> FakeTransport::RequestLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> lines;
  for (const kube::HttpRequest& request : requests_)
    lines.push_back(key(request.method, request.path));
  return lines;
}

void FakeTransport::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

kube::HttpResponse JsonResponse(int status, std::string body) {
  return {status, {{"content-type", "application/json"}}, std::move(body)};
}

kube::HttpResponse TextResponse(int status, std::string body) {
  return {status, {{"content-type", "text/plain; charset=utf-8"}}, std::move(body)};
}

kube::HttpResponse StatusResponse(int code, const std::string& reason, const std::string& message) {
  // The empty objects are spelled out because an empty pair of braces would become null.
  kube::Json status = {{"kind", "Status"},
                       {"apiVersion", "v1"},
                       {"metadata", kube::Json::object()},
                       {"status", "Failure"},
                       {"message", message},
                       {"reason", reason},
                       {"details", kube::Json::object()},
                       {"code", code}};
  return JsonResponse(code, status.dump());
}

void ServeDiscovery(FakeTransport& transport, const DiscoveryOptions& options) {
  // The query is part of the keys below, so the client has to send exactly this timeout to be
  // answered. Answers are added and replaced but not removed: turning export_group off needs a
  // fresh transport, or the group's own document from an earlier call stays.
  const std::string group(exportapi::v1alpha1::kGroupName);
  const std::string gv = group + "/v1alpha1";
  const std::string timeout = "?timeout=32s";

  // The older form: one document per level.
  std::string groups = R"({"kind":"APIGroupList","apiVersion":"v1","groups":[)";
  groups +=
      R"({"name":"rbac.authorization.k8s.io","versions":[{"groupVersion":"rbac.authorization.k8s.io/v1","version":"v1"}],"preferredVersion":{"groupVersion":"rbac.authorization.k8s.io/v1","version":"v1"}})";
  if (options.export_group) {
    groups += R"(,{"name":")" + group + R"(","versions":[{"groupVersion":")" + gv +
              R"(","version":"v1alpha1"}],"preferredVersion":{"groupVersion":")" + gv +
              R"(","version":"v1alpha1"}})";
  }
  groups += "]}";
  const std::string core_resources =
      R"({"kind":"APIResourceList","groupVersion":"v1","resources":[)"
      R"({"name":"namespaces","singularName":"namespace","namespaced":false,"kind":"Namespace","verbs":["create","delete","get","list","patch","update","watch"],"shortNames":["ns"]},)"
      R"({"name":"namespaces/status","singularName":"","namespaced":false,"kind":"Namespace","verbs":["get","patch","update"]},)"
      R"({"name":"secrets","singularName":"secret","namespaced":true,"kind":"Secret","verbs":["create","delete","deletecollection","get","list","patch","update","watch"]}]})";
  // The status entry comes first and has the same kind, so a client that looks a resource up by
  // kind has to pass over names with a slash.
  const std::string export_resources =
      R"({"kind":"APIResourceList","apiVersion":"v1","groupVersion":")" + gv +
      R"(","resources":[)"
      R"({"name":"secretexports/status","singularName":"","namespaced":true,"kind":"SecretExport","verbs":["get","patch","update"]},)"
      R"({"name":"secretexports","singularName":"secretexport","namespaced":true,"kind":"SecretExport","verbs":["delete","deletecollection","get","list","patch","create","update","watch"]}]})";

  if (options.aggregated_version.empty()) {
    transport.On("GET", "/api" + timeout,
                 JsonResponse(200, R"({"kind":"APIVersions","versions":["v1"]})"));
    transport.On("GET", "/apis" + timeout, JsonResponse(200, groups));
  } else {
    // The aggregated form is told apart by its content type, for v2
    // "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList", and the version in
    // it must match the document's apiVersion.
    const std::string media =
        "application/json;g=apidiscovery.k8s.io;v=" + options.aggregated_version +
        ";as=APIGroupDiscoveryList";
    const std::string api_version = "apidiscovery.k8s.io/" + options.aggregated_version;
    std::string core =
        R"({"kind":"APIGroupDiscoveryList","apiVersion":")" + api_version +
        R"(","metadata":{},"items":[{"metadata":{"creationTimestamp":null},"versions":[{"version":"v1","freshness":"Current","resources":[)"
        R"({"resource":"namespaces","singularResource":"namespace","scope":"Cluster","responseKind":{"group":"","version":"v1","kind":"Namespace"},"verbs":["get","list"]},)"
        R"({"resource":"secrets","singularResource":"secret","scope":"Namespaced","responseKind":{"group":"","version":"v1","kind":"Secret"},"verbs":["get","list"]}]}]}]})";
    std::string named =
        R"({"kind":"APIGroupDiscoveryList","apiVersion":")" + api_version +
        R"(","metadata":{},"items":[{"metadata":{"name":"rbac.authorization.k8s.io"},"versions":[{"version":"v1","resources":[{"resource":"roles","singularResource":"role","scope":"Namespaced","responseKind":{"group":"rbac.authorization.k8s.io","version":"v1","kind":"Role"}}]}]})";
    if (options.export_group) {
      named +=
          R"(,{"metadata":{"name":")" + group +
          R"("},"versions":[{"version":"v1alpha1","freshness":"Current","resources":[{"resource":"secretexports","singularResource":"secretexport","scope":"Namespaced","responseKind":{"group":")" +
          group +
          R"(","version":"v1alpha1","kind":"SecretExport"},"verbs":["create","delete","get","list","update"],"subresources":[{"subresource":"status","responseKind":{"group":")" +
          group +
          R"(","version":"v1alpha1","kind":"SecretExport"},"verbs":["get","patch","update"]}]}]}]})";
    }
    named += "]}";
    transport.On("GET", "/api" + timeout, {200, {{"content-type", media}}, core});
    transport.On("GET", "/apis" + timeout, {200, {{"content-type", media}}, named});
  }
  // Group version documents are served in both modes, as real servers do.
  transport.On("GET", "/api/v1" + timeout, JsonResponse(200, core_resources));
  // Without the group this path stays unregistered and gives the 404, in line with the group list
  // that leaves it out.
  if (options.export_group)
    transport.On("GET", "/apis/" + gv + timeout, JsonResponse(200, export_resources));
}

}  // namespace regsecret::testing
