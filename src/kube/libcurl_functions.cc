// libcurl's functions as the program calls them, forwarded to the library
// opened on first use (see network_libraries.h).

#include <curl/curl.h>

#include <cstdarg>

#include "kube/loaded_library.h"
#include "kube/network_libraries.h"
#include "network_library_files.h"

namespace regsecret::kube {
namespace {

// The functions of the library that the program calls.
struct Functions {
  decltype(&::curl_global_init) curl_global_init = nullptr;
  decltype(&::curl_easy_init) curl_easy_init = nullptr;
  decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
  decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
  decltype(&::curl_easy_reset) curl_easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
  decltype(&::curl_easy_escape) curl_easy_escape = nullptr;
  decltype(&::curl_free) curl_free = nullptr;
  decltype(&::curl_share_init) curl_share_init = nullptr;
  decltype(&::curl_share_setopt) curl_share_setopt = nullptr;
  decltype(&::curl_slist_append) curl_slist_append = nullptr;
  decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
};

// The library, opened at the first call and never closed: libcurl and the TLS library
// below it keep global state until exit.
const LoadedLibrary<Functions>& library() {
  static const auto* instance = new LoadedLibrary<Functions>(
      OpenLibrary<Functions>(REGSECRET_LIBCURL_FILE, [](auto& find, Functions& f) {
// Names each function once, so that a slot cannot get another's address.
#define REGSECRET_FIND(name) find(f.name, #name)
        REGSECRET_FIND(curl_global_init);
        REGSECRET_FIND(curl_easy_init);
        REGSECRET_FIND(curl_easy_setopt);
        REGSECRET_FIND(curl_easy_perform);
        REGSECRET_FIND(curl_easy_getinfo);
        REGSECRET_FIND(curl_easy_reset);
        REGSECRET_FIND(curl_easy_cleanup);
        REGSECRET_FIND(curl_easy_strerror);
        REGSECRET_FIND(curl_easy_escape);
        REGSECRET_FIND(curl_free);
        REGSECRET_FIND(curl_share_init);
        REGSECRET_FIND(curl_share_setopt);
        REGSECRET_FIND(curl_slist_append);
        REGSECRET_FIND(curl_slist_free_all);
#undef REGSECRET_FIND
      }));
  return *instance;
}

// The functions, or nullptr when the library could not be opened.
const Functions* libcurl() { return library().usable(); }

}  // namespace

Result<void> LoadLibcurl() { return library().status; }

}  // namespace regsecret::kube

using regsecret::kube::libcurl;

CURLcode curl_global_init(long flags) {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_easy_init() : nullptr;
}

// These three take their variadic argument after an enum, as libcurl's
// declarations say (and as libcurl's own definitions in C do). C++ promotes
// such an enum, so clang warns that va_start's behaviour is undefined by the
// standard; on every ABI we build for the enum is passed as an int.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// A variadic call cannot be passed on as it is: the one argument is read with
// the type that libcurl encodes in the option's number, as libcurl itself
// reads it, and passed on with that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const auto* f = libcurl();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = f->curl_easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = f->curl_easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Every callback type has the representation of any other function pointer.
    code = f->curl_easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = f->curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = f->curl_easy_setopt(handle, option, va_arg(args, curl_blob*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto* f = libcurl();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode code = f->curl_easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

void curl_easy_reset(CURL* handle) {
  if (const auto* f = libcurl()) f->curl_easy_reset(handle);
}

void curl_easy_cleanup(CURL* handle) {
  if (const auto* f = libcurl()) f->curl_easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const auto* f = libcurl();
  if (f != nullptr) return f->curl_easy_strerror(code);
  return regsecret::kube::library().status.error().message().c_str();
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_easy_escape(handle, text, length) : nullptr;
}

void curl_free(void* pointer) {
  if (const auto* f = libcurl()) f->curl_free(pointer);
}

CURLSH* curl_share_init() {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  const auto* f = libcurl();
  if (f == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode code;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      code = f->curl_share_setopt(share, option, va_arg(args, int));  // a curl_lock_data
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      code = f->curl_share_setopt(share, option, va_arg(args, void (*)()));
      break;
    default:
      code = f->curl_share_setopt(share, option, va_arg(args, void*));
      break;
  }
  va_end(args);
  return code;
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto* f = libcurl();
  return f != nullptr ? f->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto* f = libcurl()) f->curl_slist_free_all(list);
}
