/*
 * Runs the cluster client against an in-memory transport and checks both the HTTP requests it
 * sends and what it hands back to the caller. The fixture wires transport, type scheme,
 * discovery-based mapper and client together afresh for each test. A test typically registers a
 * canned answer under a method and path, makes the call, then compares the recorded requests, the
 * record that was filled in, or the error's kind and text. Answers have to be registered before
 * the call that needs them. The streaming list tests near the end mostly use the plain list call
 * as their yardstick, so the two are held to the same results and the same errors.
 */
#include "kube/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exportapi/v1alpha1/register.h"
#include "exportapi/v1alpha1/secret_export.h"
#include "kube/corev1/namespace.h"
#include "kube/corev1/register.h"
#include "kube/corev1/secret.h"
#include "testing/fake_transport.h"

namespace regsecret::kube {
namespace client_test {
namespace {

using exportapi::v1alpha1::SecretExport;
using exportapi::v1alpha1::SecretExportList;
using ::testing::ElementsAre;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::JsonResponse;
using testing::StatusResponse;

const std::string kGroup(exportapi::v1alpha1::kGroupName);
// Has to stay below kGroup: strings at namespace scope are initialised in the order they are
// defined, and this one is built from the other.
const std::string kExports = "/apis/" + kGroup + "/v1alpha1";

// A record type that no scheme knows.
struct Unregistered {
  // Has the shape of the real records, so the calls compile with it and the failure comes at run
  // time, from the scheme lookup.
  kube::ObjectMeta ObjectMeta;
  Json UnknownFields;
};
// Both hooks can stay empty because the test that uses this type expects an error before anything
// is encoded or decoded.
void DecodeFields(ObjectDecoder&, Unregistered&) {}
void EncodeFields(ObjectEncoder&, const Unregistered&) {}

class ClientTest : public ::testing::Test {
 protected:
  // The first option says whether the cluster serves the export API. Tests start with it served,
  // and the missing API test switches it off.
  void SetUp() override { useCluster({true, "v2"}); }

  // Replaces the whole setup, so a test may call it again to move to another cluster. Answers and
  // recorded requests of the earlier transport are gone afterwards. It returns void because the
  // ASSERT macros need that, and a failed one leaves only this helper, not the test that called
  // it.
  void useCluster(const testing::DiscoveryOptions& options) {
    transport_ = std::make_shared<FakeTransport>();
    testing::ServeDiscovery(*transport_, options);
    auto scheme = std::make_shared<Scheme>();
    ASSERT_TRUE(corev1::AddToScheme(*scheme).ok());
    ASSERT_TRUE(exportapi::v1alpha1::AddToScheme(*scheme).ok());
    RestConfig config;
    config.host = "https://cluster.example";
    cache_ = std::make_unique<DiscoveryCache>();
    // Building the mapper sends nothing. Discovery runs on the first call that has to map a type,
    // which is why a test can still find the request log empty after setup.
    Result<std::unique_ptr<RESTMapper>> mapper = NewDynamicRESTMapper(config, transport_, *cache_);
    ASSERT_TRUE(mapper.ok());
    client_ = std::make_unique<Client>(scheme, std::move(mapper).value(), transport_);
  }

  // The requests made after discovery.
  std::vector<HttpRequest> objectRequests() const {
    // Discovery requests are told apart by their timeout query alone. An object request whose path
    // held the same text would be dropped here too, so tests must not use it in names or
    // selectors.
    std::vector<HttpRequest> requests;
    for (const HttpRequest& request : transport_->Requests()) {
      if (request.path.find("?timeout=32s") == std::string::npos) requests.push_back(request);
    }
    return requests;
  }
  // Gives lines such as "GET /api/v1/namespaces". The path includes the query string, so selectors
  // can be compared as well.
  std::vector<std::string> objectRequestLines() const {
    std::vector<std::string> lines;
    for (const HttpRequest& request : objectRequests())
      lines.push_back(request.method + " " + request.path);
    return lines;
  }

  std::shared_ptr<FakeTransport> transport_;
  // Declared before client_ on purpose: members are destroyed in reverse order, so the client and
  // the mapper it owns go before the cache that the mapper was built on.
  std::unique_ptr<DiscoveryCache> cache_;
  std::unique_ptr<Client> client_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST_F(ClientTest, GetReadsOneObject) {
  transport_->On(
      "GET", "/api/v1/namespaces/team-a/secrets/creds",
      JsonResponse(
          200,
          R"({"kind":"Secret","apiVersion":"v1","metadata":{"name":"creds","namespace":"team-a",)"
          R"("resourceVersion":"7"},"data":{"k":"dg=="},"type":"Opaque"})"));
  corev1::Secret secret;
  Result<void> r = client_->Get({"team-a", "creds"}, secret);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ("7", secret.ObjectMeta.ResourceVersion);
  // Data travels as base64 and is decoded on reading: "dg==" becomes "v".
  EXPECT_EQ("v", secret.Data.at("k").Reveal());
  std::vector<HttpRequest> requests = objectRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("/api/v1/namespaces/team-a/secrets/creds", requests[0].path);
  // No Content-Type is expected, since a GET has no body to describe.
  EXPECT_EQ((Headers{{"Accept", "application/json"}}), requests[0].headers);
  EXPECT_EQ("", requests[0].body);
  EXPECT_EQ(0, requests[0].timeout_seconds);
}

// Pins how the options turn into a path and query. An empty namespace lists across all namespaces,
// an empty selector adds no parameter, and a namespace given for a cluster-scoped type is ignored.
TEST_F(ClientTest, ListAsksForTheWholeCollection) {
  const std::string registry_selector = "type=kubernetes.io/dockerconfigjson";
  corev1::SecretList secrets;
  corev1::NamespaceList namespaces;
  SecretExportList exports;
  struct Case {
    std::function<Result<void>()> list;
    std::string want;
  };
  // The options are namespace, field selector and label selector, in that order. Selectors are
  // query-escaped: '=' becomes %3D, '/' becomes %2F, ',' becomes %2C and a space becomes '+'. So
  // "app in (a, b)" is sent as app+in+%28a%2C+b%29.
  const Case cases[] = {
      {[&] {
         return client_->List(secrets, {"team-a", registry_selector, ""});
       },
       "GET "
       "/api/v1/namespaces/team-a/secrets?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson"},
      {[&] {
         return client_->List(secrets, {"", registry_selector, ""});
       },
       "GET /api/v1/secrets?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson"},
      {[&] {
         return client_->List(secrets, {"team-a", "type!=x y,a==b", "app in (a, b)"});
       },
       "GET "
       "/api/v1/namespaces/team-a/"
       "secrets?fieldSelector=type%21%3Dx+y%2Ca%3D%3Db&labelSelector=app+in+%28a%2C+b%29"},
      {[&] { return client_->List(namespaces); }, "GET /api/v1/namespaces"},
      {[&] {
         return client_->List(namespaces, {"ignored", "", ""});
       },
       "GET /api/v1/namespaces"},
      {[&] {
         return client_->List(exports, {"team-a", "", ""});
       },
       "GET " + kExports + "/namespaces/team-a/secretexports"},
      {[&] { return client_->List(exports); }, "GET " + kExports + "/secretexports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Empties the log so that the match below sees this case alone. The canned answers stay:
    // discovery for the first case is served after this call.
    transport_->ClearRequests();
    // Cuts off the four characters of "GET " to get the path. The query is part of the key the
    // answer is registered under, so a wrongly escaped selector would find no answer.
    transport_->On("GET", c.want.substr(4),
                   JsonResponse(200, R"({"kind":"List","metadata":{},"items":[]})"));
    Result<void> r = c.list();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_THAT(objectRequestLines(), ElementsAre(c.want));
  }
}

TEST_F(ClientTest, ListKeepsTheServersOrder) {
  transport_->On(
      "GET", "/api/v1/secrets",
      JsonResponse(
          200,
          R"({"kind":"SecretList","apiVersion":"v1","metadata":{"resourceVersion":"5"},"items":[)"
          R"({"metadata":{"name":"b","namespace":"a"}},{"metadata":{"name":"a","namespace":"b"}}]})"));
  corev1::SecretList secrets;
  ASSERT_TRUE(client_->List(secrets).ok());
  ASSERT_EQ(2u, secrets.Items.size());
  // Sorting by name would put "a" first, so this fails if the client reorders items. Sorting by
  // namespace would not show, as "a" already precedes "b" there.
  EXPECT_EQ("b", secrets.Items[0].ObjectMeta.Name);
  EXPECT_EQ("a", secrets.Items[1].ObjectMeta.Name);
}

TEST_F(ClientTest, CreatePostsTheObjectAndTakesTheStoredOne) {
  transport_->On(
      "POST", "/api/v1/namespaces/ns1/secrets",
      JsonResponse(201,
                   R"({"kind":"Secret","apiVersion":"v1","metadata":{"name":"x","namespace":"ns1",)"
                   R"("uid":"u1","resourceVersion":"101"},"data":{".dockerconfigjson":"e30="},)"
                   R"("type":"kubernetes.io/dockerconfigjson"})"));
  corev1::Secret secret;
  secret.ObjectMeta.Name = "x";
  secret.ObjectMeta.Namespace = "ns1";
  secret.Type = "kubernetes.io/dockerconfigjson";
  secret.Data[".dockerconfigjson"] = SecretString("{}");
  Result<void> r = client_->Create(secret);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Create writes the server's answer back into the record it was given, which is how the caller
  // learns the version and UID assigned on storing.
  EXPECT_EQ("101", secret.ObjectMeta.ResourceVersion);
  EXPECT_EQ("u1", secret.ObjectMeta.UID);
  std::vector<HttpRequest> requests = objectRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  // A request with a body carries Content-Type besides Accept. The comparison is on a vector, so
  // the order of the headers counts too.
  EXPECT_EQ((Headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}}),
            requests[0].headers);
  // The kind registry gives apiVersion and kind, even when the record has none.
  EXPECT_EQ(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"x","namespace":"ns1"},)"
            R"("data":{".dockerconfigjson":"e30="},"type":"kubernetes.io/dockerconfigjson"})",
            requests[0].body);
}

TEST_F(ClientTest, CreateOfExportSendsItUnderTheExportGroup) {
  transport_->On("POST", kExports + "/namespaces/ns1/secretexports",
                 JsonResponse(201, R"({"metadata":{"name":"x"}})"));
  SecretExport secret_export;
  // A wrong kind in the record must not reach the server. The expected body below has
  // "SecretExport", taken from the type's registration.
  secret_export.Kind = "Wrong";
  secret_export.ObjectMeta.Name = "x";
  secret_export.ObjectMeta.Namespace = "ns1";
  secret_export.Spec.ToNamespaces = {"*"};
  ASSERT_TRUE(client_->Create(secret_export).ok());
  std::vector<HttpRequest> requests = objectRequests();
  ASSERT_EQ(1u, requests.size());
  // The status is sent although it was never set: zero for the number, null for the conditions and
  // an empty string for the description. The text is compared as is, so member order matters as
  // well.
  EXPECT_EQ(
      R"({"apiVersion":")" + kGroup +
          R"(/v1alpha1","kind":"SecretExport","metadata":{"name":"x","namespace":"ns1"},)"
          R"("spec":{"toNamespaces":["*"]},"status":{"observedGeneration":0,"conditions":null,"friendlyDescription":""}})",
      requests[0].body);
}

// An update replaces the whole stored object, so a member lost between reading and writing would
// be lost in the cluster. The test reads an object, changes one value and expects the rest to come
// back untouched.
TEST_F(ClientTest, UpdateReplacesTheObjectAsReadWithItsResourceVersion) {
  const std::string stored =
      R"({"kind":"Secret","apiVersion":"v1","metadata":{"name":"x","namespace":"ns1","resourceVersion":"101",)"
      R"("labels":{"l":"1"},"managedFields":[{"manager":"m"}]},"immutable":false,"data":{"a":"YQ==","b":"Yg=="},"type":"t"})";
  transport_->On("GET", "/api/v1/namespaces/ns1/secrets/x", JsonResponse(200, stored));
  transport_->On(
      "PUT", "/api/v1/namespaces/ns1/secrets/x",
      JsonResponse(200, R"({"metadata":{"name":"x","namespace":"ns1","resourceVersion":"102"}})"));
  corev1::Secret secret;
  ASSERT_TRUE(client_->Get({"ns1", "x"}, secret).ok());
  // The edit goes to a deep copy, so the copy is tested too: labels, managedFields and the
  // explicit false of "immutable" must all survive it.
  corev1::Secret changed = secret.DeepCopy();
  changed.Data["a"] = SecretString("new");
  ASSERT_TRUE(client_->Update(changed).ok());
  // The answer to the PUT is taken over into the record, so a following update would carry version
  // 102 and not the outdated 101.
  EXPECT_EQ("102", changed.ObjectMeta.ResourceVersion);
  std::vector<HttpRequest> requests = objectRequests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("PUT", requests[1].method);
  EXPECT_EQ("/api/v1/namespaces/ns1/secrets/x", requests[1].path);
  std::string want = stored;
  // Builds the expected body from the stored text by swapping one value: "YQ==" is "a" and "bmV3"
  // is "new" in base64. The 4 is the length of the text being replaced.
  want.replace(want.find("YQ=="), 4, "bmV3");
  // Both sides are parsed first, so member order and spacing do not matter here, only names and
  // values.
  EXPECT_EQ(nlohmann::json::parse(want), nlohmann::json::parse(requests[1].body));
}

TEST_F(ClientTest, DeleteSendsNoBodyAndAcceptsEitherAnswer) {
  corev1::Secret secret;
  secret.ObjectMeta.Name = "x";
  secret.ObjectMeta.Namespace = "ns1";
  // Filled in to show that the content of the record does not leak into the request, whose body
  // must stay empty.
  secret.Data["ignored"] = SecretString("v");
  // A server may answer a delete with a Status, with the deleted object, or with an accepted code
  // and no body at all. The last one means success cannot depend on decoding the answer.
  const HttpResponse answers[] = {
      JsonResponse(
          200,
          R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Success","details":{"name":"x","kind":"secrets"}})"),
      JsonResponse(200, R"({"kind":"Secret","metadata":{"name":"x"}})"),
      JsonResponse(202, ""),
  };
  for (const HttpResponse& answer : answers) {
    SCOPED_TRACE(answer.body);
    transport_->ClearRequests();
    // Registering the same method and path again replaces the earlier answer, and the 404 after
    // the loop relies on that too.
    transport_->On("DELETE", "/api/v1/namespaces/ns1/secrets/x", answer);
    ASSERT_TRUE(client_->Delete(secret).ok());
    std::vector<HttpRequest> requests = objectRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("DELETE", requests[0].method);
    EXPECT_EQ("", requests[0].body);
    EXPECT_EQ((Headers{{"Accept", "application/json"}}), requests[0].headers);
  }
  transport_->On("DELETE", "/api/v1/namespaces/ns1/secrets/x",
                 StatusResponse(404, "NotFound", "secrets \"x\" not found"));
  Result<void> missing = client_->Delete(secret);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotFound(missing.error()));
}

TEST_F(ClientTest, UnregisteredTypeFailsBeforeAnyRequest) {
  Unregistered object;
  object.ObjectMeta.Name = "x";
  object.ObjectMeta.Namespace = "ns1";
  Result<void> r = client_->Get({"ns1", "x"}, object);
  ASSERT_FALSE(r.ok());
  // The text holds the full C++ name of the type, so renaming it or moving it to another namespace
  // changes the expected message.
  EXPECT_EQ(
      "no kind is registered for the type regsecret::kube::client_test::(anonymous namespace)::Unregistered in "
      "the scheme",
      r.error().message());
  EXPECT_FALSE(client_->Create(object).ok());
  EXPECT_FALSE(client_->Delete(object).ok());
  // Looks at the unfiltered log, so discovery is ruled out as well: the scheme is asked before the
  // mapper.
  EXPECT_THAT(transport_->Requests(), IsEmpty());
}

// An API that the cluster does not serve must be distinguishable from an object that does not
// exist, since callers may treat the two differently. The lookup fails in the mapper, before there
// is a path to send to.
TEST_F(ClientTest, MissingExportApiIsNoMatchAndSendsNoObjectRequest) {
  useCluster({false, "v2"});
  SecretExport secret_export;
  Result<void> get = client_->Get({"ns1", "x"}, secret_export);
  ASSERT_FALSE(get.ok());
  EXPECT_EQ("no matches for kind \"SecretExport\" in version \"" + kGroup + "/v1alpha1\"",
            get.error().message());
  Error wrapped = get.error().Wrap("failed to get existing secret export in the cluster");
  // Checked on the wrapped error because callers add context on the way up, and the kind has to
  // survive that.
  EXPECT_TRUE(IsNoMatch(wrapped));
  EXPECT_FALSE(IsNotFound(wrapped));
  SecretExportList exports;
  EXPECT_TRUE(IsNoMatch(client_->List(exports, {"ns1", "", ""}).error()));
  // The record has neither name nor namespace, yet the error is about the missing kind: the
  // mapping is looked up before the key is checked.
  EXPECT_TRUE(IsNoMatch(client_->Delete(secret_export).error()));
  // Uses the filtered log, because discovery requests are expected here.
  EXPECT_THAT(objectRequests(), IsEmpty());
  // The core group is still served.
  transport_->On("GET", "/api/v1/namespaces", JsonResponse(200, R"({"items":[]})"));
  corev1::NamespaceList namespaces;
  EXPECT_TRUE(client_->List(namespaces).ok());
}

// The counterpart of the missing API case: the API is served and the server itself answers 404, so
// the error must be not found and must not count as no match.
TEST_F(ClientTest, MissingExportIsNotFoundNotNoMatch) {
  transport_->On("GET", kExports + "/namespaces/ns1/secretexports/x",
                 StatusResponse(404, "NotFound", "secretexports." + kGroup + " \"x\" not found"));
  SecretExport secret_export;
  Result<void> r = client_->Get({"ns1", "x"}, secret_export);
  ASSERT_FALSE(r.ok());
  Error wrapped = r.error().Wrap("failed to get existing secret export in the cluster");
  EXPECT_TRUE(IsNotFound(wrapped));
  EXPECT_FALSE(IsNoMatch(wrapped));
  // Wrap puts the context in front, separated by ": ", and leaves the server's message unchanged.
  EXPECT_EQ("failed to get existing secret export in the cluster: secretexports." + kGroup +
                " \"x\" not found",
            wrapped.message());
}

// Names and namespaces become path segments, so a value such as ".." or "a/b" could address
// another resource. These are refused locally with a precise message.
TEST_F(ClientTest, RejectsBadKeysBeforeSending) {
  corev1::Secret secret;
  struct Case {
    std::function<Result<void>()> call;
    std::string want;
  };
  corev1::Secret unnamed;
  unnamed.ObjectMeta.Namespace = "ns1";
  corev1::Secret no_namespace;
  no_namespace.ObjectMeta.Name = "x";
  // Secrets are namespaced, so a name without a namespace is an error. Create words it differently
  // from Get and Delete. Update gets its key from the record's metadata, so an unnamed record
  // fails just like a Get with an empty name.
  const Case cases[] = {
      {[&] {
         return client_->Get({"", "x"}, secret);
       },
       "an empty namespace may not be set when a resource name is provided"},
      {[&] {
         return client_->Get({"ns1", ""}, secret);
       },
       "resource name may not be empty"},
      {[&] {
         return client_->Get({"ns1", "a/b"}, secret);
       },
       "invalid resource name \"a/b\": [may not contain '/']"},
      {[&] {
         return client_->Get({"ns1", ".."}, secret);
       },
       "invalid resource name \"..\": [may not be '..']"},
      {[&] {
         return client_->Get({"%", "x"}, secret);
       },
       "invalid namespace \"%\": [may not contain '%']"},
      {[&] { return client_->Create(no_namespace); },
       "an empty namespace may not be set during creation"},
      {[&] { return client_->Update(unnamed); }, "resource name may not be empty"},
      {[&] { return client_->Delete(no_namespace); },
       "an empty namespace may not be set when a resource name is provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<void> r = c.call();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(c.want, r.error().message());
  }
  EXPECT_THAT(objectRequests(), IsEmpty());
}

TEST_F(ClientTest, EscapesPathSegments) {
  corev1::Secret secret;
  // No answer is registered for this path, so the call is expected to fail. Only the path that was
  // sent matters.
  EXPECT_FALSE(client_->Get({"ns 1", "x?y#z"}, secret).ok());
  // In a path a space becomes %20, not the '+' used in queries. Unescaped, '?' would start the
  // query and '#' the fragment, cutting the name short.
  EXPECT_THAT(objectRequestLines(), ElementsAre("GET /api/v1/namespaces/ns%201/secrets/x%3Fy%23z"));
}

TEST_F(ClientTest, ReportsFailedAnswers) {
  corev1::Secret secret;
  secret.ObjectMeta.Name = "x";
  secret.ObjectMeta.Namespace = "ns1";
  secret.ObjectMeta.ResourceVersion = "1";
  transport_->On(
      "PUT", "/api/v1/namespaces/ns1/secrets/x",
      StatusResponse(
          409, "Conflict",
          "Operation cannot be fulfilled on secrets \"x\": the object has been modified"));
  Result<void> update = client_->Update(secret);
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(ErrorKind::kConflict, update.error().kind());
  // A failed update leaves the record alone, so it still holds the version that caused the
  // conflict.
  EXPECT_EQ("1", secret.ObjectMeta.ResourceVersion);

  // A success code carrying a failure Status is still a failure.
  transport_->On(
      "POST", "/api/v1/namespaces/ns1/secrets",
      JsonResponse(
          200,
          R"({"kind":"Status","status":"Failure","reason":"AlreadyExists","message":"secrets \"x\" already exists","code":409})"));
  Result<void> create = client_->Create(secret);
  ASSERT_FALSE(create.ok());
  // The kind follows the reason in the Status body, as the HTTP code of 200 says nothing about the
  // failure.
  EXPECT_EQ(ErrorKind::kAlreadyExists, create.error().kind());
  EXPECT_EQ("secrets \"x\" already exists", create.error().message());

  // A failure below HTTP, where no answer arrives at all. Its message reaches the caller without a
  // prefix.
  transport_->FailOn("GET", "/api/v1/namespaces/ns1/secrets/x", Error("connection refused"));
  Result<void> get = client_->Get({"ns1", "x"}, secret);
  ASSERT_FALSE(get.ok());
  EXPECT_EQ("connection refused", get.error().message());

  // An answer that does not decode leaves the record as it was.
  transport_->On("GET", "/api/v1/namespaces/ns1/secrets/x",
                 JsonResponse(200, R"({"metadata":{"name":5}})"));
  get = client_->Get({"ns1", "x"}, secret);
  ASSERT_FALSE(get.ok());
  EXPECT_EQ("json: cannot unmarshal number into Secret field metadata.name of type string",
            get.error().message());
  EXPECT_EQ("x", secret.ObjectMeta.Name);
}

// Reads the secrets with ListEach into a list, as List would fill it.
Result<corev1::SecretList> listEach(Client& client,
                                    const QuickItemDecoder<corev1::Secret>& quick = nullptr) {
  // ListEach fills this with the list's own members, such as its metadata, while the items go only
  // to the visitor. Both parts are needed to equal what List returns.
  corev1::SecretList list;
  std::vector<corev1::Secret> items;
  // The empty options ask for the secrets of all namespaces, which is the path the tests below
  // register.
  Result<void> r = client.ListEach<corev1::SecretList>(
      {},
      [&](corev1::Secret&& secret) -> Result<void> {
        items.push_back(std::move(secret));
        return {};
      },
      quick, &list);
  if (!r.ok()) return r.error();
  // The items are put in only after the whole answer was read without error, so a partial list is
  // never returned.
  list.Items = std::move(items);
  return list;
}

// Streaming has to find the item boundaries itself, in text that may be cut anywhere. Each answer
// is therefore read by List first, and ListEach must agree with it on the outcome for several
// piece sizes.
TEST_F(ClientTest, ListEachSeesWhatListSeesInAnyPieces) {
  struct Case {
    std::string name;
    HttpResponse answer;
  };
  // The first case aims at the boundary search: a ']' inside strings, escaped quotes, a null item
  // and a space before an item. The others cover absent or empty items, wrong types at the item,
  // list and top level, an empty body, and failures with and without a failing HTTP code.
  const Case cases[] = {
      {"items",
       JsonResponse(200, R"({"kind":"SecretList","metadata":{"resourceVersion":"9"},"items":[)"
                         R"({"metadata":{"name":"b","namespace":"x","managedFields":[{"f":"]"}]},)"
                         R"("data":{"k":"dg=="},"immutable":true},null,)"
                         R"( {"metadata":{"name":"a \"q\" ]"}}]})")},
      {"no items", JsonResponse(200, R"({"kind":"SecretList","items":[]})")},
      {"items missing", JsonResponse(200, R"({"kind":"SecretList"})")},
      {"item of another type", JsonResponse(200, R"({"items":[{},{"metadata":{"name":5}}]})")},
      {"item not an object", JsonResponse(200, R"({"items":[{},7]})")},
      {"list member of another type", JsonResponse(200, R"({"metadata":5,"items":[{}]})")},
      {"not an object", JsonResponse(200, R"([1])")},
      {"empty body", JsonResponse(200, "")},
      {"failure status", StatusResponse(403, "Forbidden", "secrets is forbidden")},
      {"failure status with a success code",
       JsonResponse(200, R"({"kind":"Status","status":"Failure","reason":"NotFound",)"
                         R"("message":"gone","code":404})")},
      {"plain text failure", testing::TextResponse(503, "try later")},
  };
  for (const Case& c : cases) {
    transport_->On("GET", "/api/v1/secrets", c.answer);
    // The inner loop of the previous case leaves the size at 7, so it is set back before List
    // produces the reference result.
    transport_->SetChunkSize(0);
    corev1::SecretList want;
    Result<void> listed = client_->List(want);
    // With pieces of one byte, every token longer than that is split, escapes included. Seven
    // makes the cuts fall at varying places within tokens.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(chunk));
      transport_->SetChunkSize(chunk);
      Result<corev1::SecretList> got = listEach(*client_);
      // Success must match before values are compared. On a mismatch, the message shown comes from
      // whichever call failed.
      ASSERT_EQ(listed.ok(), got.ok()) << (got.ok() ? listed.error() : got.error()).message();
      if (!listed.ok()) {
        EXPECT_EQ(listed.error().message(), got.error().message());
        EXPECT_EQ(listed.error().kind(), got.error().kind());
      } else {
        EXPECT_EQ(want, *got);
      }
    }
  }
}

TEST_F(ClientTest, ListEachReportsBrokenAnswers) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Positions are relative to the text that was parsed. The bad literal is at column 24 of its own
  // item, not of the list, hence the "items[0]" prefix. The missing comma is noticed at byte 18,
  // where the third item starts. In the cut-off list the items are already taken out, leaving 30
  // characters, so the end is reported at column 31 although the body has 35. The unquoted kind
  // lies outside the items and starts at column 9 of the list.
  const Case cases[] = {
      {R"({"items":[{"metadata":{"name":tru}}]})",
       "unable to decode the answer of the API server: items[0]: parse error at line 1, column "
       "24: syntax error while parsing value - invalid literal"},
      {R"({"items":[{},{}  {}]})",
       "unable to decode the answer of the API server: syntax error at byte 18 of the list: "
       "expected ',' or ']' after a list item"},
      {R"({"kind":"SecretList","items":[{},{})",
       "unable to decode the answer of the API server: parse error at line 1, column 31: syntax "
       "error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {R"({"kind":SecretList,"items":[]})",
       "unable to decode the answer of the API server: parse error at line 1, column 9: syntax "
       "error while parsing value - invalid literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    transport_->On("GET", "/api/v1/secrets", JsonResponse(200, c.body));
    Result<corev1::SecretList> got = listEach(*client_);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(c.want, got.error().message());
  }
}

TEST_F(ClientTest, ListEachStopsAtTheVisitorsErrorAndReturnsItAsItIs) {
  transport_->On("GET", "/api/v1/secrets",
                 JsonResponse(200, R"({"items":[{"metadata":{"name":"a"}},{},{}]})"));
  transport_->SetChunkSize(5);
  int visits = 0;
  Result<void> r =
      client_->ListEach<corev1::SecretList>({}, [&](corev1::Secret&& secret) -> Result<void> {
        ++visits;
        // The name in the message shows which item was being visited, and the kind is one the
        // client also produces itself, so a visitor's error keeps its kind too.
        return Error("stop at '" + secret.ObjectMeta.Name + "'", ErrorKind::kNotFound);
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("stop at 'a'", r.error().message());
  EXPECT_EQ(ErrorKind::kNotFound, r.error().kind());
  // The two remaining items are not visited once the visitor has returned an error.
  EXPECT_EQ(1, visits);
}

// The quick decoder is offered each item first. When it returns false, the item goes through the
// regular decoder, so a quick decoder may handle only the shapes it knows.
TEST_F(ClientTest, ListEachFallsBackWhenTheQuickDecoderRefuses) {
  transport_->On("GET", "/api/v1/secrets",
                 JsonResponse(200, R"({"items":[{"metadata":{"name":"slow"}},{"type":"quick"}]})"));
  std::vector<std::string> seen;
  Result<corev1::SecretList> got =
      listEach(*client_, [&](std::string_view json, corev1::Secret& out) {
        // Copies the text, because the view is not relied on after the decoder returns. The copies
        // later show that each item arrives whole, without commas or brackets of the list.
        seen.emplace_back(json);
        if (json.find("quick") == std::string_view::npos) {
          out.Type = "half-filled";  // a refusing decoder may leave anything behind
          return false;
        }
        out.Type = "from the quick decoder";
        return true;
      });
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(seen, ElementsAre(R"({"metadata":{"name":"slow"}})", R"({"type":"quick"})"));
  ASSERT_EQ(2u, got->Items.size());
  EXPECT_EQ("slow", got->Items[0].ObjectMeta.Name);
  // The "half-filled" left by the refusing decoder is gone, so the regular decoder must start from
  // a clean record and not from the one already touched.
  EXPECT_EQ("", got->Items[0].Type);
  // The JSON says "quick", so this value shows that an accepted result is kept and not decoded a
  // second time.
  EXPECT_EQ("from the quick decoder", got->Items[1].Type);
}

}  // namespace
}  // namespace client_test
}  // namespace regsecret::kube
