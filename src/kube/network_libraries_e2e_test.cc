// libcurl and libcrypto are opened when a cluster is first reached. The real
// executable is run under the dynamic loader's own trace (LD_DEBUG=files),
// which lists every shared library the process loads, so the check needs no
// hook in the program. That connecting still works through the libraries
// opened on demand is what the transport and client end-to-end tests show:
// no test binary links libcurl or OpenSSL either.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/result_assertions.h"

namespace regsecret::kube {
namespace network_libraries_e2e_test {
namespace {

// The libraries named in the loader's trace: "file=libc.so.6 [0];  needed by ...".
std::set<std::string> loadedLibraries(const std::string& trace) {
  std::set<std::string> names;
  for (size_t at = trace.find("file="); at != std::string::npos; at = trace.find("file=", at)) {
    at += 5;
    names.insert(trace.substr(at, trace.find_first_of(" \n", at) - at));
  }
  return names;
}

TEST(NetworkLibrariesE2ETest, CommandsThatDoNotConnectStartWithoutThem) {
  const std::vector<std::vector<std::string>> commands = {
      {"version"},  {"--help"}, {"registry", "--help"},
      {"describe"}, {"info"},   {"completion", "bash"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testing::ProcessOptions options;
    options.executable = REGSECRET_BINARY;
    options.args = args;
    options.env["LD_DEBUG"] = "files";
    options.unset_env = {"LD_DEBUG_OUTPUT", "KUBECONFIG", "ZOL_CLI_LOG_LEVEL"};
    Result<testing::ProcessResult> run = testing::RunProcess(options);
    ASSERT_OK(run);
    EXPECT_EQ(0, run->exit_code) << run->err;
    std::set<std::string> loaded = loadedLibraries(run->err);
    ASSERT_THAT(loaded, ::testing::Contains("libc.so.6")) << "no loader trace in:\n" << run->err;
    for (const std::string& library : loaded) {
      EXPECT_THAT(library, ::testing::Not(::testing::AnyOf(::testing::HasSubstr("libcurl"),
                                                           ::testing::HasSubstr("libssl"),
                                                           ::testing::HasSubstr("libcrypto"))));
    }
  }
}

}  // namespace
}  // namespace network_libraries_e2e_test
}  // namespace regsecret::kube
