#include "plugin/lint/orrin_terms.h"

namespace regsecret::plugin::lint {

void OrrinTerms::Init(const commandLintConfig& config) {
  cmd_ = config.cmd != nullptr ? config.cmd->Parent() : nullptr;
  nouns_ = config.cliTerms.Nouns;
  verbs_ = config.cliTerms.Verbs;
}

Results OrrinTerms::Execute() {
  Results results;
  if (cmd_ == nullptr || cmd_->Annotation("no-lint") != nullptr) return results;
  std::string top = rawUse(cmd_->use);
  if (!top.empty() && !contains(nouns_, top)) {
    results[cmd_->use].push_back("unknown top-level term " + top + ", expected standard noun");
  }
  // Only the first level below the root; hidden commands and the
  // framework's own ones count too, except the words every plugin has.
  for (const cli::Command* sub : cmd_->Commands()) {
    std::string word = rawUse(sub->use);
    if (word.empty() || word == "lint" || word == "help") continue;
    if (contains(nouns_, word) || contains(verbs_, word)) continue;
    results[cmd_->use].push_back("unknown subcommand term " + word + ", expected standard term");
  }
  return results;
}

}  // namespace regsecret::plugin::lint
