#ifndef REGSECRET_TESTING_NET_PROXY_H_
#define REGSECRET_TESTING_NET_PROXY_H_

#include <memory>
#include <string>

#include "base/result.h"
#include "testing/process.h"

namespace regsecret::testing {

// What the proxy saw since its last reset.
struct NetProxyStats {
  int round_trips = 0;  // waves the server answered: how often the clients waited
  int connections = 0;
};

// tools/netproxy/net_proxy.py in front of a loopback server, while this
// object lives (stopped by its process id): every chunk late by a one-way
// delay, or (gate) client data held until the clients are quiet, which
// counts the round trips they wait for.
class NetProxy {
 public:
  struct Options {
    int delay_ms = 0;
    int gate_quiet_ms = 0;
  };
  // `upstream` is https://127.0.0.1:PORT or 127.0.0.1:PORT.
  static Result<std::unique_ptr<NetProxy>> Start(const std::string& upstream,
                                                 const Options& options);

  int port() const { return port_; }
  Result<NetProxyStats> Stats();
  Result<void> Reset();
  // A copy of the kubeconfig at `path` whose server is this proxy, written
  // to `out`.
  Result<void> WriteKubeconfig(const std::string& path, const std::string& out) const;

 private:
  NetProxy() = default;
  Result<std::string> admin(const std::string& method, const std::string& path);

  std::unique_ptr<Subprocess> process_;
  std::string upstream_port_;
  int port_ = 0;
  int admin_port_ = 0;
};

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_NET_PROXY_H_
