#include "log/log.h"

#include <iostream>

#include "platform/environment.h"

namespace regsecret::log {

Writer& DefaultWriter() {
  static Writer* instance = NewWriter().release();
  return *instance;
}

const LoggerImpl& DefaultLogger() {
  static const LoggerImpl* instance = NewLogger().release();
  return *instance;
}

std::unique_ptr<LoggerImpl> NewLogger() {
  return NewLogger(DefaultWriter(), platform::ProcessEnv(), std::cerr);
}

namespace {

// Both defaults are made while the program starts, before main, so that an
// invalid ZOL_CLI_LOG_LEVEL is reported whatever command runs.
[[maybe_unused]] const bool defaults_made = (DefaultLogger(), true);

}  // namespace

}  // namespace regsecret::log
