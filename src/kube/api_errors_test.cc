/*
 * Checks how failed API answers become errors, comparing the exact message and the ErrorKind. A
 * failure Status in the answer to an object request supplies the text; other bodies get one made
 * up from the HTTP code, ending in the request target. Discovery answers get made-up texts without
 * a target. A decoded body is an error only when it is a failure Status, even under HTTP 200. The
 * larger tests are tables run through one loop, so a new case there is a new row.
 */
#include "kube/api_errors.h"

#include <gtest/gtest.h>

#include "testing/fake_transport.h"

namespace regsecret::kube {
namespace api_errors_test {
namespace {

using testing::JsonResponse;
using testing::StatusResponse;
using testing::TextResponse;

// One table row: the answer and target fed to ErrorFromResponse, with the message and kind it must
// give. Rows are filled by position, so moving a field shifts the values in both tables.
struct Case {
  std::string name;
  // Some rows build this in place as {status, {}, body}, which is an answer that names no content
  // type.
  HttpResponse response;
  RequestTarget target;
  std::string want_message;
  ErrorKind want_kind;
};

// Made-up texts for this target end in " (get secrets x)": the method in lower case, then resource
// and name.
const RequestTarget kGetSecret{"GET", "secrets", "x"};
// With no name the suffix stops after the resource. The method matters too: a 409 to a POST
// without a Status is kAlreadyExists.
const RequestTarget kPostExports{"POST", "secretexports.export.zol.dev", ""};

// A message from a Status gets no target appended, and the kind is settled by the reason first,
// the code second. So 404 with "Gone" is kOther, because that reason is a known one, while 404
// with "SomethingNew" or an empty reason falls back to the code and is kNotFound.
TEST(ErrorFromResponseTest, UsesStatusBodiesVerbatim) {
  // The row without a content type shows that a Status is recognized from the body alone. In the
  // last row the message is empty: the text then comes from the 404 code, yet still without " (get
  // secrets x)".
  const Case cases[] = {
      {"not found", StatusResponse(404, "NotFound", "secrets \"x\" not found"), kGetSecret,
       "secrets \"x\" not found", ErrorKind::kNotFound},
      {"already exists", StatusResponse(409, "AlreadyExists", "secrets \"x\" already exists"),
       kPostExports, "secrets \"x\" already exists", ErrorKind::kAlreadyExists},
      {"conflict",
       StatusResponse(409, "Conflict",
                      "Operation cannot be fulfilled on secrets \"x\": the object has been "
                      "modified; please apply "
                      "your changes to the latest version and try again"),
       kGetSecret,
       "Operation cannot be fulfilled on secrets \"x\": the object has been modified; please apply "
       "your changes to "
       "the latest version and try again",
       ErrorKind::kConflict},
      {"forbidden",
       StatusResponse(403, "Forbidden",
                      "namespaces is forbidden: User \"u\" cannot list resource \"namespaces\" in "
                      "API group \"\" at "
                      "the cluster scope"),
       kGetSecret,
       "namespaces is forbidden: User \"u\" cannot list resource \"namespaces\" in API group \"\" "
       "at the cluster "
       "scope",
       ErrorKind::kForbidden},
      {"unauthorized", StatusResponse(401, "Unauthorized", "Unauthorized"), kGetSecret,
       "Unauthorized", ErrorKind::kUnauthorized},
      {"invalid",
       StatusResponse(422, "Invalid",
                      "Secret \"x\" is invalid: data[.dockerconfigjson]: Required value"),
       kGetSecret, "Secret \"x\" is invalid: data[.dockerconfigjson]: Required value",
       ErrorKind::kInvalid},
      // The kind comes from the reason, whatever the text says.
      {"reason wins over text", StatusResponse(404, "Gone", "not found at all"), kGetSecret,
       "not found at all", ErrorKind::kOther},
      {"404 with unknown reason", StatusResponse(404, "SomethingNew", "gone away"), kGetSecret,
       "gone away", ErrorKind::kNotFound},
      {"404 without reason",
       StatusResponse(404, "", "the server could not find the requested resource"), kGetSecret,
       "the server could not find the requested resource", ErrorKind::kNotFound},
      {"409 with unknown reason", StatusResponse(409, "", "busy"), kGetSecret, "busy",
       ErrorKind::kConflict},
      {"internal error", StatusResponse(500, "InternalError", "Internal error occurred: etcd"),
       kGetSecret, "Internal error occurred: etcd", ErrorKind::kOther},
      {"no content type",
       {404, {}, StatusResponse(404, "NotFound", "secrets \"x\" not found").body},
       kGetSecret,
       "secrets \"x\" not found",
       ErrorKind::kNotFound},
      {"empty message", StatusResponse(404, "NotFound", ""), kGetSecret,
       "the server could not find the requested resource", ErrorKind::kNotFound},
  };
  for (const Case& c : cases) {
    // The checks are shared by all rows, so without the trace a failure would not tell which row
    // broke.
    SCOPED_TRACE(c.name);
    Error error = ErrorFromResponse(c.response, c.target);
    EXPECT_EQ(c.want_message, error.message());
    EXPECT_EQ(c.want_kind, error.kind());
  }
}

// Without a failure Status the code picks the sentence, and plain text in the body counts for some
// codes only. For 500 and 502 it is quoted inside the sentence, for 403 and 415 it becomes the
// message, and for 400, 404 and 418 it is dropped.
TEST(ErrorFromResponseTest, MakesUpTextsForOtherBodies) {
  // Quoted text is trimmed and escaped: the 500 body loses its outer blanks, and byte 1 in the 502
  // body shows as \x01. JSON that is not a Status reads "unknown" under 403 and 500. A 403 body of
  // blanks counts as empty. For 409 the method decides the kind: POST gives kAlreadyExists, PUT
  // kConflict.
  const Case cases[] = {
      {"404 page", TextResponse(404, "404 page not found\n"), kGetSecret,
       "the server could not find the requested resource (get secrets x)", ErrorKind::kNotFound},
      {"404 on a collection", TextResponse(404, "404 page not found"), kPostExports,
       "the server could not find the requested resource (post secretexports.export.zol.dev)",
       ErrorKind::kNotFound},
      {"500 JSON not a Status", JsonResponse(500, R"({"error":"boom"})"), kGetSecret,
       "an error on the server (\"unknown\") has prevented the request from succeeding (get "
       "secrets x)",
       ErrorKind::kOther},
      {"500 text", TextResponse(500, "  boom \"happened\"\n"), kGetSecret,
       "an error on the server (\"boom \\\"happened\\\"\") has prevented the request from "
       "succeeding (get secrets x)",
       ErrorKind::kOther},
      {"502 no content type",
       {502, {}, "bad\tgateway\x01"},
       kGetSecret,
       "an error on the server (\"bad\\tgateway\\x01\") has prevented the request from succeeding "
       "(get secrets x)",
       ErrorKind::kOther},
      {"400", TextResponse(400, "x"), kGetSecret,
       "the server rejected our request for an unknown reason (get secrets x)", ErrorKind::kOther},
      {"401", JsonResponse(401, "{}"), kGetSecret,
       "the server has asked for the client to provide credentials (get secrets x)",
       ErrorKind::kUnauthorized},
      {"403 text", TextResponse(403, "forbidden: no way"), kGetSecret,
       "forbidden: no way (get secrets x)", ErrorKind::kForbidden},
      {"403 JSON", JsonResponse(403, "{}"), kGetSecret, "unknown (get secrets x)",
       ErrorKind::kForbidden},
      // Found by fuzzing: an empty text gave an error that said nothing.
      {"403 empty", TextResponse(403, " \n"), kGetSecret,
       "the server responded with the status code 403 but did not return more information (get "
       "secrets x)",
       ErrorKind::kForbidden},
      {"405", TextResponse(405, ""), kGetSecret,
       "the server does not allow this method on the requested resource (get secrets x)",
       ErrorKind::kOther},
      {"406 empty", TextResponse(406, ""), kGetSecret,
       "the server was unable to respond with a content type that the client supports (get secrets "
       "x)",
       ErrorKind::kOther},
      {"409 on create", TextResponse(409, ""), kPostExports,
       "the server reported a conflict (post secretexports.export.zol.dev)",
       ErrorKind::kAlreadyExists},
      {"409 on update",
       TextResponse(409, ""),
       {"PUT", "secrets", "x"},
       "the server reported a conflict (put secrets x)",
       ErrorKind::kConflict},
      {"415", TextResponse(415, "use JSON"), kGetSecret, "use JSON (get secrets x)",
       ErrorKind::kOther},
      {"422", TextResponse(422, ""), kGetSecret,
       "the server rejected our request due to an error in our request (get secrets x)",
       ErrorKind::kInvalid},
      {"429", TextResponse(429, ""), kGetSecret,
       "the server has received too many requests and has asked us to try again later (get secrets "
       "x)",
       ErrorKind::kOther},
      {"503", TextResponse(503, ""), kGetSecret,
       "the server is currently unable to handle the request (get secrets x)", ErrorKind::kOther},
      {"504", TextResponse(504, ""), kGetSecret,
       "the server was unable to return a response in the time allotted, but may still be "
       "processing the request "
       "(get secrets x)",
       ErrorKind::kOther},
      {"418", TextResponse(418, "teapot"), kGetSecret,
       "the server responded with the status code 418 but did not return more information (get "
       "secrets x)",
       ErrorKind::kOther},
      {"Status with success in an error",
       JsonResponse(404, R"({"kind":"Status","status":"Success"})"), kGetSecret,
       "the server could not find the requested resource (get secrets x)", ErrorKind::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error = ErrorFromResponse(c.response, c.target);
    EXPECT_EQ(c.want_message, error.message());
    EXPECT_EQ(c.want_kind, error.kind());
  }
}

// The limit applies to the quoted body, not to the whole message: 3000 bytes go in, 2048 come out,
// and nothing marks the cut.
TEST(ErrorFromResponseTest, QuotesAtMost2048BytesOfText) {
  // A target with neither resource nor name adds no suffix, although its method is set.
  Error error = ErrorFromResponse(TextResponse(500, std::string(3000, 'a')), {"GET", "", ""});
  EXPECT_EQ("an error on the server (\"" + std::string(2048, 'a') +
                "\") has prevented the request from succeeding",
            error.message());
}

// The 403 row carries a Status with a message, yet the text is "unknown", as for a JSON body in
// the object tests; the kind is still kForbidden.
TEST(DiscoveryErrorFromResponseTest, IgnoresStatusBodiesAndNamesNoResource) {
  struct DiscoveryCase {
    HttpResponse response;
    std::string want;
    ErrorKind kind;
  };
  const DiscoveryCase cases[] = {
      {StatusResponse(401, "Unauthorized", "Unauthorized"),
       "the server has asked for the client to provide credentials", ErrorKind::kUnauthorized},
      {StatusResponse(403, "Forbidden", "forbidden: User cannot get path /api"), "unknown",
       ErrorKind::kForbidden},
      {TextResponse(415, ""),
       "the server responded with the status code 415 but did not return more information",
       ErrorKind::kOther},
      {TextResponse(500, "boom happened"),
       "an error on the server (\"boom happened\") has prevented the request from succeeding",
       ErrorKind::kOther},
  };
  for (const DiscoveryCase& c : cases) {
    // The rows have no name, but their expected texts all differ and so tell them apart.
    SCOPED_TRACE(c.want);
    Error error = DiscoveryErrorFromResponse(c.response);
    EXPECT_EQ(c.want, error.message());
    EXPECT_EQ(c.kind, error.kind());
  }
}

// Kind "Status" and status "Failure" are both required; the first two inputs each meet just one of
// them and give no error.
TEST(ErrorFromStatusTest, OnlyFailureStatusIsAnError) {
  EXPECT_FALSE(ErrorFromStatus(
      Json::parse(R"({"kind":"Status","status":"Success","details":{"name":"x"}})"), 200));
  EXPECT_FALSE(ErrorFromStatus(Json::parse(R"({"kind":"Secret","status":"Failure"})"), 200));
  // The reason outranks the code here as well: 200 is passed in, yet "Conflict" gives kConflict.
  std::optional<Error> error = ErrorFromStatus(
      Json::parse(
          R"({"kind":"Status","status":"Failure","reason":"Conflict","message":"m","code":409})"),
      200);
  // Has to stop the test on failure, since the lines below dereference the optional.
  ASSERT_TRUE(error);
  EXPECT_EQ("m", error->message());
  EXPECT_EQ(ErrorKind::kConflict, error->kind());
}

}  // namespace
}  // namespace api_errors_test
}  // namespace regsecret::kube
