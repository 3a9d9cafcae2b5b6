#ifndef REGSECRET_KUBE_LOCAL_FILE_H_
#define REGSECRET_KUBE_LOCAL_FILE_H_

#include <cstddef>
#include <string>

#include "base/result.h"

namespace regsecret::kube {

// The most ReadLocalFile takes from one file: kubeconfigs, certificates,
// keys and token files are far smaller, and a device or pipe that never ends
// must not take the machine's memory.
inline constexpr size_t kMaxLocalFileBytes = size_t{128} << 20;

// Reads a whole file. Failures read like the operating system reports them,
// e.g. "open /x/ca.crt: no such file or directory" or "read /x: is a directory";
// a file longer than `max_bytes` is "read /x: file too large: more than N bytes".
Result<std::string> ReadLocalFile(const std::string& path, size_t max_bytes = kMaxLocalFileBytes);

// Whether the path names nothing at all (a dangling link counts as nothing).
bool LocalFileMissing(const std::string& path);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_LOCAL_FILE_H_
