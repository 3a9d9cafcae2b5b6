// Our client and kubectl share one cluster: each reads back what the other
// wrote, byte for byte where it matters (the payload, the export's targets).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/env.h"
#include "exportapi/v1alpha1/register.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"
#include "testing/kubectl.h"
#include "testing/process.h"
#include "testing/result_assertions.h"
#include "testing/test_cluster.h"

namespace regsecret::kube {
namespace kubectl_interop_e2e_test {
namespace {

namespace v1alpha1 = exportapi::v1alpha1;
using ::testing::IsEmpty;
using testing::ProcessResult;

// An owned string, so that the tests can join it with literals using `+`.
const std::string kGroup(v1alpha1::kGroupName);
// Includes a port, and serves as the key under which the credentials are stored and looked up, so
// it must match exactly on both sides.
const std::string kServer = "reg.example:5000";
// Quotes, a backslash, a space and non-ASCII: everything JSON must escape or keep.
const std::string kPassword = "p@ss \"w0rd\" \\ ü";

// Gives each test a freshly reset cluster, a kubectl binary and a client of ours pointed at the
// same kubeconfig. The tests write through one side and read through the other.
class KubectlInteropTest : public ::testing::Test {
 protected:
  // Runs before each test. A skip or a failed ASSERT in here returns early, and the test body is
  // then not run, so the tests may use `client_` and `cluster_` without checking them.
  void SetUp() override {
    if (testing::InstalledKubectls().empty()) GTEST_SKIP() << "no kubectl is installed";
    // `back()` needs a non-empty list, which the skip above ensures.
    kubectl_ = testing::InstalledKubectls().back().path;
    Result<std::unique_ptr<testing::TestCluster>> cluster = testing::OpenTestCluster();
    ASSERT_OK(cluster);
    cluster_ = std::move(*cluster);
    // Objects from an earlier test would otherwise collide with the fixed names used here, such as
    // `reg` in `team-a`.
    ASSERT_OK(cluster_->Reset());
    // Null when the cluster is not backed by the test API server; then there is nothing to
    // configure.
    if (testing::TestApiServer* server = cluster_->test_api_server()) {
      ASSERT_OK(server->SetAcceptProtobuf(true));  // kubectl sends built-in kinds as protobuf
    }
    home_ = cluster_->dir() + "/home";
    std::filesystem::create_directory(home_);

    dornclient::Connector connector = dornclient::DefaultConnector();
    // The connector gets a pointer to the fixture's cache, so the cache has to live at least as
    // long as the client made from it.
    connector.discovery = &discovery_;
    Result<std::unique_ptr<dornclient::Client>> client =
        dornclient::NewDornClientForContext(cluster_->kubeconfig(), "", env_, connector);
    ASSERT_OK(client);
    client_ = std::move(*client);
  }

  // Runs kubectl with a private home (its discovery cache lives there) and the
  // cluster's admin kubeconfig.
  ProcessResult Kubectl(std::vector<std::string> args, const std::string& input = "") {
    // A run that could not be started is recorded as a failure and yields a default result. ASSERT
    // macros cannot be used in a function that returns a value, so callers carry on and must check
    // the exit code themselves.
    testing::ProcessOptions options;
    options.executable = kubectl_;
    options.args = std::move(args);
    options.env = {{"HOME", home_}, {"KUBECONFIG", cluster_->kubeconfig()}};
    options.stdin_data = input;
    Result<ProcessResult> result = testing::RunProcess(options);
    EXPECT_OK(result);
    return result.ok() ? *result : ProcessResult{};
  }

  // kubectl's JSON output of a successful run.
  nlohmann::json KubectlJson(std::vector<std::string> args) {
    // Appended last, so callers pass only the verb, the object and the namespace.
    args.insert(args.end(), {"-o", "json"});
    ProcessResult r = Kubectl(std::move(args));
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // throwing; the comparisons in the test then fail in the usual way.
    return nlohmann::json::parse(r.out, nullptr, false);
  }

  // Builds the registry credentials for `kServer` with the program's own marshaller, so a test can
  // store the text and later compare what kubectl shows against the same bytes.
  static std::string Payload(const std::string& username, const std::string& password) {
    packagedatamodel::DockerConfigJSON config;
    config.Auths[kServer] = {username, SecretString(password)};
    Result<SecretString> payload = packagedatamodel::MarshalDockerConfigJSON(config);
    EXPECT_OK(payload);
    return payload.ok() ? payload->Reveal() : "";
  }

  std::string kubectl_;
  std::string home_;
  MapEnv env_;
  DiscoveryCache discovery_;
  // Members are destroyed in reverse order: the client goes first, then the cluster it talks to,
  // then the discovery cache it was given a pointer to. Keep `client_` last.
  std::unique_ptr<testing::TestCluster> cluster_;
  std::unique_ptr<dornclient::Client> client_;
};

// Our client creates and then updates; kubectl only reads. Comparing resource versions shows that
// both look at the same revision of the object.
TEST_F(KubectlInteropTest, KubectlReadsWhatOurClientWrote) {
  const std::string payload = Payload("our-user", kPassword);
  corev1::Secret secret;
  secret.ObjectMeta.Name = "reg";
  secret.ObjectMeta.Namespace = "team-a";
  secret.Type = std::string(corev1::kSecretTypeDockerConfigJson);
  secret.Data[".dockerconfigjson"] = SecretString(payload);
  ASSERT_OK(client_->GetClient().Create(secret));
  v1alpha1::SecretExport secret_export;
  secret_export.ObjectMeta.Name = "reg";
  secret_export.ObjectMeta.Namespace = "team-a";
  secret_export.Spec.ToNamespaces = {"*"};
  ASSERT_OK(client_->GetClient().Create(secret_export));

  nlohmann::json read = KubectlJson({"get", "secret", "reg", "-n", "team-a"});
  EXPECT_EQ("kubernetes.io/dockerconfigjson", read["type"]);
  // Secret data travels as base64 in JSON. The whole map is compared, so an additional key would
  // fail as well as a changed payload.
  EXPECT_EQ((nlohmann::json{{".dockerconfigjson", Base64Encode(payload)}}), read["data"]);
  // `secret` was built without a resource version, so Create must have filled it in from the
  // server's answer.
  EXPECT_EQ(secret.ObjectMeta.ResourceVersion, read["metadata"]["resourceVersion"]);

  ProcessResult names = Kubectl({"get", "secretexports", "-n", "team-a", "-o", "name"});
  EXPECT_EQ(0, names.exit_code) << names.err;
  // For a custom resource `-o name` prints the singular kind with its group, then the object's
  // name.
  EXPECT_EQ("secretexport." + kGroup + "/reg\n", names.out);
  nlohmann::json exported = KubectlJson({"get", "secretexport", "reg", "-n", "team-a"});
  // Comparing the entire spec shows that the unset singular `toNamespace` is left out rather than
  // written as an empty string.
  EXPECT_EQ((nlohmann::json{{"toNamespaces", {"*"}}}), exported["spec"]);

  // A change made by our client is what kubectl sees next.
  secret.Data[".dockerconfigjson"] = SecretString(Payload("our-user", "rotated"));
  // Sends the same object again, carrying the version that Create stored in it. Update has to
  // store the new version in turn, which the last check relies on.
  ASSERT_OK(client_->GetClient().Update(secret));
  read = KubectlJson({"get", "secret", "reg", "-n", "team-a"});
  EXPECT_EQ(Base64Encode(Payload("our-user", "rotated")), read["data"][".dockerconfigjson"]);
  EXPECT_EQ(secret.ObjectMeta.ResourceVersion, read["metadata"]["resourceVersion"]);
}

// The reverse direction: kubectl creates a registry secret, a generic one and an export, and our
// client lists, reads, changes and deletes.
TEST_F(KubectlInteropTest, OurClientReadsWhatKubectlWrote) {
  // kubectl builds the payload from these flags itself, so its JSON escaping of the password is
  // tested against our parser.
  ProcessResult created = Kubectl({"create", "secret", "docker-registry", "reg", "-n", "team-a",
                                   "--docker-server=" + kServer, "--docker-username=kube-user",
                                   "--docker-password=" + kPassword});
  ASSERT_EQ(0, created.exit_code) << created.err;
  ProcessResult generic =
      Kubectl({"create", "secret", "generic", "plain", "-n", "team-a", "--from-literal=a=b"});
  ASSERT_EQ(0, generic.exit_code) << generic.err;
  // Uses the singular `toNamespace` with a plain string, the other spelling of the field that the
  // first test writes as a list.
  ProcessResult applied = Kubectl({"apply", "-f", "-"}, R"({"apiVersion": ")" + kGroup +
                                                            R"(/v1alpha1", "kind": "SecretExport",
      "metadata": {"name": "reg", "namespace": "team-a"}, "spec": {"toNamespace": "*"}})");
  ASSERT_EQ(0, applied.exit_code) << applied.err;

  Result<corev1::SecretList> secrets = client_->ListRegistrySecrets("team-a");
  ASSERT_OK(secrets);
  ASSERT_EQ(1u, secrets->Items.size());  // the generic Secret is not a registry secret
  // Refers into `secrets`, which must stay alive until the delete at the end of the test.
  const corev1::Secret& secret = secrets->Items[0];
  EXPECT_EQ("reg", secret.ObjectMeta.Name);
  Result<packagedatamodel::DockerConfigJSON> payload =
      packagedatamodel::UnmarshalDockerConfigJSON(secret.Data.at(".dockerconfigjson").Reveal());
  ASSERT_OK(payload);
  ASSERT_EQ(1u, payload->Auths.size());
  EXPECT_EQ("kube-user", payload->Auths.at(kServer).Username);
  EXPECT_EQ(kPassword, payload->Auths.at(kServer).Password.Reveal());

  Result<v1alpha1::SecretExport> read = client_->GetSecretExport("reg", "team-a");
  ASSERT_OK(read);
  EXPECT_EQ("*", read->Spec.ToNamespace);
  EXPECT_THAT(read->Spec.ToNamespaces, IsEmpty());
  // Our update of kubectl's object keeps what kubectl put there.
  v1alpha1::SecretExport changed = read->DeepCopy();
  // The singular field is emptied as the list is set. The exact comparison below would fail if the
  // old value stayed on the server beside the new one.
  changed.Spec.ToNamespace.clear();
  changed.Spec.ToNamespaces = {"*"};
  ASSERT_OK(client_->GetClient().Update(changed));
  nlohmann::json exported = KubectlJson({"get", "secretexport", "reg", "-n", "team-a"});
  EXPECT_EQ((nlohmann::json{{"toNamespaces", {"*"}}}), exported["spec"]);
  // `kubectl apply` records its input in this annotation and uses it to work out later changes.
  // Our client has to carry it through the read, the copy and the update.
  EXPECT_TRUE(exported["metadata"]["annotations"].contains(
      "kubectl.kubernetes.io/last-applied-configuration"));

  // Deleted by our client, gone for kubectl.
  ASSERT_OK(client_->GetClient().Delete(secret));
  ProcessResult gone = Kubectl({"get", "secret", "reg", "-n", "team-a"});
  // The exit code and the NotFound text together tell a deleted object from a run that failed for
  // another reason, such as an unreachable server.
  EXPECT_EQ(1, gone.exit_code);
  EXPECT_EQ("Error from server (NotFound): secrets \"reg\" not found\n", gone.err);
}

}  // namespace
}  // namespace kubectl_interop_e2e_test
}  // namespace regsecret::kube
