/*
 * Runs ExecAuthenticator against a real child program and checks both the credentials it returns
 * and the traces the program leaves on disk. The fixture puts a copy of the fake plugin in a
 * folder of its own, with the wanted answer and exit code in files beside it, so these must be
 * written before Credentials() is called. The "input" file then shows what the plugin was sent,
 * and "runs" gains "arg1 blue|" per run, which tells a cached answer from a fresh one. The output
 * and time parsers are also tested directly, without a process.
 */
#include "kube/exec_credential.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace regsecret::kube {
namespace exec_credential_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The default for both Exec() and Answer(), so a test that names no version has a configuration
// and an answer that agree. Passing another version to just one of them makes the mismatch case.
constexpr char kV1[] = "client.authentication.k8s.io/v1";
constexpr char kV1beta1[] = "client.authentication.k8s.io/v1beta1";

class ExecCredentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders apart, so tests running at the same time don't overwrite
    // each other's answer or run count.
    dir_ = fs::path(::testing::TempDir()) /
           ("exec-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An interrupted earlier run may have left a "runs" file behind, and its old entries would be
    // counted as runs of this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A plugin that records its input and run count, then prints `answer`
  // and exits with `code` (src/testing/fake_exec_plugin_main.cc, copied
  // into the test's folder, where it reads and writes its files).
  std::string Plugin(const std::string& answer, int code = 0) {
    const fs::path path = pluginPath();
    // Opening the stream truncates the file, so a loop can call Plugin() again with another answer
    // while the executable stays in place.
    std::ofstream(dir_ / "answer", std::ios::binary) << answer;
    std::ofstream(dir_ / "code") << code;
    return path.string();
  }
  fs::path pluginPath() {
    const fs::path path = dir_ / fs::path(REGSECRET_FAKE_EXEC_PLUGIN).filename();
    // Tests ask for the path repeatedly, and copy_file without options fails when the target
    // already exists.
    if (!fs::exists(path)) fs::copy_file(REGSECRET_FAKE_EXEC_PLUGIN, path);
    return path;
  }
  // A file that doesn't exist reads as an empty string, so a plugin that never ran shows up as a
  // failed comparison, not as an exception.
  std::string Slurp(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The values are matched to the fields of ExecConfig by position, so reordering those fields
  // changes what is set here. The argument and the variable's value are the two parts of the "arg1
  // blue|" that the tests look for.
  static ExecConfig Exec(const std::string& command, const std::string& version = kV1) {
    return ExecConfig{version, command, {"arg1"}, {{"PLUGIN_COLOUR", "blue"}},
                      "",      false,   "Never",  ""};
  }
  // `status` is pasted in as raw JSON and must be a complete value: "{}" gives an answer whose
  // status is present but empty, which fails differently from one with no status at all.
  static std::string Answer(const std::string& status, const std::string& version = kV1) {
    return "{\"apiVersion\":\"" + version + "\",\"kind\":\"ExecCredential\",\"status\":" + status +
           "}";
  }

  fs::path dir_;
};

TEST_F(ExecCredentialTest, RunsThePluginWithItsInputAndReadsTheToken) {
  for (const char* version : {kV1, kV1beta1}) {
    SCOPED_TRACE(version);
    // Each version needs a new authenticator, since the first would return its cached token
    // without running the plugin. The version goes into the answer as well as the configuration
    // because the two must match.
    ExecAuthenticator auth(Exec(Plugin(Answer("{\"token\":\"t0k\"}", version)), version), "",
                           false);
    auto creds = auth.Credentials();
    ASSERT_TRUE(creds.ok()) << creds.error().message();
    EXPECT_EQ("t0k", (*creds)->token.Reveal());
    EXPECT_FALSE((*creds)->expiry.has_value());
    // The text is compared whole, so the order of the keys counts too. The empty cluster argument
    // is why the spec has no "cluster" key.
    EXPECT_EQ("{\"kind\":\"ExecCredential\",\"apiVersion\":\"" + std::string(version) +
                  "\",\"spec\":{\"interactive\":false}}",
              Slurp("input"));
    // A substring is enough, as "runs" isn't cleared between the versions: after the second pass
    // it holds "arg1 blue|arg1 blue|".
    EXPECT_THAT(Slurp("runs"), HasSubstr("arg1 blue|"));
  }
}

TEST_F(ExecCredentialTest, PassesTheClusterWhenAskedTo) {
  RestConfig config;
  config.host = "https://127.0.0.1:6443";
  // The CA bytes travel base64-encoded: the three bytes of "PEM" become "UEVN" in the expected
  // input below.
  config.ca_data = "PEM";
  config.server_name = "kube.test";
  config.exec = Exec(Plugin(Answer("{\"token\":\"t\"}")));
  config.exec->provide_cluster_info = true;
  // This is JSON text and must arrive as a nested object under "config", not as a quoted string.
  config.exec->cluster_config = "{\"audience\":\"foo\"}";
  auto auth = ExecAuthenticator::For(config, false);
  ASSERT_TRUE(auth.ok()) << auth.error().message();
  ASSERT_TRUE((*auth)->Credentials().ok());
  EXPECT_EQ(
      "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/"
      "v1\",\"spec\":{\"cluster\":{"
      "\"server\":\"https://"
      "127.0.0.1:6443\",\"tls-server-name\":\"kube.test\",\"certificate-authority-data\":"
      "\"UEVN\",\"config\":{\"audience\":\"foo\"}},\"interactive\":false}}",
      Slurp("input"));
  // The same configuration gets the same authenticator, and so its cache.
  auto again = ExecAuthenticator::For(config, false);
  ASSERT_TRUE(again.ok());
  // Comparing the pointers proves that the instance is shared; two equal authenticators would each
  // run the plugin.
  EXPECT_EQ(auth->get(), again->get());
}

TEST_F(ExecCredentialTest, KeepsCredentialsUntilTheyExpire) {
  struct Case {
    std::string expiry;
    int runs;  // for two calls
  };
  // The year 2999 lies ahead, so the second call uses the cache. The year 2000 has passed on
  // arrival: the answer is still handed out, but the next call runs the plugin again. With no
  // expiry the cache holds, giving one run.
  const Case cases[] = {{"2999-01-01T00:00:00Z", 1}, {"2000-01-01T00:00:00Z", 2}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiry);
    // The cases share one folder, so the count has to start again from nothing.
    fs::remove(dir_ / "runs");
    std::string status = c.expiry.empty()
                             ? "{\"token\":\"t\"}"
                             : "{\"token\":\"t\",\"expirationTimestamp\":\"" + c.expiry + "\"}";
    ExecAuthenticator auth(Exec(Plugin(Answer(status))), "", false);
    ASSERT_TRUE(auth.Credentials().ok());
    ASSERT_TRUE(auth.Credentials().ok());
    EXPECT_EQ(c.runs == 1 ? "arg1 blue|" : "arg1 blue|arg1 blue|", Slurp("runs"));
  }
}

TEST_F(ExecCredentialTest, RefusedCredentialsAreFetchedAgain) {
  ExecAuthenticator auth(Exec(Plugin(Answer("{\"token\":\"t\"}"))), "", false);
  auto first = auth.Credentials();
  ASSERT_TRUE(first.ok());
  auth.Invalidate(std::make_shared<ExecCredentials>());  // someone else's: no effect
  ASSERT_TRUE(auth.Credentials().ok());
  EXPECT_EQ("arg1 blue|", Slurp("runs"));
  // The call in between was served from the cache, so `first` still points at the cached object
  // and this time the pointers match.
  auth.Invalidate(*first);
  ASSERT_TRUE(auth.Credentials().ok());
  EXPECT_EQ("arg1 blue|arg1 blue|", Slurp("runs"));
}

TEST_F(ExecCredentialTest, ExplainsBadAnswers) {
  struct Case {
    std::string name;
    std::string answer;
    int code;
    std::string want;
  };
  // The error for a failed run quotes the full path of the executable, so the path is needed
  // before the table is built.
  const std::string plugin = pluginPath().string();
  // The first case has a valid answer, which shows that a failing exit code outweighs good output.
  // In "no kind" the token is "secret", and the exact comparison below proves that the message
  // doesn't quote it.
  const Case cases[] = {
      {"exit code", Answer("{\"token\":\"t\"}"), 1,
       "exec: executable " + plugin + " failed with exit code 1"},
      {"not json", "hello", 0,
       "decoding stdout: couldn't get version/kind; json parse error: parse error at line 1, "
       "column 1: syntax error "
       "while parsing value - invalid literal"},
      {"wrong version", Answer("{\"token\":\"t\"}", kV1beta1), 0,
       "exec plugin is configured to use API version client.authentication.k8s.io/v1, plugin "
       "returned version "
       "client.authentication.k8s.io/v1beta1"},
      {"no kind",
       "{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"status\":{\"token\":\"secret\"}}", 0,
       "decoding stdout: Object 'Kind' is missing"},
      {"no status",
       "{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\"}", 0,
       "exec plugin didn't return a status field"},
      {"nothing", Answer("{}"), 0, "exec plugin didn't return a token or cert/key pair"},
      {"only certificate", Answer("{\"clientCertificateData\":\"x\"}"), 0,
       "exec plugin returned only certificate or key, not both"},
      {"bad pem", Answer("{\"clientCertificateData\":\"x\",\"clientKeyData\":\"y\"}"), 0,
       "failed parsing client key/certificate: tls: failed to find any PEM data in certificate "
       "input"},
      {"bad expiry", Answer("{\"token\":\"t\",\"expirationTimestamp\":\"tomorrow\"}"), 0,
       "decoding stdout: invalid expirationTimestamp \"tomorrow\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecAuthenticator auth(Exec(Plugin(c.answer, c.code)), "", false);
    auto creds = auth.Credentials();
    ASSERT_FALSE(creds.ok());
    EXPECT_EQ(c.want, creds.error().message());
  }

  // A plugin whose output never ends is stopped at the bound.
  const fs::path endless = pluginPath();
  // Plugin() isn't called here, so the answer and code files still hold the last case's values;
  // this empty file is what is new in the folder.
  std::ofstream(dir_ / "endless") << "";
  ExecAuthenticator auth(Exec(endless.string()), "", false);
  auto creds = auth.Credentials();
  ASSERT_FALSE(creds.ok());
  // The number is kMaxExecOutputBytes written out: 16 << 20 = 16 * 1048576 = 16777216.
  EXPECT_EQ("exec: executable " + endless.string() +
                " wrote more than 16777216 bytes to its "
                "standard output",
            creds.error().message());
}

TEST_F(ExecCredentialTest, MissingProgramGivesTheInstallHelp) {
  ExecConfig exec = Exec("nosuchplugin-xyz");
  ExecAuthenticator plain(exec, "", false);
  auto creds = plain.Credentials();
  ASSERT_FALSE(creds.ok());
  const std::string help =
      "exec: executable nosuchplugin-xyz not found\n"
      "\n"
      "It looks like you are trying to use a client-go credential plugin that is not installed.\n"
      "\n"
      "To learn more about this feature, consult the documentation available at:\n"
      "      "
      "https://kubernetes.io/docs/reference/access-authn-authz/authentication/"
      "#client-go-credential-plugins";
  EXPECT_EQ(help, creds.error().message());

  exec.install_hint = "install the thing please";
  // The authenticator holds its own copy of the configuration, so a changed hint needs a new one.
  ExecAuthenticator hinted(exec, "", false);
  creds = hinted.Credentials();
  ASSERT_FALSE(creds.ok());
  EXPECT_EQ(help + "\n\ninstall the thing please", creds.error().message());
}

TEST_F(ExecCredentialTest, InteractiveModeFollowsTheTerminal) {
  ExecConfig exec = Exec(Plugin(Answer("{\"token\":\"t\"}")));
  exec.interactive_mode = "Always";
  // "Always" without a terminal is an error even though the plugin itself would have answered.
  auto refused = ExecAuthenticator(exec, "", false).Credentials();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ("exec plugin cannot support interactive mode: standard input is not a terminal",
            refused.error().message());

  exec.interactive_mode = "IfAvailable";
  // Both calls use a temporary authenticator with an empty cache, so each runs the plugin and
  // records a new input.
  ASSERT_TRUE(ExecAuthenticator(exec, "", true).Credentials().ok());
  EXPECT_THAT(Slurp("input"), HasSubstr("\"interactive\":true"));
  ASSERT_TRUE(ExecAuthenticator(exec, "", false).Credentials().ok());
  EXPECT_THAT(Slurp("input"), HasSubstr("\"interactive\":false"));
}

TEST_F(ExecCredentialTest, ForRejectsUnknownCredentialVersions) {
  RestConfig config;
  config.host = "https://h";
  // The command names no real program, and needn't: For() refuses the version before anything is
  // run.
  config.exec = Exec("x", "client.authentication.k8s.io/v1alpha1");
  auto auth = ExecAuthenticator::For(config, false);
  ASSERT_FALSE(auth.ok());
  EXPECT_EQ("exec plugin: invalid apiVersion \"client.authentication.k8s.io/v1alpha1\"",
            auth.error().message());
}

// The JSON parser ends its input at a NUL byte: without a check, what came
// before one was read as the whole answer.
TEST(ParseExecCredentialOutputTest, RefusesNulBytes) {
  ExecConfig exec;
  exec.api_version = kV1;
  const std::string answer = std::string("{\"kind\":\"ExecCredential\",\"apiVersion\":\"") + kV1 +
                             "\",\"status\":{\"token\":\"t\"}}";
  // The same answer without the suffix has to pass, or the failure below could have another cause.
  ASSERT_TRUE(ParseExecCredentialOutput(exec, answer).ok());
  // The length is given because a plain C string would end at the NUL and append nothing; "\0junk"
  // is 5 bytes.
  auto parsed = ParseExecCredentialOutput(exec, answer + std::string("\0junk", 5));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ("decoding stdout: couldn't get version/kind; json parse error: invalid character NUL",
            parsed.error().message());
}

TEST(ParseRfc3339Test, ReadsUtcOffsetsAndFractions) {
  using std::chrono::seconds;
  // Milliseconds make the fraction visible and don't depend on the clock's tick. -1 stands for
  // text that was refused, and no time tested here has that value.
  auto at = [](const char* text) {
    auto t = ParseRfc3339(text);
    return t ? std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count()
             : -1;
  };
  EXPECT_EQ(0, at("1970-01-01T00:00:00Z"));
  EXPECT_EQ(1893456000000, at("2030-01-01T00:00:00Z"));
  // The offset is subtracted: 01:00 at +01:00 is midnight UTC, the same instant as the line above.
  EXPECT_EQ(1893456000000, at("2030-01-01T01:00:00+01:00"));
  EXPECT_EQ(1893456000500, at("2030-01-01T00:00:00.5Z"));
  // A clock that counts nanoseconds in 64 bits ends in the year 2262. A later time becomes the
  // maximum, since wrapping round into the past would make a valid credential look expired.
  EXPECT_EQ(std::chrono::system_clock::time_point::max(), ParseRfc3339("2999-01-01T00:00:00Z"));
  // In turn: no text, no time of day, no offset, a month of 13, and a character left over after a
  // valid time.
  for (const char* bad :
       {"", "2030-01-01", "2030-01-01T00:00:00", "2030-13-01T00:00:00Z", "2030-01-01T00:00:00Zx"}) {
    EXPECT_FALSE(ParseRfc3339(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace exec_credential_test
}  // namespace regsecret::kube
