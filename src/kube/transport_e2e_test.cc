// The transport against the hermetic API server, configured from kubeconfig
// files as users write them: which TLS settings connect, which credentials
// the server sees, what a failed handshake says, and a CONNECT proxy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/env.h"
#include "kube/client_config.h"
#include "kube/kubeconfig.h"
#include "kube/transport.h"
#include "testing/process.h"
#include "testing/result_assertions.h"
#include "testing/test_api_server.h"
#include "testing/tls_echo_server.h"

namespace regsecret::kube {
namespace transport_e2e_test {
namespace {

using testing::TestApiServer;

constexpr char kPath[] = "/api/v1/namespaces";
constexpr auto kProxyTimeout = std::chrono::seconds(60);  // a safety net only

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TransportE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<TestApiServer>> server = TestApiServer::Start();
    ASSERT_OK(server);
    server_ = std::move(*server);
    ASSERT_OK(server_->AddUser({"tester", {}, "tester-token", std::nullopt, std::nullopt}));
    ASSERT_OK(server_->AddUser({"bob", {"devs"}, std::nullopt, "bob-password", std::nullopt}));
    // The admin's client certificate and key, from the kubeconfig the server wrote.
    Result<KubeConfig> admin = LoadKubeConfigFile(server_->kubeconfig());
    ASSERT_OK(admin);
    const KubeAuthInfo& user = admin->users.begin()->second;
    cert_file_ = server_->dir() + "/admin.crt";
    key_file_ = server_->dir() + "/admin.key";
    std::ofstream(cert_file_) << user.client_certificate_data;
    std::ofstream(key_file_) << user.client_key_data.Reveal();
  }

  // Writes a kubeconfig with one cluster and one user; `cluster` and `user`
  // are the YAML lines of their blocks (without indentation).
  std::string WriteKubeconfig(const std::string& name, const std::vector<std::string>& cluster,
                              const std::vector<std::string>& user) {
    std::string text = "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n";
    for (const std::string& line : cluster) text += "    " + line + "\n";
    text += "users:\n- name: u\n  user:";
    text += user.empty() ? " {}\n" : "\n";
    for (const std::string& line : user) text += "    " + line + "\n";
    text += "contexts:\n- name: x\n  context: {cluster: c, user: u}\ncurrent-context: x\n";
    std::string path = server_->dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  std::string Server() const { return "server: " + server_->url(); }
  std::string TrustedCa() const { return "certificate-authority: " + server_->ca_file(); }
  std::vector<std::string> AdminCertificate() const {
    return {"client-certificate: " + cert_file_, "client-key: " + key_file_};
  }

  // A transport for the kubeconfig's current context.
  std::shared_ptr<Transport> TransportFor(const std::string& kubeconfig) {
    Result<RestConfig> config = GetKubeConfigForContext(kubeconfig, "", env_);
    EXPECT_OK(config);
    if (!config.ok()) return nullptr;
    Result<std::shared_ptr<Transport>> transport = NewTransport(*config);
    EXPECT_OK(transport);
    return transport.ok() ? *transport : nullptr;
  }

  // GET /api/v1/namespaces through a fresh transport for the kubeconfig.
  Result<HttpResponse> Get(const std::string& kubeconfig) {
    std::shared_ptr<Transport> transport = TransportFor(kubeconfig);
    if (!transport) return Error("no transport");
    return transport->Do({"GET", kPath, {}, "", 0});
  }

  // Who the server took the last request for, and how it knew ("admin by
  // certificate"), or what came when it knew nobody ("nobody with Bearer <redacted>").
  std::string LastCaller() {
    Result<std::vector<testing::LoggedRequest>> log = server_->Requests();
    EXPECT_OK(log);
    if (!log.ok() || log->empty()) return "";
    const testing::LoggedRequest& last = log->back();
    if (last.user.empty()) return "nobody with " + last.authorization;
    return last.user + " by " + last.auth_method;
  }

  MapEnv env_;
  std::unique_ptr<TestApiServer> server_;
  std::string cert_file_;
  std::string key_file_;
};

TEST_F(TransportE2ETest, ChecksTheServerCertificateAsConfigured) {
  Result<std::unique_ptr<testing::TestCertificates>> certs = testing::TestCertificates::Make();
  ASSERT_OK(certs);
  const std::string url = server_->url() + kPath;
  const std::string localhost_url = "https://localhost:" + std::to_string(server_->port());
  struct Case {
    const char* name;
    std::vector<std::string> cluster;
    std::string error;  // empty: the request is answered
  };
  const Case cases[] = {
      {"the server's CA", {Server(), TrustedCa()}, ""},
      {"the same CA inline",
       {Server(), "certificate-authority-data: " + Base64Encode(server_->ca_pem())},
       ""},
      {"another CA",
       {Server(), "certificate-authority: " + (*certs)->Path("other-ca.crt")},
       "Get \"" + url +
           "\": tls: failed to verify certificate: x509: certificate signed by unknown authority"},
      {"no CA, so only the system's",
       {Server()},
       "Get \"" + url +
           "\": tls: failed to verify certificate: x509: certificate signed by unknown authority"},
      {"a server name the certificate does not hold",
       {Server(), TrustedCa(), "tls-server-name: kube.test"},
       "Get \"" + url +
           "\": tls: failed to verify certificate: x509: certificate is not valid for kube.test"},
      {"a server name it holds", {Server(), TrustedCa(), "tls-server-name: localhost"}, ""},
      {"a host name it holds", {"server: " + localhost_url, TrustedCa()}, ""},
      {"verification off", {Server(), "insecure-skip-tls-verify: true"}, ""},
      {"verification off and a wrong name",
       {Server(), "insecure-skip-tls-verify: true", "tls-server-name: kube.test"},
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(server_->ClearRequests());
    Result<HttpResponse> answer =
        Get(WriteKubeconfig("tls-" + std::to_string(++n), c.cluster, AdminCertificate()));
    if (c.error.empty()) {
      ASSERT_OK(answer);
      EXPECT_EQ(200, answer->status);
      EXPECT_EQ("admin by certificate", LastCaller());
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(c.error, answer.error().message());
      Result<std::vector<testing::LoggedRequest>> log = server_->Requests();
      ASSERT_OK(log);
      EXPECT_TRUE(log->empty());  // nothing got through
    }
  }
}

TEST_F(TransportE2ETest, SendsTheCredentialsOfTheKubeconfigUser) {
  const std::string token_file = server_->dir() + "/token";
  std::ofstream(token_file) << "tester-token\n";
  struct Case {
    const char* name;
    std::vector<std::string> user;
    int status;
    std::string caller;
  };
  const Case cases[] = {
      {"client certificate files", AdminCertificate(), 200, "admin by certificate"},
      {"client certificate inline",
       {"client-certificate-data: " + Base64Encode(readFile(cert_file_)),
        "client-key-data: " + Base64Encode(readFile(key_file_))},
       200,
       "admin by certificate"},
      {"token", {"token: tester-token"}, 200, "tester by token"},
      {"token file", {"tokenFile: " + token_file}, 200, "tester by token"},
      {"user name and password", {"username: bob", "password: bob-password"}, 200, "bob by basic"},
      {"a wrong token", {"token: not-the-token"}, 401, "nobody with Bearer <redacted>"},
      {"a wrong password",
       {"username: bob", "password: guess"},
       401,
       "nobody with Basic <redacted>"},
      {"no credentials", {}, 401, "nobody with "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<HttpResponse> answer =
        Get(WriteKubeconfig("user-" + std::to_string(++n), {Server(), TrustedCa()}, c.user));
    ASSERT_OK(answer);
    EXPECT_EQ(c.status, answer->status);
    EXPECT_EQ(c.caller, LastCaller());
  }
}

// A credential plugin written by the test: it logs each run and prints a token.
TEST_F(TransportE2ETest, RunsAnExecCredentialPluginOnceForItsToken) {
  const std::string runs = server_->dir() + "/exec-runs";
  const std::string plugin = server_->dir() + "/credential-plugin.sh";
  std::ofstream(plugin)
      << "#!/bin/sh\n"
         "echo run >> '" +
             runs +
             "'\n"
             "echo '{\"apiVersion\":\"client.authentication.k8s.io/v1\","
             "\"kind\":\"ExecCredential\",\"status\":{\"token\":\"tester-token\"}}'\n";
  ASSERT_EQ(0, chmod(plugin.c_str(), 0700));
  const std::string kubeconfig =
      WriteKubeconfig("exec", {Server(), TrustedCa()},
                      {"exec:", "  apiVersion: client.authentication.k8s.io/v1",
                       "  command: " + plugin, "  interactiveMode: Never"});

  // Two transports of one process, two requests each: one run of the plugin.
  for (int i = 0; i < 2; ++i) {
    std::shared_ptr<Transport> transport = TransportFor(kubeconfig);
    ASSERT_TRUE(transport);
    for (int j = 0; j < 2; ++j) {
      Result<HttpResponse> answer = transport->Do({"GET", kPath, {}, "", 0});
      ASSERT_OK(answer);
      EXPECT_EQ(200, answer->status);
      EXPECT_EQ("tester by token", LastCaller());
    }
  }
  EXPECT_EQ("run\n", readFile(runs));
}

TEST_F(TransportE2ETest, AFailingExecPluginFailsTheRequestBeforeItIsSent) {
  const std::string plugin = server_->dir() + "/failing-plugin.sh";
  std::ofstream(plugin) << "#!/bin/sh\necho 'no credentials today' >&2\nexit 3\n";
  ASSERT_EQ(0, chmod(plugin.c_str(), 0700));
  Result<HttpResponse> answer =
      Get(WriteKubeconfig("exec-failing", {Server(), TrustedCa()},
                          {"exec:", "  apiVersion: client.authentication.k8s.io/v1",
                           "  command: " + plugin, "  interactiveMode: Never"}));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ("Get \"" + server_->url() + kPath + "\": getting credentials: exec: executable " +
                plugin + " failed with exit code 3",
            answer.error().message());
  Result<std::vector<testing::LoggedRequest>> log = server_->Requests();
  ASSERT_OK(log);
  EXPECT_TRUE(log->empty());
}

// The CONNECT proxy of connect_proxy.py, running while this object lives.
class ConnectProxy {
 public:
  static Result<std::unique_ptr<ConnectProxy>> Start() {
    testing::ProcessOptions options;
    options.executable = REGSECRET_TEST_PYTHON;
    options.args = {"-I", "-S", REGSECRET_SOURCE_DIR "/src/testing/connect_proxy.py"};
    Result<std::unique_ptr<testing::Subprocess>> process = testing::Subprocess::Start(options);
    if (!process.ok()) return process.error();
    std::unique_ptr<ConnectProxy> proxy(new ConnectProxy(std::move(*process)));
    Result<size_t> ready = proxy->process_->WaitForOutput("\n", 0, kProxyTimeout);
    if (!ready.ok()) return ready.error().Wrap("the proxy did not start");
    nlohmann::json line =
        nlohmann::json::parse(proxy->process_->out().substr(0, *ready), nullptr, false);
    if (!line.is_object() || !line["port"].is_number_integer())
      return Error("bad readiness line of the proxy: " + proxy->process_->out());
    proxy->port_ = line["port"].get<int>();
    proxy->seen_ = *ready;
    return proxy;
  }

  int port() const { return port_; }
  // Waits for the proxy to report a tunnel to `target` (host:port).
  Result<void> WaitForTunnel(const std::string& target) {
    Result<size_t> at = process_->WaitForOutput("CONNECT " + target + "\n", seen_, kProxyTimeout);
    if (!at.ok()) return at.error();
    return {};
  }

 private:
  explicit ConnectProxy(std::unique_ptr<testing::Subprocess> process)
      : process_(std::move(process)) {}
  std::unique_ptr<testing::Subprocess> process_;
  int port_ = 0;
  size_t seen_ = 0;
};

// An answer past its bound ends the request with an error naming the request
// and the bound, kept whole or streamed: one whose Content-Length claims too
// much is refused before its body, and a compressed one that grows past the
// bound as it is inflated stops there.
TEST_F(TransportE2ETest, AnswersPastTheirBoundEndTheRequest) {
  ASSERT_OK(server_->UpdateSettings({{"gzipThreshold", 0}}));
  std::shared_ptr<Transport> transport =
      TransportFor(WriteKubeconfig("bounded", {Server(), TrustedCa()}, AdminCertificate()));
  ASSERT_NE(nullptr, transport);
  Result<HttpResponse> whole = transport->Do({"GET", kPath, {}, "", 0});
  ASSERT_OK(whole);
  const size_t inflated = whole->body.size();
  const size_t compressed = std::stoul(whole->headers.at("content-length"));
  ASSERT_LT(compressed, inflated);

  const BodySink ignore = [](std::string_view) -> Result<void> { return {}; };
  for (size_t bound : {compressed - 1, compressed}) {
    SCOPED_TRACE(bound);
    const HttpRequest request{"GET", kPath, {}, "", 0, bound};
    const std::string want = "Get \"" + server_->url() + kPath + "\": the answer is longer than " +
                             std::to_string(bound) + " bytes";
    Result<HttpResponse> held = transport->Do(request);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(want, held.error().message());
    Result<HttpResponse> streamed = transport->DoStreaming(request, ignore);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(want, streamed.error().message());
  }
  Result<HttpResponse> within = transport->Do({"GET", kPath, {}, "", 0, inflated});
  ASSERT_OK(within);
  EXPECT_EQ(whole->body, within->body);
}

TEST_F(TransportE2ETest, TunnelsThroughAConnectProxy) {
  Result<std::unique_ptr<ConnectProxy>> proxy = ConnectProxy::Start();
  ASSERT_OK(proxy);
  const std::string kubeconfig = WriteKubeconfig(
      "proxied",
      {Server(), TrustedCa(), "proxy-url: http://127.0.0.1:" + std::to_string((*proxy)->port())},
      AdminCertificate());
  Result<HttpResponse> answer = Get(kubeconfig);
  ASSERT_OK(answer);
  EXPECT_EQ(200, answer->status);
  EXPECT_EQ("admin by certificate", LastCaller());  // the certificate went through the tunnel
  EXPECT_OK((*proxy)->WaitForTunnel("127.0.0.1:" + std::to_string(server_->port())));
}

}  // namespace
}  // namespace transport_e2e_test
}  // namespace regsecret::kube
