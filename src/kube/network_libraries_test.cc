#include "kube/network_libraries.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kube/curl_pool.h"
#include "testing/result_assertions.h"

namespace regsecret::kube {
namespace network_libraries_test {
namespace {

size_t appendTo(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

TEST(NetworkLibrariesTest, BothLibrariesLoadWithEveryFunction) {
  EXPECT_OK(LoadNetworkLibraries());
  EXPECT_STREQ("No error", curl_easy_strerror(CURLE_OK));
  EXPECT_STREQ("certificate has expired",
               X509_verify_cert_error_string(X509_V_ERR_CERT_HAS_EXPIRED));
}

// curl_easy_setopt and curl_easy_getinfo take their last argument through
// "...": each kind must reach libcurl with its value intact.
TEST(NetworkLibrariesTest, EveryKindOfOptionArgumentArrivesIntact) {
  std::string file = ::testing::TempDir() + "network_libraries_test_XXXXXX";
  int fd = mkstemp(file.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, write(fd, "hello", 5));
  close(fd);
  ASSERT_OK(LoadLibcurl());
  CurlEasy easy(curl_easy_init());
  ASSERT_NE(nullptr, easy);
  CURL* handle = easy.get();

  // Numbers: libcurl rejects values out of range, so a garbled one shows.
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L));
  EXPECT_EQ(CURLE_BAD_FUNCTION_ARGUMENT, curl_easy_setopt(handle, CURLOPT_TIMEOUT, -1L));
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1}));
  EXPECT_EQ(CURLE_BAD_FUNCTION_ARGUMENT,
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-2}));

  // An object pointer goes in and comes back out.
  int marker = 0;
  char* back = nullptr;
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_PRIVATE, &marker));
  EXPECT_EQ(CURLE_OK, curl_easy_getinfo(handle, CURLINFO_PRIVATE, &back));
  EXPECT_EQ(static_cast<void*>(&marker), static_cast<void*>(back));

  // A blob, strings, and a callback with its data, used by a whole transfer.
  const char pem[] = "not a certificate";
  curl_blob blob{const_cast<char*>(pem), sizeof pem - 1, CURL_BLOB_COPY};
  std::string url = "file://" + file;
  std::string body;
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob));
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendTo));
  EXPECT_EQ(CURLE_OK, curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body));
  EXPECT_EQ(CURLE_OK, curl_easy_perform(handle));
  EXPECT_EQ("hello", body);
  unlink(file.c_str());
}

}  // namespace
}  // namespace network_libraries_test
}  // namespace regsecret::kube
