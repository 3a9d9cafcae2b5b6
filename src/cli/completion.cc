/*
 * Builds the shell completion scripts and the hidden command that prints them. Each script is a
 * template with "@KEY@" markers; CompletionScript picks one by shell name and fills in the
 * program's name, a function name, the request command and the directive bits. The sub-commands
 * from NewCompletionCommand write the result to the command's output. At completion time a script
 * runs the program with the typed words and reads the last line of the answer, ":" and a number,
 * as the directive, and the lines before it as candidates or, for files, extensions.
 */
#include "cli/completion.h"

#include <cctype>
#include <utility>
#include <vector>

#include "cli/complete.h"

namespace regsecret::cli {
namespace {

// The scripts only pass the words typed so far to the program's completion
// request (cli/complete.h) and show its answer: what to offer is decided by
// the program, from its own command tree and, for names, the cluster.

std::string functionName(const std::string& program) {
  // Letters and digits stay and the rest becomes "_", so that shells accept the result as a
  // function name: "my-tool" gives "_my_tool". The cast matters because isalnum is undefined for
  // negative char values.
  std::string name = "_";
  for (char c : program) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

// Replaces every "@KEY@" of the template.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // Both "@" belong to the marker: they keep FILES from matching inside "@NOFILES@". The search
  // resumes behind the inserted value, so a value that holds its own marker cannot loop forever.
  for (const auto& [key, value] : values) {
    const std::string marker = "@" + key + "@";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
      text.replace(at, marker.size(), value);
  }
  return text;
}

// The loop rejoins split words: "--ns", "=", "ab" grows to "--ns=" and then "--ns=ab". The count
// is tested first because words[-1] does not exist in an empty array. An answer without a final
// ":N" line offers nothing. In file mode the lines are extensions, and directories are offered as
// well, so that the user can descend into them. When the cursor stands right behind "=", cur is
// emptied, or "=" itself would be taken as the start of the path.
constexpr char kBashScript[] = R"SCRIPT(# bash completion for @PROGRAM@
# Load it with: source <(@PROGRAM@ completion bash)
@FN@() {
  local words=() lines=() i w directive cur=${COMP_WORDS[COMP_CWORD]}
  # bash splits "--flag=value" at "=" (COMP_WORDBREAKS): the program is
  # given the words whole.
  for ((i = 1; i <= COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if ((${#words[@]})) && [[ ${words[-1]} == -* && ( $w == = || ${words[-1]} == *= ) ]]; then
      words[-1]+=$w
    else
      words+=("$w")
    fi
  done
  mapfile -t lines < <("${COMP_WORDS[0]}" @REQUEST@ "${words[@]}" 2>/dev/null)
  ((${#lines[@]})) || return 0
  directive=${lines[-1]}
  [[ $directive =~ ^:[0-9]+$ ]] || return 0
  directive=${directive#:}
  unset 'lines[-1]'
  [[ $cur == = ]] && cur=
  if ((directive & @FILES@)); then
    compopt -o filenames 2>/dev/null
    if ((${#lines[@]})); then
      local ext
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      for ext in "${lines[@]}"; do
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$ext" -- "$cur")
      done
    else
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi
  # What bash replaces is the part after the last "=" of "--flag=value".
  if [[ ${words[-1]} == -*=* && $COMP_WORDBREAKS == *=* ]]; then
    for i in "${!lines[@]}"; do lines[i]=${lines[i]#*=}; done
  fi
  COMPREPLY=("${lines[@]}")
  ((directive & @NOSPACE@)) && compopt -o nospace 2>/dev/null
  if ((${#COMPREPLY[@]} == 0 && !(directive & @NOFILES@))); then
    compopt -o default 2>/dev/null
  fi
  return 0
}
complete -F @FN@ @PROGRAM@
)SCRIPT";

// The quoted "(@)" keeps an empty current word as an argument, so the program can tell "get" from
// "get " with a new word begun. In file mode compset sets "--flag=" aside so that only the path
// behind it is matched, and extensions yaml and json become the glob "*.(yaml|json)". The test at
// the end tells the two ways of loading apart: autoloaded from $fpath, the file's body is the
// completion function and must answer at once; sourced, it only registers the function.
constexpr char kZshScript[] = R"SCRIPT(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
# Load it with: source <(@PROGRAM@ completion zsh), or save it as _@PROGRAM@ in $fpath.
@FN@() {
  local -a lines candidates
  local out directive
  out=$("${words[1]}" @REQUEST@ "${(@)words[2,CURRENT]}" 2>/dev/null)
  lines=("${(@f)out}")
  directive=${lines[-1]}
  [[ $directive == :<-> ]] || return 1
  directive=${directive#:}
  candidates=("${(@)lines[1,-2]}")
  candidates=(${candidates:#})
  if (( directive & @FILES@ )); then
    compset -P '-*='
    if (( ${#candidates} )); then
      _files -g "*.(${(j:|:)candidates})"
    else
      _files
    fi
    return
  fi
  if (( ${#candidates} )); then
    if (( directive & @NOSPACE@ )); then
      compadd -S '' -- "${candidates[@]}"
    else
      compadd -- "${candidates[@]}"
    fi
    return
  fi
  (( directive & @NOFILES@ )) || _files
}
if [[ $funcstack[1] == _@PROGRAM@ ]]; then
  @FN@ "$@"
else
  compdef @FN@ @PROGRAM@
fi
)SCRIPT";

// Bits are tested by arithmetic: with directive 6, bit 4 gives floor(6 / 4) % 2 = 1 (set) and bit
// 8 gives 0 (clear). This holds only for powers of two. In file mode a leading "--flag=" is cut
// off for the path lookup and put back before each result. The extension is compared with the part
// before the tab, since a description may follow it. "complete -f" turns off fish's own file
// completion, hence the explicit path call when nothing is offered and files are not ruled out.
constexpr char kFishScript[] = R"SCRIPT(# fish completion for @PROGRAM@
# Load it with: @PROGRAM@ completion fish | source
function @FN@
    set -l typed (commandline -opc)
    set -l current (commandline -ct)
    set -l lines (command $typed[1] @REQUEST@ $typed[2..-1] $current 2>/dev/null)
    set -q lines[1]; or return
    string match -qr '^:[0-9]+$' -- $lines[-1]; or return
    set -l directive (string sub -s 2 -- $lines[-1])
    set -e lines[-1]
    if test (math "floor($directive / @FILES@) % 2") -eq 1
        set -l lead (string match -r -- '^-[^=]*=' $current)
        set -l path (string replace -r -- '^-[^=]*=' '' $current)
        for file in (__fish_complete_path $path)
            set -l name (string split -m1 \t -- $file)[1]
            if not set -q lines[1]; or string match -q -- '*/' $name
                echo "$lead$file"
                continue
            end
            for extension in $lines
                if string match -q -- "*.$extension" $name
                    echo "$lead$file"
                    break
                end
            end
        end
        return
    end
    if set -q lines[1]
        printf '%s\n' $lines
    else if test (math "floor($directive / @NOFILES@) % 2") -eq 0
        __fish_complete_path $current
    end
end
complete -c @PROGRAM@ -f -a '(@FN@)'
)SCRIPT";

// An element that ends at the cursor is the word being completed, so only those ending before it
// count as typed; $wordToComplete is then added, even when empty. The line count is tested first
// because the last line is read next, and $Matches holds the number found by that match. An empty
// word is not offered back, as CompletionResult rejects empty text.
constexpr char kPowershellScript[] = R"SCRIPT(# powershell completion for @PROGRAM@
# Load it with: @PROGRAM@ completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    # The words before the one being completed, then that word.
    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition })
    $program = $commandAst.CommandElements[0].ToString()
    $typed = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() }) + @($wordToComplete)
    if ($PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older versions drop empty arguments of native programs.
        $typed = @($typed | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }
    $lines = @(& $program @REQUEST@ @typed 2>$null)
    if ($lines.Count -eq 0 -or $lines[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    $candidates = @($lines | Select-Object -First ($lines.Count - 1))
    if ($directive -band @FILES@) { return }  # PowerShell completes paths itself
    if ($candidates.Count -eq 0 -and ($directive -band @NOFILES@) -and $wordToComplete -ne '') {
        # Nothing to offer: the word stays as typed instead of becoming a path.
        $candidates = @($wordToComplete)
    }
    foreach ($candidate in $candidates) {
        [System.Management.Automation.CompletionResult]::new($candidate, $candidate, 'ParameterValue', $candidate)
    }
}
)SCRIPT";

}  // namespace

// A name other than bash, zsh or fish gets the PowerShell script; there is no error for an unknown
// shell.
std::string CompletionScript(const std::string& shell, const Command& root) {
  const std::string program = root.Name();
  const char* script = shell == "bash"   ? kBashScript
                       : shell == "zsh"  ? kZshScript
                       : shell == "fish" ? kFishScript
                                         : kPowershellScript;
  // The directive values go in as decimal numbers. Each must be a single bit, because the scripts
  // test them one at a time.
  return fill(script, {{"PROGRAM", program},
                       {"FN", functionName(program)},
                       {"REQUEST", kCompleteRequestCommand},
                       {"NOSPACE", std::to_string(kCompletionNoSpace)},
                       {"NOFILES", std::to_string(kCompletionNoFiles)},
                       {"FILES", std::to_string(kCompletionFiles)}});
}

std::shared_ptr<Command> NewCompletionCommand() {
  auto completion = std::make_shared<Command>("completion");
  completion->short_desc = "Generate the autocompletion script for the specified shell";
  completion->long_desc =
      "Generate the autocompletion script for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.";
  completion->hidden = true;
  completion->args = NoArgs();
  // A shell added here also needs its own branch in CompletionScript, or it prints the PowerShell
  // script.
  for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
    auto sub = std::make_shared<Command>(shell);
    sub->short_desc = std::string("Generate the autocompletion script for ") + shell;
    sub->args = NoArgs();
    sub->disable_flags_in_use_line = true;
    // The lambda owns a copy of the shell's name. The root is looked up only when the command
    // runs, since the tree is not yet joined together when this one is built.
    sub->run = [name = std::string(shell)](Command& self, const Args&) -> Result<void> {
      self.io().out << CompletionScript(name, *self.Root());
      return {};
    };
    completion->AddCommand(std::move(sub));
  }
  return completion;
}

}  // namespace regsecret::cli
