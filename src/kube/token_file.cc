/*
 * Serves a token from a file through a cache guarded by one mutex. Token() returns the cached
 * value while it is young and not marked stale, and otherwise goes through ReadNow(), which alone
 * fills the cache.
 */
#include "kube/token_file.h"

#include "kube/local_file.h"

namespace regsecret::kube {
namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(space);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

TokenFile::TokenFile(std::string path, SecretString fallback,
                     std::chrono::steady_clock::duration refresh_period)
    : path_(std::move(path)), fallback_(std::move(fallback)), refresh_period_(refresh_period) {}

Result<SecretString> TokenFile::ReadNow() {
  Result<std::string> content = ReadLocalFile(path_);
  if (!content.ok()) return content.error().Wrap("failed to read token file \"" + path_ + "\"");
  // File reading and trimming happen before the lock, so a slow disk does not block other threads.
  // A failure returns before the cache is changed.
  std::string token = trimmed(*content);
  if (token.empty()) return Error("read empty token from file \"" + path_ + "\"");
  std::lock_guard<std::mutex> lock(mutex_);
  cached_ = SecretString(std::move(token));
  have_cached_ = true;
  stale_ = false;
  read_at_ = std::chrono::steady_clock::now();
  return cached_;
}

SecretString TokenFile::Token() {
  {
    // The lock must end with this block: ReadNow() takes the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (have_cached_ && !stale_ && std::chrono::steady_clock::now() - read_at_ < refresh_period_)
      return cached_;
  }
  Result<SecretString> fresh = ReadNow();
  if (fresh.ok()) return *fresh;
  // A failed reading leaves read_at_ and stale_ alone, so the next call tries the file again.
  std::lock_guard<std::mutex> lock(mutex_);
  return have_cached_ ? cached_ : fallback_;
}

void TokenFile::Invalidate() {
  std::lock_guard<std::mutex> lock(mutex_);
  stale_ = true;  // the old token stays the fallback while the file cannot be read
}

}  // namespace regsecret::kube
