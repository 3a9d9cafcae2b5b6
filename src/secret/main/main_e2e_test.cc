// End-to-end checks of the command-line surface: the real executable, its
// stdout, stderr and exit status. None of these reach a cluster.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "testing/process.h"

namespace regsecret {
namespace main_e2e_test {
namespace {

using RunResult = testing::ProcessResult;

// Runs the plugin with the given words and extra environment (NAME=value),
// no standard input, and the invocation variables cleared.
RunResult run(const std::vector<std::string>& args,
              const std::vector<std::string>& env_extra = {}) {
  testing::ProcessOptions options;
  options.executable = REGSECRET_BINARY;
  options.args = args;
  for (const std::string& var : env_extra) {
    // Splits at the first '=', so a value may hold further ones, and "KUBERNETES_SERVICE_HOST="
    // sets the variable to an empty value. Each entry needs a '=': without one, npos + 1 wraps to
    // 0 and the whole text becomes both name and value.
    size_t eq = var.find('=');
    options.env[var.substr(0, eq)] = var.substr(eq + 1);
  }
  for (const char* name : {"ZOL_CLI_INVOKED_GROUP", "ZOL_CLI_INVOKED_COMMAND",
                           "ZOL_CLI_COMMAND_MAPPED_FROM", "KUBECONFIG", "ZOL_CLI_LOG_LEVEL"}) {
    // Clears what the developer's shell may have exported, since these change the output, but
    // keeps a variable that the test itself passed in env_extra.
    if (!options.env.count(name)) options.unset_env.push_back(name);
  }
  Result<RunResult> result = testing::RunProcess(options);
  if (!result.ok()) {
    // Not fatal: the calling test goes on with a default result, so its own expectations may fail
    // as well after this message.
    ADD_FAILURE() << result.error().message();
    return {};
  }
  return *result;
}

// Returns a help page byte for byte. A file that cannot be opened gives an empty string, so a
// comparison with real output fails and prints that output.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(REGSECRET_SOURCE_DIR) + "/testdata/help/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Several spellings share one golden: no words, --help and help all print the root page. An
// unknown word below registry prints that group's page and succeeds, whereas an unknown word at
// the root is an error (see "nosuch" in the errors test).
TEST(HelpE2ETest, HelpPagesMatchTheirGoldens) {
  struct Case {
    std::vector<std::string> args;
    std::string golden;
  };
  const Case cases[] = {
      {{}, "root.golden"},
      {{"--help"}, "root.golden"},
      {{"help"}, "root.golden"},
      {{"registry"}, "registry.golden"},
      {{"registry", "-h"}, "registry.golden"},
      {{"registry", "nosuch"}, "registry.golden"},
      {{"registry", "add", "--help"}, "add.golden"},
      {{"help", "registry", "delete"}, "delete.golden"},
      {{"registry", "list", "-h"}, "list.golden"},
      {{"registry", "update", "--help"}, "update.golden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(golden(c.golden), r.out);
    EXPECT_EQ("", r.err);
  }
}

// With all three variables set, usage lines show the words the user typed, "zol secret registry
// add", in place of the plugin's own path. The last run leaves out ZOL_CLI_COMMAND_MAPPED_FROM and
// must give the plain page again.
TEST(HelpE2ETest, MappedInvocationWritesCommandLinesAsTyped) {
  const std::vector<std::string> mapped = {"ZOL_CLI_INVOKED_GROUP=secret",
                                           "ZOL_CLI_INVOKED_COMMAND=registry",
                                           "ZOL_CLI_COMMAND_MAPPED_FROM=registry"};
  RunResult add = run({"registry", "add", "-h"}, mapped);
  EXPECT_EQ(0, add.exit_code);
  EXPECT_NE(std::string::npos, add.out.find("Usage:\n  zol secret registry add SECRET_NAME "
                                            "--server REGISTRY_SERVER --username USERNAME "
                                            "--password PASSWORD\n\n"))
      << add.out;

  RunResult group = run({"registry", "-h"}, mapped);
  EXPECT_EQ(golden("registry_mapped.golden"), group.out);

  // Group and command without a mapped path: the same as a direct call.
  RunResult unmapped =
      run({"registry", "-h"}, {"ZOL_CLI_INVOKED_GROUP=secret", "ZOL_CLI_INVOKED_COMMAND=registry"});
  EXPECT_EQ(golden("registry.golden"), unmapped.out);
}

TEST(ErrorsE2ETest, CommandLineErrorsPrintTheirTextAndFail) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An error's usage text is the help page from "Usage:" to its end, so both are checked against
  // one golden. The golden must contain that word: otherwise find gives npos and substr throws
  // std::out_of_range.
  const std::string registry_usage =
      golden("registry.golden").substr(golden("registry.golden").find("Usage:"));
  const std::string root_usage = golden("root.golden").substr(golden("root.golden").find("Usage:"));
  // A boolean option takes its value only after '=', so in "--export-to-all-namespaces false" the
  // second word counts as an argument and two are received. Errors of add, update, delete and list
  // print one line, while a bad option on the root or on registry adds the usage text. A near miss
  // ("regstry") or a prefix in another case ("REG") brings a suggestion; "nosuch" does not.
  const Case cases[] = {
      {{"registry", "add"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"registry", "add", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"registry", "delete"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"registry", "update", "creds", "--export-to-all-namespaces", "false"},
       "Error: accepts 1 arg(s), received 2\n"},
      {{"registry", "update", "creds", "--export-to-all-namespaces=TRUE"},
       "Error: invalid argument \"TRUE\" for \"--export-to-all-namespaces\" flag: invalid argument "
       "'TRUE'\n"},
      {{"registry", "update", "creds", "--export-to-all-namespaces=1"},
       "Error: invalid argument \"1\" for \"--export-to-all-namespaces\" flag: invalid argument "
       "'1'\n"},
      {{"registry", "add", "creds"}, "Error: required flag(s) \"server\", \"username\" not set\n"},
      {{"registry", "add", "creds", "--username", "u"},
       "Error: required flag(s) \"server\" not set\n"},
      {{"registry", "list", "extra"},
       "Error: unknown command \"extra\" for \"registry-secret registry list\"\n"},
      {{"registry", "list", "--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"registry", "list", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"registry", "list", "-o"}, "Error: flag needs an argument: 'o' in -o\n"},
      {{"registry", "list", "--output"}, "Error: flag needs an argument: --output\n"},
      {{"registry", "list", "---x"}, "Error: bad flag syntax: ---x\n"},
      {{"registry", "--bogus"}, "Error: unknown flag: --bogus\n" + registry_usage + "\n"},
      {{"--verbose", "x"},
       "Error: invalid argument \"x\" for \"--verbose\" flag: parsing \"x\": invalid syntax\n" +
           root_usage + "\n"},
      {{"nosuch"},
       "Error: unknown command \"nosuch\" for \"registry-secret\"\nRun 'registry-secret --help' "
       "for usage.\n"},
      {{"regstry"},
       "Error: unknown command \"regstry\" for \"registry-secret\"\n\nDid you mean "
       "this?\n\tregistry\n\n"
       "Run 'registry-secret --help' for usage.\n"},
      {{"REG"},
       "Error: unknown command \"REG\" for \"registry-secret\"\n\nDid you mean "
       "this?\n\tregistry\n\n"
       "Run 'registry-secret --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The export API check runs between the argument count and the required
    // options; skipping it keeps these cases off any cluster.
    RunResult r = run(c.args, {"SKIP_TARVO_CHECK=1"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    // Compares the whole text, so an extra warning on standard error fails the case too.
    EXPECT_EQ(c.err, r.err);
  }
}

TEST(ErrorsE2ETest, UnknownHelpTopicGoesToStandardErrorAndSucceeds) {
  RunResult r = run({"help", "foo", "bar"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.out);
  // Position 0 means that standard error starts with this text; the rest of the usage page is left
  // open.
  EXPECT_EQ(0u, r.err.find(
                    "Unknown help topic [`foo` `bar`]\nUsage:\n  zol registry-secret [command]\n"));
}

TEST(OptionsE2ETest, OptionsAreAcceptedWhereverTheyStand) {
  // Parsing succeeds and the export API check runs; with no cluster
  // configured it is the first thing to fail.
  const std::string check_failed =
      "Error: failed to check for the availability of 'export.zol.dev' API: failed to initialize "
      "the cluster "
      "client, kubeconfigpath :";
  // Covers options before the subcommand, joined short options ("-Ao json" is -A and then -o with
  // json), values attached with and without '=', and -n repeated as --namespace. Only acceptance
  // is checked here, not which of the repeated values holds.
  const std::vector<std::vector<std::string>> lines = {
      {"registry", "-n", "team-a", "list"},
      {"registry", "list", "-n", "team-a", "-Ao", "json"},
      {"registry", "list", "-A", "--output=yaml", "--verbose", "7"},
      {"--verbose=7", "registry", "list", "--kubeconfig", "/nonexistent"},
      {"registry", "list", "-nteam-a", "-o=json", "--namespace", "last-wins"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    // Both ways to a cluster are closed: the file does not exist, and the host variable that
    // Kubernetes sets inside a pod is empty, so the outcome is the same when the tests run in one.
    RunResult r = run(line, {"KUBECONFIG=/nonexistent/kubeconfig", "KUBERNETES_SERVICE_HOST="});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find(check_failed)) << r.err;
  }
}

TEST(HiddenCommandsE2ETest, DescribeVersionAndInfoServeTheHost) {
  RunResult version = run({"version"});
  EXPECT_EQ(0, version.exit_code);
  // The version is written out here and again in the info text below, while the plugin takes it
  // from the build configuration: a new version needs both changed.
  EXPECT_EQ("v3.6.3\n", version.out);
  EXPECT_EQ("Registry secret management\n", run({"describe"}).out);
  RunResult info = run({"info"});
  EXPECT_EQ(0, info.exit_code);
  // The build revision is joined in as an adjacent string literal, so the macro must expand to
  // one. The architecture is fixed as amd64, which ties this expectation to a build for that
  // processor.
  EXPECT_EQ(
      "{\"name\":\"registry-secret\",\"description\":\"Registry secret "
      "management\",\"version\":\"v3.6.3\","
      "\"buildSHA\":\"" REGSECRET_PLUGIN_BUILD_SHA "\",\"digest\":\"\",\"group\":\"Run\","
      "\"docURL\":\"\",\"completionType\":0,"
      "\"pluginRuntimeVersion\":\"v1.0.1\",\"binaryArch\":\"amd64\"}\n",
      info.out);
  RunResult post_install = run({"post-install"});
  EXPECT_EQ(0, post_install.exit_code);
  // Joining the two streams checks in one step that both are empty.
  EXPECT_EQ("", post_install.out + post_install.err);
  RunResult completion = run({"completion", "bash"});
  EXPECT_EQ(0, completion.exit_code);
  // The newlines on both sides make this match a complete line, the one that registers the
  // completion function with bash.
  EXPECT_NE(std::string::npos,
            completion.out.find("\ncomplete -F _registry_secret registry-secret\n"));
}

}  // namespace
}  // namespace main_e2e_test
}  // namespace regsecret
