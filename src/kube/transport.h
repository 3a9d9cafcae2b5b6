#ifndef REGSECRET_KUBE_TRANSPORT_H_
#define REGSECRET_KUBE_TRANSPORT_H_

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

struct HttpRequest {
  std::string method;  // GET, POST, PUT, DELETE
  std::string
      path;  // absolute path with query, e.g. /api/v1/namespaces/a/secrets?fieldSelector=...
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the ones the transport adds
  std::string body;
  int timeout_seconds = 0;  // 0: no deadline
  // The most of the answer's body (decompressed) that is read; past it the
  // request ends with an error naming it. 0: kMaxAnswerBytes, or
  // kMaxStreamedAnswerBytes for the body of a 2xx answer to DoStreaming.
  size_t max_answer_bytes = 0;
};

// An answer kept whole is at most 256 MiB: a list of 20,000 registry secrets
// is about 14 MB, and one object at most about 1.5 MiB.
inline constexpr size_t kMaxAnswerBytes = size_t{256} << 20;
// A streamed answer is read item by item, yet a server that never stops
// sending would still keep the command (and what it keeps per item) busy for
// ever: 1 GiB, some 1.5 million registry secrets.
inline constexpr size_t kMaxStreamedAnswerBytes = size_t{1} << 30;

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// Receives the body of a successful answer piece by piece, as it arrives.
// An error it returns stops the request.
using BodySink = std::function<Result<void>(std::string_view piece)>;

// Sends requests to one API server with the TLS settings and credentials of
// a RestConfig: authentication headers, client certificates, exec credential
// plugins, proxy, User-Agent and the client-side rate limit. Connections are
// pooled process-wide and reused by every transport. Safe across threads.
class Transport {
 public:
  virtual ~Transport() = default;
  // A transport failure (connection, TLS) is an Error; any HTTP answer,
  // error codes included, is a response for the caller to interpret.
  virtual Result<HttpResponse> Do(const HttpRequest& request) = 0;
  // Do for answers too large to hold: the body of a 2xx answer goes to
  // `sink` as it arrives (decompressed) and the response carries only the
  // status and headers; any other answer is kept whole in the response, as
  // Do keeps it. An error of the sink ends the request and is returned as is.
  // This default hands over the body that Do read, in one piece.
  virtual Result<HttpResponse> DoStreaming(const HttpRequest& request, const BodySink& sink);
  // Names the server and the credentials requests go to and with: two
  // transports of one identity get the same answers (see ReadAhead). Empty:
  // none, and nothing is read ahead for this transport.
  virtual std::string Identity() const { return ""; }
};

// Checks the configuration (readable certificate files and so on); sends nothing.
Result<std::shared_ptr<Transport>> NewTransport(const RestConfig& config);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_TRANSPORT_H_
