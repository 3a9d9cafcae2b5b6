// Shell completion end to end: the scripts of `completion` in real shells,
// the request they send answered by the real executable against the
// cluster, what that costs the cluster, and silence when the cluster cannot
// answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace completion_e2e_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;

const std::string kPassword = "Pa55-w0rd-c0mpl3t10n";
const std::string kRegistry = "registry.example.com";
const std::string kSecretsOfTeamA =
    "/api/v1/namespaces/team-a/secrets?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";

// Sources the bash script and completes the words as bash would hand them
// to the function (COMP_WORDS as split by bash, the cursor in the last one);
// prints one reply per line.
const char kBashDriver[] = R"(source <(registry-secret completion bash) || exit 3
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_registry_secret
printf '%s\n' "${COMPREPLY[@]}"
)";

class CompletionE2ETest : public testing::RegistryE2ETest {
 protected:
  void SetUp() override {
    RegistryE2ETest::SetUp();
    Preload({RegistrySecretJson("team-a", "reg-one", PayloadJson(kRegistry, "u", kPassword)),
             RegistrySecretJson("team-a", "reg-two", PayloadJson(kRegistry, "u", kPassword)),
             RegistrySecretJson("default", "def-reg", PayloadJson(kRegistry, "u", kPassword)),
             {{"apiVersion", "v1"},
              {"kind", "Secret"},
              {"metadata", {{"name", "opaque-one"}, {"namespace", "team-a"}}},
              {"type", "Opaque"},
              {"data", {{"password", Base64Encode(kPassword)}}}}});
    ClearRequests();
  }

  // The replies of the bash function for the words after the program name
  // (the last one is being completed). Fails the test when the run fails or
  // prints anything on standard error.
  std::vector<std::string> Bash(const std::vector<std::string>& words, RunOptions options = {}) {
    std::vector<std::string> args = {"--norc", "--noprofile", "-c", kBashDriver, "bash",
                                     "registry-secret"};
    args.insert(args.end(), words.begin(), words.end());
    options.executable = "bash";
    options.timeout = std::chrono::seconds(10);
    ProcessResult r = Run(args, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("", r.err);
    ExpectNoSecretData(r.out);
    return text::Fields(r.out);  // no reply holds white space
  }

  // The request as the scripts send it.
  ProcessResult Request(const std::vector<std::string>& words, RunOptions options = {}) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), words.begin(), words.end());
    options.timeout = std::chrono::seconds(10);
    ProcessResult r = Run(args, options);
    EXPECT_FALSE(r.timed_out);
    ExpectNoSecretData(r.out);
    return r;
  }

  void ExpectNoSecretData(const std::string& output) {
    for (const std::string& data :
         {kPassword, Base64Encode(kPassword), std::string(".dockerconfigjson"),
          std::string("auths"), Base64Encode(PayloadJson(kRegistry, "u", kPassword))}) {
      EXPECT_EQ(std::string::npos, output.find(data)) << data << " shows in " << output;
    }
  }

  // A kubeconfig like the cluster's that sends to another address.
  std::string KubeconfigFor(const std::string& name, const std::string& server) {
    std::ifstream in(Cluster().kubeconfig());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; (at = text.find(Cluster().url(), at)) != std::string::npos;
         at += server.size()) {
      text.replace(at, Cluster().url().size(), server);
    }
    return WriteFile(name, text);
  }

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

  // The names of the registry secrets the cluster holds in a namespace, in
  // the cluster's order.
  std::vector<std::string> RegistrySecretNames(const std::string& ns) {
    Result<nlohmann::json> all = Cluster().Objects("secrets", ns);
    EXPECT_OK(all);
    std::vector<std::string> names;
    for (const nlohmann::json& secret : all.ok() ? *all : nlohmann::json::array()) {
      if (secret["type"] == "kubernetes.io/dockerconfigjson") {
        names.push_back(secret["metadata"]["name"]);
      }
    }
    return names;
  }

  // The names of the cluster's namespaces that begin with `prefix`, in the
  // cluster's order.
  std::vector<std::string> Namespaces(const std::string& prefix = "") {
    Result<nlohmann::json> all = Cluster().Objects("namespaces");
    EXPECT_OK(all);
    std::vector<std::string> names;
    for (const nlohmann::json& ns : all.ok() ? *all : nlohmann::json::array()) {
      const std::string name = ns["metadata"]["name"];
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }
};

TEST_F(CompletionE2ETest, BashCompletesCommandsFlagsAndNamesFromTheCluster) {
  // A new cluster's namespaces and the tests' own.
  if (Cluster().own()) {
    EXPECT_THAT(Namespaces(), ElementsAre("default", "kube-node-lease", "kube-public",
                                          "kube-system", "team-a", "team-b"));
    EXPECT_THAT(RegistrySecretNames("default"), ElementsAre("def-reg"));
  }
  EXPECT_THAT(RegistrySecretNames("default"), Contains("def-reg"));
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {{"reg"}, {"registry"}},
      {{"registry", "de"}, {"delete"}},
      {{"registry", ""}, {"add", "delete", "list", "update"}},
      {{"registry", "list", "--a"}, {"--all-namespaces"}},
      {{"registry", "list", "-o", ""}, {"table", "listtable", "json", "yaml"}},
      // Registry secrets of the namespace on the line, or of "default".
      {{"registry", "-n", "team-a", "delete", ""}, {"reg-one", "reg-two"}},
      {{"registry", "delete", "-n", "team-a", "reg-t"}, {"reg-two"}},
      {{"registry", "update", "--namespace", "=", "team-a", "r"}, {"reg-one", "reg-two"}},
      // default: the test's def-reg, and on an existing cluster whatever
      // registry secrets its users keep there.
      {{"registry", "delete", ""}, RegistrySecretNames("default")},
      {{"registry", "-n", "team-b", "delete", ""}, {}},
      // One name only.
      {{"registry", "-n", "team-a", "delete", "reg-one", ""}, {}},
      // Namespaces, also after "=" (bash splits "--namespace=te" in three).
      {{"registry", "-n", ""}, Namespaces()},
      {{"registry", "list", "--namespace", "=", "te"}, Namespaces("te")},
      {{"registry", "list", "--namespace", "="}, Namespaces()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_THAT(Bash(c.words), ElementsAreArray(c.replies));
  }
}

TEST_F(CompletionE2ETest, NamesComeFromTheKubeconfigOnTheLine) {
  RunOptions elsewhere;
  elsewhere.kubeconfig = KubeconfigFor("closed.kubeconfig", "https://127.0.0.1:" + std::to_string(ClosedPort()));
  EXPECT_THAT(Bash({"registry", "-n", "team-a", "delete", ""}, elsewhere), IsEmpty());
  EXPECT_THAT(Bash({"--kubeconfig", Cluster().kubeconfig(), "registry", "-n", "team-a", "delete", ""},
                   elsewhere),
              ElementsAre("reg-one", "reg-two"));
  EXPECT_THAT(Bash({"registry", "--kubeconfig=" + elsewhere.kubeconfig, "-n", ""}), IsEmpty());
}

TEST_F(CompletionE2ETest, OneRequestOnOneConnectionAndNoDiscovery) {
  SKIP_UNLESS_OWN_CLUSTER("read its request log");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {{"registry", "-n", "team-a", "delete", ""}, {"GET " + kSecretsOfTeamA}},
      {{"registry", "update", "--namespace=team-a", "r"}, {"GET " + kSecretsOfTeamA}},
      {{"registry", "list", "-n", "t"}, {"GET /api/v1/namespaces"}},
      // Words of the command tree never reach the cluster, nor does the export check.
      {{"registry", "de"}, {}},
      {{"registry", "list", "-o", ""}, {}},
      {{"registry", "add", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ClearRequests();
    ProcessResult r = Request(c.words);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    std::vector<testing::LoggedRequest> requests = Requests();
    std::vector<std::string> lines;
    for (const testing::LoggedRequest& request : requests) {
      lines.push_back(request.method + " " + request.path +
                      (request.query.empty() ? "" : "?" + request.query));
      if (!OnTestApiServer()) continue;  // a real server's log knows neither
      EXPECT_EQ(requests.front().peer, request.peer) << "a second connection";
      EXPECT_THAT(request.Header("accept"), ::testing::StartsWith(
                                                "application/json;as=PartialObjectMetadataList;"));
    }
    EXPECT_THAT(lines, ElementsAreArray(c.requests));
  }
}

TEST_F(CompletionE2ETest, TheAnswerIsCandidatesThenTheDirective) {
  ProcessResult r = Request({"registry", "-n", "team-a", "delete", ""});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("reg-one\nreg-two\n:2\n", r.out);
  EXPECT_EQ("", r.err);
  r = Request({"registry", "add", "x", "--password-file", ""});
  EXPECT_EQ(":4\n", r.out);
  RunOptions variables;
  variables.env = {{"REG_PASSWORD", kPassword}, {"REG_OTHER", "x"}};
  r = Request({"registry", "add", "x", "--password-env-var", "REG_"}, variables);
  EXPECT_EQ("REG_OTHER\nREG_PASSWORD\n:2\n", r.out) << "names only, never values";
}

TEST_F(CompletionE2ETest, NothingAndNoMessageWhenTheClusterCannotAnswer) {
  const std::string plugin_kubeconfig = WriteFile("exec.kubeconfig", R"(apiVersion: v1
kind: Config
clusters:
- name: c
  cluster:
    server: )" + Cluster().url() + R"(
    insecure-skip-tls-verify: true
contexts:
- name: c
  context: {cluster: c, user: u}
current-context: c
users:
- name: u
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1
      interactiveMode: Never
      command: /bin/sh
      args: ["-c", "echo plugin-noise >&2; exit 1"]
)");
  struct Case {
    std::string name;
    std::string kubeconfig;
    bool hang = false;
  };
  const Case cases[] = {
      {"nothing listens", KubeconfigFor("closed.kubeconfig", "https://127.0.0.1:" + std::to_string(ClosedPort()))},
      {"no kubeconfig", Cluster().dir() + "/missing.kubeconfig"},
      {"the credential plugin fails", plugin_kubeconfig},
      {"the server never answers", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hang && !OnTestApiServer()) continue;  // an injected fault
    if (OnTestApiServer()) ASSERT_OK(Server().ClearFaults());
    if (c.hang) {
      testing::Fault hang;
      hang.path = "/api/v1/*";
      hang.times = 0;
      hang.status = 0;
      hang.delay_seconds = 30;
      ASSERT_OK(Server().InjectFault(hang));
    }
    RunOptions options;
    options.kubeconfig = c.kubeconfig;
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"registry", "-n", "team-a", "delete", ""},
          std::vector<std::string>{"registry", "-n", ""}}) {
      SCOPED_TRACE(::testing::PrintToString(words));
      // A hang guard, not a measurement: Request and Bash stop the child after 10 s.
      ProcessResult r = Request(words, options);
      EXPECT_EQ(0, r.exit_code);
      EXPECT_EQ(":2\n", r.out);
      EXPECT_EQ("", r.err);
      EXPECT_THAT(Bash(words, options), IsEmpty());
    }
  }
  if (OnTestApiServer()) ASSERT_OK(Server().ClearFaults());
}

TEST_F(CompletionE2ETest, EveryShellAcceptsItsScript) {
  struct Case {
    std::string shell;
    std::vector<std::string> check;  // the script's path is added
  };
  const Case cases[] = {
      {"bash", {"bash", "-n"}},
      {"zsh", {"zsh", "-n"}},
      {"fish", {"fish", "--no-execute"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    ProcessResult script = Run({"completion", c.shell});
    ASSERT_EQ(0, script.exit_code);
    std::string path = WriteFile("completion." + c.shell, script.out);
    RunOptions options;
    options.executable = c.check[0];
    std::vector<std::string> args(c.check.begin() + 1, c.check.end());
    args.push_back(path);
    ProcessResult checked = Run(args, options);
    EXPECT_EQ(0, checked.exit_code) << checked.out << checked.err;
    EXPECT_EQ("", checked.err);
  }
}

TEST_F(CompletionE2ETest, FishCompletesFromTheProgram) {
  RunOptions options;
  options.executable = "fish";
  options.env["XDG_CONFIG_HOME"] = Cluster().dir();
  options.env["XDG_DATA_HOME"] = Cluster().dir();
  ProcessResult r = Run({"--no-config", "-c",
                         "registry-secret completion fish | source; "
                         "complete -C'registry-secret registry de'; "
                         "complete -C'registry-secret registry -n team-a delete '"},
                        options);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("delete\nreg-one\nreg-two\n", r.out);
  ExpectNoSecretData(r.out);
}

}  // namespace
}  // namespace completion_e2e_test
}  // namespace regsecret
