#include "kube/curl_pool.h"

namespace regsecret::kube {
namespace {

// Handles kept idle beyond this are closed with their connections.
constexpr size_t kMaxIdleHandles = 8;

}  // namespace

CurlPool& CurlPool::Instance() {
  // curl_global_init is not thread-safe: it runs once here, before any handle.
  static CurlPool* instance = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new CurlPool();
  }();
  return *instance;
}

CurlPool::CurlPool() {
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlPool::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

void CurlPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlPool*>(self)->share_locks_[data].lock();
}

void CurlPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlPool*>(self)->share_locks_[data].unlock();
}

CurlEasy CurlPool::Acquire() {
  {
    std::lock_guard<std::mutex> guard(idle_mutex_);
    if (!idle_.empty()) {
      CurlEasy handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  CurlEasy handle(curl_easy_init());
  if (handle && share_ != nullptr) curl_easy_setopt(handle.get(), CURLOPT_SHARE, share_);
  return handle;
}

void CurlPool::Release(CurlEasy handle) {
  if (!handle) return;
  // Forgets the finished request's options (and its pointers into buffers
  // that are about to go) but keeps connections and the share.
  curl_easy_reset(handle.get());
  std::lock_guard<std::mutex> guard(idle_mutex_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

}  // namespace regsecret::kube
