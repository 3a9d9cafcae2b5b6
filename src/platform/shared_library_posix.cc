#include <dlfcn.h>

#include <utility>

#include "platform/shared_library.h"

namespace regsecret::platform {

Result<SharedLibrary> SharedLibrary::Open(const std::string& file_name) {
  // RTLD_LOCAL: the library's symbols (and its dependencies') stay out of
  // the global scope, so they cannot bind to or replace anything else.
  // RTLD_NODELETE: closing never unloads it. Libraries such as libcurl's TLS
  // and directory-service dependencies set up global state when loaded that
  // no unload tears down; their memory must stay valid until exit.
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Error("cannot load '" + file_name +
                 "': " + (reason != nullptr ? reason : "unknown error"));
  }
  return SharedLibrary(file_name, handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : file_name_(std::move(other.file_name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    file_name_ = std::move(other.file_name_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

Result<void*> SharedLibrary::Symbol(const char* name) const {
  dlerror();  // a null address can be a valid value: only dlerror tells
  void* address = dlsym(handle_, name);
  if (address == nullptr && dlerror() != nullptr) {
    return Error("'" + file_name_ + "' has no symbol '" + name + "'");
  }
  return address;
}

}  // namespace regsecret::platform
