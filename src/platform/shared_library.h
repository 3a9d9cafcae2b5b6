#ifndef REGSECRET_PLATFORM_SHARED_LIBRARY_H_
#define REGSECRET_PLATFORM_SHARED_LIBRARY_H_

#include <string>

#include "base/result.h"

namespace regsecret::platform {

// A shared library opened at run time (dlopen; LoadLibrary on Windows) and
// the addresses of its functions. Owns the handle and closes it when
// destroyed; move-only. Callers that hand out the library's functions keep
// the object until exit. Safe across threads once opened.
class SharedLibrary {
 public:
  // Opens the library by its file name as the system loader searches for it
  // ("libcurl.so.4"), or by a path. Every symbol is bound at once, so a
  // library that opens is complete. Once opened, a library stays loaded until
  // the process ends, whatever happens to this object.
  static Result<SharedLibrary> Open(const std::string& file_name);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  const std::string& file_name() const { return file_name_; }

  // The address of an exported function or object, searched in this
  // library and the libraries it depends on.
  Result<void*> Symbol(const char* name) const;

  // Symbol() as a pointer to a function of type F.
  template <typename F>
  Result<F> Function(const char* name) const {
    Result<void*> address = Symbol(name);
    if (!address.ok()) return address.error();
    return reinterpret_cast<F>(*address);
  }

 private:
  SharedLibrary(std::string file_name, void* handle)
      : file_name_(std::move(file_name)), handle_(handle) {}

  std::string file_name_;
  void* handle_ = nullptr;
};

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SHARED_LIBRARY_H_
