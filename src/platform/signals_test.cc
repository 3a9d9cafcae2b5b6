#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testing/pseudo_terminal.h"

namespace regsecret::platform {
namespace signals_test {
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

// The table is small and fixed: a full one refuses a new hook but still
// accepts one it holds, and a removal makes room. Hooks this process
// inherited may already hold slots, so it is filled rather than counted.
void fillTheTable() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  const TerminationHook hooks[] = {noOp<0>,  noOp<1>,  noOp<2>,  noOp<3>,  noOp<4>,  noOp<5>,
                                   noOp<6>,  noOp<7>,  noOp<8>,  noOp<9>,  noOp<10>, noOp<11>,
                                   noOp<12>, noOp<13>, noOp<14>, noOp<15>, noOp<16>};
  constexpr int kCount = sizeof(hooks) / sizeof(hooks[0]);
  int installed = 0;
  while (installed < kCount && InstallTerminationHook(hooks[installed])) ++installed;
  std::string report = installed == 0 ? "none" : installed < kCount ? "full" : "never full";
  report += InstallTerminationHook(hooks[0]) ? ", held one accepted" : ", held one refused";
  RemoveTerminationHook(hooks[0]);
  if (installed < kCount) {
    report += InstallTerminationHook(hooks[installed]) ? ", room after removal" : ", still full";
  }
  say(report + "\n");
  _exit(0);
}

TEST(SignalsTest, AFullTableRefusesUntilAHookIsRemoved) {
  PseudoTerminal pty(fillTheTable);
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.WaitForEnd());
  pty.WaitChild();
  EXPECT_EQ("full, held one accepted, room after removal\n", pty.Output());
}

}  // namespace
}  // namespace signals_test
}  // namespace regsecret::platform
