// What each registry command asks of the cluster, end to end: the requests
// of its main paths (the counts in README's "Requests" section), discovery
// once per process, and the password kept out of everything but the
// Secret's own data.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace requests_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;
using ::testing::UnorderedElementsAreArray;

const std::string kPassword = "Pa55-w0rd-7f3c";
const std::string kRegistry = "registry.example.com";
const std::string kSecrets = "/api/v1/namespaces/team-a/secrets";
const std::string kExports =
    "/apis/" + testing::kExportApiVersion + "/namespaces/team-a/secretexports";
const std::string kListQuery = "?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";

class RequestsE2ETest : public testing::RegistryE2ETest {};

TEST_F(RequestsE2ETest, EachCommandSendsAKnownSetOfRequests) {
  SKIP_UNLESS_OWN_CLUSTER("read its request log");
  const std::vector<std::string> add = {"registry", "add",        "reg",     "-n",
                                        "team-a",   "--server",   kRegistry, "--username",
                                        "u",        "--password", kPassword};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Reads that do not depend on each other go out together, so within a
  // command their order is not fixed; an answer that serves two steps (the
  // check's exports are list's exports of the same namespace, add reads an
  // existing Secret once) is asked for once.
  struct Case {
    std::string name;
    bool secret_exists;
    std::vector<std::string> args;
    std::vector<std::string> requests;  // besides discovery
  };
  const std::string check = "GET " + kExports;  // the export API check
  const Case cases[] = {
      {"add new",
       false,
       add,
       {check, "GET " + kExports + "/reg", "GET " + kSecrets + "/reg", "POST " + kSecrets}},
      {"add new, exported",
       false,
       with(add, {"--export-to-all-namespaces", "--yes"}),
       {check, "GET /api/v1/namespaces", "GET " + kSecrets + "/reg", "POST " + kSecrets,
        "POST " + kExports}},
      {"add existing",
       true,
       add,
       {check, "GET " + kExports + "/reg", "GET " + kSecrets + "/reg", "PUT " + kSecrets + "/reg"}},
      {"update",
       true,
       {"registry", "update", "reg", "-n", "team-a", "--password", kPassword},
       {check, "GET " + kSecrets + "/reg", "PUT " + kSecrets + "/reg"}},
      {"update, exported",
       true,
       {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces", "-y"},
       {check, "GET " + kSecrets + "/reg", "PUT " + kSecrets + "/reg", "GET " + kExports + "/reg",
        "POST " + kExports}},
      {"delete",
       true,
       {"registry", "delete", "reg", "-n", "team-a", "--yes"},
       {check, "DELETE " + kExports + "/reg", "DELETE " + kSecrets + "/reg"}},
      {"list", true, {"registry", "list", "-n", "team-a"}, {check, "GET " + kSecrets + kListQuery}},
      {"list -A",
       true,
       {"registry", "list", "-A"},
       {"GET /apis/" + testing::kExportApiVersion + "/namespaces/default/secretexports",
        "GET /api/v1/secrets" + kListQuery,
        "GET /apis/" + testing::kExportApiVersion + "/secretexports"}},
  };
  // Discovery, once per process. A first run against the cluster reads the
  // two group lists and the documents of the two group versions it uses,
  // all at once (the lists serve with aggregated discovery, from Kubernetes
  // 1.26 on, and the documents without it); it keeps what it learnt, so
  // that a later run reads only the export group version's document, which
  // confirms that the export API is still there. With aggregated discovery a
  // document is asked for only while the lists' answer is not in yet, so
  // whether it is asked for at all depends on timing.
  const std::string export_version = "/apis/" + testing::kExportApiVersion;
  struct Discovery {
    std::string name;
    std::vector<std::string> aggregated;  // empty: legacy discovery only
    bool kept;                            // discovery kept from an earlier run
    std::vector<std::string> paths;
    std::vector<std::string> maybe = {};  // asked for or not, as timing has it
  };
  std::vector<Discovery> discoveries = {
      {"legacy discovery, first run", {}, false, {"/api", "/api/v1", "/apis", export_version}},
      {"legacy discovery, later run", {}, true, {export_version}}};
  if (OnTestApiServer()) {
    discoveries.push_back({"aggregated discovery, first run",
                           {"v2", "v2beta1"},
                           false,
                           {"/api", "/apis"},
                           {"/api/v1", export_version}});
    discoveries.push_back(
        {"aggregated discovery, later run", {"v2", "v2beta1"}, true, {export_version}});
  }
  int run = 0;
  for (const Discovery& d : discoveries) {
    // An earlier run, whose cache each case gets a copy of. What it sent
    // ahead and did not wait for is logged before the cases begin.
    std::string kept;
    if (d.kept) {
      ResetCluster();
      if (OnTestApiServer()) ASSERT_OK(Server().SetAggregatedDiscovery(d.aggregated));
      RunOptions earlier;
      earlier.cache_dir = kept = Cluster().dir() + "/kept-cache-" + std::to_string(++run);
      ASSERT_EQ(0, Run({"registry", "list", "-n", "team-b"}, earlier).exit_code);
      WaitForRequestsToSettle();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(d.name + ", " + c.name);
      ResetCluster();
      if (OnTestApiServer()) ASSERT_OK(Server().SetAggregatedDiscovery(d.aggregated));
      RunOptions options;
      if (d.kept) {
        options.cache_dir = kept + "-" + std::to_string(++run);
        std::filesystem::copy(kept, options.cache_dir, std::filesystem::copy_options::recursive);
      }
      if (c.secret_exists)
        Preload(RegistrySecretJson("team-a", "reg", PayloadJson(kRegistry, "u", "p")));
      ClearRequests();
      ProcessResult r = Run(c.args, options);
      EXPECT_EQ(0, r.exit_code) << r.err;
      EXPECT_THAT(ObjectRequests(), UnorderedElementsAreArray(c.requests));
      std::vector<std::string> discovered;
      for (const testing::LoggedRequest& request : Requests()) {
        if (!testing::IsDiscovery(request)) continue;
        if (std::find(d.maybe.begin(), d.maybe.end(), request.path) == d.maybe.end()) {
          discovered.push_back(request.path);
        }
      }
      EXPECT_THAT(discovered, UnorderedElementsAreArray(d.paths));
      ExpectDiscoveryAtMostOnce();
    }
  }
}

TEST_F(RequestsE2ETest, ThePasswordTravelsOnlyInsideTheSecretsData) {
  SKIP_UNLESS_OWN_CLUSTER("read its request log");
  const std::string file = WriteFile("password.txt", kPassword);
  struct Case {
    std::string name;
    bool secret_exists;
    std::vector<std::string> args;
    RunOptions options;
  };
  RunOptions from_env;
  from_env.env = {{"REG_PASSWORD", kPassword}};
  RunOptions answered;
  answered.steps = {{testing::kProceedQuestion, "y\n"}};
  const Case cases[] = {
      {"add with --password, exported, answered",
       false,
       {"registry", "add", "reg", "-n", "team-a", "--server", kRegistry, "--username", "u",
        "--password", kPassword, "--export-to-all-namespaces"},
       answered},
      {"add of an existing Secret from a file",
       true,
       {"registry", "add", "reg", "-n", "team-a", "--server", kRegistry, "--username", "u",
        "--password-file", file, "--yes"},
       {}},
      {"update from a variable, export removed",
       true,
       {"registry", "update", "reg", "-n", "team-a", "--password-env-var", "REG_PASSWORD",
        "--export-to-all-namespaces=false", "--yes"},
       from_env},
      {"add refused for another server",
       true,
       {"registry", "add", "reg", "-n", "team-a", "--server", "other.example", "--username", "u",
        "--password", kPassword},
       {}},
      {"list -A as YAML", true, {"registry", "list", "-A", "-o", "yaml"}, {}},
      {"list", true, {"registry", "list", "-n", "team-a", "-o", "listtable"}, {}},
      {"delete", true, {"registry", "delete", "reg", "-n", "team-a", "--yes"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    if (c.secret_exists) {
      // The stored password is the same: a command that echoed stored data
      // would show it.
      Preload({RegistrySecretJson("team-a", "reg", PayloadJson(kRegistry, "u", kPassword)),
               SecretExportJson("team-a", "reg")});
    }
    ClearRequests();
    ProcessResult r = Run(c.args, c.options);
    EXPECT_EQ(c.name == "add refused for another server" ? 1 : 0, r.exit_code) << r.err;
    ExpectPasswordNowhere(kPassword, r);
  }
}

}  // namespace
}  // namespace requests_e2e_test
}  // namespace regsecret
