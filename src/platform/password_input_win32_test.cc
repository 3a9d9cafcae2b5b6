/*
 * Checks PasswordMode against the real console of standard input. The two tests complement each
 * other: the first needs a console and the second needs there to be none, so a single run
 * exercises one of them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/password_input.h"
#include "testing/result_assertions.h"

namespace regsecret::platform {
namespace password_input_win32_test {
namespace {

// On the console of standard input, when there is one (the
// "console_in_a_terminal" test runs this under a pseudo-terminal).
TEST(PasswordModeConsoleTest, EchoAndLineInputAreOffWhileActiveThenAsBefore) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD before = 0;
  if (!GetConsoleMode(input, &before)) {
    // With the variable set a console was expected, so its absence fails the test instead of
    // passing as a skip.
    ASSERT_EQ(std::getenv("REGSECRET_TEST_IN_CONSOLE"), nullptr) << "no console although one was made";
    GTEST_SKIP() << "standard input is no console here";
  }
  // With echo already off, the echo check below would prove nothing.
  ASSERT_NE(before & ENABLE_ECHO_INPUT, 0u) << "the console should echo to begin with";
  {
    // The inner scope destroys the mode before the final comparison, which is what triggers the
    // restore.
    Result<PasswordMode> mode = PasswordMode::Start();
    ASSERT_OK(mode);
    DWORD during = 0;
    ASSERT_TRUE(GetConsoleMode(input, &during));
    EXPECT_EQ(during & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u);
    // Ctrl+C still interrupts.
    EXPECT_EQ(during & ENABLE_PROCESSED_INPUT, before & ENABLE_PROCESSED_INPUT);
  }
  DWORD after = 0;
  ASSERT_TRUE(GetConsoleMode(input, &after));
  EXPECT_EQ(before, after);
}

TEST(PasswordModeConsoleTest, StandardInputThatIsNoConsoleIsRefused) {
  DWORD ignored = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &ignored)) GTEST_SKIP() << "standard input is a console";
  EXPECT_FALSE(PasswordMode::Start().ok());
}

}  // namespace
}  // namespace password_input_win32_test
}  // namespace regsecret::platform
