// `registry delete` and `registry list` end to end: the answers delete needs,
// what it removes, and every form and cell of the list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace delete_list_e2e_test {
namespace {

using testing::InputStep;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;

// Both the text a step is keyed on and the start of the expected output. The command's own message
// ends at "Are you sure?"; the confirmation helper adds the choice.
const std::string kDeleteQuestion =
    "Deleting registry secret 'reg' from namespace 'team-a'. Are you sure? [y/N]: ";
// The format text itself begins with a line break, which is why one follows the symbol. No line
// break ends the message, and the comparisons are exact.
const std::string kDeleted = "ℹ  \n Deleted registry secret 'reg' from namespace 'team-a'";
const std::string kPayload = PayloadJson("reg.example.com", "u", "p");

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
// Lets ages be written as sums, such as 10 * kDay + hours(1).
constexpr hours kDay(24);

class DeleteListE2ETest : public testing::RegistryE2ETest {
 protected:
  // team-a: alpha (one registry, exported to all), beta (two registries,
  // exported to team-b), gamma (no registry, not exported here but to all
  // from team-b), an Opaque Secret; team-b: delta.
  void PreloadListed() {
    // Its payload is as readable as alpha's, so only the type set below can keep it out of the
    // list.
    nlohmann::json opaque = RegistrySecretJson("team-a", "opaque", kPayload);
    opaque["type"] = "Opaque";
    // The ages are picked for their texts: 800 days are 2 * 365 + 70, shown as 2y70d, and 3000
    // days are 8 * 365 + 80, shown as 8y without the days. The extra hour or half hour is not
    // shown either. beta stores b.example before a.example, yet its cell must name a.example. For
    // alpha, one "*" among several namespaces is enough to count as exported to all.
    Preload(
        {RegistrySecretJson("team-a", "alpha", kPayload, testing::CreatedAgo(10 * kDay + hours(1))),
         RegistrySecretJson("team-a", "beta",
                            R"({"auths":{"b.example":{"username":"u","password":"p"},)"
                            R"("a.example":{"username":"u","password":"p"}}})",
                            testing::CreatedAgo(800 * kDay + hours(1))),
         RegistrySecretJson("team-a", "gamma", R"({"auths":{}})",
                            testing::CreatedAgo(hours(30) + minutes(30))),
         RegistrySecretJson("team-b", "delta", PayloadJson("other.example", "u", "p"),
                            testing::CreatedAgo(3000 * kDay)),
         opaque, SecretExportJson("team-a", "alpha", {{"toNamespaces", {"team-b", "*"}}}),
         SecretExportJson("team-a", "beta", {{"toNamespace", "team-b"}}),
         SecretExportJson("team-b", "gamma", {{"toNamespace", "*"}})});
  }
};

// The same secret name exists in a second namespace throughout, so a delete that ignored -n would
// be noticed.
TEST_F(DeleteListE2ETest, DeleteRemovesTheSecretAndItsExportOnlyWhenConfirmed) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::vector<InputStep> steps;
    std::string out;
    // Also selects the checks: empty means exit code 0 and both objects gone, anything else means
    // exit code 1 and an unchanged cluster.
    std::string err;
  };
  const std::string aborted = "Error: deletion of the secret got aborted\n";
  // Of the answers tried, only a lone y deletes, with or without a carriage return. Refused runs
  // still have the question in their output, since it is printed before the answer is read; with
  // --yes or -y it is not printed at all.
  const Case cases[] = {
      {"--yes", {"--yes"}, {}, kDeleted, ""},
      {"-y", {"-y"}, {}, kDeleted, ""},
      {"answered y", {}, {{kDeleteQuestion, "y\n"}}, kDeleteQuestion + kDeleted, ""},
      {"answered y with a carriage return",
       {},
       {{kDeleteQuestion, "y\r\n"}},
       kDeleteQuestion + kDeleted,
       ""},
      {"answered n", {}, {{kDeleteQuestion, "n\n"}}, kDeleteQuestion, aborted},
      {"answered with two words", {}, {{kDeleteQuestion, "y y\n"}}, kDeleteQuestion, aborted},
      {"answered with an empty line", {}, {{kDeleteQuestion, "\n"}}, kDeleteQuestion, aborted},
      {"answered by the end of input", {}, {{kDeleteQuestion, ""}}, kDeleteQuestion, aborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases delete these objects, so each case needs a fresh set.
    ResetCluster();
    Preload({RegistrySecretJson("team-a", "reg", kPayload), SecretExportJson("team-a", "reg"),
             RegistrySecretJson("team-b", "reg", kPayload)});
    // Taken after the preload, so that a refused run is compared with the whole stored state and
    // not just with the one secret.
    const nlohmann::json before = StoredObjects();
    RunOptions options;
    options.steps = c.steps;
    std::vector<std::string> args = {"registry", "delete", "reg", "-n", "team-a"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProcessResult r = Run(args, options);
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    // An exact match, which also shows that the spinner's text does not end up in the captured
    // output.
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    if (c.err.empty()) {
      EXPECT_TRUE(Stored("secrets", "team-a", "reg").is_null());
      EXPECT_TRUE(Stored("secretexports", "team-a", "reg").is_null());
    } else {
      EXPECT_EQ(before, StoredObjects());
    }
    EXPECT_TRUE(Stored("secrets", "team-b", "reg").is_object());  // another namespace's
  }
}

TEST_F(DeleteListE2ETest, DeleteOfAMissingSecretWarnsRemovesTheExportAndSucceeds) {
  // The warning is expected on standard output, which is why the error stream stays empty below.
  const std::string missing = "!  \n registry secret 'reg' does not exist in namespace 'team-a'";
  struct Case {
    std::string name;
    nlohmann::json objects;
  };
  // The second case is the one that matters for cleaning up: an export left behind without its
  // Secret must still go, although the run reports the Secret as missing.
  const Case cases[] = {
      {"nothing there", nlohmann::json::array()},
      {"only the export", {SecretExportJson("team-a", "reg")}},
      {"a Secret elsewhere", {RegistrySecretJson("team-b", "reg", kPayload)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    if (!c.objects.empty()) Preload(c.objects);
    ProcessResult r = Run({"registry", "delete", "reg", "-n", "team-a", "--yes"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(missing, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(Stored("secretexports", "team-a", "reg").is_null());
    // True only for the case that stored this Secret. For the other two, both sides are false.
    EXPECT_EQ(c.name == "a Secret elsewhere", Stored("secrets", "team-b", "reg").is_object());
  }
}

// Delete goes by name and namespace alone, so it also removes a Secret that the list leaves out
// because of its type.
TEST_F(DeleteListE2ETest, DeleteRemovesASecretOfAnyType) {
  nlohmann::json opaque = RegistrySecretJson("team-a", "reg", kPayload);
  opaque["type"] = "Opaque";
  Preload(opaque);
  ProcessResult r = Run({"registry", "delete", "reg", "-n", "team-a", "--yes"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(kDeleted, r.out);
  EXPECT_TRUE(Stored("secrets", "team-a", "reg").is_null());
}

// Pins the order of the two deletions: the export goes first, and a failure there must leave the
// Secret in place. With the opposite order the Secret would be lost while the command reports an
// error.
TEST_F(DeleteListE2ETest, DeleteWithoutTheExportApiKeepsTheSecret) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  Preload(RegistrySecretJson("team-a", "reg", kPayload));
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kAbsent));
  RunOptions skip_check;
  // The check for the export API would otherwise stop the command before it reached its own
  // delete. Any value that is not empty skips it.
  skip_check.env = {{"SKIP_TARVO_CHECK", "1"}};
  ProcessResult r = Run({"registry", "delete", "reg", "-n", "team-a", "--yes"}, skip_check);
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "Error: failed to delete SecretExport resource: no matches for kind \"SecretExport\" "
      "in version \"" +
          testing::kExportApiVersion + "\"\n",
      r.err);
  EXPECT_TRUE(Stored("secrets", "team-a", "reg").is_object());
}

TEST_F(DeleteListE2ETest, ListRendersEveryFormat) {
  // A Kubernetes API server sets creationTimestamp itself, so old objects need a cluster under the
  // test's control.
  SKIP_UNLESS_OWN_CLUSTER("hold creation times in the past");
  PreloadListed();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Each column is as wide as its longest cell plus two spaces, the last one included, so the
  // trailing spaces count. The opaque Secret has no row, and gamma's export in team-b does not
  // count here.
  const std::string table =
      "  NAME   REGISTRY         EXPORTED            AGE    \n"
      "  alpha  reg.example.com  to all namespaces   10d    \n"
      "  beta   a.example, +1    to some namespaces  2y70d  \n"
      "  gamma                   not exported        30h    \n";
  // Format names are case-sensitive, and an unknown one such as JSON falls back to the table. In
  // listtable, gamma's empty registry leaves a trailing ", ", and beta's cell has a comma of its
  // own, so these lines cannot be split back into cells. JSON ends without a line break and YAML
  // with one. With -A the -n value is ignored, because the list command clears the namespace; the
  // rows then run by namespace first, which puts delta after gamma.
  const Case cases[] = {
      {{"registry", "list", "-n", "team-a"}, table},
      {{"registry", "list", "-n", "team-a", "-o", "table"}, table},
      {{"registry", "list", "-n", "team-a", "-o", "JSON"}, table},
      {{"registry", "list", "-n", "team-a", "-o", "listtable"},
       "  NAME:        alpha, beta, gamma\n"
       "  REGISTRY:    reg.example.com, a.example, +1, \n"
       "  EXPORTED:    to all namespaces, to some namespaces, not exported\n"
       "  AGE:         10d, 2y70d, 30h\n"},
      {{"registry", "list", "-n", "team-a", "-o", "json"},
       "[\n"
       "  {\n"
       "    \"age\": \"10d\",\n"
       "    \"exported\": \"to all namespaces\",\n"
       "    \"name\": \"alpha\",\n"
       "    \"registry\": \"reg.example.com\"\n"
       "  },\n"
       "  {\n"
       "    \"age\": \"2y70d\",\n"
       "    \"exported\": \"to some namespaces\",\n"
       "    \"name\": \"beta\",\n"
       "    \"registry\": \"a.example, +1\"\n"
       "  },\n"
       "  {\n"
       "    \"age\": \"30h\",\n"
       "    \"exported\": \"not exported\",\n"
       "    \"name\": \"gamma\",\n"
       "    \"registry\": \"\"\n"
       "  }\n"
       "]"},
      {{"registry", "list", "-n", "team-a", "-o", "yaml"},
       "- age: 10d\n"
       "  exported: to all namespaces\n"
       "  name: alpha\n"
       "  registry: reg.example.com\n"
       "- age: 2y70d\n"
       "  exported: to some namespaces\n"
       "  name: beta\n"
       "  registry: a.example, +1\n"
       "- age: 30h\n"
       "  exported: not exported\n"
       "  name: gamma\n"
       "  registry: \"\"\n"},
      // Across all namespaces NAMESPACE comes last, and an export of the
      // same name in another namespace counts.
      {{"registry", "list", "-A"},
       "  NAME   REGISTRY         EXPORTED            AGE    NAMESPACE  \n"
       "  alpha  reg.example.com  to all namespaces   10d    team-a     \n"
       "  beta   a.example, +1    to some namespaces  2y70d  team-a     \n"
       "  gamma                   to all namespaces   30h    team-a     \n"
       "  delta  other.example    not exported        8y     team-b     \n"},
      {{"registry", "list", "--all-namespaces", "-n", "team-b", "-o", "listtable"},
       "  NAME:         alpha, beta, gamma, delta\n"
       "  REGISTRY:     reg.example.com, a.example, +1, , other.example\n"
       "  EXPORTED:     to all namespaces, to some namespaces, to all namespaces, not exported\n"
       "  AGE:          10d, 2y70d, 30h, 8y\n"
       "  NAMESPACE:    team-a, team-a, team-a, team-b\n"},
      {{"registry", "list", "-A", "-o", "json"},
       "[\n"
       "  {\n"
       "    \"age\": \"10d\",\n"
       "    \"exported\": \"to all namespaces\",\n"
       "    \"name\": \"alpha\",\n"
       "    \"namespace\": \"team-a\",\n"
       "    \"registry\": \"reg.example.com\"\n"
       "  },\n"
       "  {\n"
       "    \"age\": \"2y70d\",\n"
       "    \"exported\": \"to some namespaces\",\n"
       "    \"name\": \"beta\",\n"
       "    \"namespace\": \"team-a\",\n"
       "    \"registry\": \"a.example, +1\"\n"
       "  },\n"
       "  {\n"
       "    \"age\": \"30h\",\n"
       "    \"exported\": \"to all namespaces\",\n"
       "    \"name\": \"gamma\",\n"
       "    \"namespace\": \"team-a\",\n"
       "    \"registry\": \"\"\n"
       "  },\n"
       "  {\n"
       "    \"age\": \"8y\",\n"
       "    \"exported\": \"not exported\",\n"
       "    \"name\": \"delta\",\n"
       "    \"namespace\": \"team-b\",\n"
       "    \"registry\": \"other.example\"\n"
       "  }\n"
       "]"},
      // Nothing in the namespace: the header, or an empty document.
      {{"registry", "list"}, "  NAME  REGISTRY  EXPORTED  AGE  \n"},
      {{"registry", "list", "-n", "nowhere", "-o", "json"}, "[]"},
      {{"registry", "list", "-n", "nowhere", "-o", "yaml"}, "[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The runs only read, so all cases can share one preload.
    ProcessResult r = Run(c.args);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
  }
}

TEST_F(DeleteListE2ETest, ListShowsAgesFromTheCreationTime) {
  SKIP_UNLESS_OWN_CLUSTER("hold creation times in the past");
  // Each creation time sits well inside its text's range, so the time the
  // run takes cannot move it to the next text.
  struct Case {
    std::string name;
    // Time since creation; a negative value puts the creation in the future.
    std::chrono::seconds elapsed;
  };
  // Smaller units are dropped: 30m30s reads 30m, 3h5m30s reads 3h5m, and 3 days with 4h30m read
  // 3d4h. A creation time barely ahead of the clock reads 0s, while one several seconds ahead
  // reads <invalid>.
  const Case cases[] = {
      {"age-minutes", minutes(30) + seconds(30)},
      {"age-hours", hours(3) + minutes(5) + seconds(30)},
      {"age-days", 3 * kDay + hours(4) + minutes(30)},
      {"age-years", 3000 * kDay},
      // Stamps are whole seconds, rounded down: this one is one to two
      // seconds ahead when stored, and less by the time the list reads it.
      {"age-future-1s", seconds(-2)},
      {"age-future-9s", seconds(-9)},
  };
  // All cases go into one list, so a single run checks them together and the ages are read at
  // nearly the same time.
  nlohmann::json objects = nlohmann::json::array();
  for (const Case& c : cases) {
    objects.push_back(RegistrySecretJson("team-a", c.name, PayloadJson("r.example", "u", "p"),
                                         testing::CreatedAgo(c.elapsed)));
  }
  Preload(objects);
  ProcessResult r = Run({"registry", "list", "-n", "team-a"});
  EXPECT_EQ(0, r.exit_code);
  // Rows come in name order, not in the order of the cases. <invalid> is the longest age with nine
  // characters, and it sets the width of the AGE column.
  EXPECT_EQ(
      "  NAME           REGISTRY   EXPORTED      AGE        \n"
      "  age-days       r.example  not exported  3d4h       \n"
      "  age-future-1s  r.example  not exported  0s         \n"
      "  age-future-9s  r.example  not exported  <invalid>  \n"
      "  age-hours      r.example  not exported  3h5m       \n"
      "  age-minutes    r.example  not exported  30m        \n"
      "  age-years      r.example  not exported  8y         \n",
      r.out);
  EXPECT_EQ("", r.err);
}

TEST_F(DeleteListE2ETest, AnUnreadablePayloadFailsTheWholeList) {
  SKIP_UNLESS_OWN_CLUSTER("hold a payload its API refuses");
  // The readable secrets matter here: alpha and beta sort before broken, so there are good rows
  // that could have been printed. The list command adds rows to its writer only after every Secret
  // has been read.
  PreloadListed();
  Preload(RegistrySecretJson("team-a", "broken", "not json"));
  // An unfinished table and an unfinished JSON document would look different, so both formats are
  // tried.
  for (const std::string format : {"table", "json"}) {
    SCOPED_TRACE(format);
    ProcessResult r = Run({"registry", "list", "-n", "team-a", "-o", format});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);  // not even the rows before the broken one
    // Column 2 follows from the payload "not json": the parser takes n for the start of null and
    // fails on the o.
    EXPECT_EQ(
        "Error: parse error at line 1, column 2: syntax error while parsing value - invalid "
        "literal\n",
        r.err);
  }
}

}  // namespace
}  // namespace delete_list_e2e_test
}  // namespace regsecret
