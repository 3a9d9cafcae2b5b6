/*
 * Tests loggers from the call down to the bytes that reach the console streams and the files. Most
 * cases log through a writer bound to string streams and compare the exact text; entries with a
 * timestamp are matched by pattern, since the time is the real one. Other cases call the threshold
 * reader and the time formatter directly. The death tests let a child process log, because the
 * behavior they check ends the process.
 */
#include "log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "log/writer.h"

namespace regsecret::log {
namespace logger_test {
namespace {

using ::testing::MatchesRegex;

// Header time as written in front of file entries and timestamped console text.
constexpr char kTime[] =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2}) ";

// A logger writing through its own writer into string streams, with its own
// file verbosity so that tests do not see each other's SetVerbosity.
class LoggerTest : public ::testing::Test {
 protected:
  std::unique_ptr<LoggerImpl> newLogger(const Env& env) {
    return NewLogger(*writer_, env, warnings_);
  }
  // With an empty environment the threshold is the default, 3.
  std::unique_ptr<LoggerImpl> newLogger() { return newLogger(MapEnv{}); }

  std::ostringstream out_, err_, warnings_;
  std::atomic<std::int32_t> file_verbosity_{4};
  // Must stay below the streams and the verbosity: its initializer takes their addresses, and as
  // the last member it is destroyed before them.
  std::unique_ptr<Writer> writer_ = NewWriter(WriterTargets{&out_, &err_, &file_verbosity_});
};

// A fresh directory under the test temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "logger_test_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer. An
    // empty path marks failure.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TempDir() {
    // The overload with an error code does not report failure by throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps only the read, write and execute bits. A failed stat gives 0, which matches none of the
// modes expected below.
unsigned permissions(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST_F(LoggerTest, InfoWithDefaultsIsIndicatorMessageAndPairsOnStderr) {
  newLogger()->Info("starting", {"count", 3});
  EXPECT_EQ("[i] starting count=3\n", err_.str());
  EXPECT_EQ("", out_.str());
  // An unset variable is no error, so making the logger prints no warning.
  EXPECT_EQ("", warnings_.str());
}

TEST_F(LoggerTest, EachKindHasItsIndicatorAndStream) {
  auto log = newLogger();
  log->Warning("careful");
  log->Success("done");
  log->Errorf("%d failed", 2);
  log->Infof("%s and %s", "this", "that");
  log->Warningf("%.1f%%", 99.5);
  log->Successf("ok");
  log->Outputf("plain %d\n", 7);
  EXPECT_EQ("[!] careful\n[ok] done\n[x] 2 failed\n[i] this and that\n[!] 99.5%\n[ok] ok\n",
            err_.str());
  EXPECT_EQ("plain 7\n", out_.str());
}

TEST_F(LoggerTest, ErrorWithEmptyMessageShowsIndicatorThenError) {
  auto log = newLogger();
  log->Error(Error("boom"), "");
  log->Error(Error("boom"), "saving", {"file", "a.txt"});
  // The indicator joins the message before the error is added, so even an empty message is
  // followed by ": ".
  EXPECT_EQ("[x] : boom\n[x] saving: boom file=\"a.txt\"\n", err_.str());
}

TEST_F(LoggerTest, NamesNestWithSlashes) {
  auto root = newLogger();
  auto named = root->WithName("a")->WithName("b");
  named->Info("hello");
  root->Info("plain");
  // The name stands before the indicator because getLogString puts the prefix in front of the
  // whole message, and the indicator is already part of that.
  EXPECT_EQ("[a/b] [i] hello\n[i] plain\n", err_.str());
}

TEST_F(LoggerTest, ValuesComeFirstAndDerivedLoggersLeaveTheOriginalAlone) {
  auto root = newLogger();
  auto with = root->WithValues({"x", 1})->WithValues({"y", "two"});
  with->Info("m", {"z", true});
  root->Info("m");
  // The clone keeps x and y, which belong to the logger, but not z, which was given to a single
  // call.
  with->Clone()->Info("again");
  EXPECT_EQ("[i] m x=1 y=\"two\" z=true\n[i] m\n[i] again x=1 y=\"two\"\n", err_.str());
}

TEST_F(LoggerTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
  newLogger()->Info("m", {"a", 1, "b", 2, "a", 3});
  EXPECT_EQ("[i] m a=3 b=2\n", err_.str());
}

TEST_F(LoggerTest, MessageEndingInLineFeedGetsNoSecondOne) {
  auto log = newLogger();
  log->Info("line\n");
  // The formatted text is empty and OUTPUT has no indicator, so the body is empty and receives
  // just the line feed.
  log->Outputf("%s", "");
  EXPECT_EQ("[i] line\n", err_.str());
  EXPECT_EQ("\n", out_.str());
}

TEST_F(LoggerTest, ValuesAreCompactJson) {
  struct Case {
    const char* name;
    Value value;
    std::string want;
  };
  // Object keys come out sorted, so the map built with b before a prints a first. Its inner braces
  // hold no string key, which makes them a JSON array.
  const Case cases[] = {
      {"string", "a \"q\"\n", R"("a \"q\"\n")"},
      {"negative", -42, "-42"},
      {"unsigned", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {"float", 1.5, "1.5"},
      {"whole float", 1e6, "1000000"},
      {"huge float", 1e21, "1e+21"},
      {"tiny float", 1e-7, "1e-7"},
      {"bool", false, "false"},
      {"null", nullptr, "null"},
      {"map", nlohmann::json{{"b", {true, nullptr}}, {"a", 1}}, R"({"a":1,"b":[true,null]})"},
      {"error", Error("boom"), R"("boom")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream lives as long as the fixture, so it is emptied before each case.
    err_.str("");
    newLogger()->Info("m", {"k", c.value});
    EXPECT_EQ("[i] m k=" + c.want + "\n", err_.str());
  }
}

// A malformed key/value list is reported as a WARN entry of its own, without a
// line end, and the entry itself goes out with an empty body.
TEST_F(LoggerTest, MalformedListsBecomeWarnings) {
  struct Case {
    const char* name;
    KeyValues kv;
    std::string want;
  };
  // Print adds a "msg" pair, which leaves the parity as it was: {"count"} grows to three items and
  // is still odd. The "msg not text" case fails although Print's own message follows, because the
  // pairs are checked from the front.
  const Case cases[] = {
      {"odd", {"count"}, "log entry cannot have odd number off keyAndValues"},
      {"int key", {5, "v"}, "WARNING: key is not a string: %!s(int=5)"},
      {"bool key", {true, "v"}, "WARNING: key is not a string: %!s(bool=true)"},
      {"null key", {nullptr, "v"}, "WARNING: key is not a string: %!s(<nil>)"},
      {"float key", {2.5, "v"}, "WARNING: key is not a string: %!s(float64=2.5)"},
      {"map key",
       {nlohmann::json{{"a", 1}}, "v"},
       "WARNING: key is not a string: map[a:%!s(int=1)]"},
      {"msg not text", {"msg", 5}, "WARNING: the msg value is not of type string: %!s(int=5)"},
      {"error not error", {"error", "text"}, "WARNING: the error value is not of type error: text"},
      {"nan",
       {"ratio", std::nan("")},
       "Failed to marshal %!s(float64=NaN): json: unsupported value: NaN"},
      {"inf in map",
       {"m", nlohmann::json{{"x", -HUGE_VAL}}},
       "Failed to marshal map[x:%!s(float64=-Inf)]: json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err_.str("");
    newLogger()->Info("starting", c.kv);
    EXPECT_EQ(c.want, err_.str());
  }
}

TEST_F(LoggerTest, ErrorKeyCarriesTheError) {
  // A caller's "error" pair acts like the error argument of Print: it follows the message after a
  // colon and is not shown as error="disk full".
  newLogger()->Info("m", {"error", Error("disk full")});
  EXPECT_EQ("[i] m: disk full\n", err_.str());
}

TEST(GetLogThresholdTest, ReadsDigitsOnlyAndWarnsOtherwise) {
  struct Case {
    std::optional<std::string> value;
    std::int32_t want;
    std::string warning;
  };
  const std::string tail = " for ZOL_CLI_LOG_LEVEL\n";
  // 2147483647 is the largest signed value and passes unchanged. 4294967295 still fits 32 unsigned
  // bits, so it is capped silently, while 4294967296 does not fit and falls back to 3 with a
  // warning. Signs and spaces are not digits, so "+3" and " 3" are refused too.
  const Case cases[] = {
      {std::nullopt, 3, ""},
      {"", 3, ""},
      {"0", 0, ""},
      {"007", 7, ""},
      {"2147483647", 2147483647, ""},
      {"4294967295", 2147483647, ""},
      {"4294967296", 3, "invalid value \"4294967296\"" + tail},
      {"-1", 3, "invalid value \"-1\"" + tail},
      {"3x", 3, "invalid value \"3x\"" + tail},
      {"+3", 3, "invalid value \"+3\"" + tail},
      {" 3", 3, "invalid value \" 3\"" + tail},
      {"abc", 3, "invalid value \"abc\"" + tail},
      {"a\"b\\\n\x01\xff", 3, "invalid value \"a\\\"b\\\\\\n\\x01\\xff\"" + tail},
      {"été", 3, "invalid value \"été\"" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    MapEnv env;
    // Without a value the variable stays unset, which is a different case from an empty one.
    if (c.value) env.Set("ZOL_CLI_LOG_LEVEL", *c.value);
    std::ostringstream err;
    EXPECT_EQ(c.want, getLogThreshold(env, err));
    EXPECT_EQ(c.warning, err.str());
  }
}

TEST_F(LoggerTest, ThresholdZeroShowsOnlyLevelZero) {
  auto log = newLogger(MapEnv{{"ZOL_CLI_LOG_LEVEL", "0"}});
  log->Info("zero");
  // V returns a new logger, so log itself remains at level 0 for the checks that follow.
  log->V(1)->Info("one");
  EXPECT_TRUE(log->Enabled());
  EXPECT_FALSE(log->V(1)->Enabled());
  EXPECT_EQ("[i] zero\n", err_.str());
}

TEST_F(LoggerTest, InvalidThresholdWarnsAndUsesDefault) {
  auto log = newLogger(MapEnv{{"ZOL_CLI_LOG_LEVEL", "3x"}});
  EXPECT_EQ("invalid value \"3x\" for ZOL_CLI_LOG_LEVEL\n", warnings_.str());
  EXPECT_TRUE(log->V(3)->Enabled());
  EXPECT_FALSE(log->V(4)->Enabled());
}

TEST_F(LoggerTest, CopiesShareTheThresholdUntilOneIsDetached) {
  auto base = newLogger();
  auto shared = std::make_shared<std::atomic<std::int32_t>>(3);
  // The shared value has to be set before deep and named are derived, because copies take over the
  // pointer that base holds at that moment.
  base->SetThreshold(shared);
  auto deep = base->V(5);
  auto named = base->WithName("n")->CloneWithLevel(5);
  EXPECT_FALSE(deep->Enabled());
  // Raises the threshold from 3 to 5 for base and both copies in one step; neither copy is touched
  // itself.
  shared->store(5);
  EXPECT_TRUE(deep->Enabled());
  EXPECT_TRUE(named->Enabled());

  // Only deep moves to the new threshold of 0. The other two still read 5, so their level 5
  // entries stay enabled.
  deep->SetThreshold(std::make_shared<std::atomic<std::int32_t>>(0));
  EXPECT_FALSE(deep->Enabled());
  EXPECT_TRUE(named->Enabled());
  EXPECT_TRUE(base->V(5)->Enabled());

  deep->SetThreshold(nullptr);  // no threshold: everything shows
  EXPECT_TRUE(deep->V(1000)->Enabled());
}

TEST_F(LoggerTest, TimestampPrefixesConsoleTextExceptOutput) {
  writer_->ShowTimestamp(true);
  auto log = newLogger();
  log->Info("hi");
  log->Outputf("raw");
  EXPECT_THAT(err_.str(), MatchesRegex(std::string(kTime) + "\\[i\\] hi\n"));
  EXPECT_EQ("raw\n", out_.str());
}

TEST_F(LoggerTest, QuietAndReplacementStreams) {
  std::ostringstream other_out, other_err;
  writer_->SetStdout(&other_out);
  writer_->SetStderr(&other_err);
  auto log = newLogger();
  log->Info("to other err");
  log->Outputf("to other out");
  // The logger was made earlier but is silenced as well, since it holds a pointer to the writer
  // and not a copy of its settings.
  writer_->QuietMode(true);
  log->Info("hidden");
  EXPECT_EQ("[i] to other err\n", other_err.str());
  EXPECT_EQ("to other out\n", other_out.str());
  EXPECT_EQ("", err_.str() + out_.str());
}

TEST_F(LoggerTest, WriteReturnsTheConsoleTextSize) {
  // "abc\n" counts 4 bytes. The head with its trailing space has 21, so the timestamped text comes
  // to 25, while OUTPUT stays at 4 because it gets no timestamp.
  EXPECT_EQ(4u, writer_->Write("2026-01-01T00:00:00Z ", "abc\n", true, 0, "INFO"));
  writer_->ShowTimestamp(true);
  EXPECT_EQ(25u, writer_->Write("2026-01-01T00:00:00Z ", "abc\n", true, 0, "INFO"));
  EXPECT_EQ(4u, writer_->Write("2026-01-01T00:00:00Z ", "abc\n", true, 0, "OUTPUT"));
}

// The console follows the threshold (3); the log file follows the file
// verbosity (4); the audit file takes every level below 9.
TEST_F(LoggerTest, LevelsReachConsoleLogAndAuditFilesByTheirOwnRules) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // None of the directories below the temporary one exist yet, so the writer has to create them,
  // two levels deep for the log file.
  const std::string log_file = dir.path() + "/logs/app/run.log";
  const std::string audit_file = dir.path() + "/audit/trail.log";
  writer_->SetFile(log_file);
  writer_->SetAuditLog(audit_file);
  auto log = newLogger();
  // Level 3 reaches all three targets, 4 both files, 5 the audit file alone, and 9 none.
  for (int level : {3, 4, 5, 9}) log->V(level)->Info("level", {"v", level});

  EXPECT_EQ("[i] level v=3\n", err_.str());
  const std::string entry = std::string(kTime) + "\\[i\\] level v=";
  EXPECT_THAT(readFile(log_file), MatchesRegex(entry + "3\n" + entry + "4\n"));
  EXPECT_THAT(readFile(audit_file), MatchesRegex(entry + "3\n" + entry + "4\n" + entry + "5\n"));

  EXPECT_EQ(0600u, permissions(log_file));
  EXPECT_EQ(0600u, permissions(audit_file));
  // Both levels are checked, so that a parent created with wider permissions than the innermost
  // directory would be noticed.
  EXPECT_EQ(0700u, permissions(dir.path() + "/logs"));
  EXPECT_EQ(0700u, permissions(dir.path() + "/logs/app"));
  EXPECT_EQ(0700u, permissions(dir.path() + "/audit"));
}

TEST_F(LoggerTest, QuietStillWritesFilesAndWarningsReachThem) {
  TempDir dir;
  const std::string log_file = dir.path() + "/run.log";
  writer_->SetFile(log_file);
  writer_->QuietMode(true);
  auto log = newLogger();
  log->Info("kept");
  log->Info("odd", {"k"});
  EXPECT_EQ("", err_.str());
  // The warning is written without a head or a line feed, and the odd entry then adds its head
  // with an empty body. That is why a time ends the text, directly after the warning.
  EXPECT_THAT(readFile(log_file),
              MatchesRegex(std::string(kTime) + "\\[i\\] kept\n" +
                           "log entry cannot have odd number off keyAndValues" + kTime));
}

TEST_F(LoggerTest, FileVerbosityOnlyRisesAndIsSharedByWriters) {
  TempDir dir;
  const std::string log_file = dir.path() + "/run.log";
  // Gets the same verbosity variable as writer_, so a level set through either writer counts for
  // both.
  auto second = NewWriter(WriterTargets{&out_, &err_, &file_verbosity_});
  writer_->SetFile(log_file);
  writer_->SetVerbosity(6);
  // A request below the current 6 changes nothing.
  second->SetVerbosity(2);
  EXPECT_EQ(6, file_verbosity_.load());
  newLogger()->V(6)->Info("six");
  newLogger()->V(7)->Info("seven");
  EXPECT_THAT(readFile(log_file), MatchesRegex(std::string(kTime) + "\\[i\\] six\n"));
}

TEST(Rfc3339Test, WholeSecondsWithOffsetOrZ) {
  struct Case {
    platform::LocalTime time;
    std::string want;
  };
  // 7200 seconds are 120 minutes, hence +02:00. The half hour in -16200 shows that the minutes are
  // kept and that the sign is printed just once.
  const Case cases[] = {
      {{2026, 6, 4, 10, 15, 30, 7200}, "2026-06-04T10:15:30+02:00"},
      {{2026, 1, 2, 3, 4, 5, 0}, "2026-01-02T03:04:05Z"},
      {{1999, 12, 31, 23, 59, 59, -16200}, "1999-12-31T23:59:59-04:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, rfc3339(c.time));
}

class LoggerDeathTest : public ::testing::Test {
 protected:
  // In this style the child runs the test binary afresh and repeats the test up to the death
  // statement.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggerDeathTest, FatalLogsThenExitsWithOne) {
  // EXPECT_EXIT matches what the child prints on its real standard error, so a writer bound to
  // string streams would leave it nothing to compare.
  auto writer = NewWriter();
  MapEnv env;
  std::ostringstream warnings;
  auto log = NewLogger(*writer, env, warnings);
  EXPECT_EXIT(log->Fatal(Error("boom"), "cannot go on"), ::testing::ExitedWithCode(1),
              "^\\[x\\] cannot go on: boom\n$");
}

TEST_F(LoggerDeathTest, UnusableLogFileEndsTheProcess) {
  // Forked without re-running the binary, so the child sees the same files.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const std::string blocker = dir.path() + "/file";
  // A regular file stands where a directory is needed, which makes creating the path below it fail
  // whatever rights the user has. The temporary stream closes the file at the end of this
  // statement.
  std::ofstream(blocker) << "x";
  MapEnv env;
  std::ostringstream warnings;
  auto writer = NewWriter();
  auto log = NewLogger(*writer, env, warnings);

  // This runs in the parent and has to return normally; the failure comes only when the child
  // writes its first entry. The parent therefore goes on and uses the same writer for the second
  // case.
  writer->SetFile(blocker + "/sub/run.log");
  EXPECT_EXIT(log->Info("x"), ::testing::ExitedWithCode(1),
              "^Unable to create log directory: " + blocker + "/sub$");
  writer->SetFile(dir.path());  // a directory cannot be opened for appending
  EXPECT_EXIT(log->Info("x"), ::testing::ExitedWithCode(1),
              "^open " + dir.path() + ": Is a directory$");
}

}  // namespace
}  // namespace logger_test
}  // namespace regsecret::log
