/*
 * Checks the process-wide logger and writer from two sides: what a fresh process prints on
 * standard error while it starts, and where loggers made without arguments send their entries. The
 * first side needs a child process, because the defaults of this process exist before any test
 * runs.
 */
#include "log/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "log/logger.h"

namespace regsecret::log {
namespace log_test {
namespace {

std::string selfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

// Runs this test binary without running any test and returns its stderr.
std::string startUpStderr(const std::string& log_level) {
  // Redirections apply left to right: stderr is joined to the pipe first, then stdout alone is
  // discarded.
  std::string command = "ZOL_CLI_LOG_LEVEL='" + log_level + "' '" + selfPath() +
                        "' --gtest_filter=NoSuchTest 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string text;
  char buffer[256];
  while (std::size_t n = fread(buffer, 1, sizeof(buffer), pipe)) text.append(buffer, n);
  pclose(pipe);
  return text;
}

TEST(DefaultLoggerTest, InvalidLevelIsReportedOnceAtStartUp) {
  EXPECT_EQ("invalid value \"abc\" for ZOL_CLI_LOG_LEVEL\n", startUpStderr("abc"));
  EXPECT_EQ("", startUpStderr("5"));
}

TEST(DefaultLoggerTest, NewLoggersWriteThroughTheDefaultWriter) {
  std::ostringstream err;
  DefaultWriter().SetStderr(&err);
  NewLogger()->Info("through default");
  DefaultLogger().Warning("default itself");
  // The stream is a local, so the shared writer must let go of it before the test ends.
  DefaultWriter().SetStderr(nullptr);
  EXPECT_EQ("[i] through default\n[!] default itself\n", err.str());
}

}  // namespace
}  // namespace log_test
}  // namespace regsecret::log
