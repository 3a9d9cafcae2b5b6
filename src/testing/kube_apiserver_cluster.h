#ifndef REGSECRET_TESTING_KUBE_APISERVER_CLUSTER_H_
#define REGSECRET_TESTING_KUBE_APISERVER_CLUSTER_H_

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kube/transport.h"
#include "testing/test_cluster.h"

namespace regsecret::testing {

// A real kube-apiserver as a TestCluster: the control plane that
// tools/controlplane/control_plane.py started (own), or an existing cluster it
// prepared (REGSECRET_E2E_KUBECONFIG). Both are described by a cluster.json.
//
// The tests' own reads and writes go through the API as a harness user that
// the request log leaves out. On the own control plane, what the API cannot
// do for a test is done in its etcd: objects with creation times in the past,
// and a reset that removes namespaces at once (without kube-controller-manager
// a deleted namespace would stay Terminating for ever). Its request log is the
// API server's audit log.
class KubeApiServerCluster : public TestCluster {
 public:
  static Result<std::unique_ptr<KubeApiServerCluster>> Open(const std::string& cluster_json);
  ~KubeApiServerCluster() override;

  ClusterKind kind() const override { return ClusterKind::kKubeApiServer; }
  bool own() const override { return own_; }
  const std::string& url() const override { return url_; }
  const std::string& kubeconfig() const override { return admin_kubeconfig_; }
  const std::string& dir() const override { return dir_; }
  std::string ServerLog() const override;

  Result<void> Reset() override;
  Result<nlohmann::json> Preload(const nlohmann::json& objects) override;
  Result<nlohmann::json> Objects(const std::string& resource, const std::string& ns) override;
  Result<nlohmann::json> AllObjects(const std::string& resource) override;
  Result<void> Claim(const std::string& ns, const std::string& name) override;
  Result<std::optional<nlohmann::json>> Object(const std::string& resource, const std::string& ns,
                                               const std::string& name) override;
  Result<std::string> CaPem() override;
  Result<std::string> AdminToken() override;
  Result<std::string> AdminCertificateKubeconfig() override;
  Result<std::string> UserKubeconfig(const std::string& user,
                                     const std::vector<AccessRule>& rules) override;
  std::string UserName(const std::string& user) const override;
  Result<std::vector<LoggedRequest>> Requests() override;
  Result<void> ClearRequests() override;
  Result<void> SetExportServing(ExportServing serving) override;

  // The kubeconfig of a user the control plane was started with ("admin",
  // "nobody", "team-a-editor"), known by bearer token or by client
  // certificate; an error on an existing cluster.
  Result<std::string> StandardUserKubeconfig(const std::string& user, bool certificate) const;

  // One request as the harness (path with query), any HTTP answer a response.
  Result<kube::HttpResponse> Call(const std::string& method, const std::string& path,
                                  const nlohmann::json& body = nullptr);

 private:
  KubeApiServerCluster() = default;
  Result<nlohmann::json> callJson(const std::string& method, const std::string& path,
                                  const nlohmann::json& body, std::vector<int> accepted);
  std::string collectionPath(const std::string& resource, const std::string& ns) const;
  Result<void> ensureNamespace(const std::string& name);
  Result<nlohmann::json> preloadOne(nlohmann::json object);
  Result<nlohmann::json> etcdCall(const std::string& endpoint, const nlohmann::json& body);
  Result<void> etcdPut(const std::string& key, const nlohmann::json& object);
  Result<void> etcdDeletePrefix(const std::string& prefix);
  std::string etcdKey(const std::string& resource, const std::string& ns,
                      const std::string& name) const;
  Result<void> deleteLabelled(const std::string& collection);
  Result<void> applyCrd(const nlohmann::json& crd);
  Result<void> waitUntil(const std::string& what, const std::function<Result<bool>()>& check);
  std::vector<std::string> testNamespaces();
  Result<nlohmann::json> listItems(const std::string& path);
  Result<nlohmann::json> kubeconfigDocument() const;
  Result<void> grant(const nlohmann::json& subject, const std::string& user,
                     const std::vector<AccessRule>& rules);
  Result<std::string> serviceAccountKubeconfig(const std::string& user,
                                               const std::vector<AccessRule>& rules);
  Result<std::vector<std::pair<std::string, std::string>>> claims() const;
  Result<void> resetExisting();

  bool own_ = false;
  std::string dir_;
  std::string state_dir_;
  std::string url_;
  std::string admin_kubeconfig_;
  std::string export_group_;
  std::string crd_name_;
  std::string ca_file_;
  nlohmann::json crd_;  // as shipped
  std::string etcd_;
  std::string audit_log_;
  std::string server_log_;
  std::string test_label_;
  std::string users_namespace_;  // on an existing cluster: its users' ServiceAccounts
  std::string claims_file_;      // on an existing cluster: see Claim
  std::vector<std::string> namespaces_;  // default, team-a, team-b
  std::map<std::string, std::map<std::string, std::string>> users_;  // user -> kind -> kubeconfig
  std::shared_ptr<kube::Transport> harness_;
  uintmax_t audit_offset_ = 0;
};

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_KUBE_APISERVER_CLUSTER_H_
