#ifndef REGSECRET_LOG_WRITER_H_
#define REGSECRET_LOG_WRITER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>

#include "log/types.h"

namespace regsecret::log {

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
