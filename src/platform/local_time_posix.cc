/*
 * Breaks a moment into local calendar fields with the reentrant C library calls.
 */
#include <time.h>

#include "platform/local_time.h"

namespace regsecret::platform {

LocalTime ToLocalTime(std::time_t moment) {
  struct tm parts {};
  // If the local conversion fails, the fields are those of UTC.
  if (localtime_r(&moment, &parts) == nullptr) gmtime_r(&moment, &parts);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(parts.tm_gmtoff)};
}

}  // namespace regsecret::platform
