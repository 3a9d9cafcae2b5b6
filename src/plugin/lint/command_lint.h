#ifndef REGSECRET_PLUGIN_LINT_COMMAND_LINT_H_
#define REGSECRET_PLUGIN_LINT_COMMAND_LINT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "plugin/lint/brond_terms.h"

namespace regsecret::plugin::lint {

// Findings: a command's whole use text to its messages, in the order found.
using Results = std::map<std::string, std::vector<std::string>>;

// What every rule is given: the vocabulary and the running `lint` command.
struct commandLintConfig {
  brondTerms cliTerms;
  cli::Command* cmd = nullptr;
};

// One lint rule. `Init` starts it afresh from the config; `Execute` checks
// the command tree and returns the rule's findings. A rule lives for one
// lint run and is not safe across threads.
class commandLint {
 public:
  virtual ~commandLint() = default;
  virtual Results Execute() = 0;
  virtual void Init(const commandLintConfig& config) = 0;
};

// Exact, case-sensitive membership.
bool contains(const std::vector<std::string>& list, std::string_view word);
// The first word of a use text (leading white space skipped); empty when
// the text has no word.
std::string rawUse(std::string_view use);

}  // namespace regsecret::plugin::lint

#endif  // REGSECRET_PLUGIN_LINT_COMMAND_LINT_H_
