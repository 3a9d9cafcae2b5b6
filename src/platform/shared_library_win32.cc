#include <windows.h>

#include <utility>

#include "platform/shared_library.h"

namespace regsecret::platform {

Result<SharedLibrary> SharedLibrary::Open(const std::string& file_name) {
  // Only the application's folder and the system folders are searched, never
  // the current folder, so a DLL planted there is not picked up.
  HMODULE module = LoadLibraryExA(file_name.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                      LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  if (module == nullptr) {
    return Error("cannot load '" + file_name + "': error " + std::to_string(GetLastError()));
  }
  // Pinned: freeing the handle never unloads it, as on the other platforms.
  HMODULE pinned = nullptr;
  // (A module handle is its base address, an address inside the module.)
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(module), &pinned);
  return SharedLibrary(file_name, reinterpret_cast<void*>(module));
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : file_name_(std::move(other.file_name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    file_name_ = std::move(other.file_name_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

Result<void*> SharedLibrary::Symbol(const char* name) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) return Error("'" + file_name_ + "' has no symbol '" + name + "'");
  return reinterpret_cast<void*>(address);
}

}  // namespace regsecret::platform
