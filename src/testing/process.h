#ifndef REGSECRET_TESTING_PROCESS_H_
#define REGSECRET_TESTING_PROCESS_H_

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Running programs from tests: the plugin executable, kubectl, the test API
// server. Test-only code for POSIX hosts (posix_spawn, pipes, pseudo-terminals).
namespace regsecret::testing {

// Input given to the child once its standard output shows a text: the way to
// answer a prompt only after it was printed. An empty `wait_for` sends at once.
struct InputStep {
  std::string wait_for;
  std::string send;
  // On a terminal: after the text, also wait until the child has switched
  // the terminal's echo off (a password prompt), so nothing sent is echoed.
  bool echo_off = false;
};

struct ProcessOptions {
  // A path, or a bare name looked up on PATH.
  std::string executable;
  // argv[1...]; argv[0] is the executable as given.
  std::vector<std::string> args;
  // Start from this process's environment, or from an empty one.
  bool inherit_env = true;
  // Variables to set (over the inherited ones), then variables to remove.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;
  // Working directory; empty keeps the current one.
  std::string cwd;
  // Written to standard input at once. Standard input is closed after this and
  // the steps unless `terminal` is set (a terminal is never closed early).
  std::string stdin_data;
  std::vector<InputStep> steps;
  // Standard input and output on a pseudo-terminal (the child's controlling
  // terminal, 80 columns unless set), standard error stays a pipe. Output
  // line ends are left as "\n" (no carriage returns added); input is echoed
  // as a terminal does unless the child turns echo off.
  bool terminal = false;
  int terminal_columns = 80;
  // Standard error goes to this file instead of being captured.
  std::string stderr_path;
  // A safety net, not a measurement: the child is killed after this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
};

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + the signal that ended it
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A started child with its standard streams held by the caller. Not safe
// across threads. The destructor kills a child that still runs and reaps it.
// Starting one makes this process ignore SIGPIPE (the child gets the default),
// so writing to a child that has gone is an error, not the end of the test.
class Subprocess {
 public:
  static Result<std::unique_ptr<Subprocess>> Start(const ProcessOptions& options);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  int pid() const { return pid_; }

  // Queues bytes for standard input; they are written while output is read.
  void Write(std::string_view data);
  // Closes standard input once the queued bytes are written.
  void CloseStdin();

  // Reads output until standard output (from `from` on) contains `text`.
  // Fails when the child closes its output or the timeout passes first.
  Result<size_t> WaitForOutput(std::string_view text, size_t from,
                               std::chrono::milliseconds timeout);

  // Reads output until the child's terminal no longer echoes input. Fails
  // when the child was not started on a terminal, ends, or the timeout passes.
  Result<void> WaitForEchoOff(std::chrono::milliseconds timeout);

  // Output read so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Sends a signal to the child.
  void Signal(int signal);

  // Reads all output until the child ends (killing it after `timeout`) and
  // reaps it.
  ProcessResult Finish(std::chrono::milliseconds timeout);

 private:
  Subprocess() = default;
  // One round of polling: writes queued input, reads output. Returns false
  // when no stream is open any more.
  bool pump(std::chrono::milliseconds wait);
  bool reap(bool block);
  void closeFd(int& fd);

  int pid_ = -1;
  bool terminal_ = false;  // out_fd_ is the controlling side of its terminal
  bool reaped_ = false;
  int status_ = 0;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool close_in_when_drained_ = false;
  std::string pending_in_;
  std::string out_;
  std::string err_;
};

// Runs a program to its end: feeds the input, answers the steps, and captures
// the output and exit code. Fails only when the program cannot be started or a
// step's text never appears (the partial output is in the error message).
Result<ProcessResult> RunProcess(const ProcessOptions& options);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_PROCESS_H_
