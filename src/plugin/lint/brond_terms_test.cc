/*
 * Checks the compiled-in word list and the parser and loader around it. The first tests pin the
 * list's size, layout and some words this plugin needs; the later ones feed small YAML texts to
 * the parser and run the loader inside a command to capture its error output.
 */
#include "plugin/lint/brond_terms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "cli_wordlist.h"
#include "plugin/lint/command_lint.h"

namespace regsecret::plugin::lint {
namespace brond_terms_test {
namespace {

TEST(EmbeddedWordListTest, HoldsFourListsOfDistinctWords) {
  const Result<brondTerms>& terms = embeddedPluginWords();
  ASSERT_TRUE(terms.ok()) << terms.error().message();
  struct Case {
    std::string key;
    const std::vector<std::string>& words;
    size_t count;
  };
  // The counts are exact, so adding or removing a word in the list means changing the number here.
  const Case cases[] = {
      {"nouns", terms->Nouns, 122},
      {"verbs", terms->Verbs, 46},
      {"global-flags", terms->GlobalFlags, 17},
      {"command-flags", terms->CmdFlags, 229},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.count, c.words.size());
    // A set drops duplicates, so a repeated word makes this size smaller than the count.
    EXPECT_EQ(c.count, std::set<std::string>(c.words.begin(), c.words.end()).size());
  }
  // Comparing addresses shows that both calls return the same object and not an equal copy.
  EXPECT_EQ(&terms, &embeddedPluginWords()) << "parsed once";
}

// The file is a document-start line, then each key followed by its words,
// one "  - word" line each.
TEST(EmbeddedWordListTest, KeepsItsPlainShape) {
  std::istringstream lines(kCliWordListYAML);
  std::string line;
  std::vector<std::string> keys;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ("---", line);
  while (std::getline(lines, line)) {
    if (line.rfind("  - ", 0) == 0) {
      // The search starts at index 4, just after "  - ". It rejects blanks, quotes, '#' and ':',
      // which could make YAML read an entry as something other than a plain word.
      EXPECT_EQ(std::string::npos, line.find_first_of(" \t\"'#:", 4)) << line;
      continue;
    }
    // Must stop the test on an empty line, because back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(':', line.back()) << line;
    keys.push_back(line.substr(0, line.size() - 1));
  }
  EXPECT_THAT(keys, ::testing::ElementsAre("nouns", "verbs", "global-flags", "command-flags"));
  // getline gives the same last line with or without a final line end, so that is checked on the
  // text itself.
  EXPECT_EQ('\n', std::string(kCliWordListYAML).back());
}

TEST(EmbeddedWordListTest, KnowsTheWordsOfThisPlugin) {
  const brondTerms& terms = *embeddedPluginWords();
  for (const char* noun : {"registry", "secret", "secrets", "post-install"}) {
    EXPECT_TRUE(contains(terms.Nouns, noun)) << noun;
  }
  EXPECT_FALSE(contains(terms.Nouns, "registry-secret"));
  for (const char* verb : {"add", "update", "delete", "list", "describe", "version", "info",
                           "generate-docs", "completion"}) {
    EXPECT_TRUE(contains(terms.Verbs, verb)) << verb;
  }
  for (const char* flag : {"kubeconfig", "verbose", "namespace", "help", "yes", "v"}) {
    EXPECT_TRUE(contains(terms.GlobalFlags, flag)) << flag;
  }
  for (const char* flag :
       {"server", "username", "password", "password-file", "password-env-var", "password-stdin",
        "export-to-all-namespaces", "yes", "all-namespaces", "output", "docs-dir"}) {
    EXPECT_TRUE(contains(terms.CmdFlags, flag)) << flag;
  }
  // Words are compared with their case, so a capitalized spelling is not found.
  EXPECT_FALSE(contains(terms.CmdFlags, "Namespace"));
}

TEST(ParsePluginWordsTest, ReadsTheListsAndToleratesMissingKeys) {
  // Covers a block list, a list in brackets, two missing keys and an unknown key, which is
  // ignored. YAML 1.1 treats yes as a boolean, yet it has to arrive as a word.
  Result<brondTerms> terms =
      parsePluginWords("---\nnouns:\n  - app\n  - yes\nglobal-flags: [v]\nother: [x]\n");
  ASSERT_TRUE(terms.ok()) << terms.error().message();
  EXPECT_THAT(terms->Nouns, ::testing::ElementsAre("app", "yes")) << "words stay words";
  EXPECT_TRUE(terms->Verbs.empty());
  EXPECT_THAT(terms->GlobalFlags, ::testing::ElementsAre("v"));
  EXPECT_TRUE(terms->CmdFlags.empty());
  Result<brondTerms> empty = parsePluginWords("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Nouns.empty());
}

TEST(ParsePluginWordsTest, RejectsWhatIsNoWordList) {
  // The first text is a syntax error raised by the YAML parser. The others are valid YAML of the
  // wrong shape: a mapping for a list, a list inside a list, and a document that is no mapping.
  for (const char* yaml :
       {"nouns: [app\n", "nouns:\n  key: value\n", "verbs:\n  - [a, b]\n", "just text\n"}) {
    SCOPED_TRACE(yaml);
    Result<brondTerms> terms = parsePluginWords(yaml);
    ASSERT_FALSE(terms.ok());
    EXPECT_FALSE(terms.error().message().empty());
  }
}

TEST(LoadPluginWordsTest, ReportsAnUnreadableListOnTheErrorStream) {
  // The compiled-in list parses, so the failure is made here and passed to the overload that takes
  // a parsed result.
  Result<brondTerms> broken = parsePluginWords("nouns: [app\n");
  ASSERT_FALSE(broken.ok());
  cli::Command root("root");
  auto cmd = std::make_shared<cli::Command>("lint");
  std::optional<Result<brondTerms>> loaded;
  // Loading happens inside the action so that the command's streams are those given to Execute.
  // The action itself succeeds, and the load error is carried out through the captured variable.
  cmd->run = [&](cli::Command& self, const cli::Args&) -> Result<void> {
    loaded = loadPluginWords(self, broken);
    return {};
  };
  root.AddCommand(cmd);
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  ASSERT_TRUE(root.Execute({"lint"}, io).ok());
  ASSERT_TRUE(loaded.has_value());
  ASSERT_FALSE(loaded->ok());
  EXPECT_EQ(broken.error().message(), loaded->error().message());
  // An exact match, which also shows that no line end follows the message.
  EXPECT_EQ("Unmarshal: " + broken.error().message(), err.str());
  EXPECT_EQ("", out.str());
}

}  // namespace
}  // namespace brond_terms_test
}  // namespace regsecret::plugin::lint
