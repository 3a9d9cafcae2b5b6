#ifndef REGSECRET_PLUGIN_LINT_ORRIN_TERMS_H_
#define REGSECRET_PLUGIN_LINT_ORRIN_TERMS_H_

#include <string>
#include <vector>

#include "plugin/lint/command_lint.h"

namespace regsecret::plugin::lint {

// The term rule: the plugin root's first word must be a standard noun, and
// the words of its direct subcommands standard nouns or verbs. Findings are
// filed under the root's use text. A root annotated "no-lint" is skipped.
class OrrinTerms : public commandLint {
 public:
  Results Execute() override;
  // Checks the parent of the running `lint` command (the plugin root).
  void Init(const commandLintConfig& config) override;

 private:
  cli::Command* cmd_ = nullptr;
  std::vector<std::string> nouns_;
  std::vector<std::string> verbs_;
};

}  // namespace regsecret::plugin::lint

#endif  // REGSECRET_PLUGIN_LINT_ORRIN_TERMS_H_
