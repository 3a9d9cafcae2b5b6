/*
 * Looks up the home directory by the real user id in the user database, enlarging the buffer as
 * needed.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/user.h"

namespace regsecret::platform {

Result<std::string> CurrentUserHomeDir() {
  const uid_t uid = getuid();
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles, from 16384 to 32768 and so on, until
    // it has reached 1 MiB; after that ERANGE is reported like other errors.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) {
      return Error("user: lookup userid " + std::to_string(uid) + ": " + std::strerror(rc));
    }
    if (found == nullptr) return Error("user: unknown userid " + std::to_string(uid));
    if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return Error("user: no home directory for userid " + std::to_string(uid));
    }
    return std::string(found->pw_dir);
  }
}

}  // namespace regsecret::platform
