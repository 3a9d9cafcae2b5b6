#ifndef REGSECRET_LOG_LOGGER_H_
#define REGSECRET_LOG_LOGGER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/env.h"
#include "log/types.h"
#include "log/value.h"
#include "log/writer.h"
#include "platform/local_time.h"

namespace regsecret::log {

// A leveled, structured logger. Loggers are values: every derived logger is a
// new object and the one it came from never changes, so several threads may
// log at once. Copies share the threshold they were made with.
class LoggerImpl {
 public:
  using Threshold = std::shared_ptr<std::atomic<std::int32_t>>;

  virtual ~LoggerImpl() = default;
  virtual std::unique_ptr<LoggerImpl> Clone() const = 0;
  virtual std::unique_ptr<LoggerImpl> CloneWithLevel(std::int32_t level) const = 0;
  virtual bool Enabled() const = 0;
  virtual void Error(const regsecret::Error& err, std::string_view message,
                     KeyValues kv = {}) const = 0;
  virtual void Errorf(const char* format, ...) const __attribute__((format(printf, 2, 3))) = 0;
  // As Error, then ends the process with exit status 1.
  [[noreturn]] virtual void Fatal(const regsecret::Error& err, std::string_view message,
                                  KeyValues kv = {}) const = 0;
  virtual void Info(std::string_view message, KeyValues kv = {}) const = 0;
  virtual void Infof(const char* format, ...) const __attribute__((format(printf, 2, 3))) = 0;
  virtual void Outputf(const char* format, ...) const __attribute__((format(printf, 2, 3))) = 0;
  virtual void Print(std::string_view message, const regsecret::Error* err, const LogType& kind,
                     KeyValues kv = {}) const = 0;
  // Detaches this logger from the threshold it shared; nullptr means none.
  virtual void SetThreshold(Threshold threshold) = 0;
  virtual void Success(std::string_view message, KeyValues kv = {}) const = 0;
  virtual void Successf(const char* format, ...) const __attribute__((format(printf, 2, 3))) = 0;
  virtual std::unique_ptr<LoggerImpl> V(std::int32_t level) const = 0;
  virtual void Warning(std::string_view message, KeyValues kv = {}) const = 0;
  virtual void Warningf(const char* format, ...) const __attribute__((format(printf, 2, 3))) = 0;
  virtual std::unique_ptr<LoggerImpl> WithCallDepth(int depth) const = 0;
  virtual std::unique_ptr<LoggerImpl> WithName(std::string_view name) const = 0;
  virtual std::unique_ptr<LoggerImpl> WithValues(KeyValues kv) const = 0;
};

// The threshold used when ZOL_CLI_LOG_LEVEL is unset, empty or invalid.
inline constexpr std::int32_t kDefaultThreshold = 3;

// The console threshold from ZOL_CLI_LOG_LEVEL: an unsigned decimal number of
// at most 32 bits, digits only. Anything else is reported on `err` with
// "invalid value %q for ZOL_CLI_LOG_LEVEL" and the default applies. Numbers
// beyond the signed range mean "show everything" and are capped.
std::int32_t getLogThreshold(const Env& env, std::ostream& err);

// A logger at level 0 with no prefix and no values, whose threshold is a fresh
// value read from the environment. The first form writes through the default
// writer and reads the process environment, warning on standard error.
std::unique_ptr<LoggerImpl> NewLogger();
std::unique_ptr<LoggerImpl> NewLogger(Writer& writer, const Env& env, std::ostream& err);

// Package-internal pieces of an entry, visible for tests.
// The header time: RFC 3339 with whole seconds, "Z" for UTC.
std::string rfc3339(const platform::LocalTime& time);
// The body of an entry for the name prefix and the full key/value list, or
// the warning text that replaces it when the list is malformed.
Result<std::string> getLogString(const std::string& prefix, const KeyValues& kv);

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_LOGGER_H_
