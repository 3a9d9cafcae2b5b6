/*
 * Runs real programs, mostly short shell scripts, through RunProcess and compares the captured
 * streams, exit code and signal with exact values. Cases that use the shell and expect it to run
 * share a helper. Those that need another executable, or expect an error, call RunProcess
 * directly.
 */
#include "testing/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/result_assertions.h"

namespace regsecret::testing {
namespace process_test {
namespace {

// Replaces any executable and arguments in `options`. If the run fails, the test is marked failed
// but goes on with a default result, whose exit_code is -1.
ProcessResult runShell(const std::string& script, ProcessOptions options = {}) {
  options.executable = "/bin/sh";
  options.args = {"-c", script};
  Result<ProcessResult> r = RunProcess(options);
  EXPECT_OK(r);
  return r.ok() ? *r : ProcessResult{};
}

TEST(RunProcessTest, CapturesBothStreamsAndTheExitCode) {
  ProcessResult r = runShell("printf out; printf err >&2; exit 3");
  EXPECT_EQ("out", r.out);
  EXPECT_EQ("err", r.err);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_EQ(0, r.signal);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunProcessTest, ReportsTheEndingSignal) {
  // $$ is the shell's own process id, so the direct child dies by the signal instead of reporting
  // the death of another process.
  ProcessResult r = runShell("kill -TERM $$");
  EXPECT_EQ(15, r.signal);
  EXPECT_EQ(128 + 15, r.exit_code);
}

TEST(RunProcessTest, PassesInputEnvironmentAndWorkingDirectory) {
  ProcessOptions options;
  options.stdin_data = "hello\n";
  options.env = {{"REGSECRET_PROCESS_TEST", "set"}};
  options.cwd = "/";
  ProcessResult r = runShell("read line; echo \"$line $REGSECRET_PROCESS_TEST $(pwd)\"", options);
  EXPECT_EQ("hello set /\n", r.out);

  ProcessOptions bare;
  // Starting from an empty environment makes the printed list exact. GONE is both set and removed,
  // which shows that removal comes last.
  bare.inherit_env = false;
  bare.env = {{"ONLY", "1"}, {"GONE", "x"}};
  bare.unset_env = {"GONE"};
  bare.executable = "/usr/bin/env";
  Result<ProcessResult> env = RunProcess(bare);
  ASSERT_OK(env);
  EXPECT_EQ("ONLY=1\n", env->out);
}

TEST(RunProcessTest, AnswersPromptsInOrder) {
  ProcessOptions options;
  options.steps = {{"name? ", "ann\n"}, {"pass? ", "pw\n"}};
  ProcessResult r =
      runShell("printf 'name? '; read n; printf 'pass? '; read p; echo \"$n/$p\"", options);
  // The answers are missing from the output before the last line because input is a pipe here, and
  // a pipe does not echo.
  EXPECT_EQ("name? pass? ann/pw\n", r.out);
  EXPECT_EQ(0, r.exit_code);
}

TEST(RunProcessTest, FailsWhenAPromptNeverAppears) {
  ProcessOptions options;
  options.executable = "/bin/sh";
  // The shell exits without the prompt, so the wait fails on closed output, long before the
  // default timeout.
  options.args = {"-c", "echo something else"};
  options.steps = {{"password: ", "x\n"}};
  Result<ProcessResult> r = RunProcess(options);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), ::testing::HasSubstr("before printing 'password: '"));
  EXPECT_THAT(r.error().message(), ::testing::HasSubstr("something else"));
}

TEST(RunProcessTest, GivesTheChildATerminal) {
  ProcessOptions options;
  options.terminal = true;
  options.terminal_columns = 100;
  // The script prints "ready" only after `stty -echo`, so waiting for that line is enough without
  // `echo_off`. The 24 rows expected below are fixed in Subprocess::Start.
  options.steps = {{"ready\n", "secret\n"}};
  // Echo is off while the answer is typed, so it does not show in the output.
  ProcessResult r = runShell(
      "test -t 0 && test -t 1 && stty size; stty -echo; echo ready; read p; stty echo; "
      "echo \"got $p\"; test -t 2 || echo 'errors not on the terminal' >&2",
      options);
  EXPECT_EQ("24 100\nready\ngot secret\n", r.out);
  EXPECT_EQ("errors not on the terminal\n", r.err);
  EXPECT_EQ(0, r.exit_code);
}

TEST(RunProcessTest, SendsStandardErrorToAFile) {
  std::string path = ::testing::TempDir() + "/process_test_stderr.txt";
  ProcessOptions options;
  options.stderr_path = path;
  ProcessResult r = runShell("echo to-file >&2; echo to-pipe", options);
  EXPECT_EQ("to-pipe\n", r.out);
  EXPECT_EQ("", r.err);
  ProcessResult file = runShell("cat '" + path + "'");
  EXPECT_EQ("to-file\n", file.out);
}

TEST(RunProcessTest, DrainsLargeOutputOnBothStreams) {
  // Each amount is more than a Linux pipe holds by default (64 KiB), so the script would block if
  // one stream were read to its end before the other.
  ProcessResult r = runShell(
      "head -c 300000 /dev/zero | tr '\\0' a; head -c 200000 /dev/zero | tr '\\0' b >&2; "
      "head -c 300000 /dev/zero | tr '\\0' c");
  EXPECT_EQ(std::string(300000, 'a') + std::string(300000, 'c'), r.out);
  EXPECT_EQ(std::string(200000, 'b'), r.err);
}

TEST(RunProcessTest, KillsAChildThatOutlivesTheTimeout) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  // `exec` turns the shell into sleep, so the kill hits the sleeping process itself and leaves no
  // grandchild holding the output open.
  ProcessResult r = runShell("echo started; exec sleep 60", options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(9, r.signal);
  EXPECT_EQ("started\n", r.out);
}

TEST(RunProcessTest, ReportsAProgramThatCannotStart) {
  ProcessOptions options;
  options.executable = "/nonexistent/program";
  Result<ProcessResult> r = RunProcess(options);
  ASSERT_FALSE(r.ok());
  // The failed exec comes back from the spawn call, so it is an error and not a result with an
  // exit code.
  EXPECT_EQ("cannot start '/nonexistent/program': No such file or directory", r.error().message());
}

}  // namespace
}  // namespace process_test
}  // namespace regsecret::testing
