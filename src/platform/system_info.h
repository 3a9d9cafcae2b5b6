#ifndef REGSECRET_PLATFORM_SYSTEM_INFO_H_
#define REGSECRET_PLATFORM_SYSTEM_INFO_H_

#include <string_view>

namespace regsecret::platform {

// The separator of path lists such as KUBECONFIG: ';' on Windows, ':' elsewhere.
char PathListSeparator();

// The operating system and processor names in the Go spelling used by
// Kubernetes user agents: "linux", "windows", "darwin"; "amd64", "arm64".
std::string_view OsName();
std::string_view ArchName();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SYSTEM_INFO_H_
