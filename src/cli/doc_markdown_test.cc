/*
 * Checks the Markdown made from command trees: the text of single pages, the order in which a
 * tree's pages are written, and the files left in a directory. GenMarkdown returns one page as a
 * string, GenMarkdownTree passes pages to a PageSink, and DirectoryPageSink makes a sink that
 * writes files. Tests that use Tree build a fresh one, because generating a page can change the
 * commands, for example by giving a group its help command.
 */
#include "cli/doc_markdown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/scratch_dir.h"

namespace regsecret::cli {
namespace doc_markdown_test {
namespace {

using ::testing::ElementsAre;

Result<void> noop(Command&, const Args&) { return {}; }

// The parent shares ownership of the child, so callers may drop the returned pointer, as the Tree
// constructor does for its lesser commands.
std::shared_ptr<Command> addChild(Command& parent, const std::string& use,
                                  const std::string& short_desc, bool runnable) {
  auto child = std::make_shared<Command>(use);
  child->short_desc = short_desc;
  if (runnable) child->run = noop;
  parent.AddCommand(child);
  return child;
}

// top (no stamp; persistent --level)
//   tool (persistent -n/--namespace)
//     run NAME   long text, example, --force, hidden --secret-switch
//     topic      help topic: no action, no children
//     old        deprecated
//     secret     hidden
//     empty      no action, no children, but hidden below it a runnable one
struct Tree {
  // The flags hold the addresses of these variables. A copied Tree would share the commands, whose
  // flags would still write to the first one's variables.
  std::int32_t level = 0;
  std::string ns;
  bool force = false, secret_switch = false;
  std::shared_ptr<Command> top = std::make_shared<Command>("top");
  std::shared_ptr<Command> tool, run;

  Tree() {
    top->short_desc = "The top";
    top->disable_auto_gen_tag = true;
    // The default 0 counts as zero for an int32, so pages print no default for --level, while
    // --namespace below shows its own.
    top->PersistentFlags().Int32(&level, "level", "", 0, "Log level");
    tool = addChild(*top, "tool", "A tool", false);
    tool->PersistentFlags().String(&ns, "namespace", "n", "default", "Target namespace");
    run = addChild(*tool, "run NAME", "Runs it", true);
    run->long_desc = "Runs it with care.";
    run->example = "  top tool run x\n  top tool run y --force";
    run->LocalFlags().Bool(&force, "force", "f", false, "Do it anyway");
    run->LocalFlags().Bool(&secret_switch, "secret-switch", "", false, "Never shown").hidden = true;
    addChild(*tool, "topic", "Read about it", false);
    addChild(*tool, "old", "Gone", true)->deprecated = "use run";
    addChild(*tool, "secret", "Hidden", true)->hidden = true;
    // With only a hidden child, this command gets neither a link on the page of tool nor a page of
    // its own.
    auto empty = addChild(*tool, "empty", "Nothing to run", false);
    addChild(*empty, "inner", "Hidden inside", true)->hidden = true;
  }
};

// Records the pages in order of writing.
struct Recorder {
  std::vector<std::string> names;
  std::map<std::string, std::string> pages;
  // The returned function captures this, so the Recorder must outlive the sink and stay in place.
  PageSink sink() {
    return [this](const std::string& name, const std::string& page) -> Result<void> {
      names.push_back(name);
      pages[name] = page;
      return {};
    };
  }
};

// The date passed in must not show up, since top switched the stamp off for the commands below it.
// The hidden --secret-switch is missing too, while --help is listed although Tree never defines
// it.
TEST(GenMarkdownTest, RunnablePageHasEverySection) {
  Tree t;
  EXPECT_EQ(
      "## top tool run\n\n"
      "Runs it\n\n"
      "### Synopsis\n\n"
      "Runs it with care.\n\n"
      "```\n"
      "top tool run NAME [flags]\n"
      "```\n\n"
      "### Examples\n\n"
      "```\n"
      "  top tool run x\n"
      "  top tool run y --force\n"
      "```\n\n"
      "### Options\n\n"
      "```\n"
      "  -f, --force   Do it anyway\n"
      "  -h, --help    help for run\n"
      "```\n\n"
      "### Options inherited from parent commands\n\n"
      "```\n"
      "      --level int32        Log level\n"
      "  -n, --namespace string   Target namespace (default \"default\")\n"
      "```\n\n"
      "### SEE ALSO\n\n"
      "* [top tool](top_tool.md)\t - A tool\n\n",
      GenMarkdown(*t.run, nullptr, "1-Jan-2030"));
}

// Having no action, tool gets no use line. Its own persistent --namespace is listed under its
// options, and only --level from top counts as inherited.
TEST(GenMarkdownTest, GroupPageLinksParentAndDocumentedChildrenOnly) {
  Tree t;
  // The handler rewrites just the link target: top.md becomes /docs/top.md, and the link text
  // stays the command path.
  LinkHandler link = [](const std::string& file) { return "/docs/" + file; };
  EXPECT_EQ(
      "## top tool\n\n"
      "A tool\n\n"
      "### Options\n\n"
      "```\n"
      "  -h, --help               help for tool\n"
      "  -n, --namespace string   Target namespace (default \"default\")\n"
      "```\n\n"
      "### Options inherited from parent commands\n\n"
      "```\n"
      "      --level int32   Log level\n"
      "```\n\n"
      "### SEE ALSO\n\n"
      "* [top](/docs/top.md)\t - The top\n"
      "* [top tool run](/docs/top_tool_run.md)\t - Runs it\n\n",
      GenMarkdown(*t.tool, link, "1-Jan-2030"));
  // As help output does, the page gave the group its help command.
  ASSERT_NE(nullptr, t.tool->HelpCommand());
  EXPECT_EQ("help [command]", t.tool->HelpCommand()->use);
  EXPECT_EQ(
      "Help provides help for any command in the application.\nSimply type tool help [path to "
      "command] for full "
      "details.",
      t.tool->HelpCommand()->long_desc);
  // Being unavailable fits the page above, which has no link to the help command.
  EXPECT_FALSE(t.tool->HelpCommand()->IsAvailableCommand());
}

TEST(GenMarkdownTest, HelpCommandItAddsShowsHelpLikeTheFrameworks) {
  Tree t;
  // Called only for its side effect of adding a help command to tool. Execute adds one to the root
  // alone, so without this line the words "help run" would be plain arguments of tool and its own
  // help would be printed.
  GenMarkdown(*t.tool, nullptr, "");
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  ASSERT_TRUE(t.top->Execute({"tool", "help", "run"}, io).ok());
  EXPECT_EQ(t.run->HelpString(), out.str());
  EXPECT_EQ("", err.str());
  // Both runs share the streams, so the first help text has to go before the second run is
  // checked.
  out.str("");
  // An unknown topic still counts as success: the message goes to the error stream, followed by
  // the usage of top rather than of tool.
  ASSERT_TRUE(t.top->Execute({"tool", "help", "nosuch"}, io).ok());
  EXPECT_EQ("", out.str());
  EXPECT_EQ("Unknown help topic [`nosuch`]\n" + t.top->UsageString(), err.str());
}

// An empty short description still takes up its paragraph, hence the extra blank lines after the
// heading. With no parent and no children there is no SEE ALSO section, and the stamp closes the
// page.
TEST(GenMarkdownTest, CommandWithoutFlagsStillShowsItsHelpFlag) {
  Command alone("alone");
  alone.short_desc = "";
  alone.run = noop;
  EXPECT_EQ(
      "## alone\n\n"
      "\n\n"
      "```\n"
      "alone [flags]\n"
      "```\n\n"
      "### Options\n\n"
      "```\n"
      "  -h, --help   help for alone\n"
      "```\n\n"
      "###### Auto generated on 2-Jan-2030\n",
      GenMarkdown(alone, nullptr, "2-Jan-2030"));
}

TEST(GenMarkdownTest, StampIsOffBelowACommandThatSwitchedItOff) {
  Tree t;
  t.top->disable_auto_gen_tag = false;
  EXPECT_NE(
      std::string::npos,
      GenMarkdown(*t.run, nullptr, "3-Mar-2031").find("###### Auto generated on 3-Mar-2031\n"));
  // The switch on tool is enough for run, although top has its stamp on again.
  t.tool->disable_auto_gen_tag = true;
  EXPECT_EQ(std::string::npos, GenMarkdown(*t.run, nullptr, "3-Mar-2031").find("######"));
}

// The annotation replaces only the first word of the use line, so "plugin ARG" becomes "shown
// ARG".
TEST(GenMarkdownTest, DisplayNameNamesTheHelpFlagAndTheUseLine) {
  Command root("plugin ARG");
  root.SetAnnotation(kCommandDisplayNameAnnotation, "shown");
  root.disable_auto_gen_tag = true;
  root.run = noop;
  std::string page = GenMarkdown(root, nullptr, "");
  EXPECT_EQ(0u, page.find("## shown\n\n"));
  EXPECT_NE(std::string::npos, page.find("```\nshown ARG [flags]\n```\n"));
  EXPECT_NE(std::string::npos, page.find("  -h, --help   help for shown\n"));
}

// Here zeta is added before alpha but written after it, which shows that names set the order.
// Although alpha has no action, it gets a page because beta below it can run.
TEST(GenMarkdownTreeTest, ChildrenFirstInOrderOfNameThenTheCommand) {
  Tree t;
  auto zeta = addChild(*t.top, "zeta", "Last by name", true);
  auto alpha = addChild(*t.top, "alpha", "First by name", false);
  addChild(*alpha, "beta", "Inside alpha", true);
  Recorder rec;
  ASSERT_TRUE(GenMarkdownTree(*t.top, rec.sink(), nullptr).ok());
  EXPECT_THAT(rec.names, ElementsAre("top_alpha_beta.md", "top_alpha.md", "top_tool_run.md",
                                     "top_tool.md", "top_zeta.md", "top.md"));
  EXPECT_EQ(std::string::npos, rec.pages["top.md"].find("######")) << "no stamp anywhere below top";
}

TEST(GenMarkdownTreeTest, FailureStopsTheWalk) {
  Tree t;
  std::vector<std::string> offered;
  PageSink failing = [&offered](const std::string& name, const std::string&) -> Result<void> {
    // Noted before the failure is returned, so the list also holds the page that failed. The page
    // for top is never offered, and the sink's error comes back unchanged.
    offered.push_back(name);
    if (name == "top_tool.md") return Error("open top_tool.md: is a directory");
    return {};
  };
  Result<void> r = GenMarkdownTree(*t.top, failing, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("open top_tool.md: is a directory", r.error().message());
  EXPECT_THAT(offered, ElementsAre("top_tool_run.md", "top_tool.md"));
}

TEST(DirectoryPageSinkTest, CreatesOrEmptiesTheFile) {
  testing::ScratchDir dir("doc_markdown_test");
  {
    // The old text is longer than the new one, so writing over it without emptying the file would
    // leave a tail. The block closes the stream before the sink opens the same path.
    std::ofstream old(dir.Path("a.md"));
    old << "a much longer text that was there before";
  }
  PageSink sink = DirectoryPageSink(dir.path() + "/");
  ASSERT_TRUE(sink("a.md", "new\n").ok());
  ASSERT_TRUE(sink("b.md", "").ok());
  EXPECT_EQ("new\n", testing::ReadFileText(dir.Path("a.md")));
  EXPECT_EQ("", testing::ReadFileText(dir.Path("b.md")));
  EXPECT_THAT(testing::DirectoryEntries(dir.path()), ElementsAre("a.md", "b.md"));
}

TEST(DirectoryPageSinkTest, FailureReadsLikeTheSystemReportsIt) {
  testing::ScratchDir dir("doc_markdown_test");
  // A directory that already bears the page's name makes opening the file fail.
  std::filesystem::create_directory(dir.Path("taken.md"));
  Result<void> r = DirectoryPageSink(dir.path())("taken.md", "page");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("open " + dir.Path("taken.md") + ": is a directory", r.error().message());
  // The sink reports a missing directory instead of creating it.
  r = DirectoryPageSink(dir.Path("missing"))("x.md", "page");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("open " + dir.Path("missing/x.md") + ": no such file or directory",
            r.error().message());
}

}  // namespace
}  // namespace doc_markdown_test
}  // namespace regsecret::cli
