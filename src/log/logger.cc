/*
 * Builds log entries and hands them to a Writer. Each logging call goes through Print, which puts
 * the indicator before the message, joins the logger's stored values with those of the call, lets
 * getLogString turn the list into text and passes the result on with the level and the enabled
 * flag. Derived loggers are copies with one field changed. They all point to the same Writer,
 * which must outlive them.
 */
#include "log/logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "base/quote.h"

namespace regsecret::log {
namespace {

constexpr std::string_view kLogLevelVariable = "ZOL_CLI_LOG_LEVEL";

// Testing the limit after each digit keeps the 64-bit sum from wrapping: it is at most 4294967295
// before a step, so at most 42949672959 after it. "4294967296" fails on its last digit, while
// "007" gives 7.
std::optional<std::uint32_t> parseUint32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Formats in two passes: the first only measures, on a copy because vsnprintf uses up the list it
// reads, and the second fills the buffer. The extra byte takes the terminating NUL and is cut off
// afterwards. An empty result and a formatting failure both return "".
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return "";
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// The key/value list taken apart: the message, the error and the other keys
// in order of first appearance, each with its last value.
struct Flattened {
  std::string message;
  const Error* error = nullptr;
  // The values point into the list given to flatten, so that list must stay alive and unchanged
  // while they are in use.
  std::vector<std::pair<const std::string*, const Value*>> kept;
};

// A later "msg" or "error" overwrites an earlier one, and Print relies on this by appending its
// own pairs last. A caller's "msg" must still be a string, even though it is replaced, since the
// first bad pair ends the walk.
Result<Flattened> flatten(const KeyValues& kv) {
  if (kv.size() % 2 != 0) return Error("log entry cannot have odd number off keyAndValues");
  Flattened flat;
  for (std::size_t i = 0; i < kv.size(); i += 2) {
    const std::string* key = kv[i].AsString();
    const Value& value = kv[i + 1];
    if (key == nullptr) return Error("WARNING: key is not a string: " + kv[i].FormatS());
    if (*key == "msg") {
      const std::string* message = value.AsString();
      if (message == nullptr) {
        return Error("WARNING: the msg value is not of type string: " + value.FormatS());
      }
      flat.message = *message;
    } else if (*key == "error") {
      flat.error = value.AsError();
      if (flat.error == nullptr) {
        return Error("WARNING: the error value is not of type error: " + value.FormatS());
      }
    } else {
      auto same = [&](const auto& entry) { return *entry.first == *key; };
      auto it = std::find_if(flat.kept.begin(), flat.kept.end(), same);
      if (it != flat.kept.end()) {
        // Only the value changes, not the place: a=1 b=2 a=3 comes out as a=3 b=2.
        it->second = &value;
      } else {
        flat.kept.emplace_back(key, &value);
      }
    }
  }
  return flat;
}

// The logger record. Derived loggers are copies; the threshold is shared.
class logger : public LoggerImpl {
 public:
  logger(Writer& writer, Threshold threshold)
      : writer_(&writer), threshold_(std::move(threshold)) {}

  std::unique_ptr<LoggerImpl> Clone() const override { return std::make_unique<logger>(*this); }

  std::unique_ptr<LoggerImpl> CloneWithLevel(std::int32_t level) const override {
    auto copy = std::make_unique<logger>(*this);
    copy->level_ = level;
    return copy;
  }

  // At threshold 3 a logger of level 3 is enabled and one of level 4 is not. The atomic is read on
  // each call, so a store by any sharer counts from the next entry on.
  bool Enabled() const override { return threshold_ == nullptr || threshold_->load() >= level_; }

  // Within this class the plain name Error means this method, so the type has to be written
  // regsecret::Error.
  void Error(const regsecret::Error& err, std::string_view message, KeyValues kv) const override {
    Print(message, &err, "ERROR", std::move(kv));
  }

  void Errorf(const char* format, ...) const override {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    Print(message, nullptr, "ERROR", {});
  }

  [[noreturn]] void Fatal(const regsecret::Error& err, std::string_view message,
                          KeyValues kv) const override {
    // The exit below does not depend on Enabled. std::exit runs static destructors and atexit
    // handlers but does not unwind the stack, so the callers' locals are not destroyed.
    Error(err, message, std::move(kv));
    std::exit(1);
  }

  void Info(std::string_view message, KeyValues kv) const override {
    Print(message, nullptr, "INFO", std::move(kv));
  }

  void Infof(const char* format, ...) const override {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    Print(message, nullptr, "INFO", {});
  }

  void Outputf(const char* format, ...) const override {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    Print(message, nullptr, "OUTPUT", {});
  }

  void Print(std::string_view message, const regsecret::Error* err, const LogType& kind,
             KeyValues kv) const override {
    std::string full_message = std::string(GetLogTypeIndicator(kind));
    full_message += message;
    // The order sets the outcome: stored values print before those of the call, and the message
    // and error come last so that they win over a caller's pairs with the same keys. The 4 makes
    // room for these two pairs.
    KeyValues all;
    all.reserve(values_.size() + kv.size() + 4);
    all.insert(all.end(), values_.begin(), values_.end());
    std::move(kv.begin(), kv.end(), std::back_inserter(all));
    all.emplace_back("msg");
    all.emplace_back(std::move(full_message));
    if (err != nullptr) {
      all.emplace_back("error");
      all.emplace_back(*err);
    }
    std::string head = header();
    Result<std::string> body = getLogString(prefix_, all);
    // A disabled entry still goes to the writer with the flag, because the log files do not follow
    // the console threshold.
    bool enabled = Enabled();
    if (!body.ok()) {
      // A malformed list never stops the caller: the problem is logged on
      // its own and the entry itself goes out empty.
      writer_->Write("", body.error().message(), enabled, 0, "WARN");
      writer_->Write(head, "", enabled, level_, kind);
      return;
    }
    writer_->Write(head, *body, enabled, level_, kind);
  }

  // Swaps the pointer of this object alone; to change the level for all sharers, store into the
  // atomic instead.
  void SetThreshold(Threshold threshold) override { threshold_ = std::move(threshold); }

  void Success(std::string_view message, KeyValues kv) const override {
    Print(message, nullptr, "SUCCESS", std::move(kv));
  }

  void Successf(const char* format, ...) const override {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    Print(message, nullptr, "SUCCESS", {});
  }

  std::unique_ptr<LoggerImpl> V(std::int32_t level) const override { return CloneWithLevel(level); }

  void Warning(std::string_view message, KeyValues kv) const override {
    Print(message, nullptr, "WARN", std::move(kv));
  }

  void Warningf(const char* format, ...) const override {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    Print(message, nullptr, "WARN", {});
  }

  std::unique_ptr<LoggerImpl> WithCallDepth(int depth) const override {
    auto copy = std::make_unique<logger>(*this);
    copy->callDepth_ = depth;
    return copy;
  }

  std::unique_ptr<LoggerImpl> WithName(std::string_view name) const override {
    auto copy = std::make_unique<logger>(*this);
    copy->prefix_ = prefix_.empty() ? std::string(name) : prefix_ + "/" + std::string(name);
    return copy;
  }

  std::unique_ptr<LoggerImpl> WithValues(KeyValues kv) const override {
    auto copy = std::make_unique<logger>(*this);
    // Repeated keys are simply appended here and are merged only when an entry is printed.
    std::move(kv.begin(), kv.end(), std::back_inserter(copy->values_));
    return copy;
  }

 private:
  std::string header() const {
    std::string head = rfc3339(platform::ToLocalTime(std::time(nullptr)));
    head += ' ';
    if (showCaller_) {
      // C++ offers no portable walk up the call stack to a source line, so
      // the caller (callDepth_ frames up) is reported as unknown.
      head += "[???:1] ";
    }
    return head;
  }

  Writer* writer_;
  Threshold threshold_;
  std::int32_t level_ = 0;
  std::string prefix_;
  KeyValues values_;
  int callDepth_ = 0;
  bool showCaller_ = false;
};

}  // namespace

std::int32_t getLogThreshold(const Env& env, std::ostream& err) {
  std::string value = env.Get(kLogLevelVariable);
  if (value.empty()) return kDefaultThreshold;
  std::optional<std::uint32_t> parsed = parseUint32(value);
  if (!parsed) {
    err << "invalid value " << Quote(value) << " for " << kLogLevelVariable << "\n";
    err.flush();
    return kDefaultThreshold;
  }
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Without the cap 4294967295 would become -1 in the cast and disable even level 0.
  return static_cast<std::int32_t>(*parsed > kMax ? kMax : *parsed);
}

std::unique_ptr<LoggerImpl> NewLogger(Writer& writer, const Env& env, std::ostream& err) {
  return std::make_unique<logger>(
      writer, std::make_shared<std::atomic<std::int32_t>>(getLogThreshold(env, err)));
}

std::string rfc3339(const platform::LocalTime& t) {
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // Copied out because the buffer is used again for the offset.
  std::string out = text;
  if (t.utc_offset_seconds == 0) return out + "Z";
  // The sign is taken off first, since / and % would give two negative parts: -16200 seconds
  // become 270 minutes, printed as -04:30.
  int offset_minutes =
      (t.utc_offset_seconds < 0 ? -t.utc_offset_seconds : t.utc_offset_seconds) / 60;
  std::snprintf(text, sizeof(text), "%c%02d:%02d", t.utc_offset_seconds < 0 ? '-' : '+',
                offset_minutes / 60, offset_minutes % 60);
  return out + text;
}

Result<std::string> getLogString(const std::string& prefix, const KeyValues& kv) {
  Result<Flattened> flat = flatten(kv);
  if (!flat.ok()) return flat.error();
  std::string body;
  if (!prefix.empty()) body += "[" + prefix + "] ";
  body += flat->message;
  if (flat->error != nullptr) {
    // Print's message already holds the indicator, so an empty message from the caller still gives
    // "[x] : boom". The colon is left out only when there is no indicator either.
    if (!flat->message.empty()) body += ": ";
    body += flat->error->message();
  }
  for (const auto& [key, value] : flat->kept) {
    Result<std::string> encoded = value->MarshalJSON();
    if (!encoded.ok()) {
      // One value that cannot be encoded, such as NaN, drops the whole body, not just its own
      // pair.
      return Error("Failed to marshal " + value->FormatS() + ": " + encoded.error().message());
    }
    body += ' ';
    body += *key;
    body += '=';
    body += *encoded;
  }
  // The empty test must come first, as back() on an empty string is undefined.
  if (body.empty() || body.back() != '\n') body += '\n';
  return body;
}

}  // namespace regsecret::log
