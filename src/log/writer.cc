/*
 * Sends a log entry to as many as three places: the audit file, the log file and a console stream.
 * Write joins header and body, appends the result to the files whose level test passes, then picks
 * console text and stream by kind. SetVerbosity raises an atomic reached through the targets, so
 * writers built on the same targets share one file verbosity. A failure to write a file ends the
 * process.
 */
#include "log/writer.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/private_file.h"

namespace regsecret::log {
namespace {

constexpr std::int32_t kInitialFileVerbosity = 4;
// Entries at this level and above are too chatty even for the audit trail.
constexpr std::int32_t kAuditLevelLimit = 9;

class writer : public Writer {
 public:
  explicit writer(const WriterTargets& targets) : targets_(targets) {}

  void QuietMode(bool quiet) override { quiet_ = quiet; }
  void SetAuditLog(std::string path) override { auditFile_ = std::move(path); }
  void SetFile(std::string path) override { logFile_ = std::move(path); }
  void SetStderr(std::ostream* stream) override { stderr_ = stream; }
  void SetStdout(std::ostream* stream) override { stdout_ = stream; }
  void ShowTimestamp(bool show) override { showTimestamp_ = show; }

  void SetVerbosity(std::int32_t level) override {
    verbosity_ = level;
    std::int32_t current = targets_.file_verbosity->load();
    // A failed exchange reloads current, so the loop ends once the shared value is at least level:
    // from 4, level 6 raises it to 6 and level 2 leaves it. A plain store could undo a higher
    // level set meanwhile by another thread.
    while (level > current && !targets_.file_verbosity->compare_exchange_weak(current, level)) {
    }
  }

  std::size_t Write(std::string_view header, std::string_view body, bool enabled,
                    std::int32_t level, const LogType& kind) override {
    std::string full;
    full.reserve(header.size() + body.size());
    full.append(header).append(body);
    // Files get the header whatever showTimestamp_ says, and neither quiet_ nor enabled holds them
    // back. With a file verbosity of 4, a level 5 entry reaches only the audit file and a level 9
    // entry neither. The audit file goes first, so it already has the entry if the log file then
    // fails.
    if (!auditFile_.empty() && level < kAuditLevelLimit) fileWriter(auditFile_, full);
    if (!logFile_.empty() && level <= targets_.file_verbosity->load()) fileWriter(logFile_, full);

    bool output = kind == kLogTypeOutput;
    // Command output goes out without its header even when timestamps are on.
    std::string_view console = showTimestamp_ && !output ? std::string_view(full) : body;
    if (!quiet_ && enabled) {
      std::ostream& stream = output ? outStream() : errStream();
      stream.write(console.data(), static_cast<std::streamsize>(console.size()));
      stream.flush();
    }
    // This size is returned even when nothing was printed.
    return console.size();
  }

 private:
  std::ostream& outStream() const { return stdout_ != nullptr ? *stdout_ : *targets_.out; }
  std::ostream& errStream() const { return stderr_ != nullptr ? *stderr_ : *targets_.err; }

  // Appends the text, opening and closing the file for this one entry. A log
  // that cannot be written is fatal: silently losing an audit trail is worse.
  void fileWriter(const std::string& path, std::string_view text) const {
    // Only forward slashes separate directories here, on every platform.
    std::string::size_type slash = path.rfind('/');
    // "logs/a.txt" gives "logs", and a bare "a.txt" gives the current directory.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!platform::MakePrivateDirectories(dir).ok()) {
      die("Unable to create log directory: " + dir);
    }
    Result<void> appended = platform::AppendToPrivateFile(path, text);
    if (!appended.ok()) die(appended.error().message());
  }

  // Reports through errStream, so a replacement stream gets the message, even in quiet mode.
  // std::exit runs the atexit handlers but does not unwind the callers' local objects.
  [[noreturn]] void die(const std::string& message) const {
    std::ostream& err = errStream();
    err << message;
    err.flush();
    std::exit(1);
  }

  // Holds plain pointers and owns nothing: the streams and the atomic must outlive the writer.
  WriterTargets targets_;
  std::string logFile_;
  std::int32_t verbosity_ = 0;
  bool quiet_ = false;
  std::string auditFile_;
  bool showTimestamp_ = false;
  std::ostream* stdout_ = nullptr;
  std::ostream* stderr_ = nullptr;
};

}  // namespace

std::atomic<std::int32_t>& FileVerbosity() {
  // Never freed, so the reference stays valid even while static objects are being destroyed at
  // exit.
  static auto* verbosity = new std::atomic<std::int32_t>(kInitialFileVerbosity);
  return *verbosity;
}

WriterTargets ProcessWriterTargets() {
  // The one place the logger names the process's streams: its defaults.
  return WriterTargets{&std::cout, &std::cerr, &FileVerbosity()};
}

std::unique_ptr<Writer> NewWriter() { return NewWriter(ProcessWriterTargets()); }

std::unique_ptr<Writer> NewWriter(const WriterTargets& targets) {
  return std::make_unique<writer>(targets);
}

}  // namespace regsecret::log
