// The registry commands and kubectl on one cluster, end to end: kubectl
// reads what the commands store, and the commands list and change what
// kubectl created. Skipped when no kubectl is installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "testing/kubectl.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace registry_kubectl_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;

const std::string kServer = "reg.example:5000";
// Quotes, a backslash, a space and non-ASCII: what JSON must escape or keep.
const std::string kPassword = "p@ss \"w0rd\" \\ \xc3\xbc";

class RegistryKubectlE2ETest : public testing::RegistryE2ETest {
 protected:
  void SetUp() override {
    if (testing::InstalledKubectls().empty()) GTEST_SKIP() << "no kubectl is installed";
    RegistryE2ETest::SetUp();
    // kubectl sends built-in kinds as protobuf.
    if (OnTestApiServer()) ASSERT_OK(Server().UpdateSettings({{"acceptProtobuf", true}}));
    kubectl_ = testing::InstalledKubectls().back().path;
    home_ = Cluster().dir() + "/kubectl-home";
    std::filesystem::create_directories(home_);
  }

  // kubectl with a home of its own (its discovery cache lives there) and the
  // admin kubeconfig; a failed run fails the test.
  std::string Kubectl(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.executable = kubectl_;
    options.args = args;
    options.env = {{"HOME", home_}, {"KUBECONFIG", Cluster().kubeconfig()}};
    Result<ProcessResult> r = testing::RunProcess(options);
    EXPECT_OK(r);
    if (!r.ok()) return "";
    EXPECT_EQ(0, r->exit_code) << r->err;
    EXPECT_EQ("", r->err);
    return r->out;
  }

  // The payload as a shell user reads it: jsonpath, then base64 -d.
  std::string KubectlPayload() {
    Result<std::string> payload = Base64Decode(Kubectl(
        {"get", "secret", "reg", "-n", "team-a", "-o", "jsonpath={.data.\\.dockerconfigjson}"}));
    EXPECT_OK(payload);
    return payload.ok() ? *payload : "";
  }

  std::string kubectl_;
  std::string home_;
};

TEST_F(RegistryKubectlE2ETest, KubectlReadsWhatTheCommandsStore) {
  ProcessResult added =
      Run({"registry", "add", "reg", "-n", "team-a", "--server", kServer, "--username", "our-user",
           "--password", kPassword, "--export-to-all-namespaces", "--yes"});
  ASSERT_EQ(0, added.exit_code) << added.err;

  // Compact JSON with auths, the server, username and password, nothing else.
  EXPECT_EQ(PayloadJson(kServer, "our-user", kPassword), KubectlPayload());
  EXPECT_EQ("kubernetes.io/dockerconfigjson",
            Kubectl({"get", "secret", "reg", "-n", "team-a", "-o", "jsonpath={.type}"}));
  EXPECT_EQ("secretexport." + testing::kExportGroup + "/reg\n",
            Kubectl({"get", "secretexports", "-n", "team-a", "-o", "name"}));
  EXPECT_EQ(R"({"toNamespaces":["*"]})",
            Kubectl({"get", "secretexport", "reg", "-n", "team-a", "-o", "jsonpath={.spec}"}));

  ProcessResult updated =
      Run({"registry", "update", "reg", "-n", "team-a", "--username", "rotated-user"});
  ASSERT_EQ(0, updated.exit_code) << updated.err;
  EXPECT_EQ(PayloadJson(kServer, "rotated-user", kPassword), KubectlPayload());
}

TEST_F(RegistryKubectlE2ETest, TheCommandsListAndUpdateWhatKubectlCreated) {
  Kubectl({"create", "secret", "docker-registry", "reg", "-n", "team-a",
           "--docker-server=" + kServer, "--docker-username=kube-user",
           "--docker-password=" + kPassword});
  Kubectl({"create", "secret", "generic", "plain", "-n", "team-a", "--from-literal=a=b"});
  // kubectl writes a combined "auth" member beside the user name and password.
  EXPECT_THAT(KubectlPayload(), ::testing::HasSubstr("\"auth\":"));

  ProcessResult listed = Run({"registry", "list", "-n", "team-a", "-o", "json"});
  ASSERT_EQ(0, listed.exit_code) << listed.err;
  nlohmann::json rows = nlohmann::json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << listed.out;
  ASSERT_EQ(1u, rows.size());  // the generic Secret is not a registry secret
  EXPECT_EQ("reg", rows[0]["name"]);
  EXPECT_EQ(kServer, rows[0]["registry"]);
  EXPECT_EQ("not exported", rows[0]["exported"]);
  // Created just now; how many seconds ago depends on the machine.
  EXPECT_TRUE(std::regex_match(rows[0]["age"].get<std::string>(), std::regex("[0-9]+s")))
      << rows[0]["age"];

  ProcessResult updated =
      Run({"registry", "update", "reg", "-n", "team-a", "--password", "new-pass"});
  EXPECT_EQ(0, updated.exit_code) << updated.err;
  EXPECT_EQ("ℹ  \n Updated registry secret 'reg' in namespace 'team-a'", updated.out);
  // The entry now holds only the user name and the new password.
  EXPECT_EQ(PayloadJson(kServer, "kube-user", "new-pass"), KubectlPayload());
}

}  // namespace
}  // namespace registry_kubectl_e2e_test
}  // namespace regsecret
