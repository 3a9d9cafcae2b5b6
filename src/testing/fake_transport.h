#ifndef REGSECRET_TESTING_FAKE_TRANSPORT_H_
#define REGSECRET_TESTING_FAKE_TRANSPORT_H_

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kube/transport.h"

namespace regsecret::testing {

// A Transport that answers from canned responses and records every request,
// for tests of the cluster client without a server. Requests are matched by
// method and the whole path, query included; anything unmatched gets the
// plain-text 404 a real API server gives for unknown paths.
// Safe across threads.
class FakeTransport : public kube::Transport {
 public:
  // Answers `method path` with `response` (replacing an earlier answer).
  void On(const std::string& method, const std::string& path, kube::HttpResponse response);
  // Answers `method path` with a transport failure.
  void FailOn(const std::string& method, const std::string& path, Error error);

  // DoStreaming hands the body of a 2xx answer to the sink in pieces of at
  // most `bytes` (0, the default: in one piece), as a network would.
  void SetChunkSize(size_t bytes);

  Result<kube::HttpResponse> Do(const kube::HttpRequest& request) override;
  Result<kube::HttpResponse> DoStreaming(const kube::HttpRequest& request,
                                         const kube::BodySink& sink) override;

  std::vector<kube::HttpRequest> Requests() const;
  // "METHOD path" of every request, in order.
  std::vector<std::string> RequestLines() const;
  void ClearRequests();

 private:
  mutable std::mutex mu_;
  std::map<std::string, Result<kube::HttpResponse>> answers_;
  std::vector<kube::HttpRequest> requests_;
  size_t chunk_size_ = 0;
};

// An answer with Content-Type application/json.
kube::HttpResponse JsonResponse(int status, std::string body);
// An answer with Content-Type text/plain; charset=utf-8.
kube::HttpResponse TextResponse(int status, std::string body);
// A failure Status answer as the API server writes it.
kube::HttpResponse StatusResponse(int code, const std::string& reason, const std::string& message);

// Discovery documents of a server that serves core v1 (secrets, namespaces)
// and, when `export_group` is set, the export API group at v1alpha1.
struct DiscoveryOptions {
  bool export_group = true;
  // "v2" or "v2beta1" for the aggregated form; empty for the older form only.
  std::string aggregated_version = "v2";
};
void ServeDiscovery(FakeTransport& transport, const DiscoveryOptions& options);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_FAKE_TRANSPORT_H_
