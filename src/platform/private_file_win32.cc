/*
 * Creates directories and writes files that only their owner may open, using the Win32 file calls.
 * Paths arrive as UTF-8 and pass through widen() before each call; OwnerOnly supplies the security
 * descriptor at creation, and writeAll() does the writing for both append and replace. Failures
 * come back as an Error built by systemError() from the last-error code, which has to be read
 * before another system call can overwrite it.
 */
#include <windows.h>
// sddl.h needs the declarations of windows.h.
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/owned_win32.h"
#include "platform/private_file.h"

namespace regsecret::platform {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return L"";
  // The first call only measures, the second fills. Lengths are explicit, so no terminator is
  // counted. Zero length is an error to this API, hence the early return.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string systemMessage(DWORD code) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string message = length > 0 ? std::string(buffer, length) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

Error systemError(std::string_view operation, const std::string& path, DWORD code) {
  return Error(std::string(operation) + " " + path + ": " + systemMessage(code));
}

// A protected DACL that grants full access to the object's owner only: the
// Windows form of modes 0700 and 0600. Inherited entries are blocked.
class OwnerOnly {
 public:
  OwnerOnly() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr)) {
      descriptor_.reset(descriptor);
    }
    attributes_.nLength = sizeof(attributes_);
    // Points into memory that descriptor_ owns, so the object must outlive the create call that
    // uses get().
    attributes_.lpSecurityDescriptor = descriptor_.get();
    attributes_.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  std::unique_ptr<void, LocalFreeDeleter> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

bool isDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all bits set, so the directory bit alone would also accept a missing
  // path.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes all of the text; the file stays open either way.
Result<void> writeAll(HANDLE file, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes 1, 1 and 0.5.
    DWORD chunk = text.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(text.size());
    if (!WriteFile(file, text.data(), chunk, &written, nullptr)) {
      return systemError("write", path, GetLastError());
    }
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<void> MakePrivateDirectories(const std::string& dir) {
  if (dir.empty() || isDirectory(widen(dir))) return {};
  std::string::size_type end = dir.find_last_not_of("/\\");
  if (end == std::string::npos) return {};
  std::string::size_type slash = dir.find_last_of("/\\", end);
  // Creates parents first and stops below a drive root. For "C:\a\b" the slash at 4 recurses into
  // "C:\a"; there the slash at 2 follows the colon, so the recursion ends.
  if (slash != std::string::npos && slash > 0 && dir[slash - 1] != ':') {
    Result<void> parent = MakePrivateDirectories(dir.substr(0, slash));
    if (!parent.ok()) return parent;
  }
  OwnerOnly owner_only;
  std::wstring wide = widen(dir);
  if (!CreateDirectoryW(wide.c_str(), owner_only.get())) {
    // Saved first because isDirectory() can change the last error. A directory that someone else
    // created in the meantime counts as success.
    DWORD code = GetLastError();
    if (isDirectory(wide)) return {};
    return systemError("mkdir", dir, code);
  }
  return {};
}

Result<void> AppendToPrivateFile(const std::string& path, std::string_view text) {
  OwnerOnly owner_only;
  // Append access puts each write at the end of the file. The owner-only descriptor applies just
  // when this call creates the file; an existing one keeps its own.
  HANDLE raw =
      CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  owner_only.get(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return systemError("open", path, GetLastError());
  std::unique_ptr<void, HandleCloser> file(raw);
  return writeAll(raw, text, path);
}

Result<void> ReplacePrivateFile(const std::string& path, std::string_view text) {
  // The temporary sits beside the target, so the final rename stays on one volume, and readers of
  // the path never see half-written text.
  const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount64()) + ".tmp";
  {
    OwnerOnly owner_only;
    HANDLE raw = CreateFileW(widen(temporary).c_str(), GENERIC_WRITE, 0, owner_only.get(),
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return systemError("create", temporary, GetLastError());
    std::unique_ptr<void, HandleCloser> file(raw);
    if (Result<void> written = writeAll(raw, text, temporary); !written.ok()) {
      // The handle was opened without sharing, so it must be closed before the file can be
      // deleted. The enclosing block closes it before the rename for the same reason.
      file.reset();
      DeleteFileW(widen(temporary).c_str());
      return written;
    }
  }
  if (!MoveFileExW(widen(temporary).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD code = GetLastError();
    DeleteFileW(widen(temporary).c_str());
    return systemError("rename", temporary, code);
  }
  return {};
}

}  // namespace regsecret::platform
