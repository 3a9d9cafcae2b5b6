#ifndef REGSECRET_PLATFORM_SUBPROCESS_H_
#define REGSECRET_PLATFORM_SUBPROCESS_H_

#include <cstddef>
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
  // The most of its standard output that is read: a child that writes more
  // is killed. 0: no bound.
  size_t max_output_bytes = 0;
};

struct SubprocessResult {
  bool program_not_found = false;  // missing or not executable; nothing ran
  int exit_code = 0;               // -1 when the child was ended by a signal
  SecretString output;             // everything the child wrote to standard output
  bool output_too_long = false;    // it wrote more than max_output_bytes and was killed
};

// Runs a program to completion and captures its standard output; its
// standard error goes to ours. Other failures to start it are errors with the
// operating system's reason. A bare program name is looked up in PATH only.
// Call it from one thread at a time: on Windows a child started meanwhile
// could inherit another child's pipe and delay the end of its output.
Result<SubprocessResult> RunCapturingOutput(const SubprocessOptions& options);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SUBPROCESS_H_
