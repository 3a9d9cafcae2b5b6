/*
 * Puts a spinner in front of the shared output record. The constructor applies the options and
 * then creates the spinner from the result; Render stops it before RenderTo writes the rows. For
 * JSON and YAML no spinner is created, so the text, start and stop calls do nothing and only the
 * rendering remains.
 */
#include "component/output_spinner.h"

#include <utility>

namespace regsecret::component {
namespace {

class outputWriterSpinner : public OutputWriterSpinner {
 public:
  outputWriterSpinner(const SpinnerTerminal& terminal,
                      std::vector<OutputWriterSpinnerOption> options)
      : terminal_(terminal) {
    // Set before the options run so that WithOutputStream can replace it. The spinner comes last
    // because it reads the stream, format and texts that the options leave behind.
    record_.out = terminal.stdout_stream;
    for (const OutputWriterSpinnerOption& option : options) option(record_);
    initializeSpinner();
  }

  void AddRow(Row cells) override { AddRowTo(record_, std::move(cells)); }
  void MarkDynamicKeys(std::vector<std::string> keys) override {
    record_.dynamicKeys = std::move(keys);
  }
  void SetKeys(std::vector<std::string> keys) override { record_.keys = std::move(keys); }

  void Render() override {
    // Rows written while the spinner still runs would be mixed with its frames.
    StopSpinner();
    RenderTo(record_);
  }
  void RenderWithSpinner() override { Render(); }

  void SetFinalText(std::string text, const log::LogType& kind) override {
    if (!record_.spinner) return;
    record_.spinnerFinalText = log::GetLogTypeIndicator(kind) + text;
    record_.spinner->SetFinalMSG(record_.spinnerFinalText);
  }

  void SetText(std::string text) override {
    if (!record_.spinner) return;
    record_.spinnerText = std::move(text);
    record_.spinner->SetSuffix(" " + record_.spinnerText);
  }

  void StartSpinner() override {
    if (record_.spinner && !record_.spinner->Active() && consoleOrPty()) record_.spinner->Start();
  }

  void StopSpinner() override {
    // Without the activity test, a second stop, such as StopSpinner followed by Render, would add
    // another line end after the final text.
    if (!record_.spinner || !record_.spinner->Active()) return;
    record_.spinner->Stop();
    // The spinner leaves the final text without a line end; this one makes the rows start on a
    // line of their own.
    if (!record_.spinnerFinalText.empty()) {
      *record_.out << '\n';
      record_.out->flush();
    }
  }

 private:
  bool consoleOrPty() const {
    return terminal_.stdout_is_console || terminal_.stdout_is_cygwin_pty;
  }

  void initializeSpinner() {
    // Leaves the pointer null, which is why the other methods test it before use.
    if (record_.outputFormat == "json" || record_.outputFormat == "yaml") return;
    record_.spinner = std::make_unique<Spinner>(*record_.out, terminal_);
    record_.spinner->SetFinalMSG(record_.spinnerFinalText);
    record_.spinner->SetSuffix(" " + record_.spinnerText);
    if (record_.startSpinnerOnInit && consoleOrPty()) record_.spinner->Start();
  }

  // Declared before the record, so it is destroyed after the spinner that was built from it.
  SpinnerTerminal terminal_;
  outputwriterspinner record_;
};

}  // namespace

OutputWriterSpinnerOption WithSpinnerText(std::string text) {
  // Copies the captured text on each call instead of moving it, so one option can configure
  // several writers.
  return [text = std::move(text)](outputwriterspinner& w) { w.spinnerText = text; };
}

OutputWriterSpinnerOption WithSpinnerStarted() {
  return [](outputwriterspinner& w) { w.startSpinnerOnInit = true; };
}

OutputWriterSpinnerOption WithHeaders(std::vector<std::string> keys) {
  return [keys = std::move(keys)](outputwriterspinner& w) { w.keys = keys; };
}

OutputWriterSpinnerOption WithOutputFormat(OutputType format) {
  return [format = std::move(format)](outputwriterspinner& w) { w.outputFormat = format; };
}

OutputWriterSpinnerOption WithOutputStream(std::ostream& out) {
  // Holds a reference, so the stream must live as long as any writer made with this option.
  return [&out](outputwriterspinner& w) { w.out = &out; };
}

std::unique_ptr<OutputWriterSpinner> NewOutputWriterSpinner(
    std::vector<OutputWriterSpinnerOption> options) {
  return NewOutputWriterSpinner(ProcessSpinnerTerminal(), std::move(options));
}

std::unique_ptr<OutputWriterSpinner> NewOutputWriterSpinner(
    const SpinnerTerminal& terminal, std::vector<OutputWriterSpinnerOption> options) {
  return std::make_unique<outputWriterSpinner>(terminal, std::move(options));
}

}  // namespace regsecret::component
