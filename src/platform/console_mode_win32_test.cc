#include "platform/console_mode_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/console_mode.h"

namespace regsecret::platform {
namespace console_mode_win32_test {
namespace {

// The console the tests run in, when there is one: CTest gives them pipes,
// so the "console_in_a_terminal" test runs them again under a
// pseudo-terminal, which Wine turns into a console.
class ConsoleModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE || !GetConsoleMode(screen_, &users_)) {
      // Where a console was made for them, its absence is a failure.
      ASSERT_EQ(std::getenv("REGSECRET_TEST_IN_CONSOLE"), nullptr) << "no console although one was made";
      GTEST_SKIP() << "no console here";
    }
    original_ = users_ & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    ASSERT_TRUE(SetConsoleMode(screen_, original_));
  }
  void TearDown() override {
    RestoreConsoleModes();
    if (screen_ == INVALID_HANDLE_VALUE) return;
    SetConsoleMode(screen_, users_);
    CloseHandle(screen_);
  }
  DWORD Mode() const {
    DWORD mode = 0;
    GetConsoleMode(screen_, &mode);
    return mode;
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  DWORD users_ = 0;     // the console's mode before the test
  DWORD original_ = 0;  // the mode the test starts from: no escape sequences
};

TEST_F(ConsoleModeTest, EscapeSequencesAreOnUntilTheModeIsPutBack) {
  ASSERT_TRUE(EnableEscapeSequencesOn(screen_));
  EXPECT_EQ(Mode(), original_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  // Standard error on the same screen buffer finds it done.
  EXPECT_TRUE(EnableEscapeSequencesOn(screen_));

  RestoreConsoleModes();
  EXPECT_EQ(Mode(), original_);
  // Once given back, the console is the user's again: a second restore
  // (the atexit handler after an explicit one) changes nothing.
  ASSERT_TRUE(SetConsoleMode(screen_, original_ | ENABLE_PROCESSED_OUTPUT));
  RestoreConsoleModes();
  EXPECT_EQ(Mode(), original_ | ENABLE_PROCESSED_OUTPUT);
}

TEST(ConsoleModeNoConsoleTest, WhatIsNotAConsoleIsLeftAlone) {
  EXPECT_FALSE(EnableEscapeSequencesOn(nullptr));
  EXPECT_FALSE(EnableEscapeSequencesOn(INVALID_HANDLE_VALUE));
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EXPECT_FALSE(EnableEscapeSequencesOn(write));
  CloseHandle(read);
  CloseHandle(write);
}

}  // namespace
}  // namespace console_mode_win32_test
}  // namespace regsecret::platform
