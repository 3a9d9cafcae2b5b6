#ifndef REGSECRET_TESTING_PLAIN_HTTP_H_
#define REGSECRET_TESTING_PLAIN_HTTP_H_

#include <string>

#include "base/result.h"

namespace regsecret::testing {

// One plain HTTP request to a loopback helper's own API (etcd's gateway, a
// proxy's admin port): no proxy, a 30 s safety net. Fails when no answer
// comes or its status is not 200; the answer's body otherwise.
Result<std::string> PlainHttp(const std::string& method, const std::string& url,
                              const std::string& body = "");

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_PLAIN_HTTP_H_
