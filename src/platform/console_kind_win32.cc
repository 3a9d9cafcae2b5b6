/*
 * Recognises a mintty terminal by asking Windows for the name of the pipe behind a standard stream
 * and matching it as UTF-8 with IsCygwinPtyPipeName.
 */
#include <windows.h>

#include <cstddef>
#include <vector>

#include "platform/console_kind.h"
#include "platform/std_handle_win32.h"
#include "platform/utf8_win32.h"

namespace regsecret::platform {

bool OnWindows() { return true; }

bool IsCygwinTerminal(StdStream stream) {
  HANDLE handle = StdHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // FILE_NAME_INFO ends in a name of variable length, hence the extra room; a name that does not
  // fit makes the query fail, which counts as false.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  std::size_t room = (buffer.size() - offsetof(FILE_NAME_INFO, FileName)) / sizeof(WCHAR);
  // FileNameLength counts bytes and the name has no terminator, so the length is converted to
  // characters and capped at the buffer's room.
  std::size_t length = info->FileNameLength / sizeof(WCHAR);
  return IsCygwinPtyPipeName(
      NarrowToUtf8(std::wstring_view(info->FileName, length < room ? length : room)));
}

bool InWindowsTerminal(const Env& env) { return !env.Get("WT_SESSION").empty(); }

}  // namespace regsecret::platform
