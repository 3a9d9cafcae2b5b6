#ifndef REGSECRET_PLATFORM_LOCAL_TIME_H_
#define REGSECRET_PLATFORM_LOCAL_TIME_H_

#include <ctime>

namespace regsecret::platform {

// A moment as the wall clock of the local time zone shows it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_seconds = 0;  // east of UTC is positive
};

// The local wall-clock time of the moment, with the zone offset in force then.
LocalTime ToLocalTime(std::time_t moment);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_LOCAL_TIME_H_
