#ifndef REGSECRET_TESTING_REGISTRY_FIXTURE_H_
#define REGSECRET_TESTING_REGISTRY_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exportapi/v1alpha1/register.h"
#include "testing/process.h"
#include "testing/test_api_server.h"
#include "testing/test_cluster.h"

// The end-to-end setting of the registry commands: the real executable run
// against the hermetic API server, with helpers that let a test read as its
// steps (store objects, run a command, look at what the cluster holds and
// at what was asked of it).
namespace regsecret::testing {

// The export API group and its apiVersion, as built into the plugin. Inline,
// so that constants of the tests may be built from them.
inline const std::string kExportGroup(exportapi::v1alpha1::kGroupName);
inline const std::string kExportApiVersion = kExportGroup + "/v1alpha1";

// The texts the commands print around a change, exactly as written to a
// redirected standard output.
// add --export-to-all-namespaces:
inline const std::string kAddExportWarning =
    "!  Warning: By choosing --export-to-all-namespaces, given secret contents will be available "
    "to ALL users in ALL namespaces. Please ensure that included registry credentials allow only "
    "read-only access to the registry with minimal necessary scope.\n\n \n";
// update --export-to-all-namespaces (true):
inline const std::string kUpdateExportWarning =
    "!  Warning: By specifying --export-to-all-namespaces as true, given secret contents will be "
    "available to ALL users in ALL namespaces. Please ensure that included registry credentials "
    "allow only read-only access to the registry with minimal necessary scope.\n \n";
// update --export-to-all-namespaces=false:
inline const std::string kUnexportWarning =
    "!  Warning: By specifying --export-to-all-namespaces as false, the secret contents will get "
    "unexported from ALL namespaces in which it was previously available to.\n \n";
inline const std::string kProceedQuestion = "Are you sure you want to proceed? [y/N]: ";
// The info line written once the change is confirmed.
inline const std::string kAfterAnswer = "ℹ  \n \n";
// add, when a SecretExport of the name exists: scope is "all namespaces" or
// "some namespaces".
std::string ExistingExportWarning(const std::string& scope);

// A registry Secret as the API server would return it, for Preload. An empty
// `created` lets the server stamp the time of the call.
nlohmann::json RegistrySecretJson(const std::string& ns, const std::string& name,
                                  const std::string& payload, const std::string& created = "");
// A creation time stamp this long before now (negative: in the future), in
// the API server's form: whole seconds, UTC.
std::string CreatedAgo(std::chrono::seconds elapsed);
// The payload the plugin writes for one registry entry.
std::string PayloadJson(const std::string& server, const std::string& username,
                        const std::string& password);
// A SecretExport with the given spec.
nlohmann::json SecretExportJson(const std::string& ns, const std::string& name,
                                const nlohmann::json& spec = {{"toNamespaces", {"*"}}});

struct RunOptions {
  std::map<std::string, std::string> env;  // set for the child, over the defaults
  std::vector<std::string> unset_env;      // removed after that
  std::string stdin_data;                  // written at once, then standard input closes
  std::vector<InputStep> steps;            // answers given once a text appears
  bool terminal = false;                   // standard input and output on a pseudo-terminal
  // The kubeconfig put into KUBECONFIG; empty: the cluster's admin kubeconfig.
  std::string kubeconfig;
  // Another program to run in the same setting (a shell), looked up on PATH,
  // which then starts with the plugin's folder; empty: registry-secret.
  std::string executable;
  // The run's XDG_CACHE_HOME, where the plugin keeps what discovery told
  // it; empty: a new empty folder, so that the run reads discovery anew.
  std::string cache_dir;
  // A safety net, not a measurement: the child is killed after this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
};

// Skips the rest of a test that needs what only the test API server does
// (injected faults, request bodies and headers, TCP connections).
#define SKIP_UNLESS_TEST_API_SERVER(what)                                           \
  if (Cluster().kind() != ::regsecret::testing::ClusterKind::kTestApiServer)        \
  GTEST_SKIP() << "only the test API server " what

// Skips the rest of a test that an existing cluster (REGSECRET_E2E_KUBECONFIG)
// cannot take: one that needs the control plane's own users, etcd or request
// log, or changes what the whole cluster serves.
#define SKIP_UNLESS_OWN_CLUSTER(what) \
  if (!Cluster().own()) GTEST_SKIP() << "an existing cluster cannot be used to " what

// Skips the rest of a test that puts tools/netproxy in front of the cluster,
// which forwards to this machine only.
#define SKIP_UNLESS_ON_LOOPBACK()                                                  \
  if (!Cluster().url().starts_with("https://127.0.0.1:"))                         \
  GTEST_SKIP() << "a proxy of the tests forwards to this machine only, not to " \
               << Cluster().url()

// One cluster for the suite (see TestCluster: the test API server, or a real
// kube-apiserver when REGSECRET_E2E_CLUSTER names one), reset before every
// test to the namespaces default, team-a and team-b with nothing in them.
// Each test may run in a process of its own (ctest) or after others in the
// same one.
class RegistryE2ETest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  static TestCluster& Cluster();
  // The test API server; only for tests that skip elsewhere
  // (SKIP_UNLESS_TEST_API_SERVER).
  static TestApiServer& Server();
  static bool OnTestApiServer() { return Cluster().kind() == ClusterKind::kTestApiServer; }
  // Back to the start state in the middle of a test (between table cases).
  void ResetCluster();

  // Runs `registry-secret` with these words. The child gets a clean
  // environment for the plugin: no colour or check switches, no invocation
  // variables, no proxy, its own HOME, and KUBECONFIG for the server.
  ProcessResult Run(const std::vector<std::string>& args, const RunOptions& options = {});
  // The same run, started and left to the caller (steps are not answered).
  std::unique_ptr<Subprocess> Start(const std::vector<std::string>& args,
                                    const RunOptions& options = {});

  // Stores objects as given (see TestApiServer::Preload).
  void Preload(const nlohmann::json& objects);
  // The stored object, or null.
  nlohmann::json Stored(const std::string& resource, const std::string& ns,
                        const std::string& name);
  // The decoded ".dockerconfigjson" of a stored Secret ("" when there is none).
  std::string StoredPayload(const std::string& ns, const std::string& name);
  // Every stored Secret and SecretExport (namespaces left out), for "nothing
  // changed" checks: resourceVersions and data included.
  nlohmann::json StoredObjects();

  // A kubeconfig for a user added with these rules (empty: none allowed).
  std::string RestrictedKubeconfig(const std::string& user, const std::vector<AccessRule>& rules);

  // Makes the server stop sending its answer to the next GET of `path` after
  // `bytes` bytes of the body, keeping the connection open (a stalled server).
  void StallAnswer(const std::string& path, int bytes);
  // Waits until the server has begun a faulted answer to `path`.
  bool WaitForFaultedRequest(const std::string& path,
                             std::chrono::seconds timeout = std::chrono::seconds(60));

  // Whether Requests() can tell what was asked (not of an existing cluster).
  static bool HasRequestLog() { return Cluster().own(); }
  void ClearRequests();
  std::vector<LoggedRequest> Requests();
  // Waits (up to 10 s) until no request has joined the log for half a
  // second: a run that has ended may have left a read it sent ahead and did
  // not wait for, which the server logs when it gets to it.
  void WaitForRequestsToSettle();
  // The requests since the last clear that are not discovery, as
  // "METHOD path" plus "?query" when there is one.
  std::vector<std::string> ObjectRequests();
  // Fails when any discovery path was read more than once since the last clear.
  void ExpectDiscoveryAtMostOnce();

  // The password never shows in the run's output, the server's log or any
  // request, plain or base64-encoded, except inside the ".dockerconfigjson"
  // value of a Secret written by the plugin. (A real server's log of
  // requests holds no headers but the User-Agent, and no bodies.)
  void ExpectPasswordNowhere(const std::string& password, const ProcessResult& result);

  // Two builds (another platform's executable, say) ran the same command:
  // the same exit status, standard output and standard error.
  static void ExpectSameRun(const ProcessResult& expected, const ProcessResult& actual);

  // A temporary file with this content; returns its path.
  std::string WriteFile(const std::string& name, const std::string& content);

 private:
  // Claims what a run of the plugin with these words would write (see
  // TestCluster::Claim); false, with a failure, when the cluster refuses.
  bool ClaimTarget(const std::vector<std::string>& args, const RunOptions& options);
  ProcessOptions processOptions(const std::vector<std::string>& args, const RunOptions& options);
  static std::unique_ptr<TestCluster>* cluster_;
};

// Whether a logged request is API discovery rather than work on objects.
bool IsDiscovery(const LoggedRequest& request);
// Whether a path is one of the discovery documents.
bool IsDiscoveryPath(const std::string& path);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_REGISTRY_FIXTURE_H_
