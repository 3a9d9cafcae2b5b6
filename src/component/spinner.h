#ifndef REGSECRET_COMPONENT_SPINNER_H_
#define REGSECRET_COMPONENT_SPINNER_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "component/color_switch.h"
#include "component/exit_restore.h"

namespace regsecret::component {

// Facts about the process's console that decide whether and how a spinner
// draws. The process's own are fixed at start (ProcessSpinnerTerminal);
// tests describe a terminal of their choosing.
struct SpinnerTerminal {
  bool stdout_is_console = false;     // standard output is an interactive console
  bool stdout_is_cygwin_pty = false;  // ... or a Cygwin/MSYS pseudo-terminal
  bool on_windows = false;
  bool in_windows_terminal = false;       // on Windows with WT_SESSION set
  ColorSwitch* color = nullptr;           // the shared colour switch
  std::ostream* stdout_stream = nullptr;  // standard output: the default stream
  int stdout_fd = -1;                     // its descriptor, for signal-time restoring
  std::ostream* stderr_stream = nullptr;  // standard error
};

// The facts of this process, read once while it starts. Lives until exit.
const SpinnerTerminal& ProcessSpinnerTerminal();

// A one-line progress indicator: a turning character (|, /, -, \) and a
// suffix, redrawn every delay by a background thread that this object owns.
// Start and Stop may be called again and again; each start runs a fresh
// thread and Stop joins it. One lock guards all state shared with the
// thread and is never held while the thread sleeps. The setters are safe
// while the spinner runs. Destroying a running spinner, or ending the
// process while it runs, shows the cursor again and blanks the line.
class Spinner final : private ExitRestorable {
 public:
  Spinner(std::ostream& out, const SpinnerTerminal& terminal,
          std::chrono::milliseconds delay = std::chrono::milliseconds(100));
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Hides the cursor and starts animating, unless already active or the
  // process's standard output is not a console.
  void Start();
  // Shows the cursor, blanks the line, writes the final message (if any),
  // and returns once the background thread has ended. Idle: nothing.
  void Stop();
  bool Active() const;

  void SetSuffix(std::string suffix);
  void SetFinalMSG(std::string message);

 private:
  void RestoreAtExit() override;
  // Ends an active spinner under the lock: cursor shown, line blanked, thread
  // told to stop. The caller joins. Returns whether it was active.
  bool endLocked(bool with_final_message);
  void run();
  void drawLocked(std::size_t frame);
  std::string eraseLocked() const;
  void writeLocked(const std::string& text);

  const SpinnerTerminal terminal_;
  std::ostream* out_;
  const std::chrono::milliseconds delay_;
  int fd_;  // the descriptor behind out_, or -1

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::string prefix_;
  std::string suffix_;
  std::string finalMSG_;
  bool active_ = false;
  bool enabled_ = true;
  bool hideCursor_ = true;
  std::string lastOutputPlain_;
  bool stopRequested_ = false;  // the stop signal, room for one
  std::thread thread_;

  ExitRestore exitRestore_{*this};  // last: registers a fully built object
};

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_SPINNER_H_
