// The test API server must answer like a real one: the real kubectl, which
// uses the same Go client stack that our client imitates, runs against it here
// and must succeed, fail with the real texts, and print no warning. The same
// tests run against a real kube-apiserver (label kube-apiserver), which shows
// that the texts expected here are the real ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/kubectl.h"
#include "testing/process.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"
#include "testing/test_api_server.h"

namespace regsecret::testing {
namespace kubectl_proof_e2e_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The status is there for ServesSecretExportsThroughDiscovery, which checks that it is gone after
// a create. RejectsStaleUpdate starts from the same object.
const char kSecretExport[] = R"({
  "apiVersion": "export.zol.dev/v1alpha1",
  "kind": "SecretExport",
  "metadata": {"name": "reg", "namespace": "team-a"},
  "spec": {"toNamespaces": ["*"]},
  "status": {"observedGeneration": 0, "conditions": null, "friendlyDescription": ""}
})";

// The data key stays .dockerconfigjson for any type, so an Opaque secret built here also has one
// entry, which the DATA column of the listing test shows as 1.
nlohmann::json dockerSecret(const std::string& ns, const std::string& name,
                            const std::string& type) {
  return {{"apiVersion", "v1"},
          {"kind", "Secret"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"type", type},
          {"data", {{".dockerconfigjson", "eyJhdXRocyI6e319"}}}};  // {"auths":{}}
}

// Each test sets up the cluster through the base fixture, runs kubectl as a child process with
// Run, and compares its exit code and both output streams exactly or by pattern. The home folder
// carries kubectl's discovery cache from one Run to the next within a test, so a test that changes
// what the server offers must remove .kube in between.
class KubectlProofTest : public RegistryE2ETest {
 protected:
  // The list is sorted by version, so back() is the newest. With none installed, the empty path
  // makes StartWith skip the test.
  void SetUp() override {
    StartWith(InstalledKubectls().empty() ? Kubectl{} : InstalledKubectls().back());
  }

  // SetUp overrides must do nothing after this call: GTEST_SKIP and the ASSERT macros return from
  // this function alone, not from its caller. The skip comes before the base SetUp, so a machine
  // without kubectl does no cluster work here.
  void StartWith(const Kubectl& kubectl) {
    if (kubectl.path.empty()) GTEST_SKIP() << "no kubectl is installed";
    RegistryE2ETest::SetUp();
    // A fatal failure inside the base SetUp only ends that function. Without this check the lines
    // below would use a cluster that may not be there.
    if (HasFatalFailure()) return;
    // kubectl sends built-in kinds as protobuf.
    if (OnTestApiServer()) ASSERT_OK(Server().SetAcceptProtobuf(true));
    kubectl_ = kubectl;
    home_ = Cluster().dir() + "/kubectl-home";
    // The folder sits under the cluster's directory, so one left by an earlier test could hold
    // that test's discovery cache. Removing it makes the first command discover afresh.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directory(home_);
  }

  // Runs kubectl with a private home (its discovery cache lives there) and
  // the given kubeconfig, the cluster's admin one by default.
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "",
                    const std::string& kubeconfig = "") {
    ProcessOptions options;
    options.executable = kubectl_.path;
    options.args = std::move(args);
    options.env = {{"HOME", home_},
                   {"KUBECONFIG", kubeconfig.empty() ? Cluster().kubeconfig() : kubeconfig}};
    options.stdin_data = input;
    // A process that could not be run is recorded as a failure, but the test goes on with an empty
    // result, so the checks after it may report follow-on failures.
    Result<ProcessResult> result = RunProcess(options);
    EXPECT_OK(result);
    return result.ok() ? *result : ProcessResult{};
  }

  // Success with nothing at all on standard error: no warning, no retry note.
  static void ExpectClean(const ProcessResult& r) {
    // The exit code check prints standard error, which usually holds the reason for the failure.
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
  }

  // The whole of standard error must match, final newline included, so a warning printed before
  // the expected message fails the test too.
  static void ExpectFailure(const ProcessResult& r, const std::string& err) {
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(err, r.err);
  }

  // A registry secret with its export in team-a, so lists have something to show
  // (kubectl reports an empty list on standard error).
  void PreloadExportedSecret() {
    Preload({dockerSecret("team-a", "reg", "kubernetes.io/dockerconfigjson"),
             nlohmann::json::parse(kSecretExport)});
  }

  // Every object of a resource in the cluster (see TestCluster::AllObjects).
  nlohmann::json AllObjects(const std::string& resource) {
    // On an error the test is marked as failed and callers get an empty array, which they can
    // still loop over and take the size of.
    Result<nlohmann::json> all = Cluster().AllObjects(resource);
    EXPECT_OK(all);
    return all.ok() ? *all : nlohmann::json::array();
  }

  // "namespace/NAME" lines of these objects, as kubectl's -o name prints them.
  static std::string Names(const nlohmann::json& objects) {
    std::string out;
    for (const nlohmann::json& object : objects) {
      out += "namespace/" + object["metadata"]["name"].get<std::string>() + "\n";
    }
    return out;
  }

  // The discovery documents read since the last clear, with their counts.
  std::map<std::string, int> DiscoveryCounts() {
    // The test API server keeps these counts itself. For another cluster they are built from the
    // request log, so the caller must first make sure with HasRequestLog that there is one. A path
    // that was not read has no entry at all, which lets callers test with count().
    if (OnTestApiServer()) {
      Result<std::map<std::string, int>> counts = Server().DiscoveryCounts();
      EXPECT_OK(counts);
      return counts.ok() ? *counts : std::map<std::string, int>{};
    }
    std::map<std::string, int> counts;
    for (const LoggedRequest& r : Requests()) {
      if (IsDiscoveryPath(r.path)) ++counts[r.path];
    }
    return counts;
  }

  // Set by StartWith. DiscoversCleanlyInEveryMode reads its minor version to know which discovery
  // format to expect.
  Kubectl kubectl_;
  std::string home_;
};

TEST_F(KubectlProofTest, ListsNamespaces) {
  ProcessResult names = Run({"get", "ns", "-o", "name"});
  ExpectClean(names);
  if (Cluster().own()) {
    // A fresh control plane has exactly these six namespaces, and the list comes back sorted by
    // name, so the full text can be compared.
    EXPECT_EQ(
        "namespace/default\nnamespace/kube-node-lease\nnamespace/kube-public\n"
        "namespace/kube-system\nnamespace/team-a\nnamespace/team-b\n",
        names.out);
  } else {
    // Every namespace the cluster has, the tests' among them.
    EXPECT_EQ(Names(AllObjects("namespaces")), names.out);
    EXPECT_THAT(names.out, HasSubstr("namespace/team-a\nnamespace/team-b\n"));
  }

  ProcessResult table = Run({"get", "namespaces"});
  ExpectClean(table);
  if (Cluster().own()) {
    // The first column is as wide as its longest name plus three spaces: "kube-node-lease" has 15
    // characters, so STATUS starts after 18. The age is left out of the comparison because it
    // changes.
    EXPECT_THAT(table.out, ::testing::StartsWith("NAME              STATUS   AGE\n"
                                                 "default           Active   "));
  } else {
    // Other namespaces can widen the columns and stand before or after default, so spacing and
    // neighbouring rows are left open, and the age may be in any of the four units.
    EXPECT_THAT(table.out, ::testing::MatchesRegex("NAME +STATUS +AGE\n(.*\n)*"
                                                   "default +Active +[0-9]+[smhd]\n(.*\n)*"));
  }
}

TEST_F(KubectlProofTest, ListsRegistrySecretsAcrossNamespacesByType) {
  // The objects are created out of order, and default/a comes last, so the sorted output expected
  // below cannot come from creation order. The Opaque secret is the one that the type selector
  // must leave out.
  Preload({dockerSecret("team-b", "b", "kubernetes.io/dockerconfigjson"),
           dockerSecret("team-a", "z", "kubernetes.io/dockerconfigjson"),
           dockerSecret("team-a", "opaque", "Opaque"),
           dockerSecret("default", "a", "kubernetes.io/dockerconfigjson")});
  // What the field selector must pick, the cluster's own Secrets among them.
  std::string registry_secrets, others;
  // Each line is "namespace/name" with a trailing space, the same shape as the jsonpath template
  // below prints, so the strings compare directly. This also needs AllObjects to return the
  // secrets in the order of the server's list.
  for (const nlohmann::json& secret : AllObjects("secrets")) {
    const std::string line =
        secret["metadata"]["namespace"].get<std::string>() + "/" +
        secret["metadata"]["name"].get<std::string>() + " ";
    (secret["type"] == "kubernetes.io/dockerconfigjson" ? registry_secrets : others) += line;
  }
  // The expected text is itself read from the cluster. Fixing it to a literal here keeps the later
  // comparison from passing with two equally wrong or empty strings.
  if (Cluster().own()) {
    EXPECT_EQ("default/a team-a/z team-b/b ", registry_secrets);
  }
  ProcessResult r =
      Run({"get", "secrets", "-A", "--field-selector", "type=kubernetes.io/dockerconfigjson", "-o",
           "jsonpath={range .items[*]}{.metadata.namespace}/{.metadata.name} {end}"});
  ExpectClean(r);
  EXPECT_EQ(registry_secrets, r.out);

  // The negated selector must give the complement. On the own cluster that is the single Opaque
  // secret, so the pattern covers the whole table.
  ProcessResult table =
      Run({"get", "secrets", "-A", "--field-selector", "type!=kubernetes.io/dockerconfigjson"});
  ExpectClean(table);
  if (Cluster().own()) {
    EXPECT_THAT(table.out, ::testing::MatchesRegex("NAMESPACE +NAME +TYPE +DATA +AGE\n"
                                                   "team-a +opaque +Opaque +1 +[0-9]+s\n"));
  } else {
    // The cluster's other secrets may surround this row, so the table is searched for it, and the
    // complete set is then compared by name.
    EXPECT_THAT(table.out, ::testing::ContainsRegex("\nteam-a +opaque +Opaque +1 +[0-9]+s\n"));
    ProcessResult names = Run({"get", "secrets", "-A", "--field-selector",
                               "type!=kubernetes.io/dockerconfigjson", "-o",
                               "jsonpath={range .items[*]}{.metadata.namespace}/{.metadata.name} {end}"});
    ExpectClean(names);
    EXPECT_EQ(others, names.out);
  }

  // Secrets can be selected by type but not by data, and the server says so with a 400. The text
  // before "/v1" is empty because secrets belong to the core group.
  ExpectFailure(
      Run({"get", "secrets", "--field-selector", "data=x"}),
      "Error from server (BadRequest): Unable to find \"/v1, Resource=secrets\" that match "
      "label selector \"\", field selector \"data=x\": field label not supported: data\n");
}

TEST_F(KubectlProofTest, CreatesDockerRegistrySecret) {
  ProcessResult r =
      Run({"create", "secret", "docker-registry", "reg", "-n", "team-a",
           "--docker-server=r.example:5000", "--docker-username=u", "--docker-password=p"});
  ExpectClean(r);
  EXPECT_EQ("secret/reg created\n", r.out);

  const nlohmann::json secret = Stored("secrets", "team-a", "reg");
  // Stops here if nothing was stored, since indexing a const json value that is not an object
  // throws.
  ASSERT_TRUE(secret.is_object());
  EXPECT_EQ("kubernetes.io/dockerconfigjson", secret["type"]);
  // {"auths":{"r.example:5000":{"username":"u","password":"p","auth":"dTpw"}}}
  EXPECT_EQ(
      "eyJhdXRocyI6eyJyLmV4YW1wbGU6NTAwMCI6eyJ1c2VybmFtZSI6InUiLCJwYXNzd29yZCI6InAiLCJhdXRoIjoiZFRw"
      "dyJ9fX0=",
      secret["data"][".dockerconfigjson"]);
  EXPECT_FALSE(secret["metadata"]["uid"].get<std::string>().empty());

  // The name alone decides the clash, although the registry server differs from the first one.
  // This subcommand puts its own "failed to create secret" before the server's message, so the
  // text does not begin with "Error from server".
  ExpectFailure(Run({"create", "secret", "docker-registry", "reg", "-n", "team-a",
                     "--docker-server=r.example", "--docker-username=u", "--docker-password=p"}),
                "error: failed to create secret secrets \"reg\" already exists\n");
  // A missing namespace is reported as such, not as a problem with the secret.
  ExpectFailure(Run({"create", "secret", "docker-registry", "reg", "-n", "nowhere",
                     "--docker-server=r.example", "--docker-username=u", "--docker-password=p"}),
                "error: failed to create secret namespaces \"nowhere\" not found\n");
}

TEST_F(KubectlProofTest, ServesSecretExportsThroughDiscovery) {
  // JSON output is needed for a clean run: as a table, an empty list would put a note on standard
  // error.
  ProcessResult empty = Run({"get", "secretexports", "-n", "team-a", "-o", "json"});
  ExpectClean(empty);
  nlohmann::json list = nlohmann::json::parse(empty.out, nullptr, false);
  EXPECT_EQ(nlohmann::json::array(), list["items"]);

  ProcessResult created = Run({"create", "-f", "-"}, kSecretExport);
  ExpectClean(created);
  EXPECT_EQ("secretexport.export.zol.dev/reg created\n", created.out);

  ProcessResult got = Run({"get", "secretexports", "-A", "-o", "json"});
  ExpectClean(got);
  const nlohmann::json all = nlohmann::json::parse(got.out, nullptr, false)["items"];
  // On an existing cluster, its own exports come too.
  ASSERT_EQ(AllObjects("secretexports").size(), all.size());
  // Only the exports in team-a are looked at further, so exports that a cluster already had
  // elsewhere do not disturb the checks on the new one.
  nlohmann::json items = nlohmann::json::array();
  for (const nlohmann::json& item : all) {
    if (item["metadata"]["namespace"] == "team-a") items.push_back(item);
  }
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ("SecretExport", items[0]["kind"]);
  // A new object starts at generation 1; RejectsStaleUpdate shows it going to 2 when the spec
  // changes.
  EXPECT_EQ(1, items[0]["metadata"]["generation"]);
  EXPECT_EQ(nlohmann::json::array({"*"}), items[0]["spec"]["toNamespaces"]);
  EXPECT_FALSE(items[0].contains("status"));  // the status subresource drops it on create

  // Creating from a file names the source in the error, here "STDIN", and the resource appears
  // with its group.
  ExpectFailure(Run({"create", "-f", "-"}, kSecretExport),
                "Error from server (AlreadyExists): error when creating \"STDIN\": "
                "secretexports.export.zol.dev \"reg\" already exists\n");
}

TEST_F(KubectlProofTest, DeletesAndReportsMissingObjects) {
  PreloadExportedSecret();

  ProcessResult export_deleted = Run({"delete", "secretexport", "reg", "-n", "team-a"});
  ExpectClean(export_deleted);
  EXPECT_EQ("secretexport.export.zol.dev \"reg\" deleted\n", export_deleted.out);
  ProcessResult secret_deleted = Run({"delete", "secret", "reg", "-n", "team-a"});
  ExpectClean(secret_deleted);
  EXPECT_EQ("secret \"reg\" deleted\n", secret_deleted.out);
  // Looks at what is stored and does not rely on kubectl's messages: both lists must be empty, so
  // each delete took effect.
  EXPECT_EQ(nlohmann::json::array({nlohmann::json::array(), nlohmann::json::array()}),
            StoredObjects());

  // The export is named with its group and the secret without, because the core group has no name.
  ExpectFailure(Run({"get", "secretexport", "reg", "-n", "team-a"}),
                "Error from server (NotFound): secretexports.export.zol.dev \"reg\" not found\n");
  ExpectFailure(Run({"get", "secret", "reg", "-n", "team-a"}),
                "Error from server (NotFound): secrets \"reg\" not found\n");
  ExpectFailure(Run({"delete", "secret", "reg", "-n", "team-a"}),
                "Error from server (NotFound): secrets \"reg\" not found\n");
}

TEST_F(KubectlProofTest, RefusesWhatRulesDoNotAllow) {
  // Alice may get and list secrets in team-a and nothing else. The three commands below use this
  // rule once, then step outside it by namespace and by resource.
  const std::vector<AccessRule> rules = {{{"get", "list"}, {"secrets"}, {"team-a"}, {}}};
  PreloadExportedSecret();
  const std::string kubeconfig = RestrictedKubeconfig("alice", rules);
  // The server's messages carry the name the cluster knows the user by, which need not be plain
  // "alice".
  const std::string alice = Cluster().UserName("alice");

  // The preloaded secret keeps this list from being empty, which would print a note and fail the
  // clean check.
  ExpectClean(Run({"get", "secrets", "-n", "team-a"}, "", kubeconfig));
  ExpectFailure(Run({"get", "secrets", "-n", "team-b"}, "", kubeconfig),
                "Error from server (Forbidden): secrets is forbidden: User \"" + alice +
                    "\" cannot list resource \"secrets\" in API group \"\" in the namespace "
                    "\"team-b\"\n");
  // With -A the request is made for all namespaces at once, so the refusal speaks of the cluster
  // scope and names the export group.
  ExpectFailure(Run({"get", "secretexports", "-A"}, "", kubeconfig),
                "Error from server (Forbidden): secretexports.export.zol.dev is forbidden: User \"" +
                    alice +
                    "\" cannot list resource \"secretexports\" in API group \"export.zol.dev\" "
                    "at the cluster scope\n");

  // A token that no longer belongs to the user is refused with 401 (the
  // real server's tokens are fixed at its start).
  if (!OnTestApiServer()) return;
  // Alice is registered again with another token but the same rules, so the kubeconfig made
  // earlier holds a token nobody has. The refusal therefore comes from authentication and not from
  // her permissions.
  ASSERT_OK(Server().AddUser({"alice", {}, "rotated", std::nullopt, rules}));
  ExpectFailure(Run({"get", "secrets", "-n", "team-a"}, "", kubeconfig),
                "error: You must be logged in to the server (Unauthorized)\n");
}

TEST_F(KubectlProofTest, RejectsStaleUpdate) {
  ExpectClean(Run({"create", "-f", "-"}, kSecretExport));
  ProcessResult read = Run({"get", "secretexport", "reg", "-n", "team-a", "-o", "json"});
  ExpectClean(read);
  nlohmann::json changed = nlohmann::json::parse(read.out, nullptr, false);
  // The document keeps the resourceVersion it was read with. Changing the spec makes the first
  // replace a real update, which moves the stored version on.
  changed["spec"]["toNamespace"] = "team-b";

  ProcessResult first = Run({"replace", "-f", "-"}, changed.dump());
  ExpectClean(first);
  EXPECT_EQ("secretexport.export.zol.dev/reg replaced\n", first.out);
  // The same text is sent again, now with an outdated resourceVersion, so the server must refuse
  // it and not overwrite the newer object.
  ExpectFailure(Run({"replace", "-f", "-"}, changed.dump()),
                "Error from server (Conflict): error when replacing \"STDIN\": Operation cannot be "
                "fulfilled on secretexports.export.zol.dev \"reg\": the object has been modified; "
                "please apply your changes to the latest version and try again\n");
  // One accepted change takes the generation from 1 to 2; the refused one must not raise it to 3.
  EXPECT_EQ(2, Stored("secretexports", "team-a", "reg")["metadata"]["generation"]);
}

TEST_F(KubectlProofTest, InjectedFaultsReachKubectl) {
  SKIP_UNLESS_TEST_API_SERVER("injects faults");
  // No secret "x" exists, so without the injected fault this read would end in NotFound. The
  // message is passed through to kubectl's error text unchanged.
  ASSERT_OK(Server().FailNext("GET", "/api/v1/namespaces/team-a/secrets/x", 500,
                              "etcdserver: request timed out"));
  ExpectFailure(Run({"get", "secret", "x", "-n", "team-a"}),
                "Error from server (InternalError): etcdserver: request timed out\n");
  Result<std::vector<LoggedRequest>> log = Server().Requests();
  ASSERT_OK(log);
  ASSERT_FALSE(log->empty());
  // The discovery requests come before the read of the secret, so the faulted request is the last
  // one in the log. The check above keeps back() from being called on an empty list.
  const LoggedRequest& last = log->back();
  EXPECT_EQ("/api/v1/namespaces/team-a/secrets/x", last.path);
  EXPECT_EQ(500, last.status);
  EXPECT_NE(0, last.fault);
  EXPECT_EQ("admin", last.user);
  EXPECT_EQ("certificate", last.auth_method);
  EXPECT_THAT(last.Header("user-agent"), HasSubstr("kubectl"));
}

// Without the export group, kubectl (through discovery) knows no such resource,
// whichever 404 body the group's paths give.
TEST_F(KubectlProofTest, ForgetsSecretExportsWhenTheGroupIsGone) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  // The objects must be created first, since the export cannot be created once its group is gone.
  // The secret also keeps the last command of the loop from listing nothing.
  PreloadExportedSecret();
  // The test API server tries both bodies; a real one has its own.
  const std::vector<bool> status_bodies =
      OnTestApiServer() ? std::vector<bool>{false, true} : std::vector<bool>{false};
  for (bool status_body : status_bodies) {
    SCOPED_TRACE(status_body ? "JSON Status 404" : "plain-text 404");
    if (OnTestApiServer()) {
      ASSERT_OK(Server().SetExportGroupServed(false, status_body));
    } else {
      ASSERT_OK(Cluster().SetExportServing(ExportServing::kAbsent));
    }
    // Without this kubectl could answer from cached discovery documents: those of the first round
    // would hide whether the second 404 body is understood.
    std::filesystem::remove_all(home_ + "/.kube");
    // kubectl finds no such resource in discovery and stops by itself, hence "error:" and not
    // "Error from server".
    ExpectFailure(Run({"get", "secretexports", "-A"}),
                  "error: the server doesn't have a resource type \"secretexports\"\n");
    // Losing one group must not disturb the discovery of built-in kinds or add a warning.
    ExpectClean(Run({"get", "secrets", "-A"}));
  }
}

class KubectlVersionTest : public KubectlProofTest, public ::testing::WithParamInterface<Kubectl> {
 protected:
  // Replaces the choice of the newest binary, so each installed version gets its own run.
  void SetUp() override { StartWith(GetParam()); }
};

// Every installed kubectl discovers the resources cleanly in every discovery
// mode the server offers, and asks for the per-group documents only when
// aggregated discovery is off. (A real server of the tests offers legacy
// discovery only.)
TEST_P(KubectlVersionTest, DiscoversCleanlyInEveryMode) {
  PreloadExportedSecret();
  // kubectl asks for v2beta1 before 1.30, for v2 and then v2beta1 since.
  const bool asks_v2 = kubectl_.minor == 0 || kubectl_.minor >= 30;
  // The empty mode turns aggregated discovery off. It is the one mode expected of a real server,
  // whose settings this test does not change.
  const std::vector<std::vector<std::string>> modes =
      OnTestApiServer() ? std::vector<std::vector<std::string>>{{"v2", "v2beta1"}, {"v2"}, {"v2beta1"}, {}}
                        : std::vector<std::vector<std::string>>{{}};
  for (const auto& mode : modes) {
    auto offers = [&](const char* v) {
      return std::find(mode.begin(), mode.end(), v) != mode.end();
    };
    SCOPED_TRACE(std::string("aggregated discovery:") + (offers("v2") ? " v2" : "") +
                 (offers("v2beta1") ? " v2beta1" : ""));
    if (OnTestApiServer()) {
      ASSERT_OK(Server().SetAggregatedDiscovery(mode));
      ASSERT_OK(Server().UpdateSettings({{"acceptProtobuf", true}}));
    }
    // The log is cleared and the cache removed before the commands of each mode. Otherwise
    // requests of the previous mode would be counted, or cached documents would leave nothing to
    // count.
    ClearRequests();
    std::filesystem::remove_all(home_ + "/.kube");
    ExpectClean(Run({"get", "secretexports", "-A"}));
    ExpectClean(Run({"get", "secrets", "-n", "team-a", "--field-selector",
                     "type=kubernetes.io/dockerconfigjson"}));
    if (!HasRequestLog()) continue;  // an existing cluster's is not ours to read
    const std::map<std::string, int> counts = DiscoveryCounts();
    // With just v2 offered, kubectl 1.29 does not ask for it and falls back to the per-group
    // document, so aggregated is false and the path must be counted. kubectl 1.30 gets v2, so the
    // path must be absent. With v2beta1 offered, either version gets an aggregated answer.
    const bool aggregated = offers("v2beta1") || (offers("v2") && asks_v2);
    EXPECT_EQ(aggregated, counts.count("/apis/" + kExportApiVersion) == 0);
  }
}

// Test names may hold letters, digits and underscores but no dots, so minor 30 becomes
// "kubectl_1_30". An unknown version gives plain "kubectl".
std::string kubectlName(const ::testing::TestParamInfo<Kubectl>& info) {
  return info.param.minor ? "kubectl_1_" + std::to_string(info.param.minor) : "kubectl";
}

INSTANTIATE_TEST_SUITE_P(Installed, KubectlVersionTest, ::testing::ValuesIn(InstalledKubectls()),
                         kubectlName);
// With no kubectl installed the suite has no parameters, which GoogleTest would otherwise report
// as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KubectlVersionTest);

}  // namespace
}  // namespace kubectl_proof_e2e_test
}  // namespace regsecret::testing
