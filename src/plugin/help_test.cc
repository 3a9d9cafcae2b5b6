/*
 * Pins the exact text of command help against literal goldens, mostly over one small command tree
 * that each test builds anew. The tree's flags, aliases and subcommands are picked so that a few
 * printouts cover hidden, deprecated and inherited flags, sorting and a help topic. Environment
 * maps handed to the print functions choose between a direct and a mapped invocation. The section
 * helpers are then checked one by one with tables of cases, and the last tests reach the same text
 * through HelpString and a plugin's Execute.
 */
#include "plugin/help.h"

#include <gtest/gtest.h>

#include <sstream>

#include "component/colorable_tty.h"
#include "plugin/plugin.h"

namespace regsecret::plugin {
namespace help_test {
namespace {

// The golden with its section titles styled the way this process styles them
// (plain when standard output is not a console, as under ctest).
std::string styled(std::string golden) {
  // A title has to match a whole line, so "Flags:" does not also match "Global Flags:", and the
  // order of the entries does not matter.
  static const char* const kTitles[] = {"Usage:",
                                        "Aliases:",
                                        "Examples:",
                                        "Available Commands:",
                                        "Global Flags:",
                                        "Flags:",
                                        "Additional help topics:"};
  std::string out;
  std::istringstream lines(golden);
  // getline drops the line end and the loop puts one back on each line. A golden that lacks its
  // final line end therefore gains one, while an empty golden stays empty.
  for (std::string line; std::getline(lines, line);) {
    bool title = false;
    for (const char* t : kTitles) title = title || line == t;
    out += (title ? component::Bold(line) : line) + "\n";
  }
  return out;
}

// Setting this as a command's action makes the command runnable, which is what adds a "[flags]"
// usage line. It does no work and always succeeds.
Result<void> noop(cli::Command&, const cli::Args&) { return {}; }

// registry-secret            --kubeconfig, --verbose (persistent)
//   registry (reg, regs)     --namespace/-n (persistent)
//     add SECRET_NAME (a)    --export, --old (deprecated), --retries, --server,
//                            --username/-u, --token (hidden)
//     config (runnable)
//       set KEY VALUE
//     list
//     topics                 (help topic: no action, no subcommands)
struct HelpTree {
  std::shared_ptr<cli::Command> root = std::make_shared<cli::Command>("registry-secret");
  std::shared_ptr<cli::Command> registry = std::make_shared<cli::Command>("registry");
  std::shared_ptr<cli::Command> add = std::make_shared<cli::Command>("add SECRET_NAME");
  std::shared_ptr<cli::Command> config = std::make_shared<cli::Command>("config");
  std::shared_ptr<cli::Command> set = std::make_shared<cli::Command>("set KEY VALUE");
  std::shared_ptr<cli::Command> list = std::make_shared<cli::Command>("list");
  std::shared_ptr<cli::Command> topics = std::make_shared<cli::Command>("topics");
  // The constructor hands the addresses of these fields to the flag definitions, so a tree has to
  // stay where it was built. A copy would share the commands, whose flags were bound to the fields
  // of the first tree.
  std::string kubeconfig, namespace_, server, username, token;
  std::int32_t verbose = 0, retries = 0;
  // The trailing underscore here and in namespace_ is needed because export and namespace are C++
  // keywords.
  bool export_ = false, old = false;

  HelpTree() {
    root->short_desc = "Registry secret management";
    root->SetAnnotation(cli::kCommandDisplayNameAnnotation, "registry-secret");
    // The empty environment makes help printed through HelpString match printHelp with kDirect,
    // whatever variables the test process has. The HelpString comparisons further down also rely
    // on the subcommands using this function of the root.
    root->usage_func = [](cli::Command& cmd) { return printHelp(cmd, MapEnv{}); };
    root->PersistentFlags().String(&kubeconfig, "kubeconfig", "", "",
                                   "Path to the kubeconfig file");
    root->PersistentFlags().Int32(&verbose, "verbose", "", 0, "Sets the log level");

    registry->short_desc = "Registry secret operations";
    registry->aliases = {"reg", "regs"};
    registry->PersistentFlags().String(&namespace_, "namespace", "n", "", "Target namespace");

    add->short_desc = "Adds a registry secret";
    // The blank lines at the end, one of them holding a space, are there to be trimmed: HelpString
    // is expected to leave exactly one blank line between this text and the usage.
    add->long_desc = "Add a registry secret.\nIt is stored in the namespace.\n\n \n";
    add->aliases = {"a"};
    // The text starts with a line end and has an indented second line. In the golden the empty
    // first line becomes two spaces, while the other two lines stand at indents of two and four.
    add->example =
        "\n  zol registry-secret registry add creds --server example.com\n    --username me";
    add->run = noop;
    add->LocalFlags().Bool(&export_, "export", "", false, "Export to all namespaces");
    // A deprecated flag is still listed, with this message appended in parentheses, whereas the
    // hidden token flag below must not show up at all.
    add->LocalFlags().Bool(&old, "old", "", false, "Old export switch").deprecated =
        "use --export instead";
    // Covers two things: the text after the line break is aligned under the description column,
    // and a default other than zero is printed as "(default 3)". The zero, empty and false
    // defaults of the other flags are not printed.
    add->LocalFlags().Int32(&retries, "retries", "", 3, "Retries\nafter a failure");
    // The word in backquotes replaces the type as the value's name, so the golden reads "--server
    // host" and not "--server string". The description keeps the word without its quotes.
    add->LocalFlags().String(&server, "server", "", "", "`host` name of the registry");
    add->LocalFlags().String(&username, "username", "u", "", "User name");
    add->LocalFlags().String(&token, "token", "", "", "Token").hidden = true;

    config->short_desc = "Shows the configuration";
    config->run = noop;
    set->short_desc = "Sets a configuration value";
    set->run = noop;
    list->short_desc = "Lists registry secrets";
    list->run = noop;
    topics->short_desc = "About registry secrets";

    // The subcommands are added out of alphabetical order on purpose: list, add, topics, config.
    // The goldens show add, config, list, so a loss of sorting would be noticed.
    root->AddCommand(registry);
    registry->AddCommand(list);
    registry->AddCommand(add);
    registry->AddCommand(topics);
    registry->AddCommand(config);
    config->AddCommand(set);
    // The tree is printed without being executed, so the help flags that the goldens list are
    // added by hand. The topics command gets none.
    for (cli::Command* c :
         {root.get(), registry.get(), add.get(), config.get(), set.get(), list.get()}) {
      c->InitDefaultHelpFlag();
    }
  }
};

// With no variables set there is no invocation context, which stands for a plugin called by its
// own name. The second map stands for a user who typed "secret creds" where the host has mapped
// that to the plugin's "registry" command.
const MapEnv kDirect;
const MapEnv kMappedRegistry{{"ZOL_CLI_INVOKED_GROUP", "secret"},
                             {"ZOL_CLI_INVOKED_COMMAND", "creds"},
                             {"ZOL_CLI_COMMAND_MAPPED_FROM", "registry"}};

// The line under "Examples:" that looks empty holds two spaces, so an editor that strips trailing
// blanks breaks this test. The namespace flag belongs to the parent and is therefore under "Global
// Flags:", and each flag section aligns its own columns.
TEST(PrintHelpTest, RunnableCommandWithFlags) {
  HelpTree t;
  EXPECT_EQ(styled(R"(Usage:
  zol registry-secret registry add SECRET_NAME [flags]

Aliases:
  add, a

Examples:
  
  zol registry-secret registry add creds --server example.com
    --username me

Flags:
      --export            Export to all namespaces
  -h, --help              help for add
      --old               Old export switch (DEPRECATED: use --export instead)
      --retries int32     Retries
                          after a failure (default 3)
      --server host       host name of the registry
  -u, --username string   User name

Global Flags:
      --kubeconfig string   Path to the kubeconfig file
  -n, --namespace string    Target namespace
      --verbose int32       Sets the log level
)"),
            printHelp(*t.add, kDirect));
}

// Here the namespace flag is the command's own and moves to "Flags:", leaving only the root's
// flags as global. The topics command is kept out of "Available Commands:" and appears with its
// full path under the help topics.
TEST(PrintHelpTest, GroupWithAliasesAndHelpTopics) {
  HelpTree t;
  EXPECT_EQ(styled(R"(Usage:
  zol registry-secret registry [command]

Aliases:
  registry, reg, regs

Available Commands:
  add         Adds a registry secret
  config      Shows the configuration
  list        Lists registry secrets

Flags:
  -h, --help               help for registry
  -n, --namespace string   Target namespace

Global Flags:
      --kubeconfig string   Path to the kubeconfig file
      --verbose int32       Sets the log level

Additional help topics:
  registry-secret registry topics About registry secrets

Use "zol registry-secret registry [command] --help" for more information about a command.
)"),
            printHelp(*t.registry, kDirect));
}

// The mapping changes the usage line, the first alias and the footer. The help flag's text and the
// path of the help topic keep the plugin's own names.
TEST(PrintHelpTest, MappedInvocationWritesCommandLinesAsTyped) {
  HelpTree t;
  EXPECT_EQ(styled(R"(Usage:
  zol secret creds [command]

Aliases:
  creds, reg, regs

Available Commands:
  add         Adds a registry secret
  config      Shows the configuration
  list        Lists registry secrets

Flags:
  -h, --help               help for registry
  -n, --namespace string   Target namespace

Global Flags:
      --kubeconfig string   Path to the kubeconfig file
      --verbose int32       Sets the log level

Additional help topics:
  registry-secret registry topics About registry secrets

Use "zol secret creds [command] --help" for more information about a command.
)"),
            printHelp(*t.registry, kMappedRegistry));

  // Below the mapped source only the usage line changes: the whole use text
  // after the invocation, without " [flags]".
  std::string want = printHelp(*t.add, kDirect);
  const std::string direct_line = "  zol registry-secret registry add SECRET_NAME [flags]\n";
  // Stops the test if the line is missing, since replace would throw when given npos as its
  // position.
  ASSERT_NE(std::string::npos, want.find(direct_line));
  want.replace(want.find(direct_line), direct_line.size(), "  zol secret creds add SECRET_NAME\n");
  EXPECT_EQ(want, printHelp(*t.add, kMappedRegistry));
}

// A missing source variable and an empty one both give a context whose source path is empty. Such
// a context must print the same help as no context at all.
TEST(PrintHelpTest, GroupAndCommandWithoutMappedSourceIsDirect) {
  HelpTree t;
  const MapEnv unmapped{{"ZOL_CLI_INVOKED_GROUP", "secret"}, {"ZOL_CLI_INVOKED_COMMAND", "creds"}};
  const MapEnv empty_source{{"ZOL_CLI_INVOKED_GROUP", "secret"},
                            {"ZOL_CLI_INVOKED_COMMAND", "creds"},
                            {"ZOL_CLI_COMMAND_MAPPED_FROM", ""}};
  for (cli::Command* c :
       {t.root.get(), t.registry.get(), t.add.get(), t.config.get(), t.set.get()}) {
    SCOPED_TRACE(c->CommandPath());
    EXPECT_EQ(printHelp(*c, kDirect), printHelp(*c, unmapped));
    EXPECT_EQ(printHelp(*c, kDirect), printHelp(*c, empty_source));
  }
}

// The config command has both an action and a subcommand, so it gets two usage lines with a blank
// line between them.
TEST(FormatUsageHelpSectionTest, RunnableGroupShowsBothLines) {
  HelpTree t;
  EXPECT_EQ(styled("Usage:\n  zol registry-secret registry config [flags]\n\n"
                   "  zol registry-secret registry config [command]\n"),
            formatUsageHelpSection(*t.config, kDirect));
  EXPECT_EQ(styled("Usage:\n  zol secret creds config\n\n  zol secret creds [command]\n"),
            formatUsageHelpSection(*t.config, kMappedRegistry));
  // With neither an action nor subcommands, only the title is left.
  EXPECT_EQ(styled("Usage:\n"), formatUsageHelpSection(*t.topics, kDirect));
}

// The names between the mapped source and the command are kept, followed by the command's own use
// text. With source "registry", set gives "secret creds" + "config" + "set KEY VALUE". When the
// command is itself the source, its name is replaced by the invocation but its arguments remain,
// as in "secret creds SECRET_NAME".
TEST(UseLineExTest, WritesTheMappedPath) {
  HelpTree t;
  const InvocationContext registry_source("secret", "creds", "registry");
  const InvocationContext add_source("secret", "creds", "registry add");
  const InvocationContext only_command("", "creds", "registry");
  const InvocationContext no_source("secret", "creds", "");
  struct Case {
    cli::Command* cmd;
    std::optional<InvocationContext> context;
    std::string want;
  };
  const Case cases[] = {
      {t.add.get(), std::nullopt, "registry-secret registry add SECRET_NAME [flags]"},
      {t.add.get(), no_source, "registry-secret registry add SECRET_NAME [flags]"},
      {t.add.get(), registry_source, "secret creds add SECRET_NAME"},
      {t.set.get(), registry_source, "secret creds config set KEY VALUE"},
      {t.registry.get(), registry_source, "secret creds"},
      {t.add.get(), add_source, "secret creds SECRET_NAME"},
      {t.add.get(), only_command, "creds add SECRET_NAME"},
      // Outside the mapped source: the invocation string alone.
      {t.root.get(), registry_source, "secret creds"},
      {t.list.get(), add_source, "secret creds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd->CommandPath() +
                 (c.context ? " from '" + c.context->MappedSourceCommandPath() + "'" : ""));
    EXPECT_EQ(c.want, useLineEx(*c.cmd, c.context));
  }
}

// Unlike the usage line, this path does not depend on where the command sits relative to the
// source: the root, a parent of the source and a command in another branch all give "secret
// creds". A context with an empty source falls back to the plugin's own path.
TEST(CommandPathExTest, MappedContextGivesTheInvocationForEveryCommand) {
  HelpTree t;
  const InvocationContext mapped("secret", "creds", "registry add");
  for (cli::Command* c : {t.root.get(), t.registry.get(), t.add.get(), t.set.get()}) {
    SCOPED_TRACE(c->CommandPath());
    EXPECT_EQ("secret creds", commandPathEx(*c, mapped));
    EXPECT_EQ(c->CommandPath(), commandPathEx(*c, std::nullopt));
    EXPECT_EQ(c->CommandPath(), commandPathEx(*c, InvocationContext("secret", "creds", "")));
  }
}

TEST(AliasesWithMappedNameTest, FirstEntryNamesTheCommandAsInvoked) {
  HelpTree t;
  // The root gets an alias and a display name that differs from its use text, so the first entry
  // shows which name is taken. A mapping of "registry" must leave the root's entry alone.
  t.root->aliases = {"rs"};
  t.root->SetAnnotation(cli::kCommandDisplayNameAnnotation, "secret");
  // Only the command that the source path names takes the invoked name. With this map add becomes
  // "put, a", while its parent stays "registry, reg, regs".
  const MapEnv mapped_add{{"ZOL_CLI_INVOKED_GROUP", "secret"},
                          {"ZOL_CLI_INVOKED_COMMAND", "put"},
                          {"ZOL_CLI_COMMAND_MAPPED_FROM", "registry add"}};
  // No group is set here: the invoked command alone is enough for a context, and it is the only
  // part the alias list uses.
  const MapEnv mapped_root{{"ZOL_CLI_INVOKED_COMMAND", "creds"},
                           {"ZOL_CLI_COMMAND_MAPPED_FROM", "registry"}};
  struct Case {
    cli::Command* cmd;
    // Held by reference through the base type, so the maps have to outlive the table. They do,
    // being declared before it or at namespace scope.
    const Env& env;
    std::string want;
  };
  const Case cases[] = {
      {t.root.get(), kDirect, "secret, rs"},
      {t.root.get(), mapped_root, "secret, rs"},
      {t.registry.get(), kDirect, "registry, reg, regs"},
      {t.registry.get(), kMappedRegistry, "creds, reg, regs"},
      {t.registry.get(), mapped_root, "creds, reg, regs"},
      {t.registry.get(), mapped_add, "registry, reg, regs"},
      {t.add.get(), kMappedRegistry, "add, a"},
      {t.add.get(), mapped_add, "put, a"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].want, aliasesWithMappedName(*cases[i].cmd, cases[i].env));
  }
}

TEST(FormatHelpFooterTest, NamesTheCommandAsTyped) {
  HelpTree t;
  // A command without subcommands has nothing to point to, so its footer is empty, without even a
  // line end.
  EXPECT_EQ("", formatHelpFooter(*t.add, kDirect));
  EXPECT_EQ(
      "\nUse \"zol registry-secret registry config [command] --help\" for more information about a "
      "command.\n",
      formatHelpFooter(*t.config, kDirect));
  EXPECT_EQ("\nUse \"zol secret creds [command] --help\" for more information about a command.\n",
            formatHelpFooter(*t.config, kMappedRegistry));
  // A path that already begins with the host's name is not prefixed again;
  // the parts are still joined with a space.
  t.root->SetAnnotation(cli::kCommandDisplayNameAnnotation, "zol registry-secret");
  EXPECT_EQ(
      "\nUse \" zol registry-secret registry [command] --help\" for more information about a "
      "command.\n",
      formatHelpFooter(*t.registry, kDirect));
}

// The long description is used when there is one, otherwise the short one, then a blank line and
// the usage. The topics command has no usage to show, so its text ends after the blank line.
TEST(HelpTextTest, LongDescriptionWinsWithoutTrailingBlankLines) {
  HelpTree t;
  EXPECT_EQ(
      "Add a registry secret.\nIt is stored in the namespace.\n\n" + printHelp(*t.add, kDirect),
      t.add->HelpString());
  EXPECT_EQ("Registry secret operations\n\n" + printHelp(*t.registry, kDirect),
            t.registry->HelpString());
  EXPECT_EQ("About registry secrets\n\n", t.topics->HelpString());
}

// Goes through NewPlugin and Execute instead of the hand-made tree, so it also covers what the
// plugin adds to its root. In the golden, "registry" and its padding take 14 columns: 13 for
// "generate-docs" and one space. The earlier goldens use 12.
TEST(HelpTextTest, PluginRootHelp) {
  PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.Group = "Run";
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.ok());
  auto registry = std::make_shared<cli::Command>("registry");
  registry->short_desc = "Registry secret operations";
  auto list = std::make_shared<cli::Command>("list");
  // The action keeps registry in "Available Commands:". With no action and no subcommand of its
  // own, it would be like the topics command above, a mere help topic.
  list->run = noop;
  registry->AddCommand(list);
  (*made)->AddCommands({registry});

  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  ASSERT_TRUE((*made)->Execute({"--help"}, io).ok());
  // The hidden generate-docs sets the name column's width.
  EXPECT_EQ("Registry secret management\n\n" + styled(R"(Usage:
  zol registry-secret [command]

Available Commands:
  registry      Registry secret operations

Flags:
  -h, --help            help for registry-secret
      --verbose int32   Sets the log level between 0 to 9 for this command invocation.

Use "zol registry-secret [command] --help" for more information about a command.
)"),
            out.str());
  EXPECT_EQ("", err.str());
}

}  // namespace
}  // namespace help_test
}  // namespace regsecret::plugin
