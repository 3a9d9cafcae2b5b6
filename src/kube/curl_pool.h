#ifndef REGSECRET_KUBE_CURL_POOL_H_
#define REGSECRET_KUBE_CURL_POOL_H_

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace regsecret::kube {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// The process-wide pool behind every transport. libcurl keeps open
// connections in the easy handle that made them, so idle handles are kept
// here and lent out again: the next request to the same server with the same
// TLS settings reuses the live connection (keep-alive, one handshake). libcurl
// itself refuses to reuse a connection whose TLS settings differ. DNS answers
// and TLS sessions are shared between all handles. Lives until exit; safe
// across threads (a handle is used by one request at a time).
class CurlPool {
 public:
  static CurlPool& Instance();

  // A handle with no options set apart from the shared caches; nullptr when
  // libcurl cannot make one.
  CurlEasy Acquire();
  // Takes the handle back after its request, with its live connections.
  void Release(CurlEasy handle);

 private:
  CurlPool();
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex idle_mutex_;
  std::vector<CurlEasy> idle_;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_CURL_POOL_H_
