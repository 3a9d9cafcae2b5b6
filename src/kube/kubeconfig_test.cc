/*
 * Checks the kubeconfig functions through their public interface: parsing, serialising, merging,
 * and loading from disk. One full document, kFull, feeds both the field-by-field test and the
 * round-trip test, while the other tests carry small inline documents suited to one rule each.
 * Error cases compare the whole message, so a change of wording or of a reported position fails
 * here. Results are asserted ok before they are dereferenced. Apart from one device read and the
 * loading test, everything works on strings in memory.
 */
#include "kube/kubeconfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "kube/local_file.h"

namespace regsecret::kube {
namespace kubeconfig_test {
namespace {

namespace fs = std::filesystem;

// Fills nearly every field of the parsed structs, plus parts that have no field to land in:
// `preferences`, the user's `extensions` and the extension named `other`. Those must be skipped
// without an error. The round-trip test starts from this text too, so an edit here affects both
// tests.
const char kFull[] = R"(apiVersion: v1
kind: Config
current-context: dev
preferences: {colors: true}
clusters:
- name: dev-cluster
  cluster:
    server: https://api.dev.example:6443
    certificate-authority: certs/ca.crt
    insecure-skip-tls-verify: false
    tls-server-name: api.internal
    proxy-url: socks5://proxy:1080
    disable-compression: yes
    extensions:
    - name: other
      extension: {ignored: true}
    - name: client.authentication.k8s.io/exec
      extension: {audience: foo, retries: 3, quoted: "3", nested: [a, {b: null}]}
users:
- name: dev-user
  user:
    client-certificate-data: Q0VSVA==
    client-key-data: S0VZ
    token: tok
    tokenFile: token.txt
    username: bob
    password: pw
    as: jane
    as-uid: "42"
    as-groups: [dev, ops]
    as-user-extra: {scopes: [a, b]}
    extensions: [{name: x, extension: {}}]
- name: exec-user
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1beta1
      command: ./bin/plugin
      args: [get-token, --fast]
      env: [{name: COLOUR, value: blue}]
      installHint: brew install plugin
      provideClusterInfo: true
contexts:
- name: dev
  context: {cluster: dev-cluster, user: dev-user, namespace: team-a}
)";

TEST(KubeConfigTest, ParsesEveryFieldTheClientUses) {
  Result<KubeConfig> parsed = ParseKubeConfig(kFull);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const KubeConfig& config = *parsed;
  EXPECT_EQ("dev", config.current_context);

  // `at` throws when the name is missing, which fails the test at once, where `operator[]` could
  // not even be used on the const map.
  const KubeCluster& cluster = config.clusters.at("dev-cluster");
  EXPECT_EQ("https://api.dev.example:6443", cluster.server);
  EXPECT_EQ("certs/ca.crt", cluster.certificate_authority);
  EXPECT_FALSE(cluster.insecure_skip_tls_verify);
  EXPECT_EQ("api.internal", cluster.tls_server_name);
  EXPECT_EQ("socks5://proxy:1080", cluster.proxy_url);
  // The document writes `yes`, not `true`, so this also covers the older YAML spelling of a
  // boolean.
  EXPECT_TRUE(cluster.disable_compression);
  // Keys come out sorted, not in document order. Scalar types survive the conversion: the bare 3
  // stays a number, the quoted "3" stays a string and null stays null. The result also shows that
  // the entry is picked by name, since `other` comes first in the list.
  EXPECT_EQ(R"({"audience":"foo","nested":["a",{"b":null}],"quoted":"3","retries":3})",
            cluster.exec_extension);

  const KubeAuthInfo& user = config.users.at("dev-user");
  // The two *-data values are base64 in the document and are compared here in decoded form; S0VZ
  // becomes KEY.
  EXPECT_EQ("CERT", user.client_certificate_data);
  EXPECT_EQ("KEY", user.client_key_data.Reveal());
  EXPECT_EQ("tok", user.token.Reveal());
  EXPECT_EQ("token.txt", user.token_file);
  EXPECT_EQ("bob", user.username);
  EXPECT_EQ("pw", user.password.Reveal());
  EXPECT_EQ("jane", user.impersonate);
  EXPECT_EQ("42", user.impersonate_uid);
  EXPECT_EQ((std::vector<std::string>{"dev", "ops"}), user.impersonate_groups);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), user.impersonate_user_extra.at("scopes"));

  // `exec` is an optional, set only for users that have an exec section, so dev-user could not be
  // dereferenced this way.
  const ExecConfig& exec = *config.users.at("exec-user").exec;
  EXPECT_EQ("client.authentication.k8s.io/v1beta1", exec.api_version);
  EXPECT_EQ("./bin/plugin", exec.command);
  EXPECT_EQ((std::vector<std::string>{"get-token", "--fast"}), exec.args);
  ASSERT_EQ(1u, exec.env.size());
  EXPECT_EQ(std::make_pair(std::string("COLOUR"), std::string("blue")), exec.env[0]);
  EXPECT_EQ("brew install plugin", exec.install_hint);
  EXPECT_TRUE(exec.provide_cluster_info);
  EXPECT_EQ("IfAvailable", exec.interactive_mode);  // the v1beta1 default

  EXPECT_EQ((KubeContext{"dev-cluster", "dev-user", "team-a"}), config.contexts.at("dev"));
}

// A key with no value, as in the last text, counts as absent. That differs from `clusters: {}` in
// the next test, which is a mapping where a list belongs and is refused.
TEST(KubeConfigTest, EmptyDocumentsAreEmptyConfigurations) {
  for (const char* text :
       {"", "\n", "# nothing\n", "apiVersion: v1\nkind: Config\n", "clusters:\n"}) {
    Result<KubeConfig> parsed = ParseKubeConfig(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_TRUE(parsed->empty()) << text;
  }
}

TEST(KubeConfigTest, ReportsMalformedDocuments) {
  const std::pair<std::string, std::string> cases[] = {
      {"clusters: [a, b\n",
       "yaml: line 2, column 1: did not find expected ',' or ']' (while parsing a flow sequence "
       "at line 1, column 11)"},
      {"- a\n", "cannot read kubeconfig: expected a mapping at the top level"},
      {"clusters: {}\n", "cannot read 'clusters': expected a list"},
      {"clusters:\n- name: a\n  cluster: {insecure-skip-tls-verify: maybe}\n",
       "cannot read 'clusters[0].cluster.insecure-skip-tls-verify': expected a boolean"},
      {"users:\n- name: u\n  user: {client-key-data: abc!}\n",
       "illegal base64 data at input byte 3"},
      {"users:\n- name: u\n  user: {token: [a]}\n",
       "cannot read 'users[0].user.token': expected a string"},
      {"contexts:\n- name: c\n- name: c\n", "duplicate name \"c\" in list 'contexts'"},
  };
  for (const auto& [text, want] : cases) {
    // The cases share the same assertion lines, so the trace is what tells which document failed.
    SCOPED_TRACE(text);
    Result<KubeConfig> parsed = ParseKubeConfig(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(want, parsed.error().message());
  }
}

TEST(KubeConfigTest, AliasesReadAsTheNodesTheyName) {
  Result<KubeConfig> parsed = ParseKubeConfig(
      "clusters:\n"
      "- name: a\n"
      "  cluster: &c\n"
      "    server: https://a\n"
      "    extensions:\n"
      "    - name: client.authentication.k8s.io/exec\n"
      "      extension: {shared: &s [1, x], again: *s}\n"
      "- {name: b, cluster: *c}\n"
      "users:\n"
      "- name: u\n"
      "  user: {token: &t secret-token, password: *t}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  // `b` consists only of an alias to the mapping of `a`, so equality covers the server and the
  // exec extension together.
  EXPECT_EQ(parsed->clusters.at("a"), parsed->clusters.at("b"));
  // The alias is expanded into a copy of the list, as JSON has no way to refer to another node.
  EXPECT_EQ(R"({"again":[1,"x"],"shared":[1,"x"]})", parsed->clusters.at("b").exec_extension);
  EXPECT_EQ("secret-token", parsed->users.at("u").password.Reveal());
}

// Shapes meant to exhaust a reader end in an error that names the problem
// and the place, and never echoes a value.
TEST(KubeConfigTest, HostileDocumentsEndInAnErrorNamingTheProblem) {
  // The token sits in a part of the document that is well formed; the exact comparison below then
  // proves that the message does not repeat it.
  std::string deep =
      "users:\n- name: u\n  user:\n    token: secret-token\n"
      "clusters:\n- name: c\n  cluster:\n    extensions:\n"
      "    - name: client.authentication.k8s.io/exec\n      extension: ";
  // Six levels already surround the value: the top mapping, the clusters list, its entry, the
  // cluster, the extensions list and its entry. The first bracket is in column 18, so bracket 506
  // reaches level 512 and bracket 507, in column 18 + 506 = 524, is the one refused.
  deep += std::string(3000, '[') + std::string(3000, ']') + "\n";
  // Every later user lists the previous anchor twice, so the expanded size doubles per step: g1
  // stands for 2 copies of g0, g2 for 4, and g30 would stand for 2^30. The text itself grows by
  // only two lines a step.
  std::string bomb = "users:\n- name: u\n  user:\n    as-groups: &g0 [secret-token, x]\n";
  for (int i = 1; i <= 30; ++i) {
    bomb += "- name: u" + std::to_string(i) + "\n  user: {as-groups: &g" + std::to_string(i) +
            " [*g" + std::to_string(i - 1) + ", *g" + std::to_string(i - 1) + "]}\n";
  }
  const std::pair<std::string, std::string> cases[] = {
      {deep, "yaml: line 10, column 524: too deeply nested: more than 512 levels"},
      {bomb,
       "yaml: line 38, column 33: too much aliasing (an alias bomb?): with *g16 the aliases "
       "repeat more than 4194304 bytes of the document"},
  };
  for (const auto& [text, want] : cases) {
    Result<KubeConfig> parsed = ParseKubeConfig(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(want, parsed.error().message());
  }

#ifndef _WIN32
  // A file that never ends stops at the size bound (128 MiB unless told).
  Result<std::string> endless = ReadLocalFile("/dev/zero", 1 << 20);
  // The device reports no size that could be checked beforehand, so the limit has to hold while
  // bytes are being read. The message gives the limit passed in: 1 << 20 is 1048576.
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ("read /dev/zero: file too large: more than 1048576 bytes", endless.error().message());
#endif
}

TEST(KubeConfigTest, SerialisedFormReadsBackTheSame) {
  Result<KubeConfig> parsed = ParseKubeConfig(kFull);
  ASSERT_TRUE(parsed.ok());
  // Values a YAML reader could take for other types must survive as strings.
  parsed->users["dev-user"].password = SecretString("yes: no\n\"quoted\" #");
  // Written without quotes this would be a YAML integer.
  parsed->users["dev-user"].username = "123";
  // An entry with no fields set must still be written, or its name would vanish from the map on
  // the way back.
  parsed->contexts["empty"] = KubeContext{};
  Result<SecretString> bytes = SerializeKubeConfig(*parsed);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  Result<KubeConfig> back = ParseKubeConfig(bytes->Reveal());
  ASSERT_TRUE(back.ok()) << back.error().message();

  EXPECT_EQ(parsed->current_context, back->current_context);
  // Clusters and contexts define equality, so a field added to them is covered here without
  // further work.
  EXPECT_EQ(parsed->clusters, back->clusters);
  EXPECT_EQ(parsed->contexts, back->contexts);
  ASSERT_EQ(parsed->users.size(), back->users.size());
  // KubeAuthInfo has no equality operator, so its fields are compared one at a time. A new field
  // is checked only once a line for it is added here.
  const KubeAuthInfo& a = parsed->users.at("dev-user");
  const KubeAuthInfo& b = back->users.at("dev-user");
  EXPECT_EQ(a.client_certificate_data, b.client_certificate_data);
  EXPECT_EQ(a.client_key_data, b.client_key_data);
  EXPECT_EQ(a.token, b.token);
  EXPECT_EQ(a.token_file, b.token_file);
  EXPECT_EQ(a.username, b.username);
  EXPECT_EQ(a.password, b.password);
  EXPECT_EQ(a.impersonate_uid, b.impersonate_uid);
  EXPECT_EQ(a.impersonate_groups, b.impersonate_groups);
  EXPECT_EQ(a.impersonate_user_extra, b.impersonate_user_extra);
  const ExecConfig& e = *back->users.at("exec-user").exec;
  const ExecConfig& want = *parsed->users.at("exec-user").exec;
  EXPECT_EQ(want.command, e.command);
  EXPECT_EQ(want.args, e.args);
  EXPECT_EQ(want.env, e.env);
  EXPECT_EQ(want.install_hint, e.install_hint);
  EXPECT_EQ(want.interactive_mode, e.interactive_mode);
  EXPECT_TRUE(e.provide_cluster_info);
}

// Three documents are merged in order, the way several kubeconfig files would be. They overlap in
// the cluster `shared` and in the current context.
TEST(KubeConfigTest, MergeKeepsTheFirstDefinitionOfEachName) {
  Result<KubeConfig> first = ParseKubeConfig(
      "clusters:\n- name: shared\n  cluster: {server: 'https://one', certificate-authority: /ca}\n"
      "contexts:\n- name: a\n  context: {cluster: shared}\n");
  Result<KubeConfig> second = ParseKubeConfig(
      "current-context: b\n"
      "clusters:\n- name: shared\n  cluster: {server: 'https://two', insecure-skip-tls-verify: "
      "true}\n"
      "- name: only-second\n  cluster: {server: 'https://three'}\n"
      "contexts:\n- name: b\n  context: {cluster: only-second}\n");
  Result<KubeConfig> third = ParseKubeConfig("current-context: c\n");
  // All three are checked before any is moved from, because dereferencing a failed Result has no
  // value to give.
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  KubeConfig merged = std::move(*first);
  MergeKubeConfig(merged, std::move(*second));
  MergeKubeConfig(merged, std::move(*third));
  // The second document sets insecure-skip-tls-verify on the same name. Were entries merged field
  // by field, that flag would end up on the first document's server, so the whole first entry must
  // stand unchanged.
  EXPECT_EQ((KubeCluster{"https://one", "/ca", "", false, "", "", false, ""}),
            merged.clusters.at("shared"));
  EXPECT_EQ("https://three", merged.clusters.at("only-second").server);
  EXPECT_EQ(2u, merged.contexts.size());
  // The first document names no current context, so `b` from the second fills the gap; by the time
  // the third offers `c` the place is taken.
  EXPECT_EQ("b", merged.current_context);
}

TEST(KubeConfigTest, LoadingResolvesRelativePathsAgainstTheFilesFolder) {
  fs::path dir = fs::path(::testing::TempDir()) / "kubeconfig-load";
  // Clears what an earlier run may have left, since a failed ASSERT returns before the cleanup at
  // the end.
  fs::remove_all(dir);
  fs::create_directories(dir / "a");
#ifdef _WIN32
  // A path without a drive is not absolute on Windows, so each platform needs its own example of a
  // path that must be left alone.
  const std::string absolute_key = "C:\\abs\\client.key";
#else
  const std::string absolute_key = "/abs/client.key";
#endif
  // The stream is a temporary: it is destroyed, and the file flushed and closed, at the end of
  // this statement, before the load below opens it. The key is put in single quotes because YAML
  // keeps backslashes literally there.
  std::ofstream(dir / "a" / "config")
      << "clusters:\n- name: c\n  cluster: {certificate-authority: certs/ca.crt}\n"
         "users:\n- name: u\n  user:\n    client-certificate: ../client.crt\n"
         "    client-key: '"
      << absolute_key
      << "'\n    tokenFile: tok\n"
         "    exec: {command: bin/plugin, apiVersion: v}\n"
         "- name: v\n  user:\n    exec: {command: plugin-on-path, apiVersion: v}\n";
  Result<KubeConfig> config = LoadKubeConfigFile((dir / "a" / "config").string());
  ASSERT_TRUE(config.ok()) << config.error().message();
  const fs::path base = fs::absolute(dir);
  // Builds the expected path with the platform's separators, as the loader's results are compared
  // as plain strings.
  const auto under = [&base](const char* relative) {
    return (base / fs::path(relative).make_preferred()).string();
  };
  EXPECT_EQ(under("a/certs/ca.crt"), config->clusters.at("c").certificate_authority);
  const KubeAuthInfo& u = config->users.at("u");
  // `../client.crt` is taken from the folder `a` and the `..` is folded away, giving `client.crt`
  // in the parent.
  EXPECT_EQ(under("client.crt"), u.client_certificate);
  EXPECT_EQ(absolute_key, u.client_key);
  EXPECT_EQ(under("a/tok"), u.token_file);
  EXPECT_EQ(under("a/bin/plugin"), u.exec->command);
  // A command without a separator is meant to be found through PATH; prefixing the folder would
  // break that lookup.
  EXPECT_EQ("plugin-on-path", config->users.at("v").exec->command);

  Result<KubeConfig> missing = LoadKubeConfigFile((dir / "none").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ("open " + (dir / "none").string() + ": no such file or directory",
            missing.error().message());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kubeconfig_test
}  // namespace regsecret::kube
