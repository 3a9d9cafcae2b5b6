/*
 * Compares the flags declared in a command tree with the standard flag lists. Init takes the root
 * and the lists, and Execute walks down from the root, collecting messages by use text.
 */
#include "plugin/lint/orrin_flags.h"

namespace regsecret::plugin::lint {
namespace {

bool declaresFlags(const cli::Command& cmd) {
  return !cmd.DeclaredLocalFlags().empty() || !cmd.DeclaredPersistentFlags().empty();
}

}  // namespace

void OrrinFlags::Init(const commandLintConfig& config) {
  cmd_ = config.cmd != nullptr ? config.cmd->Parent() : nullptr;
  cmdFlags_ = config.cliTerms.CmdFlags;
  globalFlags_ = config.cliTerms.GlobalFlags;
  results_.clear();
}

Results OrrinFlags::Execute() {
  if (cmd_ != nullptr) lint(*cmd_);
  return results_;
}

void OrrinFlags::lint(const cli::Command& cmd) {
  if (cmd.use == "lint") return;
  const cli::FlagSet& persistent = cmd.DeclaredPersistentFlags();
  const cli::FlagSet local = cmd.NonInheritedFlags();
  for (const auto& [name, flag] : local.flags()) {
    // A name also declared persistent is left to the global check below, so it is reported at most
    // once.
    if (persistent.Lookup(name) != nullptr || flag->annotations.count("no-lint") != 0) continue;
    if (!contains(cmdFlags_, name)) {
      results_[cmd.use].push_back("unexpected flag " + name + ", expected standard flag");
    }
  }
  // Persistent flags are checked even when annotated "no-lint".
  for (const auto& [name, flag] : persistent.flags()) {
    if (!contains(globalFlags_, name)) {
      results_[cmd.use].push_back("unexpected global flag " + name + ", expected standard flag");
    }
  }
  for (const cli::Command* sub : cmd.Commands()) {
    // A command without flags of its own is not entered, so flags further below it are not
    // checked.
    if (declaresFlags(*sub)) lint(*sub);
  }
}

}  // namespace regsecret::plugin::lint
