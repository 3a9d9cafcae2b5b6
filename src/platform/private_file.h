#ifndef REGSECRET_PLATFORM_PRIVATE_FILE_H_
#define REGSECRET_PLATFORM_PRIVATE_FILE_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace regsecret::platform {

// Creates the directory and any missing parents, each accessible to the
// owner only (mode 0700; on Windows a protected ACL granting only the owner).
// An existing directory is fine and keeps its permissions.
Result<void> MakePrivateDirectories(const std::string& dir);

// Opens the file for appending, creating it readable and writable by the
// owner only (mode 0600, or the owner-only ACL on Windows), writes the text
// and closes it again. The error carries the system's message.
Result<void> AppendToPrivateFile(const std::string& path, std::string_view text);

// Replaces the file with one that holds the text, readable and writable by
// the owner only: written under a name of its own beside it and renamed over
// it, so that a reader sees the old file or the new one, never a part.
Result<void> ReplacePrivateFile(const std::string& path, std::string_view text);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_PRIVATE_FILE_H_
