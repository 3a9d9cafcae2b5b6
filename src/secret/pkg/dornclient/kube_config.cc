// The connection's ties to the real kubeconfig loader and HTTP transport.
// Kept apart from dorn_client.cc so that tests, which bring a fake
// transport, link without them.
#include <map>
#include <mutex>
#include <utility>

#include "kube/client_config.h"
#include "platform/environment.h"
#include "secret/pkg/dornclient/dorn_client.h"

namespace regsecret::dornclient {

// A command opens several connections to one cluster (the export API check,
// its client, its store): the process's own environment does not change
// while it runs, so a kubeconfig it names is read once.
Result<kube::RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                                 const std::string& context, const Env& env) {
  if (&env != &platform::ProcessEnv()) return kube::GetKubeConfigForContext(kubeconfig_path, context, env);
  static std::mutex* mu = new std::mutex();
  static auto* loaded = new std::map<std::pair<std::string, std::string>, Result<kube::RestConfig>>();
  std::lock_guard<std::mutex> lock(*mu);
  auto key = std::make_pair(kubeconfig_path, context);
  auto it = loaded->find(key);
  if (it == loaded->end()) {
    it = loaded->emplace(key, kube::GetKubeConfigForContext(kubeconfig_path, context, env)).first;
  }
  return it->second;
}

Connector DefaultConnector() {
  return Connector{GetKubeConfigForContext, kube::NewTransport, nullptr};
}

Result<std::unique_ptr<Client>> NewDornClientForContext(const std::string& kubeconfig_path,
                                                        const std::string& context,
                                                        const Env& env) {
  return NewDornClientForContext(kubeconfig_path, context, env, DefaultConnector());
}

Result<std::unique_ptr<Client>> NewDornClient(const std::string& kubeconfig_path, const Env& env) {
  return NewDornClientForContext(kubeconfig_path, "", env);
}

}  // namespace regsecret::dornclient
