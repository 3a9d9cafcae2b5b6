/*
 * Runs a Python API server as a child process and drives it over HTTPS with libcurl. Start waits
 * for a readiness line, whose port, URL, admin token and CA the later calls depend on. Control
 * calls pass through AdminCall, which adds the token and uses Send; adminJson also parses the
 * answer. The helpers at the top translate between the C++ structs and the server's JSON. Requests
 * share one curl handle behind a mutex, and failures come back as a Result.
 */
#include "testing/test_api_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_config.h"

namespace regsecret::testing {
namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(60);  // a safety net only

// The separator goes in once out holds text: {"a", "b"} with "," gives "a,b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

Result<std::string> makeTempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the real name over the X's, so pattern is what
  // gets returned.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/regsecret-apiserver-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return Error("cannot create a directory from " + pattern);
  return pattern;
}

Result<void> writePrivateFile(const std::string& path, const std::string& content) {
  // The mode counts only when the file is created: an existing file is emptied but keeps its own
  // mode. Kubeconfigs are written through here, hence owner-only access.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error("cannot write " + path);
  size_t done = 0;
  // write may take less than it was given: if 6 of 10 bytes go out, done is 6 and the next round
  // offers the other 4. Empty content skips the loop and leaves an empty file.
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    // Zero counts as failure too, which keeps the loop from spinning without progress.
    if (n <= 0) {
      close(fd);
      return Error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return {};
}

// libcurl's write callback, called once per piece of the body. Returning a number other than size
// * count would make curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// Collects "Name: value" header lines; a new status line (after a 100
// Continue, say) starts the set again.
size_t appendHeader(char* data, size_t size, size_t count, void* sink) {
  // The sink is the headers map of the HttpAnswer that Send is filling.
  auto& headers = *static_cast<std::map<std::string, std::vector<std::string>>*>(sink);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) headers.clear();
  // The first colon splits the line, so a value may hold more of them: "Host: a:80" gives host and
  // a:80. Status lines and the blank last line usually have none and add nothing.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    // Header names ignore case, so they are stored in lower case. The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    // A repeated header keeps its values in order of arrival.
    headers[name].emplace_back(value);
  }
  return size * count;
}

const char* bodyName(Fault::Body body) {
  switch (body) {
    case Fault::Body::kStatus:
      return "status";
    case Fault::Body::kText:
      return "text";
    case Fault::Body::kJson:
      return "json";
    case Fault::Body::kEmpty:
      return "empty";
    case Fault::Body::kDrop:
      return "drop";
  }
  return "status";
}

// Leaves out fields that are not set, so the server sees only what the test chose; times is always
// sent.
nlohmann::json faultJson(const Fault& fault) {
  nlohmann::json out = {{"times", fault.times}};
  if (!fault.method.empty()) out["method"] = fault.method;
  if (!fault.path.empty()) out["path"] = fault.path;
  if (fault.request) out["request"] = fault.request;
  if (fault.skip) out["skip"] = fault.skip;
  // Status 0 means no replacement answer, so both keys stay out, as for a pure stall or delay. A
  // drop has no need of a status, so it is let through with 0.
  if (fault.status || fault.body == Fault::Body::kDrop) {
    out["status"] = fault.status;
    out["body"] = bodyName(fault.body);
  }
  if (!fault.reason.empty()) out["reason"] = fault.reason;
  if (!fault.message.empty()) out["message"] = fault.message;
  if (fault.body == Fault::Body::kText) out["text"] = fault.text;
  // The JSON text is passed on as a string; it is not parsed here.
  if (fault.body == Fault::Body::kJson) out["json"] = fault.text;
  if (!fault.content_type.empty()) out["contentType"] = fault.content_type;
  // Tests whether a value is present, not whether it is non-zero: a retry of 0 is sent. The same
  // holds for stall_after_bytes below, where 0 stalls before any of the body, while a delay of 0
  // is left out.
  if (fault.retry_after) out["retryAfter"] = *fault.retry_after;
  if (fault.delay_seconds > 0) out["delay"] = fault.delay_seconds;
  if (fault.stall_after_bytes) out["stallAfter"] = *fault.stall_after_bytes;
  if (!fault.change.is_null()) out["change"] = fault.change;
  return out;
}

nlohmann::json userJson(const TestUser& user) {
  nlohmann::json out = {{"name", user.name}, {"groups", user.groups}};
  if (user.token) out["token"] = *user.token;
  if (user.password) out["password"] = *user.password;
  // Absent rules leave the key out, while an empty list is sent as [], so the server can tell the
  // two apart.
  if (user.rules) {
    nlohmann::json rules = nlohmann::json::array();
    for (const AccessRule& rule : *user.rules) {
      nlohmann::json r = {
          {"verbs", rule.verbs}, {"resources", rule.resources}, {"namespaces", rule.namespaces}};
      if (!rule.groups.empty()) r["groups"] = rule.groups;
      rules.push_back(std::move(r));
    }
    out["rules"] = std::move(rules);
  }
  return out;
}

// A missing key and a value of another type both give an empty string, so reading the server's
// JSON does not throw.
std::string text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

// The same leniency for integers: a missing key, a string or a fraction gives 0.
int number(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Turns one entry of the server's log into a LoggedRequest. Missing fields become empty or 0, so
// fault is 0 for an entry that names none.
LoggedRequest loggedRequest(const nlohmann::json& e) {
  LoggedRequest r;
  r.n = number(e, "n");
  r.method = text(e, "method");
  r.path = text(e, "path");
  r.query = text(e, "query");
  if (auto it = e.find("params"); it != e.end() && it->is_object()) {
    for (const auto& [name, values] : it->items()) {
      if (!values.is_array()) continue;
      for (const auto& v : values)
        r.params[name].push_back(v.is_string() ? v.get<std::string>() : "");
    }
  }
  if (auto it = e.find("headers"); it != e.end() && it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      if (value.is_string()) r.headers[name] = value.get<std::string>();
    }
  }
  r.authorization = text(e, "authorization");
  auto valid = e.find("credentialsValid");
  // True only when the key is there, is a boolean and is true.
  r.credentials_valid = valid != e.end() && valid->is_boolean() && valid->get<bool>();
  r.user = text(e, "user");
  r.auth_method = text(e, "authMethod");
  r.peer = text(e, "peer");
  r.client_certificate = text(e, "clientCertificate");
  r.body = text(e, "body");
  r.status = number(e, "status");
  r.fault = number(e, "fault");
  return r;
}

}  // namespace

// Gives the first value of a repeated parameter. A missing one and an empty one look alike; params
// tells them apart.
std::string LoggedRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() || it->second.empty() ? "" : it->second.front();
}

// Ask in lower case ("content-type"), since appendHeader stores names that way. A repeated header
// gives its first value.
std::string HttpAnswer::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() || it->second.empty() ? "" : it->second.front();
}

// Unlike HttpAnswer's headers, these names are kept as the server logged them, and the match is
// exact.
std::string LoggedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

// Lies beside the binary and not in a server's own folder, so it stays when a server's folder is
// removed.
std::string TestApiServerCertDir() {
  return (std::filesystem::path(REGSECRET_BINARY).parent_path() / "testapiserver-certs").string();
}

void TestApiServer::CurlCleanup::operator()(void* handle) const { curl_easy_cleanup(handle); }

Result<std::unique_ptr<TestApiServer>> TestApiServer::Start(const TestApiServerOptions& options) {
  // A local static runs the global set-up once per process, even with several threads, and
  // remembers a failure for later calls.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return Error("curl_global_init failed");
  const std::string python = REGSECRET_TEST_PYTHON;
  if (python.empty()) return Error("no python3 was found when the build was configured");

  // The object owns everything made from here on: an early error return destroys it, which ends
  // the child and removes the folder.
  std::unique_ptr<TestApiServer> server(new TestApiServer());
  Result<std::string> dir = makeTempDir();
  if (!dir.ok()) return dir.error();
  server->dir_ = *dir;
  server->kubeconfig_ = server->dir_ + "/kubeconfig";
  server->export_group_ = REGSECRET_EXPORT_API_GROUP;

  ProcessOptions run;
  run.executable = python;
  // -I -S: no site packages and no user environment; the server needs only
  // the standard library, and this halves its start time.
  run.args = {"-I",
              "-S",
              std::string(REGSECRET_SOURCE_DIR) + "/tools/testapiserver/server.py",
              "--cert-dir",
              TestApiServerCertDir(),
              "--kubeconfig",
              server->kubeconfig_,
              "--user",
              options.user,
              "--export-group",
              server->export_group_,
              "--aggregated",
              options.aggregated.empty() ? "none" : joined(options.aggregated, ","),
              "--watch-stdin",
              "--parent-pid",
              std::to_string(getpid())};
  if (!options.context_namespace.empty()) {
    run.args.insert(run.args.end(), {"--context-namespace", options.context_namespace});
  }
  if (!options.namespaces.empty()) {
    run.args.insert(run.args.end(), {"--namespaces", joined(options.namespaces, ",")});
  }
  for (const std::string& fixture : options.fixtures) {
    run.args.insert(run.args.end(), {"--fixture", fixture});
  }
  if (!options.config_file.empty())
    run.args.insert(run.args.end(), {"--config", options.config_file});
  if (!options.export_group_served) run.args.push_back("--no-export-group");
  if (options.accept_protobuf) run.args.push_back("--accept-protobuf");
  run.args.insert(run.args.end(), options.extra_args.begin(), options.extra_args.end());
  // This is the file ServerLog reads.
  run.stderr_path = server->dir_ + "/server.log";

  Result<std::unique_ptr<Subprocess>> process = Subprocess::Start(run);
  if (!process.ok()) return process.error().Wrap("cannot start the test API server");
  server->process_ = std::move(*process);
  // The server prints one JSON line when it listens; standard input stays
  // open so that the server ends when this process does.
  Result<size_t> ready = server->process_->WaitForOutput("\n", 0, kReadyTimeout);
  if (!ready.ok()) {
    // The log is copied into the message now, because returning destroys the object and its
    // folder.
    return ready.error().Wrap("the test API server did not start (log: " + server->ServerLog() +
                              ")");
  }
  // Parses only the output up to the reported position; a newline there is mere whitespace to
  // JSON. Bad text gives a discarded value, which is not an object.
  nlohmann::json line =
      nlohmann::json::parse(server->process_->out().substr(0, *ready), nullptr, false);
  if (!line.is_object()) return Error("bad readiness line: " + server->process_->out());
  server->port_ = number(line, "port");
  server->url_ = text(line, "url");
  server->admin_token_ = text(line, "adminToken");
  server->ca_pem_ = text(line, "ca");
  // Send takes the CA from memory; the file serves users that need a path.
  server->ca_file_ = server->dir_ + "/ca.crt";
  if (Result<void> w = writePrivateFile(server->ca_file_, server->ca_pem_); !w.ok())
    return w.error();
  server->curl_.reset(curl_easy_init());
  if (!server->curl_) return Error("curl_easy_init failed");
  return server;
}

TestApiServer::~TestApiServer() {
  // The child goes first, so that it is not still writing its log while the folder is being
  // removed.
  process_.reset();  // kills the server by its pid and reaps it
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// May be called while the server runs, and then gives what has been written so far; a file that
// cannot be read gives an empty string.
std::string TestApiServer::ServerLog() const {
  std::ifstream in(dir_ + "/server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An answer with any HTTP status is a success here, a 404 or 500 included. Only a failed transfer
// is an Error, so callers check status themselves.
Result<HttpAnswer> TestApiServer::Send(const std::string& method, const std::string& path,
                                       const std::string& body,
                                       const std::vector<std::string>& headers) {
  // A curl handle must not be used by two threads at once, so the lock is held for the whole
  // transfer and parallel calls wait their turn.
  std::lock_guard<std::mutex> lock(curl_mutex_);
  CURL* h = curl_.get();
  // Without the reset, options of the last request, such as its body, would carry over into this
  // one.
  curl_easy_reset(h);  // keeps the open connection
  std::string url = url_ + path;
  HttpAnswer answer;
  curl_blob ca{const_cast<char*>(ca_pem_.data()), ca_pem_.size(), CURL_BLOB_COPY};
  // A name with nothing after the colon removes the header curl would add itself, so a large body
  // is not held back for a 100 Continue.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  // curl keeps only a pointer to the list, so it must live until the transfer is over; it is freed
  // on every return.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list,
                                                                          curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    // curl does not copy the body, which the caller's string keeps alive through the call. The
    // explicit size lets zero bytes pass.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // In seconds, for the whole transfer: a server that stalls ends in an error instead of a hang.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.headers);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return Error(method + " " + path + ": " + curl_easy_strerror(rc));
  // curl writes a long through this pointer, so status has to be one.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// Returns the raw answer text. A null body sends none, while an empty object sends "{}". A status
// of 300 or more becomes an Error that carries the server's answer.
Result<std::string> TestApiServer::AdminCall(const std::string& method, const std::string& path,
                                             const nlohmann::json& body) {
  Result<HttpAnswer> answer =
      Send(method, "/__test/" + path, body.is_null() ? "" : body.dump(),
           {"X-Test-Admin-Token: " + admin_token_, "Content-Type: application/json"});
  if (!answer.ok()) return answer.error().Wrap("admin call");
  if (answer->status >= 300) {
    return Error("admin " + method + " " + path + ": HTTP " + std::to_string(answer->status) +
                 ": " + answer->body);
  }
  return std::move(answer->body);
}

// Accepts only a JSON object as the answer, so callers may look up keys in it; an array or a bare
// value is an Error.
Result<nlohmann::json> TestApiServer::adminJson(const std::string& method, const std::string& path,
                                                const nlohmann::json& body) {
  Result<std::string> raw = AdminCall(method, path, body);
  if (!raw.ok()) return raw.error();
  nlohmann::json doc = nlohmann::json::parse(*raw, nullptr, false);
  if (!doc.is_object())
    return Error("admin " + method + " " + path + ": answer is not JSON: " + *raw);
  return doc;
}

Result<void> TestApiServer::Reset(const std::vector<std::string>& namespaces) {
  nlohmann::json body = nlohmann::json::object();
  // Without namespaces the body is "{}", which leaves the choice to the server.
  if (!namespaces.empty()) body["namespaces"] = namespaces;
  Result<nlohmann::json> r = adminJson("POST", "reset", body);
  if (!r.ok()) return r.error();
  return {};
}

Result<nlohmann::json> TestApiServer::Preload(const nlohmann::json& objects) {
  nlohmann::json body = objects;
  // A single object, known by its "kind", is wrapped into a list of one; other input is sent as
  // given.
  if (objects.is_object() && objects.contains("kind")) body = nlohmann::json::array({objects});
  Result<nlohmann::json> r = adminJson("POST", "objects", body);
  if (!r.ok()) return r.error();
  return (*r)["items"];
}

Result<nlohmann::json> TestApiServer::Objects(const std::string& resource, const std::string& ns,
                                              const std::string& name) {
  std::string query;
  // Adds one filter and skips empty ones: ("secrets", "team-a", "") becomes
  // ?resource=secrets&namespace=team-a.
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    // Escaping keeps a & or = inside a value from splitting the query. The text belongs to curl
    // and goes back through curl_free.
    char* escaped = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
    query += (query.empty() ? "?" : "&") + std::string(key) + "=" + escaped;
    curl_free(escaped);
  };
  add("resource", resource);
  add("namespace", ns);
  add("name", name);
  Result<nlohmann::json> r = adminJson("GET", "objects" + query);
  if (!r.ok()) return r.error();
  return (*r)["items"];
}

Result<std::optional<nlohmann::json>> TestApiServer::Object(const std::string& resource,
                                                            const std::string& ns,
                                                            const std::string& name) {
  Result<nlohmann::json> items = Objects(resource, ns, name);
  if (!items.ok()) return items.error();
  // No match is a success holding an empty optional, so that callers can tell it from a failed
  // query.
  if (items->empty()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>((*items)[0]);
}

Result<void> TestApiServer::AddUser(const TestUser& user) {
  Result<nlohmann::json> r = adminJson("POST", "users", userJson(user));
  if (!r.ok()) return r.error();
  return {};
}

Result<void> TestApiServer::SetAnonymous(bool enabled) {
  Result<nlohmann::json> r = adminJson("POST", "anonymous", {{"enabled", enabled}});
  if (!r.ok()) return r.error();
  return {};
}

Result<std::string> TestApiServer::Kubeconfig(const std::string& user, const std::string& ns) {
  nlohmann::json body = {{"user", user}};
  if (!ns.empty()) body["namespace"] = ns;
  // Uses AdminCall because the caller wants the answer's text itself, unparsed.
  return AdminCall("POST", "kubeconfig", body);
}

// The file lies in the server's folder and goes when the server object does. Using a file name
// again overwrites the earlier file.
Result<std::string> TestApiServer::WriteKubeconfig(const std::string& user,
                                                   const std::string& file_name,
                                                   const std::string& ns) {
  Result<std::string> text = Kubeconfig(user, ns);
  if (!text.ok()) return text.error();
  std::string path = dir_ + "/" + file_name;
  if (Result<void> w = writePrivateFile(path, *text); !w.ok()) return w.error();
  return path;
}

// The returned id is what RemoveFault takes to withdraw this fault.
Result<int> TestApiServer::InjectFault(const Fault& fault) {
  Result<nlohmann::json> r = adminJson("POST", "faults", faultJson(fault));
  if (!r.ok()) return r.error();
  return number(*r, "id");
}

// Sets only these four fields; how often the fault strikes is Fault's default for times.
Result<int> TestApiServer::FailNext(const std::string& method, const std::string& path, int status,
                                    const std::string& message) {
  Fault fault;
  fault.method = method;
  fault.path = path;
  fault.status = status;
  fault.message = message;
  return InjectFault(fault);
}

Result<void> TestApiServer::RemoveFault(int id) {
  Result<nlohmann::json> r = adminJson("DELETE", "faults/" + std::to_string(id));
  if (!r.ok()) return r.error();
  return {};
}

Result<void> TestApiServer::ClearFaults() {
  Result<nlohmann::json> r = adminJson("DELETE", "faults");
  if (!r.ok()) return r.error();
  return {};
}

// Sends only the settings to change; the setters below are built on it.
Result<nlohmann::json> TestApiServer::UpdateSettings(const nlohmann::json& changes) {
  return adminJson("POST", "settings", changes);
}

// status_body picks the form of the answer for a group that is not served: (false, true) sends
// exportServed false with the style "status", (false, false) the style "text".
Result<void> TestApiServer::SetExportGroupServed(bool served, bool status_body) {
  Result<nlohmann::json> r = UpdateSettings(
      {{"exportServed", served}, {"missingGroupStyle", status_body ? "status" : "text"}});
  if (!r.ok()) return r.error();
  return {};
}

Result<void> TestApiServer::SetAggregatedDiscovery(const std::vector<std::string>& versions) {
  Result<nlohmann::json> r = UpdateSettings({{"aggregated", versions}});
  if (!r.ok()) return r.error();
  return {};
}

Result<void> TestApiServer::SetAcceptProtobuf(bool accept) {
  Result<nlohmann::json> r = UpdateSettings({{"acceptProtobuf", accept}});
  if (!r.ok()) return r.error();
  return {};
}

Result<std::vector<LoggedRequest>> TestApiServer::Requests() {
  Result<nlohmann::json> r = adminJson("GET", "requests");
  if (!r.ok()) return r.error();
  std::vector<LoggedRequest> out;
  // Keeps the server's order. An answer without items reads as null and gives an empty list.
  for (const nlohmann::json& entry : (*r)["items"]) out.push_back(loggedRequest(entry));
  return out;
}

Result<void> TestApiServer::ClearRequests() {
  Result<nlohmann::json> r = adminJson("DELETE", "requests");
  if (!r.ok()) return r.error();
  return {};
}

Result<std::map<std::string, int>> TestApiServer::DiscoveryCounts() {
  Result<nlohmann::json> r = adminJson("GET", "discovery");
  if (!r.ok()) return r.error();
  std::map<std::string, int> out;
  // items() only refers to the document, which r keeps alive through the loop.
  for (const auto& [path, count] : (*r)["counts"].items()) {
    out[path] = count.is_number_integer() ? count.get<int>() : 0;
  }
  return out;
}

}  // namespace regsecret::testing
