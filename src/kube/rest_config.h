#ifndef REGSECRET_KUBE_REST_CONFIG_H_
#define REGSECRET_KUBE_REST_CONFIG_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/secret_string.h"

namespace regsecret::kube {

// The `exec` block of a kubeconfig user: a credential plugin to run.
struct ExecConfig {
  std::string api_version;  // client.authentication.k8s.io/v1 or /v1beta1
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string install_hint;
  bool provide_cluster_info = false;
  std::string interactive_mode;  // Never, IfAvailable, Always
  // The cluster's client.authentication.k8s.io/exec extension as compact
  // JSON (empty when none), passed to the plugin with the cluster facts.
  std::string cluster_config;
};

// How to reach one API server: address, TLS, credentials, proxy and the
// client-side rate limits. Built from a kubeconfig context or the in-cluster
// service account; read by the transport.
struct RestConfig {
  std::string host;  // https://host:port with an optional path prefix

  // TLS. File paths are absolute or relative to the working directory.
  std::string ca_file;
  std::string ca_data;  // PEM
  bool insecure = false;
  std::string server_name;
  std::string cert_file;
  std::string cert_data;  // PEM
  std::string key_file;
  SecretString key_data;  // PEM

  // Credentials.
  SecretString bearer_token;
  std::string bearer_token_file;
  std::string username;
  SecretString password;
  std::optional<ExecConfig> exec;
  // A legacy in-process provider named by the kubeconfig; none is supported,
  // so a transport refuses a configuration that names one.
  std::string auth_provider;

  // Impersonation.
  std::string impersonate_user;
  std::vector<std::string> impersonate_groups;
  std::string impersonate_uid;
  std::map<std::string, std::vector<std::string>> impersonate_extra;

  std::string proxy_url;  // http, https or socks5
  std::string user_agent;
  bool disable_compression = false;  // do not ask for gzip answers

  float qps = 0;    // 0: default; negative: no client-side limit
  int burst = 0;
  int timeout_seconds = 0;  // 0: no deadline
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_REST_CONFIG_H_
