#ifndef REGSECRET_LOG_TYPES_H_
#define REGSECRET_LOG_TYPES_H_

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "log/log_type.h"

namespace regsecret::log {

// One item of a key/value list: a key, or the value that follows it. Keys are
// meant to be strings, values may be text, numbers, booleans, null, errors, or
// records and maps given as JSON. A non-string key is reported, not rejected.
class Value {
 public:
  using Json = nlohmann::json;
  using Variant = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                               std::string, Error, Json>;

  Value(std::nullptr_t) : value_(nullptr) {}  // NOLINT
  Value(bool v) : value_(v) {}                // NOLINT
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v)
      : value_(static_cast<std::int64_t>(v)) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T v) : value_(static_cast<std::uint64_t>(v)) {}  // NOLINT
  Value(double v) : value_(v) {}                                                          // NOLINT
  Value(const char* v) : value_(std::string(v)) {}                                        // NOLINT
  Value(std::string v) : value_(std::move(v)) {}                                          // NOLINT
  Value(std::string_view v) : value_(std::string(v)) {}                                   // NOLINT
  Value(Error v) : value_(std::move(v)) {}                                                // NOLINT
  Value(Json v) : value_(std::move(v)) {}                                                 // NOLINT

  const Variant& value() const { return value_; }
  const std::string* AsString() const { return std::get_if<std::string>(&value_); }
  const Error* AsError() const { return std::get_if<Error>(&value_); }

  // The text "%s" gives in the formatting facility: strings and error
  // messages as they are, any other type in the mismatched-verb form such as
  // %!s(int=5), maps as map[key:value ...].
  std::string FormatS() const;

  // Compact JSON: strings quoted and escaped, numbers and booleans bare, null,
  // records and maps as objects, errors as their message. Not-a-number and
  // infinite floats have no JSON form and give an error.
  Result<std::string> MarshalJSON() const;

 private:
  Variant value_;
};

// A flat list of alternating keys and values.
using KeyValues = std::vector<Value>;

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

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_TYPES_H_
