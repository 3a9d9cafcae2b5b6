// Command lookup and execution: how one command line becomes one command run.

#include <algorithm>
#include <ostream>

#include "base/quote.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/complete.h"
#include "cli/completion.h"

namespace regsecret::cli {
namespace {

bool startsWith(const std::string& s, char c) { return !s.empty() && s[0] == c; }

// Whether a word is an option that swallows the next word as its value.
bool swallowsNextWord(const FlagSet& flags, const std::string& word) {
  // The help flag is added only to the command that runs, so while looking
  // the command up it may be unknown; it is a boolean all the same.
  if (word == "--help" && flags.Lookup("help") == nullptr) return false;
  if (word == "-h" && flags.LookupShorthand('h') == nullptr) return false;
  bool has_eq = word.find('=') != std::string::npos;
  if (word.size() > 2 && word[0] == '-' && word[1] == '-' && !has_eq) return !TakesNoValueWord(flags, word);
  if (word.size() == 2 && word[0] == '-' && !has_eq) return !TakesNoValueWord(flags, word);
  return false;
}

// The words that are neither options nor option values, up to "--".
Args stripFlags(const Args& args, const Command& cmd) {
  FlagSet flags = cmd.Flags();
  Args words;
  for (size_t i = 0; i < args.size();) {
    const std::string& word = args[i++];
    if (word == "--") break;
    if (swallowsNextWord(flags, word)) {
      if (args.size() - i <= 1) break;
      ++i;
      continue;
    }
    if (!word.empty() && !startsWith(word, '-')) words.push_back(word);
  }
  return words;
}

// The arguments without the first plain word equal to `word`.
Args argsMinusFirst(const Args& args, const std::string& word, const Command& cmd) {
  FlagSet flags = cmd.Flags();
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (swallowsNextWord(flags, s)) {
      ++pos;
      continue;
    }
    if (!startsWith(s, '-') && s == word) {
      Args rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return rest;
    }
  }
  return args;
}

Command* findNext(const Command& cmd, const std::string& word) {
  for (const auto& child : cmd.children()) {
    if (child->Name() == word || child->HasAlias(word)) return child.get();
  }
  return nullptr;
}

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> suggestions;
  std::string lower = text::ToLowerAscii(typed);
  for (Command* child : cmd.Commands()) {
    if (!child->IsAvailableCommand()) continue;
    bool close = LevenshteinDistance(typed, child->Name(), true) <= 2;
    bool prefix = text::HasPrefix(text::ToLowerAscii(child->Name()), lower);
    bool asked = std::any_of(child->suggest_for.begin(), child->suggest_for.end(),
                             [&](const std::string& w) { return text::ToLowerAscii(w) == lower; });
    // Each command is offered once, however many of the reasons hold.
    if (close || prefix || asked) suggestions.push_back(child->Name());
  }
  return suggestions;
}

std::string suggestionBlock(const Command& cmd, const std::string& typed) {
  std::vector<std::string> suggestions = suggestionsFor(cmd, typed);
  if (suggestions.empty()) return "";
  std::string block = "\n\nDid you mean this?\n";
  for (const std::string& s : suggestions) block += "\t" + s + "\n";
  return block;
}

struct Found {
  Command* cmd;
  Args args;
};

Found innerFind(Command* cmd, const Args& args) {
  Args words = stripFlags(args, *cmd);
  if (words.empty()) return {cmd, args};
  if (Command* next = findNext(*cmd, words[0])) return innerFind(next, argsMinusFirst(args, words[0], *cmd));
  return {cmd, args};
}

// Finds the command a command line names. Only the root rejects a first word
// that names no subcommand; below it such words are arguments.
Result<Found> find(Command& root, const Args& args) {
  Found found = innerFind(&root, args);
  if (!found.cmd->args && found.cmd->HasSubCommands() && found.cmd->Parent() == nullptr) {
    Args words = stripFlags(found.args, *found.cmd);
    if (!words.empty()) {
      return Error("unknown command " + Quote(words[0]) + " for " + Quote(found.cmd->CommandPath()) +
                   suggestionBlock(*found.cmd, words[0]));
    }
  }
  return found;
}

bool helpRequested(const Command& cmd) {
  std::shared_ptr<Flag> help = cmd.Flags().Lookup("help");
  return help != nullptr && help->value->String() == "true";
}

Result<void> validateRequiredFlags(const Command& cmd) {
  std::vector<std::string> missing;
  const FlagSet flags = cmd.Flags();
  for (const auto& [name, flag] : flags.flags()) {
    auto it = flag->annotations.find(kRequiredFlagAnnotation);
    if (it == flag->annotations.end() || it->second.empty() || it->second[0] != "true") continue;
    if (!flag->changed) missing.push_back(name);
  }
  if (missing.empty()) return {};
  return Error("required flag(s) \"" + text::Join(missing, "\", \"") + "\" not set");
}

enum class Outcome { kRan, kHelp };

Result<Outcome> runCommand(Command& cmd, const Args& args) {
  cmd.InitDefaultHelpFlag();
  Result<Args> positional = cmd.Flags().Parse(args);
  if (!positional.ok()) return positional.error();
  if (helpRequested(cmd) || !cmd.Runnable()) return Outcome::kHelp;
  if (cmd.args) {
    if (auto r = cmd.args(cmd, *positional); !r.ok()) return r.error();
  }
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->persistent_pre_run) {
      if (auto r = c->persistent_pre_run(cmd, *positional); !r.ok()) return r.error();
      break;
    }
  }
  if (auto r = validateRequiredFlags(cmd); !r.ok()) return r.error();
  if (auto r = cmd.run(cmd, *positional); !r.ok()) return r.error();
  return Outcome::kRan;
}

void initDefaultCompletionCommand(Command& root) {
  if (!root.HasSubCommands()) return;
  for (const auto& c : root.children()) {
    if (c->Name() == "completion") return;
  }
  root.AddCommand(NewCompletionCommand());
}

}  // namespace

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands() || HelpCommand() != nullptr) return;
  auto help = std::make_shared<Command>("help [command]");
  help->short_desc = "Help about any command";
  help->long_desc = "Help provides help for any command in the application.\nSimply type " +
                    DisplayName() + " help [path to command] for full details.";
  // The words name a command below the one that holds the help command
  // (the root, but documentation adds one to every group).
  help->run = [](Command& self, const Args& args) -> Result<void> {
    Command& top = *self.Root();
    Command& owner = *self.Parent();
    Result<Found> target = find(owner, args);
    // Below the root a word that names no command is no topic either.
    const bool unknown = !target.ok() || target->cmd == nullptr ||
                         (&owner != &top && !stripFlags(target->args, *target->cmd).empty());
    if (unknown) {
      self.io().err << "Unknown help topic " << BackQuoteList(args) << "\n" << top.UsageString();
      return {};
    }
    target->cmd->InitDefaultHelpFlag();
    self.io().out << target->cmd->HelpString();
    return {};
  };
  // `help <TAB>` offers the commands below the words typed so far.
  help->valid_args_function = [](Command& self, const Args& args, const std::string&) {
    Completions offered{{}, kCompletionNoFiles};
    Found target = innerFind(self.Parent(), args);
    if (!stripFlags(target.args, *target.cmd).empty()) return offered;
    for (Command* child : target.cmd->Commands()) {
      if (child->IsAvailableCommand()) offered.candidates.push_back(child->Name());
    }
    return offered;
  };
  Command* raw = help.get();
  AddCommand(std::move(help));
  SetHelpCommand(raw);
}

FoundCommand FindCommandPath(Command& root, const Args& args) {
  Found found = innerFind(&root, args);
  return {found.cmd, std::move(found.args)};
}

Args PlainWords(const Args& args, const Command& cmd) { return stripFlags(args, cmd); }

Result<void> Command::Execute(const Args& args, Console& io) {
  Command& root = *Root();
  root.io_ = &io;
  root.InitDefaultHelpCmd();
  initDefaultCompletionCommand(root);

  // A completion request is answered before any lookup: it is no command of
  // the tree, so help, lint and documentation never see it. It runs no
  // action or pre-run hook, and prints nothing but its answer.
  if (IsCompletionRequest(args)) {
    io.out << FormatCompletions(Complete(root, Args(args.begin() + 1, args.end())));
    io.out.flush();
    return {};
  }

  Result<Found> found = find(root, args);
  if (!found.ok()) {
    if (!root.silence_errors) {
      io.err << "Error: " << found.error().message() << "\n";
      io.err << "Run '" << root.CommandPath() << " --help' for usage.\n";
    }
    return found.error();
  }
  Command& cmd = *found->cmd;
  Result<Outcome> outcome = runCommand(cmd, found->args);
  if (outcome.ok()) {
    if (*outcome == Outcome::kHelp) io.out << cmd.HelpString();
    return {};
  }
  if (!cmd.silence_errors && !root.silence_errors) io.err << "Error: " << outcome.error().message() << "\n";
  if (!cmd.silence_usage && !root.silence_usage) io.err << cmd.UsageString() << "\n";
  return outcome.error();
}

}  // namespace regsecret::cli
