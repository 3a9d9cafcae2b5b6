/*
 * Checks the choice of REST configuration from outside, through the public functions, with real
 * files in a temporary folder per test. The fixture replaces the environment, the service account
 * paths and the user's home lookup, so a test sees only what it wrote itself. Explicit and Default
 * run the two routes, and the assertions compare whole error texts, which makes the wording and
 * order of messages part of what is tested. Later tests call the service account functions
 * directly.
 */
#include "kube/client_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/tls_echo_server.h"

namespace regsecret::kube {
namespace client_config_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What the parser says of "clusters: [\n".
const std::string kBrokenFlow =
    "yaml: line 2, column 1: did not find expected node content (while parsing a flow node)";

// Spelled out instead of calling EmptyConfigMessage, so a change of that text shows up as a
// failure. This is the form of the default route; the explicit route puts "Unable to set up rest
// config: " in front.
constexpr char kEmpty[] =
    "invalid configuration: no configuration has been provided, try setting KUBERNETES_MASTER "
    "environment variable";

// Gives each test its own root folder, named after the test, with an empty home folder and no
// service account until a test asks for one.
class ClientConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::absolute(
        fs::path(::testing::TempDir()) /
        ("client-config-" +
         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    // Clears what an interrupted earlier run may have left, since the folder name is the same on
    // each run.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    // These paths do not exist yet, so the service account is out of play by default.
    options_.in_cluster = InClusterPaths{Path("sa/token"), Path("sa/ca.crt")};
    // Points to a folder other than HOME, so a test can tell which of the two homes supplied the
    // file.
    options_.current_user_home = [this]() -> Result<std::string> { return Path("user-home"); };
    env_.Set("HOME", Path("home"));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Write(const std::string& name, const std::string& content) {
    fs::create_directories((root_ / name).parent_path());
    // The stream is a temporary and closes at the end of this statement, so the content is on disk
    // before the path is handed out.
    std::ofstream(root_ / name) << content;
    return Path(name);
  }
  // A kubeconfig with one context "ctx" of cluster "c" and user "u".
  static std::string Config(const std::string& cluster, const std::string& user,
                            const std::string& extra = "") {
    // `cluster` and `user` are pasted between braces, so they must be comma-separated "key: value"
    // pairs; an empty string gives an empty entry. `extra` is appended as further top-level lines.
    return "current-context: ctx\n"
           "contexts:\n- name: ctx\n  context: {cluster: c, user: u}\n"
           "clusters:\n- name: c\n  cluster: {" +
           cluster +
           "}\n"
           "users:\n- name: u\n  user: {" +
           user + "}\n" + extra;
  }
  Result<RestConfig> Explicit(const std::string& content, const std::string& context = "") {
    return GetKubeConfigForContext(Write("explicit/config", content), context, env_, options_);
  }
  Result<RestConfig> Default() { return GetKubeConfigForContext("", "", env_, options_); }
  // Supplies the token and both variables that InClusterPossible looks for. The CA file is left
  // out, and tests that need one write it themselves.
  void ServiceAccount(const std::string& host = "127.100.0.1") {
    Write("sa/token", "sa-token\n");
    env_.Set("KUBERNETES_SERVICE_HOST", host);
    env_.Set("KUBERNETES_SERVICE_PORT", "443");
  }

  fs::path root_;
  MapEnv env_;
  ClientConfigOptions options_;
};

// Follows the values through the serialise-and-parse trip of the explicit route. The server's
// "?x=1#f" is cut off while its path prefix stays.
TEST_F(ClientConfigTest, ExplicitFileBuildsTheCurrentContext) {
  Result<RestConfig> config =
      Explicit(Config("server: 'https://h:6443/prefix?x=1#f', tls-server-name: kube.test",
                      "token: abc, as: jane, as-groups: [g]"));
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://h:6443/prefix", config->host);
  EXPECT_EQ("kube.test", config->server_name);
  EXPECT_EQ("abc", config->bearer_token.Reveal());
  EXPECT_EQ("jane", config->impersonate_user);
  EXPECT_EQ(std::vector<std::string>{"g"}, config->impersonate_groups);
  EXPECT_EQ(-1, config->qps);  // no client-side limit unless a caller sets one
}

TEST_F(ClientConfigTest, ExplicitFileAloneIsConsulted) {
  // The service account, KUBECONFIG and the home file are all usable here, so a fallback to any of
  // them would make the call below succeed instead of failing on the missing file.
  ServiceAccount();
  env_.Set("KUBECONFIG", Write("env/config", Config("server: 'https://env'", "")));
  Write("home/.kube/config", Config("server: 'https://home'", ""));
  Result<RestConfig> config = GetKubeConfigForContext(Path("none/config"), "", env_, options_);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ("failed to load kubeconfig from " + Path("none/config") + ": open " +
                Path("none/config") + ": no such file or directory",
            config.error().message());

  // A file that exists but does not parse gets the same "failed to load" prefix, followed by the
  // parser's text.
  Result<RestConfig> broken = Explicit("clusters: [\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ("failed to load kubeconfig from " + Path("explicit/config") +
                ": " + kBrokenFlow,
            broken.error().message());
}

// Certificates exist solely below the working folder, so the readability probes fail if paths are
// resolved against the kubeconfig's folder. Both folders hold a token file with different content,
// and the token read tells which one was used.
TEST_F(ClientConfigTest, ExplicitFileKeepsRelativePathsForTheWorkingDirectory) {
  for (const char* file : {"certs/ca.crt", "certs/client.crt", "certs/client.key"}) {
    Write(std::string("cwd/") + file, "pem");  // only the working folder has them
  }
  Write("explicit/token", "from-explicit-folder\n");
  Write("cwd/token", "from-working-directory\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is restored before the first ASSERT,
  // because a failing ASSERT leaves the function at once and would strand later tests in a folder
  // that TearDown deletes.
  std::filesystem::current_path(Path("cwd"));
  Result<RestConfig> config = Explicit(Config(
      "server: 'https://h', certificate-authority: certs/ca.crt",
      "client-certificate: certs/client.crt, client-key: certs/client.key, tokenFile: token"));
  std::filesystem::current_path(previous);
  ASSERT_TRUE(config.ok()) << config.error().message();
  // The paths come back exactly as written, not made absolute.
  EXPECT_EQ("certs/ca.crt", config->ca_file);
  EXPECT_EQ("certs/client.crt", config->cert_file);
  EXPECT_EQ("certs/client.key", config->key_file);
  EXPECT_EQ("token", config->bearer_token_file);
  EXPECT_EQ("from-working-directory\n", config->bearer_token.Reveal());
}

TEST_F(ClientConfigTest, ContextArgumentReplacesTheCurrentContext) {
  const std::string content =
      "current-context: ctx\n"
      "contexts:\n- name: ctx\n  context: {cluster: c, user: u}\n- name: other\n  context: "
      "{cluster: c2, user: u}\n"
      "clusters:\n- name: c\n  cluster: {server: 'https://one'}\n- name: c2\n  cluster: {server: "
      "'https://two'}\n"
      "users:\n- name: u\n  user: {}\n";
  Result<RestConfig> config = Explicit(content, "other");
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://two", config->host);
  // An unknown name gives two messages: besides the missing context, the blank cluster standing in
  // for it has no server.
  Result<RestConfig> missing = Explicit(content, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(
      "Unable to set up rest config: invalid configuration: [context was not found for specified "
      "context: "
      "nope, cluster has no server defined]",
      missing.error().message());
}

// Runs one table of contents and expected texts through the explicit route. Most entries break a
// single rule and so expect a bare message; the last breaks four and expects the bracketed list in
// the order the checks run.
TEST_F(ClientConfigTest, ValidationErrorsUseTheReferenceTexts) {
  const std::string missing = Path("missing.pem");
  // One letter is enough, because validation merely reads the file and does not look for a
  // certificate or key in it.
  Write("exists.pem", "x");
  const std::string exists = Path("exists.pem");
  struct Case {
    std::string name;
    std::string content;
    std::string want;  // after "Unable to set up rest config: invalid configuration: "
  };
  // "no current context" defines a cluster yet expects the empty-configuration text, since nothing
  // selects that cluster. "no server" sets another cluster field, so it is invalid instead of
  // empty.
  const Case cases[] = {
      {"empty file", "",
       "no configuration has been provided, try setting KUBERNETES_MASTER environment variable"},
      {"no current context", "clusters:\n- name: c\n  cluster: {server: 'https://h'}\n",
       "no configuration has been provided, try setting KUBERNETES_MASTER environment variable"},
      {"cluster not found",
       "current-context: ctx\ncontexts:\n- name: ctx\n  context: {cluster: c, user: u}\n"
       "users:\n- name: u\n  user: {}\n",
       "cluster \"c\" was not found for context \"ctx\""},
      {"user not found",
       "current-context: ctx\ncontexts:\n- name: ctx\n  context: {cluster: c, user: u}\n"
       "clusters:\n- name: c\n  cluster: {server: 'https://h'}\n",
       "user \"u\" was not found for context \"ctx\""},
      {"no server", Config("insecure-skip-tls-verify: true", ""),
       "no server found for cluster \"c\""},
      {"certificate twice",
       Config("server: 'https://h'", "client-certificate: " + exists +
                                         ", client-certificate-data: eA==, client-key: " + exists),
       "client-cert-data and client-cert are both specified for u. client-cert-data will "
       "override."},
      {"key twice",
       Config("server: 'https://h'",
              "client-certificate-data: eA==, client-key: " + exists + ", client-key-data: eA=="),
       "client-key-data and client-key are both specified for u; client-key-data will override"},
      {"certificate without key", Config("server: 'https://h'", "client-certificate-data: eA=="),
       "client-key-data or client-key must be specified for u to use the clientCert authentication "
       "method."},
      {"unreadable certificate",
       Config("server: 'https://h'", "client-certificate: " + missing + ", client-key: " + exists),
       "unable to read client-cert " + missing + " for u due to open " + missing +
           ": no such file or directory"},
      {"unreadable key",
       Config("server: 'https://h'", "client-certificate: " + exists + ", client-key: " + missing),
       "unable to read client-key " + missing + " for u due to open " + missing +
           ": no such file or directory"},
      {"CA twice",
       Config("server: 'https://h', certificate-authority: " + exists +
                  ", certificate-authority-data: eA==",
              ""),
       "certificate-authority-data and certificate-authority are both specified for c. "
       "certificate-authority-data "
       "will override."},
      {"unreadable CA", Config("server: 'https://h', certificate-authority: " + missing, ""),
       "unable to read certificate-authority " + missing + " for c due to open " + missing +
           ": no such file or directory"},
      {"token and basic", Config("server: 'https://h'", "token: t, username: bob, password: pw"),
       "more than one authentication method found for u; found [token basicAuth], only one is "
       "allowed"},
      {"impersonation without user", Config("server: 'https://h'", "as-groups: [g]"),
       "requesting uid, groups or user-extra for u without impersonating a user"},
      {"proxy scheme", Config("server: 'https://h', proxy-url: 'ftp://user:pw@p:21'", ""),
       "invalid 'proxy-url' \"ftp://user:xxxxx@p:21\" for cluster \"c\": unsupported scheme "
       "\"ftp\", must be http, "
       "https, or socks5"},
      {"exec without mode",
       Config("server: 'https://h'",
              "exec: {command: p, apiVersion: client.authentication.k8s.io/v1}"),
       "interactiveMode must be specified for u to use exec authentication plugin"},
      {"exec bad mode",
       Config("server: 'https://h'",
              "exec: {command: p, apiVersion: client.authentication.k8s.io/v1, interactiveMode: "
              "Sometimes}"),
       "invalid interactiveMode for u: \"Sometimes\""},
      {"exec incomplete",
       Config("server: 'https://h'",
              "exec: {interactiveMode: Never, env: [{value: v}]}, auth-provider: {name: gcp}"),
       "[authProvider cannot be provided in combination with an exec plugin for u, command must be "
       "specified for u "
       "to use exec authentication plugin, apiVersion must be specified for u to use exec "
       "authentication plugin, env "
       "variable name must be specified for u to use exec authentication plugin]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<RestConfig> config = Explicit(c.content);
    // Stops before error() is read from a result that holds a configuration. The trace above adds
    // the case name to the failure message.
    ASSERT_FALSE(config.ok());
    EXPECT_EQ("Unable to set up rest config: invalid configuration: " + c.want,
              config.error().message());
  }
}

// Compares the two uses of a token file: as the sole source it is read while the configuration is
// built, so its absence is an error.
TEST_F(ClientConfigTest, TokenFileMustBeReadableWhenItIsTheOnlyToken) {
  Result<RestConfig> config =
      Explicit(Config("server: 'https://h'", "tokenFile: " + Path("no-token")));
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(
      "Unable to set up rest config: open " + Path("no-token") + ": no such file or directory",
      config.error().message());
  // Beside an inline token the file is only read later, by the transport.
  config = Explicit(Config("server: 'https://h'", "token: inline, tokenFile: " + Path("no-token")));
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("inline", config->bearer_token.Reveal());
  EXPECT_EQ(Path("no-token"), config->bearer_token_file);
}

TEST_F(ClientConfigTest, PlainHttpServersGetNoCredentials) {
  for (const char* server : {"http://h:8080", "h:8080"}) {
    SCOPED_TRACE(server);
    Result<RestConfig> config =
        Explicit(Config(std::string("server: '") + server + "', insecure-skip-tls-verify: true",
                        "token: t, as: jane, exec: {command: p, apiVersion: "
                        "client.authentication.k8s.io/v1, interactiveMode: Never}"));
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_EQ("http://h:8080", config->host);
    // Token, exec plugin and the insecure flag were all given in the file, yet are left at their
    // defaults because the build returns before copying them. The impersonated user is copied
    // earlier and stays.
    EXPECT_TRUE(config->bearer_token.empty());
    EXPECT_FALSE(config->exec.has_value());
    EXPECT_FALSE(config->insecure);
    EXPECT_EQ("jane", config->impersonate_user);
  }
}

// The v1beta1 block names no interactiveMode and still passes with "IfAvailable", whereas the
// table above expects an error for v1 without a mode.
TEST_F(ClientConfigTest, ExecBlockReachesTheConfiguration) {
  Result<RestConfig> config =
      Explicit(Config("server: 'https://h', extensions: [{name: client.authentication.k8s.io/exec, "
                      "extension: {a: b}}]",
                      "exec: {command: bin/p, apiVersion: client.authentication.k8s.io/v1beta1, "
                      "installHint: \"get \\e[31mit\"}"));
  ASSERT_TRUE(config.ok()) << config.error().message();
  ASSERT_TRUE(config->exec.has_value());
  EXPECT_EQ("bin/p", config->exec->command);  // an explicit file's paths stay as written
  EXPECT_EQ("IfAvailable", config->exec->interactive_mode);
  EXPECT_EQ("get U+001B[31mit", config->exec->install_hint);
  EXPECT_EQ("{\"a\":\"b\"}", config->exec->cluster_config);
}

// Neither file is enough alone: `a` has no context and `b` has no user, so success shows that they
// were merged.
TEST_F(ClientConfigTest, KubeconfigListMergesWithTheFirstDefinitionWinning) {
  const std::string a = Write("a/config",
                              "clusters:\n- name: shared\n  cluster: {server: 'https://first', "
                              "certificate-authority: ca.crt}\n"
                              "users:\n- name: u\n  user: {}\n");
  Write("a/ca.crt", "ca");
  const std::string b = Write("b/config",
                              "current-context: ctx\n"
                              "contexts:\n- name: ctx\n  context: {cluster: shared, user: u}\n"
                              "clusters:\n- name: shared\n  cluster: {server: 'https://second', "
                              "insecure-skip-tls-verify: true}\n");
  // Five entries cover the cases of the list: a file, a missing file, an empty entry, a second
  // file and a repeat of the first.
  env_.Set("KUBECONFIG", a + ":" + Path("missing") + "::" + b + ":" + a);
  Result<RestConfig> config = Default();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://first", config->host);
  EXPECT_EQ(Path("a/ca.crt"), config->ca_file);  // against a's folder, whatever the working folder
  // Only b's definition of "shared" skips verification. The flag staying false shows that the
  // first definition wins as a whole and is not topped up with fields of the second.
  EXPECT_FALSE(config->insecure);
}

TEST_F(ClientConfigTest, BrokenFilesAreNamedAndCollected) {
  const std::string bad1 = Write("bad1", "clusters: [\n");
  const std::string bad2 = Write("bad2", "users: {}\n");
  // A single broken file reads as a bare message, without brackets.
  env_.Set("KUBECONFIG", bad1);
  Result<RestConfig> config = Default();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(
      "error loading config file \"" + bad1 + "\": " + kBrokenFlow,
      config.error().message());
  // Two broken files give both messages in list order, inside brackets: loading goes on after the
  // first failure.
  env_.Set("KUBECONFIG", bad1 + ":" + bad2);
  config = Default();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ("[error loading config file \"" + bad1 +
                "\": " + kBrokenFlow + ", "
                "error loading config file \"" +
                bad2 + "\": cannot read 'users': expected a list]",
            config.error().message());
}

// KUBECONFIG is unset and there is no service account, so the file below HOME is what remains.
TEST_F(ClientConfigTest, HomeKubeconfigIsTheDefault) {
  Write("home/.kube/config", Config("server: 'https://home'", ""));
  Result<RestConfig> config = Default();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://home", config->host);
}

// With no file and no service account the merge stays empty, and the fallback is not possible
// either, so the error of the kubeconfig route comes through.
TEST_F(ClientConfigTest, NothingToUseIsTheEmptyConfigurationError) {
  Result<RestConfig> config = Default();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(kEmpty, config.error().message());
}

// HOME must be absent, not just empty, for the user's home lookup to run.
TEST_F(ClientConfigTest, WithoutHomeTheUsersOwnHomeIsAddedLast) {
  env_.Unset("HOME");
  Write("user-home/.kube/config", Config("server: 'https://user-home'", ""));
  Result<RestConfig> config = Default();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://user-home", config->host);

  // The kubeconfig written above still exists, but a failed lookup is an error in itself and is
  // not skipped.
  options_.current_user_home = []() -> Result<std::string> {
    return Error("user: unknown userid 4242");
  };
  config = Default();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ("could not get current user: user: unknown userid 4242", config.error().message());
}

TEST_F(ClientConfigTest, ServiceAccountComesFirstWithoutKubeconfigVariable) {
  Write("home/.kube/config", Config("server: 'https://home'", ""));
  ServiceAccount("::1");
  Write("sa/ca.crt", "not a certificate");
  Result<RestConfig> config = Default();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://[::1]:443", config->host);
  EXPECT_EQ("sa-token\n", config->bearer_token.Reveal());
  EXPECT_EQ(Path("sa/token"), config->bearer_token_file);
  EXPECT_EQ("", config->ca_file);  // unusable CA: the system roots apply
  EXPECT_EQ(-1, config->qps);

  // With KUBECONFIG set the files win, and the service account is the
  // fallback when they hold nothing.
  env_.Set("KUBECONFIG", Path("home/.kube/config"));
  config = Default();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ("https://home", config->host);
  // The list now leads to nothing, so the merged configuration is empty and the service account
  // takes over. The home file still exists but is not consulted, because KUBECONFIG replaces it.
  env_.Set("KUBECONFIG", Path("missing"));
  config = Default();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://[::1]:443", config->host);
}

TEST_F(ClientConfigTest, ServiceAccountUsesItsCaFileWhenItHoldsCertificates) {
  auto certs = testing::TestCertificates::Make();
  ASSERT_TRUE(certs.ok()) << certs.error().message();
  ServiceAccount();
  // Real certificates are needed here; the test above shows that a CA file without any leaves
  // ca_file empty.
  Write("sa/ca.crt", (*certs)->Read("ca.crt"));
  // Calls InClusterConfig directly, without the choice between sources around it.
  Result<RestConfig> config = InClusterConfig(env_, options_.in_cluster);
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ("https://127.100.0.1:443", config->host);
  EXPECT_EQ(Path("sa/ca.crt"), config->ca_file);

  // The token file is still in place, so the error comes from the missing variable alone.
  env_.Unset("KUBERNETES_SERVICE_HOST");
  config = InClusterConfig(env_, options_.in_cluster);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(
      "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
      "KUBERNETES_SERVICE_PORT must be "
      "defined",
      config.error().message());
}

TEST_F(ClientConfigTest, ServiceAccountNeedsBothVariablesAndTheTokenFile) {
  ServiceAccount();
  // A variable that is set but empty counts as missing.
  env_.Set("KUBERNETES_SERVICE_PORT", "");
  EXPECT_FALSE(InClusterPossible(env_, options_.in_cluster));
  env_.Set("KUBERNETES_SERVICE_PORT", "443");
  EXPECT_TRUE(InClusterPossible(env_, options_.in_cluster));
  fs::remove(Path("sa/token"));
  // A folder now stands where the token file was, so a check for mere existence would wrongly say
  // yes.
  fs::create_directories(Path("sa/token"));
  EXPECT_FALSE(InClusterPossible(env_, options_.in_cluster));
}

}  // namespace
}  // namespace client_config_test
}  // namespace regsecret::kube
