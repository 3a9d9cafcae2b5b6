#ifndef REGSECRET_CLI_COMPLETE_H_
#define REGSECRET_CLI_COMPLETE_H_

#include <string>
#include <vector>

#include "cli/command.h"

// The completion engine: the shell scripts of `completion` hand it the words
// typed so far and show what it answers (the protocol is described in the
// README, "Shell completion").
namespace regsecret::cli {

// The hidden request the scripts run, answered by Command::Execute before
// any command lookup:
//   <program> __complete <words after the program...> <word being completed>
// The last word is the one under the cursor, empty after a space.
inline constexpr char kCompleteRequestCommand[] = "__complete";

// Bits of the directive, the answer's last line ":<bits>" in decimal.
enum CompletionDirective : unsigned {
  // No space after the completed word.
  kCompletionNoSpace = 1,
  // No file names in place of an empty answer.
  kCompletionNoFiles = 2,
  // Complete file names; the candidate lines, when there are any, are the
  // file extensions to keep (without the dot).
  kCompletionFiles = 4,
};

bool IsCompletionRequest(const Args& args);

// The answer for the words after the program name, the last being the word
// under the cursor. Flags typed before it are parsed into the flags' bound
// variables, so hooks see the options as the command would; no action and
// no pre-run hook runs. Candidates are whole words that begin with what is
// typed of the current word (a flag value keeps its "--flag=" or "-f"
// in front), without duplicates; for kCompletionFiles they are extensions.
Completions Complete(Command& root, const Args& words);

// The answer as written: one candidate per line, then ":" and the directive
// bits. Candidates that hold a control character are left out.
std::string FormatCompletions(const Completions& completions);

// Hooks for common cases.
CompletionFunc FixedCompletion(std::vector<std::string> words);
// File names; `extensions` (without the dot) keep only those files.
CompletionFunc FileCompletion(std::vector<std::string> extensions = {});

// Command lookup as Execute does it, shared with the completion engine.
struct FoundCommand {
  Command* cmd;
  Args args;  // the words left for the command: flags, flag values, arguments
};
FoundCommand FindCommandPath(Command& root, const Args& args);
// The words that are neither flags nor flag values for `cmd`, up to "--".
Args PlainWords(const Args& args, const Command& cmd);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_COMPLETE_H_
