#ifndef REGSECRET_KUBE_TRANSPORT_H_
#define REGSECRET_KUBE_TRANSPORT_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

struct HttpRequest {
  std::string method;  // GET, POST, PUT, DELETE
  std::string path;    // absolute path with query, e.g. /api/v1/namespaces/a/secrets?fieldSelector=...
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the ones the transport adds
  std::string body;
  int timeout_seconds = 0;  // 0: no deadline
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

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
};

// Checks the configuration (readable certificate files and so on); sends nothing.
Result<std::shared_ptr<Transport>> NewTransport(const RestConfig& config);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_TRANSPORT_H_
