// The arm64 executable of the release (cross-built with Debian's
// aarch64-linux-gnu toolchain) run under qemu-aarch64-static against the
// same cluster as this build: each command must give the same standard
// output, standard error and exit status, and leave the cluster the same.
// Without an arm64 executable (REGSECRET_ARM64_EXE) the tests are skipped.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace arm64_exe_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;
using testing::RunOptions;

const std::string kArm64Exe = REGSECRET_ARM64_EXE;
const std::string kQemu = REGSECRET_QEMU_AARCH64;

class Arm64ExeE2ETest : public testing::RegistryE2ETest {
 protected:
  void SetUp() override {
    if (kArm64Exe.empty() || kQemu.empty()) {
      GTEST_SKIP() << "no arm64 executable or no qemu-aarch64-static (REGSECRET_ARM64_EXE)";
    }
    RegistryE2ETest::SetUp();
  }

  // The same run as Run(), of the arm64 executable under qemu.
  ProcessResult RunArm64(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), kArm64Exe);
    options.executable = kQemu;
    return Run(args, options);
  }
};

TEST_F(Arm64ExeE2ETest, CommandsWithoutAClusterPrintTheSameBytes) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"version"}, {"info"}, {"--help"},
                                             {"registry", "add", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProcessResult here = Run(args);
    EXPECT_EQ(0, here.exit_code);
    ProcessResult arm64 = RunArm64(args);
    if (args[0] == "info") {
      // The one difference: the processor it was built for.
      const std::string here_arch = "\"binaryArch\":\"amd64\"";
      const size_t at = arm64.out.find("\"binaryArch\":\"arm64\"");
      ASSERT_NE(std::string::npos, at) << arm64.out;
      arm64.out.replace(at, here_arch.size(), here_arch);
    }
    ExpectSameRun(here, arm64);
  }
}

// add, update, list -A -o json and delete: the same output and the same
// cluster state after each step.
TEST_F(Arm64ExeE2ETest, AddUpdateListAndDeleteWorkAsHere) {
  const std::string password_file = WriteFile("password", "s3cret-pw");
  const std::vector<std::vector<std::string>> steps = {
      {"registry", "add", "creds", "--server", "r.example.com", "--username", "u", "-n", "team-a",
       "--password-file", password_file, "--export-to-all-namespaces", "-y"},
      {"registry", "update", "creds", "--username", "u2", "-n", "team-a", "--password-file",
       password_file, "-y"},
      {"registry", "list", "-A", "-o", "json"},
      {"registry", "update", "creds", "--export-to-all-namespaces=false", "-n", "team-a", "-y"},
      {"registry", "delete", "creds", "-n", "team-a", "-y"},
  };
  std::vector<ProcessResult> runs;
  std::vector<nlohmann::json> states;
  for (bool arm64 : {false, true}) {
    ResetCluster();
    for (size_t n = 0; n < steps.size(); ++n) {
      SCOPED_TRACE((arm64 ? "arm64 step " : "step ") + std::to_string(n));
      ProcessResult run = arm64 ? RunArm64(steps[n]) : Run(steps[n]);
      // What is stored, without what the server stamps anew on each write.
      nlohmann::json state = StoredObjects();
      for (nlohmann::json& kind : state) {
        for (nlohmann::json& object : kind) {
          for (const char* stamp : {"uid", "resourceVersion", "creationTimestamp",
                                    "managedFields", "generation"}) {
            object["metadata"].erase(stamp);
          }
        }
      }
      if (n == 1) {
        EXPECT_EQ(PayloadJson("r.example.com", "u2", "s3cret-pw"), StoredPayload("team-a", "creds"));
      }
      // The list's ages count the seconds since the add, which take longer
      // under an emulator.
      run.out = std::regex_replace(run.out, std::regex("\"age\": \"[0-9]+s\""), "\"age\": \"Ns\"");
      if (!arm64) {
        EXPECT_EQ(0, run.exit_code) << run.err;
        runs.push_back(run);
        states.push_back(state);
      } else {
        ExpectSameRun(runs[n], run);
        EXPECT_EQ(states[n], state);
        ExpectPasswordNowhere("s3cret-pw", run);
      }
    }
  }
}

}  // namespace
}  // namespace arm64_exe_e2e_test
}  // namespace regsecret
