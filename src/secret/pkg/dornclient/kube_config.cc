// The connection's ties to the real kubeconfig loader and HTTP transport.
// Kept apart from dorn_client.cc so that tests, which bring a fake
// transport, link without them.
#include "kube/client_config.h"
#include "secret/pkg/dornclient/dorn_client.h"

namespace regsecret::dornclient {

Result<kube::RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                                 const std::string& context, const Env& env) {
  return kube::GetKubeConfigForContext(kubeconfig_path, context, env);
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
