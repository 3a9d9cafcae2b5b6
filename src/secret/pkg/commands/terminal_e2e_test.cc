// The registry commands on a terminal, end to end: prompts answered there,
// the spinner drawn while the cluster works and taken away afterwards, and
// the same commands redirected, where no escape sequence may appear.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"

namespace regsecret {
namespace terminal_e2e_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;
using testing::SecretExportJson;
using ::testing::StartsWith;

const std::string kHideCursor = "\x1b[?25l";
const std::string kShowCursor = "\x1b[?25h";
const std::string kPayload = PayloadJson("reg.example.com", "u", "p");
const std::string kListSpinnerText = " Retrieving registry secrets...";

RunOptions onTerminal() {
  RunOptions options;
  options.terminal = true;
  return options;
}

// The last cursor-visibility sequence written, or "" when there is none.
std::string lastCursorSequence(const std::string& out) {
  size_t at = out.rfind("\x1b[?25");
  return at == std::string::npos ? "" : out.substr(at, kShowCursor.size());
}

// One command of each kind, run on a cluster that holds "reg" with its
// export in team-a.
struct Command {
  std::string name;
  std::vector<std::string> args;
  bool store_fails = false;  // the Secret's create is refused: no such namespace
};

const std::vector<Command> kCommands = {
    {"add",
     {"registry", "add", "new", "-n", "team-a", "--server", "r.example", "--username", "u",
      "--password", "p"}},
    {"add, exported",
     {"registry", "add", "new", "-n", "team-a", "--server", "r.example", "--username", "u",
      "--password", "p", "--export-to-all-namespaces", "-y"}},
    {"add of an existing Secret",
     {"registry", "add", "reg", "-n", "team-a", "--server", "reg.example.com", "--username", "u2",
      "--password", "p", "--yes"}},
    {"update", {"registry", "update", "reg", "-n", "team-a", "--password", "p2"}},
    {"update, export removed",
     {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces=false", "--yes"}},
    {"delete", {"registry", "delete", "reg", "-n", "team-a", "--yes"}},
    {"list", {"registry", "list", "-n", "team-a"}},
    {"list -A as a list table", {"registry", "list", "-A", "-o", "listtable"}},
    {"add that fails in the store",
     {"registry", "add", "new", "-n", "no-such-namespace", "--server", "r.example", "--username",
      "u", "--password", "p"},
     true},
};

class TerminalE2ETest : public testing::RegistryE2ETest {
 protected:
  ProcessResult RunCommand(const Command& command, const RunOptions& options) {
    ResetCluster();
    Preload({RegistrySecretJson("team-a", "reg", kPayload), SecretExportJson("team-a", "reg")});
    ProcessResult r = Run(command.args, options);
    EXPECT_EQ(command.store_fails ? 1 : 0, r.exit_code) << r.err;
    return r;
  }
};

TEST_F(TerminalE2ETest, EveryCommandShowsTheCursorAgain) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    ProcessResult r = RunCommand(command, onTerminal());
    EXPECT_THAT(r.out, HasSubstr(kHideCursor));  // the spinner ran
    EXPECT_EQ(kShowCursor, lastCursorSequence(r.out));
  }
}

TEST_F(TerminalE2ETest, RedirectedOutputHoldsNoEscapeSequence) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    ProcessResult r = RunCommand(command, {});
    EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << r.err;
  }
}

TEST_F(TerminalE2ETest, PromptsAreAnsweredOnTheTerminal) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string question;
    std::string answer;
    bool done;  // the change happened
  };
  const std::string delete_question =
      "Deleting registry secret 'reg' from namespace 'team-a'. Are you sure? [y/N]: ";
  const Case cases[] = {
      {"delete, y", {"registry", "delete", "reg", "-n", "team-a"}, delete_question, "y\n", true},
      {"delete, n", {"registry", "delete", "reg", "-n", "team-a"}, delete_question, "n\n", false},
      {"update, y",
       {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces=false"},
       testing::kProceedQuestion,
       "y\n",
       true},
      {"update, empty line",
       {"registry", "update", "reg", "-n", "team-a", "--export-to-all-namespaces=false"},
       testing::kProceedQuestion,
       "\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    Preload({RegistrySecretJson("team-a", "reg", kPayload), SecretExportJson("team-a", "reg")});
    RunOptions options = onTerminal();
    options.steps = {{c.question, c.answer}};
    ProcessResult r = Run(c.args, options);
    EXPECT_EQ(c.done ? 0 : 1, r.exit_code);
    // The terminal echoes the answer after the question.
    EXPECT_THAT(r.out, HasSubstr(c.question + c.answer));
    EXPECT_EQ(c.done, Stored("secretexports", "team-a", "reg").is_null());
  }
}

TEST_F(TerminalE2ETest, ListTurnsTheSpinnerThenPrintsTheTableInItsPlace) {
  SKIP_UNLESS_TEST_API_SERVER("answers slowly on purpose");
  Preload(RegistrySecretJson("team-a", "reg", kPayload,
                             testing::CreatedAgo(3000 * std::chrono::hours(24))));
  // A slow answer, so that the spinner has time to turn.
  testing::Fault slow;
  slow.method = "GET";
  slow.path = "/api/v1/namespaces/team-a/secrets";
  slow.status = 0;
  slow.delay_seconds = 1;
  ASSERT_OK(Server().InjectFault(slow));
  ProcessResult r = Run({"registry", "list", "-n", "team-a"}, onTerminal());
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);

  EXPECT_THAT(r.out, StartsWith(kHideCursor));
  // The frames turn in order, each in bold with the text after it.
  const size_t first = r.out.find("\r\x1b[1m|\x1b[22m" + kListSpinnerText);
  const size_t second = r.out.find("\r\x1b[1m/\x1b[22m" + kListSpinnerText);
  ASSERT_NE(std::string::npos, first) << r.out;
  ASSERT_NE(std::string::npos, second) << r.out;
  EXPECT_LT(first, second);

  // Once stopped: the cursor back, the spinner line blanked (carriage
  // return, one space per character of the last frame, carriage return),
  // then the table from the start of that line.
  const size_t shown = r.out.rfind(kShowCursor);
  ASSERT_NE(std::string::npos, shown);
  EXPECT_EQ(std::string::npos, r.out.find(kHideCursor, shown));
  const std::string blank = "\r" + std::string(2 + kListSpinnerText.size(), ' ') + "\r";
  EXPECT_EQ(kShowCursor + blank +
                "  NAME  REGISTRY         EXPORTED      AGE  \n"
                "  reg   reg.example.com  not exported  8y   \n",
            r.out.substr(shown));
}

// --password-stdin reads the terminal with echo off; anything else on
// standard input is refused once the prompt is out.
TEST_F(TerminalE2ETest, PasswordStdinReadsOnlyATerminal) {
  const std::string exactly_one =
      "Error: exactly one of --password, --password-file, --password-env-var flags should be "
      "provided\n";
  const std::string stored = PayloadJson("reg.example.com", "u", "p");
  const std::string file = WriteFile("password.txt", "from-file");
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "registry"
    bool terminal;
    std::string typed;  // on the terminal, after the prompt; or piped in
    std::string out;    // exact when not on a terminal
    std::string err;
    std::string password;     // stored afterwards; "" when nothing is stored
    std::string hidden = "";  // typed, and never to be seen
  };
  const std::vector<std::string> add = {
      "add", "new", "-n", "team-a", "--server", "r.example", "--username", "u", "--password-stdin"};
  const std::vector<std::string> update = {"update", "reg", "-n", "team-a", "--password-stdin"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string prompt = "ℹ  Password: \n";
  const std::string not_a_terminal =
      "Error: failed to read the password from standard input: inappropriate ioctl for device\n";
  const Case cases[] = {
      {"add, piped", add, false, "piped-pw\n", prompt, not_a_terminal, ""},
      {"update, piped", update, false, "piped-pw\n", prompt, not_a_terminal, "p"},
      {"with --password: no prompt", with(add, {"--password", "x"}), false, "", "", exactly_one,
       ""},
      {"add, typed", add, true, "typed pw\n", "", "", "typed pw", "typed pw"},
      {"update, typed with an erased byte", update, true, "nex\x7fw-pw\r", "", "", "new-pw",
       "new-pw"},
      {"add, an empty line typed", add, true, "\n", "", exactly_one, ""},
      // The file is refused as a second source only after the terminal was read.
      {"with --password-file", with(add, {"--password-file", file}), true, "typed pw\n", "",
       exactly_one, "", "typed pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCluster();
    Preload(RegistrySecretJson("team-a", "reg", stored));
    RunOptions options;
    options.terminal = c.terminal;
    if (c.terminal) {
      options.steps = {{"Password: \n", c.typed, /*echo_off=*/true}};
    } else {
      options.stdin_data = c.typed;
    }
    std::vector<std::string> args = {"registry"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = Run(args, options);
    EXPECT_EQ(c.err.empty() ? 0 : 1, r.exit_code);
    EXPECT_EQ(c.err, r.err);
    if (!c.terminal) {
      EXPECT_EQ(c.out, r.out);
    }
    const std::string name = c.args[0] == "add" ? "new" : "reg";
    if (c.password.empty()) {
      EXPECT_TRUE(Stored("secrets", "team-a", "new").is_null());
    } else {
      EXPECT_EQ(PayloadJson(c.args[0] == "add" ? "r.example" : "reg.example.com", "u", c.password),
                StoredPayload("team-a", name));
    }
    // Typed with echo off: the terminal shows nothing of it.
    if (!c.hidden.empty()) ExpectPasswordNowhere(c.hidden, r);
  }
}

TEST_F(TerminalE2ETest, JsonAndYamlOnATerminalAreTheBareDocuments) {
  // An existing cluster stamps the time of the preload: its age, some
  // seconds, is read as the 8 years the own clusters can store.
  const bool past = Cluster().own();
  Preload(RegistrySecretJson("team-a", "reg", kPayload,
                             past ? testing::CreatedAgo(3000 * std::chrono::hours(24)) : ""));
  auto aged = [&](const std::string& out) {
    return past ? out : std::regex_replace(out, std::regex("(age\"?: \"?)[0-9]+s"), "$018y");
  };
  struct Case {
    std::string format;
    std::string out;
  };
  const Case cases[] = {
      {"json",
       "[\n  {\n    \"age\": \"8y\",\n    \"exported\": \"not exported\",\n    \"name\": \"reg\",\n"
       "    \"registry\": \"reg.example.com\"\n  }\n]"},
      {"yaml", "- age: 8y\n  exported: not exported\n  name: reg\n  registry: reg.example.com\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ProcessResult r = Run({"registry", "list", "-n", "team-a", "-o", c.format}, onTerminal());
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(c.out, aged(r.out));
    EXPECT_EQ("", r.err);
  }
}

// A server that stops sending in the middle of the list answer holds the
// command only until the user presses Ctrl-C: it ends by that interrupt,
// with the cursor shown again and the spinner line gone.
TEST_F(TerminalE2ETest, CtrlCEndsAListTheServerStoppedSendingWithTheCursorShown) {
  SKIP_UNLESS_TEST_API_SERVER("stops sending in the middle of an answer");
  for (const char* name : {"reg-1", "reg-2", "reg-3"})
    Preload(RegistrySecretJson("team-a", name, kPayload));
  const std::string list_path = "/api/v1/namespaces/team-a/secrets";
  StallAnswer(list_path, 400);  // inside the first item

  std::unique_ptr<testing::Subprocess> child =
      Start({"registry", "list", "-n", "team-a"}, onTerminal());
  ASSERT_NE(nullptr, child);
  ASSERT_OK(child->WaitForOutput(kListSpinnerText, 0, std::chrono::seconds(60)));
  // The list request has had its first bytes: the server logs it as it starts sending.
  ASSERT_TRUE(WaitForFaultedRequest(list_path));
  // Still waiting after the stall began: nothing ends the command by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  child->Write("\x03");  // the terminal's interrupt character
  ProcessResult r = child->Finish(std::chrono::seconds(30));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(SIGINT, r.signal) << r.err;
  EXPECT_EQ(kShowCursor, lastCursorSequence(r.out)) << r.out;
  EXPECT_THAT(r.out,
              HasSubstr(kShowCursor + "\r" + std::string(2 + kListSpinnerText.size(), ' ') + "\r"));
  EXPECT_THAT(r.out, Not(HasSubstr("reg-1")));
}

}  // namespace
}  // namespace terminal_e2e_test
}  // namespace regsecret
