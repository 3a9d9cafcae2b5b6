// The API server's failure answers and its discovery documents (the older
// per-level form and the aggregated form). Properties: every failure answer
// becomes an error that says something; the kind of error follows the
// Status reason when the body is a Status; a group version that discovery
// found is found again with the same resources (the cache changes nothing),
// and discovery fails with a message, never a crash, whatever one document
// holds.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "exportapi/v1alpha1/register.h"
#include "fuzz/fuzz_support.h"
#include "kube/api_errors.h"
#include "kube/discovery.h"
#include "kube/json.h"
#include "testing/fake_transport.h"

using namespace regsecret;

namespace {

const int kCodes[] = {200, 201, 204, 301, 400, 401, 403, 404, 405, 406, 409,
                      410, 415, 422, 429, 500, 502, 503, 504, 599, 0,   -1};

std::string contentType(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return "application/json";
    case 1:
      return "text/plain; charset=utf-8";
    case 2:
      return "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";
    case 3:
      return "";
    default:
      return in.ConsumeRandomLengthString(80);
  }
}

void checkFailureAnswer(const kube::HttpResponse& response) {
  const kube::RequestTarget target{"GET", "secrets", "creds"};
  const Error error = kube::ErrorFromResponse(response, target);
  fuzz::Check(!error.message().empty(), "a failure answer says something");
  const Error discovery = kube::DiscoveryErrorFromResponse(response);
  fuzz::Check(!discovery.message().empty(), "a failed discovery says something");

  Result<kube::Json> body = kube::ParseJson(response.body);
  if (!body.ok()) return;
  std::optional<Error> status = kube::ErrorFromStatus(*body, response.status);
  if (!status) return;
  fuzz::Check(!status->message().empty(), "a Status error says something");
  const kube::Json* reason = body->contains("reason") ? &(*body)["reason"] : nullptr;
  // The Status's own non-zero code stands before the answer's.
  int code = response.status;
  if (const auto it = body->find("code");
      it != body->end() && it->is_number_integer() && it->get<int64_t>() != 0) {
    code = static_cast<int>(it->get<int64_t>());
  }
  if (reason != nullptr && reason->is_string()) {
    fuzz::Check(status->kind() == kube::KindForStatus(reason->get<std::string>(), code),
                "the Status reason decides the kind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kube::HttpResponse response;
  response.status = kCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kCodes) - 1)];
  const std::string type = contentType(in);
  if (!type.empty()) response.headers["content-type"] = type;
  const int document = in.ConsumeIntegralInRange<int>(0, 3);
  const bool aggregated = in.ConsumeBool();
  const bool ask_export = in.ConsumeBool();
  response.body = in.ConsumeRemainingBytesAsString();

  checkFailureAnswer(response);

  // One discovery document replaced by the answer; the others as a real
  // server writes them.
  testing::FakeTransport transport;
  testing::ServeDiscovery(transport, {true, aggregated ? "v2" : ""});
  const std::string gv = std::string(exportapi::v1alpha1::kGroupName) + "/v1alpha1";
  const char* paths[] = {"/api", "/apis", "/api/v1", nullptr};
  const std::string path = paths[document] ? paths[document] : "/apis/" + gv;
  transport.On("GET", path + "?timeout=32s", response);

  kube::ServerDiscovery discovery;
  const kube::GroupVersion asked =
      ask_export ? kube::GroupVersion{std::string(exportapi::v1alpha1::kGroupName), "v1alpha1"}
                 : kube::GroupVersion{"", "v1"};
  auto first = discovery.ResourcesFor(transport, asked);
  auto again = discovery.ResourcesFor(transport, asked);
  if (!first.ok()) {
    fuzz::Check(!first.error().message().empty(), "a failed discovery says why");
    return 0;
  }
  // A group version found is kept; one not found is asked for again (it
  // may have been installed meanwhile), so only the first is compared.
  if (*first == nullptr) return 0;
  fuzz::Check(again.ok() && *again != nullptr && **first == **again,
              "a group version found is found again with the same resources");
  return 0;
}
