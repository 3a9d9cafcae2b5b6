/*
 * Checks the colour rules and that a switch can be turned off. The tests pass their own
 * environment and create their own ColorSwitch, so the process-wide one does not influence them.
 */
#include "component/color_switch.h"

#include <gtest/gtest.h>

namespace regsecret::component {
namespace color_switch_test {
namespace {

TEST(ColorAllowedTest, ColourVariablesAndTerminal) {
  struct Case {
    const char* name;
    MapEnv env;
    bool terminal;
    bool want;
  };
  // An empty NO_COLOR counts as unset, and TERM is compared exactly, so "Dumb" keeps colour on.
  const Case cases[] = {
      {"terminal", {}, true, true},
      {"redirected", {}, false, false},
      {"NO_COLOR set", {{"NO_COLOR", "1"}}, true, false},
      {"NO_COLOR empty", {{"NO_COLOR", ""}}, true, true},
      {"TERM dumb", {{"TERM", "dumb"}}, true, false},
      {"TERM Dumb is not dumb", {{"TERM", "Dumb"}}, true, true},
      {"TERM xterm", {{"TERM", "xterm-256color"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, ColorAllowed(c.env, c.terminal));
  }
}

TEST(ColorSwitchTest, OnlyTurnsOff) {
  ColorSwitch color(true);
  EXPECT_TRUE(color.Enabled());
  color.Disable();
  EXPECT_FALSE(color.Enabled());
  EXPECT_FALSE(ColorSwitch(false).Enabled());
}

}  // namespace
}  // namespace color_switch_test
}  // namespace regsecret::component
