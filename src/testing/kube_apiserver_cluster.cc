/*
 * Drives a real Kubernetes API server for end-to-end tests, in one of two modes read from a JSON
 * description: the tests' own control plane, where etcd can be written directly, or an existing
 * cluster, where labels and a claims file mark what may be deleted. Open comes first and builds
 * the harness client. Reset then clears the state, Preload stores objects, UserKubeconfig makes
 * users with rights, and Requests reports what the audit log gained since the last ClearRequests.
 * API calls go through Call, mostly by way of callJson, which checks the status.
 */
#include "testing/kube_apiserver_cluster.h"

#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "base/env.h"
#include "kube/client_config.h"
#include "testing/plain_http.h"
#include "testing/process.h"
#include "testing/scratch_dir.h"

namespace regsecret::testing {
namespace {

constexpr auto kSettleTimeout = std::chrono::seconds(60);  // a safety net only
// Present without the tests' doing: ensureNamespace neither creates nor labels them, and on an
// existing cluster a reset removes from them just what is labelled or claimed.
const std::set<std::string> kSystemNamespaces = {"default", "kube-node-lease", "kube-public",
                                                  "kube-system"};
constexpr char kRbac[] = "/apis/rbac.authorization.k8s.io/v1";

// A missing key, a null and a value of another type all read as "", so loosely shaped documents
// can be probed without an exception.
std::string text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

// Label selectors contain '=' and may contain '/', which have to be escaped in a query: a.b/c=true
// becomes a.b%2Fc%3Dtrue. curl allocates the text, so curl_free must release it.
std::string escaped(const std::string& value) {
  char* out = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
  std::string result = out ? out : "";
  curl_free(out);
  return result;
}

// A query part with its %XX escapes decoded ('+' stays: Go's clients escape spaces).
std::string unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // An escape counts only with two hex digits behind the '%': %3D becomes '=', while "100%" and
    // "%zz" stay as they are. The casts matter because isxdigit is undefined for negative char
    // values.
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Gives the plural name used in API paths and etcd keys; "" tells preloadOne that it cannot store
// the kind.
std::string resourceOf(const nlohmann::json& object) {
  const std::string kind = text(object, "kind");
  if (kind == "Secret") return "secrets";
  if (kind == "SecretExport") return "secretexports";
  if (kind == "Namespace") return "namespaces";
  return "";
}

std::string newUid() {
  static std::mt19937_64 random(std::random_device{}());
  const uint64_t a = random(), b = random();
  char out[40];
  // The fixed 4 and 8 mark a random UUID (version 4). Each of the two numbers supplies 60 of the
  // other bits, and the 36 characters with their terminator fit the buffer.
  snprintf(out, sizeof(out), "%08x-%04x-4%03x-8%03x-%012llx", static_cast<unsigned>(a >> 32),
           static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
           static_cast<unsigned>(b >> 52), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return out;
}

// What the server sets itself and a client cannot: such an object is written
// to etcd.
bool needsEtcd(const nlohmann::json& object) {
  // The const reference keeps the temporary from value() alive to the end of the function. An
  // object without metadata is treated as having an empty one.
  const nlohmann::json& meta = object.value("metadata", nlohmann::json::object());
  if (meta.contains("creationTimestamp") || meta.contains("deletionTimestamp")) return true;
  // The API server gives a new namespace a status of its own, so one that comes with a status
  // cannot be made by a create.
  return text(object, "kind") == "Namespace" && object.contains("status");
}

// Now, as the API server writes times: whole seconds, UTC.
std::string nowStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char out[32];
  strftime(out, sizeof(out), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

// The HTTP method of an audit event's verb.
std::string methodOf(const std::string& verb) {
  if (verb == "create") return "POST";
  if (verb == "update") return "PUT";
  if (verb == "patch") return "PATCH";
  if (verb == "delete" || verb == "deletecollection") return "DELETE";
  if (verb == "head") return "HEAD";
  if (verb == "options") return "OPTIONS";
  return "GET";  // get, list, watch and the non-resource get
}

// Rebuilds a request from its audit event. The URI /api/v1/secrets?limit=500&watch gives the path
// /api/v1/secrets and the parameters limit = ["500"] and watch = [""].
LoggedRequest fromAuditEvent(const nlohmann::json& event) {
  LoggedRequest r;
  r.method = methodOf(text(event, "verb"));
  const std::string uri = text(event, "requestURI");
  const size_t question = uri.find('?');
  r.path = uri.substr(0, question);
  if (question != std::string::npos) {
    r.query = uri.substr(question + 1);
    std::stringstream pairs(r.query);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
      const size_t equals = pair.find('=');
      // Split at '&' and '=' first and decoded afterwards, so an escaped %26 or %3D inside a value
      // does not cut it. Values of a repeated name are kept in order.
      r.params[unescaped(pair.substr(0, equals))].push_back(
          equals == std::string::npos ? "" : unescaped(pair.substr(equals + 1)));
    }
  }
  if (auto user = event.find("user"); user != event.end() && user->is_object()) {
    r.user = text(*user, "username");
  }
  r.credentials_valid = !r.user.empty();
  if (auto ips = event.find("sourceIPs"); ips != event.end() && ips->is_array() && !ips->empty()) {
    r.peer = (*ips)[0].is_string() ? (*ips)[0].get<std::string>() : "";
  }
  const std::string agent = text(event, "userAgent");
  if (!agent.empty()) r.headers["user-agent"] = agent;
  if (auto status = event.find("responseStatus"); status != event.end() && status->is_object()) {
    // The status stays 0 when the event's response status has no code.
    r.status = status->value("code", 0);
  }
  return r;
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

Result<std::unique_ptr<KubeApiServerCluster>> KubeApiServerCluster::Open(
    const std::string& cluster_json) {
  // The static runs curl's global set-up once per process, at the first Open, and later calls
  // reuse its outcome.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return Error("curl_global_init failed");
  Result<std::string> raw = readFile(cluster_json);
  if (!raw.ok()) return raw.error();
  // With exceptions turned off, text that is not JSON becomes a discarded value, which the object
  // check below rejects as well.
  const nlohmann::json info = nlohmann::json::parse(*raw, nullptr, false);
  if (!info.is_object()) return Error(cluster_json + " is not a JSON object");

  std::unique_ptr<KubeApiServerCluster> cluster(new KubeApiServerCluster());
  cluster->own_ = text(info, "mode") == "own";
  cluster->state_dir_ = text(info, "stateDir");
  cluster->url_ = text(info, "url");
  cluster->export_group_ = text(info, "exportGroup");
  cluster->crd_name_ = text(info, "crdName");
  cluster->ca_file_ = text(info, "caFile");
  cluster->etcd_ = text(info, "etcd");
  cluster->audit_log_ = text(info, "auditLog");
  cluster->server_log_ = text(info, "serverLog");
  cluster->test_label_ = text(info, "testLabel");
  cluster->users_namespace_ = text(info, "usersNamespace");
  cluster->claims_file_ = text(info, "claims");
  for (const auto& ns : info.value("namespaces", nlohmann::json::array())) {
    cluster->namespaces_.push_back(ns.get<std::string>());
  }
  if (auto users = info.find("users"); users != info.end() && users->is_object()) {
    for (const auto& [user, kinds] : users->items()) {
      for (const auto& [kind, path] : kinds.items()) {
        // Each user has one kubeconfig path per kind of credential; the kinds used here are
        // "token" and "certificate".
        cluster->users_[user][kind] = path.get<std::string>();
      }
    }
  }
  cluster->admin_kubeconfig_ =
      cluster->own_ ? cluster->users_["admin"]["token"] : text(info, "kubeconfig");
  Result<std::string> crd = readFile(text(info, "crdFile"));
  if (!crd.ok()) return crd.error();
  cluster->crd_ = nlohmann::json::parse(*crd, nullptr, false);
  if (!cluster->crd_.is_object()) return Error(text(info, "crdFile") + " is not JSON");

  const char* base = getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so the pattern turns into the name of the new directory.
  // dir_ is set only after that, because the destructor deletes whatever dir_ names, also when a
  // later step of Open fails.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/regsecret-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return Error("cannot create a directory from " + pattern);
  cluster->dir_ = pattern;

  MapEnv no_env;
  // The harness has a kubeconfig of its own, and it is resolved with a fresh MapEnv instead of
  // this process's environment.
  Result<kube::RestConfig> config =
      kube::GetKubeConfigForContext(text(info, "harnessKubeconfig"), "", no_env);
  if (!config.ok()) return config.error().Wrap("the harness kubeconfig");
  config->qps = -1;  // the harness is not rate limited
  Result<std::shared_ptr<kube::Transport>> transport = kube::NewTransport(*config);
  if (!transport.ok()) return transport.error();
  cluster->harness_ = std::move(*transport);
  // Starts the request log at its present end, so requests logged before Open are not reported.
  if (Result<void> r = cluster->ClearRequests(); !r.ok()) return r.error();
  return cluster;
}

KubeApiServerCluster::~KubeApiServerCluster() {
  std::error_code ignored;
  // The kubeconfigs made for users lie in this directory, so their paths are good only as long as
  // this object lives. The error_code form keeps a failed removal from throwing out of the
  // destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Having no log path and being unable to read the log both give "".
std::string KubeApiServerCluster::ServerLog() const {
  if (server_log_.empty()) return "";
  Result<std::string> log = readFile(server_log_);
  return log.ok() ? *log : "";
}

Result<kube::HttpResponse> KubeApiServerCluster::Call(const std::string& method,
                                                      const std::string& path,
                                                      const nlohmann::json& body) {
  kube::HttpRequest request;
  request.method = method;
  request.path = path;
  request.headers = {{"Accept", "application/json"}};
  // A null body means that none is sent and no Content-Type is set; an empty JSON object would
  // still go out as {}.
  if (!body.is_null()) {
    request.body = body.dump();
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.timeout_seconds = 60;
  // The status is not judged here: a 404 comes back as an answer, and the caller decides whether
  // it will do.
  Result<kube::HttpResponse> answer = harness_->Do(request);
  if (!answer.ok()) return answer.error().Wrap(method + " " + path);
  return answer;
}

Result<nlohmann::json> KubeApiServerCluster::callJson(const std::string& method,
                                                      const std::string& path,
                                                      const nlohmann::json& body,
                                                      std::vector<int> accepted) {
  Result<kube::HttpResponse> answer = Call(method, path, body);
  if (!answer.ok()) return answer.error();
  // A status that is not listed becomes an error with the server's answer in it, so callers list
  // each one they can handle, such as 201 and 409 for a create that may be repeated.
  if (std::find(accepted.begin(), accepted.end(), answer->status) == accepted.end()) {
    return Error(method + " " + path + ": HTTP " + std::to_string(answer->status) + ": " +
                 answer->body);
  }
  nlohmann::json doc = nlohmann::json::parse(answer->body, nullptr, false);
  // An answer that is not JSON becomes an empty object, so that the status can still be attached.
  // Callers that pass the document on or send it back have to erase __status first.
  if (doc.is_discarded()) doc = nlohmann::json::object();
  doc["__status"] = answer->status;
  return doc;
}

std::string KubeApiServerCluster::collectionPath(const std::string& resource,
                                                 const std::string& ns) const {
  // An empty namespace addresses all of them: secrets in "default" are at
  // /api/v1/namespaces/default/secrets, without a namespace at /api/v1/secrets. Namespaces and
  // CRDs are cluster-wide, so `ns` has no effect on their paths.
  const std::string in = ns.empty() ? "" : "/namespaces/" + ns;
  if (resource == "secretexports") return "/apis/" + export_group_ + "/v1alpha1" + in + "/" + resource;
  if (resource == "namespaces") return "/api/v1/namespaces";
  if (resource == "customresourcedefinitions") {
    return "/apis/apiextensions.k8s.io/v1/customresourcedefinitions";
  }
  return "/api/v1" + in + "/" + resource;
}

std::string KubeApiServerCluster::etcdKey(const std::string& resource, const std::string& ns,
                                          const std::string& name) const {
  if (resource == "namespaces") return "/registry/namespaces/" + name;
  // Follows the layout the API server uses in etcd: the secret s of namespace n is at
  // /registry/secrets/n/s, while a custom resource has its group in the key,
  // /registry/<group>/secretexports/n/s.
  const std::string base =
      resource == "secretexports" ? "/registry/" + export_group_ + "/" + resource : "/registry/" + resource;
  return base + "/" + ns + "/" + name;
}

std::vector<std::string> KubeApiServerCluster::testNamespaces() {
  // On an existing cluster: the namespaces the tests made (labelled).
  std::vector<std::string> out;
  // Asks for the label value "true". The objects that make up a test user carry the value "user"
  // and are found by deleteLabelled.
  Result<nlohmann::json> list = callJson(
      "GET", "/api/v1/namespaces?labelSelector=" + escaped(test_label_ + "=true"), nullptr, {200});
  if (list.ok()) {
    for (const auto& item : (*list)["items"]) out.push_back(item["metadata"]["name"]);
  }
  return out;
}

Result<void> KubeApiServerCluster::ensureNamespace(const std::string& name) {
  // Cluster-wide objects arrive with an empty namespace and need nothing made for them.
  if (name.empty() || kSystemNamespaces.contains(name)) return {};
  nlohmann::json ns = {{"apiVersion", "v1"},
                       {"kind", "Namespace"},
                       {"metadata", {{"name", name}, {"labels", {{test_label_, "true"}}}}}};
  // 409 means that the namespace is there already, which lets this be called again and again. Its
  // labels are then left alone, so a namespace that the tests did not make is not marked as
  // theirs.
  Result<nlohmann::json> r = callJson("POST", "/api/v1/namespaces", ns, {201, 409});
  if (!r.ok()) return r.error();
  return {};
}

Result<nlohmann::json> KubeApiServerCluster::etcdCall(const std::string& endpoint,
                                                      const nlohmann::json& body) {
  if (etcd_.empty()) {
    return Error("this needs the etcd of the tests' own control plane; an existing cluster "
                 "cannot hold it");
  }
  Result<std::string> answer = PlainHttp("POST", etcd_ + endpoint, body.dump());
  if (!answer.ok()) return answer.error().Wrap("etcd");
  return nlohmann::json::parse(*answer, nullptr, false);
}

Result<void> KubeApiServerCluster::etcdPut(const std::string& key, const nlohmann::json& object) {
  // etcd's JSON interface carries keys and values in base64. The write goes past the API server
  // and therefore past its validation, which is how preloadOne stores objects that the API would
  // refuse.
  Result<nlohmann::json> r =
      etcdCall("/v3/kv/put", {{"key", Base64Encode(key)}, {"value", Base64Encode(object.dump())}});
  if (!r.ok()) return r.error();
  return {};
}

Result<void> KubeApiServerCluster::etcdDeletePrefix(const std::string& prefix) {
  // range_end: the prefix with its last byte raised by one.
  std::string end = prefix;
  // The end of the range is exclusive: for /registry/secrets/ it is /registry/secrets0, because
  // '0' is the byte after '/'. The prefix must not be empty, since its last byte is read.
  end.back() = static_cast<char>(end.back() + 1);
  Result<nlohmann::json> r = etcdCall(
      "/v3/kv/deleterange", {{"key", Base64Encode(prefix)}, {"range_end", Base64Encode(end)}});
  if (!r.ok()) return r.error();
  return {};
}

// Stores one object through the API where a create can express it, and otherwise straight in etcd,
// then returns it as the server shows it. The object is a copy, as labels and metadata are filled
// in on the way.
Result<nlohmann::json> KubeApiServerCluster::preloadOne(nlohmann::json object) {
  const std::string resource = resourceOf(object);
  if (resource.empty()) return Error("cannot preload a " + text(object, "kind"));
  nlohmann::json& meta = object["metadata"];
  const std::string name = text(meta, "name");
  const std::string ns = text(meta, "namespace");
  // The namespace has to come first, because the API refuses a create in one that does not exist.
  if (Result<void> r = ensureNamespace(ns); !r.ok()) return r.error();
  // On an existing cluster everything the tests store carries their label,
  // so that what they put into "default" can be found and removed.
  if (resource == "namespaces" || !own_) meta["labels"][test_label_] = "true";

  bool to_etcd = needsEtcd(object);
  if (!to_etcd) {
    // 409 and 422 are let through because they are not final here: a namespace may exist already,
    // and an object that fails validation can still go to etcd.
    Result<nlohmann::json> created =
        callJson("POST", collectionPath(resource, ns), object, {201, 409, 422});
    if (!created.ok()) return created.error();
    const int status = (*created)["__status"];
    created->erase("__status");
    if (status == 201 && resource == "secretexports" && object.contains("status")) {
      // The status has an endpoint of its own; a create ignores it.
      (*created)["status"] = object["status"];
      created = callJson("PUT", collectionPath(resource, ns) + "/" + name + "/status", *created,
                         {200});
      if (!created.ok()) return created.error();
      created->erase("__status");
    }
    if (status == 201) return created;
    // An existing namespace is good enough, perhaps made by ensureNamespace for an earlier object.
    // For the other kinds a 409 goes on to the error below, since what is stored may differ from
    // what was asked for.
    if (status == 409 && resource == "namespaces") {
      Result<std::optional<nlohmann::json>> stored = Object(resource, "", name);
      if (!stored.ok()) return stored.error();
      return stored->value_or(nlohmann::json());
    }
    // What the API refuses (a payload that is no JSON object, say) may
    // still be stored: written before the API checked it, or by other means.
    if (status != 422 || !own_) return Error("the API refuses it: " + created->dump());
    to_etcd = true;
  }
  // As the API server would have stored it; it adds resourceVersion itself.
  meta.erase("resourceVersion");
  if (!meta.contains("uid")) meta["uid"] = newUid();
  if (!meta.contains("creationTimestamp")) meta["creationTimestamp"] = nowStamp();
  if (resource == "namespaces" && !object.contains("spec")) {
    // A create through the API would add this finalizer itself; a namespace written to etcd has to
    // bring it along.
    object["spec"] = {{"finalizers", {"kubernetes"}}};
  }
  if (Result<void> r = etcdPut(etcdKey(resource, ns, name), object); !r.ok()) return r.error();
  // Reading back through the API proves that the server can show the raw write, and yields the
  // object with its resourceVersion.
  Result<std::optional<nlohmann::json>> stored = Object(resource, ns, name);
  if (!stored.ok()) return stored.error();
  if (!stored->has_value()) return Error("the API server does not show what etcd holds");
  return **stored;
}

// Takes an array of objects, an object with "objects" and perhaps "namespaces", one with
// "namespaces" alone, or a single Kubernetes object. Named namespaces are made first. The result
// keeps the order of the input; the first failure ends the work, and what was stored before it
// stays.
Result<nlohmann::json> KubeApiServerCluster::Preload(const nlohmann::json& objects) {
  nlohmann::json list = nlohmann::json::array();
  if (objects.is_array()) {
    list = objects;
  } else if (objects.is_object() && objects.contains("objects")) {
    for (const auto& ns : objects.value("namespaces", nlohmann::json::array())) {
      if (Result<void> r = ensureNamespace(ns.get<std::string>()); !r.ok()) return r.error();
    }
    list = objects["objects"];
  } else if (objects.is_object() && objects.contains("namespaces")) {
    for (const auto& ns : objects["namespaces"]) {
      if (Result<void> r = ensureNamespace(ns.get<std::string>()); !r.ok()) return r.error();
    }
  } else {
    list.push_back(objects);
  }
  nlohmann::json stored = nlohmann::json::array();
  for (const auto& object : list) {
    Result<nlohmann::json> one = preloadOne(object);
    if (!one.ok()) return one.error().Wrap("preload " + text(object, "kind") + " " +
                                           text(object.value("metadata", nlohmann::json::object()), "name"));
    stored.push_back(std::move(*one));
  }
  return stored;
}

Result<nlohmann::json> KubeApiServerCluster::listItems(const std::string& path) {
  Result<nlohmann::json> list = callJson("GET", path, nullptr, {200});
  if (!list.ok()) return list.error();
  // Items of a built-in list carry no type; the tests compare whole objects.
  const std::string kind = text(*list, "kind");
  nlohmann::json items = nlohmann::json::array();
  for (nlohmann::json item : (*list)["items"]) {
    // Copied from the list, whose apiVersion is also that of its items.
    item["apiVersion"] = text(*list, "apiVersion");
    item["kind"] = kind.substr(0, kind.size() - 4);  // SecretList -> Secret
    items.push_back(std::move(item));
  }
  return items;
}

Result<nlohmann::json> KubeApiServerCluster::Objects(const std::string& resource,
                                                     const std::string& ns) {
  // One namespace, the namespaces themselves and the tests' own server can each be listed in one
  // call. On an existing cluster a list over all namespaces would bring in objects that are not
  // the tests'.
  if (!ns.empty() || resource == "namespaces" || own_) {
    return listItems(collectionPath(resource, ns));
  }
  // An existing cluster: the namespaces the tests made, where their users
  // live left out.
  std::vector<std::string> namespaces = testNamespaces();
  std::erase(namespaces, users_namespace_);
  // Sorting fixes the order of the joined list by namespace name, whatever order the server named
  // them in.
  std::sort(namespaces.begin(), namespaces.end());
  nlohmann::json items = nlohmann::json::array();
  for (const std::string& each : namespaces) {
    Result<nlohmann::json> some = listItems(collectionPath(resource, each));
    if (!some.ok()) return some.error();
    items.insert(items.end(), some->begin(), some->end());
  }
  return items;
}

// Unlike Objects, this covers the whole cluster in both modes, including objects the tests did not
// make.
Result<nlohmann::json> KubeApiServerCluster::AllObjects(const std::string& resource) {
  return listItems(collectionPath(resource, ""));
}

Result<std::vector<std::pair<std::string, std::string>>> KubeApiServerCluster::claims() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(claims_file_);
  std::string line;
  // A line is split at its first slash: default/reg gives the pair default and reg. Lines without
  // a slash are passed over, and a file that cannot be opened reads as no claims.
  while (std::getline(in, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos) out.emplace_back(line.substr(0, slash), line.substr(slash + 1));
  }
  return out;
}

// Notes that a test lets the plugin make ns/name, so that resetExisting may delete it by name
// later. It has to be called before the plugin makes the object, because an unlabelled object
// found here is taken for somebody else's and refused.
Result<void> KubeApiServerCluster::Claim(const std::string& ns, const std::string& name) {
  // Here Reset wipes all secrets and exports by prefix, so nothing needs noting.
  if (own_) return {};
  Result<std::optional<nlohmann::json>> space = Object("namespaces", "", ns);
  if (!space.ok()) return space.error();
  auto isOurs = [&](const nlohmann::json& object) {
    const nlohmann::json labels = object["metadata"].value("labels", nlohmann::json::object());
    return labels.value(test_label_, "") == "true";
  };
  if (space->has_value() && isOurs(**space)) return {};  // a namespace of the tests
  Result<std::vector<std::pair<std::string, std::string>>> claimed = claims();
  if (!claimed.ok()) return claimed.error();
  const std::pair<std::string, std::string> wanted(ns, name);
  // Has to come before the check below: once a name is claimed, an unlabelled object under it may
  // be the plugin's own work from an earlier test.
  if (std::find(claimed->begin(), claimed->end(), wanted) != claimed->end()) return {};
  // Both kinds are looked at because a reset deletes both under a claimed name, whichever of them
  // the test meant.
  for (const char* resource : {"secrets", "secretexports"}) {
    Result<std::optional<nlohmann::json>> object = Object(resource, ns, name);
    if (!object.ok()) return object.error();
    if (object->has_value() && !isOurs(**object)) {
      return Error("the cluster holds the " + std::string(resource) + " " + ns + "/" + name +
                   ", which is not the tests': the test would let the plugin change it (give "
                   "the test another name, or remove that object from the cluster)");
    }
  }
  // Appends, so earlier claims stay in the file until resetExisting has worked through them.
  std::ofstream out(claims_file_, std::ios::app);
  out << ns << "/" << name << "\n";
  if (!out) return Error("cannot write " + claims_file_);
  return {};
}

Result<std::optional<nlohmann::json>> KubeApiServerCluster::Object(const std::string& resource,
                                                                   const std::string& ns,
                                                                   const std::string& name) {
  // 404 is accepted and becomes an empty optional, which keeps "not there" apart from a call that
  // failed.
  Result<nlohmann::json> got =
      callJson("GET", collectionPath(resource, ns) + "/" + name, nullptr, {200, 404});
  if (!got.ok()) return got.error();
  if ((*got)["__status"] == 404) return std::optional<nlohmann::json>();
  got->erase("__status");
  return std::optional<nlohmann::json>(std::move(*got));
}

Result<void> KubeApiServerCluster::deleteLabelled(const std::string& collection) {
  // Finds the accounts, roles and bindings of test users by the label value "user". The list runs
  // over all namespaces, but a delete has to name one, so the path is rebuilt for each item that
  // has a namespace.
  Result<nlohmann::json> list = callJson(
      "GET", collection + "?labelSelector=" + escaped(test_label_ + "=user"), nullptr, {200});
  if (!list.ok()) return list.error();
  for (const auto& item : (*list)["items"]) {
    const nlohmann::json& meta = item["metadata"];
    std::string path = collection;
    if (meta.contains("namespace")) {
      // /apis/rbac.../v1/roles -> /apis/rbac.../v1/namespaces/<ns>/roles
      const size_t slash = path.rfind('/');
      path = path.substr(0, slash) + "/namespaces/" + text(meta, "namespace") + path.substr(slash);
    }
    Result<nlohmann::json> r =
        callJson("DELETE", path + "/" + text(meta, "name"), nullptr, {200, 404});
    if (!r.ok()) return r.error();
  }
  return {};
}

Result<void> KubeApiServerCluster::waitUntil(const std::string& what,
                                             const std::function<Result<bool>()>& check) {
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    Result<bool> done = check();
    if (done.ok() && *done) return {};
    // An error from the check does not end the wait, since the server may fail for a moment while
    // it settles. The latest one is kept and added to the timeout message.
    if (!done.ok()) last = ": " + done.error().message();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Error("timed out waiting for " + what + last);
}

// Brings the cluster back to the state a test starts from. With its own server it wipes etcd
// ranges and then restores namespaces, rights and the CRD; an existing cluster is cleaned through
// the API alone.
Result<void> KubeApiServerCluster::Reset() {
  if (own_) {
    // Everything the tests write, gone at once.
    for (const std::string& prefix :
         {std::string("/registry/secrets/"), "/registry/" + export_group_ + "/secretexports/"}) {
      if (Result<void> r = etcdDeletePrefix(prefix); !r.ok()) return r.error();
    }
    Result<nlohmann::json> namespaces = callJson("GET", "/api/v1/namespaces", nullptr, {200});
    if (!namespaces.ok()) return namespaces.error();
    for (const auto& item : (*namespaces)["items"]) {
      const std::string name = text(item["metadata"], "name");
      const bool standard = kSystemNamespaces.contains(name) ||
                            std::find(namespaces_.begin(), namespaces_.end(), name) != namespaces_.end();
      // A standard namespace stays unless it is being deleted. In that case it is removed like the
      // others, and those named in namespaces_ are made anew below.
      if (standard && !item["metadata"].contains("deletionTimestamp")) continue;
      // Dropping the key ends the namespace at once. A DELETE through the API would leave it
      // terminating until its finalizer is cleared.
      if (Result<void> r = etcdDeletePrefix("/registry/namespaces/" + name); !r.ok()) return r.error();
    }
    for (const std::string& ns : namespaces_) {
      if (Result<void> r = ensureNamespace(ns); !r.ok()) return r.error();
    }
    for (const char* kind : {"clusterrolebindings", "clusterroles", "rolebindings", "roles"}) {
      if (Result<void> r = deleteLabelled(std::string(kRbac) + "/" + kind); !r.ok()) return r.error();
    }
    Result<std::optional<nlohmann::json>> crd = Object("customresourcedefinitions", "", crd_name_);
    if (!crd.ok()) return crd.error();
    // The CRD is written again only when it is missing or a test changed its versions, which
    // spares the wait for discovery otherwise.
    if (!crd->has_value() || (**crd)["spec"]["versions"] != crd_["spec"]["versions"]) {
      if (Result<void> r = SetExportServing(ExportServing::kServed); !r.ok()) return r.error();
    }
  } else if (Result<void> r = resetExisting(); !r.ok()) {
    return r.error();
  }
  // Comes last, so that the harness's own calls logged so far are not counted among the requests
  // of the next test.
  return ClearRequests();
}

Result<void> KubeApiServerCluster::resetExisting() {
  // The tests' namespaces are emptied; from the standard ones only what the
  // tests stored (labelled) and what a test let the plugin make there.
  std::vector<std::pair<std::string, std::string>> collections;
  for (const std::string& ns : testNamespaces()) collections.emplace_back(ns, "");
  for (const std::string& ns : kSystemNamespaces) {
    collections.emplace_back(ns, "?labelSelector=" + escaped(test_label_ + "=true"));
  }
  for (const auto& [ns, selector] : collections) {
    for (const char* resource : {"secrets", "secretexports"}) {
      // A DELETE on the collection removes whatever matches. The empty selector empties a
      // namespace of the tests, while the label selector spares other objects in the standard
      // ones.
      Result<nlohmann::json> r =
          callJson("DELETE", collectionPath(resource, ns) + selector, nullptr, {200});
      if (!r.ok()) return r.error();
    }
  }
  Result<std::vector<std::pair<std::string, std::string>>> claimed = claims();
  if (!claimed.ok()) return claimed.error();
  for (const auto& [ns, name] : *claimed) {
    for (const char* resource : {"secrets", "secretexports"}) {
      // Claimed objects need not carry the label, so they go by name. A test may have made one of
      // the two kinds or neither, hence the 404.
      Result<nlohmann::json> r =
          callJson("DELETE", collectionPath(resource, ns) + "/" + name, nullptr, {200, 404});
      if (!r.ok()) return r.error();
    }
  }
  // Emptied only after the claimed objects are gone: an error above returns early and leaves the
  // claims for the next reset.
  std::ofstream(claims_file_, std::ios::trunc);
  // The users the tests made, and their rights.
  for (const char* kind : {"clusterrolebindings", "clusterroles", "rolebindings", "roles"}) {
    if (Result<void> r = deleteLabelled(std::string(kRbac) + "/" + kind); !r.ok()) return r.error();
  }
  return deleteLabelled("/api/v1/serviceaccounts");
}

// Returns the path of a kubeconfig, not its text. `certificate` picks the file that proves the
// user by client certificate over the one with a token.
Result<std::string> KubeApiServerCluster::StandardUserKubeconfig(const std::string& user,
                                                                 bool certificate) const {
  auto it = users_.find(user);
  if (it == users_.end()) {
    return Error("no standard user '" + user + "': the cluster was not started by the tests");
  }
  return it->second.at(certificate ? "certificate" : "token");
}

Result<nlohmann::json> KubeApiServerCluster::kubeconfigDocument() const {
  // On an existing cluster, the current context alone, as JSON
  // (control_plane.py wrote it).
  Result<std::string> raw = readFile(admin_kubeconfig_);
  if (!raw.ok()) return raw.error();
  nlohmann::json config = nlohmann::json::parse(*raw, nullptr, false);
  // Both lists must hold something, because callers go straight to clusters[0] and users[0].
  if (!config.is_object() || !config["clusters"].is_array() || config["clusters"].empty() ||
      !config["users"].is_array() || config["users"].empty()) {
    return Error(admin_kubeconfig_ + " is not a kubeconfig of one context in JSON");
  }
  return config;
}

Result<std::string> KubeApiServerCluster::CaPem() {
  if (!own_) {
    Result<nlohmann::json> config = kubeconfigDocument();
    if (!config.ok()) return config.error();
    const nlohmann::json& cluster = (*config)["clusters"][0]["cluster"];
    if (!cluster.contains("certificate-authority-data")) {
      return Error("the existing cluster's kubeconfig names no CA");
    }
    // A kubeconfig holds the PEM text in base64 in its "-data" fields, while the file used in the
    // other mode is returned as it is.
    return Base64Decode(cluster["certificate-authority-data"].get<std::string>());
  }
  return readFile(ca_file_);
}

Result<std::string> KubeApiServerCluster::AdminToken() {
  if (!own_) {
    Result<nlohmann::json> config = kubeconfigDocument();
    if (!config.ok()) return config.error();
    const nlohmann::json& user = (*config)["users"][0]["user"];
    if (user.contains("token")) return user["token"].get<std::string>();
    // An administrator known otherwise: a ServiceAccount with every right.
    Result<std::string> path = serviceAccountKubeconfig("admin", {{{"*"}, {"*"}, {"*"}, {"*"}}});
    if (!path.ok()) return path.error();
    Result<std::string> text = readFile(*path);
    if (!text.ok()) return text.error();
    return nlohmann::json::parse(*text)["users"][0]["user"]["token"].get<std::string>();
  }
  Result<std::string> path = StandardUserKubeconfig("admin", false);
  if (!path.ok()) return path.error();
  Result<std::string> text = readFile(*path);
  if (!text.ok()) return text.error();
  const nlohmann::json config = nlohmann::json::parse(*text, nullptr, false);
  if (!config.is_object()) return Error(*path + " is not JSON");
  return config["users"][0]["user"]["token"].get<std::string>();
}

// Returns the text of a kubeconfig, where UserKubeconfig returns a path. An existing cluster can
// give one only if its administrator has a client certificate embedded.
Result<std::string> KubeApiServerCluster::AdminCertificateKubeconfig() {
  if (!own_) {
    Result<nlohmann::json> config = kubeconfigDocument();
    if (!config.ok()) return config.error();
    if (!(*config)["users"][0]["user"].contains("client-certificate-data")) {
      return Error("the existing cluster's kubeconfig knows its user by no client certificate");
    }
    return config->dump(2) + "\n";
  }
  Result<std::string> path = StandardUserKubeconfig("admin", true);
  if (!path.ok()) return path.error();
  return readFile(*path);
}

std::string KubeApiServerCluster::UserName(const std::string& user) const {
  // The name by which the server knows the user, needed by the access reviews in grant: on an
  // existing cluster bob becomes system:serviceaccount:<users namespace>:bob.
  return own_ ? user : "system:serviceaccount:" + users_namespace_ + ":" + user;
}

Result<std::string> KubeApiServerCluster::UserKubeconfig(const std::string& user,
                                                         const std::vector<AccessRule>& rules) {
  if (!own_) return serviceAccountKubeconfig(user, rules);
  // A user of the control plane's own CA, known by a client certificate.
  ProcessOptions run;
  run.executable = REGSECRET_TEST_PYTHON;
  // -I isolates Python from PYTHON variables and the user's own site packages. The script's
  // standard output is the finished kubeconfig and is written to the file below as it comes.
  run.args = {"-I", std::string(REGSECRET_SOURCE_DIR) + "/tools/controlplane/control_plane.py",
              "user", "--state-dir", state_dir_, "--name", user};
  Result<ProcessResult> made = RunProcess(run);
  if (!made.ok()) return made.error();
  if (made->exit_code != 0) return Error("control_plane.py user: " + made->err);
  const std::string path = dir_ + "/" + user + ".kubeconfig";
  std::ofstream(path, std::ios::binary) << made->out;
  const nlohmann::json subject = {
      {"apiGroup", "rbac.authorization.k8s.io"}, {"kind", "User"}, {"name", user}};
  // grant returns once the server honours the rules, so the caller can use the kubeconfig right
  // away.
  if (Result<void> r = grant(subject, user, rules); !r.ok()) return r.error();
  return path;
}

Result<std::string> KubeApiServerCluster::serviceAccountKubeconfig(
    const std::string& user, const std::vector<AccessRule>& rules) {
  // An existing cluster signs no certificate for the tests: the user is a
  // ServiceAccount, known by a token of the TokenRequest API.
  const std::string accounts = "/api/v1/namespaces/" + users_namespace_ + "/serviceaccounts";
  const nlohmann::json account = {
      {"apiVersion", "v1"},
      {"kind", "ServiceAccount"},
      {"metadata",
       {{"name", user}, {"namespace", users_namespace_}, {"labels", {{test_label_, "user"}}}}}};
  // The account must exist before a token can be asked for it; 409 accepts one that is there
  // already.
  if (Result<nlohmann::json> r = callJson("POST", accounts, account, {201, 409}); !r.ok()) {
    return r.error();
  }
  const nlohmann::json subject = {
      {"kind", "ServiceAccount"}, {"name", user}, {"namespace", users_namespace_}};
  if (Result<void> r = grant(subject, user, rules); !r.ok()) return r.error();
  // The token is requested for 3600 seconds, one hour, and is not renewed here.
  const nlohmann::json request = {{"apiVersion", "authentication.k8s.io/v1"},
                                  {"kind", "TokenRequest"},
                                  {"spec", {{"expirationSeconds", 3600}}}};
  Result<nlohmann::json> token =
      callJson("POST", accounts + "/" + user + "/token", request, {200, 201});
  if (!token.ok()) return token.error().Wrap("a token for the ServiceAccount " + user);
  // Starts from the administrator's kubeconfig to keep the server and its CA. The list of users is
  // then replaced and the contexts are pointed at the new user, so the administrator's entry is
  // gone from the written file.
  Result<nlohmann::json> config = kubeconfigDocument();
  if (!config.ok()) return config.error();
  (*config)["users"] = {{{"name", user}, {"user", {{"token", (*token)["status"]["token"]}}}}};
  for (nlohmann::json& context : (*config)["contexts"]) context["context"]["user"] = user;
  const std::string path = dir_ + "/" + user + ".kubeconfig";
  std::ofstream(path, std::ios::binary) << config->dump(2) << "\n";
  return path;
}

// Makes a role and a binding for each namespace of each rule and waits until they take effect. The
// names carry a counter over all rules, so two rules with two namespaces each get 0 to 3. It
// starts at 0 in each call and only 201 is accepted, so the same rules cannot be granted to a user
// twice without a reset.
Result<void> KubeApiServerCluster::grant(const nlohmann::json& subject, const std::string& user,
                                         const std::vector<AccessRule>& rules) {
  const nlohmann::json labels = {{test_label_, "user"}};
  int n = 0;
  for (const AccessRule& rule : rules) {
    const nlohmann::json policy = {
        {"apiGroups", rule.groups.empty() ? std::vector<std::string>{"*"} : rule.groups},
        {"resources", rule.resources},
        {"verbs", rule.verbs}};
    for (const std::string& ns : rule.namespaces) {
      const std::string name = "registry-secret-e2e-" + user + "-" + std::to_string(n++);
      // The namespace "*" stands for the whole cluster and needs the cluster-wide kinds, whose
      // paths and metadata name no namespace.
      const bool cluster_wide = ns == "*";
      const std::string base = std::string(kRbac) + (cluster_wide ? "" : "/namespaces/" + ns);
      nlohmann::json role = {{"apiVersion", "rbac.authorization.k8s.io/v1"},
                             {"kind", cluster_wide ? "ClusterRole" : "Role"},
                             {"metadata", {{"name", name}, {"labels", labels}}},
                             {"rules", {policy}}};
      nlohmann::json binding = {
          {"apiVersion", "rbac.authorization.k8s.io/v1"},
          {"kind", cluster_wide ? "ClusterRoleBinding" : "RoleBinding"},
          {"metadata", {{"name", name}, {"labels", labels}}},
          {"roleRef",
           {{"apiGroup", "rbac.authorization.k8s.io"}, {"kind", role["kind"]}, {"name", name}}},
          {"subjects", {subject}}};
      if (!cluster_wide) {
        // Roles cannot be made in a missing namespace, so it is created here if need be.
        if (Result<void> r = ensureNamespace(ns); !r.ok()) return r.error();
        role["metadata"]["namespace"] = ns;
        binding["metadata"]["namespace"] = ns;
      }
      // The role goes first, then the binding that refers to it by name.
      for (const auto& [object, plural] :
           {std::pair{role, cluster_wide ? "clusterroles" : "roles"},
            std::pair{binding, cluster_wide ? "clusterrolebindings" : "rolebindings"}}) {
        Result<nlohmann::json> r = callJson("POST", base + "/" + plural, object, {201});
        if (!r.ok()) return r.error();
      }
      // The authorizer sees a binding once its caches have it.
      const std::string verb = rule.verbs.front() == "*" ? "get" : rule.verbs.front();
      std::string resource = rule.resources.front() == "*" ? "secrets" : rule.resources.front();
      std::string subresource;
      // The review takes the subresource in a field of its own, so secretexports/status is asked
      // as secretexports and status.
      if (size_t slash = resource.find('/'); slash != std::string::npos) {
        subresource = resource.substr(slash + 1);
        resource = resource.substr(0, slash);
      }
      // A rule without groups covers all of them, but the review asks about a particular one: the
      // export group for secretexports, otherwise the core group, which is written as "".
      nlohmann::json attributes = {{"verb", verb},
                                   {"resource", resource},
                                   {"subresource", subresource},
                                   {"namespace", cluster_wide ? "" : ns},
                                   {"group", rule.groups.empty() ? (resource == "secretexports"
                                                                        ? export_group_
                                                                        : "")
                                                                 : rule.groups.front()}};
      nlohmann::json review = {{"apiVersion", "authorization.k8s.io/v1"},
                               {"kind", "SubjectAccessReview"},
                               {"spec", {{"user", UserName(user)}, {"resourceAttributes", attributes}}}};
      // Each round posts a new review. "Not allowed" just means that the caches are still behind,
      // so it leads to another try and not to an error.
      Result<void> ready = waitUntil("the rights of " + user, [&]() -> Result<bool> {
        Result<nlohmann::json> answer = callJson(
            "POST", "/apis/authorization.k8s.io/v1/subjectaccessreviews", review, {201});
        if (!answer.ok()) return answer.error();
        return (*answer)["status"].value("allowed", false);
      });
      if (!ready.ok()) return ready.error();
    }
  }
  return {};
}

Result<std::vector<LoggedRequest>> KubeApiServerCluster::Requests() {
  if (audit_log_.empty()) return Error("an existing cluster's request log cannot be read");
  std::ifstream in(audit_log_, std::ios::binary);
  // Skips what the log held at the last ClearRequests, so numbering starts at 1 with the first
  // request after it.
  in.seekg(static_cast<std::streamoff>(audit_offset_));
  std::vector<LoggedRequest> out;
  std::string line;
  while (std::getline(in, line)) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    // Passes over a line that is not a complete JSON object, such as one that is still being
    // written.
    if (!event.is_object()) continue;
    const std::string stage = text(event, "stage");
    // One request can be logged at several stages. Keeping to the final ones counts it once and
    // lists requests in the order in which they ended.
    if (stage != "ResponseComplete" && stage != "Panic") continue;
    LoggedRequest request = fromAuditEvent(event);
    request.n = static_cast<int>(out.size()) + 1;
    out.push_back(std::move(request));
  }
  return out;
}

Result<void> KubeApiServerCluster::ClearRequests() {
  if (audit_log_.empty()) return {};
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(audit_log_, error);
  // When the size cannot be read, for instance before the log exists, the next read starts at the
  // beginning.
  audit_offset_ = error ? 0 : size;
  return {};
}

Result<void> KubeApiServerCluster::applyCrd(const nlohmann::json& crd) {
  const std::string path = "/apis/apiextensions.k8s.io/v1/customresourcedefinitions";
  Result<std::optional<nlohmann::json>> current = Object("customresourcedefinitions", "", crd_name_);
  if (!current.ok()) return current.error();
  nlohmann::json wanted = crd;
  if (current->has_value()) {
    // An update has to name the version it replaces, so the current resourceVersion is put into
    // the copy; a create must go without one.
    wanted["metadata"]["resourceVersion"] = (**current)["metadata"]["resourceVersion"];
    Result<nlohmann::json> r = callJson("PUT", path + "/" + crd_name_, wanted, {200});
    if (!r.ok()) return r.error();
  } else {
    Result<nlohmann::json> r = callJson("POST", path, wanted, {201});
    if (!r.ok()) return r.error();
  }
  return {};
}

Result<void> KubeApiServerCluster::SetExportServing(ExportServing serving) {
  if (!own_) return Error("changing the export API needs the tests' own control plane");
  // Works on a copy, since crd_ is the form that Reset compares with and goes back to.
  nlohmann::json crd = crd_;
  nlohmann::json& versions = crd["spec"]["versions"];
  if (serving != ExportServing::kServed) versions[0]["served"] = false;
  if (serving == ExportServing::kOtherVersionOnly) {
    // Copied after `served` was turned off, so it is turned on again here. `storage` is off
    // because a CRD must have exactly one storage version.
    nlohmann::json other = versions[0];
    other["name"] = "v1beta1";
    other["served"] = true;
    other["storage"] = false;
    versions.push_back(other);
  }
  if (Result<void> r = applyCrd(crd); !r.ok()) return r.error();
  // Discovery answers from the CRD's state a moment later.
  const std::string group = "/apis/" + export_group_;
  return waitUntil("discovery of the export API to follow its CRD", [&]() -> Result<bool> {
    // The two version paths and the group list can follow the CRD at different moments, so the
    // wait goes on until all three fit the wanted state.
    Result<kube::HttpResponse> alpha = Call("GET", group + "/v1alpha1");
    Result<kube::HttpResponse> beta = Call("GET", group + "/v1beta1");
    Result<kube::HttpResponse> groups = Call("GET", "/apis");
    if (!alpha.ok()) return alpha.error();
    if (!beta.ok()) return beta.error();
    if (!groups.ok()) return groups.error();
    // The quotes make the search match the whole group name and not a longer one that contains it.
    const bool listed = groups->body.find("\"" + export_group_ + "\"") != std::string::npos;
    switch (serving) {
      case ExportServing::kServed:
        return alpha->status == 200 && beta->status == 404 && listed;
      case ExportServing::kAbsent:
        return alpha->status == 404 && beta->status == 404 && !listed;
      case ExportServing::kOtherVersionOnly:
        return alpha->status == 404 && beta->status == 200 && listed;
    }
    return false;
  });
}

}  // namespace regsecret::testing
