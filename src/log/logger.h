#ifndef REGSECRET_LOG_LOGGER_H_
#define REGSECRET_LOG_LOGGER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "base/env.h"
#include "log/types.h"
#include "platform/local_time.h"

namespace regsecret::log {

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
