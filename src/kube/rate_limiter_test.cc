#include "kube/rate_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace regsecret::kube {
namespace rate_limiter_test {
namespace {

using std::chrono::milliseconds;

// Time stands still unless the test moves it; sleeps are recorded and advance it.
class FakeClock : public Clock {
 public:
  TimePoint Now() override { return now_; }
  void SleepFor(Duration d) override {
    sleeps.push_back(std::chrono::duration_cast<milliseconds>(d));
    now_ += d;
  }
  void Advance(Duration d) { now_ += d; }
  std::vector<milliseconds> sleeps;

 private:
  TimePoint now_{};
};

milliseconds reserveMs(RateLimiter& limiter) {
  return std::chrono::duration_cast<milliseconds>(limiter.Reserve());
}

TEST(RateLimiterTest, BurstPassesThenRequestsQueueAtQps) {
  FakeClock clock;
  RateLimiter limiter(10, 3, clock);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(milliseconds(0), reserveMs(limiter)) << "request " << i;
  // The bucket is empty: each further request waits 100 ms longer than the one before.
  EXPECT_EQ(milliseconds(100), reserveMs(limiter));
  EXPECT_EQ(milliseconds(200), reserveMs(limiter));
}

TEST(RateLimiterTest, RefillsWithTimeUpToBurst) {
  FakeClock clock;
  RateLimiter limiter(10, 2, clock);
  reserveMs(limiter);
  reserveMs(limiter);
  clock.Advance(milliseconds(150));  // 1.5 tokens back
  EXPECT_EQ(milliseconds(0), reserveMs(limiter));
  EXPECT_EQ(milliseconds(50), reserveMs(limiter));
  clock.Advance(std::chrono::seconds(60));  // long idle: never more than the burst
  EXPECT_EQ(milliseconds(0), reserveMs(limiter));
  EXPECT_EQ(milliseconds(0), reserveMs(limiter));
  EXPECT_EQ(milliseconds(100), reserveMs(limiter));
}

TEST(RateLimiterTest, WaitSleepsForTheReservedDelay) {
  FakeClock clock;
  RateLimiter limiter(200, 200, clock);
  for (int i = 0; i < 202; ++i) limiter.Wait();
  ASSERT_EQ(2u, clock.sleeps.size());
  EXPECT_EQ(milliseconds(5), clock.sleeps[0]);
  // The first sleep moved time on by 5 ms and refilled one token, which the
  // second waiter's debt already counted on.
  EXPECT_EQ(milliseconds(5), clock.sleeps[1]);
}

TEST(RateLimiterTest, NonPositiveQpsNeverWaits) {
  FakeClock clock;
  for (float qps : {-1.0f, 0.0f}) {
    RateLimiter limiter(qps, 1, clock);
    for (int i = 0; i < 1000; ++i) limiter.Wait();
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace rate_limiter_test
}  // namespace regsecret::kube
