// Kubeconfig loading from bytes: two files (cut at the first NUL byte),
// merged, with relative paths resolved and the certificate, key and CA data
// checked as PEM. Properties: a configuration that parses writes back to
// YAML that parses to the same configuration (writing twice gives the same
// bytes); merging keeps every name of both files and the first definition
// of each; resolved paths are absolute; a key pair that passes the check
// holds a certificate.

#include <concepts>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kube/kubeconfig.h"
#include "kube/network_libraries.h"
#include "kube/pem.h"

using namespace regsecret;

namespace {

std::string serialized(const kube::KubeConfig& config) {
  Result<SecretString> bytes = kube::SerializeKubeConfig(config);
  // Check does not return on failure, so the dereference below is reached only with a value. The
  // other results checked in this way rely on the same.
  fuzz::Check(bytes.ok(), "a parsed configuration can be written",
              bytes.ok() ? "" : bytes.error().message());
  return bytes->Reveal();
}

// Clusters and contexts are compared entry by entry, users only by number. What a user entry holds
// is covered by the second writing: a written field lost on reading would change the bytes.
void checkRoundTrip(const kube::KubeConfig& config) {
  const std::string first = serialized(config);
  Result<kube::KubeConfig> again = kube::ParseKubeConfig(first);
  fuzz::Check(again.ok(), "a written configuration parses",
              again.ok() ? first : again.error().message() + "\n" + first);
  // Collects every differing name first, so that one failure lists them all.
  std::string differs;
  for (const auto& [name, cluster] : config.clusters) {
    auto it = again->clusters.find(name);
    if (it == again->clusters.end() || !(it->second == cluster))
      differs += "cluster " + name + "\n";
  }
  for (const auto& [name, context] : config.contexts) {
    auto it = again->contexts.find(name);
    if (it == again->contexts.end() || !(it->second == context))
      differs += "context " + name + "\n";
  }
  // The loops look up only the names of config, so the sizes must match too, or an entry added by
  // the round trip would go unnoticed.
  fuzz::Check(differs.empty() && again->clusters.size() == config.clusters.size() &&
                  again->contexts.size() == config.contexts.size() &&
                  again->current_context == config.current_context &&
                  again->users.size() == config.users.size(),
              "a written configuration reads back the same", differs + first);
  fuzz::Check(serialized(*again) == first, "writing is stable", first);
}

template <typename Map>
void checkMerged(const Map& merged, const Map& first, const Map& later) {
  // Only presence is checked here, since first may define the same name differently and then its
  // entry stands.
  for (const auto& [name, entry] : later)
    fuzz::Check(merged.contains(name), "merging keeps every name", name);
  for (const auto& item : first) {
    fuzz::Check(merged.contains(item.first), "merging keeps every name", item.first);
    // Map types whose entries have no == still get the name checks; only the comparison is left
    // out at compile time.
    if constexpr (std::equality_comparable<typename Map::mapped_type>) {
      fuzz::Check(merged.at(item.first) == item.second, "the first definition wins", item.first);
    }
  }
}

// An empty path counts as absolute because it stands for a field that is not set.
bool absolute(const std::string& path) { return path.empty() || path[0] == '/'; }

void checkPem(const kube::KubeConfig& config) {
  // The result is dropped on purpose: CA data may be anything here, and the call only has to
  // survive it.
  for (const auto& [name, cluster] : config.clusters)
    kube::HasPemCertificate(cluster.certificate_authority_data);
  for (const auto& [name, user] : config.users) {
    // With both parts empty there is no pair to check; with one of them missing the check still
    // runs.
    if (user.client_certificate_data.empty() && user.client_key_data.empty()) continue;
    if (kube::CheckKeyPair(user.client_certificate_data, user.client_key_data.Reveal()).ok()) {
      fuzz::Check(kube::HasPemCertificate(user.client_certificate_data),
                  "a key pair that passes holds a certificate", name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)kube::LoadLibcrypto();  // PEM checks need it, as a transport would have loaded it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  const size_t cut = input.find('\0');
  // Without a NUL, cut is npos and substr takes the whole input as the first file.
  Result<kube::KubeConfig> first = kube::ParseKubeConfig(input.substr(0, cut));
  if (!first.ok()) {
    fuzz::Check(!first.error().message().empty(), "a refused kubeconfig says why");
    return 0;
  }
  checkRoundTrip(*first);
  checkPem(*first);

  // Paths are resolved in a copy, so that the merge below still starts from the configuration as
  // parsed.
  kube::KubeConfig resolved = *first;
  kube::ResolveRelativePaths(resolved, "/home/fuzz/.kube");
  for (const auto& [name, cluster] : resolved.clusters)
    fuzz::Check(absolute(cluster.certificate_authority), "resolved paths are absolute",
                cluster.certificate_authority);
  for (const auto& [name, user] : resolved.users) {
    fuzz::Check(
        absolute(user.client_certificate) && absolute(user.client_key) && absolute(user.token_file),
        "resolved paths are absolute", name);
    // A command without a slash is a bare name, not a path, so nothing is asked of it.
    if (user.exec && user.exec->command.find('/') != std::string::npos)
      fuzz::Check(absolute(user.exec->command), "a resolved command path is absolute",
                  user.exec->command);
  }

  if (cut == std::string_view::npos) return 0;
  Result<kube::KubeConfig> later = kube::ParseKubeConfig(input.substr(cut + 1));
  if (!later.ok()) return 0;
  // The merge changes its first argument, so it works on a copy and first stays available for the
  // comparison.
  kube::KubeConfig merged = *first;
  kube::MergeKubeConfig(merged, *later);
  checkMerged(merged.clusters, first->clusters, later->clusters);
  checkMerged(merged.contexts, first->contexts, later->contexts);
  checkMerged(merged.users, first->users, later->users);
  // The later file counts only when the first names no context: "" and "b" give "b", "a" and "b"
  // give "a".
  fuzz::Check(merged.current_context == (first->current_context.empty() ? later->current_context
                                                                        : first->current_context),
              "the first current context wins");
  // A merged configuration must survive writing and reading just as a parsed one does.
  checkRoundTrip(merged);
  return 0;
}
