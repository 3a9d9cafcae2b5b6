#include "cli/complete.h"

#include <algorithm>
#include <memory>

#include "base/text.h"

namespace regsecret::cli {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return text::HasPrefix(s, prefix); }

bool takesValueWord(const Flag& flag) { return flag.no_opt_def_value.empty(); }

// Stores a typed value as the parser would; a value the flag refuses is
// passed over, since the line is still being typed.
void setQuietly(Flag& flag, const std::string& value) {
  if (flag.value->Set(value).ok()) flag.changed = true;
}

// What the words before the current one leave for it.
struct Typed {
  Args positional;
  bool after_dashes = false;     // "--" was typed: every later word is an argument
  bool value_pending = false;    // the last word was a flag that wants its value next
  std::shared_ptr<Flag> pending; // that flag (null when it is unknown)
};

// Reads the words left for `cmd` (flags, flag values, arguments) with its
// flags, as the parser reads them, without failing on what it does not know:
// an unknown flag is taken to swallow the next word, as the command lookup
// assumes.
Typed readTyped(const Args& words, const FlagSet& flags) {
  Typed typed;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool last = i + 1 == words.size();
    if (typed.after_dashes || word.size() < 2 || word[0] != '-') {
      typed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      typed.after_dashes = true;
      continue;
    }
    if (word[1] == '-') {
      std::string name = word.substr(2);
      size_t eq = name.find('=');
      std::shared_ptr<Flag> flag = flags.Lookup(name.substr(0, eq));
      if (eq != std::string::npos) {
        if (flag) setQuietly(*flag, name.substr(eq + 1));
      } else if (flag && !takesValueWord(*flag)) {
        setQuietly(*flag, flag->no_opt_def_value);
      } else if (last) {
        typed.value_pending = true;
        typed.pending = flag;
      } else {
        if (flag) setQuietly(*flag, words[i + 1]);
        ++i;
      }
      continue;
    }
    const std::string group = word.substr(1);
    for (size_t at = 0; at < group.size(); ++at) {
      std::shared_ptr<Flag> flag = flags.LookupShorthand(group[at]);
      const std::string rest = group.substr(at + 1);
      if (!flag) {
        // As the lookup does: a lone unknown letter swallows the next word.
        if (group.size() == 1) {
          if (last) typed.value_pending = true;
          else ++i;
        }
        break;
      }
      if (!rest.empty() && rest[0] == '=') {
        setQuietly(*flag, rest.substr(1));
        break;
      }
      if (!takesValueWord(*flag)) {
        setQuietly(*flag, flag->no_opt_def_value);
        continue;
      }
      if (!rest.empty()) {
        setQuietly(*flag, rest);
      } else if (last) {
        typed.value_pending = true;
        typed.pending = flag;
      } else {
        setQuietly(*flag, words[++i]);
      }
      break;
    }
  }
  return typed;
}

// The hook for a flag's values: the command's own, else the one of the
// ancestor that declares the flag persistent.
const CompletionFunc* flagHook(const Command& cmd, const std::string& name) {
  if (auto it = cmd.flag_completions.find(name); it != cmd.flag_completions.end() && it->second)
    return &it->second;
  for (const Command* c = cmd.Parent(); c != nullptr; c = c->Parent()) {
    auto it = c->flag_completions.find(name);
    if (it != c->flag_completions.end() && it->second && c->DeclaredPersistentFlags().Lookup(name))
      return &it->second;
  }
  return nullptr;
}

// Keeps the candidates that begin with `typed`, once each, and puts
// `lead` in front of them. File answers carry extensions: kept as they are.
Completions narrow(Completions offered, const std::string& typed, const std::string& lead) {
  if (offered.directive & kCompletionFiles) return offered;
  std::vector<std::string> kept;
  for (std::string& word : offered.candidates) {
    if (word.empty() || !startsWith(word, typed)) continue;
    std::string whole = lead + word;
    if (std::find(kept.begin(), kept.end(), whole) == kept.end()) kept.push_back(std::move(whole));
  }
  offered.candidates = std::move(kept);
  return offered;
}

Completions flagValues(Command& cmd, const std::shared_ptr<Flag>& flag, const Args& positional,
                       const std::string& typed, const std::string& lead) {
  Completions offered{{}, kCompletionNoFiles};
  if (!flag) return offered;
  if (const CompletionFunc* hook = flagHook(cmd, flag->name)) {
    offered = (*hook)(cmd, positional, typed);
  } else if (flag->value->Type() == "bool") {
    offered.candidates = {"true", "false"};
  }
  return narrow(std::move(offered), typed, lead);
}

Completions flagNames(const FlagSet& flags, const std::string& typed) {
  Completions offered{{}, kCompletionNoFiles};
  for (const auto& [name, flag] : flags.flags()) {
    if (flag->hidden || !flag->deprecated.empty()) continue;
    offered.candidates.push_back("--" + name);
    if (!flag->shorthand.empty()) offered.candidates.push_back("-" + flag->shorthand);
  }
  return narrow(std::move(offered), typed, "");
}

// A word of one-letter flags being typed ("-n", "-nteam", "-n=team", "-yA").
Completions shortGroup(Command& cmd, const FlagSet& flags, const Args& positional,
                       const std::string& word) {
  const std::string group = word.substr(1);
  for (size_t at = 0; at < group.size(); ++at) {
    std::shared_ptr<Flag> flag = flags.LookupShorthand(group[at]);
    if (!flag) return {{}, kCompletionNoFiles};
    const std::string rest = group.substr(at + 1);
    if (!takesValueWord(*flag)) continue;
    if (rest.empty()) break;  // the value comes as the next word
    size_t skip = rest[0] == '=' ? 1 : 0;
    return flagValues(cmd, flag, positional, rest.substr(skip), word.substr(0, at + 2 + skip));
  }
  // A complete group: offered as it stands, so that a space follows.
  return {{word}, kCompletionNoFiles};
}

Completions arguments(Command& cmd, const Typed& typed, const std::string& word) {
  Completions offered{{}, kCompletionNoFiles};
  if (typed.positional.empty() && !typed.after_dashes) {
    for (Command* child : cmd.Commands()) {
      bool help = child == cmd.HelpCommand() && child->hidden == false;
      if (!child->IsAvailableCommand() && !help) continue;
      offered.candidates.push_back(child->Name());
      offered.candidates.insert(offered.candidates.end(), child->aliases.begin(),
                                child->aliases.end());
    }
    offered.candidates.insert(offered.candidates.end(), cmd.valid_args.begin(),
                              cmd.valid_args.end());
  }
  if (cmd.valid_args_function) {
    Completions hooked = cmd.valid_args_function(cmd, typed.positional, word);
    if (hooked.directive & kCompletionFiles) return hooked;
    offered.candidates.insert(offered.candidates.end(), hooked.candidates.begin(),
                              hooked.candidates.end());
    offered.directive = hooked.directive;
  }
  return narrow(std::move(offered), word, "");
}

}  // namespace

bool IsCompletionRequest(const Args& args) {
  return !args.empty() && args[0] == kCompleteRequestCommand;
}

Completions Complete(Command& root, const Args& words) {
  const std::string word = words.empty() ? "" : words.back();
  const Args before(words.begin(), words.end() - (words.empty() ? 0 : 1));

  FoundCommand found = FindCommandPath(root, before);
  Command& cmd = *found.cmd;
  // The root takes no arguments of its own: a word there that names no
  // command is an error of the line.
  if (cmd.Parent() == nullptr && !cmd.args && cmd.HasSubCommands() &&
      !PlainWords(found.args, cmd).empty()) {
    return {{}, kCompletionNoFiles};
  }
  cmd.InitDefaultHelpFlag();
  const FlagSet flags = cmd.Flags();
  Typed typed = readTyped(found.args, flags);

  if (typed.value_pending) return flagValues(cmd, typed.pending, typed.positional, word, "");
  if (!typed.after_dashes && startsWith(word, "-")) {
    if (startsWith(word, "--")) {
      size_t eq = word.find('=');
      if (eq == std::string::npos) return flagNames(flags, word);
      return flagValues(cmd, flags.Lookup(word.substr(2, eq - 2)), typed.positional,
                        word.substr(eq + 1), word.substr(0, eq + 1));
    }
    if (word == "-") return flagNames(flags, word);
    return shortGroup(cmd, flags, typed.positional, word);
  }
  return arguments(cmd, typed, word);
}

std::string FormatCompletions(const Completions& completions) {
  std::string out;
  for (const std::string& candidate : completions.candidates) {
    bool plain = std::none_of(candidate.begin(), candidate.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (plain && !candidate.empty()) out += candidate + "\n";
  }
  out += ":" + std::to_string(completions.directive) + "\n";
  return out;
}

CompletionFunc FixedCompletion(std::vector<std::string> words) {
  return [words = std::move(words)](Command&, const Args&, const std::string&) {
    return Completions{words, kCompletionNoFiles};
  };
}

CompletionFunc FileCompletion(std::vector<std::string> extensions) {
  return [extensions = std::move(extensions)](Command&, const Args&, const std::string&) {
    return Completions{extensions, kCompletionFiles};
  };
}

}  // namespace regsecret::cli
