/*
 * Picks a message's prefix by exact comparison; each non-empty prefix ends in its own space.
 */
#include "log/types.h"

namespace regsecret::log {

std::string GetLogTypeIndicator(std::string_view kind) {
  if (kind == kLogTypeInfo) return "[i] ";
  if (kind == kLogTypeWarn) return "[!] ";
  if (kind == kLogTypeError) return "[x] ";
  if (kind == kLogTypeSuccess) return "[ok] ";
  return "";
}

}  // namespace regsecret::log
