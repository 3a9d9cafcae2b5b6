/*
 * Runs the store on a scripted transport and checks which object requests it sends, in which
 * order, with which bodies, and what errors it reports. Only the connector's configuration and
 * transport are replaced, so the client code between the store and the HTTP requests runs as
 * usual. A typical test scripts answers with On(), fills options_, calls a method on store() and
 * then compares objectRequests() and body(), both of which skip discovery. Tests that loop over
 * cases or update twice clear the recorded requests in between, because the transport is shared by
 * the stores a test makes.
 */
#include "secret/pkg/packageclient/package_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "exportapi/v1alpha1/register.h"
#include "kube/json.h"
#include "testing/fake_transport.h"

namespace regsecret::packageclient {
namespace package_client_test {
namespace {

using ::testing::ElementsAre;
using testing::FakeTransport;
using testing::JsonResponse;
using testing::StatusResponse;

// These three stay in this order: globals of one file are initialized from top to bottom, and
// kExports is built from kGroup.
const std::string kGroup(exportapi::v1alpha1::kGroupName);
const std::string kSecrets = "/api/v1/namespaces/team-a/secrets";
const std::string kExports = "/apis/" + kGroup + "/v1alpha1/namespaces/team-a/secretexports";

// A Secret as the API server returns it, with the payload in base64 as Secret data is sent. The
// resourceVersion, the label and the extra "note" key are there for an update to preserve; a test
// sees it if one gets lost. It also serves as a plain answer to writes.
std::string storedSecret(const std::string& payload) {
  kube::Json secret = {
      {"apiVersion", "v1"},
      {"kind", "Secret"},
      {"metadata",
       {{"name", "creds"},
        {"namespace", "team-a"},
        {"resourceVersion", "41"},
        {"labels", {{"team", "a"}}}}},
      {"data", {{".dockerconfigjson", Base64Encode(payload)}, {"note", Base64Encode("kept")}}},
      {"type", "kubernetes.io/dockerconfigjson"}};
  return secret.dump();
}

// The store on a fake API server: every request is recorded, and what is
// not answered gets the 404 of an unknown path.
class PackageClientTest : public ::testing::Test {
 protected:
  // Discovery is answered for the whole fixture, so a test scripts only the object requests it is
  // about.
  PackageClientTest() {
    testing::ServeDiscovery(*transport_, {true, "v2"});
    options_.SecretName = "creds";
    options_.Namespace = "team-a";
  }

  // Makes a new store on each call, on the same transport and discovery cache, so recorded
  // requests add up across calls. The connector ignores the path, context and environment it is
  // given. It captures `this`, so a store must not outlive the fixture.
  std::unique_ptr<PackageClient> store() {
    dornclient::Connector connector{
        [](const std::string&, const std::string&, const Env&) -> Result<kube::RestConfig> {
          kube::RestConfig config;
          config.host = "https://package-client-test.example";
          return config;
        },
        [this](const kube::RestConfig&) -> Result<std::shared_ptr<kube::Transport>> {
          return std::shared_ptr<kube::Transport>(transport_);
        },
        &cache_};
    Result<std::unique_ptr<PackageClient>> made =
        NewPackageClientForContext("", "", env_, connector);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and works only in
    // functions returning void.
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }

  // "METHOD path" of the requests for objects (discovery left out).
  std::vector<std::string> objectRequests() const {
    std::vector<std::string> lines;
    for (const std::string& line : transport_->RequestLines()) {
      // Discovery requests are told apart by this query string; body() uses the same test, so
      // indexes into the two agree.
      if (line.find("?timeout=32s") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // The JSON body of the object request at this zero-based position: after a GET and a PUT,
  // body(1) is what the PUT sent. Ask only for requests with a body, since parse() throws on empty
  // text.
  kube::Json body(size_t object_request) const {
    size_t seen = 0;
    for (const kube::HttpRequest& r : transport_->Requests()) {
      if (r.path.find("?timeout=32s") != std::string::npos) continue;
      if (seen++ == object_request) return kube::Json::parse(r.body);
    }
    // Becomes a JSON null, so that a missing request fails the comparison in the test.
    return nullptr;
  }

  MapEnv env_;
  kube::DiscoveryCache cache_;
  // Shared with the stores, so the recorded requests can still be read after a temporary store()
  // is gone.
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  RegistrySecretOptions options_;
};

// Pins the order of the two creates and the exact text of both bodies, so an added, dropped or
// moved member fails the test.
TEST_F(PackageClientTest, AddCreatesTheSecretThenTheExport) {
  transport_->On("POST", kSecrets, JsonResponse(201, storedSecret("{}")));
  transport_->On("POST", kExports, JsonResponse(201, R"({"metadata":{"name":"creds"}})"));
  options_.Server = "reg.example:5000";
  options_.Username = "u";
  // The trailing newline must survive: the expected payload shows it as the JSON escape \n inside
  // a raw string, not as a line break.
  options_.Password = SecretString("p\n");
  options_.ExportToAllNamespaces = true;
  ASSERT_TRUE(store()->AddRegistrySecret(options_).ok());
  EXPECT_THAT(objectRequests(), ElementsAre("POST " + kSecrets, "POST " + kExports));
  EXPECT_EQ(
      R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"creds","namespace":"team-a"},)"
      R"("data":{".dockerconfigjson":")" +
          Base64Encode(R"({"auths":{"reg.example:5000":{"username":"u","password":"p\n"}}})") +
          R"("},"type":"kubernetes.io/dockerconfigjson"})",
      body(0).dump());
  // The zero-valued status belongs to the expected body, although the store sets only the names
  // and the target namespaces.
  EXPECT_EQ(
      R"({"apiVersion":")" + kGroup +
          R"(/v1alpha1","kind":"SecretExport","metadata":{"name":"creds","namespace":"team-a"},)"
          R"("spec":{"toNamespaces":["*"]},)"
          R"("status":{"observedGeneration":0,"conditions":null,"friendlyDescription":""}})",
      body(1).dump());
}

// An export that exists already makes the second create fail. The error names that step, and the
// Secret stays.
TEST_F(PackageClientTest, AddKeepsTheSecretWhenTheExportCannotBeCreated) {
  transport_->On("POST", kSecrets, JsonResponse(201, storedSecret("{}")));
  transport_->On("POST", kExports,
                 StatusResponse(409, "AlreadyExists",
                                "secretexports." + kGroup + " \"creds\" already exists"));
  options_.Server = "r";
  options_.Username = "u";
  options_.Password = SecretString("p");
  options_.ExportToAllNamespaces = true;
  Result<void> added = store()->AddRegistrySecret(options_);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ("failed to create SecretExport resource: secretexports." + kGroup +
                " \"creds\" already exists",
            added.error().message());
  // Two creates and no DELETE: the first write is not rolled back.
  EXPECT_THAT(objectRequests(), ElementsAre("POST " + kSecrets, "POST " + kExports));
}

// Only a username is given, so the server "r" and the password "keep" must come from the stored
// entry, while its "auth" member is not sent back.
TEST_F(PackageClientTest, UpdateSendsBackWhatItReadWithTheNewPayload) {
  transport_->On(
      "GET", kSecrets + "/creds",
      JsonResponse(
          200, storedSecret(R"({"auths":{"r":{"username":"old","password":"keep","auth":"x"}}})")));
  transport_->On("PUT", kSecrets + "/creds", JsonResponse(200, storedSecret("{}")));
  options_.Username = "new";
  ASSERT_TRUE(store()->UpdateRegistrySecret(options_).ok());
  // Export choice absent: the SecretExport is neither read nor touched.
  EXPECT_THAT(objectRequests(),
              ElementsAre("GET " + kSecrets + "/creds", "PUT " + kSecrets + "/creds"));
  kube::Json sent = body(1);
  // What the update does not change must return as it was read: the version for conflict
  // detection, the label and the other data key.
  EXPECT_EQ("41", sent["metadata"]["resourceVersion"]);
  EXPECT_EQ("a", sent["metadata"]["labels"]["team"]);
  EXPECT_EQ(Base64Encode("kept"), sent["data"]["note"]);
  EXPECT_EQ(Base64Encode(R"({"auths":{"r":{"username":"new","password":"keep"}}})"),
            sent["data"][".dockerconfigjson"]);
}

// Updates the same Secret twice through one store, first with the choice true and then false. The
// stored entry has no username, so the test has to give one.
TEST_F(PackageClientTest, ExportChoiceIsFollowed) {
  transport_->On("GET", kSecrets + "/creds",
                 JsonResponse(200, storedSecret(R"({"auths":{"r":{"password":"p"}}})")));
  transport_->On("PUT", kSecrets + "/creds", JsonResponse(200, storedSecret("{}")));
  transport_->On(
      "GET", kExports + "/creds",
      JsonResponse(200,
                   R"({"metadata":{"name":"creds","namespace":"team-a","resourceVersion":"7"},)"
                   R"("spec":{"toNamespace":"b","toNamespaces":["c"]}})"));
  transport_->On("PUT", kExports + "/creds", JsonResponse(200, R"({"metadata":{"name":"creds"}})"));
  transport_->On(
      "DELETE", kExports + "/creds",
      StatusResponse(404, "NotFound", "secretexports." + kGroup + " \"creds\" not found"));
  options_.Username = "u";
  std::unique_ptr<PackageClient> s = store();

  options_.Export.ExportToAllNamespaces = true;
  ASSERT_TRUE(s->UpdateRegistrySecret(options_).ok());
  EXPECT_THAT(objectRequests(),
              ElementsAre("GET " + kSecrets + "/creds", "PUT " + kSecrets + "/creds",
                          "GET " + kExports + "/creds", "PUT " + kExports + "/creds"));
  // Body 3 is the PUT of the export, after GET and PUT of the Secret and the GET of the export.
  // The earlier targets "b" and ["c"] are both replaced.
  EXPECT_EQ(R"({"toNamespaces":["*"]})", body(3)["spec"].dump());
  EXPECT_EQ("7", body(3)["metadata"]["resourceVersion"]);

  // Drops the recorded requests only; the answers scripted above still serve the second update.
  transport_->ClearRequests();
  options_.Export.ExportToAllNamespaces = false;  // a missing export is already gone
  ASSERT_TRUE(s->UpdateRegistrySecret(options_).ok());
  EXPECT_THAT(objectRequests(),
              ElementsAre("GET " + kSecrets + "/creds", "PUT " + kSecrets + "/creds",
                          "DELETE " + kExports + "/creds"));
}

// Payloads that an update must refuse after reading and before writing. No username is given in
// any case, so the one with only a password gets as far as the username check.
TEST_F(PackageClientTest, StoredPayloadsTheRulesCannotUseChangeNothing) {
  struct Case {
    std::string payload;
    // The server given in the options; empty means none, which skips the comparison with the
    // stored one.
    std::string server;
    std::string want;
  };
  // The first row fails in the JSON parser, so its text is the parser's. No entries and two
  // entries share one message, and "Reg" against "reg" shows that case counts. The later rows put
  // a wrong JSON type at each level, from 'auths' down to the password.
  const Case cases[] = {
      {"", "", "unexpected end of input"},
      {R"({"other":{}})", "", "no 'auths' entry exists in secret 'creds'"},
      {R"({"auths":{}})", "",
       "updating secret 'creds' is not allowed as multiple registry entries exists"},
      {R"({"auths":{"a":{},"b":{}}})", "",
       "updating secret 'creds' is not allowed as multiple registry entries exists"},
      {R"({"auths":{"Reg":{"password":"p"}}})", "reg",
       "secret 'creds' already exists and the registry server's value is 'Reg'. Changing the value "
       "of the registry "
       "server FQDN is not allowed"},
      {R"({"auths":{"r":{"username":"u"}}})", "", "no 'password' entry exists in secret 'creds'"},
      {R"({"auths":{"r":{"password":"p"}}})", "",
       "no 'username' is provided for the secret 'creds'. Please provide one through --username "
       "flag"},
      {R"({"auths":["r"]})", "",
       "the 'auths' entry of secret 'creds' is a JSON array, not an object"},
      {R"({"auths":null})", "",
       "the 'auths' entry of secret 'creds' is a JSON null, not an object"},
      {R"({"auths":{"r":"u:p"}})", "",
       "the registry entry 'r' of secret 'creds' is a JSON string, not an object"},
      {R"({"auths":{"r":{"username":7,"password":"p"}}})", "",
       "the 'username' entry of secret 'creds' is a JSON number, not a string"},
      {R"({"auths":{"r":{"username":"u","password":["hunter2"]}}})", "",
       "the 'password' entry of secret 'creds' is a JSON array, not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    transport_->ClearRequests();
    // Scripting the same request again replaces the answer of the previous case.
    transport_->On("GET", kSecrets + "/creds", JsonResponse(200, storedSecret(c.payload)));
    options_.Server = c.server;
    // Asks for an export too, so that an update which went on despite the error would show up as
    // further requests.
    options_.Export.ExportToAllNamespaces = true;
    Result<void> updated = store()->UpdateRegistrySecret(options_);
    ASSERT_FALSE(updated.ok());
    EXPECT_THAT(updated.error().message(), ::testing::HasSubstr(c.want));
    // The read is the only request: neither the Secret nor the export was touched.
    EXPECT_THAT(objectRequests(), ElementsAre("GET " + kSecrets + "/creds"));
  }
}

// The server's own not-found text is replaced by one that names both the secret and the namespace.
TEST_F(PackageClientTest, UpdateOfAMissingSecretNamesIt) {
  transport_->On("GET", kSecrets + "/creds",
                 StatusResponse(404, "NotFound", "secrets \"creds\" not found"));
  options_.Username = "u";
  Result<void> updated = store()->UpdateRegistrySecret(options_);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ("secret 'creds' does not exist in namespace 'team-a'", updated.error().message());
}

TEST_F(PackageClientTest, DeleteRemovesTheExportFirstAndReportsWhetherTheSecretWasThere) {
  const kube::HttpResponse missing_export =
      StatusResponse(404, "NotFound", "secretexports." + kGroup + " \"creds\" not found");
  struct Case {
    std::string name;
    kube::HttpResponse export_answer;
    kube::HttpResponse secret_answer;
    // Whether the Secret counts as having been there: false only for its own 404, and true with an
    // error.
    bool found;
    std::string error;
    // How many of the two deletes are sent; 1 means the operation stopped at the export.
    size_t requests;
  };
  // A missing export does not stop the delete, but a failing one does: "export fails" expects a
  // single request, although the answer for the Secret is scripted as a success.
  const Case cases[] = {
      {"both", JsonResponse(200, "{}"),
       JsonResponse(200, R"({"kind":"Status","status":"Success"})"), true, "", 2},
      {"secret only", missing_export, JsonResponse(200, "{}"), true, "", 2},
      {"export only", JsonResponse(200, "{}"),
       StatusResponse(404, "NotFound", "secrets \"creds\" not found"), false, "", 2},
      {"export fails", StatusResponse(500, "InternalError", "boom"), JsonResponse(200, "{}"), true,
       "failed to delete SecretExport resource: boom", 1},
      {"secret fails", missing_export, StatusResponse(403, "Forbidden", "no"), true,
       "failed to delete Secret resource: no", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_->ClearRequests();
    transport_->On("DELETE", kExports + "/creds", c.export_answer);
    transport_->On("DELETE", kSecrets + "/creds", c.secret_answer);
    DeleteResult deleted = store()->DeleteRegistrySecret(options_);
    EXPECT_EQ(c.found, deleted.found);
    EXPECT_EQ(c.error, deleted.status.ok() ? "" : deleted.status.error().message());
    std::vector<std::string> want = {"DELETE " + kExports + "/creds",
                                     "DELETE " + kSecrets + "/creds"};
    // Cuts the expected list to the requests that should happen: with 1, only the DELETE of the
    // export remains.
    want.resize(c.requests);
    EXPECT_EQ(want, objectRequests());
  }
}

// The export read has a scripted 404 whose message must show after the prefix. The two lists are
// not scripted, so they meet the 404 of an unknown path, and the text after the prefix names the
// verb and the resource instead.
TEST_F(PackageClientTest, ReadsWrapTheirFailures) {
  transport_->On(
      "GET", kExports + "/creds",
      StatusResponse(404, "NotFound", "secretexports." + kGroup + " \"creds\" not found"));
  std::unique_ptr<PackageClient> s = store();
  Result<exportapi::v1alpha1::SecretExport> got = s->GetSecretExport(options_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ("failed to get existing secret export in the cluster: secretexports." + kGroup +
                " \"creds\" not found",
            got.error().message());
  // Wrapping adds text but keeps the kind, so a caller can still tell a missing export from other
  // failures.
  EXPECT_TRUE(IsNotFound(got.error()));
  EXPECT_EQ(
      "failed to list existing registry secrets in the cluster: the server could not find the "
      "requested "
      "resource (get secrets)",
      s->ListRegistrySecrets(options_).error().message());
  EXPECT_EQ(
      "failed to list existing secret exports in the cluster: the server could not find the "
      "requested "
      "resource (get secretexports." +
          kGroup + ")",
      s->ListSecretExports(options_).error().message());
}

TEST_F(PackageClientTest, VisitorErrorsComeBackUnwrapped) {
  // The visit asks the server to filter by type: decoded, the selector is
  // type=kubernetes.io/dockerconfigjson. A request without it would get the 404 of an unknown
  // path.
  transport_->On(
      "GET", kSecrets + "?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson",
      JsonResponse(200, R"({"items":[{"metadata":{"name":"a"}},{"metadata":{"name":"b"}}]})"));
  std::vector<std::string> seen;
  Result<void> walked =
      store()->VisitRegistrySecrets(options_, [&](kube::corev1::Secret&& s) -> Result<void> {
        seen.push_back(s.ObjectMeta.Name);
        return Error("bad payload");
      });
  ASSERT_FALSE(walked.ok());
  EXPECT_EQ("bad payload", walked.error().message());
  // The answer holds "a" and "b", but the visitor's first error ends the walk before "b".
  EXPECT_THAT(seen, ElementsAre("a"));
}

}  // namespace
}  // namespace package_client_test
}  // namespace regsecret::packageclient
