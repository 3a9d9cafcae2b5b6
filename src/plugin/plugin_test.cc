/*
 * Tests how a plugin is built from a descriptor and how its tree handles command lines, help, the
 * verbose flag and target annotations. The execution tests share a fixture that builds a plugin on
 * string streams, so that output and errors can be compared as text. Verbosity is one value for
 * the whole process, which is why the fixture sets it to 0 both before and after a run. Tests of
 * names and annotations work on descriptors and bare trees without running a command.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plugin/command_mapping.h"
#include "plugin/help.h"

namespace regsecret::plugin {
namespace plugin_test {
namespace {

// Sets the four fields that validation insists on; the command map stays empty, so the invoked
// name is the plugin name.
PluginDescriptor testDescriptor() {
  PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.Group = "Run";
  return d;
}

CommandMapEntry entry(std::string source, std::string destination) {
  CommandMapEntry e;
  e.SourceCommandPath = std::move(source);
  e.DestinationCommandPath = std::move(destination);
  return e;
}

// A plugin with a `registry` group holding a runnable `add`, as the program
// builds it, with captured streams.
struct PluginRun {
  // Declared before the plugin and so destroyed after it, since the plugin may read the descriptor
  // for as long as it lives.
  PluginDescriptor descriptor = testDescriptor();
  std::unique_ptr<Plugin> plugin;
  std::shared_ptr<cli::Command> registry = std::make_shared<cli::Command>("registry");
  std::shared_ptr<cli::Command> add = std::make_shared<cli::Command>("add SECRET_NAME");
  std::istringstream in;
  std::ostringstream out, err;
  // Has to follow the three streams: members are initialized in the order of declaration, and the
  // console is built from them.
  Console io{in, out, err};

  PluginRun() {
    Verbosity() = 0;
    registry->short_desc = "Registry secret operations";
    add->short_desc = "Adds a registry secret";
    // Echoes its first argument, so a test can tell that the verbose flag and its value were taken
    // out of the arguments. With "--verbose=7" before "x" the output must still be "added x".
    add->run = [this](cli::Command&, const cli::Args& args) -> Result<void> {
      out << "added " << (args.empty() ? "" : args[0]) << "\n";
      return {};
    };
    registry->AddCommand(add);
    auto made = NewPlugin(descriptor);
    EXPECT_TRUE(made.ok());
    plugin = std::move(*made);
    plugin->AddCommands({registry});
  }
  ~PluginRun() { Verbosity() = 0; }

  Result<void> Execute(const std::vector<std::string>& args) { return plugin->Execute(args, io); }
};

TEST(NewPluginTest, WrapsValidationErrorAndBuildsNothing) {
  // An empty descriptor shows that the defaults do not supply a name, version, description or
  // group, and that validation gathers its complaints instead of stopping at the first. The empty
  // version earns two of the five.
  PluginDescriptor d;
  auto made = NewPlugin(d);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(
      "invalid PluginDescriptor specified: plugin name cannot be empty; plugin \"\": version "
      "cannot be empty; "
      "plugin \"\": version \"\" is not a valid semantic version; plugin \"\": description cannot "
      "be empty; "
      "plugin \"\": group cannot be empty",
      made.error().message());

  // With one field missing, one complaint must remain, and it now carries the plugin's name.
  PluginDescriptor single = testDescriptor();
  single.Group.clear();
  made = NewPlugin(single);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ("invalid PluginDescriptor specified: plugin \"registry-secret\": group cannot be empty",
            made.error().message());
}

TEST(NewPluginTest, BuildsRootWithHiddenBuiltinsAndVerboseFlag) {
  PluginDescriptor d = testDescriptor();
  d.Aliases = {"rs"};
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.ok());
  cli::Command& root = *(*made)->Cmd;
  EXPECT_EQ("registry-secret", root.use);
  EXPECT_EQ("Registry secret management", root.short_desc);
  EXPECT_EQ(std::vector<std::string>{"rs"}, root.aliases);
  EXPECT_TRUE(root.long_desc.empty());
  EXPECT_FALSE(root.Runnable());
  EXPECT_FALSE(root.silence_usage);
  EXPECT_FALSE(root.silence_errors);
  EXPECT_TRUE(root.disable_auto_gen_tag);
  EXPECT_TRUE(d.PostInstallHook) << "defaults are applied to the caller's descriptor";

  // The expected order is that of adding: describe, version and info come from newRootCmd, then
  // the other three from NewPlugin. The help and completion commands are absent because nothing
  // has been executed yet.
  std::vector<std::string> names;
  for (const auto& child : root.children()) {
    names.push_back(child->Name());
    EXPECT_TRUE(child->hidden) << child->Name();
  }
  EXPECT_EQ((std::vector<std::string>{"describe", "version", "info", "lint", "generate-docs",
                                      "post-install"}),
            names);

  // The verbose flag must be persistent and not local, since subcommands have to accept it too.
  EXPECT_TRUE(root.DeclaredLocalFlags().empty());
  std::shared_ptr<cli::Flag> verbose = root.DeclaredPersistentFlags().Lookup("verbose");
  ASSERT_NE(nullptr, verbose);
  EXPECT_EQ(1u, root.DeclaredPersistentFlags().flags().size());
  EXPECT_EQ("", verbose->shorthand);
  EXPECT_EQ("int32", verbose->value->Type());
  EXPECT_EQ("0", verbose->def_value);
  EXPECT_EQ("Sets the log level between 0 to 9 for this command invocation.", verbose->usage);
}

TEST(GetPluginInvokedAsTest, LastEmptySourceEntryWins) {
  struct Case {
    std::vector<CommandMapEntry> map;
    std::string want;
  };
  // In the last case the name goes from "registry-secret" to "first group" and then to "second
  // group"; the entries with a source path leave it alone. The double space must survive, as the
  // destination is taken over unchanged.
  const Case cases[] = {
      {{}, "registry-secret"},
      {{entry("registry", "secret registry")}, "registry-secret"},
      {{entry("", "secret")}, "secret"},
      {{entry("", "first group"), entry("registry", "x"), entry("", "second  group"),
        entry("add", "y")},
       "second  group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    PluginDescriptor d = testDescriptor();
    d.CommandMap = c.map;
    EXPECT_EQ(c.want, getPluginInvokedAs(d));
  }
}

TEST(NewRootCmdTest, DisplayNameIsTheInvokedAsName) {
  PluginDescriptor d = testDescriptor();
  // The second entry wins, so the display name and the command path become "secret", while Name
  // still comes from the use text.
  d.CommandMap = {entry("", "first"), entry("", "secret")};
  auto root = newRootCmd(d);
  EXPECT_EQ("secret", root->CommandPath());
  EXPECT_EQ("secret", root->DisplayName());
  EXPECT_EQ("registry-secret", root->Name());
}

TEST(PropagateTargetAnnotationTest, FlowsDownAndOwnValueWinsForItsSubtree) {
  auto root = std::make_shared<cli::Command>("root");
  auto a = std::make_shared<cli::Command>("a");
  auto a1 = std::make_shared<cli::Command>("a1");
  auto a1x = std::make_shared<cli::Command>("a1x");
  auto a2 = std::make_shared<cli::Command>("a2");
  auto a2x = std::make_shared<cli::Command>("a2x");
  auto b = std::make_shared<cli::Command>("b");
  root->AddCommand(a);
  root->AddCommand(b);
  a->AddCommand(a1);
  a->AddCommand(a2);
  a1->AddCommand(a1x);
  a2->AddCommand(a2x);
  // An unrelated annotation must not be taken for a target; the root still reports none and ends
  // with this single entry.
  root->SetAnnotation("other", "kept");
  a->SetAnnotation("target", "kubernetes");
  // Sits below a, which has another target, so the walk must keep this value and hand it to a2x,
  // while a1 and a1x get the one from a.
  a2->SetAnnotation("target", "mission-control");

  propagateTargetAnnotation(*root);

  auto target = [](const cli::Command& c) {
    const std::string* t = c.Annotation("target");
    return t == nullptr ? std::string("<none>") : *t;
  };
  EXPECT_EQ("<none>", target(*root));
  EXPECT_EQ("<none>", target(*b));
  EXPECT_EQ("kubernetes", target(*a));
  EXPECT_EQ("kubernetes", target(*a1));
  EXPECT_EQ("kubernetes", target(*a1x));
  EXPECT_EQ("mission-control", target(*a2));
  EXPECT_EQ("mission-control", target(*a2x));
  // The root has no target to pass on, so the walk must not even create an annotation map for b.
  EXPECT_EQ(nullptr, b->annotations());
  EXPECT_EQ(1u, root->annotations()->size());
}

TEST(PropagateTargetAnnotationTest, RootValueReachesEveryCommandButRootIsUnchanged) {
  auto root = std::make_shared<cli::Command>("root");
  auto a = std::make_shared<cli::Command>("a");
  auto a1 = std::make_shared<cli::Command>("a1");
  root->AddCommand(a);
  a->AddCommand(a1);
  root->SetAnnotation("target", "global");
  propagateTargetAnnotation(*root);
  ASSERT_NE(nullptr, a1->Annotation("target"));
  EXPECT_EQ("global", *a1->Annotation("target"));
  // The walk writes to children and not to the command it starts from, so the root keeps its one
  // entry.
  EXPECT_EQ(1u, root->annotations()->size());
}

TEST(PluginExecuteTest, ExecutePropagatesTargetBeforeRunning) {
  PluginRun run;
  // Set after the plugin was built, and on the parent of add alone, so add can see it only through
  // the walk that Execute makes.
  run.registry->SetAnnotation("target", "kubernetes");
  std::string seen;
  run.add->run = [&seen](cli::Command& self, const cli::Args&) -> Result<void> {
    // The annotation is read while the command runs. If the walk came later, the pointer here
    // would be null.
    seen = *self.Annotation("target");
    return {};
  };
  ASSERT_TRUE(run.Execute({"registry", "add", "x"}).ok());
  EXPECT_EQ("kubernetes", seen);
}

TEST(PluginExecuteTest, NoArgumentsPrintsRootHelp) {
  PluginRun run;
  ASSERT_TRUE(run.Execute({}).ok());
  EXPECT_EQ("Registry secret management\n\n" + printHelp(*run.plugin->Cmd), run.out.str());
  EXPECT_EQ("", run.err.str());
  // The framework's shell-completion command is kept, hidden.
  FoundCommand completion =
      findSubCommandByHierarchy(run.plugin->Cmd.get(), {"completion"}, matchOnCommandName);
  ASSERT_NE(nullptr, completion.command);
  EXPECT_TRUE(completion.command->hidden);
}

TEST(PluginExecuteTest, VerboseIsAcceptedOnEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"registry", "add", "x", "--verbose", "7"}, "added x\n"},
      {{"registry", "add", "--verbose=7", "x"}, "added x\n"},
      {{"--verbose", "7", "registry", "add", "x"}, "added x\n"},
      {{"version", "--verbose", "7"}, "v3.6.3\n"},
      {{"describe", "--verbose=7"}, "Registry secret management\n"},
      {{"post-install", "--verbose", "7"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new fixture for each case puts the verbosity back to 0, so a 7 left by the case before
    // cannot satisfy the check below.
    PluginRun run;
    Result<void> r = run.Execute(c.args);
    EXPECT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(c.out, run.out.str());
    EXPECT_EQ("", run.err.str());
    EXPECT_EQ(7, Verbosity());
  }
}

// Every command of the tree, as the words that name it below the root.
void collectPaths(const cli::Command& cmd, std::vector<std::string> path,
                  std::vector<std::vector<std::string>>& out) {
  // The command itself is recorded before its children, so the root contributes the empty path.
  out.push_back(path);
  for (const cli::Command* child : cmd.Commands()) {
    // Each child extends its own copy; pushing onto the shared path would leave one sibling's name
    // in front of the next.
    std::vector<std::string> below = path;
    below.push_back(child->Name());
    collectPaths(*child, below, out);
  }
}

TEST(PluginExecuteTest, VerboseIsParsedByEveryCommandOfTheTree) {
  std::vector<std::vector<std::string>> paths;
  {
    // This plugin serves to list the paths. Its scope ends before the loop, so its destructor
    // resets the verbosity ahead of the runs that check it.
    PluginRun first;
    ASSERT_TRUE(first.Execute({}).ok());  // adds the help and completion commands
    collectPaths(*first.plugin->Cmd, {}, paths);
  }
  // The root, six built-in commands, registry, add, help and completion already make 11 paths, so
  // a walk that misses part of the tree fails here instead of testing less.
  ASSERT_GT(paths.size(), 10u);
  for (const std::vector<std::string>& path : paths) {
    for (const std::vector<std::string>& flag :
         {std::vector<std::string>{"--verbose", "7"}, {"--verbose=7"}}) {
      // The flag follows the words of the path, so {"registry", "add"} becomes "registry add
      // --verbose 7" and the innermost command has to parse it.
      std::vector<std::string> args = path;
      args.insert(args.end(), flag.begin(), flag.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      PluginRun run;
      Result<void> r = run.Execute(args);
      // Checked before the outcome, because the flag must have been parsed even where the command
      // itself then fails.
      EXPECT_EQ(7, Verbosity());
      if (!r.ok()) {
        // Some commands fail here (no cluster, no docs directory, lint
        // findings), but never on the flag: its errors name it.
        EXPECT_EQ(std::string::npos, r.error().message().find("verbose")) << r.error().message();
      }
    }
  }
}

TEST(PluginExecuteTest, VerboseIsAcceptedWhereHelpIsShown) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--verbose", "7"},
                                             {"registry", "--verbose=7"},
                                             {"info", "--verbose", "7", "--help"},
                                             {"help", "--verbose", "7", "registry"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    PluginRun run;
    ASSERT_TRUE(run.Execute(args).ok());
    EXPECT_NE("", run.out.str());
    EXPECT_EQ("", run.err.str());
    EXPECT_EQ(7, Verbosity());
  }
}

TEST(PluginExecuteTest, VerboseWithNonNumberFailsWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string command;  // path below the root of the command that ran
  };
  const Case cases[] = {
      {{"registry", "add", "x", "--verbose", "x"}, "registry add"},
      {{"registry", "add", "x", "--verbose=x"}, "registry add"},
      {{"version", "--verbose", "x"}, "version"},
      {{"--verbose", "x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    PluginRun run;
    Result<void> r = run.Execute(c.args);
    ASSERT_FALSE(r.ok());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the number parser's own wording open.
    EXPECT_EQ(0, r.error().message().rfind("invalid argument \"x\" for \"--verbose\" flag: ", 0))
        << r.error().message();
    // Walks from the root to the command named by the case, one word per level, because the
    // expected error output contains that command's help. An empty path stays at the root.
    cli::Command* cmd = run.plugin->Cmd.get();
    for (const std::string& word : hierarchyFromPath(c.command)) {
      for (cli::Command* child : cmd->Commands()) {
        // The loop's range was fixed when it began, so changing cmd here does not disturb it; the
        // next word searches the new command's children.
        if (child->Name() == word) cmd = child;
      }
    }
    // A word without a match would leave cmd at a parent, and the help compared below would be the
    // wrong one.
    ASSERT_EQ(c.command.empty() ? "registry-secret" : "registry-secret " + c.command,
              cmd->CommandPath());
    // The error line comes first, then the help of the command that failed to parse, then a line
    // break.
    EXPECT_EQ("Error: " + r.error().message() + "\n" + printHelp(*cmd) + "\n", run.err.str());
    EXPECT_EQ("", run.out.str());
  }
}

TEST(PluginExecuteTest, VerboseWithNonNumberOnSilencedCommandHasNoUsage) {
  PluginRun run;
  Result<void> r = run.Execute({"post-install", "--verbose", "x"});
  ASSERT_FALSE(r.ok());
  // Unlike the cases above, the error line stands alone here, with no help text after it.
  EXPECT_EQ("Error: " + r.error().message() + "\n", run.err.str());
}

}  // namespace
}  // namespace plugin_test
}  // namespace regsecret::plugin
