#ifndef REGSECRET_KUBE_TOKEN_FILE_H_
#define REGSECRET_KUBE_TOKEN_FILE_H_

#include <chrono>
#include <mutex>
#include <string>

#include "base/result.h"
#include "base/secret_string.h"

namespace regsecret::kube {

// A bearer token kept in a file that something else rotates (a projected
// service-account token, a tokenFile). The file is read again once the last
// reading is older than the refresh period, or after the server refused the
// token. When a reading fails, the last good token is kept, and before the
// first one the inline token of the configuration serves. Safe across threads.
class TokenFile {
 public:
  TokenFile(std::string path, SecretString fallback,
            std::chrono::steady_clock::duration refresh_period = std::chrono::minutes(1));

  // Reads the file now: white space at both ends is trimmed and an empty
  // token is an error. Used to fail early when no inline token exists.
  Result<SecretString> ReadNow();

  // The token to send. Empty only when neither the file nor the inline token
  // ever gave one.
  SecretString Token();

  // Makes the next Token() read the file again.
  void Invalidate();

 private:
  const std::string path_;
  const SecretString fallback_;
  const std::chrono::steady_clock::duration refresh_period_;
  std::mutex mutex_;
  SecretString cached_;
  bool have_cached_ = false;
  bool stale_ = false;
  std::chrono::steady_clock::time_point read_at_{};
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_TOKEN_FILE_H_
