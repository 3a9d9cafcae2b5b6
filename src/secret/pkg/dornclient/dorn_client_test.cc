/*
 * Checks the client that lists image-pull secrets and secret exports, and the way it is built,
 * without a cluster or a kubeconfig on disk. A fixture supplies a connector whose two functions
 * return a preset config and one shared fake transport, and they record each call. Tests register
 * canned answers, build a client through that connector, then compare both the decoded results and
 * the exact request lines sent. Discovery answers must be in place before a client's first call,
 * because building sends nothing and discovery is read only when a request needs it.
 */
#include "secret/pkg/dornclient/dorn_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exportapi/v1alpha1/register.h"
#include "testing/fake_transport.h"

namespace regsecret::dornclient {
namespace dorn_client_test {
namespace {

using ::testing::ElementsAre;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::JsonResponse;
using testing::StatusResponse;

const std::string kGroup(exportapi::v1alpha1::kGroupName);
// Built from kGroup at start-up, so it must stay below it: namespace-scope strings in one file are
// constructed from top to bottom.
const std::string kExports = "/apis/" + kGroup + "/v1alpha1";
// The decoded form is type=kubernetes.io/dockerconfigjson, with %3D for the equals sign and %2F
// for the slash. Expected request lines compare as plain text, so the escaping has to match
// exactly what the client sends.
const std::string kRegistrySelector = "?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";

class DornClientTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so canned answers, recorded calls and cache_
  // start afresh every time.
  DornClientTest() {
    testing::ServeDiscovery(*transport_, {true, "v2"});
    config_.host = "https://dorn-client-test.example";
  }

  // A connector that hands out the fake transport and records what it was asked.
  Connector connector(kube::DiscoveryCache* cache) {
    // Both functions capture this and read the members when they are called, so a test may change
    // config_, the errors or transport_ up to the moment it builds a client. The connector must
    // not outlive the fixture.
    return Connector{
        [this](const std::string& path, const std::string& context,
               const Env&) -> Result<kube::RestConfig> {
          loads_.push_back(path + "|" + context);
          if (load_error_) return *load_error_;
          return config_;
        },
        [this](const kube::RestConfig& config) -> Result<std::shared_ptr<kube::Transport>> {
          transport_configs_.push_back(config);
          // The config was pushed just above, so the size is the number of the current call and
          // size - 1 its slot. With {nullopt, "bad proxy"}, call 1 looks at slot 0, finds no error
          // and gets the transport; call 2 looks at slot 1 and fails. Calls beyond the end of the
          // vector succeed.
          if (transport_errors_.size() >= transport_configs_.size() &&
              transport_errors_[transport_configs_.size() - 1]) {
            return *transport_errors_[transport_configs_.size() - 1];
          }
          return std::shared_ptr<kube::Transport>(transport_);
        },
        cache};
  }

  std::unique_ptr<Client> newClient() {
    Result<std::unique_ptr<Client>> client =
        NewDornClientForContext("/home/u/kubeconfig", "", env_, connector(&cache_));
    // An ASSERT macro returns void and cannot be used in a function with a result. The failure is
    // recorded here and null is returned, which is why callers follow with ASSERT_TRUE(client).
    EXPECT_TRUE(client.ok()) << client.error().message();
    return client.ok() ? std::move(client).value() : nullptr;
  }

  std::vector<std::string> objectRequestLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : transport_->RequestLines()) {
      // Discovery requests are recognised by their timeout query and dropped, so tests of object
      // calls need not state when discovery is read. Order and repeats among the remaining lines
      // are kept.
      if (line.find("?timeout=32s") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  MapEnv env_;
  kube::RestConfig config_;
  kube::DiscoveryCache cache_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  // One entry per config load, as path, a bar, then context; an empty context leaves the bar at
  // the end.
  std::vector<std::string> loads_;
  std::optional<Error> load_error_;
  // Indexed by call order within one client: slot 0 is for the mapper's HTTP client, slot 1 for
  // the generic client.
  std::vector<std::optional<Error>> transport_errors_;
  std::vector<kube::RestConfig> transport_configs_;
};

TEST_F(DornClientTest, BuildingSendsNothingAndSetsTheClientLimits) {
  // A value unlike both the default and 200 shows which transport received the loaded limits and
  // which received the client's own.
  config_.qps = -1;
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  EXPECT_THAT(transport_->Requests(), IsEmpty());
  // Two transports are made from a single load of the config.
  EXPECT_THAT(loads_, ElementsAre("/home/u/kubeconfig|"));
  // The HTTP client of the mapper comes first, with the limits as loaded;
  // the generic client's own follows with 200/200.
  ASSERT_EQ(2u, transport_configs_.size());
  EXPECT_EQ(-1.0f, transport_configs_[0].qps);
  EXPECT_EQ(0, transport_configs_[0].burst);
  EXPECT_EQ(200.0f, transport_configs_[1].qps);
  EXPECT_EQ(200, transport_configs_[1].burst);
  EXPECT_EQ(config_.host, transport_configs_[1].host);
}

TEST_F(DornClientTest, ConstructorFailuresCarryTheirStep) {
  struct Case {
    std::string name;
    std::optional<Error> load;
    std::vector<std::optional<Error>> transports;
    std::string host;
    // Compared as a whole: a load failure passes through unchanged, while later steps put their
    // own prefix before the cause.
    std::string want;
  };
  const Case cases[] = {
      {"config",
       Error("failed to load kubeconfig from x: no such file"),
       {},
       "https://h",
       "failed to load kubeconfig from x: no such file"},
      {"http client",
       std::nullopt,
       {Error("unable to read client-cert c.pem")},
       "https://h",
       "Unable to create rest http client: unable to read client-cert c.pem"},
      {"mapper",
       std::nullopt,
       {},
       "",
       "Unable to set up rest mapper: host must be a URL or a host:port pair"},
      {"cluster client",
       std::nullopt,
       {std::nullopt, Error("bad proxy")},
       "https://h",
       "Unable to create cluster client: bad proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_error_ = c.load;
    transport_errors_ = c.transports;
    // The size of this vector selects the slot in transport_errors_. Without clearing it, the
    // entry left by the "http client" case would shift the slots for the cases after it.
    transport_configs_.clear();
    config_.host = c.host;
    Result<std::unique_ptr<Client>> client =
        NewDornClientForContext("x", "", env_, connector(&cache_));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(c.want, client.error().message());
  }
  // The transport is shared by all the cases, so this covers each of them: no failing step had
  // sent a request.
  EXPECT_THAT(transport_->Requests(), IsEmpty());
}

TEST_F(DornClientTest, ListRegistrySecretsFiltersByTypeOnTheServer) {
  transport_->On(
      "GET", "/api/v1/namespaces/team-a/secrets" + kRegistrySelector,
      JsonResponse(
          200,
          R"({"kind":"SecretList","items":[{"metadata":{"name":"creds","namespace":"team-a"},"type":"kubernetes.io/dockerconfigjson"}]})"));
  transport_->On("GET", "/api/v1/secrets" + kRegistrySelector,
                 JsonResponse(200, R"({"kind":"SecretList","items":[]})"));
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  Result<kube::corev1::SecretList> in_namespace = client->ListRegistrySecrets("team-a");
  ASSERT_TRUE(in_namespace.ok()) << in_namespace.error().message();
  ASSERT_EQ(1u, in_namespace->Items.size());
  EXPECT_EQ("creds", in_namespace->Items[0].ObjectMeta.Name);
  // An empty namespace means all namespaces: the path loses its namespaces segment but keeps the
  // selector.
  ASSERT_TRUE(client->ListRegistrySecrets("").ok());
  EXPECT_THAT(objectRequestLines(),
              ElementsAre("GET /api/v1/namespaces/team-a/secrets" + kRegistrySelector,
                          "GET /api/v1/secrets" + kRegistrySelector));
}

TEST_F(DornClientTest, VisitRegistrySecretsReadsTheAnswerInPiecesAsTheListReadsIt) {
  const std::string path = "/api/v1/namespaces/team-a/secrets" + kRegistrySelector;
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  // Each secret is moved out of the walk into the vector, and the empty result tells the walk to
  // go on.
  auto visitAll = [&](std::vector<kube::corev1::Secret>& out) {
    return client->VisitRegistrySecrets("team-a",
                                        [&](kube::corev1::Secret&& secret) -> Result<void> {
                                          out.push_back(std::move(secret));
                                          return {};
                                        });
  };
  // Three bytes at a time splits names, keys and values across reads, so the decoder has to carry
  // its state from one piece to the next.
  transport_->SetChunkSize(3);

  transport_->On(
      "GET", path,
      JsonResponse(
          200,
          R"({"kind":"SecretList","items":[)"
          R"({"metadata":{"name":"a","namespace":"team-a","creationTimestamp":"2026-01-01T00:00:00Z",)"
          R"("managedFields":[{"manager":"m","fieldsV1":{"f:data":{}}}]},)"
          R"("data":{".dockerconfigjson":"e30="},"type":"kubernetes.io/dockerconfigjson"},)"
          R"({"metadata":{"name":"b","namespace":"team-a"},"type":"kubernetes.io/dockerconfigjson"}]})"));
  std::vector<kube::corev1::Secret> visited;
  ASSERT_TRUE(visitAll(visited).ok());
  ASSERT_EQ(2u, visited.size());
  EXPECT_EQ("a", visited[0].ObjectMeta.Name);
  EXPECT_EQ("2026-01-01T00:00:00Z", visited[0].ObjectMeta.CreationTimestamp);
  // "e30=" is base64 for the two characters {}, so the walk hands over decoded data.
  EXPECT_EQ("{}", visited[0].Data.at(".dockerconfigjson").Reveal());
  EXPECT_EQ("b", visited[1].ObjectMeta.Name);

  // An item the quick decoder refuses fails the walk as it fails the list.
  transport_->On(
      "GET", path,
      JsonResponse(200, R"({"items":[{"metadata":{"name":"a"}},{"data":{"k":"not base64"}}]})"));
  // The answer registered last for a path is the one served, so this list and the walk after it
  // both read the broken item.
  Result<kube::corev1::SecretList> listed = client->ListRegistrySecrets("team-a");
  ASSERT_FALSE(listed.ok());
  visited.clear();
  Result<void> walked = visitAll(visited);
  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(listed.error().message(), walked.error().message());
  EXPECT_THAT(walked.error().message(),
              ::testing::StartsWith("json: cannot decode SecretList field items[1].data: "));
  // Item 0 had reached the callback before item 1 failed. A caller of the walk must therefore
  // expect an error after some secrets have already been handled.
  EXPECT_EQ(1u, visited.size());
}

TEST_F(DornClientTest, ReadsExports) {
  transport_->On(
      "GET", kExports + "/namespaces/team-a/secretexports",
      JsonResponse(
          200,
          R"({"kind":"SecretExportList","items":[{"metadata":{"name":"creds","managedFields":[{"manager":"m"}],"finalizers":["f"]},"spec":{"toNamespace":"*"}}]})"));
  transport_->On("GET", kExports + "/secretexports",
                 JsonResponse(200, R"({"kind":"SecretExportList","items":[]})"));
  transport_->On(
      "GET", kExports + "/namespaces/team-a/secretexports/creds",
      JsonResponse(200, R"({"metadata":{"name":"creds"},"spec":{"toNamespaces":["*"]}})"));
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  Result<exportapi::v1alpha1::SecretExportList> exports = client->ListSecretExports("team-a");
  ASSERT_TRUE(exports.ok());
  ASSERT_EQ(1u, exports->Items.size());
  // The list answer sets the single string toNamespace, the later one the array toNamespaces; they
  // land in separate fields and neither is folded into the other.
  EXPECT_EQ("*", exports->Items[0].Spec.ToNamespace);
  // Listed for reading: the server's bookkeeping and what the record does not model stay out.
  EXPECT_TRUE(exports->Items[0].ObjectMeta.UnknownFields.is_null());
  ASSERT_TRUE(client->ListSecretExports("").ok());
  // The name comes first and the namespace second. Both are strings, so a swap would compile and
  // show up only in the request path.
  Result<exportapi::v1alpha1::SecretExport> secret_export =
      client->GetSecretExport("creds", "team-a");
  ASSERT_TRUE(secret_export.ok());
  EXPECT_EQ(std::vector<std::string>{"*"}, secret_export->Spec.ToNamespaces);
  EXPECT_THAT(objectRequestLines(),
              ElementsAre("GET " + kExports + "/namespaces/team-a/secretexports",
                          "GET " + kExports + "/secretexports",
                          "GET " + kExports + "/namespaces/team-a/secretexports/creds"));
}

TEST_F(DornClientTest, MissingExportIsNotFound) {
  transport_->On(
      "GET", kExports + "/namespaces/team-a/secretexports/creds",
      StatusResponse(404, "NotFound", "secretexports." + kGroup + " \"creds\" not found"));
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  Result<exportapi::v1alpha1::SecretExport> secret_export =
      client->GetSecretExport("creds", "team-a");
  ASSERT_FALSE(secret_export.ok());
  // The server's message arrives without a prefix, and the error can still be told apart from
  // other failures through IsNotFound.
  EXPECT_EQ("secretexports." + kGroup + " \"creds\" not found", secret_export.error().message());
  EXPECT_TRUE(IsNotFound(secret_export.error()));
}

TEST_F(DornClientTest, ClusterWithoutExportApiGivesNoMatchButListsSecrets) {
  // The constructor already registered discovery with the export API on the old transport, so a
  // new one takes its place. This has to precede newClient(), which picks up the pointer.
  transport_ = std::make_shared<FakeTransport>();
  testing::ServeDiscovery(*transport_, {false, ""});
  transport_->On("GET", "/api/v1/namespaces/team-a/secrets" + kRegistrySelector,
                 JsonResponse(200, R"({"items":[]})"));
  std::unique_ptr<Client> client = newClient();
  ASSERT_TRUE(client);
  Result<exportapi::v1alpha1::SecretExportList> exports = client->ListSecretExports("team-a");
  ASSERT_FALSE(exports.ok());
  // The kind of error must survive wrapping, since a caller may add context before asking.
  EXPECT_TRUE(IsNoMatch(
      exports.error().Wrap("Unable list SecretExport, kubeconfigpath : namespace :team-a")));
  EXPECT_TRUE(IsNoMatch(client->GetSecretExport("creds", "team-a").error()));
  EXPECT_TRUE(client->ListRegistrySecrets("team-a").ok());
  // Neither export call appears here: both fail on what discovery says, before an object request
  // is sent.
  EXPECT_THAT(objectRequestLines(),
              ElementsAre("GET /api/v1/namespaces/team-a/secrets" + kRegistrySelector));
}

TEST_F(DornClientTest, ClientsOfOneProcessReadDiscoveryOnce) {
  // No cache given: the process-wide one, shared by every client.
  config_.host = "https://process-wide-cache.example";
  transport_->On("GET", kExports + "/namespaces/default/secretexports",
                 JsonResponse(200, R"({"items":[]})"));
  // Each round builds a new client, so only the shared cache can spare the second one its
  // discovery requests.
  for (int i = 0; i < 2; ++i) {
    Result<std::unique_ptr<Client>> client =
        NewDornClientForContext("", "", env_, connector(nullptr));
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE((*client)->ListSecretExports("default").ok());
  }
  // The unfiltered lines are used because discovery is the point here: its two requests appear
  // once, while the list is sent again by each client.
  EXPECT_THAT(transport_->RequestLines(),
              ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s",
                          "GET " + kExports + "/namespaces/default/secretexports",
                          "GET " + kExports + "/namespaces/default/secretexports"));
}

}  // namespace
}  // namespace dorn_client_test
}  // namespace regsecret::dornclient
