/*
 * Pins the exact bytes of the console messages by writing them to a string stream and comparing
 * the whole output. Each test brings its own colour switch, so the result does not depend on the
 * process's setting. Where a fatal message is written, a recording exit function keeps the test
 * process alive.
 */
#include "secret/pkg/commands/console_messages.h"

#include <gtest/gtest.h>

#include <sstream>

namespace regsecret::commands {
namespace console_messages_test {
namespace {

TEST(ConsoleMessagesTest, LineBreakOnlyWhenTheFormatHasNone) {
  std::ostringstream out;
  regsecret::component::ColorSwitch off(false);
  ConsoleMessages messages(out, off);
  messages.Infof("Adding registry secret '%s'...", {"creds"});
  // The line break at the start of the format counts too, so none is added at the end and the
  // warning follows on the same line.
  messages.Infof("\n Added registry secret '%s' into namespace '%s'", {"creds", "team-a"});
  messages.Warningf("Warning: %s", {"careful"});
  EXPECT_EQ(
      "ℹ  Adding registry secret 'creds'...\n"
      "ℹ  \n Added registry secret 'creds' into namespace 'team-a'"
      "!  Warning: careful\n",
      out.str());
}

TEST(ConsoleMessagesTest, PlainArgumentsEachEndWithASpace) {
  std::ostringstream out;
  regsecret::component::ColorSwitch off(false);
  ConsoleMessages messages(out, off);
  messages.Info({"Password:"});
  // The format built here is "%s ", which holds no line break, so the output gets the argument's
  // break, a space and one more break.
  messages.Info({"\n"});
  EXPECT_EQ("ℹ  Password: \nℹ  \n \n", out.str());
}

TEST(ConsoleMessagesTest, ColoursOnlyTheSymbol) {
  std::ostringstream out;
  // Starts at a value Fatal does not pass, so that a missing call would be noticed.
  int exit_code = -1;
  regsecret::component::ColorSwitch on(true);
  ConsoleMessages messages(out, on, [&](int code) { exit_code = code; });
  messages.Infof("i");
  messages.Warningf("w");
  messages.Fatal({"boom", "failed to create a new instance of the plugin"});
  EXPECT_EQ(
      "\x1b[36mℹ\x1b[0m  i\n\x1b[93m!\x1b[0m  w\n"
      "\x1b[31m✖\x1b[0m  boom failed to create a new instance of the plugin \n",
      out.str());
  EXPECT_EQ(1, exit_code);
}

TEST(ConsoleMessagesTest, ColourFollowsTheSharedSwitch) {
  std::ostringstream out;
  regsecret::component::ColorSwitch color(true);
  ConsoleMessages messages(out, color);
  messages.Infof("spinning");
  color.Disable();  // what a spinner does on an old Windows console
  messages.Infof("after");
  EXPECT_EQ("\x1b[36mℹ\x1b[0m  spinning\nℹ  after\n", out.str());
}

}  // namespace
}  // namespace console_messages_test
}  // namespace regsecret::commands
