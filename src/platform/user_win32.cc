/*
 * Finds the user's profile directory through the token of the current process and returns it as
 * UTF-8. The token is held by a small owner, so each return closes it.
 */
#include <userenv.h>
#include <windows.h>

#include <string>

#include "platform/user.h"

namespace regsecret::platform {
namespace {

std::string toUtf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // A length of -1 makes the count include the terminator: 1 means empty text and 0 a failure.
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Closes the process token whatever path leaves the function.
class TokenHandle {
 public:
  TokenHandle() = default;
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  ~TokenHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

Result<std::string> CurrentUserHomeDir() {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
    return Error("user: cannot open process token: error " + std::to_string(GetLastError()));
  }
  DWORD size = 0;
  // Called without a buffer only to learn the size, so its failure is expected and just the size
  // is checked.
  GetUserProfileDirectoryW(token.get(), nullptr, &size);
  if (size == 0) {
    return Error("user: cannot find the profile directory: error " +
                 std::to_string(GetLastError()));
  }
  std::wstring dir(size, L'\0');
  if (!GetUserProfileDirectoryW(token.get(), dir.data(), &size)) {
    return Error("user: cannot find the profile directory: error " +
                 std::to_string(GetLastError()));
  }
  // The buffer also holds the terminator; c_str() makes the conversion stop there.
  return toUtf8(dir.c_str());
}

}  // namespace regsecret::platform
