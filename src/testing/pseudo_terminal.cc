/*
 * Holds the controlling side of a pseudo-terminal while a background thread gathers what the
 * program side writes. That side is used either by a stream in this process or by a forked child,
 * depending on the constructor. The thread updates output_ and ended_ under mu_ and signals
 * changed_, on which the waiting methods sleep.
 */
#include "testing/pseudo_terminal.h"

#include <errno.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace regsecret::testing {
namespace {

// Writes straight to a descriptor, without buffering.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) {}

 protected:
  // No put area is set, so single characters arrive here one by one. An eof argument carries
  // nothing to write and counts as success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    return writeAll(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    return writeAll(data, static_cast<std::size_t>(size)) ? size : 0;
  }

 private:
  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
};

// Raw mode stops the terminal from rewriting bytes, such as "\n" to "\r\n", and from echoing typed
// input.
void makeRaw(int fd) {
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  tcsetattr(fd, TCSANOW, &mode);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  makeRaw(slave_);
  buffer_ = std::make_unique<FdBuffer>(slave_);
  stream_ = std::make_unique<std::ostream>(buffer_.get());
  startReader();
}

// The raw mode goes to forkpty so that it is in force before `child` runs. If `child` returns,
// _exit ends the copy without running exit handlers or flushing stdio buffers inherited from the
// parent.
PseudoTerminal::PseudoTerminal(const std::function<void()>& child) {
  struct termios raw {};
  cfmakeraw(&raw);
  child_ = forkpty(&master_, nullptr, &raw, nullptr);
  if (child_ == 0) {
    child();
    _exit(127);
  }
  if (child_ < 0) {
    master_ = -1;
    return;
  }
  startReader();
}

// The program side has to end first: that makes the reader's blocking read fail, and a join before
// it could wait forever. The thread reads master_, so that closes last.
PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  if (child_ > 0) {
    kill(child_, SIGKILL);
    WaitChild();
  }
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::startReader() { reader_ = std::thread(&PseudoTerminal::readLoop, this); }

void PseudoTerminal::readLoop() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // Locked only after the read, so Output and the waiting methods are not held up while the
    // terminal is silent.
    std::lock_guard<std::mutex> lock(mu_);
    if (n <= 0) {
      // EIO: no process holds the program side open any more.
      ended_ = true;
      changed_.notify_all();
      return;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
}

// `done` runs with mu_ held, so it must use the string it is given; calling Output from it would
// deadlock.
bool PseudoTerminal::WaitFor(const std::function<bool(const std::string&)>& done,
                             std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return done(output_); });
}

bool PseudoTerminal::WaitForText(std::string_view text) {
  return WaitFor([text](const std::string& out) { return out.find(text) != std::string::npos; });
}

bool PseudoTerminal::WaitForEnd(std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

std::string PseudoTerminal::Output() const {
  std::lock_guard<std::mutex> lock(mu_);
  return output_;
}

void PseudoTerminal::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and the like, or -1 without a
// child to wait for. Clearing child_ keeps the destructor from signalling a process id that is no
// longer ours.
int PseudoTerminal::WaitChild() {
  if (child_ <= 0) return -1;
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  return status;
}

std::optional<struct termios> PseudoTerminal::ProgramMode() const {
  // On the controlling side this reads the mode of the program side.
  struct termios mode {};
  if (master_ < 0 || tcgetattr(master_, &mode) != 0) return std::nullopt;
  return mode;
}

}  // namespace regsecret::testing
