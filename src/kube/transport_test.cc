#include "kube/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "kube/client_config.h"
#include "platform/system_info.h"
#include "testing/tls_echo_server.h"

namespace regsecret::kube {
namespace transport_test {
namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What the echo server saw of one request.
struct Echo {
  int status = 0;
  nlohmann::json seen;

  // Every value of a header, in the order sent.
  std::vector<std::string> Header(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& pair : seen["headers"]) {
      std::string key = pair[0];
      if (strcasecmp(key.c_str(), name.c_str()) == 0) out.push_back(pair[1]);
    }
    return out;
  }
  std::string One(const std::string& name) const {
    std::vector<std::string> values = Header(name);
    return values.empty() ? "<none>" : values[0];
  }
};

class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto certs = testing::TestCertificates::Make();
    ASSERT_TRUE(certs.ok()) << certs.error().message();
    certs_ = std::move(*certs).release();
    auto server = testing::TlsEchoServer::Start(certs_->Path("server.crt"),
                                                certs_->Path("server.key"), certs_->Path("ca.crt"));
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_ = std::move(*server).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certs_;
    server_ = nullptr;
    certs_ = nullptr;
  }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "no test server";
    work_ = std::filesystem::path(::testing::TempDir()) /
            ("transport-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  static std::string Origin(const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(server_->port());
  }

  // A configuration that trusts the test CA.
  static RestConfig Trusting() {
    RestConfig config;
    config.host = Origin();
    config.ca_data = certs_->Read("ca.crt");
    return config;
  }

  std::string WriteFile(const std::string& name, const std::string& content,
                        bool executable = false) {
    std::filesystem::path path = work_ / name;
    std::ofstream(path, std::ios::binary) << content;
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  static Result<Echo> Send(Transport& transport, HttpRequest request) {
    Result<HttpResponse> response = transport.Do(request);
    if (!response.ok()) return response.error();
    Echo echo;
    echo.status = response->status;
    echo.seen = nlohmann::json::parse(response->body, nullptr, false);
    return echo;
  }
  static Result<Echo> Get(const RestConfig& config, const std::string& path = "/api") {
    Result<std::shared_ptr<Transport>> transport = NewTransport(config);
    if (!transport.ok()) return transport.error();
    return Send(**transport, HttpRequest{"GET", path, {}, "", 0});
  }

  static testing::TestCertificates* certs_;
  static testing::TlsEchoServer* server_;
  std::filesystem::path work_;
};

testing::TestCertificates* TransportTest::certs_ = nullptr;
testing::TlsEchoServer* TransportTest::server_ = nullptr;

TEST_F(TransportTest, TrustsTheConfiguredCaAndSendsTheStandardHeaders) {
  Result<Echo> echo = Get(Trusting(), "/api?timeout=32s");
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(200, echo->status);
  EXPECT_EQ("GET", echo->seen["method"]);
  EXPECT_EQ("/api?timeout=32s", echo->seen["path"]);
  EXPECT_EQ("application/json", echo->One("Accept"));
  EXPECT_EQ("gzip", echo->One("Accept-Encoding"));
  EXPECT_EQ(std::string("registry-secret/" REGSECRET_PLUGIN_VERSION " (") +
                std::string(platform::OsName()) + "/" + std::string(platform::ArchName()) + ")",
            echo->One("User-Agent"));
  EXPECT_EQ("<none>", echo->One("Authorization"));
  EXPECT_EQ("", echo->seen["client_cn"]);
}

TEST_F(TransportTest, SendsBodyWithJsonContentTypeAndKeepsPathPrefix) {
  RestConfig config = Trusting();
  config.host = Origin() + "/prefix/";
  auto transport = NewTransport(config);
  ASSERT_TRUE(transport.ok()) << transport.error().message();
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    Result<Echo> echo =
        Send(**transport, HttpRequest{method, "/api/v1/namespaces/a/secrets", {}, "{\"a\":1}", 0});
    ASSERT_TRUE(echo.ok()) << echo.error().message();
    EXPECT_EQ(method, echo->seen["method"]);
    EXPECT_EQ("/prefix/api/v1/namespaces/a/secrets", echo->seen["path"]);
    EXPECT_EQ("{\"a\":1}", echo->seen["body"]);
    EXPECT_EQ("application/json", echo->One("Content-Type"));
    EXPECT_EQ("<none>", echo->One("Expect"));
  }
  Result<Echo> plain_delete =
      Send(**transport, HttpRequest{"DELETE", "/x", {{"Accept", "text/plain"}}, "", 0});
  ASSERT_TRUE(plain_delete.ok());
  EXPECT_EQ("", plain_delete->seen["body"]);
  EXPECT_EQ("text/plain", plain_delete->One("Accept"));
}

TEST_F(TransportTest, ReturnsHttpErrorsAsResponses) {
  Result<Echo> echo = Get(Trusting(), "/status/404");
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(404, echo->status);
}

TEST_F(TransportTest, RefusesAServerSignedByAnotherCa) {
  RestConfig config = Trusting();
  config.ca_data = certs_->Read("other-ca.crt");
  Result<Echo> echo = Get(config);
  ASSERT_FALSE(echo.ok());
  EXPECT_EQ("Get \"" + Origin() +
                "/api\": tls: failed to verify certificate: x509: certificate signed by unknown "
                "authority",
            echo.error().message());
}

TEST_F(TransportTest, InsecureSkipsTheCertificateCheck) {
  RestConfig config;
  config.host = Origin("localhost");
  config.insecure = true;
  Result<Echo> echo = Get(config);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(200, echo->status);
}

TEST_F(TransportTest, TlsServerNameIsWhatTheCertificateIsCheckedAgainst) {
  RestConfig config = Trusting();
  config.host = Origin("localhost");  // not a name of the server certificate
  Result<Echo> refused = Get(config);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      "Get \"" + Origin("localhost") +
          "/api\": tls: failed to verify certificate: x509: certificate is not valid for localhost",
      refused.error().message());

  config.server_name = "kube.test";
  Result<Echo> accepted = Get(config);
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  EXPECT_EQ("localhost:" + std::to_string(server_->port()), accepted->One("Host"));

  config.server_name = "other.test";
  Result<Echo> wrong = Get(config);
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error().message(), HasSubstr("x509: certificate is not valid for other.test"));
}

TEST_F(TransportTest, PresentsClientCertificatesFromFilesAndData) {
  for (const char* name : {"client-rsa", "client-ec"}) {
    SCOPED_TRACE(name);
    const std::string want = std::string(name) == "client-rsa" ? "rsa-user" : "ec-user";
    RestConfig from_files = Trusting();
    from_files.cert_file = certs_->Path(std::string(name) + ".crt");
    from_files.key_file = certs_->Path(std::string(name) + ".key");
    Result<Echo> echo = Get(from_files);
    ASSERT_TRUE(echo.ok()) << echo.error().message();
    EXPECT_EQ(want, echo->seen["client_cn"]);

    RestConfig from_data = Trusting();
    from_data.cert_data = certs_->Read(std::string(name) + ".crt");
    from_data.key_data = SecretString(certs_->Read(std::string(name) + ".key"));
    echo = Get(from_data);
    ASSERT_TRUE(echo.ok()) << echo.error().message();
    EXPECT_EQ(want, echo->seen["client_cn"]);
  }
}

TEST_F(TransportTest, SendsStaticCredentialsAndImpersonation) {
  RestConfig token = Trusting();
  token.bearer_token = SecretString("abc");
  Result<Echo> echo = Get(token);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ("Bearer abc", echo->One("Authorization"));

  RestConfig basic = Trusting();
  basic.username = "bob";
  basic.password = SecretString("pw");
  echo = Get(basic);
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ("Basic Ym9iOnB3", echo->One("Authorization"));

  RestConfig impersonating = Trusting();
  impersonating.impersonate_user = "jane";
  impersonating.impersonate_uid = "42";
  impersonating.impersonate_groups = {"dev", "ops"};
  impersonating.impersonate_extra = {{"scopes", {"a", "b"}}, {"acme.com/team x", {"blue"}}};
  echo = Get(impersonating);
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ("jane", echo->One("Impersonate-User"));
  EXPECT_EQ("42", echo->One("Impersonate-Uid"));
  EXPECT_EQ((std::vector<std::string>{"dev", "ops"}), echo->Header("Impersonate-Group"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), echo->Header("Impersonate-Extra-scopes"));
  EXPECT_EQ("blue", echo->One("Impersonate-Extra-acme.com%2Fteam%20x"));
}

TEST_F(TransportTest, TokenFileIsReadAgainAfterTheServerRefusesTheToken) {
  RestConfig config = Trusting();
  config.bearer_token_file = WriteFile("token", "  first\n");
  auto transport = NewTransport(config);
  ASSERT_TRUE(transport.ok()) << transport.error().message();
  Result<Echo> echo = Send(**transport, {"GET", "/status/401", {}, "", 0});
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(401, echo->status);
  EXPECT_EQ("Bearer first", echo->One("Authorization"));

  WriteFile("token", "second");
  echo = Send(**transport, {"GET", "/api", {}, "", 0});
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ("Bearer second", echo->One("Authorization"));

  // An unreadable file keeps the last good token.
  std::filesystem::remove(config.bearer_token_file);
  echo = Send(**transport, {"GET", "/status/401", {}, "", 0});
  echo = Send(**transport, {"GET", "/api", {}, "", 0});
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ("Bearer second", echo->One("Authorization"));
}

TEST_F(TransportTest, RunsTheExecPluginForATokenOrACertificate) {
  const std::string cert = nlohmann::json(certs_->Read("client-ec.crt")).dump();
  const std::string key = nlohmann::json(certs_->Read("client-ec.key")).dump();
  const std::string plugin =
      WriteFile("plugin.sh",
                "#!/bin/sh\n"
                "if [ \"$1\" = cert ]; then\n"
                "  printf '%s' '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":"
                "\"ExecCredential\",\"status\":{\"clientCertificateData\":" +
                    cert + ",\"clientKeyData\":" + key +
                    "}}'\n"
                    "else\n"
                    "  echo '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":"
                    "\"ExecCredential\",\"status\":{\"token\":\"from-plugin\"}}'\n"
                    "fi\n",
                true);
  RestConfig config = Trusting();
  config.exec =
      ExecConfig{"client.authentication.k8s.io/v1", plugin, {"token"}, {}, "", false, "Never", ""};
  Result<Echo> echo = Get(config);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ("Bearer from-plugin", echo->One("Authorization"));

  config.exec->args = {"cert"};
  echo = Get(config);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ("<none>", echo->One("Authorization"));
  EXPECT_EQ("ec-user", echo->seen["client_cn"]);

  // A static token wins: the plugin is not run at all.
  config.exec->command = (work_ / "no-such-plugin").string();
  config.bearer_token = SecretString("static");
  echo = Get(config);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ("Bearer static", echo->One("Authorization"));
}

TEST_F(TransportTest, ReportsAPluginFailureInsideTheRequestError) {
  RestConfig config = Trusting();
  const std::string plugin = WriteFile("fail.sh", "#!/bin/sh\nexit 3\n", true);
  config.exec =
      ExecConfig{"client.authentication.k8s.io/v1", plugin, {}, {}, "", false, "Never", ""};
  Result<Echo> echo = Get(config);
  ASSERT_FALSE(echo.ok());
  EXPECT_EQ("Get \"" + Origin() + "/api\": getting credentials: exec: executable " + plugin +
                " failed with exit code 3",
            echo.error().message());
}

TEST_F(TransportTest, ReusesTheConnectionAcrossRequestsAndTransports) {
  auto first = NewTransport(Trusting());
  auto second = NewTransport(Trusting());
  ASSERT_TRUE(first.ok() && second.ok());
  Result<Echo> a = Send(**first, {"GET", "/a", {}, "", 0});
  Result<Echo> b = Send(**first, {"GET", "/b", {}, "", 0});
  Result<Echo> c = Send(**second, {"GET", "/c", {}, "", 0});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->seen["connection"], b->seen["connection"]);
  EXPECT_EQ(a->seen["connection"], c->seen["connection"]);

  // Other TLS settings (a client certificate) never ride on that connection.
  RestConfig with_cert = Trusting();
  with_cert.cert_file = certs_->Path("client-rsa.crt");
  with_cert.key_file = certs_->Path("client-rsa.key");
  Result<Echo> d = Get(with_cert, "/d");
  ASSERT_TRUE(d.ok());
  EXPECT_NE(a->seen["connection"], d->seen["connection"]);
  EXPECT_EQ("rsa-user", d->seen["client_cn"]);
  Result<Echo> e = Get(Trusting(), "/e");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ("", e->seen["client_cn"]);
}

TEST_F(TransportTest, ExplicitKubeconfigRelativePathsResolveInTheWorkingFolder) {
  WriteFile("ca.crt", certs_->Read("ca.crt"));
  fs::create_directories(work_ / "certs");
  fs::create_directories(work_ / "kubeconfigs");
  WriteFile("certs/client.crt", certs_->Read("client-rsa.crt"));
  WriteFile("certs/client.key", certs_->Read("client-rsa.key"));
  WriteFile("token", "file-token\n");
  // The file lives in its own folder; its relative paths name files of the
  // working folder, where an explicitly named kubeconfig resolves them.
  const std::string kubeconfig =
      WriteFile("kubeconfigs/config",
                "current-context: ctx\n"
                "contexts:\n- name: ctx\n  context: {cluster: c, user: u}\n"
                "clusters:\n- name: c\n  cluster: {server: '" +
                    Origin() +
                    "', certificate-authority: ca.crt}\n"
                    "users:\n- name: u\n  user: {client-certificate: certs/client.crt, client-key: "
                    "certs/client.key, "
                    "tokenFile: token}\n");
  const fs::path previous = fs::current_path();
  fs::current_path(work_);
  Result<RestConfig> config = GetKubeConfigForContext(kubeconfig, "", MapEnv{});
  Result<Echo> echo = config.ok() ? Get(*config) : Result<Echo>(config.error());
  fs::current_path(previous);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ("rsa-user", echo->seen["client_cn"]);
  EXPECT_EQ("Bearer file-token", echo->One("Authorization"));
}

TEST_F(TransportTest, ConnectionFailureNamesTheUrl) {
  RestConfig config = Trusting();
  config.host = "https://user:secret@127.0.0.1:1";
  Result<Echo> echo = Get(config);
  ASSERT_FALSE(echo.ok());
  EXPECT_THAT(echo.error().message(), StartsWith("Get \"https://user:xxxxx@127.0.0.1:1/api\": "));
  EXPECT_THAT(echo.error().message(), ::testing::Not(HasSubstr("secret")));
}

TEST_F(TransportTest, RejectsUnusableConfigurationsBeforeSending) {
  struct Case {
    std::string name;
    std::function<void(RestConfig&)> change;
    std::string want;
  };
  const std::string missing = (work_ / "missing.crt").string();
  const Case cases[] = {
      {"insecure with CA", [](RestConfig& c) { c.insecure = true; },
       "specifying a root certificates file with the insecure flag is not allowed"},
      {"CA not PEM", [](RestConfig& c) { c.ca_data = "not a certificate"; },
       "unable to load root certificates: unable to parse bytes as PEM block"},
      {"missing CA file", [&](RestConfig& c) { c.ca_data.clear(), c.ca_file = missing; },
       "open " + missing + ": no such file or directory"},
      {"certificate without key",
       [](RestConfig& c) { c.cert_data = certs_->Read("client-ec.crt"); },
       "tls: failed to find any PEM data in key input"},
      {"key of another certificate",
       [](RestConfig& c) {
         c.cert_data = certs_->Read("client-ec.crt");
         c.key_data = SecretString(certs_->Read("client-rsa.key"));
       },
       "tls: private key does not match public key"},
      {"token and basic",
       [](RestConfig& c) {
         c.bearer_token = SecretString("t");
         c.username = "u";
       },
       "username/password or bearer token may be set, but not both"},
      {"empty token file", [&](RestConfig& c) { c.bearer_token_file = WriteFile("empty", " \n"); },
       "read empty token from file \"" + (work_ / "empty").string() + "\""},
      {"auth provider", [](RestConfig& c) { c.auth_provider = "gcp"; },
       "no Auth Provider found for name \"gcp\""},
      {"proxy scheme", [](RestConfig& c) { c.proxy_url = "ftp://proxy:21"; },
       "unsupported scheme \"ftp\", must be http, https, or socks5"},
      {"exec version",
       [](RestConfig& c) {
         c.exec = ExecConfig{
             "client.authentication.k8s.io/v1alpha1", "x", {}, {}, "", false, "Never", ""};
       },
       "exec plugin: invalid apiVersion \"client.authentication.k8s.io/v1alpha1\""},
      {"server scheme", [](RestConfig& c) { c.host = "file:///etc/passwd"; },
       "unsupported scheme \"file\" in server address, must be http or https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestConfig config = Trusting();
    c.change(config);
    Result<std::shared_ptr<Transport>> transport = NewTransport(config);
    ASSERT_FALSE(transport.ok());
    EXPECT_EQ(c.want, transport.error().message());
  }
}

TEST_F(TransportTest, RefusesHeaderValuesWithLineBreaks) {
  RestConfig config = Trusting();
  config.impersonate_user = "jane\r\nX-Injected: yes";
  auto transport = NewTransport(config);
  ASSERT_TRUE(transport.ok());
  Result<HttpResponse> response = (*transport)->Do({"GET", "/api", {}, "", 0});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ("invalid header field value for \"Impersonate-User\"", response.error().message());
}

}  // namespace
}  // namespace transport_test
}  // namespace regsecret::kube
