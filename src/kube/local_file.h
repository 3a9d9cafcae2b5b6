#ifndef REGSECRET_KUBE_LOCAL_FILE_H_
#define REGSECRET_KUBE_LOCAL_FILE_H_

#include <string>

#include "base/result.h"

namespace regsecret::kube {

// Reads a whole file. Failures read like the operating system reports them,
// e.g. "open /x/ca.crt: no such file or directory" or "read /x: is a directory".
Result<std::string> ReadLocalFile(const std::string& path);

// Whether the path names nothing at all (a dangling link counts as nothing).
bool LocalFileMissing(const std::string& path);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_LOCAL_FILE_H_
