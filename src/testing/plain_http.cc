/*
 * Sends one blocking libcurl request on a handle that lives only for the call, and turns both
 * transport failures and unwanted statuses into an Error that names the method and URL.
 */
#include "testing/plain_http.h"

#include <curl/curl.h>

#include <memory>

namespace regsecret::testing {

Result<std::string> PlainHttp(const std::string& method, const std::string& url,
                              const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return Error("curl_easy_init failed");
  std::string answer;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    // curl keeps this pointer without copying, so `body` must stay alive until the transfer ends.
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // An empty string makes curl ignore proxy variables such as http_proxy, which could divert a
  // loopback request.
  curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION,
                   +[](char* data, size_t size, size_t count, void* sink) {
                     // Returning less than size * count would make curl abort the transfer.
                     static_cast<std::string*>(sink)->append(data, size * count);
                     return size * count;
                   });
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) return Error(method + " " + url + ": " + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return Error(method + " " + url + ": HTTP " + std::to_string(status) + ": " + answer);
  }
  return answer;
}

}  // namespace regsecret::testing
