#include "component/exit_restore.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "component/output_spinner.h"
#include "testing/pseudo_terminal.h"

namespace regsecret::component {
namespace exit_restore_test {
namespace {

using testing::PseudoTerminal;

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
// "\r", the frame character, " Working": what the restoring erase blanks.
const std::string kEraseFrame = "\r" + std::string(10, ' ') + "\r";

// In a child whose standard streams are the terminal: a spinner on the
// process's real standard output, then whatever the parent types decides how
// the process ends.
void spinUntilTold() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  SpinnerTerminal terminal = ProcessSpinnerTerminal();  // std::cout, descriptor 1
  terminal.stdout_is_console = true;
  // Kept reachable until the end, as a command's writer would be.
  static OutputWriterSpinner* writer =
      NewOutputWriterSpinner(terminal, {WithSpinnerText("Working"), WithSpinnerStarted()})
          .release();
  char command = 0;
  while (read(STDIN_FILENO, &command, 1) < 0 && errno == EINTR) {
  }
  switch (command) {
    case 'e':
      std::exit(0);
    case 'f':
      std::exit(1);  // an error exit, as after "Error: ..."
    case 's':
      writer->StopSpinner();
      std::exit(0);
    default:
      pause();  // wait for a signal
  }
}

// A process that ends while its spinner runs leaves the cursor visible and
// the spinner line blank, however it ends.
TEST(ExitRestoreTest, CursorIsShownAgainWhenTheProcessEnds) {
  struct Case {
    const char* name;
    char command;  // typed to the child, or 0 to signal it
    int signal_number;
    int exit_code;
  };
  const Case cases[] = {
      {"normal exit", 'e', 0, 0}, {"error exit", 'f', 0, 1}, {"stopped, then exit", 's', 0, 0},
      {"SIGTERM", 0, SIGTERM, 0}, {"SIGINT", 0, SIGINT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(spinUntilTold);
    ASSERT_TRUE(pty.ok());
    // A second frame: the spinner runs and the signal handler is in place.
    ASSERT_TRUE(pty.WaitFor([](const std::string& out) {
      return out.find("/\x1b[22m Working") != std::string::npos ||
             out.find("/ Working") != std::string::npos;
    })) << pty.Output();
    if (c.command != 0) {
      pty.Type(std::string(1, c.command));
    } else {
      kill(pty.ChildPid(), c.signal_number);
    }
    int status = pty.WaitChild();
    ASSERT_TRUE(pty.WaitForEnd());
    if (c.signal_number != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(c.signal_number, WTERMSIG(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(c.exit_code, WEXITSTATUS(status));
    }
    std::string out = pty.Output();
    EXPECT_EQ(0u, out.find(kHide)) << out;
    const std::string tail = kShow + kEraseFrame;
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size())) << out;
    // Restored exactly once: nothing is drawn after it, nothing doubled.
    EXPECT_EQ(out.find(kShow), out.rfind(kShow)) << out;
  }
}

}  // namespace
}  // namespace exit_restore_test
}  // namespace regsecret::component
