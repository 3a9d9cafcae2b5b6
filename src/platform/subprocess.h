#ifndef REGSECRET_PLATFORM_SUBPROCESS_H_
#define REGSECRET_PLATFORM_SUBPROCESS_H_

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/secret_string.h"

namespace regsecret::platform {

struct SubprocessOptions {
  // argv[0] is the program: a bare name is looked up on PATH, anything with a
  // path separator is used as it stands.
  std::vector<std::string> argv;
  // Set on top of the inherited environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // Whether the child reads our standard input; otherwise it reads the null device.
  bool connect_stdin = false;
};

struct SubprocessResult {
  bool program_not_found = false;  // missing or not executable; nothing ran
  int exit_code = 0;               // -1 when the child was ended by a signal
  SecretString output;             // everything the child wrote to standard output
};

// Runs a program to completion and captures its standard output; its
// standard error goes to ours. Other failures to start it are errors with the
// operating system's reason. Safe to call from several threads.
Result<SubprocessResult> RunCapturingOutput(const SubprocessOptions& options);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SUBPROCESS_H_
