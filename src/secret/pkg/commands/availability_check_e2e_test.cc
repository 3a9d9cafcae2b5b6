// The export API check that runs before every registry subcommand, end to
// end: a cluster without the API, a user who may look only at some
// namespaces, SKIP_TARVO_CHECK, and kubeconfigs that do not work.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace availability_check_e2e_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;

// The whole of standard error, newline included, because the tests compare it exactly.
const std::string kNotAvailable = "Error: secret plugin can not be used as '" +
                                  testing::kExportApiVersion +
                                  "' API is not available in the cluster\n";
// Only the start of the message: each case appends the wrapped cause and the newline.
const std::string kCheckFailed =
    "Error: failed to check for the availability of '" + testing::kExportGroup + "' API: ";
// Seeing this from an add without its options means the run got past the availability check, which
// comes before the check of required flags.
const std::string kRequiredFlags = "Error: required flag(s) \"server\", \"username\" not set\n";
const std::string kPayload = PayloadJson("reg.example.com", "u", "p");

// The commands, each as a user might type it.
const std::vector<std::vector<std::string>> kCommands = {
    {"registry", "list", "-n", "team-a"},
    {"registry", "list", "-A", "-o", "json"},
    {"registry", "delete", "reg", "-n", "team-a", "--yes"},
    {"registry", "add", "reg", "-n", "team-a", "--server", "reg.example.com", "--username", "u",
     "--password", "p", "--export-to-all-namespaces", "--yes"},
    {"registry", "add", "reg", "-n", "team-a"},  // required options missing
    {"registry", "update", "reg", "-n", "team-a", "--password", "p",
     "--export-to-all-namespaces=false", "--yes"},
};

class AvailabilityCheckE2ETest : public testing::RegistryE2ETest {};

// Withdraws the export API and expects the same refusal from each command, with nothing read or
// changed among the stored objects.
TEST_F(AvailabilityCheckE2ETest, EveryCommandStopsWhenTheExportApiIsNotServed) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  // How the paths of a group that is not served answer differs between
  // servers; the test API server tries both (a real one has its own).
  const std::vector<bool> status_bodies =
      OnTestApiServer() ? std::vector<bool>{false, true} : std::vector<bool>{false};
  for (bool status_body : status_bodies) {
    SCOPED_TRACE(status_body ? "the group's paths answer a Status"
                             : "the group's paths answer plain text");
    // The second pass must start from the same objects as the first, with the API served again for
    // the preload.
    ResetCluster();
    Preload({RegistrySecretJson("team-a", "reg", kPayload), SecretExportJson("team-a", "reg")});
    // Taken while the export API is still served, so that it can be compared with the snapshot at
    // the end of the pass.
    const nlohmann::json before = StoredObjects();
    if (OnTestApiServer()) {
      ASSERT_OK(Server().SetExportGroupServed(false, status_body));
    } else {
      ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kAbsent));
    }
    for (const std::vector<std::string>& command : kCommands) {
      SCOPED_TRACE(::testing::PrintToString(command));
      // Empties the log so that the request check below covers this command alone.
      ClearRequests();
      ProcessResult r = Run(command);
      EXPECT_EQ(1, r.exit_code);
      EXPECT_EQ("", r.out);
      // Also for add without its required options: the check comes first.
      EXPECT_EQ(kNotAvailable, r.err);
      EXPECT_THAT(ObjectRequests(), IsEmpty());  // discovery alone tells
    }
    // The API has to be back before the objects are read again; otherwise the two snapshots would
    // be taken under different conditions. It also leaves the cluster usable for the next pass.
    ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kServed));
    EXPECT_EQ(before, StoredObjects());
  }
}

// The group is known to the cluster here, but not at the version the plugin asks for. That must
// give the same refusal as a group that is absent, not a failed check.
TEST_F(AvailabilityCheckE2ETest, TheExportApiAtAnotherVersionIsNotServed) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kOtherVersionOnly));
  for (const std::vector<std::string>& command : kCommands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    // No objects are stored first, yet delete and update of "reg" must still report the missing
    // API and not a missing Secret, which shows that the check comes before the lookup.
    ProcessResult r = Run(command);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kNotAvailable, r.err);
  }
}

// The value is tested for emptiness and not parsed as a boolean.
TEST_F(AvailabilityCheckE2ETest, AnyValueOfSkipTarvoCheckSkipsIt) {
  SKIP_UNLESS_OWN_CLUSTER("read its request log");
  struct Case {
    std::string value;
    bool skipped;
  };
  // "false", "0" and a single space all skip the check; only the empty string leaves it on, as if
  // the variable were not set.
  const Case cases[] = {{"1", true}, {"false", true}, {"0", true}, {" ", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("SKIP_TARVO_CHECK='" + c.value + "'");
    ClearRequests();
    RunOptions options;
    options.env = {{"SKIP_TARVO_CHECK", c.value}};
    // Required options are left out on purpose: the run ends with the same error whether or not
    // the check ran, and add itself sends nothing. The request log is then the only thing that
    // tells the two apart.
    ProcessResult r = Run({"registry", "add", "reg"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kRequiredFlags, r.err);
    if (c.skipped) {
      // Counts all requests, discovery included, where ObjectRequests would leave discovery out.
      // The object requests are printed only to help when this fails.
      EXPECT_EQ(0u, Requests().size()) << ::testing::PrintToString(ObjectRequests());
    } else {
      // The check lists the exports of the default namespace, nothing more.
      EXPECT_THAT(ObjectRequests(), ElementsAre("GET /apis/" + testing::kExportApiVersion +
                                                "/namespaces/default/secretexports"));
    }
  }
}

// Skipping removes the early refusal but not the need for the API: list meets the no-match itself
// and reports it in its own words, without the check's prefix.
TEST_F(AvailabilityCheckE2ETest, SkippedCheckLeavesTheMissingApiToTheCommand) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  // Gives list a Secret it could show, so the empty output expected below proves that no partial
  // table is printed before the failure.
  Preload(RegistrySecretJson("team-a", "reg", kPayload));
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kAbsent));
  RunOptions options;
  options.env = {{"SKIP_TARVO_CHECK", "yes"}};
  ProcessResult r = Run({"registry", "list", "-n", "team-a"}, options);
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "Error: failed to list existing secret exports in the cluster: no matches for kind "
      "\"SecretExport\" in version \"" +
          testing::kExportApiVersion + "\"\n",
      r.err);
}

// A refusal by the cluster's access rules is an error of the check, not a sign that the API is
// missing, and it depends on the namespace the command names.
TEST_F(AvailabilityCheckE2ETest, AUserWhoMayListExportsOnlyInSomeNamespaces) {
  // carol may list both kinds, but in team-a alone, so the same command passes there and fails in
  // team-b.
  const std::string kubeconfig =
      RestrictedKubeconfig("carol", {{{"list"}, {"secrets", "secretexports"}, {"team-a"}, {}}});
  // Ends just before the namespace, which each case adds in quotes: for team-b the message closes
  // with: in the namespace "team-b".
  const std::string forbidden_in =
      "secretexports." + testing::kExportGroup +
      " is forbidden: User \"" + Cluster().UserName("carol") + "\" cannot list resource \"secretexports\" in API group \"" +
      testing::kExportGroup + "\" in the namespace ";
  struct Case {
    std::vector<std::string> args;
    // Also decides what the error shows: the path is printed only when it came from the flag. With
    // KUBECONFIG the text reads "kubeconfigpath : namespace :team-b", with nothing between.
    bool by_flag;  // --kubeconfig instead of KUBECONFIG
    std::string out;
    std::string err;
  };
  // The first case prints the table's header alone, because team-a holds no registry secrets; it
  // shows that an empty list of exports counts as available.
  const Case cases[] = {
      {{"registry", "list", "-n", "team-a"}, false, "  NAME  REGISTRY  EXPORTED  AGE  \n", ""},
      {{"registry", "list", "-n", "team-b"},
       false,
       "",
       kCheckFailed + "Unable list SecretExport, kubeconfigpath : namespace :team-b: " +
           forbidden_in + "\"team-b\"\n"},
      // The check asks in the namespace given (default here), not everywhere.
      {{"registry", "list", "-A", "--kubeconfig", kubeconfig},
       true,
       "",
       kCheckFailed + "Unable list SecretExport, kubeconfigpath :" + kubeconfig +
           " namespace :default: " + forbidden_in + "\"default\"\n"},
      {{"registry", "delete", "reg", "--namespace", "team-b", "--yes", "--kubeconfig", kubeconfig},
       true,
       "",
       kCheckFailed + "Unable list SecretExport, kubeconfigpath :" + kubeconfig +
           " namespace :team-b: " + forbidden_in + "\"team-b\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions options;
    // With --kubeconfig, KUBECONFIG names the admin: the flag must win.
    if (!c.by_flag) options.kubeconfig = kubeconfig;
    ProcessResult r = Run(c.args, options);
    // An empty expected error stands for success, so the team-a case must exit with 0 and the
    // other three with 1.
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// These runs fail while the client is being made, so the message carries two layers of context,
// the check's and the client's, before the cause.
TEST_F(AvailabilityCheckE2ETest, AKubeconfigThatCannotBeUsedIsReported) {
  // Only the path is built; the file is never created.
  const std::string missing = Cluster().dir() + "/no-such-kubeconfig";
  const std::string garbage = WriteFile("garbage.kubeconfig", "clusters: [\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    RunOptions options;
    std::string err;
  };
  // Puts the missing path in the environment instead of on the command line, where the same path
  // gives a different error.
  RunOptions missing_in_env;
  missing_in_env.kubeconfig = missing;
  // A missing file named by the flag is an error that quotes the path. Named by KUBECONFIG it
  // leaves the printed path empty, hence the double colon in "kubeconfigpath ::": one ends the
  // label, the other joins the cause.
  const Case cases[] = {
      {"--kubeconfig names no file",
       {"registry", "list", "--kubeconfig", missing},
       {},
       kCheckFailed + "failed to initialize the cluster client, kubeconfigpath :" + missing +
           ": failed to load kubeconfig from " + missing + ": open " + missing +
           ": no such file or directory\n"},
      {"--kubeconfig names a file that is no kubeconfig",
       {"registry", "list", "--kubeconfig", garbage},
       {},
       kCheckFailed + "failed to initialize the cluster client, kubeconfigpath :" + garbage +
           ": failed to load kubeconfig from " + garbage +
           ": yaml: line 2, column 1: did not find expected node content (while parsing a flow "
           "node)\n"},
      // A KUBECONFIG file that is not there is skipped, as kubectl does;
      // with nothing else to go by there is no configuration at all.
      {"KUBECONFIG names no file",
       {"registry", "list"},
       missing_in_env,
       kCheckFailed +
           "failed to initialize the cluster client, kubeconfigpath :: invalid configuration: no "
           "configuration has been provided, try setting KUBERNETES_MASTER environment "
           "variable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = Run(c.args, c.options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

}  // namespace
}  // namespace availability_check_e2e_test
}  // namespace regsecret
