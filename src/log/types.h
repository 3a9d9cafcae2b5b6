#ifndef REGSECRET_LOG_TYPES_H_
#define REGSECRET_LOG_TYPES_H_

#include <string>
#include <string_view>

namespace regsecret::log {

// The kind of a console message: "INFO", "WARN", "ERROR", "SUCCESS" or
// "OUTPUT" (plain command output). Other values are allowed and simply have
// no indicator.
using LogType = std::string;

inline constexpr std::string_view kLogTypeInfo = "INFO";
inline constexpr std::string_view kLogTypeWarn = "WARN";
inline constexpr std::string_view kLogTypeError = "ERROR";
inline constexpr std::string_view kLogTypeSuccess = "SUCCESS";
inline constexpr std::string_view kLogTypeOutput = "OUTPUT";

// The text printed directly in front of a message of the kind: "[i] ",
// "[!] ", "[x] " or "[ok] ". The match is exact and case-sensitive; "OUTPUT"
// and every unknown kind have none (the empty text).
std::string GetLogTypeIndicator(std::string_view kind);

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_TYPES_H_
