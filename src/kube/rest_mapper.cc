/*
 * Turns a kind into the resource name used in request paths by searching the resource list that
 * discovery gives for its group version. RESTMappingFor may ask the server and reports a missing
 * kind as an error, while KnownMappingFor uses what is already known and reports nothing instead.
 * Both go through find, which treats a list kind as the kind of its items. Mappers built from one
 * cache with the same discovery identity work on the same ServerDiscovery.
 */
#include "kube/rest_mapper.h"

namespace regsecret::kube {
namespace {

constexpr std::string_view kListSuffix = "List";

class DynamicRESTMapper : public RESTMapper {
 public:
  DynamicRESTMapper(std::shared_ptr<Transport> transport,
                    std::shared_ptr<ServerDiscovery> discovery)
      : transport_(std::move(transport)), discovery_(std::move(discovery)) {}

  Result<RESTMapping> RESTMappingFor(const GroupVersionKind& gvk) override {
    Result<std::shared_ptr<const APIResourceList>> resources =
        discovery_->ResourcesFor(*transport_, gvk.GroupVersionOf());
    // A failure to read discovery is passed on as it is, so a refused login or a lost connection
    // is not mistaken for a kind that does not exist.
    if (!resources.ok()) return resources.error();
    if (std::optional<RESTMapping> mapping = find(resources->get(), gvk)) return *mapping;
    // Reached both for a null list and for a list without the kind; the caller sees the same error
    // for the two.
    return NoKindMatchError(itemKind(gvk));
  }

  std::optional<RESTMapping> KnownMappingFor(const GroupVersionKind& gvk) override {
    discovery_->SendAhead(transport_, gvk.GroupVersionOf());
    // Holding the shared_ptr here keeps the list alive while find reads it through a plain
    // pointer.
    std::shared_ptr<const APIResourceList> known = discovery_->KnownResources(gvk.GroupVersionOf());
    return find(known.get(), gvk);
  }

 private:
  // A list kind stands for its items: "SecretExportList" is looked up, and
  // reported when missing, as "SecretExport".
  static GroupVersionKind itemKind(const GroupVersionKind& gvk) {
    GroupVersionKind item = gvk;
    // The strict size comparison leaves a kind named just "List" as it is, since cutting it would
    // give an empty kind. "SecretExportList" has 16 characters and is cut to 12, "SecretExport".
    if (item.Kind.size() > kListSuffix.size() && item.Kind.ends_with(kListSuffix))
      item.Kind.resize(item.Kind.size() - kListSuffix.size());
    return item;
  }

  static std::optional<RESTMapping> find(const APIResourceList* resources,
                                         const GroupVersionKind& gvk) {
    if (resources == nullptr) return std::nullopt;
    const GroupVersionKind item = itemKind(gvk);
    for (const APIResource& resource : *resources) {
      // Subresources ("secretexports/status") share the kind of their parent.
      if (resource.Kind != item.Kind || resource.Name.find('/') != std::string::npos) continue;
      // The mapping keeps the kind as asked for, list suffix included; the resource name is that
      // of the items.
      return RESTMapping{gvk, {gvk.Group, gvk.Version, resource.Name}, resource.Namespaced};
    }
    return std::nullopt;
  }

  std::shared_ptr<Transport> transport_;
  std::shared_ptr<ServerDiscovery> discovery_;
};

}  // namespace

Error NoKindMatchError(const GroupVersionKind& gvk) {
  // Some client libraries word the aggregated-discovery case differently
  // ("no matches for G/V, Resource="); one text serves both here.
  return Error("no matches for kind \"" + gvk.Kind + "\" in version \"" +
                   gvk.GroupVersionOf().String() + "\"",
               ErrorKind::kNoMatch);
}

Result<std::unique_ptr<RESTMapper>> NewDynamicRESTMapper(const RestConfig& config,
                                                         std::shared_ptr<Transport> http_client,
                                                         DiscoveryCache& cache) {
  if (config.host.empty()) return Error("host must be a URL or a host:port pair");
  if (!http_client) return Error("no HTTP client given");
  return std::unique_ptr<RESTMapper>(
      new DynamicRESTMapper(std::move(http_client), cache.ForServer(DiscoveryIdentity(config))));
}

}  // namespace regsecret::kube
