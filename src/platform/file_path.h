#ifndef REGSECRET_PLATFORM_FILE_PATH_H_
#define REGSECRET_PLATFORM_FILE_PATH_H_

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace regsecret::platform {

// Paths travel through the program as UTF-8 text; these turn them into
// std::filesystem paths and back. On Windows a path made from a plain
// std::string would be read in the ANSI code page and a file with other
// characters in its name could not be opened: there the text is read as
// UTF-8, and files are opened by their wide names. Elsewhere the bytes are
// the path.
std::filesystem::path FilePath(std::string_view utf8);
std::string FilePathText(const std::filesystem::path& path);

// std::fopen with a UTF-8 path (on Windows by its wide name); errno tells
// why it failed.
std::FILE* OpenFile(const std::string& utf8_path, const char* mode);

// Whether the owner may write in the folder, as its mode or attributes say
// (not whether a write would succeed). On Windows the C runtime reports
// every folder as writable, so the read-only attribute decides there.
bool FolderIsWritable(const std::filesystem::path& folder,
                      const std::filesystem::file_status& status);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_FILE_PATH_H_
