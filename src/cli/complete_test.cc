#include "cli/complete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "base/text.h"
#include "cli/completion.h"

namespace regsecret::cli {
namespace complete_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A small tree, rebuilt for every request because parsing sets its values:
//
//   tool (persistent --verbose)
//   ├── group, alias grp (persistent -n/--namespace with a hook; pre-run)
//   │   ├── get NAME     -y; names from a hook that records what it saw
//   │   ├── list         -A, -o/--output (fixed values), --file (file names)
//   │   └── secret       hidden
//   ├── gone             deprecated
//   └── hidden-tool      hidden
struct Tree {
  std::int32_t verbose = 0;
  std::string ns, output, file;
  bool yes = false, all = false;
  std::vector<std::string> seen;  // what the hooks were given
  std::shared_ptr<Command> root;
};

std::unique_ptr<Tree> newTree() {
  auto t = std::make_unique<Tree>();
  t->root = std::make_shared<Command>("tool");
  Command& root = *t->root;
  root.PersistentFlags().Int32(&t->verbose, "verbose", "", 0, "Log level");

  auto group = std::make_shared<Command>("group");
  group->aliases = {"grp"};
  group->PersistentFlags().String(&t->ns, "namespace", "n", "default", "Target namespace");
  group->persistent_pre_run = [tp = t.get()](Command&, const Args&) -> Result<void> {
    tp->seen.push_back("pre-run");
    return {};
  };
  group->flag_completions["namespace"] = [tp = t.get()](Command&, const Args&,
                                                        const std::string& typed) {
    tp->seen.push_back("namespaces typed=" + typed);
    return Completions{{"default", "team-a", "team-b"}, kCompletionNoFiles};
  };
  root.AddCommand(group);

  auto get = std::make_shared<Command>("get NAME");
  get->args = ExactArgs(1);
  get->LocalFlags().Bool(&t->yes, "yes", "y", false, "Skip questions");
  get->run = [tp = t.get()](Command&, const Args&) -> Result<void> {
    tp->seen.push_back("run");
    return {};
  };
  get->valid_args_function = [tp = t.get()](Command&, const Args& args, const std::string& typed) {
    tp->seen.push_back("names ns=" + tp->ns + " v=" + std::to_string(tp->verbose) + " args=[" +
                       text::Join(args, ",") + "] typed=" + typed);
    if (!args.empty()) return Completions{{}, kCompletionNoFiles};
    return Completions{{"alpha", "beta", "alpine"}, kCompletionNoFiles};
  };
  group->AddCommand(get);

  auto list = std::make_shared<Command>("list");
  list->args = NoArgs();
  list->run = get->run;
  list->LocalFlags().Bool(&t->all, "all-namespaces", "A", false, "All namespaces");
  list->LocalFlags().String(&t->output, "output", "o", "", "Output format");
  list->LocalFlags().String(&t->file, "file", "", "", "A file");
  list->flag_completions["output"] = FixedCompletion({"table", "listtable", "json", "yaml"});
  list->flag_completions["file"] = FileCompletion({"yaml", "json"});
  group->AddCommand(list);

  auto secret = std::make_shared<Command>("secret");
  secret->hidden = true;
  secret->run = get->run;
  group->AddCommand(secret);

  for (const char* use : {"gone", "hidden-tool"}) {
    auto c = std::make_shared<Command>(use);
    c->run = get->run;
    (c->Name() == "gone" ? c->deprecated : c->short_desc) = "x";
    c->hidden = c->Name() == "hidden-tool";
    root.AddCommand(c);
  }
  return t;
}

struct Answer {
  std::vector<std::string> candidates;
  unsigned directive;
  std::vector<std::string> seen;
};

// Sends the request as the scripts do and reads the answer back.
Answer request(const std::vector<std::string>& words) {
  std::unique_ptr<Tree> t = newTree();
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err, false, false};
  Args args = {kCompleteRequestCommand};
  args.insert(args.end(), words.begin(), words.end());
  EXPECT_TRUE(t->root->Execute(args, io).ok());
  EXPECT_EQ("", err.str());
  EXPECT_EQ('\n', out.str().back()) << "the answer ends with a line end";
  std::vector<std::string> lines = text::Fields(out.str());  // candidates hold no white space
  Answer answer{{}, 0, t->seen};
  if (lines.empty()) return answer;
  EXPECT_EQ(':', lines.back()[0]);
  answer.directive = static_cast<unsigned>(std::stoul(lines.back().substr(1)));
  lines.pop_back();
  answer.candidates = lines;
  return answer;
}

TEST(CompleteTest, CommandWordsFollowTheFlagsAndTheirValues) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      // Visible commands, aliases and the help command; never hidden or deprecated ones.
      {{""}, {"group", "grp", "help"}},
      {{"g"}, {"group", "grp"}},
      {{"group", ""}, {"get", "list"}},
      {{"grp", "l"}, {"list"}},
      // Flags that take a value swallow it, however it is attached.
      {{"group", "-n", "team-a", "g"}, {"get"}},
      {{"group", "--namespace", "team-a", "g"}, {"get"}},
      {{"group", "--namespace=team-a", "g"}, {"get"}},
      {{"group", "-nteam-a", "g"}, {"get"}},
      {{"--verbose", "3", "group", "g"}, {"get"}},
      // Before the command that declares it, as the lookup reads it.
      {{"-n", "team-a", "group", "g"}, {"get"}},
      // `help` offers the commands below the words typed.
      {{"help", ""}, {"group"}},
      {{"help", "group", "l"}, {"list"}},
      // A word that names no command of the root: nothing.
      {{"nothing", ""}, {}},
      {{"group", "list", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Answer got = request(c.words);
    EXPECT_THAT(got.candidates, ElementsAreArray(c.candidates));
    EXPECT_EQ(kCompletionNoFiles, got.directive);
  }
}

TEST(CompleteTest, HooksSeeTheOptionsTypedAndRunNothingElse) {
  Answer got = request({"--verbose=2", "group", "-n", "team-a", "get", "-y", "al"});
  EXPECT_THAT(got.candidates, ElementsAre("alpha", "alpine"));
  // No action and no pre-run hook: only the completion hook ran.
  EXPECT_THAT(got.seen, ElementsAre("names ns=team-a v=2 args=[] typed=al"));

  got = request({"group", "get", "alpha", "--namespace=team-b", ""});
  EXPECT_THAT(got.candidates, IsEmpty());
  EXPECT_THAT(got.seen, ElementsAre("names ns=team-b v=0 args=[alpha] typed="));

  // After "--" every word is an argument, flags included.
  got = request({"group", "get", "--", "-"});
  EXPECT_THAT(got.candidates, IsEmpty());
  EXPECT_THAT(got.seen, ElementsAre("names ns=default v=0 args=[] typed=-"));
}

TEST(CompleteTest, FlagNamesAndValues) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> candidates;
    unsigned directive = kCompletionNoFiles;
  };
  const Case cases[] = {
      {{"group", "list", "--"},
       {"--all-namespaces", "--file", "--help", "--namespace", "--output", "--verbose"}},
      {{"group", "list", "-"},
       {"--all-namespaces", "-A", "--file", "--help", "-h", "--namespace", "-n", "--output", "-o",
        "--verbose"}},
      {{"group", "list", "--n"}, {"--namespace"}},
      {{"group", "list", "-o"}, {"-o"}},
      {{"group", "list", "-Ao"}, {"-Ao"}},
      {{"group", "list", "-x"}, {}},
      // Known values, narrowed to what is typed, in every spelling.
      {{"group", "list", "-o", ""}, {"table", "listtable", "json", "yaml"}},
      {{"group", "list", "--output", "l"}, {"listtable"}},
      {{"group", "list", "--output=j"}, {"--output=json"}},
      {{"group", "list", "-oj"}, {"-ojson"}},
      {{"group", "list", "-o=y"}, {"-o=yaml"}},
      {{"group", "list", "-Ao", "t"}, {"table"}},
      // A persistent flag's hook serves the commands below.
      {{"group", "list", "-n", "team"}, {"team-a", "team-b"}},
      {{"group", "list", "-nt"}, {"-nteam-a", "-nteam-b"}},
      // Boolean values when asked with "=", nothing for a value without a hook.
      {{"group", "list", "--all-namespaces=f"}, {"--all-namespaces=false"}},
      {{"group", "list", "--verbose", ""}, {}},
      {{"group", "list", "--unknown", ""}, {}},
      // File names are the shell's to find: the answer names the extensions.
      {{"group", "list", "--file", "x"}, {"yaml", "json"}, kCompletionFiles},
      {{"group", "list", "--file=x"}, {"yaml", "json"}, kCompletionFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Answer got = request(c.words);
    EXPECT_THAT(got.candidates, ElementsAreArray(c.candidates));
    EXPECT_EQ(c.directive, got.directive);
  }
}

TEST(CompleteTest, TheRequestLeavesTheTreeAsHelpAndLintSeeIt) {
  std::unique_ptr<Tree> t = newTree();
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err, false, false};
  ASSERT_TRUE(t->root->Execute({kCompleteRequestCommand, ""}, io).ok());
  std::vector<std::string> names;
  for (Command* child : t->root->Commands()) names.push_back(child->Name());
  EXPECT_THAT(names, ElementsAre("completion", "gone", "group", "help", "hidden-tool"));

  // Any other first word is looked up as before.
  std::unique_ptr<Tree> other = newTree();
  std::ostringstream out2, err2;
  Console io2{in, out2, err2, false, false};
  EXPECT_FALSE(other->root->Execute({"_complete", ""}, io2).ok());
  EXPECT_THAT(err2.str(), ::testing::StartsWith("Error: unknown command \"_complete\" for \"tool\""));
}

TEST(CompleteTest, TheAnswerIsOneCandidatePerLineAndTheDirective) {
  EXPECT_EQ(":2\n", FormatCompletions({{}, kCompletionNoFiles}));
  EXPECT_EQ("a\nb-c\n:3\n",
            FormatCompletions({{"a", "", "two\nlines", "tab\there", "b-c"},
                               kCompletionNoFiles | kCompletionNoSpace}));
}

TEST(CompletionScriptTest, ScriptsOnlyCallTheRequest) {
  std::unique_ptr<Tree> t = newTree();
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    std::string script = CompletionScript(shell, *t->root);
    EXPECT_THAT(script, ::testing::HasSubstr(std::string(" ") + kCompleteRequestCommand + " "));
    EXPECT_FALSE(std::regex_search(script, std::regex("@[A-Z]+@")))
        << "a template marker was left unfilled";
    // No word of the tree is baked in: the program answers for itself.
    EXPECT_THAT(script, ::testing::Not(::testing::HasSubstr("group")));
    EXPECT_THAT(script, ::testing::Not(::testing::HasSubstr("namespace")));
  }
}

}  // namespace
}  // namespace complete_test
}  // namespace regsecret::cli
