#include "kube/read_ahead.h"

#include <string_view>
#include <thread>
#include <vector>

namespace regsecret::kube {
namespace {

thread_local bool in_worker = false;

std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  path = path.substr(0, path.find('?'));
  size_t at = 0;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) out.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// "/api/v1 secrets" for /api/v1/namespaces/a/secrets/x, /api/v1/secrets and
// the like; "" for what names no resource (discovery documents).
std::string resourceOf(std::string_view path) {
  std::vector<std::string> parts = segments(path);
  size_t at;
  std::string group_version;
  if (parts.size() >= 2 && parts[0] == "api") {
    group_version = "/api/" + parts[1];
    at = 2;
  } else if (parts.size() >= 3 && parts[0] == "apis") {
    group_version = "/apis/" + parts[1] + "/" + parts[2];
    at = 3;
  } else {
    return "";
  }
  // namespaces/<ns>/<resource>/... is a namespaced resource; namespaces and
  // namespaces/<ns> are the namespaces themselves.
  if (parts.size() > at + 2 && parts[at] == "namespaces") at += 2;
  if (parts.size() <= at) return "";
  return group_version + " " + parts[at];
}

}  // namespace

bool ReadAhead::InWorker() { return in_worker; }

std::string ReadAhead::key(const std::string& identity, const HttpRequest& request) {
  // Everything that can change the answer: the server and credentials (the
  // identity), the path with its query, the headers and the limits.
  std::string out = identity + '\n' + request.method + ' ' + request.path + '\n';
  for (const auto& [name, value] : request.headers) out += name + ": " + value + '\n';
  out += std::to_string(request.timeout_seconds) + ' ' + std::to_string(request.max_answer_bytes);
  return out;
}

void ReadAhead::Start(std::shared_ptr<Transport> transport, const HttpRequest& request) {
  start(std::move(transport), request, false);
}

void ReadAhead::StartStreamed(std::shared_ptr<Transport> transport, const HttpRequest& request) {
  start(std::move(transport), request, true);
}

void ReadAhead::start(std::shared_ptr<Transport> transport, const HttpRequest& request,
                      bool streamed) {
  if (!transport || request.method != "GET" || !request.body.empty()) return;
  const std::string identity = transport->Identity();
  if (identity.empty()) return;
  auto pending = std::make_shared<Pending>();
  pending->streamed = streamed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!pending_.emplace(key(identity, request), Entry{resourceOf(request.path), pending}).second)
      return;
  }
  // Detached: a read nobody takes any more may still be under way when the
  // process ends, and nothing waits for it (see Busy).
  // The count is shared with the thread, which may outlive this object (one
  // whose answer was taken ends after the taker went on). It is the thread's
  // last act, after it let go of the transport.
  std::shared_ptr<std::atomic<int>> running = running_;
  ++*running;
  std::thread([running, transport = std::move(transport), request, pending]() mutable {
    in_worker = true;
    Result<HttpResponse> result =
        pending->streamed
            ? transport->DoStreaming(request,
                                     [&pending](std::string_view piece) -> Result<void> {
                                       std::unique_lock<std::mutex> lock(pending->mu);
                                       pending->room_cv.wait(lock, [&] {
                                         return pending->abandoned ||
                                                pending->held < kStreamedBytesHeld;
                                       });
                                       if (pending->abandoned) return Error("nobody reads it");
                                       pending->pieces.emplace_back(piece);
                                       pending->held += piece.size();
                                       pending->done_cv.notify_all();
                                       return {};
                                     })
            : transport->Do(request);
    {
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->result.emplace(std::move(result));
      pending->done_cv.notify_all();
    }
    pending.reset();
    transport.reset();
    --*running;
  }).detach();
}

void ReadAhead::abandon(Pending& pending) {
  std::lock_guard<std::mutex> lock(pending.mu);
  pending.abandoned = true;
  pending.room_cv.notify_all();
}

std::optional<Result<HttpResponse>> ReadAhead::Take(const std::string& identity,
                                                    const HttpRequest& request) {
  if (identity.empty() || in_worker) return std::nullopt;
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = pending_.find(key(identity, request));
    if (it == pending_.end() || it->second.pending->streamed) return std::nullopt;
    pending = it->second.pending;
  }
  std::unique_lock<std::mutex> lock(pending->mu);
  pending->done_cv.wait(lock, [&] { return pending->result.has_value(); });
  return *pending->result;
}

std::optional<Result<HttpResponse>> ReadAhead::TakeStreamed(const std::string& identity,
                                                            const HttpRequest& request,
                                                            const BodySink& sink) {
  if (identity.empty() || in_worker) return std::nullopt;
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = pending_.find(key(identity, request));
    if (it == pending_.end() || !it->second.pending->streamed) return std::nullopt;
    pending = it->second.pending;
    pending_.erase(it);  // its body can be read once
  }
  while (true) {
    std::unique_lock<std::mutex> lock(pending->mu);
    pending->done_cv.wait(lock, [&] { return !pending->pieces.empty() || pending->result; });
    if (pending->pieces.empty()) return *pending->result;
    std::string piece = std::move(pending->pieces.front());
    pending->pieces.pop_front();
    pending->held -= piece.size();
    pending->room_cv.notify_all();
    lock.unlock();
    if (Result<void> taken = sink(piece); !taken.ok()) {
      abandon(*pending);
      return Result<HttpResponse>(taken.error());
    }
  }
}

void ReadAhead::Forget() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [key, entry] : pending_) abandon(*entry.pending);
  pending_.clear();
}

void ReadAhead::ForgetResourceOf(const std::string& path) {
  const std::string written = resourceOf(path);
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(pending_, [&](const auto& entry) {
    if (!written.empty() && entry.second.resource != written) return false;
    abandon(*entry.second.pending);
    return true;
  });
}

ReadAhead& ProcessReadAhead() {
  static ReadAhead* read_ahead = new ReadAhead();
  return *read_ahead;
}

}  // namespace regsecret::kube
