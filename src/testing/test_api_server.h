#ifndef REGSECRET_TESTING_TEST_API_SERVER_H_
#define REGSECRET_TESTING_TEST_API_SERVER_H_

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "testing/process.h"

namespace regsecret::testing {

// What a restricted user may do: every listed verb on every listed resource
// ("secrets", "secretexports", "namespaces", "secretexports/status") in every
// listed namespace. "*" matches anything; cluster-scoped requests and lists
// across all namespaces need namespaces {"*"}. Empty API groups match any group.
struct AccessRule {
  std::vector<std::string> verbs;
  std::vector<std::string> resources;
  std::vector<std::string> namespaces = {"*"};
  std::vector<std::string> groups;
};

// A user of the server. Known by a client certificate (CN = name, O = groups)
// unless a token or a password is set. Without rules the user may do
// everything; with rules (even none) only what they allow. Members of
// "system:masters" may always do everything.
struct TestUser {
  std::string name;
  std::vector<std::string> groups;
  std::optional<std::string> token;
  std::optional<std::string> password;
  std::optional<std::vector<AccessRule>> rules;
};

// An injected answer. Matches by request number (1 = the first API request
// after the last reset or ClearRequests), method and path (exact, or a glob
// with '*'); unset fields match anything.
struct Fault {
  enum class Body { kStatus, kText, kJson, kEmpty, kDrop };
  std::string method;
  std::string path;
  int request = 0;
  int times = 1;  // 0: every matching request
  int skip = 0;   // let this many matching requests through first
  int status = 500;
  Body body = Body::kStatus;
  std::string reason;   // kStatus: defaults from the status code
  std::string message;  // kStatus: defaults from the status code
  std::string text;     // kText: the body; kJson: the raw JSON body
  std::string content_type;
  std::optional<int> retry_after;  // seconds: Retry-After header (and Status details)
  double delay_seconds = 0;        // before answering; with status 0 the answer is normal
  // With status 0: the normal answer's headers and only this many bytes of
  // its body, then nothing until the client goes (a stalled server).
  std::optional<int> stall_after_bytes;
  // Before answering, a merge patch of the stored object it names by
  // apiVersion, kind, metadata.namespace and metadata.name: another writer
  // that came first, moving the object's resourceVersion. Null: none.
  nlohmann::json change;
};

// One API request as the server saw it. Credentials are never recorded:
// `authorization` is "Bearer <redacted>" or similar, and `user` names the
// user the credentials belong to.
struct LoggedRequest {
  int n = 0;
  std::string peer;  // the client's address:port, one per TCP connection
  std::string method;
  std::string path;
  std::string query;
  std::map<std::string, std::vector<std::string>> params;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string authorization;
  bool credentials_valid = false;
  std::string user;         // authenticated user, empty when none
  std::string auth_method;  // certificate, token, basic, anonymous
  std::string client_certificate;
  std::string body;
  int status = 0;  // 0 when the connection was dropped
  int fault = 0;   // id of the fault that answered, 0 when none
  std::string Param(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

// An HTTP answer of the server, for tests that talk to it directly.
struct HttpAnswer {
  long status = 0;
  std::map<std::string, std::vector<std::string>> headers;  // lower-case names
  std::string body;
  std::string Header(const std::string& name) const;  // the first value, or ""
};

struct TestApiServerOptions {
  // User of the kubeconfig written at start (default: admin, a cluster admin).
  std::string user = "admin";
  std::string context_namespace;
  // Namespaces that exist at start and after Reset(); empty: default,
  // kube-node-lease, kube-public, kube-system.
  std::vector<std::string> namespaces;
  // JSON files of objects loaded at start and after Reset().
  std::vector<std::string> fixtures;
  // JSON file with "users", "namespaces", "settings", "objects".
  std::string config_file;
  bool export_group_served = true;
  // Aggregated discovery versions offered; empty: legacy discovery only.
  std::vector<std::string> aggregated = {"v2", "v2beta1"};
  // Read protobuf bodies of built-in kinds (kubectl sends them). Off by
  // default, so a client that must send JSON gets 415.
  bool accept_protobuf = false;
  std::vector<std::string> extra_args;
};

// The hermetic Kubernetes API server (tools/testapiserver) as a child
// process: HTTPS on 127.0.0.1 with a throw-away CA, a kubeconfig for one of
// its users, and the admin API to set it up and inspect it. Each instance
// has its own port and temporary directory, so tests may run in parallel.
// The destructor stops the server. The admin calls are safe across threads.
class TestApiServer {
 public:
  static Result<std::unique_ptr<TestApiServer>> Start(const TestApiServerOptions& options = {});
  ~TestApiServer();
  TestApiServer(const TestApiServer&) = delete;
  TestApiServer& operator=(const TestApiServer&) = delete;

  int port() const { return port_; }
  const std::string& url() const { return url_; }                // https://127.0.0.1:<port>
  const std::string& kubeconfig() const { return kubeconfig_; }  // path
  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& ca_file() const { return ca_file_; }  // a copy private to this server
  const std::string& dir() const { return dir_; }  // temporary directory, removed at the end
  const std::string& export_group() const { return export_group_; }
  // What the server wrote to standard error.
  std::string ServerLog() const;

  // Back to the start state: objects, users, faults, switches and the log.
  Result<void> Reset(const std::vector<std::string>& namespaces = {});
  // Stores objects without validation (odd payloads, old timestamps, status).
  // Takes one object, a list, or {"namespaces": [...], "objects": [...]}.
  // Missing namespaces are created. Returns the stored objects.
  Result<nlohmann::json> Preload(const nlohmann::json& objects);
  // Stored objects, filtered by resource plural, namespace and name.
  Result<nlohmann::json> Objects(const std::string& resource = "", const std::string& ns = "",
                                 const std::string& name = "");
  // One stored object, or nothing.
  Result<std::optional<nlohmann::json>> Object(const std::string& resource, const std::string& ns,
                                               const std::string& name);

  Result<void> AddUser(const TestUser& user);
  // Requests without credentials act as system:anonymous instead of getting 401.
  Result<void> SetAnonymous(bool enabled);
  // A kubeconfig for a user, as text or written to <dir>/<file_name>.
  Result<std::string> Kubeconfig(const std::string& user, const std::string& ns = "");
  Result<std::string> WriteKubeconfig(const std::string& user, const std::string& file_name,
                                      const std::string& ns = "");

  // Returns the fault's id.
  Result<int> InjectFault(const Fault& fault);
  // The next request to method+path gets this status and a Status body.
  Result<int> FailNext(const std::string& method, const std::string& path, int status,
                       const std::string& message = "");
  Result<void> RemoveFault(int id);
  Result<void> ClearFaults();

  // Hides (or shows) the export API group: gone from discovery, and its paths
  // answer 404 with "404 page not found" or, with status_body, a JSON Status.
  Result<void> SetExportGroupServed(bool served, bool status_body = false);
  Result<void> SetAggregatedDiscovery(const std::vector<std::string>& versions);
  Result<void> SetAcceptProtobuf(bool accept);
  // Any switch of the admin settings endpoint.
  Result<nlohmann::json> UpdateSettings(const nlohmann::json& changes);

  Result<std::vector<LoggedRequest>> Requests();
  // Clears the log and the discovery counts, and restarts request numbering at 1.
  Result<void> ClearRequests();
  // Requests per discovery path (/api, /apis, /api/v1, /apis/<g>/<v>, /version, /openapi/...).
  Result<std::map<std::string, int>> DiscoveryCounts();

  // A raw admin call: method, path below /__test/, JSON body (or null).
  Result<std::string> AdminCall(const std::string& method, const std::string& path,
                                const nlohmann::json& body = nullptr);

  // Sends one request (path with query) over the server's TLS, trusting its
  // CA, with exactly the given extra headers (e.g. "Authorization: Bearer x").
  // Fails only when no HTTP answer arrives.
  Result<HttpAnswer> Send(const std::string& method, const std::string& path,
                          const std::string& body = "",
                          const std::vector<std::string>& headers = {});

 private:
  TestApiServer() = default;
  Result<nlohmann::json> adminJson(const std::string& method, const std::string& path,
                                   const nlohmann::json& body = nullptr);

  std::unique_ptr<Subprocess> process_;
  std::string dir_;
  std::string kubeconfig_;
  std::string ca_pem_;
  std::string ca_file_;
  std::string url_;
  std::string admin_token_;
  std::string export_group_;
  int port_ = 0;
  struct CurlCleanup {
    void operator()(void* handle) const;
  };
  std::mutex curl_mutex_;
  std::unique_ptr<void, CurlCleanup> curl_;  // one handle, so admin calls reuse a connection
};

// The directory where the server caches its certificates between runs.
std::string TestApiServerCertDir();

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_TEST_API_SERVER_H_
