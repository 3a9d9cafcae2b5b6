#ifndef REGSECRET_KUBE_DISCOVERY_H_
#define REGSECRET_KUBE_DISCOVERY_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "kube/group_version.h"
#include "kube/rest_config.h"
#include "kube/transport.h"

namespace regsecret::kube {

// Discovery requests give up after this long, each.
inline constexpr int kDiscoveryTimeoutSeconds = 32;

// One resource of a group version, as discovery lists it.
struct APIResource {
  std::string Name;  // the plural used in paths, "secrets"
  bool Namespaced = false;
  std::string Kind;  // "Secret"

  bool operator==(const APIResource&) const = default;
};

using APIResourceList = std::vector<APIResource>;

// What one API server serves, read on first need and kept for the rest of
// the process. The group list comes from GET /api and /apis, asked for in
// the aggregated form (apidiscovery.k8s.io v2, else v2beta1) that carries
// every resource at once; when the server answers in the older form, the
// resources of a group version are read from GET /api/v1 or /apis/G/V the
// first time that group version is needed. A group version that turns out
// not to be served is not remembered, so a later call asks again.
// Safe across threads: one lock serialises the reads of one server.
class ServerDiscovery {
 public:
  // The resources of `gv`, or null when the server does not serve it.
  // Requests go through `transport`.
  Result<std::shared_ptr<const APIResourceList>> ResourcesFor(Transport& transport,
                                                              const GroupVersion& gv);

 private:
  Result<void> readGroups(Transport& transport);
  Result<std::shared_ptr<const APIResourceList>> readGroupVersion(Transport& transport,
                                                                  const GroupVersion& gv);

  std::mutex mu_;
  bool groups_read_ = false;
  bool aggregated_ = false;
  std::set<GroupVersion> stale_;  // aggregated, but to be read one by one
  std::set<GroupVersion> missed_;  // absent from the aggregated documents, asked for once already
  std::map<GroupVersion, std::shared_ptr<const APIResourceList>> resources_;
};

// The discovery of every server this process talks to, keyed by the
// server's address and the identity of the credentials, so that clients
// built for the same cluster share one read. Safe across threads.
class DiscoveryCache {
 public:
  std::shared_ptr<ServerDiscovery> ForServer(const std::string& identity);

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<ServerDiscovery>> servers_;
};

// The cache shared by every client of the process. Lives until exit.
DiscoveryCache& ProcessDiscoveryCache();

// A key for the server and credentials of `config`: a SHA-256 digest, so the
// credentials are not kept in the clear in the key.
std::string DiscoveryIdentity(const RestConfig& config);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_DISCOVERY_H_
