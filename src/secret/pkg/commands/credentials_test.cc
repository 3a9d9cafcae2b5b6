/*
 * Checks how the password is picked from its possible sources and how the validation before
 * storing builds on that. Two tables drive most of it: a case describes its sources as a `Sources`
 * value, the fixture turns them into options, a file, variables and a terminal answer, and the
 * result is compared with an `Outcome` and with what happened to the prompt. One fixture object
 * serves a whole table, so it must be reset before each case. The last test uses the real terminal
 * reader instead, in a child process whose standard input is a pipe.
 */
#include "secret/pkg/commands/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/signals.h"
#include "testing/pseudo_terminal.h"

namespace regsecret::commands {
namespace credentials_test {
namespace {

using packagedatamodel::RegistrySecretOptions;

// Expected from both functions when sources conflict, but for an empty password only from
// fetchAndValidateSecretCredentials.
const std::string kExactlyOne =
    "exactly one of --password, --password-file, --password-env-var flags should be provided";
// The space after the colon comes from the plain message format, the line end from write(). It
// matches only with colour off.
const std::string kPrompt = "ℹ  Password: \n";

// kMissing names a file in the options without creating it; kNone leaves the option empty.
enum class File { kNone, kMissing, kPresent };

// The password sources of one case, and what the terminal answers, built
// like `Sources().Stdin().EnvVar("value")`.
struct Sources {
  std::string password;  // --password
  bool password_stdin = false;
  File file = File::kNone;
  std::string file_content;
  std::string env_var;  // --password-env-var
  // Kept apart from env_var, which only names a variable, so that a case can name one that is not
  // set.
  std::map<std::string, std::string> env;
  // Set even when the terminal should not be read; the fixture's read count shows whether it was
  // asked for.
  Result<SecretString> typed = SecretString("typed");

  // Like the other builders, changes a copy and returns it, so one `none` can start each case of a
  // table without being altered.
  Sources Password(std::string value) const {
    Sources s = *this;
    s.password = std::move(value);
    return s;
  }
  Sources Stdin(Result<SecretString> answer = SecretString("typed")) const {
    Sources s = *this;
    s.password_stdin = true;
    s.typed = std::move(answer);
    return s;
  }
  Sources FileWith(std::string content) const {
    Sources s = *this;
    s.file = File::kPresent;
    s.file_content = std::move(content);
    return s;
  }
  Sources MissingFile() const {
    Sources s = *this;
    s.file = File::kMissing;
    return s;
  }
  // --password-env-var PW, with PW set to the value or unset.
  Sources EnvVar(std::optional<std::string> value) const {
    Sources s = *this;
    s.env_var = "PW";
    // No value leaves PW out of the environment, while an empty string sets it to nothing. The
    // tables try both.
    if (value) s.env["PW"] = *value;
    return s;
  }
};

// A case's outcome: the password, or the error text ("$FILE" stands for the
// password file's path).
struct Outcome {
  bool ok;
  std::string text;
};
Outcome Gives(std::string password) { return {true, std::move(password)}; }
Outcome Fails(std::string message) { return {false, std::move(message)}; }

constexpr bool kPrompted = true, kNoPrompt = false;

// A temporary folder for password files, and a terminal that notes whether
// the prompt was already written when it was read.
class CredentialsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` holds the real
  // folder name afterwards.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "credentials_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code passed in, a failed clean-up does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string FilePath() const { return dir_ + "/password"; }

  // Between the cases of a table.
  void Reset() {
    // A file left by an earlier case would make a "missing file" case succeed. Having nothing to
    // remove is normal here, as many cases write no file.
    std::error_code ignored;
    std::filesystem::remove(FilePath(), ignored);
    // Otherwise PW from an earlier case would still be found by a case that expects it unset.
    env_ = MapEnv();
    // Empties the same stream rather than replacing it, because messages_ holds a reference to it.
    out_.str("");
    reads_ = 0;
    prompt_before_read_ = false;
  }

  // Fills `options` from the sources, writing the password file if asked.
  void Apply(const Sources& s, RegistrySecretOptions& options) {
    options.PasswordInput = SecretString(s.password);
    options.PasswordStdin = s.password_stdin;
    options.PasswordEnvVar = s.env_var;
    // The path is set for a missing file as well; only kPresent creates the file on the next line.
    if (s.file != File::kNone) options.PasswordFile = FilePath();
    // Binary mode keeps bytes such as "\r\n" unchanged. The temporary stream closes at the end of
    // the statement, so the content is written out before extractPassword reads the file.
    if (s.file == File::kPresent) std::ofstream(FilePath(), std::ios::binary) << s.file_content;
    for (const auto& [name, value] : s.env) env_.Set(name, value);
    typed_ = s.typed;
  }

  TerminalPasswordReader Terminal() {
    return [this]() {
      ++reads_;
      // Compared at the moment of the read: a check after the call could not tell a prompt written
      // before the read from one written after it.
      prompt_before_read_ = out_.str() == kPrompt;
      return typed_;
    };
  }

  // The error text expected for the case, with the password file's path.
  std::string Expand(std::string text) const {
    // The path is known only at run time, so the expected texts carry this marker. The
    // missing-file error holds it twice, hence the loop, which ends only if the path does not
    // itself contain the marker.
    const std::string marker = "$FILE";
    for (size_t at; (at = text.find(marker)) != std::string::npos;)
      text.replace(at, marker.size(), FilePath());
    return text;
  }

  // What a case expects of the prompt: shown and then read, or neither.
  void ExpectPrompt(bool shown) {
    if (shown) {
      EXPECT_EQ(kPrompt, out_.str());
      EXPECT_EQ(1, reads_);
      EXPECT_TRUE(prompt_before_read_);
    } else {
      // Requires no output at all, so a stray message of another kind fails the case too.
      EXPECT_EQ("", out_.str());
      EXPECT_EQ(0, reads_);
    }
  }

  std::string dir_;
  MapEnv env_;
  std::ostringstream out_;
  component::ColorSwitch color_off_{false};
  // Refers to the two members above, which must therefore be declared before it, so that they are
  // built first and destroyed after it.
  ConsoleMessages messages_{out_, color_off_};
  Result<SecretString> typed_ = SecretString();
  int reads_ = 0;
  bool prompt_before_read_ = false;
};

// extractPassword adds the part up to the first colon; the text from "open" on is the file
// reader's own error.
const std::string kMissingFileError =
    "failed to read from the password file '$FILE': open $FILE: no such file or directory";

// The prompt column shows how far a case got before a conflict was noticed. With --password and
// --password-stdin nothing is read, but with --password-stdin and a file the prompt was shown and
// the terminal read once. In the same way a missing file hides the conflict with a variable, since
// the file is read before the variable's name is looked at. An empty --password takes no source,
// while an empty file or typed line does.
TEST_F(CredentialsTest, ExtractPasswordTakesOneSourceAndNoticesConflictsInOrder) {
  struct Case {
    const char* name;
    Sources sources;
    Outcome want;
    bool prompted;
  };
  const Sources none;
  const Case cases[] = {
      {"no source gives the empty password", none, Gives(""), kNoPrompt},
      {"--password", none.Password("pw"), Gives("pw"), kNoPrompt},
      {"an empty --password counts as not given", none.Password("").EnvVar("env"), Gives("env"),
       kNoPrompt},
      {"--password with --password-stdin fails before the prompt", none.Password("pw").Stdin(),
       Fails(kExactlyOne), kNoPrompt},
      {"--password-stdin reads the terminal after the prompt", none.Stdin(SecretString(" p w ")),
       Gives(" p w "), kPrompted},
      {"a failed terminal read is wrapped", none.Stdin(Error("EOF")),
       Fails("failed to read the password from standard input: EOF"), kPrompted},
      {"--password-stdin with --password-file fails after the read", none.Stdin().FileWith("pw"),
       Fails(kExactlyOne), kPrompted},
      {"--password-stdin with --password-env-var fails after the read", none.Stdin().EnvVar("pw"),
       Fails(kExactlyOne), kPrompted},
      {"an empty typed line still takes the source", none.Stdin(SecretString("")).EnvVar("pw"),
       Fails(kExactlyOne), kPrompted},
      {"--password with --password-file", none.Password("pw").FileWith("pw"), Fails(kExactlyOne),
       kNoPrompt},
      {"the file is taken byte for byte", none.FileWith(" pw \r\n"), Gives(" pw \r\n"), kNoPrompt},
      {"an empty file gives the empty password", none.FileWith(""), Gives(""), kNoPrompt},
      {"a missing file", none.MissingFile(), Fails(kMissingFileError), kNoPrompt},
      {"a missing file is reported before the conflict with --password-env-var",
       none.MissingFile().EnvVar("pw"), Fails(kMissingFileError), kNoPrompt},
      {"a readable file with --password-env-var", none.FileWith("pw").EnvVar("pw"),
       Fails(kExactlyOne), kNoPrompt},
      {"an empty file still takes the source", none.FileWith("").EnvVar("pw"), Fails(kExactlyOne),
       kNoPrompt},
      {"the variable is taken unchanged", none.EnvVar(" pw\n"), Gives(" pw\n"), kNoPrompt},
      {"an unset variable gives the empty password", none.EnvVar(std::nullopt), Gives(""),
       kNoPrompt},
      {"an empty variable gives the empty password", none.EnvVar(""), Gives(""), kNoPrompt},
      {"--password with --password-env-var, even unset", none.Password("pw").EnvVar(std::nullopt),
       Fails(kExactlyOne), kNoPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // New for each case, because Apply sets the file path only when a file is wanted and would
    // leave an old one in place.
    RegistrySecretOptions options;
    Apply(c.sources, options);

    Result<SecretString> got = extractPassword(options, messages_, env_, Terminal());

    if (c.want.ok) {
      // An ASSERT rather than an EXPECT, as the value may be looked at only when there is one; a
      // failure ends the whole table.
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(c.want.text, got->Reveal());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(Expand(c.want.text), got.error().message());
    }
    ExpectPrompt(c.prompted);
  }
}

// Empty results differ from the first table: extractPassword returns them as a success, and here
// the same sources end in the exactly-one error. Only "" is refused, so a single space passes for
// server, user name and password alike.
TEST_F(CredentialsTest, FetchAndValidateChecksServerUserAndAPasswordInThatOrder) {
  struct Case {
    const char* name;
    std::string server;
    std::string username;
    Sources sources;
    Outcome want;  // the stored password, or the error
    bool prompted;
  };
  const Sources none;
  const Case cases[] = {
      {"an empty server comes first, before any prompt", "", "", none.Stdin(),
       Fails("the value for --server flag should not be empty"), kNoPrompt},
      {"an empty user name, before any prompt", "registry.example.com", "", none.Stdin(),
       Fails("the value for --username flag should not be empty"), kNoPrompt},
      {"white space passes every check", " ", " ", none.Password(" "), Gives(" "), kNoPrompt},
      {"a source conflict is passed on unchanged", "r", "u", none.Password("pw").Stdin(),
       Fails(kExactlyOne), kNoPrompt},
      {"a file error is passed on unchanged", "r", "u", none.MissingFile(),
       Fails(kMissingFileError), kNoPrompt},
      {"no source at all", "r", "u", none, Fails(kExactlyOne), kNoPrompt},
      {"an empty --password", "r", "u", none.Password(""), Fails(kExactlyOne), kNoPrompt},
      {"an empty file", "r", "u", none.FileWith(""), Fails(kExactlyOne), kNoPrompt},
      {"an unset variable", "r", "u", none.EnvVar(std::nullopt), Fails(kExactlyOne), kNoPrompt},
      {"an empty variable", "r", "u", none.EnvVar(""), Fails(kExactlyOne), kNoPrompt},
      {"an empty typed line", "r", "u", none.Stdin(SecretString("")), Fails(kExactlyOne),
       kPrompted},
      {"the typed password is stored", "r", "u", none.Stdin(), Gives("typed"), kPrompted},
      {"the file's password is stored with its line break", "r", "u", none.FileWith("pw\n"),
       Gives("pw\n"), kNoPrompt},
      {"the variable's password is stored", "r", "u", none.EnvVar("pw"), Gives("pw"), kNoPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    RegistrySecretOptions options;
    options.Server = c.server;
    options.Username = c.username;
    // Apply leaves this field alone, so a failing case must still find "previous" here and a
    // successful one must have replaced it.
    options.Password = SecretString("previous");
    Apply(c.sources, options);

    Result<void> got = fetchAndValidateSecretCredentials(options, messages_, env_, Terminal());

    if (c.want.ok) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(c.want.text, options.Password.Reveal());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(Expand(c.want.text), got.error().message());
      EXPECT_EQ("previous", options.Password.Reveal()) << "written although the checks failed";
    }
    ExpectPrompt(c.prompted);
  }
}

// The commands' own entry: with standard input from a pipe the prompt is
// written, the terminal read fails with the system's error and the piped
// bytes stay unread.
void promptWithPipedInput() {
  int fds[2];
  if (pipe(fds) != 0) _exit(2);
  // Three bytes fit into the pipe's buffer, so the write does not wait for a reader.
  platform::WriteToFd(fds[1], "pw\n", 3);
  // With the only write end closed, the read further down meets the end of input instead of
  // blocking, should the bytes have been consumed already.
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // Stays empty: this overload of extractPassword uses only io.out and reads the password through
  // the platform's terminal function.
  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  RegistrySecretOptions options;
  options.PasswordStdin = true;
  Result<SecretString> got = extractPassword(options, io, MapEnv());
  std::string report = got.ok() ? "read\n" : got.error().message() + "\n";
  // The symbol may be coloured, as this child's output is a terminal.
  const std::string prompt_end = "  Password: \n";
  // Compares only the last 13 bytes, which leaves out the symbol and its colour codes. The size is
  // checked first, as the subtraction would wrap around on shorter output.
  bool prompted =
      out.str().size() >= prompt_end.size() &&
      out.str().compare(out.str().size() - prompt_end.size(), prompt_end.size(), prompt_end) == 0;
  report += prompted ? "prompted\n" : "not prompted: " + out.str() + "\n";
  char rest[16];
  ssize_t n = read(STDIN_FILENO, rest, sizeof(rest));
  // A failed read (-1) and the end of input (0) both give "rest=[]", so only unread bytes can
  // produce the expected text.
  report += "rest=[" + std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0) + "]\n";
  platform::WriteToFd(STDOUT_FILENO, report.data(), report.size());
  // _exit runs no exit handlers and flushes no C++ or stdio buffers, which is why the report goes
  // straight to the descriptor before it.
  _exit(0);
}

// The expected error is the system's text for ENOTTY, given when a terminal operation is tried on
// something else, here the pipe.
TEST(CredentialsTerminalTest, PipedStandardInputFailsAfterThePrompt) {
  testing::PseudoTerminal pty(promptWithPipedInput);
  ASSERT_TRUE(pty.ok());
  pty.WaitChild();
  ASSERT_TRUE(pty.WaitForEnd());
  EXPECT_EQ(
      "failed to read the password from standard input: inappropriate ioctl for device\n"
      "prompted\n"
      "rest=[pw\n]\n",
      pty.Output());
}

}  // namespace
}  // namespace credentials_test
}  // namespace regsecret::commands
