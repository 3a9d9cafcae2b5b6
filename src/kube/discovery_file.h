#ifndef REGSECRET_KUBE_DISCOVERY_FILE_H_
#define REGSECRET_KUBE_DISCOVERY_FILE_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "kube/group_version.h"

namespace regsecret::kube {

struct APIResource;
using APIResourceList = std::vector<APIResource>;

// What discovery told of one server, kept in a file between processes, so
// that a command need not read the discovery documents anew before its
// first request. One file per server and credentials (the discovery
// identity) in a private folder; written whole under another name and
// renamed, readable by the owner only. A file that is older than its
// expiry, too large or damaged in any way counts as absent (and is written
// anew by the next process that reads discovery); the folder keeps the most
// recently written files only.
class DiscoveryFile {
 public:
  static constexpr std::chrono::hours kMaxAge{6};
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxFiles = 64;

  // `dir` empty: keeps nothing.
  DiscoveryFile(std::string dir, const std::string& identity);

  // The resource lists of the group versions the file holds; empty when it
  // is missing, expired, too large or damaged.
  std::map<GroupVersion, APIResourceList> Load(std::chrono::system_clock::time_point now) const;
  // Replaces the file (best effort: a file that cannot be written leaves the
  // next process to read discovery again).
  void Store(const std::map<GroupVersion, APIResourceList>& resources,
             std::chrono::system_clock::time_point now) const;

  const std::string& path() const { return path_; }

 private:
  void pruneFolder() const;

  std::string dir_;
  std::string path_;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_DISCOVERY_FILE_H_
