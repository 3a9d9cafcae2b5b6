// What the cluster itself enforces, end to end: several writers of one
// Secret at once (optimistic concurrency), and names the API refuses, with
// the API server's own reasons passed on to the user.

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/kube_apiserver_cluster.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace cluster_rules_e2e_test {
namespace {

using ::testing::IsEmpty;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;

const std::string kRegistry = "registry.example.com";

class ClusterRulesE2ETest : public testing::RegistryE2ETest {};

// Ten updates of one Secret at once: each reads the Secret and writes it
// back with the resourceVersion it read, so each either succeeds or fails
// with the server's conflict, and what is stored is the payload of one that
// succeeded. No write is lost without its writer being told.
TEST_F(ClusterRulesE2ETest, TenUpdatesAtOnceEachSucceedOrReportTheConflict) {
  const std::string conflict =
      "Error: failed to update Secret resource: Operation cannot be fulfilled on secrets \"reg\": "
      "the object has been modified; please apply your changes to the latest version and try "
      "again\n";
  Preload(RegistrySecretJson("team-a", "reg", PayloadJson(kRegistry, "u", "first")));
  // Each writer waits at the confirmation of the export change (asked
  // before anything is read); answered one after the other, they read and
  // write at about the same time.
  constexpr int kWriters = 10;
  std::vector<std::unique_ptr<testing::Subprocess>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(Start({"registry", "update", "reg", "-n", "team-a", "--password",
                             "password-" + std::to_string(i), "--export-to-all-namespaces=false"}));
    ASSERT_NE(nullptr, writers.back());
  }
  for (auto& writer : writers) {
    ASSERT_OK(writer->WaitForOutput(testing::kProceedQuestion, 0, std::chrono::seconds(60)));
  }
  for (auto& writer : writers) writer->Write("y\n");
  for (auto& writer : writers) {
    ASSERT_OK(writer->WaitForOutput(testing::kAfterAnswer, 0, std::chrono::seconds(60)));
  }
  std::set<std::string> written;  // the payloads of the writers that succeeded
  int conflicts = 0;
  for (int i = 0; i < kWriters; ++i) {
    SCOPED_TRACE("writer " + std::to_string(i));
    ProcessResult r = writers[i]->Finish(std::chrono::seconds(120));
    EXPECT_FALSE(r.timed_out);
    const std::string asked = testing::kUnexportWarning + testing::kProceedQuestion +
                              testing::kAfterAnswer;
    if (r.exit_code == 0) {
      EXPECT_EQ(asked + "ℹ  \n Updated registry secret 'reg' in namespace 'team-a'ℹ   "
                        "Unexported registry secret 'reg' from all namespaces\n",
                r.out);
      EXPECT_EQ("", r.err);
      written.insert(PayloadJson(kRegistry, "u", "password-" + std::to_string(i)));
    } else {
      EXPECT_EQ(1, r.exit_code);
      EXPECT_EQ(asked, r.out);
      EXPECT_EQ(conflict, r.err);
      ++conflicts;
    }
  }
  EXPECT_THAT(written, ::testing::Not(IsEmpty()));
  EXPECT_EQ(kWriters, static_cast<int>(written.size()) + conflicts);
  EXPECT_THAT(written, ::testing::Contains(StoredPayload("team-a", "reg")));
  if (HasRequestLog()) {
    // As many Secret writes took effect as writers were told so.
    int accepted = 0;
    for (const testing::LoggedRequest& r : Requests()) {
      if (r.method == "PUT" && r.path == "/api/v1/namespaces/team-a/secrets/reg" &&
          r.status == 200) {
        ++accepted;
      }
    }
    EXPECT_EQ(static_cast<int>(written.size()), accepted);
  }
}

// Names the API server refuses: its reason reaches the user unchanged, and
// nothing is left behind.
TEST_F(ClusterRulesE2ETest, ANameTheApiRefusesIsReportedWithTheServersReason) {
  const std::string rfc1123 =
      "a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or "
      "'.', and must start and end with an alphanumeric character (e.g. 'example.com', regex used "
      "for validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')";
  const std::string long_name(254, 'a');
  struct Case {
    std::string name;
    std::string secret;
    std::string err;
  };
  const Case cases[] = {
      {"upper case and an underscore", "Bad_Name",
       "Error: failed to create Secret resource: Secret \"Bad_Name\" is invalid: metadata.name: "
       "Invalid value: \"Bad_Name\": " +
           rfc1123 + "\n"},
      {"a dot at the end", "reg.",
       "Error: failed to create Secret resource: Secret \"reg.\" is invalid: metadata.name: "
       "Invalid value: \"reg.\": " +
           rfc1123 + "\n"},
      {"longer than 253 characters", long_name,
       "Error: failed to create Secret resource: Secret \"" + long_name +
           "\" is invalid: metadata.name: Invalid value: \"" + long_name +
           "\": must be no more than 253 characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = Run({"registry", "add", c.secret, "-n", "team-a", "--server", kRegistry,
                           "--username", "u", "--password", "p"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(nlohmann::json::array({nlohmann::json::array(), nlohmann::json::array()}),
              StoredObjects());
  }
}

// The users the real control plane starts with, each known by a bearer
// token and by a client certificate: RBAC decides what each may do.
TEST_F(ClusterRulesE2ETest, TheControlPlanesUsersMayDoWhatTheirRolesAllow) {
  auto* control_plane = dynamic_cast<testing::KubeApiServerCluster*>(&Cluster());
  if (control_plane == nullptr || !Cluster().own()) {
    GTEST_SKIP() << "only the tests' own kube-apiserver has these users";
  }
  const std::string empty = "  NAME  REGISTRY  EXPORTED  AGE  \n";
  auto denied = [](const std::string& user, const std::string& ns) {
    return "Error: failed to check for the availability of '" + testing::kExportGroup +
           "' API: Unable list SecretExport, kubeconfigpath : namespace :" + ns +
           ": secretexports." + testing::kExportGroup + " is forbidden: User \"" + user +
           "\" cannot list resource \"secretexports\" in API group \"" + testing::kExportGroup +
           "\" in the namespace \"" + ns + "\"\n";
  };
  struct Case {
    std::string user;
    std::string ns;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"admin", "team-a", empty, ""},
      {"admin", "team-b", empty, ""},
      {"nobody", "team-a", "", denied("nobody", "team-a")},
      {"team-a-editor", "team-a", empty, ""},
      {"team-a-editor", "team-b", "", denied("team-a-editor", "team-b")},
  };
  for (const Case& c : cases) {
    for (bool certificate : {false, true}) {
      SCOPED_TRACE(c.user + (certificate ? " by certificate" : " by token") + " in " + c.ns);
      Result<std::string> kubeconfig = control_plane->StandardUserKubeconfig(c.user, certificate);
      ASSERT_OK(kubeconfig);
      testing::RunOptions options;
      options.kubeconfig = *kubeconfig;
      ProcessResult r = Run({"registry", "list", "-n", c.ns}, options);
      EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
      EXPECT_EQ(c.out, r.out);
      EXPECT_EQ(c.err, r.err);
    }
  }
}

// On a cluster in use, a test may not let the plugin write over what the
// cluster's users keep in default: the run is refused before it starts.
TEST_F(ClusterRulesE2ETest, ARunThatWouldChangeTheClustersOwnSecretIsRefused) {
  if (Cluster().own()) GTEST_SKIP() << "the tests' own cluster holds nothing but theirs";
  Result<nlohmann::json> secrets = Cluster().Objects("secrets", "default");
  ASSERT_OK(secrets);
  std::string theirs;
  for (const nlohmann::json& secret : *secrets) {
    if (!secret["metadata"].value("labels", nlohmann::json::object()).contains(
            "registry-secret-e2e")) {
      theirs = secret["metadata"]["name"];
    }
  }
  if (theirs.empty()) GTEST_SKIP() << "default holds no Secret of the cluster's users";
  const nlohmann::json before = Cluster().Object("secrets", "default", theirs).value().value();
  Result<void> claimed = Cluster().Claim("default", theirs);
  ASSERT_FALSE(claimed.ok());
  EXPECT_THAT(claimed.error().message(),
              ::testing::HasSubstr("secrets default/" + theirs + ", which is not the tests'"));
  EXPECT_NONFATAL_FAILURE(Run({"registry", "delete", theirs, "-y"}), "not the tests'");
  EXPECT_EQ(before, Cluster().Object("secrets", "default", theirs).value().value());
  // A name nobody uses is the test's to write, and goes at the next reset.
  ASSERT_OK(Cluster().Claim("default", "registry-secret-e2e-claimed"));
  ProcessResult r = Run({"registry", "add", "registry-secret-e2e-claimed", "--server", kRegistry,
                         "--username", "u", "--password", "p"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  ResetCluster();
  EXPECT_EQ(std::nullopt, Cluster().Object("secrets", "default", "registry-secret-e2e-claimed").value());
}

}  // namespace
}  // namespace cluster_rules_e2e_test
}  // namespace regsecret
