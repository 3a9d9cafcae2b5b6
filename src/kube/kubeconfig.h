#ifndef REGSECRET_KUBE_KUBECONFIG_H_
#define REGSECRET_KUBE_KUBECONFIG_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret_string.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

// One entry of `clusters`. The *-data fields hold the decoded PEM bytes.
struct KubeCluster {
  std::string server;
  std::string certificate_authority;
  std::string certificate_authority_data;
  bool insecure_skip_tls_verify = false;
  std::string tls_server_name;
  std::string proxy_url;
  bool disable_compression = false;
  // The extension named client.authentication.k8s.io/exec, as compact JSON,
  // handed to exec credential plugins. Other extensions are dropped.
  std::string exec_extension;

  bool operator==(const KubeCluster&) const = default;
};

// A legacy in-process authentication provider; kept only to be rejected.
struct KubeAuthProvider {
  std::string name;
  std::map<std::string, SecretString> config;

  bool operator==(const KubeAuthProvider&) const = default;
};

// One entry of `users` (an "AuthInfo").
struct KubeAuthInfo {
  std::string client_certificate;
  std::string client_certificate_data;
  std::string client_key;
  SecretString client_key_data;
  SecretString token;
  std::string token_file;
  std::string username;
  SecretString password;
  std::string impersonate;  // `as`
  std::string impersonate_uid;
  std::vector<std::string> impersonate_groups;
  std::map<std::string, std::vector<std::string>> impersonate_user_extra;
  std::optional<ExecConfig> exec;
  std::optional<KubeAuthProvider> auth_provider;
};

struct KubeContext {
  std::string cluster;
  std::string user;
  std::string namespace_name;

  bool operator==(const KubeContext&) const = default;
};

// A kubeconfig, or several merged into one. Entries are keyed by name.
struct KubeConfig {
  std::map<std::string, KubeCluster> clusters;
  std::map<std::string, KubeAuthInfo> users;
  std::map<std::string, KubeContext> contexts;
  std::string current_context;

  bool empty() const {
    return clusters.empty() && users.empty() && contexts.empty() && current_context.empty();
  }
};

// Parses kubeconfig YAML (or JSON). Relative paths stay as written. An empty
// document is an empty configuration.
Result<KubeConfig> ParseKubeConfig(std::string_view bytes);

// Reads and parses one file, resolving its relative paths against the file's
// folder. The error is the bare cause (callers add their own context).
Result<KubeConfig> LoadKubeConfigFile(const std::string& path);

// LoadKubeConfigFile leaving relative paths as written.
Result<KubeConfig> ReadKubeConfigFile(const std::string& path);

// Makes the relative file paths of every entry absolute against `folder`:
// certificate-authority, client-certificate, client-key, tokenFile, and the
// exec command when it contains a path separator.
void ResolveRelativePaths(KubeConfig& config, const std::string& folder);

// Adds the entries of `later` that `config` does not define yet; the first
// definition of a name wins as a whole, and so does the first current context.
void MergeKubeConfig(KubeConfig& config, KubeConfig later);

// Writes the configuration back as kubeconfig YAML. The bytes carry the
// credentials, hence the SecretString.
Result<SecretString> SerializeKubeConfig(const KubeConfig& config);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_KUBECONFIG_H_
