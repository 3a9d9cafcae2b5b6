#include "secret/pkg/livenames/live_names.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kube/json.h"

namespace regsecret::livenames {
namespace {

constexpr char kRegistrySecretsQuery[] = "?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";

// A namespace as the API server names them (an RFC 1123 label); anything
// else is never sent, so a typed value cannot change the request's path.
bool isNamespaceName(const std::string& name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// metadata.name of every item of a list answer.
Result<std::vector<std::string>> itemNames(const std::string& body) {
  Result<kube::Json> parsed = kube::ParseJson(body);
  if (!parsed.ok()) return parsed.error();
  const kube::Json& list = *parsed;
  if (!list.is_object()) return Error("the list answer is not a JSON object");
  std::vector<std::string> names;
  auto items = list.find("items");
  if (items == list.end() || !items->is_array()) return names;
  for (const kube::Json& item : *items) {
    if (!item.is_object()) continue;
    auto metadata = item.find("metadata");
    if (metadata == item.end() || !metadata->is_object()) continue;
    auto name = metadata->find("name");
    if (name != metadata->end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

Result<std::vector<std::string>> listNames(const Options& options, const std::string& path,
                                           const Env& env) {
  Result<kube::RestConfig> config = options.connector.load_config(options.kubeconfig, "", env);
  if (!config.ok()) return config.error();
  // The transport's deadline covers connecting, TLS and the answer.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(options.deadline).count();
  config->timeout_seconds = static_cast<int>(std::max<decltype(seconds)>(1, seconds));
  Result<std::shared_ptr<kube::Transport>> transport = options.connector.new_transport(*config);
  if (!transport.ok()) return transport.error();
  kube::HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.headers = {{"Accept", kMetadataListAccept}};
  Result<kube::HttpResponse> response = (*transport)->Do(request);
  if (!response.ok()) return response.error();
  if (response->status != 200) return Error("GET " + path + ": status " + std::to_string(response->status));
  return itemNames(response->body);
}

std::atomic<bool> abandoned{false};

// Runs the lookup on a thread of its own and waits for it at most until the
// deadline. In time, the thread is joined, so that it has released all it
// held (its TLS state included) before the process ends. Past the deadline
// (a credential plugin that waits for a login, a server that never answers)
// it is left behind, and LookupAbandoned() tells the program to end at once
// instead of tearing down libraries under it. The thread owns everything it
// uses.
Result<std::vector<std::string>> withinDeadline(const Options& options, const std::string& path,
                                                const Env& env) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<std::vector<std::string>>> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, options, path, &env] {
    Result<std::vector<std::string>> names = listNames(options, path, env);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(names);
    shared->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done.wait_for(lock, options.deadline, [&] { return shared->result.has_value(); })) {
    abandoned = true;
    worker.detach();
    return Error("no answer from the cluster within the completion deadline");
  }
  lock.unlock();
  worker.join();
  return std::move(*shared->result);
}

}  // namespace

Result<std::vector<std::string>> RegistrySecretNames(const Options& options, const std::string& ns,
                                                     const Env& env) {
  if (!isNamespaceName(ns)) return Error("not a namespace name: " + ns);
  return withinDeadline(options, "/api/v1/namespaces/" + ns + "/secrets" + kRegistrySecretsQuery,
                        env);
}

bool LookupAbandoned() { return abandoned; }

Result<std::vector<std::string>> NamespaceNames(const Options& options, const Env& env) {
  return withinDeadline(options, "/api/v1/namespaces", env);
}

}  // namespace regsecret::livenames
