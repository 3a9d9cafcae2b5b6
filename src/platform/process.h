#ifndef REGSECRET_PLATFORM_PROCESS_H_
#define REGSECRET_PLATFORM_PROCESS_H_

namespace regsecret::platform {

// Whether the program was started by double-clicking it in the desktop shell
// rather than from a command prompt. Only Windows can tell; elsewhere never.
bool StartedFromDesktop();

// Blocks the calling thread for the given number of seconds.
void SleepSeconds(int seconds);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_PROCESS_H_
