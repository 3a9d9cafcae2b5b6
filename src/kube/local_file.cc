/*
 * Reads a local file into memory up to a limit and reports each failure as a message naming the
 * path; a second check tells whether a path leads to anything.
 */
#include "kube/local_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text.h"
#include "platform/file_path.h"

namespace regsecret::kube {

Result<std::string> ReadLocalFile(const std::string& path, size_t max_bytes) {
  const std::filesystem::path file = platform::FilePath(path);
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (ec) return Error("open " + path + ": " + text::LowerFirstAscii(ec.message()));
  if (std::filesystem::is_directory(status)) return Error("read " + path + ": is a directory");
  // The stream gives no error code, so errno is cleared first and read after; if it stays 0,
  // EACCES stands in.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : EACCES;
    return Error("open " + path + ": " + text::LowerFirstAscii(std::strerror(code)));
  }
  std::string content;
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec) content.reserve(static_cast<size_t>(std::min<std::uintmax_t>(size, max_bytes)));
  }
  char buffer[64 * 1024];
  // The last short read fails but still has bytes: 100000 bytes come as 65536 and then 34464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    // content never exceeds max_bytes, so this subtraction cannot wrap, as adding the sizes might.
    if (got > max_bytes - content.size()) {
      return Error("read " + path + ": file too large: more than " + std::to_string(max_bytes) +
                   " bytes");
    }
    content.append(buffer, got);
  }
  if (in.bad()) return Error("read " + path + ": input/output error");
  return content;
}

bool LocalFileMissing(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(platform::FilePath(path), ec);
  // Other failures, such as a denied permission, give another type and do not count as missing.
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace regsecret::kube
