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

// Whether TLS with no configured CA should trust the operating system's own
// certificate store. On Windows there is no CA bundle file for the TLS library
// to find, so without this nothing could be verified; elsewhere the TLS
// library's default bundle is the system's store.
bool TrustsNativeCertificateStore();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SYSTEM_INFO_H_
