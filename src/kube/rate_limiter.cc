#include "kube/rate_limiter.h"

#include <algorithm>
#include <thread>

namespace regsecret::kube {
namespace {

class SteadyClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void SleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& SystemClock() {
  static Clock* instance = new SteadyClock();
  return *instance;
}

RateLimiter::RateLimiter(float qps, int burst, Clock& clock)
    : qps_(qps), burst_(std::max(burst, 1)), clock_(clock), tokens_(burst_), last_(clock.Now()) {}

Clock::Duration RateLimiter::Reserve() {
  if (qps_ <= 0) return Clock::Duration::zero();
  std::lock_guard<std::mutex> lock(mutex_);
  Clock::TimePoint now = clock_.Now();
  if (now > last_) {
    double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(burst_, tokens_ + elapsed * qps_);
    last_ = now;
  }
  // The balance may go negative: later callers then wait behind earlier ones.
  tokens_ -= 1;
  if (tokens_ >= 0) return Clock::Duration::zero();
  return std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(-tokens_ / qps_));
}

void RateLimiter::Wait() {
  Clock::Duration delay = Reserve();
  if (delay > Clock::Duration::zero()) clock_.SleepFor(delay);
}

}  // namespace regsecret::kube
