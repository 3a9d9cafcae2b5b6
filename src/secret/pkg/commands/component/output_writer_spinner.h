#ifndef REGSECRET_SECRET_PKG_COMMANDS_COMPONENT_OUTPUT_WRITER_SPINNER_H_
#define REGSECRET_SECRET_PKG_COMMANDS_COMPONENT_OUTPUT_WRITER_SPINNER_H_

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "component/output_spinner.h"

namespace regsecret::commands::component {

// The registry commands' spinner writer on `out`: rows in `output_format`
// under `headers`, the spinner showing `spinner_text` and already turning
// when `start` is set (only ever on a console, never for json or yaml).
std::unique_ptr<regsecret::component::OutputWriterSpinner> NewOutputWriterWithSpinner(
    std::ostream& out, const regsecret::component::OutputType& output_format,
    std::string spinner_text, bool start, std::vector<std::string> headers);

}  // namespace regsecret::commands::component

#endif  // REGSECRET_SECRET_PKG_COMMANDS_COMPONENT_OUTPUT_WRITER_SPINNER_H_
