#ifndef REGSECRET_KUBE_RATE_LIMITER_H_
#define REGSECRET_KUBE_RATE_LIMITER_H_

#include <chrono>
#include <mutex>

namespace regsecret::kube {

// The passing of time as the rate limiter sees it; tests pass a fake.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void SleepFor(Duration duration) = 0;
};

// The steady clock of the process. Lives until exit.
Clock& SystemClock();

// A token bucket: it holds up to `burst` tokens, starts full, and refills at
// `qps` tokens per second; each request takes one and waits when none is
// left. Waiters queue up in the order they asked. A negative or zero QPS
// means no limit. Safe across threads.
class RateLimiter {
 public:
  RateLimiter(float qps, int burst, Clock& clock);

  // Blocks until the request may go.
  void Wait();

  // Takes a token now and returns how long its request has to wait
  // (zero when one was available). Wait() is Reserve() plus the sleep.
  Clock::Duration Reserve();

 private:
  const double qps_;
  const double burst_;
  Clock& clock_;
  std::mutex mutex_;
  double tokens_;
  Clock::TimePoint last_;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_RATE_LIMITER_H_
