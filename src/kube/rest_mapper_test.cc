/*
 * Checks how kinds resolve to resources and, just as closely, which discovery requests that costs,
 * by comparing the log of a fake transport with the expected paths in order. The first fixture
 * keeps discovery in memory; the second one adds a folder of files and stands for several
 * processes run one after another. ServeDiscovery scripts a server: its first option says whether
 * the export group is served, its second names the aggregated discovery version, empty for the
 * older form. Since discovery is remembered by the cache, tests that loop over server forms make a
 * new cache and transport for each round.
 */
#include "kube/rest_mapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exportapi/v1alpha1/register.h"
#include "testing/fake_transport.h"
#include "testing/scratch_dir.h"

namespace regsecret::kube {
namespace rest_mapper_test {
namespace {

using testing::DiscoveryOptions;
using ::testing::ElementsAre;
using testing::FakeTransport;
using testing::JsonResponse;
using testing::ServeDiscovery;
using testing::TextResponse;

const std::string kGroup(exportapi::v1alpha1::kGroupName);
// Built from kGroup during static initialisation, so it must stay below it.
const std::string kExportPath = "/apis/" + kGroup + "/v1alpha1?timeout=32s";

class RESTMapperTest : public ::testing::Test {
 protected:
  RESTMapperTest() { config_.host = "https://cluster.example:6443"; }

  // Mappers made here share config_ and cache_, so a later one starts with what an earlier one has
  // read unless a test changes config_ in between. The transport is taken by value: the caller's
  // pointer stays usable for reading the request log.
  std::unique_ptr<RESTMapper> newMapper(std::shared_ptr<FakeTransport> transport) {
    Result<std::unique_ptr<RESTMapper>> mapper =
        NewDynamicRESTMapper(config_, std::move(transport), cache_);
    EXPECT_TRUE(mapper.ok());
    return std::move(mapper).value();
  }

  // "resource namespaced" for a kind, or the error text.
  std::string resolve(RESTMapper& mapper, const GroupVersionKind& gvk) {
    Result<RESTMapping> mapping = mapper.RESTMappingFor(gvk);
    if (!mapping.ok()) return mapping.error().message();
    return mapping->Resource.Resource + (mapping->Namespaced ? " namespaced" : " cluster");
  }

  RestConfig config_;
  DiscoveryCache cache_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  // The empty group is the core one, whose resources are read from /api/v1 and not from below
  // /apis.
  const GroupVersionKind secret_{"", "v1", "Secret"};
  const GroupVersionKind namespace_list_{"", "v1", "NamespaceList"};
  const GroupVersionKind export_{kGroup, "v1alpha1", "SecretExport"};
  const GroupVersionKind export_list_{kGroup, "v1alpha1", "SecretExportList"};
};

TEST_F(RESTMapperTest, AggregatedDiscoveryAnswersEveryKindFromTwoRequests) {
  for (std::string version : {"v2", "v2beta1"}) {
    SCOPED_TRACE(version);
    // With the cache of the first round, the second would be answered from memory and its request
    // list would be empty.
    DiscoveryCache cache;
    auto transport = std::make_shared<FakeTransport>();
    ServeDiscovery(*transport, {true, version});
    Result<std::unique_ptr<RESTMapper>> mapper = NewDynamicRESTMapper(config_, transport, cache);
    ASSERT_TRUE(mapper.ok());
    EXPECT_EQ("secrets namespaced", resolve(**mapper, secret_));
    EXPECT_EQ("namespaces cluster", resolve(**mapper, namespace_list_));
    EXPECT_EQ("secretexports namespaced", resolve(**mapper, export_));
    EXPECT_EQ("secretexports namespaced", resolve(**mapper, export_list_));
    // Four lookups in two groups cost two requests, because the aggregated documents already carry
    // the resources of their group versions.
    EXPECT_THAT(transport->RequestLines(),
                ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s"));
    for (const HttpRequest& request : transport->Requests()) {
      // The limit of 32 seconds is given twice: as a query parameter for the server and as the
      // timeout of the request itself.
      EXPECT_EQ(32, request.timeout_seconds);
      // One Accept value offers both aggregated versions and then plain JSON, so a single request
      // suits newer and older servers. ElementsAre also proves that no other header is sent.
      EXPECT_THAT(
          request.headers,
          ElementsAre(std::pair<std::string, std::string>(
              "Accept",
              "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
              "application/"
              "json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json")));
    }
  }
}

TEST_F(RESTMapperTest, OlderServersAreReadOneGroupVersionAtATime) {
  ServeDiscovery(*transport_, {true, ""});
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);
  EXPECT_EQ("secretexports namespaced", resolve(*mapper, export_list_));
  EXPECT_EQ("secrets namespaced", resolve(*mapper, secret_));
  EXPECT_EQ("namespaces cluster", resolve(*mapper, namespace_list_));
  EXPECT_EQ("secretexports namespaced", resolve(*mapper, export_));
  // The first lookup reads the two group documents and the export group version. The Secret lookup
  // adds /api/v1, and the last two lookups find their lists already read.
  EXPECT_THAT(transport_->RequestLines(),
              ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s", "GET " + kExportPath,
                          "GET /api/v1?timeout=32s"));
  // Index 3 is the /api/v1 read: requests for a single group version carry the same limit as the
  // group documents.
  EXPECT_EQ(32, transport_->Requests()[3].timeout_seconds);
}

TEST_F(RESTMapperTest, AggregatedAnswerToOnlyOneDocumentFallsBackToGroupVersions) {
  ServeDiscovery(*transport_, {true, "v2"});
  // Replaces the aggregated /api answer that ServeDiscovery has just scripted, so this must come
  // second. /apis stays aggregated, and the core resources then have to come from /api/v1.
  transport_->On("GET", "/api?timeout=32s",
                 JsonResponse(200, R"({"kind":"APIVersions","versions":["v1"]})"));
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);
  EXPECT_EQ("secrets namespaced", resolve(*mapper, secret_));
  EXPECT_THAT(
      transport_->RequestLines(),
      ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s", "GET /api/v1?timeout=32s"));
}

TEST_F(RESTMapperTest, MissingExportGroupIsNoMatch) {
  const std::string want =
      "no matches for kind \"SecretExport\" in version \"" + kGroup + "/v1alpha1\"";
  for (std::string version : {"v2", ""}) {
    SCOPED_TRACE("aggregated " + version);
    DiscoveryCache cache;
    auto transport = std::make_shared<FakeTransport>();
    ServeDiscovery(*transport, {false, version});
    Result<std::unique_ptr<RESTMapper>> mapper = NewDynamicRESTMapper(config_, transport, cache);
    ASSERT_TRUE(mapper.ok());
    // Both kinds need the same missing group version, so the second turn is a repeated miss. The
    // request lists below depend on there being exactly two.
    for (const GroupVersionKind& gvk : {export_, export_list_}) {
      Result<RESTMapping> mapping = (*mapper)->RESTMappingFor(gvk);
      ASSERT_FALSE(mapping.ok());
      EXPECT_EQ(ErrorKind::kNoMatch, mapping.error().kind());
      EXPECT_EQ(want, mapping.error().message());  // a list is named by its items' kind
    }
    // A miss in one group must leave the others usable.
    EXPECT_EQ("secrets namespaced", resolve(**mapper, secret_));
    if (version.empty()) {
      // The older form lists no resources, so the group version is asked for
      // each time; its 404 means "not served".
      EXPECT_THAT(transport->RequestLines(),
                  ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s", "GET " + kExportPath,
                              "GET " + kExportPath, "GET /api/v1?timeout=32s"));
    } else {
      // The aggregated documents answer the first miss; a later miss asks for
      // the group version, so an API installed meanwhile would be found.
      EXPECT_THAT(transport->RequestLines(),
                  ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s", "GET " + kExportPath));
    }
  }
}

TEST_F(RESTMapperTest, KindNotServedInItsGroupVersionIsNoMatch) {
  ServeDiscovery(*transport_, {true, "v2"});
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);
  // Here the group version is served and its list is found, but no resource in it has this kind.
  Result<RESTMapping> mapping = mapper->RESTMappingFor({kGroup, "v1alpha1", "SecretImport"});
  ASSERT_FALSE(mapping.ok());
  EXPECT_TRUE(IsNoMatch(mapping.error()));
  EXPECT_EQ("no matches for kind \"SecretImport\" in version \"" + kGroup + "/v1alpha1\"",
            mapping.error().message());
  // Another version of a served group is not served either.
  EXPECT_TRUE(IsNoMatch(mapper->RESTMappingFor({kGroup, "v1", "SecretExport"}).error()));
}

TEST_F(RESTMapperTest, StaleAggregatedVersionIsReadOnItsOwn) {
  ServeDiscovery(*transport_, {true, "v2"});
  // Overrides the /apis answer with one that names the group version as stale and gives no
  // resources for it. The raw strings break off inside the quotes of "name", so kGroup lands there
  // as a JSON string.
  transport_->On("GET", "/apis?timeout=32s",
                 {200,
                  {{"content-type",
                    "application/json; as=APIGroupDiscoveryList; v=v2; g=apidiscovery.k8s.io"}},
                  R"({"kind":"APIGroupDiscoveryList","items":[{"metadata":{"name":")" + kGroup +
                      R"("},"versions":[{"version":"v1alpha1","freshness":"Stale"}]}]})"});
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);
  EXPECT_EQ("secretexports namespaced", resolve(*mapper, export_));
  EXPECT_EQ("secrets namespaced", resolve(*mapper, secret_));
  // Just the stale group version is read on its own; the Secret still comes from the aggregated
  // /api document, so there is no request for /api/v1.
  EXPECT_THAT(transport_->RequestLines(),
              ElementsAre("GET /api?timeout=32s", "GET /apis?timeout=32s", "GET " + kExportPath));
}

TEST_F(RESTMapperTest, MappersOfOneServerShareOneDiscovery) {
  ServeDiscovery(*transport_, {true, ""});
  std::unique_ptr<RESTMapper> first = newMapper(transport_);
  std::unique_ptr<RESTMapper> second = newMapper(transport_);
  EXPECT_EQ("secretexports namespaced", resolve(*first, export_));
  EXPECT_EQ("secretexports namespaced", resolve(*second, export_list_));
  // Three requests are what one mapper needs: /api, /apis and the export group version. The second
  // mapper adds none, although it asks for the list kind.
  EXPECT_EQ(3u, transport_->Requests().size());

  // Other credentials for the same server read discovery again.
  config_.bearer_token = SecretString("another-token");
  // The token has to change before the mapper is built, because the identity is worked out from
  // the configuration at that moment. The cache is the same, yet all three reads are made again, 3
  // + 3 = 6.
  std::unique_ptr<RESTMapper> third = newMapper(transport_);
  EXPECT_EQ("secretexports namespaced", resolve(*third, export_));
  EXPECT_EQ(6u, transport_->Requests().size());
}

TEST_F(RESTMapperTest, ReportsDiscoveryFailuresWithContext) {
  struct Case {
    std::string name;
    std::string path;
    // Holds either an HTTP answer or a connection error, so that both sorts of failure fit in one
    // table.
    Result<HttpResponse> answer;
    std::string want;
    ErrorKind kind;
  };
  // The cases break discovery at its successive steps: /api, then /apis, then the group version
  // itself. The start of the message tells which step failed. A 404 for /apis is kNotFound and not
  // kNoMatch: without that document nothing is known about any kind.
  const Case cases[] = {
      {"unauthorized", "/api?timeout=32s",
       testing::StatusResponse(401, "Unauthorized", "Unauthorized"),
       "failed to get server groups: the server has asked for the client to provide credentials",
       ErrorKind::kUnauthorized},
      {"connection", "/api?timeout=32s",
       Error("dial tcp 127.0.0.1:6443: connect: connection refused"),
       "failed to get server groups: dial tcp 127.0.0.1:6443: connect: connection refused",
       ErrorKind::kOther},
      {"no /apis", "/apis?timeout=32s", TextResponse(404, "404 page not found"),
       "failed to get server groups: the server could not find the requested resource",
       ErrorKind::kNotFound},
      {"bad JSON", "/apis?timeout=32s", JsonResponse(200, "{"),
       "failed to get server groups: parse error at line 1, column 2: syntax error while parsing "
       "object key - "
       "unexpected end of input; expected string literal",
       ErrorKind::kOther},
      {"group version", kExportPath, TextResponse(500, "boom"),
       "failed to get API group resources: unable to retrieve the complete list of server APIs: " +
           kGroup +
           "/v1alpha1: an error on the server (\"boom\") has prevented the request from succeeding",
       ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveryCache cache;
    auto transport = std::make_shared<FakeTransport>();
    // The older form is needed for the last case: with aggregated documents the export group
    // version would not be read on its own. The answer of the case then replaces one of the
    // scripted ones.
    ServeDiscovery(*transport, {true, ""});
    // An error cannot be scripted as an answer, so the two sorts of failure take different calls.
    if (c.answer.ok()) {
      transport->On("GET", c.path, *c.answer);
    } else {
      transport->FailOn("GET", c.path, c.answer.error());
    }
    Result<std::unique_ptr<RESTMapper>> mapper = NewDynamicRESTMapper(config_, transport, cache);
    ASSERT_TRUE(mapper.ok());
    // Resolving the export kind passes through all three steps, so whichever path the case breaks
    // is reached.
    Result<RESTMapping> mapping = (*mapper)->RESTMappingFor(export_);
    ASSERT_FALSE(mapping.ok());
    EXPECT_EQ(c.want, mapping.error().message());
    EXPECT_EQ(c.kind, mapping.error().kind());
  }
}

TEST_F(RESTMapperTest, ServerWithoutGroupsIsAnError) {
  // ServeDiscovery is not called here, so this is the one scripted path. The missing core group
  // alone is tolerated; it is having no group at all that fails.
  transport_->On("GET", "/apis?timeout=32s",
                 JsonResponse(200, R"({"kind":"APIGroupList","groups":[]})"));
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);  // /api answers 404: no core group
  Result<RESTMapping> mapping = mapper->RESTMappingFor(secret_);
  ASSERT_FALSE(mapping.ok());
  EXPECT_EQ("received an empty API groups list", mapping.error().message());
}

// Each process has a discovery cache of its own; with files in one folder,
// what the first learnt the next ones know.
class RESTMapperFileTest : public RESTMapperTest {
 protected:
  // A mapper as a new process makes it, over `transport`.
  std::unique_ptr<RESTMapper> newProcessMapper(std::shared_ptr<FakeTransport> transport) {
    // A new cache has nothing in memory, so what it knows at first can come from the folder alone.
    // Earlier caches stay in the vector until the test ends.
    processes_.push_back(std::make_unique<DiscoveryCache>());
    // Set before the mapper is built, as the mapper takes its discovery from the cache at that
    // point.
    processes_.back()->KeepFilesIn(folder_.path());
    Result<std::unique_ptr<RESTMapper>> mapper =
        NewDynamicRESTMapper(config_, std::move(transport), *processes_.back());
    EXPECT_TRUE(mapper.ok());
    return std::move(mapper).value();
  }

  // Runs a first process that reads discovery the usual way and keeps it.
  void learn(const DiscoveryOptions& options) {
    // A transport of its own keeps the requests made while learning out of the log of transport_,
    // which the tests compare.
    auto transport = std::make_shared<FakeTransport>();
    ServeDiscovery(*transport, options);
    std::unique_ptr<RESTMapper> first = newProcessMapper(transport);
    // One kind of each group is resolved because an older server is read one group version at a
    // time; with a single lookup the other list would not be learnt.
    EXPECT_EQ("secretexports namespaced", resolve(*first, export_list_));
    EXPECT_EQ("secrets namespaced", resolve(*first, secret_));
  }

  // Declared before processes_, so the caches are destroyed first and the folder after them.
  testing::ScratchDir folder_{"discovery_files"};
  std::vector<std::unique_ptr<DiscoveryCache>> processes_;
};

TEST_F(RESTMapperFileTest, ALaterProcessConfirmsTheExportGroupWithOneReadAndAsksNothingMore) {
  for (std::string version : {"v2", ""}) {
    SCOPED_TRACE("aggregated " + version);
    // The folder is not emptied between rounds, so the second one starts with the files of the
    // first still there.
    learn({true, version});
    ServeDiscovery(*transport_, {true, version});
    std::unique_ptr<RESTMapper> later = newProcessMapper(transport_);
    EXPECT_EQ("namespaces cluster", resolve(*later, namespace_list_));
    EXPECT_EQ("secrets namespaced", resolve(*later, secret_));
    EXPECT_THAT(transport_->RequestLines(), ::testing::IsEmpty()) << "the core group as kept";
    EXPECT_EQ("secretexports namespaced", resolve(*later, export_));
    EXPECT_EQ("secretexports namespaced", resolve(*later, export_list_));
    // One read covers both export lookups: once confirmed, the list holds for the rest of this
    // process.
    EXPECT_THAT(transport_->RequestLines(), ElementsAre("GET " + kExportPath));
    // The log has to be empty again before the next round, which expects no requests for the core
    // group.
    transport_->ClearRequests();
  }
}

TEST_F(RESTMapperFileTest, AGroupGoneSinceIsFoundMissingTheUsualWay) {
  const std::string want =
      "no matches for kind \"SecretExport\" in version \"" + kGroup + "/v1alpha1\"";
  learn({true, ""});
  // The kept file still lists the export group, but the server no longer serves it.
  ServeDiscovery(*transport_, {false, ""});
  std::unique_ptr<RESTMapper> later = newProcessMapper(transport_);
  Result<RESTMapping> mapping = later->RESTMappingFor(export_);
  ASSERT_FALSE(mapping.ok());
  EXPECT_EQ(ErrorKind::kNoMatch, mapping.error().kind());
  EXPECT_EQ(want, mapping.error().message());
  // The first read tries to confirm the kept list and fails. Discovery then starts over with the
  // two group documents, and the last read is the usual one for a group version that the older
  // form leaves open.
  EXPECT_THAT(transport_->RequestLines(),
              ElementsAre("GET " + kExportPath, "GET /api?timeout=32s", "GET /apis?timeout=32s",
                          "GET " + kExportPath));
  // Not served is never kept: installed again, it is found by the next process.
  ServeDiscovery(*transport_, {true, ""});
  // The temporary mapper lives until the end of the full expression, long enough for resolve to
  // use it.
  EXPECT_EQ("secretexports namespaced", resolve(*newProcessMapper(transport_), export_));
}

TEST_F(RESTMapperFileTest, AFailedConfirmationIsReportedAsWithoutTheFile) {
  learn({true, "v2"});
  // Both the confirming read and the /api read after it fail. The message expected below is that
  // of /api, so the failed confirmation is not what the user sees.
  transport_->FailOn("GET", kExportPath, Error("dial tcp 127.0.0.1:6443: connect: connection refused"));
  transport_->FailOn("GET", "/api?timeout=32s",
                     Error("dial tcp 127.0.0.1:6443: connect: connection refused"));
  Result<RESTMapping> mapping = newProcessMapper(transport_)->RESTMappingFor(export_);
  ASSERT_FALSE(mapping.ok());
  EXPECT_EQ("failed to get server groups: dial tcp 127.0.0.1:6443: connect: connection refused",
            mapping.error().message());
}

TEST_F(RESTMapperFileTest, KnownMappingsNeedNoRequestAndUnknownOnesNone) {
  std::unique_ptr<RESTMapper> fresh = newProcessMapper(transport_);
  // Nothing has been learnt yet, so the folder has no file to answer from.
  EXPECT_FALSE(fresh->KnownMappingFor(export_).has_value());
  learn({true, ""});
  // Made after learn, as a process started later would be, so that it can find the files written
  // meanwhile.
  std::unique_ptr<RESTMapper> later = newProcessMapper(transport_);
  std::optional<RESTMapping> known = later->KnownMappingFor(export_list_);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ("secretexports", known->Resource.Resource);
  EXPECT_TRUE(known->Namespaced);
  // The list is known but lacks this kind. That gives nothing, just like an unknown group version,
  // where RESTMappingFor would return a no-match error.
  EXPECT_FALSE(later->KnownMappingFor({kGroup, "v1alpha1", "SecretImport"}).has_value());
  // A fake transport has no identity: nothing is sent ahead through it.
  EXPECT_THAT(transport_->RequestLines(), ::testing::IsEmpty());
}

TEST_F(RESTMapperTest, BuildingSendsNothingAndNeedsAHost) {
  std::unique_ptr<RESTMapper> mapper = newMapper(transport_);
  EXPECT_TRUE(transport_->Requests().empty());
  // The earlier mapper is not affected: the host is checked when a mapper is built, before any
  // discovery is looked up for it.
  config_.host.clear();
  Result<std::unique_ptr<RESTMapper>> bad = NewDynamicRESTMapper(config_, transport_, cache_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ("host must be a URL or a host:port pair", bad.error().message());
}

}  // namespace
}  // namespace rest_mapper_test
}  // namespace regsecret::kube
