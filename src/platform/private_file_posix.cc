/*
 * Creates owner-only directories and files with POSIX calls. Both file writers share writeAll,
 * which leaves the descriptor to its caller, so each closes it on success and on failure. Errors
 * name the operation and the path, and errno is read before any cleanup call can overwrite it.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_file.h"

namespace regsecret::platform {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Error systemError(std::string_view operation, const std::string& path, int err) {
  return Error(std::string(operation) + " " + path + ": " + strerror(err));
}

// Writes all of the text; the file stays open either way.
Result<void> writeAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("write", path, errno);
    // write may take only part: if 3 of 10 bytes went out, the next pass sends the other 7.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> MakePrivateDirectories(const std::string& dir) {
  if (dir.empty() || isDirectory(dir)) return {};
  // Parents first, so that every level we create gets the owner-only mode.
  std::string::size_type end = dir.find_last_not_of('/');
  if (end == std::string::npos) return {};  // the root
  std::string::size_type slash = dir.rfind('/', end);
  // For "a/b/" end is 2 and slash is 1, so the parent is "a"; for "/a" slash is 0 and no parent is
  // needed.
  if (slash != std::string::npos && slash > 0) {
    Result<void> parent = MakePrivateDirectories(dir.substr(0, slash));
    if (!parent.ok()) return parent;
  }
  if (mkdir(dir.c_str(), 0700) != 0) {
    // Saved because the stat in isDirectory may change errno.
    int err = errno;
    // Lost a race with another process creating it: that is fine.
    if (isDirectory(dir)) return {};
    return systemError("mkdir", dir, err);
  }
  return {};
}

Result<void> AppendToPrivateFile(const std::string& path, std::string_view text) {
  // The 0600 applies only on creation; an existing file keeps its mode.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open", path, errno);
  if (Result<void> written = writeAll(fd, text, path); !written.ok()) {
    close(fd);
    return written;
  }
  if (close(fd) != 0) return systemError("close", path, errno);
  return {};
}

Result<void> ReplacePrivateFile(const std::string& path, std::string_view text) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in the string itself, so temporary then holds the real name for
  // rename and unlink.
  int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0) return systemError("create", temporary, errno);
  if (Result<void> written = writeAll(fd, text, temporary); !written.ok()) {
    close(fd);
    unlink(temporary.c_str());
    return written;
  }
  // A failed close, which can report a delayed write error, skips the rename, so the old file
  // stays.
  if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temporary.c_str());
    return systemError("rename", temporary, err);
  }
  return {};
}

}  // namespace regsecret::platform
