/*
 * Finds the prefix by comparing strings; each non-empty one carries its own trailing space, so
 * callers append the message directly.
 */
#include "log/log_type.h"

namespace regsecret::log {

std::string GetLogTypeIndicator(const LogType& kind) {
  if (kind == "INFO") return "[i] ";
  if (kind == "WARN") return "[!] ";
  if (kind == "ERROR") return "[x] ";
  if (kind == "SUCCESS") return "[ok] ";
  return "";
}

}  // namespace regsecret::log
