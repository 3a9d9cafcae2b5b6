#ifndef REGSECRET_KUBE_NETWORK_LIBRARIES_H_
#define REGSECRET_KUBE_NETWORK_LIBRARIES_H_

#include "base/result.h"

namespace regsecret::kube {

// libcurl and libcrypto are not linked into the program: each is opened the
// first time one of its functions is called, and kept until exit. Linked,
// the dynamic loader would map and relocate libcurl's thirty-odd dependent
// libraries at every start, which costs more than a whole `version` or
// `--help` run that never reaches a cluster.
//
// The functions the program uses are defined under their own names (in
// libcurl_functions.cc and libcrypto_functions.cc), so callers include
// <curl/curl.h> or the OpenSSL headers and call them as usual. Each forwards
// to the library's function. If the library cannot be opened, each returns
// the library's own value for a failure (CURLE_FAILED_INIT, a null pointer,
// 0), and the text functions (curl_easy_strerror,
// X509_verify_cert_error_string) give the reason it could not be opened.
// Calling a function the lists do not name is a link error. The definitions
// must stay out of the executable's dynamic symbol table (no -rdynamic):
// there they would also catch the libraries' calls among themselves, from
// inside the dlopen that is loading them.
//
// With REGSECRET_LINK_NETWORK_LIBRARIES (the default for Windows, whose
// executable is linked from static libraries) the libraries are linked in
// instead, the forwarding files are left out, and loading cannot fail
// (network_libraries_linked.cc).

// Opens the library, once per process, and finds every function used; the
// error names the library and what is missing. Safe across threads.
Result<void> LoadLibcurl();
Result<void> LoadLibcrypto();

// Both, libcurl first. Called when a transport is made, so that a missing or
// incomplete library is a clear error there rather than a failed request.
inline Result<void> LoadNetworkLibraries() {
  if (Result<void> curl = LoadLibcurl(); !curl.ok()) return curl;
  return LoadLibcrypto();
}

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_NETWORK_LIBRARIES_H_
