/*
 * Gets client credentials by running an external plugin and caches them within the process. For
 * checks the API version, describes the cluster if that is wanted, and returns the authenticator
 * shared by equal configurations. Credentials returns the cached result while it has not expired
 * and otherwise calls run, which passes a request in the KUBERNETES_EXEC_INFO variable and hands
 * the plugin's standard output to parseOutput. Invalidate drops a cached result before its time.
 * The cache is guarded by mutex_, and the registry of authenticators by a lock of its own.
 */
#include "kube/exec_credential.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "kube/local_file.h"
#include "kube/pem.h"
#include "platform/subprocess.h"

namespace regsecret::kube {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr char kV1[] = "client.authentication.k8s.io/v1";
constexpr char kV1beta1[] = "client.authentication.k8s.io/v1beta1";

constexpr char kInstallHelp[] =
    "\n\nIt looks like you are trying to use a client-go credential plugin that is not "
    "installed.\n\n"
    "To learn more about this feature, consult the documentation available at:\n"
    "      "
    "https://kubernetes.io/docs/reference/access-authn-authz/authentication/"
    "#client-go-credential-plugins";

// The cluster facts a plugin gets with provideClusterInfo: the CA goes as
// data even when the configuration names a file.
Result<std::string> clusterInfo(const RestConfig& config) {
  std::string ca = config.ca_data;
  // Inline data wins; the file is read when there is none, and a failed read ends in an error
  // instead of a description that lacks its CA.
  if (ca.empty() && !config.ca_file.empty()) {
    Result<std::string> file = ReadLocalFile(config.ca_file);
    if (!file.ok()) return file.error().Wrap("failed to load CA bundle for execProvider");
    ca = std::move(*file);
  }
  OrderedJson cluster = OrderedJson::object();
  cluster["server"] = config.host;
  if (!config.server_name.empty()) cluster["tls-server-name"] = config.server_name;
  if (config.insecure) cluster["insecure-skip-tls-verify"] = true;
  if (!ca.empty()) cluster["certificate-authority-data"] = Base64Encode(ca);
  if (!config.proxy_url.empty()) cluster["proxy-url"] = config.proxy_url;
  if (config.disable_compression) cluster["disable-compression"] = true;
  if (!config.exec->cluster_config.empty()) {
    // The form of parse that does not throw: text that is not JSON comes back as discarded, and
    // the plugin then gets no config entry.
    OrderedJson extension = OrderedJson::parse(config.exec->cluster_config, nullptr, false);
    if (!extension.is_discarded()) cluster["config"] = std::move(extension);
  }
  // By default dump throws on invalid UTF-8; with replace it writes U+FFFD in its place.
  return cluster.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Two configurations share an authenticator when this text is equal. JSON quoting keeps the fields
// apart, so the args {"a b"} and {"a", "b"} give different keys where plain joining would not.
std::string cacheKey(const ExecConfig& exec, const std::string& cluster) {
  OrderedJson key = {{"apiVersion", exec.api_version},
                     {"command", exec.command},
                     {"args", exec.args},
                     {"env", exec.env},
                     {"mode", exec.interactive_mode},
                     {"cluster", cluster}};
  return key.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "
// and ends them with the text it last read, which could be part of a token.
std::string jsonMessage(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find("] ");
    if (end != std::string::npos) text = text.substr(end + 2);
  }
  return text.substr(0, text.find("; last read:"));
}

// A field of another type counts as absent: "token": 123 reads as the empty string, just like no
// token at all.
std::string stringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::shared_ptr<const ExecCredentials>> parseOutput(const ExecConfig& exec,
                                                           const std::string& output) {
  nlohmann::json answer;
  // The parser would end the input at a NUL byte and read what came before.
  if (output.find('\0') != std::string::npos)
    return Error(
        "decoding stdout: couldn't get version/kind; json parse error: invalid character NUL");
  try {
    answer = nlohmann::json::parse(output);
  } catch (const nlohmann::json::exception& e) {
    return Error("decoding stdout: couldn't get version/kind; json parse error: " + jsonMessage(e));
  }
  if (!answer.is_object())
    return Error("decoding stdout: couldn't get version/kind; json parse error: not an object");
  // The answer is never quoted in a message: it may hold the token.
  const std::string kind = stringField(answer, "kind");
  const std::string api_version = stringField(answer, "apiVersion");
  if (kind.empty()) return Error("decoding stdout: Object 'Kind' is missing");
  // The version is compared before the kind, so a v1beta1 answer to a configuration for v1 is
  // reported as a version mismatch, whatever kind it names.
  if (api_version != exec.api_version) {
    return Error("exec plugin is configured to use API version " + exec.api_version +
                 ", plugin returned version " + api_version);
  }
  if (kind != "ExecCredential") {
    return Error("decoding stdout: no kind \"" + kind + "\" is registered for version \"" +
                 api_version + "\"");
  }
  auto status = answer.find("status");
  if (status == answer.end() || status->is_null())
    return Error("exec plugin didn't return a status field");
  if (!status->is_object()) return Error("decoding stdout: status is not an object");

  auto credentials = std::make_shared<ExecCredentials>();
  credentials->token = SecretString(stringField(*status, "token"));
  credentials->client_certificate = stringField(*status, "clientCertificateData");
  credentials->client_key = SecretString(stringField(*status, "clientKeyData"));
  if (credentials->token.empty() && credentials->client_certificate.empty() &&
      credentials->client_key.empty()) {
    return Error("exec plugin didn't return a token or cert/key pair");
  }
  // True when exactly one of the two is empty. A token alone passes, and so does a token with a
  // full pair.
  if (credentials->client_certificate.empty() != credentials->client_key.empty()) {
    return Error("exec plugin returned only certificate or key, not both");
  }
  // Without a timestamp expiry stays unset, and stillValid then accepts the result until
  // Invalidate drops it. A string that cannot be parsed is an error instead, so that it is not
  // mistaken for credentials without an expiry.
  const std::string expiry = stringField(*status, "expirationTimestamp");
  if (!expiry.empty()) {
    credentials->expiry = ParseRfc3339(expiry);
    if (!credentials->expiry)
      return Error("decoding stdout: invalid expirationTimestamp \"" + expiry + "\"");
  }
  if (!credentials->client_certificate.empty()) {
    Result<void> pair =
        CheckKeyPair(credentials->client_certificate, credentials->client_key.Reveal());
    if (!pair.ok()) return pair.error().Wrap("failed parsing client key/certificate");
  }
  return std::shared_ptr<const ExecCredentials>(std::move(credentials));
}

bool stillValid(const ExecCredentials& credentials) {
  return !credentials.expiry || std::chrono::system_clock::now() < *credentials.expiry;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years start in March here, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted first to round down: -1
  // gives era -1, not 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on have 153 days, which yields the pattern of 31 and 30: March 1 is day
  // 0, April 1 day 31, May 1 day 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 moves day 0 to 1970-01-01: that date gives era 4 and
  // doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

Result<std::shared_ptr<const ExecCredentials>> ParseExecCredentialOutput(
    const ExecConfig& exec, const std::string& output) {
  return parseOutput(exec, output);
}

std::optional<std::chrono::system_clock::time_point> ParseRfc3339(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // consumed must be 19, the length of YYYY-MM-DDTHH:MM:SS, because %2d also takes a single digit:
  // "2024-1-02T03:04:05" fills all six fields but ends at 18.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt]%2d:%2d:%2d%n", &year, &month, &day, &hour,
                  &minute, &second, &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  // Second 60 is let in for leap seconds; 23:59:60 comes out as 00:00:00 of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  size_t pos = 19;
  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    double scale = 0.1;
    // ".25" adds 2 * 0.1 and 5 * 0.01. Digits finer than the clock's resolution are lost in the
    // cast at the end.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  long long offset = 0;
  // A zone is required and must end the text; a time without one is refused, since it names no
  // single instant.
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z') && pos + 1 == text.size()) {
    offset = 0;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') &&
             text[pos + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59)
      return std::nullopt;
    offset = (text[pos] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z.
  long long seconds =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
      hour * 3600LL + minute * 60LL + second - offset;
  // The clock counts nanoseconds and ends in 2262: later times are "never".
  using Clock = std::chrono::system_clock;
  // Stopping one second below the maximum leaves room for the fraction, which is added after this
  // check.
  const long long limit =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (seconds >= limit) return Clock::time_point::max();
  if (seconds <= -limit) return Clock::time_point::min();
  auto point = Clock::time_point(std::chrono::seconds(seconds));
  return point +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fraction));
}

ExecAuthenticator::ExecAuthenticator(ExecConfig exec, std::string exec_info_cluster,
                                     bool stdin_is_terminal)
    : exec_(std::move(exec)),
      cluster_json_(std::move(exec_info_cluster)),
      stdin_is_terminal_(stdin_is_terminal) {}

Result<std::shared_ptr<ExecAuthenticator>> ExecAuthenticator::For(const RestConfig& config,
                                                                  bool stdin_is_terminal) {
  const ExecConfig& exec = *config.exec;
  if (exec.api_version != kV1 && exec.api_version != kV1beta1) {
    return Error("exec plugin: invalid apiVersion \"" + exec.api_version + "\"");
  }
  std::string cluster;
  if (exec.provide_cluster_info) {
    Result<std::string> info = clusterInfo(config);
    if (!info.ok()) return info.error();
    cluster = std::move(*info);
  }
  // One authenticator per plugin configuration and cluster for the whole
  // process, so every transport shares the cached credentials.
  static std::mutex* registry_mutex = new std::mutex();
  // Both objects are allocated and never freed, so no destructor runs at exit while another thread
  // might still use them.
  static auto* registry = new std::map<std::string, std::shared_ptr<ExecAuthenticator>>();
  std::lock_guard<std::mutex> lock(*registry_mutex);
  std::shared_ptr<ExecAuthenticator>& slot = (*registry)[cacheKey(exec, cluster)];
  if (!slot)
    slot = std::make_shared<ExecAuthenticator>(exec, std::move(cluster), stdin_is_terminal);
  return slot;
}

// The lock is held while the plugin runs, so callers that arrive meanwhile wait and can then use
// its result rather than start the plugin a second time. A failure is not cached: the next call
// runs the plugin again.
Result<std::shared_ptr<const ExecCredentials>> ExecAuthenticator::Credentials() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cached_ && stillValid(*cached_)) return cached_;
  Result<std::shared_ptr<const ExecCredentials>> fresh = run();
  if (!fresh.ok()) return fresh;
  cached_ = *fresh;
  return fresh;
}

// Takes the credentials the caller used: if another thread has fetched new ones since, the
// pointers differ and the new ones stay cached.
void ExecAuthenticator::Invalidate(const std::shared_ptr<const ExecCredentials>& used) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cached_ == used) cached_.reset();
}

Result<std::shared_ptr<const ExecCredentials>> ExecAuthenticator::run() {
  bool interactive = false;
  // An empty mode means IfAvailable. A mode other than the two tested below leaves the plugin
  // non-interactive.
  const std::string& mode =
      exec_.interactive_mode.empty() ? std::string("IfAvailable") : exec_.interactive_mode;
  if (mode == "IfAvailable") {
    interactive = stdin_is_terminal_;
  } else if (mode == "Always") {
    if (!stdin_is_terminal_) {
      return Error("exec plugin cannot support interactive mode: standard input is not a terminal");
    }
    interactive = true;
  }

  OrderedJson input = {{"kind", "ExecCredential"}, {"apiVersion", exec_.api_version}};
  OrderedJson spec = OrderedJson::object();
  if (!cluster_json_.empty()) spec["cluster"] = OrderedJson::parse(cluster_json_);
  spec["interactive"] = interactive;
  input["spec"] = std::move(spec);

  platform::SubprocessOptions options;
  options.argv.push_back(exec_.command);
  options.argv.insert(options.argv.end(), exec_.args.begin(), exec_.args.end());
  options.env = exec_.env;
  options.env.emplace_back("KUBERNETES_EXEC_INFO",
                           input.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  options.connect_stdin = interactive;
  options.max_output_bytes = kMaxExecOutputBytes;

  Result<platform::SubprocessResult> ran = platform::RunCapturingOutput(options);
  if (!ran.ok()) return ran.error().Wrap("exec");
  // Checked before the exit code, so that a missing program is answered with the install help
  // rather than a bare number.
  if (ran->program_not_found) {
    std::string message = "exec: executable " + exec_.command + " not found" + kInstallHelp;
    if (!exec_.install_hint.empty()) message += "\n\n" + exec_.install_hint;
    return Error(message);
  }
  if (ran->output_too_long) {
    return Error("exec: executable " + exec_.command + " wrote more than " +
                 std::to_string(kMaxExecOutputBytes) + " bytes to its standard output");
  }
  if (ran->exit_code != 0) {
    return Error("exec: executable " + exec_.command + " failed with exit code " +
                 std::to_string(ran->exit_code));
  }
  return parseOutput(exec_, ran->output.Reveal());
}

}  // namespace regsecret::kube
