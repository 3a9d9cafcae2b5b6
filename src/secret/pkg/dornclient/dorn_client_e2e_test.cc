// The cluster connection against the hermetic API server: every call the
// plugin makes through it, the errors its callers branch on, and the texts
// users see when the server refuses or fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "exportapi/v1alpha1/register.h"
#include "kube/corev1/namespace.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"
#include "testing/result_assertions.h"
#include "testing/test_api_server.h"

namespace regsecret::dornclient {
namespace dorn_client_e2e_test {
namespace {

namespace corev1 = kube::corev1;
namespace v1alpha1 = exportapi::v1alpha1;
using ::testing::ElementsAre;
using testing::Fault;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TestApiServer;
using testing::TestApiServerOptions;

// Held as a std::string because the tests join it with literals to build paths and expected
// messages. kExportsPath below is built from it, and globals of one file are initialised in the
// order they are written, so this one has to come first.
const std::string kGroup(v1alpha1::kGroupName);
const std::string kExportsPath = "/apis/" + kGroup + "/v1alpha1";
const std::string kRegistryType(corev1::kSecretTypeDockerConfigJson);
// The selector type=kubernetes.io/dockerconfigjson as it looks in a request line: %3D stands for
// the second equals sign and %2F for the slash. The tests compare it with the logged query text,
// which is still percent-encoded.
const std::string kRegistrySelector = "fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";
const std::string kPayload = R"({"auths":{"reg.example:5000":{"username":"u","password":"p"}}})";

// Builds a Secret in the API's JSON form, for preloading the server without going through the
// client. The data values of a Secret are base64 on the wire, so the payload is encoded here,
// while registrySecret below takes the same payload raw.
nlohmann::json secretJson(const std::string& ns, const std::string& name,
                          const std::string& type = kRegistryType,
                          const std::string& payload = kPayload) {
  return {{"apiVersion", "v1"},
          {"kind", "Secret"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"type", type},
          {"data", {{".dockerconfigjson", Base64Encode(payload)}}}};
}

// The default spec becomes {"toNamespaces": ["*"]}: nlohmann reads a list of pairs that start with
// a string as an object, and the inner one-element list as an array. Tests that need a single
// target pass {"toNamespace": ...} instead.
nlohmann::json exportJson(const std::string& ns, const std::string& name,
                          const nlohmann::json& spec = {{"toNamespaces", {"*"}}}) {
  return {{"apiVersion", kGroup + "/v1alpha1"},
          {"kind", "SecretExport"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec", spec}};
}

// The typed counterpart of secretJson, for objects that the client itself sends. It leaves
// ResourceVersion unset, as a create needs; a test that wants to update such an object has to set
// a version first.
corev1::Secret registrySecret(const std::string& ns, const std::string& name,
                              const std::string& payload = kPayload) {
  corev1::Secret secret;
  secret.ObjectMeta.Name = name;
  secret.ObjectMeta.Namespace = ns;
  secret.Type = kRegistryType;
  // The payload goes in unencoded. The client does the base64 step when it writes the object,
  // which the create test checks against the stored JSON.
  secret.Data[std::string(corev1::kDockerConfigJsonKey)] = SecretString(payload);
  return secret;
}

// An export to every namespace, as the plugin writes it.
v1alpha1::SecretExport secretExport(const std::string& ns, const std::string& name) {
  v1alpha1::SecretExport secret_export;
  secret_export.ObjectMeta.Name = name;
  secret_export.ObjectMeta.Namespace = ns;
  secret_export.Spec.ToNamespaces = {"*"};
  return secret_export;
}

// Gives an empty string when the key is missing, so that a Secret without a payload fails the
// comparison in the test instead of throwing.
std::string payloadOf(const corev1::Secret& secret) {
  auto it = secret.Data.find(std::string(corev1::kDockerConfigJsonKey));
  return it == secret.Data.end() ? "" : it->second.Reveal();
}

// Turns a list into "namespace/name" strings, or the bare name for objects without a namespace,
// such as the namespaces themselves. The order of the list is kept, so an ElementsAre on the
// result also checks the order in which the server answered.
template <typename T>
std::vector<std::string> namesOf(const T& list) {
  std::vector<std::string> names;
  for (const auto& item : list.Items) {
    std::string ns = item.ObjectMeta.Namespace;
    names.push_back(ns.empty() ? item.ObjectMeta.Name : ns + "/" + item.ObjectMeta.Name);
  }
  return names;
}

// Gives each test a server, an empty discovery cache and an environment of its own. A test usually
// preloads objects, opens a client with Connect, makes calls, and then compares the request log
// and the stored objects with what those calls should have caused. Clients are locals of the test
// body, so they are gone before the cache and the server that they use.
class DornClientE2ETest : public ::testing::Test {
 protected:
  // Suites that need other server options override this and call Start themselves, without calling
  // this version, so that just one server is started per test.
  void SetUp() override { Start({}); }

  void Start(TestApiServerOptions options) {
    // The default namespaces are filled in only when the caller named none. Tests rely on exactly
    // these three, for instance the one that lists the namespaces.
    if (options.namespaces.empty()) options.namespaces = {"default", "team-a", "team-b"};
    Result<std::unique_ptr<TestApiServer>> server = TestApiServer::Start(options);
    ASSERT_OK(server);
    server_ = std::move(*server);
  }

  // A connection with a discovery cache of this test's own, so that a
  // server of an earlier test on the same port cannot answer from memory.
  std::unique_ptr<Client> Connect(const std::string& kubeconfig = "") {
    Connector connector = DefaultConnector();
    connector.discovery = &discovery_;
    // An empty context selects the current context of the kubeconfig. An empty kubeconfig argument
    // stands for the one the server wrote for itself; tests pass another path to connect as a
    // different user or to a different address.
    Result<std::unique_ptr<Client>> client = NewDornClientForContext(
        kubeconfig.empty() ? server_->kubeconfig() : kubeconfig, "", env_, connector);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and null is returned. That is why the tests check the pointer with ASSERT_TRUE before they
    // use it.
    EXPECT_OK(client);
    return client.ok() ? std::move(client).value() : nullptr;
  }

  // A kubeconfig for `server` that trusts the test CA and sends `token`.
  std::string WriteKubeconfig(const std::string& server, const std::string& token) {
    const std::string path = server_->dir() + "/token.kubeconfig";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed out. The file name is fixed: a second call in one test would
    // overwrite the first configuration.
    std::ofstream(path) << "apiVersion: v1\nkind: Config\n"
                           "clusters:\n- name: c\n  cluster:\n    server: "
                        << server << "\n    certificate-authority: " << server_->ca_file()
                        << "\nusers:\n- name: u\n  user:\n    token: " << token
                        << "\ncontexts:\n- name: x\n  context: {cluster: c, user: u}\n"
                           "current-context: x\n";
    return path;
  }

  // Takes a single object, or a document with "objects" and optionally "namespaces" to add. It
  // bypasses the client, and the preloaded objects do not show up in ObjectRequests. A failure
  // ends only this helper, not the test that called it, though the test is still marked as failed.
  void Preload(const nlohmann::json& objects) { ASSERT_OK(server_->Preload(objects)); }

  // The API requests since the log was last cleared, discovery left out, as
  // "METHOD path?query".
  std::vector<std::string> ObjectRequests() {
    std::vector<std::string> lines;
    Result<std::vector<testing::LoggedRequest>> log = server_->Requests();
    EXPECT_OK(log);
    if (!log.ok()) return lines;
    for (const testing::LoggedRequest& r : *log) {
      // The timeout parameter is the only mark that tells discovery from object requests. An
      // object request that carried one would vanish from the result without notice.
      if (r.params.contains("timeout")) continue;  // discovery asks with ?timeout=32s
      lines.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    }
    return lines;
  }

  // The whole log, discovery included, for tests that look at headers, bodies or status codes.
  // Callers that want object requests alone have to skip the others themselves. It is returned by
  // value, so a range-for can run over the call directly.
  std::vector<testing::LoggedRequest> Log() {
    Result<std::vector<testing::LoggedRequest>> log = server_->Requests();
    EXPECT_OK(log);
    return log.ok() ? *log : std::vector<testing::LoggedRequest>{};
  }

  // The stored object as the server keeps it (null when there is none).
  nlohmann::json Stored(const std::string& resource, const std::string& ns,
                        const std::string& name) {
    Result<std::optional<nlohmann::json>> object = server_->Object(resource, ns, name);
    EXPECT_OK(object);
    // The first star opens the Result, the second the optional. A failed lookup also yields null,
    // but only after EXPECT_OK has recorded the failure, so a test for null cannot pass silently
    // because of it.
    return object.ok() && object->has_value() ? **object : nlohmann::json();
  }

  MapEnv env_;
  // Connect hands this out as a plain pointer, so it has to outlive the clients made with it. All
  // clients of one test that come from Connect share it, which means that only the first of them
  // pays for discovery.
  kube::DiscoveryCache discovery_;
  std::unique_ptr<TestApiServer> server_;
};

// Takes one Secret through its whole life and checks each step twice: in the object the client
// hands back, and in what the server has stored. The request log at the end shows that each call
// cost exactly one object request.
TEST_F(DornClientE2ETest, CreatesReadsUpdatesAndDeletesASecret) {
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  kube::Client& cluster = client->GetClient();

  corev1::Secret created = registrySecret("team-a", "reg");
  ASSERT_OK(cluster.Create(created));
  // Create fills the server's answer into the object it was given. The version and the UID were
  // unset before the call, so finding them here shows that the answer was read back.
  EXPECT_THAT(created.ObjectMeta.ResourceVersion, Not(IsEmpty()));
  EXPECT_THAT(created.ObjectMeta.UID, Not(IsEmpty()));
  EXPECT_EQ(kRegistryType, Stored("secrets", "team-a", "reg")["type"]);
  EXPECT_EQ(Base64Encode(kPayload),
            Stored("secrets", "team-a", "reg")["data"][".dockerconfigjson"]);

  corev1::Secret read;
  ASSERT_OK(cluster.Get({"team-a", "reg"}, read));
  EXPECT_EQ(kPayload, payloadOf(read));
  EXPECT_EQ(kRegistryType, read.Type);
  EXPECT_EQ(created.ObjectMeta.ResourceVersion, read.ObjectMeta.ResourceVersion);

  const std::string new_payload = R"({"auths":{"reg.example:5000":{"username":"u2"}}})";
  // The copy leaves `read` untouched. Its old version is needed twice below: to see that the
  // update produced a new one, and to check the version that the PUT carried.
  corev1::Secret changed = read.DeepCopy();
  changed.Data[".dockerconfigjson"] = SecretString(new_payload);
  ASSERT_OK(cluster.Update(changed));
  EXPECT_NE(read.ObjectMeta.ResourceVersion, changed.ObjectMeta.ResourceVersion);
  EXPECT_EQ(Base64Encode(new_payload),
            Stored("secrets", "team-a", "reg")["data"][".dockerconfigjson"]);

  ASSERT_OK(cluster.Delete(changed));
  EXPECT_TRUE(Stored("secrets", "team-a", "reg").is_null());

  EXPECT_THAT(ObjectRequests(), ElementsAre("POST /api/v1/namespaces/team-a/secrets",
                                            "GET /api/v1/namespaces/team-a/secrets/reg",
                                            "PUT /api/v1/namespaces/team-a/secrets/reg",
                                            "DELETE /api/v1/namespaces/team-a/secrets/reg"));
  // The second pass over the log looks at what the path list cannot show: status, headers and
  // bodies. Discovery is skipped because these expectations are meant for object requests only.
  for (const testing::LoggedRequest& r : Log()) {
    if (r.params.contains("timeout")) continue;  // discovery
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_TRUE(r.status >= 200 && r.status < 300);
    EXPECT_EQ("application/json", r.Header("accept"));
    if (r.method == "POST" || r.method == "PUT") {
      EXPECT_EQ("application/json", r.Header("content-type"));
      // Kind and version are not set anywhere in registrySecret, so the client has to add them to
      // the body when it writes the object.
      nlohmann::json body = nlohmann::json::parse(r.body);
      EXPECT_EQ("v1", body["apiVersion"]);
      EXPECT_EQ("Secret", body["kind"]);
    }
    if (r.method == "PUT") {
      // The update carries the version it was read at.
      EXPECT_EQ(read.ObjectMeta.ResourceVersion,
                nlohmann::json::parse(r.body)["metadata"]["resourceVersion"]);
    }
    // An empty body on the DELETE means that no preconditions are sent: the object is deleted by
    // its key, whatever version it has by then.
    if (r.method == "DELETE" || r.method == "GET") {
      EXPECT_THAT(r.body, IsEmpty());
    }
  }
}

// An update is a PUT and replaces the whole object, so a field that the client lost while decoding
// would be deleted on the server. The test therefore preloads fields beyond those the plugin works
// with, changes a single data key, and expects everything else to come through unchanged.
TEST_F(DornClientE2ETest, UpdateKeepsWhatThePluginDoesNotModel) {
  nlohmann::json preloaded = secretJson("team-a", "reg");
  preloaded["metadata"]["labels"] = {{"team", "a"}};
  preloaded["metadata"]["annotations"] = {{"note", "kept"}};
  preloaded["metadata"]["finalizers"] = {"example.com/keep"};
  // A second key next to the payload shows that changing one entry of the data map does not drop
  // the others.
  preloaded["data"]["extra"] = Base64Encode("other bytes");
  // Has to be false: Kubernetes refuses changes to the data of an immutable Secret, so true would
  // make the update below fail.
  preloaded["immutable"] = false;
  Preload(preloaded);
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);

  corev1::Secret secret;
  ASSERT_OK(client->GetClient().Get({"team-a", "reg"}, secret));
  secret.Data[".dockerconfigjson"] = SecretString(R"({"auths":{}})");
  ASSERT_OK(client->GetClient().Update(secret));

  nlohmann::json stored = Stored("secrets", "team-a", "reg");
  // The extra parentheses around the JSON value are needed, because the macro would otherwise
  // split its arguments at the commas inside the braces.
  EXPECT_EQ((nlohmann::json{{"team", "a"}}), stored["metadata"]["labels"]);
  EXPECT_EQ((nlohmann::json{{"note", "kept"}}), stored["metadata"]["annotations"]);
  EXPECT_EQ((nlohmann::json{"example.com/keep"}), stored["metadata"]["finalizers"]);
  EXPECT_EQ((nlohmann::json{{".dockerconfigjson", Base64Encode(R"({"auths":{}})")},
                            {"extra", Base64Encode("other bytes")}}),
            stored["data"]);
  EXPECT_EQ(false, stored["immutable"]);
  EXPECT_EQ(kRegistryType, stored["type"]);
  // Update writes the new version back into the object it was given, so the caller could update
  // again without another read.
  EXPECT_EQ(secret.ObjectMeta.ResourceVersion, stored["metadata"]["resourceVersion"]);
}

// Seven Secrets are preloaded and four of them have the registry type. The legacy dockercfg type
// is among the other three, since its name is close to the one wanted but must not match.
TEST_F(DornClientE2ETest, ListsOnlyRegistrySecretsInANamespaceOrEverywhere) {
  Preload(
      {{"namespaces", {"team-c"}},
       {"objects",
        {secretJson("team-b", "b-reg"), secretJson("team-a", "z-reg"),
         secretJson("team-a", "a-reg"), secretJson("team-c", "c-reg"),
         secretJson("team-a", "opaque", "Opaque"), secretJson("team-b", "tls", "kubernetes.io/tls"),
         secretJson("default", "legacy", "kubernetes.io/dockercfg")}}});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);

  Result<corev1::SecretList> everywhere = client->ListRegistrySecrets("");
  ASSERT_OK(everywhere);
  // The objects were preloaded in a different order, with z-reg before a-reg and team-b first. The
  // server answers by namespace and then by name, and the client passes that order on.
  EXPECT_THAT(namesOf(*everywhere),
              ElementsAre("team-a/a-reg", "team-a/z-reg", "team-b/b-reg", "team-c/c-reg"));
  for (const corev1::Secret& secret : everywhere->Items) {
    EXPECT_EQ(kRegistryType, secret.Type);
    // Parsing the payload with the plugin's own parser checks that the listed data arrived decoded
    // and complete, not only that the names are right.
    Result<packagedatamodel::DockerConfigJSON> payload =
        packagedatamodel::UnmarshalDockerConfigJSON(payloadOf(secret));
    ASSERT_OK(payload);
    EXPECT_EQ("u", payload->Auths.at("reg.example:5000").Username);
  }

  Result<corev1::SecretList> team_a = client->ListRegistrySecrets("team-a");
  ASSERT_OK(team_a);
  EXPECT_THAT(namesOf(*team_a), ElementsAre("team-a/a-reg", "team-a/z-reg"));

  // A list in a namespace that does not exist is an empty list and not a "not found" error, so
  // callers cannot use a list to find out whether a namespace exists.
  Result<corev1::SecretList> missing = client->ListRegistrySecrets("no-such-namespace");
  ASSERT_OK(missing);
  EXPECT_THAT(missing->Items, IsEmpty());

  // The type filter travels in the query, so the other Secrets are never sent to the client. An
  // empty namespace drops the namespaces segment from the path instead of leaving it blank.
  EXPECT_THAT(ObjectRequests(),
              ElementsAre("GET /api/v1/secrets?" + kRegistrySelector,
                          "GET /api/v1/namespaces/team-a/secrets?" + kRegistrySelector,
                          "GET /api/v1/namespaces/no-such-namespace/secrets?" + kRegistrySelector));
}

TEST_F(DornClientE2ETest, ListsEveryNamespace) {
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  corev1::NamespaceList namespaces;
  ASSERT_OK(client->GetClient().List(namespaces));
  EXPECT_THAT(namesOf(namespaces), ElementsAre("default", "team-a", "team-b"));
  EXPECT_THAT(ObjectRequests(), ElementsAre("GET /api/v1/namespaces"));
}

// The same life cycle as for Secrets, but for a custom resource with its own group path, and
// through the typed reads of Client as well as the generic one.
TEST_F(DornClientE2ETest, CreatesReadsListsUpdatesAndDeletesSecretExports) {
  Preload({exportJson("team-b", "other", {{"toNamespace", "team-a"}})});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  kube::Client& cluster = client->GetClient();

  v1alpha1::SecretExport created = secretExport("team-a", "reg");
  ASSERT_OK(cluster.Create(created));
  nlohmann::json stored = Stored("secretexports", "team-a", "reg");
  EXPECT_EQ(kGroup + "/v1alpha1", stored["apiVersion"]);
  // Only toNamespaces is stored. The empty ToNamespace of the record must not be written as an
  // empty string, and comparing the whole spec would reveal it.
  EXPECT_EQ((nlohmann::json{{"toNamespaces", {"*"}}}), stored["spec"]);
  EXPECT_EQ(1, stored["metadata"]["generation"]);

  Result<v1alpha1::SecretExport> read = client->GetSecretExport("reg", "team-a");
  ASSERT_OK(read);
  EXPECT_THAT(read->Spec.ToNamespaces, ElementsAre("*"));
  EXPECT_EQ(created.ObjectMeta.ResourceVersion, read->ObjectMeta.ResourceVersion);

  Result<v1alpha1::SecretExportList> team_a = client->ListSecretExports("team-a");
  ASSERT_OK(team_a);
  EXPECT_THAT(namesOf(*team_a), ElementsAre("team-a/reg"));
  Result<v1alpha1::SecretExportList> everywhere = client->ListSecretExports("");
  ASSERT_OK(everywhere);
  EXPECT_THAT(namesOf(*everywhere), ElementsAre("team-a/reg", "team-b/other"));

  // What an update of the plugin does: one target, every namespace.
  Result<v1alpha1::SecretExport> other = client->GetSecretExport("other", "team-b");
  ASSERT_OK(other);
  EXPECT_EQ("team-a", other->Spec.ToNamespace);
  v1alpha1::SecretExport changed = other->DeepCopy();
  // Clearing the single target matters: a PUT sends the whole spec, so a value left here would
  // stay next to toNamespaces. The stored spec below has to hold the new field alone.
  changed.Spec.ToNamespace.clear();
  changed.Spec.ToNamespaces = {"*"};
  ASSERT_OK(cluster.Update(changed));
  EXPECT_EQ((nlohmann::json{{"toNamespaces", {"*"}}}),
            Stored("secretexports", "team-b", "other")["spec"]);

  v1alpha1::SecretExport doomed;  // only the key is needed
  doomed.ObjectMeta.Name = "reg";
  doomed.ObjectMeta.Namespace = "team-a";
  ASSERT_OK(cluster.Delete(doomed));
  EXPECT_TRUE(Stored("secretexports", "team-a", "reg").is_null());

  EXPECT_THAT(ObjectRequests(),
              ElementsAre("POST " + kExportsPath + "/namespaces/team-a/secretexports",
                          "GET " + kExportsPath + "/namespaces/team-a/secretexports/reg",
                          "GET " + kExportsPath + "/namespaces/team-a/secretexports",
                          "GET " + kExportsPath + "/secretexports",
                          "GET " + kExportsPath + "/namespaces/team-b/secretexports/other",
                          "PUT " + kExportsPath + "/namespaces/team-b/secretexports/other",
                          "DELETE " + kExportsPath + "/namespaces/team-a/secretexports/reg"));
  // There is one PUT in this test. It must carry the version at which `other` was read, because
  // that is how the server notices a write made in between. `other` still holds that version
  // because the change was made on a deep copy.
  for (const testing::LoggedRequest& r : Log()) {
    if (r.method != "PUT") continue;
    EXPECT_EQ(other->ObjectMeta.ResourceVersion,
              nlohmann::json::parse(r.body)["metadata"]["resourceVersion"]);
  }
}

// Callers decide between creating and updating, or between failing and going on, by the kind of an
// error and not by its text. Each way to miss an object therefore has to give "not found", and
// keep giving it after the error is wrapped.
TEST_F(DornClientE2ETest, MissingObjectsAreNotFoundAlsoWhenWrapped) {
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  kube::Client& cluster = client->GetClient();
  corev1::Secret secret;
  v1alpha1::SecretExport secret_export = secretExport("team-a", "gone");
  corev1::Secret stale = registrySecret("team-a", "gone");
  // With a version set, this looks like an object that was read earlier and deleted since, so the
  // update has to fail because the object is gone.
  stale.ObjectMeta.ResourceVersion = "1";
  corev1::Secret elsewhere = registrySecret("no-such-namespace", "reg");

  struct Case {
    const char* name;
    Result<void> result;
    std::string message;
  };
  // The requests are sent while this array is being built, in the order written. The loop below
  // only compares the results. The create case differs from the others: what is not found there is
  // the namespace, so the message names it and not the Secret.
  const Case cases[] = {
      {"get secret", cluster.Get({"team-a", "gone"}, secret), R"(secrets "gone" not found)"},
      {"update secret", cluster.Update(stale), R"(secrets "gone" not found)"},
      {"delete secret", cluster.Delete(stale), R"(secrets "gone" not found)"},
      {"create in a missing namespace", cluster.Create(elsewhere),
       R"(namespaces "no-such-namespace" not found)"},
      {"get export",
       [&]() -> Result<void> {
         // The typed read returns a value, while the table holds Result<void>, so this lambda
         // keeps the error and drops the value.
         Result<v1alpha1::SecretExport> r = client->GetSecretExport("gone", "team-a");
         if (!r.ok()) return r.error();
         return {};
       }(),
       "secretexports." + kGroup + R"( "gone" not found)"},
      {"delete export", cluster.Delete(secret_export),
       "secretexports." + kGroup + R"( "gone" not found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.message, c.result.error().message());
    EXPECT_TRUE(IsNotFound(c.result.error()));
    Error wrapped = c.result.error().Wrap("outer").Wrap("outermost");
    EXPECT_TRUE(IsNotFound(wrapped));
    // "No match" means that the cluster does not serve the kind at all. It must stay distinct from
    // a missing object, since the two call for different reactions.
    EXPECT_FALSE(IsNoMatch(wrapped));
  }
}

// How the server hides the export group, and how the client learns about groups.
struct MissingGroupCase {
  // Becomes the suffix of the test's name, for which googletest accepts only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> aggregated;  // empty: legacy discovery only
  bool status_body;                     // the 404 of the group's paths: a Status, or plain text
};

class MissingExportGroupTest : public DornClientE2ETest,
                               public ::testing::WithParamInterface<MissingGroupCase> {
 protected:
  void SetUp() override {
    TestApiServerOptions options;
    options.aggregated = GetParam().aggregated;
    Start(options);
    // The group is switched off before any client exists, so the very first discovery already
    // finds it missing.
    ASSERT_OK(server_->SetExportGroupServed(false, GetParam().status_body));
  }
};

TEST_P(MissingExportGroupTest, IsNoMatchWithoutAskingForTheObject) {
  // The export is stored even though its group is not served. The errors below thus come from the
  // missing group and not from a missing object.
  Preload({secretJson("team-a", "reg"), exportJson("team-a", "reg")});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  // The raw string ends with an opening quote, and the closing one follows the version, so the
  // text reads: no matches for kind "SecretExport" in version "group/v1alpha1", with the real
  // group name in place of "group".
  const std::string no_match =
      R"(no matches for kind "SecretExport" in version ")" + kGroup + "/v1alpha1\"";

  // Twice: a later miss in the same process must not turn into something else.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Result<v1alpha1::SecretExportList> list = client->ListSecretExports("team-a");
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(no_match, list.error().message());
    EXPECT_TRUE(IsNoMatch(list.error().Wrap("failed to check")));
    EXPECT_FALSE(IsNotFound(list.error()));

    Result<v1alpha1::SecretExport> get = client->GetSecretExport("reg", "team-a");
    ASSERT_FALSE(get.ok());
    EXPECT_EQ(no_match, get.error().message());
    EXPECT_TRUE(IsNoMatch(get.error()));

    v1alpha1::SecretExport secret_export = secretExport("team-a", "new");
    Result<void> create = client->GetClient().Create(secret_export);
    ASSERT_FALSE(create.ok());
    EXPECT_TRUE(IsNoMatch(create.error()));
  }

  // A group that is not served must not spoil the others: Secrets live in the core group and can
  // still be listed after six failed lookups.
  Result<corev1::SecretList> secrets = client->ListRegistrySecrets("team-a");
  ASSERT_OK(secrets);
  EXPECT_THAT(namesOf(*secrets), ElementsAre("team-a/reg"));

  // The list of Secrets is the only object request. The calls for exports fail while the kind is
  // being resolved, before a path for an object could even be built.
  EXPECT_THAT(ObjectRequests(),
              ElementsAre("GET /api/v1/namespaces/team-a/secrets?" + kRegistrySelector));
  // Two rounds of three calls (list, get, create) make six misses. With legacy discovery each of
  // them reads the group version, which gives 6. With aggregated discovery the first is settled
  // without that read, which gives 5. A different count means that misses are remembered, or
  // looked up more often than expected.
  int group_version_reads = 0;
  for (const testing::LoggedRequest& r : Log()) {
    EXPECT_EQ(std::string::npos, r.path.find("secretexports")) << r.path;
    if (r.path == kExportsPath) {
      EXPECT_EQ(404, r.status);
      ++group_version_reads;
    }
  }
  // The group version is asked for, and its 404 (in either body) means "not
  // served", on every miss; with aggregated discovery the first miss is
  // answered by the aggregated documents alone.
  EXPECT_EQ(GetParam().aggregated.empty() ? 6 : 5, group_version_reads);
}

// Both forms of the 404 body run against aggregated and legacy discovery alike. The two aggregated
// cases also differ in the document version the server offers, so each of v2 and v2beta1 is
// exercised once.
INSTANTIATE_TEST_SUITE_P(
    Discovery, MissingExportGroupTest,
    ::testing::Values(MissingGroupCase{"AggregatedTextBody", {"v2"}, false},
                      MissingGroupCase{"AggregatedStatusBody", {"v2beta1"}, true},
                      MissingGroupCase{"LegacyTextBody", {}, false},
                      MissingGroupCase{"LegacyStatusBody", {}, true}),
    [](const ::testing::TestParamInfo<MissingGroupCase>& info) { return info.param.name; });

TEST_F(DornClientE2ETest, RefusedWritesCarryTheServersText) {
  Preload({secretJson("team-a", "taken"), exportJson("team-a", "taken")});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  kube::Client& cluster = client->GetClient();

  corev1::Secret duplicate = registrySecret("team-a", "taken");
  Result<void> exists = cluster.Create(duplicate);
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(R"(secrets "taken" already exists)", exists.error().message());
  EXPECT_EQ(ErrorKind::kAlreadyExists, exists.error().kind());

  // Two copies read at the same version: once one is written with a change,
  // the other is stale.
  corev1::Secret first, second;
  ASSERT_OK(cluster.Get({"team-a", "taken"}, first));
  // Has to be copied before `first` is changed and written: Update stores the new version in
  // `first`, and a later copy would no longer be stale.
  second = first.DeepCopy();
  first.Data[".dockerconfigjson"] = SecretString(R"({"auths":{}})");
  ASSERT_OK(cluster.Update(first));
  // The content of this copy was never changed; the old version alone makes the server refuse it.
  // The same steps follow for exports, where the message names the resource together with its
  // group.
  Result<void> conflict = cluster.Update(second);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(R"(Operation cannot be fulfilled on secrets "taken": the object has been modified; )"
            "please apply your changes to the latest version and try again",
            conflict.error().message());
  EXPECT_EQ(ErrorKind::kConflict, conflict.error().kind());

  Result<v1alpha1::SecretExport> export_first = client->GetSecretExport("taken", "team-a");
  ASSERT_OK(export_first);
  v1alpha1::SecretExport export_second = export_first->DeepCopy();
  export_first->Spec.ToNamespace = "team-b";
  ASSERT_OK(cluster.Update(*export_first));
  Result<void> export_conflict = cluster.Update(export_second);
  ASSERT_FALSE(export_conflict.ok());
  EXPECT_EQ("Operation cannot be fulfilled on secretexports." + kGroup +
                R"( "taken": the object has been modified; )"
                "please apply your changes to the latest version and try again",
            export_conflict.error().message());
  EXPECT_EQ(ErrorKind::kConflict, export_conflict.error().kind());

  // The payload is valid JSON but an array, whereas the server wants an object for this type of
  // Secret. The message repeats the reason but not the payload, which appears as redacted.
  corev1::Secret invalid = registrySecret("team-a", "bad", "[1]");
  Result<void> rejected = cluster.Create(invalid);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(
      R"(Secret "bad" is invalid: data[.dockerconfigjson]: Invalid value: "<secret contents )"
      R"(redacted>": json: cannot unmarshal array into Go value of type map[string]interface {})",
      rejected.error().message());
  EXPECT_EQ(ErrorKind::kInvalid, rejected.error().kind());
  EXPECT_TRUE(Stored("secrets", "team-a", "bad").is_null());
}

// The user may only get and list Secrets, and only in team-a. Each case below steps outside that
// rule in one direction: scope, namespace, verb, or resource.
TEST_F(DornClientE2ETest, ForbiddenNamesTheUserVerbAndScope) {
  ASSERT_OK(server_->AddUser(
      {"alice",
       {},
       "alice-token",
       std::nullopt,
       std::vector<testing::AccessRule>{{{"get", "list"}, {"secrets"}, {"team-a"}, {}}}}));
  Result<std::string> kubeconfig = server_->WriteKubeconfig("alice", "alice.kubeconfig");
  ASSERT_OK(kubeconfig);
  std::unique_ptr<Client> client = Connect(*kubeconfig);
  ASSERT_TRUE(client);

  // The one allowed call comes first. It shows that the credentials work and gets discovery done,
  // so that the failures below are answers to the object requests.
  ASSERT_OK(client->ListRegistrySecrets("team-a"));
  corev1::NamespaceList namespaces;
  corev1::Secret secret = registrySecret("team-a", "reg");
  struct Case {
    const char* name;
    Result<void> result;
    std::string message;
  };
  // Accepts a Result of any type and keeps just its error, so that the typed reads fit into the
  // table next to calls that return Result<void>.
  auto error_of = [](const auto& result) -> Result<void> {
    if (!result.ok()) return result.error();
    return {};
  };
  // The wording follows the request: a get names the object, while list and create name only the
  // resource. The scope at the end is either a namespace or the cluster, and the core group shows
  // up as an empty pair of quotes.
  const Case cases[] = {
      {"list everywhere", error_of(client->ListRegistrySecrets("")),
       R"(secrets is forbidden: User "alice" cannot list resource "secrets" in API group "" at )"
       "the cluster scope"},
      {"get elsewhere", client->GetClient().Get({"team-b", "reg"}, secret),
       R"(secrets "reg" is forbidden: User "alice" cannot get resource "secrets" in API group )"
       R"("" in the namespace "team-b")"},
      {"create", client->GetClient().Create(secret),
       R"(secrets is forbidden: User "alice" cannot create resource "secrets" in API group "" )"
       R"(in the namespace "team-a")"},
      {"list namespaces", client->GetClient().List(namespaces),
       R"(namespaces is forbidden: User "alice" cannot list resource "namespaces" in API group )"
       R"("" at the cluster scope)"},
      {"list exports", error_of(client->ListSecretExports("team-a")),
       "secretexports." + kGroup +
           R"( is forbidden: User "alice" cannot list resource "secretexports" in API group ")" +
           kGroup + R"(" in the namespace "team-a")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.message, c.result.error().message());
    EXPECT_EQ(ErrorKind::kForbidden, c.result.error().kind());
  }
}

// Puts one failing answer at a time in front of an object that does exist, and checks the text,
// the kind of the error and the number of requests. The last step of each round repeats the call
// without the fault to show that the client recovers.
TEST_F(DornClientE2ETest, ServerFaultsReachTheCallerAsTheyCame) {
  Preload({secretJson("team-a", "reg")});
  const std::string path = "/api/v1/namespaces/team-a/secrets/reg";
  const std::string url = server_->url() + path;
  // Limits the fault to a GET of this one path, so that other requests are answered normally. The
  // retry_after argument adds a hint that a client with automatic retries would act on; the
  // request count below shows that this one does not.
  auto fault = [&](int status, Fault::Body body, std::string text = "",
                   std::optional<int> retry_after = std::nullopt) {
    Fault f;
    f.method = "GET";
    f.path = path;
    f.status = status;
    f.body = body;
    f.text = std::move(text);
    f.retry_after = retry_after;
    return f;
  };
  struct Case {
    const char* name;
    Fault fault;
    std::string message;
  };
  // When the answer is a Status, its message is used as it stands. Otherwise the client writes the
  // text itself and adds the verb, resource and name in parentheses. Plain text is quoted without
  // its final newline, and JSON that is not a Status counts as "unknown".
  const Case cases[] = {
      {"500 with a Status", fault(500, Fault::Body::kStatus),
       "Internal error occurred: injected failure"},
      {"500 with plain text", fault(500, Fault::Body::kText, "boom happened\n"),
       R"(an error on the server ("boom happened") has prevented the request from succeeding )"
       "(get secrets reg)"},
      {"500 with JSON that is no Status", fault(500, Fault::Body::kJson, R"({"error":"x"})"),
       R"(an error on the server ("unknown") has prevented the request from succeeding )"
       "(get secrets reg)"},
      {"503 with a Status and Retry-After", fault(503, Fault::Body::kStatus, "", 1),
       "the server is currently unable to handle the request"},
      {"503 without a body", fault(503, Fault::Body::kEmpty),
       "the server is currently unable to handle the request (get secrets reg)"},
      {"429 without a body", fault(429, Fault::Body::kEmpty, "", 1),
       "the server has received too many requests and has asked us to try again later "
       "(get secrets reg)"},
      {"dropped connection", fault(0, Fault::Body::kDrop),
       "Get \"" + url + "\": Empty reply from server"},
  };

  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  corev1::Secret secret;
  ASSERT_OK(client->GetClient().Get({"team-a", "reg"}, secret));  // discovery done
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the log afresh for each case, because the successful call at the end of the previous
    // round would otherwise be counted too.
    ASSERT_OK(server_->ClearRequests());
    Fault fault = c.fault;
    const bool drop = fault.body == Fault::Body::kDrop;
    // With 0 the fault is not used up by a request, so it has to be removed by its id below. The
    // other cases leave the number alone and their fault is gone after one answer.
    if (drop) fault.times = 0;  // libcurl's own second try on a fresh connection too
    Result<int> id = server_->InjectFault(fault);
    ASSERT_OK(id);
    Result<void> result = client->GetClient().Get({"team-a", "reg"}, secret);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(c.message, result.error().message());
    if (drop) {
      // A kept connection that dies before any answer is tried once more on
      // a fresh one; nothing beyond that.
      EXPECT_LE(ObjectRequests().size(), 2u);
      ASSERT_OK(server_->RemoveFault(*id));
    } else {
      // Nothing is retried, whatever the answer says.
      EXPECT_THAT(ObjectRequests(), ElementsAre("GET " + path));
    }
    // The kind stays the general one, so no caller can mistake a server failure for a missing
    // object or a missing group.
    EXPECT_EQ(ErrorKind::kOther, result.error().kind());
    // The fault is spent: the same call works again.
    EXPECT_OK(client->GetClient().Get({"team-a", "reg"}, secret));
  }
}

TEST_F(DornClientE2ETest, DiscoveryFailuresSayWhatFailed) {
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  Fault fault;
  // This is the first path that discovery reads. Connect has sent nothing yet, so the fault is
  // still waiting when the list call starts discovery.
  fault.path = "/api";
  fault.status = 500;
  fault.body = Fault::Body::kText;
  fault.text = "boom happened";
  ASSERT_OK(server_->InjectFault(fault));
  Result<corev1::SecretList> failed = client->ListRegistrySecrets("team-a");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      "failed to get server groups: an error on the server (\"boom happened\") has prevented the "
      "request from succeeding",
      failed.error().message());
  // The call ended in discovery, so the request for the Secrets was never sent.
  EXPECT_THAT(ObjectRequests(), IsEmpty());
  // A failed discovery is not remembered: the next call reads it again.
  EXPECT_OK(client->ListRegistrySecrets("team-a"));
}

TEST_F(DornClientE2ETest, ASlowAnswerIsAwaited) {
  Preload({secretJson("team-a", "reg")});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  Fault slow;
  slow.path = "/api/v1/namespaces/team-a/secrets";
  slow.status = 0;  // the normal answer, late
  slow.delay_seconds = 2;
  ASSERT_OK(server_->InjectFault(slow));
  Result<corev1::SecretList> secrets = client->ListRegistrySecrets("team-a");
  ASSERT_OK(secrets);
  EXPECT_THAT(namesOf(*secrets), ElementsAre("team-a/reg"));
}

TEST_F(DornClientE2ETest, ReadsCompressedAnswers) {
  // With a threshold this low even small answers are compressed, discovery documents as well as
  // objects, so each read below has to unpack its answer first.
  ASSERT_OK(server_->UpdateSettings({{"gzipThreshold", 1}}));
  Preload({secretJson("team-a", "reg"), exportJson("team-a", "reg")});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  Result<corev1::SecretList> secrets = client->ListRegistrySecrets("");
  ASSERT_OK(secrets);
  EXPECT_THAT(namesOf(*secrets), ElementsAre("team-a/reg"));
  EXPECT_EQ(kPayload, payloadOf(secrets->Items[0]));
  Result<v1alpha1::SecretExport> secret_export = client->GetSecretExport("reg", "team-a");
  ASSERT_OK(secret_export);
  EXPECT_THAT(secret_export->Spec.ToNamespaces, ElementsAre("*"));
  // Runs over the unfiltered log on purpose: discovery requests have to offer gzip just as object
  // requests do.
  for (const testing::LoggedRequest& r : Log()) EXPECT_EQ("gzip", r.Header("accept-encoding"));
}

// The Secrets of a list without what the visitor may leave out.
std::vector<corev1::Secret> withoutUnmodelled(std::vector<corev1::Secret> secrets) {
  // The list was taken by value, so the caller's copy keeps its fields. Unmodelled members exist
  // on two levels, the Secret and its metadata, and both are reset to null.
  for (corev1::Secret& secret : secrets) {
    secret.UnknownFields = kube::Json();
    secret.ObjectMeta.UnknownFields = kube::Json();
  }
  return secrets;
}

// Both calls send the same request but read the answer in different ways, one as a whole and one
// item by item with the quick decoder. The test compares the results for plain and compressed
// answers, and for all namespaces, one namespace and a missing one.
TEST_F(DornClientE2ETest, VisitRegistrySecretsSeesWhatListRegistrySecretsSees) {
  // Enough Secrets for an answer of many pieces, compressed or not, with
  // text that looks like structure inside the strings.
  nlohmann::json objects = nlohmann::json::array();
  for (int i = 0; i < 400; ++i) {
    // Odd numbers go to team-a and even ones to team-b, so the 400 Secrets split into 200 each.
    // The expected counts below depend on this.
    nlohmann::json secret =
        secretJson(i % 2 ? "team-a" : "team-b", "reg-" + std::to_string(i), kRegistryType,
                   R"({"auths":{"r]},\"" + std::to_string(i) +
                                           R"(.example":{"username":"u","password":"p"}}})");
    // For i = 7 the label value is a quote, the characters ]}{[ and then 7. A reader that cut the
    // answer into items by counting brackets, without keeping track of strings and escaped quotes,
    // would cut in the wrong place here.
    secret["metadata"]["labels"] = {{"n", "\"]}{[" + std::to_string(i)}};
    objects.push_back(secret);
  }
  // Must not be visited. If the type filter were lost, the counts would be 401 and 201 instead of
  // 400 and 200.
  objects.push_back(secretJson("team-a", "opaque", "Opaque"));
  Preload({{"objects", objects}});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);

  // The plain round has to come first: the setting stays on the server once it is made, and
  // nothing turns it off again.
  for (int threshold : {0, 1}) {
    SCOPED_TRACE(threshold ? "compressed" : "plain");
    if (threshold) ASSERT_OK(server_->UpdateSettings({{"gzipThreshold", threshold}}));
    for (const std::string ns : {"", "team-a", "no-such-namespace"}) {
      SCOPED_TRACE("namespace '" + ns + "'");
      Result<corev1::SecretList> listed = client->ListRegistrySecrets(ns);
      ASSERT_OK(listed);
      // Drops the request of the list call above, so that the log check below sees the visit
      // alone.
      ASSERT_OK(server_->ClearRequests());
      std::vector<corev1::Secret> visited;
      ASSERT_OK(client->VisitRegistrySecrets(ns, [&](corev1::Secret&& secret) -> Result<void> {
        visited.push_back(std::move(secret));
        return {};
      }));
      // Only the listed side is stripped; the visited Secrets are compared as they came, because
      // the quick decoder has already left those members out. The order counts as well, since both
      // sides are vectors.
      EXPECT_EQ(withoutUnmodelled(listed->Items), visited);
      EXPECT_EQ(ns.empty() ? 400u : ns == "team-a" ? 200u : 0u, visited.size());
      const std::string path =
          ns.empty() ? "/api/v1/secrets" : "/api/v1/namespaces/" + ns + "/secrets";
      EXPECT_THAT(ObjectRequests(), ElementsAre("GET " + path + "?" + kRegistrySelector));
    }
  }
}

TEST_F(DornClientE2ETest, VisitRegistrySecretsFailsAsListRegistrySecretsFails) {
  Preload({secretJson("team-a", "reg")});
  std::unique_ptr<Client> client = Connect();
  ASSERT_TRUE(client);
  // A visitor that accepts each Secret and drops it, for calls where only the error matters.
  auto keep = [](corev1::Secret&&) -> Result<void> { return {}; };
  ASSERT_OK(client->VisitRegistrySecrets("team-a", keep));  // discovery done

  Fault forbidden;
  // The path is given without a query, and the fault still applies to the list requests, which
  // carry the type selector.
  forbidden.path = "/api/v1/namespaces/team-a/secrets";
  forbidden.status = 403;
  // One answer for the list and one for the visit. The fault is then used up, so the third call
  // below gets the real Secret and reaches its visitor.
  forbidden.times = 2;
  ASSERT_OK(server_->InjectFault(forbidden));
  Result<corev1::SecretList> listed = client->ListRegistrySecrets("team-a");
  Result<void> visited = client->VisitRegistrySecrets("team-a", keep);
  ASSERT_FALSE(listed.ok());
  ASSERT_FALSE(visited.ok());
  EXPECT_EQ(listed.error().message(), visited.error().message());
  EXPECT_EQ(listed.error().kind(), visited.error().kind());

  // A payload the visitor refuses stops the walk with its own error.
  Result<void> refused =
      client->VisitRegistrySecrets("team-a", [](corev1::Secret&& secret) -> Result<void> {
        return Error("cannot read secret '" + secret.ObjectMeta.Name + "'");
      });
  // The message is compared in full: the visitor's error has to come back without any text added
  // around it.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ("cannot read secret 'reg'", refused.error().message());
}

// Two connections of one process to one cluster read discovery once, in
// either discovery form.
class SharedDiscoveryTest : public DornClientE2ETest,
                            public ::testing::WithParamInterface<std::vector<std::string>> {
 protected:
  // An empty parameter leaves aggregated discovery out, so the server offers only the legacy
  // documents; otherwise it offers the listed versions.
  void SetUp() override {
    TestApiServerOptions options;
    options.aggregated = GetParam();
    Start(options);
  }
};

// Connect cannot be used here, since it puts the fixture's own cache in place of the shared one.
// Both connections are built before the first request, so the second can only save its reads by
// finding what the first one learned later.
TEST_P(SharedDiscoveryTest, TwoClientsReadDiscoveryOnce) {
  // The process-wide discovery cache, as the plugin uses it.
  Result<std::unique_ptr<Client>> first = NewDornClient(server_->kubeconfig(), env_);
  ASSERT_OK(first);
  Result<std::unique_ptr<Client>> second = NewDornClient(server_->kubeconfig(), env_);
  ASSERT_OK(second);
  Result<std::map<std::string, int>> before = server_->DiscoveryCounts();
  ASSERT_OK(before);
  EXPECT_THAT(*before, IsEmpty());  // building a connection sends nothing

  // Five calls from two clients touch three kinds in two groups. The very first one has to read
  // discovery; the others should be served from the cache.
  ASSERT_OK((*first)->ListSecretExports("team-a"));
  ASSERT_OK((*first)->ListRegistrySecrets("team-a"));
  ASSERT_OK((*second)->ListSecretExports(""));
  ASSERT_OK((*second)->ListRegistrySecrets(""));
  corev1::NamespaceList namespaces;
  ASSERT_OK((*second)->GetClient().List(namespaces));

  // Aggregated documents list the resources of all groups, so /api and /apis are enough. In the
  // legacy form they name only the groups and versions, and each group version in use costs one
  // more read: /api/v1 for Secrets and namespaces, and the path of the export group.
  std::map<std::string, int> expected = {{"/api", 1}, {"/apis", 1}};
  if (GetParam().empty()) {
    expected["/api/v1"] = 1;
    expected[kExportsPath] = 1;
  }
  Result<std::map<std::string, int>> counts = server_->DiscoveryCounts();
  ASSERT_OK(counts);
  // Comparing the whole maps also rules out reads of group versions that no call needed.
  EXPECT_EQ(expected, *counts);
}

INSTANTIATE_TEST_SUITE_P(Discovery, SharedDiscoveryTest,
                         ::testing::Values(std::vector<std::string>{"v2", "v2beta1"},
                                           std::vector<std::string>{}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? "Legacy" : "Aggregated";
                         });

// Opening the connection succeeds although no server answers, which shows that building it sends
// nothing. The error appears with the first call, and names the discovery request because that one
// goes out first.
TEST_F(DornClientE2ETest, UnreachableServerFailsOnlyAtTheFirstCall) {
  // Port 1 on the loopback: nothing listens there, so the connection is refused at once.
  std::unique_ptr<Client> client = Connect(WriteKubeconfig("https://127.0.0.1:1", "t"));
  ASSERT_TRUE(client);
  Result<corev1::SecretList> secrets = client->ListRegistrySecrets("team-a");
  ASSERT_FALSE(secrets.ok());
  // libcurl's text follows, with the time it took.
  EXPECT_THAT(
      secrets.error().message(),
      StartsWith("failed to get server groups: Get \"https://127.0.0.1:1/api?timeout=32s\": "));
  EXPECT_THAT(secrets.error().message(), HasSubstr("Couldn't connect to server"));
  // A caller that goes on when something is missing must not do so when the server could not be
  // asked at all, so neither test may match here.
  EXPECT_FALSE(IsNotFound(secrets.error()));
  EXPECT_FALSE(IsNoMatch(secrets.error()));
}

TEST_F(DornClientE2ETest, RefusedCredentialsFailAtDiscovery) {
  // The address and the CA are the real ones and only the token is unknown, so the connection
  // itself works and the server refuses the request.
  std::unique_ptr<Client> client = Connect(WriteKubeconfig(server_->url(), "not-a-token"));
  ASSERT_TRUE(client);
  Result<v1alpha1::SecretExportList> exports = client->ListSecretExports("team-a");
  ASSERT_FALSE(exports.ok());
  // Discovery reads the raw answer: the server's Status text is not used.
  EXPECT_EQ(
      "failed to get server groups: the server has asked for the client to provide "
      "credentials",
      exports.error().message());
  EXPECT_EQ(ErrorKind::kUnauthorized, exports.error().kind());
  // A refused login must not look like a cluster without the export group, which callers can treat
  // as "nothing is exported here".
  EXPECT_FALSE(IsNoMatch(exports.error()));
}

}  // namespace
}  // namespace dorn_client_e2e_test
}  // namespace regsecret::dornclient
