#ifndef REGSECRET_TESTING_TEST_CLUSTER_H_
#define REGSECRET_TESTING_TEST_CLUSTER_H_

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "testing/test_api_server.h"

namespace regsecret::testing {

enum class ClusterKind {
  kTestApiServer,  // tools/testapiserver: fast, with faults and a full request log
  kKubeApiServer,  // a real kube-apiserver (tools/controlplane, or an existing cluster)
};

// How the cluster offers the export API, for the tests of the availability check.
enum class ExportServing {
  kServed,            // at v1alpha1, as the plugin expects
  kAbsent,            // not at all: the group is gone from discovery
  kOtherVersionOnly,  // the group exists, but only another version is served
};

// The names of the environment variables that choose the cluster.
// REGSECRET_E2E_CLUSTER names the cluster.json of a running control plane
// (tools/controlplane/control_plane.py); unset, the tests start the test API
// server.
inline constexpr char kClusterEnv[] = "REGSECRET_E2E_CLUSTER";

// The cluster an end-to-end test runs against, with what a test needs to set
// it up and look at it. Every test starts from the state after Reset(): the
// namespaces default, team-a and team-b with no Secret and no SecretExport in
// them, the export API served, no users but the standard ones.
class TestCluster {
 public:
  virtual ~TestCluster() = default;

  virtual ClusterKind kind() const = 0;
  // Whether the tests started the cluster themselves and may do anything to
  // it. False for an existing cluster (REGSECRET_E2E_KUBECONFIG): there only
  // the test namespaces team-a and team-b are touched.
  virtual bool own() const = 0;
  // https://host:port of the API server.
  virtual const std::string& url() const = 0;
  // An administrator's kubeconfig.
  virtual const std::string& kubeconfig() const = 0;
  // A private directory for the test's files, removed at the end.
  virtual const std::string& dir() const = 0;
  // What the API server wrote to its log ("" when it cannot be read).
  virtual std::string ServerLog() const = 0;

  virtual Result<void> Reset() = 0;
  // Stores objects (one, a list, or {"namespaces": [...], "objects": [...]}),
  // creating missing namespaces. A real cluster takes them through its API,
  // or, for what the API refuses to take from a client (a creation time in
  // the past), writes them to its own etcd. Returns the stored objects.
  virtual Result<nlohmann::json> Preload(const nlohmann::json& objects) = 0;
  // Stored objects of a resource ("secrets", "secretexports", "namespaces"),
  // of one namespace or (ns empty) of every namespace the tests use.
  virtual Result<nlohmann::json> Objects(const std::string& resource,
                                         const std::string& ns = "") = 0;
  // Every stored object of a resource in the whole cluster, the tests' and
  // (on an existing cluster) everybody else's, ordered by namespace and name
  // as the API lists them.
  virtual Result<nlohmann::json> AllObjects(const std::string& resource) {
    return Objects(resource);
  }
  // To be called before a test lets the plugin write the Secret and the
  // SecretExport `name` into `ns`. On an existing cluster, a namespace that
  // is not the tests' (default) may hold objects of its users: the call
  // fails when it holds either object and it is not the tests', and
  // otherwise remembers the name, so that Reset removes what the plugin
  // made there.
  virtual Result<void> Claim(const std::string& ns, const std::string& name) {
    (void)ns;
    (void)name;
    return {};
  }
  virtual Result<std::optional<nlohmann::json>> Object(const std::string& resource,
                                                       const std::string& ns,
                                                       const std::string& name) = 0;
  // The PEM of the CA that signed the API server's certificate.
  virtual Result<std::string> CaPem() = 0;
  // A bearer token of an administrator.
  virtual Result<std::string> AdminToken() = 0;
  // An administrator's kubeconfig (text) with the CA, a client certificate
  // and its key inline (the *-data fields).
  virtual Result<std::string> AdminCertificateKubeconfig() = 0;
  // Writes a kubeconfig into dir() for a user who may do what the rules
  // allow (nothing when there are none) and returns its path.
  virtual Result<std::string> UserKubeconfig(const std::string& user,
                                             const std::vector<AccessRule>& rules) = 0;
  // The name the API server knows such a user by, as its messages show it:
  // the user's own, or on an existing cluster that of the ServiceAccount
  // that stands in for it.
  virtual std::string UserName(const std::string& user) const { return user; }

  // The requests made by clients since the last ClearRequests (or Reset),
  // oldest first. A real server's log knows method, path, query, user, status
  // and the User-Agent header; headers beyond that and bodies are the test
  // API server's alone.
  virtual Result<std::vector<LoggedRequest>> Requests() = 0;
  virtual Result<void> ClearRequests() = 0;

  virtual Result<void> SetExportServing(ExportServing serving) = 0;

  // The test API server behind this cluster, or null for a real one.
  virtual TestApiServer* test_api_server() { return nullptr; }
};

// The cluster named by REGSECRET_E2E_CLUSTER, or else a new test API server
// with the namespaces of a new cluster (default, kube-node-lease, kube-public,
// kube-system) and team-a and team-b.
Result<std::unique_ptr<TestCluster>> OpenTestCluster();

// A cluster of the test API server that is already running.
std::unique_ptr<TestCluster> WrapTestApiServer(std::unique_ptr<TestApiServer> server);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_TEST_CLUSTER_H_
