/*
 * Runs AskForConfirmation on string streams in place of the console and checks the prompt, the
 * accepted answers and how much input is read. Each case has its own streams, so no read position
 * or end-of-input state carries over.
 */
#include "component/ask_for_confirmation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace regsecret::component {
namespace ask_for_confirmation_test {
namespace {

TEST(AskForConfirmationTest, OnlyASingleYIsYes) {
  struct Case {
    std::string input;
    bool yes;
  };
  // End of input closes the line as a line feed does, so "y" alone passes. "\r" counts as a blank,
  // and "y n" fails because a second word follows.
  const Case cases[] = {
      {"y\n", true},     {"Y\n", true},   {"  y  \n", true}, {"y", true},      {"y\r\n", true},
      {"yes\n", false},  {"n\n", false},  {"N\n", false},    {"\n", false},    {"y n\n", false},
      {"", false},       {"1\n", false},  {"yY\n", false},   {"   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    std::istringstream in(c.input);
    std::ostringstream out, err;
    Console io{in, out, err};
    Result<void> r = AskForConfirmation("Are you sure you want to proceed?", io);
    EXPECT_EQ("Are you sure you want to proceed? [y/N]: ", out.str());
    EXPECT_EQ(c.yes, r.ok());
    if (!r.ok()) {
      EXPECT_EQ("aborted", r.error().message());
      EXPECT_EQ(ErrorKind::kAborted, r.error().kind());
    }
  }
}

// Reading stops at the first line feed, so later prompts on the same stream find their own
// answers.
TEST(AskForConfirmationTest, ConsumesOnlyTheAnswerLine) {
  std::istringstream in("y\nsecond line\n");
  std::ostringstream out, err;
  Console io{in, out, err};
  ASSERT_TRUE(AskForConfirmation("Go?", io).ok());
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ("second line", rest);
}

}  // namespace
}  // namespace ask_for_confirmation_test
}  // namespace regsecret::component
