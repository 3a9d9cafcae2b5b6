/*
 * Turns a pod's environment variables and mounted files into a client configuration.
 * InClusterPossible looks only at the token file's status, while InClusterConfig reads it, so the
 * second can still fail after the first said yes. Neither keeps any state.
 */
#include "kube/in_cluster.h"

#include <filesystem>
#include <system_error>

#include "kube/local_file.h"
#include "kube/pem.h"
#include "platform/file_path.h"

namespace regsecret::kube {

bool InClusterPossible(const Env& env, const InClusterPaths& paths) {
  std::error_code ec;
  // The error_code overload makes a failed lookup a plain false instead of an exception.
  std::filesystem::file_status token = std::filesystem::status(platform::FilePath(paths.token_file), ec);
  return !env.Get("KUBERNETES_SERVICE_HOST").empty() &&
         !env.Get("KUBERNETES_SERVICE_PORT").empty() && !ec && std::filesystem::exists(token) &&
         !std::filesystem::is_directory(token);
}

Result<RestConfig> InClusterConfig(const Env& env, const InClusterPaths& paths) {
  const std::string host = env.Get("KUBERNETES_SERVICE_HOST");
  const std::string port = env.Get("KUBERNETES_SERVICE_PORT");
  if (host.empty() || port.empty()) {
    return Error(
        "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
        "KUBERNETES_SERVICE_PORT must be "
        "defined");
  }
  Result<std::string> token = ReadLocalFile(paths.token_file);
  if (!token.ok()) return token.error();

  RestConfig config;
  // Without brackets the colons of an IPv6 host would run into the one before the port: ::1 and
  // 443 become [::1]:443.
  config.host =
      "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  config.bearer_token = SecretString(std::move(*token));
  config.bearer_token_file = paths.token_file;
  // A CA file that cannot be used leaves the system roots in charge.
  Result<std::string> ca = ReadLocalFile(paths.ca_file);
  if (ca.ok() && HasPemCertificate(*ca)) config.ca_file = paths.ca_file;
  return config;
}

}  // namespace regsecret::kube
