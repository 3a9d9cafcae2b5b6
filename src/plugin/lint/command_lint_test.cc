/*
 * Tests the word helpers, each lint rule by itself and the runner that merges their findings. The
 * rule cases build a command tree in code and compare the complete result map, so an extra message
 * fails as well as a missing one. No command line is parsed here; the rules look at the declared
 * words, flags and annotations. A small fixed vocabulary serves these cases, while the last test
 * loads the embedded one through NewCommandLinter.
 */
#include "plugin/lint/command_lint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "plugin/lint/command_lint_runner.h"
#include "plugin/lint/orrin_flags.h"
#include "plugin/lint/orrin_terms.h"

namespace regsecret::plugin::lint {
namespace command_lint_test {
namespace {

// A small vocabulary, so that each case shows which list a word comes from.
brondTerms smallTerms() {
  // The flag lists overlap in namespace alone: verbose is only global, while server and yes are
  // only command flags. A lookup in the wrong list therefore changes the result.
  brondTerms t;
  t.Nouns = {"registry", "login", "plugin"};
  t.Verbs = {"install", "add", "completion"};
  t.GlobalFlags = {"verbose", "namespace"};
  t.CmdFlags = {"server", "namespace", "yes"};
  return t;
}

// A plugin root with the running `lint` command below it; each case adds
// what it needs.
struct LintTree {
  std::string text;
  bool flag = false;
  std::shared_ptr<cli::Command> root;
  std::shared_ptr<cli::Command> lint = std::make_shared<cli::Command>("lint");

  explicit LintTree(const std::string& root_use) : root(std::make_shared<cli::Command>(root_use)) {
    // The rules start from the parent of lint, so without this link they would have no root and
    // find nothing.
    root->AddCommand(lint);
  }
  cli::Command& add(cli::Command& parent, const std::string& use) {
    auto child = std::make_shared<cli::Command>(use);
    parent.AddCommand(child);
    // The tree has to keep the child alive, as the local pointer ends here.
    return *child;
  }
  cli::Flag& local(cli::Command& cmd, const std::string& name) {
    // Flags made here share one target string; that is enough because no command line is parsed.
    return cmd.LocalFlags().String(&text, name, "", "", "usage");
  }
  cli::Flag& persistent(cli::Command& cmd, const std::string& name) {
    return cmd.PersistentFlags().Bool(&flag, name, "", false, "usage");
  }
  commandLintConfig config() { return {smallTerms(), lint.get()}; }
};

Results runRule(commandLint& rule, LintTree& t) {
  // Init has to come first: it copies the word lists and finds the root, and without it the rule
  // has no command to check.
  rule.Init(t.config());
  return rule.Execute();
}

TEST(RawUseTest, IsTheFirstWord) {
  EXPECT_EQ("add", rawUse("add SECRET_NAME --server S"));
  EXPECT_EQ("add", rawUse("  \tadd"));
  // A text without a word gives an empty string, which the term rule then skips.
  EXPECT_EQ("", rawUse(""));
  EXPECT_EQ("", rawUse(" \n"));
}

TEST(ContainsTest, IsExactAndCaseSensitive) {
  const std::vector<std::string> list = {"namespace", "yes"};
  EXPECT_TRUE(contains(list, "namespace"));
  EXPECT_FALSE(contains(list, "Namespace"));
  EXPECT_FALSE(contains(list, "namespac"));
  EXPECT_FALSE(contains({}, ""));
}

TEST(OrrinTermsTest, ChecksTheRootWordAndItsDirectSubcommands) {
  struct Case {
    std::string name;
    std::string root_use;
    std::function<void(LintTree&)> build;
    Results want;
  };
  const Case cases[] = {
      {"standard words pass",
       "registry",
       [](LintTree& t) {
         t.add(*t.root, "login");
         t.add(*t.root, "install NAME");
       },
       {}},
      {"the root word must be a noun, a verb will not do",
       "install",
       [](LintTree&) {},
       {{"install", {"unknown top-level term install, expected standard noun"}}}},
      {"findings go under the root's whole use text",
       "registry-secret ARG",
       [](LintTree& t) { t.add(*t.root, "widget"); },
       {{"registry-secret ARG",
         {"unknown top-level term registry-secret, expected standard noun",
          "unknown subcommand term widget, expected standard term"}}}},
      {"help and lint are every plugin's",
       "registry",
       [](LintTree& t) { t.add(*t.root, "help [command]"); },
       {}},
      {"hidden subcommands count, in order of name",
       "registry",
       [](LintTree& t) {
         // zeta is added before alpha, yet alpha is expected first, so the order is not that of
         // insertion.
         t.add(*t.root, "zeta").hidden = true;
         t.add(*t.root, "alpha");
       },
       {{"registry",
         {"unknown subcommand term alpha, expected standard term",
          "unknown subcommand term zeta, expected standard term"}}}},
      {"deeper levels are not checked",
       "registry",
       [](LintTree& t) { t.add(t.add(*t.root, "add"), "widget"); },
       {}},
      {"a root marked no-lint is skipped",
       "registry-secret",
       [](LintTree& t) {
         // The value is empty because the rule asks whether the annotation exists and does not
         // read it. Without it, both registry-secret and widget would be reported.
         t.root->SetAnnotation("no-lint", "");
         t.add(*t.root, "widget");
       },
       {}},
      {"no-lint on a subcommand is not consulted",
       "registry",
       [](LintTree& t) { t.add(*t.root, "widget").SetAnnotation("no-lint", "true"); },
       {{"registry", {"unknown subcommand term widget, expected standard term"}}}},
      {"a use text without a word is not checked",
       "",
       [](LintTree& t) { t.add(*t.root, " "); },
       {}},
      {"case matters",
       "Registry",
       [](LintTree&) {},
       {{"Registry", {"unknown top-level term Registry, expected standard noun"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintTree t(c.root_use);
    c.build(t);
    OrrinTerms rule;
    EXPECT_EQ(c.want, runRule(rule, t));
  }
}

TEST(OrrinFlagsTest, ChecksFlagsWhereTheyAreDeclared) {
  struct Case {
    std::string name;
    std::function<void(LintTree&)> build;
    Results want;
  };
  const Case cases[] = {
      {"standard flags pass",
       [](LintTree& t) {
         t.persistent(*t.root, "verbose");
         t.local(t.add(*t.root, "add"), "server");
       },
       {}},
      {"a local flag marked no-lint is passed over",
       [](LintTree& t) { t.local(*t.root, "foo").annotations["no-lint"] = {"true"}; },
       {}},
      {"a persistent flag is reported even when marked no-lint",
       [](LintTree& t) { t.persistent(*t.root, "foo").annotations["no-lint"] = {"true"}; },
       {{"plugin", {"unexpected global flag foo, expected standard flag"}}}},
      {"each flag once, in order of name",
       [](LintTree& t) {
         cli::Command& add = t.add(*t.root, "add NAME");
         t.local(add, "zeta");
         t.local(add, "alpha");
         t.local(add, "mid");
       },
       {{"add NAME",
         {"unexpected flag alpha, expected standard flag",
          "unexpected flag mid, expected standard flag",
          "unexpected flag zeta, expected standard flag"}}}},
      {"case matters",
       [](LintTree& t) { t.local(t.add(*t.root, "add"), "Namespace"); },
       {{"add", {"unexpected flag Namespace, expected standard flag"}}}},
      {"a global flag name is no command flag",
       [](LintTree& t) { t.local(t.add(*t.root, "add"), "verbose"); },
       {{"add", {"unexpected flag verbose, expected standard flag"}}}},
      {"inherited flags are checked once, where declared",
       [](LintTree& t) {
         // add inherits foo, but the root declares it. Checking inherited flags too would file a
         // second message under add.
         t.persistent(*t.root, "foo");
         t.local(t.add(*t.root, "add"), "yes");
       },
       {{"plugin", {"unexpected global flag foo, expected standard flag"}}}},
      {"a flag both local and persistent is checked as a global one",
       [](LintTree& t) {
         // server is a standard command flag, so the local declaration alone would pass. The
         // persistent one takes the name out of the local check, and the global list lacks server,
         // so one message remains.
         t.local(*t.root, "server");
         t.persistent(*t.root, "server");
       },
       {{"plugin", {"unexpected global flag server, expected standard flag"}}}},
      {"a subcommand without flags is not entered",
       [](LintTree& t) { t.local(t.add(t.add(*t.root, "group"), "deep"), "foo"); },
       {}},
      {"below a subcommand with flags the walk goes on",
       [](LintTree& t) {
         cli::Command& group = t.add(*t.root, "group");
         // namespace is a global flag, so group has no finding of its own; declaring it is what
         // lets the walk enter group and reach deep.
         t.persistent(group, "namespace");
         t.local(t.add(group, "deep"), "foo");
       },
       {{"deep", {"unexpected flag foo, expected standard flag"}}}},
      {"the lint command and what is below it are skipped",
       [](LintTree& t) {
         // Neither foo nor bar is a standard flag, so the empty result shows that the walk stops
         // at lint before looking at its flags or children.
         t.local(*t.lint, "foo");
         t.local(t.add(*t.lint, "inner"), "bar");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintTree t("plugin");
    c.build(t);
    OrrinFlags rule;
    EXPECT_EQ(c.want, runRule(rule, t));
  }
}

TEST(OrrinFlagsTest, InitStartsFromEmptyResults) {
  LintTree t("plugin");
  t.local(*t.root, "foo");
  OrrinFlags rule;
  EXPECT_EQ(1u, runRule(rule, t).size());
  // The same rule object runs twice. If Init kept the old results, the second pass would push foo
  // under the key plugin again: still one key, but two messages, which is why the inner list is
  // counted too.
  Results again = runRule(rule, t);
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(1u, again.begin()->second.size());
}

TEST(CommandLintRunnerTest, MergesTermFindingsBeforeFlagFindings) {
  LintTree t("widget");
  t.local(*t.root, "foo");
  // add passes the term check as a verb, so its key holds a flag message alone, while widget
  // collects one message from each rule.
  t.local(t.add(*t.root, "add"), "bar");
  CommandLintRunner runner(t.config());
  EXPECT_FALSE(runner.Run());
  Results want = {
      {"widget",
       {"unknown top-level term widget, expected standard noun",
        "unexpected flag foo, expected standard flag"}},
      {"add", {"unexpected flag bar, expected standard flag"}},
  };
  EXPECT_EQ(want, runner.results());
}

TEST(CommandLintRunnerTest, CleanTreeHasNoFinding) {
  LintTree t("registry");
  // A tree without findings has to satisfy both rules: registry is a noun, add a verb, verbose a
  // global flag and server a command flag.
  t.persistent(*t.root, "verbose");
  t.local(t.add(*t.root, "add"), "server");
  CommandLintRunner runner(t.config());
  EXPECT_TRUE(runner.Run());
  EXPECT_TRUE(runner.results().empty());
}

TEST(CommandLintRunnerTest, NewCommandLinterUsesTheEmbeddedWords) {
  LintTree t("registry-secret");
  // The root has no flags, and its sole child is lint, which the term rule passes over, so the
  // root word gives the single finding.
  Result<CommandLintRunner> runner = NewCommandLinter(*t.lint);
  ASSERT_TRUE(runner.ok());
  EXPECT_FALSE(runner->Run());
  Results want = {
      {"registry-secret", {"unknown top-level term registry-secret, expected standard noun"}}};
  EXPECT_EQ(want, runner->results());
}

}  // namespace
}  // namespace command_lint_test
}  // namespace regsecret::plugin::lint
