#ifndef REGSECRET_LOG_LOG_TYPE_H_
#define REGSECRET_LOG_LOG_TYPE_H_

#include <string>

namespace regsecret::log {

// The kind of a console message: "INFO", "WARN", "ERROR", "SUCCESS" or
// "OUTPUT". Compared exactly.
using LogType = std::string;

// The short text printed in front of a message of the kind: "[i] ", "[!] ",
// "[x] ", "[ok] ", or nothing for "OUTPUT" and unknown kinds.
std::string GetLogTypeIndicator(const LogType& kind);

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_LOG_TYPE_H_
