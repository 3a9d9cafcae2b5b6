/*
 * Checks the manual pages against a small command tree that each test builds afresh. One test
 * compares the whole text of a runnable page, one looks at parts of a group's page, and one
 * records the order in which the tree walk hands pages to its sink.
 */
#include "cli/doc_man.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace regsecret::cli {
namespace doc_man_test {
namespace {

using ::testing::ElementsAre;

// Gives a command something to run. Its synopsis then shows the use line, while a command without
// it, such as tool, shows COMMAND.
Result<void> noop(Command&, const Args&) { return {}; }

// top (persistent --level)
//   tool (persistent -n/--namespace)
//     run NAME   long text, example, --force, hidden --secret-switch
//     secret     hidden
struct Tree {
  // The flags keep the addresses of these fields. Declared before the commands, the fields are
  // destroyed after them.
  std::int32_t level = 0;
  std::string ns;
  bool force = false, secret_switch = false;
  std::shared_ptr<Command> top = std::make_shared<Command>("top");
  std::shared_ptr<Command> tool = std::make_shared<Command>("tool");
  std::shared_ptr<Command> run = std::make_shared<Command>("run NAME");

  Tree() {
    top->short_desc = "The top";
    top->PersistentFlags().Int32(&level, "level", "", 0, "Log level");
    tool->short_desc = "A tool";
    tool->PersistentFlags().String(&ns, "namespace", "n", "default", "Target namespace");
    top->AddCommand(tool);
    run->short_desc = "Runs it";
    // The second line begins with "." and holds a backslash, so both escapes are exercised: "\&."
    // and "\e".
    run->long_desc = "Runs it with care.\n.Not a request, and a \\ stays one.";
    // Has no final newline, so the expected ".fi" on its own line shows that one is added.
    run->example = "  top tool run x --force";
    run->run = noop;
    run->LocalFlags().Bool(&force, "force", "f", false, "Do it anyway");
    run->LocalFlags().Bool(&secret_switch, "secret-switch", "", false, "Never shown").hidden = true;
    tool->AddCommand(run);
    // Runnable like run, so only the hidden mark can keep it off the pages.
    auto secret = std::make_shared<Command>("secret");
    secret->short_desc = "Hidden";
    secret->run = noop;
    secret->hidden = true;
    tool->AddCommand(secret);
  }
};

const ManHeader kHeader{"December 2026", "top v1.2.3", "top Manual"};

TEST(GenManPageTest, RunnablePageHasEverySectionInRoff) {
  Tree t;
  // The help flag appears although Tree never declares it, because GenManPage adds it. The
  // inherited section reaches past the parent to top's --level, whose default of 0 is not printed.
  // A leaked --secret-switch would break the exact match.
  EXPECT_EQ(
      ".TH \"TOP\\-TOOL\\-RUN\" \"1\" \"December 2026\" \"top v1.2.3\" \"top Manual\"\n"
      ".SH NAME\n"
      "top\\-tool\\-run \\- Runs it\n"
      ".SH SYNOPSIS\n"
      ".nf\n"
      "\\fBtop tool run NAME [flags]\\fR\n"
      ".fi\n"
      ".SH DESCRIPTION\n"
      "Runs it with care.\n"
      "\\&.Not a request, and a \\e stays one.\n"
      ".SH OPTIONS\n"
      ".TP\n"
      "\\fB\\-f, \\-\\-force\\fR\n"
      "Do it anyway\n"
      ".TP\n"
      "\\fB\\-h, \\-\\-help\\fR\n"
      "help for run\n"
      ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n"
      ".TP\n"
      "\\fB\\-\\-level int32\\fR\n"
      "Log level\n"
      ".TP\n"
      "\\fB\\-n, \\-\\-namespace string\\fR\n"
      "Target namespace (default \"default\")\n"
      ".SH EXAMPLES\n"
      ".PP\n"
      ".RS 4\n"
      ".nf\n"
      "  top tool run x \\-\\-force\n"
      ".fi\n"
      ".RE\n"
      ".SH SEE ALSO\n"
      "\\fBtop\\-tool\\fR(1)\n",
      GenManPage(*t.run, kHeader));
  // The file name has plain hyphens, unlike the escaped ones in the page.
  EXPECT_EQ("top-tool-run.1", ManPageFileName(*t.run));
}

TEST(GenManPageTest, GroupPageListsItsDocumentedCommands) {
  Tree t;
  const std::string page = GenManPage(*t.tool, kHeader);
  EXPECT_THAT(page, ::testing::HasSubstr(".SH SYNOPSIS\n.nf\n\\fBtop tool\\fR \\fICOMMAND\\fR\n"));
  EXPECT_THAT(page, ::testing::HasSubstr(".SH COMMANDS\n.TP\n\\fBtop\\-tool\\-run\\fR(1)\nRuns it\n"));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("secret")));
  // The parent precedes the child, and only the last entry lacks a comma.
  EXPECT_THAT(page, ::testing::EndsWith(".SH SEE ALSO\n\\fBtop\\fR(1),\n\\fBtop\\-tool\\-run\\fR(1)\n"));
}

TEST(GenManTreeTest, ChildrenFirstAndNothingHidden) {
  Tree t;
  std::vector<std::string> names;
  // The sink reports success each time, so the walk runs to its end.
  ASSERT_TRUE(GenManTree(*t.top, kHeader, [&](const std::string& name, const std::string& page) {
                names.push_back(name);
                EXPECT_TRUE(page.starts_with(".TH ")) << name;
                return Result<void>();
              }).ok());
  // ElementsAre fixes both order and number, so an extra page for the hidden command would fail
  // here too.
  EXPECT_THAT(names, ElementsAre("top-tool-run.1", "top-tool.1", "top.1"));
}

}  // namespace
}  // namespace doc_man_test
}  // namespace regsecret::cli
