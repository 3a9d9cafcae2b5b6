#include "component/spinner.h"

#include <iostream>
#include <utility>

#include "platform/console_kind.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace regsecret::component {
namespace {

constexpr const char* kFrames[] = {"|", "/", "-", "\\"};
constexpr std::size_t kFrameCount = sizeof(kFrames) / sizeof(kFrames[0]);
constexpr char kHideCursor[] = "\x1b[?25l";

std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

SpinnerTerminal processFacts() {
  using platform::StdStream;
  bool on_windows = platform::OnWindows();
  // The one place the spinner names the process's streams: its defaults.
  return SpinnerTerminal{
      platform::IsTerminal(StdStream::kOut),
      platform::IsCygwinTerminal(StdStream::kOut),
      on_windows,
      on_windows && platform::InWindowsTerminal(platform::ProcessEnv()),
      &ProcessColorSwitch(),
      &std::cout,
      1,
      &std::cerr,
  };
}

}  // namespace

const SpinnerTerminal& ProcessSpinnerTerminal() {
  static const SpinnerTerminal* instance = new SpinnerTerminal(processFacts());
  return *instance;
}

namespace {

// Whether the program runs on Windows and inside Windows Terminal is fixed
// while it starts.
[[maybe_unused]] const bool facts_fixed = (ProcessSpinnerTerminal(), true);

}  // namespace

Spinner::Spinner(std::ostream& out, const SpinnerTerminal& terminal,
                 std::chrono::milliseconds delay)
    : terminal_(terminal),
      out_(&out),
      delay_(delay),
      fd_(&out == terminal.stdout_stream ? terminal.stdout_fd : -1) {}

Spinner::~Spinner() {
  exitRestore_.Unregister();
  {
    std::lock_guard<std::mutex> lock(mu_);
    endLocked(false);
  }
  if (thread_.joinable()) thread_.join();
}

void Spinner::Start() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (active_ || !enabled_ || !terminal_.stdout_is_console) return;
    // Armed before the cursor is hidden and disarmed after it is shown again,
    // so no signal can end the process in between with the cursor hidden.
    exitRestore_.Arm(fd_, terminal_.in_windows_terminal);
    if (!terminal_.in_windows_terminal && hideCursor_) writeLocked(kHideCursor);
    // Old Windows consoles show the escape sequences instead of colours.
    if (terminal_.on_windows && !terminal_.in_windows_terminal && terminal_.color != nullptr) {
      terminal_.color->Disable();
    }
    active_ = true;
    stopRequested_ = false;
  }
  // A thread left over from an exit-time restore has nothing more to draw.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread(&Spinner::run, this);
}

void Spinner::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!endLocked(true)) return;
  }
  if (thread_.joinable()) thread_.join();
}

bool Spinner::Active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return active_;
}

void Spinner::SetSuffix(std::string suffix) {
  std::lock_guard<std::mutex> lock(mu_);
  suffix_ = std::move(suffix);
}

void Spinner::SetFinalMSG(std::string message) {
  std::lock_guard<std::mutex> lock(mu_);
  finalMSG_ = std::move(message);
}

void Spinner::RestoreAtExit() {
  std::lock_guard<std::mutex> lock(mu_);
  endLocked(false);
}

bool Spinner::endLocked(bool with_final_message) {
  if (!active_) return false;
  active_ = false;
  std::string text;
  if (!terminal_.in_windows_terminal && hideCursor_) text += kShowCursor;
  text += terminal_.in_windows_terminal ? std::string("\r\x1b[K") : eraseLocked();
  lastOutputPlain_.clear();
  if (with_final_message && !finalMSG_.empty()) {
    if (terminal_.in_windows_terminal) text += '\r';
    text += finalMSG_;
  }
  writeLocked(text);
  exitRestore_.Disarm();
  stopRequested_ = true;
  wake_.notify_all();
  return true;
}

void Spinner::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (std::size_t frame = 0;; frame = (frame + 1) % kFrameCount) {
    if (stopRequested_) {
      stopRequested_ = false;
      return;
    }
    if (!active_) return;
    drawLocked(frame);
    // Sleeping releases the lock; a stop wakes the thread at once.
    wake_.wait_for(lock, delay_, [this] { return stopRequested_ || !active_; });
  }
}

void Spinner::drawLocked(std::size_t frame) {
  std::string text;
  if (!terminal_.in_windows_terminal) text = eraseLocked();
  const char* character = kFrames[frame];
  // On Windows the frame goes out uncoloured when the spinner writes to
  // standard error.
  bool colour = terminal_.color != nullptr && terminal_.color->Enabled() &&
                !(terminal_.on_windows && out_ == terminal_.stderr_stream);
  text += '\r';
  text += prefix_;
  if (colour) {
    text += "\x1b[1m";
    text += character;
    text += "\x1b[22m";
  } else {
    text += character;
  }
  text += suffix_;
  lastOutputPlain_ = "\r" + prefix_ + character + suffix_;
  exitRestore_.SetEraseWidth(static_cast<int>(codePoints(lastOutputPlain_)));
  if (!ExitRestore::BeginFrame()) return;  // the process is being terminated
  writeLocked(text);
  ExitRestore::EndFrame();
}

// Carriage return, one blank per character of the last frame, carriage return.
std::string Spinner::eraseLocked() const {
  std::string text = "\r";
  text.append(codePoints(lastOutputPlain_), ' ');
  text += '\r';
  return text;
}

void Spinner::writeLocked(const std::string& text) {
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->flush();
}

}  // namespace regsecret::component
