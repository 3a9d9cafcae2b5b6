#include "plugin/builtin_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plugin/plugin.h"

namespace regsecret::plugin {
namespace {

PluginDescriptor registrySecretDescriptor() {
  PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.BuildSHA = "374abacc1-dirty";
  d.Group = "Run";
  return d;
}

Result<void> noop(cli::Command&, const cli::Args&) { return {}; }

// A plugin over the caller's descriptor with a `registry` group holding `add`.
struct PluginRun {
  std::unique_ptr<Plugin> plugin;
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};

  explicit PluginRun(PluginDescriptor& d) {
    auto made = NewPlugin(d);
    EXPECT_TRUE(made.ok());
    plugin = std::move(*made);
    auto registry = std::make_shared<cli::Command>("registry");
    registry->short_desc = "Registry secret operations";
    registry->aliases = {"reg", "regs"};
    auto add = std::make_shared<cli::Command>("add SECRET_NAME");
    add->short_desc = "Adds a registry secret";
    add->run = noop;
    registry->AddCommand(add);
    plugin->AddCommands({registry});
  }

  Result<void> Execute(const std::vector<std::string>& args) { return plugin->Execute(args, io); }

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
  EXPECT_EQ("docs/cli/commands", dir->def_value);
  EXPECT_EQ("destination for docs output", dir->usage);
}

TEST(BuiltinCommandsTest, DescribeAndVersionPrintTheirLine) {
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
    SCOPED_TRACE(testing::PrintToString(c.args));
    PluginDescriptor d = registrySecretDescriptor();
    PluginRun run(d);
    ASSERT_TRUE(run.Execute(c.args).ok());
    EXPECT_EQ(c.out, run.out.str());
    EXPECT_EQ("", run.err.str());
  }
}

TEST(BuiltinCommandsTest, DescribeAndVersionKeepTheTextsOfBuildTime) {
  PluginDescriptor d = registrySecretDescriptor();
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
  d.Digest = "sha256:abc";
  ASSERT_TRUE(run.Execute({"info"}).ok());
  EXPECT_NE(std::string::npos, run.out.str().find("\"digest\":\"sha256:abc\""));
}

TEST(InfoTest, CompletesMapEntriesFromSourceCommandsAndRepeatsItself) {
  PluginDescriptor d = registrySecretDescriptor();
  d.CommandMap = {
      {"registry", "secret registry", "", "", {}},
      {"registry add", "secret add", "kubernetes", "Own description", {}},
      {"missing", "secret missing", "", "", {}},
  };
  PluginRun run(d);
  ASSERT_TRUE(run.Execute({"info"}).ok());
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
  d.PostInstallHook = [] { return Result<void>(); };
  d.DefaultFeatureFlags = {{"z", true}, {"a", false}};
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
  d.CompletionArgs = {};
  d.DefaultFeatureFlags = {};
  EXPECT_EQ(
      "{\"name\":\"n\",\"description\":\"\",\"version\":\"\",\"buildSHA\":\"\",\"digest\":\"\","
      "\"group\":\"\","
      "\"docURL\":\"\",\"completionType\":0,\"pluginRuntimeVersion\":\"\",\"binaryArch\":\"\"}",
      pluginInfoJSON(d, "", ""));
}

TEST(GetPluginRuntimeVersionTest, IsTheRuntimeVersion) {
  EXPECT_EQ("v1.0.1", getPluginRuntimeVersion());
}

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
    return Result<void>(Error("cannot write config: disk full", ErrorKind::kNotFound));
  };
  PluginRun run(d);
  Result<void> r = run.Execute({"post-install", "extra"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(1, calls);
  EXPECT_EQ("cannot write config: disk full", r.error().message());
  EXPECT_EQ(ErrorKind::kNotFound, r.error().kind());
  EXPECT_EQ("", run.out.str());
  EXPECT_EQ("Error: cannot write config: disk full\n", run.err.str());
}

TEST(PostInstallTest, HookSetAfterBuildIsTheOneRun) {
  PluginDescriptor d = registrySecretDescriptor();
  PluginRun run(d);
  bool ran = false;
  d.PostInstallHook = [&ran] {
    ran = true;
    return Result<void>();
  };
  ASSERT_TRUE(run.Execute({"post-install"}).ok());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace regsecret::plugin
