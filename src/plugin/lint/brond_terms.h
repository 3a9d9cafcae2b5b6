#ifndef REGSECRET_PLUGIN_LINT_BROND_TERMS_H_
#define REGSECRET_PLUGIN_LINT_BROND_TERMS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace regsecret::plugin::lint {

// The host CLI's standard vocabulary: the words commands and flags may use.
// Words compare exactly, case-sensitively.
struct brondTerms {
  std::vector<std::string> Nouns;        // "nouns": the root's first word; subcommand words
  std::vector<std::string> Verbs;        // "verbs": subcommand words
  std::vector<std::string> GlobalFlags;  // "global-flags": names of persistent flags
  std::vector<std::string> CmdFlags;     // "command-flags": names of local flags
};

// The vocabulary of a YAML word list (the four keys, each a list of words).
Result<brondTerms> parsePluginWords(std::string_view yaml);

// The word list compiled into the program, parsed once per process.
const Result<brondTerms>& embeddedPluginWords();

// The vocabulary for a lint run. When the word list does not parse, the
// command's error stream gets "Unmarshal: " and the parser's message (no line
// end) and the parse error is returned.
Result<brondTerms> loadPluginWords(cli::Command& cmd);
// The same over an already parsed word list.
Result<brondTerms> loadPluginWords(cli::Command& cmd, const Result<brondTerms>& parsed);

}  // namespace regsecret::plugin::lint

#endif  // REGSECRET_PLUGIN_LINT_BROND_TERMS_H_
