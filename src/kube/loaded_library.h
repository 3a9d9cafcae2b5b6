#ifndef REGSECRET_KUBE_LOADED_LIBRARY_H_
#define REGSECRET_KUBE_LOADED_LIBRARY_H_

#include <optional>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "platform/shared_library.h"

namespace regsecret::kube {

// A library opened at run time with the functions taken from it. `status`
// is the first failure: the library not opening, or a function missing.
template <typename Functions>
struct LoadedLibrary {
  std::optional<platform::SharedLibrary> file;
  Result<void> status;
  Functions functions;

  // The functions, or nullptr when the library is not usable.
  const Functions* usable() const { return status.ok() ? &functions : nullptr; }
};

// Opens `file_name` and fills the functions: `find_all(find, functions)`
// calls `find(functions.member, "symbol")` for each one.
template <typename Functions, typename FindAll>
LoadedLibrary<Functions> OpenLibrary(const char* file_name, FindAll find_all) {
  LoadedLibrary<Functions> library;
  Result<platform::SharedLibrary> file = platform::SharedLibrary::Open(file_name);
  if (!file.ok()) {
    library.status = file.error();
    return library;
  }
  library.file = std::move(*file);
  auto find = [&library](auto& function, const char* name) {
    auto found = library.file->template Function<std::remove_reference_t<decltype(function)>>(name);
    if (found.ok()) {
      function = *found;
    } else if (library.status.ok()) {
      library.status = found.error();
    }
  };
  find_all(find, library.functions);
  return library;
}

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_LOADED_LIBRARY_H_
