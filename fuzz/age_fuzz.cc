// The AGE cell and the time stamps it is computed from. Properties: an age
// text never overstates the elapsed time and truncates it by less than its
// smallest unit ("3h5m" means at least 3h5m and under 3h6m); a time stamp
// written in the API server's form reads back to the same second; any text
// gives an age, "<unknown>" when it is not a time stamp; nothing overflows.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kube/object_meta.h"
#include "secret/pkg/commands/registry_cells.h"

using namespace regsecret;
using namespace std::chrono;

namespace {

// The seconds an age text stands for, and its smallest unit in seconds.
bool readAge(const std::string& text, long long& seconds, long long& unit) {
  seconds = 0;
  unit = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t digits = pos;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == pos || digits == text.size() || digits - pos > 18) return false;
    const long long n = std::stoll(text.substr(pos, digits - pos));
    switch (text[digits]) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
      case 'y':
        unit = 365 * 86400LL;
        break;
      default:
        return false;
    }
    seconds += n * unit;
    pos = digits + 1;
  }
  return unit != 0;
}

void checkAge(nanoseconds elapsed) {
  const std::string text = commands::ageText(elapsed);
  const long long s = duration_cast<seconds>(elapsed).count();
  if (s < -1) {
    fuzz::Check(text == "<invalid>", "an age far in the future is <invalid>", text);
    return;
  }
  if (s < 0) {
    fuzz::Check(text == "0s", "an age up to a second in the future is 0s", text);
    return;
  }
  long long shown = 0, unit = 0;
  fuzz::Check(readAge(text, shown, unit), "the age reads as numbers and units", text);
  fuzz::Check(shown <= s, "the age never overstates", text + " for " + std::to_string(s) + "s");
  fuzz::Check(s - shown < unit, "the age is short by less than its smallest unit",
              text + " for " + std::to_string(s) + "s");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  checkAge(nanoseconds(in.ConsumeIntegral<int64_t>()));

  // A time stamp as the API server writes it, 1970 to 2200, and a "now" up
  // to 50 years later (the clock counts nanoseconds: it ends in 2262).
  const int64_t epoch_seconds = in.ConsumeIntegralInRange<int64_t>(0, 7258118400);
  const int64_t later = in.ConsumeIntegralInRange<int64_t>(0, 50LL * 365 * 86400);
  const std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  Result<system_clock::time_point> parsed = kube::ParseTimestamp(stamp);
  fuzz::Check(parsed.ok(), "a written time stamp parses", stamp);
  fuzz::Check(duration_cast<seconds>(parsed->time_since_epoch()).count() == epoch_seconds,
              "a written time stamp reads back to its second", stamp);
  const system_clock::time_point now = *parsed + seconds(later);
  fuzz::Check(commands::ageSince(stamp, now) == commands::ageText(seconds(later)),
              "the age of a time stamp is the time elapsed since", stamp);

  // Any text.
  const std::string text = in.ConsumeRemainingBytesAsString();
  const std::string age = commands::ageSince(text, now);
  fuzz::Check(!age.empty(), "every text gives an age");
  if (!kube::ParseTimestamp(text).ok()) {
    fuzz::Check(age == "<unknown>", "an unreadable time stamp is <unknown>", age);
  }
  return 0;
}
