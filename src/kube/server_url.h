#ifndef REGSECRET_KUBE_SERVER_URL_H_
#define REGSECRET_KUBE_SERVER_URL_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace regsecret::kube {

// The parts of an http(s) server address that the transport needs.
struct ServerUrl {
  std::string scheme;  // lower case
  std::string host;    // without the brackets of an IPv6 literal
  int port = 0;        // the scheme's default when the address names none
  std::string path;    // prefix for every request, without a final '/'

  // scheme://host:port with an IPv6 host in brackets.
  std::string Origin() const;
};

// Parses "scheme://[user@]host[:port][/path][?query][#fragment]"; the query
// and fragment are dropped.
Result<ServerUrl> ParseServerUrl(std::string_view url);

// The address with a password in it replaced by "xxxxx", fit for messages.
std::string RedactUrl(std::string_view url);

// The URL scheme, lower-cased: the text before "://", or before the first ':'
// of an address without "//"; empty when there is none.
std::string UrlScheme(std::string_view url);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_SERVER_URL_H_
