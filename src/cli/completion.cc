#include "cli/completion.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/text.h"

namespace regsecret::cli {
namespace {

// One completion table row: the command path below the root and the words
// (visible subcommands, valid arguments and flags) offered after it.
struct Entry {
  std::string path;
  std::vector<std::string> words;
};

void collect(const Command& cmd, const std::string& path, std::vector<Entry>& out) {
  Entry entry{path, {}};
  for (Command* child : cmd.Commands()) {
    if (child->IsAvailableCommand()) entry.words.push_back(child->Name());
  }
  for (const std::string& arg : cmd.valid_args) {
    if (std::find(entry.words.begin(), entry.words.end(), arg) == entry.words.end()) entry.words.push_back(arg);
  }
  const FlagSet flags = cmd.Flags();
  for (const auto& [name, flag] : flags.flags()) {
    if (flag->hidden) continue;
    entry.words.push_back("--" + name);
    if (!flag->shorthand.empty()) entry.words.push_back("-" + flag->shorthand);
  }
  entry.words.push_back("--help");
  out.push_back(entry);
  for (Command* child : cmd.Commands()) {
    if (child->IsAvailableCommand()) collect(*child, path.empty() ? child->Name() : path + " " + child->Name(), out);
  }
}

std::string functionName(const std::string& program) {
  std::string name = "_";
  for (char c : program) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

std::string bashScript(const Command& root, const std::vector<Entry>& table) {
  const std::string program = root.Name();
  const std::string fn = functionName(program);
  std::string s = "# bash completion for " + program + "\n" + fn + "() {\n" +
                  "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" w opts\n"
                  "  for w in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
                  "    case \"$w\" in -*) ;; *) path=\"${path:+$path }$w\" ;; esac\n"
                  "  done\n"
                  "  case \"$path\" in\n";
  for (const Entry& e : table) s += "    \"" + e.path + "\") opts=\"" + text::Join(e.words, " ") + "\" ;;\n";
  s += "    *) opts=\"\" ;;\n  esac\n"
       "  COMPREPLY=( $(compgen -W \"$opts\" -- \"$cur\") )\n}\n"
       "complete -o default -F " + fn + " " + program + "\n";
  return s;
}

std::string fishScript(const Command& root, const std::vector<Entry>& table) {
  std::string s = "# fish completion for " + root.Name() + "\n";
  for (const Entry& e : table) {
    std::string condition = e.path.empty() ? "__fish_use_subcommand"
                                           : "__fish_seen_subcommand_from " + text::Fields(e.path).back();
    for (const std::string& w : e.words) {
      if (w.rfind("--", 0) == 0) {
        s += "complete -c " + root.Name() + " -n '" + condition + "' -l " + w.substr(2) + "\n";
      } else if (w.rfind('-', 0) != 0) {
        s += "complete -c " + root.Name() + " -f -n '" + condition + "' -a " + w + "\n";
      }
    }
  }
  return s;
}

std::string powershellScript(const Command& root, const std::vector<Entry>& table) {
  std::string s = "# powershell completion for " + root.Name() + "\n" +
                  "Register-ArgumentCompleter -Native -CommandName '" + root.Name() +
                  "' -ScriptBlock {\n"
                  "  param($wordToComplete, $commandAst, $cursorPosition)\n"
                  "  $words = @($commandAst.CommandElements | Select-Object -Skip 1 | "
                  "ForEach-Object { $_.ToString() } | Where-Object { $_ -notlike '-*' -and $_ -ne $wordToComplete })\n"
                  "  $opts = switch ($words -join ' ') {\n";
  for (const Entry& e : table) s += "    '" + e.path + "' { '" + text::Join(e.words, "','") + "' }\n";
  s += "    default { @() }\n  }\n"
       "  $opts | Where-Object { $_ -like \"$wordToComplete*\" } | "
       "ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_) }\n}\n";
  return s;
}

}  // namespace

std::string CompletionScript(const std::string& shell, const Command& root) {
  std::vector<Entry> table;
  collect(root, "", table);
  if (shell == "bash") return bashScript(root, table);
  if (shell == "zsh") return "#compdef " + root.Name() + "\nautoload -U +X bashcompinit && bashcompinit\n" + bashScript(root, table);
  if (shell == "fish") return fishScript(root, table);
  return powershellScript(root, table);
}

std::shared_ptr<Command> NewCompletionCommand() {
  auto completion = std::make_shared<Command>("completion");
  completion->short_desc = "Generate the autocompletion script for the specified shell";
  completion->long_desc =
      "Generate the autocompletion script for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.";
  completion->hidden = true;
  completion->args = NoArgs();
  for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
    auto sub = std::make_shared<Command>(shell);
    sub->short_desc = std::string("Generate the autocompletion script for ") + shell;
    sub->args = NoArgs();
    sub->disable_flags_in_use_line = true;
    sub->run = [name = std::string(shell)](Command& self, const Args&) -> Result<void> {
      self.io().out << CompletionScript(name, *self.Root());
      return {};
    };
    completion->AddCommand(std::move(sub));
  }
  return completion;
}

}  // namespace regsecret::cli
