#ifndef REGSECRET_KUBE_API_ERRORS_H_
#define REGSECRET_KUBE_API_ERRORS_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kube/json.h"
#include "kube/transport.h"

namespace regsecret::kube {

// What an object request was about, for the texts made up when the server's
// answer carries no Status: ` (get secrets x)` is appended to them.
struct RequestTarget {
  std::string method;              // GET, POST, PUT, DELETE
  std::string qualified_resource;  // "secrets", "secretexports.export.zol.dev"
  std::string name;                // empty for collections
};

// The class of an API error, from the Status reason, or from the HTTP code
// when the reason is empty or not one the API defines. Never from the text.
ErrorKind KindForStatus(std::string_view reason, int code);

// The error of a failed (non-2xx) answer to an object request: the answer's
// Status message when the body is a failure Status, else a text made up
// from the HTTP code and the target.
Error ErrorFromResponse(const HttpResponse& response, const RequestTarget& target);

// The error of a failed answer to a discovery request. Discovery reads the
// raw body, so a Status in it is not looked at: the text is always made up
// from the HTTP code (and the body when it is plain text).
Error DiscoveryErrorFromResponse(const HttpResponse& response);

// A decoded answer that is a failure Status ({"kind":"Status",
// "status":"Failure",...}) as an error; nothing for any other value. Used for
// successful answers too: a 2xx that carries a failure Status is an error.
std::optional<Error> ErrorFromStatus(const Json& body, int http_code);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_API_ERRORS_H_
