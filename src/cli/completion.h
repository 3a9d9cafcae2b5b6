#ifndef REGSECRET_CLI_COMPLETION_H_
#define REGSECRET_CLI_COMPLETION_H_

#include <memory>
#include <string>

#include "cli/command.h"

namespace regsecret::cli {

// The hidden `completion` command: `completion bash|zsh|fish|powershell`
// prints a script for that shell that asks the program itself what to offer
// (the request of cli/complete.h) and shows the answer.
std::shared_ptr<Command> NewCompletionCommand();

// The completion script of one shell for the program named by `root`.
std::string CompletionScript(const std::string& shell, const Command& root);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_COMPLETION_H_
