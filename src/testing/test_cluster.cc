/*
 * Chooses the cluster an end-to-end test runs against and adapts the test API server to the
 * TestCluster interface. OpenTestCluster looks at the environment first: a non-empty setting opens
 * the cluster it describes, otherwise a test API server is started and passed to
 * WrapTestApiServer. The adapter owns that server and mostly forwards to it, doing more only where
 * one call needs several steps, such as adding a user before writing its kubeconfig. Failures come
 * back as Result errors for the caller to check.
 */
#include "testing/test_cluster.h"

#include <fstream>

#include "base/env.h"
#include "platform/environment.h"
#include "testing/kube_apiserver_cluster.h"

namespace regsecret::testing {
namespace {

// The hermetic test API server as a TestCluster: every call is one of its
// admin calls.
class TestApiServerCluster : public TestCluster {
 public:
  explicit TestApiServerCluster(std::unique_ptr<TestApiServer> server)
      : server_(std::move(server)) {}

  ClusterKind kind() const override { return ClusterKind::kTestApiServer; }
  bool own() const override { return true; }
  const std::string& url() const override { return server_->url(); }
  const std::string& kubeconfig() const override { return server_->kubeconfig(); }
  const std::string& dir() const override { return server_->dir(); }
  std::string ServerLog() const override { return server_->ServerLog(); }

  Result<void> Reset() override { return server_->Reset(); }
  Result<nlohmann::json> Preload(const nlohmann::json& objects) override {
    return server_->Preload(objects);
  }
  Result<nlohmann::json> Objects(const std::string& resource, const std::string& ns) override {
    return server_->Objects(resource, ns);
  }
  Result<std::optional<nlohmann::json>> Object(const std::string& resource, const std::string& ns,
                                               const std::string& name) override {
    return server_->Object(resource, ns, name);
  }
  Result<std::string> CaPem() override { return server_->ca_pem(); }
  Result<std::string> AdminToken() override {
    // The user is added on each call rather than once at the start, because the state after Reset
    // has only the standard users. The token is handed out only once the server has accepted the
    // user.
    if (Result<void> r = server_->AddUser({"robot", {}, "robot-token", std::nullopt, std::nullopt});
        !r.ok()) {
      return r.error();
    }
    return std::string("robot-token");
  }
  Result<std::string> AdminCertificateKubeconfig() override { return server_->Kubeconfig("admin"); }
  Result<std::string> UserKubeconfig(const std::string& user,
                                     const std::vector<AccessRule>& rules) override {
    // Token and file name both derive from the user name: "alice" gets the token "alice-token" and
    // the file "alice.kubeconfig". The rules are set even when the list is empty, since a user
    // without rules must be allowed nothing.
    TestUser added;
    added.name = user;
    added.token = user + "-token";
    added.rules = rules;
    if (Result<void> r = server_->AddUser(added); !r.ok()) return r.error();
    return server_->WriteKubeconfig(user, user + ".kubeconfig");
  }
  Result<std::vector<LoggedRequest>> Requests() override { return server_->Requests(); }
  Result<void> ClearRequests() override { return server_->ClearRequests(); }

  Result<void> SetExportServing(ExportServing serving) override {
    switch (serving) {
      case ExportServing::kServed:
        return server_->SetExportGroupServed(true);
      case ExportServing::kAbsent:
        return server_->SetExportGroupServed(false);
      case ExportServing::kOtherVersionOnly: {
        Result<nlohmann::json> r = server_->UpdateSettings({{"exportVersion", "v1beta1"}});
        // The JSON answer is dropped because the interface returns no value here; only an error is
        // passed on.
        if (!r.ok()) return r.error();
        return {};
      }
    }
    return {};
  }

  // The pointer is lent: the server stays owned by this object and ends with it.
  TestApiServer* test_api_server() override { return server_.get(); }

 private:
  std::unique_ptr<TestApiServer> server_;
};

}  // namespace

std::unique_ptr<TestCluster> WrapTestApiServer(std::unique_ptr<TestApiServer> server) {
  // The server must not be null, as the adapter's calls dereference it unchecked.
  return std::make_unique<TestApiServerCluster>(std::move(server));
}

Result<std::unique_ptr<TestCluster>> OpenTestCluster() {
  const std::string described = platform::ProcessEnv().Get(kClusterEnv);
  if (!described.empty()) {
    Result<std::unique_ptr<KubeApiServerCluster>> cluster = KubeApiServerCluster::Open(described);
    // A cluster that was asked for but cannot be opened is an error. Falling back to the test API
    // server would let a run pass without touching the cluster it names.
    if (!cluster.ok()) return cluster.error().Wrap("cannot use the cluster of " + described);
    return std::unique_ptr<TestCluster>(std::move(*cluster));
  }
  TestApiServerOptions options;
  options.namespaces = {"default",     "kube-node-lease", "kube-public",
                        "kube-system", "team-a",          "team-b"};
  Result<std::unique_ptr<TestApiServer>> server = TestApiServer::Start(options);
  if (!server.ok()) return server.error();
  return WrapTestApiServer(std::move(*server));
}

}  // namespace regsecret::testing
