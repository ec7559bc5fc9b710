// The completion scripts. Each one hands the words typed so far to the program's hidden
// completion command and offers what it prints: one candidate a line, an optional tab and
// description, then ":DIRECTIVE" (bit 1: offer nothing, bit 2: no file names). Without
// candidates, and unless told otherwise, a script falls back to file names.

#include <algorithm>
#include <string>

#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

// @PROGRAM@ is the program's name, @ID@ the same made fit for a shell function name.
constexpr std::string_view kBash = R"BASH(# bash completion for @PROGRAM@
#
# To load it into the current shell:   source <(@PROGRAM@ completion bash)

__@ID@_complete() {
    local -a words=() lines=()
    local i word glue=0 last
    # bash splits "--flag=value" at "="; give the program the words as they were typed.
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        word=${COMP_WORDS[i]}
        last=$(( ${#words[@]} - 1 ))
        if (( glue )); then
            words[last]+=$word
            glue=0
        elif [[ $word == "=" ]] && (( last >= 0 )) && [[ ${words[last]} == -* && ${words[last]} != *=* ]]; then
            words[last]+=$word
            glue=1
        else
            words+=("$word")
        fi
    done

    local program=${COMP_WORDS[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    local out line directive=0
    out=$("$program" @COMPLETE@ "${words[@]}" 2>/dev/null) || return 0
    while IFS= read -r line; do
        lines+=("$line")
    done <<< "$out"
    local n=${#lines[@]}
    if (( n > 0 )) && [[ ${lines[n-1]} =~ ^:[0-9]+$ ]]; then
        directive=${lines[n-1]#:}
        unset 'lines[n-1]'
    fi
    (( directive & 1 )) && return 0

    COMPREPLY=()
    for line in "${lines[@]}"; do
        line=${line%%$'\t'*}
        [[ -n $line ]] && COMPREPLY+=("$line")
    done
    if (( ${#COMPREPLY[@]} == 0 && !(directive & 2) )); then
        local current=${COMP_WORDS[COMP_CWORD]} prefix=""
        if [[ $current == "=" ]]; then
            current=""
        elif [[ $current == -*=* ]]; then
            prefix=${current%%=*}=
            current=${current#*=}
        fi
        compopt -o filenames 2>/dev/null
        while IFS= read -r line; do
            COMPREPLY+=("$prefix$line")
        done < <(compgen -f -- "$current")
    fi
    return 0
}

complete -F __@ID@_complete @PROGRAM@
)BASH";

// The zsh form passes words[2,CURRENT], the words after the program up to and including the one
// under the cursor, and shows names with their descriptions through _describe. Colons in names are
// escaped because _describe reads the first unescaped colon as the start of a description. When
// the file is autoloaded from $fpath, funcstack names the function itself and it runs at once;
// when the file is sourced, it registers itself with compdef.
constexpr std::string_view kZsh = R"ZSH(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# To load it into the current shell:   source <(@PROGRAM@ completion zsh)
# To load it for every new shell, save it as "_@PROGRAM@" in a directory of $fpath.

_@ID@() {
  local -a request lines candidates
  local out line name directive=0
  request=("${(@)words[2,CURRENT]}")
  out=$("${words[1]}" @COMPLETE@ "${request[@]}" 2>/dev/null) || return 1
  lines=("${(@f)out}")
  if [[ ${lines[-1]} == :<-> ]]; then
    directive=${lines[-1]#:}
    lines[-1]=()
  fi
  (( directive & 1 )) && return 1

  for line in "${lines[@]}"; do
    [[ -z $line ]] && continue
    name=${line%%$'\t'*}
    name=${name//:/\\:}
    if [[ $line == *$'\t'* ]]; then
      candidates+=("$name:${line#*$'\t'}")
    else
      candidates+=("$name")
    fi
  done
  if (( ${#candidates} )); then
    _describe -t candidates '@PROGRAM@' candidates
    return
  fi
  (( directive & 2 )) && return 1
  [[ $PREFIX == -*=* ]] && compset -P '*='
  _files
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
  _@ID@ "$@"
else
  compdef _@ID@ @PROGRAM@
fi
)ZSH";

// The fish form sends the finished tokens plus the current token, which is quoted so that an empty
// token still arrives as an argument. The two directive bits are read with modulo and floor
// division. Candidate lines are printed unchanged, tab and description included. The registration
// erases earlier completions for the program, and -f turns off fish's own file completion, so file
// names come only from the fallback, with any "--flag=" part put back in front of each path.
constexpr std::string_view kFish = R"FISH(# fish completion for @PROGRAM@
#
# To load it into the current shell:   @PROGRAM@ completion fish | source
# To load it for every new shell, save it as ~/.config/fish/completions/@PROGRAM@.fish

function __@ID@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l lines ($program @COMPLETE@ $tokens "$current" 2>/dev/null)
    or return
    set -l directive 0
    if string match -qr '^:[0-9]+$' -- $lines[-1]
        set directive (string sub -s 2 -- $lines[-1])
        set -e lines[-1]
    end
    if test (math "$directive % 2") -eq 1
        return
    end
    if test (count $lines) -gt 0
        printf '%s\n' $lines
        return
    end
    if test (math "floor($directive / 2) % 2") -eq 1
        return
    end
    set -l prefix ''
    set -l value "$current"
    if string match -qr -- '^-[^=]*=' "$current"
        set prefix (string replace -r -- '=.*$' '=' "$current")
        set value (string replace -r -- '^[^=]*=' '' "$current")
    end
    for path in (__fish_complete_path "$value")
        printf '%s%s\n' "$prefix" "$path"
    end
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -f -a '(__@ID@_complete)'
)FISH";

// The PowerShell form rebuilds the words from the command's syntax tree and stops at the first
// element that reaches the cursor, because the word being completed arrives separately as
// $wordToComplete. String constants contribute their unquoted value and other elements their
// source text. A name containing whitespace is wrapped in single quotes with inner quotes doubled,
// and a missing description is replaced by the name so that the tooltip is never empty.
constexpr std::string_view kPowerShell = R"PS(# powershell completion for @PROGRAM@
#
# To load it into the current shell:   @PROGRAM@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -CommandName '@PROGRAM@' -Native -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $elements = $commandAst.CommandElements
    $program = $elements[0].Extent.Text
    $arguments = @('@COMPLETE@')
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $arguments += $element.Value
        } else {
            $arguments += $element.Extent.Text
        }
    }
    # Older PowerShell drops empty arguments on their way to a program unless quoted.
    if ($wordToComplete -eq '' -and "$PSNativeCommandArgumentPassing" -notin @('Standard', 'Windows')) {
        $arguments += '""'
    } else {
        $arguments += $wordToComplete
    }

    $lines = @(& $program @arguments 2>$null)
    $directive = 0
    if ($lines.Count -gt 0 -and $lines[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        $lines = @($lines | Select-Object -SkipLast 1)
    }
    if ($directive -band 1) { return }

    $candidates = @($lines | Where-Object { $_ -ne '' })
    if ($candidates.Count -eq 0) {
        # An empty answer keeps PowerShell from offering file names.
        if ($directive -band 2) { '' }
        return
    }
    foreach ($line in $candidates) {
        $name, $description = $line -split "`t", 2
        if (-not $description) { $description = $name }
        $text = $name
        if ($text -match '\s') { $text = "'" + ($text -replace "'", "''") + "'" }
        [System.Management.Automation.CompletionResult]::new($text, $name, 'ParameterValue', $description)
    }
}
)PS";

// Replaces every byte outside ASCII letters and digits with an underscore, so "my-tool.v2" gives
// "my_tool_v2"; a multibyte character becomes one underscore per byte.
std::string functionId(std::string_view program) {
  std::string id(program);
  for (char& c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return id;
}

// Copies the script while replacing the three placeholders; an '@' that starts none of them is
// copied as is, and the scan resumes right after it. For example, "@('@COMPLETE@')" in the
// PowerShell form first has "@(" copied unchanged and then the placeholder replaced, giving
// "@('__complete')" for the name the tests expect. Replaced text is never scanned again, so a
// program name containing "@ID@" stays literal.
std::string fill(std::string_view script, std::string_view program) {
  const std::string id = functionId(program);
  std::string text;
  // The extra 64 bytes leave room for names longer than the placeholders they replace; the string
  // still grows if it needs more.
  text.reserve(script.size() + 64);
  std::size_t pos = 0;
  while (pos < script.size()) {
    const std::size_t at = script.find('@', pos);
    if (at == std::string_view::npos) break;
    text.append(script.substr(pos, at - pos));
    const std::string_view rest = script.substr(at);
    if (rest.substr(0, 9) == "@PROGRAM@") {
      text += program;
      pos = at + 9;
    } else if (rest.substr(0, 4) == "@ID@") {
      text += id;
      pos = at + 4;
    } else if (rest.substr(0, 10) == "@COMPLETE@") {
      text += kCompleteCommandName;
      pos = at + 10;
    } else {
      text += '@';
      pos = at + 1;
    }
  }
  // Appends the tail after the last '@', or nothing when the loop has consumed the whole script;
  // std::min keeps the start within the view.
  text.append(script.substr(std::min(pos, script.size())));
  return text;
}

}  // namespace

// Each public builder fills one fixed template with the program's name.
std::string BashCompletionScript(std::string_view program) { return fill(kBash, program); }
std::string ZshCompletionScript(std::string_view program) { return fill(kZsh, program); }
std::string FishCompletionScript(std::string_view program) { return fill(kFish, program); }
std::string PowerShellCompletionScript(std::string_view program) {
  return fill(kPowerShell, program);
}

}  // namespace qen::cmdtree
