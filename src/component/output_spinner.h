#ifndef REGSECRET_COMPONENT_OUTPUT_SPINNER_H_
#define REGSECRET_COMPONENT_OUTPUT_SPINNER_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "component/output.h"
#include "component/spinner.h"
#include "log/types.h"

namespace regsecret::component {

// The spinner writer's record: the output writer's record with the spinner's
// texts and the spinner itself (none for "json" and "yaml").
struct outputwriterspinner : outputwriter {
  std::string spinnerText;
  std::string spinnerFinalText;
  bool startSpinnerOnInit = false;
  std::unique_ptr<Spinner> spinner;
};

using OutputWriterSpinnerOption = std::function<void(outputwriterspinner&)>;

OutputWriterSpinnerOption WithSpinnerText(std::string text);
OutputWriterSpinnerOption WithSpinnerStarted();
OutputWriterSpinnerOption WithHeaders(std::vector<std::string> keys);
OutputWriterSpinnerOption WithOutputFormat(OutputType format);
OutputWriterSpinnerOption WithOutputStream(std::ostream& out);

// An output writer with a progress spinner in front of it: while a command
// waits, one console line shows a turning character and a text; Render
// removes it and writes the rows. The spinner only ever runs on a console
// and never for "json" or "yaml", so redirected and machine-readable output
// stays clean. Call StopSpinner before writing anything else to the same
// console: afterwards the line is blank, the cursor at its start and
// visible, and nothing more is drawn. Used from one thread; the spinner's own
// thread is internal.
class OutputWriterSpinner : public OutputWriter {
 public:
  virtual void RenderWithSpinner() = 0;
  // The message written when the spinner stops: the kind's indicator and
  // the text.
  virtual void SetFinalText(std::string text, const log::LogType& kind) = 0;
  virtual void SetText(std::string text) = 0;
  virtual void StartSpinner() = 0;
  virtual void StopSpinner() = 0;
};

// A writer on standard output unless an option says otherwise, started at
// once when WithSpinnerStarted is given and standard output is a console.
std::unique_ptr<OutputWriterSpinner> NewOutputWriterSpinner(
    std::vector<OutputWriterSpinnerOption> options);
// The same for a described terminal instead of the process's own.
std::unique_ptr<OutputWriterSpinner> NewOutputWriterSpinner(
    const SpinnerTerminal& terminal, std::vector<OutputWriterSpinnerOption> options);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_OUTPUT_SPINNER_H_
