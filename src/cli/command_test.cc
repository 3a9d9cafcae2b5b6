/*
 * Runs whole command lines against a small tree and compares the result, both output streams and
 * the record of hooks and actions that ran; further tests check names, availability, flag sets and
 * edit distance directly. newTree() builds the tree, execute() runs one command line on a fresh
 * copy, and check() compares the outcome with a table row. Hooks and actions append to
 * Tree::events, which makes their order visible. The flags and callbacks point into the Tree, so
 * it has to stay at one address while its commands are used.
 */
#include "cli/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "base/text.h"
#include "testing/tri_state_value.h"

namespace regsecret::cli {
namespace command_test {
namespace {

using optionalBool = testing::TriStateValue;

// A small command tree, rebuilt for every run because parsing leaves its
// values and marks behind:
//
//   tool (shown as my-tool; persistent --verbose; pre-run "root-pre")
//   ├── group, alias grp (no action; persistent -n/--namespace; pre-run "pre")
//   │   ├── get NAME        exactly 1 arg; -y, --mark[=true]
//   │   ├── create NAME     exactly 1 arg; required --user, --server; silenced usage
//   │   ├── list            no args; -A, -o
//   │   ├── fail            returns an error
//   │   └── secret          hidden
//   ├── other               suggested for "zap" and "othe"
//   ├── secret-internal     hidden
//   ├── old                 deprecated
//   └── topic               no action: a help topic
struct Tree {
  // Filled by the hooks and actions in the order they run. An empty record therefore shows that a
  // command line was settled before any recording callback was reached.
  std::vector<std::string> events;
  std::int32_t verbose = 0;
  std::string ns, server, user, output;
  bool yes = false, all = false;
  // Shared with the flag registered in newTree(), so the action of `get` can read what parsing
  // stored. Its text is empty until the flag is set, which gives the "m=" in expected records.
  std::shared_ptr<optionalBool> mark = std::make_shared<optionalBool>();
  std::shared_ptr<Command> root;

  // Follows exact child names down from the root; aliases are not considered, and an empty path
  // gives the root itself. Names must exist in the tree.
  Command& find(const std::vector<std::string>& path) {
    Command* c = root.get();
    for (const std::string& name : path) {
      Command* next = nullptr;
      for (Command* child : c->Commands()) {
        if (child->Name() == name) next = child;
      }
      if (next == nullptr) ADD_FAILURE() << "no command " << name;
      c = next;
    }
    return *c;
  }

  // The callback captures this Tree's address, so the Tree must outlive it and must not be moved.
  // The entry names the command being run, not the one that declared the hook: the root's hook
  // records "root-pre other []" when `other` runs.
  RunFunc record(const std::string& what) {
    return [this, what](Command& c, const Args& args) -> Result<void> {
      events.push_back(what + " " + c.Name() + " [" + text::Join(args, ",") + "]");
      return {};
    };
  }
};

// The returned pointer shares ownership with the parent, so callers can go on setting up the child
// or drop the pointer without losing it.
std::shared_ptr<Command> addChild(Command& parent, const std::string& use,
                                  const std::string& short_desc) {
  auto child = std::make_shared<Command>(use);
  child->short_desc = short_desc;
  parent.AddCommand(child);
  return child;
}

// The Tree is created on the heap before any flag or callback is set up, because they store
// addresses of its fields. Returning the unique_ptr moves the pointer and leaves those addresses
// valid.
std::unique_ptr<Tree> newTree() {
  auto t = std::make_unique<Tree>();
  t->root = std::make_shared<Command>("tool");
  Command& root = *t->root;
  root.short_desc = "A tool for tests";
  // The shown name differs from the real one on purpose of telling them apart: help and errors
  // must say "my-tool", while Name() stays "tool".
  root.SetAnnotation(kCommandDisplayNameAnnotation, "my-tool");
  root.PersistentFlags().Int32(&t->verbose, "verbose", "", 0, "Log level");
  root.persistent_pre_run = t->record("root-pre");

  auto group = addChild(root, "group", "Group of things");
  group->aliases = {"grp"};
  group->suggest_for = {"zap"};
  group->PersistentFlags().String(&t->ns, "namespace", "n", "default", "Target namespace");
  // Records first and fails afterwards, so a failing pre-run still leaves its entry. The namespace
  // value "fail-pre" triggers the failure, which lets a plain command line choose it.
  group->persistent_pre_run = [tp = t.get(), pre = t->record("pre")](
                                  Command& c, const Args& a) -> Result<void> {
    if (auto r = pre(c, a); !r.ok()) return r;
    if (tp->ns == "fail-pre") return Error("pre-run failed");
    return {};
  };

  auto get = addChild(*group, "get NAME", "Gets one thing");
  // The extra newlines at the end check that help trims the description: kGetHelp expects exactly
  // one blank line before "Usage:".
  get->long_desc = "Gets one thing.\n\n";
  get->args = ExactArgs(1);
  get->LocalFlags().Bool(&t->yes, "yes", "y", false, "Skip questions");
  // With this default a bare --mark means true and leaves the next word alone; another value needs
  // the form --mark=false.
  get->LocalFlags().Var(t->mark, "mark", "", "Mark it").no_opt_def_value = "true";
  get->run = [tp = t.get()](Command& c, const Args& a) -> Result<void> {
    // Besides the arguments, the entry holds the parsed flag values, with booleans as 0 or 1.
    // After `group get -y x --mark` it reads "run get [x] n=default v=0 y=1 m=true".
    tp->events.push_back("run " + c.Name() + " [" + text::Join(a, ",") + "] n=" + tp->ns +
                         " v=" + std::to_string(tp->verbose) + " y=" + std::to_string(tp->yes) +
                         " m=" + tp->mark->String());
    return {};
  };

  auto create = addChild(*group, "create NAME --server HOST", "Creates one thing");
  create->args = ExactArgs(1);
  // Errors of this command are expected without the usage text, which keeps the required-flag rows
  // to a single line.
  create->silence_usage = true;
  // `user` is declared before `server`, yet the error for missing flags is expected to list
  // "server" first, so the message does not follow declaration order.
  create->LocalFlags()
      .String(&t->user, "user", "", "", "User name")
      .annotations[kRequiredFlagAnnotation] = {"true"};
  create->LocalFlags()
      .String(&t->server, "server", "", "", "Server")
      .annotations[kRequiredFlagAnnotation] = {"true"};
  create->run = t->record("run");

  auto list = addChild(*group, "list", "Lists things");
  list->args = NoArgs();
  list->LocalFlags().Bool(&t->all, "all", "A", false, "All namespaces");
  list->LocalFlags().String(&t->output, "output", "o", "", "Output format");
  list->run = t->record("run");

  auto fail = addChild(*group, "fail", "Always fails");
  // Records nothing itself; its rows show the entry of the group's hook and then the error.
  fail->run = [](Command&, const Args&) -> Result<void> { return Error("boom"); };

  auto secret = addChild(*group, "secret", "Hidden below the group");
  secret->hidden = true;
  secret->run = t->record("run");

  auto other = addChild(root, "other", "Another thing");
  // "Zap" is spelled unlike the group's "zap" to check that suggestions ignore case. "othe" is
  // also close to the name itself, which checks that a command is listed once.
  other->suggest_for = {"Zap", "othe"};
  other->run = t->record("run");

  auto internal = addChild(root, "secret-internal", "Hidden at the root");
  internal->hidden = true;
  internal->run = t->record("run");

  auto old = addChild(root, "old", "Deprecated thing");
  old->deprecated = "use other";
  old->run = t->record("run");

  // Gets neither an action nor children, which makes it a pure help topic.
  addChild(root, "topic", "About topics");
  return t;
}

struct Outcome {
  bool ok;
  std::string out, err, events;
};

// Builds a new tree for each call and applies `tweak` before the run. The input stream is empty,
// and the result holds copies of the texts, so nothing refers to the tree once it is destroyed.
Outcome execute(const Args& args, const std::function<void(Tree&)>& tweak = nullptr) {
  std::unique_ptr<Tree> t = newTree();
  if (tweak) tweak(*t);
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  Result<void> r = t->root->Execute(args, io);
  return {r.ok(), out.str(), err.str(), text::Join(t->events, "; ")};
}

// No usage renderer is set in the tree, so the expected texts use the plain fallback of
// UsageString(): the use line without lists of subcommands or flags.
const char kRootHelp[] = "A tool for tests\n\nUsage:\n  my-tool [flags]\n";
const char kRootUsage[] = "Usage:\n  my-tool [flags]\n";
const char kGroupHelp[] = "Group of things\n\nUsage:\n  my-tool group [flags]\n";
const char kGetHelp[] = "Gets one thing.\n\nUsage:\n  my-tool group get NAME [flags]\n";
const char kGetUsage[] = "Usage:\n  my-tool group get NAME [flags]\n";

struct Case {
  std::vector<std::string> args;
  bool ok;
  std::string out, err, events;
};

// The trace names the command line, since many table rows share these assertions.
void check(const Case& c) {
  SCOPED_TRACE("args: " + text::Join(c.args, " "));
  Outcome got = execute(c.args);
  EXPECT_EQ(c.ok, got.ok);
  EXPECT_EQ(c.out, got.out);
  EXPECT_EQ(c.err, got.err);
  EXPECT_EQ(c.events, got.events);
}

// Flags are accepted before, between and after the command words, and the last of repeated values
// wins: "-n=a" then "-nb" gives n=b. After "--" the word -y is an argument and leaves y=0. Below
// `group` the records begin with "pre" and lack "root-pre", because the group's hook takes the
// place of the root's.
TEST(ExecuteTest, FindsCommandAndParsesFlagsAnywhere) {
  const std::string base = "pre get [x]; run get [x] ";
  const Case cases[] = {
      {{"group", "get", "x"}, true, "", "", base + "n=default v=0 y=0 m="},
      {{"group", "-n", "ns", "get", "x"}, true, "", "", base + "n=ns v=0 y=0 m="},
      {{"group", "get", "-n", "ns", "x"}, true, "", "", base + "n=ns v=0 y=0 m="},
      {{"grp", "get", "x", "--namespace=ns"}, true, "", "", base + "n=ns v=0 y=0 m="},
      {{"--verbose", "4", "group", "get", "x"}, true, "", "", base + "n=default v=4 y=0 m="},
      // The value of -n is skipped when looking for the subcommand word.
      {{"--verbose=4", "group", "-n", "get", "get", "x"}, true, "", "", base + "n=get v=4 y=0 m="},
      {{"group", "get", "-y", "x", "--mark"}, true, "", "", base + "n=default v=0 y=1 m=true"},
      {{"group", "get", "x", "--mark=false", "-n=a", "-nb"},
       true,
       "",
       "",
       base + "n=b v=0 y=0 m=false"},
      {{"group", "get", "--", "-y"},
       true,
       "",
       "",
       "pre get [-y]; run get [-y] n=default v=0 y=0 m="},
      {{"group", "get", "-"}, true, "", "", "pre get [-]; run get [-] n=default v=0 y=0 m="},
      {{"group", "list", "-Ao", "json"}, true, "", "", "pre list []; run list []"},
      {{"group", "secret", "x"}, true, "", "", "pre secret [x]; run secret [x]"},
      {{"group", "create", "x", "--server=", "--user="},
       true,
       "",
       "",
       "pre create [x]; run create [x]"},
      // The nearest pre-run hook runs, once.
      {{"other"}, true, "", "", "root-pre other []; run other []"},
      {{"old"}, true, "", "", "root-pre old []; run old []"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ExecuteTest, ReportsErrorsThenUsage) {
  // The usage text already ends with a newline, so the extra one leaves a blank line after it.
  auto getError = [](const std::string& message) {
    return "Error: " + message + "\n" + kGetUsage + "\n";
  };
  // Parse and argument-count errors come before the hooks, so those rows expect an empty record.
  // Only `fail` gets as far as its action. In the row with --bogus before -h, the bad flag is
  // reported and the help request is not reached.
  const Case cases[] = {
      {{"group", "get"}, false, "", getError("accepts 1 arg(s), received 0"), ""},
      {{"group", "get", "a", "b"}, false, "", getError("accepts 1 arg(s), received 2"), ""},
      // The optional-value flag never takes a separate word.
      {{"group", "get", "x", "--mark", "false"},
       false,
       "",
       getError("accepts 1 arg(s), received 2"),
       ""},
      {{"group", "get", "x", "--", "-y"}, false, "", getError("accepts 1 arg(s), received 2"), ""},
      {{"group", "get", "x", "--bogus"}, false, "", getError("unknown flag: --bogus"), ""},
      {{"group", "get", "--bogus", "-h"}, false, "", getError("unknown flag: --bogus"), ""},
      {{"group", "get", "x", "-yq"}, false, "", getError("unknown shorthand flag: 'q' in -yq"), ""},
      {{"group", "get", "x", "-n"}, false, "", getError("flag needs an argument: 'n' in -n"), ""},
      {{"group", "get", "x", "--namespace"},
       false,
       "",
       getError("flag needs an argument: --namespace"),
       ""},
      {{"group", "get", "x", "---y"}, false, "", getError("bad flag syntax: ---y"), ""},
      {{"group", "get", "x", "--verbose", "x"},
       false,
       "",
       getError("invalid argument \"x\" for \"--verbose\" flag: parsing \"x\": invalid syntax"),
       ""},
      {{"group", "get", "x", "-y=maybe"},
       false,
       "",
       getError(
           "invalid argument \"maybe\" for \"-y, --yes\" flag: parsing \"maybe\": invalid syntax"),
       ""},
      {{"group", "get", "x", "--mark=1"},
       false,
       "",
       getError("invalid argument \"1\" for \"--mark\" flag: invalid argument '1'"),
       ""},
      {{"group", "list", "extra"},
       false,
       "",
       "Error: unknown command \"extra\" for \"my-tool group list\"\nUsage:\n  my-tool group list "
       "[flags]\n\n",
       ""},
      {{"group", "list", "a\"b", "c"},
       false,
       "",
       "Error: unknown command \"a\\\"b\" for \"my-tool group list\"\nUsage:\n  my-tool group list "
       "[flags]\n\n",
       ""},
      // A command without an action still reports flag errors with its usage.
      {{"group", "--verbose", "x"},
       false,
       "",
       "Error: invalid argument \"x\" for \"--verbose\" flag: parsing \"x\": invalid syntax\n"
       "Usage:\n  my-tool group [flags]\n\n",
       ""},
      {{"--verbose"},
       false,
       "",
       std::string("Error: flag needs an argument: --verbose\n") + kRootUsage + "\n",
       ""},
      {{"group", "fail"},
       false,
       "",
       "Error: boom\nUsage:\n  my-tool group fail [flags]\n\n",
       "pre fail []"},
  };
  for (const Case& c : cases) check(c);
}

// The records prove the order. A wrong argument count leaves no entry, so the hook has not run;
// missing flags leave "pre create [x]", so the hook runs before they are checked. In the last row
// both required flags are missing too, but the hook's own error is the one reported.
TEST(ExecuteTest, ChecksArgsThenPreRunThenRequiredFlags) {
  const Case cases[] = {
      {{"group", "create"}, false, "", "Error: accepts 1 arg(s), received 0\n", ""},
      {{"group", "create", "x"},
       false,
       "",
       "Error: required flag(s) \"server\", \"user\" not set\n",
       "pre create [x]"},
      {{"group", "create", "x", "--user", "u"},
       false,
       "",
       "Error: required flag(s) \"server\" not set\n",
       "pre create [x]"},
      {{"group", "create", "x", "-n", "fail-pre"},
       false,
       "",
       "Error: pre-run failed\n",
       "pre create [x]"},
  };
  for (const Case& c : cases) check(c);
}

// A help flag ends the run successfully before the hooks and before the argument count is checked,
// so `get --help a b` is no error. A group without an action shows its help even with unknown
// words after it. The `help` command, by contrast, goes through the root's hook, and an unknown
// topic still counts as success although its message goes to stderr.
TEST(ExecuteTest, ShowsHelpOnStdout) {
  const Case cases[] = {
      {{}, true, kRootHelp, "", ""},
      {{"--verbose", "3"}, true, kRootHelp, "", ""},
      {{"-h"}, true, kRootHelp, "", ""},
      {{"--help"}, true, kRootHelp, "", ""},
      {{"--", "group"}, true, kRootHelp, "", ""},
      // The help command is an ordinary child of the root: the root's hook runs.
      {{"help"}, true, kRootHelp, "", "root-pre help []"},
      {{"group"}, true, kGroupHelp, "", ""},
      {{"group", "bogus", "words"}, true, kGroupHelp, "", ""},
      {{"grp", "-n", "ns"}, true, kGroupHelp, "", ""},
      {{"help", "group"}, true, kGroupHelp, "", "root-pre help [group]"},
      {{"group", "get", "-h"}, true, kGetHelp, "", ""},
      // Help flags before the subcommand word never swallow it.
      {{"--help", "group", "get"}, true, kGetHelp, "", ""},
      {{"group", "-h", "get", "x"}, true, kGetHelp, "", ""},
      {{"group", "get", "x", "--help"}, true, kGetHelp, "", ""},
      {{"group", "get", "--help", "a", "b"}, true, kGetHelp, "", ""},
      {{"group", "get", "--help=false", "x"},
       true,
       "",
       "",
       "pre get [x]; run get [x] n=default v=0 y=0 m="},
      {{"help", "group", "get"}, true, kGetHelp, "", "root-pre help [group,get]"},
      {{"help", "grp", "get"}, true, kGetHelp, "", "root-pre help [grp,get]"},
      {{"group", "create", "--help"},
       true,
       "Creates one thing\n\nUsage:\n  my-tool group create NAME --server HOST [flags]\n",
       "",
       ""},
      {{"topic"}, true, "About topics\n\n", "", ""},
      {{"help", "nope"},
       true,
       "",
       std::string("Unknown help topic [`nope`]\n") + kRootUsage,
       "root-pre help [nope]"},
      {{"help", "a", "b`c"},
       true,
       "",
       std::string("Unknown help topic [`a` \"b`c\"]\n") + kRootUsage,
       "root-pre help [a,b`c]"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ExecuteTest, RejectsUnknownRootCommandWithSuggestions) {
  // Without suggestions the "Run" line follows the error directly. With them, the block starts and
  // ends with a newline of its own, so blank lines set it apart.
  auto unknown = [](const std::string& word, const std::vector<std::string>& suggestions) {
    std::string block;
    if (!suggestions.empty()) {
      block = "\n\nDid you mean this?\n";
      for (const std::string& s : suggestions) block += "\t" + s + "\n";
    }
    return "Error: unknown command \"" + word + "\" for \"my-tool\"" + block +
           "\nRun 'my-tool --help' for usage.\n";
  };
  struct SuggestCase {
    std::vector<std::string> args;  // the unknown word comes first unless flags precede it
    std::vector<std::string> suggestions;
  };
  // "grup" is one insertion away from "group" and "groupxx" two deletions, while "gr" is three
  // edits away and is found as a prefix. "bogus" is four edits away and gets no suggestion.
  const SuggestCase cases[] = {
      {{"bogus"}, {}},
      {{"--verbose", "3", "bogus", "group"}, {}},
      {{"grup"}, {"group"}},
      {{"GROUP"}, {"group"}},  // names compare exactly, suggestions ignore case
      {{"gr"}, {"group"}},     // prefix
      {{"groupxx"}, {"group"}},
      {{"zAP"}, {"group", "other"}},  // asked-for words, in order of name
      {{"othe"}, {"other"}},          // close and asked for: listed once
      {{"hepl"}, {}},                 // the help command is never suggested
      {{"completio"}, {}},            // hidden
      {{"secret-interna"}, {}},       // hidden
      {{"ol"}, {}},                   // deprecated
      {{"topi"}, {}},                 // no action and no available subcommand
  };
  for (const SuggestCase& c : cases) {
    // In the row that starts with --verbose, the flag and its value take the first two places, so
    // the unknown word is the third.
    const std::string& word = c.args[0] == "--verbose" ? c.args[2] : c.args[0];
    // The empty record checks that an unknown root command is rejected before the root's hook
    // runs.
    check({c.args, false, "", unknown(word, c.suggestions), ""});
  }
}

TEST(ExecuteTest, SilenceUsageOnTheCommandOrTheRootOnly) {
  struct SilenceCase {
    std::string name;
    std::function<void(Tree&)> tweak;
    bool usage;
  };
  // The mark counts on the command that failed or on the root. The "parent" row shows that it is
  // not inherited from a group in between.
  const SilenceCase cases[] = {
      {"none", nullptr, true},
      {"command",
       [](Tree& t) {
         t.find({"group", "get"}).silence_usage = true;
       },
       false},
      {"root", [](Tree& t) { t.root->silence_usage = true; }, false},
      {"parent", [](Tree& t) { t.find({"group"}).silence_usage = true; }, true},
  };
  for (const SilenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = execute({"group", "get"}, c.tweak);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ("", got.out);
    // Silencing drops the usage text only; the error line is expected in every row.
    EXPECT_EQ(std::string("Error: accepts 1 arg(s), received 0\n") +
                  (c.usage ? std::string(kGetUsage) + "\n" : ""),
              got.err);
  }
}

TEST(ExecuteTest, UsageRendererIsInheritedAndGetsTheRunningCommand) {
  auto tweak = [](Tree& t) {
    // Set on the root alone, so the output for `get` shows both that the renderer is inherited and
    // that it receives the command concerned instead of its owner.
    t.root->usage_func = [](Command& c) { return "usage of " + c.CommandPath() + "\n"; };
  };
  Outcome failed = execute({"group", "get"}, tweak);
  // The error path adds a blank line after the rendered usage; the help path below prints it as it
  // is.
  EXPECT_EQ("Error: accepts 1 arg(s), received 0\nusage of my-tool group get\n\n", failed.err);
  Outcome help = execute({"help", "group", "get"}, tweak);
  EXPECT_EQ("Gets one thing.\n\nusage of my-tool group get\n", help.out);
}

TEST(ExecuteTest, HelpCommandDescribesItself) {
  Outcome got = execute({"help", "help"});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(
      "Help provides help for any command in the application.\n"
      "Simply type my-tool help [path to command] for full details.\n\n"
      "Usage:\n  my-tool help [command] [flags]\n",
      got.out);
}

TEST(ExecuteTest, CompletionScriptRegistersTheProgram) {
  Outcome got = execute({"completion", "bash"});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ("", got.err);
  // The script must use the real name "tool", not the shown name "my-tool". The newlines on both
  // sides make the match cover a whole line.
  EXPECT_THAT(got.out, ::testing::HasSubstr("\ncomplete -F _tool tool\n"));
  // Covers both hidden commands, `secret` and `secret-internal`, because the substring occurs in
  // each name.
  EXPECT_THAT(got.out, ::testing::Not(::testing::HasSubstr("secret")));
}

TEST(CommandTermsTest, NamesPathsAndUseLines) {
  std::unique_ptr<Tree> t = newTree();
  struct PathCase {
    std::vector<std::string> path;
    std::string name, display, command_path, use_line;
  };
  // The use lines show what is added: the parent's path in front and " [flags]" at the end. The
  // argument text, such as "NAME --server HOST", stays in between.
  const PathCase cases[] = {
      {{}, "tool", "my-tool", "my-tool", "my-tool [flags]"},
      {{"group"}, "group", "group", "my-tool group", "my-tool group [flags]"},
      {{"group", "get"}, "get", "get", "my-tool group get", "my-tool group get NAME [flags]"},
      {{"group", "create"},
       "create",
       "create",
       "my-tool group create",
       "my-tool group create NAME --server HOST [flags]"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(text::Join(c.path, " "));
    Command& cmd = t->find(c.path);
    EXPECT_EQ(c.name, cmd.Name());
    EXPECT_EQ(c.display, cmd.DisplayName());
    EXPECT_EQ(c.command_path, cmd.CommandPath());
    EXPECT_EQ(c.use_line, cmd.UseLine());
  }

  // " [flags]" only for visible flags, once, and not when switched off.
  std::string s;
  // Lives on the stack and must outlast its children, whose use lines are built from their
  // parent's path. It has no flags itself, so its own use line gets no marker.
  Command bare("bare");
  auto with_marker = addChild(bare, "x [flags] ARG", "");
  with_marker->LocalFlags().String(&s, "s", "", "", "");
  auto switched_off = addChild(bare, "y ARG", "");
  switched_off->LocalFlags().String(&s, "s", "", "", "");
  switched_off->disable_flags_in_use_line = true;
  auto hidden_only = addChild(bare, "z", "");
  // A hidden flag is the only one here, so no visible flag is left to announce.
  hidden_only->LocalFlags().String(&s, "s", "", "", "").hidden = true;
  EXPECT_EQ("bare", bare.UseLine());
  EXPECT_EQ("bare x [flags] ARG", with_marker->UseLine());
  EXPECT_EQ("bare y ARG", switched_off->UseLine());
  EXPECT_EQ("bare z", hidden_only->UseLine());
}

TEST(CommandTermsTest, AvailableCommandsAndHelpTopics) {
  std::unique_ptr<Tree> t = newTree();
  Command& root = *t->root;
  // The inner command is a topic, being a leaf without an action, and that makes `box` a topic as
  // well.
  addChild(*addChild(root, "box", "Topics inside"), "inner", "Inner topic");
  auto shell = addChild(root, "shell", "Only hidden inside");
  addChild(*shell, "h", "")->hidden = true;
  // With an action the child would be available but for its hidden mark. So `shell` has no
  // available child, and since a hidden child is no topic either, it is neither available nor a
  // topic.
  shell->children()[0]->run = t->record("run");
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  ASSERT_TRUE(root.Execute({}, io).ok());  // adds help and completion

  std::vector<std::string> names;
  for (Command* c : root.Commands()) names.push_back(c->Name());
  EXPECT_EQ("box completion group help old other secret-internal shell topic",
            text::Join(names, " "));

  struct AvailCase {
    std::string name;
    bool available, topic;
  };
  // `help` is runnable, so it is no topic, and it is not available because the root holds it as
  // its help command. `old` and `secret-internal` fail both tests through their marks alone.
  const AvailCase cases[] = {
      {"group", true, false},       {"other", true, false}, {"secret-internal", false, false},
      {"old", false, false},        {"topic", false, true}, {"help", false, false},
      {"completion", false, false}, {"box", false, true},   {"shell", false, false},
  };
  for (const AvailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Command& cmd = t->find({c.name});
    EXPECT_EQ(c.available, cmd.IsAvailableCommand());
    EXPECT_EQ(c.topic, cmd.IsAdditionalHelpTopicCommand());
  }
  EXPECT_TRUE(root.HasAvailableSubCommands());
  EXPECT_TRUE(root.HasHelpSubCommands());
  // The group's children all have actions, so none of them is a topic.
  EXPECT_FALSE(t->find({"group"}).HasHelpSubCommands());
  // Widths count every child, hidden ones included.
  EXPECT_EQ(15, root.NamePadding());
  // "my-tool secret-internal" has 7 + 1 + 15 = 23 characters.
  EXPECT_EQ(23, root.CommandPathPadding());
  // The longest names in the group, "create" and "secret", have 6 letters, so the minimum of 11
  // applies.
  EXPECT_EQ(11, t->find({"group"}).NamePadding());
  // "my-tool group create" has 7 + 1 + 5 + 1 + 6 = 20 characters, which is above the minimum.
  EXPECT_EQ(20, t->find({"group"}).CommandPathPadding());
}

TEST(CommandTermsTest, LocalAndInheritedFlags) {
  std::unique_ptr<Tree> t = newTree();
  Command& get = t->find({"group", "get"});
  Command& group = t->find({"group"});
  // Nothing is executed in this test, so the help flags are added by hand. They are local flags
  // and do not reach descendants, which is why each of the three commands gets its own, with its
  // own text.
  get.InitDefaultHelpFlag();
  group.InitDefaultHelpFlag();
  t->root->InitDefaultHelpFlag();

  EXPECT_EQ(
      "  -h, --help          help for get\n"
      "      --mark[=true]   Mark it\n"
      "  -y, --yes           Skip questions\n",
      get.NonInheritedFlags().FlagUsages());
  // Persistent flags of both the group and the root reach `get`. The default of --namespace is
  // shown, while the zero default of --verbose is left out.
  EXPECT_EQ(
      "  -n, --namespace string   Target namespace (default \"default\")\n"
      "      --verbose int32      Log level\n",
      get.InheritedFlags().FlagUsages());
  // The group's persistent flag counts as its own here, although `get` sees the same flag as
  // inherited.
  EXPECT_EQ(
      "  -h, --help               help for group\n"
      "  -n, --namespace string   Target namespace (default \"default\")\n",
      group.NonInheritedFlags().FlagUsages());
  EXPECT_EQ("      --verbose int32   Log level\n", group.InheritedFlags().FlagUsages());
  EXPECT_EQ(
      "  -h, --help            help for my-tool\n"
      "      --verbose int32   Log level\n",
      t->root->NonInheritedFlags().FlagUsages());
  // The root has no parent to inherit from.
  EXPECT_TRUE(t->root->InheritedFlags().empty());

  // A flag declared below shadows an inherited one of the same name.
  std::string level;
  auto shadow = addChild(group, "shadow", "");
  // Uses another type than the root's int32 flag, so the type found at the end tells which of the
  // two won.
  shadow->LocalFlags().String(&level, "verbose", "", "", "Level name");
  EXPECT_EQ("  -n, --namespace string   Target namespace (default \"default\")\n",
            shadow->InheritedFlags().FlagUsages());
  EXPECT_EQ("string", shadow->Flags().Lookup("verbose")->value->Type());
}

TEST(LevenshteinTest, CountsEditsOptionallyIgnoringCase) {
  EXPECT_EQ(0, LevenshteinDistance("", "", false));
  EXPECT_EQ(3, LevenshteinDistance("", "abc", false));
  // Swapping two neighbouring letters costs two edits, as there is no single step for it.
  EXPECT_EQ(2, LevenshteinDistance("help", "hepl", false));
  // The three edits are k to s, e to i, and a g added at the end.
  EXPECT_EQ(3, LevenshteinDistance("kitten", "sitting", false));
  // Five letters differ in case, so each costs one substitution; ignoring case removes them all.
  EXPECT_EQ(5, LevenshteinDistance("GROUP", "group", false));
  EXPECT_EQ(0, LevenshteinDistance("GROUP", "group", true));
}

}  // namespace
}  // namespace command_test
}  // namespace regsecret::cli
