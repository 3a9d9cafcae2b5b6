/*
 * Drives ReadAhead against a fake transport and checks which requests go out and which answers can
 * still be taken afterwards. The fixture scripts two good answers and one connection failure; a
 * test starts reads, then takes them by identity and request. Reads run on threads of their own,
 * so the request log is compared after a Take has waited for the answer, or where nothing should
 * have been sent.
 */
#include "kube/read_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_transport.h"

namespace regsecret::kube {
namespace read_ahead_test {
namespace {

using ::testing::ElementsAre;
using testing::JsonResponse;

// A fake transport of one server: reads ahead through it are matched by
// this identity.
class ServerTransport : public testing::FakeTransport {
 public:
  explicit ServerTransport(std::string identity) : identity_(std::move(identity)) {}
  std::string Identity() const override { return identity_; }

 private:
  std::string identity_;
};

// The Accept header is part of what makes two requests equal: the same path asked for as JSON and
// as YAML counts as two reads.
HttpRequest get(const std::string& path, const std::string& accept = "application/json") {
  HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.headers.emplace_back("Accept", accept);
  return request;
}

// The path constants are initialised before the constructor body runs, so the body can already
// script answers for them.
class ReadAheadTest : public ::testing::Test {
 protected:
  ReadAheadTest() {
    transport_->On("GET", kSecret, JsonResponse(200, R"({"kind":"Secret"})"));
    transport_->On("GET", kExports, JsonResponse(200, R"({"kind":"SecretExportList"})"));
    transport_->FailOn("GET", kBroken, Error("connection refused"));
  }

  const std::string kSecret = "/api/v1/namespaces/a/secrets/reg";
  const std::string kExports = "/apis/export.example/v1alpha1/namespaces/a/secretexports";
  const std::string kBroken = "/api/v1/namespaces";
  std::shared_ptr<ServerTransport> transport_ = std::make_shared<ServerTransport>("server-1");
  ReadAhead ahead_;
};

TEST_F(ReadAheadTest, OneReadServesEveryEqualRequestOfTheSameServer) {
  ahead_.Start(transport_, get(kSecret));
  ahead_.Start(transport_, get(kSecret));  // already under way
  // Taking an answer does not use it up: the second round gets the same body with no new request.
  for (int i = 0; i < 2; ++i) {
    std::optional<Result<HttpResponse>> taken = ahead_.Take("server-1", get(kSecret));
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->ok());
    EXPECT_EQ(R"({"kind":"Secret"})", (*taken)->body);
  }
  EXPECT_THAT(transport_->RequestLines(), ElementsAre("GET " + kSecret));
  EXPECT_FALSE(ahead_.Take("server-2", get(kSecret)).has_value()) << "another server";
  EXPECT_FALSE(ahead_.Take("server-1", get(kSecret, "application/yaml")).has_value())
      << "another answer asked for";
  EXPECT_FALSE(ahead_.Take("server-1", get(kExports)).has_value()) << "never started";
}

TEST_F(ReadAheadTest, AFailedReadIsTheSameFailureForWhoeverTakesIt) {
  ahead_.Start(transport_, get(kBroken));
  // Two layers come back: the optional says that a read was started, the Result inside it says how
  // that read ended.
  std::optional<Result<HttpResponse>> taken = ahead_.Take("server-1", get(kBroken));
  ASSERT_TRUE(taken.has_value());
  ASSERT_FALSE(taken->ok());
  EXPECT_EQ("connection refused", taken->error().message());
}

TEST_F(ReadAheadTest, OnlyReadsAreSentAheadAndOnlyThroughAServerWithAnIdentity) {
  HttpRequest put = get(kSecret);
  put.method = "PUT";
  put.body = "{}";
  ahead_.Start(transport_, put);
  // A plain FakeTransport has no identity to match a later Take by, so Start leaves this one
  // alone.
  ahead_.Start(std::make_shared<testing::FakeTransport>(), get(kSecret));
  EXPECT_THAT(transport_->RequestLines(), ::testing::IsEmpty());
  EXPECT_FALSE(ahead_.Take("server-1", put).has_value());
}

TEST_F(ReadAheadTest, AWriteForgetsTheReadsOfItsResourceOnly) {
  struct Case {
    std::string written;
    bool secret_kept;
    bool exports_kept;
  };
  const Case cases[] = {
      {"/api/v1/namespaces/a/secrets/reg", false, true},
      {"/api/v1/namespaces/b/secrets", false, true},  // another namespace, the same resource
      {"/apis/export.example/v1alpha1/namespaces/a/secretexports/reg", true, false},
      {"/api/v1/namespaces/a", true, true},  // a namespace, not what is in it
      {"/version", false, false},            // no resource named: everything goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The cases share one ReadAhead. An answer kept by the previous case would make Start skip the
    // read, so each round begins with none.
    ahead_.Forget();
    ahead_.Start(transport_, get(kSecret));
    ahead_.Start(transport_, get(kExports));
    // Writing to secrets in namespace b, for example, drops the read of kSecret in namespace a but
    // keeps the one of kExports. It may run while both reads are still coming.
    ahead_.ForgetResourceOf(c.written);
    EXPECT_EQ(c.secret_kept, ahead_.Take("server-1", get(kSecret)).has_value());
    EXPECT_EQ(c.exports_kept, ahead_.Take("server-1", get(kExports)).has_value());
  }
  ahead_.Start(transport_, get(kSecret));
  ahead_.Forget();
  EXPECT_FALSE(ahead_.Take("server-1", get(kSecret)).has_value());
}

}  // namespace
}  // namespace read_ahead_test
}  // namespace regsecret::kube
