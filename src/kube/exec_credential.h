#ifndef REGSECRET_KUBE_EXEC_CREDENTIAL_H_
#define REGSECRET_KUBE_EXEC_CREDENTIAL_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/secret_string.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

// The most a credential plugin may write to its standard output (a credential
// is a few kilobytes); a plugin that writes more is killed.
inline constexpr size_t kMaxExecOutputBytes = size_t{16} << 20;

// What a credential plugin answered: a bearer token, a client certificate
// with its key (PEM), or both, and until when they hold.
struct ExecCredentials {
  SecretString token;
  std::string client_certificate;
  SecretString client_key;
  std::optional<std::chrono::system_clock::time_point> expiry;
};

// Runs the exec credential plugin of a configuration and keeps its answer in
// memory until the answer's expiration time (for the life of the process when
// it names none). One authenticator exists per distinct plugin configuration
// and cluster, shared by every transport of the process; it runs the plugin
// once at a time. Safe across threads.
class ExecAuthenticator {
 public:
  // The shared authenticator for the configuration's `exec` block. Fails on
  // an unknown credential API version or an unreadable CA file.
  // `stdin_is_terminal` decides interactive runs.
  static Result<std::shared_ptr<ExecAuthenticator>> For(const RestConfig& config,
                                                        bool stdin_is_terminal);

  // The cached credentials while they hold, else a fresh run of the plugin.
  // Errors read like "exec: executable <command> failed with exit code 1".
  Result<std::shared_ptr<const ExecCredentials>> Credentials();

  // The server refused `used` (401): the next call runs the plugin again,
  // unless another caller already replaced them.
  void Invalidate(const std::shared_ptr<const ExecCredentials>& used);

  ExecAuthenticator(ExecConfig exec, std::string exec_info_cluster, bool stdin_is_terminal);

 private:
  Result<std::shared_ptr<const ExecCredentials>> run();

  const ExecConfig exec_;
  const std::string cluster_json_;  // spec.cluster of the input, or empty
  const bool stdin_is_terminal_;
  std::mutex mutex_;
  std::shared_ptr<const ExecCredentials> cached_;
};

// Reads what an exec credential plugin printed: an ExecCredential of the
// configured API version with a token or a certificate and key pair. The
// error never quotes the credentials.
Result<std::shared_ptr<const ExecCredentials>> ParseExecCredentialOutput(const ExecConfig& exec,
                                                                         const std::string& output);

// Parses an RFC 3339 time such as "2030-01-01T00:00:00Z" or
// "2030-01-01T01:00:00.5+01:00".
std::optional<std::chrono::system_clock::time_point> ParseRfc3339(const std::string& text);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_EXEC_CREDENTIAL_H_
