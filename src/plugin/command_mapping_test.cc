/*
 * Checks the functions that look up, copy and place commands, from path splitting up to the whole
 * documentation tree. Tests that need the sample plugin build their own PluginTree, or a DocTree
 * that also hangs it below "zol", so changes made in one test do not reach another. Expected
 * places are mostly written as full command paths, which pathOf reads through the parent links, so
 * a wrong parent shows up as a wrong string. Copies are told from originals by address, and
 * several tests look at the source tree again at the end, because mapping must leave the plugin's
 * own commands where they were.
 */
#include "plugin/command_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace regsecret::plugin {
namespace command_mapping_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Succeeds and does nothing; having it set as `run` is what makes a command runnable in these
// trees.
Result<void> noop(cli::Command&, const cli::Args&) { return {}; }

// Makes a command with no parent yet. The name is the first word of `use`, so "add SECRET_NAME" is
// named "add". Without `runnable` the run function stays unset and the command serves as a group.
std::shared_ptr<cli::Command> command(const std::string& use, const std::string& short_desc,
                                      bool runnable) {
  auto cmd = std::make_shared<cli::Command>(use);
  cmd->short_desc = short_desc;
  if (runnable) cmd->run = noop;
  return cmd;
}

// registry-secret
//   registry (alias reg)
//     add SECRET_NAME (alias a)
//     config
//       set
//     delete SECRET_NAME
//     list
//   version (hidden)
struct PluginTree {
  // The tree's commands are held here as well as in their parents' child lists, so tests can
  // compare results with them by address.
  std::shared_ptr<cli::Command> root =
      command("registry-secret", "Registry secret management", false);
  std::shared_ptr<cli::Command> registry = command("registry", "Registry secret operations", false);
  std::shared_ptr<cli::Command> add = command("add SECRET_NAME", "Adds a registry secret", true);
  std::shared_ptr<cli::Command> config = command("config", "Configures", false);
  std::shared_ptr<cli::Command> set = command("set", "Sets", true);
  std::shared_ptr<cli::Command> del =
      command("delete SECRET_NAME", "Deletes a registry secret", true);
  std::shared_ptr<cli::Command> list = command("list", "Lists registry secrets", true);
  std::shared_ptr<cli::Command> version = command("version", "Version the plugin", true);

  PluginTree() {
    registry->aliases = {"reg"};
    add->aliases = {"a"};
    // Hidden so that the tests can show two things: lookup still finds such a command, and mapping
    // its copy clears the mark.
    version->hidden = true;
    root->SetAnnotation(cli::kCommandDisplayNameAnnotation, "registry-secret");
    root->AddCommand(registry);
    root->AddCommand(version);
    // Added as list, add, delete, config, while Commands() gives add, config, delete, list.
    // DeepCopyTest counts on the sorted order when it takes Commands()[0] to be add.
    registry->AddCommand(list);  // out of name order on purpose
    registry->AddCommand(add);
    registry->AddCommand(del);
    registry->AddCommand(config);
    config->AddCommand(set);
  }
};

// Gives a null command a text of its own, so that "nothing found" fits in the same expectation
// tables as real paths.
std::string pathOf(const cli::Command* cmd) {
  return cmd == nullptr ? "<none>" : cmd->CommandPath();
}

// Blank and empty paths must give no words at all, not one empty word, because an empty hierarchy
// stands for the start command itself.
TEST(HierarchyFromPathTest, SplitsAtRunsOfWhiteSpace) {
  EXPECT_THAT(hierarchyFromPath("  registry \t add\n"), ElementsAre("registry", "add"));
  EXPECT_THAT(hierarchyFromPath(" "), IsEmpty());
  EXPECT_THAT(hierarchyFromPath(""), IsEmpty());
}

// The command's `use` is "add SECRET_NAME" and its alias is "a", so the four checks separate the
// name from the alias, the case and the argument text.
TEST(MatchOnCommandNameTest, ComparesTheNameOnlyAndExactly) {
  PluginTree t;
  EXPECT_TRUE(matchOnCommandName(*t.add, "add"));
  EXPECT_FALSE(matchOnCommandName(*t.add, "a"));
  EXPECT_FALSE(matchOnCommandName(*t.add, "Add"));
  EXPECT_FALSE(matchOnCommandName(*t.add, "add SECRET_NAME"));
}

TEST(FindSubCommandByHierarchyTest, FindsCommandAndParent) {
  PluginTree t;
  struct Case {
    cli::Command* start;
    std::vector<std::string> words;
    std::string command, parent;
  };
  // An empty hierarchy returns the start command, with the parent taken from its own parent link:
  // none for the root, the root for registry. Longer ones are relative to the start, so {"config",
  // "set"} from registry reaches the same command as {"registry", "config", "set"} from the root.
  const Case cases[] = {
      {t.root.get(), {}, "registry-secret", "<none>"},
      {t.registry.get(), {}, "registry-secret registry", "registry-secret"},
      {t.root.get(), {"registry"}, "registry-secret registry", "registry-secret"},
      {t.root.get(),
       {"registry", "add"},
       "registry-secret registry add",
       "registry-secret registry"},
      {t.root.get(),
       {"registry", "config", "set"},
       "registry-secret registry config set",
       "registry-secret registry config"},
      {t.registry.get(),
       {"config", "set"},
       "registry-secret registry config set",
       "registry-secret registry config"},
      // The last word is missing: nothing found, but the place it would go.
      {t.root.get(), {"registry", "missing"}, "<none>", "registry-secret registry"},
      {t.root.get(), {"registry", "add", "x"}, "<none>", "registry-secret registry add"},
      {t.root.get(), {"secret"}, "<none>", "registry-secret"},
      // A middle word is missing: neither.
      {t.root.get(), {"missing", "add"}, "<none>", "<none>"},
      {t.root.get(), {"registry", "missing", "set"}, "<none>", "<none>"},
      // Aliases do not count.
      {t.root.get(), {"reg", "add"}, "<none>", "<none>"},
      {t.root.get(), {"registry", "a"}, "<none>", "registry-secret registry"},
      // Hidden commands are found.
      {t.root.get(), {"version"}, "registry-secret version", "registry-secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    FoundCommand found = findSubCommandByHierarchy(c.start, c.words, matchOnCommandName);
    EXPECT_EQ(c.command, pathOf(found.command));
    EXPECT_EQ(c.parent, pathOf(found.parent));
  }
}

// The alias matcher finds add by "a", a word for which the name matcher in the table above finds
// only the parent.
TEST(FindSubCommandByHierarchyTest, LastWordUsesTheMatchFunction) {
  PluginTree t;
  MatchFunc by_alias = [](const cli::Command& cmd, const std::string& word) {
    return cmd.HasAlias(word);
  };
  FoundCommand found = findSubCommandByHierarchy(t.root.get(), {"registry", "a"}, by_alias);
  EXPECT_EQ(t.add.get(), found.command);
  EXPECT_EQ(t.registry.get(), found.parent);
  // Words before the last still compare names.
  found = findSubCommandByHierarchy(t.root.get(), {"reg", "a"}, by_alias);
  // "reg" is an alias of registry, so the walk breaks at its first word. That leaves the parent
  // null too, unlike a miss on the last word.
  EXPECT_EQ(nullptr, found.command);
  EXPECT_EQ(nullptr, found.parent);
}

// The walk does not go back to try a sibling of the same name. It enters the "dup" added first,
// which has no "leaf", and stops there although the second "dup" has one; the reported parent
// shows which of the two was entered.
TEST(FindSubCommandByHierarchyTest, FirstChildOfANameIsTheOnlyOneTried) {
  auto root = command("root", "", false);
  auto first = command("dup", "first", false);
  auto second = command("dup", "second", false);
  auto leaf = command("leaf", "", true);
  root->AddCommand(first);
  root->AddCommand(second);
  second->AddCommand(leaf);
  FoundCommand found = findSubCommandByHierarchy(root.get(), {"dup", "leaf"}, matchOnCommandName);
  EXPECT_EQ(nullptr, found.command);
  EXPECT_EQ(first.get(), found.parent);
}

// The source's own name is not part of the result: from "registry" down to set gives "config",
// "set". An empty mapped path stands for the plugin root, so add then gives "registry", "add".
TEST(HierarchyFromMappedCommandPathTest, NamesFromTheSourceDown) {
  PluginTree t;
  struct Case {
    std::string mapped;
    cli::Command* cmd;
    std::vector<std::string> want;
  };
  // An empty list is a success and means that the command is the source itself. useLineEx depends
  // on telling this apart from the error.
  const Case cases[] = {
      {"registry", t.set.get(), {"config", "set"}},
      {"registry", t.add.get(), {"add"}},
      {"registry", t.registry.get(), {}},
      {" registry  config ", t.set.get(), {"set"}},
      {"registry config set", t.set.get(), {}},
      {"", t.add.get(), {"registry", "add"}},
      {"", t.root.get(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.mapped + "' " + c.cmd->CommandPath());
    Result<std::vector<std::string>> names = hierarchyFromMappedCommandPath(c.mapped, *c.cmd);
    ASSERT_TRUE(names.ok()) << names.error().message();
    EXPECT_EQ(c.want, *names);
  }
}

TEST(HierarchyFromMappedCommandPathTest, FailsOutsideTheSource) {
  PluginTree t;
  struct Case {
    std::string mapped;
    cli::Command* cmd;
  };
  // The rows cover a command beside the source (version, del), one above it (the root, registry
  // for "registry config") and sources that no command has by name.
  const Case cases[] = {
      {"registry", t.version.get()}, {"registry", t.root.get()},
      {"registry add", t.del.get()}, {"registry config", t.registry.get()},
      {"reg", t.add.get()},  // aliases do not name the source
      {"missing", t.add.get()},      {" registry  missing ", t.root.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.mapped + "' " + c.cmd->CommandPath());
    Result<std::vector<std::string>> names = hierarchyFromMappedCommandPath(c.mapped, *c.cmd);
    ASSERT_FALSE(names.ok());
    // The message quotes the mapped path as it was given, so the extra spaces of " registry
    // missing " stay in it.
    EXPECT_EQ("fail to locate mapped command path '" + c.mapped + "'", names.error().message());
  }
}

// This lookup follows other rules than findSubCommandByHierarchy: it takes aliases and may stop
// part of the way down. A non-null result therefore does not prove that the whole path was
// matched.
TEST(GetSourceCommandByPathTest, FollowsNamesAndAliasesFromTheRoot) {
  PluginTree t;
  struct Case {
    std::string path;
    std::string want;
  };
  // In the `--namespace` row the flag is passed over and "add" still counts as a command word, not
  // as the flag's value. Case matters, so "Registry" is an unknown word at the root.
  const Case cases[] = {
      {"", "registry-secret"},
      {"registry", "registry-secret registry"},
      {"registry add", "registry-secret registry add"},
      {"reg a", "registry-secret registry add"},
      {"  registry   config set ", "registry-secret registry config set"},
      {"registry --namespace add", "registry-secret registry add"},
      {"version", "registry-secret version"},
      // An unknown word ends the walk where it stands...
      {"registry missing", "registry-secret registry"},
      {"registry add extra", "registry-secret registry add"},
      // ...except at the root.
      {"missing", "<none>"},
      {"missing registry", "<none>"},
      {"Registry", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.path + "'");
    EXPECT_EQ(c.want, pathOf(getSourceCommandByPath(t.root.get(), c.path)));
  }
}

TEST(UpdateCommandLevelMapEntriesTest, CompletesEmptyFieldsFromSourceCommands) {
  PluginTree t;
  auto info = command("info", "Plugin info", true);
  // The call gets no plugin root, only the info command and the descriptor, so info has to be in
  // the tree whose commands the entries name.
  t.root->AddCommand(info);
  // Gives the root an alias, so that the entry with the empty source path shows it is left alone:
  // its description and aliases stay empty although the root has both.
  t.root->aliases = {"rs"};
  PluginDescriptor d;
  d.CommandMap = {
      {"registry add", "secret add", "", "", {}},
      {"registry", "secret registry", "o", "Own description", {"r"}},
      {"reg a", "secret put", "", "", {"p"}},
      {"registry list", "secret list", "", "Own list", {}},
      {"", "secret", "", "", {}},
      {"missing", "secret missing", "", "", {}},
  };
  updateCommandLevelMapEntries(*info, d);
  struct Want {
    std::string description;
    std::vector<std::string> aliases;
  };
  // Description and aliases are decided separately. "reg a" takes add's description but keeps its
  // own alias "p", and "registry list" keeps "Own list" while its aliases stay empty. A source
  // that is not found changes nothing.
  const Want want[] = {
      {"Adds a registry secret", {"a"}},
      {"Own description", {"r"}},
      {"Adds a registry secret", {"p"}},
      {"Own list", {}},  // list has no aliases to give
      {"", {}},
      {"", {}},
  };
  ASSERT_EQ(std::size(want), d.CommandMap.size());
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(d.CommandMap[i].SourceCommandPath);
    EXPECT_EQ(want[i].description, d.CommandMap[i].Description);
    EXPECT_EQ(want[i].aliases, d.CommandMap[i].Aliases);
  }
  // The override text and the destination are not among the completed fields.
  EXPECT_EQ("o", d.CommandMap[1].Overrides);
  EXPECT_EQ("secret add", d.CommandMap[0].DestinationCommandPath);
}

// Every command of a tree, depth first in order of name.
void collect(cli::Command* cmd, std::vector<cli::Command*>& out) {
  out.push_back(cmd);
  // Commands() is in order of name, so two trees of the same shape give lists that can be compared
  // index by index.
  for (cli::Command* child : cmd->Commands()) collect(child, out);
}

TEST(DeepCopyTest, CopiesTheSubtreeAndLeavesTheOriginalAlone) {
  PluginTree t;
  // The annotation and the flag are set before copying, so that the copy has something to share
  // with the original.
  t.registry->SetAnnotation("target", "kubernetes");
  bool export_flag = false;
  t.add->LocalFlags().Bool(&export_flag, "export", "e", false, "export it");
  std::vector<cli::Command*> before;
  // Taken before the copy is made, so a child that was replaced or moved in the original would
  // show as a difference between the two lists.
  collect(t.registry.get(), before);
  std::vector<std::shared_ptr<cli::Command>> children_before = t.registry->children();

  std::shared_ptr<cli::Command> copy = deepCopy(*t.registry);

  std::vector<cli::Command*> after, copied;
  collect(t.registry.get(), after);
  collect(copy.get(), copied);
  EXPECT_EQ(before, after);
  EXPECT_EQ(children_before, t.registry->children());
  EXPECT_EQ(t.root.get(), t.registry->Parent());
  EXPECT_EQ(t.registry.get(), t.add->Parent());
  EXPECT_EQ(t.config.get(), t.set->Parent());
  ASSERT_EQ(before.size(), copied.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i]->CommandPath());
    EXPECT_NE(before[i], copied[i]);
    EXPECT_EQ(before[i]->use, copied[i]->use);
    EXPECT_EQ(before[i]->short_desc, copied[i]->short_desc);
    EXPECT_EQ(before[i]->aliases, copied[i]->aliases);
    EXPECT_EQ(before[i]->Runnable(), copied[i]->Runnable());
    // Index 0 is the copied command itself, which still points at the original's parent; below it
    // the parents must be copies too.
    if (i > 0) {
      EXPECT_NE(before[i]->Parent(), copied[i]->Parent());
    }
  }
  EXPECT_EQ(t.root.get(), copy->Parent()) << "the copy keeps the parent until it is placed";
  EXPECT_EQ(copy.get(), copy->Commands()[0]->Parent());
  // Flag definitions and annotation tables are shared with the original.
  cli::Command* add_copy = copy->Commands()[0];
  // Because these are shared, editing a flag definition through the copy would also show in the
  // plugin's own command.
  EXPECT_EQ(t.add->DeclaredLocalFlags().Lookup("export"),
            add_copy->DeclaredLocalFlags().Lookup("export"));
  EXPECT_EQ(t.registry->annotations(), copy->annotations());
  // Changing the copy leaves the original alone.
  add_copy->short_desc = "changed";
  add_copy->use = "put";
  EXPECT_EQ("Adds a registry secret", t.add->short_desc);
  EXPECT_EQ("add SECRET_NAME", t.add->use);
}

// A command refers to its help command by pointer, so cloning the children has to move that
// pointer to the cloned child as well. Otherwise the copy would name a help command that is not
// among its own children.
TEST(CloneChildCommandsTest, CopiedHelpCommandStaysTheHelpCommand) {
  auto root = command("root", "", false);
  auto run = command("run", "Runs", true);
  auto help = command("help [command]", "Help about any command", true);
  root->AddCommand(run);
  root->AddCommand(help);
  root->SetHelpCommand(help.get());

  // The plain copy comes first, and cloneChildCommands then replaces the children of that copy.
  // The last checks confirm that root kept its own.
  auto copy = std::make_shared<cli::Command>(*root);
  cloneChildCommands(*copy);

  ASSERT_EQ(2u, copy->children().size());
  // "help" sorts before "run", although it was added second.
  cli::Command* help_copy = copy->Commands()[0];
  EXPECT_EQ("help [command]", help_copy->use);
  EXPECT_NE(help.get(), help_copy);
  EXPECT_EQ(help_copy, copy->HelpCommand());
  // The clone has a run function and is not marked hidden, so it is unavailable here because its
  // parent knows it as the help command.
  EXPECT_FALSE(help_copy->IsAvailableCommand());
  EXPECT_EQ(help.get(), root->HelpCommand());
  EXPECT_EQ(root.get(), help->Parent());
  EXPECT_EQ(root.get(), run->Parent());
}

// The documentation root with the plugin root below it.
struct DocTree : PluginTree {
  std::shared_ptr<cli::Command> doc_root = command("zol", "The main ZOL CLI", false);
  // The PluginTree base is complete by now. Adding its root here gives it a parent, so paths
  // inside the plugin gain a prefix: "zol registry-secret registry add".
  DocTree() { doc_root->AddCommand(root); }
};

TEST(MapCommandTest, CreatesMissingGroupsAndPlacesTheCopy) {
  DocTree t;
  CommandMapEntry entry{"registry add", "secret add", "", "", {}};
  // The copy is chosen by the test; the entry supplies the destination and the values to override.
  mapCommand(t.doc_root.get(), deepCopy(*t.add), &entry);

  FoundCommand group = findSubCommandByHierarchy(t.doc_root.get(), {"secret"}, matchOnCommandName);
  ASSERT_NE(nullptr, group.command);
  // A group made for a missing word has just that word as its `use`, with no description and no
  // run function.
  EXPECT_EQ("secret", group.command->use);
  EXPECT_FALSE(group.command->Runnable());
  EXPECT_EQ("", group.command->short_desc);
  ASSERT_EQ(1u, group.command->children().size());
  cli::Command* placed = group.command->Commands()[0];
  EXPECT_NE(t.add.get(), placed);
  // The last word of the destination replaces the whole `use`, so the copy loses "SECRET_NAME"
  // while the source keeps it.
  EXPECT_EQ("add", placed->use);
  EXPECT_EQ("Adds a registry secret", placed->short_desc);
  // With no aliases in the entry, the copy keeps those of its source.
  EXPECT_EQ(std::vector<std::string>{"a"}, placed->aliases);
  EXPECT_TRUE(placed->Runnable());
  EXPECT_EQ("zol secret add", placed->CommandPath());
  // The source stays where it was.
  EXPECT_EQ("zol registry-secret registry add", t.add->CommandPath());
  EXPECT_EQ("add SECRET_NAME", t.add->use);
}

TEST(MapCommandTest, EntryOverridesDescriptionAliasesAndHiddenMark) {
  DocTree t;
  // The destination is split at runs of white space, so the double space makes no empty word: the
  // path is plugin, tools, ver.
  CommandMapEntry entry{"version", "plugin tools  ver", "", "Shows the version", {"v", "vv"}};
  mapCommand(t.doc_root.get(), deepCopy(*t.version), &entry);
  FoundCommand found =
      findSubCommandByHierarchy(t.doc_root.get(), {"plugin", "tools", "ver"}, matchOnCommandName);
  ASSERT_NE(nullptr, found.command);
  // The copy becomes visible at its new place although the source is hidden, and the source keeps
  // its mark.
  EXPECT_FALSE(found.command->hidden);
  EXPECT_EQ("Shows the version", found.command->short_desc);
  // Aliases from the entry replace the source's, and the new name is put in front of them.
  EXPECT_EQ((std::vector<std::string>{"ver", "v", "vv"}), found.command->aliases);
  EXPECT_FALSE(found.parent->Runnable());
  EXPECT_FALSE(found.parent->Parent()->Runnable());
  EXPECT_TRUE(t.version->hidden);
}

// Covers two calls: in the first the destination command exists and the new copy is dropped; in
// the second only its group exists and the copy joins it.
TEST(MapCommandTest, ExistingDestinationIsNotReplaced) {
  DocTree t;
  auto secret = command("secret", "Existing group", false);
  auto existing = command("add", "Existing add", true);
  secret->AddCommand(existing);
  t.doc_root->AddCommand(secret);
  CommandMapEntry entry{"registry add", "secret add", "", "", {}};
  mapCommand(t.doc_root.get(), deepCopy(*t.add), &entry);
  CommandMapEntry into_group{"registry list", "secret list", "", "", {}};
  mapCommand(t.doc_root.get(), deepCopy(*t.list), &into_group);

  // The plugin root and the one "secret" group; a second group of that name would make three.
  EXPECT_EQ(2u, t.doc_root->children().size());
  std::vector<cli::Command*> placed = secret->Commands();
  ASSERT_EQ(2u, placed.size());
  EXPECT_EQ(existing.get(), placed[0]);
  EXPECT_EQ("Existing add", placed[0]->short_desc);
  EXPECT_EQ("Existing group", secret->short_desc) << "an existing group is reused as it is";
  EXPECT_EQ("Lists registry secrets", placed[1]->short_desc);
}

TEST(MapCommandTest, NothingWithoutEntryOrDestination) {
  DocTree t;
  mapCommand(t.doc_root.get(), deepCopy(*t.add), nullptr);
  CommandMapEntry blank{"registry add", "", "", "", {}};
  mapCommand(t.doc_root.get(), deepCopy(*t.add), &blank);
  // The one child is the plugin root that DocTree added, so neither call placed a copy.
  EXPECT_EQ(1u, t.doc_root->children().size());
}

TEST(RebuildZolCommandTreeTest, WithoutMapOnlyAddsThePluginRoot) {
  PluginTree t;
  auto doc_root = command("zol", "The main ZOL CLI", false);
  PluginDescriptor d;
  rebuildZolCommandTree(doc_root.get(), t.root, d);
  ASSERT_EQ(1u, doc_root->children().size());
  // Compares the shared pointers: the plugin root itself goes into the tree, not a copy of it.
  EXPECT_EQ(t.root, doc_root->children()[0]);
  EXPECT_EQ(doc_root.get(), t.root->Parent());
  EXPECT_FALSE(t.root->hidden);
}

// Entries are handled from the greatest source path down, and a taken destination is not replaced,
// so the first one handled wins. "registry delete" sorts above "registry add" and therefore gets
// "secret put", although it comes later in the map.
TEST(RebuildZolCommandTreeTest, GreaterSourcePathWinsTheSameDestination) {
  PluginTree t;
  auto doc_root = command("zol", "The main ZOL CLI", false);
  PluginDescriptor d;
  d.CommandMap = {
      {"registry add", "secret put", "", "", {}},
      {"registry delete", "secret put", "", "", {}},
      {"missing", "secret missing", "", "", {}},
      {"registry list", "secret list", "", "", {}},
  };
  rebuildZolCommandTree(doc_root.get(), t.root, d);

  std::vector<std::string> sources;
  for (const CommandMapEntry& e : d.CommandMap) sources.push_back(e.SourceCommandPath);
  // The sort happens in the descriptor's own map, so the caller sees the new order afterwards.
  EXPECT_THAT(sources, ElementsAre("registry list", "registry delete", "registry add", "missing"));

  FoundCommand secret = findSubCommandByHierarchy(doc_root.get(), {"secret"}, matchOnCommandName);
  ASSERT_NE(nullptr, secret.command);
  std::vector<cli::Command*> placed = secret.command->Commands();
  // Four entries give two commands: "registry add" finds its place taken and "missing" names no
  // command.
  ASSERT_EQ(2u, placed.size());
  EXPECT_EQ("list", placed[0]->use);
  EXPECT_EQ("put", placed[1]->use);
  EXPECT_EQ("Deletes a registry secret", placed[1]->short_desc);
  EXPECT_FALSE(t.root->hidden);
  EXPECT_EQ(4u, t.registry->children().size()) << "the plugin tree keeps its commands";
}

TEST(RebuildZolCommandTreeTest, EmptySourcePathHidesThePluginRoot) {
  PluginTree t;
  auto doc_root = command("zol", "The main ZOL CLI", false);
  PluginDescriptor d;
  // An empty source path maps the plugin root itself. The second entry shows that other mappings
  // still work beside it.
  d.CommandMap = {{"", "secret", "", "", {}}, {"registry add", "secret2 add", "", "", {}}};
  rebuildZolCommandTree(doc_root.get(), t.root, d);

  EXPECT_TRUE(t.root->hidden);
  std::vector<cli::Command*> top = doc_root->Commands();
  // Three in order of name: registry-secret, secret, secret2. The original root stays in the tree
  // and is only hidden.
  ASSERT_EQ(3u, top.size());
  EXPECT_EQ(t.root.get(), top[0]);
  EXPECT_EQ("secret", top[1]->use);
  EXPECT_FALSE(top[1]->hidden);
  EXPECT_EQ("Registry secret management", top[1]->short_desc);
  EXPECT_EQ("secret2", top[2]->use);
  // The copy of the root carries copies of the whole plugin tree.
  FoundCommand add_copy =
      findSubCommandByHierarchy(top[1], {"registry", "add"}, matchOnCommandName);
  ASSERT_NE(nullptr, add_copy.command);
  EXPECT_NE(t.add.get(), add_copy.command);
  // The original add still hangs below the original registry, so copying the whole plugin moved
  // none of it.
  EXPECT_EQ(t.registry.get(), t.add->Parent());
}

}  // namespace
}  // namespace command_mapping_test
}  // namespace regsecret::plugin
