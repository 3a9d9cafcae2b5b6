// How many times each registry command waits for the cluster, end to end:
// a proxy in front of the API server holds what the plugin sends until it
// has sent everything it can without an answer, and counts those waves.
// Reads that do not depend on each other must travel together. The floor
// of a command is one round trip for the connection, one for all its reads
// (the export API check included), and one for each write that must follow
// another. A wave ends when the plugin falls silent, however fast the
// machine; only a plugin stalled for longer than the gate's quiet time (a
// machine busy with other tests) splits one wave in two. A stall can add a
// round trip, never take one away (a wave cannot hold what waits for the
// answer to the one before), so a command is measured again when it counts
// more than expected, and the fewest counted is its count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/net_proxy.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace round_trips_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;

const std::string kPayload = PayloadJson("r.example", "u", "p");

enum class Holds { kNothing, kSecret, kSecretAndExport };

struct Command {
  std::string name;
  Holds holds;
  std::vector<std::string> args;
  int floor;  // the round trips a run waits for once discovery is kept
};

const std::vector<std::string> kAdd = {"registry", "add",     "reg",        "-n",
                                       "team-a",   "--server", "r.example", "--username",
                                       "u",        "--password", "p"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Floors: add 3 (connection, reads, create); add with an export 4 (the
// export after the Secret); update 3; update with an export 4; delete 4 (the
// export goes before the Secret); list 2.
const Command kCommands[] = {
    {"add, new secret", Holds::kNothing, kAdd, 3},
    {"add, existing secret", Holds::kSecret, kAdd, 3},
    {"add --export-to-all-namespaces, new secret", Holds::kNothing,
     with(kAdd, {"--export-to-all-namespaces", "-y"}), 4},
    {"update", Holds::kSecret, {"registry", "update", "reg", "-n", "team-a", "--password", "p2"},
     3},
    {"update --export-to-all-namespaces, no export yet", Holds::kSecret,
     {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces", "-y"}, 4},
    {"delete", Holds::kSecretAndExport, {"registry", "delete", "reg", "-n", "team-a", "-y"}, 4},
    {"list", Holds::kSecretAndExport, {"registry", "list", "-n", "team-a"}, 2},
    {"list -A", Holds::kSecretAndExport, {"registry", "list", "-A"}, 2},
};

class RoundTripsE2ETest : public testing::RegistryE2ETest {
 protected:
  void SetUp() override {
    RegistryE2ETest::SetUp();
    if (HasFatalFailure()) return;
    SKIP_UNLESS_ON_LOOPBACK();
    Result<std::unique_ptr<testing::NetProxy>> proxy =
        testing::NetProxy::Start(Cluster().url(), {.gate_quiet_ms = 300});
    ASSERT_OK(proxy);
    proxy_ = std::move(*proxy);
    kubeconfig_ = Cluster().dir() + "/proxied.kubeconfig";
    ASSERT_OK(proxy_->WriteKubeconfig(Cluster().kubeconfig(), kubeconfig_));
  }

  // The round trips the command waits for: the fewest of up to three runs,
  // stopping at `expected` (see above).
  int RoundTrips(const Command& c, const std::string& cache_dir, int expected) {
    int fewest = -1;
    for (int attempt = 0; attempt < 3 && fewest != expected; ++attempt) {
      const int counted = CountedRoundTrips(c, cache_dir);
      if (counted < 0) return counted;
      if (fewest < 0 || counted < fewest) fewest = counted;
    }
    return fewest;
  }

  // Stores what the command finds, runs it through the proxy with this
  // discovery cache and returns how many round trips it waited for.
  int CountedRoundTrips(const Command& c, const std::string& cache_dir) {
    ResetCluster();
    if (c.holds != Holds::kNothing) Preload(RegistrySecretJson("team-a", "reg", kPayload));
    if (c.holds == Holds::kSecretAndExport) Preload(SecretExportJson("team-a", "reg"));
    RunOptions options;
    options.kubeconfig = kubeconfig_;
    options.cache_dir = cache_dir;
    EXPECT_OK(proxy_->Reset());
    ProcessResult r = Run(c.args, options);
    EXPECT_EQ(0, r.exit_code) << r.err;
    if (r.exit_code != 0) return -1;
    Result<testing::NetProxyStats> stats = proxy_->Stats();
    EXPECT_OK(stats);
    return stats.ok() ? stats->round_trips : -1;
  }

  std::unique_ptr<testing::NetProxy> proxy_;
  std::string kubeconfig_;
};

TEST_F(RoundTripsE2ETest, EveryCommandWaitsForItsFloorOnceDiscoveryIsKept) {
  const std::string cache = Cluster().dir() + "/kept-cache";
  // A run that fills the cache, as any earlier command against the cluster does.
  RunOptions warm_up;
  warm_up.kubeconfig = kubeconfig_;
  warm_up.cache_dir = cache;
  ASSERT_EQ(0, Run({"registry", "list", "-n", "team-a"}, warm_up).exit_code);
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.floor, RoundTrips(c, cache, c.floor));
  }
}

TEST_F(RoundTripsE2ETest, AFirstRunReadsDiscoveryInOneRoundTripMore) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    // Discovery's reads go out together, before the rest.
    EXPECT_EQ(c.floor + 1, RoundTrips(c, "", c.floor + 1));  // "": a cache of its own, empty
  }
}

}  // namespace
}  // namespace round_trips_e2e_test
}  // namespace regsecret
