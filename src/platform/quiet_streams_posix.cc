/*
 * Redirects both streams by duplicating one null-device descriptor over them, and collects
 * variable names by walking environ to its null end.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "platform/quiet_streams.h"

extern char** environ;

namespace regsecret::platform {

void QuietStandardStreams() {
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDIN_FILENO);
  dup2(null, STDERR_FILENO);
  // If 0 or 2 was closed beforehand, open() may have returned that number, which must then stay
  // open.
  if (null != STDIN_FILENO && null != STDERR_FILENO) close(null);
}

std::vector<std::string> EnvironmentVariableNames() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    names.emplace_back(text.substr(0, eq));
  }
  return names;
}

}  // namespace regsecret::platform
