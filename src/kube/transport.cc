/*
 * Sends HTTP requests to a cluster's API server through pooled libcurl handles. NewTransport loads
 * the network libraries and then checks the address, proxy scheme, certificates and credentials
 * before it returns a transport. Requests run through perform: a GET may be answered from the
 * process-wide read-ahead; otherwise the request waits for the rate limiter, gets its headers, and
 * runs on a Transfer, whose callbacks collect the headers and either keep the body or pass it to a
 * sink. A refused credential is marked for renewal, and the answer still goes to the caller.
 */
#include "kube/transport.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/base64.h"
#include "base/text.h"
#include "build_config.h"
#include "kube/curl_pool.h"
#include "kube/exec_credential.h"
#include "kube/local_file.h"
#include "kube/discovery.h"
#include "kube/network_libraries.h"
#include "kube/pem.h"
#include "kube/rate_limiter.h"
#include "kube/read_ahead.h"
#include "kube/server_url.h"
#include "kube/token_file.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "platform/terminal.h"

namespace regsecret::kube {
namespace {

// Defaults of the reference client when a configuration leaves QPS or Burst at 0.
constexpr float kDefaultQps = 5;
constexpr int kDefaultBurst = 10;
// Time to set up a connection, as the reference dialer allows.
constexpr long kConnectTimeoutSeconds = 30;

// Frees the whole list from its head, so a Slist owns every node appended to it.
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// "GET" -> "Get", as the reference client names the failed operation.
std::string operationName(const std::string& method) {
  // An empty method counts as GET throughout the transport. For "PATCH" the first letter stays and
  // the rest is lowered, giving "Patch".
  if (method.empty()) return "Get";
  return method.substr(0, 1) + text::ToLowerAscii(method.substr(1));
}

// False for text with a CR, LF or NUL. The first two would end the header line early, and a NUL
// would cut it short, since curl_slist_append takes a C string.
bool validHeaderText(std::string_view text) {
  return text.find_first_of("\r\n", 0) == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// Header names allow RFC 7230 token characters; anything else in an extra
// key, and '%', is percent-encoded.
std::string escapeHeaderKey(std::string_view key) {
  static const std::string_view kToken = "!#$&'*+-.^_`|~";
  std::string out;
  // Bytes are taken as unsigned because std::isalnum needs a value in that range and the shift
  // below must give 0 to 15. For '/' (0x2F) the shift gives 2 and the mask 15, so "a/b" becomes
  // "a%2Fb".
  for (unsigned char c : key) {
    if (std::isalnum(c) || kToken.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string defaultUserAgent() {
  std::string version = REGSECRET_PLUGIN_VERSION;
  // Keeps the part before the first '-': "1.4.0-rc1" gives "1.4.0". Without a '-', find returns
  // npos and the whole text stays; a text that begins with '-' becomes empty and is replaced by
  // "unknown".
  version = version.substr(0, version.find('-'));
  if (version.empty()) version = "unknown";
  return "registry-secret/" + version + " (" + std::string(platform::OsName()) + "/" +
         std::string(platform::ArchName()) + ")";
}

// Describes a failed certificate check the way Go's TLS stack words it.
std::string verificationFailure(long verify_result, const std::string& host) {
  std::string reason;
  switch (verify_result) {
    // The chain was fine and the name did not match; libcurl checks the name
    // itself and then reports an unspecified failure.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      reason = "certificate is not valid for " + host;
      break;
    // In each of these cases the chain does not lead to a trusted root: an issuer cannot be found,
    // or a self-signed certificate is not among the roots.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      reason = "certificate signed by unknown authority";
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      reason = "certificate has expired or is not yet valid";
      break;
    default:
      reason = X509_verify_cert_error_string(verify_result);
  }
  return "tls: failed to verify certificate: x509: " + reason;
}

// One request on a pooled handle: the handle and every buffer curl writes
// into or reads from while the request runs. The handle goes back to the
// pool, with its connection, before the buffers go.
class Transfer {
 public:
  Transfer() : handle_(CurlPool::Instance().Acquire()) {}
  // After Configure() curl holds `this` and a pointer to error_, so a Transfer must stay at one
  // address. Deleting the copy operations rules out moves as well.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { CurlPool::Instance().Release(std::move(handle_)); }

  CURL* handle() const { return handle_.get(); }
  const char* errorText() const { return error_; }
  HttpResponse& response() { return response_; }
  // Sends the body of a 2xx answer to `sink` instead of keeping it.
  void StreamTo(const BodySink* sink) { sink_ = sink; }
  // Bounds of a body kept whole and of one streamed to the sink.
  void LimitBody(size_t held, size_t streamed) {
    held_limit_ = held;
    streamed_limit_ = streamed;
  }
  // The bound the body went past, or 0.
  size_t exceededLimit() const { return exceeded_; }
  // The error that stopped the sink, if one did.
  const std::optional<Error>& sinkError() const { return sink_error_; }

  // Has to run before the transfer starts. Without a write callback libcurl would print the body
  // to standard output.
  void Configure() {
    curl_easy_setopt(handle(), CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(handle(), CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(handle(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle(), CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(handle(), CURLOPT_HEADERDATA, this);
  }
  void SetHeaders(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      curl_slist* next = curl_slist_append(headers_.get(), line.c_str());
      if (next == nullptr) continue;
      // Appending to a non-empty list returns the same head that headers_ already owns. It is
      // released first because reset() alone would free the very list it was given.
      headers_.release();
      headers_.reset(next);
    }
    // curl keeps this pointer and makes no copy, so the list stays in headers_ until the handle is
    // released.
    curl_easy_setopt(handle(), CURLOPT_HTTPHEADER, headers_.get());
  }
  void SetConnectTo(const std::string& entry) {
    // The list has one entry, in curl's form host:port:connect-host:connect-port, and must outlive
    // the transfer just as the headers must.
    connect_to_.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(handle(), CURLOPT_CONNECT_TO, connect_to_.get());
  }

 private:
  // curl calls this for each piece of the body, after any gzip decoding, so the limits count
  // decoded bytes. Returning a number other than the one given makes curl stop; perform then finds
  // the reason in exceeded_ or sink_error_.
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (transfer->sink_ != nullptr && !transfer->streaming_) {
      // Known once the answer's headers are in, before its first byte.
      long status = 0;
      curl_easy_getinfo(transfer->handle(), CURLINFO_RESPONSE_CODE, &status);
      // The choice is made once, at the first piece. Any status other than 2xx drops the sink, so
      // the text of a refusal is kept in the response for the caller.
      if (status >= 200 && status <= 299) {
        transfer->streaming_ = true;
      } else {
        transfer->sink_ = nullptr;
      }
    }
    const size_t limit = transfer->streaming_ ? transfer->streamed_limit_ : transfer->held_limit_;
    // The room left is held at 0 or above, so the unsigned subtraction cannot wrap. With a limit
    // of 100 and 90 bytes received, a piece of 10 fits and one of 11 is refused whole, before any
    // of it is kept or passed on.
    if (bytes > limit - std::min(limit, transfer->received_)) {
      transfer->exceeded_ = limit;
      return 0;  // curl ends the transfer
    }
    transfer->received_ += bytes;
    if (!transfer->streaming_) {
      transfer->response_.body.append(data, bytes);
      return bytes;
    }
    Result<void> taken = (*transfer->sink_)(std::string_view(data, bytes));
    if (taken.ok()) return bytes;
    // Saved because curl's own code would only say that writing failed.
    transfer->sink_error_ = taken.error();
    return 0;  // curl ends the transfer
  }
  // curl passes one complete header line at a time. The blank line that ends a header block has no
  // colon and is passed over.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      transfer->response_.headers.clear();  // a new answer: 100 Continue, a proxy's CONNECT
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name = text::ToLowerAscii(text::TrimAsciiSpace(line.substr(0, colon)));
      std::string value = text::TrimAsciiSpace(line.substr(colon + 1));
      // Names are lower-cased first, so "Warning" and "warning" share one entry. A repeated header
      // is joined to it: "a" and then "b" give "a, b".
      auto [it, inserted] = transfer->response_.headers.emplace(name, value);
      if (!inserted) it->second += ", " + value;
    }
    return size * count;
  }

  CurlEasy handle_;
  // Zero-filled, so an empty string means that curl wrote no text and failure() falls back to the
  // general text for the code.
  char error_[CURL_ERROR_SIZE] = {};
  Slist headers_;
  Slist connect_to_;
  HttpResponse response_;
  // Not owned: the sink belongs to the caller of DoStreaming and has to live until the request
  // returns.
  const BodySink* sink_ = nullptr;
  bool streaming_ = false;
  std::optional<Error> sink_error_;
  size_t held_limit_ = kMaxAnswerBytes;
  size_t streamed_limit_ = kMaxStreamedAnswerBytes;
  size_t received_ = 0;
  size_t exceeded_ = 0;
};

// Made in two steps: the constructor stores the settings, then Make fills in the rest and hands
// the object out only if that succeeds. A request assigns no member directly; what changes between
// requests lives in the limiter, the token file and the exec authenticator.
class CurlTransport : public Transport {
 public:
  static Result<std::shared_ptr<Transport>> Make(const RestConfig& config);
  Result<HttpResponse> Do(const HttpRequest& request) override;
  Result<HttpResponse> DoStreaming(const HttpRequest& request, const BodySink& sink) override;
  std::string Identity() const override { return identity_; }

  // Public because std::make_shared calls it. On its own it leaves the user agent, certificates
  // and credentials unset, so a transport has to come from Make.
  CurlTransport(const RestConfig& config, ServerUrl server, Clock& clock, float qps, int burst)
      : config_(config), server_(std::move(server)), limiter_(qps, burst, clock) {}

 private:
  Result<void> loadTls();
  Result<void> setUpCredentials();
  std::string requestUrl(const std::string& path) const;
  std::string displayUrl(const std::string& path) const;
  Result<std::vector<std::string>> headerLines(const HttpRequest& request,
                                               std::shared_ptr<const ExecCredentials>& exec_used);
  void applyTls(CURL* handle, const ExecCredentials* exec) const;
  void applyBody(CURL* handle, const HttpRequest& request) const;
  Error failure(const HttpRequest& request, CURLcode code, const Transfer& transfer) const;
  Result<HttpResponse> perform(const HttpRequest& request, const BodySink* sink);

  // Must stay declared before identity_, whose initializer reads it: members are initialized in
  // the order of declaration.
  const RestConfig config_;
  const ServerUrl server_;
  const std::string identity_ = DiscoveryIdentity(config_);
  RateLimiter limiter_;
  std::string user_agent_;
  std::string ca_pem_;
  platform::CertificateRoots system_roots_;  // when no CA is configured
  std::string cert_pem_;
  SecretString key_pem_;
  // At most one of token_file_, basic_auth_ and exec_ is set. An inline token without a file stays
  // in config_ and is read from there.
  std::unique_ptr<TokenFile> token_file_;
  std::optional<std::string> basic_auth_;  // the header value
  std::shared_ptr<ExecAuthenticator> exec_;
};

Result<std::shared_ptr<Transport>> CurlTransport::Make(const RestConfig& config) {
  // A named auth provider fails in either case; the inner test only picks the message for a
  // configuration that has both kinds.
  if (!config.auth_provider.empty()) {
    if (config.exec) return Error("execProvider and authProvider cannot be used in combination");
    return Error("no Auth Provider found for name \"" + config.auth_provider + "\"");
  }
  Result<ServerUrl> server = ParseServerUrl(config.host);
  if (!server.ok()) return server.error();
  if (!config.proxy_url.empty()) {
    std::string scheme = UrlScheme(config.proxy_url);
    // An address without a scheme gives an empty text or, as in "proxy:3128", its host name, and
    // is refused too.
    if (scheme != "http" && scheme != "https" && scheme != "socks5") {
      return Error("unsupported scheme \"" + scheme + "\", must be http, https, or socks5");
    }
  }
  // 0 stands for unset. A QPS of 20 with burst 0 becomes 20 and 10, while 20 with burst -1 is
  // refused. A negative QPS skips that check and is passed to the limiter as it is.
  float qps = config.qps == 0 ? kDefaultQps : config.qps;
  int burst = config.burst == 0 ? kDefaultBurst : config.burst;
  if (qps > 0 && burst < 0) {
    return Error(
        "burst is required to be greater than 0 when RateLimiter is not set and QPS is set to "
        "greater than 0");
  }
  auto transport =
      std::make_shared<CurlTransport>(config, std::move(*server), SystemClock(), qps, burst);
  transport->user_agent_ = config.user_agent.empty() ? defaultUserAgent() : config.user_agent;
  // loadTls comes first because setUpCredentials looks at the loaded certificate and key to decide
  // whether the credential plugin is needed.
  if (Result<void> tls = transport->loadTls(); !tls.ok()) return tls.error();
  if (Result<void> creds = transport->setUpCredentials(); !creds.ok()) return creds.error();
  return std::shared_ptr<Transport>(std::move(transport));
}

// Reads and checks the CA and client certificate now, so that a bad file
// fails when the client is made rather than at the first request.
Result<void> CurlTransport::loadTls() {
  if (config_.insecure && (!config_.ca_file.empty() || !config_.ca_data.empty())) {
    return Error("specifying a root certificates file with the insecure flag is not allowed");
  }
  // Inline data wins, and the file is then not read. The client certificate and its key follow the
  // same order, each on its own.
  ca_pem_ = config_.ca_data;
  if (ca_pem_.empty() && !config_.ca_file.empty()) {
    Result<std::string> ca = ReadLocalFile(config_.ca_file);
    if (!ca.ok()) return ca.error();
    ca_pem_ = std::move(*ca);
  }
  if (!ca_pem_.empty() && !HasPemCertificate(ca_pem_)) {
    return Error("unable to load root certificates: unable to parse bytes as PEM block");
  }
  // With a configured CA or in insecure mode the system roots stay empty, as applyTls does not
  // look at them then.
  if (ca_pem_.empty() && !config_.insecure) {
    system_roots_ = platform::SystemCertificateRoots(platform::ProcessEnv());
  }

  cert_pem_ = config_.cert_data;
  if (cert_pem_.empty() && !config_.cert_file.empty()) {
    Result<std::string> cert = ReadLocalFile(config_.cert_file);
    if (!cert.ok()) return cert.error();
    cert_pem_ = std::move(*cert);
  }
  key_pem_ = config_.key_data;
  if (key_pem_.empty() && !config_.key_file.empty()) {
    Result<std::string> key = ReadLocalFile(config_.key_file);
    if (!key.ok()) return key.error();
    key_pem_ = SecretString(std::move(*key));
  }
  // One half without the other goes to the check as well; only when both are empty is there no
  // client certificate to test.
  if (!cert_pem_.empty() || !key_pem_.empty()) return CheckKeyPair(cert_pem_, key_pem_.Reveal());
  return {};
}

Result<void> CurlTransport::setUpCredentials() {
  const bool has_token = !config_.bearer_token.empty() || !config_.bearer_token_file.empty();
  const bool has_basic = !config_.username.empty() || !config_.password.empty();
  if (has_token && has_basic)
    return Error("username/password or bearer token may be set, but not both");
  if (has_token) {
    if (!config_.bearer_token_file.empty()) {
      // The file is the source even when an inline token exists; that token serves only until the
      // file is first read. Without an inline token the file is read at once, so a missing or
      // empty one fails here and not at the first request.
      token_file_ = std::make_unique<TokenFile>(config_.bearer_token_file, config_.bearer_token);
      if (config_.bearer_token.empty()) {
        if (Result<SecretString> first = token_file_->ReadNow(); !first.ok()) return first.error();
      }
    }
  } else if (has_basic) {
    basic_auth_ = "Basic " + Base64Encode(config_.username + ":" + config_.password.Reveal());
  }
  // Static credentials win over a credential plugin, which then never runs.
  const bool has_cert = !cert_pem_.empty() && !key_pem_.empty();
  if (config_.exec && !has_token && !has_basic && !has_cert) {
    Result<std::shared_ptr<ExecAuthenticator>> exec =
        ExecAuthenticator::For(config_, platform::IsTerminal(platform::StdStream::kIn));
    if (!exec.ok()) return exec.error();
    exec_ = std::move(*exec);
  } else if (config_.exec && config_.exec->api_version != "client.authentication.k8s.io/v1" &&
             config_.exec->api_version != "client.authentication.k8s.io/v1beta1") {
    // Reached when static credentials displace the plugin. It will not run, yet its apiVersion
    // must still be one of the two accepted.
    return Error("exec plugin: invalid apiVersion \"" + config_.exec->api_version + "\"");
  }
  return {};
}

// The address curl connects to. With a TLS server name, the URL carries that
// name (so SNI and the certificate check use it) and curl is told to connect
// to the real host instead.
std::string CurlTransport::requestUrl(const std::string& path) const {
  if (config_.server_name.empty()) return server_.Origin() + server_.path + path;
  return server_.scheme + "://" + config_.server_name + ":" + std::to_string(server_.port) +
         server_.path + path;
}

std::string CurlTransport::displayUrl(const std::string& path) const {
  // Used in messages only. It starts from the address as configured, so the reader sees the name
  // and port they wrote, without the query, the fragment or final slashes.
  std::string base = config_.host.substr(0, config_.host.find_first_of("?#"));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return RedactUrl(base + path);
}

// Gives the lines in the form curl takes, or an error when the plugin fails or a field cannot be
// sent. exec_used is set only if the plugin supplied the credentials; the shared pointer keeps
// them alive for applyTls and for the handling of a 401 in perform.
Result<std::vector<std::string>> CurlTransport::headerLines(
    const HttpRequest& request, std::shared_ptr<const ExecCredentials>& exec_used) {
  bool has_accept = false, has_content_type = false, has_authorization = false;
  for (const auto& [name, value] : request.headers) {
    // Names are compared in lower case, so a caller's "accept" also suppresses the default
    // "Accept".
    std::string key = text::ToLowerAscii(name);
    has_accept |= key == "accept";
    has_content_type |= key == "content-type";
    has_authorization |= key == "authorization";
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!has_accept) headers.emplace_back("Accept", "application/json");
  if (!has_content_type && !request.body.empty())
    headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("User-Agent", user_agent_);
  if (!config_.server_name.empty()) {
    // The URL carries the TLS server name, from which curl would build the Host header. This one
    // names the real server instead, with an IPv6 host in brackets.
    std::string host =
        server_.host.find(':') != std::string::npos ? "[" + server_.host + "]" : server_.host;
    headers.emplace_back("Host", host + ":" + std::to_string(server_.port));
  }
  // An Authorization header in the request replaces the configured credentials; the plugin is then
  // not asked and exec_used stays null. Otherwise the first source present decides: token file,
  // inline token, basic authentication, plugin.
  if (!has_authorization) {
    if (token_file_) {
      SecretString token = token_file_->Token();
      // With an empty token the header is left out, as "Bearer " with nothing after it would be no
      // credential.
      if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token.Reveal());
    } else if (!config_.bearer_token.empty()) {
      headers.emplace_back("Authorization", "Bearer " + config_.bearer_token.Reveal());
    } else if (basic_auth_) {
      headers.emplace_back("Authorization", *basic_auth_);
    } else if (exec_) {
      Result<std::shared_ptr<const ExecCredentials>> creds = exec_->Credentials();
      if (!creds.ok()) {
        return Error(operationName(request.method) + " \"" + displayUrl(request.path) +
                     "\": getting credentials: " + creds.error().message());
      }
      exec_used = *creds;
      // A plugin's credentials may come without a token; applyTls takes the client certificate
      // from the same exec_used.
      if (!exec_used->token.empty())
        headers.emplace_back("Authorization", "Bearer " + exec_used->token.Reveal());
    }
  }
  if (!config_.impersonate_user.empty())
    headers.emplace_back("Impersonate-User", config_.impersonate_user);
  if (!config_.impersonate_uid.empty())
    headers.emplace_back("Impersonate-Uid", config_.impersonate_uid);
  // Each group gets a header of its own, and so does each value of an extra key below: a key with
  // two values gives two headers with the same name.
  for (const std::string& group : config_.impersonate_groups)
    headers.emplace_back("Impersonate-Group", group);
  for (const auto& [key, values] : config_.impersonate_extra) {
    for (const std::string& value : values)
      headers.emplace_back("Impersonate-Extra-" + escapeHeaderKey(key), value);
  }
  // The request's own headers come after those made here and pass through the same check below.
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());

  std::vector<std::string> lines;
  lines.reserve(headers.size() + 1);
  for (const auto& [name, value] : headers) {
    // A line break would let a value add headers of its own. The value is
    // never quoted: it may be a credential.
    if (name.empty() || !validHeaderText(name) || name.find(':') != std::string::npos ||
        !validHeaderText(value)) {
      // A name that holds a line break or NUL is shown as "?", so it cannot break up the message.
      return Error("invalid header field value for \"" +
                   (validHeaderText(name) ? name : std::string("?")) + "\"");
    }
    // "Name;" is curl's spelling of a header sent with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  lines.push_back("Expect:");  // no 100-continue round trip before a body
  return lines;
}

// Called for https only. `exec` is null unless the plugin supplied credentials for this request.
void CurlTransport::applyTls(CURL* handle, const ExecCredentials* exec) const {
  if (config_.insecure) {
    // Two separate checks are switched off: the certificate chain here and the host name on the
    // next line.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!ca_pem_.empty()) {
    // Only the configured CAs are trusted, not the system's as well.
    curl_blob blob{const_cast<char*>(ca_pem_.data()), ca_pem_.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    // curl can be built with a default certificate folder, whose roots would be accepted beside
    // the blob if it were not cleared.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  } else if (platform::TrustsNativeCertificateStore()) {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  } else if (!config_.insecure) {
    // The system's roots, wherever this system keeps them.
    if (!system_roots_.file.empty()) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, system_roots_.file.c_str());
    }
    if (!system_roots_.folder.empty()) {
      curl_easy_setopt(handle, CURLOPT_CAPATH, system_roots_.folder.c_str());
    }
  }
  // Certificate and key are chosen by the same test, so both come from one source: the configured
  // pair if there is a certificate, otherwise the plugin's.
  const std::string& cert = !cert_pem_.empty() || !exec ? cert_pem_ : exec->client_certificate;
  const std::string& key =
      !cert_pem_.empty() || !exec ? key_pem_.Reveal() : exec->client_key.Reveal();
  if (!cert.empty() && !key.empty()) {
    // CURL_BLOB_COPY makes curl take its own copy, so these local blobs may go when the function
    // returns.
    curl_blob cert_blob{const_cast<char*>(cert.data()), cert.size(), CURL_BLOB_COPY};
    curl_blob key_blob{const_cast<char*>(key.data()), key.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_SSLCERT_BLOB, &cert_blob);
    curl_easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(handle, CURLOPT_SSLKEY_BLOB, &key_blob);
    curl_easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
  }
}

void CurlTransport::applyBody(CURL* handle, const HttpRequest& request) const {
  const std::string method = request.method.empty() ? "GET" : request.method;
  if (method == "GET" && request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (method == "HEAD") {
    // NOBODY makes curl send HEAD and expect no body. With only a custom method name it would wait
    // for the bytes that Content-Length announces and that never come.
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return;
  }
  if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    // curl does not copy POSTFIELDS, so request.body has to stay unchanged until the transfer
    // ends. The explicit size lets a body contain NUL bytes, and an empty POST, PUT or PATCH still
    // goes out with length 0.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  // POSTFIELDS alone would make the request a POST, so the real method is named here. A DELETE
  // without a body gets only this option.
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// A failed certificate check is worded from OpenSSL's result and the name that was checked, which
// is the TLS server name if one is configured. Other failures use the text curl left in the error
// buffer, or the general text of the code when there is none.
Error CurlTransport::failure(const HttpRequest& request, CURLcode code,
                             const Transfer& transfer) const {
  std::string reason;
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    long verify_result = X509_V_OK;
    curl_easy_getinfo(transfer.handle(), CURLINFO_SSL_VERIFYRESULT, &verify_result);
    reason = verificationFailure(verify_result,
                                 config_.server_name.empty() ? server_.host : config_.server_name);
  } else {
    reason = transfer.errorText()[0] != '\0' ? transfer.errorText() : curl_easy_strerror(code);
  }
  return Error(operationName(request.method) + " \"" + displayUrl(request.path) + "\": " + reason);
}

Result<HttpResponse> CurlTransport::Do(const HttpRequest& request) {
  // Without a sink the body of a 2xx answer is kept in the response too, under the held limit.
  return perform(request, nullptr);
}

Result<HttpResponse> CurlTransport::DoStreaming(const HttpRequest& request, const BodySink& sink) {
  return perform(request, &sink);
}

// Hands the body of a 2xx answer to the sink in one piece and leaves others
// as they came, as a streamed request gives them.
Result<HttpResponse> deliverWhole(Result<HttpResponse> response, const BodySink& sink) {
  // Errors and other statuses pass through, and the sink is not called.
  if (!response.ok() || response->status < 200 || response->status > 299) return response;
  std::string body = std::move(response->body);
  // A moved-from string has an unspecified value, so it is cleared to make the returned body
  // empty.
  response->body.clear();
  if (!body.empty()) {
    // A sink that fails turns the whole request into its error, although the answer itself was
    // good.
    if (Result<void> taken = sink(body); !taken.ok()) return taken.error();
  }
  return response;
}

// Nothing is retried: a 429 or 5xx answer, with or without Retry-After, goes
// back to the caller as it came, and a 401 only refreshes the credentials for
// the next request.
Result<HttpResponse> CurlTransport::perform(const HttpRequest& request, const BodySink* sink) {
  // An answer from the read-ahead returns before the limiter and so does not wait for it. With a
  // sink, TakeStreamed is tried first; a result of Take is complete and goes to the sink through
  // deliverWhole.
  if (request.method.empty() || request.method == "GET") {
    ReadAhead& ahead = ProcessReadAhead();
    if (sink != nullptr) {
      if (auto read = ahead.TakeStreamed(identity_, request, *sink)) return std::move(*read);
    }
    if (std::optional<Result<HttpResponse>> read = ahead.Take(identity_, request)) {
      return sink != nullptr ? deliverWhole(std::move(*read), *sink) : std::move(*read);
    }
  } else if (!ReadAhead::InWorker()) {
    // What was read of this resource may not be what is there after the write.
    ProcessReadAhead().ForgetResourceOf(request.path);
  }
  // The wait comes before the headers, so a token is read as late as possible, and before a handle
  // is acquired, so none is held idle meanwhile.
  limiter_.Wait();
  std::shared_ptr<const ExecCredentials> exec_used;
  Result<std::vector<std::string>> headers = headerLines(request, exec_used);
  if (!headers.ok()) return headers.error();

  Transfer transfer;
  CURL* handle = transfer.handle();
  // Tested before Configure(), which would otherwise set options on a null handle.
  if (handle == nullptr) return Error("cannot start a request: libcurl is out of memory");
  transfer.Configure();
  transfer.StreamTo(sink);
  // A limit given by the request replaces both defaults, the one for kept bodies and the one for
  // streamed bodies.
  const size_t held_limit = request.max_answer_bytes > 0 ? request.max_answer_bytes : kMaxAnswerBytes;
  const size_t streamed_limit =
      request.max_answer_bytes > 0 ? request.max_answer_bytes : kMaxStreamedAnswerBytes;
  transfer.LimitBody(held_limit, streamed_limit);
  const std::string method = request.method.empty() ? "GET" : request.method;
  const std::string url = requestUrl(request.path);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Holds curl to the two schemes that ParseServerUrl accepts.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which do not suit a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // HTTP/2 is offered over TLS only; a plain http server is spoken to in HTTP/1.1.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // The request's own timeout wins over the configured one. When neither is above 0, only the time
  // to connect is bounded here.
  const int timeout =
      request.timeout_seconds > 0 ? request.timeout_seconds : config_.timeout_seconds;
  if (timeout > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  // An answer whose Content-Length already claims more is refused before its body.
  const size_t claim_limit = sink != nullptr ? streamed_limit : held_limit;
  // The status is not known yet, so a request with a sink uses the streamed bound here; onBody
  // still holds the body of a non-2xx answer to the held bound.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(claim_limit));
  // curl decodes the gzip itself. Content-Length then gives the compressed size, so an answer can
  // pass the check above and still be stopped in onBody once it is unpacked.
  if (!config_.disable_compression) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");

  if (!config_.server_name.empty()) {
    std::string host =
        server_.host.find(':') != std::string::npos ? "[" + server_.host + "]" : server_.host;
    std::string port = std::to_string(server_.port);
    // Only the host differs between the two halves. Server name "b", host "a" and port 6443 give
    // "b:6443:a:6443".
    transfer.SetConnectTo(config_.server_name + ":" + port + ":" + host + ":" + port);
  }
  std::string proxy;
  if (!config_.proxy_url.empty()) {
    // Names are resolved by a SOCKS proxy, as the reference client does.
    proxy = UrlScheme(config_.proxy_url) == "socks5" ? "socks5h" + config_.proxy_url.substr(6)
                                                     : config_.proxy_url;
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    // The empty list overrides the no_proxy variable, so the configured proxy serves every host.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  }
  if (server_.scheme == "https") applyTls(handle, exec_used.get());
  applyBody(handle, request);
  transfer.SetHeaders(*headers);

  CURLcode code = curl_easy_perform(handle);
  // The order of these checks matters. When a callback stops the transfer, `code` is only a write
  // error, so the sink's own error and the passed limit are looked at before it.
  if (transfer.sinkError()) return *transfer.sinkError();
  if (transfer.exceededLimit() > 0 || code == CURLE_FILESIZE_EXCEEDED) {
    // exceededLimit() is 0 when curl refused the answer for its Content-Length; the limit to name
    // is then the one curl was given.
    const size_t limit = transfer.exceededLimit() > 0 ? transfer.exceededLimit() : claim_limit;
    return Error(operationName(request.method) + " \"" + displayUrl(request.path) +
                 "\": the answer is longer than " + std::to_string(limit) + " bytes");
  }
  if (code != CURLE_OK) return failure(request, code, transfer);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse response = std::move(transfer.response());
  // An answer with a 4xx or 5xx status is still a successful result here; only a transfer that
  // failed gives an Error.
  response.status = static_cast<int>(status);
  if (response.status == 401) {
    // Rotated credentials: the next request reads the token again or reruns the plugin.
    if (token_file_) token_file_->Invalidate();
    // Passes the credentials this request used, which tells the authenticator which ones the
    // server refused.
    if (exec_ && exec_used) exec_->Invalidate(exec_used);
  }
  return response;
}

}  // namespace

// For transports that do not stream by themselves: Do holds the whole body first, and the sink
// then gets it in one piece. CurlTransport overrides this to pass pieces on as they arrive.
Result<HttpResponse> Transport::DoStreaming(const HttpRequest& request, const BodySink& sink) {
  return deliverWhole(Do(request), sink);
}

Result<std::shared_ptr<Transport>> NewTransport(const RestConfig& config) {
  // Loading comes before Make, so a library that cannot be loaded is reported before the
  // configuration is looked at.
  if (Result<void> loaded = LoadNetworkLibraries(); !loaded.ok()) return loaded.error();
  return CurlTransport::Make(config);
}

}  // namespace regsecret::kube
