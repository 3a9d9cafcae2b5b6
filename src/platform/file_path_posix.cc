/*
 * Passes path bytes through unchanged in both directions, with no encoding check.
 */
#include "platform/file_path.h"

namespace regsecret::platform {

std::filesystem::path FilePath(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string FilePathText(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const std::string& utf8_path, const char* mode) {
  return std::fopen(utf8_path.c_str(), mode);
}

// Looks only at the owner bit of the given status: 0755 gives true, 0555 false, whoever is asking.
bool FolderIsWritable(const std::filesystem::path&, const std::filesystem::file_status& status) {
  return (status.permissions() & std::filesystem::perms::owner_write) !=
         std::filesystem::perms::none;
}

}  // namespace regsecret::platform
