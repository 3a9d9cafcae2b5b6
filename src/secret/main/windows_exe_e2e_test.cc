// The Windows executable (registry-secret.exe, cross-built by
// scripts/build-windows.sh) run under Wine against the same cluster as the
// Linux build: each command must give the same standard output,
// standard error and exit status on both, and leave the cluster the same.
// Without a Windows executable (REGSECRET_WINDOWS_EXE) the tests are skipped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"
#include "testing/tls_echo_server.h"

namespace regsecret {
namespace windows_exe_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;

const std::string kWindowsExe = REGSECRET_WINDOWS_EXE;
const std::string kWine = REGSECRET_WINE;

// A Linux path as the Windows program sees it: Wine maps the root to Z:.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

RunOptions withKubeconfig(std::string path) {
  RunOptions options;
  options.kubeconfig = std::move(path);
  return options;
}

class WindowsExeE2ETest : public testing::RegistryE2ETest {
 protected:
  void SetUp() override {
    if (kWindowsExe.empty() || kWine.empty()) {
      GTEST_SKIP() << "no Windows executable or no Wine configured (REGSECRET_WINDOWS_EXE)";
    }
    RegistryE2ETest::SetUp();
  }

  // Runs registry-secret.exe under Wine in the setting Run gives the Linux
  // build, with the kubeconfig and home folder named the Windows way.
  ProcessResult RunWindows(std::vector<std::string> args, RunOptions options = {}) {
    underWine(args, options);
    return Run(args, options);
  }
  // The same run, started and left to the caller.
  std::unique_ptr<testing::Subprocess> StartWindows(std::vector<std::string> args, RunOptions options = {}) {
    underWine(args, options);
    return Start(args, options);
  }

 private:
  void underWine(std::vector<std::string>& args, RunOptions& options) {
    options.executable = kWine;
    options.kubeconfig =
        windowsPath(options.kubeconfig.empty() ? Cluster().kubeconfig() : options.kubeconfig);
    options.env["HOME"] = windowsPath(Cluster().dir());
    options.env.emplace("WINEDEBUG", "-all");
    // Wine finds its prefix through HOME unless told: name the one the
    // Windows build keeps beside the executable (the test command sets it too).
    if (std::getenv("WINEPREFIX") == nullptr) {
      options.env.emplace("WINEPREFIX",
                          (std::filesystem::path(kWindowsExe).parent_path() / "wine").string());
    }
    args.insert(args.begin(), kWindowsExe);
  }

 protected:
  // A kubeconfig with one cluster at the server's address and one user; the
  // lines are those of the cluster's and the user's blocks. `path_of` names
  // files in the form the program that reads it expects.
  template <typename PathOf>
  std::string writeKubeconfig(const std::string& name, const std::vector<std::string>& cluster,
                              const std::vector<std::string>& user, PathOf path_of) {
    std::string text = "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n";
    text += "    server: " + Cluster().url() + "\n";
    for (const std::string& line : cluster) text += "    " + line + "\n";
    text += "users:\n- name: u\n  user:\n";
    for (const std::string& line : user) text += "    " + line + "\n";
    text += "contexts:\n- name: x\n  context: {cluster: c, user: u}\ncurrent-context: x\n";
    for (std::string::size_type at; (at = text.find("@DIR@")) != std::string::npos;) {
      text.replace(at, 5, path_of(Cluster().dir()));
    }
    return WriteFile(name, text);
  }
};

TEST_F(WindowsExeE2ETest, CommandsWithoutAClusterPrintTheSameBytes) {
  const std::vector<std::vector<std::string>> cases = {
      {"version"},
      {"--help"},
      {"info"},
      {"registry", "add", "--help"},
      {"registry", "list", "-h"},
      {"help", "registry", "delete"},
      {"nosuch"},
      {"registry", "add"},
      {"registry", "delete", "a", "b"},
      {"registry", "list", "--no-such-flag"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ExpectSameRun(Run(args), RunWindows(args));
  }
}

// Ctrl+C on a console (Wine makes one of a terminal) while the server has
// stopped sending: the console control handler shows the cursor and blanks
// the spinner line, and the process ends at once.
TEST_F(WindowsExeE2ETest, CtrlCOnAConsoleEndsAStalledListWithTheTerminalRestored) {
  SKIP_UNLESS_TEST_API_SERVER("stops sending in the middle of an answer");
  for (const char* name : {"reg-1", "reg-2", "reg-3"}) {
    Preload(RegistrySecretJson("team-a", name, PayloadJson("reg.example.com", "u", "p")));
  }
  const std::string list_path = "/api/v1/namespaces/team-a/secrets";
  StallAnswer(list_path, 400);  // inside the first item
  RunOptions options;
  options.terminal = true;
  std::unique_ptr<testing::Subprocess> child =
      StartWindows({"registry", "list", "-n", "team-a"}, options);
  ASSERT_NE(nullptr, child);
  ASSERT_OK(child->WaitForOutput("Retrieving registry secrets...", 0, std::chrono::seconds(60)));
  ASSERT_TRUE(WaitForFaultedRequest(list_path));
  child->Write("\x03");
  ProcessResult run = child->Finish(std::chrono::seconds(30));
  EXPECT_FALSE(run.timed_out);
  // Windows ends it with STATUS_CONTROL_C_EXIT; Wine reports 0 for that.
  // What the terminal shows, Wine's console's own sequences taken out: after
  // the interrupt the spinner line is blanked, and no sequence of ours shows
  // as text.
  const std::string shown = std::regex_replace(run.out, std::regex("\x1b\\[[?0-9;]*[A-Za-z]"), "");
  const std::size_t interrupt = shown.find("^C");
  ASSERT_NE(interrupt, std::string::npos) << shown;
  EXPECT_NE(shown.find("\r" + std::string(33, ' ') + "\r", interrupt), std::string::npos) << shown;
  EXPECT_NE(run.out.rfind("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(shown.find("[?25"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("reg-1"), std::string::npos) << shown;
}

// A password typed on a console is read from the console's input, up to the
// Enter key, and stored. (Echo off cannot be seen here: Wine leaves the
// terminal's own echo on whatever the console's mode says.)
TEST_F(WindowsExeE2ETest, PasswordTypedOnAConsoleIsReadAndStored) {
  RunOptions options;
  options.terminal = true;
  // Wine's console draws the prompt's last space as a line clear.
  options.steps = {{"Password:", "typed pw\r"}};
  ProcessResult run = RunWindows({"registry", "add", "new", "-n", "team-a", "--server", "r.example",
                                  "--username", "u", "--password-stdin", "-y"},
                                 options);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(PayloadJson("r.example", "u", "typed pw"), StoredPayload("team-a", "new"));
}

TEST_F(WindowsExeE2ETest, AddUpdateAndDeleteWorkAsOnLinux) {
  const std::string password_file = WriteFile("password", "s3cret-pw");
  struct Step {
    std::vector<std::string> args;
    bool password_file = false;  // --password-file is added, in each program's form
  };
  const Step steps[] = {
      {{"registry", "add", "creds", "--server", "r.example.com", "--username", "u", "-n",
        "team-a", "--export-to-all-namespaces", "-y"},
       true},
      {{"registry", "update", "creds", "--username", "u2", "-n", "team-a", "-y"}, true},
      {{"registry", "update", "creds", "--export-to-all-namespaces=false", "-n", "team-a", "-y"}},
      {{"registry", "delete", "creds", "-n", "team-a", "-y"}},
      {{"registry", "delete", "creds", "-n", "team-a", "-y"}},
  };
  std::vector<ProcessResult> linux_runs;
  std::vector<std::string> linux_payloads;
  for (bool windows : {false, true}) {
    ResetCluster();
    int n = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE((windows ? "windows step " : "linux step ") + std::to_string(n));
      std::vector<std::string> args = step.args;
      if (step.password_file) {
        args.push_back("--password-file");
        args.push_back(windows ? windowsPath(password_file) : password_file);
      }
      ProcessResult run = windows ? RunWindows(args) : Run(args);
      std::string payload = StoredPayload("team-a", "creds");
      if (!windows) {
        EXPECT_EQ(0, run.exit_code) << run.err;
        linux_runs.push_back(run);
        linux_payloads.push_back(payload);
      } else {
        ExpectSameRun(linux_runs[n], run);
        EXPECT_EQ(linux_payloads[n], payload);
        ExpectPasswordNowhere("s3cret-pw", run);
      }
      ++n;
    }
  }
  EXPECT_EQ(PayloadJson("r.example.com", "u", "s3cret-pw"), linux_payloads[0]);
}

TEST_F(WindowsExeE2ETest, ListPrintsTheSameInEveryFormat) {
  SKIP_UNLESS_OWN_CLUSTER("hold creation times in the past");
  using std::chrono::hours;
  const std::string created = testing::CreatedAgo(hours(5));
  const std::string payload = PayloadJson("reg.example.com", "u", "p");
  Preload({RegistrySecretJson("team-a", "alpha", payload, created),
           RegistrySecretJson("team-b", "beta", PayloadJson("ü.example.com", "ü", "p"), created),
           SecretExportJson("team-a", "alpha")});
  for (const char* format : {"table", "listtable", "json", "yaml"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> args = {"registry", "list", "-A", "-o", format};
    ProcessResult linux_run = Run(args);
    EXPECT_EQ(0, linux_run.exit_code) << linux_run.err;
    ExpectSameRun(linux_run, RunWindows(args));
  }
}

// The cluster is reached by IP address (127.0.0.1), so the server certificate
// must match an IP-address entry.
TEST_F(WindowsExeE2ETest, TlsAndCredentialsFromTheKubeconfigWorkAsOnLinux) {
  Result<std::unique_ptr<testing::TestCertificates>> certs = testing::TestCertificates::Make();
  ASSERT_OK(certs);
  Result<std::string> ca = Cluster().CaPem();
  if (!ca.ok() && !Cluster().own()) GTEST_SKIP() << ca.error().message();
  ASSERT_OK(ca);
  Result<std::string> token = Cluster().AdminToken();
  ASSERT_OK(token);
  const std::string other_ca = WriteFile("other-ca.crt", [&] {
    std::ifstream in((*certs)->Path("other-ca.crt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  WriteFile("ca.crt", *ca);
  Result<std::string> admin = Cluster().AdminCertificateKubeconfig();
  if (!admin.ok() && Cluster().own()) ASSERT_OK(admin);
  struct Case {
    const char* name;
    std::vector<std::string> cluster;
    std::vector<std::string> user;
    bool works;
  };
  const Case cases[] = {
      {"CA from a file and a bearer token",
       {"certificate-authority: @DIR@/ca.crt"},
       {"token: " + *token},
       true},
      {"CA inline and a bearer token",
       {"certificate-authority-data: " + Base64Encode(*ca)},
       {"token: " + *token},
       true},
      {"another CA", {"certificate-authority: @DIR@/other-ca.crt"}, {"token: " + *token}, false},
  };
  // A cluster in use holds objects of its own, whose ages may tick between
  // the two runs: there the list is of a namespace of the tests.
  const std::vector<std::string> args = Cluster().own()
                                            ? std::vector<std::string>{"registry", "list", "-A"}
                                            : std::vector<std::string>{"registry", "list", "-n", "team-a"};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    auto linux_path = [](const std::string& path) { return path; };
    RunOptions linux_options = withKubeconfig(
        writeKubeconfig("linux-" + std::to_string(n), c.cluster, c.user, linux_path));
    RunOptions windows_options = withKubeconfig(
        writeKubeconfig("windows-" + std::to_string(n), c.cluster, c.user, windowsPath));
    ProcessResult linux_run = Run(args, linux_options);
    EXPECT_EQ(c.works ? 0 : 1, linux_run.exit_code) << linux_run.err;
    ExpectSameRun(linux_run, RunWindows(args, windows_options));
  }
  // An administrator's kubeconfig with the CA, the client certificate and its
  // key all inline (the *-data fields).
  if (!admin.ok()) GTEST_SKIP() << "the rest: " << admin.error().message();
  RunOptions inline_options = withKubeconfig(WriteFile("admin-inline", *admin));
  ProcessResult linux_run = Run(args, inline_options);
  EXPECT_EQ(0, linux_run.exit_code) << linux_run.err;
  ExpectSameRun(linux_run, RunWindows(args, inline_options));
}

}  // namespace
}  // namespace windows_exe_e2e_test
}  // namespace regsecret
