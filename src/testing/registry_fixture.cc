/*
 * Runs the plugin's executable as a child process against a shared test cluster, then looks at
 * what it printed, stored and requested. Run and Start go through ClaimTarget, which works out the
 * Secret the words would write, and then processOptions, which builds the child's environment. One
 * cluster serves a suite: SetUpTestSuite opens it, SetUp resets it and TearDownTestSuite destroys
 * it. Lookups that fail record a test failure and hand back an empty value, so the calling test
 * goes on and must expect one.
 */
#include "testing/registry_fixture.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/base64.h"
#include "base/env.h"
#include "platform/environment.h"
#include "testing/result_assertions.h"

namespace regsecret::testing {

std::string ExistingExportWarning(const std::string& scope) {
  return "!  Warning: SecretExport with the same name exists already, given secret contents will "
         "be available to " +
         scope +
         ". If you decide not to proceed, you can either delete the SecretExport or specify a "
         "different secret name.\n\n \n";
}

// Takes the payload as plain text and encodes it here, so a caller must not pass base64.
nlohmann::json RegistrySecretJson(const std::string& ns, const std::string& name,
                                  const std::string& payload, const std::string& created) {
  nlohmann::json secret = {{"apiVersion", "v1"},
                           {"kind", "Secret"},
                           {"metadata", {{"name", name}, {"namespace", ns}}},
                           {"type", "kubernetes.io/dockerconfigjson"},
                           {"data", {{".dockerconfigjson", Base64Encode(payload)}}}};
  if (!created.empty()) secret["metadata"]["creationTimestamp"] = created;
  return secret;
}

std::string CreatedAgo(std::chrono::seconds elapsed) {
  // A positive span lies in the past: 90 s at 12:00:00 gives 11:58:30, and -90 s gives 12:01:30.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - elapsed);
  std::tm utc{};
  // Converting to UTC, not local time, is what makes the literal Z in the format below true.
  gmtime_r(&seconds, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An empty username or password is left out of the entry, not written as an empty string. For
// server r, user u and password p the text is {"auths":{"r":{"username":"u","password":"p"}}},
// compact and on one line. A plain nlohmann::json would sort the keys and put password first.
std::string PayloadJson(const std::string& server, const std::string& username,
                        const std::string& password) {
  // In the plugin's member order: username, then password.
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  if (!username.empty()) entry["username"] = username;
  if (!password.empty()) entry["password"] = password;
  nlohmann::ordered_json auths = nlohmann::ordered_json::object();
  auths[server] = entry;
  return nlohmann::ordered_json{{"auths", auths}}.dump();
}

nlohmann::json SecretExportJson(const std::string& ns, const std::string& name,
                                const nlohmann::json& spec) {
  return {{"apiVersion", kExportApiVersion},
          {"kind", "SecretExport"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec", spec}};
}

// A raw pointer to the owner has no destructor to run at process exit, so the cluster ends in
// TearDownTestSuite and not during static destruction.
std::unique_ptr<TestCluster>* RegistryE2ETest::cluster_ = nullptr;

void RegistryE2ETest::SetUpTestSuite() {
  // An open cluster is kept; opening a second one here would lose the pointer to the first.
  if (cluster_ != nullptr) return;
  Result<std::unique_ptr<TestCluster>> cluster = OpenTestCluster();
  // On failure this returns with cluster_ still null, which SetUp then reports for the test.
  ASSERT_OK(cluster);
  cluster_ = new std::unique_ptr<TestCluster>(std::move(cluster).value());
}

void RegistryE2ETest::TearDownTestSuite() {
  delete cluster_;
  // Back to null, so that a later suite in the same process opens a cluster of its own and does
  // not use the deleted one.
  cluster_ = nullptr;
}

void RegistryE2ETest::SetUp() {
  // Must come before Cluster(), which dereferences the pointer unchecked. A fatal failure in SetUp
  // also keeps the test's body from running.
  ASSERT_NE(nullptr, cluster_) << "the cluster could not be used";
  ASSERT_OK(Cluster().Reset());
}

TestCluster& RegistryE2ETest::Cluster() { return **cluster_; }

// Returns a reference, so there is no value to give back when the cluster has no test API server:
// the failure is recorded and the process aborts.
TestApiServer& RegistryE2ETest::Server() {
  TestApiServer* server = Cluster().test_api_server();
  if (server == nullptr) {
    ADD_FAILURE() << "a test that needs the test API server runs against a real one";
    abort();
  }
  return *server;
}

// A failed ASSERT_OK returns from this method only; the calling test carries on with the failure
// recorded.
void RegistryE2ETest::ResetCluster() { ASSERT_OK(Cluster().Reset()); }

// Builds the child's settings in layers, and the order decides who wins: the fixture's defaults,
// then options.env over them, then options.unset_env over both.
ProcessOptions RegistryE2ETest::processOptions(const std::vector<std::string>& args,
                                               const RunOptions& options) {
  ProcessOptions process;
  process.executable = REGSECRET_BINARY;
  process.args = args;
  process.timeout = options.timeout;
  if (!options.executable.empty()) {
    process.executable = options.executable;
    const std::string binary = REGSECRET_BINARY;
    // Cuts the file name off the binary's path: /build/bin/registry-secret puts /build/bin first
    // on PATH, ahead of any other folder that holds a program of that name.
    process.env["PATH"] = binary.substr(0, binary.rfind('/')) + ":" + platform::ProcessEnv().Get("PATH");
  }
  process.terminal = options.terminal;
  process.stdin_data = options.stdin_data;
  process.steps = options.steps;
  // Whatever the developer's shell holds must not change what the plugin
  // prints or where it connects.
  process.unset_env = {"SKIP_TARVO_CHECK",
                       "NO_COLOR",
                       "ZOL_CLI_NO_COLOR",
                       "ZOL_CLI_LOG_LEVEL",
                       "ZOL_CLI_INVOKED_GROUP",
                       "ZOL_CLI_INVOKED_COMMAND",
                       "ZOL_CLI_COMMAND_MAPPED_FROM",
                       "KUBERNETES_SERVICE_HOST",
                       "KUBERNETES_SERVICE_PORT",
                       "WT_SESSION",
                       "HTTPS_PROXY",
                       "https_proxy",
                       "HTTP_PROXY",
                       "http_proxy",
                       "ALL_PROXY",
                       "all_proxy"};
  process.env["HOME"] = Cluster().dir();
  process.env["TERM"] = "xterm";
  process.env["XDG_CACHE_HOME"] = options.cache_dir;
  if (options.cache_dir.empty()) {
    // The cluster's folder may be shared by test processes (the control
    // plane's is): the process is part of the name.
    static int runs = 0;
    // The counter is raised before use: the second such run in process 4242 gets
    // <dir>/cache-4242-2. Reusing a name would let one run find the discovery cache of another.
    process.env["XDG_CACHE_HOME"] = Cluster().dir() + "/cache-" + std::to_string(getpid()) + "-" +
                                    std::to_string(++runs);
  }
  process.env["KUBECONFIG"] =
      options.kubeconfig.empty() ? Cluster().kubeconfig() : options.kubeconfig;
  for (const auto& [name, value] : options.env) {
    process.env[name] = value;
    // A name the test sets also leaves the removal list, or it would stand in both. With
    // NO_COLOR=1 in options.env, the child is meant to see it although the list above names it.
    std::erase(process.unset_env, name);
  }
  for (const std::string& name : options.unset_env) {
    // Erasing drops a default or an options.env value, and adding the name to the list covers one
    // held by the developer's shell.
    process.env.erase(name);
    process.unset_env.push_back(name);
  }
  return process;
}

namespace {

// The namespace and name of the Secret (and SecretExport) that the plugin
// would write or delete when run with these words: add, update or delete.
std::optional<std::pair<std::string, std::string>> writeTarget(
    const std::vector<std::string>& args) {
  // Options whose value is the next word. One missing here would have its value counted as a plain
  // word: without -n in the set, "registry add -n team-a creds" would yield team-a as the Secret's
  // name.
  static const std::set<std::string> kWithValue = {
      "-n",         "--namespace", "--kubeconfig",    "--verbose",          "--server",
      "--username", "--password",  "--password-file", "--password-env-var", "-o",
      "--output"};
  std::vector<std::string> words;
  std::string ns = "default";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    bool is_namespace = false;
    // Words after "--" are not looked at.
    if (arg == "--") break;
    if (kWithValue.contains(arg)) {
      is_namespace = arg == "-n" || arg == "--namespace";
      // Stepping i takes the value out of the loop's sight. An option that ends the list gets an
      // empty value, without reading past the end.
      value = i + 1 < args.size() ? args[++i] : "";
    } else if (arg.starts_with("--namespace=")) {
      is_namespace = true;
      // 12 is the length of "--namespace=", so "--namespace=team-a" leaves team-a.
      value = arg.substr(12);
    } else if (arg.starts_with("-n") && !arg.starts_with("--")) {
      is_namespace = true;
      // The joined short form: "-nteam-a" leaves team-a. A lone "-n" has been taken by the set
      // above.
      value = arg.substr(2);
    } else if (!arg.starts_with("-")) {
      // Other words with a dash, "--name=value" forms included, match no branch and are dropped.
      words.push_back(arg);
    }
    // The last namespace given wins.
    if (is_namespace) ns = value;
  }
  // Three plain words are needed: "registry add creds -n team-a" gives (team-a, creds), while
  // "registry list" gives nothing to claim.
  if (words.size() < 3 || words[0] != "registry") return std::nullopt;
  if (words[1] != "add" && words[1] != "update" && words[1] != "delete") return std::nullopt;
  return std::make_pair(ns, words[2]);
}

}  // namespace

// True means the run may go ahead, also when there is nothing to claim. Words for another
// executable, such as a shell, are not in the plugin's form, so they are not parsed and nothing is
// claimed for them.
bool RegistryE2ETest::ClaimTarget(const std::vector<std::string>& args,
                                  const RunOptions& options) {
  if (!options.executable.empty()) return true;
  const auto target = writeTarget(args);
  if (!target) return true;
  Result<void> claimed = Cluster().Claim(target->first, target->second);
  EXPECT_OK(claimed);
  return claimed.ok();
}

ProcessResult RegistryE2ETest::Run(const std::vector<std::string>& args,
                                   const RunOptions& options) {
  // A refused claim has already failed the test; the child is not started and the caller gets a
  // default result.
  if (!ClaimTarget(args, options)) return ProcessResult{};
  Result<ProcessResult> result = RunProcess(processOptions(args, options));
  EXPECT_OK(result);
  return result.ok() ? *result : ProcessResult{};
}

// The caller owns the child and must check for null, which stands for a refused claim or a failed
// start.
std::unique_ptr<Subprocess> RegistryE2ETest::Start(const std::vector<std::string>& args,
                                                   const RunOptions& options) {
  if (!ClaimTarget(args, options)) return nullptr;
  Result<std::unique_ptr<Subprocess>> child = Subprocess::Start(processOptions(args, options));
  EXPECT_OK(child);
  return child.ok() ? std::move(*child) : nullptr;
}

void RegistryE2ETest::Preload(const nlohmann::json& objects) {
  ASSERT_OK(Cluster().Preload(objects));
}

nlohmann::json RegistryE2ETest::Stored(const std::string& resource, const std::string& ns,
                                       const std::string& name) {
  Result<std::optional<nlohmann::json>> object = Cluster().Object(resource, ns, name);
  EXPECT_OK(object);
  // Two layers are unwrapped: the Result fails when the query did, the optional is empty when
  // there is no such object. Both come back as null, but only the first fails the test.
  return object.ok() && object->has_value() ? **object : nlohmann::json();
}

std::string RegistryE2ETest::StoredPayload(const std::string& ns, const std::string& name) {
  nlohmann::json secret = Stored("secrets", ns, name);
  // Stored may return null, so the type is checked first. A Secret without data gets a null "data"
  // in this local copy, contains is then false, and the answer is empty.
  if (!secret.is_object() || !secret["data"].contains(".dockerconfigjson")) return "";
  Result<std::string> payload =
      Base64Decode(secret["data"][".dockerconfigjson"].get<std::string>());
  EXPECT_OK(payload);
  return payload.ok() ? *payload : "";
}

// One list per resource, Secrets first. The fixed order lets two snapshots be compared with ==; a
// list that could not be read is left out and fails the test.
nlohmann::json RegistryE2ETest::StoredObjects() {
  nlohmann::json all = nlohmann::json::array();
  for (const char* resource : {"secrets", "secretexports"}) {
    Result<nlohmann::json> objects = Cluster().Objects(resource);
    EXPECT_OK(objects);
    if (objects.ok()) all.push_back(*objects);
  }
  return all;
}

std::string RegistryE2ETest::RestrictedKubeconfig(const std::string& user,
                                                  const std::vector<AccessRule>& rules) {
  Result<std::string> path = Cluster().UserKubeconfig(user, rules);
  EXPECT_OK(path);
  return path.ok() ? *path : "";
}

void RegistryE2ETest::ClearRequests() { ASSERT_OK(Cluster().ClearRequests()); }

std::vector<LoggedRequest> RegistryE2ETest::Requests() {
  Result<std::vector<LoggedRequest>> log = Cluster().Requests();
  EXPECT_OK(log);
  return log.ok() ? *log : std::vector<LoggedRequest>{};
}

void RegistryE2ETest::WaitForRequestsToSettle() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  size_t count = Requests().size();
  Clock::time_point changed = Clock::now();
  // Each change restarts the half second: with a last request seen 0.3 s in, the wait ends near
  // 0.8 s. Reaching the deadline ends it too, without a failure.
  while (Clock::now() - changed < std::chrono::milliseconds(500) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    size_t now = Requests().size();
    if (now != count) {
      count = now;
      changed = Clock::now();
    }
  }
}

bool IsDiscoveryPath(const std::string& path) {
  if (path == "/api" || path == "/apis" || path == "/version" || path.starts_with("/openapi/")) {
    return true;
  }
  // A group version's document: /api/v1 or /apis/<group>/<version>.
  const auto segments = std::count(path.begin(), path.end(), '/');
  // Counting slashes separates documents from objects: /api/v1 has 2 and matches,
  // /api/v1/namespaces has 3 and does not. Under /apis/ a group alone (/apis/apps, 2) and a group
  // version (/apis/apps/v1, 3) match, while /apis/apps/v1/deployments has 4.
  return (path.starts_with("/api/") && segments == 2) ||
         (path.starts_with("/apis/") && segments <= 3);
}

// Goes by the query, while IsDiscoveryPath goes by the path. ObjectRequests filters with this one.
bool IsDiscovery(const LoggedRequest& request) {
  // Discovery is always asked with the client's discovery timeout.
  return request.params.contains("timeout");
}

std::vector<std::string> RegistryE2ETest::ObjectRequests() {
  std::vector<std::string> lines;
  for (const LoggedRequest& r : Requests()) {
    if (IsDiscovery(r)) continue;
    lines.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  }
  return lines;
}

void RegistryE2ETest::StallAnswer(const std::string& path, int bytes) {
  Fault stall;
  stall.method = "GET";
  stall.path = path;
  // With status 0 and no drop, faultJson sends neither status nor body, so the fault carries the
  // stall but no replacement answer.
  stall.status = 0;
  stall.stall_after_bytes = bytes;
  ASSERT_OK(Server().InjectFault(stall));
}

// Polls the log every 50 ms. A timeout returns false without failing the test, so the caller has
// to check the result.
bool RegistryE2ETest::WaitForFaultedRequest(const std::string& path, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const LoggedRequest& request : Requests()) {
      if (request.path == path && request.fault != 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void RegistryE2ETest::ExpectDiscoveryAtMostOnce() {
  std::map<std::string, int> counts;
  // The test API server keeps its own counts; elsewhere they are made from the request log by
  // path.
  if (OnTestApiServer()) {
    Result<std::map<std::string, int>> counted = Server().DiscoveryCounts();
    ASSERT_OK(counted);
    counts = *counted;
  } else {
    for (const LoggedRequest& r : Requests()) {
      if (IsDiscoveryPath(r.path)) ++counts[r.path];
    }
  }
  for (const auto& [path, count] : counts) EXPECT_LE(count, 1) << path;
}

void RegistryE2ETest::ExpectSameRun(const ProcessResult& expected, const ProcessResult& actual) {
  EXPECT_EQ(expected.exit_code, actual.exit_code);
  EXPECT_EQ(expected.out, actual.out);
  EXPECT_EQ(expected.err, actual.err);
}

// The password must not be empty, since find reports an empty string at position 0 of any text.
void RegistryE2ETest::ExpectPasswordNowhere(const std::string& password,
                                            const ProcessResult& result) {
  const std::vector<std::string> forms = {password, Base64Encode(password)};
  auto expectAbsent = [&](const std::string& where, const std::string& text) {
    for (const std::string& form : forms) {
      EXPECT_EQ(std::string::npos, text.find(form)) << "the password shows in " << where;
    }
  };
  expectAbsent("standard output", result.out);
  expectAbsent("standard error", result.err);
  expectAbsent("the server's log", Cluster().ServerLog());
  // Without a request log the check ends with the output and the server's log.
  if (!HasRequestLog()) return;
  for (const LoggedRequest& r : Requests()) {
    const std::string request = r.method + " " + r.path;
    expectAbsent(request + " (path and query)", r.path + "?" + r.query);
    expectAbsent(request + " (authorization)", r.authorization);
    for (const auto& [name, value] : r.headers) expectAbsent(request + " header " + name, value);
    // The body may hold the password only base64-encoded inside the Secret's
    // payload: never in plain text, and nowhere else once the payload is out.
    EXPECT_EQ(std::string::npos, r.body.find(password)) << "the password shows in " << request;
    // With exceptions off, a body that is not JSON (an empty one, say) becomes a discarded value.
    // That is not an object, so it skips the next step and is searched below as raw text.
    nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object() && body["kind"] == "Secret" && body["data"].is_object()) {
      // The payload is taken out of Secrets only; the same key in another kind stays in and is
      // searched.
      body["data"].erase(".dockerconfigjson");
    }
    expectAbsent(request + " body without the payload", body.is_discarded() ? r.body : body.dump());
  }
}

std::string RegistryE2ETest::WriteFile(const std::string& name, const std::string& content) {
  const std::string path = Cluster().dir() + "/" + name;
  // The unnamed stream closes at the end of the statement, so the content is written out before a
  // child gets the path. An existing file of that name is replaced.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace regsecret::testing
