#include "platform/password_input.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/signals.h"
#include "testing/pseudo_terminal.h"

namespace regsecret::platform {
namespace password_input_test {
namespace {

using testing::PseudoTerminal;

// The children below report on their standard output, the terminal.
void say(const std::string& text) { WriteToFd(STDOUT_FILENO, text.data(), text.size()); }

struct termios currentMode() {
  struct termios mode {};
  tcgetattr(STDIN_FILENO, &mode);
  return mode;
}

bool sameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}

// The test terminal starts raw, without even control keys; make its input
// side like a terminal at a shell prompt (line editing, echo, the usual
// control keys, Enter read as a line feed). Output stays raw so that reports
// arrive unchanged.
void makeInputCooked() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  struct termios mode = currentMode();
  mode.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
  mode.c_iflag |= ICRNL;
  mode.c_cc[VINTR] = 0x03;   // Ctrl+C
  mode.c_cc[VQUIT] = 0x1c;   // Ctrl+Backslash
  mode.c_cc[VERASE] = 0x7f;  // DEL
  mode.c_cc[VKILL] = 0x15;   // Ctrl+U
  mode.c_cc[VEOF] = 0x04;    // Ctrl+D
  mode.c_cc[VSUSP] = 0x1a;   // Ctrl+Z
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// Reads one password line and reports it and whether the terminal's mode is
// as before. "READY\n" says that password mode is on and typing may begin.
std::string readOneLineAndReport() {
  makeInputCooked();
  const struct termios before = currentMode();
  std::string report;
  {
    Result<PasswordMode> mode = PasswordMode::Start();
    if (!mode.ok()) return "start failed: " + mode.error().message() + "\n";
    say("READY\n");
    Result<SecretString> line = mode->ReadLine();
    report = line.ok() ? "password=[" + line->Reveal() + "]" : "error=" + line.error().message();
  }
  report += sameMode(before, currentMode()) ? " restored\n" : " NOT restored\n";
  return report;
}

void readOneLine() {
  say(readOneLineAndReport());
  _exit(0);
}

// Whatever is typed after Enter is left for the next reader (the
// confirmation prompt that follows the password, say).
void readOneLineThenTheRest() {
  std::string report = readOneLineAndReport();
  char rest[64];
  ssize_t n = read(STDIN_FILENO, rest, sizeof(rest));
  report += "rest=[" + std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0) + "]\n";
  say(report);
  _exit(0);
}

// Waiting for a child's whole report before waiting for the child keeps one
// that still reads from hanging the test: the terminal then kills it.
bool reportDone(const std::string& out) { return out.find("restored\n") != std::string::npos; }
bool restReported(const std::string& out) {
  return out.find("rest=") != std::string::npos && out.size() >= 2 &&
         out.compare(out.size() - 2, 2, "]\n") == 0;
}

TEST(PasswordInputTest, ReadsOneLineWithoutEchoAndRestoresTheMode) {
  struct Case {
    const char* name;
    std::string typed;
    std::string want;
  };
  const Case cases[] = {
      {"Enter ends the line", "s3cret\r", "password=[s3cret]"},
      {"a line feed ends it too", "s3cret\n", "password=[s3cret]"},
      {"backspace erases the last byte", "abx\bc\r", "password=[abc]"},
      {"DEL, the usual Backspace key, erases too",
       "abx\x7f"
       "c\r",
       "password=[abc]"},
      {"erasing with nothing collected is harmless",
       "\x7f\b"
       "ab\r",
       "password=[ab]"},
      {"spaces and other bytes are kept", " p\xC3\xA4ss w \r", "password=[ p\xC3\xA4ss w ]"},
      {"an empty line is an empty password", "\r", "password=[]"},
      {"end of input after bytes gives them", "ab\x04", "password=[ab]"},
      {"end of input before any byte fails", "\x04", "error=EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(readOneLine);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.WaitForText("READY\n")) << pty.Output();
    pty.Type(c.typed);
    ASSERT_TRUE(pty.WaitFor(reportDone)) << pty.Output();
    int status = pty.WaitChild();
    ASSERT_TRUE(pty.WaitForEnd());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Whole output: anything echoed, even a line break, would show up here.
    EXPECT_EQ("READY\n" + c.want + " restored\n", pty.Output());
  }
}

TEST(PasswordInputTest, LeavesWhatFollowsEnterUnread) {
  PseudoTerminal pty(readOneLineThenTheRest);
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.WaitForText("READY\n")) << pty.Output();
  pty.Type("pw\ry\r");
  ASSERT_TRUE(pty.WaitFor(restReported)) << pty.Output();
  pty.WaitChild();
  ASSERT_TRUE(pty.WaitForEnd());
  EXPECT_EQ("READY\npassword=[pw] restored\nrest=[y\n]\n", pty.Output());
}

// Ctrl+C, or a signal from elsewhere, in the middle of typing: the process
// dies by the signal as usual, but the terminal echoes again.
TEST(PasswordInputTest, TerminationMidReadRestoresTheModeAndDiesByTheSignal) {
  struct Case {
    const char* name;
    const char* typed;  // or nullptr to send the signal
    int signal_number;
  };
  const Case cases[] = {
      {"Ctrl+C typed", "\x03", SIGINT},
      {"SIGINT sent", nullptr, SIGINT},
      {"SIGTERM sent", nullptr, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(readOneLine);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.WaitForText("READY\n")) << pty.Output();
    if (c.typed != nullptr) {
      // Typed keys reach the terminal in order: "ab" is taken without echo
      // before Ctrl+C.
      pty.Type(std::string("ab") + c.typed);
    } else {
      // A signal can overtake bytes the terminal has not taken in yet, which
      // would then be echoed after the restore: send it to an idle read.
      kill(pty.ChildPid(), c.signal_number);
    }
    // The terminal closes when the child dies; this wait has a time limit.
    ASSERT_TRUE(pty.WaitForEnd()) << pty.Output();
    int status = pty.WaitChild();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(c.signal_number, WTERMSIG(status));
    EXPECT_EQ("READY\n", pty.Output());
    std::optional<struct termios> mode = pty.ProgramMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_NE(0u, mode->c_lflag & ECHO);
    EXPECT_NE(0u, mode->c_lflag & ICANON);
  }
}

// Standard input from a pipe: the system's error, nothing consumed, and the
// next attempt is not refused as if the terminal were still taken.
void readFromPipe() {
  int fds[2];
  if (pipe(fds) != 0) _exit(2);
  WriteToFd(fds[1], "pw\n", 3);
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  std::string report;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<SecretString> line = ReadPasswordFromTerminal();
    report += line.ok() ? "password read\n" : "error=" + line.error().message() + "\n";
  }
  char rest[16];
  ssize_t n = read(STDIN_FILENO, rest, sizeof(rest));
  report += "rest=[" + std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0) + "]\n";
  say(report);
  _exit(0);
}

TEST(PasswordInputTest, StandardInputThatIsNoTerminalFailsWithoutReading) {
  PseudoTerminal pty(readFromPipe);
  ASSERT_TRUE(pty.ok());
  pty.WaitChild();
  ASSERT_TRUE(pty.WaitForEnd());
  EXPECT_EQ(
      "error=inappropriate ioctl for device\n"
      "error=inappropriate ioctl for device\n"
      "rest=[pw\n]\n",
      pty.Output());
}

}  // namespace
}  // namespace password_input_test
}  // namespace regsecret::platform
