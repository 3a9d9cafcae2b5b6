/*
 * Converts between the program's UTF-8 text and the wide paths Windows uses.
 */
#include <windows.h>

#include "platform/file_path.h"
#include "platform/utf8_win32.h"

namespace regsecret::platform {

std::filesystem::path FilePath(std::string_view utf8) {
  // The char8_t element type is what makes the constructor decode UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FilePathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::FILE* OpenFile(const std::string& utf8_path, const char* mode) {
  return _wfopen(WidenUtf8(utf8_path).c_str(), WidenUtf8(mode).c_str());
}

bool FolderIsWritable(const std::filesystem::path& folder, const std::filesystem::file_status&) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // A folder whose attributes cannot be read, such as a missing one, counts as not writable.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

}  // namespace regsecret::platform
