#include "kube/local_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace regsecret::kube {
namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Result<std::string> ReadLocalFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return Error("open " + path + ": " + lowerFirst(ec.message()));
  if (std::filesystem::is_directory(status)) return Error("read " + path + ": is a directory");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : EACCES;
    return Error("open " + path + ": " + lowerFirst(std::strerror(code)));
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
