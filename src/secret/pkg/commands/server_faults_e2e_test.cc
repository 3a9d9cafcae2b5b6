// A server that fails a command's request, end to end: each command reports
// the failure with the context of what it was doing, and stops there.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace server_faults_e2e_test {
namespace {

using testing::Fault;
using testing::kAddExportWarning;
using testing::kAfterAnswer;
using testing::kUnexportWarning;
using testing::kUpdateExportWarning;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::SecretExportJson;

// The stored Secret carries the same server, user and password that the add command below sends,
// so a case that holds it runs add against a Secret of equal content.
const std::string kPayload = PayloadJson("reg.example.com", "u", "p");
const std::string kSecrets = "/api/v1/namespaces/team-a/secrets";
// Requests for one object use this path, while creates and lists use the collection path above it.
// A case therefore picks a create with POST on kSecrets and a write with PUT on kSecret.
const std::string kSecret = kSecrets + "/reg";
const std::string kExports =
    "/apis/" + testing::kExportApiVersion + "/namespaces/team-a/secretexports";
const std::string kExport = kExports + "/reg";
// The encoded form of type=kubernetes.io/dockerconfigjson, which the plugin adds when it lists
// Secrets. The cases give their paths without it, and it is needed only to spell out the URL in
// the expected text of a dropped list.
const std::string kRegistryQuery = "?fieldSelector=type%3Dkubernetes.io%2Fdockerconfigjson";
// Replaces "<cause>" in the k500 cases. Those leave the Fault's body, status and times at their
// defaults, so this text must stay in step with what the defaults make the plugin report.
const std::string kInjected = "Internal error occurred: injected failure";

enum class Failure { k500, kDrop };

// What the cluster holds before the command runs.
enum class Holds { kNothing, kSecret, kSecretAndExport };

// One command and the single request of it that fails, chosen by method and path together. Both
// out and err are compared whole, so whatever the command prints before the failing request
// belongs in out. The err text must contain "<cause>", because the test replaces that marker
// without checking that it was found.
struct Case {
  std::string name;
  Holds holds;
  std::vector<std::string> args;
  std::string method;
  std::string path;
  Failure failure;
  std::string out;
  std::string err;  // after "Error: "; "<cause>" stands for the failure's own text
  int skip = 0;     // matching requests let through first
};

class ServerFaultsE2ETest : public testing::RegistryE2ETest {};

TEST_F(ServerFaultsE2ETest, EachCommandNamesTheRequestThatFailed) {
  const std::vector<std::string> add = {
      "registry",        "add",        "reg", "-n",         "team-a", "--server",
      "reg.example.com", "--username", "u",   "--password", "p"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // This names no change by itself, and an update without one is refused before a client exists.
  // Each case adds a password or an export flag so that the command gets as far as its requests.
  const std::vector<std::string> update = {"registry", "update", "reg", "-n", "team-a"};
  const std::vector<std::string> remove = {"registry", "delete", "reg", "-n", "team-a", "--yes"};
  const std::vector<std::string> list = {"registry", "list", "-n", "team-a"};
  // With add, the warning comes after the namespaces are listed: a failure of that listing expects
  // empty output, while a failure to create the export expects this text.
  const std::string add_warned = kAddExportWarning + kAfterAnswer;
  // What the cluster holds decides which request a command reaches. For example, update with the
  // export flag sends PUT when the export exists and POST when only the Secret does. An err of
  // just "<cause>" means the command passes the failure on with no context of its own.
  const Case cases[] = {
      {"add: create the Secret", Holds::kNothing, add, "POST", kSecrets, Failure::k500, "",
       "failed to create Secret resource: <cause>"},
      {"add: create the Secret, dropped", Holds::kNothing, add, "POST", kSecrets, Failure::kDrop,
       "", "failed to create Secret resource: <cause>"},
      {"add: create the SecretExport", Holds::kNothing,
       with(add, {"--export-to-all-namespaces", "--yes"}), "POST", kExports, Failure::k500,
       add_warned, "failed to create SecretExport resource: <cause>"},
      {"add: look for an export", Holds::kNothing, add, "GET", kExport, Failure::k500, "",
       "failed to get existing secret export in the cluster: <cause>"},
      {"add: look for the Secret", Holds::kNothing, add, "GET", kSecret, Failure::kDrop, "",
       "<cause>"},
      {"add: list namespaces", Holds::kNothing, with(add, {"--export-to-all-namespaces", "-y"}),
       "GET", "/api/v1/namespaces", Failure::k500, "", "<cause>"},
      {"add of an existing Secret: write it", Holds::kSecret, add, "PUT", kSecret, Failure::k500,
       "", "failed to update Secret resource: <cause>"},
      {"update: read the Secret", Holds::kSecret, with(update, {"--password", "p2"}), "GET",
       kSecret, Failure::k500, "", "<cause>"},
      {"update: write the Secret", Holds::kSecret, with(update, {"--password", "p2"}), "PUT",
       kSecret, Failure::kDrop, "", "failed to update Secret resource: <cause>"},
      {"update: read the export", Holds::kSecretAndExport,
       with(update, {"--export-to-all-namespaces", "--yes"}), "GET", kExport, Failure::k500,
       kUpdateExportWarning + kAfterAnswer, "<cause>"},
      {"update: write the export", Holds::kSecretAndExport,
       with(update, {"--export-to-all-namespaces", "--yes"}), "PUT", kExport, Failure::k500,
       kUpdateExportWarning + kAfterAnswer, "failed to update SecretExport resource: <cause>"},
      {"update: create the export", Holds::kSecret,
       with(update, {"--export-to-all-namespaces", "--yes"}), "POST", kExports, Failure::k500,
       kUpdateExportWarning + kAfterAnswer, "failed to create SecretExport resource: <cause>"},
      {"update: delete the export", Holds::kSecretAndExport,
       with(update, {"--export-to-all-namespaces=false", "--yes"}), "DELETE", kExport,
       Failure::k500, kUnexportWarning + kAfterAnswer,
       "failed to delete SecretExport resource: <cause>"},
      {"delete: the export", Holds::kSecretAndExport, remove, "DELETE", kExport, Failure::k500, "",
       "failed to delete SecretExport resource: <cause>"},
      {"delete: the Secret", Holds::kSecretAndExport, remove, "DELETE", kSecret, Failure::k500, "",
       "failed to delete Secret resource: <cause>"},
      {"delete: the Secret, dropped", Holds::kSecret, remove, "DELETE", kSecret, Failure::kDrop, "",
       "failed to delete Secret resource: <cause>"},
      {"list: the Secrets", Holds::kSecret, list, "GET", kSecrets, Failure::k500, "",
       "failed to list existing registry secrets in the cluster: <cause>"},
      {"list: the Secrets, dropped", Holds::kSecret, list, "GET", kSecrets, Failure::kDrop, "",
       "failed to list existing registry secrets in the cluster: <cause>"},
      {"list -A: the Secrets",
       Holds::kSecret,
       {"registry", "list", "-A"},
       "GET",
       "/api/v1/secrets",
       Failure::k500,
       "",
       "failed to list existing registry secrets in the cluster: <cause>"},
      // Across all namespaces the list's exports are not the check's (of one
      // namespace, whose answer serves both when the namespaces agree).
      {"list -A: the exports",
       Holds::kSecretAndExport,
       {"registry", "list", "-A"},
       "GET",
       "/apis/" + testing::kExportApiVersion + "/secretexports",
       Failure::k500,
       "",
       "failed to list existing secret exports in the cluster: <cause>"},
      {"the export API check", Holds::kNothing, list, "GET", kExports, Failure::k500, "",
       "failed to check for the availability of '" + testing::kExportGroup +
           "' API: Unable list SecretExport, kubeconfigpath : namespace :team-a: <cause>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed command may already have written something: add stores the Secret before its export
    // fails, and the next case expects to find none.
    ResetCluster();
    if (c.holds != Holds::kNothing) Preload(RegistrySecretJson("team-a", "reg", kPayload));
    if (c.holds == Holds::kSecretAndExport) Preload(SecretExportJson("team-a", "reg"));
    Fault fault;
    fault.method = c.method;
    fault.path = c.path;
    fault.skip = c.skip;
    // The retry has to be dropped as well, since an answered one would let the command carry on
    // and no failure would be reported.
    if (c.failure == Failure::kDrop) {
      fault.body = Fault::Body::kDrop;
      fault.status = 0;
      fault.times = 0;  // libcurl tries a dropped kept-alive connection once more
    }
    // Injected after the preloads, so that storing the case's objects cannot meet the fault.
    // Without the fault the command would not fail as expected, so an error here ends the whole
    // test.
    ASSERT_OK(Server().InjectFault(fault));
    ProcessResult r = Run(c.args);

    std::string cause = kInjected;
    if (c.failure == Failure::kDrop) {
      // The message names the method with only its first letter in upper case, so "DELETE" becomes
      // "Delete" and "PUT" becomes "Put".
      std::string verb = c.method.substr(0, 1);
      for (char ch : c.method.substr(1)) verb += static_cast<char>(std::tolower(ch));
      // The path alone does not tell a list from a create: the dropped POST of add also goes to
      // kSecrets, and its URL carries no query.
      const bool listed = c.method == "GET" && (c.path == kSecrets || c.path == "/api/v1/secrets");
      cause = verb + " \"" + Server().url() + c.path + (listed ? kRegistryQuery : "") +
              "\": Empty reply from server";
    }
    std::string err = "Error: " + c.err + "\n";
    // The 7 is the length of "<cause>". For a k500 on the Secret's create the result is "Error:
    // failed to create Secret resource: Internal error occurred: injected failure" and a newline.
    err.replace(err.find("<cause>"), 7, cause);
    EXPECT_EQ(1, r.exit_code);
    // An exact match also shows that the command stopped at the failure, as a success message
    // printed after it would differ here.
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(err, r.err);
  }
}

}  // namespace
}  // namespace server_faults_e2e_test
}  // namespace regsecret
