/*
 * Exercises opening, moving and symbol lookup on the real library named by REGSECRET_LIBCURL_FILE,
 * then checks the wording of both kinds of failure.
 */
#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "network_library_files.h"
#include "testing/result_assertions.h"

namespace regsecret::platform {
namespace shared_library_test {
namespace {

using ::testing::StartsWith;

TEST(SharedLibraryTest, FunctionsStayCallableAfterTheLibraryIsMoved) {
  Result<SharedLibrary> opened = SharedLibrary::Open(REGSECRET_LIBCURL_FILE);
  ASSERT_OK(opened);
  // The move leaves a null handle in the opened result, so only this object closes the library and
  // lookups have to go through it.
  SharedLibrary library = std::move(*opened);
  EXPECT_EQ(REGSECRET_LIBCURL_FILE, library.file_name());
  Result<char* (*)()> version = library.Function<char* (*)()>("curl_version");
  ASSERT_OK(version);
  EXPECT_THAT(std::string((*version)()), StartsWith("libcurl/"));
}

TEST(SharedLibraryTest, FailuresNameTheLibraryAndTheSymbol) {
  Result<SharedLibrary> missing = SharedLibrary::Open("libregsecret-none.so.1");
  ASSERT_FALSE(missing.ok());
  // Only the prefix is compared, because the loader's reason after it varies between systems.
  EXPECT_THAT(missing.error().message(), StartsWith("cannot load 'libregsecret-none.so.1': "));

  Result<SharedLibrary> library = SharedLibrary::Open(REGSECRET_LIBCURL_FILE);
  ASSERT_OK(library);
  Result<void*> symbol = library->Symbol("regsecret_no_such_function");
  ASSERT_FALSE(symbol.ok());
  EXPECT_EQ(
      std::string("'") + REGSECRET_LIBCURL_FILE + "' has no symbol 'regsecret_no_such_function'",
      symbol.error().message());
}

}  // namespace
}  // namespace shared_library_test
}  // namespace regsecret::platform
