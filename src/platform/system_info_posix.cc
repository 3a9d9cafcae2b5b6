#include "platform/system_info.h"

namespace regsecret::platform {

char PathListSeparator() { return ':'; }

std::string_view OsName() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "linux";
#endif
}

std::string_view ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

bool TrustsNativeCertificateStore() { return false; }

}  // namespace regsecret::platform
