#ifndef REGSECRET_PLUGIN_LINT_ORRIN_FLAGS_H_
#define REGSECRET_PLUGIN_LINT_ORRIN_FLAGS_H_

#include <string>
#include <vector>

#include "plugin/lint/command_lint.h"

namespace regsecret::plugin::lint {

// The flag rule: local flags must be standard command flags and persistent
// flags standard global flags, each checked on the command that declares
// it. Findings are filed under that command's use text.
class OrrinFlags : public commandLint {
 public:
  Results Execute() override;
  // Checks from the parent of the running `lint` command (the plugin root).
  void Init(const commandLintConfig& config) override;

  // Checks one command's flags and then its subcommands that declare flags.
  // The `lint` command and everything below it are skipped.
  void lint(const cli::Command& cmd);

 private:
  cli::Command* cmd_ = nullptr;
  std::vector<std::string> cmdFlags_;
  std::vector<std::string> globalFlags_;
  Results results_;
};

}  // namespace regsecret::plugin::lint

#endif  // REGSECRET_PLUGIN_LINT_ORRIN_FLAGS_H_
