#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testing/pseudo_terminal.h"

namespace regsecret::platform {
namespace {

using testing::PseudoTerminal;

void say(const std::string& text) { WriteToFd(STDOUT_FILENO, text.data(), text.size()); }

template <char kName>
void writeName() {
  static const char name = kName;
  WriteToFd(STDOUT_FILENO, &name, 1);
}

// Two owners install their hooks independently, one installs again, one
// leaves; then the parent signals.
void installHooksAndWait() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  InstallTerminationHook(writeName<'a'>);
  InstallTerminationHook(writeName<'b'>);
  InstallTerminationHook(writeName<'a'>);
  RemoveTerminationHook(writeName<'b'>);
  InstallTerminationHook(writeName<'c'>);
  say("READY\n");
  for (;;) pause();
}

TEST(SignalsTest, EveryInstalledHookRunsOnceBeforeTheProcessDiesByTheSignal) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    PseudoTerminal pty(installHooksAndWait);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.WaitForText("READY\n")) << pty.Output();
    kill(pty.ChildPid(), signal_number);
    // The terminal closes when the child dies; this wait has a time limit.
    ASSERT_TRUE(pty.WaitForEnd()) << pty.Output();
    int status = pty.WaitChild();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(signal_number, WTERMSIG(status));
    std::string out = pty.Output();
    ASSERT_EQ(0u, out.find("READY\n")) << out;
    std::string ran = out.substr(6);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ("ac", ran);
  }
}

template <int kIndex>
void noOp() {}

// The table is small and fixed: a full one refuses, a removal makes room.
void fillTheTable() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  TerminationHook hooks[] = {noOp<0>, noOp<1>, noOp<2>, noOp<3>, noOp<4>,
                             noOp<5>, noOp<6>, noOp<7>, noOp<8>};
  std::string report;
  for (TerminationHook hook : hooks) report += InstallTerminationHook(hook) ? "+" : "-";
  RemoveTerminationHook(noOp<3>);
  report += InstallTerminationHook(noOp<8>) ? "+" : "-";
  say(report + "\n");
  _exit(0);
}

TEST(SignalsTest, AFullTableRefusesUntilAHookIsRemoved) {
  PseudoTerminal pty(fillTheTable);
  ASSERT_TRUE(pty.ok());
  pty.WaitChild();
  ASSERT_TRUE(pty.WaitForEnd());
  EXPECT_EQ("++++++++-+\n", pty.Output());
}

}  // namespace
}  // namespace regsecret::platform
