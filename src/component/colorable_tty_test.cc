/*
 * Checks the styling decision, the escape sequences and the text helpers. The decision tests pass
 * an environment and a terminal flag, and the styling tests build Colorizer objects directly, so
 * results do not depend on where the tests run.
 */
#include "component/colorable_tty.h"

#include <gtest/gtest.h>

namespace regsecret::component {
namespace colorable_tty_test {
namespace {

TEST(IsTTYEnabledTest, FirstMatchingRuleDecides) {
  struct Case {
    MapEnv env;
    bool terminal;
    bool want;
  };
  // Any non-empty ZOL_CLI_NO_COLOR turns styling off, even "0".
  const Case cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{{"ZOL_CLI_NO_COLOR", "0"}}, true, false},
      {{{"ZOL_CLI_NO_COLOR", ""}}, true, true},
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "DuMb"}}, true, false},
      {{{"TERM", "xterm-256color"}}, true, true},
      {{{"TERM", "xterm"}}, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].want, IsTTYEnabled(cases[i].env, cases[i].terminal));
  }
}

TEST(ColorizerTest, WrapsInSgrOnlyWhenEnabled) {
  Colorizer on(true), off(false);
  EXPECT_EQ("\x1b[1mUsage:\x1b[0m", on.Bold("Usage:"));
  EXPECT_EQ("\x1b[4mx\x1b[0m", on.Underline("x"));
  // Empty text still gets both sequences when styling is on, so the result is not empty.
  EXPECT_EQ("\x1b[1m\x1b[0m", on.Bold(""));
  EXPECT_EQ("Usage:", off.Bold("Usage:"));
  EXPECT_EQ("x", off.Underline("x"));
}

TEST(RpadTest, FillsToWidthInCodePoints) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  // Text longer than the width comes back whole. The last case has 2 code points in 4 UTF-8 bytes,
  // so width 3 adds one space; counting bytes would add none.
  const Case cases[] = {{"add", 10, "add       "}, {"", 3, "   "},        {"twelveletter", 4, "twelveletter"},
                        {"add", -5, "add  "},      {"add", 0, "add"},     {"ℹx", 3, "ℹx "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.width));
    EXPECT_EQ(c.want, Rpad(c.text, c.width));
  }
}

TEST(TemplateHelpersTest, TrimAndPrefix) {
  EXPECT_EQ("word", TrimRightSpace("word  \t\n"));
  // The no-break space is trimmed too, while leading blanks stay.
  EXPECT_EQ("  word", TrimRightSpace("  word \u00a0"));
  EXPECT_TRUE(BeginsWith("zol registry", "zol "));
  EXPECT_TRUE(BeginsWith("anything", ""));
  EXPECT_FALSE(BeginsWith("Zol", "zol"));
}

}  // namespace
}  // namespace colorable_tty_test
}  // namespace regsecret::component
