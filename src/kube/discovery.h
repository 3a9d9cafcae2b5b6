#ifndef REGSECRET_KUBE_DISCOVERY_H_
#define REGSECRET_KUBE_DISCOVERY_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "kube/discovery_file.h"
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
//
// With a file (DiscoveryFile), what an earlier process learnt is known at
// once: the core group as it is, and a named group version once its own
// document (GET /apis/G/V, a read that can travel with the first requests,
// see SendAhead) confirms it is still served. A group version the
// file does not hold, or whose confirmation fails in any way, is read the
// usual way, so a missing API is found missing (and reported) exactly as
// without the file. What is learnt goes back into the file.
// Safe across threads: one lock serialises the reads of one server.
class ServerDiscovery {
 public:
  ServerDiscovery() = default;
  explicit ServerDiscovery(std::unique_ptr<DiscoveryFile> file) : file_(std::move(file)) {}

  // The resources of `gv`, or null when the server does not serve it.
  // Requests go through `transport`.
  Result<std::shared_ptr<const APIResourceList>> ResourcesFor(Transport& transport,
                                                              const GroupVersion& gv);
  // The resources of `gv` as far as they are known without a request (this
  // process's reads, or the file's): a guess for reads sent ahead, null
  // when nothing is known.
  std::shared_ptr<const APIResourceList> KnownResources(const GroupVersion& gv);
  // Sends ahead (ReadAhead) the reads that ResourcesFor(gv) will make: the
  // document that confirms what the file holds of a named group version; or,
  // when nothing is known yet, the group lists and the group version's own
  // document (one of them goes unused, as the server's kind of discovery
  // decides), all at once.
  void SendAhead(const std::shared_ptr<Transport>& transport, const GroupVersion& gv);

 private:
  Result<void> readGroups(Transport& transport);
  Result<std::shared_ptr<const APIResourceList>> readGroupVersion(Transport& transport,
                                                                  const GroupVersion& gv);
  void loadFile();
  void saveFile(const GroupVersion& gv, const std::shared_ptr<const APIResourceList>& resources);

  std::mutex mu_;
  std::unique_ptr<DiscoveryFile> file_;
  bool file_loaded_ = false;
  std::map<GroupVersion, APIResourceList> remembered_;  // from the file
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
  // From now on, servers this cache has not met yet keep what discovery
  // told in DiscoveryFiles in `dir` (empty: not at all).
  void KeepFilesIn(const std::string& dir);

 private:
  std::mutex mu_;
  std::string files_dir_;
  std::map<std::string, std::shared_ptr<ServerDiscovery>> servers_;
};

// The cache shared by every client of the process. Lives until exit.
DiscoveryCache& ProcessDiscoveryCache();

// A key for the server and credentials of `config`: a SHA-256 digest, so the
// credentials are not kept in the clear in the key.
std::string DiscoveryIdentity(const RestConfig& config);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_DISCOVERY_H_
