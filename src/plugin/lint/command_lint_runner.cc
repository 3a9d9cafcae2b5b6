/*
 * Loads the vocabulary, runs the lint rules and prints what they found. Run fills the result map
 * that Output turns into table rows, so Run has to come first. It adds to the map without clearing
 * it, which suits a runner used for one run.
 */
#include "plugin/lint/command_lint_runner.h"

#include <memory>
#include <vector>

#include "component/output.h"
#include "plugin/lint/orrin_flags.h"
#include "plugin/lint/orrin_terms.h"

namespace regsecret::plugin::lint {

Result<CommandLintRunner> NewCommandLinter(cli::Command& cmd) {
  Result<brondTerms> terms = loadPluginWords(cmd);
  if (!terms.ok()) return terms.error();
  // The runner keeps a plain pointer to the command, which must outlive it.
  return CommandLintRunner(commandLintConfig{std::move(*terms), &cmd});
}

bool CommandLintRunner::Run() {
  std::vector<std::unique_ptr<commandLint>> rules;
  rules.push_back(std::make_unique<OrrinTerms>());
  rules.push_back(std::make_unique<OrrinFlags>());
  bool clean = true;
  for (const auto& rule : rules) {
    rule->Init(config_);
    Results found = rule->Execute();
    if (!found.empty()) clean = false;
    for (auto& [key, messages] : found) {
      // Both rules can file under one use text; appending keeps term messages ahead of flag
      // messages.
      std::vector<std::string>& merged = results_[key];
      merged.insert(merged.end(), messages.begin(), messages.end());
    }
  }
  return clean;
}

void CommandLintRunner::Output() {
  std::ostream& out = config_.cmd->io().out;
  std::unique_ptr<component::OutputWriter> table =
      component::NewOutputWriterWithOptions(out, "table", {}, {"command", "lint"});
  for (const auto& [key, messages] : results_) {
    for (const std::string& message : messages) table->AddRow({key, message});
  }
  table->Render();
  out << "---\n";
}

}  // namespace regsecret::plugin::lint
