/*
 * Sleeps through the standard thread library and answers the desktop question with a constant.
 */
#include <chrono>
#include <thread>

#include "platform/process.h"

namespace regsecret::platform {

bool StartedFromDesktop() { return false; }

void SleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

}  // namespace regsecret::platform
