// The connection's ties to the real kubeconfig loader and HTTP transport.
// Kept apart from dorn_client.cc so that tests, which bring a fake
// transport, link without them.
#include "kube/rest_config_loader.h"
#include "secret/pkg/dornclient/dorn_client.h"

namespace regsecret::dornclient {

Result<kube::RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                                 const std::string& context, const Env& env) {
  Result<kube::RestConfig> config = kube::LoadRestConfig(kubeconfig_path, context, env);
  if (!config.ok()) return config.error();
  // Without a kubeconfig path an unset rate limit means no client-side limit.
  if (kubeconfig_path.empty() && config->qps == 0) config->qps = -1;
  return config;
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
