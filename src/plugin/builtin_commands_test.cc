/*
 * Tests the hidden commands a plugin is built with, running them in-process against string streams
 * and calling the JSON and documentation functions directly where finer detail matters. Each
 * PluginRun builds a plugin over a descriptor owned by the test, so a test can change the
 * descriptor before or after the build and see which values were copied and which are read when
 * the command runs. The documentation tests either write real files into a scratch directory or
 * collect pages in a PageRecorder, which keeps their order. Several tests run one plugin twice,
 * because the commands alter the descriptor and the command tree while working.
 */
#include "plugin/builtin_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/plugin.h"
#include "testing/scratch_dir.h"

namespace regsecret::plugin {
namespace builtin_commands_test {
namespace {

// Returned by value so that each test owns its descriptor: the plugin goes on using it after the
// build, and `info` fills in its command map.
PluginDescriptor registrySecretDescriptor() {
  PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.BuildSHA = "374abacc1-dirty";
  d.Group = "Run";
  return d;
}

// Gives `add` something to run, which is why its page carries a usage line with "[flags]" while
// the page of a bare group has none.
Result<void> noop(cli::Command&, const cli::Args&) { return {}; }

// A plugin over the caller's descriptor with a `registry` group holding
// `add`. The group's pre-run hook stands for a check that needs a cluster.
struct PluginRun {
  std::unique_ptr<Plugin> plugin;
  std::istringstream in;
  std::ostringstream out, err;
  // Uses the three streams declared above it. Members are initialized in declaration order, so the
  // streams must stay ahead of this one.
  Console io{in, out, err};
  // Counts calls of the group's pre-run hook. A value of 0 after a command shows that the command
  // got by without the cluster check.
  int cluster_checks = 0;

  // The descriptor is kept in use by the plugin, so it must outlive this object. The hook below
  // captures `this`, so a PluginRun must stay where it was built and not be copied or moved.
  explicit PluginRun(PluginDescriptor& d) {
    auto made = NewPlugin(d);
    // A constructor cannot use the fatal ASSERT macros, which return from the enclosing function.
    EXPECT_TRUE(made.ok());
    plugin = std::move(*made);
    auto registry = std::make_shared<cli::Command>("registry");
    registry->short_desc = "Registry secret operations";
    registry->aliases = {"reg", "regs"};
    // Counts first and then fails, so a command that wrongly passes through the group shows up
    // both in the counter and as an error.
    registry->persistent_pre_run = [this](cli::Command&, const cli::Args&) -> Result<void> {
      ++cluster_checks;
      return Error("no cluster here");
    };
    auto add = std::make_shared<cli::Command>("add SECRET_NAME");
    add->short_desc = "Adds a registry secret";
    add->run = noop;
    registry->AddCommand(add);
    plugin->AddCommands({registry});
  }

  Result<void> Execute(const std::vector<std::string>& args) { return plugin->Execute(args, io); }

  // Searches the plugin root's direct children by name. The tree keeps ownership of the result,
  // and a name that is not found gives nullptr.
  cli::Command* Child(const std::string& name) const {
    for (const auto& c : plugin->Cmd->children()) {
      if (c->Name() == name) return c.get();
    }
    return nullptr;
  }
};

TEST(BuiltinCommandsTest, HiddenCommandsWithTheirTexts) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  // An empty short_desc means that the case makes no claim about the text, as for `generate-docs`
  // and `lint`. silence_usage tells whether a failure leaves out the usage text; the failure tests
  // for `post-install` and `lint` rely on it being true.
  struct Case {
    std::string name, short_desc;
    bool silence_usage;
  };
  const Case cases[] = {
      {"describe", "Describes the plugin", false},
      {"version", "Version the plugin", false},
      {"info", "Plugin info", false},
      {"post-install", "Run post install configuration for a plugin", true},
      {"generate-docs", "", false},
      {"lint", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Command* cmd = run.Child(c.name);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(nullptr, cmd);
    EXPECT_EQ(c.name, cmd->use);
    EXPECT_TRUE(cmd->hidden);
    EXPECT_FALSE(cmd->IsAvailableCommand());
    EXPECT_EQ(c.silence_usage, cmd->silence_usage);
    if (!c.short_desc.empty()) {
      EXPECT_EQ(c.short_desc, cmd->short_desc);
    }
  }
  EXPECT_EQ("Run post install configuration for a plugin", run.Child("post-install")->long_desc);
}

TEST(BuiltinCommandsTest, GenerateDocsHasTheDocsDirFlag) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  std::shared_ptr<cli::Flag> dir =
      run.Child("generate-docs")->DeclaredLocalFlags().Lookup("docs-dir");
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ("d", dir->shorthand);
  EXPECT_EQ("string", dir->value->Type());
  // The default that an omitted flag takes, relative to the working directory.
  EXPECT_EQ("docs/cli/commands", dir->def_value);
  EXPECT_EQ("destination for docs output", dir->usage);
}

TEST(BuiltinCommandsTest, DescribeAndVersionPrintTheirLine) {
  // The cases with extra words show that surplus arguments are accepted and leave the output
  // unchanged.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"describe"}, "Registry secret management\n"},
      {{"version"}, "v3.6.3\n"},
      {{"version", "extra", "words"}, "v3.6.3\n"},
      {{"describe", "extra"}, "Registry secret management\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new plugin for each case keeps the output of one case out of the next, since the streams
    // accumulate.
    PluginDescriptor d = registrySecretDescriptor();
    PluginRun run(d);
    ASSERT_TRUE(run.Execute(c.args).ok());
    EXPECT_EQ(c.out, run.out.str());
    EXPECT_EQ("", run.err.str());
  }
}

TEST(BuiltinCommandsTest, DescribeAndVersionKeepTheTextsOfBuildTime) {
  PluginDescriptor d = registrySecretDescriptor();
  // Both plugins are built before the descriptor changes. They still print the old texts, so
  // description and version are copied at build time, unlike the digest that `info` reads when it
  // runs.
  PluginRun describe(d), version(d);
  d.Description = "changed";
  d.Version = "v9";
  ASSERT_TRUE(describe.Execute({"describe"}).ok());
  ASSERT_TRUE(version.Execute({"version"}).ok());
  EXPECT_EQ("Registry secret management\n", describe.out.str());
  EXPECT_EQ("v3.6.3\n", version.out.str());
}

TEST(InfoTest, PrintsTheRegistrySecretLine) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  ASSERT_TRUE(run.Execute({"info"}).ok());
  // Digest, docURL and completionType are written even when empty or 0, while unset members such
  // as hidden, aliases and commandMap do not appear. The JSON is a single line closed by a
  // newline.
  EXPECT_EQ(
      "{\"name\":\"registry-secret\",\"description\":\"Registry secret "
      "management\",\"version\":\"v3.6.3\","
      "\"buildSHA\":\"374abacc1-dirty\",\"digest\":\"\",\"group\":\"Run\",\"docURL\":\"\","
      "\"completionType\":0,"
      "\"pluginRuntimeVersion\":\"v1.0.1\",\"binaryArch\":\"amd64\"}\n",
      run.out.str());
  EXPECT_EQ("", run.err.str());
}

TEST(InfoTest, ReadsTheDescriptorAtRunTime) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  // Set after the build, so finding it in the output proves that `info` goes back to the caller's
  // descriptor and holds no copy.
  d.Digest = "sha256:abc";
  ASSERT_TRUE(run.Execute({"info"}).ok());
  EXPECT_NE(std::string::npos, run.out.str().find("\"digest\":\"sha256:abc\""));
}

TEST(InfoTest, CompletesMapEntriesFromSourceCommandsAndRepeatsItself) {
  PluginDescriptor d = registrySecretDescriptor();
  // The three entries cover the outcomes. The first is empty and takes description and aliases
  // from the `registry` command. The second keeps its own description, and as `add` has no aliases
  // the member is left out. The third names no command and stays with an empty description.
  d.CommandMap = {
      {"registry", "secret registry", "", "", {}},
      {"registry add", "secret add", "kubernetes", "Own description", {}},
      {"missing", "secret missing", "", "", {}},
  };
  PluginRun run(d);
  ASSERT_TRUE(run.Execute({"info"}).ok());
  // The second run meets entries that the first has already completed and must print the same line
  // again. The stream accumulates, hence line + line below.
  ASSERT_TRUE(run.Execute({"info"}).ok());
  const std::string line =
      "{\"name\":\"registry-secret\",\"description\":\"Registry secret "
      "management\",\"version\":\"v3.6.3\","
      "\"buildSHA\":\"374abacc1-dirty\",\"digest\":\"\",\"group\":\"Run\",\"docURL\":\"\","
      "\"completionType\":0,"
      "\"commandMap\":["
      "{\"srcPath\":\"registry\",\"dstPath\":\"secret registry\",\"overrides\":\"\","
      "\"description\":\"Registry secret operations\",\"aliases\":[\"reg\",\"regs\"]},"
      "{\"srcPath\":\"registry add\",\"dstPath\":\"secret add\",\"overrides\":\"kubernetes\","
      "\"description\":\"Own description\"},"
      "{\"srcPath\":\"missing\",\"dstPath\":\"secret "
      "missing\",\"overrides\":\"\",\"description\":\"\"}],"
      "\"pluginRuntimeVersion\":\"v1.0.1\",\"binaryArch\":\"amd64\"}\n";
  EXPECT_EQ(line + line, run.out.str());
  // Reads the caller's descriptor, not the output: completing an entry changes the map itself,
  // which later commands then see.
  EXPECT_EQ("Registry secret operations", d.CommandMap[0].Description) << "completed in place";
}

TEST(PluginInfoJSONTest, WritesEveryMemberInOrderWithEscapes) {
  PluginDescriptor d;
  d.Name = "p<>&";
  d.Description = "a\u2028b\u2029c\"\\\n\t\x01";
  d.Version = "v1";
  d.BuildSHA = "sha";
  d.Digest = "dig";
  d.Group = "Run";
  d.DocURL = "https://example.com/?a=1&b=2";
  d.Hidden = true;
  d.CompletionType = -3;
  d.CompletionArgs = {"a", "b"};
  d.CompletionCommand = "cmd";
  d.Aliases = {"x"};
  // The hook has no counterpart in the expected text: setting it must not add a member.
  d.PostInstallHook = [] { return Result<void>(); };
  // Given as z, a but expected as a, z, so the flags are written in key order whatever the order
  // of insertion.
  d.DefaultFeatureFlags = {{"z", true}, {"a", false}};
  // The first entry has no aliases and omits that member; the second shows that an empty srcPath,
  // overrides or description is still written.
  d.CommandMap = {{"registry add", "secret add", "o", "d", {}}, {"", "secret", "", "", {"s", "t"}}};
  EXPECT_EQ(
      "{\"name\":\"p\\u003c\\u003e\\u0026\",\"description\":"
      "\"a\\u2028b\\u2029c\\\"\\\\\\n\\t\\u0001\","
      "\"version\":\"v1\",\"buildSHA\":\"sha\",\"digest\":\"dig\",\"group\":\"Run\","
      "\"docURL\":\"https://example.com/?a=1\\u0026b=2\",\"hidden\":true,\"completionType\":-3,"
      "\"completionArgs\":[\"a\",\"b\"],\"completionCmd\":\"cmd\",\"aliases\":[\"x\"],"
      "\"defaultFeatureFlags\":{\"a\":false,\"z\":true},"
      "\"commandMap\":[{\"srcPath\":\"registry add\",\"dstPath\":\"secret "
      "add\",\"overrides\":\"o\","
      "\"description\":\"d\"},{\"srcPath\":\"\",\"dstPath\":\"secret\",\"overrides\":\"\","
      "\"description\":\"\","
      "\"aliases\":[\"s\",\"t\"]}],\"pluginRuntimeVersion\":\"rt\",\"binaryArch\":\"arch\"}",
      pluginInfoJSON(d, "rt", "arch"));
}

TEST(PluginInfoJSONTest, LeavesOutEmptyOptionalMembers) {
  PluginDescriptor d;
  d.Name = "n";
  // Containers set explicitly to empty are treated like unset ones and leave no member behind.
  d.CompletionArgs = {};
  d.DefaultFeatureFlags = {};
  EXPECT_EQ(
      "{\"name\":\"n\",\"description\":\"\",\"version\":\"\",\"buildSHA\":\"\",\"digest\":\"\","
      "\"group\":\"\","
      "\"docURL\":\"\",\"completionType\":0,\"pluginRuntimeVersion\":\"\",\"binaryArch\":\"\"}",
      pluginInfoJSON(d, "", ""));
}

TEST(GetPluginRuntimeVersionTest, IsTheRuntimeVersion) {
  // The same version text that the `info` lines above expect as pluginRuntimeVersion.
  EXPECT_EQ("v1.0.1", getPluginRuntimeVersion());
}

// The descriptor sets no hook here, so this covers what a plugin without one does: it succeeds and
// writes to neither stream.
TEST(PostInstallTest, DefaultHookSucceedsSilently) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  ASSERT_TRUE(run.Execute({"post-install"}).ok());
  EXPECT_EQ("", run.out.str());
  EXPECT_EQ("", run.err.str());
}

TEST(PostInstallTest, FailingHookErrorIsReturnedWithoutUsage) {
  PluginDescriptor d = registrySecretDescriptor();
  int calls = 0;
  d.PostInstallHook = [&calls] {
    ++calls;
    // The unusual kind is there to be checked below. Message and kind both come back unchanged, so
    // the hook's error is passed on as it is and not wrapped in a new one.
    return Result<void>(Error("cannot write config: disk full", ErrorKind::kNotFound));
  };
  PluginRun run(d);
  // The extra word does not keep the hook from running, exactly once.
  Result<void> r = run.Execute({"post-install", "extra"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(1, calls);
  EXPECT_EQ("cannot write config: disk full", r.error().message());
  EXPECT_EQ(ErrorKind::kNotFound, r.error().kind());
  EXPECT_EQ("", run.out.str());
  // Just the error line, without usage, because `post-install` has silence_usage set.
  EXPECT_EQ("Error: cannot write config: disk full\n", run.err.str());
}

TEST(PostInstallTest, HookSetAfterBuildIsTheOneRun) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  bool ran = false;
  // Replaces the hook after the plugin exists. The command must look it up in the descriptor when
  // it runs; a hook remembered from build time would leave `ran` false.
  d.PostInstallHook = [&ran] {
    ran = true;
    return Result<void>();
  };
  ASSERT_TRUE(run.Execute({"post-install"}).ok());
  EXPECT_TRUE(ran);
}

TEST(LintTest, PrintsTheFindingsAsATableAndFailsWithoutUsage) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  // The group declares a flag, so the walk goes on to `add`.
  std::string ns, foo;
  cli::Command* registry = run.Child("registry");
  // A name the linter accepts: the expected table has no row for it, while the `foo` flag on `add`
  // gets one.
  registry->PersistentFlags().String(&ns, "namespace", "n", "", "a standard flag");
  registry->Commands()[0]->LocalFlags().String(&foo, "foo", "", "", "not a standard flag");
  Result<void> r = run.Execute({"lint"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("command linting failed", r.error().message());
  // The first column shows the use text of a command, arguments included, as in "add SECRET_NAME".
  // Both columns are padded to their widest cell, so a longer finding would change the spacing of
  // the other rows.
  EXPECT_EQ(
      "  COMMAND          LINT                                                            \n"
      "  add SECRET_NAME  unexpected flag foo, expected standard flag                     \n"
      "  registry-secret  unknown top-level term registry-secret, expected standard noun  \n"
      "---\n",
      run.out.str());
  EXPECT_EQ("Error: command linting failed\n", run.err.str());
  // Linting inspects the commands under the group without executing them, so the group's hook is
  // not reached.
  EXPECT_EQ(0, run.cluster_checks);
}

TEST(LintTest, CleanPluginPrintsNothing) {
  PluginDescriptor d = registrySecretDescriptor();
  // The name is the one difference from the default descriptor, whose "registry-secret" is
  // reported as an unknown term. With "registry" there is no finding, hence no table and no error.
  d.Name = "registry";
  PluginRun run(d);
  ASSERT_TRUE(run.Execute({"lint"}).ok()) << run.err.str();
  EXPECT_EQ("", run.out.str() + run.err.str());
}

// Records the pages in order of writing.
struct PageRecorder {
  // Keeps the order and would show a page written twice as two entries, whereas `pages` would hold
  // just its last text.
  std::vector<std::string> names;
  std::map<std::string, std::string> pages;
  // The returned sink captures `this`, so the recorder must outlive it. It reports success for
  // each page, so a run that uses it cannot fail in writing.
  cli::PageSink sink() {
    return [this](const std::string& name, const std::string& page) -> Result<void> {
      names.push_back(name);
      pages[name] = page;
      return {};
    };
  }
};

// The page of the documentation root with the given link lines.
std::string zolPage(const std::string& links) {
  // `links` brings its own line ends, one line per child command; the newline added at the end
  // makes the blank line that closes the page.
  return "## zol\n\n"
         "The main ZOL CLI\n\n"
         "### Options\n\n"
         "```\n"
         "  -h, --help   help for zol\n"
         "```\n\n"
         "### SEE ALSO\n\n" +
         links + "\n";
}

// The page expected for `add` below the registry-secret plugin. --verbose appears as inherited
// because it comes from above the group, and SEE ALSO names just the parent since `add` has no
// children. The file name in a link is the command path with spaces turned into underscores.
const char kAddPage[] =
    "## zol registry-secret registry add\n\n"
    "Adds a registry secret\n\n"
    "```\n"
    "zol registry-secret registry add SECRET_NAME [flags]\n"
    "```\n\n"
    "### Options\n\n"
    "```\n"
    "  -h, --help   help for add\n"
    "```\n\n"
    "### Options inherited from parent commands\n\n"
    "```\n"
    "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
    "```\n\n"
    "### SEE ALSO\n\n"
    "* [zol registry-secret registry](zol_registry-secret_registry.md)\t - Registry secret "
    "operations\n\n";

TEST(GenerateDocsTest, WritesThePagesOfTheHostsViewIntoTheDirectory) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  testing::ScratchDir dir("builtin_commands_test");
  ASSERT_TRUE(run.Execute({"generate-docs", "--docs-dir", dir.path()}).ok()) << run.err.str();
  EXPECT_EQ("", run.out.str() + run.err.str());
  // One page for each visible command and one for the `zol` root. The hidden commands,
  // `generate-docs` among them, get none.
  EXPECT_THAT(
      testing::DirectoryEntries(dir.path()),
      ::testing::ElementsAre("zol.md", "zol_registry-secret.md", "zol_registry-secret_registry.md",
                             "zol_registry-secret_registry_add.md"));
  EXPECT_EQ(kAddPage, testing::ReadFileText(dir.Path("zol_registry-secret_registry_add.md")));
  EXPECT_EQ(
      zolPage("* [zol registry-secret](zol_registry-secret.md)\t - Registry secret management\n"),
      testing::ReadFileText(dir.Path("zol.md")));
  // Writing the pages must not trigger the group's hook, as documentation has to work without a
  // cluster.
  EXPECT_EQ(0, run.cluster_checks);
  // The plugin tree is its own again.
  EXPECT_EQ(nullptr, run.plugin->Cmd->Parent());
  // The path starts at the plugin root again, whereas the page above named the same command `zol
  // registry-secret registry add`.
  EXPECT_EQ("registry-secret registry add", run.Child("registry")->Commands()[0]->CommandPath());
}

// Both runs share one plugin and one descriptor. A mapped copy or a parent link left over from the
// first run would alter the pages of the second.
TEST(GenerateDocsTest, SecondRunWritesTheSamePages) {
  PluginDescriptor d = registrySecretDescriptor();
  d.CommandMap = {{"registry add", "secret add", "", "", {}}};
  PluginRun run(d);
  testing::ScratchDir dir("builtin_commands_test");
  ASSERT_TRUE(run.Execute({"generate-docs", "-d", dir.path()}).ok()) << run.err.str();
  std::map<std::string, std::string> first;
  for (const std::string& name : testing::DirectoryEntries(dir.path())) {
    first[name] = testing::ReadFileText(dir.Path(name));
  }
  ASSERT_TRUE(run.Execute({"generate-docs", "-d", dir.path()}).ok()) << run.err.str();
  std::map<std::string, std::string> second;
  for (const std::string& name : testing::DirectoryEntries(dir.path())) {
    second[name] = testing::ReadFileText(dir.Path(name));
  }
  // The four pages of the plain tree plus two from the mapping: zol_secret_add.md and the
  // zol_secret.md of the group created for it.
  EXPECT_EQ(6u, first.size());
  EXPECT_EQ(first, second);
}

TEST(GenerateDocsTest, DirectoryMustExistAndBeADirectory) {
  testing::ScratchDir dir("builtin_commands_test");
  std::ofstream(dir.Path("file")) << "not a directory";
  const std::string message_of = "error reading docs output directory '";
  const std::string rest =
      "', make sure directory exists or provide docs output directory as input value to "
      "'--docs-dir' flag";
  struct Case {
    std::string dir, want;
  };
  // Three ways to fail: a path that does not exist, a plain file, and a path that leads through a
  // plain file. The first and third carry the system's reason after ": stat"; the second exists,
  // so the message ends without one.
  const Case cases[] = {
      {dir.Path("missing"), message_of + dir.Path("missing") + rest + ": stat " +
                                dir.Path("missing") + ": no such file or directory"},
      {dir.Path("file"), message_of + dir.Path("file") + rest},
      {dir.Path("file/below"), message_of + dir.Path("file/below") + rest + ": stat " +
                                   dir.Path("file/below") + ": not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    PluginDescriptor d = registrySecretDescriptor();
    PluginRun run(d);
    // The value is joined to the flag with '=', the form not used by the other tests here.
    Result<void> r = run.Execute({"generate-docs", "--docs-dir=" + c.dir});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(c.want, r.error().message());
    EXPECT_EQ(0u, run.err.str().find("Error: " + c.want +
                                     "\nUsage:\n  zol registry-secret generate-docs [flags]\n"));
  }
  // A rejected directory is not created, so the listing is the same as before the runs.
  EXPECT_THAT(testing::DirectoryEntries(dir.path()), ::testing::ElementsAre("file"));
}

TEST(GenerateDocsTest, PageFailureIsQuotedAndEarlierPagesStay) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  testing::ScratchDir dir("builtin_commands_test");
  // Blocks the third of four pages. The two written before it, for `add` and `registry`, remain,
  // and zol.md, which would come last, is absent from the listing below.
  std::filesystem::create_directory(dir.Path("zol_registry-secret.md"));
  Result<void> r = run.Execute({"generate-docs", "-d", dir.path()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      "error generating docs \"open " + dir.Path("zol_registry-secret.md") + ": is a directory\"",
      r.error().message());
  EXPECT_THAT(testing::DirectoryEntries(dir.path()),
              ::testing::ElementsAre("zol_registry-secret.md", "zol_registry-secret_registry.md",
                                     "zol_registry-secret_registry_add.md"));
  // The usage after the error shows the plugin's own tree, not the documentation tree.
  EXPECT_NE(std::string::npos,
            run.err.str().find("\nUsage:\n  zol registry-secret generate-docs [flags]\n"));
}

// The documentation tree under a command map: the pages in order of writing.
TEST(GeneratePluginDocsTest, MappedCommandsAreDocumentedAtTheirPlaces) {
  struct Case {
    std::string name;
    std::vector<CommandMapEntry> map;
    std::vector<std::string> pages;
  };
  // The cases differ in the map alone. An empty source means the plugin root, whose own place then
  // disappears from the pages. For "tools registry" the missing group `tools` is created and gets
  // a page, written after those of the commands below it.
  const Case cases[] = {
      {"no map",
       {},
       {"zol_registry-secret_registry_add.md", "zol_registry-secret_registry.md",
        "zol_registry-secret.md", "zol.md"}},
      {"a command into a new group",
       {{"registry add", "secret add", "", "", {}}},
       {"zol_registry-secret_registry_add.md", "zol_registry-secret_registry.md",
        "zol_registry-secret.md", "zol_secret_add.md", "zol_secret.md", "zol.md"}},
      {"the whole plugin: documented only at its mapped place",
       {{"", "secret", "", "", {}}},
       {"zol_secret_registry_add.md", "zol_secret_registry.md", "zol_secret.md", "zol.md"}},
      {"a destination that exists already is left alone",
       {{"registry add", "registry-secret registry add", "", "", {}}},
       {"zol_registry-secret_registry_add.md", "zol_registry-secret_registry.md",
        "zol_registry-secret.md", "zol.md"}},
      {"an unknown source is passed over",
       {{"missing", "secret missing", "", "", {}},
        {"registry", "tools registry", "", "Own words", {"r"}}},
       {"zol_registry-secret_registry_add.md", "zol_registry-secret_registry.md",
        "zol_registry-secret.md", "zol_tools_registry_add.md", "zol_tools_registry.md",
        "zol_tools.md", "zol.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginDescriptor d = registrySecretDescriptor();
    d.CommandMap = c.map;
    PluginRun run(d);
    PageRecorder rec;
    // Takes the same descriptor the plugin was built over, as the command does. The order of the
    // collected names is compared, so parents must follow their children.
    ASSERT_TRUE(generatePluginDocs(*run.plugin->Cmd, d, rec.sink()).ok());
    EXPECT_EQ(c.pages, rec.names);
    EXPECT_FALSE(run.plugin->Cmd->hidden) << "the plugin root is shown again afterwards";
  }
}

TEST(GeneratePluginDocsTest, MappedPagesNameTheNewPlaceAndKeepTheirOwnFlags) {
  PluginDescriptor d = registrySecretDescriptor();
  // Sets its own description and an alias for the copy. The description shows up on the mapped
  // page and in the link of its group; the alias is printed on neither.
  d.CommandMap = {{"registry add", "secret add", "", "Adds it elsewhere", {"a"}}};
  PluginRun run(d);
  PageRecorder rec;
  ASSERT_TRUE(generatePluginDocs(*run.plugin->Cmd, d, rec.sink()).ok());
  // Below "secret" nothing passes --verbose down; the group has no description.
  EXPECT_EQ(
      "## zol secret add\n\n"
      "Adds it elsewhere\n\n"
      "```\n"
      "zol secret add [flags]\n"
      "```\n\n"
      "### Options\n\n"
      "```\n"
      "  -h, --help   help for add\n"
      "```\n\n"
      "### SEE ALSO\n\n"
      "* [zol secret](zol_secret.md)\t - \n\n",
      rec.pages["zol_secret_add.md"]);
  // The group was made from its name alone, so the description is blank and there is no usage
  // line. The link to it on the root page likewise ends after the dash.
  EXPECT_EQ(
      "## zol secret\n\n"
      "\n\n"
      "### Options\n\n"
      "```\n"
      "  -h, --help   help for secret\n"
      "```\n\n"
      "### SEE ALSO\n\n"
      "* [zol](zol.md)\t - The main ZOL CLI\n"
      "* [zol secret add](zol_secret_add.md)\t - Adds it elsewhere\n\n",
      rec.pages["zol_secret.md"]);
  // The entry's new description went to a copy, so the page at the original place still matches
  // the one written without a map.
  EXPECT_EQ(kAddPage, rec.pages["zol_registry-secret_registry_add.md"])
      << "the source keeps its page";
  EXPECT_EQ(
      zolPage("* [zol registry-secret](zol_registry-secret.md)\t - Registry secret management\n"
              "* [zol secret](zol_secret.md)\t - \n"),
      rec.pages["zol.md"]);
}

TEST(GeneratePluginDocsTest, MappedPluginRootIsNamedByItsDestination) {
  PluginDescriptor d = registrySecretDescriptor();
  // With no description in the entry, the copy keeps the plugin's own text, "Registry secret
  // management".
  d.CommandMap = {{"", "secret", "", "", {}}};
  PluginRun run(d);
  PageRecorder rec;
  ASSERT_TRUE(generatePluginDocs(*run.plugin->Cmd, d, rec.sink()).ok());
  // Here --verbose is listed among the command's own options and not as inherited: the copied
  // command is the plugin root, which declares the flag. The usage name follows the destination,
  // `secret`.
  EXPECT_EQ(
      "## zol secret\n\n"
      "Registry secret management\n\n"
      "### Options\n\n"
      "```\n"
      "  -h, --help            help for secret\n"
      "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
      "```\n\n"
      "### SEE ALSO\n\n"
      "* [zol](zol.md)\t - The main ZOL CLI\n"
      "* [zol secret registry](zol_secret_registry.md)\t - Registry secret operations\n\n",
      rec.pages["zol_secret.md"]);
  // The root page links to `secret` alone, because the plugin root is hidden while the pages are
  // written.
  EXPECT_EQ(zolPage("* [zol secret](zol_secret.md)\t - Registry secret management\n"),
            rec.pages["zol.md"]);
}

}  // namespace
}  // namespace builtin_commands_test
}  // namespace regsecret::plugin
