#include <windows.h>

#include <cstddef>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/console_kind.h"
#include "platform/std_handle_win32.h"

namespace regsecret::platform {
namespace {


// mintty's pipes are named \{cygwin,msys}-<16 hex digits>-pty<N>-{from,to}-master.
bool isPtyPipeName(const std::wstring& name) {
  std::wstring::size_type pos = 0;
  auto take = [&](const std::wstring& word) {
    if (name.compare(pos, word.size(), word) != 0) return false;
    pos += word.size();
    return true;
  };
  if (!take(L"\\cygwin-") && !take(L"\\msys-")) return false;
  std::wstring::size_type hex_start = pos;
  while (pos < name.size() && iswxdigit(name[pos])) ++pos;
  if (pos == hex_start || !take(L"-pty")) return false;
  std::wstring::size_type digits_start = pos;
  while (pos < name.size() && iswdigit(name[pos])) ++pos;
  if (pos == digits_start || !take(L"-")) return false;
  if (!take(L"from") && !take(L"to")) return false;
  return take(L"-master") && pos == name.size();
}

}  // namespace

bool OnWindows() { return true; }

bool IsCygwinTerminal(StdStream stream) {
  HANDLE handle = StdHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  std::size_t room = (buffer.size() - offsetof(FILE_NAME_INFO, FileName)) / sizeof(WCHAR);
  std::size_t length = info->FileNameLength / sizeof(WCHAR);
  std::wstring name(info->FileName, length < room ? length : room);
  return isPtyPipeName(name);
}

bool InWindowsTerminal(const Env& env) { return !env.Get("WT_SESSION").empty(); }

}  // namespace regsecret::platform
