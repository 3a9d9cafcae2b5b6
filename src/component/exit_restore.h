#ifndef REGSECRET_COMPONENT_EXIT_RESTORE_H_
#define REGSECRET_COMPONENT_EXIT_RESTORE_H_

namespace regsecret::component {

// Shows the terminal's cursor again.
inline constexpr char kShowCursor[] = "\x1b[?25h";

// Something that changes the terminal while it runs (a spinner hides the
// cursor) and can put it back when the process ends without stopping it.
class ExitRestorable {
 public:
  // Called once at normal or error exit (from an atexit handler), on any
  // thread. Must not wait for other threads.
  virtual void RestoreAtExit() = 0;

 protected:
  ~ExitRestorable() = default;
};

// Puts the terminal back when the process ends while its owner is active:
// - at exit (return from main, std::exit) the owner's RestoreAtExit runs;
// - on SIGINT or SIGTERM (Ctrl+C or Ctrl+Break on Windows) the handler shows
//   the cursor and blanks the line with bytes prepared here, written straight
//   to the owner's file descriptor, and the process then dies by the signal.
// One per spinner; the owner arms it while active and keeps the erase width
// current. Arming and disarming are lock-free; registration takes a lock.
class ExitRestore {
 public:
  explicit ExitRestore(ExitRestorable& owner);
  ~ExitRestore();
  ExitRestore(const ExitRestore&) = delete;
  ExitRestore& operator=(const ExitRestore&) = delete;

  // From now on a termination signal restores the terminal behind `fd`
  // (-1: the stream has no descriptor, only the exit path applies). Inside
  // Windows Terminal the cursor was never hidden and the line is cleared to
  // its end instead of being overwritten with blanks.
  void Arm(int fd, bool windows_terminal);
  // How many columns the signal handler blanks: the last frame's length.
  void SetEraseWidth(int width);
  void Disarm();
  // Stops restoring at exit; the destructor does this too. Call it before
  // taking the owner's own lock in a destructor, never while holding it.
  void Unregister();

  // Brackets one write of a frame. Returns false when a termination signal is
  // being handled: the frame must then not be written, so that nothing lands
  // behind the restoring bytes. EndFrame follows every BeginFrame that
  // returned true.
  static bool BeginFrame();
  static void EndFrame();

 private:
  ExitRestorable* owner_;
  int slot_;  // index into the signal handler's table, or -1 when it is full
  bool registered_ = true;
};

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_EXIT_RESTORE_H_
