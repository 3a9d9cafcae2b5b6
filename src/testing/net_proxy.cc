/*
 * Runs a Python proxy as a child process in front of a local API server and steers it over HTTP.
 * Start must come first: it learns the proxy's two ports from the first line the child prints.
 * WriteKubeconfig then points clients at the traffic port, while Stats and Reset talk to the admin
 * port.
 */
#include "testing/net_proxy.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "testing/plain_http.h"
#include "testing/scratch_dir.h"

namespace regsecret::testing {

Result<std::unique_ptr<NetProxy>> NetProxy::Start(const std::string& upstream,
                                                  const Options& options) {
  std::smatch match;
  if (!std::regex_search(upstream, match, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) {
    return Error("the proxy forwards to 127.0.0.1 only, not to " + upstream);
  }
  std::unique_ptr<NetProxy> proxy(new NetProxy());
  proxy->upstream_port_ = match[1];
  ProcessOptions run;
  run.executable = REGSECRET_TEST_PYTHON;
  run.args = {"-I", "-S", std::string(REGSECRET_SOURCE_DIR) + "/tools/netproxy/net_proxy.py",
              "--upstream", "127.0.0.1:" + proxy->upstream_port_, "--delay-ms",
              std::to_string(options.delay_ms), "--gate-quiet-ms",
              std::to_string(options.gate_quiet_ms), "--parent-pid", std::to_string(getpid())};
  Result<std::unique_ptr<Subprocess>> process = Subprocess::Start(run);
  if (!process.ok()) return process.error().Wrap("cannot start the proxy");
  proxy->process_ = std::move(*process);
  // The child chooses its ports and reports them in one JSON line, so nothing can use the proxy
  // before that line is complete.
  Result<size_t> ready =
      proxy->process_->WaitForOutput("\n", 0, std::chrono::seconds(30));  // a safety net
  if (!ready.ok()) return ready.error().Wrap("the proxy did not start");
  // Parsing does not throw; a broken line gives a value that is not an object and ends as an error
  // below.
  nlohmann::json line =
      nlohmann::json::parse(proxy->process_->out().substr(0, *ready), nullptr, false);
  if (!line.is_object()) return Error("bad readiness line: " + proxy->process_->out());
  proxy->port_ = line.value("port", 0);
  proxy->admin_port_ = line.value("adminPort", 0);
  return proxy;
}

Result<std::string> NetProxy::admin(const std::string& method, const std::string& path) {
  return PlainHttp(method, "http://127.0.0.1:" + std::to_string(admin_port_) + path);
}

Result<NetProxyStats> NetProxy::Stats() {
  Result<std::string> body = admin("GET", "/stats");
  if (!body.ok()) return body.error();
  nlohmann::json stats = nlohmann::json::parse(*body, nullptr, false);
  if (!stats.is_object()) return Error("proxy stats: " + *body);
  return NetProxyStats{stats.value("roundTrips", 0), stats.value("connections", 0)};
}

Result<void> NetProxy::Reset() {
  Result<std::string> body = admin("POST", "/reset");
  if (!body.ok()) return body.error();
  return {};
}

Result<void> NetProxy::WriteKubeconfig(const std::string& path, const std::string& out) const {
  std::string rewritten = ReadFileText(path);
  // An empty file is treated like one that cannot be read.
  if (rewritten.empty()) return Error("cannot read " + path);
  const std::string from = "https://127.0.0.1:" + upstream_port_;
  const std::string to = "https://127.0.0.1:" + std::to_string(port_);
  for (size_t at = 0; (at = rewritten.find(from, at)) != std::string::npos; at += to.size()) {
    rewritten.replace(at, from.size(), to);
  }
  std::ofstream(out, std::ios::binary) << rewritten;
  return {};
}

}  // namespace regsecret::testing
