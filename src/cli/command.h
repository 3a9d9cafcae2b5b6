#ifndef REGSECRET_CLI_COMMAND_H_
#define REGSECRET_CLI_COMMAND_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result.h"
#include "cli/flag_set.h"

namespace regsecret::cli {

// The annotation whose value a command shows instead of its name wherever it
// names itself (command path, use line, help flag text).
inline constexpr char kCommandDisplayNameAnnotation[] = "cli_command_display_name";
// The flag annotation that marks a required flag.
inline constexpr char kRequiredFlagAnnotation[] = "cli_required_flag";

class Command;
using Args = std::vector<std::string>;
using RunFunc = std::function<Result<void>(Command&, const Args&)>;
using ArgsValidator = std::function<Result<void>(const Command&, const Args&)>;
using UsageFunc = std::function<std::string(Command&)>;

// What a completion hook offers for the word being completed: candidates
// (whole words; the engine keeps those that begin with what was typed) and
// the directive bits of the completion protocol (cli/complete.h).
struct Completions {
  std::vector<std::string> candidates;
  unsigned directive = 0;
};
// A completion hook. It runs after the words typed before the current one
// were parsed into the command's flags; `args` are the positional arguments
// among them and `to_complete` is what is typed of the current one (for a
// flag value: of the value). It prints nothing and fails quietly.
using CompletionFunc =
    std::function<Completions(Command& cmd, const Args& args, const std::string& to_complete)>;

// Argument-count rules.
ArgsValidator ExactArgs(int n);
ArgsValidator NoArgs();

// One node of a command tree: its texts, marks, flags, children and actions.
// A tree is built once at start and lives until the process ends; the root
// owns its children. Not safe across threads.
class Command {
 public:
  // Properties a command definition sets directly.
  std::string use;  // first word is the name; the rest describes the arguments
  std::vector<std::string> aliases;
  std::vector<std::string> suggest_for;
  std::vector<std::string> valid_args;  // completion candidates
  std::string short_desc;
  std::string long_desc;
  std::string example;
  std::string deprecated;
  bool hidden = false;
  bool silence_usage = false;
  bool silence_errors = false;
  bool disable_auto_gen_tag = false;
  bool disable_flags_in_use_line = false;
  RunFunc run;
  RunFunc persistent_pre_run;  // runs before the action of this command and its descendants
  ArgsValidator args;          // none: any arguments (the root rejects unknown subcommands)
  UsageFunc usage_func;        // renders the usage text; inherited from the parent when empty
  // Shell completion: candidates for the positional arguments, and for the
  // values of flags by flag name. A hook registered here also serves the
  // persistent flags declared here when a descendant runs.
  CompletionFunc valid_args_function;
  std::map<std::string, CompletionFunc> flag_completions;

  Command() = default;
  explicit Command(std::string use_text) : use(std::move(use_text)) {}

  // Annotations live in a table that documentation copies share.
  const std::map<std::string, std::string>* annotations() const { return annotations_.get(); }
  std::shared_ptr<std::map<std::string, std::string>>& annotation_table() { return annotations_; }
  void SetAnnotation(const std::string& key, const std::string& value);
  const std::string* Annotation(const std::string& key) const;

  // Flags declared on this command. Persistent flags reach its descendants.
  FlagSet& LocalFlags() { return local_flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }
  const FlagSet& DeclaredLocalFlags() const { return local_flags_; }
  const FlagSet& DeclaredPersistentFlags() const { return persistent_flags_; }
  // Every flag the command accepts: its own, then inherited persistent ones.
  FlagSet Flags() const;
  // Flags shown under "Flags:": declared here (persistent included), help flag included.
  FlagSet NonInheritedFlags() const;
  // Persistent flags of ancestors not shadowed here.
  FlagSet InheritedFlags() const;

  // Tree.
  void AddCommand(std::shared_ptr<Command> child);
  void RemoveCommand(const Command* child);
  void ReplaceCommand(const Command* old_child, std::shared_ptr<Command> new_child);
  // Children in order of name.
  std::vector<Command*> Commands() const;
  const std::vector<std::shared_ptr<Command>>& children() const { return children_; }
  Command* Parent() const { return parent_; }
  void SetParent(Command* parent) { parent_ = parent; }
  Command* Root();
  Command* HelpCommand() const { return help_command_; }
  void SetHelpCommand(Command* help) { help_command_ = help; }

  // Derived properties.
  std::string Name() const;
  std::string DisplayName() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  bool HasAlias(const std::string& word) const;
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  bool IsAdditionalHelpTopicCommand() const;
  // Whether generated docs give it a page: hidden, deprecated and help
  // commands and pure help topics get no page and no link.
  bool IsDocumented() const { return IsAvailableCommand() && !IsAdditionalHelpTopicCommand(); }
  bool HasHelpSubCommands() const;
  // Longest name among all current children, at least 11.
  int NamePadding() const;
  // Longest command path among all current children, at least 11.
  int CommandPathPadding() const;

  // The usage text (the usage renderer's output) and the help text.
  std::string UsageString();
  std::string HelpString();
  // Adds the -h/--help flag when the command has none.
  void InitDefaultHelpFlag();
  // Adds the `help [command]` command when the command has subcommands and
  // no help command yet. Run, it shows the help of the command its words
  // name, looked up from the root.
  void InitDefaultHelpCmd();

  // Runs the command line (words after the program name) on this root:
  // finds the command, parses its flags, runs it, prints errors and help.
  Result<void> Execute(const Args& args, Console& io);

  // The console of the running execution (for actions that print).
  Console& io() const;

 private:
  friend class Executor;

  std::shared_ptr<std::map<std::string, std::string>> annotations_;
  FlagSet local_flags_;
  FlagSet persistent_flags_;
  std::vector<std::shared_ptr<Command>> children_;
  Command* parent_ = nullptr;
  Command* help_command_ = nullptr;
  Console* io_ = nullptr;
};

// Levenshtein distance, optionally ignoring ASCII case.
int LevenshteinDistance(const std::string& a, const std::string& b, bool ignore_case);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_COMMAND_H_
