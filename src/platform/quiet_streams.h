#ifndef REGSECRET_PLATFORM_QUIET_STREAMS_H_
#define REGSECRET_PLATFORM_QUIET_STREAMS_H_

#include <string>
#include <vector>

namespace regsecret::platform {

// Points standard input and standard error of the process at the null
// device, for a run that must neither read from nor write to the user's
// terminal (a shell completion request): whatever anything in the process
// or a program it starts writes to standard error is dropped, and standard
// input no longer counts as a terminal. Standard output is left alone.
// Best effort: a stream that cannot be redirected stays as it was.
void QuietStandardStreams();

// The names of the variables of this process's environment, in the order
// the system keeps them. Values are never read.
std::vector<std::string> EnvironmentVariableNames();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_QUIET_STREAMS_H_
