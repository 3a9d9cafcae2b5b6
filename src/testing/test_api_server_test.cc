/*
 * Starts the real test API server as a child process and checks, over HTTPS, that its answers
 * match what Kubernetes clients expect, often byte for byte. The fixture gives each test a running
 * server with an unrestricted user and a narrowly limited one; requests then go through one helper
 * that fills in credentials and content type. Tests use two channels: ordinary API requests, and
 * admin calls that set up state, inject faults and read back the request log. Admin calls stay out
 * of that log, so request numbers and counts here depend only on the API requests made, in their
 * order. The last two tests use no fixture and launch the server script themselves to check that
 * it ends with whoever started it.
 */
#include "testing/test_api_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/result_assertions.h"

namespace regsecret::testing {
namespace test_api_server_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Must match the token given to "tester" in the fixture's Start(); Call() sends it unless a test
// passes its own headers.
const char kTokenHeader[] = "Authorization: Bearer tester-token";
// Three choices in order of preference: aggregated v2, aggregated v2beta1, then plain JSON. By
// changing what the server offers, a test can make this one header land on each of them.
const char kKubectlDiscoveryAccept[] =
    "Accept: application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json";

// A file that can't be opened reads as "". A check that some text is absent would then pass, so
// pair it with a check that other text is present.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a Secret whose payload always sits under .dockerconfigjson, whatever the type. Nothing is
// checked here, so tests can pass broken payloads on purpose and see what the server makes of
// them.
nlohmann::json secret(const std::string& ns, const std::string& name, const std::string& type,
                      const std::string& payload_base64 = "eyJhdXRocyI6e319") {
  nlohmann::json obj = {{"apiVersion", "v1"},
                        {"kind", "Secret"},
                        {"metadata", {{"name", name}}},
                        {"type", type},
                        {"data", {{".dockerconfigjson", payload_base64}}}};
  // With an empty ns the field is left out, not set to "", so a POST shows whether the server
  // takes the namespace from the URL.
  if (!ns.empty()) obj["metadata"]["namespace"] = ns;
  return obj;
}

// The braces around "*" hold a single string, which nlohmann::json reads as the array ["*"], while
// lists of key and value pairs become objects. The empty status is there on purpose: a create
// through the API has to drop it.
nlohmann::json secretExport(const std::string& ns, const std::string& name) {
  return {{"apiVersion", "export.zol.dev/v1alpha1"},
          {"kind", "SecretExport"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec", {{"toNamespaces", {"*"}}}},
          {"status",
           {{"observedGeneration", 0}, {"conditions", nullptr}, {"friendlyDescription", ""}}}};
}

// Each test gets its own server, so stored objects, users and faults don't leak from one test to
// the next. A test that needs other options calls Start() again, which replaces the server made by
// SetUp().
class TestApiServerTest : public ::testing::Test {
 protected:
  // Tests rely on these three namespaces: ManagesNamespaces compares the full list, and
  // ListsWithFieldSelectorsInStorageOrder stores a secret in each. A fatal failure in here makes
  // googletest skip the test body, so tests needn't check server_ for null.
  void SetUp() override {
    TestApiServerOptions options;
    options.namespaces = {"default", "team-a", "team-b"};
    Start(options);
  }

  // Brings up a server and registers the two users. A failed ASSERT leaves only this function, so
  // a test that calls Start() itself goes on running after such a failure.
  void Start(const TestApiServerOptions& options) {
    Result<std::unique_ptr<TestApiServer>> server = TestApiServer::Start(options);
    ASSERT_OK(server);
    // On a second Start() this assignment destroys the previous server, which stops it. Both run
    // side by side for a moment, which works because each has its own port and directory.
    server_ = std::move(*server);
    // The fields are name, groups, token, password and rules. Leaving rules unset, as opposed to
    // giving an empty list, is what makes "tester" unrestricted.
    ASSERT_OK(server_->AddUser({"tester", {}, "tester-token", std::nullopt, std::nullopt}));
    // Alice may only get and list secrets in team-a; the last, empty list places no limit on the
    // API group. The expected denials in DeniesLikeRbac follow from this one rule, so widening it
    // breaks them.
    ASSERT_OK(server_->AddUser(
        {"alice",
         {},
         "alice-token",
         std::nullopt,
         std::vector<AccessRule>{{{"get", "list"}, {"secrets"}, {"team-a"}, {}}}}));
  }

  // A request as the unrestricted user "tester", JSON unless headers say otherwise.
  HttpAnswer Call(const std::string& method, const std::string& path, const std::string& body = "",
                  std::vector<std::string> headers = {kTokenHeader}) {
    // Looks for a content type supplied by the caller, so that JSON isn't added beside it. The
    // prefix match is case-sensitive: a header spelled "content-type:" would not be recognised.
    bool typed = false;
    for (const std::string& h : headers) typed = typed || h.rfind("Content-Type:", 0) == 0;
    if (!body.empty() && !typed) headers.push_back("Content-Type: application/json");
    Result<HttpAnswer> answer = server_->Send(method, path, body, headers);
    // A request without any HTTP answer fails the test but doesn't stop it. The caller then gets
    // an empty answer with status 0, which later status checks reject too. Tests that expect a
    // dropped connection must use server_->Send() directly.
    EXPECT_OK(answer);
    return answer.ok() ? *answer : HttpAnswer{};
  }

  // Parses without throwing: a body that isn't JSON becomes a discarded value. Looking up a key in
  // that value does throw, which googletest reports as a failure. A key missing from a real object
  // reads as null, so comparing it with a string simply fails.
  static nlohmann::json Json(const HttpAnswer& answer) {
    return nlohmann::json::parse(answer.body, nullptr, false);
  }

  // Owns the child process; destroying the fixture after each test stops it.
  std::unique_ptr<TestApiServer> server_;
};

TEST_F(TestApiServerTest, WritesKubeconfigsForItsUsers) {
  std::string admin = readFile(server_->kubeconfig());
  // The indentation, quotes and line end are part of the match, so a change in how the server lays
  // out the YAML shows up here.
  EXPECT_THAT(
      admin,
      HasSubstr("    server: \"https://127.0.0.1:" + std::to_string(server_->port()) + "\"\n"));
  EXPECT_THAT(admin, HasSubstr("    certificate-authority-data: \""));
  EXPECT_THAT(admin, HasSubstr("    client-certificate-data: \""));
  EXPECT_THAT(admin, HasSubstr("    client-key-data: \""));
  EXPECT_THAT(admin, HasSubstr("current-context: testapiserver\n"));
  // The CA is available as text and as a file; both must be the same certificate, since clients
  // may be given either.
  EXPECT_EQ(server_->ca_pem(), readFile(server_->ca_file()));

  // WriteKubeconfig takes a bare file name and returns the full path, which is what gets read back
  // below.
  Result<std::string> tester = server_->WriteKubeconfig("tester", "tester.kubeconfig", "team-a");
  ASSERT_OK(tester);
  std::string text = readFile(*tester);
  EXPECT_THAT(text, HasSubstr("    token: \"tester-token\"\n"));
  EXPECT_THAT(text, HasSubstr("    namespace: \"team-a\"\n"));
  // An unknown user must be an error, not a kubeconfig without credentials that would only fail
  // later with 401.
  EXPECT_FALSE(server_->Kubeconfig("nobody").ok());
}

// Walks one Accept header through the discovery formats by narrowing what the server offers: first
// v2, then v2beta1, then neither. The total at the end counts those requests, so adding a
// discovery call to this test changes the expected numbers.
TEST_F(TestApiServerTest, AnswersLegacyAndAggregatedDiscovery) {
  HttpAnswer api = Call("GET", "/api");
  EXPECT_EQ("application/json", api.Header("content-type"));
  // Compared as raw bytes to pin the key order, the trailing newline and the absence of
  // "apiVersion" in this answer, none of which a comparison of parsed JSON would pin.
  EXPECT_EQ(
      "{\"kind\":\"APIVersions\",\"versions\":[\"v1\"],\"serverAddressByClientCIDRs\":[{"
      "\"clientCIDR\":"
      "\"0.0.0.0/0\",\"serverAddress\":\"127.0.0.1:" +
          std::to_string(server_->port()) + "\"}]}\n",
      api.body);

  HttpAnswer v2 = Call("GET", "/apis", "", {kTokenHeader, kKubectlDiscoveryAccept});
  EXPECT_EQ("application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList",
            v2.Header("content-type"));
  nlohmann::json groups = Json(v2);
  EXPECT_EQ("apidiscovery.k8s.io/v2", groups["apiVersion"]);
  // Only the export group is listed: the core "v1" API lives under /api and doesn't belong in
  // /apis.
  ASSERT_EQ(1u, groups["items"].size());
  EXPECT_EQ("export.zol.dev", groups["items"][0]["metadata"]["name"]);
  nlohmann::json resource = groups["items"][0]["versions"][0]["resources"][0];
  EXPECT_EQ("secretexports", resource["resource"]);
  EXPECT_EQ("Namespaced", resource["scope"]);
  EXPECT_EQ("SecretExport", resource["responseKind"]["kind"]);

  ASSERT_OK(server_->SetAggregatedDiscovery({"v2beta1"}));
  EXPECT_EQ(
      "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList",
      Call("GET", "/apis", "", {kTokenHeader, kKubectlDiscoveryAccept}).Header("content-type"));
  // An empty list turns aggregated discovery off, so the same header now falls through to its last
  // choice, plain application/json.
  ASSERT_OK(server_->SetAggregatedDiscovery({}));
  HttpAnswer legacy = Call("GET", "/apis", "", {kTokenHeader, kKubectlDiscoveryAccept});
  EXPECT_EQ("application/json", legacy.Header("content-type"));
  EXPECT_EQ(
      "{\"kind\":\"APIGroupList\",\"apiVersion\":\"v1\",\"groups\":[{\"name\":\"export.zol.dev\","
      "\"versions\":[{\"groupVersion\":\"export.zol.dev/v1alpha1\",\"version\":\"v1alpha1\"}],"
      "\"preferredVersion\":{\"groupVersion\":\"export.zol.dev/"
      "v1alpha1\",\"version\":\"v1alpha1\"}}]}\n",
      legacy.body);

  // The core resource list carries "groupVersion" but no "apiVersion".
  nlohmann::json core = Json(Call("GET", "/api/v1"));
  EXPECT_FALSE(core.contains("apiVersion"));
  EXPECT_EQ("v1", core["groupVersion"]);
  nlohmann::json exports = Json(Call("GET", "/apis/export.zol.dev/v1alpha1"));
  EXPECT_EQ("export.zol.dev/v1alpha1", exports["groupVersion"]);
  EXPECT_EQ("secretexports", exports["resources"][0]["name"]);
  EXPECT_EQ("secretexports/status", exports["resources"][1]["name"]);

  // The three /apis requests are the v2, v2beta1 and legacy ones: counting goes by path, whatever
  // format was answered. The admin calls in between add nothing.
  Result<std::map<std::string, int>> counts = server_->DiscoveryCounts();
  ASSERT_OK(counts);
  EXPECT_EQ((std::map<std::string, int>{
                {"/api", 1}, {"/apis", 3}, {"/api/v1", 1}, {"/apis/export.zol.dev/v1alpha1", 1}}),
            *counts);
}

// Hiding the group has to show in three places: the legacy list, the aggregated list and the
// group's own paths. Clients use these to decide whether the export API is installed.
TEST_F(TestApiServerTest, HidesTheExportGroupLikeAnUninstalledOne) {
  ASSERT_OK(server_->SetExportGroupServed(false));
  EXPECT_EQ("{\"kind\":\"APIGroupList\",\"apiVersion\":\"v1\",\"groups\":[]}\n",
            Call("GET", "/apis").body);
  // The aggregated list must hold an empty array; a missing or null "items" would fail this
  // comparison.
  EXPECT_EQ(nlohmann::json::array(),
            Json(Call("GET", "/apis", "", {kTokenHeader, kKubectlDiscoveryAccept}))["items"]);
  // Covers the group's discovery path and a resource path. Namespace "a" doesn't exist, but that
  // isn't the cause of the 404: listing secrets in an unknown namespace gives 200 and an empty
  // list, as a later test shows.
  for (const char* path : {"/apis/export.zol.dev/v1alpha1",
                           "/apis/export.zol.dev/v1alpha1/namespaces/a/secretexports"}) {
    SCOPED_TRACE(path);
    HttpAnswer text = Call("GET", path);
    EXPECT_EQ(404, text.status);
    EXPECT_EQ("text/plain; charset=utf-8", text.Header("content-type"));
    EXPECT_EQ("404 page not found\n", text.body);
  }
  // The second form of absence has the same 404 code but a JSON Status body, so a client can't
  // rely on the body being plain text.
  ASSERT_OK(server_->SetExportGroupServed(false, /*status_body=*/true));
  HttpAnswer status = Call("GET", "/apis/export.zol.dev/v1alpha1/namespaces/a/secretexports");
  EXPECT_EQ(404, status.status);
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"the server could not find the requested resource\",\"reason\":\"NotFound\",\"details\":{},"
      "\"code\":404}\n",
      status.body);
}

// Sends four requests with different credentials, then checks the log by position. The order of
// the requests matters: no credentials, wrong token, password, valid token.
TEST_F(TestApiServerTest, AuthenticatesAndLogsWithoutCredentials) {
  const std::string unauthorized =
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"Unauthorized\",\"reason\":\"Unauthorized\",\"code\":401}\n";
  // The explicit {} replaces the default header list, so no Authorization header is sent at all.
  HttpAnswer none = Call("GET", "/api/v1/namespaces", "", {});
  EXPECT_EQ(401, none.status);
  EXPECT_EQ(unauthorized, none.body);
  // Discovery is behind authentication as well, and a wrong token gets exactly the same body as no
  // token.
  EXPECT_EQ(unauthorized, Call("GET", "/api", "", {"Authorization: Bearer wrong-token"}).body);

  ASSERT_OK(server_->AddUser({"bob", {"devs"}, std::nullopt, "pw", std::nullopt}));
  EXPECT_EQ(200, Call("GET", "/api/v1/namespaces", "", {"Authorization: Basic Ym9iOnB3"}).status);
  EXPECT_EQ(200, Call("GET", "/api/v1/namespaces").status);

  Result<std::vector<LoggedRequest>> log = server_->Requests();
  ASSERT_OK(log);
  // Four API requests, four entries: the AddUser calls before and between them are not logged.
  ASSERT_EQ(4u, log->size());
  EXPECT_EQ("", (*log)[0].authorization);
  EXPECT_EQ("Bearer <redacted>", (*log)[1].authorization);
  EXPECT_FALSE((*log)[1].credentials_valid);
  EXPECT_EQ("Basic <redacted>", (*log)[2].authorization);
  EXPECT_EQ("bob", (*log)[2].user);
  EXPECT_EQ("basic", (*log)[2].auth_method);
  EXPECT_TRUE((*log)[3].credentials_valid);
  EXPECT_EQ("tester", (*log)[3].user);
  // Searches the raw log text, because LoggedRequest holds just the fields the client code knows.
  // A credential left in any other part of the log, such as a copied header, would be found here.
  Result<std::string> raw = server_->AdminCall("GET", "requests");
  ASSERT_OK(raw);
  EXPECT_THAT(*raw, Not(HasSubstr("tester-token")));
  EXPECT_THAT(*raw, Not(HasSubstr("wrong-token")));
  EXPECT_THAT(*raw, Not(HasSubstr("Ym9iOnB3")));

  // The missing credentials now get past authentication and are stopped by authorization instead.
  // That is why the same request as the first one yields "forbidden" with a user name rather than
  // "Unauthorized".
  ASSERT_OK(server_->SetAnonymous(true));
  EXPECT_EQ(
      "namespaces is forbidden: User \"system:anonymous\" cannot list resource \"namespaces\" in "
      "API group \"\" at the cluster scope",
      Json(Call("GET", "/api/v1/namespaces", "", {}))["message"]);
}

// Covers the log file on disk, which is written separately from the log that the admin API
// returns. The payload of a Secret must stay out of it as well as the token.
TEST_F(TestApiServerTest, RequestLogFileHoldsNoSecrets) {
  TestApiServerOptions options;
  // The process id keeps test processes that run at the same time from sharing one file.
  std::string log_path =
      ::testing::TempDir() + "/testapiserver-requests-" + std::to_string(getpid()) + ".jsonl";
  options.extra_args = {"--request-log", log_path};
  // Replaces the server from SetUp(). No namespaces are set in these options, so the built-in
  // start set applies, and it contains the "default" namespace used below.
  Start(options);
  Call("POST", "/api/v1/namespaces/default/secrets",
       secret("default", "creds", "kubernetes.io/dockerconfigjson",
              "eyJwYXNzd29yZCI6InRvcC1zZWNyZXQifQ==")
           .dump());
  // Read while the server is still running, so the entry has to be in the file by the time the
  // client has its answer.
  std::string text = readFile(log_path);
  // Deleted before the checks, so the file doesn't stay behind when one of them fails.
  std::remove(log_path.c_str());
  // This check comes before the negative ones for a reason: if the file were missing, text would
  // be "" and the Not checks alone would pass.
  EXPECT_THAT(text, HasSubstr("\"path\": \"/api/v1/namespaces/default/secrets\""));
  EXPECT_THAT(text, HasSubstr("Bearer <redacted>"));
  EXPECT_THAT(text, Not(HasSubstr("tester-token")));
  // The needle leaves off the trailing "==" of the payload, so a copy written without padding
  // would be caught too.
  EXPECT_THAT(text, Not(HasSubstr("eyJwYXNzd29yZCI6InRvcC1zZWNyZXQifQ")));
}

TEST_F(TestApiServerTest, DeniesLikeRbac) {
  struct Case {
    std::string method, path, body, message;
  };
  const std::string create_body = secret("", "x", "Opaque").dump();
  // Each case steps outside alice's rule in one way: another namespace, all namespaces at once, a
  // verb, a resource, a subresource. Secret "x" doesn't exist and "{}" is no valid export, yet the
  // answer is 403, so authorization comes before lookup and validation. The create message names
  // no object although the body does.
  const Case cases[] = {
      {"GET", "/api/v1/namespaces/team-b/secrets/x", "",
       "secrets \"x\" is forbidden: User \"alice\" cannot get resource \"secrets\" in API group "
       "\"\" in the "
       "namespace \"team-b\""},
      {"GET", "/api/v1/secrets", "",
       "secrets is forbidden: User \"alice\" cannot list resource \"secrets\" in API group \"\" at "
       "the "
       "cluster scope"},
      {"POST", "/api/v1/namespaces/team-a/secrets", create_body,
       "secrets is forbidden: User \"alice\" cannot create resource \"secrets\" in API group \"\" "
       "in the "
       "namespace \"team-a\""},
      {"GET", "/api/v1/namespaces/team-a", "",
       "namespaces \"team-a\" is forbidden: User \"alice\" cannot get resource \"namespaces\" in "
       "API group "
       "\"\" in the namespace \"team-a\""},
      {"PUT", "/apis/export.zol.dev/v1alpha1/namespaces/team-a/secretexports/x/status", "{}",
       "secretexports.export.zol.dev \"x\" is forbidden: User \"alice\" cannot update resource "
       "\"secretexports/status\" in API group \"export.zol.dev\" in the namespace \"team-a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    HttpAnswer answer = Call(c.method, c.path, c.body, {"Authorization: Bearer alice-token"});
    EXPECT_EQ(403, answer.status);
    EXPECT_EQ(c.message, Json(answer)["message"]);
  }
  // The whole body once, for the "details" part that the loop doesn't look at. The core group is
  // empty and is left out of the details.
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"secrets \\\"x\\\" is forbidden: User \\\"alice\\\" cannot get resource \\\"secrets\\\" in "
      "API "
      "group \\\"\\\" in the namespace "
      "\\\"team-b\\\"\",\"reason\":\"Forbidden\",\"details\":{\"name\":"
      "\"x\",\"kind\":\"secrets\"},\"code\":403}\n",
      Call("GET", "/api/v1/namespaces/team-b/secrets/x", "", {"Authorization: Bearer alice-token"})
          .body);
  // The counterpart to the denials: it shows that alice's token works and that her rule does grant
  // something.
  EXPECT_EQ(200, Call("GET", "/api/v1/namespaces/team-a/secrets", "",
                      {"Authorization: Bearer alice-token"})
                     .status);

  // Impersonation: an admin may act as alice; alice may not act as anyone.
  EXPECT_EQ(403,
            Call("GET", "/api/v1/secrets", "", {kTokenHeader, "Impersonate-User: alice"}).status);
  // Alice may list secrets in team-a under her own name, so it is the Impersonate-User header
  // alone that causes this denial.
  EXPECT_EQ(
      "users \"bob\" is forbidden: User \"alice\" cannot impersonate resource \"users\" in API "
      "group "
      "\"\" at the cluster scope",
      Json(Call("GET", "/api/v1/namespaces/team-a/secrets", "",
                {"Authorization: Bearer alice-token", "Impersonate-User: bob"}))["message"]);
}

// Follows one Secret through create, duplicate create, update, stale update and delete. The steps
// build on each other: obj, uid and first_version come from the create, and later requests reuse
// them.
TEST_F(TestApiServerTest, KeepsSecretsWithRealSemantics) {
  const std::string base = "/api/v1/namespaces/team-a/secrets";
  // The body has no namespace; the server has to take it from the URL. The fieldManager parameter
  // has to come back as the manager in managedFields.
  HttpAnswer created = Call("POST", base + "?fieldManager=tests",
                            secret("", "creds", "kubernetes.io/dockerconfigjson").dump());
  ASSERT_EQ(201, created.status) << created.body;
  nlohmann::json obj = Json(created);
  EXPECT_EQ("team-a", obj["metadata"]["namespace"]);
  // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens.
  EXPECT_EQ(36u, obj["metadata"]["uid"].get<std::string>().size());
  EXPECT_THAT(obj["metadata"]["creationTimestamp"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  EXPECT_EQ("tests", obj["metadata"]["managedFields"][0]["manager"]);
  // Secrets carry no generation, unlike the exports tested further down.
  EXPECT_FALSE(obj["metadata"].contains("generation"));
  const std::string uid = obj["metadata"]["uid"];
  const std::string first_version = obj["metadata"]["resourceVersion"];

  // A duplicate create and a stale update both give 409. Clients can tell them apart only by the
  // reason: AlreadyExists here, Conflict below.
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"secrets \\\"creds\\\" already exists\",\"reason\":\"AlreadyExists\",\"details\":{\"name\":"
      "\"creds\",\"kind\":\"secrets\"},\"code\":409}\n",
      Call("POST", base, secret("", "creds", "kubernetes.io/dockerconfigjson").dump()).body);

  // This copy keeps the resourceVersion from the create. The first PUT with it succeeds and moves
  // the stored version on, so sending the very same body again is the stale write.
  nlohmann::json changed = obj;
  changed["metadata"]["labels"] = {{"a", "b"}};
  HttpAnswer updated = Call("PUT", base + "/creds", changed.dump());
  ASSERT_EQ(200, updated.status) << updated.body;
  EXPECT_NE(first_version, Json(updated)["metadata"]["resourceVersion"]);
  EXPECT_EQ(uid, Json(updated)["metadata"]["uid"]);
  HttpAnswer stale = Call("PUT", base + "/creds", changed.dump());
  EXPECT_EQ(409, stale.status);
  EXPECT_EQ(
      "Operation cannot be fulfilled on secrets \"creds\": the object has been modified; please "
      "apply "
      "your changes to the latest version and try again",
      Json(stale)["message"]);
  EXPECT_EQ("Conflict", Json(stale)["reason"]);
  changed["metadata"].erase("resourceVersion");  // Secrets allow an unconditional update
  EXPECT_EQ(200, Call("PUT", base + "/creds", changed.dump()).status);
  // No Secret called "other" exists, yet the answer is about the mismatch and not a 404: names are
  // compared before the lookup.
  EXPECT_EQ("the name of the object (creds) does not match the name on the URL (other)",
            Json(Call("PUT", base + "/other", changed.dump()))["message"]);

  // Deleting a Secret returns a Status with the uid of what was deleted, not the object. The body
  // holds delete options, which the server must accept.
  HttpAnswer deleted = Call("DELETE", base + "/creds", "{\"propagationPolicy\":\"Background\"}");
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Success\","
      "\"details\":"
      "{\"name\":\"creds\",\"kind\":\"secrets\",\"uid\":\"" +
          uid + "\"}}\n",
      deleted.body);
  HttpAnswer missing = Call("GET", base + "/creds");
  EXPECT_EQ(404, missing.status);
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"secrets \\\"creds\\\" not found\",\"reason\":\"NotFound\",\"details\":{\"name\":\"creds\","
      "\"kind\":\"secrets\"},\"code\":404}\n",
      missing.body);
  EXPECT_EQ(404, Call("DELETE", base + "/creds").status);
  // A PUT to a name that no longer exists is refused; an update doesn't create the object.
  EXPECT_EQ(404, Call("PUT", base + "/creds", changed.dump()).status);

  // Creating in an unknown namespace fails with a 404 about the namespace, not about the Secret.
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"namespaces \\\"nowhere\\\" not "
      "found\",\"reason\":\"NotFound\",\"details\":{\"name\":\"nowhere\","
      "\"kind\":\"namespaces\"},\"code\":404}\n",
      Call("POST", "/api/v1/namespaces/nowhere/secrets", secret("", "x", "Opaque").dump()).body);
  EXPECT_EQ("the namespace of the provided object does not match the namespace sent on the request",
            Json(Call("POST", base, secret("team-b", "x", "Opaque").dump()))["message"]);
}

TEST_F(TestApiServerTest, ValidatesSecretsLikeTheRealServer) {
  struct Case {
    std::string name, type, data, message;
  };
  // Payload errors replace the offending value with this fixed text, so that a rejected Secret
  // doesn't leak its contents through the error message.
  const std::string redacted = "Invalid value: \"<secret contents redacted>\": ";
  // A single error follows "is invalid: " directly, while several are joined by commas inside
  // brackets. The Bad_Name case breaks two rules at once, a bad name and a missing payload, to
  // cover the second form.
  const Case cases[] = {
      {"x", "kubernetes.io/dockerconfigjson", "{}",
       "Secret \"x\" is invalid: data[.dockerconfigjson]: Required value"},
      {"x", "kubernetes.io/dockerconfigjson", R"({".dockerconfigjson":"WzFd"})",  // [1]
       "Secret \"x\" is invalid: data[.dockerconfigjson]: " + redacted +
           "json: cannot unmarshal array into Go value of type map[string]interface {}"},
      {"x", "kubernetes.io/dockerconfigjson", R"({".dockerconfigjson":""})",
       "Secret \"x\" is invalid: data[.dockerconfigjson]: " + redacted +
           "unexpected end of JSON input"},
      {"Bad_Name", "kubernetes.io/dockerconfigjson", "{}",
       "Secret \"Bad_Name\" is invalid: [metadata.name: Invalid value: \"Bad_Name\": a lowercase "
       "RFC 1123 "
       "subdomain must consist of lower case alphanumeric characters, '-' or '.', and must start "
       "and end "
       "with an alphanumeric character (e.g. 'example.com', regex used for validation is "
       "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*'), "
       "data[.dockerconfigjson]: "
       "Required value]"},
      {"x", "Opaque", R"({"a/b":"eA=="})",
       "Secret \"x\" is invalid: data[a/b]: Invalid value: \"a/b\": a valid config key must "
       "consist of "
       "alphanumeric characters, '-', '_' or '.' (e.g. 'key.name',  or 'KEY_NAME',  or 'key-name', "
       "regex "
       "used for validation is '[-._a-zA-Z0-9]+')"},
  };
  // The body is built by hand because secret() always puts a payload under .dockerconfigjson, and
  // some cases need that key to be missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    nlohmann::json body = {{"apiVersion", "v1"},
                           {"kind", "Secret"},
                           {"metadata", {{"name", c.name}}},
                           {"type", c.type},
                           {"data", nlohmann::json::parse(c.data)}};
    HttpAnswer answer = Call("POST", "/api/v1/namespaces/default/secrets", body.dump());
    EXPECT_EQ(422, answer.status);
    EXPECT_EQ(c.message, Json(answer)["message"]);
    EXPECT_EQ("Invalid", Json(answer)["reason"]);
  }
  // Only the start of the message is compared; the exact wording after "invalid character " is
  // left open.
  HttpAnswer not_json =
      Call("POST", "/api/v1/namespaces/default/secrets",
           secret("", "x", "kubernetes.io/dockerconfigjson", "bm90IGpzb24=").dump());
  EXPECT_EQ(422, not_json.status);
  EXPECT_THAT(Json(not_json)["message"].get<std::string>(),
              StartsWith("Secret \"x\" is invalid: data[.dockerconfigjson]: " + redacted +
                         "invalid character "));
  // Broken base64 fails while the body is decoded, before validation, so the message has another
  // form and doesn't say "is invalid". Byte 3 is counted from 0: in "abc!" it is the "!".
  EXPECT_EQ(
      "Secret in version \"v1\" cannot be handled as a Secret: illegal base64 data at input byte 3",
      Json(Call("POST", "/api/v1/namespaces/default/secrets",
                secret("", "x", "kubernetes.io/dockerconfigjson", "abc!").dump()))["message"]);

  // A JSON null payload parses as an empty object, and the type cannot change.
  HttpAnswer null_payload =
      Call("POST", "/api/v1/namespaces/default/secrets",
           secret("", "x", "kubernetes.io/dockerconfigjson", "bnVsbA==").dump());
  // Fatal, because the type change below needs this Secret to exist.
  ASSERT_EQ(201, null_payload.status);
  // Starting from the stored object keeps its current resourceVersion, so the changed type is the
  // only thing wrong with the update.
  nlohmann::json retyped = Json(null_payload);
  retyped["type"] = "Opaque";
  EXPECT_EQ("Secret \"x\" is invalid: type: Invalid value: \"Opaque\": field is immutable",
            Json(Call("PUT", "/api/v1/namespaces/default/secrets/x", retyped.dump()))["message"]);
}

// The same life cycle as for Secrets, centred on where custom resources differ: generation, the
// separate status path, the mandatory resourceVersion and the answer to a delete.
TEST_F(TestApiServerTest, KeepsSecretExportsWithCustomResourceSemantics) {
  const std::string base = "/apis/export.zol.dev/v1alpha1/namespaces/team-a/secretexports";
  HttpAnswer created = Call("POST", base, secretExport("team-a", "reg").dump());
  ASSERT_EQ(201, created.status) << created.body;
  nlohmann::json obj = Json(created);
  EXPECT_EQ(1, obj["metadata"]["generation"]);
  EXPECT_FALSE(obj.contains("status"));  // owned by the status subresource
  // Keys come out in alphabetical order, so "apiVersion" is first and "creationTimestamp" leads
  // the metadata. The Status bodies elsewhere in these tests start with "kind" instead.
  EXPECT_THAT(created.body,
              StartsWith("{\"apiVersion\":\"export.zol.dev/v1alpha1\",\"kind\":\"SecretExport\","
                         "\"metadata\":{\"creationTimestamp\":"));

  // The Secret test updates without a resourceVersion and succeeds; for an export the same thing
  // is a validation error.
  nlohmann::json unversioned = obj;
  unversioned["metadata"].erase("resourceVersion");
  HttpAnswer invalid = Call("PUT", base + "/reg", unversioned.dump());
  EXPECT_EQ(422, invalid.status);
  EXPECT_EQ(
      "secretexports.export.zol.dev \"reg\" is invalid: metadata.resourceVersion: Invalid value: "
      "0x0: "
      "must be specified for an update",
      Json(invalid)["message"]);

  // Generation counts changes of the spec. The new spec raises it from 1 to 2; the relabelling
  // after it creates a new version but leaves the generation at 2.
  nlohmann::json respec = obj;
  respec["spec"] = {{"toNamespace", "team-b"}};
  HttpAnswer updated = Call("PUT", base + "/reg", respec.dump());
  ASSERT_EQ(200, updated.status) << updated.body;
  EXPECT_EQ(2, Json(updated)["metadata"]["generation"]);
  nlohmann::json relabel = Json(updated);
  relabel["metadata"]["labels"] = {{"k", "v"}};
  EXPECT_EQ(2, Json(Call("PUT", base + "/reg", relabel.dump()))["metadata"]["generation"]);
  // respec still carries the version from the create, two writes behind by now, so it conflicts.
  EXPECT_EQ(
      "Operation cannot be fulfilled on secretexports.export.zol.dev \"reg\": the object has been "
      "modified; please apply your changes to the latest version and try again",
      Json(Call("PUT", base + "/reg", respec.dump()))["message"]);

  // Read again because the relabelling moved the version on; the status update needs the current
  // one.
  nlohmann::json status_update = Json(Call("GET", base + "/reg"));
  status_update["status"] = {{"friendlyDescription", "Reconcile succeeded"}};
  // A write to /status may change nothing but the status. This spec must be discarded, so
  // toNamespace stays "team-b" and the generation stays 2.
  status_update["spec"] = {{"toNamespace", "ignored"}};
  nlohmann::json with_status = Json(Call("PUT", base + "/reg/status", status_update.dump()));
  EXPECT_EQ("Reconcile succeeded", with_status["status"]["friendlyDescription"]);
  EXPECT_EQ("team-b", with_status["spec"]["toNamespace"]);
  EXPECT_EQ(2, with_status["metadata"]["generation"]);

  HttpAnswer deleted = Call("DELETE", base + "/reg");
  EXPECT_EQ(200, deleted.status);
  // Unlike a Secret, a deleted export comes back as the object itself.
  EXPECT_EQ("SecretExport", Json(deleted)["kind"]);
  EXPECT_EQ(
      "{\"kind\":\"Status\",\"apiVersion\":\"v1\",\"metadata\":{},\"status\":\"Failure\","
      "\"message\":"
      "\"secretexports.export.zol.dev \\\"reg\\\" not found\",\"reason\":\"NotFound\",\"details\":{"
      "\"name\":\"reg\",\"group\":\"export.zol.dev\",\"kind\":\"secretexports\"},\"code\":404}\n",
      Call("GET", base + "/reg").body);

  // The same unknown field under two validation modes. The strict request must store nothing,
  // otherwise the second create of "extra" would be a conflict instead of a 201.
  nlohmann::json unknown = secretExport("team-a", "extra");
  unknown["spec"]["bogus"] = 1;
  EXPECT_EQ(
      "SecretExport in version \"v1alpha1\" cannot be handled as a SecretExport: strict decoding "
      "error: unknown field \"spec.bogus\"",
      Json(Call("POST", base + "?fieldValidation=Strict", unknown.dump()))["message"]);
  HttpAnswer warned = Call("POST", base, unknown.dump());
  EXPECT_EQ(201, warned.status);
  EXPECT_EQ("299 - \"unknown field \\\"spec.bogus\\\"\"", warned.Header("warning"));
  // Without strict mode the unknown field is reported in a Warning header and dropped before the
  // object is stored.
  EXPECT_FALSE(Json(warned)["spec"].contains("bogus"));
}

TEST_F(TestApiServerTest, ListsWithFieldSelectorsInStorageOrder) {
  // The braces form one JSON array of four objects. They are stored out of order on purpose, so
  // the sorted results below can't simply be the insertion order.
  ASSERT_OK(server_->Preload({secret("team-b", "b", "kubernetes.io/dockerconfigjson"),
                              secret("team-a", "z", "kubernetes.io/dockerconfigjson"),
                              secret("team-a", "opaque", "Opaque"),
                              secret("default", "a", "kubernetes.io/dockerconfigjson")}));
  struct Case {
    std::string path, want;
  };
  // In the queries %3D stands for "=" and %2F for "/", and "=" and "==" mean the same. Commas
  // combine conditions with "and": type!=Opaque leaves three secrets, and
  // metadata.namespace=team-a then leaves only team-a/z. An unknown namespace gives an empty list,
  // not an error.
  const Case cases[] = {
      {"/api/v1/secrets", "default/a team-a/opaque team-a/z team-b/b"},
      {"/api/v1/secrets?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson",
       "default/a team-a/z team-b/b"},
      {"/api/v1/secrets?fieldSelector=type%3D%3DOpaque", "team-a/opaque"},
      {"/api/v1/secrets?fieldSelector=type!%3DOpaque,metadata.namespace%3Dteam-a", "team-a/z"},
      {"/api/v1/namespaces/team-a/secrets?fieldSelector=metadata.name%3Dz", "team-a/z"},
      {"/api/v1/namespaces/team-a/secrets?fieldSelector=metadata.name!%3Dz&limit=500",
       "team-a/opaque"},
      {"/api/v1/namespaces/nowhere/secrets", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpAnswer answer = Call("GET", c.path);
    ASSERT_EQ(200, answer.status) << answer.body;
    nlohmann::json list = Json(answer);
    std::string got;
    for (const auto& item : list["items"]) {
      // Items in a list of built-in objects don't repeat their kind; the list's own kind implies
      // it. Items in the export list below do carry it.
      EXPECT_FALSE(item.contains("kind"));
      got += (got.empty() ? "" : " ") + item["metadata"]["namespace"].get<std::string>() + "/" +
             item["metadata"]["name"].get<std::string>();
    }
    EXPECT_EQ(c.want, got);
    EXPECT_EQ("SecretList", list["kind"]);
    EXPECT_EQ("v1", list["apiVersion"]);
    EXPECT_TRUE(list["metadata"]["resourceVersion"].is_string());
  }

  struct Bad {
    std::string path, message;
  };
  // Three ways to get a 400: a field that Secrets can't be selected by, a selector without an
  // operator, and a custom resource, which can be selected by name and namespace only.
  const Bad bad[] = {
      {"/api/v1/secrets?fieldSelector=data%3Dx", "field label not supported: data"},
      {"/api/v1/secrets?fieldSelector=type", "invalid selector: 'type'; can't understand 'type'"},
      {"/apis/export.zol.dev/v1alpha1/secretexports?fieldSelector=spec.x%3Dy",
       "\"spec.x\" is not a known field selector: only \"metadata.name\", \"metadata.namespace\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path);
    HttpAnswer answer = Call("GET", b.path);
    EXPECT_EQ(400, answer.status);
    EXPECT_EQ(b.message, Json(answer)["message"]);
    EXPECT_EQ("BadRequest", Json(answer)["reason"]);
  }

  ASSERT_OK(server_->Preload(secretExport("team-a", "z")));
  // MatchesRegex has to match the entire body, so this also pins the order of the top-level keys
  // and the trailing newline. Only the item's remaining fields and the version number are left
  // open.
  EXPECT_THAT(Call("GET", "/apis/export.zol.dev/v1alpha1/secretexports").body,
              ::testing::MatchesRegex(
                  "\\{\"apiVersion\":\"export.zol.dev/v1alpha1\",\"items\":\\[\\{"
                  "\"apiVersion\":\"export.zol.dev/v1alpha1\",\"kind\":\"SecretExport\".*\\}\\],"
                  "\"kind\":\"SecretExportList\",\"metadata\":\\{\"continue\":\"\","
                  "\"resourceVersion\":\"[0-9]+\"\\}\\}\n"));
}

TEST_F(TestApiServerTest, ManagesNamespaces) {
  // The body has neither apiVersion nor kind; the server has to infer both from the URL.
  HttpAnswer created = Call("POST", "/api/v1/namespaces", R"({"metadata":{"name":"fresh"}})");
  ASSERT_EQ(201, created.status) << created.body;
  EXPECT_EQ("Active", Json(created)["status"]["phase"]);
  ASSERT_EQ(
      201,
      Call("POST", "/api/v1/namespaces/fresh/secrets", secret("", "s", "Opaque").dump()).status);
  std::string names;
  nlohmann::json list = Json(Call("GET", "/api/v1/namespaces"));
  for (const auto& item : list["items"]) {
    names += item["metadata"]["name"].get<std::string>() + " ";
  }
  // The three namespaces from SetUp() plus the new one, sorted by name; the loop adds a space
  // after each, including the last.
  EXPECT_EQ("default fresh team-a team-b ", names);
  HttpAnswer deleted = Call("DELETE", "/api/v1/namespaces/fresh");
  // The answer says Terminating, but the removal is immediate: the very next GET finds nothing.
  EXPECT_EQ("Terminating", Json(deleted)["status"]["phase"]);
  EXPECT_EQ(404, Call("GET", "/api/v1/namespaces/fresh").status);
  // Asks the store through the admin API. A list through the normal API would prove less, since it
  // is empty for any namespace that doesn't exist. The secret created above must be gone together
  // with its namespace.
  Result<nlohmann::json> left = server_->Objects("secrets", "fresh");
  ASSERT_OK(left);
  EXPECT_TRUE(left->empty());
  // Namespace names follow the stricter label rule, which allows no dots, while Secret names may
  // contain them.
  EXPECT_EQ(
      "Namespace \"Bad\" is invalid: metadata.name: Invalid value: \"Bad\": a lowercase RFC 1123 "
      "label "
      "must consist of lower case alphanumeric characters or '-', and must start and end with an "
      "alphanumeric character (e.g. 'my-name',  or '123-abc', regex used for validation is "
      "'[a-z0-9]([-a-z0-9]*[a-z0-9])?')",
      Json(Call("POST", "/api/v1/namespaces", R"({"metadata":{"name":"Bad"}})"))["message"]);
}

TEST_F(TestApiServerTest, RefusesProtobufUnlessAskedToReadIt) {
  // Passing a Content-Type keeps Call() from adding the JSON one. The refusal concerns the media
  // type, hence 415 and not a decoding error.
  HttpAnswer answer = Call("POST", "/api/v1/namespaces/default/secrets", "k8s\x00",
                           {kTokenHeader, "Content-Type: application/vnd.kubernetes.protobuf"});
  EXPECT_EQ(415, answer.status);
  EXPECT_EQ("UnsupportedMediaType", Json(answer)["reason"]);
  // A client that accepts nothing but protobuf gets 406. With JSON as a second choice, the same
  // request succeeds.
  HttpAnswer accept = Call("GET", "/api/v1/namespaces", "",
                           {kTokenHeader, "Accept: application/vnd.kubernetes.protobuf"});
  EXPECT_EQ(406, accept.status);
  EXPECT_EQ(200,
            Call("GET", "/api/v1/namespaces", "",
                 {kTokenHeader, "Accept: application/vnd.kubernetes.protobuf,application/json"})
                .status);
}

// Tries the kinds of fault one after another on the same path. A fault that is used up or removed
// must not affect the next step, and the total at the end adds up all of them.
TEST_F(TestApiServerTest, InjectsFaults) {
  const std::string secrets = "/api/v1/namespaces/default/secrets";
  Fault second;
  // Request numbers count from the start of the server, so this step has to come first: the GETs
  // below are requests 1, 2 and 3, and only the second one fails.
  second.request = 2;
  second.status = 503;
  ASSERT_OK(server_->InjectFault(second));
  EXPECT_EQ(200, Call("GET", secrets).status);
  HttpAnswer unavailable = Call("GET", secrets);
  EXPECT_EQ(503, unavailable.status);
  EXPECT_EQ("ServiceUnavailable", Json(unavailable)["reason"]);
  EXPECT_EQ(200, Call("GET", secrets).status);

  Fault limited;
  limited.path = "/api/v1/namespaces/*/secrets";
  limited.status = 429;
  limited.retry_after = 3;
  // The path glob matches both requests below; the skip lets the first one through and the second
  // gets the 429. The delay has to appear in the header and in the Status details.
  limited.skip = 1;
  ASSERT_OK(server_->InjectFault(limited));
  EXPECT_EQ(200, Call("GET", secrets).status);
  HttpAnswer too_many = Call("GET", secrets);
  EXPECT_EQ(429, too_many.status);
  EXPECT_EQ("3", too_many.Header("retry-after"));
  EXPECT_EQ(3, Json(too_many)["details"]["retryAfterSeconds"]);

  Fault text;
  text.method = "GET";
  text.path = secrets;
  text.status = 500;
  text.body = Fault::Body::kText;
  text.text = "boom happened";
  // With 0 the fault stays active until it is removed, which is why its id is kept. The loop sends
  // two requests to show that the first doesn't use it up.
  text.times = 0;
  Result<int> text_id = server_->InjectFault(text);
  ASSERT_OK(text_id);
  for (int i = 0; i < 2; ++i) {
    HttpAnswer boom = Call("GET", secrets);
    EXPECT_EQ(500, boom.status);
    EXPECT_EQ("text/plain; charset=utf-8", boom.Header("content-type"));
    EXPECT_EQ("boom happened", boom.body);
  }
  EXPECT_EQ(201,
            Call("POST", secrets, secret("", "x", "Opaque").dump()).status);  // other methods pass
  ASSERT_OK(server_->RemoveFault(*text_id));
  EXPECT_EQ(200, Call("GET", secrets).status);

  Fault json;
  json.path = secrets;
  json.body = Fault::Body::kJson;
  json.text = R"({"error":"not a status"})";
  ASSERT_OK(server_->InjectFault(json));
  // The injected text is sent exactly as given, without the newline that ends the server's own
  // Status bodies.
  EXPECT_EQ("{\"error\":\"not a status\"}", Call("GET", secrets).body);

  Fault empty;
  empty.path = secrets;
  empty.status = 503;
  empty.body = Fault::Body::kEmpty;
  ASSERT_OK(server_->InjectFault(empty));
  HttpAnswer nothing = Call("GET", secrets);
  EXPECT_EQ(503, nothing.status);
  EXPECT_EQ("", nothing.body);

  // Persistent: a client retries once on a fresh connection when a reused
  // one dies without an answer.
  Fault drop;
  drop.path = secrets;
  drop.body = Fault::Body::kDrop;
  drop.times = 0;
  Result<int> drop_id = server_->InjectFault(drop);
  ASSERT_OK(drop_id);
  // Uses Send() because Call() would record the expected failure as a test failure.
  EXPECT_FALSE(server_->Send("GET", secrets, "", {kTokenHeader}).ok());
  // Without this the drop would go on answering and the next step would never get its 200.
  ASSERT_OK(server_->RemoveFault(*drop_id));

  // A delayed but otherwise normal answer. It still counts as answered by a fault in the log
  // below.
  Fault slow;
  slow.path = secrets;
  slow.status = 0;
  slow.delay_seconds = 0.05;
  ASSERT_OK(server_->InjectFault(slow));
  EXPECT_EQ(200, Call("GET", secrets).status);

  Result<std::vector<LoggedRequest>> log = server_->Requests();
  ASSERT_OK(log);
  int answered = 0, dropped = 0;
  for (const LoggedRequest& r : *log) {
    // The conditional picks which of the two counters to increment; a dropped connection is logged
    // with status 0.
    if (r.fault != 0) (r.status == 0 ? dropped : answered)++;
  }
  // Seven answers: one 503, one 429, two "boom" texts, one JSON body, one empty body and one slow
  // answer. Drops have only a lower bound, because the client may have retried once on a new
  // connection.
  EXPECT_EQ(7, answered);
  EXPECT_GE(dropped, 1);
}

// Recreates a lost race without threads: the fault changes the stored Secret just before the PUT
// is handled, so the PUT arrives with an outdated version.
TEST_F(TestApiServerTest, AFaultCanChangeTheObjectBeforeTheAnswer) {
  const std::string path = "/api/v1/namespaces/team-a/secrets/creds";
  ASSERT_OK(server_->Preload(secret("team-a", "creds", "Opaque")));
  nlohmann::json read = Json(Call("GET", path));
  const std::string read_version = read["metadata"]["resourceVersion"];

  // Another writer gets in between this read and the write below.
  Fault other_writer;
  // Limited to PUT so that a GET of the same path can't use up the fault.
  other_writer.method = "PUT";
  other_writer.path = path;
  other_writer.status = 0;
  other_writer.change = {
      {"apiVersion", "v1"},
      {"kind", "Secret"},
      {"metadata", {{"namespace", "team-a"}, {"name", "creds"}, {"labels", {{"by", "them"}}}}}};
  ASSERT_OK(server_->InjectFault(other_writer));
  // Still carries the version from the read, which the other writer's change makes stale.
  nlohmann::json mine = read;
  mine["metadata"]["labels"] = {{"by", "me"}};
  HttpAnswer stale = Call("PUT", path, mine.dump());
  EXPECT_EQ(409, stale.status) << stale.body;
  // The result holds an optional, hence the double dereference below: one for the Result and one
  // for the optional.
  Result<std::optional<nlohmann::json>> stored = server_->Object("secrets", "team-a", "creds");
  ASSERT_OK(stored);
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ("them", (**stored)["metadata"]["labels"]["by"]);
  EXPECT_NE(read_version, (**stored)["metadata"]["resourceVersion"]);
  EXPECT_EQ(read["data"], (**stored)["data"]);  // a merge: the rest stays

  // Spent: the next write with the new version goes through.
  mine["metadata"]["resourceVersion"] = (**stored)["metadata"]["resourceVersion"];
  EXPECT_EQ(200, Call("PUT", path, mine.dump()).status);

  // A change of something the server does not keep is refused at once.
  Fault unknown;
  // Refused when the fault is injected, so a mistake in a test shows up there and not as a fault
  // that quietly does nothing.
  unknown.change = {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "x"}}}};
  EXPECT_FALSE(server_->InjectFault(unknown).ok());
}

// First stores a Secret that a normal create would refuse, then checks that Reset() undoes each
// kind of change.
TEST_F(TestApiServerTest, PreloadsOddObjectsAndResets) {
  // A create through the API with this same payload gets 422 in ValidatesSecretsLikeTheRealServer.
  // The "legacy" namespace isn't part of the start set either, so the preload has to add it.
  nlohmann::json odd = secret("legacy", "old", "kubernetes.io/dockerconfigjson", "bm90IGpzb24=");
  odd["metadata"]["creationTimestamp"] = "2020-01-02T03:04:05Z";
  Result<nlohmann::json> stored = server_->Preload(odd);
  ASSERT_OK(stored);
  HttpAnswer got = Call("GET", "/api/v1/namespaces/legacy/secrets/old");
  ASSERT_EQ(200, got.status);
  EXPECT_EQ("2020-01-02T03:04:05Z", Json(got)["metadata"]["creationTimestamp"]);
  EXPECT_EQ("bm90IGpzb24=", Json(got)["data"][".dockerconfigjson"]);
  Result<std::optional<nlohmann::json>> ns = server_->Object("namespaces", "", "legacy");
  ASSERT_OK(ns);
  EXPECT_TRUE(ns->has_value());

  HttpAnswer table =
      Call("GET", "/api/v1/namespaces/legacy/secrets", "",
           {kTokenHeader, "Accept: application/json;as=Table;v=v1;g=meta.k8s.io,application/json"});
  EXPECT_EQ("application/json;as=Table;v=v1;g=meta.k8s.io", table.Header("content-type"));
  // The cells are name, type, number of data entries and age. The age depends on today's date, so
  // the pattern takes years with or without days, such as "6y" or "3y40d".
  nlohmann::json row = Json(table)["rows"][0]["cells"];
  EXPECT_EQ("old", row[0]);
  EXPECT_EQ("kubernetes.io/dockerconfigjson", row[1]);
  EXPECT_EQ(1, row[2]);
  EXPECT_THAT(row[3].get<std::string>(), ::testing::MatchesRegex("[0-9]+y[0-9]*d?"));

  // Leaves a pending fault and a hidden group behind, so that Reset() has something to undo.
  ASSERT_OK(server_->FailNext("GET", "/api", 500));
  ASSERT_OK(server_->SetExportGroupServed(false));
  ASSERT_OK(server_->Reset());
  EXPECT_EQ(401, Call("GET", "/api").status);  // users are back to the start set
  Result<nlohmann::json> objects = server_->Objects("secrets");
  ASSERT_OK(objects);
  EXPECT_TRUE(objects->empty());
  ASSERT_OK(server_->AddUser({"tester", {}, "tester-token", std::nullopt, std::nullopt}));
  // The user is back and the answer is 200, not 500, so the fault that was waiting for GET /api is
  // gone too.
  EXPECT_EQ(200, Call("GET", "/api").status);
  EXPECT_EQ(200, Call("GET", "/apis/export.zol.dev/v1alpha1").status);
  Result<std::vector<LoggedRequest>> log = server_->Requests();
  ASSERT_OK(log);
  // The 401 and the two requests after it; what was sent before the reset is no longer in the log,
  // and numbering has restarted at 1.
  EXPECT_EQ(3u, log->size());
  EXPECT_EQ(1, log->front().n);
}

TEST_F(TestApiServerTest, CompressesLargeAnswersWhenAsked) {
  // With a threshold of 0 even this short namespace list is large enough to compress, so only the
  // client's Accept-Encoding decides.
  ASSERT_OK(server_->UpdateSettings({{"gzipThreshold", 0}}));
  EXPECT_EQ("gzip", Call("GET", "/api/v1/namespaces", "", {kTokenHeader, "Accept-Encoding: gzip"})
                        .Header("content-encoding"));
  EXPECT_EQ("", Call("GET", "/api/v1/namespaces").Header("content-encoding"));
}

TEST_F(TestApiServerTest, ToleratesExpectContinue) {
  // 8000 is a multiple of 4, so the run of "A" is valid base64 without padding. The Opaque type
  // keeps the server from parsing it as a registry configuration.
  std::string big = secret("", "big", "Opaque", std::string(8000, 'A')).dump();
  EXPECT_EQ(201, Call("POST", "/api/v1/namespaces/default/secrets", big,
                      {kTokenHeader, "Expect: 100-continue"})
                     .status);
}

// The server never outlives the test that started it.
TEST(TestApiServerLifetimeTest, EndsWhenStandardInputCloses) {
  ProcessOptions options;
  options.executable = REGSECRET_TEST_PYTHON;
  // -I and -S make Python ignore the user's environment and site packages, so the server runs on
  // the standard library alone.
  options.args = {"-I",
                  "-S",
                  std::string(REGSECRET_SOURCE_DIR) + "/tools/testapiserver/server.py",
                  "--cert-dir",
                  TestApiServerCertDir(),
                  "--watch-stdin"};
  Result<std::unique_ptr<Subprocess>> server = Subprocess::Start(options);
  ASSERT_OK(server);
  // The first line of output shows that the server is up. Closing its input earlier would test a
  // server that is still starting.
  ASSERT_OK((*server)->WaitForOutput("\n", 0, std::chrono::seconds(60)));
  (*server)->CloseStdin();
  ProcessResult result = (*server)->Finish(std::chrono::seconds(60));
  // Tells a server that had to be given up on after 60 seconds from one that ended by itself; the
  // exit code then shows that it ended normally.
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(0, result.exit_code);
}

TEST(TestApiServerLifetimeTest, EndsWhenItsParentEnds) {
  // The shell starts the server in the background and ends when we close its
  // input; the server shares our output pipe and closes it when it exits.
  ProcessOptions options;
  options.executable = "/bin/sh";
  // $$ is the shell's own process id, even inside the background command. The server reads from
  // /dev/null and isn't told to watch its input, so only the end of the shell can stop it. "read
  // ignored" keeps the shell alive until its input closes, and the single quotes allow spaces in
  // the paths.
  options.args = {"-c", std::string("'") + REGSECRET_TEST_PYTHON + "' -I -S '" +
                            REGSECRET_SOURCE_DIR + "/tools/testapiserver/server.py' --cert-dir '" +
                            TestApiServerCertDir() + "' --parent-pid $$ </dev/null & read ignored"};
  Result<std::unique_ptr<Subprocess>> shell = Subprocess::Start(options);
  ASSERT_OK(shell);
  // Waits for the server's first line, so that it is already running when its parent goes away.
  ASSERT_OK((*shell)->WaitForOutput("\n", 0, std::chrono::seconds(60)));
  (*shell)->CloseStdin();
  // The text never comes, so this wait must fail. The message tells why: the output ends only
  // after the server, which also holds the pipe, has exited. A server that kept running would lead
  // to a timeout instead.
  Result<size_t> more = (*shell)->WaitForOutput("never printed", 0, std::chrono::seconds(60));
  ASSERT_FALSE(more.ok());
  EXPECT_THAT(more.error().message(), HasSubstr("ended its output"));
}

}  // namespace
}  // namespace test_api_server_test
}  // namespace regsecret::testing
