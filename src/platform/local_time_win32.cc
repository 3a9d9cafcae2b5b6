#include <time.h>

#include "platform/local_time.h"

namespace regsecret::platform {

LocalTime ToLocalTime(std::time_t moment) {
  struct tm parts {};
  if (localtime_s(&parts, &moment) != 0) return LocalTime{};
  // _mkgmtime reads the local fields as if they were UTC; the difference to
  // the real moment is the zone offset, daylight saving included.
  struct tm copy = parts;
  std::time_t as_utc = _mkgmtime(&copy);
  int offset = as_utc == static_cast<std::time_t>(-1) ? 0 : static_cast<int>(as_utc - moment);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     offset};
}

}  // namespace regsecret::platform
