/*
 * Turns the commands' plain arguments into the option list that the general spinner writer is
 * built from, and lets that component's factory do the rest.
 */
#include "secret/pkg/commands/component/output_writer_spinner.h"

#include <utility>

namespace regsecret::commands::component {

namespace ui = regsecret::component;

std::unique_ptr<ui::OutputWriterSpinner> NewOutputWriterWithSpinner(
    std::ostream& out, const ui::OutputType& output_format, std::string spinner_text, bool start,
    std::vector<std::string> headers) {
  std::vector<ui::OutputWriterSpinnerOption> options = {
      ui::WithOutputStream(out),
      ui::WithOutputFormat(output_format),
      ui::WithSpinnerText(std::move(spinner_text)),
  };
  // Starting has no "off" option: leaving this one out is how a spinner that isn't turning yet is
  // asked for.
  if (start) options.push_back(ui::WithSpinnerStarted());
  options.push_back(ui::WithHeaders(std::move(headers)));
  return ui::NewOutputWriterSpinner(std::move(options));
}

}  // namespace regsecret::commands::component
