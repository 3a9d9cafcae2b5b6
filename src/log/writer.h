#ifndef REGSECRET_LOG_WRITER_H_
#define REGSECRET_LOG_WRITER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "log/types.h"
#include "log/value.h"

namespace regsecret::log {

// Where entries go: the console streams and the optional log and audit files.
// Takes no locks; set it up before logging from several threads.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void QuietMode(bool quiet) = 0;
  virtual void SetAuditLog(std::string path) = 0;
  virtual void SetFile(std::string path) = 0;
  // Replacement console streams; nullptr restores the process's own.
  virtual void SetStderr(std::ostream* stream) = 0;
  virtual void SetStdout(std::ostream* stream) = 0;
  // Stores the level and raises the process-wide file verbosity to it; the
  // file verbosity never goes down.
  virtual void SetVerbosity(std::int32_t level) = 0;
  virtual void ShowTimestamp(bool show) = 0;
  // Writes one entry and returns the size of its console text.
  virtual std::size_t Write(std::string_view header, std::string_view body, bool enabled,
                            std::int32_t level, const LogType& kind) = 0;
};

// The process-wide file verbosity: entries up to this level reach the log
// file. It starts at 4 and only ever rises.
std::atomic<std::int32_t>& FileVerbosity();

// What a writer falls back on: the console streams used when no replacement
// is set, and the file verbosity it reads and raises.
struct WriterTargets {
  std::ostream* out;
  std::ostream* err;
  std::atomic<std::int32_t>* file_verbosity;
};

// The process's standard output and error and the process-wide verbosity.
WriterTargets ProcessWriterTargets();

// A writer with no files, no replacement streams, not quiet, no timestamps.
std::unique_ptr<Writer> NewWriter();
std::unique_ptr<Writer> NewWriter(const WriterTargets& targets);

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_WRITER_H_
