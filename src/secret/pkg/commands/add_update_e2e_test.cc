// `registry add` and `registry update` end to end: what they print, what they
// ask, where the password comes from, and what the cluster holds afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace add_update_e2e_test {
namespace {

using ::testing::ElementsAre;
using testing::InputStep;
using testing::kAddExportWarning;
using testing::kAfterAnswer;
using testing::kProceedQuestion;
using testing::kUnexportWarning;
using testing::kUpdateExportWarning;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;

const std::string kRegistry = "registry.example.com:5000";
const std::string kPassword = "Pa55-w0rd-7f3c";
// Built from kRegistry, so it has to stay below it: constants of one source file are initialized
// in the order they are defined. The tests preload this payload as the state before an update.
const std::string kStoredPayload = PayloadJson(kRegistry, "old-user", "old-pass");
const std::string kExportsPath =
    "/apis/" + testing::kExportGroup + "/v1alpha1/namespaces/team-a/secretexports";
const std::string kSecretPath = "/api/v1/namespaces/team-a/secrets/reg";

// The text ends without a line break, here and in kUpdated, so in the export cases the next
// message follows directly. Expected outputs are plain joins such as kAdded + kExported.
const std::string kAdded = "ℹ  \n Added registry secret 'reg' into namespace 'team-a'";
const std::string kUpdated = "ℹ  \n Updated registry secret 'reg' in namespace 'team-a'";
const std::string kExported = "ℹ   Exported registry secret 'reg' to all namespaces\n";
const std::string kUnexported = "ℹ   Unexported registry secret 'reg' from all namespaces\n";
// Covers too few sources as well as too many. A source that yields an empty password counts as not
// provided and leads to the same text.
const std::string kExactlyOne =
    "Error: exactly one of --password, --password-file, --password-env-var flags should be "
    "provided\n";
const std::string kNoChanges =
    "Error: no changes made in the registry secret, as neither of username, password or "
    "export-to-all-namespaces flag options were provided\n";
const std::string kCreationAborted = "Error: creation of the secret got aborted\n";

// The inner braces with one string become a JSON array, so this is the object
// {"toNamespaces":["*"]}, the spec expected after an export to all namespaces.
const nlohmann::json kToAll = {{"toNamespaces", {"*"}}};

// What became of the SecretExport named like the secret.
enum class ExportAfter { kUntouched, kToAllNamespaces, kGone };

// Takes head by value: callers can pass a brace list, and a shared vector such as `base` stays
// unchanged while each case gets its own extended copy.
std::vector<std::string> concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class AddUpdateE2ETest : public testing::RegistryE2ETest {
 protected:
  // The SecretExport "reg" of team-a against what it was before the run.
  void ExpectExport(ExportAfter after, const nlohmann::json& before) {
    nlohmann::json now = Stored("secretexports", "team-a", "reg");
    switch (after) {
      case ExportAfter::kUntouched:
        // Compares the whole object, metadata included, and not just the spec. When there was no
        // export before, both sides are null and the check says that none was created.
        EXPECT_EQ(before, now);
        break;
      case ExportAfter::kToAllNamespaces:
        // Guards the lookups below, which need an object. A failed ASSERT returns from this helper
        // only, so the calling test goes on with its next case.
        ASSERT_TRUE(now.is_object());
        EXPECT_EQ(testing::kExportApiVersion, now["apiVersion"]);
        EXPECT_EQ(kToAll, now["spec"]);  // toNamespace, if there was one, is gone
        break;
      case ExportAfter::kGone:
        EXPECT_TRUE(now.is_null()) << now;
        break;
    }
  }

  // The Secret writes (PUT) the run sent.
  std::vector<std::string> SecretWrites() {
    std::vector<std::string> writes;
    for (const std::string& r : ObjectRequests()) {
      // The match is on method and full path, so writes to the SecretExport or to other secrets
      // are not counted, nor is a create, which is not a PUT on this path.
      if (r == "PUT " + kSecretPath) writes.push_back(r);
    }
    return writes;
  }
};

TEST_F(AddUpdateE2ETest, AddStoresTheSecretAfterTheAnswerItNeeds) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    // Each step pairs the prompt to expect with the input to send for it. Empty input stands for
    // the end of input, which is different from "\n", an empty line.
    std::vector<InputStep> steps;
    std::string out;
    std::string err;
    bool stored;
    bool exported;
  };
  // The output of an aborted run stops right after the question: kAfterAnswer is printed only once
  // the answer was accepted. That is why the refused cases expect `asked` alone.
  const std::string asked = kAddExportWarning + kProceedQuestion;
  // The accepted answer is the single letter y in either case, with blanks around it ignored: "  Y
  // \n" passes. The word "yes", an empty line and the end of input all count as a refusal and must
  // store nothing.
  const Case cases[] = {
      {"no export", {}, {}, kAdded, "", true, false},
      {"export with --yes",
       {"--export-to-all-namespaces", "--yes"},
       {},
       kAddExportWarning + kAfterAnswer + kAdded + kExported,
       "",
       true,
       true},
      {"export answered y",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, "y\n"}},
       asked + kAfterAnswer + kAdded + kExported,
       "",
       true,
       true},
      {"export answered Y",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, "  Y \n"}},
       asked + kAfterAnswer + kAdded + kExported,
       "",
       true,
       true},
      {"export answered n",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, "n\n"}},
       asked,
       kCreationAborted,
       false,
       false},
      {"export answered yes",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, "yes\n"}},
       asked,
       kCreationAborted,
       false,
       false},
      {"export answered with an empty line",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, "\n"}},
       asked,
       kCreationAborted,
       false,
       false},
      {"export answered by the end of input",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, ""}},
       asked,
       kCreationAborted,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, and `add` behaves differently when the secret exists. Without
    // the reset the second case would find the secret of the first and print kUpdated instead of
    // kAdded.
    ResetCluster();
    RunOptions options;
    options.steps = c.steps;
    ProcessResult r = Run(concat({"registry", "add", "reg", "-n", "team-a", "--server", kRegistry,
                                  "--username", "user", "--password", kPassword},
                                 c.extra),
                          options);
    // The exit code follows from the expected error text, so a case cannot name an error and still
    // pass with exit code 0.
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    nlohmann::json secret = Stored("secrets", "team-a", "reg");
    EXPECT_EQ(c.stored, secret.is_object());
    if (c.stored) {
      EXPECT_EQ("kubernetes.io/dockerconfigjson", secret["type"]);
      // The payload must be the only key of the secret's data; a leftover or additional key would
      // fail here.
      EXPECT_EQ(1u, secret["data"].size());
      EXPECT_EQ(PayloadJson(kRegistry, "user", kPassword), StoredPayload("team-a", "reg"));
    }
    // Without an export the expectation is kGone, meaning that none exists. The second argument
    // matters only for kUntouched, so null will do.
    ExpectExport(c.exported ? ExportAfter::kToAllNamespaces : ExportAfter::kGone, nullptr);
  }
}

TEST_F(AddUpdateE2ETest, AddTakesThePasswordFromExactlyOneSource) {
  // The line break is part of the password on purpose: the command must store the content as it
  // is, and the first case expects "from-file\n" back.
  const std::string file = WriteFile("password.txt", "from-file\n");
  const std::string empty_file = WriteFile("empty.txt", "");
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "registry add reg -n team-a"
    // An entry with an empty value and no entry at all are two different cases, a variable set to
    // nothing and an unset one. Both must be refused.
    std::map<std::string, std::string> env;
    std::string err;
    std::string password;  // stored when err is empty
  };
  const std::vector<std::string> base = {"--server", kRegistry, "--username", "user"};
  // Two kinds of refusal are mixed here. Zero or several password sources give kExactlyOne, while
  // an empty server or user name has its own message even though the flag itself was passed.
  const Case cases[] = {
      {"file, line end kept", concat(base, {"--password-file", file}), {}, "", "from-file\n"},
      {"environment variable",
       concat(base, {"--password-env-var", "REG_PASSWORD"}),
       {{"REG_PASSWORD", "from env"}},
       "",
       "from env"},
      {"unset environment variable",
       concat(base, {"--password-env-var", "REG_PASSWORD"}),
       {},
       kExactlyOne,
       ""},
      {"empty environment variable",
       concat(base, {"--password-env-var", "REG_PASSWORD"}),
       {{"REG_PASSWORD", ""}},
       kExactlyOne,
       ""},
      {"empty file", concat(base, {"--password-file", empty_file}), {}, kExactlyOne, ""},
      {"empty --password", concat(base, {"--password", ""}), {}, kExactlyOne, ""},
      {"no source", base, {}, kExactlyOne, ""},
      {"--password and a file",
       concat(base, {"--password", kPassword, "--password-file", file}),
       {},
       kExactlyOne,
       ""},
      {"a file and a variable",
       concat(base, {"--password-file", file, "--password-env-var", "REG_PASSWORD"}),
       {{"REG_PASSWORD", "from env"}},
       kExactlyOne,
       ""},
      {"empty server",
       {"--server", "", "--username", "user", "--password", kPassword},
       {},
       "Error: the value for --server flag should not be empty\n",
       ""},
      {"empty user name",
       {"--server", kRegistry, "--username", "", "--password", kPassword},
       {},
       "Error: the value for --username flag should not be empty\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    RunOptions options;
    options.env = c.env;
    // Removes a REG_PASSWORD that the test process may have inherited, so the unset case really
    // runs without one. The test is on presence and not on the value, so the case with an empty
    // variable keeps it set.
    options.unset_env = c.env.contains("REG_PASSWORD") ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"REG_PASSWORD"};
    ProcessResult r = Run(concat({"registry", "add", "reg", "-n", "team-a"}, c.args), options);
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    // A refused run must print nothing on standard output, so the success message cannot appear
    // ahead of the error.
    EXPECT_EQ(c.err.empty() ? kAdded : "", r.out);
    EXPECT_EQ(c.err, r.err);
    if (c.err.empty()) {
      EXPECT_EQ(PayloadJson(kRegistry, "user", c.password), StoredPayload("team-a", "reg"));
    } else {
      // Refused before the cluster is asked anything beyond the export API check.
      if (HasRequestLog()) {
        // ElementsAre demands exactly this one request. A read of the secret or a second look at
        // the exports would fail, which pins the credential check to the time before the command's
        // own requests.
        EXPECT_THAT(ObjectRequests(), ElementsAre("GET " + kExportsPath));
      }
    }
  }
}

TEST_F(AddUpdateE2ETest, UpdateChangesOnlyWhatIsGiven) {
  const std::string file = WriteFile("password.txt", "from-file\n");
  // Uses both the single and the list field, so that a switch to all namespaces has to remove the
  // first and replace the second. Merging the new value into the old spec would fail the check in
  // ExpectExport.
  const nlohmann::json narrow = {{"toNamespace", "team-b"}, {"toNamespaces", {"team-a"}}};
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "registry update reg -n team-a"
    std::vector<InputStep> steps;
    std::string out;
    std::string err;
    std::string payload;  // stored afterwards
    ExportAfter export_after;
    // The default initializers let a case leave out the last fields. A case that needs only `env`
    // still has to write nullptr here, because the fields are filled by position.
    nlohmann::json stored_export = nullptr;  // preloaded spec; null: none
    std::map<std::string, std::string> env = {};
  };
  // What is not given must survive: a new password keeps "old-user", a new user name keeps
  // "old-pass", and without the export flag the narrow export stays. An aborted run drops
  // everything, so the password passed along with a declined export change is not stored either.
  // Flags with empty values count as not given and end in kNoChanges, while turning the export off
  // succeeds even if there is none.
  const Case cases[] = {
      {"only the password",
       {"--password", kPassword},
       {},
       kUpdated,
       "",
       PayloadJson(kRegistry, "old-user", kPassword),
       ExportAfter::kUntouched,
       narrow},
      {"only the user name",
       {"--username", "new-user"},
       {},
       kUpdated,
       "",
       PayloadJson(kRegistry, "new-user", "old-pass"),
       ExportAfter::kUntouched,
       narrow},
      {"password file, line end kept",
       {"--password-file", file},
       {},
       kUpdated,
       "",
       PayloadJson(kRegistry, "old-user", "from-file\n"),
       ExportAfter::kUntouched},
      {"password from a variable",
       {"--password-env-var", "REG_PASSWORD"},
       {},
       kUpdated,
       "",
       PayloadJson(kRegistry, "old-user", "from env"),
       ExportAfter::kUntouched,
       nullptr,
       {{"REG_PASSWORD", "from env"}}},
      {"only the export, true, --yes",
       {"--export-to-all-namespaces", "--yes"},
       {},
       kUpdateExportWarning + kAfterAnswer + kUpdated + kExported,
       "",
       kStoredPayload,
       ExportAfter::kToAllNamespaces,
       narrow},
      {"export True attached, no export yet",
       {"--export-to-all-namespaces=True", "-y"},
       {},
       kUpdateExportWarning + kAfterAnswer + kUpdated + kExported,
       "",
       kStoredPayload,
       ExportAfter::kToAllNamespaces},
      {"export true answered y",
       {"--username", "new-user", "--export-to-all-namespaces"},
       {{kProceedQuestion, "y\n"}},
       kUpdateExportWarning + kProceedQuestion + kAfterAnswer + kUpdated + kExported,
       "",
       PayloadJson(kRegistry, "new-user", "old-pass"),
       ExportAfter::kToAllNamespaces,
       narrow},
      {"export false, --yes",
       {"--export-to-all-namespaces=false", "--yes"},
       {},
       kUnexportWarning + kAfterAnswer + kUpdated + kUnexported,
       "",
       kStoredPayload,
       ExportAfter::kGone,
       kToAll},
      {"export false without an export",
       {"--export-to-all-namespaces=false", "--yes"},
       {},
       kUnexportWarning + kAfterAnswer + kUpdated + kUnexported,
       "",
       kStoredPayload,
       ExportAfter::kGone},
      {"export false answered n",
       {"--password", kPassword, "--export-to-all-namespaces=false"},
       {{kProceedQuestion, "n\n"}},
       kUnexportWarning + kProceedQuestion,
       "Error: update of the secret got aborted\n",
       kStoredPayload,
       ExportAfter::kUntouched,
       kToAll},
      {"export true answered by the end of input",
       {"--export-to-all-namespaces"},
       {{kProceedQuestion, ""}},
       kUpdateExportWarning + kProceedQuestion,
       "Error: update of the secret got aborted\n",
       kStoredPayload,
       ExportAfter::kUntouched,
       narrow},
      {"nothing given", {}, {}, "", kNoChanges, kStoredPayload, ExportAfter::kUntouched, kToAll},
      {"unset password variable",
       {"--password-env-var", "REG_PASSWORD"},
       {},
       "",
       kNoChanges,
       kStoredPayload,
       ExportAfter::kUntouched},
      {"empty --password",
       {"--password", ""},
       {},
       "",
       kNoChanges,
       kStoredPayload,
       ExportAfter::kUntouched},
      {"empty export value",
       {"--export-to-all-namespaces="},
       {},
       "",
       kNoChanges,
       kStoredPayload,
       ExportAfter::kUntouched,
       kToAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    Preload(RegistrySecretJson("team-a", "reg", kStoredPayload));
    if (!c.stored_export.is_null()) Preload(SecretExportJson("team-a", "reg", c.stored_export));
    // Read back from the cluster instead of reusing the preloaded JSON, so the comparison includes
    // whatever the server filled in.
    const nlohmann::json export_before = Stored("secretexports", "team-a", "reg");
    // Has to follow the preloads and the read above, or their requests would be counted as
    // requests of the run.
    ClearRequests();
    RunOptions options;
    options.steps = c.steps;
    options.env = c.env;
    if (!c.env.contains("REG_PASSWORD")) options.unset_env = {"REG_PASSWORD"};
    ProcessResult r = Run(concat({"registry", "update", "reg", "-n", "team-a"}, c.args), options);
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    // Checked for failing cases too: there the expected payload is kStoredPayload, which shows
    // that nothing was written.
    EXPECT_EQ(c.payload, StoredPayload("team-a", "reg"));
    // Without a request log there is nothing to count, so this branch is empty and only the checks
    // on output and stored objects apply.
    if (!HasRequestLog()) {
    } else if (c.err.empty()) {
      // Written once, also when nothing in it changes.
      EXPECT_EQ(1u, SecretWrites().size());
    } else {
      // Refused or aborted before the command opened a connection of its own.
      EXPECT_THAT(ObjectRequests(), ElementsAre("GET " + kExportsPath));
    }
    // Runs for every case, including refused ones, since an abort has to leave the export alone
    // just like the secret.
    ExpectExport(c.export_after, export_before);
  }
}

TEST_F(AddUpdateE2ETest, UpdateLeavesOnlyUserNameAndPasswordInTheEntry) {
  // The stored entry carries more than a user name and password, and the payload has a key beside
  // "auths". The run changes only the password, yet the whole payload must afterwards equal the
  // one PayloadJson builds from registry, user and password, so the extra "email" and "credsStore"
  // are not carried over.
  Preload(RegistrySecretJson(
      "team-a", "reg",
      R"({"auths":{")" + kRegistry +
          R"(":{"username":"old-user","password":"old-pass","auth":"b2weOUNzJXP3i7dyKQFfk8S=",)"
          R"("email":"me@example.com"}},"credsStore":"desktop"})"));
  ProcessResult r = Run({"registry", "update", "reg", "-n", "team-a", "--password", kPassword});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(kUpdated, r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(PayloadJson(kRegistry, "old-user", kPassword), StoredPayload("team-a", "reg"));
}

TEST_F(AddUpdateE2ETest, UpdateOfAMissingSecretFails) {
  // A secret of the same name in another namespace must not be found: the lookup is bound to the
  // namespace given with -n.
  Preload(RegistrySecretJson("team-b", "reg", kStoredPayload));
  ProcessResult r = Run({"registry", "update", "reg", "-n", "team-a", "--password", kPassword});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Error: secret 'reg' does not exist in namespace 'team-a'\n", r.err);
  // `update` never falls back to creating the secret, unlike `add`, which turns into an update
  // when the name is taken.
  EXPECT_TRUE(Stored("secrets", "team-a", "reg").is_null());
}

TEST_F(AddUpdateE2ETest, AddOfAnExistingSecretUpdatesIt) {
  // Names the registry that is stored, not the one that was asked for.
  const std::string server_refused =
      "Error: secret 'reg' already exists and the registry server's value is '" + kRegistry +
      "'. Changing the value of the registry server FQDN is not allowed\n";
  const std::vector<std::string> new_credentials = {"--username", "new-user", "--password",
                                                    kPassword};
  struct Case {
    std::string name;
    nlohmann::json stored_export;   // null: none
    std::vector<std::string> args;  // after "registry add reg -n team-a"
    std::vector<InputStep> steps;
    std::string out;
    std::string err;
    ExportAfter export_after;
  };
  // Without the export flag an existing SecretExport still triggers the question, worded by its
  // scope, but it is neither changed nor announced as exported. A toNamespace of "*" counts as all
  // namespaces just like the list form. The server is compared letter by letter, so
  // "REGISTRY.example.com:5000" is another server, and this shows only after the warning was
  // printed, because the comparison belongs to the update step.
  const Case cases[] = {
      {"no export flag, no export",
       nullptr,
       concat({"--server", kRegistry}, new_credentials),
       {},
       kUpdated,
       "",
       ExportAfter::kGone},
      {"export flag, no export yet",
       nullptr,
       concat({"--server", kRegistry, "--export-to-all-namespaces", "--yes"}, new_credentials),
       {},
       kAddExportWarning + kAfterAnswer + kUpdated + kExported,
       "",
       ExportAfter::kToAllNamespaces},
      {"export flag, narrow export",
       {{"toNamespace", "team-b"}},
       concat({"--server", kRegistry, "--export-to-all-namespaces"}, new_credentials),
       {{kProceedQuestion, "y\n"}},
       kAddExportWarning + kProceedQuestion + kAfterAnswer + kUpdated + kExported,
       "",
       ExportAfter::kToAllNamespaces},
      {"its own export to all, answered y",
       kToAll,
       concat({"--server", kRegistry}, new_credentials),
       {{kProceedQuestion, "y\n"}},
       testing::ExistingExportWarning("all namespaces") + kProceedQuestion + kAfterAnswer +
           kUpdated,
       "",
       ExportAfter::kUntouched},
      {"export by toNamespace *, --yes",
       {{"toNamespace", "*"}},
       concat({"--server", kRegistry, "-y"}, new_credentials),
       {},
       testing::ExistingExportWarning("all namespaces") + kAfterAnswer + kUpdated,
       "",
       ExportAfter::kUntouched},
      {"export to some, answered n",
       {{"toNamespaces", {"team-b", "default"}}},
       concat({"--server", kRegistry}, new_credentials),
       {{kProceedQuestion, "n\n"}},
       testing::ExistingExportWarning("some namespaces") + kProceedQuestion,
       kCreationAborted,
       ExportAfter::kUntouched},
      {"another server",
       nullptr,
       concat({"--server", "other.example.com"}, new_credentials),
       {},
       "",
       server_refused,
       ExportAfter::kGone},
      {"the server in other letter case",
       kToAll,
       concat({"--server", "REGISTRY.example.com:5000", "--export-to-all-namespaces", "--yes"},
              new_credentials),
       {},
       kAddExportWarning + kAfterAnswer,
       server_refused,
       ExportAfter::kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    // This existing secret is what sends `add` down the update path; its user and password differ
    // from the new credentials, so a skipped write would be noticed.
    Preload(RegistrySecretJson("team-a", "reg", kStoredPayload));
    if (!c.stored_export.is_null()) Preload(SecretExportJson("team-a", "reg", c.stored_export));
    // Two snapshots for two outcomes: the full one proves that a failed run changed nothing at
    // all, the export alone is enough when the secret is meant to change.
    const nlohmann::json before = StoredObjects();
    const nlohmann::json export_before = Stored("secretexports", "team-a", "reg");
    RunOptions options;
    options.steps = c.steps;
    ProcessResult r = Run(concat({"registry", "add", "reg", "-n", "team-a"}, c.args), options);
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    if (c.err.empty()) {
      EXPECT_EQ(PayloadJson(kRegistry, "new-user", kPassword), StoredPayload("team-a", "reg"));
      ExpectExport(c.export_after, export_before);
    } else {
      // Covers the secret and the export together, so export_after is not consulted for cases that
      // expect an error.
      EXPECT_EQ(before, StoredObjects());
    }
  }
}

// Stored payloads the update rules cannot work with: the command fails and
// neither the Secret nor its export changes, whichever command got there.
TEST_F(AddUpdateE2ETest, UnusableStoredPayloadChangesNothing) {
  // The rule is exactly one registry entry, so an empty "auths" object is refused with this same
  // text as two entries are.
  const std::string multiple =
      "Error: updating secret 'reg' is not allowed as multiple registry entries exists\n";
  struct Case {
    std::string name;
    std::string payload;
    std::string err;
    bool by_add = false;
  };
  // Each payload breaks one assumption of the update: a single entry under "auths", objects where
  // objects belong, and string values. A new password does not make up for a missing or mistyped
  // stored one: both commands pass --password and are still refused. A missing user name is the
  // one gap the message offers to fill, through --username.
  const Case cases[] = {
      {"two registries",
       R"({"auths":{"a.example":{"username":"u","password":"p"},"b.example":{"username":"u","password":"p"}}})",
       multiple},
      {"two registries, by add",
       R"({"auths":{"a.example":{"username":"u","password":"p"},"b.example":{"username":"u","password":"p"}}})",
       multiple, true},
      {"empty auths", R"({"auths":{}})", multiple},
      {"no auths", R"({"credsStore":"desktop"})",
       "Error: no 'auths' entry exists in secret 'reg'\n"},
      {"no password", R"({"auths":{")" + kRegistry + R"(":{"username":"u"}}})",
       "Error: no 'password' entry exists in secret 'reg'\n"},
      {"no user name and none given", R"({"auths":{")" + kRegistry + R"(":{"password":"p"}}})",
       "Error: no 'username' is provided for the secret 'reg'. Please provide one through "
       "--username flag\n"},
      {"auths not an object", R"({"auths":["x"]})",
       "Error: the 'auths' entry of secret 'reg' is a JSON array, not an object\n"},
      {"entry not an object", R"({"auths":{")" + kRegistry + R"(":"dTpw"}})",
       "Error: the registry entry '" + kRegistry +
           "' of secret 'reg' is a JSON string, not an object\n"},
      {"user name not a string",
       R"({"auths":{")" + kRegistry + R"(":{"username":7,"password":"p"}}})",
       "Error: the 'username' entry of secret 'reg' is a JSON number, not a string\n"},
      {"password not a string",
       R"({"auths":{")" + kRegistry + R"(":{"username":"u","password":{"v":"p"}}}})",
       "Error: the 'password' entry of secret 'reg' is a JSON object, not a string\n"},
      {"password not a string, by add",
       R"({"auths":{")" + kRegistry + R"(":{"username":"u","password":null}}})",
       "Error: the 'password' entry of secret 'reg' is a JSON null, not a string\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    Preload(RegistrySecretJson("team-a", "reg", c.payload));
    // The narrow export gives both commands something to change: `add` would widen it, `update`
    // with the flag set to false would delete it.
    Preload(SecretExportJson("team-a", "reg", {{"toNamespace", "team-b"}}));
    const nlohmann::json before = StoredObjects();
    // Each run asks for an export change too, so a write that slipped
    // through would show on the export as well.
    ProcessResult r =
        c.by_add
            ? Run({"registry", "add", "reg", "-n", "team-a", "--server", kRegistry, "--username",
                   "u", "--password", kPassword, "--export-to-all-namespaces", "--yes"})
            : Run({"registry", "update", "reg", "-n", "team-a", "--password", kPassword,
                   "--export-to-all-namespaces=false", "--yes"});
    EXPECT_EQ(1, r.exit_code);
    // The warning is expected although the run fails, because the payload is examined only after
    // the confirmation step, which --yes passes without a question.
    EXPECT_EQ(c.by_add ? kAddExportWarning + kAfterAnswer : kUnexportWarning + kAfterAnswer, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(before, StoredObjects());
  }
}

// Someone else writes between the update's read and its write: the update
// fails with the server's conflict and the other change stays.
TEST_F(AddUpdateE2ETest, AConflictingWriteIsNeitherLostNorOverwritten) {
  // The other writer has to act between two requests of a single run, which takes a server that
  // can be told to do so through InjectFault.
  SKIP_UNLESS_TEST_API_SERVER("lets another writer in between a read and a write");
  const std::string others_payload = PayloadJson(kRegistry, "their-user", "their-pass");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    testing::Fault fault;
    std::string out;
    std::string err;
  };
  testing::Fault secret_fault;
  // Tied to the PUT of this one secret, so the command's read still sees the preloaded object and
  // works from a version that is outdated when it writes.
  secret_fault.method = "PUT";
  secret_fault.path = kSecretPath;
  secret_fault.status = 0;
  secret_fault.change = RegistrySecretJson("team-a", "reg", others_payload);
  // The label makes the other writer's object recognizable beyond its payload, so the test also
  // notices when metadata of that change gets lost.
  secret_fault.change["metadata"]["labels"] = {{"written-by", "someone-else"}};
  testing::Fault export_fault;
  export_fault.method = "PUT";
  // The path of a single object is the list path plus its name; kExportsPath alone would name the
  // collection.
  export_fault.path = kExportsPath + "/reg";
  export_fault.status = 0;
  export_fault.change = SecretExportJson("team-a", "reg", {{"toNamespace", "team-c"}});
  // Neither case expects kUpdated: success is reported only when all writes went through, so a
  // conflict on the export suppresses it as well. The export error qualifies the resource with its
  // API group, while secrets belong to the core group and have none.
  const Case cases[] = {
      {"the Secret",
       {"registry", "update", "reg", "-n", "team-a", "--password", kPassword},
       secret_fault,
       "",
       "Error: failed to update Secret resource: Operation cannot be fulfilled on secrets \"reg\": "
       "the object has been modified; please apply your changes to the latest version and try "
       "again\n"},
      {"the SecretExport",
       {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces", "--yes"},
       export_fault,
       kUpdateExportWarning + kAfterAnswer,
       "Error: failed to update SecretExport resource: Operation cannot be fulfilled on "
       "secretexports." +
           testing::kExportGroup +
           " \"reg\": the object has been modified; please apply your changes to the latest "
           "version and try again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    Preload(RegistrySecretJson("team-a", "reg", kStoredPayload));
    // An export must already exist, so that the second case sends a PUT, which the fault waits
    // for, and not a create.
    Preload(SecretExportJson("team-a", "reg", {{"toNamespace", "team-b"}}));
    // Injected after the preloads and directly before the run, so setup requests cannot set it
    // off. If it fails, the test stops, since the run would then meet no conflict.
    ASSERT_OK(Server().InjectFault(c.fault));
    ProcessResult r = Run(c.args);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    nlohmann::json secret = Stored("secrets", "team-a", "reg");
    nlohmann::json secret_export = Stored("secretexports", "team-a", "reg");
    // The fault's path tells the cases apart: the check looks at the object the other writer
    // changed and expects that writer's version to be still in place.
    if (c.fault.path == kSecretPath) {
      EXPECT_EQ(others_payload, StoredPayload("team-a", "reg"));
      EXPECT_EQ("someone-else", secret["metadata"]["labels"]["written-by"]);
    } else {
      // The additional parentheses are needed: the preprocessor does not treat braces as grouping,
      // so the comma in the initializer would split the macro's arguments.
      EXPECT_EQ((nlohmann::json{{"toNamespace", "team-c"}}), secret_export["spec"]);
    }
  }
}

TEST_F(AddUpdateE2ETest, AUserWhoMayNotListNamespacesIsStoppedBeforeAnyWarning) {
  // The rule grants access to secrets and secretexports but does not name namespaces, so every
  // read before the namespace list succeeds and the list is the request that fails.
  const std::string kubeconfig =
      RestrictedKubeconfig("bob", {{{"*"}, {"secrets", "secretexports"}, {"*"}, {}}});
  const std::string forbidden =
      "Error: namespaces is forbidden: User \"" + Cluster().UserName("bob") +
      "\" cannot list resource \"namespaces\" in API "
      "group \"\" at the cluster scope\n";
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    bool existing_export;
  };
  // Two ways lead to the namespace check: the flag asks for it directly, and an existing export
  // asks for it without the flag. --yes in the first case shows that skipping the prompt does not
  // skip the permission check.
  const Case cases[] = {
      {"export requested", {"--export-to-all-namespaces", "--yes"}, false},
      {"an export of that name exists", {}, true},
  };
  // There is no reset between the cases. The first must leave nothing behind, which its last check
  // proves, and the second then adds the export it needs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing_export) Preload(SecretExportJson("team-a", "reg"));
    const nlohmann::json before = StoredObjects();
    RunOptions options;
    options.kubeconfig = kubeconfig;
    ProcessResult r = Run(concat({"registry", "add", "reg", "-n", "team-a", "--server", kRegistry,
                                  "--username", "user", "--password", kPassword},
                                 c.extra),
                          options);
    EXPECT_EQ(1, r.exit_code);
    // Empty output is the point of the test: a warning printed before the namespace list was tried
    // would show up here.
    EXPECT_EQ("", r.out);
    EXPECT_EQ(forbidden, r.err);
    EXPECT_EQ(before, StoredObjects());
  }
}

}  // namespace
}  // namespace add_update_e2e_test
}  // namespace regsecret
