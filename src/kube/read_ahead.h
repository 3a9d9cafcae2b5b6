#ifndef REGSECRET_KUBE_READ_AHEAD_H_
#define REGSECRET_KUBE_READ_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "kube/transport.h"

namespace regsecret::kube {

// Reads sent before the code that needs them asks, so that reads which do
// not depend on each other travel together and a command waits for one
// round trip instead of one per read. A command starts the reads it will
// make; each goes out at once on a thread of its own (its own connection),
// and when the command's code then sends the same request through a
// transport of the same server and credentials, the transport hands it the
// answer that came (or is coming) instead of asking again. The code runs as
// it would without: the answers are taken in its order, at its points, and
// an error of the server or the connection is the same error at the same
// point.
//
// Only GET requests are read ahead; nothing is ever written ahead. An answer
// serves every equal request until it is forgotten: a transport forgets the
// reads of a resource (secrets, say, in any namespace) before it writes one
// of that resource, and a command forgets everything when it has asked the
// user something, so that nothing read before a write or a question is used
// after it where the write or the wait could have changed it. Safe across
// threads.
class ReadAhead {
 public:
  // Sends the GET `request` through `transport` in the background, unless an
  // equal request was started already. Nothing happens for a transport
  // without an identity or a request that is not a GET.
  void Start(std::shared_ptr<Transport> transport, const HttpRequest& request);
  // The same for a request whose answer is read as it arrives (DoStreaming):
  // the body waits, at most kStreamedBytesHeld of it at a time, for the one
  // code that takes it piece by piece; a list that could be huge is never
  // held whole.
  void StartStreamed(std::shared_ptr<Transport> transport, const HttpRequest& request);
  static constexpr size_t kStreamedBytesHeld = size_t{1} << 20;

  // The result of a started request equal to `request` on a transport of
  // this identity, waited for; nothing when none was started since the last
  // Forget() (or it is streamed).
  std::optional<Result<HttpResponse>> Take(const std::string& identity,
                                           const HttpRequest& request);
  // For a streamed one: hands the body of a 2xx answer to `sink` as it comes
  // and returns the answer without it, as DoStreaming does; once only.
  std::optional<Result<HttpResponse>> TakeStreamed(const std::string& identity,
                                                   const HttpRequest& request,
                                                   const BodySink& sink);
  // Drops every answer, those still coming included.
  void Forget();
  // Drops the answers of reads of the resource that a request to `path`
  // writes (the same group, version and resource, in any namespace).
  void ForgetResourceOf(const std::string& path);

  // True on the threads that send the reads ahead: their own requests must
  // go out, not wait for themselves.
  static bool InWorker();
  // Whether a read sent ahead is still under way (one nobody took, say): the
  // process must then end without running the libraries' exit handlers under
  // its feet.
  bool Busy() const { return running_->load() > 0; }

 private:
  struct Pending {
    std::mutex mu;
    std::condition_variable done_cv;  // a result, or a piece (streamed)
    std::optional<Result<HttpResponse>> result;
    // Streamed answers only:
    bool streamed = false;
    std::deque<std::string> pieces;
    size_t held = 0;
    bool abandoned = false;  // nobody will take the rest
    std::condition_variable room_cv;
  };
  void start(std::shared_ptr<Transport> transport, const HttpRequest& request, bool streamed);
  static void abandon(Pending& pending);
  struct Entry {
    std::string resource;  // see resourceOf
    std::shared_ptr<Pending> pending;
  };
  static std::string key(const std::string& identity, const HttpRequest& request);

  std::mutex mu_;
  std::map<std::string, Entry> pending_;
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

// The read-ahead of every transport of the process. Lives until exit.
ReadAhead& ProcessReadAhead();

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_READ_AHEAD_H_
