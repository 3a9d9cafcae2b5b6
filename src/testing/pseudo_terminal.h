#ifndef REGSECRET_TESTING_PSEUDO_TERMINAL_H_
#define REGSECRET_TESTING_PSEUDO_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace regsecret::testing {

// A pseudo-terminal in raw mode (bytes pass unchanged, no "\r\n" for "\n"),
// with a thread that collects everything the program side writes, so that
// tests can wait for output instead of sleeping.
//
// Either the program side is used in this process (ProgramFd, ProgramStream),
// or a child process is forked whose standard streams are the terminal.
class PseudoTerminal {
 public:
  // A terminal for this process.
  PseudoTerminal();
  // Forks a child with the terminal as its standard input, output and error
  // (and controlling terminal) and runs `child` there. The child never comes
  // back: if `child` returns, it ends with _exit(127).
  explicit PseudoTerminal(const std::function<void()>& child);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0; }
  int ProgramFd() const { return slave_; }
  // An unbuffered stream writing to the program side.
  std::ostream& ProgramStream() { return *stream_; }
  pid_t ChildPid() const { return child_; }

  // Waits until the output collected so far satisfies the predicate, or the
  // timeout passes (generous: this is about liveness, not speed).
  bool WaitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::seconds timeout = std::chrono::seconds(60));
  bool WaitForText(std::string_view text);
  // Waits until the program side is closed everywhere (the child is gone).
  bool WaitForEnd(std::chrono::seconds timeout = std::chrono::seconds(60));
  std::string Output() const;
  // Sends bytes to the program side, as if typed.
  void Type(std::string_view bytes);
  // Waits for the child to end and returns its waitpid status.
  int WaitChild();
  // The terminal's mode as the program side last set it; still readable
  // after the child has ended.
  std::optional<struct termios> ProgramMode() const;

 private:
  void startReader();
  void readLoop();

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  std::unique_ptr<std::streambuf> buffer_;
  std::unique_ptr<std::ostream> stream_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_PSEUDO_TERMINAL_H_
