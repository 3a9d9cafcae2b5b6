#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "platform/process.h"

namespace regsecret::platform {
namespace {

// A process snapshot, closed when it goes out of scope.
struct SnapshotHandle {
  HANDLE handle;
  ~SnapshotHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The image name of the process with the given id, or empty when unknown.
std::wstring imageNameOf(DWORD pid, DWORD* parent_pid) {
  SnapshotHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snapshot.handle == INVALID_HANDLE_VALUE) return L"";
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot.handle, &entry); ok;
       ok = Process32NextW(snapshot.handle, &entry)) {
    if (entry.th32ProcessID == pid) {
      if (parent_pid != nullptr) *parent_pid = entry.th32ParentProcessID;
      return entry.szExeFile;
    }
  }
  return L"";
}

}  // namespace

bool StartedFromDesktop() {
  DWORD parent = 0;
  imageNameOf(GetCurrentProcessId(), &parent);
  if (parent == 0) return false;
  return imageNameOf(parent, nullptr) == L"explorer.exe";
}

void SleepSeconds(int seconds) { Sleep(static_cast<DWORD>(seconds) * 1000); }

}  // namespace regsecret::platform
