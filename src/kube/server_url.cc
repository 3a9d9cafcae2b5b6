/*
 * Splits an http(s) server address into the parts a connection needs and makes addresses fit for
 * messages. ParseServerUrl cuts the text from the outside in: scheme, then query and fragment,
 * then path, user part and port. Its errors quote the address through RedactUrl.
 */
#include "kube/server_url.h"

#include <charconv>

#include "base/text.h"

namespace regsecret::kube {

std::string ServerUrl::Origin() const {
  // A colon in the host can only mean an IPv6 literal, since the port is kept apart; "::1" becomes
  // "[::1]".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return scheme + "://" + h + ":" + std::to_string(port);
}

std::string UrlScheme(std::string_view url) {
  size_t sep = url.find("://");
  if (sep != std::string_view::npos) return text::ToLowerAscii(url.substr(0, sep));
  size_t colon = url.find(':');
  size_t slash = url.find('/');
  // A colon counts only before the first slash: "a:b/c" gives "a", while "a/b:c" gives an empty
  // text.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return text::ToLowerAscii(url.substr(0, colon));
  }
  return "";
}

Result<ServerUrl> ParseServerUrl(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos)
    return Error("missing scheme in server address \"" + RedactUrl(url) + "\"");
  ServerUrl out;
  out.scheme = text::ToLowerAscii(url.substr(0, sep));
  if (out.scheme != "http" && out.scheme != "https") {
    return Error("unsupported scheme \"" + out.scheme +
                 "\" in server address, must be http or https");
  }
  std::string_view rest = url.substr(sep + 3);
  // Query and fragment go first, so a '/' or '@' inside them cannot be taken for the start of the
  // path or the end of the user part.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view path =
      authority.size() < rest.size() ? rest.substr(authority.size()) : std::string_view();
  // The last '@' ends the user part, so one inside a password stays with the password.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);

  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return Error("invalid IPv6 host in server address \"" + RedactUrl(url) + "\"");
    // For "[::1]:6443" close is 4, so the host is the three characters "::1" and the port text is
    // "6443".
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error("invalid server address \"" + RedactUrl(url) + "\"");
      port_text = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return Error("no host in server address \"" + RedactUrl(url) + "\"");
  // The default stands unless a port follows, so "host:" with nothing after the colon keeps it.
  out.port = out.scheme == "https" ? 443 : 80;
  if (!port_text.empty()) {
    int port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be a number from 1 to 65535: "80a" stops before its end and 65536 is out
    // of range.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port <= 0 ||
        port > 65535) {
      return Error("invalid port \"" + std::string(port_text) + "\" in server address \"" +
                   RedactUrl(url) + "\"");
    }
    out.port = port;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  out.path = std::string(path);
  return out;
}

std::string RedactUrl(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  // Searches back from the end of the authority, so an '@' in the path or query is not mistaken
  // for the end of the user part.
  size_t at = url.rfind('@', end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

}  // namespace regsecret::kube
