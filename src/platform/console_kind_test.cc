/*
 * Runs the pipe name matcher over a table of well-formed names and of names that break the pattern
 * at some point between the leading backslash and the end. It needs no real pipe or console, since
 * the matcher works on text alone.
 */
#include "platform/console_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace regsecret::platform {
namespace console_kind_test {
namespace {

TEST(ConsoleKindTest, TellsMinttyPipesFromOtherPipes) {
  struct Case {
    std::string name;
    bool want;
  };
  // Each doubled backslash is a single one in the name itself.
  const Case cases[] = {
      {"\\cygwin-1888ae32e00d56aa-pty0-from-master", true},
      {"\\msys-1888ae32e00d56aa-pty12-to-master", true},
      {"\\msys-ABCDEF0123456789-pty3-to-master", true},
      {"\\cygwin-1888ae32e00d56aa-pty0-from-master-x", false},  // something after
      {"\\cygwin-1888ae32e00d56aa-pty0-both-master", false},
      {"\\cygwin--pty0-from-master", false},                   // no hex digits
      {"\\cygwin-12g4-pty0-from-master", false},               // not hex
      {"\\cygwin-1888ae32e00d56aa-pty-from-master", false},    // no pty number
      {"\\cygwin-1888ae32e00d56aa-tty0-from-master", false},
      {"cygwin-1888ae32e00d56aa-pty0-from-master", false},      // no leading backslash
      {"\\mingw-1888ae32e00d56aa-pty0-from-master", false},
      {"\\cygwin-1888ae32e00d56aa-pty0-from", false},          // cut short
      {"", false},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ prints only the two booleans' values, so the trace shows which name failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, IsCygwinPtyPipeName(c.name));
  }
}

}  // namespace
}  // namespace console_kind_test
}  // namespace regsecret::platform
