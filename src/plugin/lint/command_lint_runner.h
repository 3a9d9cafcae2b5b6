#ifndef REGSECRET_PLUGIN_LINT_COMMAND_LINT_RUNNER_H_
#define REGSECRET_PLUGIN_LINT_COMMAND_LINT_RUNNER_H_

#include "base/result.h"
#include "cli/command.h"
#include "plugin/lint/command_lint.h"

namespace regsecret::plugin::lint {

// Runs the lint rules over the plugin's command tree and prints what they
// found. Made for one lint run; not safe across threads.
class CommandLintRunner {
 public:
  explicit CommandLintRunner(commandLintConfig config) : config_(std::move(config)) {}

  // Runs the term rule, then the flag rule, and merges their findings. True
  // when there is none.
  bool Run();
  // Prints the findings as a table with the columns "command" and "lint" on
  // the `lint` command's standard output, then "---".
  void Output();

  const Results& results() const { return results_; }

 private:
  Results results_;
  commandLintConfig config_;
};

// A runner over the vocabulary for the running `lint` command.
Result<CommandLintRunner> NewCommandLinter(cli::Command& cmd);

}  // namespace regsecret::plugin::lint

#endif  // REGSECRET_PLUGIN_LINT_COMMAND_LINT_RUNNER_H_
