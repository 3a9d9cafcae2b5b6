// End-to-end checks of the hidden commands that serve the host's
// documentation and vocabulary: `generate-docs` and `lint`. Neither needs a
// cluster, so every run points the kubeconfig at nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/scratch_dir.h"

namespace regsecret {
namespace builtin_commands_e2e_test {
namespace {

using RunResult = testing::ProcessResult;
using ::testing::ElementsAre;

// The pages of the plugin, in the order they are written.
const std::vector<std::string> kPages = {
    "zol_registry-secret_registry_add.md",
    "zol_registry-secret_registry_delete.md",
    "zol_registry-secret_registry_list.md",
    "zol_registry-secret_registry_update.md",
    "zol_registry-secret_registry.md",
    "zol_registry-secret.md",
    "zol.md",
};

// Runs the built binary once and waits for its exit code and output. If the process cannot be run,
// the error is recorded as a test failure and an empty result comes back, so the caller's
// expectations still execute.
RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
  testing::ProcessOptions options;
  options.executable = REGSECRET_BINARY;
  options.args = args;
  options.cwd = cwd;
  options.env["KUBECONFIG"] = "/nonexistent/kubeconfig";
  options.env["KUBERNETES_SERVICE_HOST"] = "";
  // Removes these variables from the child's environment, so that values set in the shell running
  // the tests cannot change what the binary prints.
  for (const char* name :
       {"ZOL_CLI_INVOKED_GROUP", "ZOL_CLI_INVOKED_COMMAND", "ZOL_CLI_COMMAND_MAPPED_FROM",
        "SKIP_TARVO_CHECK", "ZOL_CLI_LOG_LEVEL"}) {
    options.unset_env.push_back(name);
  }
  Result<RunResult> result = testing::RunProcess(options);
  if (!result.ok()) {
    // A fatal ASSERT needs a function returning void, so this helper records the failure and
    // returns a value itself.
    ADD_FAILURE() << result.error().message();
    return {};
  }
  return *result;
}

std::string golden(const std::string& page) {
  return testing::ReadFileText(std::string(REGSECRET_SOURCE_DIR) + "/testdata/docs/" + page);
}

// Maps file name to content. The map's order gives sorted names, and comparing two such maps
// compares both the set of files and their text.
std::map<std::string, std::string> pagesIn(const std::string& dir) {
  std::map<std::string, std::string> pages;
  for (const std::string& name : testing::DirectoryEntries(dir))
    pages[name] = testing::ReadFileText(dir + "/" + name);
  return pages;
}

// The part of the message shared by the directory failures. When the path cannot be looked up, the
// caller appends ": stat", the path and the reason; for a path that exists but is a plain file
// nothing follows.
std::string docsDirMessage(const std::string& dir) {
  return "error reading docs output directory '" + dir +
         "', make sure directory exists or provide docs output directory as input value to "
         "'--docs-dir' flag";
}

TEST(GenerateDocsE2ETest, PagesMatchTheirGoldensAndRepeatThemselves) {
  testing::ScratchDir dir("generate_docs_e2e");
  RunResult first = run({"generate-docs", "--docs-dir", dir.path()});
  EXPECT_EQ(0, first.exit_code) << first.err;
  EXPECT_EQ("", first.out + first.err);
  std::map<std::string, std::string> pages = pagesIn(dir.path());
  std::vector<std::string> names;
  for (const auto& [name, page] : pages) names.push_back(name);
  // kPages is in writing order while the map yields sorted names, so a copy is sorted first. This
  // moves "zol.md" from last to first, because '.' sorts before '_'.
  std::vector<std::string> sorted = kPages;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  for (const std::string& name : kPages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(golden(name), pages[name]);
  }

  // The second run uses the short flag and writes over the files of the first. Equal maps show
  // that existing pages are replaced with the same text, neither appended to nor joined by new
  // files.
  RunResult second = run({"generate-docs", "-d", dir.path()});
  EXPECT_EQ(0, second.exit_code) << second.err;
  EXPECT_EQ(pages, pagesIn(dir.path()));
}

// A page that cannot be written stops the walk: the pages before it stay,
// none after it is written.
TEST(GenerateDocsE2ETest, PagesAreWrittenChildrenFirst) {
  for (size_t stop = 0; stop < kPages.size(); ++stop) {
    SCOPED_TRACE(kPages[stop]);
    testing::ScratchDir dir("generate_docs_e2e");
    // A directory bearing the page's name makes opening that page for writing fail, while the
    // other names stay free.
    std::filesystem::create_directory(dir.Path(kPages[stop]));
    RunResult r = run({"generate-docs", "-d", dir.path()});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    const std::string error =
        "Error: error generating docs \"open " + dir.Path(kPages[stop]) + ": is a directory\"\n";
    // Position 0 means the error opens the stderr text, with the usage right after it. The rest of
    // the usage is not compared.
    EXPECT_EQ(0u, r.err.find(error + "Usage:\n  zol registry-secret generate-docs [flags]\n"))
        << r.err;
    // The extra one takes in the blocking directory, which the listing shows too. With stop = 2
    // the first two pages are files, the third name is the directory, and three names are
    // expected.
    std::vector<std::string> want(kPages.begin(),
                                  kPages.begin() + static_cast<std::ptrdiff_t>(stop) + 1);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, testing::DirectoryEntries(dir.path()));
  }
}

TEST(GenerateDocsE2ETest, OutputDirectoryMustBeAnExistingDirectory) {
  testing::ScratchDir dir("generate_docs_e2e");
  std::ofstream(dir.Path("file")) << "text";
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string message;
  };
  // The last two cases give an empty value and no flag. Both fall back to docs/cli/commands
  // relative to the working directory, which does not contain it, so the message shows the
  // relative path.
  const Case cases[] = {
      {{"generate-docs", "--docs-dir", dir.Path("missing")},
       "",
       docsDirMessage(dir.Path("missing")) + ": stat " + dir.Path("missing") +
           ": no such file or directory"},
      {{"generate-docs", "-d", dir.Path("file")}, "", docsDirMessage(dir.Path("file"))},
      {{"generate-docs", "--docs-dir="},
       dir.path(),
       docsDirMessage("docs/cli/commands") + ": stat docs/cli/commands: no such file or directory"},
      {{"generate-docs"},
       dir.path(),
       docsDirMessage("docs/cli/commands") + ": stat docs/cli/commands: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args, c.cwd);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("Error: " + c.message + "\nUsage:\n")) << r.err;
  }
  // The failing runs created nothing: the missing directories are still missing and the plain file
  // is the sole entry.
  EXPECT_THAT(testing::DirectoryEntries(dir.path()), ElementsAre("file"));
}

// An empty value passed as a separate argument takes the same fallback, here with the directory in
// place. One page is compared by content and the rest by count.
TEST(GenerateDocsE2ETest, EmptyDirectoryMeansDocsCliCommandsBelowTheWorkingDirectory) {
  testing::ScratchDir dir("generate_docs_e2e");
  std::filesystem::create_directories(dir.Path("docs/cli/commands"));
  RunResult r = run({"generate-docs", "--docs-dir", ""}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(golden("zol.md"), testing::ReadFileText(dir.Path("docs/cli/commands/zol.md")));
  EXPECT_EQ(kPages.size(), testing::DirectoryEntries(dir.Path("docs/cli/commands")).size());
}

TEST(LintE2ETest, ThePluginNameIsItsOnlyFinding) {
  RunResult r = run({"lint"});
  EXPECT_EQ(1, r.exit_code);
  // The table goes to stdout and the error to stderr. The comparison is exact, so the spaces that
  // pad the columns count.
  EXPECT_EQ(
      "  COMMAND          LINT                                                            \n"
      "  registry-secret  unknown top-level term registry-secret, expected standard noun  \n"
      "---\n",
      r.out);
  EXPECT_EQ("Error: command linting failed\n", r.err);
}

}  // namespace
}  // namespace builtin_commands_e2e_test
}  // namespace regsecret
