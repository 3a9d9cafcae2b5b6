#ifndef REGSECRET_KUBE_REST_MAPPER_H_
#define REGSECRET_KUBE_REST_MAPPER_H_

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "kube/discovery.h"
#include "kube/group_version.h"
#include "kube/rest_config.h"
#include "kube/transport.h"

namespace regsecret::kube {

// Where the objects of a kind live: the resource in paths and whether it
// is namespaced.
struct RESTMapping {
  GroupVersionKind GVK;
  GroupVersionResource Resource;
  bool Namespaced = false;
};

// Resolves kinds to resources.
class RESTMapper {
 public:
  virtual ~RESTMapper() = default;
  // A list kind ("SecretList") resolves to the resource of its items. Fails
  // with a no-match error (ErrorKind::kNoMatch) when the server does not
  // serve the group version or has no resource for the kind.
  virtual Result<RESTMapping> RESTMappingFor(const GroupVersionKind& gvk) = 0;
  // The mapping as far as it is known without asking the server (a guess
  // that RESTMappingFor confirms), or nothing; for reads sent ahead. It also
  // sends ahead whatever RESTMappingFor will read (see ReadAhead).
  virtual std::optional<RESTMapping> KnownMappingFor(const GroupVersionKind&) {
    return std::nullopt;
  }
};

// The no-match error for a kind: no matches for kind "K" in version "G/V".
Error NoKindMatchError(const GroupVersionKind& gvk);

// A mapper that knows nothing at first and reads the server's discovery the
// first time a group version is needed (see ServerDiscovery). It shares the
// discovery of `cache` with every other mapper for the same server and
// credentials. Its discovery requests time out after 32 seconds each.
// Sends nothing when built. Safe across threads.
Result<std::unique_ptr<RESTMapper>> NewDynamicRESTMapper(
    const RestConfig& config, std::shared_ptr<Transport> http_client,
    DiscoveryCache& cache = ProcessDiscoveryCache());

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_REST_MAPPER_H_
