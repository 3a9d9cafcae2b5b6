#include "kube/local_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/text.h"

namespace regsecret::kube {

Result<std::string> ReadLocalFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return Error("open " + path + ": " + text::LowerFirstAscii(ec.message()));
  if (std::filesystem::is_directory(status)) return Error("read " + path + ": is a directory");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : EACCES;
    return Error("open " + path + ": " + text::LowerFirstAscii(std::strerror(code)));
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error("read " + path + ": input/output error");
  return std::move(content).str();
}

bool LocalFileMissing(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace regsecret::kube
