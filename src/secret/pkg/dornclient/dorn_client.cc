#include "secret/pkg/dornclient/dorn_client.h"

#include "exportapi/v1alpha1/register.h"
#include "exportapi/v1alpha1/secret_export_item_decoder.h"
#include "kube/corev1/register.h"
#include "kube/corev1/secret_item_decoder.h"
#include "kube/rbacv1/register.h"
#include "kube/rest_mapper.h"

namespace regsecret::dornclient {
namespace {

namespace corev1 = kube::corev1;
namespace v1alpha1 = exportapi::v1alpha1;

// Client-side limits of the generic client.
constexpr float kQPS = 200.0f;
constexpr int kBurst = 200;
// The mapper's burst where the configuration sets none.
constexpr int kMapperBurst = 300;

class client final : public Client {
 public:
  explicit client(std::unique_ptr<kube::Client> generic) : client_(std::move(generic)) {}

  kube::Client& GetClient() override { return *client_; }

  Result<v1alpha1::SecretExport> GetSecretExport(const std::string& name,
                                                 const std::string& ns) override {
    v1alpha1::SecretExport secret_export;
    if (auto r = client_->Get({ns, name}, secret_export); !r.ok()) return r.error();
    return secret_export;
  }

  Result<corev1::SecretList> ListRegistrySecrets(const std::string& ns) override {
    corev1::SecretList secrets;
    if (auto r = client_->List(secrets, registrySecrets(ns)); !r.ok()) return r.error();
    return secrets;
  }

  // Read item by item, so that the answer and its JSON tree are never whole
  // in memory, and the quick way: what an export does not model, above all
  // managedFields (the server's bookkeeping of who wrote which field, the
  // largest part of a listed export), is dropped. The plugin never sends a
  // listed export back, and the server would keep its own managedFields if
  // it did.
  Result<v1alpha1::SecretExportList> ListSecretExports(const std::string& ns) override {
    v1alpha1::SecretExportList exports;
    std::vector<v1alpha1::SecretExport> items;
    auto keep = [&items](v1alpha1::SecretExport&& item) -> Result<void> {
      if (item.ObjectMeta.UnknownFields.is_object())
        item.ObjectMeta.UnknownFields.erase("managedFields");  // an item read the full way
      items.push_back(std::move(item));
      return {};
    };
    v1alpha1::SecretExportItemDecoder decoder;
    auto quick = [&decoder](std::string_view json, v1alpha1::SecretExport& out) {
      return decoder.Decode(json, out);
    };
    Result<void> r =
        client_->ListEach<v1alpha1::SecretExportList>({ns, "", ""}, keep, quick, &exports);
    if (!r.ok()) return r.error();
    exports.Items = std::move(items);
    return exports;
  }

  void ReadAheadSecretExport(const std::string& name, const std::string& ns) override {
    client_->ReadAheadGet<v1alpha1::SecretExport>({ns, name});
  }

  void ReadAheadRegistrySecrets(const std::string& ns) override {
    client_->ReadAheadListEach<corev1::SecretList>(registrySecrets(ns));
  }

  bool KnowsDiscovery() override {
    return client_->KnowsMapping<v1alpha1::SecretExport>() &&
           client_->KnowsMapping<corev1::Secret>();
  }

  // Errors are left for the calls that need the resources to report.
  void Discover() override {
    (void)client_->ResolveMapping<v1alpha1::SecretExport>();
    (void)client_->ResolveMapping<corev1::Secret>();
  }

  void ReadAheadSecretExports(const std::string& ns) override {
    client_->ReadAheadList<v1alpha1::SecretExportList>({ns, "", ""});
    // The core group, which every command needs too, travels along.
    client_->ReadAheadMapping<corev1::Secret>();
  }

  // The answer is read item by item; the quick decoder drops what a
  // Secret does not model (managedFields above all), as the visitor allows.
  Result<void> VisitRegistrySecrets(const std::string& ns, const SecretVisitor& visit) override {
    corev1::SecretItemDecoder decoder;
    return client_->ListEach<corev1::SecretList>(
        registrySecrets(ns), visit, [&decoder](std::string_view json, corev1::Secret& out) {
          return decoder.Decode(json, out);
        });
  }

 private:
  static kube::ListOptions registrySecrets(const std::string& ns) {
    return {ns, "type=" + std::string(corev1::kSecretTypeDockerConfigJson), ""};
  }

  std::unique_ptr<kube::Client> client_;
};

Result<std::shared_ptr<kube::Scheme>> newScheme() {
  auto scheme = std::make_shared<kube::Scheme>();
  if (auto r = corev1::AddToScheme(*scheme); !r.ok()) return r.error();
  if (auto r = kube::rbacv1::AddToScheme(*scheme); !r.ok()) return r.error();
  if (auto r = v1alpha1::AddToScheme(*scheme); !r.ok()) return r.error();
  return scheme;
}

}  // namespace

Result<std::unique_ptr<Client>> NewDornClientForContext(const std::string& kubeconfig_path,
                                                        const std::string& context, const Env& env,
                                                        const Connector& connector) {
  Result<std::shared_ptr<kube::Scheme>> scheme = newScheme();
  if (!scheme.ok()) return scheme.error();

  Result<kube::RestConfig> config = connector.load_config(kubeconfig_path, context, env);
  if (!config.ok()) return config.error();

  Result<std::shared_ptr<kube::Transport>> http_client = connector.new_transport(*config);
  if (!http_client.ok()) return http_client.error().Wrap("Unable to create rest http client");

  // The mapper keeps the limits the configuration had before the client's
  // own are set below.
  kube::RestConfig mapper_config = *config;
  mapper_config.timeout_seconds = kube::kDiscoveryTimeoutSeconds;
  if (mapper_config.burst == 0) mapper_config.burst = kMapperBurst;
  kube::DiscoveryCache& cache =
      connector.discovery != nullptr ? *connector.discovery : kube::ProcessDiscoveryCache();
  Result<std::unique_ptr<kube::RESTMapper>> mapper =
      kube::NewDynamicRESTMapper(mapper_config, std::move(http_client).value(), cache);
  if (!mapper.ok()) return mapper.error().Wrap("Unable to set up rest mapper");

  config->qps = kQPS;
  config->burst = kBurst;
  Result<std::shared_ptr<kube::Transport>> transport = connector.new_transport(*config);
  if (!transport.ok()) return transport.error().Wrap("Unable to create cluster client");

  auto generic = std::make_unique<kube::Client>(
      std::move(scheme).value(), std::shared_ptr<kube::RESTMapper>(std::move(mapper).value()),
      std::move(transport).value());
  return std::unique_ptr<Client>(new client(std::move(generic)));
}

}  // namespace regsecret::dornclient
