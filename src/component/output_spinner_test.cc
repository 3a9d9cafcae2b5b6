/*
 * Runs the spinner writer against a pseudo-terminal and compares the bytes that arrive with a
 * model of them. The helpers build the expected frames and erases, while a plain output writer
 * supplies the expected table. How many frames appear depends on timing, so tests wait for a
 * certain output, act, and then accept any frame count above a minimum followed by an exact tail.
 * Cases without animation write to a string stream instead.
 */
#include "component/output_spinner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/pseudo_terminal.h"

namespace regsecret::component {
namespace output_spinner_test {
namespace {

using testing::PseudoTerminal;

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
// The order matters: frame i shows entry i % 4.
const char* const kFrameChars[] = {"|", "/", "-", "\\"};

// Goes to the line start, overwrites `width` columns with spaces and returns, so erase(0) is just
// two carriage returns.
std::string erase(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

// Only the turning character is bold: frame(1, "Loading", true) is "\r", the bold-on sequence,
// "/", the bold-off sequence and " Loading".
std::string frame(std::size_t i, const std::string& text, bool bold) {
  std::string ch = kFrameChars[i % 4];
  return "\r" + (bold ? "\x1b[1m" + ch + "\x1b[22m" : ch) + " " + text;
}

// What a spinner on a plain console writes for `count` frames of one text.
std::string framesOnConsole(std::size_t count, const std::string& text, bool bold) {
  // The cursor is hidden once per run, not once per frame. For "Loading" the width becomes 2 + 7 +
  // 1 = 10, the source of erase(10) in the tests; colour sequences do not count towards it.
  std::string out = kHide;
  std::size_t width = 0;  // nothing to erase before the first frame
  for (std::size_t i = 0; i < count; ++i) {
    out += erase(width) + frame(i, text, bold);
    width = 2 + text.size() + 1;  // "\r", the character, " " and the text
  }
  return out;
}

// Whether `out` is some number (at least `min_frames`) of frames followed by
// exactly `tail`, and nothing else.
bool isFramesThen(const std::string& out, const std::string& text, bool bold,
                  const std::string& tail, std::size_t min_frames = 1) {
  // The candidate text grows with n, so the search can give up at the first one that is too long.
  for (std::size_t n = min_frames; n <= out.size(); ++n) {
    std::string frames = framesOnConsole(n, text, bold);
    if (frames.size() + tail.size() > out.size()) return false;
    if (frames + tail == out) return true;
  }
  return false;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a short text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Expected tables come from the plain writer, so these tests check that the spinner adds nothing
// to the rendering and do not fix the table layout itself.
std::string tableOf(const std::string& format, const std::vector<std::string>& keys,
                    const std::vector<Row>& rows) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, format, {}, keys);
  for (const Row& row : rows) writer->AddRow(row);
  writer->Render();
  return out.str();
}

// A writer whose standard output is a pseudo-terminal.
class OutputSpinnerTest : public ::testing::Test {
 protected:
  SpinnerTerminal console() {
    SpinnerTerminal t;
    t.stdout_is_console = true;
    // Points at the fixture's own switch, so a test that turns colour off does not affect the next
    // one, which gets a new fixture.
    t.color = &color_;
    t.stdout_stream = &pty_.ProgramStream();
    t.stdout_fd = pty_.ProgramFd();
    return t;
  }

  std::unique_ptr<OutputWriterSpinner> startedWriter(const SpinnerTerminal& terminal,
                                                     const std::string& text = "Loading") {
    auto writer = NewOutputWriterSpinner(
        terminal, {WithSpinnerText(text), WithSpinnerStarted(), WithHeaders({"NAME", "AGE"})});
    writer->AddRow({"creds", "5d"});
    return writer;
  }

  // Writers use this switch and the terminal below through pointers. They are locals of the test
  // bodies and so are gone before these members are destroyed.
  ColorSwitch color_{true};
  PseudoTerminal pty_;
  const std::string table_ = tableOf("table", {"NAME", "AGE"}, {{"creds", "5d"}});
};

TEST_F(OutputSpinnerTest, FramesTurnThenRenderBlanksTheLineAndPrintsTheTable) {
  ASSERT_TRUE(pty_.ok());
  auto writer = startedWriter(console());
  // Five frames: all four characters, then the first again.
  ASSERT_TRUE(pty_.WaitFor([](const std::string& out) {
    // rfind with position 0 is a prefix test: the output must begin with these five frames.
    return out.rfind(framesOnConsole(5, "Loading", true), 0) == 0;
  })) << pty_.Output();
  writer->Render();
  // Terminal output arrives with a delay, so the test waits for the table before it judges the
  // whole text.
  ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) { return endsWith(out, table_); }));
  EXPECT_TRUE(isFramesThen(pty_.Output(), "Loading", true, kShow + erase(10) + table_, 5))
      << pty_.Output();
}

TEST_F(OutputSpinnerTest, FinalTextReplacesTheLineWithIndicatorAndMessage) {
  ASSERT_TRUE(pty_.ok());
  struct Case {
    log::LogType kind;
    std::string shown;
  };
  // "OUTPUT" has no indicator, so its message stands alone.
  const Case cases[] = {{"SUCCESS", "[ok] Done"}, {"OUTPUT", "Done"}, {"WARN", "[!] Done"}};
  // Holds everything the earlier cases wrote to the shared terminal. Its size marks where the
  // current case begins, both for the search and for the cut below.
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto writer = startedWriter(console());
    writer->SetFinalText("Done", c.kind);
    ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) {
      return out.find(frame(0, "Loading", true), expected.size()) != std::string::npos;
    }));
    writer->Render();
    // Stopping shows the cursor, blanks the old line and writes the message; the line end then
    // comes from the writer, ahead of the table.
    std::string tail = kShow + erase(10) + c.shown + "\n" + table_;
    ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) { return endsWith(out, tail); }));
    std::string run = pty_.Output().substr(expected.size());
    EXPECT_TRUE(isFramesThen(run, "Loading", true, tail)) << run;
    expected = pty_.Output();
  }
}

TEST_F(OutputSpinnerTest, NewTextShowsOnTheNextFrame) {
  ASSERT_TRUE(pty_.ok());
  auto writer = startedWriter(console());
  // Makes sure the old text has been drawn, so that the change happens in the middle of a run.
  ASSERT_TRUE(pty_.WaitForText(frame(0, "Loading", true)));
  writer->SetText("Step two");
  ASSERT_TRUE(pty_.WaitForText(" Step two"));
  writer->StopSpinner();
  ASSERT_TRUE(pty_.WaitForText(kShow));
  std::string out = pty_.Output();
  std::size_t first_new = out.find(" Step two");
  // Nothing of the old text after the new one; the line the new text left is
  // blanked in full ("\r", character, " Step two": 11 columns).
  EXPECT_EQ(std::string::npos, out.find("Loading", first_new));
  EXPECT_TRUE(endsWith(out, kShow + erase(11))) << out;
}

TEST_F(OutputSpinnerTest, StopTwiceRestartAndStopWithoutRun) {
  ASSERT_TRUE(pty_.ok());
  auto writer = startedWriter(console());
  ASSERT_TRUE(pty_.WaitForText(frame(0, "Loading", true)));
  writer->StopSpinner();
  // Must write nothing: the mark has to follow the first stop's erase directly.
  writer->StopSpinner();
  pty_.ProgramStream() << "|mark|";
  ASSERT_TRUE(pty_.WaitForText("|mark|"));
  EXPECT_TRUE(isFramesThen(pty_.Output(), "Loading", true, kShow + erase(10) + "|mark|"))
      << pty_.Output();

  // The restarted run is checked on its own from here. It must hide the cursor again, begin with
  // the first character and have nothing to erase before its first frame.
  std::size_t before = pty_.Output().size();
  writer->StartSpinner();
  ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) {
    return out.find(frame(0, "Loading", true), before) != std::string::npos;
  }));
  writer->StopSpinner();
  pty_.ProgramStream() << "|end|";
  ASSERT_TRUE(pty_.WaitForText("|end|"));
  EXPECT_TRUE(
      isFramesThen(pty_.Output().substr(before), "Loading", true, kShow + erase(10) + "|end|"));

  // A spinner that never ran: stopping and rendering add no line end.
  std::ostringstream file;
  SpinnerTerminal not_console = console();
  not_console.stdout_is_console = false;
  auto idle = NewOutputWriterSpinner(not_console, {WithOutputStream(file)});
  // The text is stored, but StopSpinner returns early for a spinner that is not active, so neither
  // the message nor a line end reaches the stream.
  idle->SetFinalText("Done", "SUCCESS");
  idle->StopSpinner();
  EXPECT_EQ("", file.str());
}

TEST_F(OutputSpinnerTest, ColourOffDrawsThePlainCharacter) {
  ASSERT_TRUE(pty_.ok());
  color_.Disable();
  auto writer = startedWriter(console());
  // The second frame is awaited, which is why the check below can ask for at least two.
  ASSERT_TRUE(pty_.WaitForText(frame(1, "Loading", false)));
  writer->Render();
  ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) { return endsWith(out, table_); }));
  EXPECT_TRUE(isFramesThen(pty_.Output(), "Loading", false, kShow + erase(10) + table_, 2));
}

TEST_F(OutputSpinnerTest, DestroyingARunningWriterShowsTheCursorAgain) {
  ASSERT_TRUE(pty_.ok());
  auto writer = startedWriter(console());
  writer->SetFinalText("Done", "SUCCESS");
  ASSERT_TRUE(pty_.WaitForText(frame(0, "Loading", true)));
  // The writer has no destructor of its own and StopSpinner is not called, so the clean-up seen
  // here comes from destroying the Spinner in its record.
  writer.reset();
  ASSERT_TRUE(pty_.WaitForText(kShow));
  // No final text: the work did not finish, the spinner was merely dropped.
  EXPECT_TRUE(isFramesThen(pty_.Output(), "Loading", true, kShow + erase(10))) << pty_.Output();
}

// Redirected output, the machine-readable formats and a Cygwin/MSYS terminal
// (where the spinner never animates) get the rendering alone: no frames, no
// escape sequences, no final text.
TEST_F(OutputSpinnerTest, NoSpinnerBytesWhenNotAnimating) {
  struct Case {
    const char* name;
    std::string format;
    bool console;
    bool cygwin;
  };
  // The Cygwin case is the one where the writer does ask the spinner to start, so there the
  // spinner itself must stay silent. Its empty format renders as a table.
  const Case cases[] = {
      {"redirected table", "table", false, false},
      {"json on console", "json", true, false},
      {"yaml on console", "yaml", true, false},
      {"cygwin pty", "", false, true},
      {"redirected list table", "listtable", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // Still carries the pseudo-terminal as its stream, although the option below sends the output
    // to `out`. The last check of the test thus shows that nothing went to the terminal instead.
    SpinnerTerminal terminal = console();
    terminal.stdout_is_console = c.console;
    terminal.stdout_is_cygwin_pty = c.cygwin;
    auto writer = NewOutputWriterSpinner(
        terminal, {WithOutputStream(out), WithOutputFormat(c.format), WithSpinnerText("Loading"),
                   WithSpinnerStarted(), WithHeaders({"NAME", "AGE"})});
    writer->AddRow({"creds", "5d"});
    writer->SetText("Still loading");
    writer->SetFinalText("Done", "SUCCESS");
    writer->StartSpinner();
    writer->RenderWithSpinner();
    EXPECT_EQ(tableOf(c.format, {"NAME", "AGE"}, {{"creds", "5d"}}), out.str());
  }
  EXPECT_EQ("", pty_.Output());
}

TEST_F(OutputSpinnerTest, InsideWindowsTerminalNoCursorSequencesAndClearToLineEnd) {
  ASSERT_TRUE(pty_.ok());
  SpinnerTerminal terminal = console();
  terminal.on_windows = true;
  terminal.in_windows_terminal = true;
  auto writer = startedWriter(terminal);
  writer->SetFinalText("Done", "SUCCESS");
  ASSERT_TRUE(pty_.WaitForText(frame(1, "Loading", true)));
  writer->Render();
  // The line is cleared by an escape sequence instead of ten spaces, and no cursor sequence comes
  // before it.
  const std::string tail = "\r\x1b[K\r[ok] Done\n" + table_;
  ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) { return endsWith(out, tail); }));
  std::string frames = pty_.Output();
  // Cuts off the tail, leaving the frames. The loop below adds frames until it reaches that
  // length, so the texts match only if the output is a whole number of frames with no erase
  // between them.
  frames.resize(frames.size() - tail.size());
  std::string expected;
  for (std::size_t i = 0; expected.size() < frames.size(); ++i)
    expected += frame(i, "Loading", true);
  EXPECT_EQ(expected, frames);
  EXPECT_TRUE(color_.Enabled());
}

TEST_F(OutputSpinnerTest, OldWindowsConsoleTurnsColourOffForTheProcess) {
  ASSERT_TRUE(pty_.ok());
  SpinnerTerminal terminal = console();
  terminal.on_windows = true;
  auto writer = startedWriter(terminal);
  // Colour is already off when the constructor returns, before any frame has been awaited.
  EXPECT_FALSE(color_.Enabled());
  ASSERT_TRUE(pty_.WaitForText(frame(1, "Loading", false)));
  writer->Render();
  ASSERT_TRUE(pty_.WaitFor([&](const std::string& out) { return endsWith(out, table_); }));
  // Apart from the missing bold, the bytes are those of a plain console: cursor sequences and
  // erasing with spaces.
  EXPECT_TRUE(isFramesThen(pty_.Output(), "Loading", false, kShow + erase(10) + table_, 2));
}

TEST_F(OutputSpinnerTest, OnWindowsFramesToStandardErrorAreUncoloured) {
  ASSERT_TRUE(pty_.ok());
  SpinnerTerminal terminal = console();
  terminal.on_windows = true;
  terminal.in_windows_terminal = true;
  // Makes the stream that receives the frames also the standard error stream. Without this line
  // the setup equals the Windows Terminal test above, where the character is bold.
  terminal.stderr_stream = &pty_.ProgramStream();
  auto writer = startedWriter(terminal);
  ASSERT_TRUE(pty_.WaitForText(frame(1, "Loading", false)));
  writer->StopSpinner();
  EXPECT_EQ(std::string::npos, pty_.Output().find("\x1b[1m"));
}

}  // namespace
}  // namespace output_spinner_test
}  // namespace regsecret::component
